// The duel screen's feedback reader: at most one message a frame, none while
// a feedback animation is awaited.
//
// Every message is parsed and checked (feedback_payloads.h) against this
// screen's decks and hand sizes before a handler sees it. A message that
// does not fit is logged with its kind and the failed check and dropped;
// the duel goes on with the next one. Kinds without a handler on this
// screen yet are checked the same way and then dropped quietly.
#include <algorithm>
#include <variant>

#include "client/duel/game_screen.h"
#include "client/sessions/game_session.h"
#include "engine/entity/animation_curve.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/state_processes.h"
#include "engine/platform/log.h"
#include "game/deck.h"
#include "game/feedback_messages.h"
#include "game/item.h"
#include "game/play_material_db.h"

FeedbackReadContext GameScreen::ReadContext() const {
  FeedbackReadContext context;
  context.localIsSecond = m_localIsSecond;
  context.SetDecks(m_players[0].deck, m_players[1].deck);
  context.handSize = {m_players[0].numCardsInHand, m_players[1].numCardsInHand};
  return context;
}

void GameScreen::ReadGameMessage() {
  if (m_waitingForFeedback) return;
  const uint8_t* message = m_session->peekMessage();
  if (!message) {
    if (m_session->isReplayingReconnect()) FinishReconnect();
    return;
  }
  const GameMessageHeader header = ReadGameMessageHeader(message);
  m_msgPtr = message + msgHdrSize;
  m_msgEnd = m_msgPtr + header.payloadLength;

  const FeedbackMessage read = ReadFeedbackMessage(ReadContext(), message);
  switch (read.status) {
    case FeedbackStatus::Ignored:
      PLOG_WARNING("%s", read.LogLine().c_str());
      ++m_messagesSkipped;
      break;
    case FeedbackStatus::Malformed:
      PLOG_ERROR("%s", read.LogLine().c_str());
      ++m_messagesSkipped;
      break;
    case FeedbackStatus::Ok:
      if (const char* check = ScreenCheck(read)) {
        PLOG_ERROR("Malformed game message type %d (player %d, %d payload bytes), skipping: %s",
                   read.kind, read.playerByte, read.payloadLength, check);
        ++m_messagesSkipped;
      } else if (read.kind == GameMessage_EndLogAction) {
        m_logCurrentActionRoot = nullptr;
      } else {
        m_autoPlayBoard.Read(read);
        DispatchMessage(read);
      }
      ++m_messagesRead;
      break;
  }
  // The parser has consumed exactly the payload, so the cursor stands at
  // its end whatever the handler did.
  m_msgPtr = m_msgEnd;
  m_session->popMessage();
}

// What a payload's layout cannot show: a message that contradicts what the
// screen knows of the duel. Null when the message fits.
const char* GameScreen::ScreenCheck(const FeedbackMessage& message) const {
  switch (message.kind) {
    case GameMessage_SyncHand: {
      // An active shield needs a shield in the off hand to show.
      const auto& sync = std::get<SyncHandPayload>(message.payload);
      if (sync.values[PlayerValue_ShieldActive] == 0) return nullptr;
      const Item* shield = m_players[message.player].items[1];
      return shield && shield->type == ItemType_Shield
                 ? nullptr
                 : "shield && (shield->type == ItemType_Shield)";
    }
    case GameMessage_EndTurn:
      // A turn ends only after one has started.
      return m_logTurnEntries.empty() ? "!m_logTurnEntries.empty()" : nullptr;
    case GameMessage_Damage: {
      // Weapon damage shows on the weapon of the last action box.
      const auto& hit = std::get<HitPayload>(message.payload);
      return hit.damageType == 1 && m_logActionEntries.empty() ? "!m_logActionEntries.empty()"
                                                               : nullptr;
    }
    case GameMessage_EffectAdded: {
      // The effect's card, item or perk must exist; an unknown action type
      // is only logged by the handler.
      const auto& added = std::get<EffectAddedPayload>(message.payload);
      return added.sourceType <= 2 && !FindEffectAction(added.sourceType, added.sourceId) ? "action"
                                                                                          : nullptr;
    }
    case GameMessage_Emote: {
      // The emote is drawn from the hero's emotes of the type.
      const Deck* deck = m_players[message.player].deck;
      const int type = std::get<BytePayload>(message.payload).value;
      return g_playMaterialDB.findEmotes(deck ? deck->id : std::string(), type).empty()
                 ? "list.size() > 0"
                 : nullptr;
    }
    default:
      return nullptr;
  }
}

