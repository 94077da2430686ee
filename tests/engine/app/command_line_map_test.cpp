/*
 * Checks how key=value arguments are split at their first '=' and looked up as text, and how such
 * values are read as 32-bit integers with a fallback.
 */
#include "engine/app/command_line_map.h"

#include <gtest/gtest.h>

TEST(CommandLineMap, ParsesKeyValueArgumentsLastWins) {
  CommandLineMap map({"/opt/corveline", "Mode=dev", "NoSteam", "Mode=prod", "A=b=c", "=empty",
                      "nosteam=1", "Empty="});
  EXPECT_STREQ(map.GetString("Mode", nullptr), "prod");
  EXPECT_EQ(map.GetString("NoSteam", nullptr), nullptr);  // no '=': ignored; keys are exact
  EXPECT_STREQ(map.GetString("A", nullptr), "b=c");
  EXPECT_STREQ(map.GetString("", nullptr), "empty");
  EXPECT_STREQ(map.GetString("Empty", "x"), "");
  EXPECT_STREQ(map.GetString("Missing", "fallback"), "fallback");
}

TEST(CommandLineMap, IntegersFollowStrtolAndClampTo32Bits) {
  struct Case {
    const char* value;
    // The fallback is 99, so a row expecting 99 holds a refused value: "2x" and "2 " have text
    // left after the number, and "0x10" stops at the x. Blank text reads as 0 instead.
    int32_t expected;
  } cases[] = {
      {"2", 2},
      {" 2", 2},
      {"-5", -5},
      {"+7", 7},
      {"2x", 99},
      {"2 ", 99},
      {"", 0},
      {"   ", 0},
      {"abc", 99},
      {"0x10", 99},
      {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
      {"2147483647", INT32_MAX},
  };
  for (const Case& c : cases) {
    CommandLineMap map({std::string("TextureLODBias=") + c.value});
    EXPECT_EQ(map.GetInt("TextureLODBias", 99), c.expected) << "'" << c.value << "'";
  }
  EXPECT_EQ(CommandLineMap().GetInt("TextureLODBias", 4), 4);
}
