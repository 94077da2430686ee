// Text areas: rich text (text_markup.h) laid out inside a box and drawn.
//
// The layout turns the byte string into textured quads: glyphs from the font
// glyph pages and inline images from atlases. Lines break at line feeds, at
// the last space when a word would cross the box width (word wrap) and
// inside a word when the line has no space. Each line is aligned left,
// centred or right; the whole text is offset vertically inside the box. The
// layout also records where every character and every line lies, for caret
// placement and for screens that measure their texts.
//
// Positions are in the area's own (logical) units, y down from the top of
// the box. Glyph metrics come in pixels of the current scale (the length of
// the world matrix's y axis); they are divided by the scale and snapped to
// whole pixels, so a zoomed text is rasterised at its real pixel size.
//
// A layout runs only when something changed: a property, the scale or the
// font generation (glyph caches are flushed when the window size changes).
// When only the text changed, and only after some line break, the layout
// goes on from the state it had at that break instead of starting over: a
// chat or a log that gains a line lays out that line alone. The walk is the
// same, so the result is the one a whole layout gives.
// It may run on a scene's loading thread, which builds the quads but does not
// touch OpenGL; the first Render on the main thread then lays the text out
// again and uploads it.
//
// Reset codes return a property to the area's own value (set by the
// description, channels or setters); codes do not nest.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/entity/entity.h"
#include "engine/render/font.h"
#include "engine/render/render_utils.h"
#include "engine/render/text_markup.h"

class Atlas;
class RenderProgram;
// The text areas' shader program, for looking at its name and defines.
const RenderProgram& TextAreaRenderProgram();

class TextArea : public Entity {
 public:
  enum HorizontalAlign : int32_t {
    HorizontalAlign_Left = 0,
    HorizontalAlign_Center = 1,
    HorizontalAlign_Right = 2,
  };
  enum VerticalAlign : int32_t {
    VerticalAlign_Top = 0,
    VerticalAlign_Center = 1,
    VerticalAlign_Bottom = 2,
  };
  // "left", "center", "right" and "top", "center", "bottom", as descriptions
  // name them; false, leaving `align` as it was, for any other name.
  static bool ParseHorizontalAlign(const char* name, HorizontalAlign* align);
  static bool ParseVerticalAlign(const char* name, VerticalAlign* align);

  // One corner of a quad, as the "text" shaders read it (20 bytes).
  struct Vertex {
    float x, y;
    float u, v;
    uint8_t r, g, b, a;  // straight, not premultiplied
  };
  // A run of quads that share a texture; `variant` is the "text" program's
  // define mask (1: FULL_COLOR, for images).
  struct Batch {
    uint32_t texture = 0;
    uint32_t firstTriangle = 0;
    uint32_t triangleCount = 0;
    uint32_t variant = 0;
  };
  // `y` is the line's top; ascent and descent are in whole units.
  struct Line {
    float x = 0.0f, y = 0.0f;
    uint32_t ascent = 0, descent = 0;
  };
  // Where one character (a glyph or a space; not an image, not a code) lies.
  struct GlyphExtent {
    int32_t line = 0;
    float left = 0.0f, right = 0.0f;
  };

  // At most this many quads: the indices are 16 bits.
  static constexpr uint32_t kMaxQuads = 16384;

  explicit TextArea(SceneServices* scene);
  // Releases the GPU buffers and the atlases of inline images.
  ~TextArea() override;

  // ---- The entity type ("text_area" below "entity") ----------------------

  static bool InitClass();
  // Releases the compiled variants of the "text" program.
  static void ShutdownClass();
  static Entity* Create(SceneServices* scene);

  // The family and size that areas made from now on start with, and that a
  // null family or size 0 given to SetFont stands for ("Arial" and 14 until
  // the application sets its own).
  static void SetDefaultFont(const char* family, uint32_t size);
  static const std::string& GetDefaultFontFamily();
  static uint32_t GetDefaultFontSize();

  // ---- Entity overrides --------------------------------------------------

