/*
 * Turns loosely typed JSON replies for the ladder, lobbies, arena, coffers, daily quests and
 * season reward into plain records. Most readers return a ReplyRead, which pairs an optional
 * record with refusals, the text lines saying what was rejected. A fault either leaves a default
 * value in a record that is still usable or leaves the record empty, so callers must check the
 * record as well as the lines. The readers log nothing themselves; LogRefusals writes the lines
 * out. Arena tickets are checked against an offer count the caller passes in, so the offers have
 * to be read first.
 */
#include "client/menu/menu_replies.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "engine/platform/log.h"
#include "engine/support/int64_math.h"
#include "engine/support/json.h"

namespace {

// Declared apart from its definition because GCC does not accept the attribute on a definition. It
// has the compiler check the arguments from the third on against the format, which is the second.
template <typename Record>
void Refuse(ReplyRead<Record>& read, const char* format, ...) __attribute__((format(printf, 2, 3)));

template <typename Record>
void Refuse(ReplyRead<Record>& read, const char* format, ...) {
  // vsnprintf cuts a longer line to 511 characters and still terminates it, so long text from a
  // reply cannot overrun the buffer.
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  read.refusals.emplace_back(line);
}

int Kind(const JsonValue& value) { return static_cast<int>(value.type()); }

bool IsNumber(const JsonValue& value) {
  return value.type() == JsonValue::Type_Int || value.type() == JsonValue::Type_Float;
}

// A ladder position names a row only as a whole number from 1 on.
int64_t LadderPosition(const JsonValue& value) {
  // Zero, negative numbers, null and a float, even one with a whole value, all give -1.
  return value.type() == JsonValue::Type_Int && value.asInt64() > 0 ? value.asInt64() : -1;
}

// Ladder cells show whole numbers only: anything else shows as 0.
template <typename Record>
int64_t LadderInt(ReplyRead<Record>& read, const JsonValue& row, size_t index, const char* name) {
  const JsonValue& value = row.get(name);
  if (value.type() == JsonValue::Type_Int) return value.asInt64();
  // Null is an ordinary empty cell and shows as 0 without a refusal.
  if (value.type() != JsonValue::Type_Null) {
    Refuse(read, "Ladder row %zu: '%s' is not a whole number (type %d).", index, name,
           Kind(value));
  }
  return 0;
}

}  // namespace

void LogRefusals(const std::vector<std::string>& refusals) {
  // A line can hold text taken from a reply, so it is passed as an argument: a percent sign in it
  // must not be read as a format.
  for (const std::string& line : refusals) PLOG_WARNING("%s", line.c_str());
}

int64_t ReplyNumber(const JsonValue& value, int64_t fallback) {
  // asInt64 truncates a float and holds it to the range (NaN reads as 0).
  return IsNumber(value) ? value.asInt64() : fallback;
}

// ---- Ladder -------------------------------------------------------------

ReplyRead<Ladder> ReadLadder(const JsonValue& reply) {
  ReplyRead<Ladder> read;
  // Set before any check, so a reply without rows still gives a ladder that has its position and
  // an empty list.
  Ladder& ladder = read.record.emplace();
  ladder.position = LadderPosition(reply.get("position"));
  const JsonValue& rows = reply.get("ladder");
  if (rows.type() != JsonValue::Type_Array) {
    Refuse(read, "Ladder reply without a list of rows (type %d).", Kind(rows));
    return read;
  }
  ladder.rows.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const JsonValue& row = rows.get(i);
    // Kept as a blank row: the rows after it keep their places.
    if (row.type() != JsonValue::Type_Object) {
      Refuse(read, "Ladder row %zu is not an object (type %d).", i, Kind(row));
    }
    LadderEntry& entry = ladder.rows.emplace_back();
    entry.position = LadderPosition(row.get("position"));
    entry.premium = row.get("premium").asBool();
    entry.displayName = row.get("displayName").stringValue();
    entry.rating = LadderInt(read, row, i, "rating");
    entry.winRatio = LadderInt(read, row, i, "winRatio");
  }
  return read;
}

// ---- Lobby list ---------------------------------------------------------

