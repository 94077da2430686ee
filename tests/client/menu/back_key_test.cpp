// Esc and BACK as a new player meets them: on the account box, before any
// account exists, and over the tutorial a new player lands in. Every press
// is a click at the button's place or the Esc key through the window input.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/app/popup.h"
#include "client/app/settings_dialog.h"
#include "client/menu/tutorial_menu.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/slider.h"
#include "engine/platform/window.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_device.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {


class BackKeyTest : public MenuTest {
 protected:
  void Click(const char* path) {
    auto* button = dynamic_cast<Button*>(Menu()->FindEntity(path));
    ASSERT_NE(button, nullptr) << path;
    ASSERT_TRUE(button->IsVisible()) << path;
    ClickAt(MiddleOf(button->GetSprite()));
    ASSERT_TRUE(Settle()) << path;
    Frame();
  }
  // Whether the main loop's next pumps go on. A pump may stop at the
  // window's poll mark of an earlier pass before it reaches a quit behind it.
  static bool MainLoopGoesOn() { return PPumpWindowEvents() && PPumpWindowEvents(); }
  // The account box group a player sees, by its entity name.
  std::string OpenGroup() {
    const MenuScreen::AccountBox& box = Menu()->GetAccountBox();
    if (!Layer(MenuScreen::SceneLayer_AccountBox)) return "none";
    for (Entity* group : {box.welcomeGrp, box.loginGrp, box.registerGrp, box.confirmEmailGrp,
                          box.resetPassGrp1, box.resetPassGrp2}) {
      if (group->IsVisible()) return group->GetName();
    }
    return "empty";
  }
};

TEST_F(BackKeyTest, EscAndBackOnTheAccountBoxReturnWhereThePlayerCameFrom) {
  ASSERT_NO_FATAL_FAILURE(StartMenu());
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  ASSERT_EQ(OpenGroup(), "welcome_grp");
  // Nothing to go back to from the welcome.
  EscapeAndSettle();
  EXPECT_EQ(OpenGroup(), "welcome_grp");

  struct Step {
    const char* click;  // a button path, or null for Esc
    const char* then;   // the group seen after it
  };
  const Step steps[] = {
      {"background.welcome_grp.login_btn", "login_grp"},
      {nullptr, "welcome_grp"},
      {"background.welcome_grp.login_btn", "login_grp"},
      {"background.login_grp.register_link", "register_grp"},
      // Signed out, the form's BACK and Esc lead to the login it came from.
      {"background.register_grp.cancel_button", "login_grp"},
      {"background.login_grp.register_link", "register_grp"},
      {nullptr, "login_grp"},
      {"background.login_grp.forgot_button", "reset_pass_grp_1"},
      {nullptr, "login_grp"},
      {"background.login_grp.back_button", "welcome_grp"},
  };
  for (const Step& step : steps) {
    const std::string what = step.click ? step.click : "Esc";
    if (step.click) {
      ASSERT_NO_FATAL_FAILURE(Click(step.click)) << what;
    } else {
      ASSERT_NO_FATAL_FAILURE(EscapeAndSettle());
    }
    EXPECT_EQ(OpenGroup(), step.then) << what;
  }
  EXPECT_TRUE(m_app->GetSessionToken().empty());
  EXPECT_TRUE(Methods().empty());
  // Signed out the welcome's QUIT leaves at once, as a closed window does.
  ASSERT_NO_FATAL_FAILURE(Click("background.welcome_grp.quit_btn"));
  EXPECT_FALSE(MainLoopGoesOn());
}

