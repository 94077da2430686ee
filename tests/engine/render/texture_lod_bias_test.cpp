// The start-up choice of the texture LOD bias: the option, then the screen.
#include "engine/render/texture_lod_bias.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/app/command_line_map.h"
#include "engine/render/atlas.h"
#include "tests/support/log_tail.h"

namespace {

// One start of the program: the command line, the screen size, and the bias and log line that must
// result.
struct BiasCase {
  const char* name;
  std::vector<std::string> arguments;
  int32_t screenWidth, screenHeight;
  uint32_t bias;
  const char* logLine;  // null: neither line
};

// The screen test looks at the smaller side, whichever way the screen is turned: 768x1024 and
// 1366x1024 are small, 2048x1025 is not.
const BiasCase kCases[] = {
    {"NoOptionOnALargeScreen", {}, 1920, 1080, 0, nullptr},
    {"TheOptionWins",
     {"TextureLODBias=2"},
     800,
     600,
     2,
     "Texture LOD bias set to 2 from the command line."},
    {"ANegativeOptionCountsAsZero", {"TextureLODBias=-3"}, 1920, 1200, 0, nullptr},
    {"ASmallScreen",
     {},
     1280,
     800,
     1,
     "Set texture LOD bias to 1 due to small screen resolution (1280x800)."},
    {"APortraitSmallScreenNamesTheLargerSideFirst",
     {},
     768,
     1024,
     1,
     "Set texture LOD bias to 1 due to small screen resolution (1024x768)."},
    {"ASmallerSideOf1024IsSmall",
     {},
     1366,
     1024,
     1,
     "Set texture LOD bias to 1 due to small screen resolution (1366x1024)."},
    {"ASmallerSideOf1025IsNot", {}, 2048, 1025, 0, nullptr},
    {"AnOptionOfZeroLeavesItToTheScreen",
     {"TextureLODBias=0"},
     1024,
     600,
     1,
     "Set texture LOD bias to 1 due to small screen resolution (1024x600)."},
    {"NoNumberKeepsTheDefault", {"TextureLODBias=2x"}, 3840, 2160, 0, nullptr},
};

class TextureLODBiasTest : public ::testing::TestWithParam<BiasCase> {
 protected:
  // The bias is a global, so it goes back to 0 for whatever test runs next in the same process.
  void TearDown() override { g_textureLODBias = 0; }
};

TEST_P(TextureLODBiasTest, OptionThenScreen) {
  const BiasCase& c = GetParam();
  // No row expects 7, so a leftover value cannot pass for a result.
  g_textureLODBias = 7;  // whatever an earlier start left
  LogTail log;
  // The option has to be applied first, because the screen step leaves a non-zero bias alone: 2
  // stays 2 at 800x600.
  SetTextureLODBiasFromCommandLine(CommandLineMap(c.arguments));
  SetTextureLODBiasForScreen(c.screenWidth, c.screenHeight);
  EXPECT_EQ(g_textureLODBias, c.bias);
  if (c.logLine) {
    EXPECT_TRUE(log.Contains(c.logLine)) << log.Added();
  } else {
    // Both messages contain these words, so one search rules out either.
    EXPECT_FALSE(log.Contains("LOD bias")) << log.Added();
  }
}

// The row's name becomes part of the test's name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Starts, TextureLODBiasTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
