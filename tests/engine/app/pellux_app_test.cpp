// The application object on its own: the cursor list, the forwarding to the
// active scene and the default operations that carry behaviour.
#include "engine/app/pellux_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/log.h"
#include "engine/platform/system.h"
#include "engine/render/scene.h"
#include "tests/support/minimal_app.h"

namespace {

// Drives an application object through its input calls and checks what readers see between frames.
// Cursor tests feed move, press, release and wheel events, then call UpdateCursors as the frame
// boundary, which ages the state that the events left. A button's state is a two-bit value: 2
// pressed this frame, 3 held, 1 released this frame, 0 up. The later tests attach a recording
// scene to check input forwarding, then cover window size, user folder, unknown messages and
// command line arguments.
class BareApp : public MinimalApp {
 public:
  BareApp() : MinimalApp("Bare App") {}
};

class CursorTest : public ::testing::Test {
 protected:
  // The cursor ids in list order.
  std::vector<uint64_t> Ids() const {
    std::vector<uint64_t> ids;
    for (const AppCursor& cursor : m_app.GetCursors()) ids.push_back(cursor.id);
    return ids;
  }
  // A missing cursor fails the test but doesn't stop it, because gtest's ASSERT macros can't be
  // used in a function that returns a value. The fallback 99 lies outside the two-bit range 0 to
  // 3, so the caller's own comparison fails too instead of matching by accident.
  uint32_t Bits(uint64_t id, int button = 0) {
    AppCursor* cursor = m_app.FindCursor(id);
    EXPECT_NE(cursor, nullptr) << "cursor " << id;
    return cursor != nullptr ? cursor->ButtonBits(button) : 99u;
  }

