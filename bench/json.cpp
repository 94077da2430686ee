// JSON parse and write speed against RapidJSON (DOM) and nlohmann::json, on
// the project's sample web API replies, on generated replies of 10 KB to
// 10 MB and on arrays of small objects of 1 and 10 MB.
// After the runs the program prints our time relative to the other two, from
// the medians of interleaved repetitions, with each library's bytes per second,
// and the peak memory that parsing each document takes, ours and RapidJSON's.
// Run with --steady_heap to keep the allocator from returning memory to the
// kernel between iterations (see main).
#include "engine/support/json.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Deterministic filler so that every run measures the same documents.
class Filler {
 public:
  uint32_t Next() {
    m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(m_state >> 33);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
  std::string Word() {
    static const char* kWords[] = {"iron",   "sword",  "shield", "amber", "ranger", "quest",
                                   "season", "ladder", "tavern", "ember", "frost",  "gold"};
    return kWords[Below(12)];
  }
  std::string Sentence(int words) {
    std::string text = Word();
    for (int i = 1; i < words; ++i) {
      text += ' ';
      text += Word();
    }
    return text;
  }
  std::string Number() {
    // A float with two decimals, as the API sends prices and ratios.
    return std::to_string(Below(100000) / 100) + "." + std::to_string(10 + Below(90));
  }

 private:
  uint64_t m_state = 0x853c49e6748fea9bull;
};

// A player-data reply: nested objects, arrays of records, strings with the
// odd escape, integers and floats.
std::string ApiReply(size_t bytes) {
  Filler f;
  std::string text = "{\"status\": \"ok\", \"serverTime\": 1700000000123, \"player\": {";
  text += "\"id\": 8812734, \"name\": \"Ada \\\"the Bold\\\"\", \"level\": 42, \"gold\": 123456,";
  text += " \"rating\": 1534.25, \"flags\": {\"tutorialDone\": true, \"muted\": false},";
  text += " \"heroes\": [";
  for (int h = 0; h < 8; ++h) {
    if (h) text += ", ";
    text += "{\"hero\": \"" + f.Word() + "_" + std::to_string(h) +
            "\", \"level\": " + std::to_string(f.Below(60)) + ", \"items\": [" +
            std::to_string(f.Below(9999)) + ", " + std::to_string(f.Below(9999)) + ", " +
            std::to_string(f.Below(9999)) + ", " + std::to_string(f.Below(9999)) +
            "], \"perk\": \"" + f.Word() + "\", \"portrait\": null}";
  }
  text += "]}, \"inventory\": [";
  for (int i = 0; text.size() < bytes * 4 / 5; ++i) {
    if (i) text += ", ";
    text += "{\"id\": " + std::to_string(100000 + i) + ", \"name\": \"" + f.Sentence(3) +
            "\", \"type\": " + std::to_string(f.Below(6)) + ", \"rarity\": \"" + f.Word() +
            "\", \"stats\": {\"attack\": " + std::to_string(f.Below(100)) +
            ", \"defense\": " + std::to_string(f.Below(100)) + ", \"speed\": " + f.Number() +
            "}, \"price\": " + f.Number() + ", \"tags\": [\"" + f.Word() + "\", \"" + f.Word() +
            "\"], \"new\": " + (f.Below(2) ? "true" : "false") + "}";
  }
  text += "], \"messages\": [";
  for (int m = 0; text.size() < bytes; ++m) {
    if (m) text += ", ";
    text += "{\"from\": \"" + f.Word() + "\", \"text\": \"" + f.Sentence(8) + "\\nsee \\\"" +
            f.Word() + "\\\" at C:\\\\games\\\\" + f.Word() +
            " \\u00e9\", \"sent\": " + std::to_string(1700000000 + f.Below(100000)) + "}";
  }
  text += "]}";
  return text;
}

// A large array of small records, as a match history or a leaderboard.
std::string SmallObjects(size_t bytes) {
  Filler f;
  std::string text = "[";
  for (int i = 0; text.size() < bytes; ++i) {
    if (i) text += ",";
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"" + f.Word() +
            "\",\"score\":" + f.Number() + ",\"won\":" + (f.Below(2) ? "true" : "false") + "}";
  }
  text += "]";
  return text;
}

// The sample replies that the web reply fuzzer starts from (after the byte
// that picks the fuzzer's reader), in one array: the documents the client
// reads most often are of this size.
std::string ProjectReplies() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(PELLUX_REPLY_SAMPLES)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::string text = "[";
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string reply = bytes.str().substr(std::min<size_t>(1, bytes.str().size()));
    // A sample that one of the libraries refuses (one too deep, or with bytes
    // that are no UTF-8) stays out.
    rapidjson::Document check;
    check.Parse(reply.c_str());
    if (check.HasParseError() || !nlohmann::json::accept(reply)) continue;
    if (text.size() > 1) text += ",";
    text += reply;
  }
  return text + "]";
}

