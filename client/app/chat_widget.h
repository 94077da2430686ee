// The lobby chat panel (type "chat_widget"): docked at the screen edge, it
// slides in and out through its "show" and "hide" states. While hidden only
// its tab shows, with an exclamation mark when lines came in unseen.
//
// The lines are taken from the lobby record on every change; the widget
// keeps no history of its own. Lines that did not change keep their markup,
// so a new line costs its own layout, not the whole chat's. Every text from the lobby (names and
// lines, both from the other player) goes in as plain characters, so no
// markup code of theirs reaches the text area.
#pragma once

#include <string>
#include <vector>

#include "engine/entity/entity.h"
#include "engine/render/text_markup.h"
#include "engine/support/vector_math.h"

class InputField;
class ScrollView;
class Sprite;
class TextArea;
struct LobbyInfo;

struct ChatLine {
  std::vector<std::string> parts;
  std::vector<Vector4> colours;  // one per part, components 0-255
};

class ChatWidget : public Entity {
 public:
  explicit ChatWidget(SceneServices* scene) : Entity(scene) {}
  ~ChatWidget() override = default;

  // Binds the panel's children (each must exist) and hides the panel.
  bool LoadFromXML(XMLNode* element, Package* package) override;
  const char* GetClassName() const override { return "chat_widget"; }

  static bool InitType() { return true; }
  static void ShutdownType() {}
  static Entity* Create(SceneServices* scene) { return new ChatWidget(scene); }

  // Rebuilds the lines from the lobby and takes its unread flag.
  void SetMessages(LobbyInfo& lobby);
  void ClearMessages();
  std::string GetInputText() const;
  void ClearInput();
  void SetDockPosition(const Vector2& position);
  void Show(bool show, bool animated);
  void SetInputFocus(bool focus);
  // The unread handling of SetMessages, for a line that came another way.
  void UpdateNotification();

  const std::vector<ChatLine>& GetLines() const { return m_lines; }
  bool IsShown() const { return m_shown; }
  bool IsNotified() const { return m_notified; }
  Vector2 GetHiddenPosition() const;
  const Vector2& GetDockPosition() const { return m_dockPosition; }
  Entity* GetContainer() const { return m_container; }
  Entity* GetExclamation() const { return m_exclamation; }
  Entity* GetChatTab() const { return m_chatTab; }
  Entity* GetSound() const { return m_sound; }
  TextArea* GetTextArea() const { return m_text; }
  ScrollView* GetScrollView() const { return m_scroll; }
  InputField* GetInputField() const { return m_inputField; }

 private:
  void AddLine(const std::string& first, const Vector4& firstColour, const std::string& second,
               const Vector4& secondColour);
  // Builds the markup from line `firstChanged` on and lays the text out.
  void RebuildText(size_t firstChanged);
  void SetPosition2D(const Vector2& position);
  float SlideDistance() const;
  // Where the tab stands: past the panel while hidden, inside it while shown.
  void PlaceTab();
  Vector2 TabSize() const;

  static constexpr float kTabInset = 16.0f;

  std::vector<ChatLine> m_lines;
  // The text area's markup, and where each line's ends in it.
  TextAreaBuffer m_richText;
  std::vector<size_t> m_lineEnds;
  Entity* m_container = nullptr;
  Sprite* m_bg = nullptr;
  InputField* m_inputField = nullptr;
  TextArea* m_text = nullptr;
  ScrollView* m_scroll = nullptr;
  Entity* m_sound = nullptr;
  Entity* m_exclamation = nullptr;
  Entity* m_chatTab = nullptr;
  Vector2 m_dockPosition{0, 0};
  float m_tabHiddenY = 0.0f;
  bool m_shown = false;
  bool m_notified = false;
};

void RegisterChatWidgetType();
