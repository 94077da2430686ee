/*
 * Exercises calls from C++ into Lua that are driven by a signature string: letters before '>' say
 * which C arguments to push, and those after it say where results are stored. The fixture loads
 * the script library and a few small Lua functions. Capture records its arguments in a global and
 * Describe turns them into text, which checks the input letters from the Lua side, while Echo
 * returns its arguments to check the result letters. One value stays on the stack below the calls,
 * so a height of 1 afterwards shows that a call cleaned up behind itself.
 */
#include "engine/support/lua_call.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/support/lua_host.h"
#include "tests/engine/support/lua_test_helpers.h"

namespace {

using lua_test::Eval;
using lua_test::ReadSourceFile;

constexpr char kThing[] = "test.Thing";
constexpr char kEntityClass[] = "test.Entity";

class Thing : public LuaWrappable {
 public:
  const char* GetLuaClassName() const override { return kThing; }
};

// Stands in for an entity: only its address matters here.
struct FakeEntity {
  int unused = 0;
};
// The result serves as an address to wrap and compare. Reading an Entity through it would be
// undefined behaviour, as no Entity lives there.
Entity* AsEntity(FakeEntity* fake) { return reinterpret_cast<Entity*>(fake); }

// SetUp installs this as the state's entity push function, so the letter "e" reaches it and the
// wrapper gets the class "test.Entity".
void PushTestEntity(lua_State* L, Entity* entity) { LuaPushWrapper(L, entity, kEntityClass); }

// Succeeds only for a wrapper of "test.Thing" and raises a Lua error otherwise, so a plain call
// doubles as a check of the class its argument was pushed with.
int ThingMethod(lua_State* L) {
  LuaCheckSelf<Thing>(L, kThing);
  return 0;
}

const luaL_Reg kThingMethods[] = {{"Method", ThingMethod}, {nullptr, nullptr}};
const luaL_Reg kNoMethods[] = {{nullptr, nullptr}};

// Capture uses table.pack because its field n also counts nil arguments; Describe loops up to n,
// since the length operator is unreliable with holes. Fail raises at level 0, which keeps the
// message free of a script position.
const char kScripts[] = R"(
  function Capture(...) captured = table.pack(...) end
  function Echo(...) return ... end
  function Fail(message) error(message, 0) end
  function Process(entity, text, number) return text .. "!", number * 2 end
  NotAFunction = 3
  -- The captured arguments as "type:value" words.
  function Describe()
    local words = {}
    for i = 1, captured.n do
      local value = captured[i]
      if type(value) == "table" then
        words[i] = "table:" .. table.concat(value, ",")
      elseif type(value) == "userdata" then
        words[i] = "userdata"
      else
        words[i] = type(value) .. ":" .. tostring(value)
      end
    end
    return table.concat(words, " ")
  end
)";

class LuaCallTest : public ::testing::Test {
 protected:
  // The library has to run before the classes are registered, because registration looks at the
  // script globals that exist at that moment. It also defines the Vector constructor that the "v"
  // letter needs.
  void SetUp() override {
    L = LuaCreateEngineState();
    ASSERT_NE(L, nullptr);
    std::string library = ReadSourceFile("data/base/pelluxlib.lua");
    ASSERT_FALSE(library.empty()) << "pelluxlib.lua not found in " << SourceFolder();
    // Values returned by a script stay on the stack after this call, so the height of 1 that the
    // tests expect also relies on the library returning nothing.
    ASSERT_TRUE(LuaRunScriptBuffer(L, "base.pak", "pelluxlib.lua", library.data(), library.size()));
    ASSERT_TRUE(RunLuaCode(L, kScripts));
    LuaRegisterClass(L, kThing, kThingMethods, nullptr);
    LuaRegisterClass(L, kEntityClass, kNoMethods, nullptr);
    LuaSetEntityPushFunction(L, PushTestEntity);
    // Something of the caller's on the stack, which no call may disturb.
    lua_pushliteral(L, "caller's value");
  }
  // GoogleTest calls this even when an assertion in SetUp failed, so L may still be null here.
  void TearDown() override {
    if (L) lua_close(L);
  }
  // The object of the wrapper captured as argument `n`.
  void* CapturedObject(int n) {
    // A null class name makes LuaToWrapper accept a wrapper of whatever class. The pointer stays
    // good after the pop because it refers to the C++ object, not to Lua memory.
    lua_getglobal(L, "captured");
    lua_rawgeti(L, -1, n);
    void* object = LuaToWrapper(L, -1, nullptr);
    lua_pop(L, 2);
    return object;
  }

