// The Lua host: script states, the engine's globals and wrapped engine objects.
//
// Every script state of the program (duel rules, AI, tavern and tutorial
// sessions, each scene) is made by LuaCreateState (engine/filesystem/
// lua_scripts.h), which builds on LuaCreateEngineState here and then runs the
// package's scripts. Every operation takes the state it works on; the only
// thing kept between states is the compiled form of the script texts run
// (LuaRunScriptBuffer), so that the next state does not parse them again.
//
// Engine objects appear in Lua as wrappers: a small userdata holding the object
// pointer, with the metatable of the object's registered class. A wrapper does
// not own its object and has no finaliser; whoever owns the object keeps it
// alive while scripts can reach it. Pushing an object twice gives two wrappers,
// which compare equal.
//
// Lua is linked in its C++ build: a Lua error raised in a native function is
// a C++ exception, so the locals of the frames it leaves are destroyed.
#pragma once

#include <cstddef>
#include <lua.hpp>
#include <string>
#include <type_traits>

// Base of the engine objects that scripts see. It holds no data.
class LuaWrappable {
 public:
  virtual ~LuaWrappable() {}
  // The registered Lua class of the object, such as "corveline.Game".
  virtual const char* GetLuaClassName() const = 0;

  // Pushes a new wrapper of this object under GetLuaClassName(). The wrapper
  // holds the LuaWrappable pointer: get the object back with LuaCheckObject
  // or LuaCheckSelf.
  void Push(lua_State* luaState);
};

// A new state, over a memory pool of its own (lua_allocator.h), with the ten
// standard libraries (each also a loaded module), LuaSocket's "socket.core"
// module and the globals "PelluxLog", "PelluxTimestamp",
// "PelluxGetDeviceType" and "PelluxClassIndex" (the key lookup of wrapped
// classes, lua_class_index.h). Null (after an error line) when a step fails.
lua_State* LuaCreateEngineState();

// Holds the state's collector still while a state is built (libraries,
// classes, the scripts' definitions): what that makes stays alive, so
// collecting on the way only walks it again and again. Restarts the
// collector when it ran before; pauses nest.
class LuaCollectorPause {
 public:
  explicit LuaCollectorPause(lua_State* luaState)
      : m_lua(luaState), m_wasRunning(lua_gc(luaState, LUA_GCISRUNNING, 0) != 0) {
    if (m_wasRunning) lua_gc(luaState, LUA_GCSTOP, 0);
  }
  ~LuaCollectorPause() {
    if (m_wasRunning) lua_gc(m_lua, LUA_GCRESTART, 0);
  }
  LuaCollectorPause(const LuaCollectorPause&) = delete;
  LuaCollectorPause& operator=(const LuaCollectorPause&) = delete;

 private:
  lua_State* m_lua;
  bool m_wasRunning;
};

// Runs a script file held in `buffer` (no terminator needed) as a chunk named
// by the bare file name, keeping all its results on the stack. A text run
// before (same name, same bytes) is not parsed again. Thread-safe. A load or run
// error logs "Error parsing script file <source>/<file>: <error>." and leaves
// the stack as it was.
bool LuaRunScriptBuffer(lua_State* luaState, const char* sourceName, const char* fileName,
                        const void* buffer, size_t size);

// Stores the table on top of the stack as the loaded module named by the file
// name up to its last "." ("socket.lua" gives "socket") and pops it. When the
// top is not a table, logs "Cannot setup module export table for
// '<source>/<file>." and leaves the stack alone.
bool LuaExportScriptModule(lua_State* luaState, const char* sourceName, const char* fileName);

// If the top of the stack is a table, stores it in the registry's "_LOADED"
// table under `moduleName` (so `require` finds it) and pops it. Otherwise
// returns false and changes nothing.
bool LuaSetLoadedModule(lua_State* luaState, const char* moduleName);

// Runs a piece of script text (chunk name ""), no results kept. An error logs
// "Error running script: <error>." and returns false.
bool RunLuaCode(lua_State* luaState, const char* text);
bool RunLuaCode(lua_State* luaState, const std::string& text);

// Calls mobdebug.start() of the loaded module "mobdebug". On failure (the
// module is not loaded by our states) logs the warning "Cannot call
// mobdebug.start(): <error>.".
void LuaStartDebugger(lua_State* luaState);

