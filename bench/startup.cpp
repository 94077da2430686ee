// Start-up and idle cost of the client, run as the real executable.
//
// StartupToFirstFrame: on SDL's offscreen driver, from spawning the process to
// the log line that the client writes right after presenting its first frame
// (PELLUX_EXIT_AFTER_FRAMES=1). The summary gives the median of every run.
// StartupToWelcome: to the welcome screen taking clicks, with no account.
// StartupSignedIn: to the signed-in menu taking clicks, for a guest account
// of the local server program (tools/local_server, on a free port), whose
// session the run's preferences hold as a second start finds them.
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

#include <curl/curl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "bench/temp_folder.h"
#include "engine/app/preferences.h"
#include "engine/platform/files.h"
#include "tests/support/server_process.h"

extern char** environ;

namespace {

// The stages of start-up, by the log line that ends each.
struct Milestone {
  const char* what;
  const char* line;
};
using Milestones = std::vector<Milestone>;
const Milestones kWelcomeMilestones = {
    {"window and GL context", "SDL_GL_CreateContext"},
    {"fonts", "Done loading fonts"},
    {"loading screen loaded (shown from the next frame)", "Scene 'loading_screen.xml' loaded in"},
    {"menu loaded", "Scene 'menu_screen.xml' loaded in"},
    {"welcome screen clickable (after the fade)", "Switched to the screen 'menu_screen.xml'"},
};
// The signed-in menu takes clicks once both of the last two have come.
const Milestones kSignedInMilestones = {
    {"window and GL context", "SDL_GL_CreateContext"},
    {"fonts", "Done loading fonts"},
    {"player data requested", "[AUTOLOGIN] Fetching player data."},
    {"loading screen loaded (shown from the next frame)", "Scene 'loading_screen.xml' loaded in"},
    {"player data arrived", "[AUTOLOGIN] Player data request finished, status: 'success'."},
    {"menu loaded", "Scene 'menu_screen.xml' loaded in"},
    {"signed-in menu entered", "Entering the signed-in menu."},
    {"menu on view (after the fade)", "Switched to the screen 'menu_screen.xml'"},
};

struct Run {
  double secondsToMarker = -1;  // -1: the marker never came
  // When each milestone's line arrived, -1 for none.
  std::vector<double> milestones;
  std::string log;
  int status = -1;
};

struct ClientRun {
  int frames = 1;
  const Milestones* milestones = nullptr;
  // Empty for the offscreen driver, else an X display to run on.
  std::string display;
  std::vector<std::string> options;
  // Fills the run's data folder (XDG_DATA_HOME) before the start.
  std::function<bool(const std::string&)> prepare;
};

// Runs the client for `what.frames` frames and waits for it to end.
Run RunClient(const ClientRun& what) {
  const int frames = what.frames;
  const std::string& display = what.display;
  Run run;
  if (what.milestones != nullptr) run.milestones.assign(what.milestones->size(), -1.0);
  bench::TempFolder made("bench_startup");
  if (made.path().empty()) return run;
  // Without the final '/': the single-instance lock's path stays short.
  const std::string folder = made.path().substr(0, made.path().size() - 1);
  if (what.prepare && !what.prepare(folder)) return run;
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
  std::vector<std::string> argumentTexts = {CORVELINE_PATH};
  argumentTexts.insert(argumentTexts.end(), what.options.begin(), what.options.end());
  std::vector<char*> arguments;
  for (std::string& argument : argumentTexts) arguments.push_back(argument.data());
  arguments.push_back(nullptr);

  auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  int spawned =
      posix_spawn(&child, CORVELINE_PATH, &actions, nullptr, arguments.data(), environment.data());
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
    for (size_t i = 0; i < run.milestones.size(); ++i) {
      if (run.milestones[i] < 0 && text.find((*what.milestones)[i].line) != std::string::npos) {
        run.milestones[i] = now;
      }
    }
  }
  close(output[0]);
  run.log = std::move(text);
  waitpid(child, &run.status, 0);
  return run;
}

std::vector<double> g_startupSeconds;

void StartupToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    Run run = RunClient({1});
    if (run.secondsToMarker < 0 || run.status != 0) {
      state.SkipWithError("the client did not present a frame and exit cleanly");
      return;
    }
    state.SetIterationTime(run.secondsToMarker);
    g_startupSeconds.push_back(run.secondsToMarker);
  }
}
BENCHMARK(StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Every run's time of each stage, for the timelines.
struct Timeline {
  const Milestones* milestones;
  std::vector<std::vector<double>> seconds;
  std::vector<double> ready;

  explicit Timeline(const Milestones* list) : milestones(list), seconds(list->size()) {}
  void Add(const Run& run, double readyAt) {
    for (size_t i = 0; i < run.milestones.size(); ++i) {
      if (run.milestones[i] >= 0) seconds[i].push_back(run.milestones[i]);
    }
    ready.push_back(readyAt);
  }
  void Print(const char* title) const {
    if (ready.empty()) return;
    std::printf("%s, medians of %zu runs (ms from spawning the process):\n", title, ready.size());
    for (size_t i = 0; i < milestones->size(); ++i) {
      if (seconds[i].empty()) continue;
      std::printf("  %8.1f  %s\n", bench::Median(seconds[i]) * 1e3, (*milestones)[i].what);
    }
  }
};
Timeline g_welcome(&kWelcomeMilestones);
Timeline g_signedIn(&kSignedInMilestones);

// From spawning the process to the welcome screen taking clicks, with the
// time each stage of start-up ended (frames enough for four seconds).
void StartupToWelcome(benchmark::State& state) {
  for (auto _ : state) {
    Run run = RunClient({240, &kWelcomeMilestones});
    double clickable = run.milestones.back();
    if (clickable < 0 || run.status != 0) {
      state.SkipWithError("the client did not reach its welcome screen and exit cleanly");
      return;
    }
    state.SetIterationTime(clickable);
    g_welcome.Add(run, clickable);
  }
}
BENCHMARK(StartupToWelcome)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

size_t TakeText(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// The local server program on free ports with one guest account, for the
// whole program.
class LocalServer {
 public:
  bool Start() {
    if (!m_folder.Make("bench_startup_server")) return false;
    m_data = m_folder.path();
    m_url = m_process.Start(LOCAL_SERVER_PATH, m_data);
    if (m_url.empty()) return false;
    // A guest account, as NEW PLAYER makes one.
    std::string reply;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return false;
    const std::string url = m_url + (m_url.back() == '/' ? "" : "/") + "createAnonymousAccount";
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "{\"platformIDs\":{}}");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, TakeText);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // The reply's "session" member, a plain token.
    const std::string key = "\"session\":\"";
    const size_t at = reply.find(key);
    const size_t end = at == std::string::npos ? at : reply.find('"', at + key.size());
    if (result != CURLE_OK || end == std::string::npos) return false;
    m_session = reply.substr(at + key.size(), end - at - key.size());
    return !m_session.empty();
  }
  ~LocalServer() { m_process.Stop(); }
  const std::string& URL() const { return m_url; }
  // The preferences of a client that signed in as the guest before: the
  // session in "prefs.xml" of the user folder under `dataHome`.
  bool WritePreferences(const std::string& dataHome) const {
    if (!PSetUserFolder((dataHome + "/corveline/").c_str())) return false;
    Preferences preferences;
    preferences.Set("anonymous_session", m_session.c_str());
    return preferences.Save();
  }

 private:
  // Before the process, which stops first.
  bench::TempFolder m_folder;
  ServerProcess m_process;
  std::string m_data, m_url, m_session;
};

// From spawning the process to the signed-in menu taking clicks: the menu on
// view after the loading screen's fade, with the player's data in it.
void StartupSignedIn(benchmark::State& state) {
  static LocalServer server;
  static const bool started = server.Start();
  if (!started) {
    state.SkipWithError("the local server did not start or made no guest account");
    return;
  }
  ClientRun what{240, &kSignedInMilestones};
  what.options = {"NoSteam=1", "LobbyURL=" + server.URL(), "Matchmaker=127.0.0.1",
                  "UpdateEnabled=0"};
  what.prepare = [](const std::string& folder) { return server.WritePreferences(folder); };
  for (auto _ : state) {
    Run run = RunClient(what);
    const double entered = run.milestones[run.milestones.size() - 2];
    const double onView = run.milestones.back();
    if (entered < 0 || onView < 0 || run.status != 0) {
      state.SkipWithError("the client did not reach its signed-in menu and exit cleanly");
      return;
    }
    const double ready = std::max(entered, onView);
    state.SetIterationTime(ready);
    g_signedIn.Add(run, ready);
  }
}
BENCHMARK(StartupSignedIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
    ClientRun what{kIdleFrames};
    if (underXvfb) what.display = server->Display();
    Run run = RunClient(what);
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
  if (!g_welcome.ready.empty()) {
    g_welcome.Print("start-up timeline to the welcome screen");
    if (!g_welcome.seconds[2].empty()) {
      bench::PrintSummary("start-up to the loading screen's first frame", "%.1f ms",
                          bench::Median(g_welcome.seconds[2]) * 1e3);
    }
    bench::PrintSummary("start-up to the clickable welcome screen", "%.1f ms",
                        bench::Median(g_welcome.ready) * 1e3, bench::Goal::kAtMost, 1000.0);
  }
  if (!g_signedIn.ready.empty()) {
    g_signedIn.Print("start-up timeline to the signed-in menu, local server");
    bench::PrintSummary("start-up to the clickable signed-in menu, local server", "%.1f ms",
                        bench::Median(g_signedIn.ready) * 1e3, bench::Goal::kAtMost, 1200.0);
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
