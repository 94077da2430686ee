// The SDL window layer on SDL's offscreen video driver (no X server needed):
// window sizes and modes, the OpenGL context, and the translation of injected
// SDL events into the client's operations.
#include "engine/platform/window.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "tests/engine/platform/x11_close_message.h"
#include "tests/support/log_tail.h"
#include "tests/support/test_folders.h"
#include "tests/support/waiting.h"

// SDL loses a little memory while it starts its video system: the D-Bus
// connection of the X11 driver, and display records when a test switches
// drivers. Only allocations made inside PStartVideo are excused; anything our
// code allocates later (windows, contexts, textures) still counts as a leak.
// SDL and D-Bus are built without frame pointers, so the stacks are unwound
// fully for PStartVideo to show in them.
extern "C" const char* __lsan_default_suppressions() { return "leak:PStartVideo\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

std::string Format(const char* format, ...) PELLUX_PRINTF(1, 2);
std::string Format(const char* format, ...) {
  char buffer[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  return buffer;
}

// Records every call as one line of text.
class RecordingClient : public PWindowClient {
 public:
  std::vector<std::string> calls;
  int32_t mode = 0;
  float preferredSize[2] = {0.0f, 0.0f};
  int32_t preferredMode = 0;
  int32_t orientations = 12;
  // Applied to every size after a resize (not to the (0, 0) request).
  std::function<void(float size[2])> validate;
  int32_t minimumSize[2] = {0, 0};
  // What a close request is answered.
  bool closeAgreed = true;

  const char* GetWindowTitle() override { return "Window test"; }
  int32_t GetWindowMode() override { return mode; }
  int32_t GetSupportedOrientations() override { return orientations; }
  void ValidateWindowSize(float size[2], int32_t* requestMode) override {
    if (size[0] == 0.0f && size[1] == 0.0f) {
      size[0] = preferredSize[0];
      size[1] = preferredSize[1];
      *requestMode = preferredMode;
    } else if (validate) {
      validate(size);
    }
  }
  void SetWindowSize(uint32_t width, uint32_t height, int32_t newMode) override {
    mode = newMode;
    calls.push_back(Format("SetWindowSize %ux%u mode %d", width, height, newMode));
  }
  void GetMinimumWindowSize(int32_t* width, int32_t* height) override {
    *width = minimumSize[0];
    *height = minimumSize[1];
  }
  bool CloseRequested() override {
    calls.push_back(Format("CloseRequested %d", closeAgreed));
    return closeAgreed;
  }
  void InitOpenGL() override { calls.push_back("InitOpenGL"); }
  bool IsGLDebugRequested() override { return false; }
  void EnableGLDebug() override { calls.push_back("EnableGLDebug"); }
  void CursorButtonPressed(uint64_t id, float x, float y, int32_t button) override {
    calls.push_back(Format("Pressed %llu %g %g %d", (unsigned long long)id, x, y, button));
  }
  void CursorMoved(uint64_t id, float x, float y, bool touch) override {
    calls.push_back(Format("Moved %llu %g %g %d", (unsigned long long)id, x, y, touch));
  }
  void CursorButtonReleased(uint64_t id, float x, float y, int32_t button) override {
    calls.push_back(Format("Released %llu %g %g %d", (unsigned long long)id, x, y, button));
  }
  void CursorWheelMoved(float x, float y, float notches) override {
    calls.push_back(Format("Wheel %g %g %g", x, y, notches));
  }
  void TextEntered(const char* utf8) override { calls.push_back(std::string("Text ") + utf8); }
  void TextPasted(const char* text) override { calls.push_back(std::string("Paste ") + text); }
  void KeyPressed(int32_t key) override { calls.push_back(Format("KeyDown 0x%02X", key)); }
  void KeyReleased(int32_t key) override { calls.push_back(Format("KeyUp 0x%02X", key)); }
  void ActivationChanged(bool active) override { calls.push_back(Format("Active %d", active)); }
};

void PushKey(uint32_t type, SDL_Keycode key, uint16_t mods = 0, uint8_t repeat = 0) {
  SDL_Event event{};
  event.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat;
  event.key.keysym.sym = key;
  event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  event.key.keysym.mod = mods;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushText(const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  snprintf(event.text.text, sizeof event.text.text, "%s", text);
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushButton(uint32_t type, uint8_t button, int x, int y) {
  SDL_Event event{};
  event.type = type;
  event.button.button = button;
  event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.button.x = x;
  event.button.y = y;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushMotion(int x, int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = x;
  event.motion.y = y;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushWheel(float notches, int x, int y, bool flipped = false, float sideways = 0.0f) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.y = static_cast<Sint32>(notches);
  event.wheel.preciseY = notches;
  event.wheel.preciseX = sideways;
  event.wheel.x = static_cast<Sint32>(sideways);
  event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  event.wheel.mouseX = x;
  event.wheel.mouseY = y;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

void PushWindowEvent(uint8_t kind, int data1 = 0, int data2 = 0) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = kind;
  event.window.data1 = data1;
  event.window.data2 = data2;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    PGetScreenSize(&m_screenWidth, &m_screenHeight);
    ASSERT_GT(m_screenWidth, 0) << "the offscreen video driver is not available";
  }
  void TearDown() override { PDestroyMainWindow(); }

  void Create() {
    PCreateMainWindow(&m_client);
    ASSERT_TRUE(PHasMainWindow());
    Pump();
    m_client.calls.clear();
  }

  // Takes every pending event.
  void Pump() { EXPECT_TRUE(PPumpWindowEvents()); }

  // Takes the events, lets that much time pass on the held clock (a resize
  // settles after 100 ms), and takes what is due then.
  void PumpFor(int milliseconds) {
    Pump();
    m_clock.Advance(milliseconds / 1000.0);
    Pump();
  }

  // Steps of a drag are as close together as the test says, however slowly
  // a loaded machine runs them.
  FrozenClock m_clock;
  RecordingClient m_client;
  int32_t m_screenWidth = 0;
  int32_t m_screenHeight = 0;
};

TEST(WindowFitTest, ARequestedSizeIsFittedToTheScreenKeepingItsAspect) {
  struct Case {
    float width, height;
    int32_t screenWidth, screenHeight;
    float fittedWidth, fittedHeight;
  } cases[] = {
      {1280, 960, 1920, 1080, 1280, 960},    // the default, on a screen large enough
      {1280, 960, 1280, 720, 960, 720},      // too high: fitted to the height
      {1280, 960, 1024, 768, 1024, 768},     // too wide and high: the same aspect
      {960, 1280, 1280, 720, 540, 720},      // the portrait default
      {4000, 1000, 1920, 1080, 1920, 480},   // too wide: fitted to the width
      {3000, 3000, 1920, 1080, 1080, 1080},  // width first, then still too high
      {1280, 720, 1280, 720, 1280, 720},     // exactly the screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%gx%g on %dx%d", c.width, c.height, c.screenWidth, c.screenHeight));
    float size[2] = {c.width, c.height};
    PFitWindowSize(size, c.screenWidth, c.screenHeight);
    EXPECT_FLOAT_EQ(size[0], c.fittedWidth);
    EXPECT_FLOAT_EQ(size[1], c.fittedHeight);
  }
}

TEST_F(WindowTest, FirstWindowTakesThePreferredSizeFittedToTheScreen) {
  // SDL's offscreen driver always reports one 1024 x 768 screen.
  ASSERT_EQ(m_screenWidth, 1024);
  ASSERT_EQ(m_screenHeight, 768);
  struct Case {
    float width, height;
    int32_t mode, orientations;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, 0, 12, "SetWindowSize 1024x768 mode 0"},  // no preference: 1280 x 960, fitted
      {640, 480, 0, 12, "SetWindowSize 640x480 mode 0"},
      {0, 0, 0, 13, "SetWindowSize 576x768 mode 0"},  // portrait application: 960 x 1280
      {4000, 1000, 0, 12, "SetWindowSize 1024x256 mode 0"},
      {0, 0, 2, 12, "SetWindowSize 1024x768 mode 2"},  // fullscreen covers the screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%gx%g mode %d", c.width, c.height, c.mode));
    m_client = RecordingClient();
    m_client.preferredSize[0] = c.width;
    m_client.preferredSize[1] = c.height;
    m_client.preferredMode = c.mode;
    m_client.orientations = c.orientations;
    PCreateMainWindow(&m_client);
    ASSERT_GE(m_client.calls.size(), 2u);
    EXPECT_EQ(m_client.calls[0], "InitOpenGL");
    EXPECT_EQ(m_client.calls[1], c.expected);
    PDestroyMainWindow();
  }
}

TEST_F(WindowTest, CreatesACompatibilityContextThatDraws) {
  Create();
  ASSERT_NE(PGetGLContext(), nullptr);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), PGetGLContext());
  int profile = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  GLint depthBits = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depthBits);
  EXPECT_GE(depthBits, 24);

  // A legacy (fixed-function) call works only in a compatibility profile.
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  unsigned char pixel[4] = {};
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[1], 255);
  EXPECT_EQ(pixel[0], 0);
  PSwapMainWindow();
}