  lua_State* L = nullptr;
};

TEST_F(LuaCallTest, InputLettersPushTheirArguments) {
  const float three[] = {1, 2, 3};
  const float two[] = {1.5f, 2.5f};
  struct Case {
    const char* signature;
    // The calls differ in the number and types of their variadic arguments, so the table holds
    // closures rather than argument values.
    std::function<int()> call;
    const char* described;
  } cases[] = {
      {"bbdf", [&] { return LuaCallFuncKeepResults(L, "Capture", "bbdf", 5, 0, -7, 2.5); },
       "boolean:true boolean:false number:-7 number:2.5"},
      {"ss", [&] { return LuaCallFuncKeepResults(L, "Capture", "ss", "text", nullptr); },
       "string:text nil:nil"},
      {"ada", [&] { return LuaCallFuncKeepResults(L, "Capture", "ada", 3, three, 9, 0, three); },
       "number:1 number:2 number:3 number:9"},
      {"vd", [&] { return LuaCallFuncKeepResults(L, "Capture", "vd", 2, two, 4); },
       "table:1.5,2.5 number:4"},
      {"dxd", [&] { return LuaCallFuncKeepResults(L, "Capture", "dxd", 1, 2); },
       "number:1 number:2"},
      {"", [&] { return LuaCallFuncKeepResults(L, "Capture", ""); }, ""},
  };
  // "a" spreads an array into separate arguments, and a count of 0 adds none: "ada" with 3, 9 and
  // 0 gives four arguments. "v" makes one table from its array. The unknown "x" consumes no C
  // argument, so the 2 in "dxd" still reaches the second "d".
  for (const Case& c : cases) {
    // A new tail for each case keeps the warning of "dxd" from being found again in the case after
    // it.
    LogTail tail;
    EXPECT_EQ(c.call(), 0) << c.signature;
    EXPECT_EQ(lua_gettop(L), 1) << c.signature;
    EXPECT_EQ(Eval(L, "Describe()"), c.described) << c.signature;
    bool warned = tail.Added().find(
                      "WARNING: Invalid format specifier 'x' in input arguments, "
                      "skipping.") != std::string::npos;
    EXPECT_EQ(warned, std::string(c.signature) == "dxd") << c.signature;
  }
}

TEST_F(LuaCallTest, ObjectLettersPushWrappers) {
  Thing thing;
  FakeEntity entity;
  ASSERT_EQ(LuaCallFuncKeepResults(L, "Capture", "we", &thing, AsEntity(&entity)), 0);
  // The wrapper stores the address as a LuaWrappable pointer, so the comparison converts to that
  // base before it becomes void*.
  EXPECT_EQ(CapturedObject(1), static_cast<LuaWrappable*>(&thing));
  EXPECT_EQ(CapturedObject(2), &entity);
  EXPECT_EQ(Eval(L, "captured[1] == captured[2]"), "false");
  EXPECT_EQ(Eval(L, "pcall(captured[1].Method, captured[1])"), "true");

  // A state whose entity code has not set up pushing gets nil.
  LuaSetEntityPushFunction(L, nullptr);
  LogTail tail;
  ASSERT_EQ(LuaCallFuncKeepResults(L, "Capture", "e", AsEntity(&entity)), 0);
  EXPECT_EQ(Eval(L, "Describe()"), "nil:nil");
  EXPECT_NE(tail.Added().find("ERROR: No entity push function"), std::string::npos);
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaCallTest, StackIndexLetterCountsFromTheCallersTop) {
  lua_pushliteral(L, "below");
  lua_pushliteral(L, "top");
  Thing first, second;
  // "wwdr>1": the value on top before the call is the fourth argument.
  ASSERT_EQ(LuaCallFuncKeepResults(L, "Capture", "wwdr>1", &first, &second, 3, -1), 1);
  // Three values of the caller plus the one result kept by ">1".
  EXPECT_EQ(lua_gettop(L), 4);
  EXPECT_TRUE(lua_isnil(L, -1));  // Capture returns nothing: the one result is nil
  lua_pop(L, 1);
  EXPECT_EQ(Eval(L, "captured[4]"), "top");

  struct Case {
    int index;
    const char* passed;
  } cases[] = {
      {-1, "string:top"}, {-2, "string:below"}, {2, "string:below"}, {1, "string:caller's value"},
      {0, "nil:nil"},     {4, "nil:nil"},       {-4, "nil:nil"}};
  // With three values on the stack, 1 to 3 and -1 to -3 are valid. 0, 4 and -4 lie just outside;
  // they warn and pass nil, so the argument count does not change.
  for (const Case& c : cases) {
    LogTail tail;
    ASSERT_EQ(LuaCallFuncKeepResults(L, "Capture", "r", c.index), 0);
    EXPECT_EQ(Eval(L, "Describe()"), c.passed) << c.index;
    EXPECT_EQ(tail.Added().find("WARNING: Invalid stack index") != std::string::npos,
              std::string(c.passed) == "nil:nil")
        << c.index;
  }
  EXPECT_EQ(lua_gettop(L), 3);
}

