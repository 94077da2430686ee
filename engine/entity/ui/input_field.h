// Single-line text entry built from the shared description "input_field.xml"
// in "base.pak": a background sprite, a scroll view that clips the text and
// scrolls it sideways, the text area and a blinking caret sprite.
//
// The field takes the scene's keyboard focus when pressed and then receives
// typed and pasted text and editing keys from the scene. Its text is UTF-8
// and it edits whole characters: the caret is a byte offset that always lies
// on a character boundary, invalid sequences are stored as U+FFFD, and the
// display shows the bytes as plain characters (never as markup codes or
// backslash escapes). Enter posts the configured message to the scene; Tab
// (and Enter without a message) focuses the next field, Shift+Tab the field
// whose next field this one is; Tab and Shift+Tab go round the ends of that
// chain. Ctrl+A selects the whole text, which the next typing, paste,
// Backspace or Delete replaces; there is no partial selection.
#pragma once

#include <lua.hpp>
#include <string>

#include "engine/entity/entity.h"
#include "engine/render/font.h"

class SceneServices;
class ScrollView;
class Sprite;
class TextArea;

class InputField : public Entity {
 public:
  // The most bytes the text holds; a longer insertion keeps the whole
  // characters that fit. Bounds the layout work of one keystroke.
  static constexpr size_t kMaxTextBytes = 1024;

  // Keyboard types reported to the soft keyboard.
  enum KeyboardType : int32_t {
    Keyboard_Default = 0,
    Keyboard_Email = 1,
    Keyboard_Password = 2,
    Keyboard_Numeric = 3,
    Keyboard_NumericPassword = 4,
  };

  // Loads "input_field.xml" from "base.pak" as the field's only child.
  explicit InputField(SceneServices* scene);

  bool LoadFromXML(XMLNode* element, Package* package) override;
  void Update(float seconds) override;
  // "enabled" (bool); writing it applies the colours.
  AnimationChannel FindChannel(const char* name) override;
  bool SetChannel(void* valuePointer, const void* newValue) override;
  // Takes the focus on a press over the background; children and the
  // field's own processes never see the cursor.
  bool ProcessCursor(const AppCursor& cursor) override;
  void OnKeyboardText(const char* utf8) override;
  void OnPaste(const char* text) override;
  void OnKeyDown(int32_t key) override;
  void OnKeyUp(int32_t key) override;
  void GetKeyboardSettings(int32_t* keyboardType, int32_t* returnKeyKind) override;
  std::string GetText() override { return m_text; }
  // The background's rectangle in the field's space.
  Vector4 GetBounds() override;
  const char* GetClassName() const override { return "input_field"; }
  const char* GetSuperclassName() const override { return "entity"; }

  // Replaces the text (invalid UTF-8 replaced, cut to the cap at a character
  // boundary) and puts the caret at its end; the view scrolls at the next
  // caret movement or edit.
  void SetText(const char* text);
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return m_enabled; }
  void SetPassword(bool password);
  bool IsPassword() const { return m_password; }
  void SetExecuteMessage(const char* name) { m_executeMessage = name ? name : ""; }
  const std::string& GetExecuteMessage() const { return m_executeMessage; }
  void SetNextField(const char* path) { m_nextField = path ? path : ""; }
  const std::string& GetNextField() const { return m_nextField; }
  // The entity next_field names: below the parent, else below the topmost
  // ancestor; null when there is none.
  Entity* FindNextField() const;

  size_t GetCaret() const { return m_caret; }
  bool IsAllSelected() const { return m_allSelected; }
  int32_t GetKeyboardType() const { return m_keyboardType; }
  const Vector4& GetFontColor() const { return m_fontColor; }
  const Vector4& GetDisabledFontColor() const { return m_fontColorDisabled; }

  Sprite* GetBackground() const { return m_background; }
  ScrollView* GetClipView() const { return m_clipRect; }
  TextArea* GetTextArea() const { return m_textField; }
  Sprite* GetCaretSprite() const { return m_cursorSprite; }
  // Null when the description has no "selection".
  Sprite* GetSelectionSprite() const { return m_selectionSprite; }

  // ---- The type ("input_field" below "entity", no methods of its own) -----

  static bool InitType();
  static void ShutdownType();
  static Entity* Create(SceneServices* scene);
  static const luaL_Reg* GetScriptMethods();

 private:
  void Insert(const char* text, size_t length);
  // OnKeyDown's work; Tab and Enter may move the focus on.
  void EditByKey(int32_t key);
  // Tells the scene when the player's typing changed the text from `before`.
  void ReportEdit(const std::string& before);
  // Drops a whole-text selection together with the text; false when
  // nothing was selected.
  bool EraseSelection();
  void RefreshDisplay();
  void KeepCaretVisible();
  // `wrap`: from the last field of the chain to its first.
  void FocusNextField(bool wrap);
  void FocusPreviousField();
  void TakeFocus(Entity* field);
  Entity* TopAncestor() const;
  // The caret's glyph index in the display: the characters before it.
  int32_t CaretGlyphIndex() const;
  void ApplyColors();

  Sprite* m_background = nullptr;  // owned as the only child
  ScrollView* m_clipRect = nullptr;
  TextArea* m_textField = nullptr;
  Sprite* m_cursorSprite = nullptr;
  Sprite* m_selectionSprite = nullptr;

  std::string m_nextField;
  std::string m_executeMessage;
  bool m_enabled = true;
  Vector4 m_fontColor{1.0f, 1.0f, 1.0f, 1.0f};
  Vector4 m_fontColorDisabled{0.6f, 0.6f, 0.6f, 1.0f};
  bool m_password = false;
  std::string m_text;
  int32_t m_keyboardType = Keyboard_Default;
  size_t m_caret = 0;
  bool m_allSelected = false;
  // Control held since it went down while the field had the focus.
  bool m_controlHeld = false;
  bool m_shiftHeld = false;
};
