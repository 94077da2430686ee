#include "engine/support/lua_host.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/platform/system.h"
#include "engine/platform/text.h"
#include "engine/support/lua_allocator.h"
#include "engine/support/lua_class_index.h"

// LuaSocket's core module opener. Debian's luasocket.h includes a header that
// the package does not ship, so it is declared here.
extern "C" int luaopen_socket_core(lua_State* luaState);

namespace {

// Registry table from each class metatable to the set of class names a
// wrapper of that class may stand for: its own and those of its bases. It is
// how a wrapper is told apart from any other userdata, and a class from an
// unrelated one, whichever way the classes look keys up. Keyed by this
// variable's address: every wrapper check reads it, and a light userdata key
// is not hashed and interned as a name would be.
const char kClassLineageKey = 0;
// The key of a class metatable's own class name.
const char kOwnClassNameKey = 0;

// Pushes the lineage table, creating it when `create` is set; pushes nil when
// it is missing otherwise.
void PushClassLineage(lua_State* luaState, bool create) {
  lua_rawgetp(luaState, LUA_REGISTRYINDEX, &kClassLineageKey);
  if (!create || lua_istable(luaState, -1)) return;
  lua_pop(luaState, 1);
  lua_newtable(luaState);
  lua_pushvalue(luaState, -1);
  lua_rawsetp(luaState, LUA_REGISTRYINDEX, &kClassLineageKey);
}

// Whether the table at `metatable` is a registered class metatable and, with a
// class name, one of that class or of a class registered on it.
bool IsClassMetatable(lua_State* luaState, int metatable, const char* className) {
  metatable = lua_absindex(luaState, metatable);
  if (className) {
    // Most checks ask for the class itself (every method checks its self):
    // its name is in its metatable, set only at registration.
    lua_rawgetp(luaState, metatable, &kOwnClassNameKey);
    const char* own = lua_type(luaState, -1) == LUA_TSTRING ? lua_tostring(luaState, -1) : nullptr;
    const bool same = own && strcmp(own, className) == 0;
    lua_pop(luaState, 1);
    if (same) return true;
  }
  PushClassLineage(luaState, false);
  if (!lua_istable(luaState, -1)) {
    lua_pop(luaState, 1);
    return false;
  }
  lua_pushvalue(luaState, metatable);
  lua_rawget(luaState, -2);
  bool matches = lua_istable(luaState, -1);
  if (matches && className) {
    lua_pushstring(luaState, className);
    lua_rawget(luaState, -2);
    matches = lua_toboolean(luaState, -1);
    lua_pop(luaState, 1);
  }
  lua_pop(luaState, 2);
  return matches;
}

// The wrapper at `index` when it is one of `className` (any class for null).
LuaWrapper* FindWrapper(lua_State* luaState, int index, const char* className) {
  if (lua_type(luaState, index) != LUA_TUSERDATA) return nullptr;
  if (lua_rawlen(luaState, index) != sizeof(LuaWrapper)) return nullptr;
  if (!lua_checkstack(luaState, 4)) return nullptr;
  index = lua_absindex(luaState, index);
  if (!lua_getmetatable(luaState, index)) return nullptr;
  bool matches = IsClassMetatable(luaState, -1, className);
  lua_pop(luaState, 1);
  return matches ? static_cast<LuaWrapper*>(lua_touserdata(luaState, index)) : nullptr;
}

// rawget(table, key) pushed.
void RawGetField(lua_State* luaState, int table, const char* key) {
  table = lua_absindex(luaState, table);
  lua_pushstring(luaState, key);
  lua_rawget(luaState, table);
}

// rawset(table, key, top), popping the value.
void RawSetField(lua_State* luaState, int table, const char* key) {
  table = lua_absindex(luaState, table);
  lua_pushstring(luaState, key);
  lua_insert(luaState, -2);
  lua_rawset(luaState, table);
}

// Sets `key` of the new class metatable unless the methods gave it: from the
// base when it has one, else the default.
void InheritMetamethod(lua_State* luaState, int metatable, int baseMetatable, const char* key,
                       lua_CFunction fallback) {
  if (baseMetatable) {
    RawGetField(luaState, baseMetatable, key);
    if (!lua_isnil(luaState, -1)) {
      RawSetField(luaState, metatable, key);
      return;
    }
    lua_pop(luaState, 1);
  }
  lua_pushcfunction(luaState, fallback);
  RawSetField(luaState, metatable, key);
}

// "PelluxLog" (text): one log line tagged "[LUA]".
int PelluxLog(lua_State* luaState) {
  const char* text = luaL_checkstring(luaState, 1);
  PLog("[LUA] %s", text);
  return 0;
}

// "PelluxTimestamp" (): the monotonic clock in seconds, microsecond resolution.
int PelluxTimestamp(lua_State* luaState) {
  uint64_t microseconds = PGetTimeNs() / 1000;
  lua_pushnumber(luaState, static_cast<lua_Number>(microseconds) / 1000000.0);
  return 1;
}

// "PelluxGetDeviceType" (): 0 pc, 1 tablet, 2 phone.
int PelluxGetDeviceType(lua_State* luaState) {
  lua_pushinteger(luaState, PGetDeviceType());
  return 1;
}

// Run protected, so that running out of memory while opening is an error
// rather than the panic handler. Returns false when socket.core gives no table.
int OpenEngineState(lua_State* luaState) {
  static const luaL_Reg kLibraries[] = {
      {"_G", luaopen_base},
      {LUA_LOADLIBNAME, luaopen_package},
      {LUA_COLIBNAME, luaopen_coroutine},
      {LUA_TABLIBNAME, luaopen_table},
      {LUA_IOLIBNAME, luaopen_io},
      {LUA_OSLIBNAME, luaopen_os},
      {LUA_STRLIBNAME, luaopen_string},
      {LUA_BITLIBNAME, luaopen_bit32},
      {LUA_MATHLIBNAME, luaopen_math},
      {LUA_DBLIBNAME, luaopen_debug},
  };
  for (const luaL_Reg& library : kLibraries) {
    luaL_requiref(luaState, library.name, library.func, 1);
    lua_pop(luaState, 1);
  }

  lua_pushcfunction(luaState, luaopen_socket_core);
  lua_pushliteral(luaState, "socket.core");
  if (lua_pcall(luaState, 1, 1, 0) != LUA_OK || !LuaSetLoadedModule(luaState, "socket.core")) {
    lua_pushboolean(luaState, 0);
    return 1;
  }

  lua_register(luaState, "PelluxLog", PelluxLog);
  lua_register(luaState, "PelluxTimestamp", PelluxTimestamp);
  lua_register(luaState, "PelluxGetDeviceType", PelluxGetDeviceType);
  LuaPushClassIndexFunction(luaState);
  lua_setglobal(luaState, "PelluxClassIndex");
  lua_pushboolean(luaState, 1);
  return 1;
}

// Every state runs the same scripts (the rules' for each duel, a scene's for
// each screen), and parsing them was most of what making a state cost. A
// chunk is compiled once per process, by chunk name and text, and later
// states load its dump, which only this process wrote. Bounded: when the
// dumps pass kChunkCacheBytes (a package update leaves old texts behind),
// the cache starts over.
constexpr size_t kChunkCacheBytes = 16 << 20;

struct ChunkCache {
  struct Compiled {
    std::string text;
    std::string dump;
  };
  std::mutex mutex;
  // By chunk name: looking a text up hashes its short name, not its bytes,
  // which are then compared with the few texts of that name.
  std::unordered_multimap<std::string, Compiled> dumps;
  size_t bytes = 0;
};

ChunkCache& TheChunkCache() {
  static ChunkCache cache;
  return cache;
}

int AppendDump(lua_State*, const void* bytes, size_t size, void* out) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
  return 0;
}

