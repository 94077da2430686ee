// The duel screen's hands: the opening hand and the mulligan, the full
// resynchronisation of a player, the reveal of a hand and the opponent's
// mulligan marks.
//
// The reader has checked every card index against its deck and every hand
// slot against the hand before a handler runs (feedback_payloads.h); the
// handlers still look each index up through DeckCard and HandSlot, which
// refuse what lies outside the tables, so a message can never reach past a
// deck or a hand.
#include <algorithm>
#include <string>

#include "client/app/item_frame.h"
#include "client/duel/card_visual.h"
#include "client/duel/effect_icon.h"
#include "client/duel/game_screen.h"
#include "client/duel/table_layout.h"
#include "client/sessions/game_session.h"
#include "engine/entity/entity_state.h"
#include "engine/platform/log.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/card.h"
#include "game/deck.h"
#include "game/item.h"

namespace {

// Reads a two-component channel of the entity. If the channel is missing or has another type, the
// entity's current x and y come back instead, so a move to that value leaves the entity where it
// is. The type test has to come before the cast, because the channel's value is cast to Vector2
// with no other check.
Vector2 ChannelVector2(Entity* entity, const char* name) {
  AnimationChannel channel = entity->FindChannel(name);
  if (!channel.IsValid() || channel.type != ChannelType_Vector2) {
    const Vector3& at = entity->GetPosition();
    return {at.x, at.y};
  }
  return *static_cast<const Vector2*>(channel.value);
}

// Only x and y come from the channel; z is written back as it was, so the entity keeps its depth.
void MoveToValue(Entity* entity, const char* channel) {
  const Vector2 at = ChannelVector2(entity, channel);
  entity->SetPosition({at.x, at.y, entity->GetPosition().z});
}

// Gives an empty string rather than null when the entity has no current state, so callers can
// build a std::string from the result and compare it without a test.
const char* StateName(Entity* entity) {
  EntityState* state = entity->GetCurrentState();
  return state ? state->GetName().c_str() : "";
}

}  // namespace

// ---- Lookups -----------------------------------------------------------------------------

namespace {

// The card in a 1-based hand slot, or null outside the hand.
CardVisual* HandSlot(const GameScreen::PlayerArea& area, int slot) {
  // With three cards in hand, slots 1 to 3 map to hand[0] to hand[2], while 0 and 4 give null. The
  // last test keeps the index inside the array even if the count were larger than the array.
  if (slot < 1 || slot > area.numCardsInHand || slot > GameScreen::MAX_CARDS_IN_HAND) {
    return nullptr;
  }
  return area.hand[slot - 1];
}

// A message the reader let through that does not fit this screen's hands:
// the two disagree, so the handler changes nothing.
void Refuse(const char* kind, const char* check) {
  PLOG_ERROR("Game message %s does not fit the screen, skipping: %s", kind, check);
}

}  // namespace

// Card indices in messages start at 1: in a deck of 30, index 30 is cards[29], while 0 and 31 give
// null. The result points into the deck's own storage, so it is only good while that deck stays in
// place.
const Card* GameScreen::DeckCard(const PlayerArea& area, int cardIndex) {
  if (area.deck == nullptr || cardIndex < 1 ||
      cardIndex > static_cast<int>(area.deck->cards.size())) {
    return nullptr;
  }
  return &area.deck->cards[cardIndex - 1];
}

// A revealed hand shows its faces to everyone. Otherwise only a local player's hand does, and when
// both players are local only the active player's, so two people sharing a screen don't see each
// other's cards.
bool GameScreen::HandFacesShown(int p) const {
  const PlayerArea& area = m_players[p];
  return area.revealed || (area.isLocal && (!m_players[1 - p].isLocal || p == m_activePlayerIdx));
}

// ---- GameMessage_OpeningHand ----------------------------------------------------------------

