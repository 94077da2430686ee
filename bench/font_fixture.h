// DejaVu Sans in a package of its own, with glyph pages kept in memory, for
// the benchmarks that lay out or rasterise text without an OpenGL context.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/temp_folder.h"
#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "engine/render/font.h"

namespace bench {

inline const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class NullPages : public GlyphPageBackend {
 public:
  int32_t GetMaxTextureSize() override { return 2048; }
  uint32_t CreatePage(uint32_t, int32_t) override { return ++m_next; }
  void Upload(uint32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t* pixels) override {
    benchmark::DoNotOptimize(pixels);
  }
  void DeletePage(uint32_t) override {}
  void BeginUpdate() override {}
  void EndUpdate() override {}

 private:
  uint32_t m_next = 0;
};

// A package folder holding the font, made once for the program.
class Fonts {
 public:
  Fonts() {
    if (m_folder.path().empty()) return;
    std::filesystem::path root = m_folder.path();
    std::filesystem::create_directories(root / "fonts");
    std::filesystem::copy_file(kSans, root / "fonts" / "sans.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    FILE* version = fopen((root / "fonts" / "pak_version").c_str(), "w");
    fputs("1\n", version);
    fclose(version);
    PSetInstallFolder(m_folder.path().c_str());
    FontSetPageBackend(&m_pages);
    m_ok = m_package.Open("fonts") && FontInitialize(&m_package);
  }
  ~Fonts() {
    if (m_folder.path().empty()) return;
    FontShutdown();
    FontSetPageBackend(nullptr);
  }
  bool ok() const { return m_ok; }

 private:
  // Before the package, which goes first.
  TempFolder m_folder{"pellux-bench-fonts"};
  NullPages m_pages;
  Package m_package;
  bool m_ok = false;
};

// True once the font is loaded; otherwise the benchmark is skipped with the reason.
inline bool FontsReady(benchmark::State& state) {
  if (access(kSans, R_OK) != 0) {
    state.SkipWithError("DejaVu Sans is not installed");
    return false;
  }
  static Fonts fonts;
  if (!fonts.ok()) state.SkipWithError("the font did not load");
  return fonts.ok();
}

}  // namespace bench
