// The sample packages of data/ installed as folders into a fuzzer's install
// folder ("base.pak" with Debian's socket.lua, "game.pak"), for fuzzers of
// readers that need the play material, the rules or the widget looks.
#pragma once

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#ifndef PELLUX_SOURCE_DIR
#error "PELLUX_SOURCE_DIR must name the source tree"
#endif

namespace fuzz {

inline void InstallSampleData(const std::string& root) {
  const std::filesystem::path source(PELLUX_SOURCE_DIR "/data");
  const std::filesystem::path install = std::filesystem::path(root) / "install";
  const char* socketScript = "/usr/share/lua/5.2/socket.lua";
  std::error_code error;
  std::filesystem::copy(source / "game", install / "game.pak",
                        std::filesystem::copy_options::recursive, error);
  if (!error) {
    std::filesystem::copy(source / "base", install / "base.pak",
                          std::filesystem::copy_options::recursive, error);
  }
  if (!error) std::filesystem::copy_file(socketScript, install / "base.pak/socket.lua", error);
  if (error) {
    fprintf(stderr, "cannot install the sample data: %s\n", error.message().c_str());
    abort();
  }
}

}  // namespace fuzz
