#include "engine/entity/animation_channel.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/entity/entity_fixtures.h"

namespace {

using entity_test::TestScene;

TEST(ChannelTypeTest, NamesRoundTripAndOthersAreInvalid) {
  const char* names[] = {"bool",    "int",     "float",      "vector2",
                         "vector3", "vector4", "quaternion", "string"};
  for (int type = 1; type <= 8; ++type) {
    EXPECT_EQ(ParseChannelType(names[type - 1]), type);
    EXPECT_STREQ(ChannelTypeName(type), names[type - 1]);
  }
  for (const char* other : {"Float", "float ", "", "invalid", "vec3"}) {
    EXPECT_EQ(ParseChannelType(other), ChannelType_Invalid) << other;
  }
  for (int type : {0, 9, -1, 1000}) EXPECT_STREQ(ChannelTypeName(type), "invalid");
}

// A handle over a local buffer, without entity.
struct Literal {
  ChannelType type;
  const char* text;
  bool withDefaults;
  bool ok;
  std::vector<float> floats;  // expected components (float types)
  int integer;                // expected value (bool, int)
  int end;                    // expected offset of the result
};

TEST(ChannelParseTest, LiteralTextForms) {
  std::string longText(100, 'x');
  const Literal cases[] = {
      {ChannelType_Bool, "1", false, true, {}, 1, 1},
      {ChannelType_Bool, " 0", false, true, {}, 0, 2},
      {ChannelType_Bool, "2", false, true, {}, 2, 1},
      {ChannelType_Bool, "258", false, true, {}, 2, 3},  // the lowest byte
      {ChannelType_Bool, "true", true, false, {}, 0, 0},
      {ChannelType_Bool, "", true, false, {}, 0, 0},
      {ChannelType_Int, "12 and more", false, true, {}, 12, 2},
      {ChannelType_Int, "12abc", true, false, {}, 0, 0},
      {ChannelType_Int, "-7\t", false, true, {}, -7, 2},
      {ChannelType_Int, "+3", false, true, {}, 3, 2},
      {ChannelType_Int, "4294967297", false, true, {}, 1, 10},  // the lowest 32 bits
      {ChannelType_Int, "-", false, false, {}, 0, 0},
      {ChannelType_Int, "1.5", false, false, {}, 0, 0},
      {ChannelType_Float, "1.5", false, true, {1.5f}, 0, 3},
      {ChannelType_Float, "-.25 x", false, true, {-0.25f}, 0, 4},
      {ChannelType_Float, "5.", false, true, {5.0f}, 0, 2},
      {ChannelType_Float, "2e3", false, true, {2000.0f}, 0, 3},
      {ChannelType_Float, "2E-1", false, true, {0.2f}, 0, 4},
      {ChannelType_Float, "1e40", false, true, {INFINITY}, 0, 4},
      {ChannelType_Float, "1e", false, false, {}, 0, 0},
      {ChannelType_Float, "0.5s", false, false, {}, 0, 0},
      {ChannelType_Float, ".", false, false, {}, 0, 0},
      {ChannelType_Float, "inf", false, false, {}, 0, 0},
      {ChannelType_Float, "0x10", false, false, {}, 0, 0},
      {ChannelType_Float, "", true, false, {}, 0, 0},
      {ChannelType_Vector3, "5", true, true, {5, 0, 0}, 0, 1},
      {ChannelType_Vector3, "5", false, false, {}, 0, 0},
      {ChannelType_Vector3, "1 2 3", false, true, {1, 2, 3}, 0, 5},
      {ChannelType_Vector3, "1 x 3", true, true, {1, 0, 0}, 0, 1},
      {ChannelType_Vector2, "1,2", true, true, {0, 0}, 0, 0},
      {ChannelType_Vector2, " 1\n2 3", false, true, {1, 2}, 0, 4},
      {ChannelType_Vector4, "", true, true, {0, 0, 0, 1}, 0, 0},
      {ChannelType_Vector4, "1 2", true, true, {1, 2, 0, 1}, 0, 3},
      {ChannelType_Quaternion, "*0 0 1 90", false, true, {0, 0, 0.70710677f, 0.70710677f}, 0, 9},
      {ChannelType_Quaternion, "*0 0 1", true, false, {}, 0, 0},
      {ChannelType_Quaternion, "0 0 0", true, true, {0, 0, 0, 1}, 0, 5},
      {ChannelType_Quaternion, "0.5 0.5 0.5 0.5", false, true, {0.5, 0.5, 0.5, 0.5}, 0, 15},
  };
  for (const Literal& c : cases) {
    SCOPED_TRACE(std::string(ChannelTypeName(c.type)) + " '" + c.text + "'" +
                 (c.withDefaults ? " with defaults" : ""));
    AnimationChannel channel;
    channel.type = c.type;
    alignas(16) uint8_t buffer[kChannelValueSize];
    memset(buffer, 0xab, sizeof(buffer));
    const char* end = channel.ParseToStorage(c.text, buffer, c.withDefaults);
    if (!c.ok) {
      EXPECT_EQ(end, nullptr);
      for (uint8_t byte : buffer) ASSERT_EQ(byte, 0xab) << "a failed parse wrote its buffer";
      continue;
    }
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end - c.text, c.end);
    if (c.type == ChannelType_Bool) {
      EXPECT_EQ(buffer[0], c.integer);
      EXPECT_EQ(buffer[1], 0xab);
    } else if (c.type == ChannelType_Int) {
      int32_t value;
      memcpy(&value, buffer, sizeof(value));
      EXPECT_EQ(value, c.integer);
    } else {
      float values[4];
      memcpy(values, buffer, sizeof(float) * c.floats.size());
      for (size_t i = 0; i < c.floats.size(); ++i) EXPECT_FLOAT_EQ(values[i], c.floats[i]) << i;
      EXPECT_EQ(buffer[sizeof(float) * c.floats.size()], 0xab) << "wrote past the value";
    }
  }
}

