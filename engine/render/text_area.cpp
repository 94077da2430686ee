#include "engine/render/text_area.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/platform/threads.h"
#include "engine/render/atlas.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/render_program.h"
#include "engine/render/scene.h"
#include "engine/render/sprite.h"

namespace {

constexpr uint32_t kSpace = 32;
// Below this the area is collapsed (a scale animation starting from 0):
// nothing can be rasterised and the layout is left as it is.
constexpr float kSmallestScale = 1e-4f;

const VertexDeclEntry kTextVertexDeclaration[] = {
    {0, "v_position", 2, GL_FLOAT, 0, 0, sizeof(TextArea::Vertex)},
    {1, "v_uv", 2, GL_FLOAT, 8, 0, sizeof(TextArea::Vertex)},
    {2, "v_color", 4, GL_UNSIGNED_BYTE, 16, 1, sizeof(TextArea::Vertex)},
    {0, nullptr, 0, 0, 0, 0, 0},
};
static_assert(sizeof(TextArea::Vertex) == 20, "the shaders read 20-byte vertices");

const char* const kTextDefines[] = {"FULL_COLOR", nullptr};
// Variant masks of the "text" program.
constexpr uint32_t kGlyphVariant = 0;
constexpr uint32_t kImageVariant = 1;

std::string g_defaultFamily = "Arial";
RenderProgram g_textProgram("text", kTextDefines);

RenderProgram& TextProgram() { return g_textProgram; }
std::string& DefaultFamily() { return g_defaultFamily; }
uint32_t g_defaultSize = 14;

// Straight RGBA floats to bytes: clamped to [0, 1], times 255, truncated.
void PackColor(const Vector4& color, uint8_t* out) {
  const float components[4] = {color.x, color.y, color.z, color.w};
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<uint8_t>(std::clamp(components[i], 0.0f, 1.0f) * 255.0f);
  }
}

// The length of the y axis (second column) of the linear part.
float YAxisLength(const Matrix3x4& m) {
  return std::sqrt(m.m[0][1] * m.m[0][1] + m.m[1][1] * m.m[1][1] + m.m[2][1] * m.m[2][1]);
}

// Whole non-negative number: leading white space, digits, then white space or
// the end; it must fit 32 bits.
bool ParseFontSize(const char* text, uint32_t* size) {
  const char* p = SkipWhitespace(text);
  if (!IsDigit(*p)) return false;
  uint64_t value = 0;
  while (IsDigit(*p)) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > UINT32_MAX) return false;
    ++p;
  }
  if (!IsWhitespaceOrEnd(*p)) return false;
  *size = static_cast<uint32_t>(value);
  return true;
}

bool IsMainThread() { return PGetCurrentThreadID() == PGetMainThreadID(); }

}  // namespace

const RenderProgram& TextAreaRenderProgram() { return g_textProgram; }

// ---- The entity type ------------------------------------------------------------

TextArea::TextArea(SceneServices* scene)
    : Entity(scene), m_fontFamily(DefaultFamily()), m_fontSize(g_defaultSize) {}

TextArea::~TextArea() {
  ReleaseAtlases(&m_imageAtlases);
  if (m_vertexArray.vertexBuffer != 0 || m_vertexArray.vao != 0) DestroyVertexArray(&m_vertexArray);
}

bool TextArea::InitClass() { return true; }

void TextArea::ShutdownClass() { TextProgram().Reset(); }

Entity* TextArea::Create(SceneServices* scene) { return new TextArea(scene); }

void TextArea::SetDefaultFont(const char* family, uint32_t size) {
  DefaultFamily() = family != nullptr ? family : "";
  g_defaultSize = size;
}

const std::string& TextArea::GetDefaultFontFamily() { return DefaultFamily(); }
uint32_t TextArea::GetDefaultFontSize() { return g_defaultSize; }

const VertexDeclEntry* TextArea::GetVertexDeclaration() { return kTextVertexDeclaration; }

// ---- Text ----------------------------------------------------------------------------

void TextArea::SetText(const char* text) {
  std::vector<unsigned char> decoded;
  DecodeEscapes(decoded, text);
  ReplaceText(std::move(decoded));
}

void TextArea::SetText(const std::vector<unsigned char>& text) {
  ReplaceText(std::vector<unsigned char>(text));
}

void TextArea::AppendText(const std::vector<unsigned char>& text) {
  m_text.insert(m_text.end(), text.begin(), text.end());
}

void TextArea::AppendText(const char* text) {
  const size_t before = m_text.size();
  DecodeEscapes(m_text, text);
  NoteTextChangedFrom(before);
}

void TextArea::AppendEscape(int code, ...) {
  const size_t before = m_text.size();
  va_list arguments;
  va_start(arguments, code);
  AppendTextEscapeV(m_text, code, arguments);
  va_end(arguments);
  NoteTextChangedFrom(before);
}

void TextArea::AppendEscape(std::vector<unsigned char>& text, int code, ...) {
  va_list arguments;
  va_start(arguments, code);
  AppendTextEscapeV(text, code, arguments);
  va_end(arguments);
}

void TextArea::DecodeEscapes(std::vector<unsigned char>& text, const char* source) {
  DecodeTextEscapes(text, source);
}

void TextArea::CopyText(const TextArea* other) {
  if (other != this) {
    ReplaceText(std::vector<unsigned char>(other->m_text));
  } else {
    NoteTextChangedFrom(m_text.size());
  }
}

void TextArea::ReplaceText(std::vector<unsigned char>&& text) {
  const size_t common = std::min(text.size(), m_text.size());
  const auto differ =
      std::mismatch(text.begin(), text.begin() + static_cast<ptrdiff_t>(common), m_text.begin());
  const size_t same = static_cast<size_t>(differ.first - text.begin());
  m_text = std::move(text);
  NoteTextChangedFrom(same);
}

void TextArea::NoteTextChangedFrom(size_t position) {
  m_textChangedFrom = m_textDirty ? std::min(m_textChangedFrom, position) : position;
  m_textDirty = true;
}

// ---- Properties ------------------------------------------------------------------------

