// The play material as the client loads it from game.pak: the first byte of
// the input picks one of its XML files, the rest replaces that file, and the
// whole material is loaded with it (the other files as shipped). A load that
// succeeds must find every hero and item by the id it lists.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_data.h"
#include "fuzz/fuzz_folders.h"
#include "fuzz/fuzz_log.h"
#include "game/play_material_db.h"
#include "tests/support/minimal_app.h"

namespace {

// The XML files of the shipped game.pak, sorted so that a seed's first byte
// keeps naming the same file.
std::vector<std::string> g_files;

std::string g_folder;

void Check(bool condition) {
  if (!condition) std::abort();
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* out = fopen(path.c_str(), "wb");
  if (out == nullptr) abort();
  fwrite(data, 1, size, out);
  fclose(out);
}

std::string ReadFile(const std::string& path) {
  FILE* in = fopen(path.c_str(), "rb");
  if (in == nullptr) abort();
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  fclose(in);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  const std::string root = fuzz::MakeFuzzFolders("play-material-fuzz");
  fuzz::InstallSampleData(root);
  g_folder = root + "install/game.pak/";
  for (const auto& entry : std::filesystem::directory_iterator(g_folder)) {
    if (entry.path().extension() == ".xml") g_files.push_back(entry.path().filename().string());
  }
  std::sort(g_files.begin(), g_files.end());
  if (g_files.empty()) abort();
  g_app = new MinimalApp("play_material_fuzzer");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string path = g_folder + g_files[data[0] % g_files.size()];
  const std::string shipped = ReadFile(path);
  WriteFile(path, data + 1, size - 1);

  PlayMaterialDB db;
  if (db.load(false, "")) {
    for (const auto& deck : db.decks) Check(db.findHero(deck->id) == deck.get());
    for (const Item& item : db.items) Check(db.findItem(item.id) == &item);
  }
  WriteFile(path, shipped.data(), shipped.size());
  return 0;
}
