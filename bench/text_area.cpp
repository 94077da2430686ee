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

#include "bench/font_fixture.h"
#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "engine/render/font.h"

namespace {

using bench::FontsReady;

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
  if (!FontsReady(state)) return;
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
  if (!FontsReady(state)) return;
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
