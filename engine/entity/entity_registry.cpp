// The entity type registry: type names to factories, each type below a
// superclass, and the script classes built from them.
//
// Registrations made before start-up only go onto a list; InitSubclasses
// then enters them into the map (newest first, so that of two registrations
// of one name the later wins) and initialises each type after its
// superclass. Registrations made after start-up take effect at once. The
// records are never freed: the list keeps every registration of the run.
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/type_names.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/lua_call.h"
#include "engine/support/lua_host.h"

namespace {

struct SubclassInfo {
  std::string name;
  std::string superclassName;  // "" only for "entity"
  Entity::InitFunction init = nullptr;
  Entity::ShutdownFunction shutdown = nullptr;
  Entity::CreateFunction create = nullptr;
  const luaL_Reg* methods = nullptr;
  bool initialised = false;
  // Set while the type's superclasses are being initialised, so that a chain
  // that leads back to the type ends instead of recursing forever.
  bool initialising = false;
  SubclassInfo* next = nullptr;
  SubclassInfo* superclass = nullptr;
  bool scriptRegistered = false;
};

// The list and the flag are constant-initialised, so that a registration
// made by another file's constructor finds them whatever the order in which
// files are initialised. The map is filled only once the program runs.
constinit SubclassInfo* g_registrations = nullptr;  // newest first
constinit bool g_initialised = false;
std::map<std::string, SubclassInfo*> g_typeMap;

bool AddSubclassToMap(SubclassInfo* info) {
  if (info->superclassName.empty() && info->name != "entity") {
    PLOG_ERROR("Attempt to register entity subclass '%s' without a superclass.",
               info->name.c_str());
    return false;
  }
  if (!IsTypeIdentifier(info->name.c_str())) {
    PLOG_ERROR("Attempt to register entity subclass with invalid name '%s'.", info->name.c_str());
    return false;
  }
  if (info->name == info->superclassName) {
    PLOG_ERROR("Attempt to register entity subclass '%s' with itself as the superclass.",
               info->name.c_str());
    return false;
  }
  if (!g_typeMap.emplace(info->name, info).second) {
    PLOG_ERROR("Attempt to register entity subclass '%s' which already exists.",
               info->name.c_str());
    return false;
  }
  return true;
}

bool InitSubclass(SubclassInfo* info) {
  if (info->initialised) return true;
  if (info->initialising) {
    PLOG_ERROR("Superclass chain of entity class '%s' leads back to itself.", info->name.c_str());
    return false;
  }
  if (!info->superclassName.empty()) {
    auto it = g_typeMap.find(info->superclassName);
    if (it == g_typeMap.end()) {
      PLOG_ERROR("Cannot find superclass '%s' for entity class '%s'.", info->superclassName.c_str(),
                 info->name.c_str());
      return false;
    }
    info->superclass = it->second;
    info->initialising = true;
    bool superclassReady = InitSubclass(info->superclass);
    info->initialising = false;
    if (!superclassReady) return false;
  }
  if (info->init) info->init();
  info->initialised = true;
  return true;
}

bool RegisterScriptClass(lua_State* luaState, SubclassInfo* info) {
  if (info->scriptRegistered) return true;
  if (!info->initialised) {
    PLOG_ERROR(
        "Tried to register script methods for entity class '%s', which failed to initialize.",
        info->name.c_str());
    return false;
  }
  if (info->superclass && !RegisterScriptClass(luaState, info->superclass)) {
    PLOG_ERROR(
        "Tried to register script methods for entity class '%s', but its superclass ('%s') could "
        "not be registered.",
        info->name.c_str(), info->superclassName.c_str());
    return false;
  }
  char className[128];
  char baseClassName[128] = "";
  FormatText(className, sizeof(className), "pellux.entities.%s", info->name.c_str());
  if (!info->superclassName.empty()) {
    FormatText(baseClassName, sizeof(baseClassName), "pellux.entities.%s",
               info->superclassName.c_str());
  }
  LuaRegisterClass(luaState, className, info->methods, baseClassName);
  info->scriptRegistered = true;
  return true;
}

void PushEntityForScripts(lua_State* luaState, Entity* entity) { entity->PushToLua(luaState); }

}  // namespace

bool Entity::RegisterSubclass(const char* name, const char* superclassName, InitFunction init,
                              ShutdownFunction shutdown, CreateFunction create,
                              const luaL_Reg* methods) {
  auto* info = new SubclassInfo;
  info->name = name ? name : "";
  info->superclassName = superclassName ? superclassName : "";
  info->init = init;
  info->shutdown = shutdown;
  info->create = create;
  info->methods = methods;
  info->next = g_registrations;
  g_registrations = info;
  if (!g_initialised) return true;
  return AddSubclassToMap(info) && InitSubclass(info);
}

std::vector<std::pair<std::string, std::string>> Entity::GetRegisteredSubclasses() {
  std::vector<std::pair<std::string, std::string>> registrations;
  for (SubclassInfo* info = g_registrations; info; info = info->next) {
    registrations.emplace_back(info->name, info->superclassName);
  }
  return {registrations.rbegin(), registrations.rend()};
}

void Entity::InitSubclasses() {
  for (SubclassInfo* info = g_registrations; info; info = info->next) AddSubclassToMap(info);
  for (auto& [name, info] : g_typeMap) InitSubclass(info);
  g_initialised = true;
}

void Entity::ShutdownSubclasses() {
  for (SubclassInfo* info = g_registrations; info; info = info->next) {
    if (info->initialised && info->shutdown) {
      info->shutdown();
      info->initialised = false;
    }
  }
  g_typeMap.clear();
  g_initialised = false;
}

Entity* Entity::CreateSubclass(const char* name, SceneServices* scene) {
  if (!name) name = "";
  auto it = g_typeMap.find(name);
  if (it == g_typeMap.end()) {
    PLOG_ERROR("No subclass called '%s'.", name);
    return nullptr;
  }
  SubclassInfo* info = it->second;
  if (!info->initialised) {
    PLOG_ERROR("Attempt to create subclass '%s' which failed to initialize.", name);
    return nullptr;
  }
  return info->create ? info->create(scene) : nullptr;
}

void Entity::RegisterScriptClasses(lua_State* luaState) {
  PCHECK(luaState);
  // The call helper's "e" and every entity a method hands out go through it.
  LuaSetEntityPushFunction(luaState, PushEntityForScripts);
  for (auto& [name, info] : g_typeMap) info->scriptRegistered = false;
  for (auto& [name, info] : g_typeMap) RegisterScriptClass(luaState, info);
  EntityState::RegisterScriptClass(luaState);
}
