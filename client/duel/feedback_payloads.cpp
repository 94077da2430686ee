// The feedback message reader: one parser per kind, every read bounded by
// the payload and every index checked against the screen's tables.
#include "client/duel/feedback_payloads.h"

#include <cstdio>

#include "game/byte_io.h"
#include "game/deck.h"
#include "game/feedback_messages.h"

namespace {

// Texts of the checks, as the screen logs them.
constexpr const char* kFieldFits = "m_msgPtr + sizeof(T) <= m_msgEnd";
constexpr const char* kStringFits = "m_msgPtr + len <= m_msgEnd";
constexpr const char* kPayloadEnds = "m_msgPtr == m_msgEnd";
constexpr const char* kHandFits = "numCards <= MAX_CARDS_IN_HAND";
// The text spells out 4 while the checks compare with kNumItemSlots, so a change of that constant
// has to be made here too.
constexpr const char* kItemSlot = "itemSlot >= 1 && itemSlot <= 4";
constexpr const char* kRewardType = "!\"Unsupported reward type\"";

// Whether a kind names a player in its header.
enum class PlayerRule { Required, Optional, None };

// Kinds that ReadFeedbackMessage ignores never get here. A new kind falls under Required until it
// is listed, so one sent with player byte 0 would be malformed.
PlayerRule RuleOf(uint8_t kind) {
  switch (kind) {
    case GameMessage_LogEntry:
    case GameMessage_LogValue:
      return PlayerRule::Optional;
    case GameMessage_EndLogAction:
    case GameMessage_TurnsRemaining:
      return PlayerRule::None;
    default:
      return PlayerRule::Required;
  }
}

// The payload cursor. The first failed check is kept; later reads answer 0
// and change nothing, so a parser runs to its end without testing each read.
class PayloadReader {
 public:
  // The reader points into the message and copies nothing, so the message bytes must stay in place
  // while it is used.
  PayloadReader(const uint8_t* payload, size_t length) : m_at(payload), m_left(length) {}

  bool Failed() const { return !m_check.empty(); }
  const std::string& Check() const { return m_check; }
  bool AtEnd() const { return m_left == 0; }

  // Keeps the first failure only: checks that fail afterwards are mostly its consequences and
  // would hide the cause in the log.
  void Require(bool condition, const char* check) {
    if (!condition && m_check.empty()) m_check = check;
  }

  // After a failure the answer is 0, which can be a valid value, so a caller that branches or
  // loops on a read has to ask Failed() itself.
  uint8_t U8() {
    uint8_t value = 0;
    if (!Failed() && !ReadU8(m_at, m_left, &value)) Require(false, kFieldFits);
    return Failed() ? 0 : value;
  }
  // The same byte read as signed: 251 becomes -5, one of the duration codes below zero.
  int8_t I8() { return static_cast<int8_t>(U8()); }
  uint16_t U16() {
    uint16_t value = 0;
    if (!Failed() && !ReadU16(m_at, m_left, &value)) Require(false, kFieldFits);
    return Failed() ? 0 : value;
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    uint32_t value = 0;
    if (!Failed() && !ReadU32(m_at, m_left, &value)) Require(false, kFieldFits);
    return Failed() ? 0 : value;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  std::string String() {
    std::string text;
    if (Failed()) return text;
    // Tested apart so that the log tells an absent length field from a text that runs past the
    // end. The bytes 05 00 61 announce five characters with one left, which fails as kStringFits.
    if (m_left < 2) {
      Require(false, kFieldFits);
    } else if (!ReadText16(m_at, m_left, &text)) {
      Require(false, kStringFits);
    }
    return text;
  }

 private:
  const uint8_t* m_at;
  size_t m_left;
  std::string m_check;
};

// Screen index of a player number: 0 neutral (2, never swapped), 1 and 2
// the session's players, swapped to the screen's side. -1 for any other.
int ScreenIndex(uint8_t number, bool localIsSecond) {
  if (number == 0) return kNeutralPlayer;
  // -1 keeps a bad number distinct from the neutral 2, which some kinds accept.
  if (number > 2) return -1;
  // Number 2 gives index 1, or 0 when the local player is the second; number 1 gives the opposite.
  int index = number - 1;
  return localIsSecond ? 1 - index : index;
}

// Parses the payload of a single message. It holds references to the context and the reader, so
// both must outlive it, and it checks against the hand sizes as they were before the message takes
// effect.
class KindParser {
 public:
  // For players 0 and 1 the other side is 1 - player. Neutral stays 2 on both sides, where Hand
  // and DeckCards answer 0, so a card or slot check fails instead of indexing past the arrays.
  KindParser(const FeedbackReadContext& context, int player, PayloadReader& in)
      : m_context(context), m_player(player), m_other(player < 2 ? 1 - player : player), m_in(in) {}

