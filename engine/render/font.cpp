// Font faces, glyph caches and glyph pages over FreeType.
#include "engine/render/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/threads.h"

FT_LibraryRec_* g_freeType = nullptr;
// Registration order matters: FontGetGlyphCache falls back to element 0 when no face has the
// requested family.
std::vector<std::unique_ptr<FontFace>> g_fontFaces;
std::vector<GlyphPage> g_glyphPages;
// Set while some thread is inside an update bracket; t_inBracket answers the narrower question
// whether the calling thread is that one.
bool g_inUpdateBatch = false;

namespace {

constexpr int32_t kLargestPageSide = 2048;
constexpr uint32_t kSpace = 32;

std::atomic<uint32_t> s_generation{0};
GlyphPageBackend* s_backend = nullptr;
FT_Stroker s_stroker = nullptr;
// The page side the driver allows, learnt on the main thread; pages made
// elsewhere before that assume the largest side.
int32_t s_pageSide = 0;
// Whether the calling thread is inside an update bracket (and so holds the lock).
thread_local bool t_inBracket = false;
// Whether that bracket runs on the main thread, asked once when it began.
thread_local bool t_bracketOnMainThread = false;

// A glyph image packed off the main thread, waiting for its upload.
struct PendingUpload {
  // An index, not a pointer, because g_glyphPages moves its elements when it grows.
  size_t page;
  int32_t x, y, width, height;
  // A tightly packed copy, width * height bytes: FreeType reuses or frees the source bitmap long
  // before the main thread gets to the upload.
  std::vector<uint8_t> pixels;
  uint32_t* texture;  // the glyph's texture field, set once the page has one
};
// Entries point into glyphs owned by the caches, so this list has to be emptied whenever the
// caches are; FontFlushGlyphCache does both under one lock.
std::vector<PendingUpload> s_pendingUploads;

// The lock has to be recursive: FontInitialize calls LoadFont and FontShutdown calls
// FontFlushGlyphCache while holding it, and look-ups inside an update bracket enter it again. As a
// function-local static it is initialised on first use, even if that comes from another file's
// static initialisation.
PCriticalSection* FontLock() {
  static struct Lock {
    Lock() { PInitCriticalSection(&section); }
    PCriticalSection section;
  } lock;
  return &lock.section;
}

GlyphPageBackend* Backend() { return s_backend != nullptr ? s_backend : GetGLGlyphPageBackend(); }

// Before the main loop records its thread (tools, tests) the caller counts as
// the main thread. Asking the system for the thread costs a system call, so an
// update bracket asks once and its glyph look-ups reuse the answer.
bool OnMainThread() {
  if (t_inBracket) return t_bracketOnMainThread;
  uint32_t main = PGetMainThreadID();
  return main == 0 || main == PGetCurrentThreadID();
}

// Called under the lock, since it writes s_pageSide on the main thread. A driver limit of 4096
// gives 2048 and one of 1024 gives 1024; when the backend reports 0 or less, the side learnt
// earlier, or else the largest, is used.
int32_t PageSide() {
  if (OnMainThread()) {
    int32_t most = Backend()->GetMaxTextureSize();
    if (most > 0) s_pageSide = std::min(most, kLargestPageSide);
  }
  return s_pageSide > 0 ? s_pageSide : kLargestPageSide;
}

// Makes the textures of pages created off the main thread and uploads the
// glyph images that wait for them. Main thread, under the lock.
void CompletePendingUploads() {
  if (!OnMainThread()) return;
  for (size_t i = 0; i < g_glyphPages.size(); ++i) {
    GlyphPage& page = g_glyphPages[i];
    if (page.texture == 0)
      page.texture = Backend()->CreatePage(static_cast<uint32_t>(i), page.width);
  }
  if (s_pendingUploads.empty()) return;
  std::vector<PendingUpload> waiting;
  // An upload whose page still has no texture is kept, in order, for the next call. The others are
  // sent, and only then does the glyph get its texture name.
  for (PendingUpload& upload : s_pendingUploads) {
    uint32_t texture = g_glyphPages[upload.page].texture;
    if (texture == 0) {
      waiting.push_back(std::move(upload));
      continue;
    }
    Backend()->Upload(texture, upload.x, upload.y, upload.width, upload.height,
                      upload.pixels.data());
    *upload.texture = texture;
  }
  s_pendingUploads.swap(waiting);
}

// One FreeType face serves the caches of several pixel sizes but has a single current size, so
// this has to run before a glyph is loaded or metrics are read for a cache. The remembered size
// makes repeated calls for the same size cheap.
void SetPixelSize(FontFace* face, uint32_t pixelSize) {
  if (face->pixelSize == static_cast<int32_t>(pixelSize)) return;
  FT_Error error = FT_Set_Pixel_Sizes(face->face, pixelSize, pixelSize);
  if (error != 0) {
    PLOG_ERROR("Cannot set pixel size %u on font '%s': %d.", pixelSize, face->family.c_str(),
               error);
  }
  face->pixelSize = static_cast<int32_t>(pixelSize);
}

const char* StyleWord(FontStyle style) {
  switch (style) {
    case FontStyle_Bold:
      return "Bold";
    case FontStyle_Italic:
      return "Italic";
    case FontStyle_BoldItalic:
      return "Bold Italic";
    default:
      return "Regular";
  }
}

// Appends to g_glyphPages, which invalidates references to its elements. Off the main thread the
// page keeps texture 0 until CompletePendingUploads creates one; packing needs only the node tree
// and can start at once.
void CreateGlyphPage() {
  GlyphPage page;
  page.width = page.height = PageSide();
  page.root = std::make_unique<GlyphPageNode>();
  page.root->width = page.width;
  page.root->height = page.height;
  if (OnMainThread()) {
    // The size before the push is the index the new page is about to get, the same number
    // CompletePendingUploads passes for a page it finishes later.
    page.texture = Backend()->CreatePage(static_cast<uint32_t>(g_glyphPages.size()), page.width);
  }
  g_glyphPages.push_back(std::move(page));
}

// Packs one glyph image with a one-pixel empty border into the first page
// with room and uploads it (or queues the upload off the main thread).
void PlaceGlyphBitmap(const FT_Bitmap* bitmap, int32_t left, int32_t top, uint32_t* texture,
                      GlyphUV* uv, GlyphBox* box) {
  int32_t width = static_cast<int32_t>(bitmap->width);
  int32_t rows = static_cast<int32_t>(bitmap->rows);
  // The border keeps texture filtering from blending in a neighbouring glyph: an 8x12 image
  // reserves 10x14 and is placed one pixel in from the node's corner.
  int32_t w = width + 2;
  int32_t h = rows + 2;

  GlyphPageNode* node = nullptr;
  size_t pageIndex = 0;
  for (; pageIndex < g_glyphPages.size() && node == nullptr; ++pageIndex) {
    node = PackGlyphNode(g_glyphPages[pageIndex].root.get(), w, h);
  }
  if (node != nullptr) {
    // The loop header advances once more after the page that had room, so step back to it.
    --pageIndex;
  } else {
    // A glyph larger than a page (an extreme zoom) would never fit: it is
    // drawn as nothing rather than stopping the program.
    int32_t side = PageSide();
    if (w > side || h > side) {
      PLOG_ERROR("Glyph image %dx%d does not fit a font page of %dx%d, skipping.", width, rows,
                 side, side);
      // The caller's texture, UV and box stay as they were, which for a new glyph means empty.
      return;
    }
    CreateGlyphPage();
    pageIndex = g_glyphPages.size() - 1;
    node = PackGlyphNode(g_glyphPages[pageIndex].root.get(), w, h);
    PCHECK(node != nullptr);
  }

  // Taken only now, because CreateGlyphPage may have moved the pages. The node itself lives on the
  // heap and is unaffected.
  GlyphPage& page = g_glyphPages[pageIndex];
  float pageWidth = static_cast<float>(page.width);
  float pageHeight = static_cast<float>(page.height);
  *texture = page.texture;
  // The UV rectangle covers the image without its border: a node at x = 10 on a 2048-pixel page
  // gives u = 11/2048. The box is in pixels relative to the pen position, y upwards: left 1, top 9
  // and an 8x12 image give left 1, bottom -3, right 9, top 9.
  uv->u = static_cast<float>(node->x + 1) / pageWidth;
  uv->v = static_cast<float>(node->y + 1) / pageHeight;
  uv->width = static_cast<float>(width) / pageWidth;
  uv->height = static_cast<float>(rows) / pageHeight;
  box->left = static_cast<float>(left);
  box->bottom = static_cast<float>(top - rows);
  box->right = static_cast<float>(left + width);
  box->top = static_cast<float>(top);
  // An empty image has its metrics filled in and keeps its 2x2 node, but there are no pixels to
  // send.
  if (width == 0 || rows == 0) return;

  FT_Bitmap converted;
  FT_Bitmap_Init(&converted);
  const FT_Bitmap* source = bitmap;
  // A pitch other than the width means padded rows or packed pixels; converting with alignment 1
  // yields one byte per pixel without padding.
  if (bitmap->pitch != width) {
    FT_Bitmap_Convert(g_freeType, bitmap, &converted, 1);
    // Conversion keeps the source's grey levels (0 and 1 for a mono image).
    if (converted.num_grays > 1 && converted.num_grays != 256) {
      // Stretches the levels to 0 to 255: with 2 levels, 1 becomes 255; with 4 levels, 2 becomes 2
      // * 255 / 3 = 170.
      uint32_t most = converted.num_grays - 1;
      for (uint32_t i = 0; i < converted.rows * converted.width; ++i) {
        converted.buffer[i] = static_cast<uint8_t>(converted.buffer[i] * 255u / most);
      }
    }
    source = &converted;
  }
  // Both the upload and the copy below read width * rows consecutive bytes, so rows must be
  // contiguous 8-bit grey.
  PCHECK(source->pixel_mode == FT_PIXEL_MODE_GRAY &&
         source->pitch == static_cast<int>(source->width));

  if (OnMainThread() && page.texture != 0) {
    Backend()->Upload(page.texture, node->x + 1, node->y + 1, width, rows, source->buffer);
  } else {
    PendingUpload upload{pageIndex, node->x + 1, node->y + 1, width, rows, {}, texture};
    upload.pixels.assign(source->buffer, source->buffer + static_cast<size_t>(width) * rows);
    s_pendingUploads.push_back(std::move(upload));
  }
  // Also correct when nothing was converted, as the bitmap was initialised empty.
  FT_Bitmap_Done(g_freeType, &converted);
}

// Strokes the glyph's outline into its outlined variant.
void RasterizeGlyphOutline(GlyphCache* cache, uint32_t codePoint, Glyph* glyph) {
  // Set before anything can fail, so that a glyph whose outline cannot be made is tried once and
  // not on every look-up.
  glyph->outlined = true;
  FontFace* face = cache->face;
  SetPixelSize(face, cache->pixelSize);
  // Embedded bitmaps are refused because the stroker needs a vector outline. This load overwrites
  // the face's glyph slot, so an image still wanted from the slot must have been placed before.
  FT_Error error = FT_Load_Char(face->face, codePoint, FT_LOAD_NO_BITMAP);
  if (error != 0) {
    PLOG_ERROR("Cannot load the outline of U+%04X of font '%s': %d.", codePoint,
               face->family.c_str(), error);
    return;
  }
  // The stroker takes its radius in 1/64 pixel: size 12 strokes with 64 units (1 pixel), size 20
  // with 128 (2 pixels).
  FT_Fixed radius = cache->pixelSize < 14 ? 1 : 2;
  FT_Stroker_Set(s_stroker, radius * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  // A font file can hold an outline that loads but that FreeType cannot
  // copy or stroke; that glyph is drawn without its outline.
  FT_Glyph stroked = nullptr;
  error = FT_Get_Glyph(face->face->glyph, &stroked);
  // The last argument makes each step free its input glyph and put the result in `stroked`. On
  // failure the input stays there, so a single FT_Done_Glyph cleans up after whichever step
  // failed.
  if (error == 0) error = FT_Glyph_Stroke(&stroked, s_stroker, 1);
  if (error == 0) error = FT_Glyph_To_Bitmap(&stroked, FT_RENDER_MODE_NORMAL, nullptr, 1);
  if (error == 0 && stroked->format != FT_GLYPH_FORMAT_BITMAP) error = FT_Err_Invalid_Glyph_Format;
  if (error != 0) {
    PLOG_ERROR("Cannot stroke the outline of U+%04X of font '%s': %d.", codePoint,
               face->family.c_str(), error);
    if (stroked != nullptr) FT_Done_Glyph(stroked);
    return;
  }
  FT_BitmapGlyph image = reinterpret_cast<FT_BitmapGlyph>(stroked);
  PlaceGlyphBitmap(&image->bitmap, image->left, image->top, &glyph->outlineTexture,
                   &glyph->outlineUV, &glyph->outlineBox);
  FT_Done_Glyph(stroked);
}

}  // namespace

// Matches exactly, case included, and leaves `style` untouched when the name is unknown. The
// table's order must follow the values of FontStyle, since the index is cast to it.
bool ParseFontStyle(const char* name, FontStyle* style) {
  static const char* const kStyles[] = {"regular", "bold", "italic", "bold_italic"};
  for (int i = 0; i < 4; ++i) {
    if (strcmp(name, kStyles[i]) == 0) {
      *style = static_cast<FontStyle>(i);
      return true;
    }
  }
  return false;
}

void FontSetPageBackend(GlyphPageBackend* backend) {
  PScopedLock lock(FontLock());
  // Existing pages hold textures made by the current backend, which another one could not upload
  // to or delete. The page side is forgotten too, as the limit was the old backend's.
  PCHECK(g_glyphPages.empty());
  s_backend = backend;
  s_pageSide = 0;
}

// Finding no font returns false but leaves FreeType initialised, so LoadFont can still add faces,
// and FontShutdown has to run before FontInitialize is called again.
bool FontInitialize(Package* package) {
  PScopedLock lock(FontLock());
  PCHECK(!g_freeType && g_fontFaces.empty() && g_glyphPages.empty());
  FT_Library library = nullptr;
  FT_Error error = FT_Init_FreeType(&library);
  if (error != 0) {
    PLOG_ERROR("Cannot initialize FreeType: %d.", error);
    g_freeType = nullptr;
    return false;
  }
  g_freeType = library;
  FT_Stroker_New(g_freeType, &s_stroker);
  // Called for its side effect: on the main thread it records the driver's limit, so that pages
  // made later on other threads get the right side.
  PageSide();

  std::vector<std::string> names;
  if (package != nullptr) package->ListFiles(&names);
  g_fontFaces.reserve(names.size() * 2);
  PLog("Loading fonts...");
  for (const std::string& name : names) {
    // The comparison is case-sensitive, and a name that is nothing but the extension is skipped.
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".ttf") != 0) continue;
    PackageFile* file = package->OpenFile(name.c_str());
    if (file == nullptr) {
      PLOG_ERROR("    cannot open font file '%s', skipping.", name.c_str());
      continue;
    }
    uint32_t size = 0;
    uint8_t* memory = file->ReadEntireFile(&size, false);
    delete file;
    if (memory == nullptr) {
      PLOG_ERROR("    cannot read font file '%s', skipping.", name.c_str());
      continue;
    }
    // LoadFont keeps the memory only when it returns true; otherwise it is still ours to free.
    if (!LoadFont(memory, size, name.c_str())) free(memory);
  }
  if (g_fontFaces.empty()) {
    PLOG_ERROR("No fonts found.");
    return false;
  }
  PLog("Done loading fonts, found %d faces total.", static_cast<int>(g_fontFaces.size()));
  return true;
}