TEST_F(WindowTest, ContextsCanBeCreatedSharedAndSwitched) {
  Create();
  PGLContext main = PGetGLContext();
  PGLContext other = PCreateGLContext(main);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(PSetCurrentGLContext(other));
  EXPECT_EQ(SDL_GL_GetCurrentContext(), other);
  EXPECT_TRUE(PSetCurrentGLContext(nullptr));
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
  PDestroyGLContext(other);
  EXPECT_TRUE(PSetCurrentGLContext(main));
  EXPECT_NE(PGetLogText().find("destroyed GL context"), std::string::npos);
}

TEST_F(WindowTest, MouseLeftButtonMotionAndWheel) {
  Create();
  PushMotion(10, 20);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 11, 21);
  PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 12, 22);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 13, 23);  // a right click does nothing
  PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 13, 23);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 13, 23);
  PushWheel(5, 30, 40);  // at most three notches
  PushWheel(-1, 30, 40);
  PushWheel(-7, 30, 40);
  PushWheel(0.5f, 30, 40);            // a fine-grained wheel
  PushWheel(2, 30, 40, true);         // "natural" scrolling reports flipped values
  PushWheel(0, 30, 40, false, 2.0f);  // sideways only: not a wheel notch
  Pump();
  const std::vector<std::string> expected = {
      "Moved 1 10 20 0", "Pressed 1 11 21 0", "Released 1 12 22 0", "Wheel 30 40 3",
      "Wheel 30 40 -1",  "Wheel 30 40 -3",    "Wheel 30 40 0.5",    "Wheel 30 40 -2",
  };
  EXPECT_EQ(m_client.calls, expected);
}

