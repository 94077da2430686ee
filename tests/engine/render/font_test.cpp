// Font faces, glyph caches and glyph pages, over the installed DejaVu fonts.
// Most cases keep the pages in memory so that packing and rasterising can be
// checked without a GL context; one case uploads to OpenGL on SDL's
// offscreen driver and reads the page back.
#include "engine/render/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/filesystem/package.h"
#include "engine/platform/threads.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/log_tail.h"
#include "tests/support/test_folders.h"

namespace {

// Defined before the paths below, which are built from it during static initialisation in the
// order they are written.
const std::string kFontFolder = "/usr/share/fonts/truetype/dejavu/";
const std::string kSans = kFontFolder + "DejaVuSans.ttf";
const std::string kSansBold = kFontFolder + "DejaVuSans-Bold.ttf";
const std::string kSerif = kFontFolder + "DejaVuSerif.ttf";
const std::string kSerifItalic = kFontFolder + "DejaVuSerif-Italic.ttf";
const std::string kMonoBold = kFontFolder + "DejaVuSansMono-Bold.ttf";

// Reads in binary mode and returns the whole file. A file that cannot be opened gives an empty
// string, the same result as an empty file.
std::string ReadFontFile(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return std::string();
  std::string bytes;
  char chunk[65536];
  // Holds the size of the last chunk. The loop ends when fread returns 0, and only the n bytes
  // actually read are appended, so a short last chunk adds no stale bytes.
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  fclose(file);
  return bytes;
}

// Glyph pages kept in memory, with a count of every operation.
class MemoryPages : public GlyphPageBackend {
 public:
  // Tests lower maxTextureSize before a page is made to get small pages that fill up quickly.
  int32_t GetMaxTextureSize() override { return maxTextureSize; }
  // Hands out ids from 100 upwards, so an id is neither 0, which the tests read as "no texture",
  // nor easily mistaken for a page index. The page starts zeroed, which the empty-border checks
  // rely on.
  uint32_t CreatePage(uint32_t index, int32_t side) override {
    uint32_t id = nextId++;
    pages[id] = Page{side, std::vector<uint8_t>(static_cast<size_t>(side) * side, 0)};
    // Labels are kept when their page is deleted, so back() is the label of the page made last.
    labels.push_back("font page " + std::to_string(index));
    return id;
  }
  // Copies row by row, because the source rows are packed at `width` bytes while the page rows are
  // `side` bytes apart. With side 64, x 3 and y 2, the first row lands at 2 * 64 + 3 = 131.
  void Upload(uint32_t texture, int32_t x, int32_t y, int32_t width, int32_t height,
              const uint8_t* pixels) override {
    ++uploads;
    // at() throws for an id that was never created or is already deleted, so an upload to a dead
    // page cannot pass unnoticed.
    Page& page = pages.at(texture);
    // A failed ASSERT returns from Upload before anything is copied, so an image reaching past the
    // right or bottom edge does not overwrite other memory.
    ASSERT_LE(x + width, page.side);
    ASSERT_LE(y + height, page.side);
    for (int32_t row = 0; row < height; ++row) {
      memcpy(&page.pixels[static_cast<size_t>(y + row) * page.side + x], pixels + row * width,
             width);
    }
  }
  // Removes the pixels as well, so looking up a glyph of a deleted page through PageOf throws.
  void DeletePage(uint32_t texture) override {
    ++deletes;
    pages.erase(texture);
  }
  void BeginUpdate() override { ++begins; }
  void EndUpdate() override { ++ends; }

  struct Page {
    int32_t side;
    std::vector<uint8_t> pixels;
  };
  // Keyed by texture id. A map leaves its other elements in place on insertion, so references
  // returned by PageOf survive the opening of further pages.
  std::map<uint32_t, Page> pages;
  std::vector<std::string> labels;
  int32_t maxTextureSize = 4096;
  uint32_t nextId = 100;
  int uploads = 0, deletes = 0, begins = 0, ends = 0;
};

// A glyph as FreeType renders it on its own, to hold the pages against.
struct Reference {
  // The offsets are whole pixels from the pen position on the baseline, with `top` counted
  // upwards. The advance may have a fraction.
  int32_t left = 0, top = 0, width = 0, rows = 0;
  float advance = 0.0f;
  std::vector<uint8_t> pixels;
};

// Uses a FreeType library and face of its own, so it neither depends on nor changes the size set
// on the engine's faces.
Reference RenderReference(const std::string& path, uint32_t size, uint32_t codePoint) {
  Reference reference;
  FT_Library library;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face;
  EXPECT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
  FT_Set_Pixel_Sizes(face, size, size);
  EXPECT_EQ(FT_Load_Char(face, codePoint, FT_LOAD_RENDER), 0);
  // The bitmap belongs to the face's glyph slot, so everything needed is copied into `reference`
  // before the face is released.
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  reference.left = face->glyph->bitmap_left;
  reference.top = face->glyph->bitmap_top;
  reference.width = static_cast<int32_t>(bitmap.width);
  reference.rows = static_cast<int32_t>(bitmap.rows);
  // FreeType gives the advance in 1/64 pixel units: 832 becomes 13.0.
  reference.advance = static_cast<float>(face->glyph->advance.x) / 64.0f;
  for (int32_t row = 0; row < reference.rows; ++row) {
    // Rows in the buffer are `pitch` bytes apart, which can be more than the width. Copying only
    // `width` bytes per row drops the padding, so the result compares directly with tightly packed
    // page pixels.
    const uint8_t* line = bitmap.buffer + row * bitmap.pitch;
    reference.pixels.insert(reference.pixels.end(), line, line + reference.width);
  }
  // The face goes before its library, since releasing the library also destroys the faces still
  // open in it.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return reference;
}

// The page pixels under a glyph's UV rectangle, widened by `border` pixels on
// every side.
std::vector<uint8_t> PagePixels(const std::vector<uint8_t>& page, int32_t side, const GlyphUV& uv,
                                int32_t border, int32_t* width, int32_t* rows) {
  // Adding 0.5 rounds to the nearest pixel, so a product of 0.9999 gives 1 instead of being cut to
  // 0. For u = 1/2048 on a 2048 page this is 1, and a border of 1 moves the start to 0.
  int32_t x = static_cast<int32_t>(uv.u * side + 0.5f) - border;
  int32_t y = static_cast<int32_t>(uv.v * side + 0.5f) - border;
  *width = static_cast<int32_t>(uv.width * side + 0.5f) + 2 * border;
  *rows = static_cast<int32_t>(uv.height * side + 0.5f) + 2 * border;
  std::vector<uint8_t> pixels;
  for (int32_t row = 0; row < *rows; ++row) {
    for (int32_t column = 0; column < *width; ++column) {
      // There is no bounds check here: the widened rectangle has to lie within the page. That
      // holds for a packed glyph, whose node includes the one-pixel border.
      pixels.push_back(page[static_cast<size_t>(y + row) * side + x + column]);
    }
  }
  return pixels;
}

// Checks that the glyph's image in `page` is the reference bitmap inside an
// empty one-pixel border.
void ExpectGlyphImage(const std::vector<uint8_t>& page, int32_t side, const Glyph& glyph,
                      const Reference& reference) {
  int32_t width = 0, rows = 0;
  std::vector<uint8_t> inner = PagePixels(page, side, glyph.uv, 0, &width, &rows);
  // Sizes are compared first, so a wrong rectangle is reported as such and not as a long pixel
  // difference. The ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(width, reference.width);
  ASSERT_EQ(rows, reference.rows);
  EXPECT_EQ(inner, reference.pixels);
  // Overwrites width and rows with the widened size, two more than the bitmap's in each direction.
  std::vector<uint8_t> outer = PagePixels(page, side, glyph.uv, 1, &width, &rows);
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      // Only the outermost ring is examined; the pixels inside it were already compared with the
      // reference. Ink here would mean that a neighbouring image touches this one.
      if (row == 0 || row == rows - 1 || column == 0 || column == width - 1) {
        EXPECT_EQ(outer[row * width + column], 0) << "border pixel " << column << "," << row;
      }
    }
  }
}

