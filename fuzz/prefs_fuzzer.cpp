// Preferences files: whatever "prefs.xml" holds, the map it loads must come
// back unchanged after a save and a second load.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "engine/app/pellux_app.h"
#include "engine/platform/files.h"
#include "fuzz/fuzz_folders.h"
#include "fuzz/fuzz_log.h"
#include "tests/support/minimal_app.h"

namespace {

MinimalApp* g_fuzzApp = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::QuietLog();
  // Saves sync to the disk; on tmpfs that costs nothing.
  fuzz::MakeFuzzFolders("prefs-fuzz");
  g_fuzzApp = new MinimalApp("prefs_fuzzer");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = POpenUserFile("prefs.xml", "wb");
  if (file == nullptr) abort();
  if (fwrite(data, 1, size, file) != size || fclose(file) != 0) abort();

  g_fuzzApp->LoadPrefs();
  const std::map<std::string, std::string> loaded = g_fuzzApp->Prefs();
  for (const auto& [key, value] : loaded) {
    // Loaded values never start with whitespace and are never empty.
    if (value.empty() || value[0] == ' ' || value[0] == '\t' || value[0] == '\n' ||
        value[0] == '\r') {
      fprintf(stderr, "loaded value of '%s' is empty or starts with whitespace\n", key.c_str());
      abort();
    }
  }

  g_fuzzApp->SavePrefs();
  g_fuzzApp->LoadPrefs();
  if (g_fuzzApp->Prefs() != loaded) {
    fprintf(stderr, "round trip changed the map: %zu entries loaded, %zu after saving\n",
            loaded.size(), g_fuzzApp->Prefs().size());
    abort();
  }
  return 0;
}