TEST(ChannelParseTest, StringsAreCutTo63Bytes) {
  AnimationChannel channel;
  channel.type = ChannelType_String;
  char buffer[kChannelValueSize];
  std::string text(100, 'q');
  const char* end = channel.ParseToStorage(text.c_str(), buffer, false);
  EXPECT_EQ(end, text.c_str() + text.size());
  EXPECT_EQ(std::string(buffer), std::string(63, 'q'));

  // A "$" is a literal on a handle without entity.
  EXPECT_NE(channel.ParseToStorage("$position", buffer, false), nullptr);
  EXPECT_STREQ(buffer, "$position");
}

TEST(ChannelParseTest, InvalidHandleFailsEveryText) {
  LogTail log;
  AnimationChannel channel;
  char buffer[kChannelValueSize];
  EXPECT_EQ(channel.ParseToStorage("1", buffer, true), nullptr);
  EXPECT_TRUE(log.Contains("Invalid data type 0."));
  EXPECT_EQ(channel.SetFromString("1", true), nullptr);
}

class ChannelReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entity = scene.Add("card");
    entity->SetPosition({3.0f, 4.0f, 5.0f});
  }
  TestScene scene;
  Entity* entity = nullptr;
};

TEST_F(ChannelReferenceTest, CopiesTheFirstComponentsOfACompatibleChannel) {
  AnimationChannel speed = entity->AddUserChannel("speed", ChannelType_Float);
  const char* text = "$position rest";
  EXPECT_EQ(speed.SetFromString(text, true), text + 9);
  float value;
  memcpy(&value, speed.value, sizeof(value));
  EXPECT_EQ(value, 3.0f);

  AnimationChannel flat = entity->AddUserChannel("flat", ChannelType_Vector2);
  ASSERT_NE(flat.SetFromString("$position", false), nullptr);
  float xy[2];
  memcpy(xy, flat.value, sizeof(xy));
  EXPECT_EQ(xy[0], 3.0f);
  EXPECT_EQ(xy[1], 4.0f);

  // Into a channel written through the entity: the rotation follows.
  entity->AddUserChannel("angle", ChannelType_Float).SetFromString("90", false);
  ASSERT_NE(entity->FindChannel("rotation2d").SetFromString("$angle", false), nullptr);
  EXPECT_EQ(entity->GetRotation2D(), 90.0f);
  EXPECT_NEAR(entity->GetRotation().z, 0.70710677f, 1e-6f);
}