void GameScreen::ProcessOpeningHand(int p, const OpeningHandPayload& payload) {
  PlayerArea& area = m_players[p];
  const int count = static_cast<int>(payload.cards.size());
  if (count > MAX_CARDS_IN_HAND) return Refuse("OpeningHand", "numCards <= MAX_CARDS_IN_HAND");
  // All indices are checked before anything is written, so a refused message leaves the hand as it
  // was. The second loop can therefore use DeckCard's result without testing it.
  for (int i = 0; i < count; ++i) {
    if (DeckCard(area, payload.cards[i]) == nullptr) {
      return Refuse("OpeningHand", "cardIndex >= 1 && cardIndex <= deck.cards.size()");
    }
  }
  // The count must be set before LayOutHand, which spaces the row by it.
  area.numCardsInHand = count;
  LayOutHand(p, false);
  for (int i = 0; i < count; ++i) {
    const Card* card = DeckCard(area, payload.cards[i]);
    area.hand[i]->SetCard(card, area.cardsAtlas, 3, card->cost, nullptr, area.namedValues,
                          area.cosmetic);
  }
  if (p == 0 && m_session->hasMulliganPhase()) ShowMulligan(0);
}

void GameScreen::ShowMulligan(int p) {
  PlayerArea& area = m_players[p];
  // The row is fitted between the first and last mulligan positions for the number of cards
  // actually held, so it has to be worked out again for each hand.
  const MulliganRow row =
      LayOutMulliganRow(m_mulliganFirstCardPos, m_mulliganLastCardPos, area.numCardsInHand);
  Entity* modalRoot = GetLayer(SceneLayer_ModalEvents)->root;
  for (int i = 0; i < area.numCardsInHand; ++i) {
    CardVisual* card = area.hand[i];
    card->SetMulliganRow(row.origin, row.step);
    card->SetHandIndex(i);
    card->SetParent(modalRoot, false);
    card->SetVisible(true);
    card->MoveTo(area.lastCardPos, CardVisual::Place_Mulligan);
  }
  // Clears the rejections of an earlier mulligan, so that none carries over to the new cards.
  m_mulliganRejectMask = 0;
  if (p == 1) m_mulliganContinueBtn->SetVisible(true);
  for (Entity* entity : {m_mulliganContinueBtn, m_mulliganBanner}) {
    entity->SetRotation2D(0.0f);
    MoveToValue(entity, "p1_pos");
  }
  m_mulliganBanner->SetVisible(true);
  m_mulliganTimer->SetVisible(false);
  m_mulliganWaitingOpponent->SetVisible(false);
  m_mulliganTime = 0.0f;
  // The flag is added with OR, which leaves the layer's other flags alone.
  GetLayer(SceneLayer_ModalEvents)->flags |= LayerFlag_Enabled;
}

// ---- GameMessage_HandReplaced ---------------------------------------------------------------

void GameScreen::ProcessHandReplaced(int p, const HandReplacedPayload& payload) {
  PlayerArea& area = m_players[p];
  // Every pair is checked before the first card is touched; a single bad slot or index drops the
  // whole message.
  for (const auto& [slot, cardIndex] : payload.cards) {
    if (HandSlot(area, slot) == nullptr || DeckCard(area, cardIndex) == nullptr) {
      return Refuse("HandReplaced", "hand slot and card index in their tables");
    }
  }
  // The exchange is played out only for the local player whose turn it is on this screen. Any
  // other hand takes the path at the end, which puts the cards straight into the hand.
  const bool animated = area.isLocal && m_session->hasMulliganPhase() && p == m_activePlayerIdx;
  if (animated) {
    for (const auto& [slot, cardIndex] : payload.cards) {
      CardVisual* card = HandSlot(area, slot);
      // The queue holds 0-based deck positions while the message counts from 1: card index 5 is
      // stored as 4.
      m_mulliganAnims.emplace_back(card, cardIndex - 1);
      card->ShowRejectOverlay(false);
      card->MoveToPlace(CardVisual::Place_Deck);
    }
  }
  m_waitingForFeedback = true;
  m_feedbackWaitTime = 0.0f;
  if (animated) {
    m_mulliganContinueBtn->SetVisible(false);
    for (int i = 0; i < area.numCardsInHand; ++i) area.hand[i]->ShowRejectOverlay(false);
    // With nothing queued there is no exchange to play, so the kept cards go to the hand at once.
    // ResetHandCards works on the active player's hand, which is this one because animated
    // requires p to be the active player.
    if (m_mulliganAnims.empty()) ResetHandCards();
    return;
  }
  Entity* gameRoot = LayerRoot(SceneLayer_Board);
  for (int i = 0; i < area.numCardsInHand; ++i) {
    CardVisual* card = area.hand[i];
    card->SetParent(gameRoot, false);
    card->SetScale({area.handScale, area.handScale, 1.0f});
    card->SetVisible(true);
    card->MoveTo(area.lastCardPos, CardVisual::Place_Hand);
    card->ShowRejectOverlay(false);
    if (!area.isLocal && area.deck != nullptr && !area.deck->cards.empty()) {
      card->SetCard(&area.deck->cards[0], area.cardsAtlas, 0, 0, nullptr, area.namedValues,
                    area.cosmetic);
    }
  }
  // An empty hand started no move in the loop above, so the wait set earlier is dropped straight
  // away.
  if (area.numCardsInHand == 0) m_waitingForFeedback = false;
}

