// The trigger types that watch the entity: channel_value, animation,
// dragged_over, timer and state_entered.
#include <string>

#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/scene_services.h"
#include "engine/entity/state_processes.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/lua_call.h"

// ---- channel_value ----------------------------------------------------------------------

const char* ChannelValueProcess::GetLuaClassName() const {
  return "pellux.state_processes.channel_value";
}
const char* ChannelValueProcess::GetTypeName() const { return "channel_value"; }
const char* ChannelValueProcess::GetSuperTypeName() const { return "trigger"; }

bool ChannelValueProcess::LoadFromXML(XMLNode* element) {
  m_tolerance = 0.0f;
  m_checkOnStart = true;
  m_armed = true;
  const char* channelName = nullptr;
  const char* valueText = nullptr;
  for (XMLAttr attribute : XMLAttributes(element)) {
    if (attribute.Is("channel")) {
      channelName = attribute.value;
    } else if (attribute.Is("value")) {
      valueText = attribute.value;
    } else if (attribute.Is("tolerance")) {
      // A malformed number leaves the tolerance at 0, like missing digits.
      ParseChannelFloat(attribute.value, &m_tolerance);
    } else if (attribute.Is("check_on_start")) {
      m_checkOnStart = ParseFlag(attribute.value);
    }
  }
  const std::string state = m_owner->GetFullName();
  if (!channelName || !valueText) {
    PLOG_ERROR(
        "The 'channel' and 'value' attributes are mandatory for channel_value processes, state "
        "'%s'.",
        state.c_str());
    return false;
  }
  m_channel = GetEntity()->FindChannel(channelName);
  if (!m_channel.IsValid()) {
    PLOG_ERROR("Channel '%s' cannot be found in channel_value process of state '%s'.", channelName,
               state.c_str());
    return false;
  }
  if (!m_channel.ParseToStorage(valueText, m_triggerValue, false)) {
    PLOG_ERROR("Cannot read trigger value in '%s' channel value process for state '%s'.",
               channelName, state.c_str());
    return false;
  }
  return TriggerProcess::LoadFromXML(element);
}

void ChannelValueProcess::Start() {
  TriggerProcess::Start();
  m_armed = m_checkOnStart;
}

bool ChannelValueProcess::CheckTrigger(float seconds) {
  float distance = m_channel.Distance(m_channel.value, m_triggerValue);
  bool match = m_tolerance > distance;
  if (!m_armed && !m_checkOnStart && !match) m_armed = true;
  return match && m_armed;
}

// ---- animation -------------------------------------------------------------------------------

const char* AnimationProcess::GetLuaClassName() const { return "pellux.state_processes.animation"; }
const char* AnimationProcess::GetTypeName() const { return "animation"; }
const char* AnimationProcess::GetSuperTypeName() const { return "trigger"; }

bool AnimationProcess::LoadFromXML(XMLNode* element) {
  Entity* entity = GetEntity();
  const std::string state = m_owner->GetFullName();
  AnimationCurve::ChannelResolver resolver = [entity](const char* name) {
    return entity->FindChannel(name);
  };
  if (!m_curve.LoadFromXML(element, state.c_str(), resolver)) return false;
  m_name = m_curve.GetChannelName();
  return TriggerProcess::LoadFromXML(element);
}

void AnimationProcess::Start() {
  TriggerProcess::Start();
  m_curve.Start();
}

bool AnimationProcess::CheckTrigger(float seconds) { return m_curve.Update(seconds); }

// ---- dragged_over ----------------------------------------------------------------------------

const char* DraggedOverProcess::GetLuaClassName() const {
  return "pellux.state_processes.dragged_over";
}
const char* DraggedOverProcess::GetTypeName() const { return "dragged_over"; }
const char* DraggedOverProcess::GetSuperTypeName() const { return "trigger"; }