TEST_F(WindowTest, KeysArriveAsWindowsVirtualKeyCodes) {
  struct Case {
    SDL_Keycode key;
    int32_t code;
  };
  const Case cases[] = {
      {SDLK_a, 0x41},      {SDLK_z, 0x5A},        {SDLK_0, 0x30},         {SDLK_9, 0x39},
      {SDLK_LSHIFT, 0x10}, {SDLK_RSHIFT, 0x10},   {SDLK_LCTRL, 0x11},     {SDLK_RCTRL, 0x11},
      {SDLK_RETURN, 0x0D}, {SDLK_KP_ENTER, 0x0D}, {SDLK_BACKSPACE, 0x08}, {SDLK_TAB, 0x09},
      {SDLK_ESCAPE, 0x1B}, {SDLK_SPACE, 0x20},    {SDLK_DELETE, 0x2E},    {SDLK_HOME, 0x24},
      {SDLK_END, 0x23},    {SDLK_LEFT, 0x25},     {SDLK_UP, 0x26},        {SDLK_RIGHT, 0x27},
      {SDLK_DOWN, 0x28},   {SDLK_PAGEUP, 0x21},   {SDLK_PAGEDOWN, 0x22},  {SDLK_F1, 0x70},
      {SDLK_F12, 0x7B},    {SDLK_F13, 0x7C},      {SDLK_KP_0, 0x60},      {SDLK_KP_5, 0x65},
      {SDLK_KP_9, 0x69},   {SDLK_MINUS, 0xBD},    {SDLK_PERIOD, 0xBE},    {SDLK_INSERT, 0x2D},
  };
  for (const Case& c : cases) EXPECT_EQ(PTranslateKeyCode(c.key), c.code) << SDL_GetKeyName(c.key);
  EXPECT_EQ(PTranslateKeyCode(SDLK_UNKNOWN), 0);

  Create();
  PushKey(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT);
  PushKey(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT);
  PushKey(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT, 1);  // auto-repeat is a key press too
  PushKey(SDL_KEYUP, SDLK_a, KMOD_LSHIFT);
  PushKey(SDL_KEYUP, SDLK_LSHIFT);
  PushKey(SDL_KEYDOWN, SDLK_MUTE);  // no engine code: dropped
  Pump();
  const std::vector<std::string> expected = {"KeyDown 0x10", "KeyDown 0x41", "KeyDown 0x41",
                                             "KeyUp 0x41", "KeyUp 0x10"};
  EXPECT_EQ(m_client.calls, expected);
}

TEST_F(WindowTest, KeysWithAltHeldAreNotForwarded) {
  Create();
  PushKey(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT);
  PushKey(SDL_KEYDOWN, SDLK_x, KMOD_LALT);
  PushText("x");  // typed with Alt held: not text either
  PushKey(SDL_KEYUP, SDLK_x, KMOD_LALT);
  PushKey(SDL_KEYUP, SDLK_LALT);
  // Control with Alt is AltGr: that is typing.
  PushKey(SDL_KEYDOWN, SDLK_q, KMOD_LCTRL | KMOD_LALT);
  PushText("@");
  Pump();
  const std::vector<std::string> expected = {"KeyDown 0x51", "Text @"};
  EXPECT_EQ(m_client.calls, expected);
}