// Runs the font module against in-memory pages and a folder package. GoogleTest builds a new
// fixture for each test, so the counters in m_pages start from zero, while the module's own state
// is global and has to be reset in TearDown.
class FontTest : public TestFolders {
 protected:
  void SetUp() override {
    TestFolders::SetUp();
    PELLUX_SKIP_UNLESS_INSTALLED(access(kSans.c_str(), R_OK) == 0)
        << "DejaVu fonts not installed: " << kSans;
    // Set before any test asks for a glyph, so that no page is made in OpenGL, for which these
    // tests have no context.
    FontSetPageBackend(&m_pages);
  }
  void TearDown() override {
    // The module shuts down while its backend and package are still there. Only then is the
    // backend pointer cleared, so that it does not outlive m_pages, and the package closed.
    FontShutdown();
    FontSetPageBackend(nullptr);
    m_package.Close();
    TestFolders::TearDown();
  }

  // Opens a folder package "fonts" holding `files` (name -> contents).
  void OpenFonts(const std::map<std::string, std::string>& files) {
    // All files are written before Open, so the package holds the full set from the start.
    WriteInstallFile("fonts/pak_version", "1\n");
    for (const auto& [name, contents] : files) WriteInstallFile("fonts/" + name, contents);
    ASSERT_TRUE(m_package.Open("fonts"));
  }
  // Returns the result instead of asserting it, because one test expects initialisation to fail.
  bool InitializeWith(const std::map<std::string, std::string>& files) {
    OpenFonts(files);
    return FontInitialize(&m_package);
  }
  // The common setup with a single face: g_fontFaces[0] is DejaVu Sans in its regular style.
  void InitializeSans() { ASSERT_TRUE(InitializeWith({{"sans.ttf", ReadFontFile(kSans)}})); }

  // The glyph must already have a texture. An id of 0, as for a space or an image not yet
  // uploaded, makes at() throw.
  const std::vector<uint8_t>& PageOf(const Glyph& glyph) {
    return m_pages.pages.at(glyph.texture).pixels;
  }

  MemoryPages m_pages;
  Package m_package;
};

// The prefixes set the file order against the family order: Serif is face 0 because of "a_",
// although "DejaVu Sans" sorts before it. Of seven files, three give a face.
TEST_F(FontTest, RegistersEveryFaceOfTheTtfFilesInSortedOrder) {
  LogTail log;
  ASSERT_TRUE(InitializeWith({
      {"c_bold.ttf", ReadFontFile(kSansBold)},
      {"b_sans.ttf", ReadFontFile(kSans)},
      {"a_serif.ttf", ReadFontFile(kSerif)},
      {"upper.TTF", ReadFontFile(kMonoBold)},  // the extension is case-sensitive
      {"notes.txt", "not a font"},
      {"broken.ttf", "this is not a font file"},
      {"empty.ttf", ""},
  }));
  // An ASSERT, because the lines below index the first three faces.
  ASSERT_EQ(g_fontFaces.size(), 3u);
  EXPECT_EQ(g_fontFaces[0]->family, "DejaVu Serif");
  EXPECT_EQ(g_fontFaces[0]->style, FontStyle_Regular);
  EXPECT_EQ(g_fontFaces[1]->family, "DejaVu Sans");
  EXPECT_EQ(g_fontFaces[1]->style, FontStyle_Regular);
  EXPECT_EQ(g_fontFaces[2]->family, "DejaVu Sans");
  EXPECT_EQ(g_fontFaces[2]->style, FontStyle_Bold);
  for (const auto& face : g_fontFaces) {
    EXPECT_NE(face->memory, nullptr) << "each file's only face owns its memory";
    // -1 means that no size has been set on the face yet; asking for a glyph cache sets one.
    EXPECT_EQ(face->pixelSize, -1);
  }

  EXPECT_TRUE(log.Contains("Loading fonts...\n"));
  EXPECT_TRUE(log.Contains("    opened font file 'a_serif.ttf', 1 faces.\n"));
  // DejaVu names its regular style "Book", and that name is what is shown.
  EXPECT_TRUE(
      log.Contains("        loaded face 0, family 'DejaVu Serif', file style 'Book', "
                   "detected style 'Book', "));
  EXPECT_TRUE(
      log.Contains("        loaded face 0, family 'DejaVu Sans', file style 'Bold', "
                   "detected style 'Bold', "));
  // The two bad files fail at different points: the text reaches the font loader and is refused
  // there, while the empty file already counts as unreadable.
  EXPECT_TRUE(log.Contains("    cannot load font file 'broken.ttf': "));
  EXPECT_TRUE(log.Contains("    cannot read font file 'empty.ttf', skipping."));
  // The file is passed over without any message, unlike the .ttf files that fail to load.
  EXPECT_FALSE(log.Contains("upper.TTF"));
  EXPECT_TRUE(log.Contains("Done loading fonts, found 3 faces total.\n"));
}

