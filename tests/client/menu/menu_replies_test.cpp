// The menu's reply readers against hostile values: each case is a reply a
// server could send and what the screen may take from it. The cases are the
// ones the screens once took wrongly (a negative coffer count opened first,
// a coffer kind that named the gold stat, a float price cast past the 64-bit
// range, a negative lobby id wrapped to a huge one, a ticket beyond the
// offers, markup as an atlas slot).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "client/menu/menu_replies.h"
#include "engine/support/json.h"

namespace {

// Feeds small JSON texts straight to the reply readers, with no menu or peer running, and checks
// what each lets through. Apart from ReadCofferList, which returns a plain list, the readers
// return a ReplyRead: an optional record and the refusals met on the way. The tests pin down how
// far a bad value reaches: it may cost the whole record, a single entry, or just its own field,
// which then takes a neutral value such as -1, 0 or "". Each case parses its own text, so none
// depends on another.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// The hostile texts are all meant to be well-formed JSON. A typing slip in a case is reported here
// with its text, so it is not mistaken for a reader's mistake.
Json Parse(const std::string& text) {
  Json json;
  EXPECT_TRUE(json.parse(text)) << text;
  return json;
}

// ---- Coffers ---------------------------------------------------------------

struct CofferCase {
  const char* stats;
  std::vector<int64_t> counts;  // legendary, epic, common
  // The sum of the counts, held at the 64-bit maximum.
  int64_t total;
  // The first kind with a count above 0, in the order of the counts; "" when none is held.
  const char* next;
};

// Negative counts and values that are no number become 0, while 1e300 becomes kMax. Three counts
// of kMax would overflow a plain sum, so the total stays at kMax.
TEST(CofferListTest, CountsAreNeverNegativeAndTheTotalStops) {
  const CofferCase cases[] = {
      {R"({"common_box": 9, "epic_box": 0, "legendary_box": 1})", {1, 0, 9}, 10, "legendary_box"},
      // A negative legendary count was "held" and asked to be opened first.
      {R"({"common_box": 3, "legendary_box": -5})", {0, 0, 3}, 3, "common_box"},
      {R"({"common_box": -9223372036854775808, "epic_box": -1})", {0, 0, 0}, 0, ""},
      {R"({"common_box": 9223372036854775807, "epic_box": 9223372036854775807,
           "legendary_box": 9223372036854775807})",
       {kMax, kMax, kMax},
       kMax,
       "legendary_box"},
      {R"({"common_box": "3", "epic_box": true, "legendary_box": [1]})", {0, 0, 0}, 0, ""},
      {R"({"epic_box": 1e300})", {0, kMax, 0}, kMax, "epic_box"},
      {R"([])", {0, 0, 0}, 0, ""},
  };
  for (const CofferCase& c : cases) {
    SCOPED_TRACE(c.stats);
    const CofferList list = ReadCofferList(Parse(c.stats));
    EXPECT_EQ(std::vector<int64_t>(list.counts.begin(), list.counts.end()), c.counts);
    EXPECT_EQ(list.total, c.total);
    // Both sides are C strings, so the text has to be compared and not the pointers.
    EXPECT_STREQ(list.NextKind(), c.next);
  }
}

