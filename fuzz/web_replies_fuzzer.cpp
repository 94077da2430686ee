// The readers of web API replies: the store catalogue's products, inbox
// messages (player data "messages" and "broadcastMsgs"), the solo mission's
// "seed", the account stats a duel starts from, server dates (quests,
// seasons, inbox), the hero loadouts of the player data, and the menu's
// replies (client/menu/menu_replies.h): the ladder, the lobby list, the arena
// offers with the account's ticket and a bought one, the coffers with an
// opened and a bought one, the daily quests with a reroll, and the reward of
// the season that ended. The input: one byte choosing the reader, then the
// reply's JSON text. Whatever the reply holds, no reader stops the program
// and each keeps its values in their field's range. The screens that apply
// them run in the menu's hostile-reply table.
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "client/app/hero_configs.h"
#include "client/app/store.h"
#include "client/menu/menu_replies.h"
#include "client/menu/menu_screen.h"
#include "client/menu/menu_text.h"
#include "client/menu/solo_play_menu.h"
#include "engine/app/pellux_app.h"
#include "engine/support/int64_math.h"
#include "engine/support/json.h"
#include "fuzz/fuzz_data.h"
#include "fuzz/fuzz_folders.h"
#include "fuzz/fuzz_log.h"
#include "game/play_material_db.h"
#include "game/player_config.h"
#include "tests/support/minimal_app.h"