// "font.ttf.bak" contains ".ttf" but does not end in it, so it is no candidate. After the failure
// a lookup has no face 0 to fall back on and must return null.
TEST_F(FontTest, APackageWithoutFontsFailsAndGivesNoCache) {
  LogTail log;
  EXPECT_FALSE(InitializeWith({{"readme.txt", "nothing here"}, {"font.ttf.bak", "x"}}));
  EXPECT_TRUE(log.Contains("No fonts found."));
  EXPECT_EQ(FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 14), nullptr);
}

TEST_F(FontTest, ChoosesTheFaceByFamilyThenRegularThenFirstThenFallback) {
  // The digits fix the face order: Sans is face 0, the last fallback, and Serif Italic is
  // registered before Serif, so picking the regular face cannot be explained by order alone.
  ASSERT_TRUE(InitializeWith({
      {"0_sans.ttf", ReadFontFile(kSans)},
      {"1_sans_bold.ttf", ReadFontFile(kSansBold)},
      {"2_serif_italic.ttf", ReadFontFile(kSerifItalic)},
      {"3_serif.ttf", ReadFontFile(kSerif)},
      {"4_mono_bold.ttf", ReadFontFile(kMonoBold)},
  }));
  struct Case {
    const char* family;
    int32_t style;
    const char* expectedFamily;
    FontStyle expectedStyle;
  };
  const Case cases[] = {
      {"DejaVu Sans", FontStyle_Bold, "DejaVu Sans", FontStyle_Bold},
      {"DejaVu Sans", FontStyle_Regular, "DejaVu Sans", FontStyle_Regular},
      {"DejaVu Serif", FontStyle_Italic, "DejaVu Serif", FontStyle_Italic},
      // The family lacks bold: its regular face, although the italic one came first.
      {"DejaVu Serif", FontStyle_Bold, "DejaVu Serif", FontStyle_Regular},
      // No regular face either: the family's first face.
      {"DejaVu Sans Mono", FontStyle_Regular, "DejaVu Sans Mono", FontStyle_Bold},
      // Unknown families, and family names that only differ in case, use face 0.
      {"Arial", FontStyle_Bold, "DejaVu Sans", FontStyle_Regular},
      {"dejavu serif", FontStyle_Regular, "DejaVu Sans", FontStyle_Regular},
      {nullptr, FontStyle_Italic, "DejaVu Sans", FontStyle_Regular},
  };
  for (const Case& c : cases) {
    // A std::string must not be built from a null pointer, so the null family gets a printable
    // name in the trace.
    SCOPED_TRACE(std::string(c.family ? c.family : "(null)") + " style " + std::to_string(c.style));
    GlyphCache* cache = FontGetGlyphCache(c.family, c.style, 20);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->face->family, c.expectedFamily);
    EXPECT_EQ(cache->face->style, c.expectedStyle);
    EXPECT_EQ(cache->pixelSize, 20u);
  }
}

// A cache belongs to the chosen face and the size, not to the family and style asked for.
TEST_F(FontTest, CachesAreKeptPerFaceAndPixelSizeWithTheSizeMetrics) {
  InitializeSans();
  GlyphCache* small = FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 14);
  GlyphCache* large = FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 40);
  ASSERT_NE(small, nullptr);
  EXPECT_NE(small, large);
  EXPECT_EQ(FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 14), small);
  // A style the face lacks lands on the same face and so the same cache.
  EXPECT_EQ(FontGetGlyphCache("DejaVu Sans", FontStyle_Italic, 14), small);
  EXPECT_EQ(g_fontFaces[0]->caches.size(), 2u);
  // 40 was the last size set. The later requests for 14 found an existing cache and did not resize
  // the face.
  EXPECT_EQ(g_fontFaces[0]->pixelSize, 40);

  for (GlyphCache* cache : {small, large}) {
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kSans.c_str(), 0, &face), 0);
    FT_Set_Pixel_Sizes(face, cache->pixelSize, cache->pixelSize);
    int32_t ascent = 0, descent = 0;
    FontGetMetrics(cache, &ascent, &descent);
    // The size metrics are in 1/64 pixel. FreeType's descender is negative below the baseline, so
    // dividing by -64 yields the positive depth expected here: -832 gives 13.
    EXPECT_EQ(ascent, face->size->metrics.ascender / 64);
    EXPECT_EQ(descent, face->size->metrics.descender / -64);
    EXPECT_GT(descent, 0);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  // Many sizes: earlier caches keep their addresses.
  for (uint32_t size = 50; size < 100; ++size) FontGetGlyphCache("DejaVu Sans", 0, size);
  EXPECT_EQ(FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 14), small);
  // Reads through the old pointer after 50 more caches were added, so the object behind it is
  // checked as well as its address.
  EXPECT_EQ(small->pixelSize, 14u);
}

