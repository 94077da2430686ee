// Font files through FreeType as the engine loads them: the bytes as the one
// ".ttf" file of a font package, then glyphs of a few sizes rasterised, with
// and without outline, into pages that only count what they receive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "engine/render/font.h"
#include "fuzz/fuzz_folders.h"
#include "fuzz/fuzz_log.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Pages in memory: an upload must lie inside its page.
class CountingPages : public GlyphPageBackend {
 public:
  int32_t GetMaxTextureSize() override { return 1024; }
  uint32_t CreatePage(uint32_t, int32_t side) override {
    m_side = side;
    return ++m_next;
  }
  void Upload(uint32_t texture, int32_t x, int32_t y, int32_t width, int32_t height,
              const uint8_t* pixels) override {
    Check(texture != 0 && texture <= m_next);
    Check(x >= 0 && y >= 0 && width >= 0 && height >= 0);
    Check(x + width <= m_side && y + height <= m_side);
    // Every pixel handed over is readable.
    if (width > 0 && height > 0) {
      volatile uint8_t last = pixels[static_cast<size_t>(width) * height - 1];
      (void)last;
    }
  }
  void DeletePage(uint32_t) override {}
  void BeginUpdate() override {}
  void EndUpdate() override {}

 private:
  uint32_t m_next = 0;
  int32_t m_side = 0;
};

CountingPages g_pages;
std::string g_fontPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  const std::string root = fuzz::MakeFuzzFolders("font-fuzz");
  std::filesystem::create_directories(root + "install/fonts.pak");
  FILE* version = fopen((root + "install/fonts.pak/pak_version").c_str(), "wb");
  if (version == nullptr) abort();
  fputs("1\n", version);
  fclose(version);
  g_fontPath = root + "install/fonts.pak/fuzz.ttf";
  FontSetPageBackend(&g_pages);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* out = fopen(g_fontPath.c_str(), "wb");
  if (out == nullptr) abort();
  fwrite(data, 1, size, out);
  fclose(out);

  Package package;
  if (!package.Open("fonts.pak")) abort();
  if (FontInitialize(&package)) {
    static const uint32_t kCodePoints[] = {'A', 'B', 'C', ' ', 0xE9, 0x20AC, 0x1F0A1};
    static const uint32_t kSizes[] = {9, 31};
    FontBeginUpdate();
    for (int32_t style = FontStyle_Regular; style <= FontStyle_BoldItalic; ++style) {
      for (uint32_t pixelSize : kSizes) {
        GlyphCache* cache = FontGetGlyphCache("Fuzz Sans", style, pixelSize);
        Check(cache != nullptr);
        int32_t ascent = 0, descent = 0;
        FontGetMetrics(cache, &ascent, &descent);
        for (uint32_t codePoint : kCodePoints) {
          const Glyph* glyph = FontGetGlyph(cache, codePoint, codePoint != ' ');
          Check(glyph != nullptr);
        }
      }
    }
    FontEndUpdate();
  }
  FontShutdown();
  return 0;
}
