// The update index as the server sends it. Whatever it lists, the packs the
// updater keeps must be plain ".pak" names whose sizes add up to the total.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_folders.h"
#include "fuzz/fuzz_log.h"
#include "fuzz/updater_fuzz_app.h"

namespace {

fuzz::UpdaterFuzzApp* g_fuzzApp = nullptr;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool PlainPackName(const std::string& name) {
  if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".pak") != 0) return false;
  // Only these characters: nothing that leaves the folder or names another.
  return name.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.") ==
         std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  fuzz::MakeFuzzFolders("updater-index-fuzz");
  g_fuzzApp = new fuzz::UpdaterFuzzApp;
  g_app = g_fuzzApp;
  g_app->ConnectEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The transfer hands over its body zero-terminated.
  std::string body(reinterpret_cast<const char*>(data), size);
  g_fuzzApp->updater.UpdateIndexReqFinished(200, body.c_str(), static_cast<int32_t>(size));
  uint32_t total = 0;
  for (const auto& pack : g_fuzzApp->updater.GetUpdatePacks()) {
    Check(PlainPackName(pack.name));
    Check(pack.size != 0);
    total += pack.size;
  }
  Check(total == g_fuzzApp->updater.GetTotalDownloadBytes());
  const uint32_t state = g_fuzzApp->updater.GetUpdateCheckState();
  Check((state & PelluxApp::UpdateCheck_PacksOutdated) != 0 ||
        g_fuzzApp->updater.GetUpdatePacks().empty());
  return 0;
}
