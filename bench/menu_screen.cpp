// The menu screen: its background load (description, bindings, the word
// list), the CPU time of one of its frames at 1280 x 720 drawn by Mesa under
// SDL's offscreen driver, applying a player data reply of about 100 KB, and
// one interface event dispatched by name.
#include "client/menu/menu_screen.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "client/app/corveline_app.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/system.h"
#include "engine/platform/threads.h"
#include "engine/platform/window.h"
#include "engine/render/atlas.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/render_utils.h"
#include "engine/support/json.h"

namespace {

class BenchWindowClient : public PWindowClient {
 public:
  const char* GetWindowTitle() override { return "bench"; }
  int32_t GetWindowMode() override { return 0; }
  int32_t GetSupportedOrientations() override { return 12; }
  void ValidateWindowSize(float size[2], int32_t* mode) override {
    size[0] = 1280;
    size[1] = 720;
    *mode = 0;
  }
  void SetWindowSize(uint32_t, uint32_t, int32_t) override {}
  void InitOpenGL() override { PelluxInitOpenGL(); }
  bool IsGLDebugRequested() override { return false; }
  void EnableGLDebug() override {}
  void CursorButtonPressed(uint64_t, float, float, int32_t) override {}
  void CursorMoved(uint64_t, float, float, bool) override {}
  void CursorButtonReleased(uint64_t, float, float, int32_t) override {}
  void CursorWheelMoved(float, float, float) override {}
  void TextEntered(const char*) override {}
  void TextPasted(const char*) override {}
  void KeyPressed(int32_t) override {}
  void KeyReleased(int32_t) override {}
  void ActivationChanged(bool) override {}
};

class BenchApp : public CorvelineApp {
 public:
  void DrawInto(uint32_t framebuffer) { m_defaultFramebuffer = framebuffer; }
};

// The application over the built packages, started once for the program.
struct Client {
  BenchWindowClient window;
  std::unique_ptr<BenchApp> app;
  RenderTarget target;
  std::string root;

  bool Start() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    root = std::filesystem::temp_directory_path() / ("menu_bench_" + std::to_string(getpid())) / "";
    std::filesystem::create_directories(root + "data");
    for (const char* pak : {"base.pak", "game.pak", "client.pak"}) {
      std::filesystem::copy_file(std::string(PELLUX_DATA_FOLDER) + "/" + pak, root + "data/" + pak);
    }
    PSetInstallFolder((root + "data/").c_str());
    if (!PSetUserFolder((root + "user/").c_str())) return false;
    PSetArguments({"corveline", "NoSteam=1", "Mode=dev"});
    app = std::make_unique<BenchApp>();
    g_app = app.get();
    PSetMainThreadID(PGetCurrentThreadID());
    app->PreInit();
    PCreateMainWindow(&window);
    if (!PHasMainWindow()) return false;
    app->SetWindowSize(1280, 720, 0);
    app->Initialize();
    if (!AllocRenderTarget(&target, 1280, 720, true)) return false;
    app->DrawInto(target.framebuffer);
    return true;
  }
};

Client& TheClient() {
  static Client client;
  static bool started = client.Start();
  if (!started) client.app.reset();
  return client;
}

void WaitLoaded(Scene* scene) {
  while (scene->GetLoadState() == Scene::LoadState_Loading) {
    Atlas::UploadPendingPages();
    PSleep(0);
  }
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

}  // namespace

BENCHMARK_MAIN();
