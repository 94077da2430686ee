#include "engine/support/pcg32.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// One round of the reference generator's demonstration program (pcg32-demo):
// six raw outputs, 65 coin tosses, 33 dice rolls and a shuffled deck, drawn in
// that order from one stream.
struct DemoRound {
  uint32_t outputs[6];
  const char* coins;
  const char* rolls;
  const char* cards;
};

// The demonstration's published output for seed 42, sequence 54.
const DemoRound kDemoRounds[] = {
    {{0xa15c02b7, 0x7b47f409, 0xba1d3330, 0x83d2f293, 0xbfa4784b, 0xcbed606e},
     "HHTTTHTHHHTHTTTHHHHHTTTHHHTHTHTHTTHTTTHHHHHHTTTTHHTTTTTHTTTTTTTHT",
     "3 4 1 1 2 2 3 2 4 3 2 4 3 3 5 2 3 1 3 1 5 1 4 1 5 6 4 6 6 2 6 3 3",
     "Qd Ks 6d 3s 3d 4c 3h Td Kc 5c Jh Kd Jd As 4s 4h Ad Th Ac Jc 7s Qs 2s 7h Kh 2d "
     "6c Ah 4d Qh 9h 6s 5s 2c 9c Ts 8d 9s 3c 8c Js 5d 2h 6h 7d 8s 9d 5h 8h Qc 7c Tc"},
    {{0x74ab93ad, 0x1c1da000, 0x494ff896, 0x34462f2f, 0xd308a3e5, 0x0fa83bab},
     "HHHHHHHHHHTHHHTHTHTHTHTTTTHHTTTHHTHHTHTTHHTTTHHHHHHTHTTHTHTTTTTTT",
     "5 1 1 3 3 2 4 5 3 2 2 6 4 3 2 4 2 4 3 2 3 6 3 2 3 4 2 4 1 1 5 4 4",
     "7d 2s 7h Td 8s 3c 3d Js 2d Tc 4h Qs 5c 9c Th 2c Jc Qd 9d Qc 7s 3s 5s 6h 4d Jh "
     "4c Ac 4s 5h 5d Kc 8h 8d Jd 9s Ad 6s 6c Kd 2h 3h Kh Ts Qh 9h 6d As 7c Ks Ah 8c"},
    {{0x39af5f9f, 0x04196b18, 0xc3c3eb28, 0xc076c60c, 0xc693e135, 0xf8f63932},
     "HTTHHTTTTTHTTHHHTHTTHHTTHTHHTHTHTTTTHHTTTHHTHHTTHTTHHHTHHHTHTTTHT",
     "5 1 5 3 2 2 4 5 3 3 1 3 4 6 3 2 3 4 2 2 3 1 5 2 4 6 6 4 2 4 3 3 6",
     "Kd Jh Kc Qh 4d Qc 4h 9d 3c Kh Qs 8h 5c Jd 7d 8d 3h 7c 8s 3s 2h Ks 9c 9h 2c 8c "
     "Ad 7s 4s 2s 5h 6s 4c Ah 7h 5s Ac 3d 5d Qd As Tc 6h 9s 2d 6c 6d Td Jc Ts Th Js"},
    {{0x55ce6851, 0x97a7726d, 0x17e10815, 0x58007d43, 0x962fb148, 0xb9bb55bd},
     "HHTHHTTTTHTHHHHHTTHHHTTTHHTHTHTHTHHTTHTHHHHHHTHHTHHTHHTTTTHHTHHTT",
     "6 6 3 2 3 4 2 6 4 2 6 3 2 3 5 5 3 4 4 6 6 2 6 5 4 4 6 1 6 1 3 6 5",
     "Qd 8h 5d 8s 8d Ts 7h Th Qs Js 7s Kc 6h 5s 4d Ac Jd 7d 7c Td 2c 6s 5h 6d 3s Kd "
     "9s Jh Kh As Ah 9h 3c Qh 9c 2d Tc 9d 2s 3d Ks 4h Qc Ad Jc 8c 2h 3h 4s 4c 5c 6c"},
    {{0xfcef7cd6, 0x1b488b5a, 0xd0daf7ea, 0x1d9a70f7, 0x241a37cf, 0x9a3857b7},
     "HHHHTHHTTHTTHHHTTTHHTHTHTTTTHTTHTHTTTHHHTHTHTTHTTHTHHTHTHHHTHTHTT",
     "5 4 1 2 6 1 3 1 5 6 3 6 2 1 4 4 5 2 1 5 6 5 6 4 4 4 5 2 6 4 3 5 6",
     "4d 9s Qc 9h As Qs 7s 4c Kd 6h 6s 2c 8c 5d 7h 5h Jc 3s 7c Jh Js Ks Tc Jd Kc Th "
     "3h Ts Qh Ad Td 3c Ah 2d 3d 5c Ac 8s 5s 9c 2h 6c 6d Kh Qd 8d 7d 2s 8h 4h 9d 4s"},
};

