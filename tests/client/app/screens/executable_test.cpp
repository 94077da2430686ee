// The built client: started as a player would (without Steam, the web API on
// our peer), it reaches its first screen and ends cleanly when told to.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/peers/web_api_peer.h"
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

  pid_t Start(const std::vector<std::string>& arguments,
              const std::vector<std::string>& extraVariables = {}) {
    std::vector<std::string> variables = {"SDL_VIDEODRIVER=offscreen", "XDG_DATA_HOME=" + m_home,
                                          "XDG_RUNTIME_DIR=" + m_home,
                                          "PELLUX_SCREENSHOT=" + m_home + "last_frame.png"};
    variables.insert(variables.end(), extraVariables.begin(), extraVariables.end());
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
    pid_t child = -1;
    EXPECT_EQ(
        posix_spawn(&child, CORVELINE_PATH, &actions, nullptr, argp.data(), environment.data()), 0);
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

  // The client's own data folder, copied to `folder` with one pack damaged.
  static void CopyInstall(const std::string& folder) {
    const std::filesystem::path data = std::filesystem::path(CORVELINE_PATH).parent_path() / "data";
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
      std::filesystem::copy(entry.path(), folder / entry.path().filename(),
                            std::filesystem::copy_options::recursive);
    }
  }

  WebApiPeer m_peer;
  std::string m_home;
  std::string m_log;
  int m_output = -1;
};

TEST_F(ExecutableTest, ReachesTheFirstScreenAndEndsCleanly) {
  pid_t child = Start({"NoSteam=1", "LobbyURL=" + m_peer.BaseURL()});
  bool reached = ReadUntil("Switched to the screen 'menu_screen.xml'.");
  kill(child, SIGTERM);
  int status = Finish(child);
  ASSERT_TRUE(reached) << m_log;
  ASSERT_TRUE(WIFEXITED(status)) << m_log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << m_log;
  EXPECT_NE(m_log.find("  Steam Client:      [cmdline] FALSE"), std::string::npos) << m_log;
  EXPECT_NE(m_log.find("  Lobby URL:         [cmdline] '" + m_peer.BaseURL() + "'"),
            std::string::npos)
      << m_log;
  EXPECT_EQ(m_log.find("Assertion failed"), std::string::npos) << m_log;
  EXPECT_EQ(m_log.find("Error loading play material."), std::string::npos) << m_log;
  // The last frame, for looking at afterwards.
  struct stat info;
  ASSERT_EQ(stat((m_home + "last_frame.png").c_str(), &info), 0) << m_log;
  EXPECT_GT(info.st_size, 1000);
}

// A damaged install never ends in an assertion: the client says which part
// it cannot load, asks for a reinstall and exits with status 1, each start.
TEST_F(ExecutableTest, ADamagedPackageStopsWithAMessageAndStatusOne) {
  struct Damage {
    const char* name;
    void (*apply)(std::string& bytes);
  } damages[] = {
      {"cut", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }},
      {"empty", [](std::string& bytes) { bytes.clear(); }},
      {"flipped", [](std::string& bytes) { bytes[bytes.size() / 2] ^= 0x20; }},
      {"missing", nullptr},
  };
  struct Pack {
    const char* name;
    const char* whenMissing;  // what the client then cannot load
    const char* whenDamaged;
  } packs[] = {
      {"base.pak", "its base package (base.pak)", "its base package (base.pak)"},
      {"client.pak", "its loading screen", "its package client.pak"},
      {"game.pak", "its play material (game.pak)", "its package game.pak"},
  };
  for (const Pack& pack : packs) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(pack.name) + " " + damage.name);
      const std::string install = m_home + "install_" + damage.name + "_" + pack.name + "/";
      CopyInstall(install);
      const std::string path = install + pack.name;
      if (damage.apply == nullptr) {
        std::filesystem::remove(path);
      } else {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        ASSERT_GT(bytes.size(), 1000u);
        damage.apply(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      }
      for (int start = 0; start < 2; ++start) {
        m_log.clear();
        pid_t child = Start({"NoSteam=1", "LobbyURL=" + m_peer.BaseURL()},
                            {"PELLUX_INSTALL_FOLDER=" + install});
        int status = Finish(child);
        ASSERT_TRUE(WIFEXITED(status)) << m_log;
        EXPECT_EQ(WEXITSTATUS(status), 1) << m_log;
        const std::string what = damage.apply == nullptr ? pack.whenMissing : pack.whenDamaged;
        EXPECT_NE(m_log.find("Corveline cannot load " + what +
                             " and has to close. Reinstalling the game may help."),
                  std::string::npos)
            << m_log;
        EXPECT_EQ(m_log.find("Assertion failed"), std::string::npos) << m_log;
        // No crash report for the next start to show.
        EXPECT_EQ(m_log.find("Crash"), std::string::npos) << m_log;
      }
    }
  }
}

// A broken user folder never keeps the client from its first screen, and an
// unreadable prefs.xml (which may hold the only key to a guest account) is
// kept as prefs.xml.bad rather than overwritten.
TEST_F(ExecutableTest, ABrokenUserFolderStillReachesTheFirstScreen) {
  std::string deep;
  for (int i = 0; i < 150000; ++i) deep += "<p>";  // 450 KB
  struct Case {
    const char* name;
    std::string prefs;  // the text of prefs.xml; empty: a folder in its place
    bool keptAsBad;
  } cases[] = {
      {"garbage", "\x01\x02 not xml <<<", true},
      {"deep", deep, true},
      {"huge", "<prefs>\n\t<note>" + std::string(20 << 20, 'n') + "</note>\n</prefs>\n", false},
      {"directory", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string user = m_home + "corveline/";
    std::filesystem::remove_all(user);
    std::filesystem::create_directories(user);
    if (c.prefs.empty()) {
      std::filesystem::create_directories(user + "prefs.xml/inside");
    } else {
      std::ofstream(user + "prefs.xml", std::ios::binary) << c.prefs;
    }
    std::ofstream(user + "prefs.xml.tmp") << "<prefs><half";  // an interrupted save
    m_log.clear();
    pid_t child = Start({"NoSteam=1", "LobbyURL=" + m_peer.BaseURL()});
    const bool reached = ReadUntil("Switched to the screen 'menu_screen.xml'.");
    kill(child, SIGTERM);
    int status = Finish(child);
    ASSERT_TRUE(reached) << m_log.substr(0, 20000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(m_log.find("Assertion failed"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(user + "prefs.xml.tmp"));
    EXPECT_EQ(std::filesystem::exists(user + "prefs.xml.bad"), c.keptAsBad);
    if (c.keptAsBad) {
      std::ifstream in(user + "prefs.xml.bad", std::ios::binary);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                c.prefs);
      EXPECT_NE(m_log.find("Cannot read prefs.xml; it is kept as '" + user + "prefs.xml.bad'"),
                std::string::npos);
    }
  }
}

}  // namespace