bool GameScreen::DispatchMessage(const FeedbackMessage& message) {
  const int p = message.player;
  const FeedbackPayload& payload = message.payload;
  switch (message.kind) {
    case GameMessage_OpeningHand:
      ProcessOpeningHand(p, std::get<OpeningHandPayload>(payload));
      return true;
    case GameMessage_HandReplaced:
      ProcessHandReplaced(p, std::get<HandReplacedPayload>(payload));
      return true;
    case GameMessage_SyncHand: {
      const auto& sync = std::get<SyncHandPayload>(payload);
      // The item input works from what the rules last said of each slot.
      for (int k = 0; k < kNumItemSlots; ++k) {
        ItemUse& use = m_players[p].itemUse[k];
        use.usable = sync.items[k].usable != 0;
        use.cost = sync.items[k].apCost;
        use.value = sync.items[k].value;
        use.charges = sync.items[k].charges;
        use.readiness = sync.items[k].readiness;
      }
      ProcessSyncHand(p, sync);
      UpdateEndTurnButton(p);
      return true;
    }
    case GameMessage_DrawCard:
      ProcessDrawCard(p, std::get<DrawCardPayload>(payload));
      return true;
    case GameMessage_StartTurn:
      ProcessStartTurn(p, std::get<StartTurnPayload>(payload));
      return true;
    case GameMessage_EndTurn:
      ProcessEndTurn(p, std::get<EndTurnPayload>(payload));
      return true;
    case GameMessage_PlayCard:
      ProcessPlayCard(p, std::get<PlayCardPayload>(payload));
      return true;
    case GameMessage_HideCard:
      ProcessHideCard(p, std::get<HandSlotPayload>(payload));
      return true;
    case GameMessage_ReturnCardToDeck:
      ProcessReturnCardToDeck(p, std::get<HandSlotPayload>(payload));
      return true;
    case GameMessage_MoveCardInDeck:
      ProcessMoveCardInDeck(p, std::get<DeckCardPayload>(payload));
      return true;
    case GameMessage_RevealHand:
      ProcessRevealHand(p, std::get<RevealHandPayload>(payload));
      return true;
    case GameMessage_CopyCard:
      ProcessCopyCard(p, std::get<DeckCardPayload>(payload));
      return true;
    case GameMessage_LogValue:
      ProcessLogValue(p, std::get<LogValuePayload>(payload));
      return true;
    case GameMessage_LogEntry:
      ProcessLogEntry(p, std::get<LogEntryPayload>(payload));
      return true;
    case GameMessage_CardChoice:
      ProcessCardChoice(p, std::get<CardChoicePayload>(payload));
      return true;
    case GameMessage_MulliganMark:
      ProcessMulliganMark(p, std::get<MulliganMarkPayload>(payload));
      return true;
    case GameMessage_OutOfTokens:
      ProcessOutOfTokens(p, std::get<BytePayload>(payload));
      return true;
    case GameMessage_PassivePlay:
      ProcessPassivePlay(p, std::get<PassivePlayPayload>(payload));
      return true;
    case GameMessage_PlayerValues:
      ProcessPlayerValues(p, std::get<PlayerValuesPayload>(payload));
      return true;
    case GameMessage_TurnsRemaining:
      ProcessTurnsRemaining(std::get<Int32Payload>(payload));
      return true;
    case GameMessage_Drinks:
      ProcessDrinks(p, std::get<BytePayload>(payload));
      return true;
    case GameMessage_WeaponDamage:
      ProcessWeaponDamage(p, std::get<ItemSlotPayload>(payload));
      return true;
    case GameMessage_Damage:
      ProcessDamage(p, std::get<HitPayload>(payload));
      return true;
    case GameMessage_Heal:
      ProcessHeal(p, std::get<HitPayload>(payload));
      return true;
    case GameMessage_CriticalHit:
      ProcessCriticalHit(p, std::get<CriticalHitPayload>(payload));
      return true;
    case GameMessage_Miss:
      ProcessMiss(p, std::get<ItemSlotPayload>(payload));
      return true;
    case GameMessage_ShieldBlock:
      ProcessShieldBlock(p, std::get<ShieldBlockPayload>(payload));
      return true;
    case GameMessage_Parry:
      ProcessParry(p, std::get<AmountPayload>(payload));
      return true;
    case GameMessage_Evade:
      ProcessEvade(p, std::get<AmountPayload>(payload));
      return true;
    case GameMessage_Health:
      ProcessHealth(p, std::get<AmountPayload>(payload));
      return true;
    case GameMessage_Retaliate:
      ProcessRetaliate(p, std::get<BytePayload>(payload));
      return true;
    case GameMessage_EffectAdded:
      ProcessEffectAdded(p, std::get<EffectAddedPayload>(payload));
      return true;
    case GameMessage_EffectRemoved:
      ProcessEffectRemoved(p, std::get<EffectIdPayload>(payload));
      return true;
    case GameMessage_EffectTriggered:
      ProcessEffectTriggered(p, std::get<EffectIdPayload>(payload));
      return true;
    case GameMessage_EffectPulse:
      ProcessEffectPulse(p, std::get<EffectIdPayload>(payload));
      return true;
    case GameMessage_EffectDuration:
      ProcessEffectDuration(p, std::get<EffectDurationPayload>(payload));
      return true;
    case GameMessage_EffectValue:
      ProcessEffectValue(p, std::get<EffectValuePayload>(payload));
      return true;
    case GameMessage_Resign:
      ProcessResign(p, std::get<BytePayload>(payload));
      return true;
    case GameMessage_ClassAchievement:
      ProcessClassAchievement(p, std::get<Int32Payload>(payload));
      return true;
    case GameMessage_PerkActivated:
      ProcessPerkActivated(p, std::get<PerkActivatedPayload>(payload));
      return true;
    case GameMessage_ItemActivated:
      ProcessItemActivated(p, std::get<ItemActivatedPayload>(payload));
      return true;
    case GameMessage_PerkTriggered:
      ProcessPerkTriggered(p, std::get<PerkTriggeredPayload>(payload));
      return true;
    case GameMessage_Emote:
      ProcessEmote(p, std::get<BytePayload>(payload));
      return true;
    case GameMessage_GameOver:
      ProcessGameOver(p, std::get<GameOverPayload>(payload));
      return true;
    default:
      // Kinds that show nothing on this screen: the payload has been
      // checked.
      return false;
  }
}

