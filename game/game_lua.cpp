// The script class "corveline.Game": the rules' random numbers and the
// feedback messages they write (feedback_messages.cpp).
#include <string_view>

#include "engine/support/lua_host.h"
#include "game/feedback_messages.h"
#include "game/game.h"

namespace {

// GenRand(self, min, max, name, index): min, max and index are required
// numbers; the name is optional (a string or a number; nil or "" for none).
int GenRand(lua_State* luaState) {
  Game* game = LuaCheckSelf<Game>(luaState, Game::kLuaClassName);
  int a = LuaCheckInt(luaState, 2);
  int b = LuaCheckInt(luaState, 3);
  size_t length = 0;
  const char* name = luaL_optlstring(luaState, 4, nullptr, &length);
  int index = LuaCheckInt(luaState, 5);
  int value =
      game->genRand(a, b, name ? std::string_view(name, length) : std::string_view(), index);
  lua_pushinteger(luaState, value);
  return 1;
}

}  // namespace

void Game::registerLuaClass(lua_State* luaState) {
  static const luaL_Reg kMethods[] = {
      {"GenRand", GenRand},
      {"BeginMessage", LuaGameBeginMessage},
      {"AppendMessage", LuaGameAppendMessage},
      {"EndMessage", LuaGameEndMessage},
      {nullptr, nullptr},
  };
  LuaRegisterClass(luaState, kLuaClassName, kMethods, nullptr);
  // No getters: ClassIndexFunction may keep each wrapper's methods.
  luaL_getmetatable(luaState, kLuaClassName);
  lua_pushboolean(luaState, 1);
  lua_setfield(luaState, -2, "__fixedvalues");
  // The message writers, called for every message, know their class by its
  // metatable.
  for (const luaL_Reg& writer : {luaL_Reg{"WriteMessage", LuaGameWriteMessage},
                                 luaL_Reg{"CheckMessage", LuaGameCheckMessage}}) {
    lua_pushvalue(luaState, -1);
    lua_pushcclosure(luaState, writer.func, 1);
    lua_setfield(luaState, -2, writer.name);
  }
  lua_pop(luaState, 1);
}