TEST_F(WindowTest, TextArrivesOneWholeCodePointAtATime) {
  Create();
  PushText("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");  // a, e acute, euro sign, an emoji
  PushText(
      "\xFF"
      "b"
      "\xC3");  // stray bytes and a cut sequence
  PushText(
      "\xED\xA0\x80"
      "c");  // an encoded surrogate half
  Pump();
  const std::vector<std::string> expected = {"Text a",
                                             "Text \xC3\xA9",
                                             "Text \xE2\x82\xAC",
                                             "Text \xF0\x9F\x98\x80",
                                             "Text \xEF\xBF\xBD",
                                             "Text b",
                                             "Text \xEF\xBF\xBD",
                                             "Text \xEF\xBF\xBD",
                                             "Text c"};
  EXPECT_EQ(m_client.calls, expected);
}

TEST_F(WindowTest, ControlVSendsTheKeyAndThenThePastedText) {
  Create();
  ASSERT_TRUE(PSetClipboardText("pasted text"));
  PushKey(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL);
  PushKey(SDL_KEYDOWN, SDLK_v, KMOD_LCTRL);
  PushKey(SDL_KEYUP, SDLK_v, KMOD_LCTRL);
  PushKey(SDL_KEYDOWN, SDLK_v);  // without Control: only the key
  Pump();
  std::vector<std::string> expected = {"KeyDown 0x11", "KeyDown 0x56", "Paste pasted text",
                                       "KeyUp 0x56", "KeyDown 0x56"};
  EXPECT_EQ(m_client.calls, expected);

  m_client.calls.clear();
  ASSERT_TRUE(PSetClipboardText(""));
  PushKey(SDL_KEYDOWN, SDLK_v, KMOD_RCTRL);  // an empty clipboard pastes nothing
  Pump();
  expected = {"KeyDown 0x56"};
  EXPECT_EQ(m_client.calls, expected);
}

TEST_F(WindowTest, FocusChangesReachTheClient) {
  Create();
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Pump();
  const std::vector<std::string> expected = {"Active 0", "Active 1"};
  EXPECT_EQ(m_client.calls, expected);
}

TEST_F(WindowTest, LosingTheFocusLetsGoOfHeldKeysAndTheMouseButtonOnce) {
  Create();
  PushKey(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT);
  PushKey(SDL_KEYDOWN, SDLK_a, KMOD_LSHIFT);
  PushKey(SDL_KEYDOWN, SDLK_b, KMOD_LSHIFT);
  PushKey(SDL_KEYUP, SDLK_b, KMOD_LSHIFT);
  PushMotion(30, 40);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 31, 41);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  // What the desktop sends when the keys come up in another window: not
  // given a second time.
  PushKey(SDL_KEYUP, SDLK_a);
  PushKey(SDL_KEYUP, SDLK_LSHIFT);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  // Back in the window, keys and the button work as before.
  PushKey(SDL_KEYDOWN, SDLK_a);
  PushKey(SDL_KEYUP, SDLK_a);
  PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 50, 60);
  PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 50, 60);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);  // nothing held: nothing let go
  Pump();
  const std::vector<std::string> expected = {
      "KeyDown 0x10",      "KeyDown 0x41",      "KeyDown 0x42",   "KeyUp 0x42",
      "Moved 1 30 40 0",   "Pressed 1 31 41 0", "KeyUp 0x10",     "KeyUp 0x41",
      "Released 1 31 41 0", "Active 0",         "Active 1",       "KeyDown 0x41",
      "KeyUp 0x41",        "Pressed 1 50 60 0", "Released 1 50 60 0", "Active 0"};
  EXPECT_EQ(m_client.calls, expected);
}

TEST_F(WindowTest, TheCloseButtonAndAltF4AskTheClientWhoMayKeepTheWindow) {
  struct Case {
    const char* what;
    std::function<void()> push;
  };
  const Case cases[] = {
      {"close button", [] { PushWindowEvent(SDL_WINDOWEVENT_CLOSE); }},
      {"Alt+F4", [] { PushKey(SDL_KEYDOWN, SDLK_F4, KMOD_LALT); }},
      {"Alt+F4 on the right Alt", [] { PushKey(SDL_KEYDOWN, SDLK_F4, KMOD_RALT); }},
  };
  Create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declined (the application asks first): the window stays and the
    // events behind the request still arrive.
    m_client.calls.clear();
    m_client.closeAgreed = false;
    c.push();
    PushMotion(5, 6);
    EXPECT_TRUE(PPumpWindowEvents());
    EXPECT_EQ(m_client.calls, (std::vector<std::string>{"CloseRequested 0", "Moved 1 5 6 0"}));
    EXPECT_TRUE(PHasMainWindow());

    m_client.calls.clear();
    m_client.closeAgreed = true;
    c.push();
    PushMotion(7, 8);
    EXPECT_FALSE(PPumpWindowEvents());
    EXPECT_EQ(m_client.calls, std::vector<std::string>{"CloseRequested 1"});
    EXPECT_TRUE(PPumpWindowEvents());  // the rest stays queued
  }
  // F4 alone, held Alt+F4 repeating, and Control+Alt+F4 (AltGr) are keys.
  m_client.calls.clear();
  PushKey(SDL_KEYDOWN, SDLK_F4);
  PushKey(SDL_KEYDOWN, SDLK_F4, KMOD_LALT, 1);
  PushKey(SDL_KEYDOWN, SDLK_F4, KMOD_LCTRL | KMOD_LALT);
  EXPECT_TRUE(PPumpWindowEvents());
  EXPECT_EQ(m_client.calls, (std::vector<std::string>{"KeyDown 0x73", "KeyDown 0x73"}));
}

