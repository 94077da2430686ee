// The game widgets: item description texts, the popup's layout of a long
// tooltip, and the CPU time of a frame of the widget gallery (24 item frames,
// 10 effect icons and an open popup) at 1280 x 720, drawn by Mesa under SDL's
// offscreen driver into a frame buffer of that size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_summary.h"
#include "bench/client_bench.h"
#include "client/app/corveline_app.h"
#include "client/app/item_frame.h"
#include "client/app/item_text.h"
#include "client/app/popup.h"
#include "client/app/stand_in_screen.h"
#include "client/duel/card_visual.h"
#include "client/duel/effect_icon.h"
#include "engine/app/main_loop.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/system.h"
#include "engine/platform/threads.h"
#include "engine/platform/window.h"
#include "engine/render/atlas.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/render_utils.h"
#include "game/card.h"
#include "game/deck.h"
#include "game/play_material_db.h"

namespace {

// The client whose first screen is the widget gallery.
class BenchApp : public client_bench::App {
 public:
  StandInScreen* gallery = nullptr;

 protected:
  Scene* CreateMenuScreen() override {
    return gallery = new StandInScreen("widget_gallery.xml", nullptr);
  }
};

struct Client : client_bench::Client<BenchApp> {
  Popup popup;

  bool Start() {
    if (!client_bench::Client<BenchApp>::Start("widget_bench")) return false;
    uint64_t start = PGetTimeNs();
    while (app->GetScene() == nullptr || app->GetScene() != app->gallery ||
           app->GetLoadingScreen() != nullptr) {
      if (PGetTimeSince(start) > 20.0) return false;
      RunAppFrame(1.0f / 60.0f);
      PSleep(1);
    }
    Entity* popupRoot = app->gallery->FindEntity("popup");
    if (popupRoot == nullptr) return false;
    popup.Init(popupRoot, true);
    return true;
  }
};

Client* g_client = nullptr;

Client& TheClient() {
  static Client client;
  static bool started = client.Start();
  if (!started) client.app.reset();
  g_client = &client;
  return client;
}

// Every item of the play material (goal: under 20 us an item).
void BM_ItemDescriptions(benchmark::State& state) {
  if (!TheClient().app || g_playMaterialDB.items.empty()) {
    state.SkipWithError("no client or no play material");
    return;
  }
  TextAreaBuffer text;
  for (auto _ : state) {
    for (const Item& item : g_playMaterialDB.items) {
      text.Clear();
      BuildItemDescription(&item, text);
      benchmark::DoNotOptimize(text.bytes.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_playMaterialDB.items.size()));
}
BENCHMARK(BM_ItemDescriptions)->Unit(benchmark::kMicrosecond);

// Text and size of a 2,000-character tooltip (goal: under 0.5 ms).
void BM_PopupLayout2000(benchmark::State& state) {
  Client& client = TheClient();
  if (!client.app) {
    state.SkipWithError("no OpenGL context on SDL's offscreen driver");
    return;
  }
  TextAreaBuffer text;
  while (text.bytes.size() < 2000) text.Append("A tooltip line with a few words in it. ");
  text.bytes.resize(2000);
  for (auto _ : state) {
    client.popup.SetRichText(text);
    client.popup.SetSize(730, 330, true);
  }
}
BENCHMARK(BM_PopupLayout2000)->Unit(benchmark::kMicrosecond);

// Fills the gallery to 24 item frames, 15 tokens and 10 effect icons and
// opens an item tooltip, once for the program: the benchmark function runs
// several times, and every run must draw the same screen. Null and `error`
// set when something did not load.
Atlas* g_tokenAtlas = nullptr;

Atlas* FillGallery(Client& client, const char** error) {
  static Atlas*& filled = g_tokenAtlas;
  static const char* failure = nullptr;
  static bool done = false;
  *error = failure;
  if (done) return filled;
  done = true;
  Scene* gallery = client.app->gallery;
  Entity* items = gallery->FindEntity("items");
  Entity* effects = gallery->FindEntity("effects");
  for (int i = 8; i < 24; ++i) {
    auto* frame = new ItemFrame(gallery);
    frame->SetPosition({192.0f * (i % 8), 160.0f * (i / 8), 0.0f});
    items->AddChild(frame);
    frame->Start();
  }
  for (int i = 2; i < 10; ++i) {
    Entity* effect = Entity::LoadFromFile(gallery->GetPackage(), "effect.xml", gallery);
    if (effect == nullptr) {
      *error = failure = "effect.xml did not load";
      return nullptr;
    }
    effect->SetPosition({128.0f * i, 0.0f, 0.0f});
    effects->AddChild(effect);
    effect->Start();
  }
  Entity* cards = gallery->FindEntity("cards");
  const Deck* pirate = g_playMaterialDB.findHero("pirate");
  Atlas* atlas = Atlas::Get(gallery->GetPackage(), "pirate_cards");
  if (cards == nullptr || pirate == nullptr || pirate->cards.empty() || atlas == nullptr) {
    *error = failure = "no tokens to show";
    return nullptr;
  }
  for (int i = 2; i < 15; ++i) {
    Entity* card = Entity::LoadFromFile(gallery->GetPackage(), "card.xml", gallery);
    if (card == nullptr) {
      *error = failure = "card.xml did not load";
      return nullptr;
    }
    card->SetPosition({-500.0f + 120.0f * i, 500.0f, 0.0f});
    cards->AddChild(card);
    card->Start();
  }
  int c = 0;
  for (Entity* child : cards->GetChildren()) {
    if (auto* token = dynamic_cast<CardVisual*>(child)) {
      const Card& card = pirate->cards[c++ % pirate->cards.size()];
      token->SetCard(&card, atlas, 2, card.cost + (c % 3) - 1, nullptr, {}, "");
    }
  }
  size_t n = 0;
  for (Entity* child : items->GetChildren()) {
    if (auto* frame = dynamic_cast<ItemFrame*>(child)) {
      const Item& item = g_playMaterialDB.items[n++ % g_playMaterialDB.items.size()];
      frame->SetItem(&item, 2, -1, -1, 1, false, static_cast<int>(n * 4 % 100), true, true);
    }
  }
  for (Entity* child : effects->GetChildren()) {
    if (auto* effect = dynamic_cast<EffectIcon*>(child)) {
      effect->SetEffect(1, &g_playMaterialDB.items[n++ % g_playMaterialDB.items.size()], 2, 3, 2,
                        false, 0);
    }
  }
  auto* first = dynamic_cast<ItemFrame*>(items->GetChildren()[0]);
  for (int i = 0; i < 10; ++i) RunAppFrame(1.0f / 60.0f);
  first->ShowTooltip(client.popup, 0.0f);
  return filled = atlas;
}

// One frame of the filled gallery (goal: frame CPU under 1.5 ms). The time is
// the main thread's CPU time for the frame: building and issuing the draws.
// Mesa's rasteriser threads run the pixels; glFinish after each frame keeps
// their work from piling up into the next frame's time, and is left out of it.
void BM_GalleryFrame(benchmark::State& state) {
  Client& client = TheClient();
  if (!client.app || g_playMaterialDB.items.empty()) {
    state.SkipWithError("no client or no play material");
    return;
  }
  const char* error = nullptr;
  if (FillGallery(client, &error) == nullptr) {
    state.SkipWithError(error);
    return;
  }
  // The popup layout benchmark fills the same popup with its long text: the
  // item's tooltip again, so that every run, in any order, draws one screen.
  Entity* items = client.app->gallery->FindEntity("items");
  auto* first = items ? dynamic_cast<ItemFrame*>(items->GetChildren()[0]) : nullptr;
  if (first == nullptr || first->ShowTooltip(client.popup, 0.0f) == nullptr) {
    state.SkipWithError("the item tooltip did not show");
    return;
  }
  for (auto _ : state) {
    RunAppFrame(1.0f / 60.0f);
    state.PauseTiming();
    glFinish();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GalleryFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// The client goes before the program's static objects (the font backend
// among them) do, while everything it gives back still exists.
int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  if (!bench::RunInterleaved(argc, argv, &reporter, 3)) return 1;
  size_t items = g_playMaterialDB.items.size();
  if (reporter.Has("BM_ItemDescriptions") && items > 0) {
    bench::PrintSummary("widgets: description text of one item (us)", "%.2f",
                        reporter.MedianTime("BM_ItemDescriptions") / static_cast<double>(items),
                        bench::Goal::kAtMost, 20.0);
  }
  if (reporter.Has("BM_PopupLayout2000")) {
    bench::PrintSummary("widgets: popup layout of a 2,000-character tooltip (us)", "%.0f",
                        reporter.MedianTime("BM_PopupLayout2000"), bench::Goal::kAtMost, 500.0);
  }
  if (reporter.Has("BM_GalleryFrame")) {
    bench::PrintSummary("widgets: gallery frame CPU at 1280 x 720, main thread (us)", "%.0f",
                        reporter.MedianCpuTime("BM_GalleryFrame"), bench::Goal::kAtMost, 1500.0);
    bench::PrintSummary("widgets: gallery frame at 1280 x 720, wall time to issue (us)", "%.0f",
                        reporter.MedianTime("BM_GalleryFrame"), bench::Goal::kNone, 0.0);
  }
  if (g_tokenAtlas != nullptr) g_tokenAtlas->Release();
  if (g_client != nullptr) {
    g_client->app.reset();
    if (g_client->target.framebuffer) FreeRenderTarget(&g_client->target);
  }
  benchmark::Shutdown();
  return 0;
}
