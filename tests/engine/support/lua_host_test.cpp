/*
 * Tests the hosting layer around Lua: creating a state, running scripts, registering native
 * classes and wrapping C++ objects so scripts can call them. Objects go to Lua as wrappers that
 * hold a pointer and a class name, and methods check that class before using the pointer. Classes
 * work in two modes, fixed when they are registered: plain metatable lookup, or dispatch through
 * functions of the script library if that was loaded first. Later tests cover the stack guard,
 * number conversion, and the destruction of C++ locals when a Lua error passes through them.
 */
#include "engine/support/lua_host.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/platform/system.h"
#include "tests/engine/support/lua_test_helpers.h"

namespace {

using lua_test::Eval;
using lua_test::ReadSourceFile;
using lua_test::RunChunk;

// An object whose class name is chosen at run time, so one C++ type can play several script
// classes. m_value lets a test see which object a call reached.
class TestObject : public LuaWrappable {
 public:
  TestObject(const char* className, int value) : m_value(value), m_className(className) {}
  const char* GetLuaClassName() const override { return m_className; }

  int m_value;

 private:
  // Kept as a pointer without a copy, so the name must outlive the object.
  const char* m_className;
};

// Classes for the tests: "test.Action", "test.Card" on it, and the unrelated
// "test.Deck". Each method reads its own class from argument 1.
template <const char* kClass>
int GetValue(lua_State* L) {
  // The check raises a Lua error for a wrong argument, so the member access is reached with an
  // object of the right class.
  lua_pushinteger(L, LuaCheckSelf<TestObject>(L, kClass)->m_value);
  return 1;
}
// These are named arrays because a string literal cannot be a template argument, and GetValue
// takes the class name as one.
constexpr char kAction[] = "test.Action";
constexpr char kCard[] = "test.Card";
constexpr char kDeck[] = "test.Deck";
// With 41 characters this is longer than the 31 that a wrapper keeps of a class name.
constexpr char kLongEntity[] = "pellux.entities.a_rather_long_entity_type";

// Action knows "name" and "cost"; Card knows "cost" (its own answer wins) and
// takes writes of "cost".
int ActionGetter(lua_State* L) {
  // A getter returns two values: whether it knows the key, and the value. The separate boolean
  // lets the lookup tell an unknown key, which moves on to the base class, from one that was
  // answered.
  LuaCheckSelf<TestObject>(L, kAction);
  std::string key = luaL_checkstring(L, 2);
  if (key == "name") {
    lua_pushboolean(L, 1);
    lua_pushstring(L, "action");
  } else if (key == "cost") {
    lua_pushboolean(L, 1);
    // Action answers -1 whatever the object holds, so a result of -1 shows that this getter
    // replied and not Card's.
    lua_pushinteger(L, -1);
  } else {
    lua_pushboolean(L, 0);
    lua_pushnil(L);
  }
  return 2;
}
int CardGetter(lua_State* L) {
  TestObject* self = LuaCheckSelf<TestObject>(L, kCard);
  bool known = std::string(luaL_checkstring(L, 2)) == "cost";
  lua_pushboolean(L, known);
  if (known) {
    lua_pushinteger(L, self->m_value);
  } else {
    // The nil keeps the number of results at two for unknown keys as well.
    lua_pushnil(L);
  }
  return 2;
}
int CardSetter(lua_State* L) {
  TestObject* self = LuaCheckSelf<TestObject>(L, kCard);
  bool known = std::string(luaL_checkstring(L, 2)) == "cost";
  // LuaCheckInt raises before the assignment when argument 3 is no number, so a refused write
  // leaves the object as it was.
  if (known) self->m_value = LuaCheckInt(L, 3);
  // The setter reports whether it took the key. A false that no base class makes good ends in the
  // script error "cannot set property".
  lua_pushboolean(L, known);
  return 1;
}
int ActionToString(lua_State* L) {
  lua_pushstring(L, "an action");
  return 1;
}
// Answers true even for different objects, which the default comparison would not, so a test can
// tell which of the two ran.
int DeckEquals(lua_State* L) {
  lua_pushboolean(L, 1);  // every deck is like every other
  return 1;
}

// Special entries sit in the same list as ordinary methods, and a null pair ends it. Card below
// has no "__tostring", so its text form has to come from Action.
const luaL_Reg kActionMethods[] = {{"GetValue", GetValue<kAction>},
                                   {"__getter", ActionGetter},
                                   {"__tostring", ActionToString},
                                   {nullptr, nullptr}};
const luaL_Reg kCardMethods[] = {{"GetCardValue", GetValue<kCard>},
                                 {"__getter", CardGetter},
                                 {"__setter", CardSetter},
                                 {nullptr, nullptr}};
const luaL_Reg kDeckMethods[] = {
    {"GetDeckValue", GetValue<kDeck>}, {"__eq", DeckEquals}, {nullptr, nullptr}};
const luaL_Reg kNoMethods[] = {{nullptr, nullptr}};
const luaL_Reg kLongEntityMethods[] = {{"GetValue", GetValue<kLongEntity>}, {nullptr, nullptr}};

// Starts with a state that has no script library, so classes registered in it use plain mode
// unless a test calls LoadPelluxLib first.
class LuaHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = LuaCreateEngineState();
    ASSERT_NE(L, nullptr);
  }
  void TearDown() override {
    if (L) lua_close(L);
  }
  // Runs our script library, which puts later classes in script-dispatch mode.
  void LoadPelluxLib() {
    // An ASSERT in a helper returns from the helper alone, which is why callers wrap this in
    // ASSERT_NO_FATAL_FAILURE.
    std::string library = ReadSourceFile("data/base/pelluxlib.lua");
    ASSERT_FALSE(library.empty()) << "pelluxlib.lua not found in " << SourceFolder();
    ASSERT_TRUE(LuaRunScriptBuffer(L, "base.pak", "pelluxlib.lua", library.data(), library.size()));
  }
  // Action has to come before Card, because a base class that is not registered yet is reported as
  // an error and left out.
  void RegisterTestClasses() {
    LuaRegisterClass(L, kAction, kActionMethods, nullptr);
    LuaRegisterClass(L, kCard, kCardMethods, kAction);
    LuaRegisterClass(L, kDeck, kDeckMethods, nullptr);
  }
  // The global holds a wrapper that points to the object, so the object must live as long as
  // scripts use the name.
  void SetGlobalObject(const char* name, LuaWrappable* object) {
    object->Push(L);
    lua_setglobal(L, name);
  }

  lua_State* L = nullptr;
};

