// The client application over the built packages, in a 1280 x 720 window of
// SDL's offscreen driver, with frames the test runs itself.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/corveline_app.h"
#include "client/app/stand_in_screen.h"
#include "engine/render/render_utils.h"
#include "engine/render/scene.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "tests/support/log_tail.h"
#include "tests/support/test_folders.h"

namespace client_test {

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
// The least a text a player must read is drawn at, in window pixels, in a
// 1280 x 720 window: its capitals this high.
constexpr float kReadablePixels = 12.0f;

// The height in window pixels that a text area's glyphs are drawn at: its
// font size carried through its world matrix.
float DrawnPixels(TextArea* area);

// No desktop (nor a helper program that could open a box and wait for a
// click): message boxes cannot open and their text goes to the log.
inline void HideDesktop() {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
}

// A screen that stays "loading" until the test lets it go: the loading
// screen is then what every frame draws.
class HeldScreen : public Scene {
 public:
  // Takes `session` (may be null), as a duel screen would.
  explicit HeldScreen(GameSession* session = nullptr) : m_session(session) {
    SetLoadState(LoadState_Loading);
  }
  ~HeldScreen() override { delete m_session; }
  void Release() { SetLoadState(LoadState_Loaded); }

 private:
  GameSession* m_session;
};

// The application with the screens a test chooses (the stand-in menu and
// the stand-in duel when it chooses none) and a record of failed loads
// instead of the real stop.
class TestClientApp : public CorvelineApp {
 public:
  explicit TestClientApp(std::unique_ptr<SteamPlatform> steam = nullptr)
      : CorvelineApp(std::move(steam)) {}
  using CorvelineApp::ChooseTextureLODBias;
  void ParseOptions(const std::vector<std::string>& options) { m_commandLine.Parse(options); }
  // Where the scenes draw instead of the window.
  void DrawInto(uint32_t framebuffer) { m_defaultFramebuffer = framebuffer; }

  std::function<Scene*()> makeMenu;
  std::function<Scene*(GameSession*)> makeDuel;
  // The application's own duel screen instead of the stand-in.
  bool realDuel = false;
  std::vector<std::string> stops;
  bool realStop = false;

 protected:
  Scene* CreateMenuScreen() override {
    return makeMenu ? makeMenu() : new StandInScreen("stand_in_menu.xml", nullptr);
  }
  Scene* CreateGameScreen(GameSession* session) override {
    if (makeDuel) return makeDuel(session);
    return realDuel ? CorvelineApp::CreateGameScreen(session)
                    : new StandInScreen("stand_in_duel.xml", session);
  }
  void StopAfterFailedLoad(const char* what) override {
    stops.push_back(what);
    if (realStop) CorvelineApp::StopAfterFailedLoad(what);
  }
};

// Install folder with the built packages, a user folder, the window, and an
// application started with "NoSteam=1" plus the test's options.
class ClientAppTest : public TestFolders {
 protected:
  friend class ClickedDuel;
  void SetUp() override;
  void TearDown() override;

  // Makes the application and runs PreInit (the options) and Initialize.
  void StartApp(const std::vector<std::string>& options = {});
  // One frame of `seconds`, as the main loop runs it (without the swap).
  void Frame(float seconds = 1.0f / 60.0f);
  // Frames (with a short sleep between, for the loading threads) until
  // `done` holds; false when it has not after kEventWaitSeconds.
  bool RunUntil(const std::function<bool()>& done, float seconds = 1.0f / 60.0f);
  // Moves the cursor over the middle of a sprite and clicks through the
  // window's input, a frame of `seconds` after each step.
  void Click(Sprite* sprite, float seconds = 0.1f);
  // The window point at the middle of a sprite as drawn (rotation and scale
  // of its parents included), a click there through the window's input (two
  // frames each way), and a token played as the player plays it: the mouse
  // to the middle of `sprite`, pressed, dragged 250 px up in ten moves and
  // let go.
  static Vector3 CentreOf(Sprite* sprite);
  void ClickAt(const Vector3& at);
  // A key pressed and let go through the window's input, then a frame.
  void PressKey(int32_t key);
  void PressEscape() { PressKey(0x1B); }
  void DragUp(Sprite* sprite);
  // The same drag from a window point.
  void DragUpFrom(const Vector3& from);
  // The start-up switch to the first screen, to its end.
  void ReachFirstScreen();
  // The window resized by the player: the frames and the logical space follow.
  void ResizeWindow(int width, int height);
  // The frame as RGBA rows from the top; also saved as `name`.png beside the test.
  std::vector<uint8_t> ReadFrame(const char* name);
  // How many rows of window pixels each area's glyphs cover as drawn: the
  // frame with the areas shown against the frame with them hidden, inside
  // each area's box and a font size above and below it. What is drawn over
  // a label, or cut off by its box, is not counted.
  std::vector<int> InkHeights(const std::vector<TextArea*>& areas);
  // The same for each line of one area that shows glyphs, top to bottom,
  // counting only what lies above the line's baseline: the height of its
  // capitals and ascenders, descenders left out.
  std::vector<int> LineInkHeights(TextArea* area);
  // Lines at the frame's edges where nothing drew (a bare strip): rows whose
  // first or last three pixels, or columns whose top or bottom three, all
  // keep the clear colour's exact black.
  int BareEdgeLines(const std::vector<uint8_t>& frame) const;
  // The rows between y0 and y1 (window pixels, clamped) where `with`
  // differs from `without` somewhere between x0 and x1: last - first + 1.
  int InkedRows(const std::vector<uint8_t>& with, const std::vector<uint8_t>& without, float x0,
                float x1, float y0, float y1) const;
  // The buttons shown in the scene's enabled 2D layers that are not drawn
  // wholly inside the window, by full name.
  std::vector<std::string> ButtonsOutsideTheWindow(Scene* scene) const;

  // The Steam the next StartApp hands to the application (null: NoSteam).
  std::unique_ptr<SteamPlatform> m_steam;
  std::unique_ptr<TestClientApp> m_app;
  // The frames: the offscreen driver's window cannot be 1280 x 720.
  RenderTarget m_target;
  int m_width = kWindowWidth;
  int m_height = kWindowHeight;
  LogTail m_log;
};

}  // namespace client_test
