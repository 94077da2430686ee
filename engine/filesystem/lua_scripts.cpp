#include "engine/filesystem/lua_scripts.h"

#include <cstdlib>

#include "engine/filesystem/package.h"
#include "engine/support/lua_host.h"

lua_State* LuaCreateState(Package* package) {
  lua_State* luaState = LuaCreateEngineState();
  if (!luaState) return nullptr;
  bool loaded;
  {
    LuaCollectorPause pause(luaState);
    // The remote debugger's "mobdebug.lua" is not loaded: nothing starts it.
    loaded = RequireLuaScript(luaState, package, "socket.lua") &&
             LoadLuaScript(luaState, package, "pelluxlib.lua");
  }
  if (!loaded) {
    lua_close(luaState);
    return nullptr;
  }
  return luaState;
}

bool LoadLuaScript(lua_State* luaState, Package* package, const char* fileName) {
  uint32_t size = 0;
  uint8_t* buffer = package->ReadFile(fileName, &size, false);
  if (!buffer) return false;
  bool ran = LuaRunScriptBuffer(luaState, package->GetName().c_str(), fileName, buffer, size);
  free(buffer);
  return ran;
}

bool RequireLuaScript(lua_State* luaState, Package* package, const char* fileName) {
  return LoadLuaScript(luaState, package, fileName) &&
         LuaExportScriptModule(luaState, package->GetName().c_str(), fileName);
}