TEST_F(LuaHostTest, EngineStateOpensLibrariesSocketCoreAndGlobals) {
  // RunChunk gives back the error text, so an empty string means that all the assertions inside
  // the script held.
  EXPECT_EQ(RunChunk(L, R"(
    for _, name in ipairs({"_G", "package", "coroutine", "table", "io", "os", "string",
                           "bit32", "math", "debug", "socket.core"}) do
      assert(type(package.loaded[name]) == "table", name)
    end
    assert(package.loaded._G == _G and string.format and bit32.band and debug.traceback)
    assert(require("socket.core") == package.loaded["socket.core"])
    assert(type(require("socket.core").gettime) == "function")
    assert(socket == nil)  -- the module is not a global
    for _, name in ipairs({"PelluxLog", "PelluxTimestamp", "PelluxGetDeviceType",
                           "PelluxClassIndex"}) do
      assert(type(_G[name]) == "function", name)
    end
  )"),
            "");
  EXPECT_EQ(lua_gettop(L), 0);
  // Opening paused the collector; the state collects again.
  EXPECT_NE(lua_gc(L, LUA_GCISRUNNING, 0), 0);
}

// A pause gives the collector back as it found it, running or stopped by
// whoever stopped it, however deep the pauses nest.
TEST_F(LuaHostTest, CollectorPausesNestAndRestoreTheCollector) {
  // Both starting states are needed: a pause that simply restarted the collector at its end would
  // pass for the running one and fail for the stopped one.
  for (bool running : {true, false}) {
    SCOPED_TRACE(running ? "running" : "stopped");
    lua_gc(L, running ? LUA_GCRESTART : LUA_GCSTOP, 0);
    {
      LuaCollectorPause outer(L);
      {
        LuaCollectorPause inner(L);
        EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 0);
      }
      // The inner pause found the collector stopped and must leave it so. Restarting it here would
      // break the outer pause.
      EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 0);
    }
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0) != 0, running);
  }
}

TEST_F(LuaHostTest, PelluxLogWritesTaggedLinesAndChecksItsArgument) {
  LogTail tail;
  // Lua converts numbers to strings where a string is wanted, so 42 is logged while the table
  // further down is refused.
  EXPECT_EQ(RunChunk(L, "PelluxLog('hello from a script') PelluxLog(42)"), "");
  EXPECT_NE(tail.Added().find(" [LUA] hello from a script\n"), std::string::npos);
  EXPECT_NE(tail.Added().find(" [LUA] 42\n"), std::string::npos);
  EXPECT_NE(RunChunk(L, "PelluxLog({})").find("bad argument #1 to 'PelluxLog' (string expected"),
            std::string::npos);
  EXPECT_NE(RunChunk(L, "PelluxLog()").find("bad argument #1"), std::string::npos);
}

TEST_F(LuaHostTest, PelluxTimestampAndDeviceType) {
  // The bounds are cut to whole microseconds like the stamp. Uncut, a clock at 1999 ns would give
  // a lower bound of 1.999 microseconds, above a stamp of 1 taken at the same moment.
  double before = static_cast<double>(PGetTimeNs() / 1000) / 1e6;
  lua_getglobal(L, "PelluxTimestamp");
  // Asking for all results makes the height check that follows prove that the function returns
  // exactly one.
  ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK);
  double after = static_cast<double>(PGetTimeNs() / 1000) / 1e6;
  ASSERT_EQ(lua_gettop(L), 1);
  double stamp = lua_tonumber(L, -1);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  // Whole microseconds.
  EXPECT_NEAR(stamp * 1e6, std::round(stamp * 1e6), 1e-3);
  lua_pop(L, 1);

  EXPECT_EQ(Eval(L, "PelluxGetDeviceType()"), std::to_string(PGetDeviceType()));
}

TEST_F(LuaHostTest, SetLoadedModuleTakesOnlyTables) {
  lua_newtable(L);
  lua_pushinteger(L, 7);
  lua_setfield(L, -2, "answer");
  // On success the table is taken off the stack. A refused value stays there, as the number case
  // below shows, and the caller has to pop it.
  EXPECT_TRUE(LuaSetLoadedModule(L, "engine.sample"));
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(Eval(L, "require('engine.sample').answer"), "7");

  lua_pushinteger(L, 3);
  EXPECT_FALSE(LuaSetLoadedModule(L, "engine.number"));
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_EQ(Eval(L, "package.loaded['engine.number']"), "nil");
  lua_pop(L, 1);
}

