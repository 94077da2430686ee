// The settings dialog that the menu and the duel screen each show: full
// screen, player names, music, menu particles, fast box opening and the
// master volume. The toggles are edited in the record and stored only when
// the player confirms; the volume is heard at once and put back on cancel.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class Button;
class Entity;
class Slider;

// What the dialog changes outside itself. The application's own goes to the
// window, the preferences and the active scene.
class SettingsHost {
 public:
  virtual ~SettingsHost() = default;
  virtual bool IsFullscreen();
  virtual void SetFullscreen(bool fullscreen);
  // Posts "settings_changed" to "SCENE" of the active scene.
  virtual void PostSettingsChanged();
};

struct SettingsDialog {
  Entity* root = nullptr;
  Button* fullscreenButton = nullptr;  // optional
  Button* showNamesCheck = nullptr;
  Slider* volumeSlider = nullptr;
  Button* musicCheck = nullptr;
  Button* menuParticleCheck = nullptr;
  Button* menuFastOpenCheck = nullptr;
  bool fullscreen = false;
  bool showNames = true;
  bool music = true;
  bool menuParticles = true;
  bool fastOpenBoxes = false;
  int32_t volumeAtOpen = 100;
  // Each check button's text as described, before its state is added.
  std::map<const Button*, std::string> captions;
};

// A check button shows its state by slot offset, (1, 1) on and (0, 0) off,
// and reads "caption: ON" or "caption: OFF".
void SetCheckButton(Button* button, const std::string& caption, bool on);

// Binds the record to the dialog's entities; a missing required one stops.
void InitSettingsDialog(SettingsDialog& dialog, Entity* root);
// Reads the current values into the record and the dialog's looks.
void OpenSettingsDialog(SettingsDialog& dialog, SettingsHost& host);
// The dialog's own messages; false for any other.
bool SettingsDialogMessage(SettingsDialog& dialog, const char* name);
// Stores the values, saves the preferences and tells the screen.
void ApplySettingsDialog(SettingsDialog& dialog, SettingsHost& host);
// Puts the volume back; the edited toggles are dropped.
void CancelSettingsDialog(SettingsDialog& dialog);