// On true the font module owns `memory`, which must come from malloc because FontShutdown frees
// it, and must stay unchanged while the faces are open. On false no face refers to it and the
// caller keeps it.
bool LoadFont(uint8_t* memory, uint32_t size, const char* fileName) {
  PScopedLock lock(FontLock());
  PCHECK(g_freeType != nullptr);
  // Face index -1 only reports how many faces the file holds.
  FT_Face probe = nullptr;
  FT_Error error = FT_New_Memory_Face(g_freeType, memory, size, -1, &probe);
  if (error != 0) {
    PLOG_ERROR("    cannot load font file '%s': %d.", fileName, error);
    return false;
  }
  FT_Long faceCount = probe->num_faces;
  FT_Done_Face(probe);
  PLog("    opened font file '%s', %d faces.", fileName, static_cast<int>(faceCount));

  bool registered = false;
  for (FT_Long i = 0; i < faceCount; ++i) {
    FT_Face face = nullptr;
    error = FT_New_Memory_Face(g_freeType, memory, size, i, &face);
    if (error != 0) {
      PLOG_ERROR("        cannot read face %d, error %d. Skipping", static_cast<int>(i), error);
      // Stopping, here and at a duplicate, instead of going on to the next face guarantees that a
      // registered file has its face 0 registered, and that record is the one owning the memory.
      break;
    }
    bool bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    bool italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    FontStyle style = bold && italic ? FontStyle_BoldItalic
                      : bold         ? FontStyle_Bold
                      : italic       ? FontStyle_Italic
                                     : FontStyle_Regular;
    const char* family = face->family_name != nullptr ? face->family_name : "";
    const char* ownStyle = face->style_name != nullptr ? face->style_name : "";
    PLog("        loaded face %d, family '%s', file style '%s', detected style '%s', %d glyphs.",
         static_cast<int>(i), family, ownStyle, ownStyle[0] != '\0' ? ownStyle : StyleWord(style),
         static_cast<int>(face->num_glyphs));
    // Family and style together identify a face across all loaded files; the one registered first
    // wins.
    bool duplicate = std::any_of(g_fontFaces.begin(), g_fontFaces.end(), [&](const auto& known) {
      return known->family == family && known->style == style;
    });
    if (duplicate) {
      PLOG_ERROR("        duplicate font face!");
      FT_Done_Face(face);
      break;
    }
    auto record = std::make_unique<FontFace>();
    record->family = family;
    record->style = style;
    record->face = face;
    record->caches.reserve(32);
    // The faces of a file share one block, so a single record holds it and it is freed once.
    record->memory = i == 0 ? memory : nullptr;
    g_fontFaces.push_back(std::move(record));
    registered = true;
  }
  return registered;
}

