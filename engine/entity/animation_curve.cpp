#include "engine/entity/animation_curve.h"

#include <cmath>
#include <cstring>

#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/vector_math.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

float BounceOut(float t) {
  if (t < 0.36363637f) return 7.5625f * t * t;
  if (t < 0.72727275f) {
    t -= 0.54545456f;
    return 7.5625f * t * t + 0.75f;
  }
  if (t < 0.90909094f) {
    t -= 0.8181819f;
    return 7.5625f * t * t + 0.9375f;
  }
  t -= 0.9545455f;
  return 7.5625f * t * t + 0.984375f;
}

float BounceIn(float t) { return 1.0f - BounceOut(1.0f - t); }

// Phase shifts of the elastic curves: a quarter of their periods 0.35 and 0.3.
float ElasticInShift() { return std::asin(1.0f) * 0.055704232f; }
float ElasticOutShift() { return std::asin(1.0f) * 0.047746483f; }

// An easing fraction that left [0, 1] (a key retimed under a running curve,
// a key of infinite length) must not extrapolate: it stays at the nearer
// end, and a fraction that is not a number at the start.
float ClampFraction(float t) {
  if (!(t >= 0.0f)) return 0.0f;
  return t > 1.0f ? 1.0f : t;
}

// Truncation toward zero, saturated: overshooting easings may leave the int
// range, where the plain conversion is undefined.
int32_t TruncateToInt(float value) {
  if (!(value == value)) return 0;
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// A key that must move `distance` at `speed` takes this long. Two equal
// values need no time, whatever the speed says (0 / 0 would poison the
// curve with NaN).
float DurationFromSpeed(float distance, float speed) {
  if (distance == 0.0f) return 0.0f;
  return distance / speed;
}

}  // namespace

AnimationCurve::AnimationCurve() = default;

const char* AnimationCurve::GetLuaClassName() const { return "pellux.Animation"; }

// ---- Easing ---------------------------------------------------------------------------------

float AnimationCurve::Ease(int32_t mode, float t) {
  switch (mode) {
    case InterpMode_Linear:
      return t;
    case InterpMode_QuadIn:
      return t * t;
    case InterpMode_QuadOut:
      return -t * (t - 2.0f);
    case InterpMode_QuadInOut: {
      float u = 2.0f * t;
      if (u < 1.0f) return 0.5f * u * u;
      return -0.5f * ((u - 1.0f) * (u - 3.0f) - 1.0f);
    }
    case InterpMode_ExpoIn:
      return t <= 0.0f ? 0.0f : std::exp2(10.0f * (t - 1.0f));
    case InterpMode_ExpoOut:
      return t >= 1.0f ? 1.0f : 1.0f - std::exp2(-10.0f * t);
    case InterpMode_ExpoInOut: {
      if (t <= 0.0f || t >= 1.0f) return t;
      float w = 2.0f * t - 1.0f;
      if (2.0f * t < 1.0f) return 0.5f * std::exp2(10.0f * w);
      return 0.5f * (2.0f - std::exp2(-10.0f * w));
    }
    case InterpMode_ElasticIn: {
      if (t <= 0.0f || t >= 1.0f) return t;
      float w = t - 1.0f;
      return -(std::exp2(10.0f * w) * std::sin((w - ElasticInShift()) * kTwoPi / 0.35f));
    }
    case InterpMode_ElasticOut: {
      if (t <= 0.0f || t >= 1.0f) return t;
      // Time enters doubled: the curve has settled by the middle of the key.
      return std::exp2(-20.0f * t) * std::sin((2.0f * t - ElasticOutShift()) * kTwoPi / 0.3f) +
             1.0f;
    }
    case InterpMode_ElasticInOut: {
      if (t <= 0.0f || t >= 1.0f) return t;
      float w = 2.0f * t - 1.0f;
      float angle = (w - ElasticOutShift()) * kTwoPi / 0.3f;
      if (2.0f * t < 1.0f) return -0.5f * std::sin(angle) * std::exp2(10.0f * w);
      return 0.5f * std::sin(angle) * std::exp2(-10.0f * w) + 1.0f;
    }
    case InterpMode_BounceIn:
      return BounceIn(t);
    case InterpMode_BounceOut:
      return BounceOut(t);
    case InterpMode_BounceInOut:
      if (t < 0.5f) return 0.5f * BounceIn(2.0f * t);
      return 0.5f * BounceOut(2.0f * t - 1.0f) + 0.5f;
    case InterpMode_SineIn:
      return std::sin(t * kHalfPi - kHalfPi) + 1.0f;
    case InterpMode_SineOut:
      return std::sin(t * kHalfPi);
    case InterpMode_SineInOut:
      return 0.5f * (std::sin(t * kPi - kHalfPi) + 1.0f);
    case InterpMode_BackIn:
      return t * t * (2.70158f * t - 1.70158f);
    case InterpMode_BackOut: {
      float w = t - 1.0f;
      return w * w * (2.70158f * w + 1.70158f) + 1.0f;
    }
    case InterpMode_BackInOut: {
      float u = 2.0f * t;
      if (u < 1.0f) return 0.5f * u * u * (3.5949094f * u - 2.5949094f);
      float w = u - 2.0f;
      return 0.5f * (w * w * (3.5949094f * w + 2.5949094f) + 2.0f);
    }
    default:
      // None, and anything that is not an easing: the value holds.
      return 0.0f;
  }
}

