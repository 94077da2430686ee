/*
 * Pins down the edge cases of the text helpers: bounded formatting and copying, then parsing of
 * whole numbers, flags, and integer and float prefixes. The strict parser reports failure through
 * its result, while the prefix parsers return zero when they find no number.
 */
#include "engine/platform/text.h"

#include <gtest/gtest.h>

TEST(FormatText, CutsToBufferAndReportsIt) {
  // Six bytes hold "hello" and its terminator exactly.
  char buffer[6];
  EXPECT_EQ(FormatText(buffer, sizeof buffer, "%s", "hello"), 5);
  EXPECT_STREQ(buffer, "hello");
  // One character too long: -1, and all but that character kept.
  EXPECT_EQ(FormatText(buffer, sizeof buffer, "%s", "hello!"), -1);
  EXPECT_STREQ(buffer, "hello");
  buffer[0] = 'x';
  // With size 0 nothing is written, not even a terminator, and the result is 0 rather than -1.
  EXPECT_EQ(FormatText(buffer, 0, "%d", 12), 0);
  EXPECT_EQ(buffer[0], 'x');
}

TEST(CopyText, StopsAtMostTerminatorOrBuffer) {
  char buffer[4] = "abc";
  EXPECT_EQ(CopyText(buffer, sizeof buffer, "hello", 0), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(CopyText(buffer, sizeof buffer, "hello", 2), 2);
  EXPECT_STREQ(buffer, "he");
  // Without a limit the buffer decides: four bytes take three characters and the terminator.
  EXPECT_EQ(CopyText(buffer, sizeof buffer, "hello"), 3);
  EXPECT_STREQ(buffer, "hel");
  EXPECT_EQ(CopyText(buffer, sizeof buffer, nullptr), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(CopyText(nullptr, 10, "x"), 0);
  EXPECT_EQ(CopyText(buffer, 0, "x"), 0);
}

// Blanks around the number are allowed and one after it ends it, so "12 x" gives 12 while "12ab"
// fails.
TEST(ParseWholeNumber, FollowsTheWholeNumberRule) {
  struct Case {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"12", true, 12}, {" 12 ", true, 12}, {"\t-7\n", true, -7}, {"+3", true, 3},
      {"", false, 0},   {"abc", false, 0},  {"12ab", false, 0},   {"-", false, 0},
      {"  ", false, 0}, {"12 x", true, 12},
  };
  for (const Case& c : cases) {
    int64_t value = -99;
    EXPECT_EQ(ParseWholeNumber(c.text, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(ParseFlag, OnlyTrueAndOne) {
  EXPECT_TRUE(ParseFlag("true"));
  EXPECT_TRUE(ParseFlag("1"));
  // The match is exact: other case or a trailing blank makes it false.
  for (const char* no : {"TRUE", "yes", "0", "", "true "}) EXPECT_FALSE(ParseFlag(no)) << no;
  EXPECT_FALSE(ParseFlag(nullptr));
}

// Values outside 32 bits stop at the nearest limit: 2147483648, one past the maximum, gives
// INT32_MAX. The twenty-digit cases exceed 64 bits too, so parsing into an int64_t without an
// overflow check would not do.
TEST(ParseIntegerPrefix, ReadsLikeAtoiAndSaturates) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"42", 42},
      {"  -7x", -7},
      {"+3 4", 3},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999999999999", INT32_MIN},
      {"99999999999999999999", INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIntegerPrefix(c.text), c.expected) << c.text;
  EXPECT_EQ(ParseIntegerPrefix(nullptr), 0);
}

// Leading blanks are skipped and reading stops at the first character that does not fit, so "
// -0.25px" gives -0.25; exponents count, making "2e3" 2000.
TEST(ParseFloatPrefix, ReadsLikeAtof) {
  struct Case {
    const char* text;
    float expected;
  } cases[] = {
      {"1.5", 1.5f}, {"  -0.25px", -0.25f}, {"3 4", 3.0f}, {"2e3", 2000.0f}, {"abc", 0.0f},
      {"", 0.0f},    {".5", 0.5f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ParseFloatPrefix(c.text), c.expected) << c.text;
  EXPECT_EQ(ParseFloatPrefix(nullptr), 0.0f);
}
