// Temporary install and user folders for a fuzzer's whole run, on tmpfs where
// there is one (every input is written to disk), removed at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/platform/files.h"

namespace fuzz {

inline std::string& RootFolder() {
  static std::string root;
  return root;
}

// Sets up "<root>/install/" and "<root>/user/" and returns the root (ends with '/').
inline std::string MakeFuzzFolders(const char* name) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  std::string pattern = (base / (std::string("pellux-") + name + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) abort();
  RootFolder() = pattern + "/";
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(RootFolder(), ignored);
  });
  std::filesystem::create_directories(RootFolder() + "install");
  PSetInstallFolder((RootFolder() + "install/").c_str());
  if (!PSetUserFolder((RootFolder() + "user/").c_str())) abort();
  return RootFolder();
}

}  // namespace fuzz
