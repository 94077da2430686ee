// Reading the duel screen back at 1280 x 720 (16:9): 1536 logical units to
// 720 pixels, the 4:3 middle starting 160 pixels in.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/client/duel/duel_screen_fixture.h"

namespace duel_test {

class DuelPixelsTest : public DuelScreenTest {
 protected:
  static constexpr float kScale = 720.0f / 1536.0f;
  static constexpr float kOffset = (1280.0f - 2048.0f * kScale) * 0.5f;

  struct Pixel {
    int r, g, b;
  };
  // The pixel of a frame of ReadFrame at a logical point.
  static Pixel At(const std::vector<uint8_t>& frame, float logicalX, float logicalY) {
    const int x = static_cast<int>(kOffset + logicalX * kScale);
    const int y = static_cast<int>(logicalY * kScale);
    const uint8_t* p = &frame[(static_cast<size_t>(y) * 1280 + x) * 4];
    return {p[0], p[1], p[2]};
  }
  static int Distance(Pixel a, Pixel b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
  }
};

}  // namespace duel_test
