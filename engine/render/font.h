// Font faces and their glyph caches.
//
// Every ".ttf" file of the base package is opened in memory at start-up and
// each of its faces is registered under its family name and style. Text
// layout asks for a glyph cache by family, style and pixel size, then for
// glyphs by code point: a glyph is rasterised with FreeType the first time it
// is asked for, packed into a shared alpha-only page texture and kept until
// the caches are flushed (window resize, shutdown). Outlined variants are
// stroked on request. Pointers to caches and glyphs stay valid until the next
// flush, which bumps the generation counter so that holders can tell.
//
// Locking: the font state is guarded by one lock, held for the length of an
// update bracket (FontBeginUpdate to FontEndUpdate) and inside every other
// call. Page textures are made and filled only on the main thread; a glyph
// rasterised on another thread (a screen measuring its labels while it loads)
// gets its place in a page at once and its pixels, and for a new page its
// texture id, when the main thread next enters the font module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Package;
struct FT_LibraryRec_;
struct FT_FaceRec_;

enum FontStyle : int32_t {
  FontStyle_Regular = 0,
  FontStyle_Bold = 1,
  FontStyle_Italic = 2,
  FontStyle_BoldItalic = 3,
};
// "regular", "bold", "italic" or "bold_italic", as descriptions name them;
// false, leaving `style` as it was, for any other name.
bool ParseFontStyle(const char* name, FontStyle* style);

// Texture coordinates of a glyph image in its page.
struct GlyphUV {
  float u, v, width, height;
};
// A glyph quad in pixels, relative to the pen on the baseline, y up.
struct GlyphBox {
  float left, bottom, right, top;
};

struct Glyph {
  uint32_t texture = 0;  // page texture; 0 for none (space, not yet uploaded)
  GlyphUV uv{};
  GlyphBox box{};
  float advance = 0.0f;  // pixels; the outlined variant advances the same
  uint32_t outlineTexture = 0;
  GlyphUV outlineUV{};
  GlyphBox outlineBox{};
  bool outlined = false;  // the outlined variant has been made
};

struct FontFace;

struct GlyphCache {
  FontFace* face = nullptr;
  uint32_t pixelSize = 0;
  int32_t ascent = 0;                          // pixels above the baseline
  int32_t descent = 0;                         // pixels below the baseline, positive
  std::unordered_map<uint32_t, Glyph> glyphs;  // nodes never move: glyph pointers stay valid
};

struct FontFace {
  std::string family;
  FontStyle style = FontStyle_Regular;
  FT_FaceRec_* face = nullptr;
  // Held by pointer so that a cache keeps its address while others are added.
  std::vector<std::unique_ptr<GlyphCache>> caches;
  // The font file, which FreeType reads the face from; owned by the file's
  // first face, null in the others.
  uint8_t* memory = nullptr;
  int32_t pixelSize = -1;  // currently set on the FreeType face; -1 for none
};

// Binary-tree packing of glyph rectangles into a page.
struct GlyphPageNode {
  int32_t x = 0, y = 0, width = 0, height = 0;
  std::unique_ptr<GlyphPageNode> left, right;
  bool used = false;
};

struct GlyphPage {
  int32_t width = 0, height = 0;
  std::unique_ptr<GlyphPageNode> root;
  uint32_t texture = 0;  // 0 until the main thread has made it
};

// Where page textures live. The program keeps them in OpenGL; tests of the
// packing and rasterising install a backend of their own. Called on the main
// thread only, under the font lock.
class GlyphPageBackend {
 public:
  virtual ~GlyphPageBackend() = default;
  virtual int32_t GetMaxTextureSize() = 0;
  // A new side x side alpha texture filled with zeros, labelled with the
  // page's index; 0 when none could be made.
  virtual uint32_t CreatePage(uint32_t index, int32_t side) = 0;
  // Copies a tightly packed 8-bit image into the page at (x, y).
  virtual void Upload(uint32_t texture, int32_t x, int32_t y, int32_t width, int32_t height,
                      const uint8_t* pixels) = 0;
  virtual void DeletePage(uint32_t texture) = 0;
  // Bracket of a text layout (a debug group in OpenGL).
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
};

// The OpenGL page backend, the default.
GlyphPageBackend* GetGLGlyphPageBackend();
// Replaces the page backend (null: the OpenGL one). Only while no page exists.
void FontSetPageBackend(GlyphPageBackend* backend);

extern FT_LibraryRec_* g_freeType;  // null when not initialised
// Registered faces in loading order; index 0 is the fallback face.
extern std::vector<std::unique_ptr<FontFace>> g_fontFaces;
extern std::vector<GlyphPage> g_glyphPages;
extern bool g_inUpdateBatch;

// Application start-up: loads the faces of every ".ttf" file of `package`.
// False when FreeType cannot start or no face loaded.
bool FontInitialize(Package* package);
// Application shutdown: drops the caches and closes the faces.
void FontShutdown();
// Registers the faces of one font file held in `memory` (malloc'd). True when
// at least one face was registered; the first face then owns the memory,
// otherwise the caller frees it.
bool LoadFont(uint8_t* memory, uint32_t size, const char* fileName);

// The cache of the best face for (family, style) at that pixel size: the
// exact face, else the family's regular face, else its first face, else the
// fallback face. Null only while no face is loaded.
GlyphCache* FontGetGlyphCache(const char* family, int32_t style, uint32_t pixelSize);
void FontGetMetrics(GlyphCache* cache, int32_t* ascent, int32_t* descent);
// The glyph of a code point, rasterised on first use (a code point the font
// lacks gives the font's missing-glyph image); with `withOutline` its
// outlined variant is made too when it does not exist yet.
const Glyph* FontGetGlyph(GlyphCache* cache, uint32_t codePoint, bool withOutline);
// Increased by every flush.
uint32_t FontGetGeneration();
// Drops every glyph cache and glyph page; called when the window size changes
// and by FontShutdown. Main thread.
void FontFlushGlyphCache();
// Bracket a text layout that may rasterise glyphs; they must not nest.
void FontBeginUpdate();
void FontEndUpdate();

// Finds room for a w x h rectangle under `node`: the used leaf, or null.
GlyphPageNode* PackGlyphNode(GlyphPageNode* node, int32_t w, int32_t h);