// The window's close button on the menu asks as QUIT does: CANCEL keeps
// the game, and a second close while the prompt shows ends it. Where the
// prompt would lie hidden under another popup, the close is taken at once.
TEST_F(BackKeyTest, TheWindowsCloseButtonAsksWithTheQuitPromptAndASecondCloseEnds) {
  auto close = [] {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    return PPumpWindowEvents();
  };
  ASSERT_NO_FATAL_FAILURE(StartMenu());
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  // The welcome box covers the prompt's layer and offers no QUIT: the
  // window closes at once.
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_AccountBox));
  EXPECT_FALSE(close());
  EXPECT_FALSE(Menu()->GetQuitPrompt().IsVisible());
  // This test's loop goes on: it takes what the ended pump left queued.
  EXPECT_TRUE(PPumpWindowEvents());

  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  ASSERT_FALSE(Layer(MenuScreen::SceneLayer_AccountBox));
  Popup& prompt = Menu()->GetQuitPrompt();
  ASSERT_FALSE(prompt.IsVisible());
  EXPECT_TRUE(close()) << "the menu asks before it quits";
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(prompt.IsVisible());
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  Button* cancel = nullptr;
  for (int i = 0; i < Popup::kButtons; ++i) {
    Button* button = prompt.GetButton(i);
    if (button == nullptr || !button->IsVisible()) continue;
    const std::vector<unsigned char>& bytes = button->GetLabel()->GetTextBytes();
    if (std::string(bytes.begin(), bytes.end()) == "CANCEL") cancel = button;
  }
  ASSERT_NE(cancel, nullptr);
  // A second of frame time for the prompt to open out.
  Frame(1.0f);
  Frame();
  ClickAt(MiddleOf(cancel->GetSprite()));
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_FALSE(prompt.IsVisible());
  EXPECT_FALSE(m_app->IsStopping());

  EXPECT_TRUE(close());
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(prompt.IsVisible());
  EXPECT_FALSE(close()) << "closed again over its prompt, the window goes";
}

// A new player's tutorial: SETTINGS opens the dialog, its toggles say what
// they are when clicked, and Esc closes it there as anywhere else.
TEST_F(BackKeyTest, TheSettingsDialogOverTheTutorialReadsItsTogglesAndClosesOnEsc) {
  ASSERT_NO_FATAL_FAILURE(StartAnonymously());
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Tutorial);
  auto* settings = dynamic_cast<Button*>(Menu()->FindEntity("tutorial_screen.options_button"));
  ASSERT_NE(settings, nullptr);
  ClickAt(MiddleOf(settings->GetSprite()));
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  Entity* dialog = Menu()->FindEntity("settings_dialog");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->IsVisible());

  struct Case {
    const char* button;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"music_button", "Music: ON", "Music: OFF"},
      {"particles_button", "Menu particles: ON", "Menu particles: OFF"},
      {"open_box_button", "Open boxes quickly: OFF", "Open boxes quickly: ON"},
  };
  for (const Case& c : cases) {
    auto* toggle = dynamic_cast<Button*>(dialog->FindChild(c.button));
    ASSERT_NE(toggle, nullptr) << c.button;
    EXPECT_EQ(TextOf(toggle->GetLabel()), c.before);
    int32_t normalBefore = 0, normalAfter = 0, pressed = 0;
    toggle->GetSlots(&normalBefore, &pressed);
    ClickAt(MiddleOf(toggle->GetSprite()));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(TextOf(toggle->GetLabel()), c.after);
    toggle->GetSlots(&normalAfter, &pressed);
    // The lit look is the "on" one.
    EXPECT_EQ(normalAfter, std::string(c.after).ends_with("ON") ? 1 : 0) << c.button;
    EXPECT_NE(normalAfter, normalBefore) << c.button;
  }
  EscapeAndSettle();
  EXPECT_FALSE(dialog->IsVisible());
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  // Cancelled by Esc: nothing was kept.
  EXPECT_TRUE(m_app->GetPrefBool("music", true));
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Tutorial);
}

