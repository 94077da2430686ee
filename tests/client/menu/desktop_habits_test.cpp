// What a desktop player's mouse and keyboard expect of the menu: a button
// lights under the mouse, and Ctrl+A in a field selects what is there so
// that a mistyped address is typed again whole. Every step goes through the
// window's input as a player's would.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/platform/window.h"
#include "engine/render/sprite.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {

class DesktopHabitsTest : public MenuTest {
 protected:
  static std::string StateOf(Entity* entity) {
    EntityState* state = entity->GetCurrentState();
    return state ? state->GetName() : "";
  }
  void MoveTo(const Vector3& at) {
    m_app->CursorMoved(1, at.x, at.y, false);
    Frame();
    Frame();
  }
  // The summed red, green and blue at a window point of the frame.
  int LightAt(const Vector3& at) {
    const std::vector<uint8_t> frame = ReadFrame("desktop_habits");
    const size_t pixel = (static_cast<size_t>(at.y) * 1280 + static_cast<size_t>(at.x)) * 4;
    return frame[pixel] + frame[pixel + 1] + frame[pixel + 2];
  }
};

TEST_F(DesktopHabitsTest, TheMouseOverAMenuButtonLightsItAndOnlyIt) {
  ASSERT_NO_FATAL_FAILURE(SignInWith(ReturningAda()));
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  auto* online = dynamic_cast<Button*>(Menu()->FindEntity("main_menu_grp.online_button"));
  auto* practice = dynamic_cast<Button*>(Menu()->FindEntity("main_menu_grp.practice_button"));
  ASSERT_NE(online, nullptr);
  ASSERT_NE(practice, nullptr);
  const Vector3 onlineAt = CentreOf(online->GetSprite());
  // A point of the button's face beside its label.
  const Vector3 face = {onlineAt.x - 150.0f, onlineAt.y, 0.0f};
  MoveTo({20.0f, 20.0f, 0.0f});
  const int unlit = LightAt(face);
  ASSERT_EQ(StateOf(online->GetSprite()), "normal");

  MoveTo(onlineAt);
  EXPECT_EQ(StateOf(online->GetSprite()), "hovered");
  EXPECT_EQ(StateOf(practice->GetSprite()), "normal");
  EXPECT_GT(LightAt(face), unlit + 30) << "the hovered button draws brighter";

  MoveTo(CentreOf(practice->GetSprite()));
  EXPECT_EQ(StateOf(online->GetSprite()), "normal");
  EXPECT_EQ(StateOf(practice->GetSprite()), "hovered");
  EXPECT_EQ(LightAt(face), unlit);
}

TEST_F(DesktopHabitsTest, CtrlAInTheLogInFormSelectsTheAddressSoThatTypingReplacesIt) {
  ASSERT_NO_FATAL_FAILURE(StartMenu());
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  ASSERT_NO_FATAL_FAILURE(
      ClickButtonEntity(Menu()->FindEntity("background.welcome_grp.login_btn")));
  ASSERT_TRUE(Settle());
  InputField* email = Menu()->GetAccountBox().loginEmailField;
  ASSERT_NE(email, nullptr);
  ASSERT_TRUE(email->IsVisible());
  ClickAt(MiddleOf(email->GetBackground()));

  constexpr int32_t kControl = 0x11, kA = 0x41;
  m_app->TextEntered("ada@exmaple.org");
  Frame();
  m_app->KeyPressed(kControl);
  m_app->KeyPressed(kA);
  m_app->KeyReleased(kA);
  m_app->KeyReleased(kControl);
  Frame();
  ASSERT_NE(email->GetSelectionSprite(), nullptr);
  EXPECT_TRUE(email->GetSelectionSprite()->IsVisible());
  // Each letter's key goes down before its text, as the window gives them.
  m_app->KeyPressed(kA);
  m_app->TextEntered("a");
  m_app->KeyReleased(kA);
  m_app->TextEntered("da@example.org");
  Frame();
  EXPECT_EQ(email->GetText(), "ada@example.org");
  EXPECT_FALSE(email->GetSelectionSprite()->IsVisible());

  // The letter alone is a letter.
  m_app->KeyPressed(kA);
  m_app->TextEntered("a");
  m_app->KeyReleased(kA);
  Frame();
  EXPECT_EQ(email->GetText(), "ada@example.orga");
}