float AnimationCurve::Interpolate(int32_t mode, float a, float b, float t) {
  if (mode == InterpMode_None) return a;
  return a + (b - a) * Ease(mode, t);
}

void AnimationCurve::Interpolate(int32_t mode, const float* a, const float* b, int count, float t,
                                 float* out) {
  if (mode == InterpMode_None) {
    for (int i = 0; i < count; ++i) out[i] = a[i];
    return;
  }
  float e = Ease(mode, t);
  for (int i = 0; i < count; ++i) out[i] = a[i] + (b[i] - a[i]) * e;
}

const char* AnimationCurve::ParseInterpMode(const char* text, int32_t* mode) {
  if (!text) return nullptr;
  const char* p = SkipWhitespace(text);
  // Family letter: its in, out and in-out modes; the single modes repeat.
  struct Family {
    char letter;
    int32_t in, out, inOut;
  };
  static const Family kFamilies[] = {
      {'n', InterpMode_None, InterpMode_None, InterpMode_None},
      {'l', InterpMode_Linear, InterpMode_Linear, InterpMode_Linear},
      {'k', InterpMode_PerKey, InterpMode_PerKey, InterpMode_PerKey},
      {'e', InterpMode_QuadIn, InterpMode_QuadOut, InterpMode_QuadInOut},
      {'x', InterpMode_ExpoIn, InterpMode_ExpoOut, InterpMode_ExpoInOut},
      {'c', InterpMode_ElasticIn, InterpMode_ElasticOut, InterpMode_ElasticInOut},
      {'b', InterpMode_BounceIn, InterpMode_BounceOut, InterpMode_BounceInOut},
      {'s', InterpMode_SineIn, InterpMode_SineOut, InterpMode_SineInOut},
      {'z', InterpMode_BackIn, InterpMode_BackOut, InterpMode_BackInOut},
  };
  for (size_t i = 0; i < sizeof(kFamilies) / sizeof(kFamilies[0]); ++i) {
    const Family& family = kFamilies[i];
    if (*p != family.letter) continue;
    ++p;
    int32_t found = family.inOut;
    // n, l and k take no direction (index < 3).
    if (i >= 3 && (*p == 'i' || *p == 'o')) {
      found = *p == 'i' ? family.in : family.out;
      ++p;
    }
    if (!IsWhitespaceOrEnd(*p)) return nullptr;
    *mode = found;
    return p;
  }
  return nullptr;
}

// ---- Loading --------------------------------------------------------------------------------

bool AnimationCurve::LoadFromXML(XMLNode* element, const char* ownerName,
                                 const ChannelResolver& resolver) {
  if (Load(element, ownerName ? ownerName : "", resolver)) return true;
  // A failed curve must not act on whatever it had resolved before failing.
  m_channel = {};
  m_keys.clear();
  m_values.clear();
  m_valueSize = 0;
  return false;
}

