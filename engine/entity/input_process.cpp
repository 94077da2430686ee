#include "engine/entity/input_process.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/entity/cursor.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/scene_services.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"

namespace {

// Indexed by InputProcess::Type.
const char* const kTypeWords[] = {"tap",    "touch_down", "touch_up", "drag",
                                  "cursor_moved", "scroll", "hover",    "hover_end"};
constexpr uint32_t kTypeCount = sizeof(kTypeWords) / sizeof(kTypeWords[0]);

// Two-bit states of button 0 (AppCursor::ButtonBits).
constexpr uint32_t kReleasedThisFrame = 1;
constexpr uint32_t kPressedThisFrame = 2;
// Scene cursor queries: button down now.
constexpr uint32_t kDownNowMask = 2;

// Smaller moves count as none, so that rounding in the window layer does not
// fire cursor_moved.
constexpr float kMoveEpsilon = 0.00001f;

}  // namespace

const char* InputProcess::GetLuaClassName() const { return "pellux.state_processes.input"; }
const char* InputProcess::GetTypeName() const { return "input"; }
const char* InputProcess::GetSuperTypeName() const { return "trigger"; }

const char* InputProcess::GetTypeWord(uint32_t type) {
  return type < kTypeCount ? kTypeWords[type] : nullptr;
}

// ---- Loading ------------------------------------------------------------------------------

bool InputProcess::LoadFromXML(XMLNode* element) {
  const char* typeText = nullptr;
  const char* delayText = nullptr;
  m_fireOnRelease = false;
  m_bindOnStart = false;
  m_passThrough = false;
  m_renderOnTop = true;
  // Any order; a later duplicate wins.
  for (XMLAttr attribute : XMLAttributes(element)) {
    if (attribute.Is("type")) {
      typeText = attribute.value;
    } else if (attribute.Is("fire_on_release")) {
      m_fireOnRelease = ParseFlag(attribute.value);
    } else if (attribute.Is("bind_on_start")) {
      m_bindOnStart = ParseFlag(attribute.value);
    } else if (attribute.Is("pass_through")) {
      m_passThrough = ParseFlag(attribute.value);
    } else if (attribute.Is("render_on_top")) {
      m_renderOnTop = ParseFlag(attribute.value);
    } else if (attribute.Is("delay")) {
      delayText = attribute.value;
    }
  }
  if (!typeText) {
    PLOG_ERROR("No 'type' attribute in state %s.", m_owner->GetFullName().c_str());
    return false;
  }
  uint32_t type = 0;
  while (type < kTypeCount && strcmp(typeText, kTypeWords[type]) != 0) ++type;
  if (type == kTypeCount) {
    PLOG_ERROR("Invalid type '%s' in state '%s'.", typeText, m_owner->GetFullName().c_str());
    return false;
  }
  m_type = type;
  m_hoverDelay = kDefaultHoverDelay;
  if (delayText) {
    char* end = nullptr;
    float delay = strtof(delayText, &end);
    if (end == delayText || !(delay >= 0.0f) || !std::isfinite(delay)) {
      PLOG_ERROR("Invalid delay '%s' in state '%s'.", delayText, m_owner->GetFullName().c_str());
      return false;
    }
    m_hoverDelay = delay;
  }

  if (!TriggerProcess::LoadFromXML(element)) return false;
  if (m_name.empty()) m_name = kTypeWords[m_type];
  // These report a continuing movement: they fire in every frame it goes on.
  if (m_type == Type_CursorMoved || m_type == Type_Scroll) m_fireOnce = false;
  // Every hover fires once, however many hovers there are.
  if (IsHoverType()) m_fireOnce = false;
  return true;
}

// ---- State entry and exit -----------------------------------------------------------------

void InputProcess::Start() {
  TriggerProcess::Start();
  Unbind();
  m_releaseSeen = false;
  // A wheel offer whose check never ran (the state was left in between) must
  // not fire a scroll when the state is entered again.
  m_wheelCursor = 0;
  m_wheelValue = 0.0f;
  m_hoverOffered = false;
  m_hovering = false;
  m_hoverTime = 0.0f;
  m_hoverBegun = false;
  if (!m_bindOnStart) return;
  if (IsHoverType()) {
    // The hover that led here goes on in this state: it ends when the
    // mouse leaves, even in the very next frame.
    m_hovering = true;
    m_hoverTime = m_hoverDelay;
    m_hoverBegun = true;
    return;
  }

  Entity* entity = GetEntity();
  if (m_type == Type_Drag && m_renderOnTop) entity->SetRenderOnTop(true);
  SceneServices* scene = entity->GetScene();
  const AppCursor* cursor = nullptr;
  if (scene) {
    cursor = scene->FindCursorForEntity(entity, kDownNowMask, 0);
    if (!cursor) cursor = scene->FindCursorByState(kDownNowMask, 0);
  }
  if (!cursor) {
    PLOG_WARNING("No cursor found when starting input process '%s' with bind_on_start enabled.",
                 GetFullName().c_str());
    return;
  }
  Bind(*cursor);
}