// Recomputes the row for the current hand size and hands the new layout to every card object,
// including those past the count. With move set, cards whose slot changed are also sent there;
// without it only the layout is updated.
void GameScreen::LayOutHand(int p, bool move) {
  PlayerArea& area = m_players[p];
  // An empty hand is laid out as if it held one card, so the row is never computed for zero cards.
  const HandRow row = LayOutHandRow(area.handLeft, area.handRight, area.handScale,
                                    std::max(1, area.numCardsInHand));
  area.firstCardPos = {row.origin, area.handTop};
  if (GetCardRotation(p) != 0.0f) {
    // Turned over about its corner, a token's origin is the far corner of
    // the square it covers.
    const float token = kHandTokenSize * area.handScale;
    area.firstCardPos.x += token;
    area.firstCardPos.y += token;
  }
  // The step is cut to a whole number: 52.7 becomes 52.
  area.cardSpacing = static_cast<int32_t>(row.step);
  Entity* board = LayerRoot(SceneLayer_Board);
  for (int n = 0; n < MAX_CARDS_IN_HAND; ++n) {
    CardVisual* card = area.hand[n];
    if (card == nullptr) continue;
    // The old slot must be read before SetLayout and SetHandIndex change it; comparing it with the
    // new one tells whether the card has to move at all.
    const Vector2 before = card->GetPlacePosition(CardVisual::Place_Hand);
    card->SetLayout(p, area.lastCardPos, area.firstCardPos, static_cast<float>(area.cardSpacing));
    card->SetHandIndex(n);
    const Vector2 slot = card->GetPlacePosition(CardVisual::Place_Hand);
    if (!move || n >= area.numCardsInHand || (slot.x == before.x && slot.y == before.y)) continue;
    if (card->GetPlace() == CardVisual::Place_Hand) {
      // On its way into the hand: on to the new slot.
      card->MoveToPlace(CardVisual::Place_Hand);
      continue;
    }
    // Only a card lying in the hand moves; one held by the mouse, in the
    // mulligan row or beside its alternative stays where it is.
    const std::string state = StateName(card);
    const bool resting = state == "game_idle" || state == "game_idle_no_ap";
    if (card->GetPlace() != CardVisual::Place_None || !resting || card->GetParent() != board ||
        FindCursorForEntity(card, kButtonDownNow, 0) != nullptr) {
      continue;
    }
    EndEnlargedHandCard(card);
    card->MoveToPlace(CardVisual::Place_Hand);
  }
  // An arrow at a token of this hand follows its slot.
  if (p == 0) ReplaceTutorialArrow();
}

// Attaches each card again to the parent it already has, in slot order, so the last slot is
// attached last. Cards keep their own parents, and one without a parent is skipped.
void GameScreen::RestackHand(int p) {
  PlayerArea& area = m_players[p];
  for (int n = 0; n < area.numCardsInHand && n < MAX_CARDS_IN_HAND; ++n) {
    CardVisual* card = area.hand[n];
    if (card != nullptr && card->GetParent() != nullptr) card->SetParent(card->GetParent(), true);
  }
}

// Brings the active player's cards back to hand scale and sends them to their slots.
void GameScreen::ResetHandCards() {
  PlayerArea& area = m_players[m_activePlayerIdx];
  for (int i = 0; i < area.numCardsInHand; ++i) {
    area.hand[i]->SetScale({area.handScale, area.handScale, 1.0f});
    area.hand[i]->MoveToPlace(CardVisual::Place_Hand);
  }
}