  void Render() override;
  // Text areas hold their quads back in the sprites' batch (sprite.h).
  const char* GetRenderBatchName() const override;
  void EndRenderBatch() override;
  // The entity's description, then font_name, font_style, font_size,
  // horizontal_align, vertical_align, line_spacing, vertical_auto_size,
  // stroke, word_wrap and left_margin, and the text of the last "text"
  // child element (with backslash escapes).
  bool LoadFromXML(XMLNode* element, Package* package) override;
  // "color", "stroke_color" and "window_size" (written through SetChannel,
  // which marks the layout dirty) and "opacity" (written directly).
  AnimationChannel FindChannel(const char* name) override;
  bool SetChannel(void* valuePointer, const void* newValue) override;
  // The box, at least as tall as the text, under the world matrix.
  bool HitTest(const Vector3& origin, const Vector3& direction, int* out) override;
  const char* GetClassName() const override { return "text_area"; }
  const char* GetSuperclassName() const override { return "entity"; }

  // ---- Text ------------------------------------------------------------------

  // Replaces the text with `text`, backslash escapes decoded.
  void SetText(const char* text);
  // Replaces the text with prepared rich text.
  void SetText(const std::vector<unsigned char>& text);
  // Appends prepared rich text without marking the layout dirty: callers
  // change the box or lay out again afterwards.
  void AppendText(const std::vector<unsigned char>& text);
  // Appends decoded text.
  void AppendText(const char* text);
  // Appends one code to the area's own text (arguments as AppendTextEscape).
  void AppendEscape(int code, ...);
  // The same into any byte vector.
  static void AppendEscape(std::vector<unsigned char>& text, int code, ...);
  // Appends `source` with backslash escapes decoded; null or "" appends nothing.
  static void DecodeEscapes(std::vector<unsigned char>& text, const char* source);
  // Takes another area's text.
  void CopyText(const TextArea* other);
  const std::vector<unsigned char>& GetTextBytes() const { return m_text; }

  // ---- Properties ------------------------------------------------------------

  void SetColor(const Vector4& color);
  void SetStroke(bool stroke, const Vector4& strokeColor);
  void SetWindowSize(const Vector2& size);
  void SetHorizontalAlign(HorizontalAlign align);
  // Recomputes the vertical offset at once, without a new layout.
  void SetVerticalAlign(VerticalAlign align);
  void SetLineSpacing(int32_t spacing);
  // Switched on, the box height becomes the text height at once (and after
  // every layout) and the offset 0.
  void SetVerticalAutoSize(bool autoSize);
  // Null family or size 0: the class-wide default.
  void SetFont(const char* family, FontStyle style, uint32_t size);
  void SetFontStyle(FontStyle style);
  void SetFontSize(uint32_t size);
  void SetWordWrap(bool wrap);
  void SetLeftMargin(int32_t margin);
  void SetOpacity(float opacity) { m_opacity = opacity; }

  const Vector4& GetColor() const { return m_color; }
  const Vector2& GetWindowSize() const { return m_windowSize; }
  const std::string& GetFontFamily() const { return m_fontFamily; }
  FontStyle GetFontStyle() const { return m_fontStyle; }
  uint32_t GetFontSize() const { return m_fontSize; }
  bool GetStroke() const { return m_stroke; }
  const Vector4& GetStrokeColor() const { return m_strokeColor; }
  HorizontalAlign GetHorizontalAlign() const { return m_horizontalAlign; }
  VerticalAlign GetVerticalAlign() const { return m_verticalAlign; }
  int32_t GetLineSpacing() const { return m_lineSpacing; }
  bool GetVerticalAutoSize() const { return m_verticalAutoSize; }
  bool GetWordWrap() const { return m_wordWrap; }
  int32_t GetLeftMargin() const { return m_leftMargin; }
  float GetOpacity() const { return m_opacity; }

  // ---- Layout ------------------------------------------------------------------

