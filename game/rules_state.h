// A rules state that plays one duel after another.
//
// Making a script state and loading the rules into it costs more than
// playing a computer duel, so whatever plays many duels in a row (a
// simulator, the duel benchmark) loads the scripts once and puts the state
// back before every duel. Putting back restores every table that the
// registry reaches (the globals, the loaded modules, the libraries, the class
// metatables, and the tables inside them) to its keys, values and metatable
// as they were once the scripts had loaded; weak tables are caches and stay,
// and the class lookup forgets what it kept of the classes.
// A duel therefore sees no global, no field and no "g_game" of the one
// before it, and with the same seed, loadouts and actions writes the same
// messages byte for byte as over a fresh state. What the scripts keep in
// their own locals is theirs to start anew (the computer player resets its
// timers in AiGameInit; the rules keep only a cache of methods).
// Main thread only, like any script state.
#pragma once

#include <lua.hpp>
#include <string>
#include <vector>

class Package;
class PlayMaterialDB;

class RulesState {
 public:
  RulesState() = default;
  ~RulesState();
  RulesState(const RulesState&) = delete;
  RulesState& operator=(const RulesState&) = delete;

  // Makes the state over the base package (LuaCreateState), prepares it for
  // the rules (Game::initLua), loads `gameScripts` of "game.pak" in order
  // (such as the computer player's "ai.lua") and keeps what it then holds.
  // False, with no state, after an error line.
  bool open(Package* base, PlayMaterialDB& db, const std::vector<std::string>& gameScripts);
  // The state; null before open() succeeded.
  lua_State* luaState() const { return m_lua; }
  // Puts the state back as open() left it. No Game may still use it.
  void reset();
  // How many tables reset() puts back.
  int tableCount() const { return m_tables; }

 private:
  void close();
  void takeSnapshot();

  lua_State* m_lua = nullptr;
  int m_tables = 0;
};