// Fractions are cut towards zero, so -2.9 becomes -2, and values beyond the int range stop at its
// ends. The starting value 12345 would show up if nothing were stored.
TEST_F(LuaCallTest, NumberResultsTruncateAndSaturate) {
  struct Case {
    double value;
    int asInt;
  } cases[] = {{2.9, 2}, {-2.9, -2}, {7, 7}, {1e10, INT_MAX}, {-1e10, INT_MIN}, {NAN, 0}};
  for (const Case& c : cases) {
    int out = 12345;
    EXPECT_TRUE(LuaCallFunc(L, "Echo", "f>d", c.value, &out));
    EXPECT_EQ(out, c.asInt) << c.value;
  }
  struct TextCase {
    const char* text;
    int asInt;
    float asFloat;
  } textCases[] = {{"12", 12, 12.0f}, {"1.25", 1, 1.25f}, {"twelve", 0, 0.0f}, {nullptr, 0, 0.0f}};
  for (const TextCase& c : textCases) {
    int asInt = -1;
    float asFloat = -1;
    // The text is sent twice so that one call reads it both as int and as float: "1.25" gives 1
    // and 1.25. Text that is no number, and nil, give 0 without failing the call.
    EXPECT_TRUE(LuaCallFunc(L, "Echo", "ss>df", c.text, c.text, &asInt, &asFloat));
    EXPECT_EQ(asInt, c.asInt) << (c.text ? c.text : "null");
    EXPECT_EQ(asFloat, c.asFloat) << (c.text ? c.text : "null");
  }
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaCallTest, BooleanStringObjectAndVectorResults) {
  // Starting from -1 shows that each result was written, since neither 0 nor 1 would be there by
  // accident.
  int zero = -1, falseValue = -1, nilValue = -1;
  EXPECT_TRUE(LuaCallFunc(L, "Echo", "dbs>bbb", 0, 0, nullptr, &zero, &falseValue, &nilValue));
  EXPECT_EQ(zero, 1);  // 0 is true in Lua
  EXPECT_EQ(falseValue, 0);
  EXPECT_EQ(nilValue, 0);

  // A number result becomes its text on the stack; the text lives as long as it.
  const char* text = nullptr;
  const char* none = "unset";
  Thing thing;
  // The results are kept because text points into the Lua string on the stack. An object has no
  // text form for "s", so the second destination is set to null.
  ASSERT_EQ(LuaCallFuncKeepResults(L, "Echo", "dw>ss", 5, &thing, &text, &none), 2);
  EXPECT_STREQ(text, "5");
  EXPECT_EQ(lua_type(L, -2), LUA_TSTRING);
  EXPECT_EQ(none, nullptr);
  // From here on text must not be read, as Lua may free the string once it is off the stack.
  lua_pop(L, 2);

  // The starting values are the opposite of what is expected: the first must be filled in, and the
  // other two must be cleared to null.
  void* objects[3] = {nullptr, &thing, &thing};
  LogTail tail;
  EXPECT_TRUE(
      LuaCallFunc(L, "Echo", "wsd>eee", &thing, nullptr, 3, &objects[0], &objects[1], &objects[2]));
  EXPECT_EQ(objects[0], static_cast<LuaWrappable*>(&thing));
  EXPECT_EQ(objects[1], nullptr);
  EXPECT_EQ(objects[2], nullptr);
  EXPECT_NE(tail.Added().find("Result 3 of Lua function 'Echo': expected wrapped engine object"),
            std::string::npos)
      << tail.Added();

  const float in[] = {1, -2, 3.5f};
  float out[3] = {9, 9, 9};
  float fromNumber[2] = {9, 9};
  // As a result letter, "v" takes a length and then a destination. The number 1 is not a table, so
  // its destination is filled with zeros instead of keeping the 9s.
  EXPECT_TRUE(LuaCallFunc(L, "Echo", "vd>vv", 3, in, 1, 3, out, 2, fromNumber));
  EXPECT_EQ(std::vector<float>(out, out + 3), std::vector<float>(in, in + 3));
  EXPECT_EQ(std::vector<float>(fromNumber, fromNumber + 2), std::vector<float>(2, 0.0f));
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaCallTest, ResultCountsAndSkippedLetters) {
  EXPECT_EQ(LuaCallFuncKeepResults(L, "Echo", "dd>2", 1, 2), 2);
  EXPECT_EQ(lua_tointeger(L, -2), 1);
  EXPECT_EQ(lua_tointeger(L, -1), 2);
  lua_pop(L, 2);
  EXPECT_EQ(LuaCallFuncKeepResults(L, "Echo", "dd>0", 1, 2), 0);
  EXPECT_EQ(LuaCallFuncKeepResults(L, "Echo", "dd>", 1, 2), 0);
  EXPECT_EQ(LuaCallFuncKeepResults(L, "Echo", "dd", 1, 2), 0);
  // Echo returns one value here, and Lua pads the other two with nil to reach the three results
  // asked for.
  EXPECT_EQ(LuaCallFuncKeepResults(L, "Echo", "d>3x", 1), 3);  // leading digits only
  lua_pop(L, 3);

  // An unknown result letter takes no destination; the result is passed over.
  int first = 0, third = 0;
  LogTail tail;
  // The skipped "x" still counts as a result, so three values come back and &third receives the 3,
  // not the 2.
  EXPECT_EQ(LuaCallFuncKeepResults(L, "Echo", "ddd>dxd", 1, 2, 3, &first, &third), 3);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(third, 3);
  EXPECT_NE(tail.Added().find("WARNING: Invalid format specifier 'x' in output arguments, "
                              "skipping."),
            std::string::npos);
  lua_pop(L, 3);

  // "esf>sf": the string stays valid until the caller pops the results.
  FakeEntity entity;
  const char* text = nullptr;
  float number = 0;
  ASSERT_EQ(
      LuaCallFuncKeepResults(L, "Process", "esf>sf", AsEntity(&entity), "go", 1.5, &text, &number),
      2);
  EXPECT_STREQ(text, "go!");
  EXPECT_EQ(number, 3.0f);
  EXPECT_EQ(lua_gettop(L), 3);
  lua_pop(L, 2);
}