void TextArea::SetColor(const Vector4& color) {
  m_color = color;
  m_dirty = true;
}

void TextArea::SetStroke(bool stroke, const Vector4& strokeColor) {
  m_stroke = stroke;
  m_strokeColor = strokeColor;
  m_dirty = true;
}

void TextArea::SetWindowSize(const Vector2& size) {
  m_windowSize = size;
  m_dirty = true;
}

bool TextArea::ParseHorizontalAlign(const char* name, HorizontalAlign* align) {
  if (strcmp(name, "left") == 0) {
    *align = HorizontalAlign_Left;
  } else if (strcmp(name, "center") == 0) {
    *align = HorizontalAlign_Center;
  } else if (strcmp(name, "right") == 0) {
    *align = HorizontalAlign_Right;
  } else {
    return false;
  }
  return true;
}

bool TextArea::ParseVerticalAlign(const char* name, VerticalAlign* align) {
  if (strcmp(name, "top") == 0) {
    *align = VerticalAlign_Top;
  } else if (strcmp(name, "center") == 0) {
    *align = VerticalAlign_Center;
  } else if (strcmp(name, "bottom") == 0) {
    *align = VerticalAlign_Bottom;
  } else {
    return false;
  }
  return true;
}

void TextArea::SetHorizontalAlign(HorizontalAlign align) {
  m_horizontalAlign = align;
  m_dirty = true;
}

void TextArea::SetVerticalAlign(VerticalAlign align) {
  m_verticalAlign = align;
  UpdateVerticalOffset();
}

void TextArea::SetLineSpacing(int32_t spacing) {
  m_lineSpacing = spacing;
  m_dirty = true;
}

void TextArea::SetVerticalAutoSize(bool autoSize) {
  m_verticalAutoSize = autoSize;
  if (autoSize) {
    m_windowSize.y = static_cast<float>(m_textHeight);
    m_verticalOffset = 0;
  }
}

void TextArea::SetFont(const char* family, FontStyle style, uint32_t size) {
  m_fontFamily = family != nullptr ? family : DefaultFamily();
  m_fontStyle = style;
  m_fontSize = size != 0 ? size : g_defaultSize;
  m_dirty = true;
}

void TextArea::SetFontStyle(FontStyle style) {
  m_fontStyle = style;
  m_dirty = true;
}

void TextArea::SetFontSize(uint32_t size) {
  m_fontSize = size;
  m_dirty = true;
}

void TextArea::SetWordWrap(bool wrap) {
  m_wordWrap = wrap;
  m_dirty = true;
}

void TextArea::SetLeftMargin(int32_t margin) {
  m_leftMargin = margin;
  m_dirty = true;
}

// ---- Description and channels ------------------------------------------------------------

bool TextArea::LoadFromXML(XMLNode* element, Package* package) {
  m_text.clear();
  m_dirty = true;
  if (!Entity::LoadFromXML(element, package)) return false;

  for (XMLAttr attribute : XMLAttributes(element)) {
    const char* value = attribute.value;
    if (attribute.Is("font_name")) {
      m_fontFamily = value;
    } else if (attribute.Is("font_style")) {
      if (!ParseFontStyle(value, &m_fontStyle)) {
        PLOG_ERROR("Invalid style value '%s' for '%s'.", value, GetFullName().c_str());
        return false;
      }
    } else if (attribute.Is("font_size")) {
      if (!ParseFontSize(value, &m_fontSize)) {
        PLOG_ERROR("Invalid font size value '%s' for '%s'.", value, GetFullName().c_str());
        return false;
      }
    } else if (attribute.Is("horizontal_align")) {
      if (!ParseHorizontalAlign(value, &m_horizontalAlign)) {
        PLOG_ERROR("Invalid horizontal align value '%s' for '%s'.", value, GetFullName().c_str());
        return false;
      }
    } else if (attribute.Is("vertical_align")) {
      if (!ParseVerticalAlign(value, &m_verticalAlign)) {
        PLOG_ERROR("Invalid vertical align value '%s' for '%s'.", value, GetFullName().c_str());
        return false;
      }
    } else if (attribute.Is("line_spacing")) {
      m_lineSpacing = ParseIntegerPrefix(value);
    } else if (attribute.Is("vertical_auto_size")) {
      m_verticalAutoSize = ParseFlag(value);
    } else if (attribute.Is("stroke")) {
      m_stroke = ParseFlag(value);
    } else if (attribute.Is("word_wrap")) {
      m_wordWrap = ParseFlag(value);
    } else if (attribute.Is("left_margin")) {
      m_leftMargin = ParseIntegerPrefix(value);
    }
  }

  for (XMLNode* child = element->first_node(); child != nullptr; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element || !XMLNodeNameIs(child, "text")) continue;
    m_text.clear();
    DecodeEscapes(m_text, child->value());
  }
  return true;
}

AnimationChannel TextArea::FindChannel(const char* name) {
  if (name != nullptr) {
    if (strcmp(name, "color") == 0) return {this, &m_color, ChannelType_Vector4, true};
    if (strcmp(name, "stroke_color") == 0) {
      return {this, &m_strokeColor, ChannelType_Vector4, true};
    }
    if (strcmp(name, "window_size") == 0) {
      return {this, &m_windowSize, ChannelType_Vector2, true};
    }
    if (strcmp(name, "opacity") == 0) return {this, &m_opacity, ChannelType_Float, false};
  }
  return Entity::FindChannel(name);
}

bool TextArea::SetChannel(void* valuePointer, const void* newValue) {
  if (valuePointer == &m_color || valuePointer == &m_strokeColor) {
    memcpy(valuePointer, newValue, sizeof(Vector4));
    m_dirty = true;
    return true;
  }
  if (valuePointer == &m_windowSize) {
    memcpy(valuePointer, newValue, sizeof(Vector2));
    m_dirty = true;
    return true;
  }
  return Entity::SetChannel(valuePointer, newValue);
}

