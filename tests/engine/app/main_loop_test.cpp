// Start-up, the main loop, the frame and the teardown, run for real on SDL's
// offscreen video driver with a test application that records its calls.
// Input is injected as SDL events from inside the application's frames.
#include "engine/app/main_loop.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/app/pellux_app.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "engine/platform/process.h"
#include "engine/platform/threads.h"
#include "engine/platform/window.h"
#include "engine/render/scene.h"
#include "tests/support/test_folders.h"

namespace {

// Outlives the application object, which RunApp deletes.
std::vector<std::string> g_calls;

// Records the engine's calls in g_calls and lets a test act from inside them through the function
// members. RunApp deletes the object it is given, so a test copies what it needs into its own
// variables before the run ends.
class TestApp : public PelluxApp {
 public:
  // Runs in every frame with the frame's number (from 1).
  std::function<void(TestApp& app, int frame)> onFrame;
  std::function<void(TestApp& app)> onPreInit;
  // Initialize calls the base only from this call on.
  int initializeBaseFromCall = 1;
  std::vector<float> frameTimes;
  // Zeros leave the size undecided, and the window then gets the default one that DefaultSize
  // computes.
  float preferredSize[2] = {0.0f, 0.0f};
  bool closeAgreed = false;

  // The entry tells whether g_app still points here during destruction. A plain "~TestApp" in an
  // expected list therefore also checks that g_app is cleared after the delete and not before it.
  ~TestApp() override { g_calls.push_back(g_app == this ? "~TestApp" : "~TestApp without g_app"); }
  void PreInit() override {
    PelluxApp::PreInit();
    g_calls.push_back("PreInit");
    if (onPreInit) onPreInit(*this);
  }
  void Initialize() override {
    g_calls.push_back("Initialize");
    // Calls count from 1. With a limit of 3 the first two skip the base, so the application stays
    // uninitialized and the loop has to call again.
    if (++m_initializeCalls >= initializeBaseFromCall) {
      if (onBeforeBaseInitialize) onBeforeBaseInitialize(*this);
      PelluxApp::Initialize();
      if (onAfterBaseInitialize) onAfterBaseInitialize(*this);
    }
  }
  void Update(float seconds) override {
    g_calls.push_back("Update");
    frameTimes.push_back(seconds);
    ++m_frame;
    if (onFrame) onFrame(*this, m_frame);
    // A test that forgot to end stops here rather than hanging.
    if (m_frame == 500) PushQuit();
  }
  void UpdateCursors() override {
    g_calls.push_back("UpdateCursors");
    PelluxApp::UpdateCursors();
  }
  void SetWindowSize(uint32_t width, uint32_t height, int32_t mode) override {
    g_calls.push_back("SetWindowSize " + std::to_string(width) + "x" + std::to_string(height) +
                      " mode " + std::to_string(mode));
    PelluxApp::SetWindowSize(width, height, mode);
  }
  void ValidateWindowSize(float size[2], int32_t* mode) override {
    // Only a size that is still undecided is filled in, so a size the engine has already chosen,
    // such as the screen's for fullscreen, passes through unchanged.
    if (size[0] == 0.0f && size[1] == 0.0f) {
      size[0] = preferredSize[0];
      size[1] = preferredSize[1];
    }
  }
  void Shutdown() override { g_calls.push_back("Shutdown"); }
  bool CloseRequested() override {
    g_calls.push_back("CloseRequested");
    return closeAgreed;
  }
  const char* GetName() override { return "Pellux Test"; }
  const char* GetUserFolderName() override { return "pellux_test"; }
  const uint8_t* GetPackageKey(int32_t* length) override {
    // Static storage keeps the bytes alive after the return, since the caller receives just a
    // pointer.
    static const uint8_t key[16] = {};
    *length = 16;
    return key;
  }

  // The event is merely queued here. The next pass reads it and still runs its frame, so a quit
  // pushed in frame 3 gives four updates.
  static void PushQuit() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
  }

