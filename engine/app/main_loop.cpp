// Start-up, the main loop and the frame, over the one application object.
#include "engine/app/main_loop.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/app/frame_pacer.h"
#include "engine/app/pellux_app.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/process.h"
#include "engine/platform/system.h"
#include "engine/platform/threads.h"
#include "engine/platform/window.h"
#include "engine/render/atlas.h"
#include "engine/render/frame_recorder.h"
#include "engine/render/opengl.h"
#include "engine/render/screenshot.h"
#include "engine/sound/sound.h"
#include "engine/support/http_request.h"

namespace {

// The window layer's view of the application.
class AppWindowClient final : public PWindowClient {
 public:
  const char* GetWindowTitle() override { return g_app->GetName(); }
  int32_t GetWindowMode() override { return g_app->GetWindowMode(); }
  int32_t GetSupportedOrientations() override { return g_app->GetSupportedOrientations(); }
  void ValidateWindowSize(float size[2], int32_t* mode) override {
    g_app->ValidateWindowSize(size, mode);
  }
  void SetWindowSize(uint32_t width, uint32_t height, int32_t mode) override {
    g_app->SetWindowSize(width, height, mode);
  }
  void GetMinimumWindowSize(int32_t* width, int32_t* height) override {
    g_app->GetMinimumWindowSize(width, height);
  }
  bool CloseRequested() override { return g_app->CloseRequested(); }
  void InitOpenGL() override { PelluxInitOpenGL(); }
  bool IsGLDebugRequested() override { return g_app->GetCommandLine().GetInt("DebugGL", 0) == 1; }
  void EnableGLDebug() override { PelluxEnableOpenGLDebug(true); }
  void CursorButtonPressed(uint64_t id, float x, float y, int32_t button) override {
    g_app->CursorButtonPressed(id, x, y, button);
  }
  void CursorMoved(uint64_t id, float x, float y, bool touch) override {
    g_app->CursorMoved(id, x, y, touch);
  }
  void CursorButtonReleased(uint64_t id, float x, float y, int32_t button) override {
    g_app->CursorButtonReleased(id, x, y, button);
  }
  void CursorWheelMoved(float x, float y, float notches) override {
    g_app->CursorWheelMoved(x, y, notches);
  }
  void CursorLeft(uint64_t id) override { g_app->CursorLeft(id); }
  void TextEntered(const char* utf8) override { g_app->TextEntered(utf8); }
  void TextPasted(const char* text) override { g_app->TextPasted(text); }
  void KeyPressed(int32_t key) override { g_app->KeyPressed(key); }
  void KeyReleased(int32_t key) override { g_app->KeyReleased(key); }
  void ActivationChanged(bool active) override { g_app->ActivationChanged(active); }
};

AppWindowClient g_windowClient;

// PELLUX_EXIT_AFTER_FRAMES=N ends the loop after the Nth presented frame, as
// a closed window would; start-up measurements use it. 0 or unset: no limit.
int64_t FrameLimit() {
  const char* text = PGetEnvironment("PELLUX_EXIT_AFTER_FRAMES");
  return text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
}

// PELLUX_SCREENSHOT=<png> saves the loop's last frame there (the frame limit's
// or the one after the window closed), for looking at a run afterwards.
void SaveLastFrame() {
  const char* path = PGetEnvironment("PELLUX_SCREENSHOT");
  if (path == nullptr || *path == '\0') return;
  int32_t width = static_cast<int32_t>(g_app->GetWindowWidth());
  int32_t height = static_cast<int32_t>(g_app->GetWindowHeight());
  if (SaveFramePNG(path, width, height)) PLog("Saved the last frame to '%s'.", path);
}

// With a frame limit the loop also reports what its frames cost in CPU time,
// of the whole process and of the main thread, from the end of the first tenth
// of the frames (so that start-up is left out) to the last. Benchmarks read it.
class FrameCost {
 public:
  explicit FrameCost(int64_t limit) : m_from(limit / 10 > 0 ? limit / 10 : 1), m_limit(limit) {}

  void FrameEnded(int64_t frame) {
    if (frame != m_from) return;
    m_processFrom = PGetProcessCPUTimeNs();
    m_threadFrom = PGetThreadCPUTimeNs();
    m_wallFrom = PGetTimeNs();
  }

  void Report() const {
    const int64_t frames = m_limit - m_from;
    if (frames <= 0) return;
    const double process = static_cast<double>(PGetProcessCPUTimeNs() - m_processFrom) / 1e6;
    const double thread = static_cast<double>(PGetThreadCPUTimeNs() - m_threadFrom) / 1e6;
    const double wall = static_cast<double>(PGetTimeNs() - m_wallFrom) / 1e6;
    PLog(
        "Frame CPU time over the last %lld frames (%.2f s): %.4f ms per frame, %.4f ms of them "
        "on the main thread, %.1f %% of one core.",
        static_cast<long long>(frames), wall / 1e3, process / frames, thread / frames,
        wall > 0 ? 100.0 * process / wall : 0.0);
  }