  // Lays the text out when something changed. The scale is the world
  // matrix's, or with `fromParents` that of the local matrices of the area
  // and its ancestors (for callers whose world matrix is not current yet).
  void UpdateLayout(bool fromParents);
  void MarkLayoutDirty() { m_dirty = true; }
  bool IsLayoutDirty() const { return m_dirty || m_textDirty; }
  // Bytes of the text that the latest layout walked again (all of them for a
  // whole layout, the changed tail for one that went on from a line break).
  size_t GetLastLayoutWalked() const { return m_lastWalked; }

  // (left, right) of character `index`, or (0, 0) out of range.
  Vector2 GetGlyphExtent(int32_t index) const;
  // (top, bottom) of line `index`, with the vertical offset.
  Vector2 GetLineExtent(int32_t index) const;
  // (x, y, 4, height) of a caret before character `index`, or after the last
  // character for an index at or past the end.
  Vector4 GetCaretRect(int32_t index) const;

  uint32_t GetTextHeight() const { return m_textHeight; }
  int32_t GetVerticalOffset() const { return m_verticalOffset; }
  // The largest x and y of any glyph corner.
  const Vector2& GetLayoutBounds() const { return m_bounds; }
  const std::vector<Line>& GetLines() const { return m_lines; }
  const std::vector<GlyphExtent>& GetGlyphExtents() const { return m_glyphExtents; }
  const std::vector<Batch>& GetBatches() const { return m_batches; }
  // The CPU copies; empty once uploaded.
  const std::vector<Vertex>& GetVertices() const { return m_vertices; }
  const std::vector<uint16_t>& GetIndices() const { return m_indices; }
  // Vertex and index buffer of the latest upload (0 before the first).
  const VertexArray& GetVertexArray() const { return m_vertexArray; }
  float GetLayoutScale() const { return m_layoutScale; }

  static const VertexDeclEntry* GetVertexDeclaration();

 private:
  // A glyph on the current line, for word wrap.
  struct LineGlyph {
    uint32_t ascent = 0, height = 0;
    const Glyph* glyph = nullptr;
    bool stroked = false;
    uint32_t vertex = 0;  // first vertex of its main quad
  };

  // The working state at the start of a line that a line break began: what
  // the walk needs to go on from there, and how much of every result came
  // before it.
  struct Resume {
    size_t position = 0;   // where the walk goes on
    size_t dependsOn = 0;  // the layout up to here read text bytes [0, dependsOn)
    uint32_t vertexCount = 0;
    uint32_t lineCount = 0;  // with the line that starts here
    uint32_t extentCount = 0;
    uint32_t batchCount = 0;
    uint32_t atlasCount = 0;
    Batch openBatch;
    Line line;       // the record of the line that starts here, as it was pushed
    Vector2 bounds;  // of the vertices before vertexCount
    Vector2 pen;
    std::string family;
    FontStyle style = FontStyle_Regular;
    uint32_t size = 0;
    uint8_t color[4] = {};
    bool stroke = false;
    uint8_t strokeColor[4] = {};
    GlyphCache* glyphCache = nullptr;
    uint32_t fontAscent = 0, fontLineHeight = 0;
    int32_t leftMargin = 0;
    int32_t lineAlign = HorizontalAlign_Left;
  };

  // The text becomes `text`; the layout may go on from a line break before
  // the first byte that differs.
  void ReplaceText(std::vector<unsigned char>&& text);
  void NoteTextChangedFrom(size_t position);
  // Lays the text out from `resume` (null: from the start).
  void LayOut(const Resume* resume);
  void SaveResume(size_t position, size_t dependsOn);
  void RestoreResume(const Resume& resume);
  // Applies the code at `position` and stores the index of its last byte;
  // false when the byte there is not a code.
  bool ParseEscape(size_t position, size_t end, size_t* last);
  void SelectFont();
  // False once the area holds kMaxQuads quads.
  bool AddGlyphQuad(uint32_t texture, const GlyphUV& uv, const GlyphBox& box, const uint8_t* color,
                    uint32_t variant);
  void CloseBatch();
  void NewLine(uint32_t vertexEnd);
  void AlignLine(uint32_t vertexEnd);
  void WrapLine();
  void InsertImage(const TextEscapeRead& record);
  // Uploads the vertices from `firstVertex` and the indices of the quads
  // from there; `whole` rewrites both buffers.
  void UploadBuffers(uint32_t firstVertex, bool whole);
  // The laid-out quads through `m` into the shared batch.
  void AddToBatch(const Matrix3x4& m);
  void UpdateVerticalOffset();
  void ReleaseAtlases(std::vector<Atlas*>* atlases);
  // Snaps a coordinate to the pixel grid of the layout's scale.
  float Snap(float value) const;