  // These two run right around the base Initialize, so a test can set up GL state before the
  // engine does and inspect it straight afterwards.
  std::function<void(TestApp& app)> onBeforeBaseInitialize;
  std::function<void(TestApp& app)> onAfterBaseInitialize;

 private:
  int m_initializeCalls = 0;
  int m_frame = 0;
};

void PushMotion(int x, int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = x;
  event.motion.y = y;
  SDL_PushEvent(&event);
}

void PushButton(uint32_t type, int x, int y) {
  SDL_Event event{};
  event.type = type;
  event.button.button = SDL_BUTTON_LEFT;
  event.button.x = x;
  event.button.y = y;
  SDL_PushEvent(&event);
}

void PushKey(uint32_t type, SDL_Keycode key, uint16_t mods) {
  SDL_Event event{};
  event.type = type;
  event.key.keysym.sym = key;
  event.key.keysym.mod = mods;
  SDL_PushEvent(&event);
}

// The size of a fullscreen window, and of a 1280 x 960 one fitted to the screen.
std::string ScreenSize() {
  int32_t width = 0, height = 0;
  PGetScreenSize(&width, &height);
  return std::to_string(width) + "x" + std::to_string(height);
}
// Shrinks 1280 x 960 to the screen with its proportions kept, width first and then height from the
// already shrunk values. On a 1920 x 900 screen the width fits, the height becomes 900 and the
// width 1280 * 900 / 960 = 1200. Each side is computed from the old value of the other, so the
// order of the assignments matters.
std::string DefaultSize() {
  int32_t width = 0, height = 0;
  PGetScreenSize(&width, &height);
  float w = 1280, h = 960;
  if (w > width) {
    h = h * width / w;
    w = static_cast<float>(width);
  }
  if (h > height) {
    w = w * height / h;
    h = static_cast<float>(height);
  }
  return std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h));
}

std::vector<std::string> Without(const std::vector<std::string>& calls, const std::string& name) {
  std::vector<std::string> kept;
  for (const std::string& call : calls) {
    if (call != name) kept.push_back(call);
  }
  return kept;
}

// Gives each test a folder tree of its own for the install and user data, pointed to by
// environment variables that must be set before RunApp reads them.
class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    m_root = MakeTempFolder();
    m_install = m_root + "install/";
    // The base package may be a plain folder. It has to exist, because a run without it ends
    // before the first frame.
    WriteFile(m_install + "base.pak/readme.txt", "base package\n");
    // The last part is the name that TestApp::GetUserFolderName returns. The folder itself is not
    // created here, so a test can check when the engine does it.
    m_userFolder = m_root + "home/pellux_test/";
    setenv("PELLUX_INSTALL_FOLDER", m_install.c_str(), 1);
    setenv("XDG_DATA_HOME", (m_root + "home").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    m_app = new TestApp();
  }
  void TearDown() override {
    unsetenv("PELLUX_INSTALL_FOLDER");
    unsetenv("XDG_DATA_HOME");
    RemoveTree(m_root);
  }

  // Runs the application; it is deleted afterwards.
  void Run() {
    RunApp(m_app);
    // RunApp has deleted the object, so the pointer is cleared; the signal test relies on the null
    // to know that it needs a new application.
    m_app = nullptr;
    EXPECT_EQ(g_app, nullptr);
    EXPECT_FALSE(PHasMainWindow());
  }

  std::string m_root, m_install, m_userFolder;
  TestApp* m_app = nullptr;
};

