// Reading every entry of a 50 MB package: a blob against the same files in a
// folder (plain entries), and enciphered entries against RC4 alone over the
// same bytes; and opening the enciphered blob. Interleaved repetitions; the
// ratios come from their medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "bench/temp_folder.h"
#include "engine/app/pellux_app.h"
#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "engine/support/rc4.h"

namespace {

constexpr uint8_t kKey[16] = {0x4b, 0x0e, 0x7a, 0x31, 0xc9, 0x5d, 0x28, 0xf6,
                              0xa1, 0xe3, 0xd4, 0xc7, 0xb8, 0xf9, 0x02, 0x16};
constexpr const char* kKeyHex = "4b0e7a31c95d28f6a1e3d4c7b8f90216";
// 50 MB as files of mixed sizes, as a data package holds them.
constexpr size_t kTotalBytes = 50u << 20;
constexpr size_t kFileSizes[] = {4u << 10, 64u << 10, 256u << 10, 1u << 20};

class BenchApp : public PelluxApp {
 public:
  void Update(float) override {}
  const char* GetName() override { return "bench"; }
  const uint8_t* GetPackageKey(int32_t* length) override {
    *length = sizeof kKey;
    return kKey;
  }
};

struct Fixture {
  bench::TempFolder folder{"pellux-bench-packages"};
  std::string root = folder.path();
  std::vector<std::string> names;
  std::vector<std::string> contents;  // in memory, for RC4 alone

  Fixture() {
    // Without its files every benchmark finds no package and says so.
    if (root.empty()) return;
    std::string source = root + "install/dir.pak/";
    std::filesystem::create_directories(source);
    uint32_t seed = 1;
    size_t total = 0;
    for (int i = 0; total < kTotalBytes; ++i) {
      size_t size = std::min(kFileSizes[i % 4], kTotalBytes - total);
      std::string bytes(size, '\0');
      for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
      }
      std::string name = "file" + std::to_string(i);
      // One write per file, as the tool writes a blob in large pieces: the
      // page cache then holds both forms alike (small writes leave it in
      // small pieces, which read back measurably slower).
      FILE* out = fopen((source + name).c_str(), "wb");
      fwrite(bytes.data(), 1, bytes.size(), out);
      fclose(out);
      names.push_back(name);
      contents.push_back(std::move(bytes));
      total += size;
    }
    FILE* version = fopen((source + "pak_version").c_str(), "wb");
    fputs("1\n", version);
    fclose(version);
    struct Blob {
      const char* name;
      const char* options;
    } blobs[] = {{"plain.pak", ""}, {"secret.pak", "--encipher"}};
    for (const Blob& blob : blobs) {
      std::string command = std::string(PELLUX_PACK_TOOL) + " create --key " + kKeyHex + " " +
                            blob.options + " " + root + "install/" + blob.name + " " + source;
      if (system(command.c_str()) != 0) return;
    }
    PSetInstallFolder((root + "install/").c_str());
    PSetUserFolder((root + "user/").c_str());
    BenchApp* app = new BenchApp;
    g_app = app;
    app->ConnectEngine();
  }
};

Fixture& GetFixture() {
  static Fixture fixture;
  return fixture;
}

void ReadEveryEntry(benchmark::State& state, const char* packageName) {
  Fixture& fixture = GetFixture();
  Package package;
  if (!package.Open(packageName)) {
    state.SkipWithError("cannot open the package");
    return;
  }
  for (auto _ : state) {
    for (const std::string& name : fixture.names) {
      uint32_t size = 0;
      uint8_t* data = package.ReadFile(name.c_str(), &size, false);
      benchmark::DoNotOptimize(data);
      free(data);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

void BM_DirectoryPackage(benchmark::State& state) { ReadEveryEntry(state, "dir.pak"); }
void BM_BlobPlain(benchmark::State& state) { ReadEveryEntry(state, "plain.pak"); }
void BM_BlobEnciphered(benchmark::State& state) { ReadEveryEntry(state, "secret.pak"); }

// What deciphering alone costs: one fresh keystream per entry over bytes
// already in memory, into a fresh buffer as ReadFile would give.
void BM_RC4Alone(benchmark::State& state) {
  Fixture& fixture = GetFixture();
  for (auto _ : state) {
    for (const std::string& bytes : fixture.contents) {
      auto* out = static_cast<uint8_t*>(malloc(bytes.size()));
      RC4Crypt(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, kKey,
               sizeof kKey);
      benchmark::DoNotOptimize(out);
      free(out);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}

// Opening a blob: the variant look-ups and the enciphered entry table. Every
// widget of a screen opens its package of shared descriptions this way.
void BM_OpenEnciphered(benchmark::State& state) {
  Fixture& fixture = GetFixture();
  for (auto _ : state) {
    Package package;
    if (!package.Open("secret.pak")) {
      state.SkipWithError("cannot open the package");
      return;
    }
  }
  state.counters["entries"] = static_cast<double>(fixture.names.size());
}

BENCHMARK(BM_DirectoryPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenEnciphered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlobPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RC4Alone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobEnciphered)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  if (!bench::RunInterleaved(argc, argv, &reporter)) return 1;
  const double folder = reporter.MedianTime("BM_DirectoryPackage");
  const double plain = reporter.MedianTime("BM_BlobPlain");
  const double enciphered = reporter.MedianTime("BM_BlobEnciphered");
  const double rc4 = reporter.MedianTime("BM_RC4Alone");
  std::printf("\nTime ratios, medians of %zu interleaved repetitions:\n",
              reporter.Repetitions("BM_BlobPlain"));
  if (folder > 0 && plain > 0) {
    bench::PrintSummary("packages: plain blob / folder, reading every entry", "%.2f",
                        plain / folder);
  }
  if (rc4 > 0 && enciphered > 0) {
    bench::PrintSummary("packages: enciphered blob / RC4 alone over the bytes", "%.2f",
                        enciphered / rc4);
  }
  benchmark::Shutdown();
  return 0;
}
