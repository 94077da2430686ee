#include "engine/platform/log.h"
#include "tests/support/log_tail.h"

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
  EXPECT_NE(added.find("WARNING: careful 3 [virtual void Log_MacroPassesSignatureFileAndLine_Test::TestBody()"),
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
