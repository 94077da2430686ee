// The loading screen: its background load (description, picture decode and
// upload, tip) and the CPU time of one of its frames at 1280 x 720, drawn by
// Mesa under SDL's offscreen driver into a frame buffer of that size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "client/app/corveline_app.h"
#include "client/app/loading_screen.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/system.h"
#include "engine/platform/threads.h"
#include "engine/platform/window.h"
#include "engine/render/atlas.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/render_utils.h"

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
    root =
        std::filesystem::temp_directory_path() / ("client_bench_" + std::to_string(getpid())) / "";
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
    app->ConnectEngine();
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

// From construction to the loaded state (goal: under 100 ms).
void BM_LoadingScreenLoad(benchmark::State& state) {
  if (!TheClient().app) {
    state.SkipWithError("no OpenGL context on SDL's offscreen driver");
    return;
  }
  for (auto _ : state) {
    auto screen = std::make_unique<LoadingScreen>("berserker", true);
    WaitLoaded(screen.get());
    if (screen->GetLoadState() != Scene::LoadState_Loaded) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadingScreenLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame's update and draw calls on the main thread (goal: under 1 ms).
void BM_LoadingScreenFrame(benchmark::State& state) {
  if (!TheClient().app) {
    state.SkipWithError("no OpenGL context on SDL's offscreen driver");
    return;
  }
  LoadingScreen screen(nullptr, true);
  WaitLoaded(&screen);
  for (int i = 0; i < 30; ++i) screen.Update(1.0f / 60.0f);  // past the fade-in
  for (auto _ : state) {
    screen.Update(1.0f / 60.0f);
  }
  glFinish();
}
BENCHMARK(BM_LoadingScreenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