void InputProcess::Stop() {
  // Cleared whether or not Start raised it: a dragged entity never stays on top.
  if (m_type == Type_Drag && m_renderOnTop) GetEntity()->SetRenderOnTop(false);
}

void InputProcess::Bind(const AppCursor& cursor) {
  m_boundCursor = cursor.id;
  Vector3 world = GetEntity()->GetWorldPos();
  m_entityStartPos = {world.x, world.y};
  m_cursorStartPos = {cursor.x, cursor.y};
  m_lastCursorPos = m_cursorStartPos;
}

// ---- The offer and the check --------------------------------------------------------------

bool InputProcess::HandleInput(const AppCursor& cursor) {
  if (cursor.IsHover()) {
    if (IsHoverType()) m_hoverOffered = true;
    // A process that takes presses here takes the hover too: what lies
    // beneath is covered. A wheel area covers nothing.
    if (m_type == Type_Scroll) return false;
    return !m_passThrough;
  }
  if (IsHoverType()) return false;
  if (m_type == Type_Scroll) {
    if (cursor.wheel == 0.0f) return false;
    m_wheelCursor = cursor.id;
    return !m_passThrough;
  }
  if (!IsBound()) {
    if (cursor.ButtonBits(0) != kPressedThisFrame) return false;
    Bind(cursor);
    return !m_passThrough;
  }
  if (cursor.id != m_boundCursor) return false;
  if (cursor.ButtonBits(0) == kReleasedThisFrame) m_releaseSeen = true;
  return !m_passThrough;
}

std::string InputProcess::FiringArgument() const {
  if (m_type != Type_Scroll) return {};
  char text[32];
  snprintf(text, sizeof(text), "%g", static_cast<double>(m_wheelValue));
  return text;
}

bool InputProcess::CheckTrigger(float seconds) {
  m_wheelValue = 0.0f;
  uint64_t wheelCursor = m_wheelCursor;
  m_wheelCursor = 0;
  Entity* entity = GetEntity();
  SceneServices* scene = entity->GetScene();

  if (IsHoverType()) return CheckHover(seconds);
  if (m_type == Type_Scroll) {
    const AppCursor* cursor = wheelCursor && scene ? scene->FindCursor(wheelCursor) : nullptr;
    if (!cursor) return false;
    m_wheelValue = cursor->wheel;
    return true;
  }

  if (!IsBound()) {
    // A bind_on_start process that found nothing to follow fires at once
    // (a drag only when it would have fired on release).
    return m_bindOnStart && !(m_type == Type_Drag && !m_fireOnRelease);
  }

  if (m_releaseSeen) {
    m_releaseSeen = false;
    if (m_type == Type_Tap) {
      Unbind();
      return true;
    }
  }

  const AppCursor* cursor = scene ? scene->FindCursor(m_boundCursor) : nullptr;
  if (cursor && cursor->ButtonBits(0) != kReleasedThisFrame) {
    if (cursor->ButtonBits(0) == kPressedThisFrame) {
      if (m_type != Type_TouchDown) return false;
      Unbind();
      return true;
    }
    if (m_type == Type_CursorMoved) {
      if (std::fabs(cursor->x - m_lastCursorPos.x) < kMoveEpsilon &&
          std::fabs(cursor->y - m_lastCursorPos.y) < kMoveEpsilon) {
        return false;
      }
      m_lastCursorPos = {cursor->x, cursor->y};
      return true;
    }
    if (m_type == Type_Drag) {
      Vector3 target{m_entityStartPos.x + (cursor->x - m_cursorStartPos.x),
                     m_entityStartPos.y + (cursor->y - m_cursorStartPos.y), 0.0f};
      entity->SetWorldPos(target, false);
    }
    return false;
  }

  // Released (over the entity or elsewhere) or gone.
  Unbind();
  return m_type == Type_TouchUp || (m_type == Type_Drag && m_fireOnRelease);
}

bool InputProcess::CheckHover(float seconds) {
  const bool offered = m_hoverOffered;
  m_hoverOffered = false;
  if (!offered) {
    // The hover is over; only one that had begun has something to end.
    const bool begun = m_hoverBegun;
    m_hovering = false;
    m_hoverTime = 0.0f;
    m_hoverBegun = false;
    return begun && m_type == Type_HoverEnd;
  }
  // The frame the mouse arrived in counts from its arrival, which the frame
  // time does not tell: the rest is counted from the next frame on.
  if (m_hovering) {
    m_hoverTime += seconds;
  } else {
    m_hovering = true;
    m_hoverTime = 0.0f;
  }
  if (m_hoverBegun || m_hoverTime < m_hoverDelay) return false;
  m_hoverBegun = true;
  return m_type == Type_Hover;
}