ReplyRead<std::vector<LobbyEntry>> ReadLobbyList(const JsonValue& list) {
  ReplyRead<std::vector<LobbyEntry>> read;
  std::vector<LobbyEntry>& entries = read.record.emplace();
  if (list.type() != JsonValue::Type_Array) {
    Refuse(read, "Lobby list reply without a list (type %d).", Kind(list));
    return read;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const JsonValue& in = list.get(i);
    int64_t id = 0;
    // The lower bound of 0 keeps a negative id from becoming a huge one in the unsigned cast
    // below. A lobby left out closes the gap: if the second of three has no id, the third becomes
    // entries[1], so an index here is not an index into the reply.
    if (!in.get("lobbyID").readInt64(id, 0)) {
      Refuse(read, "Lobby %zu left out: no lobby id to join it by (type %d).", i,
             Kind(in.get("lobbyID")));
      continue;
    }
    LobbyEntry& entry = entries.emplace_back();
    entry.name = in.get("name").stringValue();
    const JsonValue& locked = in.get("hasPassword");
    // Only a real bool counts, so a number or a string in this field reads as no password.
    entry.hasPassword = locked.type() == JsonValue::Type_Bool && locked.asBool();
    entry.lobbyId = static_cast<uint64_t>(id);
  }
  return read;
}

// ---- Arena --------------------------------------------------------------

ReplyRead<std::vector<ArenaOffer>> ReadArenaOffers(const JsonValue& tickets) {
  ReplyRead<std::vector<ArenaOffer>> read;
  // A single offer is refused just like an empty list: at least two are needed.
  if (tickets.type() != JsonValue::Type_Array || tickets.size() <= 1) {
    Refuse(read, "Invalid tickets arenaTickets field: type %d, numElems: %zu", Kind(tickets),
           tickets.type() == JsonValue::Type_Array ? tickets.size() : size_t{0});
    return read;
  }
  // Built aside and moved into the record only once each offer has passed, so one bad offer leaves
  // the record empty. Skipping it instead would shift the later offers, and tickets are numbered
  // by their place in the list.
  std::vector<ArenaOffer> offers;
  offers.reserve(tickets.size());
  for (size_t i = 0; i < tickets.size(); ++i) {
    const JsonValue& in = tickets.get(i);
    ArenaOffer& offer = offers.emplace_back();
    if (in.type() != JsonValue::Type_Object || !in.get("goldPrice").readInt64(offer.goldPrice, 0)) {
      Refuse(read, "Invalid arena ticket offer %zu: no gold price of 0 or more (type %d).", i,
             Kind(in.get("goldPrice")));
      return read;
    }
    offer.goldWinReward = ReplyNumber(in.get("goldWinReward"));
    offer.cashWinReward = ReplyNumber(in.get("cashWinReward"));
    offer.storeItemID = in.get("storeItemID").stringValue();
  }
  read.record = std::move(offers);
  return read;
}

ReplyRead<ArenaState> ReadArenaState(const JsonValue& stats, int offerCount) {
  ReplyRead<ArenaState> read;
  ArenaState& state = read.record.emplace();
  const int64_t owned = ReplyNumber(stats.get("arena_ticket_id"));
  // Ticket ids count from 1 and ownedTicket from 0. With three offers, id 3 gives index 2, id 4 is
  // refused, and 0 or less leaves ownedTicket at its default. A refused ticket does not stop the
  // price, reward and gold from being read.
  if (owned > offerCount) {
    Refuse(read, "Refusing arena ticket '%lld': the offers hold %d tickets.",
           static_cast<long long>(owned), offerCount);
  } else if (owned > 0) {
    state.ownedTicket = static_cast<int>(owned - 1);
  }
  state.ticketPrice = ReplyNumber(stats.get("arena_ticket_price"));
  state.winReward = ReplyNumber(stats.get("arena_reward_win"));
  state.gold = ReplyNumber(stats.get("gold"));
  return read;
}