TEST_F(FontTest, AGlyphIsRasterisedOnceIntoThePageAsFreeTypeDrawsIt) {
  InitializeSans();
  GlyphCache* cache = FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 32);
  // Another size in between, so that the cache's size has to be set again.
  FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 11);
  // The face is set to 11 at this point. Rasterising without going back to the cache's 32 would
  // give a smaller bitmap than the reference.
  const Glyph* glyph = FontGetGlyph(cache, 'g', false);
  ASSERT_NE(glyph, nullptr);
  Reference reference = RenderReference(kSans, 32, 'g');

  ASSERT_EQ(g_glyphPages.size(), 1u);
  // The backend allows 4096, and pages stop at 2048.
  const int32_t side = 2048;
  EXPECT_EQ(g_glyphPages[0].width, side);
  EXPECT_EQ(glyph->texture, g_glyphPages[0].texture);
  EXPECT_EQ(m_pages.uploads, 1);
  // The first node sits at the page's corner; the image starts one pixel inside.
  EXPECT_FLOAT_EQ(glyph->uv.u, 1.0f / side);
  EXPECT_FLOAT_EQ(glyph->uv.v, 1.0f / side);
  EXPECT_FLOAT_EQ(glyph->uv.width, static_cast<float>(reference.width) / side);
  EXPECT_FLOAT_EQ(glyph->uv.height, static_cast<float>(reference.rows) / side);
  // The box is in pixels around the pen position with y pointing up, so bottom is top minus rows.
  // A top of 18 with 25 rows would give -7.
  EXPECT_FLOAT_EQ(glyph->box.left, reference.left);
  EXPECT_FLOAT_EQ(glyph->box.top, reference.top);
  EXPECT_FLOAT_EQ(glyph->box.right, reference.left + reference.width);
  EXPECT_FLOAT_EQ(glyph->box.bottom, reference.top - reference.rows);
  EXPECT_LT(glyph->box.bottom, 0.0f) << "a descender reaches below the baseline";
  EXPECT_FLOAT_EQ(glyph->advance, reference.advance);
  EXPECT_FALSE(glyph->outlined);
  EXPECT_EQ(glyph->outlineTexture, 0u);
  ExpectGlyphImage(PageOf(*glyph), side, *glyph, reference);

  // The next node lies to the right of the first one (the first split is
  // along the larger spare side).
  const Glyph* next = FontGetGlyph(cache, 'W', false);
  // A node is the bitmap plus a one-pixel border on each side. If 'g' were 16 wide, its node would
  // take 18 columns, and the image of 'W' would start one further in, at 19.
  EXPECT_FLOAT_EQ(next->uv.u, static_cast<float>(reference.width + 2 + 1) / side);
  EXPECT_FLOAT_EQ(next->uv.v, 1.0f / side);
  ExpectGlyphImage(PageOf(*next), side, *next, RenderReference(kSans, 32, 'W'));

  EXPECT_EQ(FontGetGlyph(cache, 'g', false), glyph);
  // One upload each for 'g' and 'W'; the repeated request for 'g' came from the cache.
  EXPECT_EQ(m_pages.uploads, 2);

  // Asking for the outline adds it without rendering the glyph again.
  GlyphUV before = glyph->uv;
  // The same object is returned and filled in further, so pointers handed out earlier see the
  // outline too. The single extra upload is the outline's.
  EXPECT_EQ(FontGetGlyph(cache, 'g', true), glyph);
  EXPECT_EQ(m_pages.uploads, 3);
  EXPECT_TRUE(glyph->outlined);
  EXPECT_EQ(glyph->outlineTexture, g_glyphPages[0].texture);
  EXPECT_FLOAT_EQ(glyph->uv.u, before.u);
  EXPECT_FLOAT_EQ(glyph->uv.v, before.v);
  EXPECT_EQ(FontGetGlyph(cache, 'g', true), glyph);
  EXPECT_EQ(m_pages.uploads, 3);
}

// Sizes 13 and 14 sit on either side of the change of radius. The stroke reaches outwards by the
// radius on all four sides, so an outline image is wider and taller than its glyph by twice the
// radius.
TEST_F(FontTest, TheOutlineWidensTheGlyphByTheStrokeRadius) {
  InitializeSans();
  // The radius is 1 pixel below 14 pixels, 2 from there on.
  const struct {
    uint32_t size;
    float radius;
  } cases[] = {{12, 1.0f}, {13, 1.0f}, {14, 2.0f}, {30, 2.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    GlyphCache* cache = FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, c.size);
    const Glyph* glyph = FontGetGlyph(cache, 'H', true);
    ASSERT_TRUE(glyph->outlined);
    ASSERT_NE(glyph->outlineTexture, 0u);
    // Left and bottom edges move towards smaller values, and right and top towards larger ones,
    // hence the swapped operands. With radius 2, a left edge at 3 becomes 1.
    EXPECT_FLOAT_EQ(glyph->box.left - glyph->outlineBox.left, c.radius);
    EXPECT_FLOAT_EQ(glyph->outlineBox.right - glyph->box.right, c.radius);
    EXPECT_FLOAT_EQ(glyph->outlineBox.top - glyph->box.top, c.radius);
    EXPECT_FLOAT_EQ(glyph->box.bottom - glyph->outlineBox.bottom, c.radius);
    // The stroke is inked along the widened edge.
    int32_t width = 0, rows = 0;
    std::vector<uint8_t> pixels =
        PagePixels(m_pages.pages.at(glyph->outlineTexture).pixels, g_glyphPages[0].width,
                   glyph->outlineUV, 0, &width, &rows);
    // The image in the page and the box used for placing it must have the same width, otherwise
    // the outline would be drawn scaled.
    EXPECT_EQ(width, static_cast<int32_t>(glyph->outlineBox.right - glyph->outlineBox.left));
    uint32_t leftColumnInk = 0;
    // Sums column 0 of every row. 'H' has a straight stem on its left, so a correctly placed
    // stroke must leave ink there.
    for (int32_t row = 0; row < rows; ++row) leftColumnInk += pixels[row * width];
    EXPECT_GT(leftColumnInk, 0u);
  }
}

