// The duel screen's static text helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/duel/game_screen.h"

namespace duel_test {
namespace {

// Checks two static text helpers of GameScreen without starting a duel: splitting a text at a
// delimiter and formatting into a buffer of fixed size.
TEST(GameScreenSplitString, ADelimiterStartingATokenBelongsToIt) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"", {}},       {"a", {"a"}},          {"a,", {"a"}},
      {",a", {",a"}}, {"a,,b", {"a", ",b"}}, {"one,two,three", {"one", "two", "three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The old entry must be gone afterwards, even when the text is empty.
    std::vector<std::string> out = {"stale"};
    GameScreen::SplitString(c.text, out, ',');
    EXPECT_EQ(out, c.tokens);
  }
}

TEST(GameScreenFormatBounded, AlwaysEndsTheBufferAndReportsTheFullLength) {
  char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // "turn-12" needs seven characters; six bytes hold five and the terminator.
  EXPECT_EQ(GameScreen::FormatBounded(buffer, sizeof(buffer), "%s-%d", "turn", 12), 7);
  EXPECT_STREQ(buffer, "turn-");
  // With size zero nothing may be written, not even a terminator.
  EXPECT_EQ(GameScreen::FormatBounded(buffer, 0, "%d", 5), 0);
  EXPECT_STREQ(buffer, "turn-");
}

}  // namespace
}  // namespace duel_test