bool AnimationCurve::Load(XMLNode* element, const char* owner, const ChannelResolver& resolver) {
  m_channel = {};
  m_channelName.clear();
  m_keys.clear();
  m_values.clear();
  m_valueSize = 0;
  m_durationMode = DurationMode_Interval;
  m_startFromCurrent = false;
  m_loop = false;
  m_durationsDirty = false;
  m_elapsed = 0.0f;
  m_keyEnd = 0.0f;
  m_key = 0;
  memset(m_currentValue, 0, sizeof(m_currentValue));

  float interval = -1.0f;
  float speed = -1.0f;
  bool hasInterval = false, hasSpeed = false, hasKeyDurationMode = false;
  bool hasStartFromCurrent = false;
  int32_t curveMode = -1;  // unset

  // The channel name first, so that the messages below can name it whatever
  // the order of the attributes.
  if (element) {
    for (XMLAttr attribute : XMLAttributes(element)) {
      if (attribute.Is("channel")) m_channelName = attribute.value;
    }
  }
  const char* channelName = m_channelName.c_str();

  for (XMLAttr attribute : element ? XMLAttributes(element) : XMLAttributes()) {
    const char* value = attribute.value;
    if (attribute.Is("loop")) {
      m_loop = ParseFlag(value);
    } else if (attribute.Is("constant_interval")) {
      float number = 0.0f;
      if (!ParseChannelFloat(value, &number) || !(number > 0.0f)) {
        PLOG_ERROR("Invalid constant interval '%s' in '%s' animation for '%s'.", value, channelName,
                   owner);
        return false;
      }
      interval = number;
      m_durationMode = DurationMode_Interval;
      hasInterval = true;
    } else if (attribute.Is("constant_speed")) {
      float number = 0.0f;
      if (!ParseChannelFloat(value, &number) || !(number > 0.0f)) {
        PLOG_ERROR("Invalid constant speed '%s' in '%s' animation for '%s'.", value, channelName,
                   owner);
        return false;
      }
      speed = number;
      m_durationMode = DurationMode_Speed;
      hasSpeed = true;
    } else if (attribute.Is("key_duration_mode")) {
      if (strcmp(value, "speed") == 0) {
        m_durationMode = DurationMode_Speed;
      } else if (strcmp(value, "interval") == 0) {
        m_durationMode = DurationMode_Interval;
      } else {
        PLOG_ERROR("Invalid key duration mode '%s' in '%s' animation for '%s'.", value, channelName,
                   owner);
        return false;
      }
      hasKeyDurationMode = true;
    } else if (attribute.Is("interpolation")) {
      if (!ParseInterpMode(value, &curveMode)) {
        PLOG_ERROR("Invalid key interpolation mode '%s' in '%s' animation for '%s'.", value,
                   channelName, owner);
        return false;
      }
    } else if (attribute.Is("start_from_current")) {
      m_startFromCurrent = ParseFlag(value);
      hasStartFromCurrent = true;
    }
  }

  if (m_channelName.empty()) {
    PLOG_ERROR("No channel name specified in animation for '%s'.", owner);
    return false;
  }
  if (resolver) m_channel = resolver(channelName);
  if (!m_channel.value) {
    PLOG_ERROR("Cannot find channel '%s' requested in '%s'.", channelName, owner);
    return false;
  }
  m_valueSize = static_cast<uint32_t>(m_channel.GetSize());
  if (m_valueSize == 0) {
    PLOG_ERROR("Unsupported channel type %u for channel '%s' in '%s'.",
               static_cast<unsigned>(m_channel.type), channelName, owner);
    return false;
  }

  if (curveMode < 0) {
    bool steps = m_channel.type == ChannelType_Bool || m_channel.type == ChannelType_Int;
    curveMode = steps ? InterpMode_None : InterpMode_Linear;
  }

  if (int(hasInterval) + int(hasSpeed) + int(hasKeyDurationMode) != 1) {
    PLOG_ERROR("Invalid combination of key duration modes in '%s' animation for '%s'.", channelName,
               owner);
    return false;
  }
  if (hasKeyDurationMode && hasStartFromCurrent) {
    PLOG_ERROR(
        "Start from current does not work when durations are specified per key in '%s' "
        "animation for '%s'.",
        channelName, owner);
    return false;
  }

  m_keys.reserve(20);
  m_values.reserve(256);
  if (m_startFromCurrent) {
    m_keys.push_back({interval, 0.0f, speed, curveMode});
    m_values.resize(m_valueSize, 0);
  }

  XMLNode* keysNode = nullptr;
  for (XMLNode* child = element->first_node(); child; child = child->next_sibling()) {
    if (child->type() == rapidxml::node_element && XMLNodeNameIs(child, "keys")) {
      keysNode = child;
      break;
    }
  }
  if (!keysNode) {
    PLOG_ERROR("No <keys> child node in '%s' animation for '%s'.", channelName, owner);
    return false;
  }

  // Entries: value [duration or speed] [token], separated by white space.
  alignas(16) uint8_t scratch[kChannelValueSize];
  const char* p = SkipWhitespace(keysNode->value());
  while (*p) {
    unsigned index = static_cast<unsigned>(m_keys.size());
    const char* end = m_channel.ParseToStorage(p, scratch, false);
    if (!end) {
      PLOG_ERROR("Cannot read value for key %u in '%s' animation for '%s'.", index, channelName,
                 owner);
      return false;
    }
    p = end;
    Key key{interval, 0.0f, speed, curveMode};
    if (hasKeyDurationMode) {
      float number = 0.0f;
      end = ParseChannelFloat(p, &number);
      if (!end) {
        PLOG_ERROR("Cannot read duration for key %u in '%s' animation for '%s'.", index,
                   channelName, owner);
        return false;
      }
      p = end;
      if (m_durationMode == DurationMode_Speed) {
        key.speed = number;
        key.duration = -1.0f;
      } else {
        key.duration = number;
        key.speed = -1.0f;
      }
    }
    if (curveMode == InterpMode_PerKey) {
      int32_t mode = InterpMode_None;
      end = ParseInterpMode(p, &mode);
      if (!end || mode == InterpMode_PerKey) {
        PLOG_ERROR("Cannot read interpolation mode for key %u in '%s' animation for '%s'.", index,
                   channelName, owner);
        return false;
      }
      p = end;
      key.interpMode = mode;
    }
    m_keys.push_back(key);
    m_values.insert(m_values.end(), scratch, scratch + m_valueSize);
    p = SkipWhitespace(p);
  }

  if (m_keys.size() < (m_startFromCurrent ? 2u : 1u)) {
    PLOG_ERROR("No keys in '%s' animation for '%s'.", channelName, owner);
    return false;
  }
  if (m_startFromCurrent) {
    // A mode written on a key describes the move into it.
    for (size_t i = 0; i + 1 < m_keys.size(); ++i) m_keys[i].interpMode = m_keys[i + 1].interpMode;
  }
  if (!hasKeyDurationMode && !m_loop) m_keys.back().duration = 0.0f;
  if (m_durationMode == DurationMode_Speed) ComputeDurationsFromSpeeds();
  ComputeStartTimes();
  return true;
}

