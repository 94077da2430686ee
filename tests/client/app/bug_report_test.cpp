#include "client/app/bug_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "pellux_config.h"
#include "tests/client/markup_text.h"
#include "tests/support/log_tail.h"
#include "tests/support/test_folders.h"

namespace {

TEST(BugReportMasking, SecretsAndAddressesAreMasked) {
  struct Case {
    const char* log;
    const char* masked;
  };
  const Case cases[] = {
      {R"(reply {"session":"abc123","gold":5})", R"(reply {"session":"***","gold":5})"},
      {R"(body {"token" : "t-9"})", R"(body {"token" : "***"})"},
      {R"(json {\"session\":\"zz9\",\"x\":1})", R"(json {\"session\":\"***\",\"x\":1})"},
      {"form password=hunter2 next", "form password=*** next"},
      {"url ?sessionToken=q1w2&x=1", "url ?sessionToken=***&x=1"},
      {"Password: s3cret", "Password: ***"},
      {"steam_auth_token='a b c' end", "steam_auth_token='***' end"},
      {"mail bob.smith@example.com done", "mail b***@example.com done"},
      {"<a@mail.example.org>", "<a***@mail.example.org>"},
      {"Wrong password. Try again", "Wrong password. Try again"},
      {"TrackingStartSession started", "TrackingStartSession started"},
      {"user@localhost stays", "user@localhost stays"},
      {"token=", "token="},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    EXPECT_EQ(MaskLogSecrets(c.log), c.masked);
  }
}

TEST(BugReportName, LocalTimeToTheMillisecond) {
  LocalTime t{2026, 3, 7, 9, 5, 2, 41};
  EXPECT_EQ(BugReportFileName(t), "report_2026_03_07_09_05_02_041.txt");
  LocalTime now = CurrentLocalTime();
  EXPECT_GE(now.year, 2024);
  EXPECT_LT(now.millisecond, 1000);
}

class BugReportTest : public TestFolders {
 protected:
  void SetUp() override {
    TestFolders::SetUp();
    // The error box must not wait for a person in front of a real display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
};

TEST_F(BugReportTest, FileHoldsTextAndMaskedLogPrivately) {
  PLog("[LOGIN] reply {\"session\":\"SECRET-SESSION-42\",\"email\":\"carol@example.net\"}");
  PLog("[LOGIN] sending password=PASS-WORD-77");
  LocalTime t{2026, 1, 2, 3, 4, 5, 6};
  std::string path;
  ASSERT_TRUE(SaveBugReport("game log line\n", true, t, &path));
  EXPECT_EQ(path, m_user + "report_2026_01_02_03_04_05_006.txt");
  std::string content = ReadWholeFile(path);
  EXPECT_EQ(content.rfind("game log line\n\n---CLIENT LOG---\n", 0), 0u) << content.substr(0, 80);
  EXPECT_EQ(content.substr(content.size() - 22), "\n---END CLIENT LOG---\n");
  EXPECT_EQ(content.find("SECRET-SESSION-42"), std::string::npos);
  EXPECT_EQ(content.find("PASS-WORD-77"), std::string::npos);
  EXPECT_EQ(content.find("carol@"), std::string::npos);
  EXPECT_NE(content.find("{\"session\":\"***\",\"email\":\"c***@example.net\"}"),
            std::string::npos);
  EXPECT_NE(content.find("User initiated bug report."), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(BugReportTest, TwoReportsInOneMillisecondShareTheFile) {
  LocalTime t{2026, 5, 6, 7, 8, 9, 10};
  std::string first, second;
  ASSERT_TRUE(SaveBugReport("first\n", false, t, &first));
  ASSERT_TRUE(SaveBugReport("second\n", false, t, &second));
  EXPECT_EQ(first, second);
  EXPECT_EQ(ReadWholeFile(second).rfind("second\n", 0), 0u);
  std::vector<std::string> names;
  PListFolder((m_user + "report_*").c_str(), &names);
  EXPECT_EQ(names.size(), 1u);
}

TEST_F(BugReportTest, UnwritableReportShowsTheErrorBox) {
  LocalTime t{2026, 5, 6, 7, 8, 9, 11};
  std::string name = BugReportFileName(t);
  // A folder where the file would be written makes the write fail.
  ASSERT_EQ(mkdir((m_user + name + ".tmp").c_str(), 0700), 0);
  LogTail tail;
  std::string path;
  EXPECT_FALSE(SaveBugReport("text", false, t, &path));
  EXPECT_TRUE(tail.Contains("Error")) << tail.Added();
  EXPECT_TRUE(tail.Contains("Cannot save bug report to '" + m_user + name + "'.")) << tail.Added();
  EXPECT_FALSE(tail.Contains("Report saved to file"));
  EXPECT_EQ(PFileExists(name.c_str()), 0);
}

// A saved path in lines that break only after a "/" (the text area broke it
// inside the file's name); a folder longer than a line keeps its end.
TEST(BugReportNotice, PathsBreakOnlyAfterASlash) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* path;
    size_t width;
    Lines lines;
  } cases[] = {
      {"/home/p/report.txt", 44, {"/home/p/report.txt"}},
      {"/home/player/.local/share/corveline/report_2026_12_28_01_22_53_319.txt", 44,
       {"/home/player/.local/share/corveline/", "report_2026_12_28_01_22_53_319.txt"}},
      {"/a/bb/ccc/dddd", 6, {"/a/bb/", "ccc/", "dddd"}},
      {"/x/averyveryverylongfolder/f", 10, {"/x/", "...folder/", "f"}},
      {"no_slash_at_all", 8, {"...t_all"}},
      {"", 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Lines lines = BreakPathAtSlashes(c.path, c.width);
    EXPECT_EQ(lines, c.lines);
    for (const std::string& line : lines) EXPECT_LE(line.size(), c.width);
  }
}

TEST(BugReportNotice, TextOfBothKinds) {
  TextAreaBuffer user;
  BuildBugReportNotice(user, true, "/home/p/report.txt");
  std::string text = MarkupText(user.bytes);
  std::string head =
      "[c 255,168,0,255][s 38][b 1][code 137]BUG?[/b][/c][s 26][code 138][pen 0,20]"
      "If you have noticed a bug, please report it to us at ";
  EXPECT_EQ(
      text.rfind(head + kCorvelineSupportAddress +
                     " or on the forum at [c 255,168,0,255]this link[/c].\n\n"
                     "A debug log has been saved at:\n\n[code 137]/home/p/report.txt.\n\n[code 138]"
                     "Please attach this file to your report.\n\n",
                 0),
      0u)
      << text;
  TextAreaBuffer crash;
  BuildBugReportNotice(crash, false, "x");
  text = MarkupText(crash.bytes);
  EXPECT_NE(text.find("OOPS!"), std::string::npos);
  EXPECT_NE(text.find("The game has encountered a bug. Please report this at "), std::string::npos);
}

}  // namespace
