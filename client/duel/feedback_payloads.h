// The duel screen's reader of feedback messages: each kind's payload parsed
// into a plain record, with every field and index checked before the screen
// uses it.
//
// A message comes from the rules through a local session or from the game
// server, so nothing in it is trusted: a payload that ends before a field or
// goes on after the last one, a card index outside its deck, a hand slot
// outside the hand, a player byte that names nobody, an item slot outside
// 1-4 or an unknown reward type makes the message malformed. The reader then
// reports the kind and the failed check; the screen logs it and skips the
// message, and the duel goes on. Kinds 27 and 28 and kinds outside 1-47 are
// ignored with a warning.
//
// Payload fields, little-endian, in order (strings: u16 byte count, then
// the bytes). Card indices are 1-based positions in a deck's card list, hand
// and item slots 1-based. A hand card record is u8 owner (non-zero: the
// message player's deck, 0: the other player's), u8 card index, u8 playable,
// u8 current cost, u32 effect id. An item record is u8 usable, u8 readiness,
// u8 AP cost, u16 value, u8 charges.
//
//    1 OpeningHand       u8 count (at most 7); count x u8 card index (own deck)
//    2 HandReplaced      to the end: {u8 hand slot; u8 new card index (own deck)}
//    3 SyncHand          18 x i16 player values; 4 x item record; u8 hand size;
//                        u8 token total; hand size x hand card record
//    4 DrawCard          hand card record (the hand must have room)
//    5 StartTurn         u16 turn
//    6 EndTurn           u16 turn; u8 slow
//    7 PlayCard          u8 hand slot; u8 owner; u8 card index; u8 cost paid; u8 option
//    8 WeaponDamage      u8 item slot
//    9 Damage            u8 target player; u16 amount; u16 health after; u8 damage type;
//                        u32 effect id; u8 source type; string source id
//   10 Heal              u8 target player; u16 amount; u16 health after; u32 effect id;
//                        u8 source type; string source id
//   11 CriticalHit       u8 item slot; string text
//   12 Miss              u8 item slot
//   13 ShieldBlock       u8 amount; u8 quiet; u8 shield spent
//   14 Parry, 15 Evade   u16 amount
//   16 HideCard, 17 ReturnCardToDeck   u8 hand slot
//   18 MoveCardInDeck, 20 CopyCard     u8 source position; u8 card index; u8 deck
//                        (0 own, else the other's); a copy needs room in the hand
//   19 RevealHand        u8 hand size (the hand's); hand size x hand card record
//   21 EffectAdded       u8 source type; string source id; u32 effect id; i8 duration;
//                        i8 value; u8 polarity; u8 delayed; u8 description; string log text
//   22-24 EffectRemoved, EffectTriggered, EffectPulse   u32 effect id
//   25 EffectDuration    u32 effect id; i8 duration
//   26 EffectValue       u32 effect id; i32 value; i32 description value
//   29 OutOfTokens       u8 penalty
//   30 Health            u16 health
//   31 GameOver          u8 winner; u16 turns; i16 health, maximum of session player 0,
//                        then of player 1; reward records to the end (u8 type 0-9, then
//                        its fields, see RewardRecord)
//   32 LogValue          u8 unused; u32 value
//   33 Resign            u8 reason
//   34 PassivePlay       u8 state; u8 limit
//   35 LogEntry          u32 effect id; u8 source type; string source id; string text
//   36 EndLogAction      nothing
//   37 CardChoice        u8 slot in the player's hand; u8 slot in the other hand
//   38 PlayerValues      to the end: {string name; i32 value}
//   39 TurnsRemaining    i32 turns
//   40 ClassAchievement  i32 progress
//   41 PerkActivated     string perk id; i32 level; i32 icon
//   42 ItemActivated     u32 item slot
//   43 PerkTriggered     string perk id
//   44 Emote, 45 Drinks, 46 Retaliate   u8
//   47 MulliganMark      u8 hand position from 0; u8 mark
//
// Players: the message's player byte is 1 or 2 for every kind but
// LogEntry and LogValue, which also take 0 for a neutral line, and
// EndLogAction and TurnsRemaining, which take only 0. A player becomes a
// screen index: 0 the local (bottom) side, 1 the other, swapped when the
// local player is the session's second; 0 becomes 2 (neutral) and is never
// swapped. Player numbers inside payloads are mapped the same way and must
// be 1 or 2.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class Deck;

