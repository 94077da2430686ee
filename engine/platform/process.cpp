#include "engine/platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

void PIgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }

void PExitProcess(int code) {
  fflush(nullptr);
  _exit(code);
}

const char* PGetEnvironment(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}