  // gtest builds a new fixture for each TEST_F, so every cursor test starts with an empty list.
  BareApp m_app;
};

TEST_F(CursorTest, AMousePressWithoutAMoveStaysInTheList) {
  m_app.CursorButtonPressed(1, 10, 20, 0);
  ASSERT_EQ(Ids(), std::vector<uint64_t>{1});
  EXPECT_EQ(m_app.FindCursor(1)->state & AppCursor::kTransient, 0u);
  EXPECT_EQ(Bits(1), 2u);  // pressed this frame
  m_app.UpdateCursors();
  EXPECT_EQ(Bits(1), 3u);  // held
  m_app.CursorButtonReleased(1, 12, 22, 0);
  EXPECT_EQ(Bits(1), 1u);  // released this frame
  EXPECT_EQ(m_app.FindCursor(1)->x, 12.0f);
  m_app.UpdateCursors();
  EXPECT_EQ(Bits(1), 0u);
  // A further frame with no button down shows that a cursor created by a press outlives its
  // release, unlike one created by a move.
  m_app.UpdateCursors();
  EXPECT_EQ(Ids(), std::vector<uint64_t>{1});
}

TEST_F(CursorTest, AHoverLastsTheFramesItMovesInAndADragSeesItsRelease) {
  m_app.CursorMoved(1, 5, 5, false);
  ASSERT_NE(m_app.FindCursor(1), nullptr);
  EXPECT_NE(m_app.FindCursor(1)->state & AppCursor::kTransient, 0u);
  m_app.UpdateCursors();
  EXPECT_TRUE(Ids().empty());

  m_app.CursorMoved(1, 5, 5, false);
  m_app.CursorButtonPressed(1, 6, 6, 0);
  m_app.UpdateCursors();
  m_app.CursorMoved(1, 7, 8, false);
  EXPECT_EQ(Bits(1), 3u);
  // UpdateCursors copies the current position into the previous one. The press left the cursor at
  // 6,6, so after the move to 7,8 previousX still reads 6, and only the next update brings
  // previousY to 8.
  EXPECT_EQ(m_app.FindCursor(1)->previousX, 6.0f);
  m_app.UpdateCursors();
  EXPECT_EQ(m_app.FindCursor(1)->previousY, 8.0f);
  m_app.CursorButtonReleased(1, 9, 9, 0);
  EXPECT_EQ(Bits(1), 1u);  // readers see the release for one frame
  m_app.UpdateCursors();
  EXPECT_TRUE(Ids().empty());
}

TEST_F(CursorTest, ButtonChangesWithinOneFrame) {
  // Released and pressed again while held: still held.
  m_app.CursorButtonPressed(1, 0, 0, 0);
  m_app.UpdateCursors();
  m_app.CursorButtonReleased(1, 0, 0, 0);
  // The release alone would show as 1. Pressing again before the update returns the bits to 3, not
  // 2, so readers don't see a second press.
  m_app.CursorButtonPressed(1, 0, 0, 0);
  EXPECT_EQ(Bits(1), 3u);
  m_app.UpdateCursors();
  m_app.CursorButtonReleased(1, 0, 0, 0);
  m_app.UpdateCursors();
  EXPECT_EQ(Bits(1), 0u);
}

// A press and its release in one frame (a touchpad tap): the press is seen in
// that frame and the release in the next, for the mouse, another button and a
// touch alike.
TEST_F(CursorTest, AQuickTapIsSeenAsAPressThenARelease) {
  struct Case {
    uint64_t id;
    int button;  // as the window reports it; -1 a touch
    bool moveFirst;
  } cases[] = {{1, 0, false}, {1, 0, true}, {1, 3, false}, {42, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("cursor " + std::to_string(c.id) + " button " + std::to_string(c.button));
    // Each case needs its own application: three of them use cursor 1, and one left over from an
    // earlier case would hide whether this case's first event created it as transient.
    BareApp app;
    if (c.moveFirst) app.CursorMoved(c.id, 4, 4, false);
    app.CursorButtonPressed(c.id, 5, 5, c.button);
    app.CursorButtonReleased(c.id, 6, 7, c.button);
    // A touch reports button -1 but is stored under button 0, so its bits are read there.
    int button = c.button < 0 ? 0 : c.button;
    AppCursor* cursor = app.FindCursor(c.id);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->ButtonBits(button), 2u);  // pressed this frame
    // The position follows the release at once, although the button bits hold the release back
    // until the next update.
    EXPECT_EQ(cursor->x, 6.0f);
    app.UpdateCursors();
    // The cursor is looked up again after each update, since the update may have removed it from
    // the list.
    cursor = app.FindCursor(c.id);
    ASSERT_NE(cursor, nullptr) << "the cursor must live to show its release";
    EXPECT_EQ(cursor->ButtonBits(button), 1u);  // released this frame
    EXPECT_TRUE(cursor->IsButtonReleased(button));
    app.UpdateCursors();
    cursor = app.FindCursor(c.id);
    if (cursor != nullptr) {
      EXPECT_EQ(cursor->ButtonBits(button), 0u);
    }
    // A transient cursor goes once its release was seen.
    EXPECT_EQ(cursor == nullptr, c.moveFirst || c.button < 0);
  }
}

TEST_F(CursorTest, ATapThenAPressInOneFrameEndsHeld) {
  m_app.CursorButtonPressed(1, 0, 0, 0);
  m_app.CursorButtonReleased(1, 0, 0, 0);
  m_app.CursorButtonPressed(1, 0, 0, 0);
  // The release in the middle leaves no trace: the bits stay 2 for this frame, and the update goes
  // to 3 instead of showing the delayed release.
  EXPECT_EQ(Bits(1), 2u);
  m_app.UpdateCursors();
  EXPECT_EQ(Bits(1), 3u);  // the last word is the press: held
  m_app.CursorButtonReleased(1, 0, 0, 0);
  EXPECT_EQ(Bits(1), 1u);
}

TEST_F(CursorTest, OtherButtonsAndButtonsFromFifteenUp) {
  m_app.CursorButtonPressed(1, 0, 0, 14);
  // Button n uses the two bits from 2n upwards. Pressed is 2, so button 14 gives 2 << 28, which is
  // 1 << 29.
  EXPECT_EQ(m_app.FindCursor(1)->state, 1u << 29);
  m_app.CursorButtonPressed(1, 0, 0, 15);
  m_app.CursorButtonPressed(1, 0, 0, 40);
  // Buttons 15 and 40 must leave the whole state word untouched, not merely button 14's bits.
  EXPECT_EQ(m_app.FindCursor(1)->state, 1u << 29);
  m_app.UpdateCursors();
  EXPECT_EQ(Bits(1, 14), 3u);
  m_app.CursorButtonReleased(1, 0, 0, 15);
  EXPECT_EQ(Bits(1, 14), 3u);
  m_app.CursorButtonReleased(1, 0, 0, 14);
  EXPECT_EQ(Bits(1, 14), 1u);
}

TEST_F(CursorTest, Touches) {
  // A touch press creates a transient cursor with button 0 down.
  m_app.CursorButtonPressed(42, 1, 2, -1);
  EXPECT_EQ(m_app.FindCursor(42)->state, AppCursor::kTransient | 2u);
  m_app.UpdateCursors();
  m_app.CursorButtonReleased(42, 1, 2, -1);
  EXPECT_EQ(Bits(42), 1u);
  m_app.UpdateCursors();
  EXPECT_TRUE(Ids().empty());

  // A touch that moves before any press is taken as down, with a warning.
  m_app.CursorMoved(77, 3, 4, true);
  EXPECT_EQ(m_app.FindCursor(77)->state, AppCursor::kTransient | 2u);
  EXPECT_NE(PGetLogText().find("WARNING: Cursor 77 is a touch, but it wasn't present in our list."),
            std::string::npos);

  // A release of an unknown touch changes nothing.
  m_app.CursorButtonReleased(88, 0, 0, -1);
  // Touch 77 is still down and stays, while the stray release must not create a cursor 88.
  EXPECT_EQ(Ids(), std::vector<uint64_t>{77});
  EXPECT_NE(PGetLogText().find("WARNING: Got up event for touch id 88 which isn't in the list."),
            std::string::npos);
}

TEST_F(CursorTest, TheWheelBelongsToTheMouseAndLastsOneFrame) {
  m_app.CursorWheelMoved(5, 6, 2);
  m_app.CursorWheelMoved(7, 8, -1);  // the second message of a frame wins
  AppCursor* mouse = m_app.FindCursor(1);
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(mouse->wheel, -1.0f);
  EXPECT_EQ(mouse->x, 7.0f);
  // The first wheel message creates the cursor at 5, and the second moves only its current
  // position, so the previous one keeps 5 until an update.
  EXPECT_EQ(mouse->previousX, 5.0f);
  // State 0 means no button is down and the transient flag is clear, which is why the cursor is
  // still there after the update below.
  EXPECT_EQ(mouse->state, 0u);
  m_app.UpdateCursors();
  EXPECT_EQ(m_app.FindCursor(1)->wheel, 0.0f);
}

TEST_F(CursorTest, NewCursorsGoFirstAndEveryTransientOneIsRemovedInOnePass) {
  m_app.CursorMoved(7, 0, 0, false);
  m_app.CursorButtonPressed(8, 0, 0, 0);
  m_app.CursorMoved(9, 0, 0, false);
  EXPECT_EQ(Ids(), (std::vector<uint64_t>{9, 8, 7}));
  // 9 goes and 7 takes its place, is examined next and goes too.
  m_app.UpdateCursors();
  EXPECT_EQ(Ids(), std::vector<uint64_t>{8});
}

TEST_F(CursorTest, CancelAndClearEmptyTheList) {
  m_app.CursorButtonPressed(1, 0, 0, 0);
  // A pressed mouse cursor is one that UpdateCursors would keep, so an empty list here can only
  // come from the cancel.
  m_app.CancelCursors();
  EXPECT_TRUE(Ids().empty());
  m_app.CursorButtonPressed(1, 0, 0, 0);
  m_app.ClearCursors();
  EXPECT_TRUE(Ids().empty());
}

// Appends each call with its argument to one list, so a single comparison checks order, arguments
// and the absence of extra calls.
class RecordingScene : public Scene {
 public:
  std::vector<std::string> calls;
  void OnKeyboardText(const char* utf8) override { calls.push_back(std::string("text ") + utf8); }
  void OnPaste(const char* text) override { calls.push_back(std::string("paste ") + text); }
  void OnKeyDown(int32_t key) override { calls.push_back("down " + std::to_string(key)); }
  void OnKeyUp(int32_t key) override { calls.push_back("up " + std::to_string(key)); }
  void AdjustForSoftKeyboard(bool visible) override {
    // The bool is promoted to int, so true is recorded as "soft 1".
    calls.push_back("soft " + std::to_string(visible));
  }
  void OnBack() override { calls.push_back("back"); }
};

TEST(PelluxAppTest, KeyboardInputGoesToTheActiveSceneOnly) {
  BareApp app;
  // Without a scene, nothing receives it.
  app.TextEntered("a");
  app.KeyPressed(65);
  app.BackPressed();

  RecordingScene scene;
  app.SetScene(&scene);
  app.TextEntered("b");
  app.TextPasted("clip");
  app.KeyPressed(66);
  app.KeyReleased(66);
  app.SoftKeyboardVisibilityChanged(true);
  app.BackPressed();
  const std::vector<std::string> expected = {"text b", "paste clip", "down 66",
                                             "up 66",  "soft 1",     "back"};
  // The text "a", key 65 and first back press came before SetScene. They must not appear here, so
  // input is neither queued nor replayed for a scene set later.
  EXPECT_EQ(scene.calls, expected);
}

TEST(PelluxAppTest, WindowSizeIsStoredAndLogged) {
  BareApp app;
  float size[2] = {123.0f, 45.0f};
  int32_t mode = 1;
  // Size and mode are passed by pointer so that an application can adjust them; the default leaves
  // both as they were.
  app.ValidateWindowSize(size, &mode);
  EXPECT_EQ(size[0], 123.0f);
  EXPECT_EQ(mode, 1);
  app.SetWindowSize(800, 600, 2);
  EXPECT_EQ(app.GetWindowWidth(), 800.0f);
  EXPECT_EQ(app.GetWindowHeight(), 600.0f);
  EXPECT_EQ(app.GetWindowMode(), 2);
  EXPECT_NE(PGetLogText().find("App window size set to 800x600, mode 2."), std::string::npos);
}

TEST(PelluxAppTest, TheUserFolderIsNamedAfterTheApplication) {
  BareApp app;
  EXPECT_STREQ(app.GetUserFolderName(), "Bare App");
}

TEST(PelluxAppTest, UnknownMessagesAreLogged) {
  BareApp app;
  app.ProcessMessage("open_store", "x=1", "menu.buttons.store");
  EXPECT_NE(PGetLogText().find(
                "ERROR: Unknown message 'open_store' sent to app by 'menu.buttons.store'."),
            std::string::npos);
}

TEST(PelluxAppTest, PreInitCopiesTheArgumentsCutAt255Bytes) {
  std::string longValue(300, 'x');
  // The arguments must be set before PreInit, which is the call that copies them into the
  // application's command line.
  PSetArguments({"corveline", "DebugGL=1", "Long=" + longValue, "plain"});
  BareApp app;
  app.PreInit();
  EXPECT_EQ(app.GetCommandLine().GetInt("DebugGL", 0), 1);
  // The limit covers the whole argument, name included: "Long=" takes 5 of the 255 bytes, leaving
  // 250 of the 300 x characters.
  EXPECT_EQ(std::string(app.GetCommandLine().GetString("Long", "")), longValue.substr(0, 250));
  // An argument without an equals sign yields no string value, so the caller's default, here null,
  // comes back.
  EXPECT_EQ(app.GetCommandLine().GetString("plain", nullptr), nullptr);
}

}  // namespace
