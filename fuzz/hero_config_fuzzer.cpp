// Hero configuration files ("hero_config_N.json") and the server's copy of
// them over the shipped play material: whatever the text holds, loading never
// stops the program, the selected hero is one the material knows, every
// portrait index fits its two-digit file name, and what a save writes loads
// back to the same file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "client/app/hero_configs.h"
#include "engine/app/pellux_app.h"
#include "engine/platform/files.h"
#include "engine/support/json.h"
#include "fuzz/fuzz_data.h"
#include "fuzz/fuzz_folders.h"
#include "fuzz/fuzz_log.h"
#include "game/play_material_db.h"
#include "tests/support/minimal_app.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  const std::string root = fuzz::MakeFuzzFolders("hero-config-fuzz");
  fuzz::InstallSampleData(root);
  g_app = new MinimalApp("hero_config_fuzzer");
  g_app->ConnectEngine();
  if (!g_playMaterialDB.load(false, "")) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = POpenUserFile("hero_config_0.json", "wb");
  if (file == nullptr) abort();
  if (fwrite(data, 1, size, file) != size || fclose(file) != 0) abort();

  HeroConfigs configs;
  configs.Load(0);
  // The same bytes as the server's "heroConfigs" member.
  Json server;
  if (server.parse(std::string(reinterpret_cast<const char*>(data), size))) {
    HeroConfigs fromServer;
    fromServer.LoadFromJson(server);
  }
  Json stats;
  if (!stats.parse(R"({"perk_steadfast": 3, "perk_quick_study": 99, "perk_hoarder": -1})")) abort();
  std::set<std::string> owned;
  for (const Item& item : g_playMaterialDB.items) owned.insert(item.id);
  configs.Validate(owned, stats, [](const HeroConfig& config) { return config.portraitIndex < 3; });

  fuzz::Check(g_playMaterialDB.findHero(configs.GetSelectedHeroId()) != nullptr,
              "unknown selection");
  fuzz::Check(configs.GetSelected().heroId == configs.GetSelectedHeroId(),
              "selection without entry");
  for (const auto& [hero, config] : configs.GetConfigs()) {
    fuzz::Check(config.heroId == hero, "entry under another key");
    fuzz::Check(config.portraitIndex < 3, "portrait left that the check refused");
  }
  const std::string text = configs.ToJsonText(true);
  if (!configs.Save(0)) abort();
  HeroConfigs again;
  again.Load(0);
  fuzz::Check(again.ToJsonText(true) == text, "a saved file reads back otherwise");
  return 0;
}