TEST_F(LuaHostTest, ScriptBuffersKeepResultsAndReportErrors) {
  lua_pushinteger(L, 99);  // something of the caller's below
  const std::string twoResults = "return 1, 'two'";
  EXPECT_TRUE(LuaRunScriptBuffer(L, "pkg", "two.lua", twoResults.data(), twoResults.size()));
  // The caller's 99 and the script's two results, which are kept for the caller to pop.
  ASSERT_EQ(lua_gettop(L), 3);
  EXPECT_STREQ(lua_tostring(L, -1), "two");
  lua_settop(L, 1);

  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"local = 1", "Error parsing script file pkg/broken.lua: [string \"broken.lua\"]:1:"},
      {"\nerror('at run time')",
       "Error parsing script file pkg/broken.lua: [string \"broken.lua\"]:2: at run time."},
      {"error({})", "Error parsing script file pkg/broken.lua: (error object is not a string)."},
  };
  for (const Case& c : cases) {
    LogTail tail;
    EXPECT_FALSE(LuaRunScriptBuffer(L, "pkg", "broken.lua", c.script, strlen(c.script)));
    EXPECT_NE(tail.Added().find(std::string("ERROR: ") + c.expected), std::string::npos)
        << tail.Added();
    EXPECT_EQ(lua_gettop(L), 1);
  }

  // A precompiled chunk is refused, in a package and as code text alike.
  ASSERT_EQ(luaL_dostring(L, "return string.dump(function() ran_binary = true end)"), LUA_OK);
  size_t dumpSize = 0;
  const char* dumped = lua_tolstring(L, -1, &dumpSize);
  // The copy must be made before the stack is cleared, since dumped points into the Lua string. It
  // uses the size because a binary chunk can contain zero bytes.
  const std::string binary(dumped, dumpSize);
  lua_settop(L, 1);
  LogTail tail;
  EXPECT_FALSE(LuaRunScriptBuffer(L, "pkg", "binary.lua", binary.data(), binary.size()));
  EXPECT_FALSE(RunLuaCode(L, binary));
  EXPECT_NE(tail.Added().find("attempt to load a binary chunk"), std::string::npos) << tail.Added();
  // Not having set the global shows that the chunk was refused before any of it ran.
  EXPECT_EQ(Eval(L, "tostring(ran_binary)"), "nil");
  EXPECT_EQ(lua_gettop(L), 1);
}

// A text run before is not parsed again, but runs as if it were: in
// another state, with its own globals, its chunk name in errors and each
// run's own values; a changed text, or the same text under another name, is
// its own chunk, and a text that does not parse is refused every time.
TEST_F(LuaHostTest, ScriptBuffersRunAgainInOtherStates) {
  const std::string counter =
      "count = (count or 0) + 1\nreturn count, function()\n error('late') end";
  const std::string changed = "return 'changed'";
  const char* broken = "local = 2";
  lua_State* other = LuaCreateEngineState();
  ASSERT_NE(other, nullptr);
  // Counts runs for each state, because the script's own counter is a global and the two states
  // share none.
  std::map<lua_State*, int> runs;
  // The first state comes round again after the other, so a text is run both in a state that has
  // seen it and in one that has not. Two names in two rounds make the 4 runs expected at the end.
  for (lua_State* state : {L, other, L}) {
    for (const char* name : {"counter.lua", "other.lua"}) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(LuaRunScriptBuffer(state, "pkg", name, counter.data(), counter.size()));
      ASSERT_EQ(lua_gettop(state), 2);
      EXPECT_EQ(lua_tointeger(state, 1), ++runs[state]);
      // The function returned by the script is on top and raises when called. Its message must
      // carry the name used in this run, although the same text also ran under the other name.
      EXPECT_NE(lua_pcall(state, 0, 0, 0), LUA_OK);
      EXPECT_NE(std::string(lua_tostring(state, -1)).find(std::string("[string \"") + name +
                                                          "\"]:3: late"),
                std::string::npos)
          << lua_tostring(state, -1);
      lua_settop(state, 0);
    }
    // The name was used before with a different text, so a lookup by name alone would give the
    // counter's results here.
    ASSERT_TRUE(LuaRunScriptBuffer(state, "pkg", "counter.lua", changed.data(), changed.size()));
    EXPECT_STREQ(lua_tostring(state, -1), "changed");
    lua_settop(state, 0);

    LogTail tail;
    EXPECT_FALSE(LuaRunScriptBuffer(state, "pkg", "broken.lua", broken, strlen(broken)));
    EXPECT_NE(tail.Added().find("[string \"broken.lua\"]:1:"), std::string::npos)
        << tail.Added();
  }
  EXPECT_EQ(runs[L], 4);
  lua_close(other);
}