// A two-face collection whose missing-glyph outline FreeType loads (no
// points at all) but refuses to copy for stroking at larger sizes.
const char kUnstrokableFont[] =
    "\x74\x74\x63\x66\x00\x01\x00\x00\x00\x00\x00\x02\x00\x00\x00\x14\x00\x00\x02\xa0"
    "\x00\x01\x00\x00\x00\x09\x00\x80\x00\x03\x00\x10\x63\x6d\x61\x70\x00\x76\x00\x3c"
    "\x00\x00\x00\xb0\x00\x00\x00\x34\x67\x6c\x79\x66\x2d\x56\xb4\x11\x00\x00\x00\xe4"
    "\x00\x00\x00\x92\x68\x65\x61\x64\x63\x06\x43\xd3\x00\x00\x01\x78\x00\x00\x00\x36"
    "\x68\x68\x65\x61\x07\x0a\x03\x26\x00\x00\x01\xb0\x00\x00\x00\x24\x68\x6d\x74\x78"
    "\x0c\x4e\x00\x00\x00\x00\x01\xd4\x00\x00\x00\x14\x6c\x6f\x63\x61\x00\x4d\x00\x7a"
    "\x00\x00\x01\xe8\x00\x00\x00\x0c\x6d\x61\x78\x70\x00\x0d\x00\x12\x00\x00\x01\x74"
    "\x00\x00\x00\x20\x6e\x61\x6d\x65\x06\xb8\x12\xa3\x00\x00\x02\x14\x00\x00\x00\x6c"
    "\x70\x6f\x73\x74\xff\x9f\x00\x32\x00\x00\x02\x80\x00\x00\x00\x20\x00\x00\x00\x01"
    "\x00\x03\x00\x01\x00\x00\x00\x0c\x00\x04\x00\x28\x00\x00\x00\x06\x00\x04\x00\x01"
    "\x00\x02\x00\x20\x00\x43\xff\xff\x00\x00\x00\x20\x00\x41\xff\xff\xff\xe1\xff\xc1"
    "\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x32\x00\x00\xff\x9c\x00\x32\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x28\x00"
    "\x00\x00\x00\x00\x00\x00\x02\xbc\x00\x03\x02\x07\x00\x00\x01\x01\x01\x01\x01\x01"
    "\x01\x00\x64\x00\x00\x00\x00\x00\x00\x00\x00\xff\x4d\x69\x6e\x00\x00\x00\x00\xff"
    "\x9c\x00\x32\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x07\x00\x00\x01\x01\x01\x01"
    "\x01\x01\x01\x00\x64\x00\x00\x00\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x00\xff\x9c"
    "\x00\x31\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x54\x79\x70\x65\x20\x31\x00\x14\x6c\x6f\x63\x61\x00\x4d\x00\x7a"
    "\x00\x00\x01\xe8\x00\x00\x00\x0c\x6d\x61\x78\x70\x00\x0d\x00\x12\x00\x00\x01\xf4"
    "\x00\x00\x00\x20\x6e\x04\x00\x01\x00\x02\x00\x20\x00\x43\xff\x4d\x69\x6e\x00\x00"
    "\x00\x00\xff\x9c\x00\x32\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x02\xbc\x00\x03\x02\x07\x00\x00\x01\x01\x01\x01\x01\x01\x01\x00\x64\x00\x00\x00"
    "\x00\x00\x00\x00\x00\xff\x4d\x69\x6e\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02"
    "\x07\x00\x00\x01\x01\x01\x01\x01\x01\x01\x00\x64\x00\x00\x00\x00\x00\x00\x00\x00";

TEST_F(FontTest, AnOutlineFreeTypeCannotStrokeLeavesTheGlyphWithoutOutline) {
  // The data contains zero bytes, so the string is built with an explicit length. Subtracting 1
  // leaves out the terminator that the literal adds.
  ASSERT_TRUE(
      InitializeWith({{"broken.ttf", std::string(kUnstrokableFont, sizeof kUnstrokableFont - 1)}}));
  GlyphCache* cache = FontGetGlyphCache("", FontStyle_Regular, 31);
  ASSERT_NE(cache, nullptr);
  // U+00E9 is not in the font: its glyph is the missing-glyph one.
  LogTail log;
  const Glyph* glyph = FontGetGlyph(cache, 0xE9, true);
  ASSERT_NE(glyph, nullptr);
  // `outlined` stays true although there is no image: it says that the outline was dealt with, and
  // outlineTexture says whether there is something to draw.
  EXPECT_TRUE(glyph->outlined);
  EXPECT_EQ(glyph->outlineTexture, 0u);
  EXPECT_TRUE(log.Contains("Cannot stroke the outline of U+00E9"));
  // The font goes on working.
  EXPECT_NE(FontGetGlyph(cache, 'A', true), nullptr);
}

TEST_F(FontTest, TheSpaceNeverTakesRoomInAPage) {
  InitializeSans();
  GlyphCache* cache = FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 24);
  // Asks without an outline, with one, and without again, so both the first request and the later
  // cached ones are covered.
  for (bool outline : {false, true, false}) {
    const Glyph* space = FontGetGlyph(cache, ' ', outline);
    EXPECT_EQ(space->texture, 0u);
    EXPECT_EQ(space->outlineTexture, 0u);
    EXPECT_EQ(space->box.left, 0.0f);
    EXPECT_EQ(space->box.right, 0.0f);
    EXPECT_EQ(space->uv.width, 0.0f);
    // The advance is the one thing a space contributes to a layout, so it has to be right even
    // though nothing is drawn.
    EXPECT_FLOAT_EQ(space->advance, RenderReference(kSans, 24, ' ').advance);
  }
  // A page is opened only when an image needs room, so spaces alone do not create one.
  EXPECT_TRUE(g_glyphPages.empty());
  EXPECT_EQ(m_pages.uploads, 0);
}