bool DraggedOverProcess::LoadFromXML(XMLNode* element) {
  m_tolerance = 0.0f;
  if (const char* tolerance = XMLFindAttribute(element, "tolerance")) {
    ParseChannelFloat(tolerance, &m_tolerance);
  }
  if (const char* filter = XMLFindAttribute(element, "filter_func")) {
    m_filterFunction = filter;
  }
  return TriggerProcess::LoadFromXML(element);
}

void DraggedOverProcess::Start() {
  TriggerProcess::Start();
  Entity* entity = GetEntity();
  m_root = nullptr;
  for (Entity* parent = entity->GetParent(); parent; parent = parent->GetParent()) {
    m_root = parent;
  }
}

bool DraggedOverProcess::CheckTrigger(float seconds) {
  if (!m_root) return false;
  Entity* entity = GetEntity();
  const Vector3& position = entity->GetPosition();
  float limit = m_tolerance * m_tolerance;
  for (Entity* candidate : m_root->GetChildren()) {
    if (candidate == entity) continue;
    float dx = position.x - candidate->GetPosition().x;
    float dy = position.y - candidate->GetPosition().y;
    if (!(limit > dx * dx + dy * dy)) continue;
    if (m_filterFunction.empty()) return true;

    lua_State* luaState = entity->GetScene()->GetLuaState();
    int accepted = 0;
    int results = luaState ? LuaCallFuncKeepResults(luaState, m_filterFunction.c_str(), "ee>b",
                                                    entity, candidate, &accepted)
                           : -1;
    if (results < 0) {
      PLOG_ERROR("Error running filter func. in DraggedOver process in state '%s' for entity '%s'",
                 m_owner->GetFullName().c_str(), entity->GetFullName().c_str());
      return false;
    }
    lua_pop(luaState, results);
    return accepted != 0;
  }
  return false;
}

// ---- timer -------------------------------------------------------------------------------------

const char* TimerProcess::GetLuaClassName() const { return "pellux.state_processes.timer"; }
const char* TimerProcess::GetTypeName() const { return "timer"; }
const char* TimerProcess::GetSuperTypeName() const { return "state_process"; }

bool TimerProcess::LoadFromXML(XMLNode* element) {
  const std::string state = m_owner->GetFullName();
  const char* minAttribute = XMLFindAttribute(element, "min_time");
  if (!minAttribute) {
    PLOG_ERROR("min_time not defined in timer process for state '%s'.", state.c_str());
    return false;
  }
  const char* minText = minAttribute;
  const char* maxAttribute = XMLFindAttribute(element, "max_time");
  const char* maxText = maxAttribute ? maxAttribute : minText;
  if (!ParseChannelFloat(minText, &m_minTime)) {
    PLOG_ERROR("Invalid min_time '%s' in timer process for state '%s'.", minText, state.c_str());
    return false;
  }
  if (!ParseChannelFloat(maxText, &m_maxTime)) {
    PLOG_ERROR("Invalid max_time '%s' in timer process for state '%s'.", maxText, state.c_str());
    return false;
  }
  return TriggerProcess::LoadFromXML(element);
}

void TimerProcess::Start() {
  TriggerProcess::Start();
  m_remaining = GetEntity()->GetScene()->GetEffectsRandom().RangeFloat(m_minTime, m_maxTime);
}

bool TimerProcess::CheckTrigger(float seconds) {
  m_remaining -= seconds;
  return m_remaining < 0.0f;
}

// ---- state_entered ---------------------------------------------------------------------------

const char* StateEnteredProcess::GetLuaClassName() const {
  return "pellux.state_processes.state_entered";
}
const char* StateEnteredProcess::GetTypeName() const { return "state_entered"; }
const char* StateEnteredProcess::GetSuperTypeName() const { return "state_process"; }

void StateEnteredProcess::Start() {
  TriggerProcess::Start();
  m_fireOnce = true;
  // The state is being entered: a transition of the own entity has nowhere
  // to go and is dropped.
  TriggerProcess::Update(0.0f);
}

bool StateEnteredProcess::CheckTrigger(float seconds) { return true; }
