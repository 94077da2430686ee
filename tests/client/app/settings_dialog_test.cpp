/*
 * Runs the settings dialog on its real layout, with a fake window host and the sound system on a
 * silent output. The usual order is load, InitSettingsDialog to bind the widgets,
 * OpenSettingsDialog to copy in the current state, messages as the widgets would send them, then
 * apply or cancel. Toggles change only the dialog's own copy until it is applied, while the volume
 * changes at once and has to be put back on cancel.
 */
#include "client/app/settings_dialog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "engine/entity/ui/button.h"
#include "engine/entity/ui/slider.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/sound/sound.h"
#include "tests/engine/entity/widget_fixtures.h"

namespace {

// Counts what the dialog asks of the window and the screen.
class FakeHost : public SettingsHost {
 public:
  bool IsFullscreen() override { return fullscreen; }
  // Keeping the state lets a later open read it back through IsFullscreen. The count also reveals
  // a call that sets the value already in force.
  void SetFullscreen(bool on) override {
    fullscreen = on;
    ++fullscreenCalls;
  }
  void PostSettingsChanged() override { ++changedPosts; }

  bool fullscreen = false;
  int fullscreenCalls = 0;
  int changedPosts = 0;
};

class SettingsDialogTest : public widget_test::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    InstallDescription("button.xml");
    InstallDescription("slider.xml");
    // The master volume lives in the sound system: run it on the silent output.
    setenv("ALSOFT_DRIVERS", "null", 1);
    // OpenAL Soft takes its driver choice from the environment, so the variable has to be set
    // before this call. A failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(Sound::Initialize());
  }
  void TearDown() override {
    // Reverse of SetUp: sound stops while the base fixture still stands.
    Sound::Shutdown();
    WidgetTest::TearDown();
  }

  // The dialog of "client.pak", optionally without the full-screen button.
  Entity* LoadDialog(bool withFullscreen = true) {
    std::string text = lua_test::ReadSourceFile("data/client/settings_dialog.xml");
    EXPECT_FALSE(text.empty());
    if (!withFullscreen) {
      // In this regex syntax [^] also matches line breaks, which a dot would not. The lazy *?
      // stops at the first closing tag; a greedy match would take every later button too. The name
      // has to be the tag's first attribute, or nothing is cut.
      text = std::regex_replace(text,
                                std::regex("<button name=\"fullscreen_button\"[^]*?</button>"), "");
    }
    Entity* root = Load<Entity>(text);
    // ASSERT_NE cannot be used in a function that returns a value, so a failed load is recorded
    // here and the caller receives the null.
    EXPECT_NE(root, nullptr);
    return root;
  }

  // On means slot 1 both at rest and while pressed, so a check that changes only one of the two
  // slots does not count as on.
  static bool CheckOn(Button* button) {
    int32_t normal = 0, pressed = 0;
    button->GetSlots(&normal, &pressed);
    return normal == 1 && pressed == 1;
  }
  static std::string Label(Button* button) {
    const std::vector<unsigned char>& bytes = button->GetLabel()->GetTextBytes();
    return std::string(bytes.begin(), bytes.end());
  }

  // GoogleTest builds a new fixture for every test, so the counters start at 0 and the host starts
  // windowed.
  FakeHost host;
  SettingsDialog dialog;
};

TEST_F(SettingsDialogTest, OpenShowsThePreferencesAndTheVolume) {
  Entity* root = LoadDialog();
  ASSERT_NE(root, nullptr);
  InitSettingsDialog(dialog, root);
  // Only these two preferences are set here. The names check is expected on below without being
  // set, which covers its default.
  app.SetPrefBool("music", false);
  app.SetPrefBool("fast_open_boxes", true);
  Sound::SetMasterVolume(40);
  host.fullscreen = true;
  OpenSettingsDialog(dialog, host);
  EXPECT_TRUE(dialog.fullscreen);
  EXPECT_TRUE(dialog.showNames);
  EXPECT_FALSE(dialog.music);
  EXPECT_TRUE(dialog.fastOpenBoxes);
  EXPECT_TRUE(CheckOn(dialog.fullscreenButton));
  EXPECT_FALSE(CheckOn(dialog.musicCheck));
  EXPECT_TRUE(CheckOn(dialog.menuFastOpenCheck));
  // This is the value that cancelling goes back to.
  EXPECT_EQ(dialog.volumeAtOpen, 40);
  EXPECT_EQ(dialog.volumeSlider->GetValue(), 40);
  // Filling the widgets on open must not post messages as a user's change would.
  EXPECT_TRUE(Posted().empty());
}

