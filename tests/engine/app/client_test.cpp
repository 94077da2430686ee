// The built client executable, run on its bundled data under SDL's offscreen
// video driver.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_folders.h"

extern char** environ;

namespace {

#ifdef CORVELINE_PATH

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { m_home = MakeTempFolder(); }
  void TearDown() override { RemoveTree(m_home); }

  // Starts the client with its standard error on a pipe; `frameLimit` 0 runs
  // until it is told to stop.
  pid_t Start(int frameLimit) {
    // A runtime folder of its own: one running instance per folder.
    std::vector<std::string> variables = {"SDL_VIDEODRIVER=offscreen", "XDG_DATA_HOME=" + m_home,
                                          "XDG_RUNTIME_DIR=" + m_home};
    if (frameLimit > 0)
      variables.push_back("PELLUX_EXIT_AFTER_FRAMES=" + std::to_string(frameLimit));
    for (char** variable = environ; *variable != nullptr; ++variable) {
      std::string text = *variable;
      if (text.rfind("SDL_VIDEODRIVER=", 0) != 0 && text.rfind("XDG_DATA_HOME=", 0) != 0 &&
          text.rfind("XDG_RUNTIME_DIR=", 0) != 0 && text.rfind("PELLUX_", 0) != 0) {
        variables.push_back(text);
      }
    }
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* arguments[] = {const_cast<char*>(CORVELINE_PATH), nullptr};
    pid_t child = -1;
    EXPECT_EQ(posix_spawn(&child, CORVELINE_PATH, &actions, nullptr, arguments, environment.data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    m_output = fds[0];
    return child;
  }

  // Reads the log until `line` appears or, with an empty line, to its end.
  bool ReadUntil(const std::string& line) {
    char buffer[4096];
    while (line.empty() || m_log.find(line) == std::string::npos) {
      ssize_t n = read(m_output, buffer, sizeof buffer);
      if (n <= 0) return false;
      m_log.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  int Finish(pid_t child) {
    ReadUntil("");
    close(m_output);
    int status = -1;
    waitpid(child, &status, 0);
    return status;
  }

  std::string m_home;
  std::string m_log;
  int m_output = -1;
};

TEST_F(ClientTest, RunsOnItsBundledDataAndEndsCleanly) {
  pid_t child = Start(5);
  int status = Finish(child);
  ASSERT_TRUE(WIFEXITED(status)) << m_log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << m_log;
  EXPECT_NE(m_log.find("App window size set to "), std::string::npos) << m_log;
  EXPECT_NE(m_log.find("Frame limit of 5 frames reached."), std::string::npos) << m_log;
  // The cost of the frames after the first tenth (at least the first frame).
  EXPECT_NE(m_log.find("Frame CPU time over the last 4 frames ("), std::string::npos) << m_log;
  EXPECT_NE(m_log.find(" ms of them on the main thread, "), std::string::npos) << m_log;
  EXPECT_EQ(m_log.find("Assertion failed"), std::string::npos) << m_log;

  struct stat info;
  ASSERT_EQ(stat((m_home + "/corveline").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ClientTest, ATerminationRequestClosesItLikeTheWindow) {
  pid_t child = Start(0);
  ASSERT_TRUE(ReadUntil("App window size set to ")) << m_log;
  kill(child, SIGTERM);
  int status = Finish(child);
  ASSERT_TRUE(WIFEXITED(status)) << m_log;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

#endif

}  // namespace
