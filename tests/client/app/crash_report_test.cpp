#include "client/app/crash_report.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "tests/support/test_folders.h"

namespace {

class CrashReportTest : public TestFolders {};

TEST_F(CrashReportTest, TheNextStartShowsTheReportOfACrashOnce) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!InstallCorvelineCrashHandler()) _exit(100);
    raise(SIGSEGV);
    _exit(101);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  // No desktop (nor a helper program that could open a box and wait for a
  // click): the box cannot open and its text goes to the log.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const size_t logStart = PGetLogText().size();
  const std::string path = ShowPendingCrashReport();
  ASSERT_EQ(path.rfind(m_user + "crash.", 0), 0u) << path;
  EXPECT_NE(path.find("." + std::to_string(child) + ".txt"), std::string::npos);
  const std::string report = ReadWholeFile(path);
  EXPECT_EQ(report.rfind("Corveline ", 0), 0u);
  const std::string log = PGetLogText().substr(logStart);
  EXPECT_NE(log.find("'Crash'"), std::string::npos) << log;
  EXPECT_NE(log.find("Corveline has crashed. A log file has been saved to:\n\n" + path),
            std::string::npos);
  EXPECT_EQ(ShowPendingCrashReport(), "");
}

}  // namespace