namespace {

constexpr int64_t kNow = 1700000000;

void ReadCatalogue(const JsonValue& reply) {
  for (const JsonValue& in : reply.get("items").elements()) {
    const StoreItem item = ReadStoreItem(in, kNow);
    fuzz::Check(item.price >= 0 && item.boxCount >= 0 && item.portraitIndex >= 0,
                "a negative count, price or portrait");
    fuzz::Check(item.discountExpires == 0 || item.discountExpires >= kNow,
                "a discount that ended before it was read");
    fuzz::Check(item.discount > 0 || item.discountExpires == 0, "an end without a discount");
  }
}

void ReadInbox(const JsonValue& reply) {
  const JsonValue& data = reply.get("playerData");
  for (const JsonValue* list : {&data.get("messages"), &reply.get("broadcastMsgs")}) {
    for (const JsonValue& message : list->elements()) {
      MenuScreen::InboxMessage parsed;
      if (!MenuScreen::ParseInboxMessage(&parsed, message)) continue;
      fuzz::Check(parsed.msgID != 0 && !parsed.subject.empty() && !parsed.body.empty(),
                  "an inbox message without id, subject or body");
      fuzz::Check(!parsed.date.empty(), "an inbox message without a date text");
    }
  }
}

void ReadSeeds(const JsonValue& reply, const std::string& text) {
  uint64_t seeds[2] = {1, 1};
  SoloPlayMenu::ParseMissionSeeds(reply.get("seed").stringValue(), seeds);
  uint64_t again[2] = {2, 2};
  SoloPlayMenu::ParseMissionSeeds(reply.get("seed").stringValue(), again);
  fuzz::Check(seeds[0] == again[0] && seeds[1] == again[1], "seeds that depend on the past");
  SoloPlayMenu::ParseMissionSeeds(text, seeds);
}

void ReadStats(const JsonValue& reply) {
  const JsonValue& stats = reply.get("playerData").get("stats");
  for (const auto& [name, value] : stats.members()) {
    PlayerConfig config;
    MenuScreen::AddAccountStat(&config, stats, std::string(name), 7);
    fuzz::Check(config.accountStats.size() == 1, "one stat added");
    const int32_t read = config.accountStats[0].intValue;
    const bool number =
        value.type() == JsonValue::Type_Int || value.type() == JsonValue::Type_Float;
    if (!number) {
      fuzz::Check(read == 7, "a stat of another kind that did not fall back");
    } else if (value.asInt64() >= INT32_MAX) {
      fuzz::Check(read == INT32_MAX, "a huge stat that wrapped");
    } else if (value.asInt64() <= INT32_MIN) {
      fuzz::Check(read == INT32_MIN, "a hugely negative stat that wrapped");
    } else {
      fuzz::Check(read == value.asInt64(), "a stat in range that changed");
    }
  }
}

void ReadDates(const JsonValue& reply) {
  const JsonValue& season = reply.get("playerData").get("currentSeason");
  for (const JsonValue* date : {&reply.get("date"), &season.get("endTS"), &season.get("startTS")}) {
    fuzz::Check(!FormatServerDate(*date).empty(), "a date with no text");
  }
}

void ReadHeroConfigs(const JsonValue& reply) {
  const JsonValue& data = reply.get("playerData");
  // The menu's loadouts are loaded from their file before any reply.
  HeroConfigs configs;
  configs.Reset();
  configs.LoadFromJson(data.get("heroConfigs"));
  std::set<std::string> owned;
  for (const JsonValue& id : data.get("inventory").elements()) owned.insert(id.stringValue());
  configs.Validate(owned, data.get("stats"),
                   [](const HeroConfig& config) { return config.portraitIndex < 3; });
  fuzz::Check(g_playMaterialDB.findHero(configs.GetSelectedHeroId()) != nullptr,
              "a selected hero the play material does not know");
  for (const auto& [hero, config] : configs.GetConfigs()) {
    fuzz::Check(config.portraitIndex < 3, "a portrait the check refused");
  }
}

// A refusal is a line to log, never an empty one.
template <typename Record>
void CheckRefusals(const ReplyRead<Record>& read) {
  for (const std::string& line : read.refusals) fuzz::Check(!line.empty(), "an empty refusal");
}

void ReadLadderReply(const JsonValue& reply) {
  const ReplyRead<Ladder> read = ReadLadder(reply);
  CheckRefusals(read);
  fuzz::Check(read.record.has_value(), "a ladder refused whole");
  const Ladder& ladder = *read.record;
  fuzz::Check(ladder.position == -1 || ladder.position > 0, "an own position below 1");
  fuzz::Check(ladder.rows.size() == reply.get("ladder").elements().size(), "a ladder row lost");
  for (const LadderEntry& row : ladder.rows) {
    fuzz::Check(row.position == -1 || row.position > 0, "a row position below 1");
  }
}

void ReadLobbies(const JsonValue& reply) {
  const JsonValue& list = reply.get("lobbyList");
  const ReplyRead<std::vector<LobbyEntry>> read = ReadLobbyList(list);
  CheckRefusals(read);
  const size_t kept = read.record->size();
  fuzz::Check(kept <= list.elements().size(), "more lobbies than the list");
  fuzz::Check(kept + read.refusals.size() >= list.elements().size(),
              "a lobby left out without a word");
  for (const LobbyEntry& entry : *read.record) {
    fuzz::Check(entry.lobbyId <= static_cast<uint64_t>(INT64_MAX), "a lobby id that wrapped");
  }
}

void ReadArena(const JsonValue& reply) {
  const ReplyRead<std::vector<ArenaOffer>> offers = ReadArenaOffers(reply.get("arenaTickets"));
  CheckRefusals(offers);
  fuzz::Check(offers.record.has_value() != !offers.refusals.empty(),
              "offers both kept and refused");
  int count = 0;
  if (offers.record) {
    count = static_cast<int>(offers.record->size());
    fuzz::Check(count > 1, "an arena of fewer than two offers");
    for (const ArenaOffer& offer : *offers.record) {
      fuzz::Check(offer.goldPrice >= 0, "a negative ticket price");
    }
  }
  const ReplyRead<ArenaState> state = ReadArenaState(reply.get("playerData").get("stats"), count);
  CheckRefusals(state);
  fuzz::Check(state.record->ownedTicket >= -1 && state.record->ownedTicket < count,
              "a held ticket outside the offers");
  const ReplyRead<BoughtTicket> bought = ReadBoughtTicket(reply, count);
  CheckRefusals(bought);
  if (bought.record) {
    fuzz::Check(bought.record->ticketID >= 1 && bought.record->ticketID <= count,
                "a bought ticket outside the offers");
  }
  ReadGoldAfter(reply);
}

void ReadCoffers(const JsonValue& reply) {
  const CofferList list = ReadCofferList(reply.get("playerData").get("stats"));
  int64_t sum = 0;
  for (int64_t count : list.counts) {
    fuzz::Check(count >= 0, "a negative coffer count");
    sum = SaturatingAdd(sum, count);
  }
  fuzz::Check(list.total == sum, "a total that is not the counts' sum");
  fuzz::Check((*list.NextKind() == '\0') == (list.total == 0), "a next coffer without coffers");
  const ReplyRead<OpenedCoffer> opened = ReadOpenedCoffer(reply, 4);
  CheckRefusals(opened);
  if (opened.record) {
    fuzz::Check(opened.record->newItems.size() + opened.record->ownedItems.size() <= 4,
                "more items than a coffer shows");
  }
  const ReplyRead<BoughtCoffers> bought = ReadBoughtCoffers(reply);
  CheckRefusals(bought);
  const std::string& kind = bought.record->chestType;
  fuzz::Check(kind.empty() || kind == "common_box" || kind == "epic_box" ||
                  kind == "legendary_box",
              "a bought kind that is not a coffer's");
  fuzz::Check(bought.record->boxesAfter >= 0, "a negative coffer count bought");
}

void ReadQuests(const JsonValue& reply) {
  ReadDailyQuests(reply.get("playerData").get("stats"));
  const ReplyRead<int> slot = ReadRerolledSlot(reply);
  CheckRefusals(slot);
  fuzz::Check(*slot.record >= -1 && *slot.record < 3, "a rerolled slot outside the three");
  fuzz::Check((*slot.record == -1) == !slot.refusals.empty(), "a slot refused without a word");
  const JsonValue& season = reply.get("playerData").get("previousSeason");
  const ReplyRead<SeasonReward> reward = ReadSeasonReward(season);
  CheckRefusals(reward);
  fuzz::Check(reward.record.has_value() == (season.type() == JsonValue::Type_Object),
              "a season reward of another kind");
  if (reward.record) {
    for (char c : reward.record->gemSlot) {
      fuzz::Check(isalnum(static_cast<unsigned char>(c)) || c == '_', "a gem slot of markup");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  const std::string root = fuzz::MakeFuzzFolders("web-replies-fuzz");
  fuzz::InstallSampleData(root);
  g_app = new MinimalApp("web_replies_fuzzer");
  g_app->ConnectEngine();
  if (!g_playMaterialDB.load(false, "")) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  Json parsed;
  const Json none;
  // A reply that does not parse reaches every handler as a null reply.
  const JsonValue& reply = parsed.parse(text) ? parsed : none;
  switch (data[0] % 11) {
    case 0:
      ReadCatalogue(reply);
      break;
    case 1:
      ReadInbox(reply);
      break;
    case 2:
      ReadSeeds(reply, text);
      break;
    case 3:
      ReadStats(reply);
      break;
    case 4:
      ReadDates(reply);
      break;
    case 5:
      ReadHeroConfigs(reply);
      break;
    case 6:
      ReadLadderReply(reply);
      break;
    case 7:
      ReadLobbies(reply);
      break;
    case 8:
      ReadArena(reply);
      break;
    case 9:
      ReadCoffers(reply);
      break;
    default:
      ReadQuests(reply);
      break;
  }
  return 0;
}
