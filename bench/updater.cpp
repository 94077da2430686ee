// Downloading a 50 MB pack from the loopback test server: through the updater
// (file write, running SHA-1, digest check, flush to the disk, replace)
// against libcurl alone writing the same bytes to a file, with and without
// the flush to the disk. Interleaved repetitions; the ratios come from their
// medians (one run of two iterations a case is noise).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/bench_summary.h"
#include "bench/temp_folder.h"
#include "engine/app/pellux_app.h"
#include "engine/platform/files.h"
#include "engine/support/http_request.h"
#include "engine/support/rc4.h"
#include "engine/support/sha1.h"
#include "tests/peers/http_peer.h"

namespace {

constexpr size_t kPackBytes = 50u << 20;

class BenchApp : public PelluxApp {
 public:
  void Update(float) override {}
  const char* GetName() override { return "bench"; }
  const uint8_t* GetPackageKey(int32_t* length) override {
    *length = 0;
    return nullptr;
  }
  const char* GetUpdateURL() override { return url.c_str(); }
  uint32_t GetVersion() override { return 100; }
  std::string url;
};

// Version 2, format version 1, the SHA-1 of everything from byte 28 on, then
// pattern bytes.
std::string MakePack(size_t size) {
  std::string pack(size, '\0');
  uint32_t x = 1;
  for (size_t i = 28; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    pack[i] = static_cast<char>(x >> 24);
  }
  pack[0] = 2;
  pack[4] = 1;
  uint8_t digest[20];
  SHA1Digest(reinterpret_cast<const uint8_t*>(pack.data()) + 28, size - 28, digest);
  memcpy(&pack[8], digest, sizeof(digest));
  return pack;
}

struct Fixture {
  bench::TempFolder folder{"pellux-bench-updater"};
  std::string root = folder.path();
  HttpPeer peer;
  std::string signerKey;  // hexadecimal, of the key that signs the index

  Fixture() {
    std::filesystem::create_directories(root + "install");
    PSetInstallFolder((root + "install/").c_str());
    PSetUserFolder((root + "user/").c_str());
    std::string pack = MakePack(kPackBytes);
    peer.Start();
    peer.ServeFile("/updates/game.pak", pack);
    std::string index =
        "<content binary_version=\"100\"><pack name=\"game.pak\" file_version=\"2\" "
        "format_version=\"1\" size=\"" +
        std::to_string(pack.size()) + "\"/></content>";
    peer.ServeReply("/updates/index.xml", 200, index);
    uint8_t publicKey[crypto_sign_PUBLICKEYBYTES];
    uint8_t secretKey[crypto_sign_SECRETKEYBYTES];
    if (sodium_init() < 0) abort();
    crypto_sign_keypair(publicKey, secretKey);
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<uint8_t*>(signature.data()), nullptr,
                         reinterpret_cast<const uint8_t*>(index.data()), index.size(), secretKey);
    peer.ServeFile("/updates/index.xml.sig", signature);
    signerKey = HexEncode(publicKey, sizeof(publicKey));
  }
  ~Fixture() { peer.Stop(); }
};

Fixture& GetFixture() {
  static Fixture fixture;
  return fixture;
}

// A frame loop that polls often, so the measurement ends close to the transfer.
template <typename Done>
void Pump(Done done) {
  while (!done()) {
    HTTPRequest::Poll();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

void BM_UpdaterDownload(benchmark::State& state) {
  Fixture& fixture = GetFixture();
  HTTPRequest::Initialize();
  BenchApp app;
  app.url = fixture.peer.Url("/updates");
  app.SetPatcherSignerKey(fixture.signerKey.c_str());
  for (auto _ : state) {
    state.PauseTiming();
    PDeleteFile("game.pak");
    app.ResetUpdateProcessState();
    app.StartUpdateCheck();
    Pump([&] { return (app.GetUpdateCheckState() & PelluxApp::UpdateCheck_Running) == 0; });
    state.ResumeTiming();
    app.StartFileUpdate();
    Pump(
        [&] { return app.GetUpdateProcessState() != PelluxApp::UpdateProcessState_UpdatingFiles; });
    if (app.GetUpdateProcessState() != PelluxApp::UpdateProcessState_Finished) {
      state.SkipWithError("the update failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackBytes));
}
BENCHMARK(BM_UpdaterDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
  return fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// `synced`: the file is flushed to the disk before it counts as written, as
// the updater does before a pack replaces the old one.
void CurlToFile(benchmark::State& state, bool synced) {
  Fixture& fixture = GetFixture();
  curl_global_init(CURL_GLOBAL_ALL);
  std::string url = fixture.peer.Url("/updates/game.pak");
  std::string path = fixture.root + "user/curl.pak";
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    FILE* file = fopen(path.c_str(), "wb");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    CURLcode result = curl_easy_perform(curl);
    if (synced) {
      fflush(file);
      fsync(fileno(file));
    }
    fclose(file);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(result));
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackBytes));
}
void BM_CurlToFile(benchmark::State& state) { CurlToFile(state, false); }
BENCHMARK(BM_CurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_CurlToSyncedFile(benchmark::State& state) { CurlToFile(state, true); }
BENCHMARK(BM_CurlToSyncedFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  if (!bench::RunInterleaved(argc, argv, &reporter, 7)) return 1;
  const double updater = reporter.MedianTime("BM_UpdaterDownload");
  const double curl = reporter.MedianTime("BM_CurlToFile");
  const double synced = reporter.MedianTime("BM_CurlToSyncedFile");
  std::printf("\nTime ratios, medians of %zu interleaved repetitions:\n",
              reporter.Repetitions("BM_UpdaterDownload"));
  if (updater > 0 && synced > 0) {
    bench::PrintSummary("updater: 50 MB pack / libcurl to a flushed file", "%.2f",
                        updater / synced);
  }
  if (updater > 0 && curl > 0) {
    bench::PrintSummary("updater: 50 MB pack / libcurl to a file", "%.2f", updater / curl);
  }
  benchmark::Shutdown();
  return 0;
}