// A machine whose sound device did not start tells no volume of its own:
// the volume the player set is still the one the dialog shows and keeps.
TEST_F(BackKeyTest, TheSettingsKeepTheChosenVolumeWithoutASoundDevice) {
  struct NoSoundDevice {
    NoSoundDevice() {
      Sound::SetDeviceFactory([](SoundDevice** device) {
        *device = nullptr;
        return SOUND_ERR_NO_DEVICE;
      });
    }
    ~NoSoundDevice() { Sound::SetDeviceFactory(nullptr); }
  } noDevice;
  ASSERT_NO_FATAL_FAILURE(StartAnonymously());
  auto* slider = dynamic_cast<Slider*>(Menu()->FindEntity("settings_dialog.volume_slider"));
  ASSERT_NE(slider, nullptr);
  ASSERT_NO_FATAL_FAILURE(Click("tutorial_screen.options_button"));
  ASSERT_TRUE(Menu()->FindEntity("settings_dialog")->IsVisible());
  ASSERT_EQ(slider->GetValue(), 100);
  // A press a quarter of the way along the full track.
  Sprite* bar = slider->GetValueBar();
  const float width = bar->GetSize().x * m_app->Get2DLogicalSpace().scale;
  const Vector2 middle = MiddleOf(bar);
  ClickAt({middle.x - width * 0.25f, middle.y});
  ASSERT_TRUE(Settle());
  const int32_t chosen = slider->GetValue();
  ASSERT_GT(chosen, 0);
  ASSERT_LT(chosen, 100);
  ASSERT_NO_FATAL_FAILURE(Click("settings_dialog.ok_button"));
  EXPECT_EQ(m_app->GetPrefInt("master_volume", -1), chosen);

  // Opened again and confirmed with another change: the volume stays.
  ASSERT_NO_FATAL_FAILURE(Click("tutorial_screen.options_button"));
  EXPECT_EQ(slider->GetValue(), chosen);
  ASSERT_NO_FATAL_FAILURE(Click("settings_dialog.music_button"));
  ASSERT_NO_FATAL_FAILURE(Click("settings_dialog.ok_button"));
  EXPECT_EQ(m_app->GetPrefInt("master_volume", -1), chosen);
  EXPECT_FALSE(m_app->GetPrefBool("music", true));
}

