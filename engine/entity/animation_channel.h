// Animation channels: named, typed values of an entity that descriptions,
// messages, trigger actions, curves and scripts read and write without
// knowing the entity's class.
//
// Entity::FindChannel turns a name into a handle; the handle points at the
// value where it lives (a member of the entity or a user channel's buffer)
// and does not own it. It stays valid as long as its entity lives.
//
// Text forms (what descriptions and messages carry):
//   bool, int     a decimal integer; bool stores its lowest byte, so "1" and
//                 "0" are the values and "true" is refused
//   float         a decimal number: sign, digits with an optional point,
//                 optional exponent
//   vector2/3/4   up to 2, 3 or 4 such numbers separated by white space; with
//                 defaults, the components from the first missing or
//                 malformed one onward become (0, 0), (0, 0, 0), (0, 0, 0, 1)
//   quaternion    x y z w as a vector4, or "*" then axis x y z and an angle in
//                 degrees (all four required)
//   string        the text, cut to 63 bytes
// Every number must be followed by white space or the end of the text.
// "$name" copies the value of another channel of the same entity, when its
// type fits (see ParseToStorage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <lua.hpp>

class Entity;

// The numbers are stored in the handles.
enum ChannelType : int32_t {
  ChannelType_Invalid = 0,
  ChannelType_Bool = 1,        // 1 byte, 0 false, anything else true
  ChannelType_Int = 2,         // int32_t
  ChannelType_Float = 3,       // float
  ChannelType_Vector2 = 4,     // 2 floats
  ChannelType_Vector3 = 5,     // 3 floats
  ChannelType_Vector4 = 6,     // 4 floats
  ChannelType_Quaternion = 7,  // x, y, z, w
  ChannelType_String = 8,      // 64 bytes: text of at most 63 bytes and its NUL
};

// The largest value; every scratch buffer for channel values has this size.
inline constexpr size_t kChannelValueSize = 64;

// "bool", "int", ... matched exactly; ChannelType_Invalid for any other text.
ChannelType ParseChannelType(const char* name);
// The type's name; "invalid" for anything outside 1 to 8.
const char* ChannelTypeName(int32_t type);

// A small record passed by value. A failed lookup has no entity, no value and
// type 0, and every user treats it as a missing channel.
//
// A bool channel's storage is one byte that may hold any value (the text "2"
// stores 2); classes that expose flags as channels keep them in a uint8_t.
struct AnimationChannel {
  Entity* entity = nullptr;
  void* value = nullptr;
  ChannelType type = ChannelType_Invalid;
  // Writes go through Entity::SetChannel, which derives other state from the
  // value (rotation2d rebuilds the rotation).
  bool viaEntity = false;

  bool IsValid() const { return value != nullptr && type != ChannelType_Invalid; }

  // Bytes of the type; 0 for an invalid handle.
  size_t GetSize() const;
  static size_t GetTypeSize(int32_t type);

  // Stores GetSize() bytes from `newValue`, through the entity when asked.
  void Set(const void* newValue) const;

  // Parses a value of the handle's type from `text` into `destination` (at
  // least kChannelValueSize bytes, suitably aligned for floats). Returns the
  // first character after what was parsed, or null on failure; on failure
  // the destination is not written.
  const char* ParseToStorage(const char* text, void* destination, bool withDefaults) const;
  // ParseToStorage into scratch space, then Set when it succeeded.
  const char* SetFromString(const char* text, bool withDefaults) const;

  // How far apart two values of the handle's type are: absolute difference
  // or Euclidean distance; 3.4028235e38 for a missing value and for types
  // without a distance (quaternion, string).
  float Distance(const void* a, const void* b) const;

  // Pushes a value of the handle's type (vectors through the script's Vector
  // constructor; nil for an invalid handle). Always pushes exactly one value.
  void PushToLua(lua_State* luaState, const void* source) const;
  // Converts the Lua value at `index` to the handle's type: booleans by
  // truth, ints truncated toward zero, vectors from table elements 1 to n,
  // strings cut to 63 bytes ("" for anything that is not a string).
  void ReadFromLua(lua_State* luaState, int index, void* destination) const;
};

// Number readers of the channel text forms, shared with the loaders of the
// descriptions: leading white space is skipped and the number must be
// followed by white space or the end. Each returns the character after the
// number, or null (then `*value` is untouched).
const char* ParseChannelInt(const char* text, int64_t* value);
const char* ParseChannelFloat(const char* text, float* value);
