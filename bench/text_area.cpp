// Text area layout over DejaVu Sans at 14 pixels: a word-wrapped paragraph
// with colour and style codes laid out again from warm glyph caches (what
// every text change costs), and the check that an unchanged area makes each
// frame. No context exists, so nothing is uploaded: only the layout itself
// is measured.
#include "engine/render/text_area.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "engine/render/font.h"

namespace {

const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class NullPages : public GlyphPageBackend {
 public:
  int32_t GetMaxTextureSize() override { return 2048; }
  uint32_t CreatePage(uint32_t, int32_t) override { return ++m_next; }
  void Upload(uint32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*) override {}
  void DeletePage(uint32_t) override {}
  void BeginUpdate() override {}
  void EndUpdate() override {}

 private:
  uint32_t m_next = 0;
};

class Fonts {
 public:
  Fonts() {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "pellux-bench-text";
    std::filesystem::create_directories(root / "fonts");
    std::filesystem::copy_file(kSans, root / "fonts" / "sans.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    FILE* version = fopen((root / "fonts" / "pak_version").c_str(), "w");
    fputs("1\n", version);
    fclose(version);
    m_root = root.string() + "/";
    PSetInstallFolder(m_root.c_str());
    FontSetPageBackend(&m_pages);
    m_ok = m_package.Open("fonts") && FontInitialize(&m_package);
  }
  ~Fonts() {
    FontShutdown();
    FontSetPageBackend(nullptr);
    std::filesystem::remove_all(m_root);
  }
  bool ok() const { return m_ok; }

 private:
  NullPages m_pages;
  Package m_package;
  std::string m_root;
  bool m_ok = false;
};

bool Ready(benchmark::State& state) {
  if (access(kSans, R_OK) != 0) {
    state.SkipWithError("DejaVu Sans is not installed");
    return false;
  }
  static Fonts fonts;
  if (!fonts.ok()) state.SkipWithError("the font did not load");
  return fonts.ok();
}

// About 600 bytes, as an item description or a chat backlog line runs.
std::string Paragraph() {
  std::string text;
  for (int i = 0; i < 6; ++i) {
    text +=
        "Deals \\81\\ff\\e0\\00\\ff3 damage\\82 to the enemy hero and \\83\\01draws\\84 a "
        "card when it enters play.\n";
  }
  return text;
}

void BM_LayoutParagraph(benchmark::State& state) {
  if (!Ready(state)) return;
  TextArea area(nullptr);
  area.SetWindowSize({static_cast<float>(state.range(0)), 400.0f});
  area.SetText(Paragraph().c_str());
  area.UpdateLayout(false);  // rasterises the glyphs once
  for (auto _ : state) {
    area.MarkLayoutDirty();
    area.UpdateLayout(false);
    benchmark::DoNotOptimize(area.GetTextHeight());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(area.GetTextBytes().size()));
  state.counters["lines"] = static_cast<double>(area.GetLines().size());
}
BENCHMARK(BM_LayoutParagraph)->Arg(200)->Arg(600)->Arg(100000);

void BM_UnchangedArea(benchmark::State& state) {
  if (!Ready(state)) return;
  TextArea area(nullptr);
  area.SetWindowSize({300.0f, 400.0f});
  area.SetText(Paragraph().c_str());
  area.UpdateLayout(false);
  for (auto _ : state) {
    area.UpdateLayout(false);
    benchmark::DoNotOptimize(area.GetTextHeight());
  }
}
BENCHMARK(BM_UnchangedArea);

}  // namespace

BENCHMARK_MAIN();