// The module name is the file name without its last extension: "a.b.lua" gives "a.b", and a name
// without a dot is taken whole.
TEST_F(LuaHostTest, ExportScriptModuleNamesByFileStem) {
  struct Case {
    const char* fileName;
    const char* moduleName;
  } cases[] = {{"socket.lua", "socket"}, {"a.b.lua", "a.b"}, {"plain", "plain"}};
  for (const Case& c : cases) {
    // The table stands for what a module script returned, and a successful export takes it off the
    // stack.
    lua_newtable(L);
    EXPECT_TRUE(LuaExportScriptModule(L, "pkg", c.fileName));
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(Eval(L, std::string("type(package.loaded['") + c.moduleName + "'])"), "table");
  }

  LogTail tail;
  // A script that returned no table cannot be exported; its value is left for the caller.
  lua_pushboolean(L, 1);
  EXPECT_FALSE(LuaExportScriptModule(L, "pkg", "nothing.lua"));
  EXPECT_NE(tail.Added().find("ERROR: Cannot setup module export table for 'pkg/nothing.lua. ["),
            std::string::npos)
      << tail.Added();
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaHostTest, RunLuaCodeReportsErrorsAndRestoresTheStack) {
  EXPECT_TRUE(RunLuaCode(L, "ran = 1"));
  EXPECT_TRUE(RunLuaCode(L, std::string("ran = ran + 1\0ignored", 13)));
  EXPECT_EQ(Eval(L, "ran"), "2");

  LogTail tail;
  EXPECT_FALSE(RunLuaCode(L, "error('stop')"));
  EXPECT_NE(tail.Added().find("ERROR: Error running script: [string \"\"]:1: stop. ["),
            std::string::npos)
      << tail.Added();
  EXPECT_FALSE(RunLuaCode(L, std::string("x =")));
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaHostTest, StartDebuggerCallsTheLoadedModule) {
  LogTail missing;
  // With the module absent the call logs a warning and returns, so debugging support is optional
  // for the host.
  LuaStartDebugger(L);
  EXPECT_NE(missing.Added().find(
                "WARNING: Cannot call mobdebug.start(): module 'mobdebug' is not loaded. ["),
            std::string::npos)
      << missing.Added();

  ASSERT_TRUE(RunLuaCode(L, "package.loaded.mobdebug = { start = function() started = true end }"));
  LuaStartDebugger(L);
  EXPECT_EQ(Eval(L, "started"), "true");

  // Level 0 leaves the script position out of the message, so the log line can be matched exactly.
  ASSERT_TRUE(RunLuaCode(L, "package.loaded.mobdebug.start = function() error('no peer', 0) end"));
  LogTail failing;
  LuaStartDebugger(L);
  EXPECT_NE(failing.Added().find("WARNING: Cannot call mobdebug.start(): no peer. ["),
            std::string::npos);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaHostTest, WrappersAreNewPerPushAndKeepACutClassName) {
  RegisterTestClasses();
  TestObject card(kCard, 5);
  card.Push(L);
  card.Push(L);
  // Each push makes a new userdata, so identity differs while == still holds, as it compares the
  // objects behind the wrappers.
  EXPECT_FALSE(lua_rawequal(L, -1, -2));
  EXPECT_TRUE(lua_compare(L, -1, -2, LUA_OPEQ));
  auto* wrapper = static_cast<LuaWrapper*>(lua_touserdata(L, -1));
  EXPECT_EQ(wrapper->object, static_cast<LuaWrappable*>(&card));
  EXPECT_STREQ(wrapper->className, kCard);
  // Once popped, the userdata may be collected, so wrapper must not be used again until it is
  // assigned anew below.
  lua_settop(L, 0);

  // A long class name is cut in the wrapper, yet its metatable is found.
  const char* longName = kLongEntity;
  LuaRegisterClass(L, longName, kLongEntityMethods, nullptr);
  TestObject entity(longName, 11);
  entity.Push(L);
  wrapper = static_cast<LuaWrapper*>(lua_touserdata(L, -1));
  // Finding the method through the uncut name matters: a lookup by the 31 stored characters would
  // miss the metatable registered under all 41.
  EXPECT_EQ(strlen(wrapper->className), 31u);
  EXPECT_EQ(std::string(longName).substr(0, 31), wrapper->className);
  lua_setglobal(L, "entity");
  EXPECT_EQ(Eval(L, "entity:GetValue()"), "11");
  char expected[128];
  // The default text form prints the stored name and pointer, so the expected text cuts the name
  // at 31 and casts to LuaWrappable, the type whose address the wrapper holds.
  snprintf(expected, sizeof(expected), "pellux wrapper for type %.31s, ptr %p", longName,
           static_cast<void*>(static_cast<LuaWrappable*>(&entity)));
  EXPECT_EQ(Eval(L, "entity"), expected);

  // No class of that name (or no name): no metatable.
  LuaPushWrapper(L, &card, "test.Unregistered");
  EXPECT_FALSE(lua_getmetatable(L, -1));
  LuaPushWrapper(L, &card, nullptr);
  EXPECT_FALSE(lua_getmetatable(L, -1));
  // A null name is stored as an empty string, so className can still be read as text.
  EXPECT_STREQ(static_cast<LuaWrapper*>(lua_touserdata(L, -1))->className, "");
  // Nor does another library's registry entry count as a class.
  LuaPushWrapper(L, &card, "FILE*");
  EXPECT_FALSE(lua_getmetatable(L, -1));
  lua_settop(L, 0);
}

// A method accepts wrappers of its class and of classes registered on it, and
// nothing else that could be misread as its object.
TEST_F(LuaHostTest, MethodsCheckTheClassOfTheirWrapper) {
  RegisterTestClasses();
  // The class of stray is never registered, so its wrapper has no metatable by which a method
  // could recognise it.
  TestObject action(kAction, 1), card(kCard, 2), deck(kDeck, 3), stray("test.Unregistered", 4);
  SetGlobalObject("action", &action);
  SetGlobalObject("card", &card);
  SetGlobalObject("deck", &deck);
  SetGlobalObject("stray", &stray);

  struct Case {
    const char* call;
    const char* expected;  // the result, or the error text
  } cases[] = {
      {"card:GetCardValue()", "2"},
      {"card:GetValue()", "2"},  // a Card is an Action
      {"action:GetValue()", "1"},
      {"deck:GetDeckValue()", "3"},
      {"card.GetValue(nil)", "self is NULL"},
      {"card.GetValue()", "self is NULL"},
      {"card.GetCardValue(action)", "expected wrapped engine object"},  // base is not derived
      {"card.GetValue(deck)", "expected wrapped engine object"},
      {"deck.GetDeckValue(card)", "expected wrapped engine object"},
      {"card.GetValue(stray)", "expected wrapped engine object"},
      {"card.GetValue(42)", "expected wrapped engine object"},
      {"card.GetValue({})", "expected wrapped engine object"},
      {"card.GetValue(io.stdout)", "expected wrapped engine object"},
      {"card.GetValue(require('socket.core').tcp())", "expected wrapped engine object"},
  };
  // The calls use a dot instead of a colon where the test picks the first argument itself, which
  // lets it hand a method the wrong object.
  for (const Case& c : cases) {
    int top = lua_gettop(L);
    std::string code = std::string("return ") + c.call;
    ASSERT_EQ(luaL_loadstring(L, code.c_str()), LUA_OK);
    // A case that succeeds against expectation compares a number with an error text and fails, so
    // one column serves both outcomes.
    if (lua_pcall(L, 0, 1, 0) == LUA_OK) {
      EXPECT_EQ(std::to_string(lua_tointeger(L, -1)), c.expected) << c.call;
    } else {
      EXPECT_STREQ(lua_tostring(L, -1), c.expected) << c.call;
    }
    lua_settop(L, top);
  }
}

