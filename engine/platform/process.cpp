#include "engine/platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

void PIgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t g_endSignal = 0;

// Runs in the signal's context: it may only note the signal.
void NoteEndSignal(int signal) { g_endSignal = signal; }

}  // namespace

void PWatchEndSignals() {
  struct sigaction action = {};
  action.sa_handler = &NoteEndSignal;
  sigemptyset(&action.sa_mask);
  // The first delivery puts the default back, so a second one ends the
  // process even if the loop is stuck; restarted calls keep the other
  // threads' reads and writes from failing with EINTR.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  for (const int signal : kEndSignals) sigaction(signal, &action, nullptr);
}

const char* PTakeEndSignal() {
  const int signal = g_endSignal;
  g_endSignal = 0;
  switch (signal) {
    case 0:
      return nullptr;
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "SIGINT";
  }
}

void PExitProcess(int code) {
  fflush(nullptr);
  _exit(code);
}

const char* PGetEnvironment(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}
