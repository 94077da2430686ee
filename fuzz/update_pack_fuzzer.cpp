// A downloaded pack, as the updater receives it: the first byte of the input
// picks where an earlier run stopped (0: a fresh download), the rest is the
// pack. The part from that earlier run is hashed again, the remainder arrives
// in chunks, and the finished download is checked against the digest in its
// header. Only a pack that matches may replace the installed one, and then it
// must open as a package.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "engine/support/sha1.h"
#include "engine/support/sha256.h"
#include "fuzz/fuzz_folders.h"
#include "fuzz/fuzz_log.h"
#include "fuzz/updater_fuzz_app.h"

namespace {

fuzz::UpdaterFuzzApp* g_fuzzApp = nullptr;
constexpr const char* kPack = "fuzz.pak";
constexpr const char* kTemp = "fuzz.pak.tmp";

void Check(bool condition) {
  if (!condition) std::abort();
}

// Whether bytes 8..27 hold the SHA-1 of everything from 28 on.
bool DigestMatches(const uint8_t* pack, size_t size) {
  if (size < 28) return false;
  SHA1Context context;
  SHA1Reset(&context);
  SHA1Update(&context, pack + 28, size - 28);
  const uint8_t* digest = SHA1Final(&context);
  for (int i = 0; i < 20; ++i) {
    if (digest[i] != pack[8 + i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  fuzz::MakeFuzzFolders("update-pack-fuzz");
  g_fuzzApp = new fuzz::UpdaterFuzzApp;
  g_app = g_fuzzApp;
  g_app->ConnectEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t* pack = data + 1;
  const uint32_t packSize = static_cast<uint32_t>(size - 1);
  const uint32_t partial = static_cast<uint32_t>(uint64_t{packSize} * data[0] / 256);
  PDeleteFile(kPack);
  PDeleteFile(kTemp);

  fuzz::UpdaterFuzzApp& app = *g_fuzzApp;
  // The signed index names this very pack; whether it is whole is the test.
  Updater::UpdatePack named{kPack, packSize, {}};
  SHA256Digest(pack, packSize, named.sha256.data());
  app.updater.m_updatePacks = {named};
  app.updater.m_updatePackIndex = 0;
  app.updater.m_updateProcessState = PelluxApp::UpdateProcessState_UpdatingFiles;
  SHA1Reset(&app.updater.m_downloadHash);
  app.updater.m_downloadFilePos = 0;
  app.updater.m_resumed = false;
  if (partial > 0) {
    FILE* earlier = POpenUserFile(kTemp, "wb");
    if (earlier == nullptr || fwrite(pack, 1, partial, earlier) != partial) abort();
    fclose(earlier);
    if (!app.updater.HashPartialDownload(kTemp, partial)) abort();
    app.updater.m_downloadFilePos = partial;
    app.updater.m_resumed = true;
  }
  app.updater.m_downloadFile = POpenUserFile(kTemp, partial > 0 ? "a+b" : "w+b");
  if (app.updater.m_downloadFile == nullptr) abort();

  // Chunks of uneven sizes, so that some end inside the header.
  uint32_t at = partial;
  for (uint32_t chunk = 5; at < packSize; chunk = chunk * 3 + 1) {
    const uint32_t n = packSize - at < chunk ? packSize - at : chunk;
    if (!app.updater.DownloadDataAvailable(reinterpret_cast<const char*>(pack + at),
                                           static_cast<int32_t>(n))) {
      abort();
    }
    at += n;
  }
  app.updater.DownloadFinished(200, nullptr, static_cast<int32_t>(packSize));

  const bool replaced = PFileExists(kPack) == 1;
  Check(replaced == DigestMatches(pack, packSize));
  Check(replaced ==
        (app.updater.GetUpdateProcessState() == PelluxApp::UpdateProcessState_Finished));
  if (replaced) {
    GetPackageVersion(kPack);
    Package package;
    if (package.Open(kPack)) {
      std::vector<std::string> names;
      package.ListFiles(&names);
    }
  }
  return 0;
}