// Picks the face by falling back from the exact style to the family's regular one, then to the
// family's first, then to the first face loaded; null only when there are no faces. The cache is
// created on first use and the pointer stays valid until the next FontFlushGlyphCache.
GlyphCache* FontGetGlyphCache(const char* family, int32_t style, uint32_t pixelSize) {
  PScopedLock lock(FontLock());
  if (g_fontFaces.empty()) return nullptr;
  if (family == nullptr) family = "";
  FontFace* exact = nullptr;
  FontFace* regular = nullptr;
  FontFace* first = nullptr;
  for (const auto& face : g_fontFaces) {
    if (face->family != family) continue;
    if (face->style == style) {
      exact = face.get();
      break;
    }
    if (first == nullptr) first = face.get();
    if (regular == nullptr && face->style == FontStyle_Regular) regular = face.get();
  }
  FontFace* face = exact != nullptr     ? exact
                   : regular != nullptr ? regular
                   : first != nullptr   ? first
                                        : g_fontFaces[0].get();

  for (const auto& cache : face->caches) {
    if (cache->pixelSize == pixelSize) return cache.get();
  }
  SetPixelSize(face, pixelSize);
  auto cache = std::make_unique<GlyphCache>();
  cache->face = face;
  cache->pixelSize = pixelSize;
  // The metrics are those of the size just set, in 1/64 pixel. FreeType's descender is negative
  // below the baseline, so dividing by -64 stores it as a positive distance: -320 becomes 5, while
  // an ascender of 1216 becomes 19.
  const FT_Size_Metrics& metrics = face->face->size->metrics;
  cache->ascent = static_cast<int32_t>(metrics.ascender / 64);
  cache->descent = static_cast<int32_t>(metrics.descender / -64);
  face->caches.push_back(std::move(cache));
  return face->caches.back().get();
}