void AnimationCurve::ComputeDurationsFromSpeeds() {
  int count = GetKeyCount();
  if (count > 0) {
    // With start from current, key 0's move is known only at Start.
    for (int i = m_startFromCurrent ? 1 : 0; i + 1 < count; ++i) {
      float distance = m_channel.Distance(ValueAt(i), ValueAt(i + 1));
      m_keys[i].duration = DurationFromSpeed(distance, m_keys[i + 1].speed);
    }
    Key& last = m_keys[count - 1];
    last.duration =
        m_loop ? DurationFromSpeed(m_channel.Distance(ValueAt(count - 1), ValueAt(0)), last.speed)
               : 0.0f;
  }
  m_durationsDirty = false;
}

void AnimationCurve::ComputeStartTimes() {
  float start = 0.0f;
  for (Key& key : m_keys) {
    key.start = start;
    start += key.duration;
  }
}

// ---- Running --------------------------------------------------------------------------------

void AnimationCurve::Start() {
  if (!m_channel.value) return;
  m_elapsed = 0.0f;
  m_key = 0;
  m_keyEnd = 0.0f;
  int count = GetKeyCount();
  // Scripts may have removed every key.
  if (count == 0) return;
  if (m_startFromCurrent) {
    memcpy(ValueAt(0), m_channel.value, m_valueSize);
    if (m_durationMode == DurationMode_Speed && count > 1) {
      m_keys[0].duration =
          DurationFromSpeed(m_channel.Distance(ValueAt(0), ValueAt(1)), m_keys[1].speed);
    }
  }
  if (m_durationMode == DurationMode_Speed && m_durationsDirty) {
    ComputeDurationsFromSpeeds();
    ComputeStartTimes();
  }
  m_keyEnd = m_keys[0].duration;
  memcpy(m_currentValue, ValueAt(0), m_valueSize);
  if (m_durationMode == DurationMode_Interval) WriteCurrentValue();
}

bool AnimationCurve::Advance(float seconds) {
  int count = GetKeyCount();
  if (count == 0 || !m_channel.value) {
    // Nothing to animate: an unloaded curve, or all keys removed by a script.
    m_key = count;
    return false;
  }
  m_elapsed += seconds;
  bool ended = m_key < 0 || m_key >= count;
  bool wrapped = false;
  float endAtWrap = 0.0f;
  // Zero-length keys are passed over here.
  while (!ended && m_elapsed >= m_keyEnd) {
    if (++m_key >= count) {
      if (!m_loop) {
        ended = true;
        break;
      }
      m_key = 0;
      // A pass over all keys that gains no time would spin here for ever: such
      // a looping curve counts as ended.
      if (wrapped && !(m_keyEnd > endAtWrap)) {
        ended = true;
        break;
      }
      wrapped = true;
      endAtWrap = m_keyEnd;
    }
    m_keyEnd += m_keys[m_key].duration;
  }

  if (ended) {
    m_key = count;
    memcpy(m_currentValue, ValueAt(count - 1), m_valueSize);
    WriteCurrentValue();
    return false;
  }

  const Key& key = m_keys[m_key];
  if (key.interpMode != InterpMode_None && (m_key != count - 1 || m_loop)) {
    Blend(m_key, 1.0f - (m_keyEnd - m_elapsed) / key.duration, m_currentValue);
  } else {
    memcpy(m_currentValue, ValueAt(m_key), m_valueSize);
  }
  return true;
}