TEST_F(WindowTest, F11TogglesFullscreenBothWaysAndIsNoKeyOfTheClient) {
  m_client.preferredSize[0] = 640;
  m_client.preferredSize[1] = 480;
  Create();
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  PushKey(SDL_KEYDOWN, SDLK_F11);
  PushKey(SDL_KEYDOWN, SDLK_F11, 0, 1);  // held: once
  PushKey(SDL_KEYUP, SDLK_F11);
  PumpFor(150);
  EXPECT_EQ(m_client.calls, std::vector<std::string>{Format("SetWindowSize %dx%d mode 2",
                                                            m_screenWidth, m_screenHeight)});
  EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  PushKey(SDL_KEYDOWN, SDLK_F11);
  PumpFor(150);
  ASSERT_EQ(m_client.calls.size(), 2u);
  EXPECT_EQ(m_client.calls[1], "SetWindowSize 640x480 mode 0");
  EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
  // With Control or Shift it is the client's key.
  m_client.calls.clear();
  PushKey(SDL_KEYDOWN, SDLK_F11, KMOD_LCTRL);
  PushKey(SDL_KEYUP, SDLK_F11, KMOD_LCTRL);
  Pump();
  EXPECT_EQ(m_client.calls, (std::vector<std::string>{"KeyDown 0x7A", "KeyUp 0x7A"}));
}

TEST_F(WindowTest, TheWindowKeepsTheClientsMinimumSizeButNeverMoreThanTheScreen) {
  struct Case {
    int32_t minimum[2];
    int expected[2];
  };
  const Case cases[] = {
      {{0, 0}, {0, 0}},  // no limit
      {{400, 300}, {400, 300}},
      {{5000, 300}, {m_screenWidth, 300}},
      {{400, 5000}, {400, m_screenHeight}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format("%dx%d", c.minimum[0], c.minimum[1]));
    m_client = RecordingClient();
    m_client.preferredSize[0] = 640;
    m_client.preferredSize[1] = 480;
    m_client.minimumSize[0] = c.minimum[0];
    m_client.minimumSize[1] = c.minimum[1];
    Create();
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    int width = -1, height = -1;
    SDL_GetWindowMinimumSize(window, &width, &height);
    EXPECT_EQ(width, c.expected[0]);
    EXPECT_EQ(height, c.expected[1]);
    if (c.expected[0] > 0) {
      // A drag below it stops at it.
      SDL_SetWindowSize(window, 100, 100);
      SDL_GetWindowSize(window, &width, &height);
      EXPECT_EQ(width, c.expected[0]);
      EXPECT_EQ(height, c.expected[1]);
    }
    PDestroyMainWindow();
  }
}

TEST_F(WindowTest, QuitStopsThePumpAndLeavesTheRestQueued) {
  Create();
  PushMotion(1, 1);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  PushMotion(2, 2);
  EXPECT_FALSE(PPumpWindowEvents());
  EXPECT_EQ(m_client.calls, std::vector<std::string>{"Moved 1 1 1 0"});
  EXPECT_TRUE(PPumpWindowEvents());
  EXPECT_EQ(m_client.calls.back(), "Moved 1 2 2 0");
}

