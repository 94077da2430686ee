#include "engine/entity/entity_state.h"

#include "engine/entity/cursor.h"
#include "engine/entity/entity.h"
#include "engine/entity/scene_services.h"
#include "engine/entity/state_process.h"
#include "engine/platform/log.h"
#include "engine/support/lua_host.h"

EntityState::EntityState(Entity* owner) : m_owner(owner) {}

EntityState::~EntityState() {
  for (StateProcess* process : m_processes) delete process;
}

bool EntityState::LoadFromXML(XMLNode* element) {
  if (!m_processes.empty()) {
    PLOG_ERROR("Attempt to load processes for state '%s' which already has processes.",
               GetFullName().c_str());
    return false;
  }
  for (XMLAttr attribute : XMLAttributes(element)) {
    if (attribute.Is("name")) m_name = attribute.value;
  }
  m_processes.reserve(8);
  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    // The type is the element's name as written: no device filter here.
    StateProcess* process = StateProcess::CreateSubclass(child->name(), this);
    if (!process) return false;
    if (!process->LoadFromXML(child)) {
      delete process;
      return false;
    }
    m_processes.push_back(process);
  }
  return true;
}

void EntityState::Enter() {
  m_pendingTarget.clear();
  for (size_t i = 0; i < m_processes.size(); ++i) m_processes[i]->Start();
}

void EntityState::Exit() {
  for (size_t i = 0; i < m_processes.size(); ++i) m_processes[i]->Stop();
}

void EntityState::Update(float seconds) {
  m_currentProcess = nullptr;
  bool debug = m_owner->GetDebugStates();

  if (!m_pendingTarget.empty()) {
    m_delayLeft -= seconds;
    if (m_delayLeft <= 0.0f) {
      if (debug) {
        PLog("[STATE_DBG] State '%s': delayed transition timer expired.", GetFullName().c_str());
      }
      // A target the entity lacks is reported once and dropped; kept, it
      // would log every frame and stop this state's processes for good.
      std::string target = m_pendingTarget;
      if (!m_owner->EnterState(target.c_str(), true)) m_pendingTarget.clear();
      return;
    }
  }

  for (size_t i = 0; i < m_processes.size(); ++i) {
    StateProcess* process = m_processes[i];
    m_currentProcess = process;
    Transition* transition = process->Update(seconds);
    if (!transition) continue;
    if (debug) {
      PLog("[STATE_DBG] State '%s': process '%s' returned transition.", GetFullName().c_str(),
           process->GetTypeName());
    }
    const std::string* chosen = nullptr;
    if (!transition->states.empty()) {
      // One draw per transition, even for a single candidate, so that the
      // scene's effect sequence does not depend on the candidate count.
      uint32_t index = m_owner->GetScene()->GetEffectsRandom().NextBounded(
          static_cast<uint32_t>(transition->states.size()));
      chosen = &transition->states[index];
    }
    if (!chosen || chosen->empty()) {
      PLOG_WARNING("Process '%s' from state '%s' returned transition with empty target state.",
                   process->GetTypeName(), GetFullName().c_str());
      continue;
    }
    if (transition->delay > 0.0f) {
      if (debug) {
        PLog("[STATE_DBG] State '%s': transition is delayed by %.3f seconds.",
             GetFullName().c_str(), transition->delay);
      }
      m_pendingTarget = *chosen;
      m_delayLeft = transition->delay;
      continue;
    }
    if (debug) PLog("[STATE_DBG] State '%s': transition is immediate.", GetFullName().c_str());
    m_currentProcess = nullptr;
    m_owner->EnterState(chosen->c_str(), true);
    return;
  }
  m_currentProcess = nullptr;
}

bool EntityState::OfferInput(const AppCursor& cursor) {
  // A hover reaches every process of the state: one that takes presses
  // before a hover process must not keep the hover from it.
  bool taken = false;
  for (size_t i = 0; i < m_processes.size(); ++i) {
    if (!m_processes[i]->HandleInput(cursor)) continue;
    if (!cursor.IsHover()) return true;
    taken = true;
  }
  return taken;
}

StateProcess* EntityState::FindProcess(const char* name) const {
  for (StateProcess* process : m_processes) {
    if (process->GetName() == name) return process;
  }
  return nullptr;
}

std::string EntityState::GetFullName() const { return m_owner->GetFullName() + ":" + m_name; }

void EntityState::PushToLua(lua_State* luaState) {
  PCHECK(luaState);
  LuaPushWrapper(luaState, this, "pellux.EntityState");
}
