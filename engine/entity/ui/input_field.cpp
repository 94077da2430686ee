#include "engine/entity/ui/input_field.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/entity/cursor.h"
#include "engine/entity/ui/description_check.h"
#include "engine/entity/ui/scroll_view.h"
#include "engine/entity/ui/widget_description.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/render/scene.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"

namespace {

constexpr char kDescriptionFile[] = "input_field.xml";
// U+FFFD, stored for every byte sequence that is no whole UTF-8 character.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

enum Key : int32_t {
  Key_Backspace = 8,
  Key_Tab = 9,
  Key_Enter = 13,
  Key_Shift = 0x10,
  Key_Control = 0x11,
  Key_End = 35,
  Key_Home = 36,
  Key_Left = 37,
  Key_Right = 39,
  Key_Delete = 46,
  Key_A = 0x41,
};

// The length of the well-formed UTF-8 character at text[0] (shortest form,
// no surrogates, at most U+10FFFF), or 0 when there is none.
size_t WellFormedLength(const unsigned char* text, size_t length, uint32_t* codePoint) {
  unsigned char lead = text[0];
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  size_t size;
  uint32_t value, minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  if (length < size) return 0;
  for (size_t i = 1; i < size; ++i) {
    if ((text[i] & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (text[i] & 0x3Fu);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return size;
}

// `text` as whole characters: each byte that starts no well-formed
// character becomes U+FFFD.
std::string WholeCharacters(const char* text, size_t length) {
  std::string result;
  result.reserve(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t position = 0;
  while (position < length) {
    uint32_t codePoint = 0;
    size_t size = WellFormedLength(bytes + position, length - position, &codePoint);
    if (size == 0) {
      result += kReplacement;
      ++position;
    } else {
      result.append(text + position, size);
      position += size;
    }
  }
  return result;
}

// The longest prefix of the well-formed `text` that ends on a character
// boundary and is at most `limit` bytes.
size_t PrefixThatFits(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) --end;
  return end;
}

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u; }

// Four blank-separated numbers at the start of `text`.
bool ParseFourNumbers(const char* text, Vector4* out) {
  float values[4];
  const char* p = text;
  for (float& value : values) {
    char* end = nullptr;
    value = strtof(p, &end);
    if (end == p) return false;
    p = end;
  }
  *out = {values[0], values[1], values[2], values[3]};
  return true;
}

// Up to two numbers; what does not parse stays as it was.
void ParseTwoNumbers(const char* text, Vector2* out) {
  const char* p = text;
  float* targets[2] = {&out->x, &out->y};
  for (float* target : targets) {
    char* end = nullptr;
    float value = strtof(p, &end);
    if (end == p) return;
    *target = value;
    p = end;
  }
}

}  // namespace

InputField::InputField(SceneServices* scene) : Entity(scene) {
  Entity* root = LoadWidgetDescription(kDescriptionFile, scene);
  m_background = dynamic_cast<Sprite*>(root);
  PCHECK_DESCRIPTION(m_background != nullptr, "the root of '%s' is a sprite", kDescriptionFile);
  PCHECK_DESCRIPTION(!root->GetChildren().empty(), "the root of '%s' has a child",
                     kDescriptionFile);
  m_clipRect = dynamic_cast<ScrollView*>(root->GetChildren()[0]);
  PCHECK_DESCRIPTION(m_clipRect != nullptr, "the first child of '%s' is a scroll view",
                     kDescriptionFile);
  PCHECK_DESCRIPTION(m_clipRect->GetChildren().size() >= 2,
                     "the scroll view of '%s' has two children", kDescriptionFile);
  m_textField = dynamic_cast<TextArea*>(m_clipRect->GetChildren()[0]);
  PCHECK_DESCRIPTION(m_textField != nullptr,
                     "the first child of the scroll view of '%s' is a text area", kDescriptionFile);
  m_cursorSprite = dynamic_cast<Sprite*>(m_clipRect->GetChildren()[1]);
  PCHECK_DESCRIPTION(m_cursorSprite != nullptr,
                     "the second child of the scroll view of '%s' is a sprite", kDescriptionFile);
  m_selectionSprite = dynamic_cast<Sprite*>(m_clipRect->FindChild("selection"));
  AddChild(m_background);
  m_cursorSprite->SetVisible(false);
  if (m_selectionSprite) m_selectionSprite->SetVisible(false);
}

bool InputField::LoadFromXML(XMLNode* element, Package* package) {
  if (!Entity::LoadFromXML(element, package)) return false;

  const char* atlas = "controls_atlas";
  const char* pack = nullptr;
  const char* baseSlot = "input_field";
  const char* font = nullptr;
  FontStyle style = FontStyle_Regular;
  uint32_t fontSize = 24;
  bool hasSize = false;
  Vector2 size, textOffset, textAreaSize;
  m_fontColor = {1.0f, 1.0f, 1.0f, 1.0f};
  m_fontColorDisabled = {0.6f, 0.6f, 0.6f, 1.0f};
  m_password = false;
  m_nextField.clear();
  m_executeMessage.clear();
  m_keyboardType = Keyboard_Default;

  for (XMLAttr attribute : XMLAttributes(element)) {
    const char* value = attribute.value;
    if (attribute.Is("atlas")) {
      atlas = value;
    } else if (attribute.Is("pack")) {
      pack = value;
    } else if (attribute.Is("base_slot")) {
      baseSlot = value;
    } else if (attribute.Is("font")) {
      font = value;
    } else if (attribute.Is("font_style")) {
      if (!ParseFontStyle(value, &style)) {
        PLOG_ERROR("Invalid style value '%s' for '%s'.", value, GetFullName().c_str());
        return false;
      }
    } else if (attribute.Is("font_size")) {
      int32_t number = ParseIntegerPrefix(value);
      fontSize = number > 0 ? static_cast<uint32_t>(number) : 0;
    } else if (attribute.Is("font_color") || attribute.Is("font_color_disabled")) {
      Vector4* target = attribute.Is("font_color") ? &m_fontColor : &m_fontColorDisabled;
      if (!ParseFourNumbers(value, target)) {
        PLOG_ERROR("Invalid font color '%s' for '%s'.", value, GetFullName().c_str());
        return false;
      }
    } else if (attribute.Is("size")) {
      ParseTwoNumbers(value, &size);
      hasSize = true;
    } else if (attribute.Is("text_offset")) {
      ParseTwoNumbers(value, &textOffset);
    } else if (attribute.Is("text_area_size")) {
      ParseTwoNumbers(value, &textAreaSize);
    } else if (attribute.Is("password")) {
      m_password = ParseFlag(value);
    } else if (attribute.Is("next_field")) {
      m_nextField = value;
    } else if (attribute.Is("execute_message")) {
      m_executeMessage = value;
    } else if (attribute.Is("keyboard_type")) {
      if (strcmp(value, "email") == 0) {
        m_keyboardType = Keyboard_Email;
      } else if (strcmp(value, "numeric") == 0) {
        m_keyboardType = Keyboard_Numeric;
      } else {
        m_keyboardType = Keyboard_Default;
      }
    }
  }

  Package ownPackage;
  Package* source = nullptr;
  if (pack) {
    if (!ownPackage.Open(pack)) {
      PLOG_ERROR("Cannot open package '%s' for input field '%s'.", pack, GetFullName().c_str());
      return false;
    }
    source = &ownPackage;
  }
  if (!m_background->SetVisual(source, atlas, baseSlot, 0)) return false;

  if (hasSize && size.x >= 0.0f) {
    m_background->SetSize(size);
    m_background->SetFlag(Sprite::Flag_UseAtlasSize, false);
    m_background->SetFlag(Sprite::Flag_UseAtlasPivot, false);
    m_clipRect->SetWindowSize(textAreaSize);
    m_clipRect->SetContentSize(textAreaSize);
    m_clipRect->SetPosition({textOffset.x, textOffset.y, m_clipRect->GetPosition().z});
    m_textField->SetWindowSize({m_textField->GetWindowSize().x, textAreaSize.y});
  }

  m_textField->SetFont(font, style, fontSize);
  ApplyColors();
  if (m_password) SetPassword(true);
  RefreshDisplay();
  return true;
}

void InputField::ApplyColors() {
  m_textField->SetColor(m_enabled ? m_fontColor : m_fontColorDisabled);
  m_cursorSprite->SetColor(m_fontColor);
}

void InputField::SetPassword(bool password) {
  m_password = password;
  if (password) {
    m_keyboardType =
        m_keyboardType == Keyboard_Numeric || m_keyboardType == Keyboard_NumericPassword
            ? Keyboard_NumericPassword
            : Keyboard_Password;
  }
  RefreshDisplay();
}

void InputField::SetText(const char* text) {
  std::string whole = WholeCharacters(text ? text : "", text ? strlen(text) : 0);
  whole.resize(PrefixThatFits(whole, kMaxTextBytes));
  m_text = std::move(whole);
  m_caret = m_text.size();
  m_allSelected = false;
  RefreshDisplay();
}

void InputField::SetEnabled(bool enabled) {
  m_enabled = enabled;
  ApplyColors();
}

// The display shows plain characters: one "*" per character with the
// password flag, else the text itself with every control character shown as
// U+FFFD, so the text area lays out exactly one glyph per character of the
// text and never meets a markup code or a line break.
void InputField::RefreshDisplay() {
  std::vector<unsigned char> display;
  display.reserve(m_text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(m_text.data());
  size_t position = 0;
  while (position < m_text.size()) {
    uint32_t codePoint = 0;
    size_t size = WellFormedLength(bytes + position, m_text.size() - position, &codePoint);
    if (size == 0) size = 1;  // cannot happen: the text holds whole characters
    if (m_password) {
      display.push_back('*');
    } else if (codePoint < 0x20 || codePoint == 0x7F) {
      display.insert(display.end(), kReplacement, kReplacement + 3);
    } else {
      display.insert(display.end(), bytes + position, bytes + position + size);
    }
    position += size;
  }
  m_textField->SetText(display);
  m_textField->UpdateLayout(true);
}

int32_t InputField::CaretGlyphIndex() const {
  int32_t characters = 0;
  for (size_t i = 0; i < m_caret && i < m_text.size(); ++i) {
    if (!IsContinuation(m_text[i])) ++characters;
  }
  return characters;
}

void InputField::KeepCaretVisible() {
  Vector4 caret = m_textField->GetCaretRect(CaretGlyphIndex());
  Vector4 end = m_textField->GetCaretRect(std::numeric_limits<int32_t>::max());
  float x = caret.x, w = caret.z;
  Vector2 offset = m_clipRect->GetOffset();
  float window = m_clipRect->GetWindowSize().x;
  if (x + w > offset.x + window) offset.x = x + w - window;
  if (offset.x > x) offset.x = x;
  offset.x = std::min(offset.x, std::max(0.0f, end.x + w - window));
  m_clipRect->SetOffset(offset);
}

bool InputField::EraseSelection() {
  if (!m_allSelected) return false;
  m_allSelected = false;
  m_text.clear();
  m_caret = 0;
  RefreshDisplay();
  KeepCaretVisible();
  return true;
}

void InputField::Insert(const char* text, size_t length) {
  EraseSelection();
  std::string whole = WholeCharacters(text, length);
  size_t room = kMaxTextBytes - std::min(kMaxTextBytes, m_text.size());
  whole.resize(PrefixThatFits(whole, room));
  if (whole.empty()) return;
  m_text.insert(m_caret, whole);
  m_caret += whole.size();
  RefreshDisplay();
  KeepCaretVisible();
}

// Text that starts with a control character is a key the platform sent as
// text (Backspace, Enter, Escape...): the key press does the editing. Every
// other text, ASCII or not, is inserted whole.
void InputField::OnKeyboardText(const char* utf8) {
  if (!m_enabled || utf8 == nullptr || utf8[0] == '\0') return;
  size_t length = strlen(utf8);
  uint32_t first = 0;
  if (WellFormedLength(reinterpret_cast<const unsigned char*>(utf8), length, &first) != 0 &&
      (first < 0x20 || first == 0x7F)) {
    return;
  }
  const std::string before = m_text;
  Insert(utf8, length);
  ReportEdit(before);
}

void InputField::ReportEdit(const std::string& before) {
  if (m_scene && m_text != before) Scene::Of(m_scene)->OnFieldEdited(this);
}

void InputField::OnPaste(const char* text) { OnKeyboardText(text); }

void InputField::OnKeyUp(int32_t key) {
  if (key == Key_Control) m_controlHeld = false;
  if (key == Key_Shift) m_shiftHeld = false;
}

void InputField::OnKeyDown(int32_t key) {
  if (!m_enabled) return;
  const std::string before = m_text;
  EditByKey(key);
  ReportEdit(before);
}

void InputField::EditByKey(int32_t key) {
  // Moving the caret ends the selection; typing, a paste, Backspace and
  // Delete replace it (a letter's key comes before its text).
  const bool wasSelected = m_allSelected;
  if (key == Key_End || key == Key_Home || key == Key_Left || key == Key_Right) {
    m_allSelected = false;
  }
  switch (key) {
    case Key_Control:
      m_controlHeld = true;
      break;
    case Key_Shift:
      m_shiftHeld = true;
      break;
    case Key_A:
      // The letter itself arrives as text; only the chord selects.
      if (m_controlHeld && !m_text.empty()) {
        m_allSelected = true;
        m_caret = m_text.size();
        KeepCaretVisible();
      }
      break;
    case Key_Backspace:
      if (EraseSelection()) break;
      if (!m_text.empty() && m_caret > 0) {
        size_t start = m_caret - 1;
        while (start > 0 && IsContinuation(m_text[start])) --start;
        m_text.erase(start, m_caret - start);
        m_caret = start;
        RefreshDisplay();
        KeepCaretVisible();
      }
      break;
    case Key_Tab:
      if (m_shiftHeld) {
        FocusPreviousField();
      } else {
        FocusNextField(true);
      }
      break;
    case Key_Enter:
      if (!m_executeMessage.empty()) {
        if (m_scene) {
          m_scene->EnqueueMessage("SCENE", m_executeMessage.c_str(), "", GetFullName().c_str());
        }
      } else {
        FocusNextField(false);
      }
      break;
    case Key_End:
      m_caret = m_text.size();
      KeepCaretVisible();
      break;
    case Key_Home:
      m_caret = 0;
      KeepCaretVisible();
      break;
    case Key_Left:
      if (wasSelected) {
        m_caret = 0;
      } else if (m_caret > 0) {
        --m_caret;
        while (m_caret > 0 && IsContinuation(m_text[m_caret])) --m_caret;
      }
      KeepCaretVisible();
      break;
    case Key_Right:
      if (m_caret < m_text.size()) {
        ++m_caret;
        while (m_caret < m_text.size() && IsContinuation(m_text[m_caret])) ++m_caret;
      }
      KeepCaretVisible();
      break;
    case Key_Delete:
      if (EraseSelection()) break;
      if (m_caret < m_text.size()) {
        size_t end = m_caret + 1;
        while (end < m_text.size() && IsContinuation(m_text[end])) ++end;
        m_text.erase(m_caret, end - m_caret);
        RefreshDisplay();
        KeepCaretVisible();
      }
      break;
    default:
      break;
  }
}

Entity* InputField::FindNextField() const {
  if (m_nextField.empty()) return nullptr;
  Entity* next = m_parent ? m_parent->FindChild(m_nextField.c_str()) : nullptr;
  if (!next) next = TopAncestor()->FindChild(m_nextField.c_str());
  return next;
}

Entity* InputField::TopAncestor() const {
  Entity* top = const_cast<InputField*>(this);
  while (top->GetParent()) top = top->GetParent();
  return top;
}

namespace {

// The field whose next field is `field`, searched below `root`.
InputField* FieldBefore(Entity* root, const Entity* field) {
  for (Entity* child : root->GetChildren()) {
    auto* candidate = dynamic_cast<InputField*>(child);
    if (candidate && candidate != field && candidate->FindNextField() == field) return candidate;
    if (InputField* found = FieldBefore(child, field)) return found;
  }
  return nullptr;
}

// A form's fields are seldom more than a handful; a chain that runs longer
// loops and is followed no further.
constexpr int kMaxFormFields = 32;

}  // namespace

// Tab in the last field of a form (no next field) goes round to its first,
// as Shift+Tab in the first goes to the last: the chain of next fields is
// the form's order. A next field that names nothing stays a dead end.
void InputField::FocusNextField(bool wrap) {
  if (!m_scene) return;
  Entity* next = FindNextField();
  if (m_nextField.empty() && wrap) {
    Entity* first = this;
    for (int steps = 0; steps < kMaxFormFields; ++steps) {
      InputField* before = FieldBefore(TopAncestor(), first);
      if (!before || before == this) break;
      first = before;
    }
    if (first != this) next = first;
  }
  if (next) TakeFocus(next);
}

void InputField::FocusPreviousField() {
  if (!m_scene) return;
  Entity* previous = FieldBefore(TopAncestor(), this);
  if (!previous) {
    Entity* last = this;
    for (int steps = 0; steps < kMaxFormFields; ++steps) {
      auto* field = dynamic_cast<InputField*>(last);
      Entity* after = field ? field->FindNextField() : nullptr;
      if (!after || after == this) break;
      last = after;
    }
    if (last != this) previous = last;
  }
  if (previous) TakeFocus(previous);
}

void InputField::TakeFocus(Entity* field) {
  Scene::Of(m_scene)->SetFocus(field);
  Scene::Of(m_scene)->ShowSoftKeyboard();
}

bool InputField::ProcessCursor(const AppCursor& cursor) {
  if (!IsVisible() || m_ignoreCursorEvents || !m_enabled) return false;
  bool down = false;
  for (int button = 0; button <= 14; ++button) down |= (cursor.ButtonBits(button) & 2u) != 0;
  if (!down) return false;
  if (!m_background->HitTest({cursor.x, cursor.y, 0.0f}, {0.0f, 0.0f, -1.0f}, nullptr)) {
    return false;
  }
  m_allSelected = false;
  if (m_scene) {
    Scene::Of(m_scene)->SetFocus(this);
    Scene::Of(m_scene)->ShowSoftKeyboard();
  }
  return true;
}

void InputField::Update(float seconds) {
  bool focused = m_scene && Scene::Of(m_scene)->GetFocus() == this && m_enabled;
  if (focused) {
    if (!m_cursorSprite->IsVisible()) m_cursorSprite->EnterState("blink", true);
    m_cursorSprite->SetVisible(true);
  } else {
    m_cursorSprite->SetVisible(false);
    // Keys released elsewhere never reach the field.
    m_allSelected = false;
    m_controlHeld = false;
  }
  // The caret is placed before the children update, so that it is drawn
  // where the text is in this very frame.
  m_textField->UpdateLayout(true);
  Vector4 caret = m_textField->GetCaretRect(CaretGlyphIndex());
  m_cursorSprite->SetPosition({caret.x, caret.y, m_cursorSprite->GetPosition().z});
  m_cursorSprite->SetSize({caret.z, caret.w});
  if (m_selectionSprite) {
    m_selectionSprite->SetVisible(m_allSelected);
    if (m_allSelected) {
      Vector4 first = m_textField->GetCaretRect(0);
      m_selectionSprite->SetPosition({first.x, first.y, m_selectionSprite->GetPosition().z});
      m_selectionSprite->SetSize({std::max(caret.x - first.x, 0.0f), first.w});
    }
  }
  Entity::Update(seconds);
}

void InputField::GetKeyboardSettings(int32_t* keyboardType, int32_t* returnKeyKind) {
  if (keyboardType) *keyboardType = m_keyboardType;
  if (returnKeyKind) *returnKeyKind = !m_executeMessage.empty() ? 2 : !m_nextField.empty() ? 1 : 0;
}

Vector4 InputField::GetBounds() {
  const Vector3& position = m_background->GetPosition();
  const Vector2& size = m_background->GetSize();
  return {position.x, position.y, position.x + size.x, position.y + size.y};
}

AnimationChannel InputField::FindChannel(const char* name) {
  if (strcmp(name, "enabled") == 0) return {this, &m_enabled, ChannelType_Bool, true};
  return Entity::FindChannel(name);
}

bool InputField::SetChannel(void* valuePointer, const void* newValue) {
  if (valuePointer == &m_enabled) {
    bool enabled = false;
    memcpy(&enabled, newValue, sizeof(bool));
    SetEnabled(enabled);
    return true;
  }
  return Entity::SetChannel(valuePointer, newValue);
}

bool InputField::InitType() { return true; }

void InputField::ShutdownType() {}

Entity* InputField::Create(SceneServices* scene) { return new InputField(scene); }

const luaL_Reg* InputField::GetScriptMethods() {
  static const luaL_Reg kMethods[] = {{nullptr, nullptr}};
  return kMethods;
}
