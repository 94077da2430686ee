// The game's one general panel: a framed box of rich text with up to five
// buttons or one of two special buttons, an optional item, and a large
// corner that points at what it talks about. It serves as the hover tooltip
// of items, perks and effects and as every message box. A popup creates no
// entities: it lays out a tree that a screen description holds (see
// "popup.xml" of "client.pak").
#pragma once

#include <string>
#include <vector>

#include "engine/render/text_markup.h"
#include "engine/support/vector_math.h"

class Button;
class Entity;
class Item;
class ItemFrame;
class ScrollView;
class Sprite;
class TextArea;
struct AppCursor;

struct PopupButton {
  TextAreaBuffer richLabel;  // for SetSpecialButton
  std::string label;         // for SetButtons (escape-decoded by the button)
  // 0 centred; n > 0 the n-th place from the left; -n the n-th from the right.
  int slot = 0;
  std::string message;
  std::string argument;
  // 0 keeps the designed size; else height x 3.56 wide and height tall.
  int height = 0;
};

class Popup {
 public:
  static constexpr int kButtons = 5;
  static constexpr int kSpecialButtons = 2;

  // Binds the tree below `root`; a missing part stops the program.
  void Init(Entity* root, bool renderOnTop);

  void SetRichText(const TextAreaBuffer& text);
  void SetText(const char* text);
  void AppendRichText(const TextAreaBuffer& text);
  void SetTextFont(const char* family, int style, unsigned size);
  // Lays the frame out around a text box of `width` x `height`. With `fit`
  // the box grows to the whole text and does not scroll; without it a taller
  // text scrolls and starts at its end.
  void SetSize(int width, int height, bool fit);
  // At most five; the rest are ignored.
  void SetButtons(int count, const PopupButton* buttons);
  Button* SetSpecialButton(int index, const PopupButton& button);
  // Null hides the item parts.
  void SetItem(const Item* item);

  // Beside a point in window pixels; `offset` in logical units.
  Entity* ShowTooltip(const Vector2& point, float rotation, const Vector2& offset);
  void Show(float rotation, int largeCorner);
  void ShowAt(const Vector2& position, float rotation, int largeCorner);
  void Hide();
  bool IsVisible() const;
  void SetPosition(const Vector2& position);
  Vector2 GetPosition() const;

  bool HitTest(const AppCursor& cursor) const;
  // (left, top, right, bottom) relative to the root's pivot.
  Vector4 GetBounds() const;
  int GetTextHeight() const;
  // The text with the markup codes left out: what a reader sees.
  std::string GetPlainText() const;
  Vector2 GetScrollOrigin() const;
  Vector2 GetScrollWindowSize() const;
  Vector2 GetPivot() const;
  void SetColor(const Vector4& color);
  Vector4 GetColor() const;

  // Parts, for the screens and tests.
  Entity* GetRoot() const { return m_root; }
  Sprite* GetBackground() const { return m_background; }
  ScrollView* GetScroll() const { return m_scroll; }
  TextArea* GetTextArea() const { return m_text; }
  ItemFrame* GetItemFrame() const { return m_item; }
  Entity* GetItemGlow() const { return m_itemGlow; }
  Sprite* GetRarityBackground() const { return m_rarityBackground; }
  Sprite* GetBorder(int i) const { return m_borders[i]; }
  Sprite* GetCorner(int i) const { return m_corners[i]; }
  Button* GetButton(int i) const { return m_buttons[i]; }
  Button* GetSpecialButton(int i) const { return m_specialButtons[i]; }
  // The corner drawn large (0-3), -1 when all are small.
  int GetLargeCorner() const;
  // Draws that corner large (-1: none), as a tooltip placed by hand needs.
  void SetLargeCorner(int corner);

 private:
  // Moves the frame's bottom edge `extra` below where the text box puts it.
  void LengthenFrame(float extra);
  // The button row's top, inside the frame; the left x of a centred button.
  float ButtonRowY() const;
  float CentredX(Button* button) const;

  TextArea* m_text = nullptr;
  Entity* m_root = nullptr;
  Sprite* m_background = nullptr;
  ScrollView* m_scroll = nullptr;
  ItemFrame* m_item = nullptr;
  Entity* m_itemGlow = nullptr;
  Sprite* m_borders[4] = {};  // top, bottom, left, right
  Sprite* m_corners[4] = {};  // top left, top right, bottom left, bottom right
  Sprite* m_rarityBackground = nullptr;
  Button* m_buttons[kButtons] = {};
  Button* m_specialButtons[kSpecialButtons] = {};

  Vector2 m_backgroundExtra;
  float m_borderTopExtraWidth = 0, m_borderLeftExtraHeight = 0;
  float m_borderBottomY = 0, m_borderRightX = 0;
  float m_cornerTopRightX = 0, m_cornerBottomLeftY = 0;
  Vector2 m_cornerBottomRight;
  float m_buttonRowY = 0, m_buttonLeftX = 0, m_buttonRightX = 0, m_buttonStep = 0;
  float m_buttonWidth = 0;  // the designed width of the right-hand buttons
  // How far a shown button row lengthens the frame, and how far it is now.
  float m_buttonRowExtra = 0, m_frameExtra = 0;
};