TEST_F(LuaHostTest, CheckWrapperOnNilAndMissingGivesNull) {
  RegisterTestClasses();
  lua_pushnil(L);
  EXPECT_EQ(LuaCheckWrapper(L, 1, kCard), nullptr);
  // Index 5 lies above the stack top. A missing argument is treated like nil: the result is null
  // and no error is raised.
  EXPECT_EQ(LuaCheckWrapper(L, 5, kCard), nullptr);
  TestObject card(kCard, 2);
  card.Push(L);
  EXPECT_EQ(LuaCheckObject<TestObject>(L, 2, kAction), &card);
  // LuaToWrapper answers a class mismatch with null where the checking functions raise an error,
  // so it suits code that merely wants to ask.
  EXPECT_EQ(LuaToWrapper(L, 2, kDeck), nullptr);
  EXPECT_EQ(LuaToWrapper(L, 2, nullptr), static_cast<LuaWrappable*>(&card));
  lua_settop(L, 0);
}

TEST_F(LuaHostTest, PlainModeLooksUpThroughTheBaseMetatable) {
  RegisterTestClasses();
  // In plain mode a class table is its own __index and has its base as metatable. A method missing
  // from Card is therefore looked up in Action by Lua itself, without a native function or script
  // in between.
  EXPECT_EQ(RunChunk(L, R"(
    local action = debug.getregistry()["test.Action"]
    local card = debug.getregistry()["test.Card"]
    assert(card.__index == card and action.__index == action)
    assert(getmetatable(card) == action and getmetatable(action) == nil)
    assert(rawget(card, "__baseclass") == nil and rawget(card, "__newindex") == nil)
    assert(card.GetValue == action.GetValue)  -- ordinary indexing reaches the base
  )"),
            "");
  TestObject card(kCard, 8);
  SetGlobalObject("card", &card);
  EXPECT_EQ(Eval(L, "card:GetValue()"), "8");
  EXPECT_EQ(Eval(L, "card.cost"), "nil");  // plain mode does not ask __getter
}

TEST_F(LuaHostTest, ScriptDispatchModeUsesPelluxLib) {
  ASSERT_NO_FATAL_FAILURE(LoadPelluxLib());
  RegisterTestClasses();
  // In this mode the base is recorded in __baseclass rather than as a metatable, because the
  // library's two functions walk the chain themselves.
  EXPECT_EQ(RunChunk(L, R"(
    local action = debug.getregistry()["test.Action"]
    local card = debug.getregistry()["test.Card"]
    assert(card.__index == ClassIndexFunction and card.__newindex == ClassNewIndexFunction)
    assert(rawget(card, "__baseclass") == action and getmetatable(card) == nil)
    assert(rawget(action, "__baseclass") == nil)
  )"),
            "");

  TestObject card(kCard, 8), action(kAction, 1);
  SetGlobalObject("card", &card);
  SetGlobalObject("action", &action);
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"card:GetValue()", "8"},  // a method of the base, through __baseclass
      {"card:GetCardValue()", "8"},
      {"card.cost", "8"},  // the class's own getter answers first
      {"action.cost", "-1"},
      {"card.name", "action"},  // the base's getter, when the own one does not know
      {"card.unknown", "nil"},
      {"card.__baseclass", "nil"},  // only functions are methods
  };
  // For card.name the lookup finds no method, asks Card's getter, which does not know the key, and
  // then Action's, which answers "action". For card.cost the first getter already knows the key,
  // so Action's -1 never shows.
  for (const Case& c : cases) EXPECT_EQ(Eval(L, c.expression), c.expected) << c.expression;

  EXPECT_EQ(RunChunk(L, "card.cost = 12"), "");
  EXPECT_EQ(card.m_value, 12);
  // Card's setter knows only "cost" and Action has none, so nothing takes the write and the script
  // gets an error instead of a silent loss.
  EXPECT_NE(RunChunk(L, "card.name = 'x'").find("cannot set property 'name'"), std::string::npos);
  EXPECT_NE(RunChunk(L, "card.cost = {}").find("bad argument #3"), std::string::npos);

  // A class sees the globals as they are when it is registered.
  ASSERT_TRUE(RunLuaCode(L, "ClassNewIndexFunction = nil"));
  LuaRegisterClass(L, "test.Late", kDeckMethods, nullptr);
  EXPECT_EQ(RunChunk(L, R"(
    local late = debug.getregistry()["test.Late"]
    assert(late.__index == ClassIndexFunction and rawget(late, "__newindex") == nil)
  )"),
            "");
}

// Wrappers of a class marked "__fixedvalues" keep their getters' answers,
// each wrapper its own, in the lookup's keeping rather than in the object;
// a getter's error reaches the script, and a loop of base classes ends.
int g_fixedAsked = 0;
int FixedGetter(lua_State* L) {
  TestObject* self = LuaCheckSelf<TestObject>(L, kDeck);
  ++g_fixedAsked;
  // The test indexes with NaN and nil, which must come out as unknown keys. luaL_checkstring would
  // raise for nil, so the type is looked at first.
  const char* text = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
  std::string key = text ? text : "";
  if (key == "broken") luaL_error(L, "no such record field");
  lua_pushboolean(L, key == "value" || key == "list");
  if (key == "value") {
    lua_pushinteger(L, self->m_value);
  } else if (key == "list") {
    lua_newtable(L);
  } else {
    lua_pushnil(L);
  }
  return 2;
}
const luaL_Reg kFixedMethods[] = {
    {"GetDeckValue", GetValue<kDeck>}, {"__getter", FixedGetter}, {nullptr, nullptr}};

