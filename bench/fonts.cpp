// Glyphs at 18 pixels from DejaVu Sans: rasterising and packing them on first
// use (what a layout pays after every window resize) against serving them
// from the cache (every later layout), and reading a rich text back code by
// code and character by character as the layout walks it. The pages are kept
// in memory, so only FreeType and the packing are measured, not the upload.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/font_fixture.h"
#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "engine/render/font.h"
#include "engine/render/text_markup.h"

namespace {

using bench::FontsReady;

void BM_RasteriseGlyphs(benchmark::State& state) {
  if (!FontsReady(state)) return;
  bool outline = state.range(0) != 0;
  for (auto _ : state) {
    FontFlushGlyphCache();
    GlyphCache* cache = FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 18);
    for (uint32_t c = 33; c < 127; ++c) benchmark::DoNotOptimize(FontGetGlyph(cache, c, outline));
  }
  state.SetItemsProcessed(state.iterations() * 94);
}
BENCHMARK(BM_RasteriseGlyphs)->Arg(0)->Arg(1)->ArgName("outline");

void BM_CachedGlyphs(benchmark::State& state) {
  if (!FontsReady(state)) return;
  GlyphCache* cache = FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 18);
  for (uint32_t c = 33; c < 127; ++c) FontGetGlyph(cache, c, true);
  for (auto _ : state) {
    for (uint32_t c = 33; c < 127; ++c) benchmark::DoNotOptimize(FontGetGlyph(cache, c, true));
  }
  state.SetItemsProcessed(state.iterations() * 94);
}
BENCHMARK(BM_CachedGlyphs);

void BM_WalkRichText(benchmark::State& state) {
  TextAreaBuffer text;
  while (text.bytes.size() < 4096) {
    text.AppendCode(TextEscape_Color, 255, 180, 0, 255);
    text.AppendCode(TextEscape_Style, 1);
    text.Append("Passive effect: ");
    text.AppendCode(TextEscape_ResetStyle);
    text.Append("d\xC3\xA9g\xC3\xA2ts +2 \xE2\x80\x94 ");
    text.AppendImage("game_screen_atlas", "ap_gem_full", 56, 2, 4);
    text.Append("\n");
    text.AppendCode(TextEscape_ResetColor);
  }
  const std::vector<unsigned char>& bytes = text;
  for (auto _ : state) {
    uint32_t sum = 0;
    for (size_t position = 0; position < bytes.size();) {
      TextEscapeRead read;
      if (ReadTextEscape(bytes.data(), bytes.size(), position, &read)) {
        sum += read.code;
        position = read.last + 1;
      } else {
        uint32_t codePoint = 0;
        position = DecodeTextCharacter(bytes.data(), bytes.size(), position, &codePoint);
        sum += codePoint;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_WalkRichText);

}  // namespace

BENCHMARK_MAIN();