TEST_F(SettingsDialogTest, CancelRestoresTheVolumeAndLeavesThePreferences) {
  InitSettingsDialog(dialog, LoadDialog());
  Sound::SetMasterVolume(70);
  OpenSettingsDialog(dialog, host);
  dialog.volumeSlider->SetValue(20);
  // Handling the message passes the slider's 20 to the sound system before anything is confirmed.
  // Cancelling then returns it from 20 to the 70 noted at open.
  EXPECT_TRUE(SettingsDialogMessage(dialog, "slider_volume"));
  EXPECT_EQ(Sound::GetMasterVolume(), 20);
  EXPECT_TRUE(SettingsDialogMessage(dialog, "toggle_music"));
  CancelSettingsDialog(dialog);
  EXPECT_EQ(Sound::GetMasterVolume(), 70);
  // Looks for the key itself, since reading with a fallback could not tell a missing entry from a
  // stored one.
  EXPECT_TRUE(app.Prefs().find("master_volume") == app.Prefs().end());
  EXPECT_TRUE(app.GetPrefBool("music", true));
  EXPECT_EQ(host.changedPosts, 0);
}

TEST_F(SettingsDialogTest, ConfirmStoresAndTouchesTheWindowOnlyWhenChanged) {
  InitSettingsDialog(dialog, LoadDialog());
  OpenSettingsDialog(dialog, host);
  // No slider_volume message is handed over in this test, yet 55 must be stored, so confirming may
  // not rely on the test having sent one.
  dialog.volumeSlider->SetValue(55);
  EXPECT_TRUE(SettingsDialogMessage(dialog, "toggle_player_names"));
  EXPECT_TRUE(SettingsDialogMessage(dialog, "toggle_particles"));
  ApplySettingsDialog(dialog, host);
  EXPECT_EQ(host.fullscreenCalls, 0);
  EXPECT_EQ(host.changedPosts, 1);
  // The fallbacks are the opposite of what is expected, or 0 for the volume, so a preference that
  // was never written fails the check.
  EXPECT_FALSE(app.GetPrefBool("show_names", true));
  EXPECT_FALSE(app.GetPrefBool("menu_particles", true));
  EXPECT_EQ(app.GetPrefInt("master_volume", 0), 55);

  // The second round starts from the stored state and changes only the full-screen choice, which
  // takes the call count from 0 to 1.
  OpenSettingsDialog(dialog, host);
  EXPECT_TRUE(SettingsDialogMessage(dialog, "toggle_fullscreen"));
  ApplySettingsDialog(dialog, host);
  EXPECT_EQ(host.fullscreenCalls, 1);
  EXPECT_TRUE(host.fullscreen);
}

TEST_F(SettingsDialogTest, WorksWithoutTheFullscreenButton) {
  InitSettingsDialog(dialog, LoadDialog(false));
  EXPECT_EQ(dialog.fullscreenButton, nullptr);
  OpenSettingsDialog(dialog, host);
  // The message still flips the value when there is no button to redraw, so the null pointer must
  // be tolerated here and in opening.
  EXPECT_TRUE(SettingsDialogMessage(dialog, "toggle_fullscreen"));
  EXPECT_TRUE(dialog.fullscreen);
  EXPECT_TRUE(SettingsDialogMessage(dialog, "slider_fov"));
  // The result tells whether the dialog took the message. It leaves the confirming button to its
  // caller, which calls ApplySettingsDialog itself.
  EXPECT_FALSE(SettingsDialogMessage(dialog, "settings_ok"));
  ApplySettingsDialog(dialog, host);
  EXPECT_EQ(host.fullscreenCalls, 1);
}

