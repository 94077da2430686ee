#include "engine/support/lua_class_index.h"

#include <initializer_list>

namespace {

// Upvalues of the lookup closure, both tables with weak keys: the answers
// kept for objects that are not full userdata (a wrapper keeps its own in
// its user value), and each class metatable's cache.
constexpr int kObjectAnswers = 1;
constexpr int kClassCaches = 2;

// A class cache: [1] the class's getters in chain order, [2] per key what
// answers it: the method (a function), the index of the getter that knew
// it, or false (no method, no getter known yet).
constexpr int kCacheGetters = 1;
constexpr int kCacheResolved = 2;

// The keys an object's answers table starts with room for.
constexpr int kAnswerRoom = 8;

// A chain longer than this is a loop of "__baseclass" fields.
constexpr int kMaxChain = 64;

// Stack slots of the lookup.
constexpr int kObject = 1;
constexpr int kKey = 2;
constexpr int kAnswers = 3;
constexpr int kClass = 4;
constexpr int kCache = 5;
constexpr int kGetters = 6;

// nil and NaN cannot key a table.
bool CacheableKey(lua_State* luaState) {
  switch (lua_type(luaState, kKey)) {
    case LUA_TNIL:
      return false;
    case LUA_TNUMBER: {
      lua_Number number = lua_tonumber(luaState, kKey);
      return number == number;
    }
    default:
      return true;
  }
}

// Replaces the table on top by its "__baseclass" when that is a table;
// false (with the top popped) at the end of the chain.
bool StepToBase(lua_State* luaState) {
  lua_pushliteral(luaState, "__baseclass");
  lua_rawget(luaState, -2);
  lua_remove(luaState, -2);
  if (lua_istable(luaState, -1)) return true;
  lua_pop(luaState, 1);
  return false;
}

// Pushes the nearest function named by the key up the chain, or false.
void PushMethod(lua_State* luaState) {
  lua_pushvalue(luaState, kClass);
  for (int depth = 0; depth < kMaxChain; ++depth) {
    lua_pushvalue(luaState, kKey);
    lua_rawget(luaState, -2);
    if (lua_type(luaState, -1) == LUA_TFUNCTION) {
      lua_remove(luaState, -2);
      return;
    }
    lua_pop(luaState, 1);
    if (!StepToBase(luaState)) {
      lua_pushboolean(luaState, 0);
      return;
    }
  }
  lua_pop(luaState, 1);
  lua_pushboolean(luaState, 0);
}

// Pushes a new cache for the class (in the cache's slot) and records it.
void PushNewCache(lua_State* luaState) {
  lua_createtable(luaState, 2, 0);
  lua_newtable(luaState);
  const int getters = lua_gettop(luaState);
  int count = 0;
  lua_pushvalue(luaState, kClass);
  for (int depth = 0; depth < kMaxChain; ++depth) {
    lua_pushliteral(luaState, "__getter");
    lua_rawget(luaState, -2);
    if (lua_toboolean(luaState, -1)) {
      lua_rawseti(luaState, getters, ++count);
    } else {
      lua_pop(luaState, 1);
    }
    if (!StepToBase(luaState)) break;
  }
  lua_settop(luaState, getters);
  lua_rawseti(luaState, kCache, kCacheGetters);
  lua_newtable(luaState);
  lua_rawseti(luaState, kCache, kCacheResolved);
  lua_pushvalue(luaState, kClass);
  lua_pushvalue(luaState, kCache);
  lua_rawset(luaState, lua_upvalueindex(kClassCaches));
}

// Asks getter `index` for the key: true with its value pushed when it
// knows the key, else false with nothing pushed.
bool AskGetter(lua_State* luaState, int index) {
  lua_rawgeti(luaState, kGetters, index);
  lua_pushvalue(luaState, kObject);
  lua_pushvalue(luaState, kKey);
  lua_call(luaState, 2, 2);
  if (lua_toboolean(luaState, -2)) {
    lua_remove(luaState, -2);
    return true;
  }
  lua_pop(luaState, 2);
  return false;
}

// Asks the getter that knew the key before (0 for none), then all of them in
// order; pushes the first answer and returns the getter's index, or pushes
// nil and returns 0.
int AskGetters(lua_State* luaState, int known) {
  if (known > 0 && AskGetter(luaState, known)) return known;
  int count = static_cast<int>(lua_rawlen(luaState, kGetters));
  for (int index = 1; index <= count; ++index) {
    if (AskGetter(luaState, index)) return index;
  }
  lua_pushnil(luaState);
  return 0;
}

// Keeps the value on top as the object's answer for the key.
void KeepAnswer(lua_State* luaState) {
  if (!lua_istable(luaState, kAnswers)) {
    // Room for the few fields a script reads of a record, so that keeping
    // them does not grow the table one key at a time.
    lua_createtable(luaState, 0, kAnswerRoom);
    lua_replace(luaState, kAnswers);
    lua_pushvalue(luaState, kAnswers);
    if (lua_type(luaState, kObject) == LUA_TUSERDATA) {
      lua_setuservalue(luaState, kObject);
    } else {
      lua_pushvalue(luaState, kObject);
      lua_insert(luaState, -2);
      lua_rawset(luaState, lua_upvalueindex(kObjectAnswers));
    }
  }
  lua_pushvalue(luaState, kKey);
  lua_pushvalue(luaState, -2);
  lua_rawset(luaState, kAnswers);
}

int ClassIndex(lua_State* luaState) {
  lua_settop(luaState, 2);
  const bool cacheable = CacheableKey(luaState);
  if (lua_type(luaState, kObject) == LUA_TUSERDATA) {
    lua_getuservalue(luaState, kObject);
  } else {
    lua_pushvalue(luaState, kObject);
    lua_rawget(luaState, lua_upvalueindex(kObjectAnswers));
  }
  if (cacheable && lua_istable(luaState, kAnswers)) {
    lua_pushvalue(luaState, kKey);
    lua_rawget(luaState, kAnswers);
    if (!lua_isnil(luaState, -1)) return 1;
    lua_pop(luaState, 1);
  }
  if (!lua_getmetatable(luaState, kObject)) {
    lua_pushnil(luaState);
    return 1;
  }
  lua_pushvalue(luaState, kClass);
  lua_rawget(luaState, lua_upvalueindex(kClassCaches));
  if (!lua_istable(luaState, kCache)) {
    lua_pop(luaState, 1);
    PushNewCache(luaState);
  }
  lua_rawgeti(luaState, kCache, kCacheGetters);

  if (!cacheable) {
    PushMethod(luaState);
    if (lua_isfunction(luaState, -1)) return 1;
    lua_pop(luaState, 1);
    AskGetters(luaState, 0);
    return 1;
  }

  lua_rawgeti(luaState, kCache, kCacheResolved);
  const int resolved = lua_gettop(luaState);
  lua_pushvalue(luaState, kKey);
  lua_rawget(luaState, resolved);
  if (lua_isnil(luaState, -1)) {
    lua_pop(luaState, 1);
    PushMethod(luaState);
    lua_pushvalue(luaState, kKey);
    lua_pushvalue(luaState, -2);
    lua_rawset(luaState, resolved);
  }
  if (!lua_isfunction(luaState, -1)) {
    const int known = lua_isnumber(luaState, -1) ? static_cast<int>(lua_tointeger(luaState, -1)) : 0;
    lua_pop(luaState, 1);
    const int answered = AskGetters(luaState, known);
    if (answered == 0) return 1;
    if (answered != known) {
      lua_pushvalue(luaState, kKey);
      lua_pushinteger(luaState, answered);
      lua_rawset(luaState, resolved);
    }
    const int type = lua_type(luaState, -1);
    if (type == LUA_TNIL || type == LUA_TTABLE) return 1;
  }
  lua_pushliteral(luaState, "__fixedvalues");
  lua_rawget(luaState, kClass);
  const bool fixed = lua_toboolean(luaState, -1);
  lua_pop(luaState, 1);
  if (fixed) KeepAnswer(luaState);
  return 1;
}

// A new table with weak keys.
void PushWeakKeyedTable(lua_State* luaState) {
  lua_newtable(luaState);
  lua_createtable(luaState, 0, 1);
  lua_pushliteral(luaState, "k");
  lua_setfield(luaState, -2, "__mode");
  lua_setmetatable(luaState, -2);
}

}  // namespace

void LuaPushClassIndexFunction(lua_State* luaState) {
  PushWeakKeyedTable(luaState);
  PushWeakKeyedTable(luaState);
  lua_pushcclosure(luaState, ClassIndex, 2);
}

void LuaClearClassIndexCaches(lua_State* luaState, int index) {
  if (lua_tocfunction(luaState, index) != ClassIndex) return;
  index = lua_absindex(luaState, index);
  for (int upvalue : {kObjectAnswers, kClassCaches}) {
    PushWeakKeyedTable(luaState);
    lua_setupvalue(luaState, index, upvalue);
  }
}
