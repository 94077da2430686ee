// The plain (non-trigger) process types: auto_orient and script.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/scene_services.h"
#include "engine/entity/state_processes.h"
#include "engine/filesystem/lua_scripts.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/lua_call.h"

namespace {

// Squared moves below this count as none; they add up until they pass it.
constexpr float kMinMoveSquared = 0.0001f;
constexpr float kDegreesPerRadian = 57.29578f;

}  // namespace

// ---- auto_orient -----------------------------------------------------------------------------

const char* AutoOrientProcess::GetLuaClassName() const {
  return "pellux.state_processes.auto_orient";
}
const char* AutoOrientProcess::GetTypeName() const { return "auto_orient"; }
const char* AutoOrientProcess::GetSuperTypeName() const { return "state_process"; }

bool AutoOrientProcess::LoadFromXML(XMLNode* element) {
  m_flags = 0;
  const std::string state = m_owner->GetFullName();
  for (XMLAttr attribute : XMLAttributes(element)) {
    if (attribute.Is("auto_rotate")) {
      if (ParseFlag(attribute.value)) m_flags |= Flag_AutoRotate;
    } else if (attribute.Is("flip")) {
      const char* mode = attribute.value;
      if (strcmp(mode, "both") == 0) {
        m_flags |= Flag_FlipHorizontal | Flag_FlipVertical;
      } else if (strcmp(mode, "horizontal") == 0) {
        m_flags |= Flag_FlipHorizontal;
      } else if (strcmp(mode, "vertical") == 0) {
        m_flags |= Flag_FlipVertical;
      } else {
        PLOG_ERROR("Invalid flip mode '%s' in auto_orient process for state '%s'.", mode,
                   state.c_str());
        return false;
      }
    }
  }
  Entity* entity = GetEntity();
  m_flipChannel = AnimationChannel();
  m_rotationChannel = AnimationChannel();
  if (m_flags & (Flag_FlipHorizontal | Flag_FlipVertical)) {
    m_flipChannel = entity->FindChannel("flip");
    if (!m_flipChannel.IsValid() || m_flipChannel.type != ChannelType_Vector2) {
      PLOG_ERROR(
          "Attempt to apply auto_orient in state '%s', but entity doesn't have a Vector2 flip "
          "channel.",
          state.c_str());
      return false;
    }
  }
  if (m_flags & Flag_AutoRotate) {
    m_rotationChannel = entity->FindChannel("rotation");
    if (!m_rotationChannel.IsValid() || m_rotationChannel.type != ChannelType_Float) {
      PLOG_ERROR(
          "Attempt to apply auto_orient in state '%s', but entity doesn't have a float rotation "
          "channel.",
          state.c_str());
      return false;
    }
  }
  return StateProcess::LoadFromXML(element);
}

void AutoOrientProcess::Start() {
  const Vector3& position = GetEntity()->GetPosition();
  m_lastX = position.x;
  m_lastY = position.y;
}

Transition* AutoOrientProcess::Update(float seconds) {
  const Vector3& position = GetEntity()->GetPosition();
  float dx = position.x - m_lastX;
  float dy = position.y - m_lastY;
  if (dx * dx + dy * dy < kMinMoveSquared) return nullptr;
  m_lastX = position.x;
  m_lastY = position.y;
  if (m_flipChannel.IsValid()) {
    float flip[2] = {1.0f, 1.0f};
    if ((m_flags & Flag_FlipHorizontal) && dx < 0.0f) {
      flip[0] = -1.0f;
      dx = -dx;
    }
    if ((m_flags & Flag_FlipVertical) && dy < 0.0f) {
      flip[1] = -1.0f;
      dy = -dy;
    }
    m_flipChannel.Set(flip);
  }
  if (m_rotationChannel.IsValid()) {
    float degrees = std::atan2(dy, dx) * kDegreesPerRadian;
    m_rotationChannel.Set(&degrees);
  }
  return nullptr;
}

// ---- script -------------------------------------------------------------------------------------

const char* ScriptProcess::GetLuaClassName() const { return "pellux.state_processes.script"; }
const char* ScriptProcess::GetTypeName() const { return "script"; }
const char* ScriptProcess::GetSuperTypeName() const { return "state_process"; }

bool ScriptProcess::LoadFromXML(XMLNode* element) {
  m_runOnStart = true;
  m_runEachFrame = false;
  m_runOnStop = false;
  // In document order: a file runs as soon as it is named.
  for (XMLAttr attribute : XMLAttributes(element)) {
    if (attribute.Is("file")) {
      if (!RunSceneScriptFile(attribute.value, "script")) return false;
    } else if (attribute.Is("func")) {
      m_function = attribute.value;
    } else if (attribute.Is("run_on_start")) {
      m_runOnStart = ParseFlag(attribute.value);
    } else if (attribute.Is("run_each_frame")) {
      m_runEachFrame = ParseFlag(attribute.value);
    } else if (attribute.Is("run_on_stop")) {
      m_runOnStop = ParseFlag(attribute.value);
    }
  }
  return StateProcess::LoadFromXML(element);
}

void ScriptProcess::Call(const char* phase, float seconds, bool keepAnswer) {
  Entity* entity = GetEntity();
  lua_State* luaState = entity->GetScene()->GetLuaState();
  if (!luaState) return;
  const char* state = nullptr;
  float delay = 0.0f;
  int results = LuaCallFuncKeepResults(luaState, m_function.c_str(), "esf>sf", entity, phase,
                                       static_cast<double>(seconds), &state, &delay);
  if (results < 0) return;
  // The text lives on the stack: copy it before the results go.
  if (keepAnswer && state && *state) {
    m_transition.states.assign(1, state);
    m_transition.delay = delay;
  }
  lua_pop(luaState, results);
}

void ScriptProcess::Start() {
  m_transition.states.clear();
  m_delayHandedOver = false;
  if (m_runOnStart) Call("start", 0.0f, false);
}

void ScriptProcess::Stop() {
  if (!m_runOnStop) return;
  m_transition.states.clear();
  Call("stop", 0.0f, false);
}

Transition* ScriptProcess::Update(float seconds) {
  if (!m_transition.states.empty()) {
    // The state restarts a delayed transition's countdown whenever it is
    // returned, so a delayed answer is handed over only once.
    if (m_delayHandedOver) return nullptr;
    if (m_transition.delay > 0.0f) m_delayHandedOver = true;
    return &m_transition;
  }
  if (!m_runEachFrame) return nullptr;
  Call("running", seconds, true);
  if (m_transition.states.empty()) return nullptr;
  if (m_transition.delay > 0.0f) m_delayHandedOver = true;
  return &m_transition;
}
