// The sample packages of data/ installed as folders into a fuzzer's install
// folder ("base.pak" with Debian's socket.lua, "game.pak"), for fuzzers of
// readers that need the play material, the rules or the widget looks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifndef PELLUX_SOURCE_DIR
#error "PELLUX_SOURCE_DIR must name the source tree"
#endif
#ifndef PELLUX_ART_FOLDER
#error "PELLUX_ART_FOLDER must name the folder of the generated widget art"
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
  // The widget looks name the controls atlas, which the data build paints.
  for (const char* art : {"controls_atlas.png", "controls_atlas.xml"}) {
    if (!error) {
      std::filesystem::copy_file(std::filesystem::path(PELLUX_ART_FOLDER) / art,
                                 install / "base.pak" / art, error);
    }
  }
  if (error) {
    fprintf(stderr, "cannot install the sample data: %s\n", error.message().c_str());
    abort();
  }
}

}  // namespace fuzz
