// The client update dialog (menu layer 13): follows the engine's update
// check and download from the menu's frame. The engine reads only an index
// whose signature checks out; a check that fails (no index, no signature or
// a bad one) replaces nothing and shows the error with a retry.
#pragma once

#include "client/app/popup.h"
#include "engine/support/vector_math.h"

class Entity;
class MenuScreen;
class Sprite;
class TextArea;

class MenuUpdateDialog {
 public:
  explicit MenuUpdateDialog(MenuScreen& menu) : m_menu(menu) {}

  void Bind();
  // Every frame, before the rest of the menu's update.
  void Update();
  void Retry();
  // Closes the dialog after a failed check; false (nothing done) otherwise.
  bool Dismiss();
  void PatchBinary();

  Popup& GetPopup() { return m_popup; }
  Entity* GetProgressBar() const { return m_progressBar; }
  TextArea* GetPercent() const { return m_percent; }
  Entity* GetButton() const { return m_button; }

 private:
  void ShowText(int penY, int size, const char* text);
  void SetButton(const char* label, const char* message);
  void SetProgress(int percent);
  void ShowError();

  MenuScreen& m_menu;
  Popup m_popup;
  Entity* m_progressBar = nullptr;
  Sprite* m_body = nullptr;
  float m_bodyWidth = 0.0f;
  TextArea* m_percent = nullptr;
  Entity* m_button = nullptr;
  Entity* m_continueButton = nullptr;
  Vector3 m_buttonPos;
  bool m_canDismiss = false;
};