bool TextArea::HitTest(const Vector3& origin, const Vector3& direction, int* out) {
  if (out != nullptr) *out = 0;
  float height = std::max(m_windowSize.y, static_cast<float>(m_textHeight));
  Matrix3x4 m = GetWorldMatrix(false) *
                Matrix3x4::Translation({0.0f, static_cast<float>(m_verticalOffset), 0.0f});
  return IsPointInRect(RectFromPoints({0.0f, 0.0f}, {m_windowSize.x, height}), {origin.x, origin.y},
                       Matrix2x3::From(m), 0);
}

// ---- Queries --------------------------------------------------------------------------------

Vector2 TextArea::GetGlyphExtent(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_glyphExtents.size()) return {0.0f, 0.0f};
  return {m_glyphExtents[index].left, m_glyphExtents[index].right};
}

Vector2 TextArea::GetLineExtent(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_lines.size()) return {0.0f, 0.0f};
  const Line& line = m_lines[index];
  float top = static_cast<float>(m_verticalOffset) + line.y;
  return {top, top + static_cast<float>(line.ascent + line.descent)};
}

Vector4 TextArea::GetCaretRect(int32_t index) const {
  if (m_lines.empty()) return {0.0f, 0.0f, 0.0f, 0.0f};
  float x;
  size_t lineIndex = 0;
  if (m_glyphExtents.empty()) {
    x = m_lines[0].x;
  } else if (index < 0 || static_cast<size_t>(index) < m_glyphExtents.size()) {
    const GlyphExtent& extent = m_glyphExtents[std::max(index, 0)];
    x = extent.left - 1.0f;
    lineIndex = static_cast<size_t>(extent.line);
  } else {
    const GlyphExtent& extent = m_glyphExtents.back();
    x = extent.right + 1.0f;
    lineIndex = static_cast<size_t>(extent.line);
  }
  lineIndex = std::min(lineIndex, m_lines.size() - 1);
  const Line& line = m_lines[lineIndex];
  return {x, static_cast<float>(m_verticalOffset) + line.y, 4.0f,
          static_cast<float>(line.ascent + line.descent)};
}

// ---- Layout ----------------------------------------------------------------------------------

float TextArea::Snap(float value) const {
  return std::round(m_layoutScale * value) / m_layoutScale;
}

void TextArea::UpdateLayout(bool fromParents) {
  float scale;
  if (fromParents) {
    std::vector<Entity*> chain;
    for (Entity* entity = this; entity != nullptr; entity = entity->GetParent()) {
      chain.push_back(entity);
    }
    Matrix3x4 product;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      product = product * (*it)->GetLocalMatrix(true);
    }
    scale = YAxisLength(product);
  } else {
    scale = YAxisLength(GetWorldMatrix(false));
  }
  if (!(scale >= kSmallestScale)) return;
  uint32_t generation = FontGetGeneration();
  if (generation != m_fontGeneration || std::fabs(scale - m_layoutScale) > 0.001f) m_dirty = true;
  if (!m_dirty && !m_textDirty) return;

  // A text change after a line break goes on from that break; everything
  // else, and a layout whose upload is still owed, starts over.
  const Resume* resume = nullptr;
  if (!m_dirty && !m_uploadPending) {
    const size_t unchanged = std::min(m_textChangedFrom, m_laidOutSize);
    auto after = std::upper_bound(
        m_resumes.begin(), m_resumes.end(), unchanged,
        [](size_t limit, const Resume& candidate) { return limit < candidate.dependsOn; });
    if (after != m_resumes.begin()) resume = &*(after - 1);
  }
  m_fontGeneration = generation;
  m_layoutScale = scale;
  m_dirty = false;
  m_textDirty = false;
  LayOut(resume);
}

void TextArea::SaveResume(size_t position, size_t dependsOn) {
  const uint32_t vertexCount = static_cast<uint32_t>(m_vertices.size());
  // The lines before this one are final: their corners never move again.
  for (uint32_t i = m_boundsVertexCount; i < vertexCount; ++i) {
    m_endedBounds.x = std::max(m_endedBounds.x, m_vertices[i].x);
    m_endedBounds.y = std::max(m_endedBounds.y, m_vertices[i].y);
  }
  m_boundsVertexCount = vertexCount;
  Resume r;
  r.position = position;
  r.dependsOn = dependsOn;
  r.vertexCount = vertexCount;
  r.lineCount = static_cast<uint32_t>(m_lines.size());
  r.extentCount = static_cast<uint32_t>(m_glyphExtents.size());
  r.batchCount = static_cast<uint32_t>(m_batches.size());
  r.atlasCount = static_cast<uint32_t>(m_imageAtlases.size());
  r.openBatch = m_openBatch;
  r.line = m_lines.back();
  r.bounds = m_endedBounds;
  r.pen = m_pen;
  r.family = m_curFamily;
  r.style = m_curStyle;
  r.size = m_curSize;
  memcpy(r.color, m_curColor, 4);
  r.stroke = m_curStroke;
  memcpy(r.strokeColor, m_curStrokeColor, 4);
  r.glyphCache = m_glyphCache;
  r.fontAscent = m_fontAscent;
  r.fontLineHeight = m_fontLineHeight;
  r.leftMargin = m_curLeftMargin;
  r.lineAlign = m_lineAlign;
  m_resumes.push_back(std::move(r));
}

void TextArea::RestoreResume(const Resume& r) {
  m_vertices.resize(r.vertexCount);
  m_lines.resize(r.lineCount);
  m_lines.back() = r.line;
  m_glyphExtents.resize(r.extentCount);
  m_batches.resize(r.batchCount);
  m_openBatch = r.openBatch;
  m_endedBounds = r.bounds;
  m_boundsVertexCount = r.vertexCount;
  m_pen = r.pen;
  m_curFamily = r.family;
  m_curStyle = r.style;
  m_curSize = r.size;
  memcpy(m_curColor, r.color, 4);
  m_curStroke = r.stroke;
  memcpy(m_curStrokeColor, r.strokeColor, 4);
  m_glyphCache = r.glyphCache;
  m_fontAscent = r.fontAscent;
  m_fontLineHeight = r.fontLineHeight;
  m_curLeftMargin = r.leftMargin;
  m_lineAlign = r.lineAlign;
  // As a line break leaves them.
  m_lineAscent = m_fontAscent;
  m_lineHeight = m_fontLineHeight;
  m_lineStart = r.vertexCount;
  m_wrapVertexCount = r.vertexCount;
  m_wrapGlyphCount = 0;
  m_lineGlyphs.clear();
  m_full = false;
}