TEST_F(SettingsDialogTest, TogglesFlipAndShowTheirState) {
  InitSettingsDialog(dialog, LoadDialog());
  OpenSettingsDialog(dialog, host);
  // Member pointers let one loop check each message against its own value and button, so a message
  // wired to another row's field shows up.
  struct Case {
    const char* message;
    bool SettingsDialog::*value;
    Button* SettingsDialog::*button;
    const char* caption;
  };
  const Case cases[] = {
      {"toggle_fullscreen", &SettingsDialog::fullscreen, &SettingsDialog::fullscreenButton,
       "Full screen"},
      {"toggle_player_names", &SettingsDialog::showNames, &SettingsDialog::showNamesCheck,
       "Show player names"},
      {"toggle_music", &SettingsDialog::music, &SettingsDialog::musicCheck, "Music"},
      {"toggle_particles", &SettingsDialog::menuParticles, &SettingsDialog::menuParticleCheck,
       "Menu particles"},
      {"toggle_open_box", &SettingsDialog::fastOpenBoxes, &SettingsDialog::menuFastOpenCheck,
       "Open boxes quickly"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The starting value is read, not assumed, so rows may start on or off. Full screen starts off
    // with this host: "Full screen: OFF" must become "Full screen: ON".
    bool before = dialog.*c.value;
    EXPECT_EQ(Label(dialog.*c.button), std::string(c.caption) + (before ? ": ON" : ": OFF"));
    ASSERT_TRUE(SettingsDialogMessage(dialog, c.message));
    EXPECT_EQ(dialog.*c.value, !before);
    EXPECT_EQ(CheckOn(dialog.*c.button), !before);
    EXPECT_EQ(Label(dialog.*c.button), std::string(c.caption) + (before ? ": OFF" : ": ON"));
  }
}

// The volume's knob and number are read at a glance, and the dialog's title
// and buttons are in capitals like every other screen's.
TEST_F(SettingsDialogTest, TheVolumeIsLargeAndTheWordsAreCapitals) {
  Entity* root = LoadDialog();
  auto* slider = dynamic_cast<Slider*>(root->FindChild("volume_slider"));
  ASSERT_NE(slider, nullptr);
  auto* thumb = dynamic_cast<Sprite*>(slider->GetThumb());
  ASSERT_NE(thumb, nullptr);
  // At least 16 px in a 720 px high window (1536 units high).
  const float minimum = 16.0f * 1536.0f / 720.0f;
  // The minimum comes to 24576 / 720, about 34.1 units, so a thumb 34 units wide fails and one of
  // 35 passes.
  EXPECT_GE(thumb->GetSize().x, minimum);
  EXPECT_GE(thumb->GetSize().y, minimum);
  EXPECT_GE(static_cast<float>(slider->GetValueLabel()->GetFontSize()), minimum);
  // The thumb's middle stands on the track's ends at both ends of the range.
  auto* track = dynamic_cast<Sprite*>(slider->GetChildren()[0]->FindChild("track"));
  ASSERT_NE(track, nullptr);
  // Positions are left edges. A track at 100 that is 300 wide has its ends at 100 and 400, so a
  // thumb 40 wide must stand at 80 and then at 380. Comparing them directly requires thumb and
  // track to share one coordinate origin.
  const float ends[2] = {track->GetPosition().x, track->GetPosition().x + track->GetSize().x};
  for (int end = 0; end < 2; ++end) {
    slider->SetValue(end == 0 ? slider->GetMin() : slider->GetMax());
    const float middle = thumb->GetPosition().x + thumb->GetSize().x / 2.0f;
    EXPECT_NEAR(middle, ends[end], 1.0f) << end;
    const Vector3 at = thumb->GetPosition();
    EXPECT_NEAR(at.y + thumb->GetSize().y / 2.0f,
                track->GetPosition().y + track->GetSize().y / 2.0f, 1.0f);
  }
  auto upper = [](std::string text) {
    // toupper is undefined for negative values other than EOF, so bytes above 127 go through
    // unsigned char first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  auto* title = dynamic_cast<TextArea*>(root->FindChild("title"));
  ASSERT_NE(title, nullptr);
  const std::vector<unsigned char>& bytes = title->GetTextBytes();
  const std::string shown(bytes.begin(), bytes.end());
  // Comparing the text with its own capitals leaves the wording free to change.
  EXPECT_EQ(shown, upper(shown));
  for (const char* name : {"ok_button", "cancel_button"}) {
    auto* button = dynamic_cast<Button*>(root->FindChild(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(Label(button), upper(Label(button))) << name;
  }
}

TEST_F(SettingsDialogTest, AMissingRequiredPartStops) {
  std::string text = lua_test::ReadSourceFile("data/client/settings_dialog.xml");
  // Renaming the button keeps the layout loadable, so only the lookup by name can fail.
  text = std::regex_replace(text, std::regex("name=\"music_button\""), "name=\"tune_button\"");
  Entity* root = Load<Entity>(text);
  ASSERT_NE(root, nullptr);
  // The call runs in a child process, which must die with the missing member named on its error
  // output. Unlike the full-screen button, this one is required.
  EXPECT_DEATH(InitSettingsDialog(dialog, root), "dlg.musicCheck");
}

}  // namespace