// Loads the text chunk `buffer` as luaL_loadbufferx would (text only),
// through the cache.
int LoadCachedChunk(lua_State* luaState, const char* chunkName, const char* buffer, size_t size) {
  const std::string name(chunkName);
  ChunkCache& cache = TheChunkCache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto [at, end] = cache.dumps.equal_range(name);
    for (; at != end; ++at) {
      const std::string& text = at->second.text;
      if (text.size() != size || std::memcmp(text.data(), buffer, size) != 0) continue;
      const std::string& dump = at->second.dump;
      return luaL_loadbufferx(luaState, dump.data(), dump.size(), chunkName, "b");
    }
  }
  int status = luaL_loadbufferx(luaState, buffer, size, chunkName, "t");
  if (status != LUA_OK) return status;
  ChunkCache::Compiled compiled;
  if (lua_dump(luaState, AppendDump, &compiled.dump) != 0) return LUA_OK;
  compiled.text.assign(buffer, size);
  const size_t bytes = name.size() + compiled.text.size() + compiled.dump.size();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (cache.bytes + bytes > kChunkCacheBytes) {
    cache.dumps.clear();
    cache.bytes = 0;
  }
  cache.bytes += bytes;
  cache.dumps.emplace(name, std::move(compiled));
  return LUA_OK;
}

