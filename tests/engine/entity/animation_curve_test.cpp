/*
 * Checks AnimationCurve from the easing formulas up to its Lua interface. The easing tests call
 * the static functions directly. The curve tests load a small XML text, whose channel name is
 * resolved to the address of a plain variable, then step the curve and read the result from that
 * variable. Start has to come before Update there, while Evaluate samples a loaded curve without
 * it. The script tests reuse the same fixture and curve object, so they can change keys from Lua
 * and check the effect from C++.
 */
#include "engine/entity/animation_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <lua.hpp>
#include <string>
#include <vector>

#include "engine/entity/entity.h"
#include "engine/support/lua_host.h"
#include "engine/support/vector_math.h"
#include "engine/support/xml.h"
#include "tests/engine/support/lua_test_helpers.h"
#include "tests/support/log_tail.h"

namespace {

using Mode = AnimationCurve::InterpMode;

// ---- Easing ---------------------------------------------------------------------------------

struct EasePoint {
  int mode;
  double t;
  // Kept in double, so the reference value is more exact than the float result it is compared
  // with.
  double expected;
};

// Expected values come from the closed forms of each easing, worked by hand
// in double precision rather than from the code's own expressions.
TEST(EasingTest, EndsAndKnownPoints) {
  // The in and out elastic curves use different periods. The in-out rows below use the period 0.3
  // and its shift as well, so they cannot be derived from the in curve.
  const double pi = 3.14159265358979323846;
  const double elasticInShift = 0.35 / 4;  // a quarter of the period 0.35
  const double elasticOutShift = 0.3 / 4;  // a quarter of the period 0.3
  // Many rows can be checked against each other. BounceOut at 0.5 is 0.765625, so BounceIn at 0.5
  // is 1 - 0.765625 = 0.234375, and BounceInOut at 0.25 is half of that. The back family breaks
  // this pattern: its in-out form has the larger constant 2.5949094, so it is not a halved BackIn.
  const EasePoint points[] = {
      {Mode::InterpMode_None, 0.0, 0.0},
      {Mode::InterpMode_None, 0.5, 0.0},
      {Mode::InterpMode_None, 1.0, 0.0},
      {Mode::InterpMode_Linear, 0.3, 0.3},
      {Mode::InterpMode_QuadIn, 0.5, 0.25},
      {Mode::InterpMode_QuadOut, 0.5, 0.75},
      {Mode::InterpMode_QuadInOut, 0.25, 0.125},
      {Mode::InterpMode_QuadInOut, 0.5, 0.5},
      {Mode::InterpMode_QuadInOut, 0.75, 0.875},
      {Mode::InterpMode_ExpoIn, 0.5, 1.0 / 32},
      {Mode::InterpMode_ExpoOut, 0.5, 31.0 / 32},
      {Mode::InterpMode_ExpoInOut, 0.25, 1.0 / 64},
      {Mode::InterpMode_ExpoInOut, 0.5, 0.5},
      {Mode::InterpMode_ElasticIn, 0.5,
       -std::pow(2.0, -5.0) * std::sin((-0.5 - elasticInShift) * 2 * pi / 0.35)},
      {Mode::InterpMode_ElasticOut, 0.25,
       std::pow(2.0, -5.0) * std::sin((0.5 - elasticOutShift) * 2 * pi / 0.3) + 1},
      {Mode::InterpMode_ElasticInOut, 0.5, 0.5},
      {Mode::InterpMode_ElasticInOut, 0.25,
       -0.5 * std::sin((-0.5 - elasticOutShift) * 2 * pi / 0.3) * std::pow(2.0, -5.0)},
      {Mode::InterpMode_BounceOut, 0.2, 7.5625 * 0.04},
      {Mode::InterpMode_BounceOut, 0.5, 0.765625},
      {Mode::InterpMode_BounceOut, 0.8, 7.5625 * std::pow(0.8 - 9.0 / 11, 2) + 0.9375},
      {Mode::InterpMode_BounceOut, 0.95, 7.5625 * std::pow(0.95 - 10.5 / 11, 2) + 0.984375},
      {Mode::InterpMode_BounceIn, 0.5, 0.234375},
      {Mode::InterpMode_BounceInOut, 0.5, 0.5},
      {Mode::InterpMode_BounceInOut, 0.25, 0.5 * (1 - 0.765625)},
      {Mode::InterpMode_SineIn, 0.5, 1 - std::cos(pi / 4)},
      {Mode::InterpMode_SineOut, 0.5, std::sin(pi / 4)},
      {Mode::InterpMode_SineInOut, 0.25, (1 - std::cos(pi / 4)) / 2},
      {Mode::InterpMode_SineInOut, 0.5, 0.5},
      {Mode::InterpMode_BackIn, 0.5, 0.25 * (2.70158 * 0.5 - 1.70158)},
      {Mode::InterpMode_BackOut, 0.5, 1 - 0.25 * (2.70158 * 0.5 - 1.70158)},
      {Mode::InterpMode_BackInOut, 0.25, 0.5 * 0.25 * (3.5949094 * 0.5 - 2.5949094)},
      {Mode::InterpMode_BackInOut, 0.5, 0.5},
  };
  for (const EasePoint& point : points) {
    // The time is narrowed to float before the call, and values such as 0.3 or 0.95 have no exact
    // float form. The tolerance of 2e-6 leaves room for that rounding and for the float arithmetic
    // behind it.
    EXPECT_NEAR(AnimationCurve::Ease(point.mode, static_cast<float>(point.t)), point.expected, 2e-6)
        << "mode " << point.mode << " at " << point.t;
  }
  // Every easing starts at 0 and arrives at 1.
  for (int mode = Mode::InterpMode_Linear; mode <= AnimationCurve::kLastEasingMode; ++mode) {
    // InterpMode_None is left out of this loop because it stays at 0 even at time 1, as the table
    // above expects. The upper bound is kLastEasingMode, so an easing added below that limit is
    // covered without a change here.
    EXPECT_NEAR(AnimationCurve::Ease(mode, 0.0f), 0.0, 1e-6) << "mode " << mode;
    EXPECT_NEAR(AnimationCurve::Ease(mode, 1.0f), 1.0, 1e-6) << "mode " << mode;
  }
}

// The families are tied together: out is in mirrored, and in-out is
// point-symmetric about its middle.
TEST(EasingTest, InOutAndInOutRelations) {
  // The elastic modes are missing from this table on purpose: in and out have the periods 0.35 and
  // 0.3, so out is not in mirrored. Their in-out form is still symmetric and gets its own loop
  // further down.
  struct Family {
    int in, out, inOut;
  };
  const Family families[] = {
      {Mode::InterpMode_QuadIn, Mode::InterpMode_QuadOut, Mode::InterpMode_QuadInOut},
      {Mode::InterpMode_ExpoIn, Mode::InterpMode_ExpoOut, Mode::InterpMode_ExpoInOut},
      {Mode::InterpMode_BounceIn, Mode::InterpMode_BounceOut, Mode::InterpMode_BounceInOut},
      {Mode::InterpMode_SineIn, Mode::InterpMode_SineOut, Mode::InterpMode_SineInOut},
      {Mode::InterpMode_BackIn, Mode::InterpMode_BackOut, Mode::InterpMode_BackInOut},
  };
  for (const Family& f : families) {
    // Sixteenths are exact in float, and so is 1 - t, which means a difference comes from the
    // easing and not from the sample points. The ends 0 and 1 are left to the test above. At i = 8
    // both in-out terms are the same call, so it must return one half.
    for (int i = 1; i < 16; ++i) {
      float t = i / 16.0f;
      EXPECT_NEAR(AnimationCurve::Ease(f.out, t), 1 - AnimationCurve::Ease(f.in, 1 - t), 1e-5)
          << "mode " << f.out << " at " << t;
      EXPECT_NEAR(AnimationCurve::Ease(f.inOut, t) + AnimationCurve::Ease(f.inOut, 1 - t), 1.0,
                  1e-5)
          << "mode " << f.inOut << " at " << t;
    }
  }
  for (int i = 1; i < 16; ++i) {
    float t = i / 16.0f;
    float elastic = AnimationCurve::Ease(Mode::InterpMode_ElasticInOut, t) +
                    AnimationCurve::Ease(Mode::InterpMode_ElasticInOut, 1 - t);
    EXPECT_NEAR(elastic, 1.0, 1e-5) << t;
  }
}

TEST(EasingTest, ElasticOutHasSettledByTheMiddle) {
  for (int i = 0; i <= 16; ++i) {
    // Covers 0.5 to 1.0 with both ends included, in steps of 1/32.
    float t = 0.5f + i / 32.0f;
    EXPECT_LE(std::fabs(AnimationCurve::Ease(Mode::InterpMode_ElasticOut, t) - 1.0f),
              std::pow(2.0f, -10.0f))
        << t;
  }
  // Before the middle it still overshoots visibly.
  EXPECT_GT(AnimationCurve::Ease(Mode::InterpMode_ElasticOut, 0.1f), 1.1f);
}

TEST(EasingTest, InterpolateBlendsBetweenValues) {
  // QuadOut at 0.5 is 0.75, so the result is 10 + 10 * 0.75 = 17.5.
  EXPECT_FLOAT_EQ(AnimationCurve::Interpolate(Mode::InterpMode_QuadOut, 10, 20, 0.5f), 17.5f);
  // Without an easing the blend factor stays 0, so the first value holds until the next key takes
  // over.
  EXPECT_FLOAT_EQ(AnimationCurve::Interpolate(Mode::InterpMode_None, 10, 20, 0.9f), 10.0f);
  const float a[3] = {0, 10, -4}, b[3] = {4, 20, 4};
  float out[3];
  // The array form applies one factor to all components. QuadIn at 0.5 is 0.25, which gives 0 + 4
  // * 0.25 = 1, 10 + 10 * 0.25 = 12.5 and -4 + 8 * 0.25 = -2.
  AnimationCurve::Interpolate(Mode::InterpMode_QuadIn, a, b, 3, 0.5f, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 12.5f);
  EXPECT_FLOAT_EQ(out[2], -2.0f);
}

TEST(EasingTest, Tokens) {
  // The modes are written as plain numbers, so renumbering the enum fails here. Scripts depend on
  // these numbers too, since they read and write interpMode as an integer.
  const struct {
    const char* token;
    int mode;
  } tokens[] = {{"n", 0},   {"l", 1},   {"ei", 2}, {"eo", 3},  {"e", 4},   {"xi", 5},  {"xo", 6},
                {"x", 7},   {"ci", 8},  {"co", 9}, {"c", 10},  {"bi", 11}, {"bo", 12}, {"b", 13},
                {"si", 14}, {"so", 15}, {"s", 16}, {"zi", 17}, {"zo", 18}, {"z", 19},  {"k", 20}};
  for (const auto& entry : tokens) {
    // Starts at a value that is no mode, so a parse that succeeds without storing anything is
    // noticed.
    int32_t mode = -1;
    const char* end = AnimationCurve::ParseInterpMode(entry.token, &mode);
    ASSERT_NE(end, nullptr) << entry.token;
    EXPECT_EQ(*end, '\0') << entry.token;
    EXPECT_EQ(mode, entry.mode) << entry.token;
  }
  int32_t mode = -1;
  const char* text = "eo 100";
  // A space ends a token, and the returned pointer stands on that space. A caller can therefore go
  // on reading the next number of a key list from there.
  EXPECT_EQ(AnimationCurve::ParseInterpMode(text, &mode), text + 2);
  EXPECT_EQ(mode, Mode::InterpMode_QuadOut);
  // The token has to match as a whole and in lower case. The modes n, l and k take no i or o
  // suffix, and a comma does not end a token.
  for (const char* bad : {"", "q", "li", "ni", "ki", "eio", "eo,", "E", "linear", "1"}) {
    mode = -1;
    EXPECT_EQ(AnimationCurve::ParseInterpMode(bad, &mode), nullptr) << bad;
    // A failed parse must leave the caller's mode as it was.
    EXPECT_EQ(mode, -1) << bad;
  }
}

// ---- Curves over local values ---------------------------------------------------------------

// Channels over plain storage, named by their types, without an entity.
class CurveTest : public ::testing::Test {
 protected:
  // Turns a channel name into a channel that points at a fixture member, with no entity behind it.
  // A curve loaded through it writes into those members, so it must not be run after the fixture
  // is gone.
  AnimationChannel Resolve(const char* name) {
    struct Named {
      const char* name;
      ChannelType type;
      void* value;
    };
    // The entry "bad" has a usable address but an invalid type, so a load that uses it can fail
    // over the type alone. The string entry needs no address operator because the array already
    // decays to a pointer.
    const Named channels[] = {
        {"b", ChannelType_Bool, &b},       {"i", ChannelType_Int, &i},
        {"f", ChannelType_Float, &f},      {"v2", ChannelType_Vector2, &v2},
        {"v3", ChannelType_Vector3, &v3},  {"v4", ChannelType_Vector4, &v4},
        {"q", ChannelType_Quaternion, &q}, {"s", ChannelType_String, s},
        {"bad", ChannelType_Invalid, &f},
    };
    for (const Named& channel : channels) {
      if (strcmp(name, channel.name) == 0) return {nullptr, channel.value, channel.type, false};
    }
    // An empty channel is how an unknown name is reported; the loader turns it into its "Cannot
    // find channel" error.
    return {};
  }