constexpr int32_t kTab = 9, kEnter = 13, kShift = 0x10, kControl = 0x11, kEscape = 0x1B;

class FormKeysTest : public MenuTest {
 protected:
  void OpenFromWelcome(const char* button,
                       const std::map<std::string, std::string>& prefs = {}) {
    ASSERT_NO_FATAL_FAILURE(StartMenu(prefs));
    ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity(button)));
    ASSERT_TRUE(Settle());
  }
  // Tab walks the fields in their order and goes round from the last to the
  // first; with Shift held, Shift+Tab walks them backwards the same way.
  void WalkFields(const std::vector<InputField*>& fields) {
    const size_t count = fields.size();
    ASSERT_EQ(Menu()->GetFocus(), fields[0]) << "the form opens in its first field";
    for (size_t step = 1; step <= count; ++step) {
      PressKey(kTab);
      EXPECT_EQ(Menu()->GetFocus(), fields[step % count]) << "Tab " << step;
    }
    m_app->KeyPressed(kShift);
    for (size_t step = 1; step <= count; ++step) {
      PressKey(kTab);
      EXPECT_EQ(Menu()->GetFocus(), fields[(count * 2 - step) % count]) << "Shift+Tab " << step;
    }
    m_app->KeyReleased(kShift);
    Frame();
    // Typing goes where the cursor went.
    m_app->TextEntered("x");
    Frame();
    EXPECT_EQ(fields[0]->GetText(), "x");
    m_app->KeyPressed(0x08);
    m_app->KeyReleased(0x08);
    Frame();
  }
};

TEST_F(FormKeysTest, TabAndShiftTabGoRoundTheLogInAndRegisterFormsInTheirOrder) {
  ASSERT_NO_FATAL_FAILURE(OpenFromWelcome("background.welcome_grp.login_btn"));
  const MenuScreen::AccountBox& box = Menu()->GetAccountBox();
  ASSERT_TRUE(box.loginGrp->IsVisible());
  ASSERT_NO_FATAL_FAILURE(WalkFields({box.loginEmailField, box.loginPassField}));

  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("background.login_grp.register_link")));
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(box.registerGrp->IsVisible());
  ASSERT_NO_FATAL_FAILURE(WalkFields({box.registerEmailField, box.registerPassField,
                                      box.registerRepeatPassField,
                                      box.registerDisplayNameField}));
}

// With the address remembered the log-in form opens in the password, and
// Enter there logs in.
TEST_F(FormKeysTest, ARememberedAddressOpensTheLogInFormInItsPassword) {
  ASSERT_NO_FATAL_FAILURE(
      OpenFromWelcome("background.welcome_grp.login_btn", {{"email", "ada@example.org"}}));
  const MenuScreen::AccountBox& box = Menu()->GetAccountBox();
  ASSERT_TRUE(box.loginGrp->IsVisible());
  EXPECT_EQ(box.loginEmailField->GetText(), "ada@example.org");
  EXPECT_EQ(Menu()->GetFocus(), box.loginPassField);
  m_app->TextEntered("secret");
  PressKey(kEnter);
  EXPECT_FALSE(box.loginEmailField->IsEnabled()) << "LOG IN sent the form";
}

// Enter in a form's last field presses its default button (REGISTER, which
// finds the password too short), Esc its BACK.
TEST_F(FormKeysTest, EnterPressesTheFormsButtonAndEscGoesBack) {
  ASSERT_NO_FATAL_FAILURE(OpenFromWelcome("background.welcome_grp.login_btn"));
  const MenuScreen::AccountBox& box = Menu()->GetAccountBox();
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("background.login_grp.register_link")));
  ASSERT_TRUE(Settle());
  for (const char* text : {"ada@example.org", "abc", "abc", "Ada"}) {
    m_app->TextEntered(text);
    PressKey(kTab);
  }
  ASSERT_EQ(Menu()->GetFocus(), box.registerEmailField);
  m_app->KeyPressed(kShift);
  PressKey(kTab);
  m_app->KeyReleased(kShift);
  ASSERT_EQ(Menu()->GetFocus(), box.registerDisplayNameField);
  EXPECT_FALSE(box.registerPassErrorLabel->IsVisible());
  PressKey(kEnter);
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(box.registerPassErrorLabel->IsVisible()) << "REGISTER checked the form";
  EXPECT_TRUE(box.registerGrp->IsVisible());

  PressKey(kEscape);
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(box.registerGrp->IsVisible());
}

