#include "engine/entity/animation_channel.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/entity/entity.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/lua_call.h"
#include "engine/support/lua_host.h"
#include "engine/support/vector_math.h"

namespace {

const char* const kTypeNames[] = {"invalid", "bool",    "int",        "float", "vector2",
                                  "vector3", "vector4", "quaternion", "string"};

constexpr float kNoDistance = 3.4028235e38f;

// Whether a value of type `found` may be copied into a channel of type
// `target` (its first components are taken).
bool MayCopy(ChannelType found, ChannelType target) {
  switch (target) {
    case ChannelType_Bool:
      return found == ChannelType_Bool;
    case ChannelType_Int:
      return found == ChannelType_Int;
    case ChannelType_Float:
      return found == ChannelType_Float || found == ChannelType_Vector2 ||
             found == ChannelType_Vector3 || found == ChannelType_Vector4;
    case ChannelType_Vector2:
      return found == ChannelType_Vector2 || found == ChannelType_Vector3 ||
             found == ChannelType_Vector4;
    case ChannelType_Vector3:
      return found == ChannelType_Vector3 || found == ChannelType_Vector4;
    case ChannelType_Vector4:
      return found == ChannelType_Vector4;
    default:
      return false;
  }
}

// Reads up to `count` numbers. Returns how many were read; `*end` is the
// character after the last one read, or `text` when none was.
int ReadFloats(const char* text, int count, float* out, const char** end) {
  const char* p = text;
  *end = text;
  int read = 0;
  for (; read < count; ++read) {
    const char* next = ParseChannelFloat(p, &out[read]);
    if (!next) break;
    p = next;
    *end = p;
  }
  return read;
}

// A float that from_chars could not represent: decide between infinity and
// zero from where the first significant digit stands.
float OutOfRange(const char* mantissa, const char* mantissaEnd, int64_t exponent, bool negative) {
  int64_t magnitude = exponent;
  const char* point = static_cast<const char*>(memchr(mantissa, '.', mantissaEnd - mantissa));
  if (!point) point = mantissaEnd;
  const char* first = mantissa;
  while (first < mantissaEnd && (*first == '0' || *first == '.')) ++first;
  if (first == mantissaEnd) return negative ? -0.0f : 0.0f;
  magnitude += first < point ? point - first : -(first - point);
  float result = magnitude > 0 ? INFINITY : 0.0f;
  return negative ? -result : result;
}

}  // namespace

ChannelType ParseChannelType(const char* name) {
  if (!name) return ChannelType_Invalid;
  for (int32_t type = ChannelType_Bool; type <= ChannelType_String; ++type) {
    if (strcmp(name, kTypeNames[type]) == 0) return static_cast<ChannelType>(type);
  }
  return ChannelType_Invalid;
}

const char* ChannelTypeName(int32_t type) {
  if (type < ChannelType_Bool || type > ChannelType_String) return kTypeNames[0];
  return kTypeNames[type];
}

const char* ParseChannelInt(const char* text, int64_t* value) {
  const char* p = SkipWhitespace(text);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!IsDigit(*p)) return nullptr;
  // Wraps like 64-bit arithmetic; the callers keep the low bits anyway.
  uint64_t magnitude = 0;
  for (; IsDigit(*p); ++p) magnitude = magnitude * 10u + static_cast<uint64_t>(*p - '0');
  if (!IsWhitespaceOrEnd(*p)) return nullptr;
  *value = static_cast<int64_t>(negative ? 0u - magnitude : magnitude);
  return p;
}

const char* ParseChannelFloat(const char* text, float* value) {
  const char* p = SkipWhitespace(text);
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  const char* mantissa = p;
  int digits = 0;
  for (; IsDigit(*p); ++p) ++digits;
  if (*p == '.') {
    for (++p; IsDigit(*p); ++p) ++digits;
  }
  if (digits == 0) return nullptr;
  const char* mantissaEnd = p;
  int64_t exponent = 0;
  if (*p == 'e' || *p == 'E') {
    // An "e" without digits is not an exponent; the end test below refuses it.
    const char* q = p + 1;
    bool negativeExponent = false;
    if (*q == '+' || *q == '-') {
      negativeExponent = *q == '-';
      ++q;
    }
    if (IsDigit(*q)) {
      for (; IsDigit(*q); ++q) {
        if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
      }
      if (negativeExponent) exponent = -exponent;
      p = q;
    }
  }
  if (!IsWhitespaceOrEnd(*p)) return nullptr;

  // from_chars is independent of the C locale, which scripts may change; it
  // takes a "-" but no "+".
  float result = 0.0f;
  auto [end, error] =
      std::from_chars(negative ? mantissa - 1 : mantissa, p, result, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    result = OutOfRange(mantissa, mantissaEnd, exponent, negative);
  } else if (error != std::errc() || end != p) {
    return nullptr;
  }
  *value = result;
  return p;
}