TEST_F(MainLoopTest, StartUpFramesAndTeardownRunInOrder) {
  std::string userFolder = m_userFolder;
  std::string install = m_install;
  m_app->onPreInit = [&](TestApp& app) {
    // The install folder is known; the user folder does not exist yet.
    EXPECT_STREQ(PGetInstallFolder(), install.c_str());
    struct stat info;
    EXPECT_NE(stat(userFolder.c_str(), &info), 0);
  };
  m_app->onFrame = [](TestApp& app, int frame) {
    EXPECT_TRUE(app.IsInitialized());
    EXPECT_NE(app.GetBasePackage(), nullptr);
    EXPECT_EQ(PGetMainThreadID(), PGetCurrentThreadID());
    if (frame == 3) TestApp::PushQuit();
  };
  Run();
  // The pass that sees the quit message still runs its frame.
  const std::vector<std::string> expected = {
      "PreInit",       "SetWindowSize " + DefaultSize() + " mode 0",
      "Initialize",    "Update",
      "UpdateCursors", "Update",
      "UpdateCursors", "Update",
      "UpdateCursors", "Update",
      "UpdateCursors", "Shutdown",
      "~TestApp"};
  EXPECT_EQ(g_calls, expected);

  struct stat info;
  ASSERT_EQ(stat(m_userFolder.c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type. Only the owner may enter the user
  // folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_STREQ(PGetUserFolder(), m_userFolder.c_str());
}

TEST_F(MainLoopTest, TheCloseButtonEndsTheLoopOnlyWhenTheApplicationAgrees) {
  m_app->onFrame = [](TestApp& app, int frame) {
    // The close from frame 2 is put to the application at the start of pass 3, before that pass's
    // Update sets closeAgreed, so the answer is still no. The one from frame 4 is agreed to, and
    // pass 5 runs its Update before the shutdown.
    if (frame == 2 || frame == 4) {
      SDL_Event close{};
      close.type = SDL_WINDOWEVENT;
      close.window.event = SDL_WINDOWEVENT_CLOSE;
      SDL_PushEvent(&close);
    }
    // Asked the first time, the application kept running; now it agrees.
    if (frame == 3) app.closeAgreed = true;
  };
  Run();
  std::vector<std::string> calls;
  for (const std::string& call : g_calls) {
    if (call == "Update" || call == "CloseRequested" || call == "Shutdown") calls.push_back(call);
  }
  const std::vector<std::string> expected = {"Update", "Update", "CloseRequested", "Update",
                                             "Update", "CloseRequested", "Update", "Shutdown"};
  EXPECT_EQ(calls, expected);
}

// A logout's SIGTERM, a closed terminal's SIGHUP and Ctrl+C end the loop the
// way an agreed close does, without asking the application: the pass that
// sees the signal runs its frame, then the teardown.
TEST_F(MainLoopTest, AnEndSignalEndsTheLoopWithoutAskingTheApplication) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    g_calls.clear();
    // The first round uses the application from SetUp. Each run deletes its own, so the later
    // rounds need a new one.
    if (m_app == nullptr) m_app = new TestApp();
    m_app->onFrame = [signal](TestApp&, int frame) {
      // raise returns after the handler has run, so the signal is already noted when frame 2 ends.
      // The next pass sees it, which gives three updates in all.
      if (frame == 2) raise(signal);
    };
    Run();
    const std::vector<std::string> expected = {"Update", "Update", "Update", "Shutdown",
                                               "~TestApp"};
    std::vector<std::string> calls;
    for (const std::string& call : g_calls) {
      if (call == "Update" || call == "CloseRequested" || call == "Shutdown" || call == "~TestApp")
        calls.push_back(call);
    }
    EXPECT_EQ(calls, expected);
    // Taken once: the next run is not ended by it.
    EXPECT_EQ(PTakeEndSignal(), nullptr);
  }
}

TEST_F(MainLoopTest, PreferencesLoadAfterPreInit) {
  WriteFile(m_userFolder + "prefs.xml", "<prefs>\n\t<probe>loaded</probe>\n</prefs>\n");
  // The file is already on disk at this point, so the default answer shows that it has not been
  // read yet.
  m_app->onPreInit = [](TestApp& app) { EXPECT_EQ(app.GetPref("probe", "unset"), "unset"); };
  m_app->onFrame = [](TestApp& app, int frame) {
    EXPECT_EQ(app.GetPref("probe", "unset"), "loaded");
    TestApp::PushQuit();
  };
  Run();
}