TEST(BoughtCoffersTest, OnlyACoffersKindNamesTheCountWritten) {
  struct Case {
    const char* reply;
    const char* kind;
    // 0 when the kind is refused, and also when the kind is good but the count is negative.
    int64_t boxesAfter;
    bool refused;
  };
  const Case cases[] = {
      {R"({"goldAfter": 0, "chestType": "common_box", "boxesAfter": 10})", "common_box", 10, false},
      // The count would have been written over the player's gold.
      {R"({"goldAfter": 0, "chestType": "gold", "boxesAfter": 10})", "", 0, true},
      {R"({"chestType": "shards", "boxesAfter": 10})", "", 0, true},
      {R"({"chestType": ["epic_box"], "boxesAfter": 1})", "", 0, true},
      {R"({"goldAfter": 5})", "", 0, true},
      {R"({"chestType": "epic_box", "boxesAfter": -9223372036854775808})", "epic_box", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const ReplyRead<BoughtCoffers> read = ReadBoughtCoffers(Parse(c.reply));
    // The record is there even for a refused reply; its empty chestType is what tells the caller
    // that there is no count to write.
    ASSERT_TRUE(read.record);
    EXPECT_EQ(read.record->chestType, c.kind);
    EXPECT_EQ(read.record->boxesAfter, c.boxesAfter);
    EXPECT_EQ(!read.refusals.empty(), c.refused);
  }
}

// The limit of four covers both lists together, new items first. With three in each, "a", "b" and
// "c" are kept, "d" takes the last place, and "e" and "f" are one refusal each. A null list counts
// as a missing one, but a string or an object in its place costs the whole reply.
TEST(OpenedCofferTest, ListsOfAnotherKindAreRefusedAndPastFourLeftOut) {
  struct Case {
    const char* reply;
    bool kept;
    size_t newItems, ownedItems, refusals;
  };
  const Case cases[] = {
      {R"({"items": ["a"], "shardedItems": ["b"]})", true, 1, 1, 0},
      {R"({"items": null})", true, 0, 0, 0},
      {R"({"items": "a"})", false, 0, 0, 1},
      {R"({"items": [], "shardedItems": {"b": 1}})", false, 0, 0, 1},
      {R"({"items": ["a", "b", "c"], "shardedItems": ["d", "e", "f"]})", true, 3, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const ReplyRead<OpenedCoffer> read = ReadOpenedCoffer(Parse(c.reply), 4);
    ASSERT_EQ(read.record.has_value(), c.kept);
    EXPECT_EQ(read.refusals.size(), c.refusals);
    // A refused reply has no record, so its item counts cannot be read.
    if (!read.record) continue;
    EXPECT_EQ(read.record->newItems.size(), c.newItems);
    EXPECT_EQ(read.record->ownedItems.size(), c.ownedItems);
  }
}

// The pay of each owned item is kept only as whole numbers of 0 or more, one
// for each; otherwise the reply stands without it.
TEST(OpenedCofferTest, ShardsPerItemMatchTheOwnedItemsOneForOne) {
  struct Case {
    const char* reply;
    // As long as the list of owned items, with -1 where no pay is known.
    std::vector<int32_t> shards;
    bool refused;
  };
  // A missing or null list is no refusal, but an unusable one is: two amounts for one item do not
  // match, and 3000000000 does not fit the 32-bit field, whose maximum is 2147483647.
  const Case cases[] = {
      {R"({"items": ["a"], "shardedItems": ["b", "c"], "shardsPerItem": [20, 0]})", {20, 0}, false},
      {R"({"items": ["a"], "shardedItems": ["b"]})", {-1}, false},
      {R"({"items": ["a"], "shardsPerItem": null})", {}, false},
      {R"({"shardedItems": ["b"], "shardsPerItem": [-5]})", {-1}, true},
      {R"({"shardedItems": ["b"], "shardsPerItem": [1.5]})", {-1}, true},
      {R"({"shardedItems": ["b"], "shardsPerItem": [1, 2]})", {-1}, true},
      {R"({"shardedItems": ["b"], "shardsPerItem": {"b": 1}})", {-1}, true},
      {R"({"shardedItems": ["b"], "shardsPerItem": [3000000000]})", {-1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const ReplyRead<OpenedCoffer> read = ReadOpenedCoffer(Parse(c.reply), 4);
    ASSERT_TRUE(read.record);
    EXPECT_EQ(read.record->ownedShards, c.shards);
    EXPECT_EQ(!read.refusals.empty(), c.refused);
  }
}

// ---- Arena -----------------------------------------------------------------

TEST(ArenaOffersTest, AListWithAnOfferThatCannotBeBoughtIsRefusedWhole) {
  struct Case {
    const char* tickets;
    bool kept;
  };
  // An offer standing alone is refused even with a good price, as the second case shows. That is
  // why each bad offer here follows a good one: the good one would otherwise not be what is left
  // to blame.
  const Case cases[] = {
      {R"([{"goldPrice": 100, "goldWinReward": 180}, {"goldPrice": 0, "storeItemID": "x"}])", true},
      {R"([{"goldPrice": 100}])", false},
      {R"({"goldPrice": 100})", false},
      {R"([{"goldPrice": 100}, 7])", false},
      {R"([{"goldPrice": 100}, {"goldPrice": -1}])", false},
      // Cast to an integer, a float past the range was undefined.
      {R"([{"goldPrice": 100}, {"goldPrice": 1e300}])", false},
      {R"([{"goldPrice": 100}, {"goldPrice": "100"}])", false},
      {R"([{"goldPrice": 100}, {}])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tickets);
    const ReplyRead<std::vector<ArenaOffer>> read = ReadArenaOffers(Parse(c.tickets));
    EXPECT_EQ(read.record.has_value(), c.kept);
    EXPECT_EQ(read.refusals.empty(), c.kept);
  }
}

// A reward out of range is brought to the nearest end of the range, unlike a price, which costs
// the whole list.
TEST(ArenaOffersTest, RewardsPastTheRangeStopAtItsEnd) {
  const ReplyRead<std::vector<ArenaOffer>> read = ReadArenaOffers(Parse(
      R"([{"goldPrice": 1, "goldWinReward": 1e300, "cashWinReward": -1e300}, {"goldPrice": 2}])"));
  ASSERT_TRUE(read.record);
  EXPECT_EQ((*read.record)[0].goldWinReward, kMax);
  EXPECT_EQ((*read.record)[0].cashWinReward, std::numeric_limits<int64_t>::min());
}

// Ids count from 1 and the held ticket from 0, so with five offers "1" gives 0, "5" gives 4 and
// "6" gives none. The two readers differ on 2.0: the stats take it as ticket 2, while the purchase
// reply must hold an integer.
TEST(ArenaTicketTest, ATicketOutsideTheOffersIsNone) {
  struct Case {
    const char* ticket;
    int held;     // from the stats: -1 none
    bool bought;  // as a "buyArenaTicket" reply's
  };
  const Case cases[] = {
      {"1", 0, true},         {"5", 4, true},   {"6", -1, false},
      {"0", -1, false},       {"-3", -1, false}, {"9223372036854775807", -1, false},
      {"\"2\"", -1, false},   {"2.0", 1, false}, {"null", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticket);
    const std::string stats = std::string(R"({"arena_ticket_id": )") + c.ticket + "}";
    const ReplyRead<ArenaState> state = ReadArenaState(Parse(stats), 5);
    // A ticket that cannot be used still leaves a state to read, with -1 in it; the purchase reply
    // below has no record in that case.
    ASSERT_TRUE(state.record);
    EXPECT_EQ(state.record->ownedTicket, c.held);
    const std::string reply = std::string(R"({"ticketID": )") + c.ticket + "}";
    const ReplyRead<BoughtTicket> bought = ReadBoughtTicket(Parse(reply), 5);
    EXPECT_EQ(bought.record.has_value(), c.bought);
    EXPECT_EQ(bought.refusals.empty(), c.bought);
  }
}

// ---- Lobby list and ladder -------------------------------------------------

TEST(LobbyListTest, ALobbyWithoutAnIdToJoinByIsLeftOut) {
  struct Case {
    const char* entry;
    bool kept;
    uint64_t id;
  };
  const Case cases[] = {
      {R"({"name": "A", "lobbyID": 1000, "hasPassword": true})", true, 1000},
      {R"({"lobbyID": 9223372036854775807})", true, static_cast<uint64_t>(kMax)},
      // Cast to the unsigned id, -1 named lobby 18446744073709551615.
      {R"({"name": "A", "lobbyID": -1})", false, 0},
      {R"({"lobbyID": 1.5})", false, 0},
      {R"({"lobbyID": "1000"})", false, 0},
      {R"({"name": "A"})", false, 0},
      {R"("lobby")", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const ReplyRead<std::vector<LobbyEntry>> read =
        ReadLobbyList(Parse(std::string("[") + c.entry + "]"));
    // The record can be read without a check because this reader returns a list in every case, if
    // only an empty one, even when the reply is no array.
    ASSERT_EQ(read.record->size(), c.kept ? 1u : 0u);
    EXPECT_EQ(read.refusals.empty(), c.kept);
    if (c.kept) {
      EXPECT_EQ((*read.record)[0].lobbyId, c.id);
    }
  }
  const ReplyRead<std::vector<LobbyEntry>> none = ReadLobbyList(Parse(R"({"a": 1})"));
  EXPECT_TRUE(none.record->empty());
  EXPECT_EQ(none.refusals.size(), 1u);
}

// The player's own position and a row's follow the same rule, so one value is tried in both
// places. It must be an integer of 1 or more: 3.0 is turned down although it equals 3. The row
// itself stays, with -1 as its position.
TEST(LadderTest, OnlyAPositionFromOneNamesARow) {
  struct Case {
    const char* position;
    int64_t read;
  };
  const Case cases[] = {{"3", 3}, {"0", -1}, {"-9223372036854775808", -1}, {"\"3\"", -1},
                        {"3.0", -1}, {"true", -1}, {"9223372036854775807", kMax}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const std::string reply = std::string(R"({"position": )") + c.position +
                              R"(, "ladder": [{"position": )" + c.position + "}]}";
    const ReplyRead<Ladder> read = ReadLadder(Parse(reply));
    ASSERT_TRUE(read.record);
    EXPECT_EQ(read.record->position, c.read);
    ASSERT_EQ(read.record->rows.size(), 1u);
    EXPECT_EQ(read.record->rows[0].position, c.read);
  }
}

// The 7 becomes an empty row instead of being dropped, so position 2 stays at index 1 and position
// 3 at index 2. A ratio of 1e300 falls back to 0 here and is not held at a limit.
TEST(LadderTest, RowsOfAnotherKindKeepTheirPlaces) {
  const ReplyRead<Ladder> read = ReadLadder(Parse(
      R"({"ladder": [7, {"position": 2, "rating": "1500", "winRatio": 1e300}, {"position": 3}]})"));
  ASSERT_TRUE(read.record);
  ASSERT_EQ(read.record->rows.size(), 3u);
  EXPECT_EQ(read.record->rows[1].position, 2);
  EXPECT_EQ(read.record->rows[1].rating, 0);
  EXPECT_EQ(read.record->rows[1].winRatio, 0);
  EXPECT_EQ(read.record->rows[2].position, 3);
  // The row that is no object, the rating and the ratio.
  EXPECT_EQ(read.refusals.size(), 3u);
}

// ---- Daily quests and the season reward --------------------------------------

TEST(RerolledSlotTest, OnlyOneOfTheThreeSlotsIsNamed) {
  // The record is present in each case and -1 means that no slot was named, which comes with a
  // refusal.
  struct Case {
    const char* index;
    int slot;
  };
  const Case cases[] = {{"0", 0},  {"2", 2},    {"3", -1},    {"-1", -1},
                        {"9223372036854775807", -1}, {"1.0", -1}, {"\"1\"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const ReplyRead<int> read =
        ReadRerolledSlot(Parse(std::string(R"({"rerolledQuestIndex": )") + c.index + "}"));
    EXPECT_EQ(*read.record, c.slot);
    EXPECT_EQ(read.refusals.empty(), c.slot >= 0);
  }
}

// The slot is the box name in lower case with "_gem" after it, so "Epic" gives "epic_gem". Spaces,
// slashes, control characters, an empty name and an overlong one all give "". Only the gem is lost
// then: the reward itself still stands.
TEST(SeasonRewardTest, OnlyAPlainWordNamesTheGemSlot) {
  struct Case {
    const char* boxName;
    const char* gem;
  };
  const Case cases[] = {{"\"Epic\"", "epic_gem"},
                        {"\"legendary_box\"", "legendary_box_gem"},
                        {"\"\\u0091menu_screen_atlas/x\\u0091\"", ""},
                        {"\"epic gem\"", ""},
                        {"\"\"", ""},
                        {"7", ""},
                        {"\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boxName);
    const ReplyRead<SeasonReward> read = ReadSeasonReward(
        Parse(std::string(R"({"hasReward": true, "rankAchieved": 3, "boxName": )") + c.boxName +
              "}"));
    ASSERT_TRUE(read.record);
    EXPECT_TRUE(read.record->hasReward);
    EXPECT_EQ(read.record->gemSlot, c.gem);
    // An empty expected slot marks the cases that must come with a refusal.
    EXPECT_EQ(read.refusals.empty(), *c.gem != '\0');
  }
  // A null means there is no season to reward, so it gives neither a record nor a refusal; a list
  // is a reply of the wrong kind and is refused.
  EXPECT_FALSE(ReadSeasonReward(Parse("null")).record);
  EXPECT_TRUE(ReadSeasonReward(Parse("null")).refusals.empty());
  const ReplyRead<SeasonReward> list = ReadSeasonReward(Parse("[1]"));
  EXPECT_FALSE(list.record);
  EXPECT_EQ(list.refusals.size(), 1u);
}

}  // namespace