void FontGetMetrics(GlyphCache* cache, int32_t* ascent, int32_t* descent) {
  *ascent = cache->ascent;
  *descent = cache->descent;
}

// Renders a glyph on first request and returns the cached one afterwards; the outline is added
// when first asked for, even to a glyph cached without one. Off the main thread the result can
// have texture 0 until its page gets a texture, so the caller must not take 0 for a failure. The
// pointer dies with the cache at the next flush.
const Glyph* FontGetGlyph(GlyphCache* cache, uint32_t codePoint, bool withOutline) {
  PScopedLock lock(FontLock());
  // A bracket completed the waiting uploads when it began, and holds the lock
  // that any other thread would need to queue more.
  if (!t_inBracket) CompletePendingUploads();
  auto found = cache->glyphs.find(codePoint);
  if (found != cache->glyphs.end()) {
    Glyph* glyph = &found->second;
    // A space is never drawn, so it never needs an outline either.
    if (withOutline && !glyph->outlined && codePoint != kSpace) {
      RasterizeGlyphOutline(cache, codePoint, glyph);
    }
    return glyph;
  }

  FontFace* face = cache->face;
  SetPixelSize(face, cache->pixelSize);
  // Inserted before loading, and its address may go into a pending upload, so the container must
  // keep elements in place as others are added.
  Glyph* glyph = &cache->glyphs[codePoint];
  FT_Error error = FT_Load_Char(face->face, codePoint, FT_LOAD_RENDER);
  if (error != 0) {
    // Kept empty, so that the failure is not repeated on every layout.
    PLOG_ERROR("Cannot render U+%04X of font '%s': %d.", codePoint, face->family.c_str(), error);
    return glyph;
  }
  FT_GlyphSlot slot = face->face->glyph;
  // The advance is in 1/64 pixel: 640 is 10 pixels. A space needs only this and takes no room on a
  // page.
  glyph->advance = static_cast<float>(slot->advance.x) / 64.0f;
  if (codePoint == kSpace) return glyph;
  PlaceGlyphBitmap(&slot->bitmap, slot->bitmap_left, slot->bitmap_top, &glyph->texture, &glyph->uv,
                   &glyph->box);
  // Must come after the plain image is placed, because it reloads the glyph slot that `slot`
  // points to.
  if (withOutline) RasterizeGlyphOutline(cache, codePoint, glyph);
  return glyph;
}