void GameScreen::FinishReconnect() {
  m_session->reconnectReplayDone();
  // The session counts the running turn's time left down (also while the
  // missed actions were replayed); the screen's turn time counts the time
  // used up towards the limit, and the wheel shows the time used.
  const float limit = m_players[m_activePlayerIdx & 1].turnTimeLimit;
  const float left = std::clamp(m_session->reconnectTurnTimer(), 0.0f, limit);
  const float used = limit - left;
  m_turnTime = used;
  EntityState* sound = m_turnExpiringSound->GetCurrentState();
  const bool idle = !sound || sound->GetName() == "idle";
  if (left <= kTurnExpiringWarning) {
    if (idle) m_turnExpiringSound->EnterState("play", false);
  } else {
    m_turnExpiringSound->EnterState("idle", false);
  }
  char stateName[32];
  FormatBounded(stateName, sizeof(stateName), "countdown_p%d", m_activePlayerIdx + 1);
  if (m_timerWheel->FindState(stateName)) {
    m_timerWheel->EnterState(stateName, true);
    EntityState* countdown = m_timerWheel->GetCurrentState();
    auto* rotation =
        countdown ? dynamic_cast<AnimationProcess*>(countdown->FindProcess("rotation2d")) : nullptr;
    if (rotation && used > 0.0f) rotation->GetCurve()->Update(used);
  }
}