// What is docked to the window's left edge stays whole in a 4:3 window, as
// at 16:9: the small logo, the BACK buttons and OPTIONS.
TEST_F(BackKeyTest, TheLeftEdgeStaysInsideEveryWindowShape) {
  ASSERT_NO_FATAL_FAILURE(StartAnonymously());
  auto* logo = dynamic_cast<TextArea*>(Menu()->FindEntity("logo_small.text"));
  ASSERT_NE(logo, nullptr);
  for (const auto& [width, height] : {std::pair{1024, 768}, std::pair{1280, 720}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    ResizeWindow(width, height);
    Frame();
    Frame();
    ASSERT_TRUE(logo->IsVisible());
    const float scale = m_app->Get2DLogicalSpace().scale;
    const float left = logo->GetWorldPos().x;
    EXPECT_GE(left, 0.0f);
    EXPECT_GT(logo->GetLayoutBounds().x, 0.0f);
    EXPECT_LE(left + logo->GetLayoutBounds().x * scale, static_cast<float>(width));
    // Hidden ones too (BACK shows in other submenus): their place in window
    // pixels from the positions up to the layer's root, which carries the
    // logical space.
    const float xOffset = m_app->Get2DLogicalSpace().xOffset;
    for (const char* path :
         {"back_button.button", "options_button", "tutorial_screen.back_button",
          "tutorial_screen.options_button", "tutorial_screen.quit_button"}) {
      auto* button = dynamic_cast<Button*>(Menu()->FindEntity(path));
      ASSERT_NE(button, nullptr) << path;
      float x = 0.0f;
      for (Entity* e = button; e->GetParent() && e->GetParent()->GetParent(); e = e->GetParent()) {
        x += e->GetPosition().x;
      }
      const float leftEdge = x * scale + xOffset;
      EXPECT_GE(leftEdge, 0.0f) << path;
      EXPECT_LE(leftEdge + button->GetSprite()->GetSize().x * scale, static_cast<float>(width))
          << path;
    }
  }
}

// A new player cannot go back from the tutorial, and in full screen there is
// no window to close: QUIT stands in BACK's place and Esc opens the same
// prompt. Once BACK shows, Esc is BACK, and on the main menu it offers to quit.
TEST_F(BackKeyTest, ANewPlayerCanQuitFromTheTutorialByClickOrEsc) {
  ASSERT_NO_FATAL_FAILURE(StartAnonymously());
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Tutorial);
  Popup& prompt = Menu()->GetQuitPrompt();
  auto* quit = dynamic_cast<Button*>(Menu()->FindEntity("tutorial_screen.quit_button"));
  ASSERT_NE(quit, nullptr);
  EXPECT_TRUE(quit->IsVisible());
  EXPECT_FALSE(Menu()->FindEntity("tutorial_screen.back_button")->IsVisible());
  // The prompt's buttons in the order they were set: QUIT, then CANCEL.
  auto promptButton = [&](const char* label) -> Button* {
    for (int i = 0; i < Popup::kButtons; ++i) {
      Button* button = prompt.GetButton(i);
      if (!button || !button->IsVisible()) continue;
      const std::vector<unsigned char>& bytes = button->GetLabel()->GetTextBytes();
      if (std::string(bytes.begin(), bytes.end()) == label) return button;
    }
    return nullptr;
  };

  struct Opener {
    const char* what;
    std::function<void()> open;
  };
  const Opener openers[] = {
      {"QUIT", [&] { ASSERT_NO_FATAL_FAILURE(Click("tutorial_screen.quit_button")); }},
      {"Esc", [&] { ASSERT_NO_FATAL_FAILURE(EscapeAndSettle()); }},
  };
  for (const Opener& opener : openers) {
    SCOPED_TRACE(opener.what);
    opener.open();
    ASSERT_TRUE(prompt.IsVisible());
    EXPECT_TRUE(Layer(MenuScreen::SceneLayer_ModalDialogs));
    EXPECT_NE(prompt.GetPlainText().find("Are you sure you want to quit Corveline?"),
              std::string::npos);
    Button* cancel = promptButton("CANCEL");
    ASSERT_NE(cancel, nullptr);
    ClickAt(MiddleOf(cancel->GetSprite()));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(prompt.IsVisible());
    EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ModalDialogs));
    EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Tutorial);
  }
  // A second Esc closes the prompt it opened.
  EscapeAndSettle();
  ASSERT_TRUE(prompt.IsVisible());
  EscapeAndSettle();
  EXPECT_FALSE(prompt.IsVisible());

  // The prompt's QUIT ends the main loop as a closed window does.
  ASSERT_NO_FATAL_FAILURE(Click("tutorial_screen.quit_button"));
  Button* yes = promptButton("QUIT");
  ASSERT_NE(yes, nullptr);
  ClickAt(MiddleOf(yes->GetSprite()));
  EXPECT_FALSE(MainLoopGoesOn());
  Menu()->CloseQuitPrompt();

  // With the last challenge claimed the tutorial has BACK, and Esc is it.
  Menu()->GetMutableStats().member("tutorial_claimed_rewards").setInt64(0xf);
  Menu()->ShowSubmenu(MenuScreen::Submenu_Tutorial);
  Frame();
  EXPECT_FALSE(quit->IsVisible());
  EXPECT_TRUE(Menu()->FindEntity("tutorial_screen.back_button")->IsVisible());
  EscapeAndSettle();
  EXPECT_FALSE(prompt.IsVisible());
  ASSERT_EQ(Menu()->GetSubmenuStack(), std::vector<int32_t>{MenuScreen::Submenu_Main});
  ASSERT_TRUE(RunUntil([&] { return Menu()->FindEntity("main_menu_grp")->IsVisible(); }));
  EscapeAndSettle();
  EXPECT_TRUE(prompt.IsVisible());
}

}  // namespace
}  // namespace menu_test