  // Loads a curve from `xml`, owned by "owner".
  bool Load(const std::string& xml) {
    // The document lives only for this call, yet the tests run the curve afterwards. Loading must
    // therefore leave nothing in the curve that points into the XML.
    XML document;
    if (!document.Parse(xml.c_str())) return false;
    // Several tests call this more than once on the same curve, so a load also has to replace the
    // keys and settings of the one before.
    return curve.LoadFromXML(document.GetRoot(), "owner",
                             [this](const char* name) { return Resolve(name); });
  }

  // Runs Update in steps of `dt` for `seconds`; the result of the last step.
  bool Run(float seconds, float dt = 0.05f) {
    bool ended = false;
    // Rounded rather than cut off, because a float quotient such as 1.5 / 0.05 can land just below
    // 30 and a plain cast would then lose a step.
    int steps = static_cast<int>(std::lround(seconds / dt));
    for (int n = 0; n < steps; ++n) ended = curve.Update(dt);
    return ended;
  }

  AnimationCurve curve;
  uint8_t b = 0;
  int32_t i = 0;
  float f = 0;
  Vector2 v2;
  Vector3 v3;
  Vector4 v4;
  Quaternion q;
  // As large as the biggest channel value, so a string written by the curve has its full room.
  char s[kChannelValueSize] = {};
};

TEST_F(CurveTest, IntervalCurveRunsToItsLastKey) {
  ASSERT_TRUE(Load(R"(<a channel="f" constant_interval="0.5"><keys>0 10</keys></a>)"));
  curve.Start();
  // A quarter second is half of the 0.5 s interval, so the value is 5. Update returns true from
  // the step that reaches the last key, and goes on returning true while the value stays at 10.
  EXPECT_FALSE(curve.Update(0.25f));
  EXPECT_FLOAT_EQ(f, 5.0f);
  EXPECT_TRUE(curve.Update(0.25f));
  EXPECT_FLOAT_EQ(f, 10.0f);
  EXPECT_TRUE(curve.Update(1.0f));
  EXPECT_FLOAT_EQ(f, 10.0f);
  // The last key lasts no time when the curve does not loop.
  EXPECT_EQ(curve.GetKey(1).duration, 0.0f);
}

TEST_F(CurveTest, StartWritesTheFirstValueOfAnIntervalCurve) {
  f = 99;
  ASSERT_TRUE(Load(R"(<a channel="f" constant_interval="1"><keys>3 4</keys></a>)"));
  curve.Start();
  EXPECT_FLOAT_EQ(f, 3.0f);

  // A speed curve leaves the channel alone until its first step.
  f = 99;
  // The variable is set to 99 again first, so an unwanted write by Start would show. At speed 1
  // the first half second moves the value by 0.5, from 3 to 3.5.
  ASSERT_TRUE(Load(R"(<a channel="f" constant_speed="1"><keys>3 4</keys></a>)"));
  curve.Start();
  EXPECT_FLOAT_EQ(f, 99.0f);
  curve.Update(0.5f);
  EXPECT_FLOAT_EQ(f, 3.5f);
}

TEST_F(CurveTest, LoopingCurveReturnsToTheFirstKey) {
  // Two keys of 0.5 s each make a loop of 1 s: up from 0 to 10, then back down to 0. The step to
  // 0.75 s lands halfway down.
  ASSERT_TRUE(Load(R"(<a channel="f" constant_interval="0.5" loop="1"><keys>0 10</keys></a>)"));
  curve.Start();
  EXPECT_FALSE(curve.Update(0.75f));
  EXPECT_FLOAT_EQ(f, 5.0f);  // on the way back from 10 to 0
  EXPECT_FALSE(curve.Update(0.5f));
  EXPECT_NEAR(f, 5.0f, 1e-4);  // 1.25 s: on the way up again
  // Ten more rounds of the loop must not report an end.
  EXPECT_FALSE(Run(10.0f));
  // Here the last key keeps its duration, since it is the time of the way back to key 0.
  EXPECT_EQ(curve.GetKey(1).duration, 0.5f);
}

TEST_F(CurveTest, SpeedCurveTakesItsDurationFromTheDistance) {
  ASSERT_TRUE(Load(R"(<a channel="v2" constant_speed="100"><keys>0 0 30 40</keys></a>)"));
  // The distance is that of the whole vector and not of one component: from (0, 0) to (30, 40) it
  // is 50, and 50 / 100 gives 0.5 s. Both components then arrive together.
  EXPECT_FLOAT_EQ(curve.GetKey(0).duration, 0.5f);
  EXPECT_EQ(curve.GetKey(0).speed, 100.0f);
  curve.Start();
  EXPECT_FALSE(curve.Update(0.25f));
  EXPECT_FLOAT_EQ(v2.x, 15.0f);
  EXPECT_FLOAT_EQ(v2.y, 20.0f);
  EXPECT_TRUE(curve.Update(0.25f));
  EXPECT_FLOAT_EQ(v2.x, 30.0f);
  EXPECT_FLOAT_EQ(v2.y, 40.0f);
}

TEST_F(CurveTest, PerKeySpeedsAndDurations) {
  // Each duration is the distance to the next value over the next key's
  // speed; a looping curve's last key goes back to key 0 at its own speed.
  ASSERT_TRUE(Load(R"(<a channel="f" key_duration_mode="speed" loop="true">
                        <keys>0 1  10 5  20 2</keys></a>)"));
  // Worked through: 10 / 5 = 2, 10 / 2 = 5, and 20 / 2 = 10 for the way back from 20 to 0. The
  // speed 1 of key 0 takes no part in these durations. The starts are the running sums 0, 2 and 7.
  const float durations[] = {2, 5, 10}, starts[] = {0, 2, 7}, speeds[] = {1, 5, 2};
  ASSERT_EQ(curve.GetKeyCount(), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(curve.GetKey(k).duration, durations[k]) << k;
    EXPECT_FLOAT_EQ(curve.GetKey(k).start, starts[k]) << k;
    EXPECT_FLOAT_EQ(curve.GetKey(k).speed, speeds[k]) << k;
  }

  // Given durations: the last key's duration holds the last value.
  ASSERT_TRUE(Load(R"(<a channel="f" key_duration_mode="interval"><keys>0 1 10 2</keys></a>)"));
  // A speed of -1 marks a key whose duration was given directly.
  EXPECT_EQ(curve.GetKey(0).speed, -1.0f);
  curve.Start();
  // The move takes 1 s and the last value is then held for 2 s, so at 1.5 s the value has arrived
  // but the curve still runs. The next 1.6 s go to 3.1 s, a little past the end at 3 s, so that
  // rounding in the many small steps cannot matter.
  EXPECT_FALSE(Run(1.5f));
  EXPECT_FLOAT_EQ(f, 10.0f);
  EXPECT_TRUE(Run(1.6f));
}

TEST_F(CurveTest, ZeroLengthKeysArePassedOver) {
  // The middle key lasts 0 s. The first move goes to 5 and is at 2.5 after half a second. At 1.5 s
  // the curve must have stepped over the empty key, without dividing by its length, and be holding
  // 10.
  ASSERT_TRUE(Load(R"(<a channel="f" key_duration_mode="interval"><keys>0 1 5 0 10 1</keys></a>)"));
  curve.Start();
  curve.Update(0.5f);
  EXPECT_FLOAT_EQ(f, 2.5f);
  curve.Update(1.0f);
  EXPECT_FLOAT_EQ(f, 10.0f);
}

TEST_F(CurveTest, IntStepsUnlessEasedAndTruncatesTowardZero) {
  ASSERT_TRUE(
      Load(R"(<a channel="i" constant_interval="1" interpolation="l"><keys>0 3</keys></a>)"));
  curve.Start();
  curve.Update(0.5f);
  EXPECT_EQ(i, 1);  // 1.5

  ASSERT_TRUE(
      Load(R"(<a channel="i" constant_interval="1" interpolation="l"><keys>0 -3</keys></a>)"));
  curve.Start();
  curve.Update(0.5f);
  EXPECT_EQ(i, -1);  // -1.5

  ASSERT_TRUE(Load(R"(<a channel="i" constant_interval="1"><keys>0 3</keys></a>)"));
  // An int channel without an interpolation attribute steps from key to key, while the float
  // channels in the other tests blend linearly by default.
  EXPECT_EQ(curve.GetKey(0).interpMode, Mode::InterpMode_None);
  curve.Start();
  curve.Update(0.95f);
  EXPECT_EQ(i, 0);
  curve.Update(0.1f);
  EXPECT_EQ(i, 3);
}

TEST_F(CurveTest, BoolAndStringValuesDoNotBlend) {
  ASSERT_TRUE(
      Load(R"(<a channel="b" constant_interval="1" interpolation="l"><keys>0 1</keys></a>)"));
  // The mode is accepted and kept in the key, but it has no effect on the value: the bool stays 0
  // at 0.9 s and switches once the second key is reached.
  EXPECT_EQ(curve.GetKey(0).interpMode, Mode::InterpMode_Linear);
  curve.Start();
  curve.Update(0.9f);
  EXPECT_EQ(b, 0);
  curve.Update(0.2f);
  EXPECT_EQ(b, 1);

  // A string value takes the whole text: one key.
  ASSERT_TRUE(Load(R"(<a channel="s" constant_interval="1"><keys>  hello world</keys></a>)"));
  // The spaces before the text are dropped, while the one between the words belongs to the value
  // and does not start a second key.
  ASSERT_EQ(curve.GetKeyCount(), 1);
  curve.Start();
  EXPECT_STREQ(s, "hello world");
}

TEST_F(CurveTest, VectorsEaseComponentByComponent) {
  ASSERT_TRUE(Load(R"(<a channel="v3" constant_interval="2" interpolation="eo">
                        <keys>0 0 0  10 20 -40</keys></a>)"));
  curve.Start();
  curve.Update(1.0f);
  // QuadOut at the middle is 0.75, applied to 10, 20 and -40.
  EXPECT_FLOAT_EQ(v3.x, 7.5f);
  EXPECT_FLOAT_EQ(v3.y, 15.0f);
  EXPECT_FLOAT_EQ(v3.z, -30.0f);

  ASSERT_TRUE(Load(R"(<a channel="v4" constant_interval="1" interpolation="ei">
                        <keys>0 0 0 0  4 8 -4 1</keys></a>)"));
  curve.Start();
  curve.Update(0.5f);
  // QuadIn at the middle is 0.25, applied to 4, 8, -4 and 1.
  EXPECT_FLOAT_EQ(v4.x, 1.0f);
  EXPECT_FLOAT_EQ(v4.y, 2.0f);
  EXPECT_FLOAT_EQ(v4.z, -1.0f);
  EXPECT_FLOAT_EQ(v4.w, 0.25f);
}

TEST_F(CurveTest, QuaternionsStayNormalized) {
  // The star form gives an axis and an angle in degrees. The second axis, 1 1 0, is not of unit
  // length, so the result is normalized only if the loading and the blending take care of it.
  // Twenty steps of 0.05 s cover the whole move.
  ASSERT_TRUE(Load(R"(<a channel="q" constant_interval="1" interpolation="s">
                        <keys>*0 0 1 0  *1 1 0 170</keys></a>)"));
  curve.Start();
  for (int n = 0; n < 20; ++n) {
    curve.Update(0.05f);
    EXPECT_NEAR(q.Length(), 1.0f, 1e-6f) << n;
  }
  // Halfway between two rotations about one axis is the half rotation.
  ASSERT_TRUE(Load(R"(<a channel="q" constant_interval="1"><keys>*0 0 1 0  *0 0 1 90</keys></a>)"));
  curve.Start();
  curve.Update(0.5f);
  // A quaternion holds the sine and cosine of half its angle. Midway between 0 and 90 degrees is
  // 45 degrees, so 22.5 degrees is expected here.
  const double half = 45.0 / 2 * 3.14159265358979 / 180;
  EXPECT_NEAR(q.x, 0.0, 1e-6);
  EXPECT_NEAR(q.y, 0.0, 1e-6);
  EXPECT_NEAR(q.z, std::sin(half), 1e-6);
  EXPECT_NEAR(q.w, std::cos(half), 1e-6);
}

TEST_F(CurveTest, OppositeQuaternionsOfOneRotationDoNotYieldNaN) {
  // Both keys describe the same rotation with opposite signs. A plain average at the middle is 0 0
  // 0 0, and normalizing that would divide by zero; the expected result is the identity rotation.
  ASSERT_TRUE(Load(R"(<a channel="q" constant_interval="1"><keys>0 0 0 1  0 0 0 -1</keys></a>)"));
  curve.Start();
  curve.Update(0.5f);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 1.0f);
}

TEST_F(CurveTest, StartFromCurrentEasesIntoTheKeysWithTheirModes) {
  f = 4;
  ASSERT_TRUE(Load(R"(<a channel="f" constant_interval="1" interpolation="k"
                        start_from_current="true"><keys>10 eo</keys></a>)"));
  // One key is written but two exist, because the current value takes the place of key 0. The
  // written key becomes key 1.
  ASSERT_EQ(curve.GetKeyCount(), 2);
  curve.Start();
  EXPECT_FLOAT_EQ(f, 4.0f);
  curve.Update(0.5f);
  EXPECT_FLOAT_EQ(f, 4.0f + 6.0f * 0.75f);

  // A mode describes the move into its key: linear into 10, then out into 20.
  f = 0;
  ASSERT_TRUE(Load(R"(<a channel="f" constant_interval="1" interpolation="k"
                        start_from_current="1"><keys>10 l 20 eo</keys></a>)"));
  curve.Start();
  curve.Update(0.5f);
  // Halfway from the current 0 to 10 in linear mode.
  EXPECT_FLOAT_EQ(f, 5.0f);
  curve.Update(1.0f);
  // At 1.5 s the curve is halfway from 10 to 20 with QuadOut, so the value is 10 + 10 * 0.75.
  EXPECT_FLOAT_EQ(f, 17.5f);
  // The start value is taken anew at every start.
  f = 6;
  curve.Start();
  curve.Update(0.5f);
  // The new start value is 6, and halfway to 10 is 8.
  EXPECT_FLOAT_EQ(f, 8.0f);
}

TEST_F(CurveTest, StartFromCurrentTimesTheFirstMoveAtStart) {
  ASSERT_TRUE(Load(R"(<a channel="f" constant_speed="10" start_from_current="true">
                        <keys>20</keys></a>)"));
  f = 0;
  curve.Start();
  // The first distance is known only once Start has read the channel. From 0 to 20 at speed 10
  // takes 2 s, and the second start from 10 takes 1 s.
  EXPECT_FLOAT_EQ(curve.GetKey(0).duration, 2.0f);
  curve.Update(1.0f);
  EXPECT_FLOAT_EQ(f, 10.0f);
  f = 10;
  curve.Start();
  EXPECT_FLOAT_EQ(curve.GetKey(0).duration, 1.0f);
  EXPECT_TRUE(curve.Update(1.0f));
  EXPECT_FLOAT_EQ(f, 20.0f);
}

TEST_F(CurveTest, RetargetingKeys) {
  ASSERT_TRUE(Load(R"(<a channel="f" constant_speed="10"><keys>0 10 20</keys></a>)"));
  float value = 40;
  curve.SetKeyValue(2, &value);
  curve.SetKeyValue(3, &value);  // out of range: nothing
  curve.SetKeyValue(-1, &value);
  float read = 0;
  curve.GetKeyValue(2, &read);
  EXPECT_EQ(read, 40.0f);
  // An index out of range must leave the caller's buffer untouched, so it is filled with a value
  // that no key has.
  read = -5;
  curve.GetKeyValue(3, &read);
  EXPECT_EQ(read, -5.0f);
  // Durations follow the new distance only at the next start.
  EXPECT_FLOAT_EQ(curve.GetKey(1).duration, 1.0f);
  curve.Start();
  // Start works the times out again: (40 - 10) / 10 = 3 s for key 1, which moves the start of key
  // 2 to 1 + 3 = 4 s.
  EXPECT_FLOAT_EQ(curve.GetKey(1).duration, 3.0f);
  EXPECT_FLOAT_EQ(curve.GetKey(2).start, 4.0f);

  // A new duration counts for the running curve at once; start times stay.
  ASSERT_TRUE(Load(R"(<a channel="f" constant_interval="1"><keys>0 10 20</keys></a>)"));
  curve.Start();
  curve.SetKeyDuration(1, 3.0f);
  curve.SetKeyDuration(7, 3.0f);
  curve.Update(2.5f);
  // Key 1 still starts at 1 s but now lasts 3 s. At 2.5 s half of it has passed, so the value lies
  // midway between 10 and 20.
  EXPECT_FLOAT_EQ(f, 15.0f);
  EXPECT_FLOAT_EQ(curve.GetKey(2).start, 2.0f);
}

TEST_F(CurveTest, EvaluateSamplesAtAbsoluteTimes) {
  ASSERT_TRUE(Load(R"(<a channel="f" constant_interval="1"><keys>0 10 20</keys></a>)"));
  // Times before the first key give the first value, and times after the last key give the last
  // value.
  const float samples[][2] = {{0, 0}, {0.5f, 5}, {1.5f, 15}, {2, 20}, {5, 20}, {-1, 0}};
  for (const auto& sample : samples) {
    // Overwritten before each sample, so a call that writes nothing cannot pass on the value left
    // by the one before.
    f = -99;
    curve.Evaluate(sample[0]);
    EXPECT_FLOAT_EQ(f, sample[1]) << sample[0];
    // The curve's own copy of the current value must have the same bytes as the channel.
    EXPECT_EQ(memcmp(curve.GetCurrentValue(), &f, sizeof(f)), 0);
  }

  ASSERT_TRUE(Load(R"(<a channel="f" constant_interval="1" loop="1"><keys>0 10 20</keys></a>)"));
  // The loop lasts 3 s, and times are wrapped into it: 3.5 becomes 0.5, 7.25 becomes 1.25, and
  // -0.5 becomes 2.5, halfway back from 20 to 0.
  const float looped[][2] = {{2.5f, 10}, {3.5f, 5}, {7.25f, 12.5f}, {-0.5f, 10}};
  for (const auto& sample : looped) {
    curve.Evaluate(sample[0]);
    EXPECT_NEAR(f, sample[1], 1e-4) << sample[0];
  }

  ASSERT_TRUE(Load(R"(<a channel="i" constant_interval="1"><keys>1 2 3</keys></a>)"));
  curve.Evaluate(1.9f);
  EXPECT_EQ(i, 2);
}

TEST_F(CurveTest, CurvesWithoutTimeNeitherStallNorDivideByZero) {
  ASSERT_TRUE(Load(R"(<a channel="f" key_duration_mode="interval" loop="1">
                        <keys>1 0 2 0</keys></a>)"));
  curve.Start();
  // A loop of no length would never finish, so the curve reports its end although it is set to
  // loop, and shows the last value. Evaluate must do the same rather than wrap the time by a
  // length of 0.
  EXPECT_TRUE(curve.Update(0.1f));
  EXPECT_FLOAT_EQ(f, 2.0f);
  f = 0;
  curve.Evaluate(0.3f);
  EXPECT_FLOAT_EQ(f, 2.0f);

  // Equal values need no time at any per-key speed, zero included.
  ASSERT_TRUE(Load(R"(<a channel="f" key_duration_mode="speed"><keys>5 0 5 0 7 1</keys></a>)"));
  // Distance 0 over speed 0 counts as 0 s instead of giving NaN. The move from 5 to 7 at speed 1
  // then takes 2 s, so the value after 1 s is 6.
  EXPECT_EQ(curve.GetKey(0).duration, 0.0f);
  EXPECT_EQ(curve.GetKey(1).duration, 2.0f);
  curve.Start();
  curve.Update(1.0f);
  EXPECT_FLOAT_EQ(f, 6.0f);
}

TEST_F(CurveTest, KeysCarryTheirOwnDurationsAndModes) {
  // Within a key the order is value, duration, mode. The number of values read per key follows
  // from the channel type, here two for a Vector2.
  ASSERT_TRUE(Load(R"(<a channel="v2" key_duration_mode="interval" interpolation="k">
                        <keys>0 0 0.5 eo 100 0 0.25 l</keys></a>)"));
  ASSERT_EQ(curve.GetKeyCount(), 2);
  EXPECT_EQ(curve.GetKey(0).duration, 0.5f);
  EXPECT_EQ(curve.GetKey(1).duration, 0.25f);
  EXPECT_EQ(curve.GetKey(1).start, 0.5f);
  EXPECT_EQ(curve.GetKey(0).interpMode, Mode::InterpMode_QuadOut);
  EXPECT_EQ(curve.GetKey(1).interpMode, Mode::InterpMode_Linear);
  Vector2 second;
  curve.GetKeyValue(1, &second);
  EXPECT_EQ(second.x, 100.0f);
  EXPECT_EQ(curve.GetChannelName(), "v2");
}

TEST_F(CurveTest, LoadErrorsNameTheChannelAndTheOwner) {
  // Key numbers in the messages count from 0, and with start_from_current the written keys begin
  // at 1, because key 0 stands for the current value. A value with too few components also counts
  // as unreadable: "1 2 3" breaks off inside the second Vector2. Per-key durations are refused as
  // soon as start_from_current is present, even if it is "false".
  const struct {
    const char* xml;
    const char* message;
  } cases[] = {
      {R"(<a constant_interval="0" channel="f"><keys>1</keys></a>)",
       "Invalid constant interval '0' in 'f' animation for 'owner'."},
      {R"(<a channel="f" constant_interval="soon"><keys>1</keys></a>)",
       "Invalid constant interval 'soon' in 'f' animation for 'owner'."},
      {R"(<a channel="f" constant_speed="-1"><keys>1</keys></a>)",
       "Invalid constant speed '-1' in 'f' animation for 'owner'."},
      {R"(<a channel="f" key_duration_mode="time"><keys>1 1</keys></a>)",
       "Invalid key duration mode 'time' in 'f' animation for 'owner'."},
      {R"(<a channel="f" constant_interval="1" interpolation="q"><keys>1</keys></a>)",
       "Invalid key interpolation mode 'q' in 'f' animation for 'owner'."},
      {R"(<a constant_interval="1"><keys>1</keys></a>)",
       "No channel name specified in animation for 'owner'."},
      {R"(<a channel="missing" constant_interval="1"><keys>1</keys></a>)",
       "Cannot find channel 'missing' requested in 'owner'."},
      {R"(<a channel="bad" constant_interval="1"><keys>1</keys></a>)",
       "Unsupported channel type 0 for channel 'bad' in 'owner'."},
      {R"(<a channel="f" constant_interval="1" constant_speed="1"><keys>1</keys></a>)",
       "Invalid combination of key duration modes in 'f' animation for 'owner'."},
      {R"(<a channel="f"><keys>1</keys></a>)",
       "Invalid combination of key duration modes in 'f' animation for 'owner'."},
      {R"(<a channel="f" constant_interval="1" key_duration_mode="interval"><keys>1 1</keys></a>)",
       "Invalid combination of key duration modes in 'f' animation for 'owner'."},
      {R"(<a channel="f" key_duration_mode="speed" start_from_current="false"><keys>1 1</keys></a>)",
       "Start from current does not work when durations are specified per key in 'f' animation "
       "for 'owner'."},
      {R"(<a channel="f" constant_interval="1"><key>1</key></a>)",
       "No <keys> child node in 'f' animation for 'owner'."},
      {R"(<a channel="f" constant_interval="1"><keys>1 x</keys></a>)",
       "Cannot read value for key 1 in 'f' animation for 'owner'."},
      {R"(<a channel="f" constant_interval="1" start_from_current="1"><keys>2e</keys></a>)",
       "Cannot read value for key 1 in 'f' animation for 'owner'."},
      {R"(<a channel="v2" constant_interval="1"><keys>1 2 3</keys></a>)",
       "Cannot read value for key 1 in 'v2' animation for 'owner'."},
      {R"(<a channel="f" key_duration_mode="interval"><keys>1 0.5 2</keys></a>)",
       "Cannot read duration for key 1 in 'f' animation for 'owner'."},
      {R"(<a channel="f" key_duration_mode="interval"><keys>1 0.5s</keys></a>)",
       "Cannot read duration for key 0 in 'f' animation for 'owner'."},
      {R"(<a channel="f" constant_interval="1" interpolation="k"><keys>1 l 2 k</keys></a>)",
       "Cannot read interpolation mode for key 1 in 'f' animation for 'owner'."},
      {R"(<a channel="f" constant_interval="1" interpolation="k"><keys>1</keys></a>)",
       "Cannot read interpolation mode for key 0 in 'f' animation for 'owner'."},
      {R"(<a channel="f" constant_interval="1"><keys>  </keys></a>)",
       "No keys in 'f' animation for 'owner'."},
      {R"(<a channel="f" constant_interval="1" start_from_current="1"><keys/></a>)",
       "No keys in 'f' animation for 'owner'."},
  };
  for (const auto& c : cases) {
    // Made anew before the load, so a message logged by an earlier case cannot satisfy this one.
    LogTail log;
    EXPECT_FALSE(Load(c.xml)) << c.xml;
    EXPECT_TRUE(log.Contains(std::string("ERROR: ") + c.message)) << c.xml << "\n" << log.Added();
  }
  // An unloaded curve neither writes nor runs.
  f = 42;
  // The curve is left over from the last failed load. Update must report it as ended, and the
  // channel has to keep its 42.
  curve.Start();
  EXPECT_TRUE(curve.Update(1.0f));
  curve.Evaluate(0.5f);
  EXPECT_EQ(f, 42.0f);
}

// ---- Entities -------------------------------------------------------------------------------

TEST(CurveEntityTest, ChannelsThatAskForItAreWrittenThroughTheEntity) {
  // Declared before the curve that writes into it, so it is destroyed after the curve.
  Entity entity(nullptr);
  entity.SetName("card");
  XML document;
  ASSERT_TRUE(document.Parse(R"(<a channel="rotation2d" constant_interval="1">
                                  <keys>0 90</keys></a>)"));
  AnimationCurve curve;
  ASSERT_TRUE(curve.LoadFromXML(document.GetRoot(), "card:idle",
                                [&](const char* name) { return entity.FindChannel(name); }));
  curve.Start();
  curve.Update(1.0f);
  EXPECT_FLOAT_EQ(entity.GetRotation2D(), 90.0f);
  // The entity rebuilt its rotation from the new angle.
  EXPECT_NEAR(entity.GetRotation().z, std::sqrt(0.5f), 1e-6f);
  // The angle is in degrees, so 90 gives a half angle of 45, whose sine and cosine are both the
  // root of one half.
  EXPECT_NEAR(entity.GetRotation().w, std::sqrt(0.5f), 1e-6f);
}

// ---- Scripts --------------------------------------------------------------------------------

class CurveScriptTest : public CurveTest {
 protected:
  // The script library runs before the curve class is registered. If an assertion fails here, the
  // test body is skipped but TearDown still runs.
  void SetUp() override {
    L = LuaCreateEngineState();
    ASSERT_NE(L, nullptr);
    std::string library = lua_test::ReadSourceFile("data/base/pelluxlib.lua");
    ASSERT_FALSE(library.empty()) << "pelluxlib.lua not found in " << SourceFolder();
    ASSERT_TRUE(LuaRunScriptBuffer(L, "base.pak", "pelluxlib.lua", library.data(), library.size()));
    AnimationCurve::RegisterLuaClass(L);
  }
  void TearDown() override {
    // The state is null when SetUp failed at its first step. Closing it here also happens before
    // the fixture destroys the curve that scripts can refer to.
    if (L) lua_close(L);
  }
  // Makes the fixture's own curve visible to scripts as the global "curve". Script and test then
  // work on one object, so changes on one side show on the other.
  void Expose() {
    curve.Push(L);
    lua_setglobal(L, "curve");
  }
  std::string Eval(const std::string& expression) { return lua_test::Eval(L, expression); }
  // Hides the stepping Run of the base fixture, so the script tests advance time through
  // curve.Update instead. An empty string means that the code ran without an error.
  std::string Run(const std::string& code) { return lua_test::RunChunk(L, code); }

  lua_State* L = nullptr;
};

TEST_F(CurveScriptTest, KeysReadAsTables) {
  ASSERT_TRUE(Load(R"(<a channel="v2" key_duration_mode="interval" interpolation="k">
                        <keys>1 2 0.5 eo 3 4 0.25 bi</keys></a>)"));
  Expose();
  EXPECT_EQ(Eval("curve:GetChannelName()"), "v2");
  // Scripts count keys from 1, so key 1 here is key 0 in C++. Indices outside the range give nil
  // and not an error, unlike a missing self.
  EXPECT_EQ(Eval("curve:GetKey(1).duration"), "0.5");
  EXPECT_EQ(Eval("curve:GetKey(1).speed"), "-1");
  EXPECT_EQ(Eval("curve:GetKey(2).interpMode"), "11");
  EXPECT_EQ(Eval("curve:GetKey(2).value.y"), "4");
  EXPECT_EQ(Eval("curve:GetKey(0)"), "nil");
  EXPECT_EQ(Eval("curve:GetKey(3)"), "nil");
  EXPECT_EQ(Eval("#curve:GetAllKeys()"), "2");
  EXPECT_EQ(Eval("curve:GetAllKeys()[2].value.x"), "3");
  EXPECT_EQ(Eval("curve.GetKey(nil, 1)"), "error: self is NULL");
  EXPECT_EQ(Eval("curve.GetAllKeys(nil)"), "error: self is NULL");
}

TEST_F(CurveScriptTest, SetKeyWritesWhatItIsGiven) {
  ASSERT_TRUE(Load(R"(<a channel="f" constant_interval="1" interpolation="eo">
                        <keys>0 10 20</keys></a>)"));
  Expose();
  ASSERT_EQ(Run("curve:SetKey(2, {duration = 2, interpMode = 25, value = 7})"), "");
  // Read before the next script runs; the later checks fetch the key again.
  const AnimationCurve::Key& key = curve.GetKey(1);
  EXPECT_EQ(key.duration, 2.0f);
  EXPECT_EQ(key.speed, 0.0f);                           // missing
  EXPECT_EQ(key.interpMode, Mode::InterpMode_QuadOut);  // 25 is no easing
  EXPECT_EQ(key.start, 1.0f);                           // not recomputed
  float value = 0;
  curve.GetKeyValue(1, &value);
  EXPECT_EQ(value, 7.0f);

  // A key number past the end and an argument that is no table are both ignored without a script
  // error.
  ASSERT_EQ(Run("curve:SetKey(2, {interpMode = 12}) curve:SetKey(4, {duration = 9})"
                "curve:SetKey(1, 'nope')"),
            "");
  EXPECT_EQ(curve.GetKey(1).interpMode, Mode::InterpMode_BounceOut);
  curve.GetKeyValue(1, &value);
  EXPECT_EQ(value, 0.0f);  // a missing value reads as 0
  EXPECT_EQ(curve.GetKey(0).duration, 1.0f);
  EXPECT_EQ(curve.GetKeyCount(), 3);
}

TEST_F(CurveScriptTest, SetAllKeysReplacesTheKeys) {
  ASSERT_TRUE(Load(R"(<a channel="v3" constant_interval="1"><keys>0 0 0 1 1 1</keys></a>)"));
  Expose();
  // An argument that is no table must leave the two loaded keys in place.
  ASSERT_EQ(Run("curve:SetAllKeys('nope')"), "");
  EXPECT_EQ(curve.GetKeyCount(), 2);
  ASSERT_EQ(Run("curve:SetAllKeys({{duration = 1, interpMode = 1, value = Vector(3, 0, 0, 0)},"
                "                  {duration = 1, value = {10, 20, 30}}, 5,"
                "                  {duration = 4}})"),
            "");
  // Four entries were given, but only the first two become keys; neither the number 5 nor the
  // table without a value adds one. A value may be a Vector or a plain list of numbers.
  ASSERT_EQ(curve.GetKeyCount(), 2);
  EXPECT_EQ(curve.GetKey(1).interpMode, Mode::InterpMode_None);
  // Durations are used as written; start times are not recomputed.
  curve.Start();
  curve.Update(0.5f);
  // Halfway from 0 to 10. The 3 at the front of Vector(3, 0, 0, 0) is therefore not the x
  // component, which would have led to 6.5 here.
  EXPECT_FLOAT_EQ(v3.x, 5.0f);
  EXPECT_FLOAT_EQ(v3.z, 15.0f);

  // Without keys the curve has nothing to run.
  ASSERT_EQ(Run("curve:SetAllKeys({})"), "");
  EXPECT_EQ(curve.GetKeyCount(), 0);
  EXPECT_EQ(Eval("#curve:GetAllKeys()"), "0");
  curve.Start();
  EXPECT_TRUE(curve.Update(0.1f));
  // Has no result to compare; the call has to cope with an empty key list.
  curve.Evaluate(0.1f);
}

}  // namespace
