// A scene: the entity tree the application draws and feeds keyboard input to.
#pragma once

#include <cstdint>

class Scene {
 public:
  virtual ~Scene() = default;

  // Keyboard input, handed on to the entity that has keyboard focus.
  virtual void OnKeyboardText(const char* utf8);
  virtual void OnPaste(const char* text);
  virtual void OnKeyDown(int32_t key);
  virtual void OnKeyUp(int32_t key);
  virtual void AdjustForSoftKeyboard(bool visible);
  virtual void OnBack();
};
