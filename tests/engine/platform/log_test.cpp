#include "engine/platform/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/log_tail.h"

namespace {

const char* kTimestamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )";

}  // namespace

TEST(Log, PlainLinesHaveTimestampAndOneLineFeed) {
  struct Case {
    const char* message;
    const char* expectedBody;
  } cases[] = {
      {"", "\n"},
      {"hello 42", "hello 42\n"},
      {"ends already\n", "ends already\n"},
      {"two\nlines", "two\nlines\n"},
  };
  for (const Case& c : cases) {
    LogTail tail;
    PLog("%s", c.message);
    std::string added = tail.Added();
    EXPECT_TRUE(std::regex_match(added, std::regex(std::string(kTimestamp) + "[\\s\\S]*")))
        << added;
    EXPECT_EQ(added.substr(24), c.expectedBody);
  }
}

TEST(Log, ErrorLinesNameTheirOrigin) {
  LogTail tail;
  PLogWithSource("ERROR", "bool Thing::Do(int)", "engine/thing.cpp", 17, "Cannot open '%s'.", "x");
  EXPECT_EQ(tail.Added().substr(24),
            "ERROR: Cannot open 'x'. [bool Thing::Do(int) - engine/thing.cpp:17]\n");
}

TEST(Log, MacroPassesSignatureFileAndLine) {
  LogTail tail;
  PLOG_WARNING("careful %d", 3);
  std::string added = tail.Added();
  EXPECT_NE(
      added.find(
          "WARNING: careful 3 [virtual void Log_MacroPassesSignatureFileAndLine_Test::TestBody()"),
      std::string::npos)
      << added;
  EXPECT_NE(added.find("log_test.cpp:"), std::string::npos);
}

TEST(Log, LongMessagesAreCut) {
  std::string huge(1048576 + 100, 'a');
  {
    LogTail tail;
    PLog("%s", huge.c_str());
    std::string added = tail.Added();
    ASSERT_EQ(added.size(), 24u + 1048575u + 1u);
    EXPECT_EQ(added.back(), '\n');
  }
  {
    LogTail tail;
    PLogWithSource("ERROR", "sig", "file", 1, "%s", huge.c_str());
    std::string added = tail.Added();
    EXPECT_EQ(added.substr(24), "ERROR: " + std::string(511, 'a') + " [sig - file:1]\n");
  }
}

TEST(Log, KeepsItsNewestFourMegabytesAndSaysWhereItWasCut) {
  uint64_t start = PGetLogLength();
  EXPECT_EQ(PGetLogText().find(kLogCutMarker), std::string::npos);
  // 6 MB of numbered lines of 1,000 bytes each (timestamp included).
  const std::string padding(1000 - 24 - 12 - 1, 'x');
  const int kLines = 6 * 1048576 / 1000;
  for (int i = 0; i < kLines; ++i) PLog("line %06d %s", i, padding.c_str());
  uint64_t written = PGetLogLength() - start;
  EXPECT_EQ(written, static_cast<uint64_t>(kLines) * 1000u);

  std::string text = PGetLogText();
  EXPECT_LE(text.size(), kLogTextLimit);
  EXPECT_GT(text.size(), kLogTextLimit - 2000);
  // The marker line first, then whole lines up to the newest.
  size_t markerEnd = text.find('\n');
  ASSERT_NE(markerEnd, std::string::npos);
  std::smatch match;
  std::string marker = text.substr(0, markerEnd);
  ASSERT_TRUE(
      std::regex_match(marker, match, std::regex(std::string(kLogCutMarker) + "(\\d+) bytes\\.")))
      << marker;
  uint64_t dropped = std::stoull(match[1]);
  EXPECT_EQ(dropped + (text.size() - markerEnd - 1), PGetLogLength());
  std::string first = text.substr(markerEnd + 1, 1000);
  EXPECT_TRUE(std::regex_match(first, std::regex(std::string(kTimestamp) + "line \\d{6} x+\n")))
      << first.substr(0, 60);
  char last[32];
  snprintf(last, sizeof last, "line %06d ", kLines - 1);
  EXPECT_EQ(text.substr(text.size() - 1000 + 24, 12), last);

  // A position from before the cut gives what is kept; a later one its tail.
  std::string kept = PGetLogTextFrom(start);
  EXPECT_EQ(kept.size() % 1000, 0u);
  EXPECT_EQ(kept.substr(kept.size() - 1000), text.substr(text.size() - 1000));
  uint64_t before = PGetLogLength();
  PLog("after the cut");
  EXPECT_EQ(PGetLogTextFrom(before).substr(24), "after the cut\n");
}

TEST(Log, AnyThreadMayLogAndLinesStayWhole) {
  LogTail tail;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) PLog("thread %d line %d", t, i);
    });
  }
  for (auto& thread : threads) thread.join();
  std::string added = tail.Added();
  std::regex line(std::string(kTimestamp) + "thread \\d line \\d+");
  size_t count = 0, start = 0;
  while (start < added.size()) {
    size_t end = added.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(added.substr(start, end - start), line));
    start = end + 1;
    ++count;
  }
  EXPECT_EQ(count, 8u * 200u);
}

TEST(LogDeathTest, FailedCheckNamesConditionAndEndsProcess) {
  int value = 1;
  EXPECT_DEATH(PCHECK(value == 2), "Assertion failed: 'value == 2' \\[.*log_test.cpp:[0-9]+\\]");
}