// Matches on the index stored in the card, not on the hand slot. If several cards match, the
// lowest slot wins; a player number other than 0 or 1 gives null.
CardVisual* GameScreen::FindHandCard(int numericId, int p) {
  if (p < 0 || p > 1) return nullptr;
  for (CardVisual* card : m_players[p].hand) {
    if (card != nullptr && card->GetCard() != nullptr && card->GetCard()->index == numericId) {
      return card;
    }
  }
  return nullptr;
}

// ---- GameMessage_SyncHand --------------------------------------------------------------------

void GameScreen::ProcessSyncHand(int p, const SyncHandPayload& payload) {
  PlayerArea& area = m_players[p];
  // A sync refreshes the cards in place and never changes the hand size, so a differing count
  // means the two sides disagree and nothing is applied.
  if (static_cast<int>(payload.hand.size()) != area.numCardsInHand) {
    return Refuse("SyncHand", "numCardsInHand == player.numCardsInHand");
  }
  for (const HandCardRecord& record : payload.hand) {
    // A record with a non-zero owner indexes this player's deck; zero means the card comes from
    // the other player's deck and must be checked against that one.
    if (DeckCard(record.owner != 0 ? area : m_players[1 - p], record.cardIndex) == nullptr) {
      return Refuse("SyncHand", "cardIndex >= 1 && cardIndex <= deck.cards.size()");
    }
  }
  const Item* shield = area.items[1];
  // An active shield value demands a shield in item slot 1. The indicator code further down reads
  // shield->visual on the strength of this check.
  if (payload.values[PlayerValue_ShieldActive] != 0 &&
      !(shield && shield->type == ItemType_Shield)) {
    return Refuse("SyncHand", "shield && (shield->type == ItemType_Shield)");
  }
  for (int i = 0; i < kNumPlayerValues; ++i) area.values[i] = payload.values[i];
  area.blazon.SetHealth(area.values[PlayerValue_Health], area.values[PlayerValue_HealthMax]);
  area.blazon.SetSpecialStateActive(area.values[PlayerValue_SpecialState] != 0);
  area.blazon.ShowHealth(true);

  const int actionPoints = area.values[PlayerValue_ActionPoints];
  for (int i = 0; i < kNumItemSlots; ++i) {
    const ItemRecord& record = payload.items[i];
    ItemFrame* frame = area.blazon.GetItem(i);
    if (frame == nullptr) continue;
    // An item counts as affordable when its cost is at most the action points just synced: with 3
    // points, a cost of 3 passes and a cost of 4 does not.
    frame->SetItem(area.items[i], 2, record.apCost, record.value, record.charges,
                   record.usable != 0, record.readiness, record.apCost <= actionPoints, true);
    if (i == 1 && area.items[1] != nullptr && area.items[1]->type == ItemType_Shield) {
      area.shieldIndicatorValue->SetText(std::to_string(record.value).c_str());
    }
  }
  area.tokenTotal = payload.tokenTotal;
  RefreshHandCards(p, payload.hand);
  UpdateActionPoints(p);

  // The shield indicator shows a raised shield or a parry stance.
  const bool show =
      area.values[PlayerValue_ShieldActive] != 0 || area.values[PlayerValue_ParryActive] != 0;
  Entity* indicator = area.shieldIndicatorRoot;
  const std::string state = StateName(indicator);
  // An indicator that is hiding may still be visible, so it counts as already gone: it can be
  // shown again, and a hide under way isn't restarted.
  const bool hiding = state == "hide" || state == "show_sparks_hide";
  if (show && (!indicator->IsVisible() || hiding)) {
    auto* icon = static_cast<Sprite*>(area.shieldIndicatorIcon);
    const char* sound = nullptr;
    bool iconSet = false;
    // If both shield and parry are active, the shield decides the icon and the sound.
    if (area.values[PlayerValue_ShieldActive] != 0) {
      iconSet = icon->SetVisual(m_itemsAtlas, shield->visual.c_str(), 0);
      sound = "play_shield";
    } else {
      iconSet = icon->SetVisual(GetPackage(), "game_screen_atlas", "effect_parry", 0);
      sound = "parry_activated";
    }
    if (!iconSet) icon->SetVisual(m_itemsAtlas, "missing_icon", 0);
    indicator->SetVisible(true);
    indicator->EnterState("show", true);
    m_soundPlayer->EnterState(sound, true);
  } else if (!show && indicator->IsVisible() && !hiding) {
    indicator->EnterState("hide", true);
  }
  const Item* mainHand = area.items[0];
  // With a two-handed weapon in slot 0 the text becomes the total parry chance, for example a
  // bonus of 10 plus the weapon's 15 gives 25. This runs after the item loop, so it replaces any
  // shield value written there.
  if (indicator->IsVisible() && mainHand != nullptr && mainHand->type == ItemType_Weapon2h) {
    const int parry = area.values[PlayerValue_ParryBonus] + mainHand->parryChance;
    area.shieldIndicatorValue->SetText(std::to_string(parry).c_str());
  }
}

