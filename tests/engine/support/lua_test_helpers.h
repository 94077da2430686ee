// Helpers shared by the Lua host and call helper tests.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <lua.hpp>
#include <string>

#include "engine/platform/log.h"
#include "tests/support/log_tail.h"
#include "tests/support/test_folders.h"

namespace lua_test {

using ::ReadSourceFile;

// Runs a chunk; the error text, or "" when it ran. The stack is left as it was.
inline std::string RunChunk(lua_State* L, const std::string& code) {
  int top = lua_gettop(L);
  std::string error;
  if (luaL_loadbuffer(L, code.data(), code.size(), "test") != LUA_OK ||
      lua_pcall(L, 0, 0, 0) != LUA_OK) {
    error = lua_tostring(L, -1);
  }
  lua_settop(L, top);
  return error;
}

// The value of a Lua expression as text (tostring), or "error: " and the error.
inline std::string Eval(lua_State* L, const std::string& expression) {
  int top = lua_gettop(L);
  std::string code = "return tostring(" + expression + ")";
  std::string result;
  if (luaL_loadstring(L, code.c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK) {
    result = lua_tostring(L, -1);
  } else {
    result = std::string("error: ") + lua_tostring(L, -1);
  }
  lua_settop(L, top);
  return result;
}

}  // namespace lua_test
