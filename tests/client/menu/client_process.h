// The built client program as a process of its own, driven by a scene script
// (PELLUX_SCENE_MESSAGES) in a user folder of its own on SDL's offscreen
// driver, without the desktop keyring of the machine running the tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_folders.h"
#include "tests/support/waiting.h"

extern char** environ;

namespace menu_test {

class ClientProcess {
 public:
  // Writes `script` to `home`/messages.txt and starts the client with
  // `arguments` after "NoSteam=1" and the environment's `variables` added;
  // its standard error goes to `home`/client.log and its last frame to
  // `home`/`screenshot`. False when it cannot start.
  bool Start(const std::string& home, const std::string& script,
             const std::vector<std::string>& arguments, const char* screenshot = "last.png",
             const std::vector<std::string>& added = {}) {
    m_home = home;
    WriteFile(home + ".keep", "");
    WriteFile(home + "messages.txt", script);
    std::vector<std::string> variables = {
        "SDL_VIDEODRIVER=offscreen", "XDG_DATA_HOME=" + home, "XDG_RUNTIME_DIR=" + home,
        "PELLUX_SCENE_MESSAGES=" + home + "messages.txt", "PELLUX_SCREENSHOT=" + home + screenshot};
    variables.insert(variables.end(), added.begin(), added.end());
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text = *variable;
      if (text.rfind("SDL_VIDEODRIVER=", 0) != 0 && text.rfind("XDG_", 0) != 0 &&
          text.rfind("PELLUX_", 0) != 0 && text.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) {
        variables.push_back(text);
      }
    }
    std::vector<char*> environment;
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::vector<std::string> argv = {CORVELINE_PATH, "NoSteam=1"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp;
    for (std::string& argument : argv) argp.push_back(argument.data());
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, LogPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int spawned =
        posix_spawn(&m_pid, CORVELINE_PATH, &actions, nullptr, argp.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) m_pid = -1;
    return m_pid > 0;
  }

  // Whether it has ended (its status is then kept).
  bool Ended() {
    if (m_pid <= 0) return true;
    if (waitpid(m_pid, &m_status, WNOHANG) != m_pid) return false;
    m_pid = -1;
    return true;
  }
  // Waits at most `seconds` for the end; a process still running then is
  // killed, and false returned.
  bool Wait(double seconds) {
    if (WaitUntil([&] { return Ended(); }, {}, seconds, 10)) return true;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, &m_status, 0);
    m_pid = -1;
    return false;
  }
  ~ClientProcess() { Wait(0); }

  // The exit status, or -1 when it did not exit by itself.
  int ExitStatus() const { return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1; }
  std::string Log() const {
    std::ifstream in(LogPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string LogPath() const { return m_home + "client.log"; }

 private:
  std::string m_home;
  pid_t m_pid = -1;
  int m_status = -1;
};

}  // namespace menu_test