  // Each read takes the next bytes, so the order of the statements is the wire layout, and
  // swapping two of them changes the meaning of both fields. The record returned after a failed
  // check is incomplete; the caller tests the reader and discards it. Bytes left over are also the
  // caller's check.
  FeedbackPayload Parse(uint8_t kind) {
    switch (kind) {
      case GameMessage_OpeningHand: {
        OpeningHandPayload p;
        uint8_t count = m_in.U8();
        m_in.Require(count <= kMaxCardsInHand, kHandFits);
        // The count can be up to 255, but the limit was checked above and the loop stops on any
        // failure, so an oversized count adds no cards.
        for (int i = 0; i < count && !m_in.Failed(); ++i)
          p.cards.push_back(Card(m_in.U8(), m_player));
        return p;
      }
      case GameMessage_HandReplaced: {
        HandReplacedPayload p;
        // Pairs to the end; a lone byte left over is a pair cut short.
        while (!m_in.AtEnd() && !m_in.Failed()) {
          // Slot and card are read in separate statements because C++ does not fix the order in
          // which function arguments are evaluated.
          uint8_t slot = HandSlot(m_in.U8(), m_player);
          uint8_t card = Card(m_in.U8(), m_player);
          p.cards.emplace_back(slot, card);
        }
        return p;
      }
      case GameMessage_SyncHand: {
        SyncHandPayload p;
        // The part before the hand is 62 bytes: 18 values of 2, 4 items of 6, and the two counts.
        // A full hand adds 7 records of 8, 118 in all.
        for (int16_t& value : p.values) value = m_in.I16();
        for (ItemRecord& item : p.items) item = Item();
        uint8_t count = m_in.U8();
        p.tokenTotal = m_in.U8();
        m_in.Require(count <= kMaxCardsInHand, kHandFits);
        // A sync refreshes the cards but cannot change their number: the count must equal the hand
        // size already known, and TrackFeedbackHands leaves the size alone for this kind.
        m_in.Require(count == Hand(m_player), "numCardsInHand == player.numCardsInHand");
        for (int i = 0; i < count && !m_in.Failed(); ++i) p.hand.push_back(HandCard());
        return p;
      }
      case GameMessage_DrawCard: {
        // Checked against the hand before the draw: 6 cards pass, 7 do not.
        m_in.Require(Hand(m_player) < kMaxCardsInHand, kCheckHandHasRoom);
        return DrawCardPayload{HandCard()};
      }
      case GameMessage_StartTurn:
        return StartTurnPayload{m_in.U16()};
      case GameMessage_EndTurn: {
        EndTurnPayload p;
        p.turn = m_in.U16();
        p.slow = m_in.U8();
        return p;
      }
      case GameMessage_PlayCard: {
        PlayCardPayload p;
        p.handSlot = HandSlot(m_in.U8(), m_player);
        p.owner = m_in.U8();
        // The owner byte must be read before this line, since it decides whose deck bounds the
        // index.
        p.cardIndex = Card(m_in.U8(), p.owner != 0 ? m_player : m_other);
        p.costPaid = m_in.U8();
        p.option = m_in.U8();
        return p;
      }
      case GameMessage_WeaponDamage:
      case GameMessage_Miss:
        return ItemSlotPayload{ItemSlot(m_in.U8())};
      case GameMessage_Damage:
      case GameMessage_Heal: {
        HitPayload p;
        p.targetPlayer = TargetPlayer(m_in.U8());
        p.amount = m_in.U16();
        p.healthAfter = m_in.U16();
        // A heal has no such byte. Reading one would shift the effect id and all fields after it
        // by one.
        if (kind == GameMessage_Damage) p.damageType = m_in.U8();
        p.effectId = m_in.U32();
        p.sourceType = m_in.U8();
        p.sourceId = m_in.String();
        return p;
      }
      case GameMessage_CriticalHit: {
        CriticalHitPayload p;
        p.itemSlot = ItemSlot(m_in.U8());
        p.text = m_in.String();
        return p;
      }
      case GameMessage_ShieldBlock: {
        ShieldBlockPayload p;
        p.amount = m_in.U8();
        p.quiet = m_in.U8();
        p.shieldSpent = m_in.U8();
        return p;
      }
      case GameMessage_Parry:
      case GameMessage_Evade:
      case GameMessage_Health:
        return AmountPayload{m_in.U16()};
      case GameMessage_HideCard:
      case GameMessage_ReturnCardToDeck:
        return HandSlotPayload{HandSlot(m_in.U8(), m_player)};
      case GameMessage_MoveCardInDeck:
      case GameMessage_CopyCard: {
        // Only a copy adds a card to the hand; a move within the deck works with a full hand too.
        if (kind == GameMessage_CopyCard)
          m_in.Require(Hand(m_player) < kMaxCardsInHand, kCheckHandHasRoom);
        DeckCardPayload p;
        // An unknown source position is shown from the centre; not a fault.
        p.source = m_in.U8();
        // Held unchecked for one more read, because the deck byte that decides its bound comes
        // after it.
        uint8_t card = m_in.U8();
        p.otherDeck = m_in.U8();
        // Zero means the player's own deck here, the reverse of the owner byte in PlayCard and in
        // hand card records.
        p.cardIndex = Card(card, p.otherDeck == 0 ? m_player : m_other);
        return p;
      }
      case GameMessage_RevealHand: {
        RevealHandPayload p;
        uint8_t count = m_in.U8();
        m_in.Require(count <= kMaxCardsInHand, kHandFits);
        m_in.Require(count == Hand(m_player), "player.numCardsInHand == numCards");
        for (int i = 0; i < count && !m_in.Failed(); ++i) p.hand.push_back(HandCard());
        return p;
      }
      case GameMessage_EffectAdded: {
        EffectAddedPayload p;
        p.sourceType = m_in.U8();
        p.sourceId = m_in.String();
        p.effectId = m_in.U32();
        p.duration = m_in.I8();
        p.value = m_in.I8();
        p.polarity = m_in.U8();
        p.delayed = m_in.U8();
        // Stays unsigned so that it can carry 255, the value of kCriticalDescriptionIndex.
        p.description = m_in.U8();
        p.logText = m_in.String();
        return p;
      }
      case GameMessage_EffectRemoved:
      case GameMessage_EffectTriggered:
      case GameMessage_EffectPulse:
        return EffectIdPayload{m_in.U32()};
      case GameMessage_EffectDuration: {
        EffectDurationPayload p;
        p.effectId = m_in.U32();
        p.duration = m_in.I8();
        return p;
      }
      case GameMessage_EffectValue: {
        EffectValuePayload p;
        p.effectId = m_in.U32();
        // Four bytes wide, while EffectAdded sends its value in one, so an update can go beyond
        // -128 to 127.
        p.value = m_in.I32();
        p.descriptionValue = m_in.I32();
        return p;
      }
      case GameMessage_OutOfTokens:
      case GameMessage_Resign:
      case GameMessage_Emote:
      case GameMessage_Drinks:
      case GameMessage_Retaliate:
        return BytePayload{m_in.U8()};
      case GameMessage_GameOver:
        return GameOver();
      case GameMessage_LogValue: {
        // Read and dropped, because the value starts after this byte.
        m_in.U8();
        return LogValuePayload{m_in.U32()};
      }
      case GameMessage_PassivePlay: {
        PassivePlayPayload p;
        p.state = m_in.U8();
        p.limit = m_in.U8();
        return p;
      }
      case GameMessage_LogEntry: {
        LogEntryPayload p;
        p.effectId = m_in.U32();
        p.sourceType = m_in.U8();
        p.sourceId = m_in.String();
        p.text = m_in.String();
        return p;
      }
      case GameMessage_EndLogAction:
        // Nothing is read, so a single payload byte makes the message fail the end check.
        return std::monostate{};
      case GameMessage_CardChoice: {
        CardChoicePayload p;
        p.ownSlot = HandSlot(m_in.U8(), m_player);
        // This slot is bounded by the other side's hand, which can differ in size from the
        // player's own.
        p.otherSlot = HandSlot(m_in.U8(), m_other);
        return p;
      }
      case GameMessage_PlayerValues: {
        PlayerValuesPayload p;
        // An empty payload gives an empty list. A complete pair takes at least 6 bytes, 2 for the
        // length of an empty name and 4 for the value; anything shorter fails and ends the loop.
        while (!m_in.AtEnd() && !m_in.Failed()) {
          std::string name = m_in.String();
          int32_t value = m_in.I32();
          p.values.emplace_back(std::move(name), value);
        }
        return p;
      }
      case GameMessage_TurnsRemaining:
      case GameMessage_ClassAchievement:
        return Int32Payload{m_in.I32()};
      case GameMessage_PerkActivated: {
        PerkActivatedPayload p;
        p.perkId = m_in.String();
        p.level = m_in.I32();
        p.icon = m_in.I32();
        return p;
      }
      case GameMessage_ItemActivated: {
        uint32_t slot = m_in.U32();
        // Checked at full width rather than through ItemSlot, whose 8-bit parameter would turn 257
        // into 1 and accept it.
        m_in.Require(slot >= 1 && slot <= kNumItemSlots, kItemSlot);
        return ItemActivatedPayload{slot};
      }
      case GameMessage_PerkTriggered:
        return PerkTriggeredPayload{m_in.String()};
      case GameMessage_MulliganMark: {
        MulliganMarkPayload p;
        p.position = m_in.U8();
        p.mark = m_in.U8();
        return p;
      }
      default:
        // A kind let through without a case above gives an empty record, and any bytes it carries
        // then fail the end check.
        return std::monostate{};
    }
  }

