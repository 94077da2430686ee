// The options dialog of the menu (layer 2) and what sits around it: logout
// with everything it forgets, the account changes (reset progress, change
// password, change display name) with their web requests, the one-time
// new-player hints, the gold booster, music and menu-particle indicators.
//
// Logout also forgets what other areas keep (the store's items, the arena's
// tickets, the hero configurations, the practice selection): each of those
// areas adds its step to logoutSteps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/app/popup.h"
#include "engine/support/json.h"
#include "engine/support/vector_math.h"

class Button;
class Entity;
class InputField;
class MenuScreen;
class Sprite;
class TextArea;

class MenuOptions {
 public:
  static constexpr int kHints = 14;

  struct Hint {
    const char* firstButton;
    const char* secondButton;  // "" for one button
    const char* text;          // printf format; "\n" and "\xx" escapes
    const char* icon;          // sprite slot, "" for none
    float scale;
    int size;
  };
  static const Hint& HintRow(int index);

  explicit MenuOptions(MenuScreen& menu) : m_menu(menu) {}

  void Bind();

  void ShowOptionsDialog();
  // Hides this area's popups (the menu's CloseModalDialogs calls it).
  void HidePopups();
  // "logout": at once for an e-mail account, else the logout prompt.
  void RequestLogout();
  void Logout();

  void ShowResetProgressPopup();
  void ConfirmResetProgress();
  void ShowChangePasswordPopup();
  void ConfirmChangePassword();
  void ShowChangeUserNamePopup(const char* text);
  void ConfirmChangeUserName();

  // False when the hint was shown already (and `force` is false).
  bool ShowNewPlayerHint(int index, bool force, const char* argument = "");
  void ApplyNewPlayerHint(int index);
  void CloseNewPlayerHint();
  void DismissNewPlayerHint(int index);

  void UpdateGoldBoosterIndicator();
  void UpdateMusicIndicator();
  void UpdateMenuParticles();
  // The mists' colour: at once, or faded out and in again (a fixed step of
  // 1/60 s a frame, whatever the frame time).
  void SetMistColor(const Vector4& color, bool fade);
  void UpdateMistColor();
  const Vector4& GetMistColor() const { return m_mistColor; }

  const std::string& GetResetCode() const { return m_resetCode; }
  uint32_t GetSeenHints() const;
  Popup& GetResetPopup() { return m_resetPopup; }
  Popup& GetChangePasswordPopup() { return m_changePasswordPopup; }
  Popup& GetChangeUserNamePopup() { return m_changeUserNamePopup; }
  TextArea* GetResetError() const { return m_resetError; }
  InputField* GetResetField() const { return m_resetField; }
  InputField* GetPasswordField(int i) const { return m_passFields[i]; }
  TextArea* GetPasswordError(int i) const { return m_passErrors[i]; }
  InputField* GetNewNameField() const { return m_newNameField; }
  TextArea* GetNameError() const { return m_nameError; }
  TextArea* GetNameInfo() const { return m_nameInfo; }
  Entity* GetHintRoot() const { return m_hintRoot; }
  TextArea* GetHintDescription() const { return m_hintDescription; }
  Button* GetHintButton(int i) const { return m_hintButtons[i]; }
  Entity* GetGoldBoosterIndicator() const { return m_goldBooster; }
  bool IsGoldBoosterOn() const { return m_goldBoosterOn; }

  // Run by Logout, in the order added, after the menu's own steps 1-3.
  std::vector<std::function<void()>> logoutSteps;
  // Online play after the weak-equipment hint was dismissed (hint 4).
  std::function<void()> startOnlineGame;

 private:
  void ResetProgressReqFinished(JsonValue& reply);
  void ResetProgressPlayerDataFinished(JsonValue& reply, const std::string& status);
  void ChangePasswordReqFinished(JsonValue& reply);
  void ChangeUserNameReqFinished(JsonValue& reply, const std::string& status);
  void ShowError(TextArea* label, const char* text);
  void OpenModal();
  void ApplyMistColor();

  MenuScreen& m_menu;
  Entity* m_createAccountButton = nullptr;
  Entity* m_changePassButton = nullptr;
  Entity* m_exitButton = nullptr;
  Popup m_resetPopup;
  InputField* m_resetField = nullptr;
  TextArea* m_resetError = nullptr;
  Popup m_changePasswordPopup;
  InputField* m_passFields[3] = {};
  TextArea* m_passErrors[3] = {};
  Popup m_changeUserNamePopup;
  TextArea* m_nameInfo = nullptr;
  InputField* m_newNameField = nullptr;
  TextArea* m_nameError = nullptr;
  Button* m_nameOkButton = nullptr;
  Button* m_nameCancelButton = nullptr;
  float m_nameCancelX = 0;  // where CANCEL stands beside CHANGE
  Entity* m_hintRoot = nullptr;
  TextArea* m_hintDescription = nullptr;
  Sprite* m_hintIcon = nullptr;
  Button* m_hintButtons[2] = {};
  Entity* m_goldBooster = nullptr;
  bool m_goldBoosterOn = false;

  Vector4 m_mistColor{0, 0, 0, 0};
  Vector4 m_mistTarget{0, 0, 0, 0};
  bool m_mistFading = false;
  bool m_mistFadingIn = false;

  std::string m_resetCode;
  std::string m_pendingDisplayName;
};
