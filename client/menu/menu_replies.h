// The readers of the web API replies that the menu's screens show: the
// ladder, the private lobby list, the arena offers and the account's ticket,
// the coffers and what one held, the daily quests and the reward of the
// season that ended. Each takes the parsed reply (or the part of the player
// data it reads) and returns a plain record the screen uses as it is: numbers
// in range, texts as sent (screens append them as plain characters), and one
// log line for each value it refused. Nothing here touches a screen, so the
// web replies fuzzer and the unit tests run them alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class JsonValue;

// What a reader made of a reply: the record, none when the reply is refused
// as a whole, and why each refused value was refused (one log line each).
template <typename Record>
struct ReplyRead {
  std::optional<Record> record;
  std::vector<std::string> refusals;
};

// Writes the refusals to the log as warnings.
void LogRefusals(const std::vector<std::string>& refusals);

// A server number as a count: an integer as it is, a float truncated and
// held to the 64-bit range, anything else `fallback`.
int64_t ReplyNumber(const JsonValue& value, int64_t fallback = 0);

// ---- Ladder ("getLadder") ------------------------------------------------

struct LadderEntry {
  // From 1; -1 when the server sent none a row can be matched by.
  int64_t position = -1;
  bool premium = false;
  std::string displayName;
  int64_t rating = 0;
  int64_t winRatio = 0;
};
struct Ladder {
  int64_t position = -1;  // the player's own, as `LadderEntry::position`
  std::vector<LadderEntry> rows;
};
// Never refused whole: a reply without rows is an empty ladder.
ReplyRead<Ladder> ReadLadder(const JsonValue& reply);

// ---- Lobby list ("getLobbyList") ---------------------------------------

struct LobbyEntry {
  std::string name;
  bool hasPassword = false;
  uint64_t lobbyId = 0;
};
// The reply's "lobbyList": entries without a lobby id to join by are left
// out. Never refused whole: no list is an empty one.
ReplyRead<std::vector<LobbyEntry>> ReadLobbyList(const JsonValue& list);

// ---- Arena ("getArenaTickets", "buyArenaTicket", "cancelArenaTicket") ----

struct ArenaOffer {
  int64_t goldPrice = 0;
  int64_t goldWinReward = 0;
  int64_t cashWinReward = 0;
  std::string storeItemID;
};
// The reply's "arenaTickets": refused whole unless it holds two offers or
// more, each an object with a gold price of 0 or more (a ticket's id is its
// place in the list, so no offer can be left out).
ReplyRead<std::vector<ArenaOffer>> ReadArenaOffers(const JsonValue& tickets);

struct ArenaState {
  int ownedTicket = -1;  // the index among the offers, -1 for none
  int64_t ticketPrice = 0;
  int64_t winReward = 0;
  int64_t gold = 0;
};
// The arena's share of the account stats: a ticket the offers do not hold
// is refused and reads as none.
ReplyRead<ArenaState> ReadArenaState(const JsonValue& stats, int offerCount);

struct BoughtTicket {
  int64_t ticketID = 0;  // 1 to the offer count
  int64_t goldPrice = 0;
  int64_t winReward = 0;
  int64_t loseReward = 0;
  int64_t goldAfter = 0;
};
// A "success" reply: refused whole when its ticket is not among the offers.
ReplyRead<BoughtTicket> ReadBoughtTicket(const JsonValue& reply, int offerCount);
// The gold a "cancelArenaTicket" reply leaves the player.
int64_t ReadGoldAfter(const JsonValue& reply);

// ---- Coffers ("openBox", "buyBoxes") -----------------------------------

// The coffer kinds, in the order they are opened.
constexpr int kCofferKinds = 3;
extern const char* const kCofferKindNames[kCofferKinds];

struct CofferList {
  std::array<int64_t, kCofferKinds> counts{};  // 0 or more
  int64_t total = 0;                           // stops at the range's end
  // The kind opened next: the first one held, "" for none.
  const char* NextKind() const;
};
// The coffers the account stats count: a negative count is none.
CofferList ReadCofferList(const JsonValue& stats);

struct OpenedCoffer {
  std::vector<std::string> newItems;
  std::vector<std::string> ownedItems;  // already owned: turned into shards
  // What the server paid for each owned item, -1 where it did not say.
  std::vector<int32_t> ownedShards;
};
// An "openBox" reply: refused whole when "items" or "shardedItems" is
// neither missing nor a list; past four items the rest has no slot to show.
// "shardsPerItem" names the pay of each owned item; a list that does not
// match them one for one with whole numbers of 0 or more is left out.
ReplyRead<OpenedCoffer> ReadOpenedCoffer(const JsonValue& reply, size_t slots);

struct BoughtCoffers {
  int64_t goldAfter = 0;
  std::string chestType;  // one of `kCofferKindNames`, "" when refused
  int64_t boxesAfter = 0;
};
// A "success" reply of "buyBoxes": a kind that is not a coffer's is refused
// (the kind names the stat the count is written to).
ReplyRead<BoughtCoffers> ReadBoughtCoffers(const JsonValue& reply);

// ---- Daily quests and the season reward --------------------------------

struct DailyQuestState {
  std::string questID;
  int64_t progress = 0;
  bool completed = false;
  int64_t givenTime = 0;
};
// The quest of each slot, from the account stats.
std::array<DailyQuestState, 3> ReadDailyQuests(const JsonValue& stats);
// The slot a "rerollDailyQuest" reply names, -1 when it names none.
ReplyRead<int> ReadRerolledSlot(const JsonValue& reply);

struct SeasonReward {
  bool hasReward = false;
  std::string name;
  int64_t rankAchieved = 0;
  int64_t nextRank = 0;
  std::string boxName;
  // The atlas slot of the coffer's gem: only a plain word names one.
  std::string gemSlot;
  int64_t goldReward = 0;
  std::string overlay;
};
// The player data's "previousSeason"; none when it is not an object.
ReplyRead<SeasonReward> ReadSeasonReward(const JsonValue& season);