ReplyRead<BoughtTicket> ReadBoughtTicket(const JsonValue& reply, int offerCount) {
  ReplyRead<BoughtTicket> read;
  BoughtTicket ticket;
  // The max keeps the range from being empty when there are no offers. With a count of 0, id 1
  // passes the read and the second test then refuses it. The ticketID stored here stays 1-based,
  // unlike ownedTicket.
  if (!reply.get("ticketID").readInt64(ticket.ticketID, 1, std::max(offerCount, 1)) ||
      offerCount < 1) {
    Refuse(read, "Refusing bought arena ticket: not one of the %d offers (type %d).", offerCount,
           Kind(reply.get("ticketID")));
    return read;
  }
  ticket.goldPrice = ReplyNumber(reply.get("goldPrice"));
  ticket.winReward = ReplyNumber(reply.get("winReward"));
  ticket.loseReward = ReplyNumber(reply.get("loseReward"));
  ticket.goldAfter = ReplyNumber(reply.get("goldAfter"));
  read.record = ticket;
  return read;
}

int64_t ReadGoldAfter(const JsonValue& reply) { return ReplyNumber(reply.get("goldAfter")); }

// ---- Coffers ------------------------------------------------------------

const char* const kCofferKindNames[kCofferKinds] = {"legendary_box", "epic_box", "common_box"};

// The order of kCofferKindNames decides which kind comes first, so reordering the names changes
// the result. Counts of 0, 2 and 5 give "epic_box"; with no coffers left the result is an empty
// string.
const char* CofferList::NextKind() const {
  for (int i = 0; i < kCofferKinds; ++i) {
    if (counts[i] > 0) return kCofferKindNames[i];
  }
  return "";
}

CofferList ReadCofferList(const JsonValue& stats) {
  CofferList list;
  for (int i = 0; i < kCofferKinds; ++i) {
    // A negative count is raised to 0 so that it cannot lower the total.
    list.counts[i] = std::max<int64_t>(ReplyNumber(stats.get(kCofferKindNames[i])), 0);
    // The counts come from the reply and may be huge; a plain signed sum could overflow, which is
    // undefined.
    list.total = SaturatingAdd(list.total, list.counts[i]);
  }
  return list;
}

ReplyRead<OpenedCoffer> ReadOpenedCoffer(const JsonValue& reply, size_t slots) {
  ReplyRead<OpenedCoffer> read;
  const JsonValue& items = reply.get("items");
  const JsonValue& sharded = reply.get("shardedItems");
  // Null is accepted for either list, but another type in one of them refuses the whole coffer and
  // leaves the record empty.
  if (items.type() != JsonValue::Type_Null && items.type() != JsonValue::Type_Array) {
    Refuse(read, "Invalid type %d for owned expansions.", Kind(items));
    return read;
  }
  if (sharded.type() != JsonValue::Type_Null && sharded.type() != JsonValue::Type_Array) {
    Refuse(read, "Invalid type %d for sharded items.", Kind(sharded));
    return read;
  }
  OpenedCoffer& coffer = read.record.emplace();
  size_t shown = 0;
  // Both lists share the slots, new items first. With 3 slots, 2 new and 2 sharded items, both new
  // ones and the first sharded one are kept and the last is refused.
  for (auto [from, to] : {std::pair{&items, &coffer.newItems}, {&sharded, &coffer.ownedItems}}) {
    for (const JsonValue& id : from->elements()) {
      if (shown == slots) {
        Refuse(read, "Coffer item %s left out: a coffer shows %zu items.", id.asString(), slots);
        // Goes on rather than stopping, so that each surplus item gets its own refusal.
        continue;
      }
      to->push_back(id.stringValue());
      ++shown;
    }
  }
  // Runs parallel to ownedItems; -1 marks an item whose shard amount is not known.
  coffer.ownedShards.assign(coffer.ownedItems.size(), -1);
  const JsonValue& paid = reply.get("shardsPerItem");
  if (paid.type() == JsonValue::Type_Null) return read;
  // Compared with the full sharded list, not with ownedItems, which the slot limit may have cut.
  // The cut drops items from the end, so the same index still pairs an item with its shards.
  bool whole = paid.type() == JsonValue::Type_Array && paid.size() == sharded.size();
  for (size_t i = 0; whole && i < coffer.ownedShards.size(); ++i) {
    int value = 0;
    whole = paid.get(i).readInt(value, 0);
    coffer.ownedShards[i] = value;
  }
  if (!whole) {
    // All or nothing: amounts stored before the bad one was met are wiped back to -1 too.
    coffer.ownedShards.assign(coffer.ownedItems.size(), -1);
    Refuse(read, "Coffer shards per item left out: not one whole number for each of %zu items.",
           sharded.size());
  }
  return read;
}

