#include "engine/entity/state_process.h"

#include <map>
#include <string>

#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/platform/log.h"

const char* StateProcess::GetLuaClassName() const { return "pellux.state_processes.state_process"; }
void StateProcess::Start() {}
void StateProcess::Stop() {}

bool StateProcess::LoadFromXML(XMLNode* element) {
  for (XMLAttribute* attribute = element->first_attribute(); attribute;
       attribute = attribute->next_attribute()) {
    if (XMLAttrNameIs(attribute, "name")) {
      m_name = attribute->value();
      break;
    }
  }
  return true;
}

bool StateProcess::HandleInput(const AppCursor& cursor) { return false; }
const char* StateProcess::GetTypeName() const { return "state_process"; }
const char* StateProcess::GetSuperTypeName() const { return ""; }

std::string StateProcess::GetFullName() const {
  return m_owner->GetFullName() + "." + (m_name.empty() ? std::string("anonymous") : m_name);
}

Entity* StateProcess::GetEntity() const { return m_owner->GetOwner(); }

// ---- The process type registry ---------------------------------------------
//
// Types are creatable as soon as they register; their superclasses and
// script classes are not linked here.

namespace {

struct ProcessType {
  StateProcess::CreateFunction create;
};

std::map<std::string, ProcessType>& ProcessTypes() {
  static std::map<std::string, ProcessType> types;
  return types;
}

bool IsIdentifier(const char* name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!name || !letter(name[0])) return false;
  for (const char* c = name + 1; *c; ++c) {
    if (!letter(*c) && !(*c >= '0' && *c <= '9')) return false;
  }
  return true;
}

}  // namespace

bool StateProcess::RegisterSubclass(const char* name, const char* superclassName,
                                    CreateFunction create, const luaL_Reg* methods) {
  if (!IsIdentifier(name)) {
    PLOG_ERROR("Attempt to register state process subclass with invalid name '%s'.",
               name ? name : "");
    return false;
  }
  if (!ProcessTypes().emplace(name, ProcessType{create}).second) {
    PLOG_ERROR("Attempt to register state process subclass '%s' which already exists.", name);
    return false;
  }
  return true;
}

StateProcess* StateProcess::CreateSubclass(const char* name, EntityState* state) {
  auto it = ProcessTypes().find(name ? name : "");
  if (it == ProcessTypes().end()) {
    PLOG_ERROR("No state process subclass called '%s'.", name ? name : "");
    return nullptr;
  }
  if (!it->second.create) {
    PLOG_ERROR("State process subclass '%s' is abstract.", name);
    return nullptr;
  }
  return it->second.create(state);
}

void StateProcess::InitSubclasses() {}
void StateProcess::ShutdownSubclasses() { ProcessTypes().clear(); }
