// The menu screen: its background load (description, bindings, the word
// list), the CPU time of one of its frames at 1280 x 720 drawn by Mesa under
// SDL's offscreen driver, applying a player data reply of about 100 KB, one
// interface event dispatched by name, and the practice submenu's bot sheet
// and frame.
#include "client/menu/menu_screen.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_summary.h"
#include "bench/client_bench.h"
#include "client/app/corveline_app.h"
#include "client/menu/menu_fullscreen.h"
#include "engine/entity/entity.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/system.h"
#include "engine/platform/threads.h"
#include "engine/platform/window.h"
#include "engine/render/atlas.h"
#include "engine/render/frame_recorder.h"
#include "engine/render/particle_system.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/render_utils.h"
#include "engine/support/json.h"

namespace {

using client_bench::WaitLoaded;
using Client = client_bench::Client<client_bench::App>;

Client* g_client = nullptr;

Client& TheClient() {
  static Client client;
  static bool started = client.Start("menu_bench");
  if (!started) client.app.reset();
  g_client = &client;
  return client;
}

// Nothing stored: the load sends no request and waits for none.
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
  return menu;
}

// From construction to the loaded state (goal: under 300 ms).
void BM_MenuScreenLoad(benchmark::State& state) {
  for (auto _ : state) {
    if (!LoadedMenu(state)) return;
  }
}
BENCHMARK(BM_MenuScreenLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame's update and draw calls on the main thread, on the welcome group
// (goal: under 4 ms).
void BM_MenuScreenFrame(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  for (int i = 0; i < 30; ++i) menu->Update(1.0f / 60.0f);  // past the fade-in
  int frames = 0;
  for (auto _ : state) {
    menu->Update(1.0f / 60.0f);
    // Keeps the driver's queue short, as a swap would.
    if (++frames % 60 == 0) {
      state.PauseTiming();
      glFinish();
      state.ResumeTiming();
    }
  }
  glFinish();
}
BENCHMARK(BM_MenuScreenFrame)->Unit(benchmark::kMicrosecond);

// One frame with the full-screen popup's ladder page (ten entries) over the
// menu and the background mists on (goal: under 4 ms).
void BM_MenuFrameLadderAndMists(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  Json ladder;
  std::string text = "{\"status\":\"success\",\"position\":4,\"ladder\":[";
  for (int i = 1; i <= 25; ++i) {
    if (i > 1) text += ",";
    text += "{\"position\":" + std::to_string(i) + ",\"premium\":" + (i % 3 ? "false" : "true") +
            ",\"displayName\":\"Player number " + std::to_string(i) +
            "\",\"rating\":" + std::to_string(2500 - 10 * i) +
            ",\"winRatio\":" + std::to_string(40 + i) + "}";
  }
  text += "]}";
  if (!ladder.parse(text)) {
    state.SkipWithError("ladder does not parse");
    return;
  }
  for (int i = 0; i < 30; ++i) menu->Update(1.0f / 60.0f);
  menu->Fullscreen().ShowLadder(ladder);
  for (Entity* mist :
       {menu->GetBackground()->FindChild("mist_1"), menu->GetBackground()->FindChild("mist_2"),
        menu->GetBackground()->FindChild("mist_3")}) {
    if (!mist) {
      state.SkipWithError("the menu has no mists");
      return;
    }
    mist->SetVisible(true);
  }
  int frames = 0;
  for (auto _ : state) {
    menu->Update(1.0f / 60.0f);
    if (++frames % 60 == 0) {
      state.PauseTiming();
      glFinish();
      state.ResumeTiming();
    }
  }
  glFinish();
}
BENCHMARK(BM_MenuFrameLadderAndMists)->Unit(benchmark::kMicrosecond);

// The signed-in menu idling with its mists on, frame after frame as the main
// loop makes them (a frame that repeats the last one is not drawn), each
// finished with glFinish so that the renderer's threads are done with it.
// The counter is the process's CPU time, every thread, as a share of one
// core at 60 frames a second (goal: under 25 %).
void BM_SignedInMenuMist(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  int64_t drawn = 0;
  auto frame = [&] {
    FrameRecorder::BeginFrame();
    menu->Update(1.0f / 60.0f);
    drawn += FrameRecorder::EndFrame();
    glFinish();
  };
  frame();  // starts the menu
  menu->SetLayerEnabled(MenuScreen::SceneLayer_AccountBox, false);
  menu->SetLayerEnabled(MenuScreen::SceneLayer_Main, true);
  menu->PushSubmenu(MenuScreen::Submenu_Main);
  std::vector<Entity*> mists;
  for (const char* name : {"mist_1", "mist_2", "mist_3"}) {
    Entity* mist = menu->GetBackground()->FindChild(name);
    if (!mist) {
      state.SkipWithError("the menu has no mists");
      return;
    }
    mist->SetVisible(true);
    mists.push_back(mist);
  }
  for (int i = 0; i < 60; ++i) frame();  // past the fade-in
  int64_t frames = 0;
  drawn = 0;
  double cpu = 0;
  for (auto _ : state) {
    double before = static_cast<double>(PGetProcessCPUTimeNs()) * 1e-9;
    for (int i = 0; i < 60; ++i) frame();
    cpu += static_cast<double>(PGetProcessCPUTimeNs()) * 1e-9 - before;
    frames += 60;
  }
  for (Entity* mist : mists) {
    if (!mist->IsVisible()) state.SkipWithError("a mist was hidden during the run");
  }
  state.counters["core_share"] = cpu / (static_cast<double>(frames) / 60.0);
  state.counters["drawn_share"] = static_cast<double>(drawn) / static_cast<double>(frames);
}
BENCHMARK(BM_SignedInMenuMist)->Unit(benchmark::kMillisecond)->Iterations(5);

// A reply with 1500 owned items and 300 inbox messages: about 100 KB of JSON
// (goal: under 5 ms).
std::string LargeReply() {
  std::string reply =
      "{\"status\":\"success\",\"displayName\":\"Ada\",\"fullAccount\":true,"
      "\"serverTS\":1700000000,\"trackingID\":\"t\",\"playerData\":{\"inventory\":[";
  for (int i = 0; i < 1500; ++i) {
    if (i) reply.append(",");
    reply.append("\"item_with_a_longish_name_").append(std::to_string(i)).append("\"");
  }
  reply.append(
      "],\"ownedExpansions\":[\"exp1\"],\"stats\":{\"gold\":5},\"heroConfigs\":{},"
      "\"lastReadMessageID\":150,\"messages\":[");
  for (int i = 1; i <= 300; ++i) {
    if (i > 1) reply.append(",");
    reply.append("{\"msgID\":").append(std::to_string(i));
    reply.append(",\"subject\":\"Subject of message ").append(std::to_string(i));
    reply.append(
        "\",\"body\":\"A body of some length that the inbox shows in full when it is "
        "opened, with a few more words.\",\"date\":\"2024-01-02T03:04:05\"}");
  }
  reply.append("]}}");
  return reply;
}

void BM_UpdatePlayerData(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  Json reply;
  const std::string text = LargeReply();
  if (!reply.parse(text)) {
    state.SkipWithError("reply does not parse");
    return;
  }
  PSetLogQuiet(true);
  for (auto _ : state) menu->UpdatePlayerData(reply, false);
  PSetLogQuiet(false);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["reply_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_UpdatePlayerData)->Unit(benchmark::kMillisecond);

// One event by name to an action that does nothing (goal: under 1 us).
void BM_DispatchByName(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  for (auto _ : state) menu->ProcessMessage("online_in_complete", "", "main_menu_grp");
}
BENCHMARK(BM_DispatchByName)->Unit(benchmark::kNanosecond);

// Events spread over the whole list whose actions do nothing on a desktop,
// by turns: the lookup among all the names, not one cached row.
void BM_DispatchAmongAllNames(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  static const char* const kNames[] = {"class_unlock",
                                       "solo_in_complete",
                                       "online_in_complete",
                                       "join_left_arrow",
                                       "show_mobile_perk_tooltip",
                                       "watch_ad",
                                       "achievements_button_pressed",
                                       "open_upgrade",
                                       "lootbox_hide_item_tooltip",
                                       "test_appsflyer_purchase"};
  size_t next = 0;
  for (auto _ : state) {
    menu->ProcessMessage(kNames[next], "", "main_menu_grp");
    next = next + 1 == std::size(kNames) ? 0 : next + 1;
  }
}
BENCHMARK(BM_DispatchAmongAllNames)->Unit(benchmark::kNanosecond);

// The practice submenu: the bot sheet, its notice and rewards and the mission
// grid redrawn for the selected stage, as a difficulty arrow does it.
void BM_PracticeBotSheet(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  PSetLogQuiet(true);
  int step = 0;
  for (auto _ : state) menu->GetSoloPlay().ChangeDifficulty(++step % 2 ? 1 : -1);
  PSetLogQuiet(false);
}
BENCHMARK(BM_PracticeBotSheet)->Unit(benchmark::kMicrosecond);

// One frame with the practice submenu shown (goal: under 4 ms, as the menu's).
void BM_PracticeFrame(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  for (int i = 0; i < 30; ++i) menu->Update(1.0f / 60.0f);
  // As after a sign-in: the main layer in place of the account box.
  menu->SetLayerEnabled(MenuScreen::SceneLayer_AccountBox, false);
  menu->SetLayerEnabled(MenuScreen::SceneLayer_Main, true);
  menu->PushSubmenu(MenuScreen::Submenu_Main);
  menu->PushSubmenu(MenuScreen::Submenu_Practice);
  for (int i = 0; i < 30; ++i) menu->Update(1.0f / 60.0f);
  if (!menu->FindEntity("solo_play_screen")->IsVisible()) {
    state.SkipWithError("the practice submenu is not shown");
    return;
  }
  int frames = 0;
  for (auto _ : state) {
    menu->Update(1.0f / 60.0f);
    if (++frames % 60 == 0) {
      state.PauseTiming();
      glFinish();
      state.ResumeTiming();
    }
  }
  glFinish();
}
BENCHMARK(BM_PracticeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// The client goes while the driver still exists: the OpenGL library's own
// exit handlers run before a function's static objects are destroyed.
int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  if (!bench::RunInterleaved(argc, argv, &reporter, 3)) return 1;
  if (reporter.Has("BM_MenuScreenLoad")) {
    bench::PrintSummary("menu: load of the menu screen (ms)", "%.0f",
                        reporter.MedianTime("BM_MenuScreenLoad"), bench::Goal::kAtMost, 300.0);
  }
  if (reporter.Has("BM_SignedInMenuMist")) {
    bench::PrintSummary("menu: signed-in menu with mists, all threads (% of a core)", "%.1f",
                        100.0 * reporter.MedianCounter("BM_SignedInMenuMist", "core_share"),
                        bench::Goal::kAtMost, 25.0);
  }
  if (g_client != nullptr) {
    g_client->app.reset();
    if (g_client->target.framebuffer) FreeRenderTarget(&g_client->target);
  }
  benchmark::Shutdown();
  return 0;
}