void TextArea::LayOut(const Resume* resume) {
  m_indices.clear();
  // The atlases of the previous layout stay loaded until this one holds its own.
  std::vector<Atlas*> previousAtlases;
  size_t position = 0;
  uint32_t firstVertex = 0;
  if (resume != nullptr) {
    position = resume->position;
    firstVertex = resume->vertexCount;
    previousAtlases.assign(m_imageAtlases.begin() + resume->atlasCount, m_imageAtlases.end());
    m_imageAtlases.resize(resume->atlasCount);
    RestoreResume(*resume);
    // The resume points past this one are rewritten by the walk.
    m_resumes.resize(static_cast<size_t>(resume - m_resumes.data()) + 1);
  } else {
    m_resumes.clear();
    m_batches.clear();
    m_vertices.clear();
    previousAtlases.swap(m_imageAtlases);

    m_curFamily = m_fontFamily;
    m_curStyle = m_fontStyle;
    m_curSize = m_fontSize;
    m_curStroke = m_stroke;
    PackColor(m_color, m_curColor);
    PackColor(m_strokeColor, m_curStrokeColor);
    m_lineAlign = m_horizontalAlign;
    m_lineAscent = 0;
    m_lineHeight = 0;
    m_lineStart = 0;
    m_glyphCache = nullptr;
    m_fontAscent = 0;
    m_fontLineHeight = 0;
    m_curLeftMargin = m_leftMargin;
    SelectFont();
    m_pen = {static_cast<float>(m_curLeftMargin), 0.0f};
    m_glyphExtents.clear();
    m_lines.clear();
    m_lines.reserve(32);
    m_lines.push_back({m_pen.x, m_pen.y, m_lineAscent, m_lineHeight - m_lineAscent});
  }
  m_laidOutSize = m_text.size();
  m_lastWalked = m_text.size() - position;

  if (m_glyphCache == nullptr) {
    // No font is loaded at all.
    ReleaseAtlases(&previousAtlases);
    return;
  }
  if (resume == nullptr) {
    m_openBatch = Batch();
    m_lineGlyphs.clear();
    m_wrapVertexCount = 0;
    m_wrapGlyphCount = 0;
    m_full = false;
    m_endedBounds = {0.0f, 0.0f};
    m_boundsVertexCount = 0;
  }
  m_glyphExtents.reserve(m_text.size());
  m_vertices.reserve(m_text.size() * 4);
  m_indices.reserve((m_text.size() - position) * 6);
  m_lineGlyphs.reserve(128);

  if (m_text.empty()) {
    m_bounds = {0.0f, 0.0f};
    m_textHeight = m_lineHeight;
    // An emptied auto-sized area shrinks like any other text change.
    if (m_verticalAutoSize) m_windowSize.y = static_cast<float>(m_textHeight);
    UpdateVerticalOffset();
    ReleaseAtlases(&previousAtlases);
    return;
  }

  const unsigned char* text = m_text.data();
  const size_t end = m_text.size();
  FontBeginUpdate();
  while (position < end && !m_full) {
    size_t last = position;
    if (ParseEscape(position, end, &last)) {
      position = last + 1;
      continue;
    }
    uint32_t codePoint = 0;
    position = DecodeTextCharacter(text, end, position, &codePoint);
    // A zero byte is no character.
    if (codePoint == 0) continue;
    const Glyph* glyph = FontGetGlyph(m_glyphCache, codePoint, m_curStroke);
    const float advance = glyph->advance / m_layoutScale;
    if (codePoint == kSpace) {
      m_wrapVertexCount = static_cast<uint32_t>(m_vertices.size());
      m_wrapGlyphCount = static_cast<uint32_t>(m_lineGlyphs.size());
      m_glyphExtents.push_back(
          {static_cast<int32_t>(m_lines.size() - 1), m_pen.x, m_pen.x + advance});
      m_pen.x += advance;
      if (m_wordWrap && m_pen.x >= m_windowSize.x) NewLine(m_wrapVertexCount);
      continue;
    }
    if (m_wordWrap && m_pen.x + advance >= m_windowSize.x) WrapLine();
    if (m_vertices.size() / 4 + (m_curStroke ? 2 : 1) > kMaxQuads) {
      PLOG_ERROR("Text area '%s' needs more than %u quads; the rest of its text is left out.",
                 GetFullName().c_str(), kMaxQuads);
      m_full = true;
      break;
    }
    if (m_curStroke) {
      AddGlyphQuad(glyph->outlineTexture, glyph->outlineUV, glyph->outlineBox, m_curStrokeColor,
                   kGlyphVariant);
    }
    const uint32_t mainVertex = static_cast<uint32_t>(m_vertices.size());
    AddGlyphQuad(glyph->texture, glyph->uv, glyph->box, m_curColor, kGlyphVariant);
    m_glyphExtents.push_back({static_cast<int32_t>(m_lines.size() - 1), m_vertices[mainVertex].x,
                              m_vertices[mainVertex + 1].x});
    m_lineGlyphs.push_back({m_fontAscent, m_fontLineHeight, glyph, m_curStroke, mainVertex});
    m_pen.x += advance;
  }
  FontEndUpdate();

  m_textHeight = m_pen.y > 0.0f ? static_cast<uint32_t>(m_pen.y) : 0;
  if (m_vertices.size() > m_lineStart) {
    AlignLine(static_cast<uint32_t>(m_vertices.size()));
    m_textHeight += m_lineHeight;
  }
  if (m_verticalAutoSize) {
    m_verticalOffset = 0;
    m_windowSize.y = static_cast<float>(m_textHeight);
  }
  // Taken once every quad has its final place, so that aligned lines and
  // images are not culled.
  m_bounds = m_endedBounds;
  for (size_t i = m_boundsVertexCount; i < m_vertices.size(); ++i) {
    m_bounds.x = std::max(m_bounds.x, m_vertices[i].x);
    m_bounds.y = std::max(m_bounds.y, m_vertices[i].y);
  }
  CloseBatch();
  UploadBuffers(firstVertex, resume == nullptr);
  m_lineGlyphs.clear();
  UpdateVerticalOffset();
  ReleaseAtlases(&previousAtlases);
}

