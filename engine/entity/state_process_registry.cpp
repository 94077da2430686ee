// The state-process type registry: type names to factories, and the script
// classes "pellux.state_processes.<type>".
//
// Unlike entity types, process types have no init step and their
// superclasses only shape the script classes: a type is creatable as soon as
// it is in the map. Registrations made before start-up wait on a list (newest
// first) for InitSubclasses; the records are never freed.
#include <map>
#include <string>

#include "engine/entity/entity_state.h"
#include "engine/entity/state_process.h"
#include "engine/entity/type_names.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/lua_host.h"

namespace {

struct ProcTypeInfo {
  std::string name;
  std::string superclassName;  // "" only for "state_process"
  StateProcess::CreateFunction create = nullptr;
  const luaL_Reg* methods = nullptr;
  ProcTypeInfo* superclass = nullptr;
  bool scriptRegistered = false;
  ProcTypeInfo* next = nullptr;
};

// The list and the flag are constant-initialised, so that a registration
// made by another file's constructor finds them whatever the order in which
// files are initialised. The map is filled only once the program runs.
constinit ProcTypeInfo* g_registrations = nullptr;  // newest first
constinit bool g_initialised = false;
std::map<std::string, ProcTypeInfo*> g_typeMap;

bool AddSubclassToMap(ProcTypeInfo* info) {
  if (!IsTypeIdentifier(info->name.c_str())) {
    PLOG_ERROR("Attempt to register state process subclass with invalid name '%s'.",
               info->name.c_str());
    return false;
  }
  if (!g_typeMap.emplace(info->name, info).second) {
    PLOG_ERROR("Attempt to register state process subclass '%s' which already exists.",
               info->name.c_str());
    return false;
  }
  return true;
}

void RegisterScriptClass(lua_State* luaState, ProcTypeInfo* info) {
  if (info->scriptRegistered) return;
  // Marked before the superclasses are visited, so that a chain leading back
  // to this type ends there.
  info->scriptRegistered = true;
  if (info->superclass) RegisterScriptClass(luaState, info->superclass);
  char className[128];
  char baseClassName[128] = "";
  FormatText(className, sizeof(className), "pellux.state_processes.%s", info->name.c_str());
  // The base is named even when the superclass was not found; the Lua host
  // then reports it as not registered.
  if (!info->superclassName.empty()) {
    FormatText(baseClassName, sizeof(baseClassName), "pellux.state_processes.%s",
               info->superclassName.c_str());
  }
  LuaRegisterClass(luaState, className, info->methods, baseClassName);
}

}  // namespace

bool StateProcess::RegisterSubclass(const char* name, const char* superclassName,
                                    CreateFunction create, const luaL_Reg* methods) {
  auto* info = new ProcTypeInfo;
  info->name = name ? name : "";
  info->superclassName = superclassName ? superclassName : "";
  info->create = create;
  info->methods = methods;
  info->next = g_registrations;
  g_registrations = info;
  if (!g_initialised) return true;
  return AddSubclassToMap(info);
}

void StateProcess::InitSubclasses() {
  for (ProcTypeInfo* info = g_registrations; info; info = info->next) AddSubclassToMap(info);
  g_initialised = true;
}

void StateProcess::ShutdownSubclasses() {
  g_typeMap.clear();
  g_initialised = false;
}

StateProcess* StateProcess::CreateSubclass(const char* name, EntityState* state) {
  if (!name) name = "";
  auto it = g_typeMap.find(name);
  if (it == g_typeMap.end()) {
    PLOG_ERROR("No state process subclass called '%s'.", name);
    return nullptr;
  }
  if (!it->second->create) {
    PLOG_ERROR("State process subclass '%s' is abstract.", name);
    return nullptr;
  }
  return it->second->create(state);
}

void StateProcess::RegisterScriptClasses(lua_State* luaState) {
  for (auto& [name, info] : g_typeMap) {
    info->scriptRegistered = false;
    if (info->superclassName.empty() || info->superclass) continue;
    auto it = g_typeMap.find(info->superclassName);
    if (it == g_typeMap.end()) {
      PLOG_ERROR("State process subclass '%s' requested superclass '%s', which does not exist.",
                 info->name.c_str(), info->superclassName.c_str());
    } else {
      info->superclass = it->second;
    }
  }
  for (auto& [name, info] : g_typeMap) RegisterScriptClass(luaState, info);
}
