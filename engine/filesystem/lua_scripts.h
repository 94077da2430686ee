// Script states and script files out of packages.
//
// The Lua host (engine/support/lua_host.h) knows nothing of packages, since
// packages build on it; this is where the two meet.
#pragma once

#include <lua.hpp>

class Package;

// A new script state for the engine's scripts: LuaCreateEngineState, then the
// package's "socket.lua" as the module "socket" and "pelluxlib.lua". Null when
// a step fails (the state is closed again); a missing script fails silently,
// a broken one with its own error line.
lua_State* LuaCreateState(Package* package);

// Reads `fileName` out of the package and runs it, leaving its results on the
// stack. A file the package lacks gives false with no message; a load or run
// error logs "Error parsing script file <package>/<file>: <error>.".
bool LoadLuaScript(lua_State* luaState, Package* package, const char* fileName);

// LoadLuaScript, then the table the script returned becomes the loaded module
// named by the file name up to its last "." (what `require` finds). A script
// that returns no table logs "Cannot setup module export table for
// '<package>/<file>.".
bool RequireLuaScript(lua_State* luaState, Package* package, const char* fileName);
