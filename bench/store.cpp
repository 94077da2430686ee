// The store in the menu: opening the Cosmetics tab over a catalogue of 60
// products (goal: under 30 ms), and the menu's frame at 1280 x 720 with the
// store open and its list gliding (goal: under 4 ms of CPU).
#include "client/app/store.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/client_bench.h"
#include "client/menu/menu_screen.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/render/gl_functions.h"
#include "game/play_material_db.h"

namespace {

using client_bench::WaitLoaded;
using Client = client_bench::Client<client_bench::App>;

// The store's clock, so that a flick has a known speed.
uint64_t g_now = 1;
uint64_t BenchClock() { return g_now; }

Client& TheClient() {
  static Client client;
  static bool started = client.Start("store_bench");
  if (!started) client.app.reset();
  return client;
}

// 60 cosmetic products over the play material's cosmetics.
void FillCatalogue() {
  std::vector<StoreItem> items;
  const std::vector<CosmeticItem>& cosmetics = g_playMaterialDB.cosmeticItems;
  for (int i = 0; i < 60 && !cosmetics.empty(); ++i) {
    StoreItem item;
    item.itemID = "product_" + std::to_string(i);
    item.category = "skin";
    item.enabled = i % 3 != 0;
    item.price = 199 + i;
    item.sortKey = i;
    item.cosmeticData = cosmetics[i % cosmetics.size()].id;
    items.push_back(item);
  }
  Store::SetStoreItems(std::move(items));
}

std::unique_ptr<MenuScreen> LoadedMenu(benchmark::State& state) {
  if (!TheClient().app) {
    state.SkipWithError("no OpenGL context on SDL's offscreen driver");
    return nullptr;
  }
  auto menu = std::make_unique<MenuScreen>();
  WaitLoaded(menu.get());
  if (menu->GetLoadState() != Scene::LoadState_Loaded) {
    state.SkipWithError("load failed");
    return nullptr;
  }
  for (int i = 0; i < 30; ++i) menu->Update(1.0f / 60.0f);
  FillCatalogue();
  return menu;
}

void BM_StoreOpen(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  Store* store = menu->GetStore();
  PSetLogQuiet(true);
  for (auto _ : state) {
    store->Open(Store::StoreTab_Cosmetics, false, nullptr);
    state.PauseTiming();
    if (store->ShownItems().size() != 60) state.SkipWithError("the list is not shown");
    store->Close();
    state.ResumeTiming();
  }
  PSetLogQuiet(false);
}
BENCHMARK(BM_StoreOpen)->Unit(benchmark::kMillisecond);

void BM_MenuFrameWithGlidingStore(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  Store* store = menu->GetStore();
  PSetLogQuiet(true);
  store->Open(Store::StoreTab_Cosmetics, false, nullptr);
  int frames = 0;
  float direction = -1.0f;
  for (auto _ : state) {
    if (std::abs(store->ScrollVelocity()) <= 10.0f) {
      // A flick: the list glides (and springs back at its ends).
      state.PauseTiming();
      const float x = store->GetCosmeticsScroll()->GetPosition().x;
      if (x <= store->ScrollMinimum() + 1000.0f) direction = 1.0f;
      if (x >= -1000.0f) direction = -1.0f;
      Store::s_clock = BenchClock;
      store->ProcessMessage("start_touch", "", "");
      store->ProcessMessage("store_scroll", direction < 0 ? "-60" : "60", "");
      g_now += 50000000;  // 60 units in 50 ms
      store->ProcessMessage("end_touch", "", "");
      Store::s_clock = PGetTimeNs;
      state.ResumeTiming();
    }
    menu->Update(1.0f / 60.0f);
    if (++frames % 60 == 0) {
      state.PauseTiming();
      glFinish();
      state.ResumeTiming();
    }
  }
  glFinish();
  PSetLogQuiet(false);
}
BENCHMARK(BM_MenuFrameWithGlidingStore)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
