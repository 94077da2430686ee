#include "engine/support/pcg32.h"

#include <random>

namespace {

// The nearest double to 1 / (2^32 - 1): the largest output maps to 1.
constexpr double kUnitScale = 1.0 / 4294967295.0;

}  // namespace

void GenerateRandomSeeds(uint64_t out[2]) {
  std::random_device device;
  for (int i = 0; i < 2; ++i) {
    // Two separate statements: the first draw must form the high half.
    uint64_t high = static_cast<uint32_t>(device());
    uint64_t low = static_cast<uint32_t>(device());
    out[i] = (high << 32) | low;
  }
}

void PCG32::Seed(uint64_t initialState, uint64_t sequence) {
  m_state = 0;
  m_increment = (sequence << 1) | 1;
  Next();
  m_state += initialState;
  Next();
}

void PCG32::SeedRandom() {
  uint64_t seeds[2];
  GenerateRandomSeeds(seeds);
  Seed(seeds[0], seeds[1]);
}

uint32_t PCG32::NextBounded(uint32_t bound) {
  if (bound == 0) return 0;
  // Outputs below 2^32 mod bound would make the low values more likely.
  uint32_t threshold = (0u - bound) % bound;
  for (;;) {
    uint32_t value = Next();
    if (value >= threshold) return value % bound;
  }
}

int PCG32::Range(int a, int b) {
  int low = a < b ? a : b;
  int high = a < b ? b : a;
  uint32_t span = static_cast<uint32_t>(high) - static_cast<uint32_t>(low);
  uint32_t offset = span == 0xFFFFFFFFu ? Next() : NextBounded(span);
  // Unsigned addition: the full span wraps instead of overflowing.
  return static_cast<int>(static_cast<uint32_t>(low) + offset);
}

double PCG32::NextDouble() { return Next() * kUnitScale; }

float PCG32::RangeFloat(float a, float b) {
  float unit = static_cast<float>(Next() * kUnitScale);
  return a + unit * (b - a);
}