void TextArea::UpdateVerticalOffset() {
  float spare = m_windowSize.y - static_cast<float>(m_textHeight);
  switch (m_verticalAlign) {
    case VerticalAlign_Center:
      m_verticalOffset = std::max(0, static_cast<int32_t>(spare * 0.5f));
      break;
    case VerticalAlign_Bottom:
      m_verticalOffset = std::max(0, static_cast<int32_t>(spare));
      break;
    default:
      m_verticalOffset = 0;
      break;
  }
}

void TextArea::SelectFont() {
  const float scale = m_layoutScale;
  uint32_t pixelSize = static_cast<uint32_t>(static_cast<float>(m_curSize) * scale + 0.5f);
  GlyphCache* cache = FontGetGlyphCache(m_curFamily.c_str(), m_curStyle, pixelSize);
  if (cache == nullptr) return;
  m_glyphCache = cache;
  int32_t ascent = 0, descent = 0;
  FontGetMetrics(cache, &ascent, &descent);
  m_fontAscent = static_cast<uint32_t>(std::max(0.0f, static_cast<float>(ascent) / scale + 0.5f));
  m_fontLineHeight = m_fontAscent + static_cast<uint32_t>(
                                        std::max(0.0f, static_cast<float>(descent) / scale + 0.5f));
  m_lineHeight = std::max(m_lineHeight, m_fontLineHeight);
  if (m_fontAscent > m_lineAscent) {
    // A larger font on this line: what is already on it moves down to the
    // common baseline.
    const float down = static_cast<float>(m_fontAscent - m_lineAscent);
    for (size_t i = m_lineStart; i < m_vertices.size(); ++i) {
      m_vertices[i].y = Snap(m_vertices[i].y + down);
    }
    m_lineAscent = m_fontAscent;
  }
}

bool TextArea::AddGlyphQuad(uint32_t texture, const GlyphUV& uv, const GlyphBox& box,
                            const uint8_t* color, uint32_t variant) {
  if (m_vertices.size() / 4 >= kMaxQuads) return false;
  if (texture != m_openBatch.texture || variant != m_openBatch.variant) {
    CloseBatch();
    m_openBatch.texture = texture;
    m_openBatch.variant = variant;
  }
  const float scale = m_layoutScale;
  const float left = Snap(box.left / scale + m_pen.x);
  const float top = Snap(m_pen.y + static_cast<float>(m_lineAscent) - box.top / scale);
  const float width = (box.right - box.left) / scale;
  const float height = (box.top - box.bottom) / scale;
  const uint16_t base = static_cast<uint16_t>(m_vertices.size());
  static const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& corner : kCorners) {
    m_vertices.push_back({left + corner[0] * width, top + corner[1] * height,
                          uv.u + corner[0] * uv.width, uv.v + corner[1] * uv.height, color[0],
                          color[1], color[2], color[3]});
  }
  const uint16_t indices[6] = {
      base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
      base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)};
  m_indices.insert(m_indices.end(), indices, indices + 6);
  m_openBatch.triangleCount += 2;
  return true;
}

void TextArea::CloseBatch() {
  if (m_openBatch.triangleCount > 0) m_batches.push_back(m_openBatch);
  Batch next;
  next.firstTriangle = m_openBatch.firstTriangle + m_openBatch.triangleCount;
  m_openBatch = next;
}

void TextArea::NewLine(uint32_t vertexEnd) {
  AlignLine(vertexEnd);
  m_pen.x = static_cast<float>(m_curLeftMargin);
  // A negative spacing may pull lines together, never above each other's top.
  int64_t advance = static_cast<int64_t>(m_lineSpacing) + m_lineHeight;
  m_pen.y += static_cast<float>(std::max<int64_t>(0, advance));
  m_lineStart = static_cast<uint32_t>(m_vertices.size());
  m_wrapVertexCount = m_lineStart;
  m_wrapGlyphCount = 0;
  m_lineAscent = m_fontAscent;
  m_lineHeight = m_fontLineHeight;
  m_lineGlyphs.clear();
  m_lines.push_back({m_pen.x, m_pen.y, m_lineAscent, m_lineHeight - m_lineAscent});
}

void TextArea::AlignLine(uint32_t vertexEnd) {
  if (m_lineAlign == HorizontalAlign_Left || m_lineStart >= vertexEnd ||
      vertexEnd - m_lineStart < 2) {
    return;
  }
  const float first = m_vertices[m_lineStart].x;
  const float right = m_vertices[vertexEnd - 2].x;
  const float width = m_windowSize.x;
  const float d = m_lineAlign == HorizontalAlign_Center
                      ? std::floor((width - (right - first)) * 0.5f) - first
                      : width - right;
  Line& line = m_lines.back();
  line.x = Snap(line.x + d);
  for (uint32_t i = m_lineStart; i < vertexEnd; ++i) m_vertices[i].x = Snap(m_vertices[i].x + d);
  const int32_t lineIndex = static_cast<int32_t>(m_lines.size() - 1);
  for (size_t i = m_glyphExtents.size(); i-- > 0 && m_glyphExtents[i].line == lineIndex;) {
    m_glyphExtents[i].left += d;
    m_glyphExtents[i].right += d;
  }
}

