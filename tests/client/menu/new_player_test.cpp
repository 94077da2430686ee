// The built client as a new player meets it: an empty user folder shows the
// welcome group, "NEW PLAYER" creates the account and opens the main menu,
// and the next start signs in by itself.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/peers/web_api_peer.h"
#include "tests/support/test_folders.h"

extern char** environ;

namespace {

class NewPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = MakeTempFolder();
    ASSERT_TRUE(m_peer.Start());
  }
  void TearDown() override {
    m_peer.Stop();
    RemoveTree(m_home);
  }

  // Runs the client for `frames` frames; its log.
  std::string Run(int frames, const std::string& messages, const char* screenshot) {
    WriteFile(m_home + "messages.txt", messages);
    std::vector<std::string> variables = {"SDL_VIDEODRIVER=offscreen",
                                          "XDG_DATA_HOME=" + m_home,
                                          "XDG_RUNTIME_DIR=" + m_home,
                                          "PELLUX_EXIT_AFTER_FRAMES=" + std::to_string(frames),
                                          "PELLUX_SCENE_MESSAGES=" + m_home + "messages.txt",
                                          "PELLUX_SCREENSHOT=" + m_home + screenshot};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text = *variable;
      // No desktop keyring of the machine running the tests.
      if (text.rfind("SDL_VIDEODRIVER=", 0) != 0 && text.rfind("XDG_", 0) != 0 &&
          text.rfind("PELLUX_", 0) != 0 && text.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) {
        variables.push_back(text);
      }
    }
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::vector<std::string> argv = {CORVELINE_PATH, "NoSteam=1", "LobbyURL=" + m_peer.BaseURL()};
    std::vector<char*> argp;
    for (std::string& argument : argv) argp.push_back(argument.data());
    argp.push_back(nullptr);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t child = -1;
    EXPECT_EQ(
        posix_spawn(&child, CORVELINE_PATH, &actions, nullptr, argp.data(), environment.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string log;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
      log.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    return log;
  }

  WebApiPeer m_peer;
  std::string m_home;
};

bool Has(const std::string& log, const char* line) { return log.find(line) != std::string::npos; }

TEST_F(NewPlayerTest, AnEmptyUserFolderLeadsToTheMainMenuAndTheNextStartSignsIn) {
  // Frames enough for a slow load on a busy machine (the message waits for
  // the menu when the switch is still under way).
  std::string log = Run(1200, "100 new_player_begin - -\n", "first.png");
  EXPECT_TRUE(Has(log, "Switched to the screen 'menu_screen.xml'.")) << log;
  EXPECT_TRUE(Has(log, "showing new player screen.")) << log;
  EXPECT_TRUE(Has(log, "Anonymous account creation request finished, status: 'success'.")) << log;
  EXPECT_FALSE(Has(log, "Assertion failed")) << log;
  EXPECT_FALSE(Has(log, "menu_screen.xml:")) << log;

  m_peer.ClearRecords();
  log = Run(600, "", "second.png");
  EXPECT_TRUE(Has(log, "[AUTOLOGIN] Found anonymous session.")) << log;
  EXPECT_TRUE(Has(log, "[AUTOLOGIN] Player data request finished, status: 'success'.")) << log;
  std::vector<std::string> methods;
  for (const WebApiPeerRequest& request : m_peer.Requests()) {
    if (!request.method.empty()) methods.push_back(request.method);
  }
  EXPECT_EQ(methods, std::vector<std::string>{"getPlayerData"});
  // The token is in the preferences only.
  EXPECT_EQ(log.find("sess-"), std::string::npos) << log;
}

}  // namespace