void GameScreen::RefreshHandCards(int p, const std::vector<HandCardRecord>& records) {
  PlayerArea& area = m_players[p];
  const bool faces = HandFacesShown(p);
  // Takes the smaller of the two counts, so neither the hand nor the records are read past their
  // end.
  const int count = std::min<int>(area.numCardsInHand, static_cast<int>(records.size()));
  for (int i = 0; i < count; ++i) {
    const HandCardRecord& record = records[i];
    const PlayerArea& owner = record.owner != 0 ? area : m_players[1 - p];
    const Card* card = DeckCard(owner, record.cardIndex);
    if (card == nullptr) continue;
    // Hidden faces give mode 0 whatever the record says; shown ones give 2 if the card is playable
    // and 1 if not.
    const int faceMode = !faces ? 0 : record.playable != 0 ? 2 : 1;
    EffectIcon* effect = record.effectId != 0 ? FindEffectIcon(record.effectId) : nullptr;
    // Atlas and cosmetics follow the deck the card came from, while the named values are those of
    // the player holding it.
    area.hand[i]->SetCard(card, owner.cardsAtlas, faceMode, record.cost,
                          effect ? effect->GetIcon() : nullptr, area.namedValues, owner.cosmetic);
  }
}

// ---- GameMessage_RevealHand ------------------------------------------------------------------

void GameScreen::ProcessRevealHand(int p, const RevealHandPayload& payload) {
  PlayerArea& area = m_players[p];
  if (static_cast<int>(payload.hand.size()) != area.numCardsInHand) {
    return Refuse("RevealHand", "player.numCardsInHand == numCards");
  }
  // Must be set before the refresh, because HandFacesShown reads it to choose the face mode. It
  // stays set afterwards, so later syncs go on showing the faces.
  area.revealed = true;
  RefreshHandCards(p, payload.hand);
}

// ---- GameMessage_CardChoice ------------------------------------------------------------------

void GameScreen::ProcessCardChoice(int a, const CardChoicePayload& payload) {
  const int b = 1 - a;
  CardVisual* cards[2] = {HandSlot(m_players[a], payload.ownSlot),
                          HandSlot(m_players[b], payload.otherSlot)};
  if (cards[0] == nullptr || cards[1] == nullptr) {
    return Refuse("CardChoice", kCheckSlotInHand);
  }
  // Both positions are taken before the loop, so the second card still gets the first one's
  // position from before its move.
  const Vector3 at[2] = {cards[0]->GetPosition(), cards[1]->GetPosition()};
  const int areaOf[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    const Card* card = cards[i]->GetCard();
    if (card == nullptr) continue;
    const PlayerArea& own = m_players[areaOf[i]];
    // A card whose deck is not the holder's own is drawn with the other player's atlas and
    // cosmetics.
    const PlayerArea& skin = card->deck == own.deck ? own : m_players[1 - areaOf[i]];
    cards[i]->SetCard(card, skin.cardsAtlas, 3, card->cost, nullptr, own.namedValues,
                      skin.cosmetic);
    cards[i]->MoveTo({at[1 - i].x, at[1 - i].y}, CardVisual::Place_Hand);
  }
}

// ---- GameMessage_MulliganMark ----------------------------------------------------------------

void GameScreen::ProcessMulliganMark(int p, const MulliganMarkPayload& payload) {
  // Marks are shown only on player 1's hand. The position here counts from 0, unlike the slots
  // HandSlot takes, and a mark other than 1 turns the glow off.
  if (p != 1 || payload.position >= MAX_CARDS_IN_HAND) return;
  m_players[1].hand[payload.position]->ShowHoverGlow(payload.mark == 1);
}