// A red error goes as soon as the player edits the field it speaks of (the
// passwords' error with either password), and not when the cursor only
// passes through; the corrected form registers.
TEST_F(FormKeysTest, AnErrorGoesOnceItsFieldIsEditedAndNotBefore) {
  ASSERT_NO_FATAL_FAILURE(OpenFromWelcome("background.welcome_grp.login_btn"));
  const MenuScreen::AccountBox& box = Menu()->GetAccountBox();
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("background.login_grp.register_link")));
  ASSERT_TRUE(Settle());
  for (const char* text : {"ada.at.example.org", "secret1", "secret2"}) {
    m_app->TextEntered(text);
    PressKey(kTab);
  }
  m_app->TextEntered("Ada");
  PressKey(kEnter);  // REGISTER, from its last field
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(box.registerEmailErrorLabel->IsVisible());
  ASSERT_TRUE(box.registerPassErrorLabel->IsVisible());
  ASSERT_EQ(Menu()->GetFocus(), box.registerEmailField) << "the first wrong field";

  // The address mended: its error goes, the passwords' stays.
  ClickAt(MiddleOf(box.registerEmailField->GetBackground()));
  m_app->KeyPressed(kControl);
  PressKey(0x41);  // Ctrl+A: typed again whole
  m_app->KeyReleased(kControl);
  EXPECT_TRUE(box.registerEmailErrorLabel->IsVisible()) << "selecting is no edit";
  m_app->TextEntered("ada@example.org");
  Frame();
  EXPECT_EQ(box.registerEmailField->GetText(), "ada@example.org");
  EXPECT_FALSE(box.registerEmailErrorLabel->IsVisible());
  EXPECT_TRUE(box.registerPassErrorLabel->IsVisible());
  // Through the password untouched into the repeat: still there.
  PressKey(kTab);
  PressKey(kTab);
  ASSERT_EQ(Menu()->GetFocus(), box.registerRepeatPassField);
  EXPECT_TRUE(box.registerPassErrorLabel->IsVisible());
  PressKey(0x08);
  EXPECT_FALSE(box.registerPassErrorLabel->IsVisible());
  m_app->TextEntered("1");
  m_peer.ClearRecords();
  PressKey(kTab);
  PressKey(kEnter);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Methods(), std::vector<std::string>{"createFullAccount"});
}

// The bug report's notice has no field to take the Enter: Enter is its
// CLOSE and Esc closes it too, each time it is opened, and neither leaves it
// to come back over the options dialog opened next.
TEST_F(FormKeysTest, EnterAndEscCloseTheBugReportForGood) {
  ASSERT_NO_FATAL_FAILURE(SignInWith(ReturningAda()));
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  Entity* popup = Menu()->FindEntity("bug_popup");
  ASSERT_NE(popup, nullptr);
  for (int32_t key : {kEnter, kEscape, kEnter}) {
    SCOPED_TRACE(key);
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("options_button")));
    EXPECT_FALSE(popup->IsVisible()) << "the options dialog opens alone";
    ASSERT_NO_FATAL_FAILURE(
        ClickButtonEntity(Menu()->FindEntity("options_dialog.report_bug_button")));
    ASSERT_TRUE(popup->IsVisible());
    ASSERT_EQ(Menu()->GetFocus(), nullptr);
    PressKey(key);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(popup->IsVisible());
    EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  }
  // The menu under it answers clicks.
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("main_menu_grp.practice_button")));
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Practice);
}

// Esc on the main menu asks before quitting; Enter there is its QUIT, as a
// desktop program's quit question takes it, and the main loop ends.
TEST_F(FormKeysTest, EnterOnTheQuitQuestionQuits) {
  ASSERT_NO_FATAL_FAILURE(SignInWith(ReturningAda()));
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  EXPECT_TRUE(PPumpWindowEvents());
  PressKey(kEscape);
  ASSERT_TRUE(Menu()->GetQuitPrompt().IsVisible());
  PressKey(kEnter);
  EXPECT_FALSE(PPumpWindowEvents()) << "the main loop was asked to end";
}

}  // namespace
}  // namespace menu_test