// --- Wrapped objects -------------------------------------------------------

// The fixed layout of a wrapper userdata. The class name is kept only for the
// text form; the metatable is found by the full name.
struct LuaWrapper {
  void* object;
  char className[32];  // cut to 31 characters, always terminated
};

// Pushes a new wrapper of `object` whose metatable is the registered class
// `className` (no metatable when no such class is registered; a null name
// gives an empty one). The state must not be null.
void LuaPushWrapper(lua_State* luaState, void* object, const char* className);

// The object of the engine wrapper at `index`: null for nil or a missing
// argument. Raises the Lua error "expected wrapped engine object" for anything
// else that is not a wrapper of `className` or of a class registered on it
// (directly or further down); a null `className` accepts a wrapper of any
// registered class.
void* LuaCheckWrapper(lua_State* luaState, int index, const char* className);

// The same without raising: null for anything that is not such a wrapper.
void* LuaToWrapper(lua_State* luaState, int index, const char* className);

// Raises `message` as a Lua error, exactly as given (no position prefix).
[[noreturn]] void LuaRaiseError(lua_State* luaState, const char* message);

// LuaCheckWrapper as a pointer to T. Objects that are LuaWrappable are stored
// as LuaWrappable pointers; others (entities) as themselves.
template <class T>
T* LuaCheckObject(lua_State* luaState, int index, const char* className) {
  void* object = LuaCheckWrapper(luaState, index, className);
  if constexpr (std::is_base_of_v<LuaWrappable, T>) {
    return static_cast<T*>(static_cast<LuaWrappable*>(object));
  } else {
    return static_cast<T*>(object);
  }
}

// How every method of a wrapped class begins: the object in argument 1, or the
// Lua error "self is NULL".
template <class T>
T* LuaCheckSelf(lua_State* luaState, const char* className) {
  T* self = LuaCheckObject<T>(luaState, 1, className);
  if (!self) LuaRaiseError(luaState, "self is NULL");
  return self;
}

// Checks that a native function leaves the stack as it promises: what it
// found there (its arguments), then exactly the results it returns. A Lua
// error leaves the function without a check. Debug builds (without NDEBUG)
// put one around every method that LuaRegisterClass registers; a native
// function may also hold one itself and end with `return guard.Return(n);`.
class LuaStackGuard {
 public:
  explicit LuaStackGuard(lua_State* luaState, const char* functionName = nullptr)
      : m_state(luaState), m_name(functionName), m_entryTop(lua_gettop(luaState)) {}
  // Stops the program with a message naming the function when the stack is
  // not the entry stack plus `results` values; returns `results`.
  int Return(int results) const;

 private:
  lua_State* m_state;
  const char* m_name;
  int m_entryTop;
};

// Registers the script class `className` with its methods (a luaL_Reg array
// ended by a null name) on the already registered class `baseClassName` (null
// or empty for none). A class is registered once per state; later calls do
// nothing. In debug builds each method runs inside a LuaStackGuard.
//
// When the global "ClassIndexFunction" exists (pelluxlib.lua defines it), the
// class is in script-dispatch mode: "__index" is that function, "__newindex"
// the global "ClassNewIndexFunction", and the base is the field
// "__baseclass". Otherwise the class is plain: "__index" is the metatable
// itself and the base is its metatable. "__tostring" and "__eq" come from the
// methods, else from the base, else LuaWrapperToString / LuaWrapperEquals.
void LuaRegisterClass(lua_State* luaState, const char* className, const luaL_Reg* methods,
                      const char* baseClassName);

// The default "__tostring": "pellux wrapper for type <class>, ptr <pointer>".
int LuaWrapperToString(lua_State* luaState);
// The default "__eq": whether both operands wrap the same object.
int LuaWrapperEquals(lua_State* luaState);

// --- Numbers ---------------------------------------------------------------

// A script number as an int: truncated toward zero, saturated at the int
// range, NaN gives 0.
int LuaNumberToInt(lua_Number number);
// The value at `index` as such an int; 0 when it is not a number or a numeric
// string.
int LuaToInt(lua_State* luaState, int index);
// The same, raising Lua's argument error when it is not a number.
int LuaCheckInt(lua_State* luaState, int index);

// The Lua error text at `index`, or a description when the error value is
// not a string.
const char* LuaErrorText(lua_State* luaState, int index);
