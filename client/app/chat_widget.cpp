#include "client/app/chat_widget.h"

#include <cstdio>

#include "client/sessions/lobby_info.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/require_child.h"
#include "engine/entity/state_processes.h"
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

bool SameLines(const std::vector<ChatLine>& a, const std::vector<ChatLine>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].parts != b[i].parts || a[i].colours.size() != b[i].colours.size()) return false;
    for (size_t j = 0; j < a[i].colours.size(); ++j) {
      const Vector4& p = a[i].colours[j];
      const Vector4& q = b[i].colours[j];
      if (p.x != q.x || p.y != q.y || p.z != q.z || p.w != q.w) return false;
    }
  }
  return true;
}

}  // namespace

void ChatWidget::SetMessages(LobbyInfo& lobby) {
  std::vector<ChatLine> previous;
  previous.swap(m_lines);
  for (const ChatMessage& message : lobby.chat) {
    if (message.sender == ChatMessage::kSystemSender) {
      AddLine(message.text, kSystemColour, "", kTextColour);
    } else {
      const Vector4& nameColour =
          message.sender == lobby.localIndex ? kOwnNameColour : kOtherNameColour;
      AddLine(message.name + ": ", nameColour, message.text, kTextColour);
    }
  }
  if (lobby.unread) {
    UpdateNotification();
    lobby.unread = false;
  }
  // The lobby screen hands the lines over every frame; the text is laid out
  // again only when they changed.
  if (!SameLines(previous, m_lines)) RebuildText();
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
  RebuildText();
}

void ChatWidget::RebuildText() {
  TextAreaBuffer text;
  for (const ChatLine& line : m_lines) {
    for (size_t i = 0; i < line.parts.size(); ++i) {
      const Vector4& c = line.colours[i];
      text.AppendCode(TextEscape_Color, static_cast<int>(c.x), static_cast<int>(c.y),
                      static_cast<int>(c.z), static_cast<int>(c.w));
      text.AppendPlainUntrusted(line.parts[i].data(), line.parts[i].size());
      text.AppendCode(TextEscape_ResetColor);
    }
  }
  m_text->SetText(text.bytes);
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
  const float w = SlideDistance();
  const Vector2 hidden = GetHiddenPosition();
  SetPosition2D(m_shown ? m_dockPosition : hidden);
  Vector3 tab = m_chatTab->GetPosition();
  tab.x = w + 40.0f;
  m_chatTab->SetPosition(tab);
  EntityState* showState = FindState("show");
  EntityState* hideState = FindState("hide");
  if (!(showState && hideState)) PFailedCheck("showState && hideState", __FILE__, __LINE__);
  SetSlideKeys(showState, hidden, m_dockPosition);
  SetSlideKeys(hideState, m_dockPosition, hidden);
}

void ChatWidget::Show(bool show, bool animated) {
  m_shown = show;
  if (animated) {
    EnterState(show ? "show" : "hide", true);
  } else {
    SetPosition2D(show ? m_dockPosition : GetHiddenPosition());
    m_container->SetVisible(show);
  }
  if (show) {
    m_container->SetVisible(true);
  } else {
    m_exclamation->SetVisible(false);
    m_notified = false;
  }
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