void TextArea::WrapLine() {
  const uint32_t vertexCount = static_cast<uint32_t>(m_vertices.size());
  if (m_wrapVertexCount == m_lineStart) {
    // No space on this line: the word breaks here.
    NewLine(vertexCount);
    return;
  }
  if (m_lineGlyphs.empty()) return;
  if (m_wrapGlyphCount >= m_lineGlyphs.size()) {
    NewLine(vertexCount);
    return;
  }

  // What stays on this line keeps only the ascent and height it needs.
  uint32_t stayAscent = 0, stayHeight = 0;
  if (m_wrapGlyphCount == 0) {
    // Only images stay: the line keeps its measures.
    stayAscent = m_lineAscent;
    stayHeight = m_lineHeight;
  } else {
    for (uint32_t i = 0; i < m_wrapGlyphCount; ++i) {
      stayAscent = std::max(stayAscent, m_lineGlyphs[i].ascent);
      stayHeight = std::max(stayHeight, m_lineGlyphs[i].height);
    }
  }
  stayAscent = std::min(stayAscent, m_lineAscent);
  stayHeight = std::max(stayHeight, stayAscent);
  const uint32_t up = m_lineAscent - stayAscent;
  Line& line = m_lines.back();
  line.ascent = stayAscent;
  line.descent = stayHeight - stayAscent;
  if (up > 0) {
    for (uint32_t i = m_lineStart; i < m_wrapVertexCount; ++i) {
      m_vertices[i].y = Snap(m_vertices[i].y - static_cast<float>(up));
    }
  }
  AlignLine(m_wrapVertexCount);

  // The glyphs after the last space start the next line.
  uint32_t newAscent = m_fontAscent, newHeight = m_fontLineHeight;
  for (size_t i = m_wrapGlyphCount; i < m_lineGlyphs.size(); ++i) {
    newAscent = std::max(newAscent, m_lineGlyphs[i].ascent);
    newHeight = std::max(newHeight, m_lineGlyphs[i].height);
  }
  newHeight = std::max(newHeight, newAscent);
  const int64_t gap = static_cast<int64_t>(stayHeight) + m_lineSpacing;
  const float newTop = m_pen.y + static_cast<float>(std::max<int64_t>(0, gap));
  const LineGlyph& firstMoved = m_lineGlyphs[m_wrapGlyphCount];
  const GlyphBox& box = firstMoved.glyph->box;
  const float scale = m_layoutScale;
  const float targetLeft = Snap(box.left / scale + static_cast<float>(m_curLeftMargin));
  const float targetTop = Snap(static_cast<float>(newAscent) - box.top / scale + newTop);
  const float dx = targetLeft - m_vertices[firstMoved.vertex].x;
  const float dy = targetTop - m_vertices[firstMoved.vertex].y;
  for (uint32_t i = m_wrapVertexCount; i < vertexCount; ++i) {
    m_vertices[i].x += dx;
    m_vertices[i].y += dy;
  }
  const int32_t newLine = static_cast<int32_t>(m_lines.size());
  const size_t moved = m_lineGlyphs.size() - m_wrapGlyphCount;
  for (size_t k = 0; k < moved; ++k) {
    GlyphExtent& extent = m_glyphExtents[m_glyphExtents.size() - moved + k];
    const LineGlyph& glyph = m_lineGlyphs[m_wrapGlyphCount + k];
    extent.line = newLine;
    extent.left = m_vertices[glyph.vertex].x;
    extent.right = m_vertices[glyph.vertex + 1].x;
  }

  m_pen.x += dx;
  m_lineAscent = newAscent;
  m_lineHeight = newHeight;
  m_lineStart = m_wrapVertexCount;
  m_pen.y = newTop;
  m_lines.push_back(
      {static_cast<float>(m_curLeftMargin), newTop, newAscent, newHeight - newAscent});
  m_lineGlyphs.erase(m_lineGlyphs.begin(), m_lineGlyphs.begin() + m_wrapGlyphCount);
  m_wrapGlyphCount = 0;
}

bool TextArea::ParseEscape(size_t position, size_t end, size_t* last) {
  TextEscapeRead read;
  if (!ReadTextEscape(m_text.data(), end, position, &read)) return false;
  *last = read.last;
  const uint32_t vertexCount = static_cast<uint32_t>(m_vertices.size());
  switch (read.code) {
    case '\n':
    case '\r':
      NewLine(vertexCount);
      // A lone carriage return looked at the byte after it (a line feed
      // there would have joined it).
      SaveResume(read.last + 1,
                 read.code == '\r' && read.last == position ? position + 2 : read.last + 1);
      break;
    case TextEscape_Color:
      if (read.complete) memcpy(m_curColor, read.color, 4);
      break;
    case TextEscape_ResetColor:
      PackColor(m_color, m_curColor);
      break;
    case TextEscape_StrokeColor:
      if (read.complete) memcpy(m_curStrokeColor, read.color, 4);
      break;
    case TextEscape_ResetStrokeColor:
      PackColor(m_strokeColor, m_curStrokeColor);
      break;
    case TextEscape_Style:
      if (read.complete) {
        m_curStyle = static_cast<FontStyle>(read.value);
        SelectFont();
      }
      break;
    case TextEscape_ResetStyle:
      m_curStyle = m_fontStyle;
      SelectFont();
      break;
    case TextEscape_Font:
      if (read.complete) {
        m_curFamily.assign(read.family.data(), read.family.size());
        SelectFont();
      }
      break;
    case TextEscape_ResetFont:
      m_curFamily = m_fontFamily;
      SelectFont();
      break;
    case TextEscape_Size:
      if (read.complete) {
        m_curSize = read.value;
        SelectFont();
      }
      break;
    case TextEscape_ResetSize:
      m_curSize = m_fontSize;
      SelectFont();
      break;
    case TextEscape_HorizAlign:
    case TextEscape_ResetHorizAlign:
      // Alignment belongs to whole lines: a line that has quads ends first.
      if (vertexCount > m_lineStart) NewLine(vertexCount);
      if (read.code == TextEscape_ResetHorizAlign) {
        m_lineAlign = m_horizontalAlign;
      } else if (read.complete) {
        m_lineAlign = read.value;
      }
      break;
    case TextEscape_MovePen:
      if (read.complete) {
        m_pen.x += static_cast<float>(read.dx);
        m_pen.y += static_cast<float>(read.dy);
      }
      break;
    case TextEscape_LeftMargin:
      if (read.complete) m_curLeftMargin = read.margin;
      break;
    case TextEscape_Stroke:
      if (read.complete) m_curStroke = read.value != 0;
      break;
    case TextEscape_ResetStroke:
      m_curStroke = m_stroke;
      break;
    case TextEscape_Image:
      if (read.complete) InsertImage(read);
      break;
    default:
      break;
  }
  return true;
}

