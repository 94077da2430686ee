#include "client/app/chat_widget.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "client/sessions/lobby_info.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/require_child.h"
#include "engine/entity/state_processes.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/entity/ui/scroll_view.h"
#include "engine/platform/log.h"
#include "engine/render/scene.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"

namespace {

const Vector4 kSystemColour{128, 128, 128, 255};
const Vector4 kOwnNameColour{255, 255, 0, 255};
const Vector4 kOtherNameColour{255, 0, 255, 255};
const Vector4 kTextColour{255, 253, 212, 255};

// Points the state's "position2d" animation (if it has one) from `from` to `to`.
void SetSlideKeys(EntityState* state, const Vector2& from, const Vector2& to) {
  auto* animation = dynamic_cast<AnimationProcess*>(state->FindProcess("position2d"));
  if (!animation || animation->GetCurve()->GetKeyCount() < 2) return;
  animation->GetCurve()->SetKeyValue(0, &from);
  animation->GetCurve()->SetKeyValue(1, &to);
}

}  // namespace

bool ChatWidget::LoadFromXML(XMLNode* element, Package* package) {
  if (!Entity::LoadFromXML(element, package)) return false;
  m_container = RequireChild<Entity>(this, "container", "m_container");
  m_bg = RequireChild<Sprite>(m_container, "bg", "m_bg");
  m_inputField = RequireChild<InputField>(m_container, "inputField", "m_inputField");
  m_scroll = RequireChild<ScrollView>(m_container, "scroll", "m_scroll");
  m_text = RequireChild<TextArea>(m_scroll, "text", "m_text");
  m_sound = RequireChild<Entity>(this, "sound", "m_sound");
  m_chatTab = RequireChild<Entity>(this, "chat_tab", "m_chatTab");
  m_exclamation = RequireChild<Entity>(m_chatTab, "exclamation", "m_exclamation");
  m_tabHiddenY = m_chatTab->GetPosition().y;
  m_text->SetVerticalAutoSize(true);
  m_exclamation->SetVisible(false);
  m_shown = false;
  m_notified = false;
  SetPosition2D(GetHiddenPosition());
  m_container->SetVisible(false);
  return true;
}

float ChatWidget::SlideDistance() const { return m_bg->GetSize().x + 5.0f; }

Vector2 ChatWidget::GetHiddenPosition() const {
  return {m_dockPosition.x - SlideDistance(), m_dockPosition.y};
}

void ChatWidget::SetPosition2D(const Vector2& position) {
  Vector3 p = GetPosition();
  p.x = position.x;
  p.y = position.y;
  SetPosition(p);
}

void ChatWidget::AddLine(const std::string& first, const Vector4& firstColour,
                         const std::string& second, const Vector4& secondColour) {
  ChatLine line;
  line.parts = {first, second};
  line.colours = {firstColour, secondColour};
  m_lines.push_back(std::move(line));
}

namespace {

bool SameColour(const Vector4& p, const Vector4& q) {
  return p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w;
}

// The line a message makes: two parts, the first one's text `head` + `tail`.
struct WantedLine {
  std::string_view head, tail;
  const Vector4* firstColour;
  std::string_view second;
  const Vector4* secondColour;

  bool Matches(const ChatLine& line) const {
    if (line.parts.size() != 2 || line.colours.size() != 2) return false;
    const std::string& first = line.parts[0];
    return first.size() == head.size() + tail.size() && first.compare(0, head.size(), head) == 0 &&
           first.compare(head.size(), tail.size(), tail) == 0 && line.parts[1] == second &&
           SameColour(line.colours[0], *firstColour) && SameColour(line.colours[1], *secondColour);
  }
};

WantedLine LineOf(const ChatMessage& message, uint32_t localIndex) {
  if (message.sender == ChatMessage::kSystemSender) {
    return {message.text, {}, &kSystemColour, {}, &kTextColour};
  }
  const Vector4* nameColour = message.sender == localIndex ? &kOwnNameColour : &kOtherNameColour;
  return {message.name, ": ", nameColour, message.text, &kTextColour};
}

}  // namespace

void ChatWidget::SetMessages(LobbyInfo& lobby) {
  // The lobby screen hands the lines over every frame, and a new line comes
  // at the end: the lines that stay as they were are kept, and the text is
  // rebuilt and laid out from the first one that changed.
  size_t changed = 0;
  while (changed < lobby.chat.size() && changed < m_lines.size() &&
         LineOf(lobby.chat[changed], lobby.localIndex).Matches(m_lines[changed])) {
    ++changed;
  }
  const bool same = changed == lobby.chat.size() && changed == m_lines.size();
  m_lines.resize(changed);
  for (size_t i = changed; i < lobby.chat.size(); ++i) {
    const WantedLine line = LineOf(lobby.chat[i], lobby.localIndex);
    std::string first;
    first.reserve(line.head.size() + line.tail.size());
    first.append(line.head).append(line.tail);
    AddLine(first, *line.firstColour, std::string(line.second), *line.secondColour);
  }
  if (lobby.unread) {
    UpdateNotification();
    lobby.unread = false;
  }
  if (!same) RebuildText(changed);
}

