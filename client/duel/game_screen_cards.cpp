// The duel screen's single tokens on the move: drawn into a hand, played
// from it (the local player's straight onto the spent-token pile, the
// opponent's after its play animation), discarded, sent back to the deck,
// put into a deck from elsewhere, and copied into a hand.
//
// A hand has seven slots. Drawing or copying into a full hand, a hand slot
// past the hand and a card index outside its deck make the message
// malformed: the handler changes nothing and the reader skips the message.
#include <string>

#include "client/duel/card_visual.h"
#include "client/duel/effect_icon.h"
#include "client/duel/game_screen.h"
#include "engine/platform/log.h"
#include "game/card.h"
#include "game/deck.h"

namespace {

// The screen centre, where a card of unknown origin appears.
constexpr Vector2 kScreenCentre{1024.0f, 768.0f};
// The tokens-played statistic of a player area.
constexpr int kStatTokensPlayed = 4;

// A message the reader let through that does not fit this screen's hands:
// the two disagree, so the handler changes nothing.
void Refuse(const char* kind, const char* check) {
  PLOG_ERROR("Game message %s does not fit the screen, skipping: %s", kind, check);
}

Vector2 PositionOf(const Entity* entity) {
  const Vector3& at = entity->GetPosition();
  return {at.x, at.y};
}

}  // namespace

CardVisual* GameScreen::RemoveHandCard(int p, int slot) {
  PlayerArea& area = m_players[p];
  if (slot < 0 || slot >= area.numCardsInHand) return nullptr;
  CardVisual* removed = area.hand[slot];
  for (int i = slot; i + 1 < area.numCardsInHand; ++i) {
    area.hand[i] = area.hand[i + 1];
    area.hand[i]->SetHandIndex(i);
    area.hand[i]->MoveToPlace(CardVisual::Place_Hand);
  }
  --area.numCardsInHand;
  removed->SetRenderOnTop(false);
  area.hand[area.numCardsInHand] = removed;
  LayOutHand(p, true);
  return removed;
}

CardVisual* GameScreen::AddHandCard(int p) {
  PlayerArea& area = m_players[p];
  if (area.numCardsInHand >= MAX_CARDS_IN_HAND) return nullptr;
  CardVisual* card = area.hand[area.numCardsInHand++];
  card->SetParent(LayerRoot(SceneLayer_Board), false);
  card->SetVisible(true);
  card->SetScale({area.handScale, area.handScale, 1.0f});
  card->SetIgnoreCursorEvents(true);
  LayOutHand(p, true);
  return card;
}

Vector2 GameScreen::CardSourcePosition(int p, int source, bool copy) {
  const PlayerArea& other = m_players[1 - p];
  if (source == 0) return kScreenCentre;
  if (source == 255) return other.lastCardPos;
  if (source == 254 && copy) return m_players[p].lastCardPos;
  if (source > other.numCardsInHand) {
    if (copy) {
      PLOG_ERROR("Invalid slot %d in CopyCard message.", source);
    } else {
      PLOG_ERROR("Invalid slot %d in MoveCardInDeck message.", source);
    }
    return kScreenCentre;
  }
  return PositionOf(other.hand[source - 1]);
}

// ---- GameMessage_DrawCard --------------------------------------------------------------------

void GameScreen::ProcessDrawCard(int p, const DrawCardPayload& payload) {
  const HandCardRecord& record = payload.card;
  const PlayerArea& owner = record.owner != 0 ? m_players[p] : m_players[1 - p];
  const Card* card = DeckCard(owner, record.cardIndex);
  if (card == nullptr) return Refuse("DrawCard", kCheckCardInDeck);
  CardVisual* visual = AddHandCard(p);
  if (visual == nullptr) return Refuse("DrawCard", kCheckHandHasRoom);
  PlayerArea& area = m_players[p];
  const int faceMode = !HandFacesShown(p) ? 0 : record.playable != 0 ? 2 : 1;
  EffectIcon* effect = record.effectId != 0 ? FindEffectIcon(record.effectId) : nullptr;
  visual->SetCard(card, owner.cardsAtlas, faceMode, record.cost,
                  effect ? effect->GetIcon() : nullptr, area.namedValues, owner.cosmetic);
  visual->EnterState("game_idle", false);
  visual->MoveTo(area.lastCardPos, CardVisual::Place_Hand);
  m_soundPlayer->EnterState("draw_card", true);
}

// ---- GameMessage_PlayCard --------------------------------------------------------------------

