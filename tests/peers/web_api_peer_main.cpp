// The web API peer as a program of its own, for running the client against:
//   web_api_peer [--port N] [--scenario default|maintenance|down] [--log FILE]
// Prints "listening on <base URL>" once it serves; runs until SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/peers/web_api_peer.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string scenario = "default";
  std::string log;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (strcmp(argv[i], "--port") == 0 && hasValue) {
      port = atoi(argv[++i]);
    } else if (strcmp(argv[i], "--scenario") == 0 && hasValue) {
      scenario = argv[++i];
    } else if (strcmp(argv[i], "--log") == 0 && hasValue) {
      log = argv[++i];
    } else {
      fprintf(stderr, "usage: %s [--port N] [--scenario default|maintenance|down] [--log FILE]\n",
              argv[0]);
      return 2;
    }
  }
  WebApiPeer peer;
  if (!peer.LoadScenario(scenario)) {
    fprintf(stderr, "unknown scenario '%s'\n", scenario.c_str());
    return 2;
  }
  if (!log.empty()) peer.SetLogFile(log);
  if (!peer.Start(port)) {
    fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
  printf("listening on %s\n", peer.BaseURL().c_str());
  fflush(stdout);
  while (g_stop == 0) usleep(50 * 1000);
  peer.Stop();
  return 0;
}