const char* kDocumentNames[] = {"project_replies",  "api_reply_10k", "api_reply_100k",
                                "api_reply_1m",     "api_reply_10m", "small_objects_1m",
                                "small_objects_10m"};
constexpr int kDocumentCount = 7;

const std::string& Document(int which) {
  static const std::string kDocuments[kDocumentCount] = {
      ProjectReplies(),   ApiReply(10000),       ApiReply(100000),       ApiReply(1000000),
      ApiReply(10000000), SmallObjects(1000000), SmallObjects(10000000),
  };
  return kDocuments[which];
}

// Peak memory of one parse that keeps its document, in bytes above what the
// process held before it: measured in a child process whose peak is reset
// first, so that neither the documents nor the other library count.
int64_t PeakParseBytes(int which, bool ours) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(pipe_ends[0]);
    auto status = [](const char* field) {
      std::ifstream in("/proc/self/status");
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + strlen(field)) * 1024;
      }
      return 0ll;
    };
    // Freed heap pages that are still resident would take the parse's first
    // allocations without any growth: they go back to the kernel first.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak restarts from here
    long long before = status("VmRSS:");
    const std::string& text = Document(which);
    long long peak = 0;
    if (ours) {
      Json json;
      json.parse(text);
      peak = status("VmHWM:");
      benchmark::DoNotOptimize(json);
    } else {
      rapidjson::Document document;
      document.Parse(text.c_str(), text.size());
      peak = status("VmHWM:");
      benchmark::DoNotOptimize(document);
    }
    int64_t grown = peak - before;
    ssize_t written = write(pipe_ends[1], &grown, sizeof grown);
    _exit(written == sizeof grown ? 0 : 1);
  }
  close(pipe_ends[1]);
  int64_t grown = -1;
  if (read(pipe_ends[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  close(pipe_ends[0]);
  waitpid(child, nullptr, 0);
  return grown;
}

// Each document's peak, ours and RapidJSON's, medians of a few children.
void PrintPeakMemory() {
  printf("\npeak memory of a parse that keeps its document, above the process before it\n");
  printf("%-22s %12s %12s %9s\n", "", "ours MB", "RapidJSON MB", "ratio");
  for (int which = 0; which < kDocumentCount; ++which) {
    std::vector<double> ours, theirs;
    for (int round = 0; round < 3; ++round) {
      ours.push_back(static_cast<double>(PeakParseBytes(which, true)));
      theirs.push_back(static_cast<double>(PeakParseBytes(which, false)));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    double ratio = theirs[1] > 0 ? ours[1] / theirs[1] : 0.0;
    printf("%-22s %12.1f %12.1f %9.2f", (std::string("memory ") + kDocumentNames[which]).c_str(),
           ours[1] / 1e6, theirs[1] / 1e6, ratio);
    // Below a megabyte the figures are a few pages of each allocator.
    if (theirs[1] >= 1e6) printf("   goal 2.00: %s", ratio <= 2.0 ? "met" : "NOT met");
    printf("\n");
  }
}

void ParsePellux(benchmark::State& state, int which) {
  const std::string& text = Document(which);
  for (auto _ : state) {
    Json json;
    if (!json.parse(text.data(), static_cast<ptrdiff_t>(text.size()))) state.SkipWithError("parse");
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

void ParseRapid(benchmark::State& state, int which) {
  const std::string& text = Document(which);
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError()) state.SkipWithError("parse");
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

void ParseNlohmann(benchmark::State& state, int which) {
  const std::string& text = Document(which);
  for (auto _ : state) {
    nlohmann::json json = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

void WritePellux(benchmark::State& state, int which) {
  Json json;
  json.parse(Document(which));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = json.toString();
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["text_bytes"] = static_cast<double>(bytes);
}

void WriteRapid(benchmark::State& state, int which) {
  rapidjson::Document document;
  document.Parse(Document(which).c_str());
  size_t bytes = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    bytes = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["text_bytes"] = static_cast<double>(bytes);
}

void WriteNlohmann(benchmark::State& state, int which) {
  nlohmann::json json = nlohmann::json::parse(Document(which));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = json.dump();
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["text_bytes"] = static_cast<double>(bytes);
}

// Keeps every repetition's time and bytes per second by name; the closing
// table compares medians. Our writer's layout (a line break after every
// element) makes its text longer than the others', so the write rows show
// each library's output size and bytes per second beside the time ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      Samples& samples = m_samples[run.run_name.str()];
      // Processor time (the kernel's page faults included) rather than wall
      // time: on a shared machine the wall time also counts other programs.
      samples.times.push_back(run.GetAdjustedCPUTime() /
                              benchmark::GetTimeUnitMultiplier(run.time_unit));
      auto size = run.counters.find("text_bytes");
      if (size != run.counters.end()) samples.size = size->second.value;
    }
  }

  void PrintRatios() const {
    size_t repetitions = 0;
    for (const auto& entry : m_samples)
      repetitions = std::max(repetitions, entry.second.times.size());
    printf(
        "\nour processor time / theirs, medians of %zu interleaved repetitions (below 1: we\n"
        "are faster); MB/s of the text read (parse) or written (write) in that time\n",
        repetitions);
    printf("%-22s %9s %9s   %9s %9s %9s   %s\n", "", "RapidJSON", "nlohmann", "MB/s ours",
           "RapidJSON", "nlohmann", "bytes written: ours RapidJSON nlohmann");
    for (const char* op : {"parse", "write"}) {
      for (const char* document : kDocumentNames) {
        std::string base = std::string(op) + "/" + document + "/";
        const Samples* ours = Find(base + "pellux");
        const Samples* rapid = Find(base + "rapidjson");
        const Samples* nlohmann = Find(base + "nlohmann");
        if (ours == nullptr || rapid == nullptr || nlohmann == nullptr) continue;
        double toRapid = Median(ours->times) / Median(rapid->times);
        double toNlohmann = Median(ours->times) / Median(nlohmann->times);
        printf("%-22s %9.2f %9.2f   %9.1f %9.1f %9.1f", (std::string(op) + " " + document).c_str(),
               toRapid, toNlohmann, Rate(*ours), Rate(*rapid), Rate(*nlohmann));
        if (op[0] == 'w') {
          printf("   %.0f %.0f %.0f (+%.0f %% ours)", ours->size, rapid->size, nlohmann->size,
                 100.0 * (ours->size / rapid->size - 1.0));
        }
        if (op[0] == 'p') {
          // Parsing is to stay within twice RapidJSON's DOM parse.
          printf("   goal 2.00: %s", toRapid <= 2.0 ? "met" : "NOT met");
        }
        printf("\n");
      }
    }
  }

 private:
  struct Samples {
    std::vector<double> times;  // seconds per iteration
    double size = 0;            // bytes read or written per iteration
  };

  static double Rate(const Samples& samples) {
    double time = Median(samples.times);
    return time > 0 ? samples.size / time / 1e6 : 0.0;
  }

  static double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  }

  const Samples* Find(const std::string& name) const {
    auto it = m_samples.find(name);
    return it == m_samples.end() || it->second.times.empty() ? nullptr : &it->second;
  }

  std::map<std::string, Samples> m_samples;
};

}  // namespace

int main(int argc, char** argv) {
  using Function = void (*)(benchmark::State&, int);
  struct Library {
    const char* name;
    Function parse;
    Function write;
  } libraries[] = {
      {"pellux", ParsePellux, WritePellux},
      {"rapidjson", ParseRapid, WriteRapid},
      {"nlohmann", ParseNlohmann, WriteNlohmann},
  };
  for (const char* op : {"parse", "write"}) {
    for (int which = 0; which < kDocumentCount; ++which) {
      for (const Library& library : libraries) {
        std::string name = std::string(op) + "/" + kDocumentNames[which] + "/" + library.name;
        Function function = op[0] == 'p' ? library.parse : library.write;
        benchmark::RegisterBenchmark(name.c_str(), function, which)->Unit(benchmark::kMicrosecond);
      }
    }
  }
  printf("documents:");
  for (int which = 0; which < kDocumentCount; ++which) {
    printf(" %s %zu bytes%s", kDocumentNames[which], Document(which).size(),
           which + 1 < kDocumentCount ? "," : "\n");
  }

  // --steady_heap keeps freed memory in the process. By default glibc hands
  // the heap top back to the kernel once it exceeds a threshold that it
  // tunes from earlier frees, and the next iteration faults every page in
  // again; how often that happens depends on each library's footprint and on
  // which benchmark ran before. With the option the runs compare the parsers'
  // own work.
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--steady_heap") == 0) {
      mallopt(M_TRIM_THRESHOLD, 1 << 30);
      mallopt(M_MMAP_THRESHOLD, 1 << 30);
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      printf("steady heap: freed memory stays in the process\n");
      break;
    }
  }
  // Unless told otherwise: repetitions in random interleaved order, so that
  // a change in the machine's load falls on every library alike.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string minTime = "--benchmark_min_time=0.1";
  auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i) {
      if (strncmp(argv[i], flag, strlen(flag)) == 0) return true;
    }
    return false;
  };
  if (!given("--benchmark_repetitions")) args.push_back(repetitions.data());
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave.data());
  if (!given("--benchmark_min_time")) args.push_back(minTime.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  double load[3] = {};
  if (getloadavg(load, 3) > 0) printf("load average: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  // Before any parse here, so that no cache of either library is warm.
  PrintPeakMemory();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
