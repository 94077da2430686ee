// The inventory of the customise submenu: one refresh (the list built from
// the play material, sorted, and the first page filled) with 300 items that
// fit the hero, in the Forge and in the Armory (goal: under 2 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>

#include "bench/client_bench.h"
#include "client/app/corveline_app.h"
#include "client/menu/menu_screen.h"
#include "engine/platform/log.h"
#include "game/play_material_db.h"

namespace {

using client_bench::WaitLoaded;
using Client = client_bench::Client<client_bench::App>;

Client& TheClient() {
  static Client client;
  static bool started = client.Start("inventory_bench");
  if (!started) client.app.reset();
  return client;
}

// 300 items for the crusader, of every type, owned all of them.
std::set<std::string> AddItems() {
  std::set<std::string> owned;
  const ItemType types[] = {ItemType_Weapon1h, ItemType_Weapon2h, ItemType_Shield,
                            ItemType_Trinket};
  for (int i = 0; i < 300; ++i) {
    Item item;
    item.id = "bench_item_" + std::to_string(i);
    item.name = "Bench Item " + std::to_string((i * 37) % 300);
    item.type = types[i % 4];
    item.heroes = "crusader";
    item.shardPrice = 10 + (i * 13) % 200;
    item.shardSell = item.shardPrice / 4;
    item.damage = i % 9;
    item.icon = "rusted_blade";
    item.numericID = static_cast<int32_t>(g_playMaterialDB.items.size());
    g_playMaterialDB.itemIndex[item.id] = item.numericID;
    g_playMaterialDB.items.push_back(item);
    owned.insert(item.id);
  }
  return owned;
}

void BM_InventoryRefresh(benchmark::State& state) {
  if (!TheClient().app) {
    state.SkipWithError("no OpenGL context on SDL's offscreen driver");
    return;
  }
  static const std::set<std::string> owned = AddItems();
  auto menu = std::make_unique<MenuScreen>();
  WaitLoaded(menu.get());
  if (menu->GetLoadState() != Scene::LoadState_Loaded) {
    state.SkipWithError("load failed");
    return;
  }
  menu->SetOwnedItems(owned);
  menu->GetHeroConfigs(0).SelectHero("crusader");
  Inventory& inventory = menu->GetInventory();
  inventory.SetFilter(InventoryFilter_All);
  if (state.range(0) == InventoryMode_Forge) {
    menu->ProcessMessage("inventory_tab_selected", "", "inventory.tabs.tab_0");
  }
  PSetLogQuiet(true);
  for (auto _ : state) inventory.Refresh();
  PSetLogQuiet(false);
  state.counters["items"] = static_cast<double>(inventory.GetItems().size());
}
BENCHMARK(BM_InventoryRefresh)
    ->Arg(InventoryMode_Forge)
    ->Arg(InventoryMode_Armory)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