 private:
  // Side 2 is neutral and has no entry in the two-element arrays.
  int Hand(int side) const { return side < 2 ? m_context.handSize[side] : 0; }
  int DeckCards(int side) const { return side < 2 ? m_context.deckCards[side] : 0; }

  // Positions count from 1: a deck of 30 accepts 1 to 30 and refuses 0 and 31, and an empty deck
  // refuses every index. The index is returned even when the check fails.
  uint8_t Card(uint8_t index, int side) {
    m_in.Require(index >= 1 && index <= DeckCards(side), kCheckCardInDeck);
    return index;
  }
  uint8_t HandSlot(uint8_t slot, int side) {
    m_in.Require(slot >= 1 && slot <= Hand(side), kCheckSlotInHand);
    return slot;
  }
  uint8_t ItemSlot(uint8_t slot) {
    m_in.Require(slot >= 1 && slot <= kNumItemSlots, kItemSlot);
    return slot;
  }
  // Both 2 (neutral) and -1 (unknown number) fail. The index is still returned then, so it must
  // not be used on an array before the reader has been asked for failure.
  int TargetPlayer(uint8_t number) {
    int index = ScreenIndex(number, m_context.localIsSecond);
    m_in.Require(index == 0 || index == 1, "target player is 1 or 2");
    return index;
  }

