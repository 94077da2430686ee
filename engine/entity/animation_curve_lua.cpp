// The script class "pellux.Animation": scripts read and rewrite the keys of a
// curve that an animation process hands them. Key indices count from 1.
//
// A key reads as {duration = s, speed = v, interpMode = m, value = x}, the
// value in the channel's script form. Nothing here recomputes start times or
// durations: the script writes what the curve will use.
#include <cfloat>
#include <cmath>

#include "engine/entity/animation_curve.h"
#include "engine/support/lua_host.h"

namespace {

constexpr const char* kClassName = "pellux.Animation";

// Script numbers outside the float range saturate instead of converting
// with undefined results.
float ToFloat(lua_Number number) {
  if (number > FLT_MAX) return INFINITY;
  if (number < -FLT_MAX) return -INFINITY;
  return static_cast<float>(number);
}

float FieldNumber(lua_State* luaState, int table, const char* name) {
  lua_getfield(luaState, table, name);
  float number = ToFloat(lua_tonumber(luaState, -1));
  lua_pop(luaState, 1);
  return number;
}

}  // namespace

struct AnimationCurveLua {
  static AnimationCurve* Self(lua_State* luaState) {
    return LuaCheckSelf<AnimationCurve>(luaState, kClassName);
  }

  static void PushKey(lua_State* luaState, const AnimationCurve& curve, int index) {
    const AnimationCurve::Key& key = curve.m_keys[index];
    lua_createtable(luaState, 0, 4);
    lua_pushnumber(luaState, key.duration);
    lua_setfield(luaState, -2, "duration");
    lua_pushnumber(luaState, key.speed);
    lua_setfield(luaState, -2, "speed");
    lua_pushnumber(luaState, key.interpMode);
    lua_setfield(luaState, -2, "interpMode");
    curve.m_channel.PushToLua(luaState, curve.ValueAt(index));
    lua_setfield(luaState, -2, "value");
  }

  // Missing numbers read as 0; a mode outside the easings keeps the key's.
  static void ReadKey(lua_State* luaState, int table, AnimationCurve* curve, int index) {
    table = lua_absindex(luaState, table);
    AnimationCurve::Key& key = curve->m_keys[index];
    key.duration = FieldNumber(luaState, table, "duration");
    key.speed = FieldNumber(luaState, table, "speed");
    lua_getfield(luaState, table, "interpMode");
    if (lua_isnumber(luaState, -1)) {
      lua_Number mode = lua_tonumber(luaState, -1);
      if (mode >= 0 && mode < AnimationCurve::kLastEasingMode + 1) {
        key.interpMode = static_cast<int32_t>(mode);
      }
    }
    lua_pop(luaState, 1);
    lua_getfield(luaState, table, "value");
    curve->m_channel.ReadFromLua(luaState, lua_gettop(luaState), curve->ValueAt(index));
    lua_pop(luaState, 1);
  }

  static int GetChannelName(lua_State* luaState) {
    AnimationCurve* curve = Self(luaState);
    lua_pushlstring(luaState, curve->m_channelName.data(), curve->m_channelName.size());
    return 1;
  }

  static int GetKey(lua_State* luaState) {
    AnimationCurve* curve = Self(luaState);
    int index = LuaCheckInt(luaState, 2);
    if (index < 1 || index > curve->GetKeyCount()) {
      lua_pushnil(luaState);
    } else {
      PushKey(luaState, *curve, index - 1);
    }
    return 1;
  }

  static int SetKey(lua_State* luaState) {
    AnimationCurve* curve = Self(luaState);
    int index = LuaCheckInt(luaState, 2);
    if (index >= 1 && index <= curve->GetKeyCount() && lua_istable(luaState, 3)) {
      ReadKey(luaState, 3, curve, index - 1);
    }
    return 0;
  }

  static int GetAllKeys(lua_State* luaState) {
    AnimationCurve* curve = Self(luaState);
    int count = curve->GetKeyCount();
    lua_createtable(luaState, count, 0);
    for (int i = 0; i < count; ++i) {
      PushKey(luaState, *curve, i);
      lua_rawseti(luaState, -2, i + 1);
    }
    return 1;
  }

  static int SetAllKeys(lua_State* luaState) {
    AnimationCurve* curve = Self(luaState);
    if (!lua_istable(luaState, 2)) return 0;
    curve->m_keys.clear();
    curve->m_values.clear();
    for (int i = 1;; ++i) {
      lua_rawgeti(luaState, 2, i);
      if (!lua_istable(luaState, -1)) {
        lua_pop(luaState, 1);
        break;
      }
      curve->m_keys.push_back({});
      curve->m_values.resize(curve->m_values.size() + curve->m_valueSize, 0);
      ReadKey(luaState, -1, curve, curve->GetKeyCount() - 1);
      lua_pop(luaState, 1);
    }
    return 0;
  }
};

void AnimationCurve::RegisterLuaClass(lua_State* luaState) {
  static const luaL_Reg kMethods[] = {
      {"GetChannelName", AnimationCurveLua::GetChannelName},
      {"GetKey", AnimationCurveLua::GetKey},
      {"SetKey", AnimationCurveLua::SetKey},
      {"GetAllKeys", AnimationCurveLua::GetAllKeys},
      {"SetAllKeys", AnimationCurveLua::SetAllKeys},
      {nullptr, nullptr},
  };
  LuaRegisterClass(luaState, kClassName, kMethods, nullptr);
}