void GameScreen::ProcessPlayCard(int p, const PlayCardPayload& payload) {
  PlayerArea& area = m_players[p];
  const PlayerArea& owner = payload.owner != 0 ? area : m_players[1 - p];
  const Card* card = DeckCard(owner, payload.cardIndex);
  if (card == nullptr) return Refuse("PlayCard", kCheckCardInDeck);
  CardVisual* visual = RemoveHandCard(p, payload.handSlot - 1);
  if (visual == nullptr) return Refuse("PlayCard", kCheckSlotInHand);

  if (!area.isLocal) {
    // The opponent's card is shown being played; the pile takes it when the
    // animation reports its end ("remote_card_play_finished").
    visual->SetCard(card, owner.cardsAtlas, 2, payload.costPaid, nullptr, area.namedValues,
                    owner.cosmetic);
    if (visual->GetRotation2D() != 0.0f) {
      // Turned over at the top edge the face would read upside down with
      // its text panel off the window: it is played upright on the same
      // square, its text below it and over its neighbours; the end of the
      // animation turns the slot back.
      const float token = visual->GetSize().x * visual->GetScale().x;
      const Vector3 at = visual->GetPosition();
      visual->SetRotation2D(0.0f);
      visual->SetPosition({at.x - token, at.y - token, at.z});
    }
    visual->EnterState("remote_play", true);
    visual->SetRenderOnTop(true);
    if (m_remotePlayedCard != nullptr) {
      m_remotePlayedCard->SetVisible(false);
      PLOG_ERROR(
          "Error: playing card while another is still in play animation -> %s , new card -> %s",
          m_remotePlayedCard->GetFullName().c_str(), visual->GetFullName().c_str());
    }
    m_remotePlayedCard = visual;
    m_remotePlayValue = payload.option;
    m_waitingForFeedback = true;
    m_feedbackWaitTime = 0.0f;
  } else {
    AddSpentToken(p, card, owner.cardsAtlas, owner.cosmetic, payload.costPaid, payload.option);
    visual->SetVisible(false);
  }
  area.slowTurnCount = -1;
  ++area.stats[kStatTokensPlayed];
}

// ---- GameMessage_HideCard and GameMessage_ReturnCardToDeck -----------------------------------

void GameScreen::ProcessHideCard(int p, const HandSlotPayload& payload) {
  CardVisual* visual = RemoveHandCard(p, payload.handSlot - 1);
  if (visual == nullptr) return Refuse("HideCard", kCheckSlotInHand);
  visual->SetVisible(false);
}

void GameScreen::ProcessReturnCardToDeck(int p, const HandSlotPayload& payload) {
  CardVisual* visual = RemoveHandCard(p, payload.handSlot - 1);
  if (visual == nullptr) return Refuse("ReturnCardToDeck", kCheckSlotInHand);
  visual->MoveToPlace(CardVisual::Place_Deck);
}

// ---- GameMessage_MoveCardInDeck --------------------------------------------------------------

void GameScreen::ProcessMoveCardInDeck(int p, const DeckCardPayload& payload) {
  PlayerArea& area = m_players[p];
  const PlayerArea& deckArea = payload.otherDeck == 0 ? area : m_players[1 - p];
  const Card* card = DeckCard(deckArea, payload.cardIndex);
  if (card == nullptr) return Refuse("MoveCardInDeck", kCheckCardInDeck);

  CardVisual* buffer = m_bufferCards[m_nextBufferCard];
  m_nextBufferCard = (m_nextBufferCard + 1) % kNumBufferCards;
  buffer->CopyPlaces(*area.hand[0]);
  buffer->SetParent(LayerRoot(SceneLayer_Board), false);
  buffer->SetVisible(true);
  buffer->SetIgnoreCursorEvents(true);
  buffer->SetCard(card, deckArea.cardsAtlas, 3, card->cost, nullptr, area.namedValues,
                  area.cosmetic);
  const Vector2 start = CardSourcePosition(p, payload.source, false);
  buffer->MoveTo(start, CardVisual::Place_Deck);
}

// ---- GameMessage_CopyCard --------------------------------------------------------------------

void GameScreen::ProcessCopyCard(int p, const DeckCardPayload& payload) {
  PlayerArea& area = m_players[p];
  const PlayerArea& deckArea = payload.otherDeck == 0 ? area : m_players[1 - p];
  const Card* card = DeckCard(deckArea, payload.cardIndex);
  if (card == nullptr) return Refuse("CopyCard", kCheckCardInDeck);
  CardVisual* visual = AddHandCard(p);
  if (visual == nullptr) return Refuse("CopyCard", kCheckHandHasRoom);
  visual->SetCard(card, deckArea.cardsAtlas, 3, card->cost, nullptr, area.namedValues,
                  area.cosmetic);
  const Vector2 start = CardSourcePosition(p, payload.source, true);
  visual->MoveTo(start, CardVisual::Place_Hand);
}
