// Premultiplication: every colour and alpha pair against the formula, through
// the vector path (when the processor has it) and the portable one alike.
#include "engine/render/premultiply.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/support/cpu_features.h"

namespace {

// c * a / 255 rounded to the nearest integer (no product lies halfway).
uint8_t Expected(uint32_t c, uint32_t a) { return static_cast<uint8_t>((2 * c * a + 255) / 510); }

// Every (c, a) pair once, in an odd number of pixels so that the tail after
// the last group of four is covered too.
std::vector<uint8_t> AllPairs() {
  std::vector<uint8_t> pixels;
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t c = 0; c < 256; ++c) {
      pixels.insert(pixels.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c),
                                   static_cast<uint8_t>(c ^ 0x5A), static_cast<uint8_t>(a)});
    }
  }
  pixels.insert(pixels.end(), {200, 100, 50, 128, 255, 255, 255, 255, 9, 9, 9, 0});
  return pixels;
}

}  // namespace

TEST(Premultiply, EveryPathGivesTheFormulasBytes) {
  const std::vector<uint8_t> source = AllPairs();
  const size_t count = source.size() / 4;
  std::vector<uint8_t> expected = source;
  for (size_t i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k)
      expected[i * 4 + k] = Expected(source[i * 4 + k], source[i * 4 + 3]);
  }
  std::vector<uint8_t> expectedAlpha(count);
  for (size_t i = 0; i < count; ++i) expectedAlpha[i] = source[i * 4 + 3];

  struct Path {
    const char* name;
    void (*premultiply)(uint8_t*, size_t);
    void (*extract)(uint8_t*, uint8_t*, size_t);
  };
  const Path paths[] = {
      {"dispatched", PremultiplyAlpha, PremultiplyAlphaExtract},
      {"portable", PremultiplyAlphaPortable, PremultiplyAlphaExtractPortable},
  };
  if (!GetCpuFeatures().ssse3) GTEST_LOG_(INFO) << "no SSSE3: both paths are the portable one";
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    // Unaligned on purpose: callers' buffers are aligned, the code must not rely on it.
    for (size_t shift : {0, 1}) {
      std::vector<uint8_t> buffer(source.size() + 1);
      std::copy(source.begin(), source.end(), buffer.begin() + shift);
      path.premultiply(buffer.data() + shift, count);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin() + shift));

      std::copy(source.begin(), source.end(), buffer.begin() + shift);
      std::vector<uint8_t> alpha(count, 0xEE);
      path.extract(buffer.data() + shift, alpha.data(), count);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin() + shift));
      EXPECT_EQ(alpha, expectedAlpha);
    }
  }
}

TEST(Premultiply, OpaqueAndTransparentPixelsKeepTheirExactValues) {
  struct Case {
    uint8_t in[4];
    uint8_t out[4];
  };
  const Case cases[] = {
      {{255, 255, 255, 255}, {255, 255, 255, 255}},
      {{254, 1, 128, 255}, {254, 1, 128, 255}},
      {{255, 200, 7, 0}, {0, 0, 0, 0}},
      {{255, 255, 255, 128}, {128, 128, 128, 128}},
      {{255, 100, 2, 1}, {1, 0, 0, 1}},
  };
  for (const auto& path : {PremultiplyAlpha, PremultiplyAlphaPortable}) {
    // Five copies, so that the vector path sees whole groups of four.
    std::vector<uint8_t> pixels;
    for (const Case& c : cases)
      for (int copy = 0; copy < 5; ++copy) pixels.insert(pixels.end(), c.in, c.in + 4);
    path(pixels.data(), pixels.size() / 4);
    for (size_t i = 0; i < pixels.size() / 4; ++i) {
      const Case& c = cases[i / 5];
      EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + i * 4, pixels.begin() + i * 4 + 4),
                std::vector<uint8_t>(c.out, c.out + 4))
          << "pixel " << i;
    }
  }
}