ReplyRead<BoughtCoffers> ReadBoughtCoffers(const JsonValue& reply) {
  ReplyRead<BoughtCoffers> read;
  // The gold is kept even if the coffer kind is refused, so callers must look at chestType before
  // using boxesAfter.
  BoughtCoffers& bought = read.record.emplace();
  bought.goldAfter = ReplyNumber(reply.get("goldAfter"));
  const std::string& kind = reply.get("chestType").stringValue();
  // The match is exact, including case.
  if (std::find(std::begin(kCofferKindNames), std::end(kCofferKindNames), kind) !=
      std::end(kCofferKindNames)) {
    bought.chestType = kind;
    bought.boxesAfter = std::max<int64_t>(ReplyNumber(reply.get("boxesAfter")), 0);
  } else {
    Refuse(read, "Refusing bought coffers of kind '%.40s': not a coffer's.", kind.c_str());
  }
  return read;
}

// ---- Daily quests and the season reward ---------------------------------

std::array<DailyQuestState, 3> ReadDailyQuests(const JsonValue& stats) {
  std::array<DailyQuestState, 3> quests;
  for (size_t slot = 0; slot < quests.size(); ++slot) {
    // The keys count from 1 and the slots from 0: slot 0 reads "daily_quest_id_1".
    const std::string n = std::to_string(slot + 1);
    DailyQuestState& quest = quests[slot];
    quest.questID = stats.get("daily_quest_id_" + n).stringValue();
    quest.progress = ReplyNumber(stats.get("daily_quest_val_" + n));
    // Completion is judged as a number above 0, not through asBool as hasReward is.
    quest.completed = ReplyNumber(stats.get("daily_quest_completed_" + n)) > 0;
    quest.givenTime = ReplyNumber(stats.get("daily_quest_given_" + n));
  }
  return quests;
}

ReplyRead<int> ReadRerolledSlot(const JsonValue& reply) {
  ReplyRead<int> read;
  // The record is set even when the index is unusable, so test for -1 before indexing a slot with
  // it. The index counts from 0, unlike the numbers in the daily quest keys.
  read.record = -1;
  int slot = 0;
  const JsonValue& index = reply.get("rerolledQuestIndex");
  if (index.readInt(slot, 0, 2)) {
    read.record = slot;
  } else {
    Refuse(read, "Rerolled daily quest slot is not one of the three (type %d).", Kind(index));
  }
  return read;
}

ReplyRead<SeasonReward> ReadSeasonReward(const JsonValue& season) {
  ReplyRead<SeasonReward> read;
  // The player data of a season without a reward holds null here.
  if (season.type() != JsonValue::Type_Object) {
    if (season.type() != JsonValue::Type_Null) {
      Refuse(read, "Refusing the previous season: not an object (type %d).", Kind(season));
    }
    return read;
  }
  // A record here does not yet mean a reward: hasReward may still be false.
  SeasonReward& reward = read.record.emplace();
  reward.hasReward = season.get("hasReward").asBool();
  reward.name = season.get("name").stringValue();
  reward.rankAchieved = ReplyNumber(season.get("rankAchieved"));
  reward.nextRank = ReplyNumber(season.get("nextRank"));
  reward.boxName = season.get("boxName").stringValue();
  reward.goldReward = ReplyNumber(season.get("goldReward"));
  reward.overlay = season.get("overlay").stringValue();
  // The name picks an atlas slot: only a plain word does.
  std::string gem = reward.boxName;
  // From 1 to 32 letters, digits or underscores. "Epic_Box" gives "epic_box_gem", while "epic box"
  // fails on its space and leaves gemSlot at its default. Only the copy is lowercased; boxName
  // keeps its spelling.
  bool plain = !gem.empty() && gem.size() <= 32;
  for (char& c : gem) {
    // The casts matter: passing a negative char to isalnum or tolower is undefined, and bytes
    // outside ASCII can be negative.
    plain = plain && (isalnum(static_cast<unsigned char>(c)) || c == '_');
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  }
  if (plain) {
    reward.gemSlot = gem + "_gem";
  } else {
    Refuse(read, "Not showing a gem for the coffer name of a season reward.");
  }
  return read;
}
