// The built client: started as a player would (without Steam, the web API on
// our peer), it reaches its first screen and ends cleanly when told to.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/local_server/web_api_peer.h"
#include "tests/support/test_folders.h"

extern char** environ;

namespace {

class ExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = MakeTempFolder();
    ASSERT_TRUE(m_peer.Start());
  }
  void TearDown() override {
    m_peer.Stop();
    RemoveTree(m_home);
  }

  // One started client: its process and what it logged.
  struct Run {
    pid_t pid = -1;
    int output = -1;
    std::string log;
  };

  Run Start(const std::vector<std::string>& arguments) {
    std::vector<std::string> variables = {"SDL_VIDEODRIVER=offscreen", "XDG_DATA_HOME=" + m_home,
                                          "XDG_RUNTIME_DIR=" + m_home,
                                          "PELLUX_SCREENSHOT=" + m_home + "last_frame.png"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      std::string text = *variable;
      if (text.rfind("SDL_VIDEODRIVER=", 0) != 0 && text.rfind("XDG_", 0) != 0 &&
          text.rfind("PELLUX_", 0) != 0) {
        variables.push_back(text);
      }
    }
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::vector<std::string> argv = {CORVELINE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp;
    for (std::string& argument : argv) argp.push_back(argument.data());
    argp.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    Run run;
    EXPECT_EQ(
        posix_spawn(&run.pid, CORVELINE_PATH, &actions, nullptr, argp.data(), environment.data()),
        0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    run.output = fds[0];
    return run;
  }

  // Reads the log until `line` appears or, with an empty line, to its end;
  // false at the end or after a minute without it.
  static bool ReadUntil(Run& run, const std::string& line) {
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.empty() || run.log.find(line) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready = {run.output, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
      ssize_t n = read(run.output, buffer, sizeof buffer);
      if (n <= 0) return false;
      run.log.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  static int Finish(Run& run) {
    ReadUntil(run, "");
    close(run.output);
    int status = -1;
    waitpid(run.pid, &status, 0);
    return status;
  }

  WebApiPeer m_peer;
  std::string m_home;
};

TEST_F(ExecutableTest, ReachesTheFirstScreenAndEndsCleanly) {
  Run run = Start({"NoSteam=1", "LobbyURL=" + m_peer.BaseURL()});
  bool reached = ReadUntil(run, "Switched to the screen 'menu_screen.xml'.");
  kill(run.pid, SIGTERM);
  int status = Finish(run);
  const std::string& log = run.log;
  ASSERT_TRUE(reached) << log;
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  EXPECT_NE(log.find("  Steam Client:      [cmdline] FALSE"), std::string::npos) << log;
  EXPECT_NE(log.find("  Lobby URL:         [cmdline] '" + m_peer.BaseURL() + "'"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Assertion failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error loading play material."), std::string::npos) << log;
  // The last frame, for looking at afterwards.
  struct stat info;
  ASSERT_EQ(stat((m_home + "last_frame.png").c_str(), &info), 0) << log;
  EXPECT_GT(info.st_size, 1000);
}

// Outside development mode one client runs per user: a second start brings
// the first one's window forward and ends before it opens one of its own.
TEST_F(ExecutableTest, ASecondStartRaisesTheFirstAndEnds) {
  const std::vector<std::string> options = {"NoSteam=1", "Mode=prod", "UpdateEnabled=0",
                                            "LobbyURL=" + m_peer.BaseURL()};
  Run first = Start(options);
  const bool reached = ReadUntil(first, "Switched to the screen 'menu_screen.xml'.");
  Run second = Start(options);
  const int secondStatus = Finish(second);
  const bool raised = ReadUntil(first, "Another start asked for this window; it comes forward.");
  kill(first.pid, SIGTERM);
  const int firstStatus = Finish(first);
  ASSERT_TRUE(reached) << first.log;
  EXPECT_NE(first.log.find("  Mode:              [cmdline] PRODUCTION"), std::string::npos)
      << first.log;
  ASSERT_TRUE(WIFEXITED(secondStatus)) << second.log;
  EXPECT_EQ(WEXITSTATUS(secondStatus), 0) << second.log;
  EXPECT_NE(second.log.find("Another instance is running; asked it to come forward."),
            std::string::npos)
      << second.log;
  EXPECT_EQ(second.log.find("Loading main menu."), std::string::npos) << second.log;
  EXPECT_TRUE(raised) << first.log;
  ASSERT_TRUE(WIFEXITED(firstStatus)) << first.log;
  EXPECT_EQ(WEXITSTATUS(firstStatus), 0) << first.log;
}

}  // namespace