TEST_F(WindowTest, AltEnterTogglesFullscreen) {
  m_client.preferredSize[0] = 640;
  m_client.preferredSize[1] = 480;
  Create();
  PushKey(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
  PushKey(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT, 1);  // held: no second toggle
  Pump();
  ASSERT_EQ(m_client.calls.size(), 1u);
  EXPECT_EQ(m_client.calls[0], Format("SetWindowSize %dx%d mode 2", m_screenWidth, m_screenHeight));
  int width = 0, height = 0;
  SDL_GetWindowSize(SDL_GL_GetCurrentWindow(), &width, &height);
  EXPECT_EQ(width, m_screenWidth);
  EXPECT_TRUE(SDL_GetWindowFlags(SDL_GL_GetCurrentWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP);

  // Back to windowed mode with the size the application prefers, which may
  // have changed meanwhile.
  m_client.preferredSize[0] = 800;
  m_client.preferredSize[1] = 600;
  PushKey(SDL_KEYDOWN, SDLK_KP_ENTER, KMOD_RALT);
  PumpFor(150);  // the echo of our own resize is not reported again
  ASSERT_EQ(m_client.calls.size(), 2u);
  EXPECT_EQ(m_client.calls[1], "SetWindowSize 800x600 mode 0");
  EXPECT_FALSE(SDL_GetWindowFlags(SDL_GL_GetCurrentWindow()) & SDL_WINDOW_FULLSCREEN);
  EXPECT_NE(PGetLogText().find("[WND] Validated size: 800x600."), std::string::npos);
}

// The game starts fullscreen unless told otherwise: the window it leaves
// that for is one the player can drag and maximise.
TEST_F(WindowTest, AWindowStartedFullscreenIsResizableOnceWindowed) {
  m_client.preferredSize[0] = 640;
  m_client.preferredSize[1] = 480;
  m_client.preferredMode = 2;
  m_client.minimumSize[0] = 320;
  m_client.minimumSize[1] = 240;
  Create();
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  ASSERT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  PushKey(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
  PumpFor(150);
  EXPECT_EQ(m_client.calls, std::vector<std::string>{"SetWindowSize 640x480 mode 0"});
  EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE);
  int width = 0, height = 0;
  SDL_GetWindowMinimumSize(window, &width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  SDL_GetWindowMaximumSize(window, &width, &height);
  EXPECT_EQ(width, 0) << "no largest size";
}

TEST_F(WindowTest, ADragIsReportedOnceItSettlesAndSnapsToTheValidatedSize) {
  m_client.preferredSize[0] = 400;
  m_client.preferredSize[1] = 300;
  Create();
  // The application keeps a 4:3 window.
  m_client.validate = [](float size[2]) { size[1] = size[0] * 0.75f; };
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  for (int width = 410; width <= 500; width += 10) {  // a drag reports every step
    SDL_SetWindowSize(window, width, 300);
    Pump();
  }
  EXPECT_TRUE(m_client.calls.empty());
  PumpFor(200);
  EXPECT_EQ(m_client.calls, std::vector<std::string>{"SetWindowSize 500x375 mode 0"});
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  EXPECT_EQ(width, 500);
  EXPECT_EQ(height, 375);
  EXPECT_NE(PGetLogText().find("[WND] Client rectangle after resize: (0, 0) -> (500, 375), "
                               "size 500x375."),
            std::string::npos);
}

TEST_F(WindowTest, MaximiseAndRestoreChangeTheMode) {
  Create();
  PushWindowEvent(SDL_WINDOWEVENT_MAXIMIZED);
  PumpFor(150);
  ASSERT_EQ(m_client.calls.size(), 1u);
  EXPECT_NE(m_client.calls[0].find(" mode 1"), std::string::npos);
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
  PumpFor(150);
  ASSERT_EQ(m_client.calls.size(), 2u);
  EXPECT_NE(m_client.calls[1].find(" mode 0"), std::string::npos);
  PushWindowEvent(SDL_WINDOWEVENT_RESTORED);  // back from minimised: nothing
  PumpFor(150);
  EXPECT_EQ(m_client.calls.size(), 2u);
}

TEST_F(WindowTest, AValidatedSizeBelowOnePixelIsKeptAtOne) {
  Create();
  m_client.validate = [](float size[2]) { size[0] = -5.0f; };
  PHandleWindowResize(0);
  ASSERT_EQ(m_client.calls.size(), 1u);
  EXPECT_EQ(m_client.calls[0].rfind("SetWindowSize 1x", 0), 0u) << m_client.calls[0];
}

TEST_F(WindowTest, OnlyWebAddressesAreOpened) {
  const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)",     "ftp://example.com/",
                           "/usr/bin/xterm",     "https://example.com/a b", "httpx://example.com"};
  for (const char* url : refused) {
    POpenURL(url);
    EXPECT_NE(PGetLogText().find(std::string("Refusing to open '") + url + "'"), std::string::npos)
        << url;
  }
}

TEST_F(WindowTest, AnAddressIsLoggedWithoutItsQuery) {
  POpenURL("https://example.com/a b?item=1&token=SECRET");
  EXPECT_NE(PGetLogText().find("Refusing to open 'https://example.com/a b?...'"), std::string::npos);
  EXPECT_EQ(PGetLogText().find("SECRET"), std::string::npos);
}

TEST_F(WindowTest, AMessageBoxThatCannotBeShownGoesToTheLog) {
  // The offscreen driver has no message boxes.
  EXPECT_EQ(PMessageBox("ERROR", "Error: cannot find OpenGL function glFoo."), 0);
  EXPECT_NE(PGetLogText().find("Error: cannot find OpenGL function glFoo."), std::string::npos);
}

TEST(LaunchFileTest, StartsTheFileItselfWithoutAShell) {
  std::string folder = MakeTempFolder();
  // A name that a shell would split into two commands.
  std::string program = folder + "run me;touch injected";
  WriteFile(program, "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran\"\n");
  ASSERT_EQ(chmod(program.c_str(), 0700), 0);
  PLaunchFile(program.c_str());
  struct stat info;
  EXPECT_TRUE(WaitUntil([&] { return stat((folder + "ran").c_str(), &info) == 0; }, {},
                        kEventWaitSeconds, 10));
  EXPECT_NE(stat((folder + "injected").c_str(), &info), 0);
  EXPECT_NE(stat("injected", &info), 0);

  PLaunchFile((folder + "missing").c_str());
  EXPECT_NE(PGetLogText().find("Cannot start '" + folder + "missing'"), std::string::npos);
  RemoveTree(folder);
}

}  // namespace