constexpr int kMaxCardsInHand = 7;
constexpr int kNumItemSlots = 4;
constexpr int kNumPlayerValues = 18;
// The screen index of a message without a player.
constexpr int kNeutralPlayer = 2;

// Texts of the index checks the reader and the screen both log.
constexpr const char* kCheckCardInDeck = "cardIndex >= 1 && cardIndex <= deck.cards.size()";
constexpr const char* kCheckSlotInHand = "(int)cardIdx < player.numCardsInHand";
constexpr const char* kCheckHandHasRoom = "player.numCardsInHand < MAX_CARDS_IN_HAND";

enum RewardType : uint8_t {
  RewardType_Gold = 0,
  RewardType_Rating = 1,
  RewardType_Rank = 2,
  RewardType_PerkUpgrade = 3,
  RewardType_DailyQuest = 4,
  RewardType_Arena = 5,
  RewardType_Item = 6,
  RewardType_Icon = 7,
  RewardType_IconOnly = 8,
  RewardType_Shards = 9,
  RewardType_NUM = 10,
};

struct HandCardRecord {
  uint8_t owner = 0;
  uint8_t cardIndex = 0;
  uint8_t playable = 0;
  uint8_t cost = 0;
  uint32_t effectId = 0;
};

struct ItemRecord {
  uint8_t usable = 0;
  uint8_t readiness = 0;
  uint8_t apCost = 0;
  uint16_t value = 0;
  uint8_t charges = 0;
};

// One reward of a game over; which fields a type carries:
//   Gold        amount, small = booster state
//   Rating      amount = previous rating, change, small = rank index
//   Rank        small = new rank index, gold, text (not shown)
//   PerkUpgrade small = new level, text = perk id
//   DailyQuest  text = quest id, amount = progress, gold
//   Arena       small = result (1 victory), gold
//   Item        text = item id
//   Icon        text = icon slot name, small = count
//   IconOnly    nothing
//   Shards      amount
struct RewardRecord {
  RewardType type = RewardType_Gold;
  uint16_t amount = 0;
  int16_t change = 0;
  uint8_t small = 0;
  uint16_t gold = 0;
  std::string text;
};

struct OpeningHandPayload {
  std::vector<uint8_t> cards;
};
struct HandReplacedPayload {
  // (hand slot, new card index) pairs.
  std::vector<std::pair<uint8_t, uint8_t>> cards;
};
struct SyncHandPayload {
  std::array<int16_t, kNumPlayerValues> values{};
  std::array<ItemRecord, kNumItemSlots> items{};
  uint8_t tokenTotal = 0;
  std::vector<HandCardRecord> hand;
};
struct DrawCardPayload {
  HandCardRecord card;
};
struct StartTurnPayload {
  uint16_t turn = 0;
};
struct EndTurnPayload {
  uint16_t turn = 0;
  uint8_t slow = 0;
};
struct PlayCardPayload {
  uint8_t handSlot = 0;
  uint8_t owner = 0;
  uint8_t cardIndex = 0;
  uint8_t costPaid = 0;
  uint8_t option = 0;
};
// WeaponDamage and Miss.
struct ItemSlotPayload {
  uint8_t itemSlot = 0;
};
// Damage and Heal (a heal has no damage type).
struct HitPayload {
  int targetPlayer = 0;  // screen index
  uint16_t amount = 0;
  uint16_t healthAfter = 0;
  uint8_t damageType = 0;
  uint32_t effectId = 0;
  uint8_t sourceType = 255;
  std::string sourceId;
};
struct CriticalHitPayload {
  uint8_t itemSlot = 0;
  std::string text;
};
struct ShieldBlockPayload {
  uint8_t amount = 0;
  uint8_t quiet = 0;
  uint8_t shieldSpent = 0;
};
// Parry, Evade and Health.
struct AmountPayload {
  uint16_t amount = 0;
};
// HideCard and ReturnCardToDeck.
struct HandSlotPayload {
  uint8_t handSlot = 0;
};
// MoveCardInDeck and CopyCard.
struct DeckCardPayload {
  uint8_t source = 0;
  uint8_t cardIndex = 0;
  uint8_t otherDeck = 0;
};
struct RevealHandPayload {
  std::vector<HandCardRecord> hand;
};
struct EffectAddedPayload {
  uint8_t sourceType = 0;
  std::string sourceId;
  uint32_t effectId = 0;
  int8_t duration = 0;
  int8_t value = 0;
  uint8_t polarity = 0;
  uint8_t delayed = 0;
  uint8_t description = 0;
  std::string logText;
};
// EffectRemoved, EffectTriggered, EffectPulse.
struct EffectIdPayload {
  uint32_t effectId = 0;
};
struct EffectDurationPayload {
  uint32_t effectId = 0;
  int8_t duration = 0;
};
struct EffectValuePayload {
  uint32_t effectId = 0;
  int32_t value = 0;
  int32_t descriptionValue = 0;
};
// OutOfTokens, Resign, Emote, Drinks, Retaliate.
struct BytePayload {
  uint8_t value = 0;
};
struct GameOverPayload {
  uint8_t winner = 0;
  uint16_t turns = 0;
  // By session player.
  std::array<int16_t, 2> health{};
  std::array<int16_t, 2> healthMax{};
  std::vector<RewardRecord> rewards;
};
struct LogValuePayload {
  uint32_t value = 0;
};
struct PassivePlayPayload {
  uint8_t state = 0;
  uint8_t limit = 0;
};
struct LogEntryPayload {
  uint32_t effectId = 0;
  uint8_t sourceType = 255;
  std::string sourceId;
  std::string text;
};
struct CardChoicePayload {
  uint8_t ownSlot = 0;
  uint8_t otherSlot = 0;
};
struct PlayerValuesPayload {
  std::vector<std::pair<std::string, int32_t>> values;
};
// TurnsRemaining and ClassAchievement.
struct Int32Payload {
  int32_t value = 0;
};
struct PerkActivatedPayload {
  std::string perkId;
  int32_t level = 0;
  int32_t icon = 0;
};
struct ItemActivatedPayload {
  uint32_t itemSlot = 0;
};
struct PerkTriggeredPayload {
  std::string perkId;
};
struct MulliganMarkPayload {
  uint8_t position = 0;
  uint8_t mark = 0;
};

