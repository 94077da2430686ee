// The local server program (tools/local_server) as a child process of a
// test: on a free port, with a data folder the test names, started and
// stopped by the test as `make run` would.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/waiting.h"

extern char** environ;

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess() { Stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts `program` with its ports 0, "--data `data`" and `arguments`, and
  // waits for its "listening on <URL>" line. The URL, or "" when the program
  // ended first or did not say it (its output is then in Output()).
  std::string Start(const std::string& program, const std::string& data,
                    const std::vector<std::string>& arguments = {}) {
    Stop();
    m_output.clear();
    int out[2];
    if (pipe(out) != 0) return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The matchmaker and game server on free ports too: tests never take the
    // fixed ones.
    std::vector<std::string> all = {program,       "--port", "0", "--matchmaker-port", "0",
                                    "--game-port", "0",      "--data", data};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned =
        posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      m_pid = -1;
      close(out[0]);
      return std::string();
    }
    m_out = out[0];
    fcntl(m_out, F_SETFL, fcntl(m_out, F_GETFL) | O_NONBLOCK);
    const std::string prefix = "listening on ";
    std::string url;
    bool closed = false;
    WaitUntil(
        [&] {
          const size_t at = m_output.find(prefix);
          const size_t end = at == std::string::npos ? at : m_output.find('\n', at);
          if (end != std::string::npos) {
            url = m_output.substr(at + prefix.size(), end - at - prefix.size());
            return true;
          }
          return closed;
        },
        [&] { closed = !Read(); });
    return url;
  }

  // SIGTERM, then the exit status (as waitpid gives it); a program that has
  // not ended within the event bound is killed. -1 when none runs.
  int Stop() { return End(SIGTERM); }
  // SIGKILL: nothing it has not written yet survives.
  int Kill() { return End(SIGKILL); }

  // What it printed so far, standard error included.
  const std::string& Output() {
    Read();
    return m_output;
  }
  bool Running() const { return m_pid > 0; }
  // The ports its "matchmaker on A:N, game server on A:M" line names; 0
  // before it has said them.
  int MatchmakerPort() { return PortAfter("matchmaker on "); }
  int GamePort() { return PortAfter("game server on "); }

  // The code of the last mail of that kind ("verification code", "password
  // reset code") to the address, as a player reads it in the "server.log" of
  // the data folder; "" when none went there.
  static std::string MailedCode(const std::string& data, const std::string& email,
                                const std::string& what) {
    std::ifstream log(data + "server.log");
    const std::string start = "mail to " + email + ": " + what + " ";
    std::string line, code;
    while (std::getline(log, line)) {
      if (line.rfind(start, 0) == 0) code = line.substr(start.size());
    }
    return code;
  }

 private:
  int PortAfter(const std::string& label) {
    const std::string& output = Output();
    const size_t at = output.find(label);
    if (at == std::string::npos) return 0;
    const size_t end = output.find_first_of(",\n", at);
    const size_t colon = output.rfind(':', end);
    if (end == std::string::npos || colon == std::string::npos || colon < at) return 0;
    return atoi(output.c_str() + colon + 1);
  }
  // Takes what the pipe holds; false once it is closed.
  bool Read() {
    if (m_out < 0) return false;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(m_out, buffer, sizeof buffer);
      if (n > 0) {
        m_output.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n < 0 && errno == EINTR) continue;
      close(m_out);
      m_out = -1;
      return false;
    }
  }
  int End(int signal) {
    if (m_pid <= 0) return -1;
    kill(m_pid, signal);
    int status = -1;
    if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, {}, kEventWaitSeconds,
                   5)) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    Read();
    if (m_out >= 0) {
      close(m_out);
      m_out = -1;
    }
    return status;
  }

  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_output;
};