 private:
  int64_t m_from;
  int64_t m_limit;
  uint64_t m_processFrom = 0;
  uint64_t m_threadFrom = 0;
  uint64_t m_wallFrom = 0;
};

}  // namespace

int RunApp(PelluxApp* app) {
  g_app = app;
  PRun();
  const int exitCode = g_app->GetExitCode();
  // The teardown still has the OpenGL context, so it can release what it owns.
  delete g_app;
  g_app = nullptr;
  PDestroyMainWindow();
  return exitCode;
}

void PRun() {
  PInitialize();
  PMainLoop();
}

// Saves write "<name>.tmp" and rename it over the file; one that an ended
// process left behind is half written and goes. Pack downloads
// ("<pack>.pak.tmp") are resumed by the updater and stay.
static void RemoveInterruptedSaves() {
  const char* folder = PGetUserFolder();
  if (folder == nullptr || *folder == '\0') return;
  std::vector<std::string> names;
  PListFolder((std::string(folder) + "*.tmp").c_str(), &names);
  for (const std::string& name : names) {
    if (name.size() >= 8 && name.compare(name.size() - 8, 8, ".pak.tmp") == 0) continue;
    if (PFileExists(name.c_str()) != 1) continue;
    if (PDeleteFile(name.c_str())) {
      PLog("Removed '%s', left by an interrupted save.", name.c_str());
    } else {
      PLOG_WARNING("Cannot remove '%s', left by an interrupted save.", name.c_str());
    }
  }
}

void PInitialize() {
  PInitArguments();
  PIgnoreBrokenPipe();
  PWatchEndSignals();
  PInitPaths();
  RemoveInterruptedSaves();
  g_app->LoadPrefs();
  g_app->ConnectEngine();
  PQueryOSName();
}

void PInitPaths() {
  // PELLUX_INSTALL_FOLDER replaces the data folder beside the executable
  // (tests and development runs).
  if (const char* folder = PGetEnvironment("PELLUX_INSTALL_FOLDER")) {
    PSetInstallFolder(folder);
  } else {
    std::string executableFolder = PGetExecutableFolder();
    bool slash = !executableFolder.empty() && executableFolder.back() == '/';
    PCHECK(slash);
    PSetInstallFolder((executableFolder + "data/").c_str());
  }
  g_app->PreInit();
  std::string userFolder = PDefaultUserFolder(g_app->GetUserFolderName());
  if (!PSetUserFolder(userFolder.c_str())) {
    PLOG_ERROR("Cannot create the user folder '%s'.", userFolder.c_str());
  }
}

void PMainLoop() {
  PCreateMainWindow(&g_windowClient);
  bool running = true;
  uint64_t previousFrame = 0;
  PSetMainThreadID(PGetCurrentThreadID());
  int64_t frameLimit = FrameLimit();
  int64_t frames = 0;
  FramePacer pacer(GetGLFeatures().vsync, PGetDisplayRefreshRate());
  FrameCost cost(frameLimit);
  while (running) {
    running = PPumpWindowEvents();
    if (const char* signal = PTakeEndSignal(); signal != nullptr && running) {
      PLog("Ending on %s, as a closed window would.", signal);
      running = false;
    }
    if (!g_app->IsInitialized()) g_app->Initialize();
    uint64_t now = PGetTimeNs();
    float seconds =
        previousFrame == 0 ? 0.0f : static_cast<float>(PGetTimeDiff(previousFrame, now));
    previousFrame = now;
    // A frame that repeats the one on screen is neither drawn nor swapped;
    // the last frame is always drawn, for its screenshot.
    bool last = !running || frames + 1 == frameLimit;
    if (PTakeWindowExposed() || last) FrameRecorder::Invalidate();
    FrameRecorder::BeginFrame();
    RunAppFrame(seconds);
    bool changed = FrameRecorder::EndFrame();
    if (last) SaveLastFrame();
    if (changed) PSwapMainWindow();
    uint64_t nextFrame =
        changed ? pacer.AfterSwap(PGetTimeNs()) : pacer.AfterSkippedSwap(PGetTimeNs());
    cost.FrameEnded(++frames);
    if (frames == frameLimit) {
      PLog("Frame limit of %lld frames reached.", static_cast<long long>(frameLimit));
      cost.Report();
      running = false;
    }
    if (running && nextFrame != 0) PSleepUntil(nextFrame);
  }
  g_app->Shutdown();
}

void RunAppFrame(float seconds) {
  HTTPRequest::Poll();
  g_app->Update(seconds);
  Atlas::UploadPendingPages();
  g_app->UpdateCursors();
  Sound::RunFrame();
}

void PelluxApp::Quit() {
  Shutdown();
  PExitProcess(0);
}

void PelluxApp::SetFullscreen(bool fullscreen) { PSetFullscreen(fullscreen); }