// The generator's output for a given state, whatever the increment: its bits
// 27 to 58 xor bits 45 to 63, rotated right by bits 59 to 63.
// State with only bits 41 to 58 set: the xorshift gives all ones, rotation 0.
constexpr uint64_t kStateGivingAllOnes = ((1ull << 59) - 1) ^ ((1ull << 41) - 1);
// State 0 gives 0.
constexpr uint64_t kStateGivingZero = 0;

PCG32 AtState(uint64_t state) { return PCG32{state, 109}; }

}  // namespace

TEST(PCG32, ReproducesTheReferenceDemonstration) {
  PCG32 rng;
  rng.Seed(42, 54);
  int roundNumber = 1;
  for (const DemoRound& round : kDemoRounds) {
    SCOPED_TRACE("round " + std::to_string(roundNumber++));
    for (uint32_t expected : round.outputs) EXPECT_EQ(rng.Next(), expected);

    std::string coins;
    for (int i = 0; i < 65; ++i) coins += rng.NextBounded(2) ? 'H' : 'T';
    EXPECT_EQ(coins, round.coins);

    // The demonstration rolls with bounded(6) + 1, which is what Range(1, 7) draws.
    std::string rolls;
    for (int i = 0; i < 33; ++i) rolls += (i ? " " : "") + std::to_string(rng.Range(1, 7));
    EXPECT_EQ(rolls, round.rolls);

    int cards[52];
    for (int i = 0; i < 52; ++i) cards[i] = i;
    for (uint32_t i = 52; i > 1; --i) std::swap(cards[rng.NextBounded(i)], cards[i - 1]);
    std::string deal;
    for (int card : cards) {
      if (!deal.empty()) deal += ' ';
      deal += "A23456789TJQK"[card / 4];
      deal += "hcds"[card % 4];
    }
    EXPECT_EQ(deal, round.cards);
  }
}

TEST(PCG32, SeedFollowsTheReferenceSeeding) {
  PCG32 rng;
  rng.Seed(42, 54);
  EXPECT_EQ(rng.m_increment, 109u);

  // The old contents are no input, and the sequence's top bit is dropped.
  PCG32 used;
  for (int i = 0; i < 10; ++i) used.Next();
  used.Seed(42, 54 | (1ull << 63));
  EXPECT_EQ(used, rng);

  PCG32 otherSequence;
  otherSequence.Seed(42, 55);
  EXPECT_NE(otherSequence.Next(), PCG32(rng).Next());
}

TEST(PCG32, CopiesContinueAndRestoreTheStream) {
  PCG32 rng;
  rng.Seed(2017022101, 7);
  for (int i = 0; i < 3; ++i) rng.Next();
  PCG32 saved = rng;
  std::vector<uint32_t> first;
  for (int i = 0; i < 100; ++i) first.push_back(rng.Next());
  EXPECT_NE(rng, saved);

  PCG32 copy = saved;
  rng = saved;
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(rng.Next(), first[i]) << i;
    EXPECT_EQ(copy.Next(), first[i]) << i;
  }
}

TEST(PCG32, OutputFunctionOnChosenStates) {
  EXPECT_EQ(AtState(kStateGivingAllOnes).Next(), 0xFFFFFFFFu);
  EXPECT_EQ(AtState(kStateGivingZero).Next(), 0u);
  // Bit 60 alone: the xorshift keeps bit 15 (60 - 18 - 27) and the rotation is 2.
  EXPECT_EQ(AtState(1ull << 60).Next(), 1u << 13);
}

TEST(PCG32, NextBoundedZeroAndEqualRangeDoNotDraw) {
  PCG32 rng;
  rng.Seed(1, 2);
  PCG32 before = rng;
  EXPECT_EQ(rng.NextBounded(0), 0u);
  EXPECT_EQ(rng, before);
  EXPECT_EQ(rng.Range(5, 5), 5);
  EXPECT_EQ(rng.Range(-9, -9), -9);
  EXPECT_EQ(rng.Range(INT_MIN, INT_MIN), INT_MIN);
  EXPECT_EQ(rng, before);
  // A bound of 1 still draws once.
  EXPECT_EQ(rng.NextBounded(1), 0u);
  before.Next();
  EXPECT_EQ(rng, before);
}