TEST_F(LuaHostTest, FixedClassWrappersKeepTheirAnswers) {
  ASSERT_NO_FATAL_FAILURE(LoadPelluxLib());
  LuaRegisterClass(L, kDeck, kFixedMethods, nullptr);
  // The mark goes into the class's metatable, which the registry keeps under the class name.
  ASSERT_TRUE(RunLuaCode(L, "debug.getregistry()['test.Deck'].__fixedvalues = true"));
  TestObject deck(kDeck, 5);
  SetGlobalObject("first", &deck);
  SetGlobalObject("second", &deck);
  g_fixedAsked = 0;
  // Two reads in one expression but one call of the getter: the second 5 comes from the wrapper.
  EXPECT_EQ(Eval(L, "first.value + first.value"), "10");
  EXPECT_EQ(g_fixedAsked, 1);
  deck.m_value = 6;  // the class promised that this does not happen
  EXPECT_EQ(Eval(L, "first.value"), "5");
  EXPECT_EQ(Eval(L, "second.value"), "6");  // a wrapper of its own asks again
  EXPECT_EQ(g_fixedAsked, 2);
  // Methods read the object itself, so they see the new 6 twice. Looking up a method does not ask
  // the getter either, which leaves the count at 2.
  EXPECT_EQ(Eval(L, "first:GetDeckValue() + first:GetDeckValue()"), "12");
  EXPECT_EQ(g_fixedAsked, 2);
  // Tables are made per read; unknown keys and nil answers are asked again.
  EXPECT_EQ(Eval(L, "first.list ~= first.list"), "true");
  EXPECT_EQ(Eval(L, "first.unknown == nil and first.unknown == nil"), "true");
  // Two reads of "list" and two of "unknown" add four calls to the two from before.
  EXPECT_EQ(g_fixedAsked, 6);
  // Lua raises an error when nil or NaN is used as a key to store under, so the lookup must not
  // try to keep answers for these.
  EXPECT_EQ(Eval(L, "first[0 / 0] == nil and first[nil] == nil"), "true");
  // The kept answers live in a table attached to the userdata, so they go away together with the
  // wrapper.
  EXPECT_EQ(Eval(L, "debug.getuservalue(first).value"), "5");
  EXPECT_EQ(Eval(L, "rawequal(first, second) or first == second"), "true");

  EXPECT_NE(RunChunk(L, "return first.broken").find("no such record field"), std::string::npos);

  // Base classes that lead back to the class end the walk.
  EXPECT_EQ(RunChunk(L, R"(
    local a = { __index = ClassIndexFunction }
    local b = { __index = ClassIndexFunction, __baseclass = a }
    a.__baseclass = b
    local object = setmetatable({}, a)
    assert(object.anything == nil and object.other == nil)
  )"),
            "");
}

TEST_F(LuaHostTest, RegisteringAgainChangesNothing) {
  RegisterTestClasses();
  lua_getfield(L, LUA_REGISTRYINDEX, kDeck);
  // The table's address is compared because existing wrappers use this very table as their
  // metatable; a replacement would leave them with the old one.
  const void* before = lua_topointer(L, -1);
  lua_pop(L, 1);
  // Other methods and another base are given on purpose, so that any trace of the second
  // registration would show in the checks below.
  LuaRegisterClass(L, kDeck, kCardMethods, kAction);
  EXPECT_EQ(lua_gettop(L), 0);
  lua_getfield(L, LUA_REGISTRYINDEX, kDeck);
  EXPECT_EQ(lua_topointer(L, -1), before);
  lua_pop(L, 1);
  EXPECT_EQ(RunChunk(L, R"(
    local deck = debug.getregistry()["test.Deck"]
    assert(deck.GetDeckValue and rawget(deck, "GetCardValue") == nil)
    assert(getmetatable(deck) == nil and rawget(deck, "__baseclass") == nil)
  )"),
            "");
  TestObject card(kCard, 2);
  card.Push(L);
  EXPECT_EQ(LuaToWrapper(L, -1, kDeck), nullptr);  // nor did Card become a Deck
  lua_pop(L, 1);

  // A base that is not registered yet is reported; the class stands alone.
  LogTail tail;
  // Registration goes on without the base, and the default text form checked below still works for
  // such a class.
  LuaRegisterClass(L, "test.Orphan", kNoMethods, "test.Missing");
  EXPECT_NE(tail.Added().find("ERROR: Base class 'test.Missing' of script class 'test.Orphan' is "
                              "not registered."),
            std::string::npos);
  TestObject orphan("test.Orphan", 1);
  SetGlobalObject("orphan", &orphan);
  EXPECT_EQ(Eval(L, "tostring(orphan):match('^pellux wrapper for type test.Orphan')"),
            "pellux wrapper for type test.Orphan");
  EXPECT_EQ(lua_gettop(L), 0);
}

// Text form and equality: own, inherited from the base, or the defaults, in
// both modes.
class LuaClassModeTest : public LuaHostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LuaClassModeTest, ToStringAndEqualityFollowTheClassAndItsBase) {
  if (GetParam()) {
    ASSERT_NO_FATAL_FAILURE(LoadPelluxLib());
  }
  RegisterTestClasses();
  // Has no methods of its own, so its equality can come only from Deck.
  LuaRegisterClass(L, "test.SpecialDeck", kNoMethods, kDeck);

