// The readers of web API replies that stand apart from the screens: the
// store catalogue's products, inbox messages (player data "messages" and
// "broadcastMsgs"), the solo mission's "seed", the account stats a duel
// starts from, server dates (quests, seasons, inbox) and the hero loadouts
// of the player data. The input: one byte choosing the reader, then the
// reply's JSON text. Whatever the reply holds, no reader stops the program
// and each keeps its values in their field's range. The screens that apply
// these (and the ladder, lobby list, arena, coffers and quest replies that
// the menu reads in place) run in the menu's hostile-reply table.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "client/app/hero_configs.h"
#include "client/app/store.h"
#include "client/menu/menu_screen.h"
#include "client/menu/menu_text.h"
#include "client/menu/solo_play_menu.h"
#include "engine/app/pellux_app.h"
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
  switch (data[0] % 6) {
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
    default:
      ReadHeroConfigs(reply);
      break;
  }
  return 0;
}