// What an interrupted save left goes before anything reads the folder; a
// pack download is resumed later and stays.
TEST_F(MainLoopTest, InterruptedSavesAreRemovedAtTheStart) {
  WriteFile(m_userFolder + "prefs.xml", "<prefs>\n\t<probe>kept</probe>\n</prefs>\n");
  for (const char* name : {"prefs.xml.tmp", "hero_config_0.json.tmp", "report_1.txt.tmp"}) {
    WriteFile(m_userFolder + name, "half");
  }
  // This name ends in .tmp like the others, so the cleanup cannot go by the ending alone.
  WriteFile(m_userFolder + "game.pak.tmp", "partial pack");
  std::string probe;
  m_app->onFrame = [&probe](TestApp& app, int) {
    // Read through the application while it lives; it shows that the real prefs.xml survived the
    // removal of its half-written neighbour.
    probe = app.GetPref("probe", "unset");
    TestApp::PushQuit();
  };
  Run();
  for (const char* name : {"prefs.xml.tmp", "hero_config_0.json.tmp", "report_1.txt.tmp"}) {
    struct stat info;
    EXPECT_NE(stat((m_userFolder + name).c_str(), &info), 0) << name;
  }
  struct stat info;
  EXPECT_EQ(stat((m_userFolder + "game.pak.tmp").c_str(), &info), 0);
  EXPECT_EQ(probe, "kept");
}

TEST_F(MainLoopTest, TheFirstFrameTimeIsZeroAndLaterOnesWholeMicroseconds) {
  std::vector<float> times;
  m_app->onFrame = [&](TestApp& app, int frame) {
    if (frame == 5) {
      // Update stores its time before it calls this hook, so the copy taken in frame 5 holds five
      // entries.
      times = app.frameTimes;
      TestApp::PushQuit();
    }
    // The sleep gives every frame after the first a known lower bound of 2 ms, which the checks
    // below use.
    PSleep(2);
  };
  Run();
  ASSERT_EQ(times.size(), 5u);
  EXPECT_EQ(times[0], 0.0f);
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i], 0.002f);
    EXPECT_LT(times[i], 1.0f);
    double microseconds = static_cast<double>(times[i]) * 1e6;
    // The tolerance covers the rounding of a float: near 0.002 seconds neighbouring values lie
    // about 0.0002 microseconds apart, far below the 0.01 allowed.
    EXPECT_NEAR(microseconds, std::round(microseconds), 0.01);
  }
}

TEST_F(MainLoopTest, InitializeRepeatsEveryPassUntilItIsDone) {
  m_app->initializeBaseFromCall = 3;
  m_app->onFrame = [](TestApp& app, int frame) {
    // Initialize runs ahead of Update in the same pass, so the third call already counts for frame
    // 3. Frames 4 and 5 follow without another call.
    EXPECT_EQ(app.IsInitialized(), frame >= 3) << "frame " << frame;
    if (frame == 4) TestApp::PushQuit();
  };
  Run();
  const std::vector<std::string> expected = {
      "PreInit",    "SetWindowSize " + DefaultSize() + " mode 0",
      "Initialize", "Update",
      "Initialize", "Update",
      "Initialize", "Update",
      "Update",     "Update",
      "Shutdown",   "~TestApp"};
  EXPECT_EQ(Without(g_calls, "UpdateCursors"), expected);
}

TEST_F(MainLoopTest, AQuitInTheMiddleOfABatchEndsThatPass) {
  int frames = 0;
  float seenX = -1;
  m_app->onFrame = [&](TestApp& app, int frame) {
    frames = frame;
    // All three events wait for pass 3, which stops reading at the quit. The cursor must therefore
    // be at 5 and not at 7.
    if (frame == 2) {
      PushMotion(5, 5);
      TestApp::PushQuit();
      PushMotion(7, 7);
    }
    // The two negative values tell failures apart: -2 means that frame 3 had no cursor, -1 that
    // frame 3 did not run.
    if (frame == 3) seenX = app.FindCursor(1) != nullptr ? app.FindCursor(1)->x : -2.0f;
  };
  Run();
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(seenX, 5.0f);
  // The last entry is the destructor's, so the shutdown is the one before it.
  EXPECT_EQ(g_calls.end()[-2], "Shutdown");
}