  HandCardRecord HandCard() {
    HandCardRecord card;
    card.owner = m_in.U8();
    card.cardIndex = Card(m_in.U8(), card.owner != 0 ? m_player : m_other);
    card.playable = m_in.U8();
    card.cost = m_in.U8();
    card.effectId = m_in.U32();
    return card;
  }

  ItemRecord Item() {
    ItemRecord item;
    item.usable = m_in.U8();
    item.readiness = m_in.U8();
    item.apCost = m_in.U8();
    item.value = m_in.U16();
    item.charges = m_in.U8();
    return item;
  }

  GameOverPayload GameOver() {
    GameOverPayload p;
    p.winner = m_in.U8();
    p.turns = m_in.U16();
    // Stored in session order, not passed through ScreenIndex as a hit's target is, so the user of
    // these arrays has to allow for localIsSecond.
    for (int i = 0; i < 2; ++i) {
      p.health[i] = m_in.I16();
      p.healthMax[i] = m_in.I16();
    }
    while (!m_in.AtEnd() && !m_in.Failed()) {
      RewardRecord reward;
      uint8_t type = m_in.U8();
      m_in.Require(type < RewardType_NUM, kRewardType);
      // Leaves before the cast and the switch: after a failed read the type is 0, which would pass
      // for Gold and add a reward that was never sent.
      if (m_in.Failed()) break;
      reward.type = static_cast<RewardType>(type);
      // The order of the fields differs by type: Gold sends amount before small, Rank small before
      // gold. The bytes 00 32 00 01 are a Gold reward of 50 with small 1. Fields a type does not
      // carry keep their defaults, since each round starts with a new record.
      switch (reward.type) {
        case RewardType_Gold:
          reward.amount = m_in.U16();
          reward.small = m_in.U8();
          break;
        case RewardType_Rating:
          reward.amount = m_in.U16();
          reward.change = m_in.I16();
          reward.small = m_in.U8();
          break;
        case RewardType_Rank:
          reward.small = m_in.U8();
          reward.gold = m_in.U16();
          reward.text = m_in.String();
          break;
        case RewardType_PerkUpgrade:
          reward.small = m_in.U8();
          reward.text = m_in.String();
          break;
        case RewardType_DailyQuest:
          reward.text = m_in.String();
          reward.amount = m_in.U16();
          reward.gold = m_in.U16();
          break;
        case RewardType_Arena:
          reward.small = m_in.U8();
          reward.gold = m_in.U16();
          break;
        case RewardType_Item:
          reward.text = m_in.String();
          break;
        case RewardType_Icon:
          reward.text = m_in.String();
          reward.small = m_in.U8();
          break;
        case RewardType_IconOnly:
          break;
        case RewardType_Shards:
          reward.amount = m_in.U16();
          break;
        // Refused by the check above; listed so that the switch names every enumerator.
        case RewardType_NUM:
          break;
      }
      p.rewards.push_back(std::move(reward));
    }
    return p;
  }