void TextArea::InsertImage(const TextEscapeRead& record) {
  const std::string atlasName(record.atlas);
  const std::string slotName(record.slot);
  Package* package = m_scene != nullptr ? m_scene->GetPackage() : nullptr;
  Atlas* atlas = Atlas::Get(package, atlasName.c_str());
  if (atlas == nullptr) {
    PLOG_ERROR("Atlas '%s' not found for text area '%s'.", atlasName.c_str(),
               GetFullName().c_str());
    return;
  }
  const int32_t slotIndex = atlas->FindSlot(slotName.c_str());
  if (slotIndex < 0) {
    PLOG_ERROR("Slot '%s' not found in atlas '%s' for text area '%s'.", slotName.c_str(),
               atlasName.c_str(), GetFullName().c_str());
    atlas->Release();
    return;
  }
  if (m_vertices.size() / 4 + 1 > kMaxQuads) {
    PLOG_ERROR("Text area '%s' needs more than %u quads; the rest of its text is left out.",
               GetFullName().c_str(), kMaxQuads);
    m_full = true;
    atlas->Release();
    return;
  }
  // Held until the next layout: the batch draws from the atlas's page.
  m_imageAtlases.push_back(atlas);
  const Atlas::SlotInfo& slot = atlas->GetSlots()[slotIndex];
  const uint32_t texture = atlas->GetPageTexture(slot.page);
  if (texture != m_openBatch.texture || m_openBatch.variant != kImageVariant) {
    CloseBatch();
    m_openBatch.texture = texture;
    m_openBatch.variant = kImageVariant;
  }
  float height, width;
  if (record.imageHeight == 0) {
    height = slot.pixelHeight;
    width = slot.pixelWidth;
  } else {
    height = static_cast<float>(record.imageHeight);
    width = slot.pixelHeight > 0.0f ? height / slot.pixelHeight * slot.pixelWidth : 0.0f;
  }
  // Placed from the line's top, not its baseline, and never snapped.
  const float left = m_pen.x + static_cast<float>(record.imageX);
  const float top = m_pen.y + static_cast<float>(record.imageY);
  const uint16_t base = static_cast<uint16_t>(m_vertices.size());
  static const float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& corner : kCorners) {
    m_vertices.push_back({left + corner[0] * width, top + corner[1] * height,
                          slot.x + corner[0] * slot.width, slot.y + corner[1] * slot.height, 255,
                          255, 255, 255});
  }
  const uint16_t indices[6] = {
      base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
      base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)};
  m_indices.insert(m_indices.end(), indices, indices + 6);
  m_openBatch.triangleCount += 2;
  m_pen.x += width + static_cast<float>(record.imageX);
}

void TextArea::ReleaseAtlases(std::vector<Atlas*>* atlases) {
  for (Atlas* atlas : *atlases) atlas->Release();
  atlases->clear();
}

// ---- GPU ------------------------------------------------------------------------------------

void TextArea::UploadBuffers(uint32_t firstVertex, bool whole) {
  // The loading thread has no context: the first Render lays out again.
  if (!IsMainThread()) {
    m_uploadPending = true;
    return;
  }
  PushGLDebugGroup("TextArea::UploadBuffers()");
  const bool first = m_vertexArray.vertexBuffer == 0;
  if (first) {
    GLuint buffers[2] = {0, 0};
    glGenBuffers(2, buffers);
    std::string label = "VAO for text area '" + GetFullName() + "\"";
    CreateVertexArray(&m_vertexArray, buffers[0], buffers[1], kTextVertexDeclaration,
                      label.c_str());
  }
  // The index buffer binding belongs to whichever vertex array object is bound.
  if (GetGLFeatures().vertexArrayObjects) glBindVertexArray(0);
  const uint32_t vertexCount = static_cast<uint32_t>(m_vertices.size());
  const uint32_t indexCount = vertexCount / 4 * 6;
  glBindBuffer(GL_ARRAY_BUFFER, m_vertexArray.vertexBuffer);
  if (!first && !whole && vertexCount <= m_bufferVertexCapacity &&
      indexCount <= m_bufferIndexCapacity) {
    // A layout that went on from a line break: only its own quads are new.
    // The indices of a quad depend on its place alone, so those before stay.
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(firstVertex * sizeof(Vertex)),
                    static_cast<GLsizeiptr>((vertexCount - firstVertex) * sizeof(Vertex)),
                    m_vertices.data() + firstVertex);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_vertexArray.indexBuffer);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER,
                    static_cast<GLintptr>(firstVertex / 4 * 6 * sizeof(uint16_t)),
                    static_cast<GLsizeiptr>(m_indices.size() * sizeof(uint16_t)), m_indices.data());
  } else {
    if (m_indices.size() != indexCount) {
      // Only the new quads' indices are here: the buffer is rewritten whole.
      m_indices.resize(indexCount);
      for (uint32_t quad = 0; quad < vertexCount / 4; ++quad) {
        const uint16_t base = static_cast<uint16_t>(quad * 4);
        uint16_t* out = &m_indices[quad * 6];
        out[0] = base, out[1] = base + 1, out[2] = base + 2;
        out[3] = base, out[4] = base + 2, out[5] = base + 3;
      }
    }
    // A whole layout sizes the buffers to fit; one that grew an appended
    // text leaves room for the lines to come.
    const uint32_t room = whole ? 0 : vertexCount / 2;
    m_bufferVertexCapacity = vertexCount + room;
    m_bufferIndexCapacity = (vertexCount + room) / 4 * 6;
    const GLsizeiptr vertexBytes = static_cast<GLsizeiptr>(vertexCount * sizeof(Vertex));
    const GLsizeiptr indexBytes = static_cast<GLsizeiptr>(indexCount * sizeof(uint16_t));
    if (room == 0) {
      glBufferData(GL_ARRAY_BUFFER, vertexBytes, m_vertices.data(), GL_DYNAMIC_DRAW);
    } else {
      glBufferData(GL_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(m_bufferVertexCapacity * sizeof(Vertex)), nullptr,
                   GL_DYNAMIC_DRAW);
      glBufferSubData(GL_ARRAY_BUFFER, 0, vertexBytes, m_vertices.data());
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_vertexArray.indexBuffer);
    if (room == 0) {
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, m_indices.data(), GL_DYNAMIC_DRAW);
    } else {
      glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(m_bufferIndexCapacity * sizeof(uint16_t)), nullptr,
                   GL_DYNAMIC_DRAW);
      glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, indexBytes, m_indices.data());
    }
  }
  if (first) {
    // Names become objects on their first bind, so the labels come after it.
    std::string name = GetFullName();
    LabelGLObject(GLObject_Buffer, m_vertexArray.vertexBuffer,
                  ("VBO for text area '" + name + "\"").c_str());
    LabelGLObject(GLObject_Buffer, m_vertexArray.indexBuffer,
                  ("IBO for text area '" + name + "\"").c_str());
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  PopGLDebugGroup();
  m_uploadPending = false;
  // The vertices stay: a render-list run draws them through the batch.
  m_indices.clear();
}