using GenFramebuffers = void (*)(GLsizei, GLuint*);
using BindFramebuffer = void (*)(GLenum, GLuint);

TEST_F(MainLoopTest, InitGLStateSetsTheEngineDefaults) {
  GLuint framebuffer = 0;
  m_app->onBeforeBaseInitialize = [&](TestApp& app) {
    // Everything the engine sets, set otherwise first; and a framebuffer
    // bound that the engine must take as the default one.
    glClearColor(0.5f, 0.25f, 1.0f, 0.0f);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    // The framebuffer functions are looked up at run time, which needs a current GL context; by
    // the time Initialize is called there is one.
    auto gen = reinterpret_cast<GenFramebuffers>(PGetGLProcAddress("glGenFramebuffers"));
    auto bind = reinterpret_cast<BindFramebuffer>(PGetGLProcAddress("glBindFramebuffer"));
    ASSERT_NE(gen, nullptr);
    gen(1, &framebuffer);
    bind(GL_FRAMEBUFFER, framebuffer);
  };
  m_app->onAfterBaseInitialize = [&](TestApp& app) {
    // GL does not hand out 0 as a new framebuffer name, so a 0 here would mean that the earlier
    // hook did not get that far.
    EXPECT_NE(framebuffer, 0u);
    EXPECT_EQ(app.GetDefaultFramebuffer(), framebuffer);
    // The stored clear colour lies between 0 and 1, so a remaining -1 would show that the query
    // wrote nothing.
    GLfloat clear[4] = {-1, -1, -1, -1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.0f);
    EXPECT_EQ(clear[1], 0.0f);
    EXPECT_EQ(clear[2], 0.0f);
    EXPECT_EQ(clear[3], 1.0f);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint value = 0;
    glGetIntegerv(GL_BLEND_SRC, &value);
    // Together with the destination factor below this is blending for premultiplied alpha: the
    // source colour is added as it is, and what lies under it is scaled by one minus the source
    // alpha.
    EXPECT_EQ(value, GL_ONE);
    glGetIntegerv(GL_BLEND_DST, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
    glGetIntegerv(GL_PACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 1);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 1);
    auto bind = reinterpret_cast<BindFramebuffer>(PGetGLProcAddress("glBindFramebuffer"));
    // Binds the window's own framebuffer again, since the one made for this test has nothing
    // attached to draw into.
    bind(GL_FRAMEBUFFER, 0);
  };
  m_app->onFrame = [](TestApp& app, int frame) { TestApp::PushQuit(); };
  Run();
}

TEST_F(MainLoopTest, TheMouseThroughTheWindowIntoTheCursorList) {
  std::vector<std::string> seen;
  m_app->onFrame = [&](TestApp& app, int frame) {
    AppCursor* mouse = app.FindCursor(1);
    char line[96];
    if (mouse == nullptr) {
      snprintf(line, sizeof line, "%d none", frame);
    } else {
      // In the button bits 2 stands for down in this frame and 1 for down in the frame before. A
      // click therefore reads 2 when pressed, 3 while held, 1 on release and 0 after that.
      snprintf(line, sizeof line, "%d %g,%g bits %u wheel %g transient %d", frame, mouse->x,
               mouse->y, mouse->ButtonBits(0), mouse->wheel,
               (mouse->state & AppCursor::kTransient) != 0);
    }
    seen.push_back(line);
    switch (frame) {
      case 1:
        // A cursor that merely hovers is transient and gone one frame later. After a press it
        // stays in the list, even when the button is up again.
        PushMotion(3, 4);
        break;  // hover
      case 3:
        PushButton(SDL_MOUSEBUTTONDOWN, 10, 20);
        break;
      case 5:
        PushButton(SDL_MOUSEBUTTONUP, 11, 21);
        break;
      case 7: {
        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        wheel.wheel.y = 5;
        wheel.wheel.preciseY = 5.0f;
        wheel.wheel.mouseX = 30;
        wheel.wheel.mouseY = 40;
        SDL_PushEvent(&wheel);
        break;
      }
      case 9:
        TestApp::PushQuit();
        break;
    }
  };
  Run();
  const std::vector<std::string> expected = {
      "1 none",
      "2 3,4 bits 0 wheel 0 transient 1",  // the frame it moved in
      "3 none",
      "4 10,20 bits 2 wheel 0 transient 0",  // pressed
      "5 10,20 bits 3 wheel 0 transient 0",  // held
      "6 11,21 bits 1 wheel 0 transient 0",  // released
      "7 11,21 bits 0 wheel 0 transient 0",
      "8 30,40 bits 0 wheel 3 transient 0",  // five notches arrive as three
      "9 30,40 bits 0 wheel 0 transient 0",
      "10 30,40 bits 0 wheel 0 transient 0",
  };
  EXPECT_EQ(seen, expected);
}

