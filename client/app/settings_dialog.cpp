/*
 * Runs the settings dialog on a state record that the caller owns. InitSettingsDialog binds the
 * controls once, OpenSettingsDialog loads the current values, and SettingsDialogMessage changes
 * them as the player clicks. Switches change only the record until ApplySettingsDialog stores
 * them, while the volume is heard at once and CancelSettingsDialog puts it back. Fullscreen and
 * the change message go through the host, the other values through the preferences.
 */
#include "client/app/settings_dialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/app/pellux_app.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/slider.h"
#include "engine/platform/log.h"
#include "engine/render/scene.h"
#include "engine/sound/sound.h"

namespace {

constexpr int32_t kFullscreenMode = 2;

template <class T>
T* FindIn(Entity* root, const char* name) {
  return dynamic_cast<T*>(root->FindChild(name));
}

}  // namespace

bool SettingsHost::IsFullscreen() { return g_app->GetWindowMode() == kFullscreenMode; }

void SettingsHost::SetFullscreen(bool fullscreen) { g_app->SetFullscreen(fullscreen); }

void SettingsHost::PostSettingsChanged() {
  // Without a current scene there is nobody to tell, and the message is dropped.
  if (Scene* scene = g_app->GetScene()) scene->EnqueueMessage("SCENE", "settings_changed", "", "");
}

void SetCheckButton(Button* button, const std::string& caption, bool on) {
  if (button == nullptr) return;
  button->SetSlots(on ? 1 : 0, on ? 1 : 0);
  // The look alone leaves a player guessing which of the two is "on".
  button->SetText((caption + (on ? ": ON" : ": OFF")).c_str());
}

namespace {

void ShowCheck(SettingsDialog& dlg, Button* button, bool on) {
  // A button without a recorded caption shows only the state. A null button, possible for
  // fullscreen, is ignored by SetCheckButton.
  auto caption = dlg.captions.find(button);
  SetCheckButton(button, caption != dlg.captions.end() ? caption->second : std::string(), on);
}

}  // namespace

void InitSettingsDialog(SettingsDialog& dlg, Entity* root) {
  PCHECK(root);
  dlg.root = root;
  dlg.fullscreenButton = FindIn<Button>(root, "fullscreen_button");
  dlg.showNamesCheck = FindIn<Button>(root, "player_names_button");
  dlg.volumeSlider = FindIn<Slider>(root, "volume_slider");
  dlg.musicCheck = FindIn<Button>(root, "music_button");
  dlg.menuParticleCheck = FindIn<Button>(root, "particles_button");
  dlg.menuFastOpenCheck = FindIn<Button>(root, "open_box_button");
  // The fullscreen button is left out of this check, so a layout may lack it; the other controls
  // are required.
  PCHECK(dlg.showNamesCheck && dlg.volumeSlider && dlg.musicCheck && dlg.menuParticleCheck &&
         dlg.menuFastOpenCheck);
  dlg.captions.clear();
  for (Button* check : {dlg.fullscreenButton, dlg.showNamesCheck, dlg.musicCheck,
                        dlg.menuParticleCheck, dlg.menuFastOpenCheck}) {
    if (check == nullptr) continue;
    // Captions are read before any state is added to them. Binding the same tree again after
    // opening would take "Music: ON" as the caption and show "Music: ON: OFF".
    const std::vector<unsigned char>& text = check->GetLabel()->GetTextBytes();
    dlg.captions[check] = std::string(text.begin(), text.end());
  }
}

void OpenSettingsDialog(SettingsDialog& dlg, SettingsHost& host) {
  dlg.fullscreen = host.IsFullscreen();
  dlg.showNames = g_app->GetPrefBool("show_names", true);
  dlg.music = g_app->GetPrefBool("music", true);
  dlg.menuParticles = g_app->GetPrefBool("menu_particles", true);
  dlg.fastOpenBoxes = g_app->GetPrefBool("fast_open_boxes", false);
  ShowCheck(dlg, dlg.fullscreenButton, dlg.fullscreen);
  ShowCheck(dlg, dlg.showNamesCheck, dlg.showNames);
  ShowCheck(dlg, dlg.musicCheck, dlg.music);
  ShowCheck(dlg, dlg.menuParticleCheck, dlg.menuParticles);
  ShowCheck(dlg, dlg.menuFastOpenCheck, dlg.fastOpenBoxes);
  // The player's choice is the preference: without a sound device (or with
  // one that failed to start) the device answers 100 whatever was chosen.
  dlg.volumeAtOpen =
      std::clamp(g_app->GetPrefInt("master_volume", Sound::GetMasterVolume()), 0, 100);
  dlg.volumeSlider->SetValue(dlg.volumeAtOpen);
}

// Returns true when the message belongs to the dialog, so the caller can handle the rest.
bool SettingsDialogMessage(SettingsDialog& dlg, const char* name) {
  struct Toggle {
    const char* message;
    bool SettingsDialog::*value;
    Button* SettingsDialog::*button;
  };
  // Each row ties a message to its value and its button through member pointers; a new switch
  // needs a row here as well as its loading and storing in Open and Apply.
  static const Toggle kToggles[] = {
      {"toggle_fullscreen", &SettingsDialog::fullscreen, &SettingsDialog::fullscreenButton},
      {"toggle_player_names", &SettingsDialog::showNames, &SettingsDialog::showNamesCheck},
      {"toggle_music", &SettingsDialog::music, &SettingsDialog::musicCheck},
      {"toggle_particles", &SettingsDialog::menuParticles, &SettingsDialog::menuParticleCheck},
      {"toggle_open_box", &SettingsDialog::fastOpenBoxes, &SettingsDialog::menuFastOpenCheck},
  };
  for (const Toggle& toggle : kToggles) {
    if (strcmp(name, toggle.message) != 0) continue;
    bool& value = dlg.*toggle.value;
    value = !value;
    ShowCheck(dlg, dlg.*toggle.button, value);
    return true;
  }
  if (strcmp(name, "slider_fov") == 0) return true;
  if (strcmp(name, "slider_volume") == 0) {
    Sound::SetMasterVolume(dlg.volumeSlider->GetValue());
    return true;
  }
  return false;
}

void ApplySettingsDialog(SettingsDialog& dlg, SettingsHost& host) {
  // The mode is compared first so that an unchanged choice does not switch the window.
  if (dlg.fullscreen != host.IsFullscreen()) host.SetFullscreen(dlg.fullscreen);
  g_app->SetPrefBool("show_names", dlg.showNames);
  g_app->SetPrefInt("master_volume", dlg.volumeSlider->GetValue());
  g_app->SetPrefBool("music", dlg.music);
  g_app->SetPrefBool("menu_particles", dlg.menuParticles);
  g_app->SetPrefBool("fast_open_boxes", dlg.fastOpenBoxes);
  // Preferences are stored and saved before the message is posted, so a receiver that reads them
  // finds the new values.
  g_app->SavePrefs();
  host.PostSettingsChanged();
}

// Only the volume took effect while the dialog was open; the switches need no undoing because the
// next opening reloads them.
void CancelSettingsDialog(SettingsDialog& dlg) { Sound::SetMasterVolume(dlg.volumeAtOpen); }
