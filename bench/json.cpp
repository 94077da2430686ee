// JSON parse and write speed against RapidJSON (DOM) and nlohmann::json, on
// a web API reply of about 100 KB and on a large array of small objects.
// After the runs the program prints our time relative to the other two.
// Run with --steady_heap to keep the allocator from returning memory to the
// kernel between iterations (see main).
#include "engine/support/json.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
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
std::string ApiReply() {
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
  for (int i = 0; text.size() < 80000; ++i) {
    if (i) text += ", ";
    text += "{\"id\": " + std::to_string(100000 + i) + ", \"name\": \"" + f.Sentence(3) +
            "\", \"type\": " + std::to_string(f.Below(6)) + ", \"rarity\": \"" + f.Word() +
            "\", \"stats\": {\"attack\": " + std::to_string(f.Below(100)) +
            ", \"defense\": " + std::to_string(f.Below(100)) + ", \"speed\": " + f.Number() +
            "}, \"price\": " + f.Number() + ", \"tags\": [\"" + f.Word() + "\", \"" + f.Word() +
            "\"], \"new\": " + (f.Below(2) ? "true" : "false") + "}";
  }
  text += "], \"messages\": [";
  for (int m = 0; text.size() < 100000; ++m) {
    if (m) text += ", ";
    text += "{\"from\": \"" + f.Word() + "\", \"text\": \"" + f.Sentence(8) + "\\nsee \\\"" +
            f.Word() + "\\\" at C:\\\\games\\\\" + f.Word() +
            " \\u00e9\", \"sent\": " + std::to_string(1700000000 + f.Below(100000)) + "}";
  }
  text += "]}";
  return text;
}

// A large array of small records, as a match history or a leaderboard.
std::string SmallObjects() {
  Filler f;
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) {
    if (i) text += ",";
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"" + f.Word() +
            "\",\"score\":" + f.Number() + ",\"won\":" + (f.Below(2) ? "true" : "false") + "}";
  }
  text += "]";
  return text;
}

const std::string& Document(int which) {
  static const std::string kApi = ApiReply();
  static const std::string kArray = SmallObjects();
  return which == 0 ? kApi : kArray;
}

const char* kDocumentNames[] = {"api_reply", "small_objects"};

void ParsePellux(benchmark::State& state, int which) {
  const std::string& text = Document(which);
  for (auto _ : state) {
    Json json;
    if (!json.parse(text.data(), static_cast<ptrdiff_t>(text.size()))) state.SkipWithError("parse");
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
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
}

void ParseNlohmann(benchmark::State& state, int which) {
  const std::string& text = Document(which);
  for (auto _ : state) {
    nlohmann::json json = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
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
}

// Keeps each run's time per iteration by name for the closing table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }

  void PrintRatios() const {
    printf("\nour time / their time (below 1 means we are faster)\n");
    printf("%-26s %12s %12s\n", "", "RapidJSON", "nlohmann");
    for (const char* op : {"parse", "write"}) {
      for (const char* document : kDocumentNames) {
        std::string base = std::string(op) + "/" + document + "/";
        double ours = Time(base + "pellux");
        printf("%-26s %12.2f %12.2f\n", (std::string(op) + " " + document).c_str(),
               ours / Time(base + "rapidjson"), ours / Time(base + "nlohmann"));
      }
    }
  }

 private:
  double Time(const std::string& name) const {
    auto it = m_times.find(name);
    return it == m_times.end() ? 0.0 : it->second;
  }

  std::map<std::string, double> m_times;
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
    for (int which = 0; which < 2; ++which) {
      for (const Library& library : libraries) {
        std::string name = std::string(op) + "/" + kDocumentNames[which] + "/" + library.name;
        Function function = op[0] == 'p' ? library.parse : library.write;
        benchmark::RegisterBenchmark(name.c_str(), function, which)->Unit(benchmark::kMicrosecond);
      }
    }
  }
  printf("documents: api_reply %zu bytes, small_objects %zu bytes\n", Document(0).size(),
         Document(1).size());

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
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