  TestObject card(kCard, 1), otherCard(kCard, 1), deck(kDeck, 2), otherDeck("test.SpecialDeck", 3);
  SetGlobalObject("card", &card);
  SetGlobalObject("card2", &card);
  SetGlobalObject("otherCard", &otherCard);
  SetGlobalObject("deck", &deck);
  SetGlobalObject("otherDeck", &otherDeck);
  // Wraps the same address under the base class name. The cast gives the same pointer as Push
  // stores, without which the equality below would not hold.
  LuaPushWrapper(L, static_cast<LuaWrappable*>(&card), kAction);
  lua_setglobal(L, "cardAsAction");

  EXPECT_EQ(Eval(L, "card"), "an action");  // inherited from Action
  char expected[128];
  snprintf(expected, sizeof(expected), "pellux wrapper for type test.Deck, ptr %p",
           static_cast<void*>(static_cast<LuaWrappable*>(&deck)));
  EXPECT_EQ(Eval(L, "deck"), expected);
  struct Case {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"card == card2", "true"},         // one object, two wrappers
      {"card == cardAsAction", "true"},  // the same object under its base class
      {"card == otherCard", "false"},   {"card ~= otherCard", "true"},
      {"deck == otherDeck", "true"},  // Deck's own __eq, inherited by SpecialDeck
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(L, c.expression), c.expected) << c.expression;
}