// The same window on a real X server (Xvfb, started for the suite).
class X11WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int fds[2];
    if (pipe(fds) != 0) return;
    s_server = fork();
    if (s_server == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
             "1600x1200x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    char number[16] = {};
    size_t length = 0;
    struct pollfd wait = {fds[0], POLLIN, 0};
    while (length < sizeof number - 1 && poll(&wait, 1, 10000) > 0) {
      ssize_t n = read(fds[0], number + length, 1);
      if (n <= 0 || number[length] == '\n') break;
      ++length;
    }
    close(fds[0]);
    number[length] = '\0';
    if (length > 0) s_display = std::string(":") + number;
  }
  static void TearDownTestSuite() {
    // Off the X server while it still runs: closing a connection to a server
    // that is gone ends the process, and the tests after these would.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    int32_t width = 0, height = 0;
    PGetScreenSize(&width, &height);
    if (s_server > 0) {
      kill(s_server, SIGTERM);
      waitpid(s_server, nullptr, 0);
      s_server = -1;
    }
  }
  void SetUp() override {
    PELLUX_SKIP_UNLESS_INSTALLED(!s_display.empty()) << "Xvfb could not be started";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", s_display.c_str(), 1);
  }
  void TearDown() override {
    PDestroyMainWindow();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    unsetenv("DISPLAY");
  }

  // Pumps until `call` was recorded or a few seconds passed.
  bool PumpUntil(const std::string& call) {
    return WaitUntil(
        [&] {
          EXPECT_TRUE(PPumpWindowEvents());
          for (const std::string& recorded : m_client.calls) {
            if (recorded == call) return true;
          }
          return false;
        },
        {}, kEventWaitSeconds, 5);
  }

  static pid_t s_server;
  static std::string s_display;
  RecordingClient m_client;
};
pid_t X11WindowTest::s_server = -1;
std::string X11WindowTest::s_display;

TEST_F(X11WindowTest, AWindowOnARealServerDrawsAndReceivesPointerMotion) {
  PCreateMainWindow(&m_client);
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  ASSERT_GE(m_client.calls.size(), 2u);
  EXPECT_EQ(m_client.calls[1], "SetWindowSize 1280x960 mode 0");

  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char pixel[4] = {};
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[2], 255);
  PSwapMainWindow();

  // The server moves the pointer and reports it like a user's movement.
  SDL_WarpMouseInWindow(SDL_GL_GetCurrentWindow(), 100, 50);
  EXPECT_TRUE(PumpUntil("Moved 1 100 50 0"));
}

// This server runs no window manager, so nothing grants a fullscreen
// request: the window lays itself over the whole screen, is told that size
// and draws to its far corner; leaving puts it back where it was, as large
// as it was. Checked on the X server's side, twice over.
TEST_F(X11WindowTest, F11WithoutAWindowManagerCoversTheScreenAndBringsTheWindowBack) {
  PCreateMainWindow(&m_client);
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
  };
  auto realRect = [&] {
    Rect rect;
    EXPECT_TRUE(GetX11WindowRect(s_display.c_str(), window, &rect.x, &rect.y, &rect.width,
                                 &rect.height));
    return rect;
  };
  const Rect windowed = realRect();
  ASSERT_EQ(windowed.width, 1280);
  ASSERT_EQ(windowed.height, 960);
  ASSERT_EQ(m_client.calls.back(), "SetWindowSize 1280x960 mode 0");
  const Rect screen = {0, 0, 1600, 1200};
  for (int mode : {2, 0, 2, 0}) {
    SCOPED_TRACE(mode);
    m_client.calls.clear();
    PushKey(SDL_KEYDOWN, SDLK_F11);
    PushKey(SDL_KEYUP, SDLK_F11);
    const Rect wanted = mode == 2 ? screen : windowed;
    // Until the X window has its new place and every size event of the
    // change has been taken.
    ASSERT_TRUE(WaitUntil(
        [&] {
          EXPECT_TRUE(PPumpWindowEvents());
          return realRect() == wanted && m_client.mode == mode &&
                 SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) == 0;
        },
        {}, kEventWaitSeconds, 5))
        << ::testing::PrintToString(m_client.calls);
    const std::string expected =
        Format("SetWindowSize %dx%d mode %d", wanted.width, wanted.height, mode);
    std::vector<std::string> sizes;
    for (const std::string& call : m_client.calls) {
      if (call.rfind("SetWindowSize ", 0) == 0) sizes.push_back(call);
    }
    ASSERT_FALSE(sizes.empty()) << ::testing::PrintToString(m_client.calls);
    for (const std::string& size : sizes) EXPECT_EQ(size, expected);
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)
        << "SDL keeps it a plain window, sized as the server has it";

    // Frames reach the window's last pixel, wherever that is on the screen
    // (the driver may take the new size a frame late, as it does for any
    // resize); the colour changes each round so no earlier frame passes.
    const unsigned char blue = mode == 2 ? 255 : 128;
    const int cornerX = wanted.x + wanted.width - 2, cornerY = wanted.y + wanted.height - 2;
    EXPECT_TRUE(WaitUntil(
        [&] {
          glViewport(0, 0, wanted.width, wanted.height);
          glClearColor(0.0f, 0.0f, blue / 255.0f, 1.0f);
          glClear(GL_COLOR_BUFFER_BIT);
          PSwapMainWindow();
          glFinish();
          return GetX11ScreenPixel(s_display.c_str(), cornerX, cornerY) == blue;
        },
        {}, kEventWaitSeconds, 5))
        << "the screen at the window's far corner shows "
        << GetX11ScreenPixel(s_display.c_str(), cornerX, cornerY);
  }
}