bool AnimationCurve::Update(float seconds) {
  if (!Advance(seconds)) return true;
  WriteCurrentValue();
  return false;
}

void AnimationCurve::Evaluate(float seconds) {
  int count = GetKeyCount();
  if (count == 0 || !m_channel.value) return;
  int last = count - 1;
  float t = seconds;
  bool atLast = false;
  if (!m_loop) {
    atLast = t >= m_keys[last].start;
  } else {
    float period = m_keys[last].start + m_keys[last].duration;
    if (!(period > 0.0f)) {
      // Keys that take no time have nothing to cycle through: the curve rests
      // on its last value, as Advance ends it there.
      atLast = true;
    } else {
      t = std::fmod(t, period);
      if (t < 0.0f) t += period;
    }
  }

  if (atLast) {
    memcpy(m_currentValue, ValueAt(last), m_valueSize);
  } else {
    // The last key whose start is below t; key 0 for t at or below 0.
    int k = 0;
    for (int i = last; i > 0; --i) {
      if (m_keys[i].start < t) {
        k = i;
        break;
      }
    }
    const Key& key = m_keys[k];
    if (key.interpMode == InterpMode_None) {
      memcpy(m_currentValue, ValueAt(k), m_valueSize);
    } else {
      Blend(k, (t - key.start) / key.duration, m_currentValue);
    }
  }
  WriteCurrentValue();
}

void AnimationCurve::Blend(int from, float t, void* out) const {
  int count = GetKeyCount();
  const uint8_t* a = ValueAt(from);
  const uint8_t* b = ValueAt((from + 1) % count);
  int32_t mode = m_keys[from].interpMode;
  t = ClampFraction(t);
  switch (m_channel.type) {
    case ChannelType_Int: {
      int32_t x, y;
      memcpy(&x, a, sizeof(x));
      memcpy(&y, b, sizeof(y));
      int32_t result =
          TruncateToInt(Interpolate(mode, static_cast<float>(x), static_cast<float>(y), t));
      memcpy(out, &result, sizeof(result));
      break;
    }
    case ChannelType_Float:
    case ChannelType_Vector2:
    case ChannelType_Vector3:
    case ChannelType_Vector4:
    case ChannelType_Quaternion: {
      int components = static_cast<int>(m_valueSize / sizeof(float));
      float x[4], y[4], result[4];
      memcpy(x, a, m_valueSize);
      memcpy(y, b, m_valueSize);
      Interpolate(mode, x, y, components, t, result);
      if (m_channel.type == ChannelType_Quaternion) {
        Quaternion q{result[0], result[1], result[2], result[3]};
        float length = q.Length();
        if (length > 0.0f && std::isfinite(length)) {
          q.Normalize();
          result[0] = q.x, result[1] = q.y, result[2] = q.z, result[3] = q.w;
        } else {
          // Opposite keys of one rotation pass through zero halfway: there
          // is no direction to normalise, and the key's own rotation is the
          // same one.
          memcpy(result, x, sizeof(result));
        }
      }
      memcpy(out, result, m_valueSize);
      break;
    }
    default:
      // Bool and string values do not blend.
      memcpy(out, a, m_valueSize);
      break;
  }
}

// ---- Retargeting ----------------------------------------------------------------------------

void AnimationCurve::GetKeyValue(int index, void* destination) const {
  if (index < 0 || index >= GetKeyCount()) return;
  memcpy(destination, ValueAt(index), m_valueSize);
}

void AnimationCurve::SetKeyValue(int index, const void* source) {
  if (index < 0 || index >= GetKeyCount()) return;
  memcpy(ValueAt(index), source, m_valueSize);
  if (m_durationMode == DurationMode_Speed) m_durationsDirty = true;
}

void AnimationCurve::SetKeyDuration(int index, float seconds) {
  if (index < 0 || index >= GetKeyCount()) return;
  m_keys[index].duration = seconds;
}
