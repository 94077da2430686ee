#include "engine/support/lua_call.h"

#include <climits>
#include <cstring>

#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/lua_host.h"

namespace {

// Registry slot of the state's entity push function (a userdata holding it).
const char kEntityPushKey[] = "pellux.entity_push";

// Ends a call that could not start: logs like a script error and restores the stack.
int FailCall(lua_State* luaState, int top, const char* functionName, int argumentCount,
             const char* reason) {
  PLOG_ERROR("Error running Lua function '%s' with %d input arguments: %s.", functionName,
             argumentCount, reason);
  lua_settop(luaState, top);
  return -1;
}

}  // namespace

int LuaCallFuncV(lua_State* luaState, const char* functionName, const char* signature,
                 va_list args) {
  int top = lua_gettop(luaState);
  if (!lua_checkstack(luaState, 2)) {
    return FailCall(luaState, top, functionName, 0, "stack overflow (too many arguments)");
  }
  // A raw lookup: a metatable on the globals could raise here, outside any
  // protected call.
  lua_rawgeti(luaState, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushstring(luaState, functionName);
  lua_rawget(luaState, -2);
  lua_remove(luaState, -2);

  int argumentCount = 0;
  const char* letter = signature;
  for (; *letter && *letter != '>'; ++letter) {
    switch (*letter) {
      case 'b':
        lua_pushboolean(luaState, va_arg(args, int) != 0);
        ++argumentCount;
        break;
      case 'd':
        lua_pushnumber(luaState, va_arg(args, int));
        ++argumentCount;
        break;
      case 'f':
        lua_pushnumber(luaState, va_arg(args, double));
        ++argumentCount;
        break;
      case 's': {
        const char* text = va_arg(args, const char*);
        if (text) {
          lua_pushstring(luaState, text);
        } else {
          lua_pushnil(luaState);
        }
        ++argumentCount;
        break;
      }
      case 'e':
        LuaPushEntity(luaState, va_arg(args, Entity*));
        ++argumentCount;
        break;
      case 'w': {
        LuaWrappable* object = va_arg(args, LuaWrappable*);
        if (object) {
          object->Push(luaState);
        } else {
          lua_pushnil(luaState);
        }
        ++argumentCount;
        break;
      }
      case 'r': {
        int index = va_arg(args, int);
        // Negative indices count from the caller's top, below the function.
        int absolute = index < 0 ? top + 1 + index : index;
        if (absolute < 1 || absolute > top) {
          PLOG_WARNING("Invalid stack index %d in input arguments, passing nil.", index);
          lua_pushnil(luaState);
        } else {
          lua_pushvalue(luaState, absolute);
        }
        ++argumentCount;
        break;
      }
      case 'a': {
        int count = va_arg(args, int);
        const float* values = va_arg(args, const float*);
        if (count < 0) count = 0;
        if (!lua_checkstack(luaState, count)) {
          return FailCall(luaState, top, functionName, argumentCount,
                          "stack overflow (too many arguments)");
        }
        for (int i = 0; i < count; ++i) lua_pushnumber(luaState, values[i]);
        argumentCount += count;
        break;
      }
      case 'v': {
        int count = va_arg(args, int);
        const float* values = va_arg(args, const float*);
        if (LuaPushVector(luaState, count, values) < 0) lua_pushnil(luaState);
        ++argumentCount;
        break;
      }
      default:
        PLOG_WARNING("Invalid format specifier '%c' in input arguments, skipping.", *letter);
        break;
    }
    if (!lua_checkstack(luaState, 1)) {
      return FailCall(luaState, top, functionName, argumentCount,
                      "stack overflow (too many arguments)");
    }
  }

  int resultCount = 0;
  const char* resultLetters = nullptr;
  if (*letter == '>') {
    ++letter;
    if (IsDigit(*letter)) {
      for (; IsDigit(*letter); ++letter) {
        if (resultCount > INT_MAX / 10 - 1) {
          resultCount = INT_MAX;
          break;
        }
        resultCount = resultCount * 10 + (*letter - '0');
      }
    } else {
      resultLetters = letter;
      resultCount = static_cast<int>(strlen(letter));
    }
  }
  // The call fills every result slot; the stack must have them.
  if (resultCount > argumentCount + 1 && !lua_checkstack(luaState, resultCount - argumentCount)) {
    return FailCall(luaState, top, functionName, argumentCount,
                    "stack overflow (too many results)");
  }

  if (lua_pcall(luaState, argumentCount, resultCount, 0) != LUA_OK) {
    return FailCall(luaState, top, functionName, argumentCount, LuaErrorText(luaState, -1));
  }
  if (!resultLetters) return resultCount;

  for (int k = 0; k < resultCount; ++k) {
    int index = top + 1 + k;
    switch (resultLetters[k]) {
      case 'b':
        *va_arg(args, int*) = lua_toboolean(luaState, index) ? 1 : 0;
        break;
      case 'd':
        *va_arg(args, int*) = LuaToInt(luaState, index);
        break;
      case 'f': {
        int isNumber = 0;
        lua_Number number = lua_tonumberx(luaState, index, &isNumber);
        *va_arg(args, float*) = isNumber ? static_cast<float>(number) : 0.0f;
        break;
      }
      case 's': {
        int type = lua_type(luaState, index);
        *va_arg(args, const char**) =
            type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(luaState, index) : nullptr;
        break;
      }
      case 'e': {
        void* object = LuaToWrapper(luaState, index, nullptr);
        if (!object && !lua_isnil(luaState, index)) {
          PLOG_WARNING("Result %d of Lua function '%s': expected wrapped engine object.", k + 1,
                       functionName);
        }
        *va_arg(args, void**) = object;
        break;
      }
      case 'v': {
        int count = va_arg(args, int);
        float* destination = va_arg(args, float*);
        LuaReadVector(luaState, index, count, destination);
        break;
      }
      default:
        PLOG_WARNING("Invalid format specifier '%c' in output arguments, skipping.",
                     resultLetters[k]);
        break;
    }
  }
  return resultCount;
}

bool LuaCallFunc(lua_State* luaState, const char* functionName, const char* signature, ...) {
  va_list args;
  va_start(args, signature);
  int resultCount = LuaCallFuncV(luaState, functionName, signature, args);
  va_end(args);
  if (resultCount < 0) return false;
  lua_pop(luaState, resultCount);
  return true;
}

int LuaCallFuncKeepResults(lua_State* luaState, const char* functionName, const char* signature,
                           ...) {
  va_list args;
  va_start(args, signature);
  int resultCount = LuaCallFuncV(luaState, functionName, signature, args);
  va_end(args);
  return resultCount;
}

int LuaPushVector(lua_State* luaState, int count, const float* values) {
  return LuaCallFuncKeepResults(luaState, "Vector", "da>1", count, count, values);
}

int LuaPushQuaternion(lua_State* luaState, const float* xyzw) {
  return LuaPushVector(luaState, 4, xyzw);
}

void LuaReadVector(lua_State* luaState, int index, int count, float* destination) {
  if (!lua_istable(luaState, index)) {
    for (int i = 0; i < count; ++i) destination[i] = 0.0f;
    return;
  }
  index = lua_absindex(luaState, index);
  for (int i = 0; i < count; ++i) {
    lua_rawgeti(luaState, index, i + 1);
    int isNumber = 0;
    lua_Number number = lua_tonumberx(luaState, -1, &isNumber);
    destination[i] = isNumber ? static_cast<float>(number) : 0.0f;
    lua_pop(luaState, 1);
  }
}

void LuaSetEntityPushFunction(lua_State* luaState, LuaEntityPushFunction push) {
  auto* slot =
      static_cast<LuaEntityPushFunction*>(lua_newuserdata(luaState, sizeof(LuaEntityPushFunction)));
  *slot = push;
  lua_setfield(luaState, LUA_REGISTRYINDEX, kEntityPushKey);
}

void LuaPushEntity(lua_State* luaState, Entity* entity) {
  if (!entity) {
    lua_pushnil(luaState);
    return;
  }
  LuaEntityPushFunction push = nullptr;
  lua_getfield(luaState, LUA_REGISTRYINDEX, kEntityPushKey);
  if (lua_type(luaState, -1) == LUA_TUSERDATA &&
      lua_rawlen(luaState, -1) == sizeof(LuaEntityPushFunction)) {
    push = *static_cast<LuaEntityPushFunction*>(lua_touserdata(luaState, -1));
  }
  lua_pop(luaState, 1);
  if (!push) {
    PLOG_ERROR("No entity push function in this script state; passing nil.");
    lua_pushnil(luaState);
    return;
  }
  push(luaState, entity);
}
