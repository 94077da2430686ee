// Start-up and idle cost of the client, run as the real executable.
//
// StartupToFirstFrame: on SDL's offscreen driver, from spawning the process to
// the log line that the client writes right after presenting its first frame
// (PELLUX_EXIT_AFTER_FRAMES=1). The summary gives the median of every run.
// IdleFrameCPU: one long run of the idle client on the offscreen driver and
// one under Xvfb; the client itself measures the CPU time (all threads, and
// the main thread) of its frames after the first tenth and logs it with the
// share of one core, which is read back here.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_summary.h"

extern char** environ;

namespace {

// The stages of start-up, by the log line that ends each, in order.
struct Milestone {
  const char* what;
  const char* line;
};
constexpr Milestone kMilestones[] = {
    {"window and GL context", "SDL_GL_CreateContext"},
    {"fonts", "Done loading fonts"},
    {"loading screen loaded (shown from the next frame)", "Scene 'loading_screen.xml' loaded in"},
    {"menu loaded", "Scene 'menu_screen.xml' loaded in"},
    {"welcome screen clickable (after the fade)", "Switched to the screen 'menu_screen.xml'"},
};
constexpr size_t kMilestoneCount = sizeof kMilestones / sizeof kMilestones[0];

struct Run {
  double secondsToMarker = -1;  // -1: the marker never came
  // When each milestone's line arrived, -1 for none.
  double milestones[kMilestoneCount] = {-1, -1, -1, -1, -1};
  std::string log;
  int status = -1;
};

// Runs the client for `frames` frames and waits for it to end; `display`
// empty for the offscreen driver, else an X display to run on.
Run RunClient(int frames, const std::string& display = std::string()) {
  char folder[] = "/tmp/bench_startup_XXXXXX";
  Run run;
  if (mkdtemp(folder) == nullptr) return run;
  std::vector<std::string> variables = {
      display.empty() ? "SDL_VIDEODRIVER=offscreen" : "SDL_VIDEODRIVER=x11",
      "PELLUX_EXIT_AFTER_FRAMES=" + std::to_string(frames), std::string("XDG_DATA_HOME=") + folder,
      // The single-instance lock of its own: another client on the machine
      // (a test's, a player's) would otherwise end this one at once.
      std::string("XDG_RUNTIME_DIR=") + folder};
  if (!display.empty()) variables.push_back("DISPLAY=" + display);
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (strncmp(*variable, "SDL_VIDEODRIVER=", 16) != 0 &&
        strncmp(*variable, "XDG_DATA_HOME=", 14) != 0 &&
        strncmp(*variable, "XDG_RUNTIME_DIR=", 16) != 0 && strncmp(*variable, "DISPLAY=", 8) != 0) {
      variables.push_back(*variable);
    }
  }
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);

  int output[2];
  if (pipe(output) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  char* arguments[] = {const_cast<char*>(CORVELINE_PATH), nullptr};

  auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  int spawned =
      posix_spawn(&child, CORVELINE_PATH, &actions, nullptr, arguments, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  if (spawned != 0) {
    close(output[0]);
    return run;
  }

  const std::string marker = "Frame limit of " + std::to_string(frames) + " frames reached.";
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(output[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run.secondsToMarker < 0 && text.find(marker) != std::string::npos) {
      run.secondsToMarker = now;
    }
    for (size_t i = 0; i < kMilestoneCount; ++i) {
      if (run.milestones[i] < 0 && text.find(kMilestones[i].line) != std::string::npos) {
        run.milestones[i] = now;
      }
    }
  }
  close(output[0]);
  run.log = std::move(text);
  waitpid(child, &run.status, 0);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return run;
}

std::vector<double> g_startupSeconds;

void StartupToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    Run run = RunClient(1);
    if (run.secondsToMarker < 0 || run.status != 0) {
      state.SkipWithError("the client did not present a frame and exit cleanly");
      return;
    }
    state.SetIterationTime(run.secondsToMarker);
    g_startupSeconds.push_back(run.secondsToMarker);
  }
}
BENCHMARK(StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// From spawning the process to the welcome screen taking clicks, with the
// time each stage of start-up ended (frames enough for four seconds).
std::vector<double> g_milestoneSeconds[kMilestoneCount];

void StartupToWelcome(benchmark::State& state) {
  for (auto _ : state) {
    Run run = RunClient(240);
    double clickable = run.milestones[kMilestoneCount - 1];
    if (clickable < 0 || run.status != 0) {
      state.SkipWithError("the client did not reach its welcome screen and exit cleanly");
      return;
    }
    state.SetIterationTime(clickable);
    for (size_t i = 0; i < kMilestoneCount; ++i) {
      if (run.milestones[i] >= 0) g_milestoneSeconds[i].push_back(run.milestones[i]);
    }
  }
}
BENCHMARK(StartupToWelcome)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// An X server of our own for the Xvfb case, on a display it picks itself.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    m_server = fork();
    if (m_server == 0) {
      close(fds[0]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
             "1600x1200x24", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    size_t length = 0;
    struct pollfd wait = {fds[0], POLLIN, 0};
    while (m_server > 0 && length < sizeof number - 1 && poll(&wait, 1, 10000) > 0) {
      if (read(fds[0], number + length, 1) <= 0 || number[length] == '\n') break;
      ++length;
    }
    close(fds[0]);
    number[length] = '\0';  // the line feed may have been read into it
    char display[24];
    if (length > 0 && std::snprintf(display, sizeof display, ":%s", number) > 0) {
      m_display = display;
    }
  }
  ~Xvfb() {
    if (m_server > 0) {
      kill(m_server, SIGTERM);
      waitpid(m_server, nullptr, 0);
    }
  }
  const std::string& Display() const { return m_display; }

 private:
  pid_t m_server = -1;
  std::string m_display;
};

// Reads "... ms per frame, ... ms of them on the main thread, ... % of one core."
bool ReadFrameCost(const std::string& log, double* perFrame, double* mainThread, double* core) {
  const size_t at = log.find("Frame CPU time over the last ");
  if (at == std::string::npos) return false;
  const size_t colon = log.find("): ", at);
  if (colon == std::string::npos) return false;
  return std::sscanf(log.c_str() + colon + 3,
                     "%lf ms per frame, %lf ms of them on the main thread, %lf %% of one core",
                     perFrame, mainThread, core) == 3;
}

constexpr int kIdleFrames = 1200;

void IdleFrameCPU(benchmark::State& state, bool underXvfb) {
  std::unique_ptr<Xvfb> server;
  if (underXvfb) {
    server = std::make_unique<Xvfb>();
    if (server->Display().empty()) {
      state.SkipWithError("Xvfb could not be started");
      return;
    }
  }
  double perFrame = 0, mainThread = 0, core = 0;
  for (auto _ : state) {
    Run run = RunClient(kIdleFrames, underXvfb ? server->Display() : std::string());
    if (run.status != 0 || !ReadFrameCost(run.log, &perFrame, &mainThread, &core)) {
      const size_t last = run.log.rfind('\n', run.log.size() > 1 ? run.log.size() - 2 : 0);
      const std::string message =
          "the client did not report its frames' cost (status " + std::to_string(run.status) +
          "), its log ends: " + run.log.substr(last == std::string::npos ? 0 : last + 1);
      state.SkipWithError(message.c_str());
      return;
    }
  }
  state.counters["cpu_ms_per_frame"] = perFrame;
  state.counters["main_thread_ms_per_frame"] = mainThread;
  state.counters["percent_of_one_core"] = core;
}
BENCHMARK_CAPTURE(IdleFrameCPU, offscreen, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);
BENCHMARK_CAPTURE(IdleFrameCPU, xvfb, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

}  // namespace

int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  if (!bench::RunInterleaved(argc, argv, &reporter)) return 1;
  std::printf("\n");
  if (!g_startupSeconds.empty()) {
    char what[96];
    std::snprintf(what, sizeof what, "start-up to the first frame, median of %zu runs",
                  g_startupSeconds.size());
    bench::PrintSummary(what, "%.1f ms", bench::Median(g_startupSeconds) * 1e3,
                        bench::Goal::kAtMost, 150.0);
  }
  if (!g_milestoneSeconds[kMilestoneCount - 1].empty()) {
    std::printf("start-up timeline, medians of %zu runs (ms from spawning the process):\n",
                g_milestoneSeconds[kMilestoneCount - 1].size());
    for (size_t i = 0; i < kMilestoneCount; ++i) {
      std::printf("  %8.1f  %s\n", bench::Median(g_milestoneSeconds[i]) * 1e3,
                  kMilestones[i].what);
    }
    bench::PrintSummary("start-up to the loading screen's first frame", "%.1f ms",
                        bench::Median(g_milestoneSeconds[2]) * 1e3);
    bench::PrintSummary("start-up to the clickable welcome screen", "%.1f ms",
                        bench::Median(g_milestoneSeconds[kMilestoneCount - 1]) * 1e3,
                        bench::Goal::kAtMost, 1000.0);
  }
  const struct {
    const char* name;
    const char* what;
  } kIdle[] = {{"IdleFrameCPU/offscreen", "idle client, offscreen driver"},
               {"IdleFrameCPU/xvfb", "idle client, under Xvfb"}};
  for (const auto& idle : kIdle) {
    if (!reporter.Has(idle.name)) continue;
    const std::string what = idle.what;
    bench::PrintSummary((what + ", CPU per frame").c_str(), "%.3f ms",
                        reporter.MedianCounter(idle.name, "cpu_ms_per_frame"));
    bench::PrintSummary((what + ", CPU per frame on the main thread").c_str(), "%.3f ms",
                        reporter.MedianCounter(idle.name, "main_thread_ms_per_frame"));
    bench::PrintSummary((what + ", share of one core").c_str(), "%.1f %%",
                        reporter.MedianCounter(idle.name, "percent_of_one_core"),
                        bench::Goal::kAtMost, 10.0);
  }
  benchmark::Shutdown();
  return 0;
}