// Read without the lock. A value different from the one remembered means that glyph caches, glyphs
// and page textures obtained before are gone and must be fetched again.
uint32_t FontGetGeneration() { return s_generation.load(std::memory_order_acquire); }

// Drops glyphs, pages and waiting uploads together, since each refers to the others; the faces
// stay loaded and caches refill on demand. The generation is raised last, once the old data is
// gone.
void FontFlushGlyphCache() {
  PScopedLock lock(FontLock());
  for (const auto& face : g_fontFaces) face->caches.clear();
  for (GlyphPage& page : g_glyphPages) {
    page.root.reset();
    if (page.texture != 0) Backend()->DeletePage(page.texture);
  }
  g_glyphPages.clear();
  s_pendingUploads.clear();
  s_generation.fetch_add(1, std::memory_order_acq_rel);
  g_inUpdateBatch = false;
}

void FontShutdown() {
  PScopedLock lock(FontLock());
  FontFlushGlyphCache();
  // FreeType reads a face from its file's memory until the face is closed.
  for (const auto& face : g_fontFaces) FT_Done_Face(face->face);
  // A separate loop, because faces that own no memory read from the block recorded with their
  // file's first face: all must be closed before any block is freed.
  for (const auto& face : g_fontFaces) free(face->memory);
  g_fontFaces.clear();
  if (s_stroker != nullptr) FT_Stroker_Done(s_stroker);
  s_stroker = nullptr;
  if (g_freeType != nullptr) FT_Done_FreeType(g_freeType);
  g_freeType = nullptr;
}