// std::monostate for EndLogAction and for ignored kinds.
using FeedbackPayload =
    std::variant<std::monostate, OpeningHandPayload, HandReplacedPayload, SyncHandPayload,
                 DrawCardPayload, StartTurnPayload, EndTurnPayload, PlayCardPayload,
                 ItemSlotPayload, HitPayload, CriticalHitPayload, ShieldBlockPayload, AmountPayload,
                 HandSlotPayload, DeckCardPayload, RevealHandPayload, EffectAddedPayload,
                 EffectIdPayload, EffectDurationPayload, EffectValuePayload, BytePayload,
                 GameOverPayload, LogValuePayload, PassivePlayPayload, LogEntryPayload,
                 CardChoicePayload, PlayerValuesPayload, Int32Payload, PerkActivatedPayload,
                 ItemActivatedPayload, PerkTriggeredPayload, MulliganMarkPayload>;

// What the reader checks a message against, by screen index: each side's
// deck size (the number of cards in its deck's card list) and hand size.
struct FeedbackReadContext {
  bool localIsSecond = false;
  std::array<int, 2> deckCards{};
  std::array<int, 2> handSize{};

  // Both sides' decks, by screen index; null counts as an empty deck.
  void SetDecks(const Deck* side0, const Deck* side1);
};

enum class FeedbackStatus {
  Ok,
  // A kind without a handler: skipped with a warning.
  Ignored,
  // Does not fit its kind's layout or the screen: skipped with an error.
  Malformed,
};

struct FeedbackMessage {
  FeedbackStatus status = FeedbackStatus::Ok;
  uint8_t kind = 0;
  uint8_t playerByte = 0;
  // Screen index: 0 or 1, kNeutralPlayer for none.
  int player = kNeutralPlayer;
  uint16_t payloadLength = 0;
  // The check that failed (Malformed only).
  std::string check;
  FeedbackPayload payload;

  // The line the screen logs for a message it skips; empty for Ok.
  std::string LogLine() const;
};

// Reads the message at `message`: its 4-byte header, then exactly the payload
// length it announces (the session guarantees that the bytes are there).
FeedbackMessage ReadFeedbackMessage(const FeedbackReadContext& context, const uint8_t* message);

// Follows the hand sizes through a message that was read as Ok, for a
// caller that keeps no hands of its own.
void TrackFeedbackHands(FeedbackReadContext& context, const FeedbackMessage& message);