size_t AnimationChannel::GetTypeSize(int32_t type) {
  switch (type) {
    case ChannelType_Bool:
      return 1;
    case ChannelType_Int:
    case ChannelType_Float:
      return 4;
    case ChannelType_Vector2:
      return 8;
    case ChannelType_Vector3:
      return 12;
    case ChannelType_Vector4:
    case ChannelType_Quaternion:
      return 16;
    case ChannelType_String:
      return kChannelValueSize;
    default:
      return 0;
  }
}

size_t AnimationChannel::GetSize() const { return GetTypeSize(type); }

void AnimationChannel::Set(const void* newValue) const {
  if (viaEntity) {
    PCHECK(entity);
    entity->SetChannel(value, newValue);
    return;
  }
  size_t size = GetSize();
  // A value may be set from itself (a channel read back into its own handle).
  if (value && size) memmove(value, newValue, size);
}

const char* AnimationChannel::ParseToStorage(const char* text, void* destination,
                                             bool withDefaults) const {
  if (!text) text = "";
  if (GetSize() == 0) {
    PLOG_ERROR("Invalid data type %d.", static_cast<int>(type));
    return nullptr;
  }

  if (text[0] == '$' && entity) {
    const char* nameStart = text + 1;
    const char* nameEnd = nameStart;
    while (!IsWhitespaceOrEnd(*nameEnd)) ++nameEnd;
    char name[256];
    CopyText(name, sizeof(name), nameStart, static_cast<size_t>(nameEnd - nameStart));
    AnimationChannel found = entity->FindChannel(name);
    if (!found.IsValid()) {
      PLOG_ERROR("Unknown channel '$%s' for entity '%s'.", name, entity->GetFullName().c_str());
      return nullptr;
    }
    if (!MayCopy(found.type, type)) {
      PLOG_ERROR("Channel '$%s' has type %s which is incompatible with target type %s.", name,
                 ChannelTypeName(found.type), ChannelTypeName(type));
      return nullptr;
    }
    size_t size = GetSize() < found.GetSize() ? GetSize() : found.GetSize();
    memmove(destination, found.value, size);
    return nameEnd;
  }

  switch (type) {
    case ChannelType_Bool:
    case ChannelType_Int: {
      int64_t number = 0;
      const char* end = ParseChannelInt(text, &number);
      if (!end) return nullptr;
      if (type == ChannelType_Bool) {
        *static_cast<uint8_t*>(destination) = static_cast<uint8_t>(number & 0xff);
      } else {
        int32_t low = static_cast<int32_t>(static_cast<uint32_t>(number));
        memcpy(destination, &low, sizeof(low));
      }
      return end;
    }
    case ChannelType_Float: {
      float number = 0.0f;
      const char* end = ParseChannelFloat(text, &number);
      if (!end) return nullptr;
      memcpy(destination, &number, sizeof(number));
      return end;
    }
    case ChannelType_Vector2:
    case ChannelType_Vector3:
    case ChannelType_Vector4:
    case ChannelType_Quaternion: {
      int count = type == ChannelType_Vector2 ? 2 : type == ChannelType_Vector3 ? 3 : 4;
      float components[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      const char* end = text;
      if (type == ChannelType_Quaternion && text[0] == '*') {
        // Axis and angle in degrees: all four are required.
        float axisAngle[4];
        if (ReadFloats(text + 1, 4, axisAngle, &end) != 4) return nullptr;
        Quaternion q = Quaternion::FromAxisAngle({axisAngle[0], axisAngle[1], axisAngle[2]},
                                                 axisAngle[3] * kDegreesToRadians);
        float xyzw[4] = {q.x, q.y, q.z, q.w};
        memcpy(destination, xyzw, sizeof(xyzw));
        return end;
      }
      float read[4];
      int got = ReadFloats(text, count, read, &end);
      if (got < count && !withDefaults) return nullptr;
      for (int i = 0; i < got; ++i) components[i] = read[i];
      memcpy(destination, components, sizeof(float) * count);
      return end;
    }
    case ChannelType_String: {
      CopyText(static_cast<char*>(destination), kChannelValueSize, text, kChannelValueSize - 1);
      return text + strlen(text);
    }
    default:
      PLOG_ERROR("Invalid data type %d.", static_cast<int>(type));
      return nullptr;
  }
}

const char* AnimationChannel::SetFromString(const char* text, bool withDefaults) const {
  alignas(16) uint8_t scratch[kChannelValueSize] = {};
  const char* end = ParseToStorage(text, scratch, withDefaults);
  if (end) Set(scratch);
  return end;
}

float AnimationChannel::Distance(const void* a, const void* b) const {
  if (!a || !b) return kNoDistance;
  switch (type) {
    case ChannelType_Bool: {
      int difference = *static_cast<const uint8_t*>(a) - *static_cast<const uint8_t*>(b);
      return static_cast<float>(difference < 0 ? -difference : difference);
    }
    case ChannelType_Int: {
      int32_t x, y;
      memcpy(&x, a, sizeof(x));
      memcpy(&y, b, sizeof(y));
      return static_cast<float>(std::fabs(static_cast<double>(x) - static_cast<double>(y)));
    }
    case ChannelType_Float:
    case ChannelType_Vector2:
    case ChannelType_Vector3:
    case ChannelType_Vector4: {
      int count = static_cast<int>(GetSize() / sizeof(float));
      float x[4], y[4];
      memcpy(x, a, sizeof(float) * count);
      memcpy(y, b, sizeof(float) * count);
      if (count == 1) return std::fabs(x[0] - y[0]);
      float sum = 0.0f;
      for (int i = 0; i < count; ++i) sum += (x[i] - y[i]) * (x[i] - y[i]);
      return std::sqrt(sum);
    }
    default:
      return kNoDistance;
  }
}

void AnimationChannel::PushToLua(lua_State* luaState, const void* source) const {
  if (!source) {
    lua_pushnil(luaState);
    return;
  }
  switch (type) {
    case ChannelType_Bool:
      lua_pushboolean(luaState, *static_cast<const uint8_t*>(source) != 0);
      break;
    case ChannelType_Int: {
      int32_t number;
      memcpy(&number, source, sizeof(number));
      lua_pushnumber(luaState, number);
      break;
    }
    case ChannelType_Float: {
      float number;
      memcpy(&number, source, sizeof(number));
      lua_pushnumber(luaState, number);
      break;
    }
    case ChannelType_Vector2:
    case ChannelType_Vector3:
    case ChannelType_Vector4:
    case ChannelType_Quaternion: {
      float components[4];
      int count = static_cast<int>(GetSize() / sizeof(float));
      memcpy(components, source, sizeof(float) * count);
      int pushed = type == ChannelType_Quaternion ? LuaPushQuaternion(luaState, components)
                                                  : LuaPushVector(luaState, count, components);
      // The constructor failed and logged: keep the stack balanced.
      if (pushed < 0) lua_pushnil(luaState);
      break;
    }
    case ChannelType_String: {
      const char* text = static_cast<const char*>(source);
      lua_pushlstring(luaState, text, strnlen(text, kChannelValueSize - 1));
      break;
    }
    default:
      lua_pushnil(luaState);
      break;
  }
}

void AnimationChannel::ReadFromLua(lua_State* luaState, int index, void* destination) const {
  switch (type) {
    case ChannelType_Bool:
      *static_cast<uint8_t*>(destination) = lua_toboolean(luaState, index) ? 1 : 0;
      break;
    case ChannelType_Int: {
      int32_t number = LuaNumberToInt(lua_tonumber(luaState, index));
      memcpy(destination, &number, sizeof(number));
      break;
    }
    case ChannelType_Float: {
      double number = lua_tonumber(luaState, index);
      // Out of the float range the conversion is undefined; saturate instead.
      float value = number > FLT_MAX    ? INFINITY
                    : number < -FLT_MAX ? -INFINITY
                                        : static_cast<float>(number);
      memcpy(destination, &value, sizeof(value));
      break;
    }
    case ChannelType_Vector2:
    case ChannelType_Vector3:
    case ChannelType_Vector4:
    case ChannelType_Quaternion: {
      float components[4];
      int count = static_cast<int>(GetSize() / sizeof(float));
      LuaReadVector(luaState, index, count, components);
      memcpy(destination, components, sizeof(float) * count);
      break;
    }
    case ChannelType_String: {
      char* text = static_cast<char*>(destination);
      text[0] = '\0';
      if (lua_type(luaState, index) == LUA_TSTRING) {
        size_t length = 0;
        const char* source = lua_tolstring(luaState, index, &length);
        if (length > kChannelValueSize - 1) length = kChannelValueSize - 1;
        memcpy(text, source, length);
        text[length] = '\0';
      }
      break;
    }
    default:
      break;
  }
}
