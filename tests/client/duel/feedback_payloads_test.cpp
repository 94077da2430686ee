// The duel screen's feedback message reader: every message of real duels of
// the sample rules reads whole, and each kind's faults are refused with the
// check that failed.
#include "client/duel/feedback_payloads.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/feedback_messages.h"
#include "tests/engine/support/lua_test_helpers.h"
#include "tests/game/game_fixture.h"
#include "tests/peers/game_server_peer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Prefixes the payload with the four header bytes: kind, player and a 16-bit size. The size is the
// real length of `payload`, so a test of a short or long message breaks the layout of its kind and
// never disagrees with its own header. `player` goes in as given, which lets tests send 0, 3 or
// 255.
Bytes Msg(uint8_t kind, uint8_t player, const Bytes& payload) {
  Bytes out = {kind, player};
  AppendU16(out, static_cast<uint16_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Takes the left side by value, so a chain of sums appends to a copy and leaves named operands as
// they were. A bare brace list can't be an operand, which is why callers write `Bytes{...}` on
// either side of the plus.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Zero or fewer `times` gives an empty result.
Bytes Repeat(const Bytes& part, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out = out + part;
  return out;
}

// A hand card record: owner, card, playable, cost, effect id 0.
Bytes HandCard(uint8_t owner, uint8_t card) { return {owner, card, 1, 2, 0, 0, 0, 0}; }

// A sync of `handSize` own cards numbered from 1.
Bytes SyncPayload(int handSize, uint8_t firstCard = 1) {
  // The player values come first, two bytes each with the low byte first, then six bytes for each
  // item slot. In an item, 100 is the readiness and the 5 is the value, as the record test reads
  // them back.
  Bytes out = Repeat({30, 0}, kNumPlayerValues) + Repeat({1, 100, 2, 5, 0, 0}, kNumItemSlots);
  // The count goes in front of the cards, followed by the token total of 20. A `handSize` that
  // differs from the context's hand gives a payload that is whole in its bytes but wrong in its
  // count.
  out = out + Bytes{static_cast<uint8_t>(handSize), 20};
  // Cards count up from `firstCard`: `SyncPayload(3, 9)` holds 9, 10 and 11, and 11 is the first
  // card outside a ten-card deck.
  for (int i = 0; i < handSize; ++i) out = out + HandCard(1, static_cast<uint8_t>(firstCard + i));
  return out;
}

// A hit: target, amount 5, health after 20, [damage type 1,] effect 0,
// no source.
Bytes HitBytes(uint8_t target, bool damage) {
  // Amount and health are 16-bit with the low byte first, so `5, 0` is 5 and `20, 0` is 20. The
  // damage type exists only in damage messages; a heal goes straight on to the effect, so the two
  // kinds differ in length by one byte.
  Bytes out = {target, 5, 0, 20, 0};
  if (damage) out.push_back(1);
  // Four bytes of effect, the source type 255, and a 16-bit length of 0 for a string that has no
  // bytes after it.
  return out + Bytes{0, 0, 0, 0, 255, 0, 0};
}

// All but the last byte.
Bytes Cut(Bytes bytes) {
  // Needs at least one byte, since `pop_back` on an empty vector is undefined.
  bytes.pop_back();
  return bytes;
}

Bytes GameOverBytes(const Bytes& rewards) {
  // Winner 1, turn 9, then health and maximum side by side for each player: 30 of 30 for the
  // first, 0 of 30 for the second. The rewards follow with no count in front and run to the end of
  // the payload, so an empty list is still a whole message.
  return Bytes{1, 9, 0, 30, 0, 30, 0, 0, 0, 30, 0} + rewards;
}

// Screen side 0 holds three cards of a ten-card deck, side 1 a full hand
// of a twelve-card deck.
FeedbackReadContext Context(bool localIsSecond = false) {
  // The two sides differ on purpose. Card 11 is outside side 0's deck but inside side 1's, and
  // slot 4 is outside side 0's hand but inside side 1's, so a check made against the wrong side
  // gives a different answer and fails a test.
  FeedbackReadContext context;
  context.localIsSecond = localIsSecond;
  context.deckCards = {10, 12};
  context.handSize = {3, 7};
  return context;
}

// The texts expected in `read.check`, and again inside the log line. They have to follow the
// reader's wording: a check reworded there needs the same change here. This one is for a field of
// fixed size that would run past the payload.
constexpr const char* kShort = "m_msgPtr + sizeof(T) <= m_msgEnd";
// For a string whose length was read but whose bytes end too early, such as a length of 3 followed
// by a single 'a'.
constexpr const char* kShortString = "m_msgPtr + len <= m_msgEnd";
// For bytes left over once the last field of the kind has been read.
constexpr const char* kLong = "m_msgPtr == m_msgEnd";
constexpr const char* kCard = "cardIndex >= 1 && cardIndex <= deck.cards.size()";
// Slots in messages count from 1. Slot 0 and a slot past the hand are both expected to report this
// same check.
constexpr const char* kSlot = "(int)cardIdx < player.numCardsInHand";
// For a single card joining a hand that already holds seven. `kHandFits` is for messages that
// carry a hand count of their own, where 7 is accepted and 8 is not.
constexpr const char* kRoom = "player.numCardsInHand < MAX_CARDS_IN_HAND";
constexpr const char* kHandFits = "numCards <= MAX_CARDS_IN_HAND";
constexpr const char* kItem = "itemSlot >= 1 && itemSlot <= 4";
constexpr const char* kPlayer = "player byte is 1 or 2";
// The player inside a hit's payload, apart from `kPlayer`, which is about the header's byte. The
// target may not be 0 even though some kinds allow a 0 in the header.
constexpr const char* kTarget = "target player is 1 or 2";

// Many rows sit right on a limit: card 10 of ten, card 12 of the other deck, slot 3 of three, slot
// 7 of seven. A check that is off by one refuses one of them here, while the malformed cases hold
// the value just beyond.
TEST(FeedbackPayloadsTest, WellFormedMessagesOfEveryKindRead) {
  struct Case {
    const char* name;
    Bytes message;
  };
  // In a hand card the owner byte picks the deck: with player 1 in the header, owner 1 allows up
  // to card 10 and owner 0 up to card 12. The last byte of a card move does the same, 1 meaning
  // the other deck. Replaced cards and player values are lists that run to the end of the payload,
  // so they may be empty.
  const Case cases[] = {
      {"opening hand", Msg(GameMessage_OpeningHand, 1, {2, 1, 10})},
      {"seven opening cards", Msg(GameMessage_OpeningHand, 2, {7, 1, 2, 3, 4, 5, 6, 12})},
      {"hand replaced", Msg(GameMessage_HandReplaced, 1, {1, 5, 3, 10})},
      {"nothing replaced", Msg(GameMessage_HandReplaced, 1, {})},
      {"sync", Msg(GameMessage_SyncHand, 1, SyncPayload(3))},
      {"draw", Msg(GameMessage_DrawCard, 1, HandCard(1, 10))},
      {"draw from the other deck", Msg(GameMessage_DrawCard, 1, HandCard(0, 12))},
      {"start turn", Msg(GameMessage_StartTurn, 2, {4, 1})},
      {"end turn", Msg(GameMessage_EndTurn, 2, {4, 1, 1})},
      {"play", Msg(GameMessage_PlayCard, 1, {3, 1, 10, 2, 0})},
      {"weapon", Msg(GameMessage_WeaponDamage, 1, {4})},
      {"damage", Msg(GameMessage_Damage, 1, HitBytes(2, true))},
      {"heal", Msg(GameMessage_Heal, 2, HitBytes(2, false))},
      {"critical", Msg(GameMessage_CriticalHit, 1, {1, 2, 0, 'o', 'w'})},
      {"miss", Msg(GameMessage_Miss, 1, {2})},
      {"block", Msg(GameMessage_ShieldBlock, 1, {3, 0, 1})},
      {"parry", Msg(GameMessage_Parry, 1, {3, 0})},
      {"evade", Msg(GameMessage_Evade, 1, {3, 0})},
      {"hide", Msg(GameMessage_HideCard, 1, {3})},
      {"return", Msg(GameMessage_ReturnCardToDeck, 2, {7})},
      {"move in deck", Msg(GameMessage_MoveCardInDeck, 1, {255, 12, 1})},
      {"reveal", Msg(GameMessage_RevealHand, 1, Bytes{3} + Repeat(HandCard(1, 4), 3))},
      {"copy", Msg(GameMessage_CopyCard, 1, {254, 10, 0})},
      {"effect added",
       Msg(GameMessage_EffectAdded, 1, {0, 1, 0, 'x', 9, 0, 0, 0, 2, 0xFF, 2, 0, 0, 0, 0})},
      {"effect removed", Msg(GameMessage_EffectRemoved, 1, {9, 0, 0, 0})},
      {"effect triggered", Msg(GameMessage_EffectTriggered, 1, {9, 0, 0, 0})},
      {"effect pulse", Msg(GameMessage_EffectPulse, 1, {9, 0, 0, 0})},
      {"effect duration", Msg(GameMessage_EffectDuration, 1, {9, 0, 0, 0, 2})},
      {"effect value", Msg(GameMessage_EffectValue, 1, {9, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0})},
      {"out of tokens", Msg(GameMessage_OutOfTokens, 1, {2})},
      {"health", Msg(GameMessage_Health, 1, {17, 0})},
      {"game over", Msg(GameMessage_GameOver, 1, GameOverBytes({}))},
      {"game over with every reward",
       Msg(GameMessage_GameOver, 1,
           GameOverBytes({0, 10, 0, 1, 1,   0xDC, 5, 0xF4, 0xFF, 3, 2, 4, 0, 0, 0, 0,
                          3, 2,  1, 0, 'p', 4,    1, 0,    'q',  2, 0, 3, 0, 5, 1, 40,
                          0, 6,  1, 0, 'i', 7,    1, 0,    'c',  3, 8, 9, 7, 0}))},
      {"log value", Msg(GameMessage_LogValue, 2, {0, 5, 0, 0, 0})},
      {"neutral log value", Msg(GameMessage_LogValue, 0, {0, 5, 0, 0, 0})},
      {"resign", Msg(GameMessage_Resign, 2, {1})},
      {"passive play", Msg(GameMessage_PassivePlay, 2, {4, 12})},
      {"neutral log entry", Msg(GameMessage_LogEntry, 0, {0, 0, 0, 0, 255, 0, 0, 2, 0, 'h', 'i'})},
      {"end of the log action", Msg(GameMessage_EndLogAction, 0, {})},
      {"card choice", Msg(GameMessage_CardChoice, 1, {3, 7})},
      {"player values",
       Msg(GameMessage_PlayerValues, 1, {1, 0, 'a', 4, 0, 0, 0, 0, 0, 1, 0, 0, 0})},
      {"no player values", Msg(GameMessage_PlayerValues, 1, {})},
      {"turns remaining", Msg(GameMessage_TurnsRemaining, 0, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"class achievement", Msg(GameMessage_ClassAchievement, 1, {1, 0, 0, 0})},
      {"perk activated", Msg(GameMessage_PerkActivated, 1, {1, 0, 'p', 2, 0, 0, 0, 1, 0, 0, 0})},
      {"item activated", Msg(GameMessage_ItemActivated, 1, {4, 0, 0, 0})},
      {"perk triggered", Msg(GameMessage_PerkTriggered, 1, {4, 0, 'n', 'o', 'n', 'e'})},
      {"emote", Msg(GameMessage_Emote, 2, {3})},
      {"drinks", Msg(GameMessage_Drinks, 2, {5})},
      {"retaliate", Msg(GameMessage_Retaliate, 2, {0})},
      {"mulligan mark", Msg(GameMessage_MulliganMark, 2, {9, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh context, so no row depends on the hands left by another. Only a
    // pointer is passed; the length comes from the header, and the buffer must really hold that
    // many bytes.
    FeedbackMessage read = ReadFeedbackMessage(Context(), c.message.data());
    EXPECT_EQ(read.status, FeedbackStatus::Ok) << read.LogLine();
    EXPECT_EQ(read.LogLine(), "");
  }
}

TEST(FeedbackPayloadsTest, PayloadsBecomeTheirRecords) {
  // Starting at card 4 makes the three cards 4, 5 and 6, so `hand[2]` can't be mistaken for its
  // own position or slot number.
  FeedbackMessage sync =
      ReadFeedbackMessage(Context(), Msg(GameMessage_SyncHand, 1, SyncPayload(3, 4)).data());
  // Stops the test before `std::get`, which throws when the payload holds another type.
  ASSERT_EQ(sync.status, FeedbackStatus::Ok);
  const auto& hand = std::get<SyncHandPayload>(sync.payload);
  EXPECT_EQ(hand.values[0], 30);
  // Item 3 lies behind three other items, so its values come out right only if each item is read
  // as exactly six bytes.
  EXPECT_EQ(hand.items[3].readiness, 100);
  EXPECT_EQ(hand.items[3].value, 5);
  EXPECT_EQ(hand.tokenTotal, 20);
  ASSERT_EQ(hand.hand.size(), 3u);
  EXPECT_EQ(hand.hand[2].cardIndex, 6);

  FeedbackMessage damage =
      ReadFeedbackMessage(Context(), Msg(GameMessage_Damage, 1, HitBytes(2, true)).data());
  ASSERT_EQ(damage.status, FeedbackStatus::Ok);
  const auto& hit = std::get<HitPayload>(damage.payload);
  // Target byte 2 becomes index 1, because the local player is the session's first here and
  // nothing is swapped.
  EXPECT_EQ(hit.targetPlayer, 1);
  EXPECT_EQ(hit.amount, 5);
  EXPECT_EQ(hit.healthAfter, 20);
  EXPECT_EQ(hit.damageType, 1);
  EXPECT_EQ(hit.sourceType, 255);

  // Two rewards in a row. Type 1 is a rating: `0xDC, 5` is 5 * 256 + 220 = 1500, `0xF4, 0xFF` is
  // 65524, or -12 as a signed 16-bit number, and 3 is the small value. Type 4 is a daily quest: a
  // string of length 1, "q", then amount 2 and gold 3. The second reward reads right only if the
  // first took exactly its own bytes.
  Bytes rewards = {1, 0xDC, 5, 0xF4, 0xFF, 3, 4, 1, 0, 'q', 2, 0, 3, 0};
  FeedbackMessage over =
      ReadFeedbackMessage(Context(), Msg(GameMessage_GameOver, 2, GameOverBytes(rewards)).data());
  ASSERT_EQ(over.status, FeedbackStatus::Ok);
  const auto& end = std::get<GameOverPayload>(over.payload);
  EXPECT_EQ(over.player, 1);
  EXPECT_EQ(end.winner, 1);
  EXPECT_EQ(end.turns, 9);
  // The payload holds 30, 30, 0, 30. Reading both healths before both maxima would give 30 here
  // instead of 0.
  EXPECT_EQ(end.health[1], 0);
  EXPECT_EQ(end.healthMax[1], 30);
  ASSERT_EQ(end.rewards.size(), 2u);
  EXPECT_EQ(end.rewards[0].type, RewardType_Rating);
  EXPECT_EQ(end.rewards[0].amount, 1500);
  EXPECT_EQ(end.rewards[0].change, -12);
  EXPECT_EQ(end.rewards[0].small, 3);
  EXPECT_EQ(end.rewards[1].type, RewardType_DailyQuest);
  // The message's bytes were a temporary that is gone by now, so the text in the record must not
  // depend on them.
  EXPECT_EQ(end.rewards[1].text, "q");
  EXPECT_EQ(end.rewards[1].amount, 2);
  EXPECT_EQ(end.rewards[1].gold, 3);
}

// Player 0 is neutral and never swapped; 1 and 2 swap when the local player
// is the session's second, inside payloads too.
TEST(FeedbackPayloadsTest, PlayersBecomeScreenIndices) {
  // `playerByte` and `target` are values as sent, 1 or 2; `player` and `targetIndex` are the
  // screen sides expected from them. Unswapped, a byte b becomes b - 1; when the local player is
  // second, the result is flipped, so byte 1 with target 2 gives player 1 and target 0.
  struct Case {
    bool localIsSecond;
    uint8_t playerByte;
    uint8_t target;
    int player;
    int targetIndex;
  };
  const Case cases[] = {
      {false, 1, 2, 0, 1}, {false, 2, 2, 1, 1}, {true, 1, 2, 1, 0}, {true, 2, 1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.localIsSecond) + " " + std::to_string(c.playerByte));
    FeedbackMessage read =
        ReadFeedbackMessage(Context(c.localIsSecond),
                            Msg(GameMessage_Heal, c.playerByte, HitBytes(c.target, false)).data());
    ASSERT_EQ(read.status, FeedbackStatus::Ok) << read.LogLine();
    EXPECT_EQ(read.player, c.player);
    EXPECT_EQ(std::get<HitPayload>(read.payload).targetPlayer, c.targetIndex);
  }
  // Both strings of this log entry have length 0, which makes it the shortest whole one. The
  // neutral player must come out the same with and without the swap.
  for (bool localIsSecond : {false, true}) {
    FeedbackMessage neutral = ReadFeedbackMessage(
        Context(localIsSecond), Msg(GameMessage_LogEntry, 0, {0, 0, 0, 0, 255, 0, 0, 0, 0}).data());
    ASSERT_EQ(neutral.status, FeedbackStatus::Ok);
    EXPECT_EQ(neutral.player, kNeutralPlayer);
  }
  // Hands and decks follow the swap: screen side 0 is the session's second
  // player, with three cards of a ten-card deck.
  EXPECT_EQ(ReadFeedbackMessage(Context(true), Msg(GameMessage_HideCard, 2, {3}).data()).status,
            FeedbackStatus::Ok);
  // Slot 4 would be fine in the seven-card hand of the other side, so the refusal shows that the
  // swapped hand was the one checked.
  EXPECT_EQ(ReadFeedbackMessage(Context(true), Msg(GameMessage_HideCard, 2, {4}).data()).check,
            kSlot);
}

// Each row breaks one rule and keeps the rest valid, so the expected check doesn't hang on which
// one the reader makes first. The opening hand of 8, for example, repeats card 1, which is in the
// deck, and leaves only the count to refuse.
TEST(FeedbackPayloadsTest, MalformedMessagesNameTheirCheck) {
  struct Case {
    const char* name;
    Bytes message;
    const char* check;
  };
  // A draw of card 11 by player 1 would fit the other deck, and so shows that the owner's deck is
  // the one used. In the last row, type 9 takes a 16-bit value of 1, and the following 10 is then
  // read as the type of the next reward.
  const Case cases[] = {
      // Short and long payloads.
      {"opening hand short", Msg(GameMessage_OpeningHand, 1, {2, 1}), kShort},
      {"opening hand long", Msg(GameMessage_OpeningHand, 1, {2, 1, 10, 0}), kLong},
      {"sync short", Msg(GameMessage_SyncHand, 1, Cut(SyncPayload(3))), kShort},
      {"sync long", Msg(GameMessage_SyncHand, 1, SyncPayload(3) + Bytes{0}), kLong},
      {"draw short", Msg(GameMessage_DrawCard, 1, {1, 4, 1, 2, 0}), kShort},
      {"draw long", Msg(GameMessage_DrawCard, 1, HandCard(1, 4) + Bytes{0}), kLong},
      {"start turn short", Msg(GameMessage_StartTurn, 1, {4}), kShort},
      {"end turn long", Msg(GameMessage_EndTurn, 1, {4, 0, 0, 0}), kLong},
      {"play short", Msg(GameMessage_PlayCard, 1, {3, 1, 10, 2}), kShort},
      {"damage short", Msg(GameMessage_Damage, 1, Bytes{2, 5, 0, 20, 0, 1, 0, 0, 0, 0, 255}),
       kShort},
      {"damage string past the end",
       Msg(GameMessage_Damage, 1, Bytes{2, 5, 0, 20, 0, 1, 0, 0, 0, 0, 255, 3, 0, 'a'}),
       kShortString},
      {"heal long", Msg(GameMessage_Heal, 1, HitBytes(1, false) + Bytes{7}), kLong},
      {"effect added short", Msg(GameMessage_EffectAdded, 1, {0, 0, 0, 9, 0, 0, 0}), kShort},
      {"effect value long", Msg(GameMessage_EffectValue, 1, Bytes(13, 0)), kLong},
      {"log entry text cut", Msg(GameMessage_LogEntry, 1, {0, 0, 0, 0, 255, 0, 0, 5, 0, 'h'}),
       kShortString},
      {"pairs with a lone byte", Msg(GameMessage_HandReplaced, 1, {1, 5, 3}), kShort},
      {"player values cut", Msg(GameMessage_PlayerValues, 1, {1, 0, 'a', 4, 0}), kShort},
      {"end of the log action with a byte", Msg(GameMessage_EndLogAction, 0, {0}), kLong},
      {"game over short", Msg(GameMessage_GameOver, 1, {1, 9, 0, 30}), kShort},
      {"game over reward cut", Msg(GameMessage_GameOver, 1, GameOverBytes({0, 10})), kShort},
      {"perk activated short", Msg(GameMessage_PerkActivated, 1, {0, 0, 2, 0, 0, 0}), kShort},
      {"mulligan mark long", Msg(GameMessage_MulliganMark, 1, {0, 1, 1}), kLong},
      // Card indices outside the deck.
      {"opening card 0", Msg(GameMessage_OpeningHand, 1, {2, 0, 10}), kCard},
      {"opening card past the deck", Msg(GameMessage_OpeningHand, 1, {2, 1, 11}), kCard},
      {"replaced by card 0", Msg(GameMessage_HandReplaced, 1, {1, 0}), kCard},
      {"draw card 0", Msg(GameMessage_DrawCard, 1, HandCard(1, 0)), kCard},
      {"draw past the own deck", Msg(GameMessage_DrawCard, 1, HandCard(1, 11)), kCard},
      {"draw past the other deck", Msg(GameMessage_DrawCard, 1, HandCard(0, 13)), kCard},
      {"play card 0", Msg(GameMessage_PlayCard, 1, {1, 1, 0, 2, 0}), kCard},
      {"play past the deck", Msg(GameMessage_PlayCard, 1, {1, 1, 11, 2, 0}), kCard},
      {"sync card past the deck", Msg(GameMessage_SyncHand, 1, SyncPayload(3, 9)), kCard},
      {"reveal card 0", Msg(GameMessage_RevealHand, 1, Bytes{3} + Repeat(HandCard(1, 0), 3)),
       kCard},
      {"move past the other deck", Msg(GameMessage_MoveCardInDeck, 1, {0, 13, 1}), kCard},
      {"copy card 0", Msg(GameMessage_CopyCard, 1, {0, 0, 0}), kCard},
      // Hand slots outside the hand.
      {"replaced slot 0", Msg(GameMessage_HandReplaced, 1, {0, 5}), kSlot},
      {"replaced slot 8", Msg(GameMessage_HandReplaced, 2, {8, 5}), kSlot},
      {"replaced past the hand", Msg(GameMessage_HandReplaced, 1, {4, 5}), kSlot},
      {"play slot 0", Msg(GameMessage_PlayCard, 1, {0, 1, 4, 2, 0}), kSlot},
      {"play slot 8", Msg(GameMessage_PlayCard, 2, {8, 1, 4, 2, 0}), kSlot},
      {"hide slot 0", Msg(GameMessage_HideCard, 1, {0}), kSlot},
      {"hide past the hand", Msg(GameMessage_HideCard, 1, {4}), kSlot},
      {"return slot 8", Msg(GameMessage_ReturnCardToDeck, 2, {8}), kSlot},
      {"choice slot 0", Msg(GameMessage_CardChoice, 1, {0, 1}), kSlot},
      {"choice slot 8 of the other hand", Msg(GameMessage_CardChoice, 1, {1, 8}), kSlot},
      // Hand sizes.
      {"opening hand of 8", Msg(GameMessage_OpeningHand, 1, Bytes{8} + Bytes(8, 1)), kHandFits},
      {"draw into a full hand", Msg(GameMessage_DrawCard, 2, HandCard(1, 4)), kRoom},
      {"copy into a full hand", Msg(GameMessage_CopyCard, 2, {0, 4, 0}), kRoom},
      {"sync of 8", Msg(GameMessage_SyncHand, 2, SyncPayload(8)), kHandFits},
      {"sync of another size", Msg(GameMessage_SyncHand, 1, SyncPayload(2)),
       "numCardsInHand == player.numCardsInHand"},
      {"reveal of another size",
       Msg(GameMessage_RevealHand, 1, Bytes{2} + Repeat(HandCard(1, 4), 2)),
       "player.numCardsInHand == numCards"},
      // Players.
      {"no player where one is needed", Msg(GameMessage_StartTurn, 0, {1, 0}), kPlayer},
      {"player 3", Msg(GameMessage_DrawCard, 3, HandCard(1, 4)), kPlayer},
      {"player 255", Msg(GameMessage_Health, 255, {1, 0}), kPlayer},
      {"game over to nobody", Msg(GameMessage_GameOver, 0, GameOverBytes({})), kPlayer},
      {"neutral line of player 3", Msg(GameMessage_LogEntry, 3, {0, 0, 0, 0, 255, 0, 0, 0, 0}),
       "player byte is 0, 1 or 2"},
      {"turns remaining of a player", Msg(GameMessage_TurnsRemaining, 1, {1, 0, 0, 0}),
       "player byte is 0"},
      {"damage to nobody", Msg(GameMessage_Damage, 1, HitBytes(0, true)), kTarget},
      {"damage to player 3", Msg(GameMessage_Damage, 1, HitBytes(3, true)), kTarget},
      {"heal of player 255", Msg(GameMessage_Heal, 1, HitBytes(255, false)), kTarget},
      // Item slots and rewards.
      {"weapon slot 0", Msg(GameMessage_WeaponDamage, 1, {0}), kItem},
      {"weapon slot 5", Msg(GameMessage_WeaponDamage, 1, {5}), kItem},
      {"miss slot 5", Msg(GameMessage_Miss, 1, {5}), kItem},
      {"critical slot 0", Msg(GameMessage_CriticalHit, 1, {0, 0, 0}), kItem},
      {"item activated slot 0", Msg(GameMessage_ItemActivated, 1, {0, 0, 0, 0}), kItem},
      {"item activated slot 5", Msg(GameMessage_ItemActivated, 1, {5, 0, 0, 0}), kItem},
      {"reward type 10", Msg(GameMessage_GameOver, 1, GameOverBytes({9, 1, 0, 10})),
       "!\"Unsupported reward type\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeedbackMessage read = ReadFeedbackMessage(Context(), c.message.data());
    EXPECT_EQ(read.status, FeedbackStatus::Malformed);
    EXPECT_EQ(read.check, c.check);
    // The kind is kept even for a refused message, since the log line names it.
    EXPECT_EQ(read.kind, c.message[0]);
    // Fields read before the fault must not reach the caller: a refused message carries the empty
    // alternative of the variant.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(read.payload)) << "no half-read record";
    const std::string line = read.LogLine();
    EXPECT_NE(line.find("Malformed game message type " + std::to_string(c.message[0])),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(c.check), std::string::npos) << line;
  }
}

TEST(FeedbackPayloadsTest, KindsWithoutAHandlerAreIgnored) {
  // The three payload bytes fit no layout in particular; an unknown kind must be ignored whatever
  // it carries.
  for (uint8_t kind : {0, 27, 28, 48, 255}) {
    // Printed as an `int`, since a `uint8_t` would go into the trace as a character.
    SCOPED_TRACE(int(kind));
    FeedbackMessage read = ReadFeedbackMessage(Context(), Msg(kind, 1, {1, 2, 3}).data());
    EXPECT_EQ(read.status, FeedbackStatus::Ignored);
    EXPECT_EQ(read.LogLine(), "Unknown game message type " + std::to_string(kind) + ", ignoring");
  }
}

// Side 0 starts with 3 cards: the opening hand sets it to 2, the draw makes 3, the copy 4, the
// play 3, and the replacement swaps a card in place. Side 1 goes from 7 to 6 with the hidden card
// and to 5 with the returned one. Adding the opening hand to the old size would end side 0 at 6.
TEST(FeedbackPayloadsTest, HandsFollowTheMessages) {
  FeedbackReadContext context = Context();
  const Bytes messages[] = {
      Msg(GameMessage_OpeningHand, 1, {2, 1, 2}), Msg(GameMessage_DrawCard, 1, HandCard(1, 3)),
      Msg(GameMessage_CopyCard, 1, {0, 4, 0}),    Msg(GameMessage_PlayCard, 1, {1, 1, 1, 0, 0}),
      Msg(GameMessage_HideCard, 2, {7}),          Msg(GameMessage_ReturnCardToDeck, 2, {1}),
      Msg(GameMessage_HandReplaced, 1, {1, 9}),
  };
  for (const Bytes& message : messages) {
    // The order matters: a message is checked against the hand before it. Slot 7 of player 2 can
    // be hidden only while that hand still counts seven cards.
    FeedbackMessage read = ReadFeedbackMessage(context, message.data());
    ASSERT_EQ(read.status, FeedbackStatus::Ok) << read.LogLine();
    TrackFeedbackHands(context, read);
  }
  EXPECT_EQ(context.handSize[0], 3);
  EXPECT_EQ(context.handSize[1], 5);
  // A refused message changes nothing.
  FeedbackMessage refused =
      ReadFeedbackMessage(context, Msg(GameMessage_DrawCard, 1, HandCard(1, 0)).data());
  // The draw names card 0, which is in no deck. Tracking it all the same must not count a fourth
  // card.
  TrackFeedbackHands(context, refused);
  EXPECT_EQ(context.handSize[0], 3);
}

// What the test game server writes reads whole; each side finds its own
// game over and rewards.
TEST(FeedbackPayloadsTest, TheGameServerPeerWritesTheReadersLayouts) {
  // Indexed by the session's player: gold for the first, a rating for the second. The different
  // types tell below whose game over was read.
  const Bytes rewards[2] = {server_feedback::GoldReward(0, 1),
                            server_feedback::RatingReward(1500, -12, 3)};
  // `GameOver` writes one message for each player, so the stream holds three. Turn 300 doesn't fit
  // a byte, so both bytes of the field have to be right.
  Bytes stream = server_feedback::StartTurn(2, 300) +
                 server_feedback::GameOver(0, 300, {25, 0}, {30, 32}, rewards);
  for (bool localIsSecond : {false, true}) {
    SCOPED_TRACE(localIsSecond);
    std::vector<FeedbackMessage> read;
    for (size_t at = 0; at < stream.size();) {
      read.push_back(ReadFeedbackMessage(Context(localIsSecond), stream.data() + at));
      // A failure ends the test here, before a doubtful length is used to find the next message.
      ASSERT_EQ(read.back().status, FeedbackStatus::Ok) << read.back().LogLine();
      // `payloadLength` leaves out the header, so both are needed to land on the next message's
      // kind byte.
      at += msgHdrSize + read.back().payloadLength;
    }
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(std::get<StartTurnPayload>(read[0].payload).turn, 300);
    // The game over of screen side 0 carries the local player's rewards.
    const FeedbackMessage& own = read[1].player == 0 ? read[1] : read[2];
    const auto& over = std::get<GameOverPayload>(own.payload);
    // Winner, turns and healths are expected to be the same from either side; only the rewards
    // change with `localIsSecond`.
    EXPECT_EQ(over.winner, 0);
    EXPECT_EQ(over.turns, 300);
    EXPECT_EQ(over.health[0], 25);
    EXPECT_EQ(over.healthMax[1], 32);
    ASSERT_EQ(over.rewards.size(), 1u);
    EXPECT_EQ(over.rewards[0].type, localIsSecond ? RewardType_Rating : RewardType_Gold);
  }
}

// --- Duels of the sample rules ------------------------------------------------------------

class RulesMessagesTest : public game_test::GameTest {
 protected:
  // Reads every message of the duel as screen side 0 = the session's player
  // `local` (0 or 1); the count of messages by kind.
  std::map<int, int> ReadAll(const Game& game, int local) {
    FeedbackReadContext context;
    context.localIsSecond = local == 1;
    const Deck* first = db.findHero(players[0].hero);
    const Deck* second = db.findHero(players[1].hero);
    // The decks go in by screen side, the local player's first, while `players` stays in session
    // order. Passing them unswapped would check the cards of one hero against the deck of the
    // other.
    if (local == 0) {
      context.SetDecks(first, second);
    } else {
      context.SetDecks(second, first);
    }
    std::map<int, int> kinds;
    const uint8_t* buffer = game.messageBuffer();
    // Messages lie back to back in the game's buffer. Each step moves on by at least a header, so
    // the loop ends even when a message is refused.
    for (uint32_t at = 0; at < game.messageBufferSize();) {
      FeedbackMessage read = ReadFeedbackMessage(context, buffer + at);
      // `EXPECT` rather than `ASSERT`, because gtest's fatal checks can't be used in a function
      // that returns a value.
      EXPECT_EQ(read.status, FeedbackStatus::Ok) << "at byte " << at << ": " << read.LogLine();
      // Has to run after every message: the next one's slots and hand counts are checked against
      // the hands as they stand by then.
      TrackFeedbackHands(context, read);
      ++kinds[read.kind];
      at += msgHdrSize + read.payloadLength;
    }
    // The hands followed through the messages are the rules' own.
    for (int side = 0; side < 2; ++side) {
      // Turns a screen side into the 1-based player number of the Lua table. With `local` 1, side
      // 0 is player 2 and side 1 is player 1.
      const int number = (local == 0 ? side : 1 - side) + 1;
      EXPECT_EQ(
          std::to_string(context.handSize[side]),
          lua_test::Eval(game.luaState(), "#g_game.players[" + std::to_string(number) + "].hand"))
          << "hand of player " << number;
    }
    return kinds;
  }
};

// Every ordered pair is played, a hero against itself included, so each hero is both first and
// second. With five heroes that makes 25 pairings, 50 duels over the two seeds, and 100 readings.
TEST_F(RulesMessagesTest, EveryHeroPairingReadsWholeFromBothSides) {
  std::vector<std::string> heroes;
  for (const auto& deck : db.decks) heroes.push_back(deck->id);
  ASSERT_GE(heroes.size(), 5u);
  std::map<int, int> kinds;
  for (const std::string& first : heroes) {
    for (const std::string& second : heroes) {
      SCOPED_TRACE(first + " against " + second);
      const std::string pair[2] = {first, second};
      for (int player = 0; player < 2; ++player) {
        const Deck* deck = db.findHero(pair[player]);
        ASSERT_NE(deck, nullptr);
        players[player].hero = pair[player];
        // Writes all four slots even when the hero has fewer default items, because `players` is
        // reused and would otherwise keep items of the pairing before.
        for (int slot = 0; slot < 4; ++slot) {
          players[player].items[slot] =
              slot < static_cast<int>(deck->defaultItems.size()) ? deck->defaultItems[slot] : "";
        }
        players[player].perk = player == 0 ? "steadfast" : "quick_study";
        // The stat names are built from the hero and the perk, such as `perk_steadfast`, so the
        // perk has to be set first. Assigning the whole list also drops the stats of the previous
        // pairing.
        players[player].accountStats = {IntStat((pair[player] + "_level").c_str(), 3),
                                        IntStat(("perk_" + players[player].perk).c_str(), 2)};
      }
      for (uint64_t seed : {7u, 8u}) {
        Game* game = NewDuel(false, seed);
        ASSERT_NE(game, nullptr);
        PlayOut(game);
        ASSERT_GE(DuelNumber(game->luaState(), "gameResult"), 0);
        for (int local = 0; local < 2; ++local) {
          // Adds the counts of both readings, so each message is counted twice. The check at the
          // end only asks for more than zero.
          for (const auto& [kind, count] : ReadAll(*game, local)) kinds[kind] += count;
        }
        // Comes after both readings, which still need `game` and its message buffer.
        games.clear();
      }
    }
  }
  // The duels reach the kinds that carry indices and players.
  for (int kind : {GameMessage_OpeningHand, GameMessage_HandReplaced, GameMessage_SyncHand,
                   GameMessage_DrawCard, GameMessage_PlayCard, GameMessage_Damage, GameMessage_Heal,
                   GameMessage_WeaponDamage, GameMessage_GameOver, GameMessage_EffectAdded,
                   GameMessage_PerkTriggered, GameMessage_EndLogAction}) {
    // A kind that never came up gets a count of 0 from the map's `operator[]`, so it fails here
    // with its number instead of going unnoticed.
    EXPECT_GT(kinds[kind], 0) << "kind " << kind;
  }
}

}  // namespace
