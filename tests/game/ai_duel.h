// What the duel tests and the duel benchmark share: a field of the rules'
// "g_game", and a computer-against-computer duel played to its end.
#pragma once

#include <lua.hpp>

#include "engine/support/lua_call.h"

namespace ai_duel {

// A field of "g_game" as a number, or -1 when it is not one.
inline double DuelNumber(lua_State* state, const char* field) {
  lua_getglobal(state, "g_game");
  double value = -1;
  if (lua_istable(state, -1)) {
    lua_getfield(state, -1, field);
    if (lua_isnumber(state, -1)) value = lua_tonumber(state, -1);
    lua_pop(state, 1);
  }
  lua_pop(state, 1);
  return value;
}

// Both computer players (ai.lua loaded) play until the duel has a result;
// false when a script call fails or the duel does not end in `maxUpdates`.
inline bool PlayAiDuel(lua_State* state, int maxUpdates = 20000) {
  if (!LuaCallFunc(state, "AiGameInit", "ddd", 1, 0, 0)) return false;
  if (!LuaCallFunc(state, "AiGameInit", "ddd", 2, 15, 3)) return false;
  for (int update = 0; update < maxUpdates; ++update) {
    if (DuelNumber(state, "gameResult") >= 0) return true;
    if (!LuaCallFunc(state, "AiUpdate", "df", 1 + update % 2, 1.0)) return false;
  }
  return DuelNumber(state, "gameResult") >= 0;
}

}  // namespace ai_duel