  // Properties.
  std::vector<unsigned char> m_text;
  Vector2 m_windowSize;
  std::string m_fontFamily;
  FontStyle m_fontStyle = FontStyle_Regular;
  uint32_t m_fontSize = 14;
  Vector4 m_color{1.0f, 1.0f, 1.0f, 1.0f};
  float m_opacity = 1.0f;
  bool m_stroke = false;
  Vector4 m_strokeColor{1.0f, 1.0f, 1.0f, 1.0f};
  HorizontalAlign m_horizontalAlign = HorizontalAlign_Left;
  VerticalAlign m_verticalAlign = VerticalAlign_Top;
  int32_t m_lineSpacing = 2;
  bool m_verticalAutoSize = false;
  bool m_wordWrap = true;
  int32_t m_leftMargin = 0;

  // Layout results.
  std::vector<Vertex> m_vertices;
  std::vector<uint16_t> m_indices;
  std::vector<Batch> m_batches;
  std::vector<Line> m_lines;
  std::vector<GlyphExtent> m_glyphExtents;
  uint32_t m_textHeight = 0;
  int32_t m_verticalOffset = 0;
  Vector2 m_bounds;
  VertexArray m_vertexArray;
  uint32_t m_fontGeneration = 0;
  float m_layoutScale = 1.0f;
  bool m_dirty = true;
  // Only the text changed since the latest layout, from byte m_textChangedFrom.
  bool m_textDirty = false;
  size_t m_textChangedFrom = 0;
  // Text bytes the latest layout walked to (AppendText may add more unseen).
  size_t m_laidOutSize = 0;
  size_t m_lastWalked = 0;
  // One per line break of the latest layout, in text order.
  std::vector<Resume> m_resumes;
  // Bounds of the vertices before m_boundsVertexCount (lines already ended).
  Vector2 m_endedBounds;
  uint32_t m_boundsVertexCount = 0;
  // Vertices and indices the GPU buffers have room for.
  uint32_t m_bufferVertexCapacity = 0;
  uint32_t m_bufferIndexCapacity = 0;
  // A layout off the main thread left the GPU buffers behind the CPU copies.
  bool m_uploadPending = false;
  // Atlases of the images in the current layout: held so that their pages
  // outlive the batches that draw from them.
  std::vector<Atlas*> m_imageAtlases;

  // Working state of one layout.
  std::string m_curFamily;
  FontStyle m_curStyle = FontStyle_Regular;
  uint32_t m_curSize = 0;
  uint8_t m_curColor[4] = {};
  bool m_curStroke = false;
  uint8_t m_curStrokeColor[4] = {};
  GlyphCache* m_glyphCache = nullptr;
  uint32_t m_fontAscent = 0;
  uint32_t m_fontLineHeight = 0;
  Vector2 m_pen;
  int32_t m_curLeftMargin = 0;
  uint32_t m_lineAscent = 0;
  uint32_t m_lineHeight = 0;
  uint32_t m_lineStart = 0;
  uint32_t m_wrapVertexCount = 0;
  uint32_t m_wrapGlyphCount = 0;
  int32_t m_lineAlign = HorizontalAlign_Left;
  Batch m_openBatch;
  std::vector<LineGlyph> m_lineGlyphs;
  bool m_full = false;  // kMaxQuads reached in this layout
};
