// Start-up and idle cost of the client, run as the real executable on SDL's
// offscreen video driver.
//
// StartupToFirstFrame: from spawning the process to the log line that the
// client writes right after presenting its first frame (PELLUX_EXIT_AFTER_FRAMES=1).
// IdleFrameCPU: CPU time (user + system, all threads) of one frame of the idle
// client, from two runs of different lengths so that start-up cancels out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
  double secondsToMarker = -1;  // -1: the marker never came
  double cpuSeconds = 0;
  int status = -1;
};

// Runs the client for `frames` frames and waits for it to end.
Run RunClient(int frames) {
  char folder[] = "/tmp/bench_startup_XXXXXX";
  Run run;
  if (mkdtemp(folder) == nullptr) return run;
  std::vector<std::string> variables = {"SDL_VIDEODRIVER=offscreen",
                                        "PELLUX_EXIT_AFTER_FRAMES=" + std::to_string(frames),
                                        std::string("XDG_DATA_HOME=") + folder};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (strncmp(*variable, "SDL_VIDEODRIVER=", 16) != 0 &&
        strncmp(*variable, "XDG_DATA_HOME=", 14) != 0) {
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
    if (run.secondsToMarker < 0 && text.find(marker) != std::string::npos) {
      run.secondsToMarker =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  close(output[0]);
  struct rusage usage {};
  wait4(child, &run.status, 0, &usage);
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return run;
}

void StartupToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    Run run = RunClient(1);
    if (run.secondsToMarker < 0 || run.status != 0) {
      state.SkipWithError("the client did not present a frame and exit cleanly");
      return;
    }
    state.SetIterationTime(run.secondsToMarker);
  }
}
BENCHMARK(StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void IdleFrameCPU(benchmark::State& state) {
  constexpr int kShort = 20;
  constexpr int kLong = 20020;
  double perFrame = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    Run shortRun = RunClient(kShort);
    Run longRun = RunClient(kLong);
    if (shortRun.status != 0 || longRun.status != 0) {
      state.SkipWithError("the client did not exit cleanly");
      return;
    }
    perFrame += (longRun.cpuSeconds - shortRun.cpuSeconds) / (kLong - kShort);
    ++runs;
  }
  state.counters["cpu_ms_per_frame"] = perFrame / static_cast<double>(runs) * 1e3;
}
BENCHMARK(IdleFrameCPU)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