TEST_F(FontTest, PackingSplitsAlongTheLargerSpareSide) {
  GlyphPageNode root;
  // The packer works on the node tree alone, so a bare root of 64x64 is enough and no page or
  // texture is involved.
  root.width = root.height = 64;
  struct Case {
    int32_t w, h;
    bool fits;
    int32_t x, y;
  };
  const Case cases[] = {
      {12, 14, true, 0, 0},    // column of width 12 split off, then its top
      {12, 14, true, 0, 14},   // below it in the same column
      {20, 10, true, 12, 0},   // the column is too narrow: the rest of the page
      {64, 64, false, 0, 0},   // larger than any free rectangle
      {52, 54, true, 12, 10},  // exactly the free rectangle below the last one
      {33, 10, false, 0, 0},   // only 32 left beside the 20x10 node
      {32, 10, true, 32, 0},
  };
  // The cases share one tree and depend on their order. After the two 12-wide nodes, 52x64 is free
  // at x 12. Placing 20x10 leaves 32 spare across and 54 down, so it is cut below first, giving
  // 52x54 at (12,10), then beside, giving 32x10 at (32,0). The last cases use up exactly these
  // two.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    GlyphPageNode* node = PackGlyphNode(&root, c.w, c.h);
    // A request that does not fit returns null and takes no room: the smaller ones after it still
    // find their places.
    ASSERT_EQ(node != nullptr, c.fits);
    if (!c.fits) continue;
    EXPECT_EQ(node->x, c.x);
    EXPECT_EQ(node->y, c.y);
    EXPECT_EQ(node->width, c.w);
    EXPECT_EQ(node->height, c.h);
    EXPECT_TRUE(node->used);
    // A used node is a leaf; only free space is split into children.
    EXPECT_EQ(node->left, nullptr);
  }
}

TEST_F(FontTest, PagesAreAsLargeAsTheDriverAllowsUpTo2048) {
  const struct { int32_t most, side; } cases[] = {{4096, 2048}, {2048, 2048}, {1024, 1024}};
  InitializeSans();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.most);
    // Without the flush the page of the previous round would still have room, and the new limit
    // would not show.
    FontFlushGlyphCache();
    m_pages.maxTextureSize = c.most;
    FontGetGlyph(FontGetGlyphCache("DejaVu Sans", 0, 16), 'x', false);
    ASSERT_EQ(g_glyphPages.size(), 1u);
    EXPECT_EQ(g_glyphPages[0].width, c.side);
    EXPECT_EQ(g_glyphPages[0].height, c.side);
    EXPECT_EQ(m_pages.pages.at(g_glyphPages[0].texture).side, c.side);
  }
  // Three pages were made in all, yet the last is again number 0: a flush restarts the page
  // numbering.
  EXPECT_EQ(m_pages.labels.back(), "font page 0");
}

TEST_F(FontTest, AFullPageOpensTheNextAndOversizedGlyphsAreSkipped) {
  InitializeSans();
  m_pages.maxTextureSize = 64;
  GlyphCache* cache = FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 28);
  // Keeps the pointers while the rest of the alphabet is added to the same cache, so they have to
  // stay valid as it grows.
  std::map<uint32_t, const Glyph*> glyphs;
  // Every other letter gets an outline, 'B' (66) but not 'A' (65), so plain and outlined images of
  // different sizes share the pages.
  for (uint32_t c = 'A'; c <= 'Z'; ++c) glyphs[c] = FontGetGlyph(cache, c, c % 2 == 0);
  ASSERT_GE(g_glyphPages.size(), 3u);
  EXPECT_EQ(m_pages.labels[1], "font page 1");
  for (size_t i = 1; i < g_glyphPages.size(); ++i) {
    EXPECT_NE(g_glyphPages[i].texture, g_glyphPages[i - 1].texture);
  }
  // Every image is intact, whichever page it went to.
  for (const auto& [c, glyph] : glyphs) {
    SCOPED_TRACE(static_cast<char>(c));
    // Compares the plain image of each letter. An outline or another letter packed over it would
    // show up as a pixel difference or as ink in its border.
    ExpectGlyphImage(PageOf(*glyph), 64, *glyph, RenderReference(kSans, 28, c));
  }

  LogTail log;
  // At 200 pixels a 'W' is larger than the whole 64x64 page, so opening another page would not
  // help.
  const Glyph* huge = FontGetGlyph(FontGetGlyphCache("DejaVu Sans", 0, 200), 'W', true);
  EXPECT_EQ(huge->texture, 0u);
  EXPECT_EQ(huge->outlineTexture, 0u);
  EXPECT_EQ(huge->box.right, 0.0f);
  // The glyph is still returned with its advance, so the text after it keeps its position.
  EXPECT_GT(huge->advance, 64.0f);
  EXPECT_TRUE(log.Contains("does not fit a font page of 64x64, skipping."));
}

