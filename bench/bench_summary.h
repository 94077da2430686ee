// What the benchmark programs that compare share: repetitions in random
// interleaved order unless the command line says otherwise (a change in the
// machine's load then falls on every case alike), the load average before and
// after the run, medians of the repetitions by benchmark name, and summary
// lines that scripts/run-benchmarks gathers from every program:
//
//   summary: <what> <value> [goal <= or >= <goal>: met | NOT met]
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

inline void PrintLoad(const char* when) {
  double load[3] = {};
  if (getloadavg(load, 3) == 3) {
    std::printf("load average %s: %.2f %.2f %.2f (%ld processors)\n", when, load[0], load[1],
                load[2], sysconf(_SC_NPROCESSORS_ONLN));
  }
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Passes every run to the console and keeps each repetition's time and
// counters by the benchmark's name and arguments ("Sha1Ours/accelerated:1"),
// without the suffixes of its iteration, repetition and time settings.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      Samples& samples = m_samples[name];
      samples.times.push_back(run.GetAdjustedRealTime());
      samples.cpuTimes.push_back(run.GetAdjustedCPUTime());
      for (const auto& [name, counter] : run.counters) {
        samples.counters[name].push_back(counter.value);
      }
    }
  }

  bool Has(const std::string& name) const { return m_samples.count(name) != 0; }
  size_t Repetitions(const std::string& name) const {
    auto it = m_samples.find(name);
    return it == m_samples.end() ? 0 : it->second.times.size();
  }
  // The median time per iteration, in the benchmark's own unit; 0 when absent.
  double MedianTime(const std::string& name) const {
    auto it = m_samples.find(name);
    return it == m_samples.end() ? 0.0 : Median(it->second.times);
  }
  // The median CPU time of the benchmark's thread per iteration.
  double MedianCpuTime(const std::string& name) const {
    auto it = m_samples.find(name);
    return it == m_samples.end() ? 0.0 : Median(it->second.cpuTimes);
  }
  double MedianCounter(const std::string& name, const std::string& counter) const {
    auto it = m_samples.find(name);
    if (it == m_samples.end()) return 0.0;
    auto values = it->second.counters.find(counter);
    return values == it->second.counters.end() ? 0.0 : Median(values->second);
  }

 private:
  struct Samples {
    std::vector<double> times;
    std::vector<double> cpuTimes;
    std::map<std::string, std::vector<double>> counters;
  };
  std::map<std::string, Samples> m_samples;
};

enum class Goal { kNone, kAtMost, kAtLeast };

// One summary line: `format` prints the value (e.g. "%.2f" or "%.1f ms").
inline void PrintSummary(const char* what, const char* format, double value,
                         Goal goal = Goal::kNone, double target = 0) {
  char shown[64];
  std::snprintf(shown, sizeof shown, format, value);
  if (goal == Goal::kNone) {
    std::printf("summary: %-62s %s\n", what, shown);
    return;
  }
  char target_shown[64];
  std::snprintf(target_shown, sizeof target_shown, format, target);
  const bool met = goal == Goal::kAtMost ? value <= target : value >= target;
  std::printf("summary: %-62s %s  goal %s %s: %s\n", what, shown,
              goal == Goal::kAtMost ? "<=" : ">=", target_shown, met ? "met" : "NOT met");
}

// Initializes Google Benchmark with the defaults added, runs every selected
// benchmark through `reporter` between two load lines.
inline bool RunInterleaved(int argc, char** argv, MedianReporter* reporter, int repetitions = 5) {
  std::vector<std::string> defaults = {"--benchmark_repetitions=" + std::to_string(repetitions),
                                       "--benchmark_enable_random_interleaving=true"};
  std::vector<char*> args(argv, argv + argc);
  for (std::string& flag : defaults) {
    const std::string name = flag.substr(0, flag.find('='));
    bool given = false;
    for (int i = 1; i < argc; ++i) given |= std::strncmp(argv[i], name.c_str(), name.size()) == 0;
    if (!given) args.push_back(flag.data());
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
  PrintLoad("before");
  benchmark::RunSpecifiedBenchmarks(reporter);
  PrintLoad("after");
  return true;
}

}  // namespace bench