// Names the two runs after their mode, so a failure shows which way of lookup is at fault.
INSTANTIATE_TEST_SUITE_P(Modes, LuaClassModeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ScriptDispatch" : "Plain"; });

TEST_F(LuaHostTest, DefaultToStringRefusesWhatIsNoWrapper) {
  RegisterTestClasses();
  TestObject deck(kDeck, 1);
  SetGlobalObject("deck", &deck);
  // Deck defines no "__tostring", so this is the default handler, which a script can get hold of
  // and call with whatever it likes.
  ASSERT_TRUE(RunLuaCode(L, "toText = getmetatable(deck).__tostring"));
  LuaPushWrapper(L, &deck, "test.Unregistered");
  lua_setglobal(L, "bare");
  struct Case {
    const char* argument;
    const char* logged;
  } cases[] = {
      {"42", "with a first argument which isn't userdata."},
      {"bare", "on a userdata with no metatable."},
      {"io.stdout", "on a userdata which isn't a wrapped engine object."},
  };
  for (const Case& c : cases) {
    LogTail tail;
    // The handler logs and returns "UNKNOWN" instead of raising, so printing an odd value does not
    // stop a script.
    EXPECT_EQ(Eval(L, std::string("toText(") + c.argument + ")"), "UNKNOWN");
    EXPECT_NE(tail.Added().find(std::string("ERROR: Our custom __tostring handler somehow got "
                                            "called ") +
                                c.logged),
              std::string::npos)
        << tail.Added();
  }
  TestObject card(kCard, 1);
  SetGlobalObject("card", &card);
  // Neither Card nor Action defines "__eq", so this is the default comparison. It takes nil on
  // either side as no object, but raises for userdata of another library.
  ASSERT_TRUE(RunLuaCode(L, "isEqual = getmetatable(card).__eq"));
  EXPECT_EQ(Eval(L, "isEqual(card, nil)"), "false");
  EXPECT_EQ(Eval(L, "isEqual(nil, nil)"), "true");
  EXPECT_EQ(Eval(L, "isEqual(card, io.stdout)"), "error: expected wrapped engine object");
}

// Native functions of the stack-guard tests: one keeps its promise, one
// leaves an extra value, one takes its argument away, one raises an error.
int KeepsItsPromise(lua_State* L) {
  // The argument stays below the result. The stack grows from 1 to 2 values, by exactly the one
  // result promised, which is what the guard compares.
  lua_pushinteger(L, luaL_checkinteger(L, 1) + 1);
  return 1;
}
// Marked as possibly unused because the code that registers it is compiled only without NDEBUG;
// the same goes for the next function.
[[maybe_unused]] int LeavesAnExtraValue(lua_State* L) {
  lua_pushinteger(L, 1);
  lua_pushinteger(L, 2);
  return 1;
}
[[maybe_unused]] int TakesItsArgument(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}
int RaisesAnError(lua_State* L) {
  lua_pushinteger(L, 7);  // left behind by the error, which no check minds
  // luaL_error does not return, so the function never reaches its count check, and the 7 left on
  // the stack is not held against it.
  return luaL_error(L, "refused");
}

TEST_F(LuaHostTest, StackGuardPassesKeptPromisesAndErrors) {
  static const luaL_Reg kMethods[] = {
      {"Next", KeepsItsPromise}, {"Fail", RaisesAnError}, {nullptr, nullptr}};
  LuaRegisterClass(L, "test.Guarded", kMethods, nullptr);
  ASSERT_TRUE(RunLuaCode(L, "Guarded = debug.getregistry()['test.Guarded']"));
  EXPECT_EQ(Eval(L, "Guarded.Next(41)"), "42");
  // pcall returns false and the message, and select picks the second. The message has no position
  // because the error was raised in a native function.
  EXPECT_EQ(Eval(L, "select(2, pcall(Guarded.Fail))"), "refused");

  lua_settop(L, 0);
  lua_pushinteger(L, 1);
  // The guard notes the height when it is made, here 1, so values below it do not count. Return
  // passes the promised number on, which lets a function end with it.
  LuaStackGuard guard(L, "direct");
  lua_pushinteger(L, 2);
  lua_pushinteger(L, 3);
  EXPECT_EQ(guard.Return(2), 2);
}

TEST_F(LuaHostTest, StackGuardStopsOnABrokenPromise) {
  lua_settop(L, 0);
  // The statement runs in a child process, so neither the abort nor the value it pushes reaches
  // the state used here.
  EXPECT_DEATH(
      {
        LuaStackGuard guard(L, "direct");
        lua_pushinteger(L, 1);
        guard.Return(0);
      },
      "Native function 'direct' left 1 stack values from 0, promising 0 results");
#ifdef NDEBUG
  // The check above uses a guard directly and runs in both kinds of build. What follows relies on
  // the guard that registration puts around methods in debug builds only.
  GTEST_SKIP() << "registered methods run unguarded in release builds";
#else
  static const luaL_Reg kMethods[] = {
      {"Extra", LeavesAnExtraValue}, {"Takes", TakesItsArgument}, {nullptr, nullptr}};
  LuaRegisterClass(L, "test.Broken", kMethods, nullptr);
  ASSERT_TRUE(RunLuaCode(L, "Broken = debug.getregistry()['test.Broken']"));
  EXPECT_DEATH(RunLuaCode(L, "Broken.Extra()"),
               "Native function 'Extra' left 2 stack values from 0, promising 1 results");
  // Two arguments were passed and none are left, so the height fell by 2 where a promise of 0
  // results wants it unchanged.
  EXPECT_DEATH(RunLuaCode(L, "Broken.Takes(1, 2)"),
               "Native function 'Takes' left 0 stack values from 2, promising 0 results");
#endif
}

TEST(LuaNumbers, IntegersSaturate) {
  struct Case {
    double number;
    int expected;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {0.0, 0},
      {2147483647.9, INT_MAX},
      {-2147483648.9, INT_MIN},
      {1e10, INT_MAX},
      {-1e10, INT_MIN},
      {INFINITY, INT_MAX},
      {-INFINITY, INT_MIN},
      {NAN, 0},
  };
  // Converting a double outside the int range is undefined in C++, so the limits must be tested
  // before the cast. 2147483647.9 still becomes INT_MAX by cutting alone, while 1e10 has to be
  // capped.
  for (const Case& c : cases) EXPECT_EQ(LuaNumberToInt(c.number), c.expected) << c.number;

  // Conversions need no libraries, so a bare state will do. Lua accepts spaces around a number in
  // a string, but not words.
  lua_State* L = luaL_newstate();
  lua_pushstring(L, " 12 ");
  lua_pushstring(L, "twelve");
  lua_newtable(L);
  EXPECT_EQ(LuaToInt(L, 1), 12);
  EXPECT_EQ(LuaToInt(L, 2), 0);
  EXPECT_EQ(LuaToInt(L, 3), 0);
  lua_close(L);
}

// Lua errors unwind native frames as C++ exceptions: what a binding holds is
// destroyed, also when the error comes up through LuaSocket's C code.
int g_destroyed = 0;
// Holds heap memory in two members and counts its destruction, so an error that jumped over the
// frame shows up as a count of 0.
struct Sentinel {
  std::string heap = std::string(256, 'x');  // LeakSanitizer sees it if skipped
  std::vector<int> more = std::vector<int>(64);
  ~Sentinel() { ++g_destroyed; }
};

int RaiseWhileHolding(lua_State* L) {
  Sentinel held;
  // No return statement is needed after this, since the call leaves the function by raising.
  LuaRaiseError(L, "raised with a live object");
}

int CallSocketWhileHolding(lua_State* L) {
  Sentinel held;
  // The registry's "_LOADED" table is the one scripts see as package.loaded, so the module is
  // reached without a global or a call to require.
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  lua_getfield(L, -1, "socket.core");
  lua_getfield(L, -1, "sleep");
  lua_pushstring(L, "not a number");
  // This call is unprotected, so the error has to travel through LuaSocket's frame and then this
  // one before the test's lua_pcall catches it.
  lua_call(L, 1, 0);  // raises inside LuaSocket
  return 0;
}

int CheckWrapperWhileHolding(lua_State* L) {
  Sentinel held;
  LuaCheckWrapper(L, 1, kCard);
  return 0;
}

TEST_F(LuaHostTest, ErrorsInBindingsRunDestructors) {
  RegisterTestClasses();
  struct Case {
    lua_CFunction function;
    const char* errorPart;
  } cases[] = {
      {RaiseWhileHolding, "raised with a live object"},
      {CallSocketWhileHolding, "bad argument #1 to '?' (number expected, got string)"},
      {CheckWrapperWhileHolding, "expected wrapped engine object"},
  };
  for (const Case& c : cases) {
    g_destroyed = 0;
    lua_pushcfunction(L, c.function);
    // The number is what CheckWrapperWhileHolding refuses as a wrapper. The other two functions
    // ignore their argument.
    lua_pushinteger(L, 1);
    ASSERT_EQ(lua_pcall(L, 1, 0, 0), LUA_ERRRUN);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find(c.errorPart), std::string::npos)
        << lua_tostring(L, -1);
    lua_pop(L, 1);
    // Exactly one means the local was destroyed, and not twice, on the way out.
    EXPECT_EQ(g_destroyed, 1) << c.errorPart;
  }
  // The same through a script and a socket object's method.
  g_destroyed = 0;
  lua_register(L, "holdAndRaise", RaiseWhileHolding);
  // No Sentinel is alive during this error, so it adds nothing to the count; it shows that an
  // error in a socket method ends as an ordinary script error.
  EXPECT_NE(RunChunk(L, "local tcp = require('socket.core').tcp() tcp:settimeout('x')"), "");
  // An error is caught within the script first, so the second one is raised in a state that has
  // already unwound once.
  EXPECT_NE(RunChunk(L, "pcall(error) holdAndRaise()"), "");
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
