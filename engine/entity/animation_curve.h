// Animation curves: one channel driven through a list of keys.
//
// Each key holds a value of the channel's type, the time it lasts (given, or
// derived from a speed and the distance to the next value) and the easing of
// the move on to the next key. A curve is either advanced by frame time
// (Start, then Update each frame: the animation process and the duel screen)
// or sampled at an absolute time (Evaluate: particle animations). Owners
// retarget loaded curves by overwriting key values and durations.
//
// XML form: the element carries the attributes, its first child <keys> the
// keys as text.
//   channel              the channel name (required)
//   loop                 "true" or "1": after the last key comes key 0 again
//   constant_interval    every key lasts this many seconds (> 0)
//   constant_speed       every move runs at this speed (> 0), in channel
//                        distance per second
//   key_duration_mode    "interval" or "speed": each key carries its own
//                        duration or speed
//   interpolation        easing token for every key; "k": each key carries
//                        its own; default "n" for bool and int channels, "l"
//                        for all others
//   start_from_current   "true" or "1": the curve starts from the channel's
//                        present value (not with key_duration_mode)
// Exactly one of constant_interval, constant_speed and key_duration_mode.
// Keys text: entries separated by white space, each the value in the
// channel's text form (without defaults), then with key_duration_mode a
// number, then with interpolation "k" a token. A vector2 example with
// key_duration_mode "interval" and interpolation "k":
//   0 0 0.5 eo   100 0 0.25 l
// With start_from_current a mode written on a key describes the move into it.
//
// Easing tokens: n (none: hold the value), l (linear), and e (quadratic), x
// (exponential), c (elastic), b (bounce), s (sine), z (back), each in-out, or
// with a following i (in) or o (out). A token ends at white space or the end.
#pragma once

#include <cstdint>
#include <functional>
#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/entity/animation_channel.h"
#include "engine/support/lua_host.h"
#include "engine/support/xml.h"

class AnimationCurve : public LuaWrappable {
 public:
  // The easing from a key to the next, as stored in keys and seen by scripts.
  enum InterpMode : int32_t {
    InterpMode_None = 0,           // n
    InterpMode_Linear = 1,         // l
    InterpMode_QuadIn = 2,         // ei
    InterpMode_QuadOut = 3,        // eo
    InterpMode_QuadInOut = 4,      // e
    InterpMode_ExpoIn = 5,         // xi
    InterpMode_ExpoOut = 6,        // xo
    InterpMode_ExpoInOut = 7,      // x
    InterpMode_ElasticIn = 8,      // ci
    InterpMode_ElasticOut = 9,     // co
    InterpMode_ElasticInOut = 10,  // c
    InterpMode_BounceIn = 11,      // bi
    InterpMode_BounceOut = 12,     // bo
    InterpMode_BounceInOut = 13,   // b
    InterpMode_SineIn = 14,        // si
    InterpMode_SineOut = 15,       // so
    InterpMode_SineInOut = 16,     // s
    InterpMode_BackIn = 17,        // zi
    InterpMode_BackOut = 18,       // zo
    InterpMode_BackInOut = 19,     // z
    // Only as the curve's interpolation attribute: every key names its own.
    InterpMode_PerKey = 20,  // k
  };
  static constexpr int32_t kLastEasingMode = InterpMode_BackInOut;

  enum DurationMode : uint32_t {
    DurationMode_Interval = 0,  // durations are given
    DurationMode_Speed = 1,     // durations follow from speeds and distances
  };

  struct Key {
    // Seconds from this key to the next; -1 while durations come from speeds.
    float duration = 0.0f;
    // When the key begins: the sum of the earlier durations.
    float start = 0.0f;
    // Speed of the move into this key; -1 while durations are given.
    float speed = 0.0f;
    // Easing from this key to the next.
    int32_t interpMode = InterpMode_None;
  };

  // Maps a channel name of the XML to a handle. Entities answer with
  // Entity::FindChannel; particles with a field offset and no entity.
  using ChannelResolver = std::function<AnimationChannel(const char* name)>;

  AnimationCurve();
  ~AnimationCurve() override = default;

  // "pellux.Animation".
  const char* GetLuaClassName() const override;