// Writes the input calls into one list, so their order across text, keys and paste can be compared
// as well as their content.
class RecordingScene : public Scene {
 public:
  std::vector<std::string> calls;
  void OnKeyboardText(const char* utf8) override { calls.push_back(std::string("text ") + utf8); }
  void OnPaste(const char* text) override { calls.push_back(std::string("paste ") + text); }
  void OnKeyDown(int32_t key) override { calls.push_back("down " + std::to_string(key)); }
  void OnKeyUp(int32_t key) override { calls.push_back("up " + std::to_string(key)); }
};

TEST_F(MainLoopTest, KeysTextAndPasteReachTheActiveScene) {
  RecordingScene scene;
  m_app->onFrame = [&](TestApp& app, int frame) {
    if (frame == 1) {
      app.SetScene(&scene);
      // The clipboard must be filled before the paste keys are read in the next pass.
      PSetClipboardText("from the clipboard");
      PushKey(SDL_KEYDOWN, SDLK_a, 0);
      SDL_Event text{};
      text.type = SDL_TEXTINPUT;
      // One event carries two characters, the second being four bytes of UTF-8. The scene must get
      // two calls with a whole character each, not one call per byte.
      snprintf(text.text.text, sizeof text.text.text, "a\xF0\x9F\x82\xA1");
      SDL_PushEvent(&text);
      PushKey(SDL_KEYUP, SDLK_a, 0);
      PushKey(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL);
      // The key press reaches the scene as usual, and the paste follows it as a further call.
      PushKey(SDL_KEYDOWN, SDLK_v, KMOD_LCTRL);
    }
    if (frame == 2) {
      // The scene belongs to the test and not to the application, so it is taken off before the
      // teardown begins.
      app.SetScene(nullptr);
      TestApp::PushQuit();
    }
  };
  Run();
  // Letter keys arrive as their capital's ASCII code, whatever case SDL reports: SDLK_a is 97 but
  // the scene sees 65, and V is 86.
  const std::vector<std::string> expected = {
      "down 65", "text a",  "text \xF0\x9F\x82\xA1",   "up 65",
      "down 17", "down 86", "paste from the clipboard"};
  EXPECT_EQ(scene.calls, expected);
}

