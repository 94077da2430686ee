// A popup of the menu description: a group with a background sprite "bg" and
// a text area "text" (and whatever buttons the description puts beside
// them). The code fills the text, sizes the background and centres the group
// on a logical point; the group's own description gives the looks.
#pragma once

#include <string>
#include <vector>

#include "engine/render/vector_math.h"

class Entity;
class Sprite;
class TextArea;

class MenuPopup {
 public:
  // The text sits this far inside the background on every side.
  static constexpr float kMargin = 30.0f;

  // Binds the root's "bg" and "text" (both required: a description without
  // them stops the program). Hidden when `hidden`.
  void Init(Entity* root, bool renderOnTop, bool hidden);
  bool IsBound() const { return m_root != nullptr; }

  void SetRichText(const std::vector<unsigned char>& text);
  // With `fit` the height grows to hold the whole text.
  void SetSize(float width, float height, bool fit);
  // Centred on the logical point (in its layer's space).
  void ShowAt(float x, float y);
  void Hide();
  bool IsVisible() const;

  Entity* GetRoot() const { return m_root; }
  Sprite* GetBackground() const { return m_background; }
  TextArea* GetTextArea() const { return m_text; }
  // The text's bytes as set (markup codes included).
  std::string GetText() const;
  // The text with the markup codes left out: what a reader sees.
  std::string GetPlainText() const;
  const Vector2& GetSize() const { return m_size; }

 private:
  Entity* m_root = nullptr;
  Sprite* m_background = nullptr;
  TextArea* m_text = nullptr;
  Vector2 m_size{0.0f, 0.0f};
};