  // Loads attributes and keys from `element`. Every failure logs an error
  // naming the channel and `ownerName`; the curve is then unusable.
  bool LoadFromXML(XMLNode* element, const char* ownerName, const ChannelResolver& resolver);

  // Restarts at key 0. With start_from_current the channel's present value
  // becomes key 0. Speed mode recomputes durations changed by SetKeyValue.
  // An interval curve writes its first value to the channel at once.
  void Start();
  // Advances and, while the curve runs, writes the current value to the
  // channel. True once the curve has ended (never for a looping curve).
  bool Update(float seconds);
  // Advances and computes the current value. False at the end of a curve
  // that does not loop; the last value is then written to the channel.
  bool Advance(float seconds);
  // Computes the value `seconds` after the start from the key start times
  // and writes it to the channel; free of the Start/Advance state.
  void Evaluate(float seconds);

  // Key indices count from 0; out of range they do nothing.
  void GetKeyValue(int index, void* destination) const;
  // In speed mode the durations are recomputed at the next Start.
  void SetKeyValue(int index, const void* source);
  // Takes effect for Advance at once; start times (Evaluate) stay.
  void SetKeyDuration(int index, float seconds);

  const std::string& GetChannelName() const { return m_channelName; }
  const AnimationChannel& GetChannel() const { return m_channel; }
  // Rebases the curve onto another value of the same type (a particle).
  void SetChannelValue(void* value) { m_channel.value = value; }
  int GetKeyCount() const { return static_cast<int>(m_keys.size()); }
  // `index` must be in range.
  const Key& GetKey(int index) const { return m_keys[index]; }
  const void* GetCurrentValue() const { return m_currentValue; }
  uint32_t GetDurationMode() const { return m_durationMode; }
  bool IsLooping() const { return m_loop; }
  bool IsStartFromCurrent() const { return m_startFromCurrent; }

  // The easing e(t) of `mode` for the fraction t in [0, 1]: 0 at the start,
  // 1 at the end. Mode 0 (and any mode outside 1-19) holds: 0 throughout.
  static float Ease(int32_t mode, float t);
  // a + (b - a) * e(t), for one value and for `count` components.
  static float Interpolate(int32_t mode, float a, float b, float t);
  static void Interpolate(int32_t mode, const float* a, const float* b, int count, float t,
                          float* out);
  // Reads an easing token at `text` (leading white space skipped). Returns
  // the character after it, or null when there is none.
  static const char* ParseInterpMode(const char* text, int32_t* mode);

  // Registers the script class "pellux.Animation" in a script state that can
  // receive curves (animation_curve_lua.cpp). Once per state; later calls do
  // nothing.
  static void RegisterLuaClass(lua_State* luaState);

 private:
  friend struct AnimationCurveLua;

  uint8_t* ValueAt(int index) { return m_values.data() + static_cast<size_t>(index) * m_valueSize; }
  const uint8_t* ValueAt(int index) const {
    return m_values.data() + static_cast<size_t>(index) * m_valueSize;
  }
  bool Load(XMLNode* element, const char* owner, const ChannelResolver& resolver);
  // The value between keys `from` and the next one (key 0 after the last).
  void Blend(int from, float t, void* out) const;
  void ComputeDurationsFromSpeeds();
  void ComputeStartTimes();
  void WriteCurrentValue() { m_channel.Set(m_currentValue); }

  AnimationChannel m_channel;
  std::string m_channelName;
  std::vector<Key> m_keys;
  // One value of m_valueSize bytes per key, in key order.
  std::vector<uint8_t> m_values;
  uint32_t m_valueSize = 0;
  uint32_t m_durationMode = DurationMode_Interval;
  // Key 0 is a placeholder filled from the channel at Start.
  bool m_startFromCurrent = false;
  bool m_loop = false;
  float m_elapsed = 0.0f;
  // The elapsed time at which the current key ends.
  float m_keyEnd = 0.0f;
  int32_t m_key = 0;
  alignas(16) uint8_t m_currentValue[kChannelValueSize] = {};
  // A key value changed in speed mode: durations follow at the next Start.
  bool m_durationsDirty = false;
};
