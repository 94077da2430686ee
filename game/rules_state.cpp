#include "game/rules_state.h"

#include "engine/filesystem/lua_scripts.h"
#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/support/lua_class_index.h"
#include "engine/support/lua_host.h"
#include "game/game.h"

namespace {

// The registry key of the snapshot: per table three slots, the table, a copy
// of its keys and values, and its metatable (false for none).
const char kSnapshotKey = 0;

// Whether the table at `index` has a metatable with a "__mode".
bool IsWeak(lua_State* luaState, int index) {
  if (!lua_getmetatable(luaState, index)) return false;
  lua_pushliteral(luaState, "__mode");
  lua_rawget(luaState, -2);
  const bool weak = !lua_isnil(luaState, -1);
  lua_pop(luaState, 2);
  return weak;
}

}  // namespace

RulesState::~RulesState() { close(); }

void RulesState::close() {
  if (m_lua) lua_close(m_lua);
  m_lua = nullptr;
  m_tables = 0;
}

bool RulesState::open(Package* base, PlayMaterialDB& db,
                      const std::vector<std::string>& gameScripts) {
  close();
  m_lua = LuaCreateState(base);
  if (!m_lua) return false;
  bool ready = Game::initLua(m_lua, db);
  if (ready && !gameScripts.empty()) {
    LuaCollectorPause pause(m_lua);
    Package game;
    ready = game.Open("game.pak");
    for (const std::string& script : gameScripts) {
      if (!ready) break;
      const int top = lua_gettop(m_lua);
      ready = LoadLuaScript(m_lua, &game, script.c_str());
      lua_settop(m_lua, top);
      if (!ready) PLOG_ERROR("Cannot load script: %s.", script.c_str());
    }
  }
  if (!ready) {
    close();
    return false;
  }
  takeSnapshot();
  return true;
}

void RulesState::takeSnapshot() {
  lua_State* L = m_lua;
  const int top = lua_gettop(L);
  lua_newtable(L);
  const int snapshot = lua_gettop(L);
  lua_pushvalue(L, snapshot);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kSnapshotKey);
  lua_newtable(L);
  const int seen = lua_gettop(L);
  lua_newtable(L);
  const int queue = lua_gettop(L);
  int queued = 0;
  // Queues the table at `index` unless it was seen or is weak.
  auto visit = [&](int index) {
    if (!lua_istable(L, index)) return;
    index = lua_absindex(L, index);
    lua_pushvalue(L, index);
    lua_rawget(L, seen);
    const bool known = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (known) return;
    lua_pushvalue(L, index);
    lua_pushboolean(L, 1);
    lua_rawset(L, seen);
    if (IsWeak(L, index)) return;
    lua_pushvalue(L, index);
    lua_rawseti(L, queue, ++queued);
  };
  lua_pushvalue(L, snapshot);
  lua_pushboolean(L, 1);
  lua_rawset(L, seen);
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  visit(-1);
  lua_pop(L, 1);
  // The strings' metatable is the state's, out of the registry's reach.
  lua_pushliteral(L, "");
  if (lua_getmetatable(L, -1)) visit(-1);
  lua_settop(L, queue);

  int slot = 0;
  for (int next = 1; next <= queued; ++next) {
    lua_rawgeti(L, queue, next);
    const int table = lua_gettop(L);
    lua_newtable(L);
    const int copy = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table)) {
      visit(-2);
      visit(-1);
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, copy);
    }
    if (lua_getmetatable(L, table)) {
      visit(-1);
    } else {
      lua_pushboolean(L, 0);
    }
    lua_rawseti(L, snapshot, slot + 3);
    lua_rawseti(L, snapshot, slot + 2);
    lua_rawseti(L, snapshot, slot + 1);
    slot += 3;
  }
  m_tables = queued;
  lua_settop(L, top);
}

void RulesState::reset() {
  if (!m_lua) return;
  lua_State* L = m_lua;
  const int top = lua_gettop(L);
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kSnapshotKey);
  const int snapshot = lua_gettop(L);
  for (int slot = 0; slot < 3 * m_tables; slot += 3) {
    lua_rawgeti(L, snapshot, slot + 1);
    const int table = lua_gettop(L);
    lua_rawgeti(L, snapshot, slot + 2);
    const int copy = lua_gettop(L);
    // Clearing a field while traversing is allowed; adding one is not.
    lua_pushnil(L);
    while (lua_next(L, table)) {
      lua_pop(L, 1);
      lua_pushvalue(L, -1);
      lua_rawget(L, copy);
      const bool kept = !lua_isnil(L, -1);
      lua_pop(L, 1);
      if (!kept) {
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, table);
      }
    }
    lua_pushnil(L);
    while (lua_next(L, copy)) {
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, table);
    }
    lua_rawgeti(L, snapshot, slot + 3);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_pushnil(L);
    }
    lua_setmetatable(L, table);
    lua_settop(L, snapshot);
  }
  // The key lookup of the classes kept what it found in them.
  lua_getglobal(L, "PelluxClassIndex");
  LuaClearClassIndexCaches(L, -1);
  lua_settop(L, top);
}