int CallDebuggerStart(lua_State* luaState) {
  lua_getfield(luaState, LUA_REGISTRYINDEX, "_LOADED");
  if (lua_istable(luaState, -1)) lua_getfield(luaState, -1, "mobdebug");
  if (!lua_istable(luaState, -1)) LuaRaiseError(luaState, "module 'mobdebug' is not loaded");
  lua_getfield(luaState, -1, "start");
  lua_call(luaState, 0, 0);
  return 0;
}

}  // namespace

void LuaWrappable::Push(lua_State* luaState) {
  LuaPushWrapper(luaState, static_cast<LuaWrappable*>(this), GetLuaClassName());
}

lua_State* LuaCreateEngineState() {
  lua_State* luaState = LuaNewPooledState();
  if (!luaState) {
    PLOG_ERROR("Cannot create a Lua state: out of memory.");
    return nullptr;
  }
  bool opened = false;
  {
    LuaCollectorPause pause(luaState);
    lua_pushcfunction(luaState, OpenEngineState);
    if (lua_pcall(luaState, 0, 1, 0) != LUA_OK) {
      PLOG_ERROR("Cannot open the Lua libraries: %s.", LuaErrorText(luaState, -1));
    } else if (!lua_toboolean(luaState, -1)) {
      PLOG_ERROR("Cannot load socket.core.");
    } else {
      opened = true;
    }
    lua_pop(luaState, 1);
  }
  if (!opened) {
    lua_close(luaState);
    return nullptr;
  }
  return luaState;
}

bool LuaRunScriptBuffer(lua_State* luaState, const char* sourceName, const char* fileName,
                        const void* buffer, size_t size) {
  int top = lua_gettop(luaState);
  // The bare file name as chunk name: Lua quotes it as source text
  // ([string "x.lua"]:3:) rather than as a path on disk.
  // Text only: a precompiled chunk skips the parser's checks, and a damaged
  // one can crash the interpreter. (The cache loads dumps it made itself.)
  int status = LoadCachedChunk(luaState, fileName, static_cast<const char*>(buffer), size);
  if (status == LUA_OK) status = lua_pcall(luaState, 0, LUA_MULTRET, 0);
  if (status != LUA_OK) {
    PLOG_ERROR("Error parsing script file %s/%s: %s.", sourceName, fileName,
               LuaErrorText(luaState, -1));
    lua_settop(luaState, top);
    return false;
  }
  return true;
}

bool LuaExportScriptModule(lua_State* luaState, const char* sourceName, const char* fileName) {
  const char* dot = strrchr(fileName, '.');
  std::string moduleName(fileName, dot ? dot - fileName : strlen(fileName));
  if (!LuaSetLoadedModule(luaState, moduleName.c_str())) {
    PLOG_ERROR("Cannot setup module export table for '%s/%s.", sourceName, fileName);
    return false;
  }
  return true;
}