const char* TextArea::GetRenderBatchName() const {
  return typeid(*this) == typeid(TextArea) ? "quads" : GetClassName();
}

void TextArea::EndRenderBatch() { Sprite::FlushBatch(); }

void TextArea::AddToBatch(const Matrix3x4& m) {
  for (const Batch& batch : m_batches) {
    // A glyph page still without its texture has nothing to show yet.
    if (batch.texture == 0) continue;
    const bool coverage = batch.variant == kGlyphVariant;
    const size_t end = (static_cast<size_t>(batch.firstTriangle) + batch.triangleCount) / 2 * 4;
    for (size_t first = batch.firstTriangle / 2 * 4;
         first + 4 <= end && first + 4 <= m_vertices.size(); first += 4) {
      // The layout's corners go (0,0) (1,0) (1,1) (0,1); the batch's (0,0) (1,0) (0,1) (1,1).
      static const int kOrder[4] = {0, 1, 3, 2};
      Sprite::BatchCorner corners[4];
      for (int i = 0; i < 4; ++i) {
        const Vertex& vertex = m_vertices[first + kOrder[i]];
        Sprite::BatchCorner& out = corners[i];
        out.x = m.m[0][0] * vertex.x + m.m[0][1] * vertex.y + m.m[0][3];
        out.y = m.m[1][0] * vertex.x + m.m[1][1] * vertex.y + m.m[1][3];
        out.z = m.m[2][0] * vertex.x + m.m[2][1] * vertex.y + m.m[2][3];
        out.u = vertex.u;
        out.v = vertex.v;
        // Straight colours become premultiplied, the area's opacity in them.
        const float a = static_cast<float>(vertex.a) / 255.0f * m_opacity;
        out.r = static_cast<float>(vertex.r) / 255.0f * a;
        out.g = static_cast<float>(vertex.g) / 255.0f * a;
        out.b = static_cast<float>(vertex.b) / 255.0f * a;
        out.a = a;
      }
      Sprite::AddBatchQuad(corners, batch.texture, coverage);
    }
  }
}

void TextArea::Render() {
  // Laid out on the loading thread, or never: lay out again here, where the
  // buffers can be made.
  if (m_vertexArray.vertexBuffer == 0 || m_uploadPending) m_dirty = true;
  UpdateLayout(false);
  if (m_vertexArray.vertexBuffer == 0 || m_batches.empty() || m_scene == nullptr) return;

  // On whole pixels: the glyph pages are sampled nearest, and a text that
  // sits a fraction of a pixel off drops or doubles a row of its glyphs.
  Matrix3x4 world = GetWorldMatrix(false) *
                    Matrix3x4::Translation({0.0f, static_cast<float>(m_verticalOffset), 0.0f});
  world.m[0][3] = std::round(world.m[0][3]);
  world.m[1][3] = std::round(world.m[1][3]);
  const Matrix3x4 m = Scene::Of(m_scene)->GetProjMat2D() * world;
  const Matrix2x3 m2 = Matrix2x3::From(m);
  const Vector2 corners[4] = {
      m2.TransformPoint({0.0f, 0.0f}), m2.TransformPoint({m_bounds.x, 0.0f}),
      m2.TransformPoint({m_bounds.x, m_bounds.y}), m2.TransformPoint({0.0f, m_bounds.y})};
  Vector4 box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Vector2& corner : corners) {
    box.x = std::min(box.x, corner.x);
    box.y = std::min(box.y, corner.y);
    box.z = std::max(box.z, corner.x);
    box.w = std::max(box.w, corner.y);
  }
  if (box.z < -1.0f || box.x > 1.0f || box.w < -1.0f || box.y > 1.0f) return;

  // Drawn by its list, a plain text area joins the batch; anything else
  // draws now, after what the batch holds.
  if (GetRenderListEntity() == this && typeid(*this) == typeid(TextArea)) {
    AddToBatch(m);
    return;
  }
  Sprite::FlushBatch();
  PushGLDebugGroup("TextArea::Render()");
  RenderProgram& program = TextProgram();
  glActiveTexture(GL_TEXTURE0);
  bool haveVariant = false;
  uint32_t variant = 0;
  bool usable = false;
  for (const Batch& batch : m_batches) {
    if (!haveVariant || batch.variant != variant) {
      program.Bind(batch.variant, &m_vertexArray);
      haveVariant = true;
      variant = batch.variant;
      // A variant that failed to build has nothing to draw with.
      usable = program.GetVariant(batch.variant, kTextVertexDeclaration)->program != 0;
      if (usable) {
        glUniform4fv(program.GetUniformLocation("g_wvpMat"), 3, &m.m[0][0]);
        glUniform1i(program.GetUniformLocation("g_texture"), 0);
        glUniform1f(program.GetUniformLocation("g_opacity"), m_opacity);
      }
    }
    if (!usable) continue;
    glBindTexture(GL_TEXTURE_2D, batch.texture);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.triangleCount * 3), GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(batch.firstTriangle) * 3 *
                                                 sizeof(uint16_t)));
  }
  program.Unbind();
  PopGLDebugGroup();
}
