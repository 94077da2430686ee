// What the duel tests and the duel benchmark share: the sample packages
// installed as folders, the sample loadouts, a field of the rules' "g_game",
// and a computer-against-computer duel played to its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <lua.hpp>
#include <string>
#include <system_error>

#include "engine/support/lua_call.h"
#include "game/player_config.h"

namespace ai_duel {

constexpr const char* kSocketScript = "/usr/share/lua/5.2/socket.lua";

// Copies the sample packages of data/ into the install folder `install`
// (ending in "/"): "game.pak" from `gameSource`, "base.pak" from its
// sibling "base" with Debian's socket.lua. False, with `error` set, when a
// copy fails.
inline bool InstallSamplePackages(const std::filesystem::path& gameSource,
                                  const std::string& install, std::error_code& error) {
  std::filesystem::create_directories(install, error);
  if (!error) {
    std::filesystem::copy(gameSource, install + "game.pak",
                          std::filesystem::copy_options::recursive, error);
  }
  if (!error) {
    std::filesystem::copy(gameSource.parent_path() / "base", install + "base.pak",
                          std::filesystem::copy_options::recursive, error);
  }
  if (!error) std::filesystem::copy_file(kSocketScript, install + "base.pak/socket.lua", error);
  return !error;
}

inline AccountStat IntStat(const char* name, int32_t value) {
  AccountStat stat;
  stat.name = name;
  stat.type = AccountStat::Type_Int;
  stat.intValue = value;
  return stat;
}

inline AccountStat BoolStat(const char* name, bool value) {
  AccountStat stat;
  stat.name = name;
  stat.type = AccountStat::Type_Bool;
  stat.boolValue = value;
  return stat;
}

// The sample duel: the crusader with blade and buckler (player 0) against
// the witch with staff and bone, each with a perk and some account stats.
inline void SetUpSampleLoadouts(PlayerConfig players[2]) {
  players[0].hero = "crusader";
  players[0].items[0] = "rusted_blade";
  players[0].items[1] = "pine_buckler";
  players[0].items[2] = "none";
  players[0].items[3] = "none";
  players[0].perk = "steadfast";
  players[0].cosmetic = "crusader_plain";
  players[0].accountStats = {IntStat("crusader_level", 2), IntStat("perk_steadfast", 1)};
  players[1].hero = "witch";
  players[1].items[0] = "ashwood_staff";
  players[1].items[1] = "none";
  players[1].items[2] = "lucky_bone";
  players[1].items[3] = "";
  players[1].perk = "quick_study";
  players[1].portraitIndex = 2;
  players[1].accountStats = {IntStat("perk_quick_study", 1), BoolStat("veteran", true)};
}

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