// A failed call returns -1, leaves the result destinations untouched, puts the stack back to its
// former height and logs the function name with the number of arguments pushed.
TEST_F(LuaCallTest, ErrorsAreLoggedAndLeaveTheStack) {
  struct Case {
    std::function<int(int*)> call;
    const char* logged;
  } cases[] = {
      {[&](int* out) { return LuaCallFuncKeepResults(L, "NoSuchFunction", "dd>d", 1, 2, out); },
       "'NoSuchFunction' with 2 input arguments: attempt to call a nil value."},
      {[&](int* out) { return LuaCallFuncKeepResults(L, "NotAFunction", ">d", out); },
       "'NotAFunction' with 0 input arguments: attempt to call a number value."},
      {[&](int* out) { return LuaCallFuncKeepResults(L, "Fail", "s>d", "boom", out); },
       "'Fail' with 1 input arguments: boom."},
      {[&](int* out) { return LuaCallFuncKeepResults(L, "ThingMethod", "s>d", nullptr, out); },
       "'ThingMethod' with 1 input arguments: self is NULL."},
      {[&](int* out) { return LuaCallFuncKeepResults(L, "ThingMethod", "d>d", 4, out); },
       "'ThingMethod' with 1 input arguments: expected wrapped engine object."},
      {[&](int* out) {
         // Two million values exceed Lua's stack limit, which is a million slots by default. The
         // logged count is 1 because just the "d" before the array had been pushed.
         std::vector<float> many(2000000);
         return LuaCallFuncKeepResults(L, "Echo", "da>d", 1, static_cast<int>(many.size()),
                                       many.data(), out);
       },
       "'Echo' with 1 input arguments: stack overflow (too many arguments)."},
      {[&](int* out) { return LuaCallFuncKeepResults(L, "Echo", "d>99999999", 1); },
       "'Echo' with 1 input arguments: stack overflow (too many results)."},
  };
  // The closures run in the loop below, so registering the global at this point is early enough.
  // It is called there with nil and with a number, which give two different errors.
  lua_register(L, "ThingMethod", ThingMethod);
  for (const Case& c : cases) {
    LogTail tail;
    int out = 77;
    EXPECT_EQ(c.call(&out), -1) << c.logged;
    EXPECT_EQ(out, 77) << c.logged;
    EXPECT_EQ(lua_gettop(L), 1) << c.logged;
    EXPECT_NE(tail.Added().find(std::string("ERROR: Error running Lua function ") + c.logged),
              std::string::npos)
        << tail.Added();
  }
  // The variant that keeps no results reports the failure as false instead of -1.
  EXPECT_FALSE(LuaCallFunc(L, "NoSuchFunction", ""));
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaCallTest, VectorsGoThroughTheScriptConstructor) {
  const float values[] = {1, 2, 3.5f};
  ASSERT_EQ(LuaPushVector(L, 3, values), 1);
  ASSERT_EQ(lua_gettop(L), 2);
  float back[3];
  LuaReadVector(L, -1, 3, back);
  EXPECT_EQ(std::vector<float>(back, back + 3), std::vector<float>(values, values + 3));
  lua_setglobal(L, "vector");
  EXPECT_EQ(Eval(L, "vector.x + vector.y + vector.z"), "6.5");

  const float rotation[] = {0, 0, 0.6f, 0.8f};
  ASSERT_EQ(LuaPushQuaternion(L, rotation), 1);
  lua_setglobal(L, "rotation");
  // The named field w and the fourth element must agree, since scripts may use either form.
  EXPECT_EQ(Eval(L, "#rotation"), "4");
  EXPECT_EQ(Eval(L, "rotation.w == rotation[4]"), "true");

  // Elements are read raw; what is no number reads as 0, as does a non-table.
  ASSERT_TRUE(RunLuaCode(L,
                         "mixed = setmetatable({1, nil, '2.5', 'x'}, {__index = function() "
                         "return 9 end})"));
  lua_getglobal(L, "mixed");
  // The metatable answers 9 for absent elements, so the 0 read for the second one proves that
  // __index is not consulted. The string '2.5' converts to a number and 'x' does not.
  float mixed[4];
  LuaReadVector(L, -1, 4, mixed);
  EXPECT_EQ(std::vector<float>(mixed, mixed + 4), (std::vector<float>{1, 0, 2.5f, 0}));
  lua_pushboolean(L, 1);
  // mixed[0] still holds 1 from the read before, so finding 0 shows that a value that is no table
  // overwrites the destination.
  LuaReadVector(L, -1, 2, mixed);
  EXPECT_EQ(mixed[0], 0.0f);
  EXPECT_EQ(mixed[1], 0.0f);
  lua_pop(L, 2);

  // Without the script library there is no constructor: nothing is pushed.
  lua_State* bare = LuaCreateEngineState();
  LogTail tail;
  EXPECT_EQ(LuaPushVector(bare, 3, values), -1);
  EXPECT_EQ(lua_gettop(bare), 0);
  EXPECT_NE(tail.Added().find("Error running Lua function 'Vector' with 4 input arguments: "
                              "attempt to call a nil value."),
            std::string::npos);
  lua_close(bare);
}

}  // namespace