TEST_F(MainLoopTest, FullscreenAndBackThroughTheApplicationAndAltEnter) {
  m_app->preferredSize[0] = 640;
  m_app->preferredSize[1] = 480;
  std::vector<int32_t> modes;
  m_app->onFrame = [&](TestApp& app, int frame) {
    // Noted before this frame changes anything, so each entry shows the effect of the frame
    // before: fullscreen asked for in frame 1 appears as mode 2 in the second entry. The quit from
    // frame 5 adds the sixth.
    modes.push_back(app.GetWindowMode());
    if (frame == 1) app.SetFullscreen(true);
    if (frame == 2) app.SetFullscreen(false);
    if (frame == 3) PushKey(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
    if (frame == 4) PushKey(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
    if (frame == 5) TestApp::PushQuit();
  };
  Run();
  EXPECT_EQ(modes, (std::vector<int32_t>{0, 2, 0, 2, 0, 0}));
  // Leaving fullscreen must bring back the earlier 640x480 both times, not the screen's size or
  // the default one.
  const std::vector<std::string> sizes = {
      "SetWindowSize 640x480 mode 0", "SetWindowSize " + ScreenSize() + " mode 2",
      "SetWindowSize 640x480 mode 0", "SetWindowSize " + ScreenSize() + " mode 2",
      "SetWindowSize 640x480 mode 0"};
  std::vector<std::string> reported;
  for (const std::string& call : g_calls) {
    if (call.rfind("SetWindowSize", 0) == 0) reported.push_back(call);
  }
  EXPECT_EQ(reported, sizes);
}

TEST(MainLoopDeathTest, QuitEndsTheProcessWithoutTheTeardown) {
  // This style runs the statement in a newly started test process instead of a bare fork, which
  // matters once threads exist in this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string root = MakeTempFolder();
  WriteFile(root + "install/base.pak/readme.txt", "x");
  setenv("PELLUX_INSTALL_FOLDER", (root + "install/").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  std::string marker = root + "destroyed";
  EXPECT_EXIT(
      {
        auto* app = new TestApp();
        app->onFrame = [](TestApp& self, int frame) {
          if (frame == 2) {
            // The text on the error stream is matched below, so an exit with status 0 before frame
            // 2 would not pass.
            fprintf(stderr, "quitting\n");
            self.Quit();
          }
        };
        RunApp(app);
        // Not reached: Quit never returns and RunApp never deletes the object.
        WriteFile(marker, "teardown ran");
      },
      ::testing::ExitedWithCode(0), "quitting");
  struct stat info;
  EXPECT_NE(stat(marker.c_str(), &info), 0);
  unsetenv("PELLUX_INSTALL_FOLDER");
  unsetenv("XDG_DATA_HOME");
  RemoveTree(root);
}

// Without its base package the program cannot show anything: it says so,
// names where it looked, and the run ends with exit status 1 (no assertion,
// no crash report for the next start).
TEST(MainLoopStartTest, AMissingBasePackageEndsTheRunWithStatusOne) {
  // No base.pak is written under this root, neither in the install folder nor in the user folder,
  // which are the two places the message has to name.
  std::string root = MakeTempFolder();
  setenv("PELLUX_INSTALL_FOLDER", (root + "install/").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // The log is kept for the whole process, so the checks look only at what is added after this
  // point. Otherwise the output of earlier tests could decide them.
  const size_t mark = PGetLogText().size();
  EXPECT_EQ(RunApp(new TestApp()), 1);
  const std::string log = PGetLogText().substr(mark);
  EXPECT_NE(log.find("No package named 'base.pak'. Looked in '" + root +
                     "home/pellux_test/' and '" + root + "install/'."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("cannot load its base package (base.pak) and has to close. Reinstalling the "
                     "game may help."),
            std::string::npos)
      << log;
  // The run must end through the ordinary error path with its return value, and not through a
  // failed assertion.
  EXPECT_EQ(log.find("Assertion failed"), std::string::npos) << log;
  unsetenv("PELLUX_INSTALL_FOLDER");
  unsetenv("XDG_DATA_HOME");
  RemoveTree(root);
}

TEST(InitPathsTest, TheInstallFolderIsTheDataFolderBesideTheExecutable) {
  std::string root = MakeTempFolder();
  setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
  // With the override gone, the install folder has to be derived from where the executable lies.
  unsetenv("PELLUX_INSTALL_FOLDER");
  TestApp app;
  // PInitPaths runs here without RunApp, so the test sets g_app itself; the application supplies
  // the folder name at the end of the expected user path.
  g_app = &app;
  PInitPaths();
  EXPECT_EQ(std::string(PGetInstallFolder()), PGetExecutableFolder() + "data/");
  EXPECT_EQ(std::string(PGetUserFolder()), root + "home/pellux_test/");
  // Cleared before the local application goes out of scope, so g_app does not point to a destroyed
  // object.
  g_app = nullptr;
  unsetenv("XDG_DATA_HOME");
  RemoveTree(root);
}

}  // namespace
