#include "engine/entity/state_process.h"

#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/scene_services.h"
#include "engine/filesystem/lua_scripts.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"

const char* StateProcess::GetLuaClassName() const { return "pellux.state_processes.state_process"; }
void StateProcess::Start() {}
void StateProcess::Stop() {}

bool StateProcess::LoadFromXML(XMLNode* element) {
  for (XMLAttr attribute : XMLAttributes(element)) {
    if (attribute.Is("name")) {
      m_name = attribute.value;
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

bool StateProcess::RunSceneScriptFile(const char* file, const char* processKind) {
  SceneServices* scene = GetEntity()->GetScene();
  lua_State* luaState = scene ? scene->GetLuaState() : nullptr;
  Package* package = scene ? scene->GetPackage() : nullptr;
  bool loaded = false;
  if (luaState && package) {
    int top = lua_gettop(luaState);
    loaded = LoadLuaScript(luaState, package, file);
    lua_settop(luaState, top);
  }
  if (!loaded) {
    PLOG_ERROR("Cannot load script file '%s/%s' for %s process in state '%s'.",
               package ? package->GetName().c_str() : "", file, processKind,
               m_owner->GetFullName().c_str());
  }
  return loaded;
}