TEST(PCG32, NextBoundedRejectsTheBiasedLowOutputs) {
  // For bound 6 the threshold is 2^32 mod 6 = 4, so an output of 0 must be
  // thrown away; a plain modulo would answer 0. A large increment makes the
  // next state, and so the next output, large.
  PCG32 rng{kStateGivingZero, 0xda3e39cb94b95bdbull};
  PCG32 reference = rng;
  ASSERT_EQ(reference.Next(), 0u);
  uint32_t second = reference.Next();
  ASSERT_GE(second, 4u);
  EXPECT_EQ(rng.NextBounded(6), second % 6);
  EXPECT_EQ(rng, reference);

  // A power of two has threshold 0 and takes the first output.
  rng = AtState(kStateGivingZero);
  EXPECT_EQ(rng.NextBounded(8), 0u);
  EXPECT_EQ(rng, AtState(109));
}

TEST(PCG32, RangeIsHalfOpenWhateverTheOrder) {
  struct Case {
    int a, b, low, high;  // results in [low, high]
  } cases[] = {
      {3, 7, 3, 6}, {7, 3, 3, 6}, {-2, 2, -2, 1}, {2, -2, -2, 1}, {0, 1, 0, 0}, {-5, -4, -5, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b));
    PCG32 rng;
    rng.Seed(99, 1);
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
      int value = rng.Range(c.a, c.b);
      ASSERT_GE(value, c.low);
      ASSERT_LE(value, c.high);
      seen.insert(value);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(c.high - c.low + 1));
  }

  // Swapping the bounds changes nothing about the draws.
  PCG32 forward, backward;
  forward.Seed(5, 6);
  backward = forward;
  for (int i = 0; i < 50; ++i) EXPECT_EQ(forward.Range(3, 7), backward.Range(7, 3));
}

TEST(PCG32, RangeNearTheIntLimits) {
  // The full span takes one raw output, offset from INT_MIN: both limits occur.
  PCG32 rng = AtState(kStateGivingAllOnes);
  EXPECT_EQ(rng.Range(INT_MIN, INT_MAX), INT_MAX);
  rng = AtState(kStateGivingZero);
  EXPECT_EQ(rng.Range(INT_MAX, INT_MIN), INT_MIN);

  // One short of the full span is a bounded draw and never reaches the top.
  rng = AtState(kStateGivingAllOnes);
  PCG32 reference = rng;
  reference.Next();
  EXPECT_EQ(rng.Range(INT_MIN + 1, INT_MAX), INT_MIN + 2);  // 0xFFFFFFFF mod 0xFFFFFFFE = 1
  EXPECT_EQ(rng, reference);

  rng.Seed(3, 4);
  bool negative = false, positive = false;
  for (int i = 0; i < 64; ++i) {
    int value = rng.Range(INT_MIN, INT_MAX);
    negative |= value < 0;
    positive |= value > 0;
  }
  EXPECT_TRUE(negative && positive);
}

TEST(PCG32, RealRangesAreClosed) {
  EXPECT_EQ(AtState(kStateGivingZero).NextDouble(), 0.0);
  EXPECT_EQ(AtState(kStateGivingAllOnes).NextDouble(), 1.0);

  struct Case {
    float a, b;
  } cases[] = {{2.0f, 5.0f}, {5.0f, 2.0f}, {-1.0f, 1.0f}, {0.0f, 100.0f}, {-7.5f, -7.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b));
    EXPECT_EQ(AtState(kStateGivingZero).RangeFloat(c.a, c.b), c.a);
    EXPECT_EQ(AtState(kStateGivingAllOnes).RangeFloat(c.a, c.b), c.b);
    PCG32 rng;
    rng.Seed(11, 12);
    float low = c.a < c.b ? c.a : c.b, high = c.a < c.b ? c.b : c.a;
    for (int i = 0; i < 200; ++i) {
      float value = rng.RangeFloat(c.a, c.b);
      ASSERT_GE(value, low);
      ASSERT_LE(value, high);
    }
  }
}

TEST(PCG32, SeedRandomGivesDistinctStreams) {
  uint64_t a[2], b[2];
  GenerateRandomSeeds(a);
  GenerateRandomSeeds(b);
  EXPECT_FALSE(a[0] == b[0] && a[1] == b[1]);

  PCG32 first, second;
  first.SeedRandom();
  second.SeedRandom();
  EXPECT_EQ(first.m_increment & 1, 1u);
  EXPECT_NE(first, second);
}
