// PCG32: the program's one random number generator.
//
// PCG-XSH-RR with 64-bit state and 32-bit output, bit for bit the published
// reference pcg32: duels record their seed pair and replay from it, so the
// sequence for a given seed must never change.
//
// A plain value: copying it copies the stream, and assigning a saved copy back
// restores the stream exactly. Each owner keeps its own and uses it on one thread.
#pragma once

#include <cstdint>

// Fills `out` with two 64-bit values from the system's non-deterministic source.
void GenerateRandomSeeds(uint64_t out[2]);

struct PCG32 {
  static constexpr uint64_t kMultiplier = 6364136223846793005ull;

  // The reference generator's static initialiser, so an unseeded generator is
  // still a valid stream. Owners seed theirs when they are constructed.
  uint64_t m_state = 0x853c49e6748fea9bull;
  uint64_t m_increment = 0xda3e39cb94b95bdbull;  // always odd

  // The reference seeding. The sequence's top bit does not reach the increment.
  void Seed(uint64_t initialState, uint64_t sequence);
  // Seed from GenerateRandomSeeds: the first value is the state, the second the sequence.
  void SeedRandom();

  uint32_t Next() {
    uint64_t old = m_state;
    m_state = old * kMultiplier + m_increment;
    uint32_t xorShifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    uint32_t rotation = static_cast<uint32_t>(old >> 59);
    return (xorShifted >> rotation) | (xorShifted << ((0u - rotation) & 31));
  }

  // Unbiased value in [0, bound). A bound of 0 gives 0 without drawing.
  uint32_t NextBounded(uint32_t bound);

  // Value in [min(a, b), max(a, b)): the larger bound is never returned, and
  // equal bounds return that value without drawing. The full 32-bit span is the
  // exception: Range(INT32_MIN, INT32_MAX) can return every int, INT32_MAX included.
  int Range(int a, int b);

  // Double in [0, 1], both ends reachable.
  double NextDouble();

  // a + unit * (b - a) with unit in [0, 1] in single precision: both a and b are
  // reachable, and a may be the larger.
  float RangeFloat(float a, float b);

  bool operator==(const PCG32&) const = default;
};
