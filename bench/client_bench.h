// What the client benchmarks share: the application over the built packages
// (copied into a folder of the program's own), on SDL's offscreen driver,
// drawing into a 1280 x 720 frame buffer.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "bench/temp_folder.h"
#include "client/app/corveline_app.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/system.h"
#include "engine/platform/threads.h"
#include "engine/platform/window.h"
#include "engine/render/atlas.h"
#include "engine/render/opengl.h"
#include "engine/render/render_utils.h"
#include "engine/render/scene.h"

namespace client_bench {

class WindowClient : public PWindowClient {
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

// The client drawing into the benchmark's frame buffer instead of the window.
class App : public CorvelineApp {
 public:
  void DrawInto(uint32_t framebuffer) { m_defaultFramebuffer = framebuffer; }
};

// The application of type AppType (an App), started once for the program.
template <class AppType>
struct Client {
  // First, so that it goes last: after the application that writes into it.
  bench::TempFolder folder;
  WindowClient window;
  std::unique_ptr<AppType> app;
  RenderTarget target;
  std::string root;

  // `name` names the program's folder under the temporary folder.
  bool Start(const char* name) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!folder.Make(name)) return false;
    root = folder.path();
    std::error_code error;
    std::filesystem::create_directories(root + "data", error);
    for (const char* pak : {"base.pak", "game.pak", "client.pak"}) {
      if (error) return false;
      std::filesystem::copy_file(std::string(PELLUX_DATA_FOLDER) + "/" + pak, root + "data/" + pak,
                                 error);
    }
    if (error) return false;
    PSetInstallFolder((root + "data/").c_str());
    if (!PSetUserFolder((root + "user/").c_str())) return false;
    PSetArguments({"corveline", "NoSteam=1", "Mode=dev"});
    app = std::make_unique<AppType>();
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
    // The application goes before the process-wide registries that it
    // filled while starting: those were made after this object, so they
    // would be destroyed first.
    s_started = this;
    std::atexit([] {
      if (s_started == nullptr) return;
      s_started->app.reset();
      s_started->folder.Remove();
    });
    return true;
  }

 private:
  inline static Client* s_started = nullptr;
};

// Waits as the client's main loop does: one upload of queued pages a frame,
// frames at 60 a second.
inline void WaitLoaded(Scene* scene) {
  constexpr uint64_t kFrameNs = 1000000000ull / 60;
  uint64_t next = PGetTimeNs();
  while (scene->GetLoadState() == Scene::LoadState_Loading) {
    Atlas::UploadPendingPages();
    next += kFrameNs;
    PSleepUntil(next);
  }
}

}  // namespace client_bench