void ChatWidget::UpdateNotification() {
  if (m_shown) {
    m_sound->EnterState("message", true);
    m_exclamation->SetVisible(false);
    m_notified = false;
  } else if (!m_notified) {
    m_sound->EnterState("notification", true);
    m_notified = true;
    m_exclamation->SetVisible(true);
  }
}

void ChatWidget::ClearMessages() {
  m_lines.clear();
  RebuildText(0);
}

void ChatWidget::RebuildText(size_t firstChanged) {
  // The markup of the lines before firstChanged is kept as it was built.
  firstChanged = std::min(firstChanged, m_lineEnds.size());
  m_lineEnds.resize(firstChanged);
  m_richText.bytes.resize(firstChanged > 0 ? m_lineEnds.back() : 0);
  for (size_t l = firstChanged; l < m_lines.size(); ++l) {
    const ChatLine& line = m_lines[l];
    for (size_t i = 0; i < line.parts.size(); ++i) {
      const Vector4& c = line.colours[i];
      m_richText.AppendCode(TextEscape_Color, static_cast<int>(c.x), static_cast<int>(c.y),
                            static_cast<int>(c.z), static_cast<int>(c.w));
      m_richText.AppendPlainUntrusted(line.parts[i].data(), line.parts[i].size());
      m_richText.AppendCode(TextEscape_ResetColor);
    }
    m_lineEnds.push_back(m_richText.bytes.size());
  }
  // The text area lays out only what follows the last line break before the
  // first changed byte.
  m_text->SetText(m_richText.bytes);
  m_text->UpdateLayout(true);
  const float height = static_cast<float>(m_text->GetTextHeight());
  Vector2 content = m_scroll->GetContentSize();
  if (content.y < height) {
    // Keep the view's distance from the end of the text as it grows.
    Vector2 offset = m_scroll->GetOffset();
    offset.y += height - content.y;
    m_scroll->SetOffset(offset);
    content.y = height;
    m_scroll->SetContentSize(content);
  }
}

std::string ChatWidget::GetInputText() const { return m_inputField->GetText(); }

void ChatWidget::ClearInput() { m_inputField->SetText(""); }

void ChatWidget::SetDockPosition(const Vector2& position) {
  m_dockPosition = position;
  const Vector2 hidden = GetHiddenPosition();
  SetPosition2D(m_shown ? m_dockPosition : hidden);
  PlaceTab();
  EntityState* showState = FindState("show");
  EntityState* hideState = FindState("hide");
  if (!(showState && hideState)) PFailedCheck("showState && hideState", __FILE__, __LINE__);
  SetSlideKeys(showState, hidden, m_dockPosition);
  SetSlideKeys(hideState, m_dockPosition, hidden);
}

void ChatWidget::PlaceTab() {
  // Hidden, the tab stands 40 units past the panel's right edge, which is
  // all of the widget left on screen. Shown, that spot would lie over the
  // screen beside the panel, so the tab moves into the panel's top-right
  // corner, beside the title.
  Vector3 tab = m_chatTab->GetPosition();
  const float w = SlideDistance();
  if (m_shown) {
    tab.x = m_bg->GetSize().x - kTabInset - TabSize().x;
    tab.y = kTabInset;
  } else {
    tab.x = w + 40.0f;
    tab.y = m_tabHiddenY;
  }
  m_chatTab->SetPosition(tab);
}

Vector2 ChatWidget::TabSize() const {
  auto* button = dynamic_cast<Button*>(m_chatTab);
  return button && button->GetSprite() ? button->GetSprite()->GetSize() : Vector2{0, 0};
}

void ChatWidget::Show(bool show, bool animated) {
  m_shown = show;
  PlaceTab();
  if (animated) {
    EnterState(show ? "show" : "hide", true);
  } else {
    SetPosition2D(show ? m_dockPosition : GetHiddenPosition());
    m_container->SetVisible(show);
  }
  if (show) m_container->SetVisible(true);
  // Either way the mark comes down: shown, the lines it points to are in
  // view (a mark over an open panel reads as lines still unread); hidden,
  // the next line raises it again.
  m_exclamation->SetVisible(false);
  m_notified = false;
}

void ChatWidget::SetInputFocus(bool focus) {
  auto* scene = dynamic_cast<Scene*>(GetScene());
  if (focus) {
    if (scene) scene->SetFocus(m_inputField);
  } else {
    m_container->SetVisible(false);
    if (scene) scene->ClearFocus();
  }
}

void RegisterChatWidgetType() {
  Entity::RegisterSubclass("chat_widget", "entity", ChatWidget::InitType, ChatWidget::ShutdownType,
                           ChatWidget::Create, nullptr);
}
