#include <cstring>

#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/scene_services.h"
#include "engine/entity/state_process.h"
#include "engine/filesystem/lua_scripts.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/lua_call.h"

namespace {

std::string AttributeText(XMLNode* element, const char* name) {
  size_t size = 0;
  const char* value = XMLFindAttribute(element, name, &size);
  return value ? std::string(value, size) : std::string();
}

std::string ElementText(XMLNode* element) {
  return std::string(element->value(), element->value_size());
}

}  // namespace

const char* TriggerProcess::GetLuaClassName() const { return "pellux.state_processes.trigger"; }
const char* TriggerProcess::GetTypeName() const { return "trigger"; }
const char* TriggerProcess::GetSuperTypeName() const { return "state_process"; }

void TriggerProcess::Start() { m_fired = false; }

// ---- Loading ------------------------------------------------------------------

bool TriggerProcess::LoadFromXML(XMLNode* element) {
  // The name first, so that errors about the actions name this process.
  StateProcess::LoadFromXML(element);
  m_fireOnce = true;
  if (const char* fireOnce = XMLFindAttribute(element, "fire_once")) {
    m_fireOnce = ParseFlag(fireOnce);
  }
  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    TriggerAction action;
    bool loaded;
    if (XMLNodeNameIs(child, "transition")) {
      action.type = TriggerAction::Type_Transition;
      loaded = LoadTransition(child, &action);
    } else if (XMLNodeNameIs(child, "message")) {
      action.type = TriggerAction::Type_Message;
      loaded = LoadMessage(child, &action);
    } else if (XMLNodeNameIs(child, "script")) {
      action.type = TriggerAction::Type_Script;
      loaded = LoadScript(child, &action);
    } else if (XMLNodeNameIs(child, "set_channel")) {
      action.type = TriggerAction::Type_SetChannel;
      loaded = LoadSetChannel(child, &action);
    } else {
      continue;  // a trigger type's own elements
    }
    if (!loaded) return false;
    m_actions.push_back(std::move(action));
  }
  return true;
}

bool TriggerProcess::LoadTransition(XMLNode* element, TriggerAction* action) {
  Transition& transition = action->transition;
  transition.delay = 0.0f;
  if (const char* delay = XMLFindAttribute(element, "delay")) {
    if (!ParseChannelFloat(delay, &transition.delay)) {
      PLOG_ERROR("Invalid transition delay value '%s' in trigger process '%s'.", delay,
                 GetFullName().c_str());
      return false;
    }
  }
  transition.entity = AttributeText(element, "entity");

  const char* text = element->value();
  for (const char* p = SkipWhitespace(text); *p; p = SkipWhitespace(p)) {
    const char* end = p;
    while (!IsWhitespaceOrEnd(*end)) ++end;
    transition.states.emplace_back(p, end);
    p = end;
  }
  if (transition.states.empty()) {
    PLOG_ERROR("Empty state list in transition action for trigger process '%s'.",
               GetFullName().c_str());
    return false;
  }
  if (!transition.entity.empty()) {
    if (transition.delay != 0.0f) {
      PLOG_ERROR(
          "Delayed transitions are only supported when the target is the entity owning "
          "the process (trigger process '%s').",
          GetFullName().c_str());
      return false;
    }
    if (transition.states.size() > 1) {
      PLOG_ERROR(
          "Multiple-state transitions are only supported when the target is the entity "
          "owning the process (trigger process '%s').",
          GetFullName().c_str());
      return false;
    }
  }
  return true;
}

bool TriggerProcess::LoadMessage(XMLNode* element, TriggerAction* action) {
  action->target = AttributeText(element, "target");
  action->messageName = AttributeText(element, "name");
  if (action->messageName.empty()) {
    PLOG_ERROR("Missing 'name' attribute for <message> action in state '%s'.",
               m_owner->GetFullName().c_str());
    return false;
  }
  if (action->target.empty()) {
    PLOG_ERROR("Missing 'target' attribute for <message> action in state '%s'.",
               m_owner->GetFullName().c_str());
    return false;
  }
  // Leading white space goes; the rest stays as written.
  action->argument = SkipWhitespace(element->value());
  return true;
}

bool TriggerProcess::LoadScript(XMLNode* element, TriggerAction* action) {
  if (const char* file = XMLFindAttribute(element, "file")) {
    // The file defines the functions: it runs now, in the scene's script state.
    if (!RunSceneScriptFile(file, "trigger")) return false;
  }
  action->function = SkipWhitespace(element->value());
  return true;
}

bool TriggerProcess::LoadSetChannel(XMLNode* element, TriggerAction* action) {
  action->channelEntity = AttributeText(element, "entity");
  action->channel = AttributeText(element, "channel");
  if (action->channel.empty()) {
    PLOG_ERROR("Missing 'channel' attribute for <set_channel> action in state '%s'.",
               m_owner->GetFullName().c_str());
    return false;
  }
  action->value = ElementText(element);
  return true;
}