// A window manager's close button (and its Alt+F4) sends the window a
// WM_DELETE_WINDOW message: the client is asked, and may keep the window.
TEST_F(X11WindowTest, TheWindowManagersCloseMessageAsksTheClient) {
  PCreateMainWindow(&m_client);
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << "the mouse cursor shows";
  auto sendClose = [&] { ASSERT_TRUE(SendX11CloseMessage(s_display.c_str(), window)); };

  m_client.closeAgreed = false;
  sendClose();
  EXPECT_TRUE(PumpUntil("CloseRequested 0"));
  EXPECT_TRUE(PHasMainWindow());

  m_client.closeAgreed = true;
  sendClose();
  bool ended = WaitUntil([&] { return !PPumpWindowEvents(); }, {}, kEventWaitSeconds, 5);
  EXPECT_TRUE(ended);
  EXPECT_EQ(m_client.calls.back(), "CloseRequested 1");
}

TEST(WindowDeathTest, NoVideoDeviceIsAFailedCheckWithSDLsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
        RecordingClient client;
        PCreateMainWindow(&client);
      },
      "Cannot start the video system: .+\\.(.|\n)*Assertion failed: 'video'");
}

// The window icon: the bitmap the data build paints, beside the packages.
class WindowIconTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    m_folder = MakeTempFolder();
    m_previousInstall = PGetInstallFolder();
    PSetInstallFolder(m_folder.c_str());
  }
  void TearDown() override {
    WindowTest::TearDown();
    PSetInstallFolder(m_previousInstall.c_str());
    RemoveTree(m_folder);
  }

  std::string m_folder;
  std::string m_previousInstall;
};

TEST_F(WindowIconTest, TheShippedIconIsASmallImageWithAlpha) {
  std::string path = std::string(PELLUX_ART_FOLDER) + "/window_icon.bmp";
  SDL_Surface* icon = SDL_LoadBMP(path.c_str());
  ASSERT_NE(icon, nullptr) << SDL_GetError();
  EXPECT_EQ(icon->w, 32);
  EXPECT_EQ(icon->h, 32);
  ASSERT_NE(icon->format->Amask, 0u) << "the icon must carry its alpha";
  auto alphaAt = [&](int x, int y) {
    uint32_t pixel = 0;
    memcpy(&pixel, static_cast<uint8_t*>(icon->pixels) + y * icon->pitch + x * 4, 4);
    uint8_t r, g, b, a;
    SDL_GetRGBA(pixel, icon->format, &r, &g, &b, &a);
    return a;
  };
  EXPECT_EQ(alphaAt(0, 0), 0) << "a rounded corner";
  EXPECT_EQ(alphaAt(16, 16), 255);
  SDL_FreeSurface(icon);
}

TEST_F(WindowIconTest, TheWindowTakesTheIconFromTheInstallFolder) {
  {
    LogTail tail;
    Create();
    EXPECT_TRUE(tail.Contains("Cannot load the window icon '" + m_folder + "window_icon.bmp'"))
        << tail.Added();
    PDestroyMainWindow();
  }
  std::string icon = std::string(PELLUX_ART_FOLDER) + "/window_icon.bmp";
  std::filesystem::copy_file(icon, m_folder + "window_icon.bmp");
  LogTail tail;
  Create();
  EXPECT_TRUE(PHasMainWindow());
  EXPECT_FALSE(tail.Contains("window icon")) << tail.Added();
}