TEST_F(FontTest, AFlushDropsCachesAndPagesAndBumpsTheGeneration) {
  InitializeSans();
  GlyphCache* cache = FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 20);
  // Every distinct letter brings a plain and an outlined image, while the space brings none. The
  // cast keeps a char from being sign-extended into a huge code point.
  for (char c : std::string("Flush me")) FontGetGlyph(cache, static_cast<uint8_t>(c), true);
  size_t pages = m_pages.pages.size();
  int uploads = m_pages.uploads;
  ASSERT_EQ(pages, 1u);
  uint32_t generation = FontGetGeneration();

  FontFlushGlyphCache();
  // Whoever keeps glyphs or texture coordinates can compare this number with the one they stored
  // to learn that those are out of date.
  EXPECT_EQ(FontGetGeneration(), generation + 1);
  EXPECT_TRUE(g_glyphPages.empty());
  EXPECT_TRUE(m_pages.pages.empty()) << "every page texture is deleted";
  EXPECT_EQ(m_pages.deletes, 1);
  // The caches are gone, so `cache` and the glyphs taken from it must not be used any more; the
  // test looks the cache up again below.
  EXPECT_TRUE(g_fontFaces[0]->caches.empty());
  EXPECT_EQ(g_fontFaces.size(), 1u) << "the faces stay";

  // The next layout rasterises again, into a new page.
  cache = FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 20);
  const Glyph* glyph = FontGetGlyph(cache, 'F', false);
  // Exactly one upload, for the plain 'F': it is made again although it had been rasterised before
  // the flush.
  EXPECT_EQ(m_pages.uploads, uploads + 1);
  ExpectGlyphImage(PageOf(*glyph), 2048, *glyph, RenderReference(kSans, 20, 'F'));
}

TEST_F(FontTest, UpdateBracketsReachTheBackendAndMustNotNest) {
  InitializeSans();
  FontBeginUpdate();
  EXPECT_TRUE(g_inUpdateBatch);
  FontGetGlyph(FontGetGlyphCache("DejaVu Sans", 0, 16), 'a', false);
  FontEndUpdate();
  EXPECT_FALSE(g_inUpdateBatch);
  EXPECT_EQ(m_pages.begins, 1);
  EXPECT_EQ(m_pages.ends, 1);
  // The death test runs its block in a child process, so the batch left open there does not affect
  // this process or its TearDown.
  EXPECT_DEATH(
      {
        FontBeginUpdate();
        FontBeginUpdate();
      },
      "Assertion failed: '!g_inUpdateBatch'");
}

// A font collection of Sans, Sans again and Sans Bold: the tables of both
// fonts follow the collection header, their offsets moved accordingly.
std::string MakeCollection(const std::string& first, const std::string& second) {
  // Reads a big-endian number, the byte order of font files. Going through uint8_t keeps bytes
  // from 0x80 up from being sign-extended and spoiling the higher bits.
  auto u32 = [](const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3]));
  };
  auto put32 = [](std::string* bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(value >> (24 - 8 * i));
  };
  // Takes the font by value and moves every table offset by `by`, because offsets in a collection
  // count from the start of the whole file. The table count is at bytes 4 and 5, and 16-byte
  // records follow from byte 12 with the offset 8 bytes in: at 20, 36, 52 and so on.
  auto shift = [&](std::string font, uint32_t by) {
    uint32_t tables = static_cast<uint8_t>(font[4]) << 8 | static_cast<uint8_t>(font[5]);
    for (uint32_t i = 0; i < tables; ++i)
      put32(&font, 12 + 16 * i + 8, u32(font, 12 + 16 * i + 8) + by);
    return font;
  };
  // Twelve fixed bytes plus one 4-byte offset for each of the three faces, 24 in all.
  const uint32_t header = 12 + 3 * 4;
  uint32_t firstAt = header;
  // Rounds up to a multiple of 4, the alignment font tables are expected to have. A first font of
  // 1001 bytes ends at 1025, so the second starts at 1028.
  uint32_t secondAt = (firstAt + static_cast<uint32_t>(first.size()) + 3) & ~3u;
  std::string collection(header, '\0');
  collection.replace(0, 4, "ttcf");
  put32(&collection, 4, 0x00010000);
  put32(&collection, 8, 3);
  // Faces 0 and 1 point to the same font, which makes face 1 an exact duplicate without storing
  // the data twice.
  put32(&collection, 12, firstAt);
  put32(&collection, 16, firstAt);
  put32(&collection, 20, secondAt);
  collection += shift(first, firstAt);
  // Fills the gap left by the rounding, so the second font really begins at the offset written in
  // the header.
  collection.resize(secondAt, '\0');
  collection += shift(second, secondAt);
  return collection;
}

TEST_F(FontTest, ADuplicateFaceEndsItsFileAndTheEarlierFacesKeepWorking) {
  LogTail log;
  std::string collection = MakeCollection(ReadFontFile(kSans), ReadFontFile(kSansBold));
  ASSERT_TRUE(InitializeWith({
      {"a_family.ttf", collection},
      // Its first face is already known: nothing of it stays.
      {"b_again.ttf", ReadFontFile(kSans)},
  }));
  EXPECT_TRUE(log.Contains("    opened font file 'a_family.ttf', 3 faces.\n"));
  EXPECT_TRUE(log.Contains("        duplicate font face!"));
  ASSERT_EQ(g_fontFaces.size(), 1u) << "the bold face after the duplicate is not read";
  EXPECT_EQ(g_fontFaces[0]->family, "DejaVu Sans");
  // Reading stopped in the middle of the file, yet face 0 must keep owning the file's bytes,
  // because FreeType reads glyphs from them later.
  EXPECT_NE(g_fontFaces[0]->memory, nullptr);
  EXPECT_TRUE(log.Contains("Done loading fonts, found 1 faces total."));

  // Bold falls back to the regular face because the collection's bold one was never registered.
  GlyphCache* cache = FontGetGlyphCache("DejaVu Sans", FontStyle_Bold, 26);
  EXPECT_EQ(cache->face->style, FontStyle_Regular);
  const Glyph* glyph = FontGetGlyph(cache, '&', false);
  // Rasterising now, after the duplicates were dropped, shows that the remaining face's data is
  // still intact.
  ExpectGlyphImage(PageOf(*glyph), 2048, *glyph, RenderReference(kSans, 26, '&'));
}

// Carries the cache to the thread and the glyph back. The starting thread reads `glyph` only after
// waiting for the other one, so no lock is needed.
struct ThreadJob {
  GlyphCache* cache;
  const Glyph* glyph = nullptr;
};