TEST_F(ChannelReferenceTest, IncompatibleAndUnknownReferencesFail) {
  struct Case {
    const char* channel;
    ChannelType type;
    const char* text;
    const char* error;
  } cases[] = {
      {"v3", ChannelType_Vector3, "$position2d",
       "Channel '$position2d' has type vector2 which is incompatible with target type vector3."},
      {"q", ChannelType_Quaternion, "$rotation",
       "Channel '$rotation' has type quaternion which is incompatible with target type "
       "quaternion."},
      {"n", ChannelType_Int, "$positionX",
       "Channel '$positionX' has type float which is incompatible with target type int."},
      {"b", ChannelType_Bool, "$nothing", "Unknown channel '$nothing' for entity 'card'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LogTail log;
    AnimationChannel channel = entity->AddUserChannel(c.channel, c.type);
    std::vector<uint8_t> before(static_cast<uint8_t*>(channel.value),
                                static_cast<uint8_t*>(channel.value) + kChannelValueSize);
    EXPECT_EQ(channel.SetFromString(c.text, true), nullptr);
    EXPECT_TRUE(log.Contains(c.error)) << log.Added();
    EXPECT_EQ(memcmp(before.data(), channel.value, kChannelValueSize), 0);
  }
}

TEST(ChannelDistanceTest, ByType) {
  AnimationChannel channel;
  float a2[2] = {0, 0}, b2[2] = {3, 4};
  channel.type = ChannelType_Vector2;
  EXPECT_FLOAT_EQ(channel.Distance(a2, b2), 5.0f);
  EXPECT_EQ(channel.Distance(a2, nullptr), FLT_MAX);

  float f1 = -1.5f, f2 = 2.0f;
  channel.type = ChannelType_Float;
  EXPECT_FLOAT_EQ(channel.Distance(&f1, &f2), 3.5f);

  int32_t i1 = INT32_MIN, i2 = INT32_MAX;
  channel.type = ChannelType_Int;
  EXPECT_FLOAT_EQ(channel.Distance(&i1, &i2), 4294967295.0f);

  uint8_t t = 1, u = 3;
  channel.type = ChannelType_Bool;
  EXPECT_FLOAT_EQ(channel.Distance(&u, &t), 2.0f);

  float q1[4] = {0, 0, 0, 1}, q2[4] = {0, 0, 0, 1};
  for (ChannelType type : {ChannelType_Quaternion, ChannelType_String, ChannelType_Invalid}) {
    channel.type = type;
    EXPECT_EQ(channel.Distance(q1, q2), FLT_MAX) << type;
  }
}

class ChannelLuaTest : public ::testing::Test {
 protected:
  void SetUp() override { scene.CreateLua(); }
  lua_State* L() { return scene.luaState; }
  TestScene scene;
};

TEST_F(ChannelLuaTest, ValuesRoundTripThroughScripts) {
  struct Case {
    ChannelType type;
    const char* text;
    const char* script;  // what the pushed value reads as
  } cases[] = {
      {ChannelType_Bool, "2", "true"},
      {ChannelType_Bool, "0", "false"},
      {ChannelType_Int, "-12", "-12"},
      {ChannelType_Float, "0.5", "0.5"},
      {ChannelType_Vector2, "1 2", "1,2"},
      {ChannelType_Vector3, "1 2 3", "1,2,3"},
      {ChannelType_Vector4, "1 2 3 4", "1,2,3,4"},
      {ChannelType_Quaternion, "0 0 0 1", "0,0,0,1"},
      {ChannelType_String, "hello there", "hello there"},
  };
  ASSERT_EQ(lua_test::RunChunk(L(), R"(
    function Show(v)
      if type(v) == "table" then return table.concat(v, ",") end
      return tostring(v)
    end
  )"),
            "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    AnimationChannel channel;
    channel.type = c.type;
    alignas(16) uint8_t value[kChannelValueSize] = {};
    ASSERT_NE(channel.ParseToStorage(c.text, value, false), nullptr);

    int top = lua_gettop(L());
    channel.PushToLua(L(), value);
    ASSERT_EQ(lua_gettop(L()), top + 1);
    const char* shown = nullptr;
    ASSERT_EQ(LuaCallFuncKeepResults(L(), "Show", "r>s", -1, &shown), 1);
    EXPECT_STREQ(shown, c.script);
    lua_pop(L(), 1);

    alignas(16) uint8_t back[kChannelValueSize] = {};
    channel.ReadFromLua(L(), -1, back);
    lua_pop(L(), 1);
    EXPECT_EQ(lua_gettop(L()), top);
    if (c.type == ChannelType_Bool) {
      EXPECT_EQ(back[0] != 0, value[0] != 0);
    } else {
      EXPECT_EQ(memcmp(back, value, channel.GetSize()), 0);
    }
  }
}

TEST_F(ChannelLuaTest, ScriptValuesConvertByType) {
  struct Case {
    ChannelType type;
    const char* expression;
    std::vector<float> floats;
    int integer;
    const char* text;
  } cases[] = {
      {ChannelType_Bool, "nil", {}, 0, nullptr},
      {ChannelType_Bool, "0", {}, 1, nullptr},  // a Lua truth value
      {ChannelType_Int, "-2.9", {}, -2, nullptr},
      {ChannelType_Int, "1e12", {}, INT32_MAX, nullptr},
      {ChannelType_Float, "1e300", {INFINITY}, 0, nullptr},
      {ChannelType_Vector3, "{7, 'x'}", {7, 0, 0}, 0, nullptr},
      {ChannelType_Vector2, "5", {0, 0}, 0, nullptr},
      {ChannelType_String,
       "string.rep('s', 70)",
       {},
       0,
       "sssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss"},
      {ChannelType_String, "42", {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    ASSERT_EQ(luaL_dostring(L(), (std::string("return ") + c.expression).c_str()), LUA_OK);
    AnimationChannel channel;
    channel.type = c.type;
    alignas(16) uint8_t value[kChannelValueSize];
    memset(value, 0xab, sizeof(value));
    channel.ReadFromLua(L(), -1, value);
    lua_pop(L(), 1);
    if (c.type == ChannelType_Bool) {
      EXPECT_EQ(value[0], c.integer);
    } else if (c.type == ChannelType_Int) {
      int32_t n;
      memcpy(&n, value, sizeof(n));
      EXPECT_EQ(n, c.integer);
    } else if (c.type == ChannelType_String) {
      EXPECT_STREQ(reinterpret_cast<char*>(value), c.text);
    } else {
      float f[4];
      memcpy(f, value, sizeof(float) * c.floats.size());
      for (size_t i = 0; i < c.floats.size(); ++i) EXPECT_EQ(f[i], c.floats[i]) << i;
    }
  }

  // An invalid handle pushes nil and reads nothing.
  AnimationChannel invalid;
  invalid.PushToLua(L(), nullptr);
  EXPECT_TRUE(lua_isnil(L(), -1));
  uint8_t untouched = 0xab;
  invalid.ReadFromLua(L(), -1, &untouched);
  EXPECT_EQ(untouched, 0xab);
  lua_pop(L(), 1);
}

}  // namespace