bool LuaSetLoadedModule(lua_State* luaState, const char* moduleName) {
  if (!lua_istable(luaState, -1)) return false;
  luaL_getsubtable(luaState, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushvalue(luaState, -2);
  lua_setfield(luaState, -2, moduleName);
  lua_pop(luaState, 2);
  return true;
}

namespace {

bool RunLuaText(lua_State* luaState, const char* text, size_t length) {
  int status = luaL_loadbufferx(luaState, text, length, "", "t");
  if (status == LUA_OK) status = lua_pcall(luaState, 0, 0, 0);
  if (status != LUA_OK) {
    PLOG_ERROR("Error running script: %s.", LuaErrorText(luaState, -1));
    lua_pop(luaState, 1);
    return false;
  }
  return true;
}

}  // namespace

bool RunLuaCode(lua_State* luaState, const char* text) {
  return RunLuaText(luaState, text, strlen(text));
}

bool RunLuaCode(lua_State* luaState, const std::string& text) {
  return RunLuaText(luaState, text.data(), text.size());
}

void LuaStartDebugger(lua_State* luaState) {
  lua_pushcfunction(luaState, CallDebuggerStart);
  if (lua_pcall(luaState, 0, 0, 0) != LUA_OK) {
    PLOG_WARNING("Cannot call mobdebug.start(): %s.", LuaErrorText(luaState, -1));
    lua_pop(luaState, 1);
  }
}

void LuaPushWrapper(lua_State* luaState, void* object, const char* className) {
  PCHECK(luaState);
  PCHECK(lua_checkstack(luaState, 4));
  auto* wrapper = static_cast<LuaWrapper*>(lua_newuserdata(luaState, sizeof(LuaWrapper)));
  wrapper->object = object;
  CopyText(wrapper->className, sizeof(wrapper->className), className);
  if (!className) return;
  // Only a class registered here gives its metatable: the registry also holds
  // other libraries' metatables, whose methods would misread a wrapper.
  lua_getfield(luaState, LUA_REGISTRYINDEX, className);
  if (lua_istable(luaState, -1) && IsClassMetatable(luaState, -1, nullptr)) {
    lua_setmetatable(luaState, -2);
  } else {
    lua_pop(luaState, 1);
  }
}

void LuaRaiseError(lua_State* luaState, const char* message) {
  lua_pushstring(luaState, message);
  lua_error(luaState);
  __builtin_unreachable();
}

void* LuaCheckWrapper(lua_State* luaState, int index, const char* className) {
  if (lua_isnoneornil(luaState, index)) return nullptr;
  LuaWrapper* wrapper = FindWrapper(luaState, index, className);
  if (!wrapper) LuaRaiseError(luaState, "expected wrapped engine object");
  return wrapper->object;
}

void* LuaToWrapper(lua_State* luaState, int index, const char* className) {
  LuaWrapper* wrapper = FindWrapper(luaState, index, className);
  return wrapper ? wrapper->object : nullptr;
}

int LuaStackGuard::Return(int results) const {
  int top = lua_gettop(m_state);
  if (results < 0 || top != m_entryTop + results) {
    PLOG_ERROR("Native function '%s' left %d stack values from %d, promising %d results.",
               m_name ? m_name : "?", top, m_entryTop, results);
    PCHECK(results >= 0 && top == m_entryTop + results);
  }
  return results;
}

namespace {

#ifndef NDEBUG
// A registered method in a debug build: the method itself (upvalue 1, a light
// userdata) and its name (upvalue 2), called inside a stack guard.
int GuardedMethod(lua_State* luaState) {
  auto method = reinterpret_cast<lua_CFunction>(lua_touserdata(luaState, lua_upvalueindex(1)));
  LuaStackGuard guard(luaState, lua_tostring(luaState, lua_upvalueindex(2)));
  return guard.Return(method(luaState));
}
#endif

void PushMethod(lua_State* luaState, const luaL_Reg& method) {
#ifndef NDEBUG
  lua_pushlightuserdata(luaState, reinterpret_cast<void*>(method.func));
  lua_pushstring(luaState, method.name);
  lua_pushcclosure(luaState, GuardedMethod, 2);
#else
  lua_pushcfunction(luaState, method.func);
#endif
}

}  // namespace

void LuaRegisterClass(lua_State* luaState, const char* className, const luaL_Reg* methods,
                      const char* baseClassName) {
  int top = lua_gettop(luaState);
  PCHECK(lua_checkstack(luaState, 10));
  if (!luaL_newmetatable(luaState, className)) {
    lua_settop(luaState, top);
    return;
  }
  int metatable = lua_gettop(luaState);

  bool ownToString = false;
  bool ownEquals = false;
  for (const luaL_Reg* method = methods; method && method->name; ++method) {
    if (!method->func) continue;
    PushMethod(luaState, *method);
    RawSetField(luaState, metatable, method->name);
    ownToString = ownToString || strcmp(method->name, "__tostring") == 0;
    ownEquals = ownEquals || strcmp(method->name, "__eq") == 0;
  }

  lua_rawgeti(luaState, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  int globals = lua_gettop(luaState);
  RawGetField(luaState, globals, "ClassIndexFunction");
  bool scriptDispatch = !lua_isnil(luaState, -1);
  if (scriptDispatch) {
    RawSetField(luaState, metatable, "__index");
    RawGetField(luaState, globals, "ClassNewIndexFunction");
    RawSetField(luaState, metatable, "__newindex");
  } else {
    lua_pop(luaState, 1);
    lua_pushvalue(luaState, metatable);
    RawSetField(luaState, metatable, "__index");
  }

  int baseMetatable = 0;
  if (baseClassName && *baseClassName) {
    lua_getfield(luaState, LUA_REGISTRYINDEX, baseClassName);
    if (lua_istable(luaState, -1) && IsClassMetatable(luaState, -1, nullptr)) {
      baseMetatable = lua_gettop(luaState);
    } else {
      PLOG_ERROR("Base class '%s' of script class '%s' is not registered.", baseClassName,
                 className);
    }
  }
  if (!ownToString) {
    InheritMetamethod(luaState, metatable, baseMetatable, "__tostring", LuaWrapperToString);
  }
  if (!ownEquals) {
    InheritMetamethod(luaState, metatable, baseMetatable, "__eq", LuaWrapperEquals);
  }

  if (baseMetatable) {
    lua_pushvalue(luaState, baseMetatable);
    if (scriptDispatch) {
      RawSetField(luaState, metatable, "__baseclass");
    } else {
      lua_setmetatable(luaState, metatable);
    }
  }

  // The lineage: this class and everything its base stands for.
  PushClassLineage(luaState, true);
  int lineage = lua_gettop(luaState);
  lua_newtable(luaState);
  int names = lua_gettop(luaState);
  lua_pushboolean(luaState, 1);
  RawSetField(luaState, names, className);
  if (baseMetatable) {
    lua_pushvalue(luaState, baseMetatable);
    lua_rawget(luaState, lineage);
    int baseNames = lua_gettop(luaState);
    lua_pushnil(luaState);
    while (lua_next(luaState, baseNames)) {
      lua_pushvalue(luaState, -2);
      lua_insert(luaState, -2);
      lua_rawset(luaState, names);
    }
    lua_pop(luaState, 1);
  }
  lua_pushstring(luaState, className);
  lua_rawsetp(luaState, metatable, &kOwnClassNameKey);
  lua_pushvalue(luaState, metatable);
  lua_insert(luaState, -2);
  lua_rawset(luaState, lineage);

  lua_settop(luaState, top);
}

int LuaWrapperToString(lua_State* luaState) {
  if (!lua_isuserdata(luaState, 1)) {
    PLOG_ERROR(
        "Our custom __tostring handler somehow got called with a first argument which isn't "
        "userdata.");
    lua_pushliteral(luaState, "UNKNOWN");
    return 1;
  }
  if (!lua_getmetatable(luaState, 1)) {
    PLOG_ERROR("Our custom __tostring handler somehow got called on a userdata with no metatable.");
    lua_pushliteral(luaState, "UNKNOWN");
    return 1;
  }
  lua_pop(luaState, 1);
  // Scripts can hand this function any userdata; only a wrapper has the
  // layout it reads.
  LuaWrapper* wrapper = FindWrapper(luaState, 1, nullptr);
  if (!wrapper) {
    PLOG_ERROR(
        "Our custom __tostring handler somehow got called on a userdata which isn't a wrapped "
        "engine object.");
    lua_pushliteral(luaState, "UNKNOWN");
    return 1;
  }
  char text[128];
  FormatText(text, sizeof(text), "pellux wrapper for type %s, ptr %p", wrapper->className,
             wrapper->object);
  lua_pushstring(luaState, text);
  return 1;
}

int LuaWrapperEquals(lua_State* luaState) {
  void* first = LuaCheckWrapper(luaState, 1, nullptr);
  void* second = LuaCheckWrapper(luaState, 2, nullptr);
  lua_pushboolean(luaState, first == second);
  return 1;
}

int LuaNumberToInt(lua_Number number) {
  if (std::isnan(number)) return 0;
  if (number >= static_cast<lua_Number>(INT_MAX)) return INT_MAX;
  if (number <= static_cast<lua_Number>(INT_MIN)) return INT_MIN;
  return static_cast<int>(number);
}

int LuaToInt(lua_State* luaState, int index) {
  int isNumber = 0;
  lua_Number number = lua_tonumberx(luaState, index, &isNumber);
  return isNumber ? LuaNumberToInt(number) : 0;
}

int LuaCheckInt(lua_State* luaState, int index) {
  return LuaNumberToInt(luaL_checknumber(luaState, index));
}

const char* LuaErrorText(lua_State* luaState, int index) {
  const char* text = lua_tostring(luaState, index);
  return text ? text : "(error object is not a string)";
}
