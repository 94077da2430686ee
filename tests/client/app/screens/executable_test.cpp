// The built client: started as a player would (without Steam, the web API on
// our peer), it reaches its first screen and ends cleanly when told to.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_folders.h"
#include "tools/local_server/web_api_peer.h"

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

  Run Start(const std::vector<std::string>& arguments,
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
  // false after a minute without it, or at the end when a line was wanted.
  static bool ReadUntil(Run& run, const std::string& line) {
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.empty() || run.log.find(line) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready = {run.output, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
      ssize_t n = read(run.output, buffer, sizeof buffer);
      if (n <= 0) return line.empty();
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

// What a logout, a shutdown, a closed terminal or Ctrl+C sends ends the
// client at once by the path of a closed window (never the quit prompt, which
// the menu shows for a close): status 0, the saves whole. The session manager
// follows up with SIGKILL, so "at once" is what keeps the saves.
TEST_F(ExecutableTest, AnEndSignalEndsTheClientCleanlyAtOnce) {
  const std::string user = m_home + "corveline/";
  for (const auto& [signal, name] : std::vector<std::pair<int, std::string>>{
           {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(user);
    Run run = Start({"NoSteam=1", "UpdateEnabled=0", "LobbyURL=" + m_peer.BaseURL()});
    const bool reached = ReadUntil(run, "Switched to the screen 'menu_screen.xml'.");
    kill(run.pid, signal);
    const bool ended = ReadUntil(run, "");
    if (!ended) kill(run.pid, SIGKILL);
    const int status = Finish(run);
    const std::string& log = run.log;
    ASSERT_TRUE(reached) << log.substr(0, 20000);
    EXPECT_TRUE(ended) << "still running a minute after " << name;
    ASSERT_TRUE(WIFEXITED(status)) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(log.find("Ending on " + name + ", as a closed window would."), std::string::npos);
    EXPECT_EQ(log.find("Assertion failed"), std::string::npos);
    // Every save is whole: prefs.xml closes its root, no half-written
    // "<name>.tmp" is left.
    std::ifstream in(user + "prefs.xml", std::ios::binary);
    const std::string prefs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(prefs.find("<wnd_mode>"), std::string::npos) << prefs;
    EXPECT_NE(prefs.rfind("</prefs>"), std::string::npos) << prefs;
    for (const auto& entry : std::filesystem::directory_iterator(user)) {
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
  }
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
        Run run = Start({"NoSteam=1", "LobbyURL=" + m_peer.BaseURL()},
                        {"PELLUX_INSTALL_FOLDER=" + install});
        int status = Finish(run);
        const std::string& log = run.log;
        ASSERT_TRUE(WIFEXITED(status)) << log;
        EXPECT_EQ(WEXITSTATUS(status), 1) << log;
        const std::string what = damage.apply == nullptr ? pack.whenMissing : pack.whenDamaged;
        EXPECT_NE(log.find("Corveline cannot load " + what +
                           " and has to close. Reinstalling the game may help."),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Assertion failed"), std::string::npos) << log;
        // No crash report for the next start to show.
        EXPECT_EQ(log.find("Crash"), std::string::npos) << log;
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
    Run run = Start({"NoSteam=1", "LobbyURL=" + m_peer.BaseURL()});
    const bool reached = ReadUntil(run, "Switched to the screen 'menu_screen.xml'.");
    kill(run.pid, SIGTERM);
    int status = Finish(run);
    const std::string& log = run.log;
    ASSERT_TRUE(reached) << log.substr(0, 20000);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(log.find("Assertion failed"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(user + "prefs.xml.tmp"));
    EXPECT_EQ(std::filesystem::exists(user + "prefs.xml.bad"), c.keptAsBad);
    if (c.keptAsBad) {
      std::ifstream in(user + "prefs.xml.bad", std::ios::binary);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                c.prefs);
      EXPECT_NE(log.find("Cannot read prefs.xml; it is kept as '" + user + "prefs.xml.bad'"),
                std::string::npos);
    }
  }
}

// A user folder the client cannot write to: full (a file-size limit fails
// every write the way a full disk does, also for root), read-only, or a file
// where the folder should be. The client still reaches its first screen and
// ends cleanly; what it had saved before stays as it was, and the log names
// the failed save. Root writes into a read-only folder all the same
// (CAP_DAC_OVERRIDE), so that case needs an ordinary user; the other two
// hold for anyone.
TEST_F(ExecutableTest, AUserFolderThatCannotBeWrittenStillReachesTheFirstScreen) {
  const std::string kPrefs = "<prefs>\n\t<email>old@example.org</email>\n</prefs>\n";
  enum Kind { Full, ReadOnly, FileInstead };
  struct Case {
    const char* name;
    Kind kind;
  } cases[] = {{"full", Full}, {"read-only", ReadOnly}, {"file instead", FileInstead}};
  const std::string user = m_home + "corveline/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kind == ReadOnly && geteuid() == 0) continue;  // see above
    if (std::filesystem::exists(user))
      std::filesystem::permissions(user, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(std::filesystem::path(user).parent_path());
    if (c.kind == FileInstead) {
      std::ofstream(m_home + "corveline") << "not a folder";
    } else {
      std::filesystem::create_directories(user);
      std::ofstream(user + "prefs.xml", std::ios::binary) << kPrefs;
    }
    if (c.kind == ReadOnly) chmod(user.c_str(), 0555);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // The child inherits the limit and the ignored signal (a write past the
    // limit would otherwise end it with SIGXFSZ, as the kernel does).
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    if (c.kind == Full) {
      rlimit small = previous;
      small.rlim_cur = 64;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    Run run = Start({"NoSteam=1", "LobbyURL=" + m_peer.BaseURL()});
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, oldHandler);
    const bool reached = ReadUntil(run, "Switched to the screen 'menu_screen.xml'.");
    kill(run.pid, SIGTERM);
    int status = Finish(run);
    const std::string& log = run.log;
    if (c.kind == ReadOnly) chmod(user.c_str(), 0755);
    ASSERT_TRUE(reached) << log.substr(0, 20000);
    ASSERT_TRUE(WIFEXITED(status)) << log.substr(0, 20000);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(log.find("Assertion failed"), std::string::npos);
    EXPECT_NE(log.find("Cannot save prefs.xml: "), std::string::npos) << log.substr(0, 20000);
    if (c.kind == FileInstead) {
      std::ifstream in(m_home + "corveline", std::ios::binary);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                "not a folder");
    } else {
      std::ifstream in(user + "prefs.xml", std::ios::binary);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                kPrefs);
    }
  }
}

}  // namespace
