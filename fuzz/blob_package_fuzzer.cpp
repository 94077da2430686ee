// Feeds arbitrary bytes to the blob package reader as a blob file: open, list,
// then read every entry whole, in parts and after skips.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/pellux_app.h"
#include "engine/filesystem/blob_package.h"
#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "fuzz/fuzz_folders.h"
#include "fuzz/fuzz_log.h"
#include "tests/support/minimal_app.h"

namespace {

// The key of the seed corpus in fuzz/corpus/blob_package (written by tools/pack).
constexpr uint8_t kFuzzKey[16] = {0xf0, 0x0d, 0xfa, 0xce, 0x01, 0x02, 0x03, 0x04,
                                  0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c};

std::string g_blobPath;

void ReadEntry(PackageFile* file, size_t inputSize) {
  // A declared size beyond the input cannot be read; skip the whole-file
  // allocation for it rather than asking for up to 4 GB.
  if (file->GetSize() != 0 && file->GetSize() <= inputSize) {
    uint32_t size = 0;
    free(file->ReadEntireFile(&size, true));
  }
  uint8_t buffer[300];
  file->ReadUpTo(buffer, 3);
  file->Skip(1100);
  file->ReadUpTo(buffer, sizeof buffer);
  file->ReadU32();
  file->ReadU8();
  int descriptor;
  long offset;
  file->GetOSDescriptor(&descriptor, &offset);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::QuietLog();
  g_blobPath = fuzz::MakeFuzzFolders("blob-fuzz") + "install/fuzz.pak";
  g_app = new MinimalApp("blob-fuzz", kFuzzKey, sizeof kFuzzKey);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* out = fopen(g_blobPath.c_str(), "wb");
  if (out == nullptr) return 0;
  fwrite(data, 1, size, out);
  fclose(out);

  GetPackageVersion("fuzz.pak");
  Package package;
  if (!package.Open("fuzz.pak")) return 0;
  std::vector<std::string> names;
  package.ListFiles(&names);
  for (const std::string& name : names) {
    std::unique_ptr<PackageFile> file(package.OpenFile(name.c_str()));
    if (file) ReadEntry(file.get(), size);
    uint32_t length = 0;
    if (package.Exists(name.c_str()) && file && file->GetSize() <= size) {
      free(package.ReadFile(name.c_str(), &length, false));
    }
  }
  package.Exists("missing");
  return 0;
}