// ---- Firing ----------------------------------------------------------------------

Transition* TriggerProcess::Update(float seconds) {
  if (m_fired || !CheckTrigger(seconds)) return nullptr;
  if (m_fireOnce) m_fired = true;

  Entity* owner = GetEntity();
  SceneServices* scene = owner->GetScene();
  bool debug = owner->GetDebugStates();
  if (debug) {
    PLog("[STATE_DBG] State '%s': trigger '%s' fired.", m_owner->GetFullName().c_str(),
         GetTypeName());
  }

  for (TriggerAction& action : m_actions) {
    switch (action.type) {
      case TriggerAction::Type_Transition: {
        if (debug) {
          PLog("[STATE_DBG] State '%s': trigger contains state change, target '%s'.",
               m_owner->GetFullName().c_str(), action.transition.entity.c_str());
        }
        // The state picks and enters its own entity's target.
        if (action.transition.entity.empty()) return &action.transition;
        if (Entity* target = FindActionTarget(action.transition.entity)) {
          target->EnterState(action.transition.states.front().c_str(), true);
        } else {
          PLOG_ERROR("Entity '%s' not found in transition action for process '%s'.",
                     action.transition.entity.c_str(), GetFullName().c_str());
        }
        break;
      }
      case TriggerAction::Type_Message:
        if (debug) {
          PLog(
              "[STATE_DBG] State '%s': trigger contains message action: target '%s', name '%s', "
              "argument '%s'.",
              m_owner->GetFullName().c_str(), action.target.c_str(), action.messageName.c_str(),
              action.argument.c_str());
        }
        if (action.argument.empty()) {
          scene->EnqueueMessage(action.target.c_str(), action.messageName.c_str(),
                                FiringArgument().c_str(), owner->GetFullName().c_str());
        } else {
          scene->EnqueueMessage(action.target.c_str(), action.messageName.c_str(),
                                action.argument.c_str(), owner->GetFullName().c_str());
        }
        break;
      case TriggerAction::Type_Script:
        if (debug) {
          PLog("[STATE_DBG] State '%s': trigger contains script function: '%s'.",
               m_owner->GetFullName().c_str(), action.function.c_str());
        }
        if (RunScriptAction(action)) return &m_scriptTransition;
        break;
      case TriggerAction::Type_SetChannel:
        RunSetChannelAction(action);
        break;
    }
  }
  return nullptr;
}

Entity* TriggerProcess::FindActionTarget(const std::string& path) {
  Entity* owner = GetEntity();
  if (path.empty()) return owner;
  std::string resolved =
      owner->GetScene()->ResolveTarget(path.c_str(), owner->GetFullName().c_str());
  // An empty resolution ("$parent" of a top-level entity) names nothing, not
  // the first unnamed entity.
  if (resolved.empty()) return nullptr;
  return owner->GetScene()->FindEntity(resolved.c_str());
}

bool TriggerProcess::RunScriptAction(const TriggerAction& action) {
  m_scriptTransition.entity.clear();
  m_scriptTransition.states.clear();
  m_scriptTransition.delay = 0.0f;
  Entity* owner = GetEntity();
  lua_State* luaState = owner->GetScene()->GetLuaState();
  if (!luaState) {
    PLOG_ERROR("Cannot call script function '%s' for process '%s': the scene has no script state.",
               action.function.c_str(), GetFullName().c_str());
    return false;
  }
  const char* state = nullptr;
  float delay = 0.0f;
  int results = LuaCallFuncKeepResults(luaState, action.function.c_str(), "ew>sf", owner,
                                       static_cast<LuaWrappable*>(this), &state, &delay);
  if (results > 0) {
    // The text lives on the stack: copy it before the results go.
    if (state && *state) {
      m_scriptTransition.states.emplace_back(state);
      m_scriptTransition.delay = delay;
    }
    lua_pop(luaState, results);
  }
  return !m_scriptTransition.states.empty();
}

void TriggerProcess::RunSetChannelAction(const TriggerAction& action) {
  Entity* target = FindActionTarget(action.channelEntity);
  if (!target) {
    PLOG_ERROR("Entity '%s' not found in set_channel action for process '%s'.",
               action.channelEntity.c_str(), GetFullName().c_str());
    return;
  }
  AnimationChannel channel = target->FindChannel(action.channel.c_str());
  if (!channel.IsValid()) {
    PLOG_ERROR(
        "Invalid channel name '%s' in set_channel action for entity '%s' (trigger process "
        "'%s').",
        action.channel.c_str(), target->GetFullName().c_str(), GetFullName().c_str());
    return;
  }
  if (!channel.SetFromString(action.value.c_str(), true)) {
    PLOG_ERROR(
        "Invalid channel value '%s' in set_channel action for channel '%s' of entity '%s' "
        "(trigger process '%s').",
        action.value.c_str(), action.channel.c_str(), target->GetFullName().c_str(),
        GetFullName().c_str());
  }
}