// Off the main thread a glyph gets its metrics and its room in a page but no texture. The uploads
// wait until the main thread next runs an update.
TEST_F(FontTest, GlyphsMadeOffTheMainThreadAreUploadedByTheMainThread) {
  InitializeSans();
  uint32_t previousMainThread = PGetMainThreadID();
  // Makes the test's own thread count as the main one, so that the thread started below does not.
  // The previous id is put back afterwards, as it is shared by the whole process.
  PSetMainThreadID(PGetCurrentThreadID());
  ThreadJob job{FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 22)};
  PThreadHandle thread = PStartThread(
      [](void* argument) {
        auto* job = static_cast<ThreadJob*>(argument);
        FontBeginUpdate();
        job->glyph = FontGetGlyph(job->cache, 'k', true);
        FontEndUpdate();
      },
      &job);
  // The job lives on this stack and the thread writes to it, so the wait must come before the
  // glyph is read and before the function returns.
  PWaitForThread(thread);

  ASSERT_NE(job.glyph, nullptr);
  ASSERT_EQ(g_glyphPages.size(), 1u) << "room is taken at once";
  EXPECT_EQ(job.glyph->texture, 0u) << "the page has no texture yet";
  EXPECT_EQ(job.glyph->outlineTexture, 0u);
  EXPECT_GT(job.glyph->advance, 0.0f);
  EXPECT_EQ(m_pages.uploads, 0);
  EXPECT_EQ(m_pages.begins, 0) << "no debug group off the main thread";

  // An empty bracket is enough to carry out the waiting uploads.
  FontBeginUpdate();
  FontEndUpdate();
  PSetMainThreadID(previousMainThread);
  EXPECT_EQ(m_pages.pages.size(), 1u);
  // The plain image and its outline.
  EXPECT_EQ(m_pages.uploads, 2);
  // The glyph the other thread received is completed in place: its texture changes from 0 to the
  // page's id.
  EXPECT_EQ(job.glyph->texture, g_glyphPages[0].texture);
  EXPECT_EQ(job.glyph->outlineTexture, g_glyphPages[0].texture);
  ExpectGlyphImage(PageOf(*job.glyph), 2048, *job.glyph, RenderReference(kSans, 22, 'k'));
}

// Pages in OpenGL, on the renderer tests' shared context (started with
// "DebugGL=1", so labels and groups reach the driver where it offers them).
class FontGLTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    PELLUX_SKIP_UNLESS_INSTALLED(access(kSans.c_str(), R_OK) == 0)
        << "DejaVu fonts not installed: " << kSans;
    WritePackageFile("sans.ttf", ReadFontFile(kSans));
  }
  void TearDown() override {
    // Shuts the fonts down before the base class cleans up, so the page textures go before
    // anything they depend on.
    FontShutdown();
    RenderTest::TearDown();
  }
};

TEST_F(FontGLTest, GlyphPagesAreAlphaTexturesReadBackAsRasterised) {
  // No page backend is set in this fixture, so the pages go to OpenGL.
  ASSERT_TRUE(FontInitialize(OpenPackage()));
  GlyphCache* cache = FontGetGlyphCache("DejaVu Sans", FontStyle_Regular, 24);
  FontBeginUpdate();
  const Glyph* glyph = FontGetGlyph(cache, 'R', true);
  FontEndUpdate();
  ASSERT_NE(glyph->texture, 0u);
  // Copied, because the id is still needed after the flush, when the glyph itself is gone.
  GLuint texture = glyph->texture;
  EXPECT_EQ(glyph->outlineTexture, texture);
  EXPECT_TRUE(glIsTexture(texture));
  // Labels can be read back only where the driver's debug support is active; elsewhere this check
  // is left out.
  if (GetGLFeatures().debugActive) {
    char label[64] = {};
    GLsizei length = 0;
    glGetObjectLabel(GL_TEXTURE, texture, sizeof label, &length, label);
    EXPECT_EQ(std::string(label, length), "font page 0");
  }

  GLint most = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
  // The driver's real limit counts here, and it may be below 2048.
  const int32_t side = std::min<int32_t>(most, 2048);
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint width = 0, height = 0, alphaBits = 0, minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alphaBits);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
  EXPECT_EQ(width, side);
  EXPECT_EQ(height, side);
  EXPECT_EQ(alphaBits, 8);
  EXPECT_EQ(minFilter, GL_NEAREST);
  EXPECT_EQ(magFilter, GL_NEAREST);
  EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);

  // Rows of odd width read back intact only if the upload packed them tightly.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // Requested outside an update bracket: on the main thread the image is uploaded at once, so it
  // is already there for the read-back.
  const Glyph* narrow = FontGetGlyph(cache, 'i', false);
  Reference narrowReference = RenderReference(kSans, 24, 'i');
  // Guards the point of the check. With an alignment of 4, a row of 3 bytes would be read as 4,
  // shearing the image; a width divisible by 4 would hide that.
  ASSERT_NE(narrowReference.width % 4, 0);

  // The filler is not zero, so bytes the read-back failed to write would show up as ink in the
  // borders and in the last pixel.
  std::vector<uint8_t> page(static_cast<size_t>(side) * side, 0xEE);
  // Makes OpenGL write the rows without padding, which is how PagePixels indexes them.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Bound again, since uploading the narrow glyph may have changed the binding.
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, page.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  ExpectGlyphImage(page, side, *glyph, RenderReference(kSans, 24, 'R'));
  ExpectGlyphImage(page, side, *narrow, narrowReference);
  // The last pixel lies in the corner farthest from the first nodes, so no glyph has reached it
  // and it still has its initial value.
  EXPECT_EQ(page[static_cast<size_t>(side) * side - 1], 0) << "the page starts out empty";

  FontFlushGlyphCache();
  // A flush must delete the texture in the driver too, not just forget its id.
  EXPECT_FALSE(glIsTexture(texture));
}

}  // namespace