  const FeedbackReadContext& m_context;
  int m_player;
  int m_other;
  PayloadReader& m_in;
};

}  // namespace

// Only the sizes are taken, not the pointers, so this has to be called again when a deck's card
// list changes length.
void FeedbackReadContext::SetDecks(const Deck* side0, const Deck* side1) {
  deckCards[0] = side0 ? static_cast<int>(side0->cards.size()) : 0;
  deckCards[1] = side1 ? static_cast<int>(side1->cards.size()) : 0;
}

std::string FeedbackMessage::LogLine() const {
  // snprintf cuts a longer line at 255 characters and still terminates it.
  char line[256];
  switch (status) {
    case FeedbackStatus::Ok:
      return {};
    case FeedbackStatus::Ignored:
      std::snprintf(line, sizeof(line), "Unknown game message type %d, ignoring", kind);
      return line;
    case FeedbackStatus::Malformed:
      std::snprintf(line, sizeof(line),
                    "Malformed game message type %d (player %d, %d payload bytes), skipping: %s",
                    kind, playerByte, payloadLength, check.c_str());
      return line;
  }
  return {};
}

FeedbackMessage ReadFeedbackMessage(const FeedbackReadContext& context, const uint8_t* message) {
  FeedbackMessage out;
  const GameMessageHeader header = ReadGameMessageHeader(message);
  out.kind = header.kind;
  out.playerByte = header.player;
  out.payloadLength = header.payloadLength;
  // Comes before the player check, so an unknown kind is ignored whatever its player byte says.
  // GameMessage_MulliganMark is the upper bound; a kind added after it needs this limit raised.
  if (header.kind < 1 || header.kind > GameMessage_MulliganMark || header.kind == 27 ||
      header.kind == 28) {
    out.status = FeedbackStatus::Ignored;
    return out;
  }

  const int player = ScreenIndex(header.player, context.localIsSecond);
  const char* playerCheck = nullptr;
  switch (RuleOf(header.kind)) {
    case PlayerRule::Required:
      if (player != 0 && player != 1) playerCheck = "player byte is 1 or 2";
      break;
    case PlayerRule::Optional:
      if (player < 0) playerCheck = "player byte is 0, 1 or 2";
      break;
    case PlayerRule::None:
      // Byte 0 arrives here as index 2. A byte of 3 or more is -1 and fails under all three rules.
      if (player != kNeutralPlayer) playerCheck = "player byte is 0";
      break;
  }
  // Replaces -1, so even a malformed message carries an index within 0 to 2; the raw byte stays in
  // playerByte for the log.
  out.player = player < 0 ? kNeutralPlayer : player;
  if (playerCheck) {
    out.status = FeedbackStatus::Malformed;
    out.check = playerCheck;
    return out;
  }

  // The reader is given exactly the announced length, so parsing cannot run on into the bytes of a
  // following message.
  PayloadReader in(message + msgHdrSize, header.payloadLength);
  out.payload = KindParser(context, out.player, in).Parse(header.kind);
  // If a check failed during parsing, this one does not replace it, and the log names the earlier
  // cause.
  in.Require(in.AtEnd(), kPayloadEnds);
  if (in.Failed()) {
    out.status = FeedbackStatus::Malformed;
    out.check = in.Check();
    // Drops the half-read record, so a std::get for the kind's payload throws instead of handing
    // out partial values.
    out.payload = std::monostate{};
  }
  return out;
}

// Call it once per message, in order and after reading it, since the next message is checked
// against the new sizes. An opening hand of 4, a draw and a played card give 4, 5, 4.
void TrackFeedbackHands(FeedbackReadContext& context, const FeedbackMessage& message) {
  // A neutral player is 2 and would index past the two hand sizes.
  if (message.status != FeedbackStatus::Ok || message.player > 1) return;
  int& hand = context.handSize[message.player];
  switch (message.kind) {
    case GameMessage_OpeningHand:
      hand = static_cast<int>(std::get<OpeningHandPayload>(message.payload).cards.size());
      break;
    case GameMessage_DrawCard:
    case GameMessage_CopyCard:
      // Stays within kMaxCardsInHand because reading these kinds required room in the hand.
      ++hand;
      break;
    case GameMessage_PlayCard:
    case GameMessage_HideCard:
    case GameMessage_ReturnCardToDeck:
      // Cannot go below zero when the message was read against this context: its slot had to lie
      // between 1 and the hand size, so there was at least one card.
      --hand;
      break;
    default:
      // Replacing, syncing and revealing a hand keep its size, so they need no case.
      break;
  }
}