// Holds the lock until FontEndUpdate on the same thread, so other threads' look-ups wait for the
// whole bracket. Brackets do not nest: the recursive lock would let the same thread in again, and
// the check stops it.
void FontBeginUpdate() {
  PEnterCriticalSection(FontLock());
  PCHECK(!g_inUpdateBatch);
  g_inUpdateBatch = true;
  // Asked before t_inBracket is set; the other way round, OnMainThread would return the answer
  // left from an earlier bracket.
  t_bracketOnMainThread = OnMainThread();
  t_inBracket = true;
  if (t_bracketOnMainThread) {
    CompletePendingUploads();
    Backend()->BeginUpdate();
  }
}

// Without an open bracket on this thread it does nothing, as the lock is not held. The backend is
// told first, while the remembered thread answer is valid, and the lock goes last.
void FontEndUpdate() {
  if (!t_inBracket) return;
  if (OnMainThread()) Backend()->EndUpdate();
  g_inUpdateBatch = false;
  t_inBracket = false;
  PLeaveCriticalSection(FontLock());
}

// Finds a free leaf for w x h in a binary tree of rectangles, cutting a larger leaf until a piece
// fits exactly; null when there is no room. Inner nodes have both children: the left is searched
// by recursion, the right by looping.
GlyphPageNode* PackGlyphNode(GlyphPageNode* node, int32_t w, int32_t h) {
  while (node != nullptr) {
    if (node->left != nullptr) {
      if (GlyphPageNode* found = PackGlyphNode(node->left.get(), w, h)) return found;
      node = node->right.get();
      continue;
    }
    if (node->used || node->width < w || node->height < h) return nullptr;
    if (node->width == w && node->height == h) {
      node->used = true;
      return node;
    }
    node->left = std::make_unique<GlyphPageNode>();
    node->right = std::make_unique<GlyphPageNode>();
    GlyphPageNode& left = *node->left;
    GlyphPageNode& right = *node->right;
    // Cuts along the axis with more space left over, so the remainder stays large. For 10x12 in
    // 2048x2048, 2036 < 2038 cuts off a column 10 wide; the next round cuts that at height 12, and
    // its upper piece fits exactly. An axis that already fits is not cut, so no child has zero
    // size.
    if (node->height - h < node->width - w) {
      left.x = node->x, left.y = node->y, left.width = w, left.height = node->height;
      right.x = node->x + w, right.y = node->y;
      right.width = node->width - w, right.height = node->height;
    } else {
      left.x = node->x, left.y = node->y, left.width = node->width, left.height = h;
      right.x = node->x, right.y = node->y + h;
      right.width = node->width, right.height = node->height - h;
    }
    // The left piece is large enough by construction, so the search goes on there and ends after
    // at most one more cut.
    node = node->left.get();
  }
  return nullptr;
}
