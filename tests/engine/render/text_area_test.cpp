// Text areas over the installed DejaVu fonts: line breaking, alignment, the
// escape codes, inline images, line metrics, what reaches the screen, and
// layouts made on a loading thread. Expected positions come from the font's
// own glyph metrics, so the tests do not depend on the font's version.
#include "engine/render/text_area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/app/engine_types.h"
#include "engine/entity/entity.h"
#include "engine/filesystem/package.h"
#include "engine/platform/threads.h"
#include "engine/render/atlas.h"
#include "engine/render/font.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/scene.h"
#include "engine/support/xml.h"
#include "tests/engine/render/image_files.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/install_check.h"
#include "tests/support/test_folders.h"

namespace {

const std::string kFontFolder = "/usr/share/fonts/truetype/dejavu/";
const char* const kFamily = "DejaVu Sans";
constexpr uint32_t kSize = 14;
const char* const kFullBlock = "\xe2\x96\x88";  // U+2588, a glyph without holes

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

// A scene that is loaded from the start and reads its atlases from its own
// copy of "test.pak"; the test runs its frame's render state by hand.
class TextScene : public Scene {
 public:
  TextScene() {
    m_package = new Package();
    EXPECT_TRUE(m_package->Open("test.pak"));
    SetLoadState(LoadState_Loaded);
    root = new Entity(this);
  }
  ~TextScene() override { delete root; }
  void StartFrame() { BeginFrame(); }

  // Owns what the test adds; not a layer.
  Entity* root;
};

class TextAreaTest : public RenderTest {
 protected:
  static constexpr int kTargetSize = 128;

  void SetUp() override {
    RenderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string sans = ReadWhole(kFontFolder + "DejaVuSans.ttf");
    PELLUX_SKIP_UNLESS_INSTALLED(!sans.empty()) << "DejaVu fonts not installed in " << kFontFolder;
    WritePackageFile("DejaVuSans.ttf", sans);
    std::string bold = ReadWhole(kFontFolder + "DejaVuSans-Bold.ttf");
    m_haveBold = !bold.empty();
    if (m_haveBold) WritePackageFile("DejaVuSans_Bold.ttf", bold);
    // A text area drawn by its render list draws through the sprite batch.
    for (const char* file : {"text.vsh", "text.fsh", "sprite.vsh", "sprite.fsh",
                             "shader_common.vsh", "shader_common.fsh"}) {
      std::string text = ReadSourceFile(std::string("data/base/") + file);
      if (text.empty()) continue;  // the common files are optional
      WritePackageFile(file, text);
    }
    TestApp().SetWindowSize(64, 64, 0);
    UseAsBasePackage();
    ASSERT_TRUE(m_package->Exists("text.vsh")) << "text.vsh not found in " << SourceFolder();
    ASSERT_TRUE(FontInitialize(m_package));
    TextArea::SetDefaultFont(kFamily, kSize);
    ASSERT_TRUE(AllocRenderTarget(&m_target, kTargetSize, kTargetSize, false));
    m_scene = new TextScene();
  }

  void TearDown() override {
    if (m_scene != nullptr) {
      delete m_scene;
      m_scene = nullptr;
      TextArea::ShutdownClass();
      FreeRenderTarget(&m_target);
    }
    TextArea::SetDefaultFont("Arial", 14);
    FontShutdown();
    RenderTest::TearDown();
  }

  TextArea* Add(const char* name, const std::string& text, Vector2 box = {100.0f, 100.0f},
                Entity* parent = nullptr) {
    TextArea* area = new TextArea(m_scene);
    area->SetName(name);
    area->SetText(text.c_str());
    area->SetWindowSize(box);
    (parent != nullptr ? parent : m_scene->root)->AddChild(area);
    return area;
  }

  static void Layout(TextArea* area) {
    area->UpdateTransforms();
    area->UpdateLayout(false);
  }

  // The glyph as the layout of a scale-1 area gets it.
  static const Glyph* GlyphOf(uint32_t codePoint, uint32_t pixelSize = kSize,
                              FontStyle style = FontStyle_Regular) {
    GlyphCache* cache = FontGetGlyphCache(kFamily, style, pixelSize);
    FontBeginUpdate();
    const Glyph* glyph = FontGetGlyph(cache, codePoint, false);
    FontEndUpdate();
    return glyph;
  }
  static float Advance(const char* text, uint32_t pixelSize = kSize) {
    float sum = 0.0f;
    for (const char* c = text; *c; ++c)
      sum += GlyphOf(static_cast<unsigned char>(*c), pixelSize)->advance;
    return sum;
  }
  static uint32_t LineHeight(uint32_t pixelSize = kSize) {
    int32_t ascent = 0, descent = 0;
    FontGetMetrics(FontGetGlyphCache(kFamily, FontStyle_Regular, pixelSize), &ascent, &descent);
    return static_cast<uint32_t>(ascent + descent);
  }

  // What the latest upload put into the area's vertex buffer.
  static std::vector<TextArea::Vertex> Uploaded(const TextArea* area) {
    auto getParameter = DriverFunction<PFNGLGETBUFFERPARAMETERIVPROC>("glGetBufferParameteriv");
    auto getData = DriverFunction<PFNGLGETBUFFERSUBDATAPROC>("glGetBufferSubData");
    std::vector<TextArea::Vertex> vertices;
    if (area->GetVertexArray().vertexBuffer == 0) return vertices;
    glBindBuffer(GL_ARRAY_BUFFER, area->GetVertexArray().vertexBuffer);
    GLint size = 0;
    getParameter(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    vertices.resize(static_cast<size_t>(size) / sizeof(TextArea::Vertex));
    if (size > 0) getData(GL_ARRAY_BUFFER, 0, size, vertices.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return vertices;
  }

  // One frame of the scene's root into the target, cleared to transparent.
  void Draw() {
    m_scene->StartFrame();
    m_scene->PushRenderTarget(m_target, true);
    ClearTarget(m_target);
    m_scene->root->Update(0.0f);
    RenderEntityList(*m_scene->GetCurrentRenderList());
    m_scene->PopRenderTarget();
  }
  // The pixel at (x, y) from the target's top-left corner.
  Pixel At(float x, float y) {
    return ReadPixel(m_target, static_cast<int>(x), kTargetSize - 1 - static_cast<int>(y));
  }

  // A 32 x 32 page: "gem" a green 28 x 28 square at the top left, "dot" a
  // red 4 x 4 square below it.
  void WriteIconAtlas() {
    PngImage page = SolidRGBA(32, 32, 0, 0, 0, 0);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        uint8_t* p = &page.pixels[(y * 32 + x) * 4];
        if (x < 28 && y < 28) {
          p[1] = 255, p[3] = 255;
        } else if (x < 4 && y >= 28) {
          p[0] = 255, p[3] = 255;
        }
      }
    }
    WritePackageFile("icons.png", EncodePNG(page));
    WritePackageFile("icons.xml",
                     "<atlas num_pages=\"1\">\n"
                     "  <slot name=\"gem\" x=\"0\" y=\"0\" width=\"0.875\" height=\"0.875\" "
                     "px_width=\"28\" px_height=\"28\"/>\n"
                     "  <slot name=\"dot\" x=\"0\" y=\"0.875\" width=\"0.125\" height=\"0.125\" "
                     "px_width=\"4\" px_height=\"4\"/>\n"
                     "</atlas>\n");
    // The scene reads its own copy of the package, opened before the files.
    delete m_scene;
    m_scene = new TextScene();
  }

  bool m_haveBold = false;
  RenderTarget m_target;
  TextScene* m_scene = nullptr;
};

// ---- Line breaking ---------------------------------------------------------

// Words "abc" of width w with spaces of width s. Every box below holds two
// words per line; how the third word meets the edge differs.
struct WrapCase {
  const char* name;
  float words;   // box width in words...
  float spaces;  // ...plus spaces...
  float extra;   // ...plus units
};

class TextAreaWrapTest : public TextAreaTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(TextAreaWrapTest, TwoWordsPerLineBreakingAtSpaces) {
  const WrapCase& c = GetParam();
  const float w = Advance("abc"), s = Advance(" ");
  TextArea* area = Add("wrap", "abc abc abc abc abc", {c.words * w + c.spaces * s + c.extra, 50});
  Layout(area);
  const auto& extents = area->GetGlyphExtents();
  ASSERT_EQ(extents.size(), 19u);
  ASSERT_EQ(area->GetLines().size(), 3u);
  for (size_t i = 0; i < extents.size(); ++i) {
    // Characters 0-7 ("abc abc ") on line 0, 8-15 on line 1, the rest on 2.
    EXPECT_EQ(extents[i].line, static_cast<int32_t>(i / 8)) << "character " << i;
    // Only a space at the end of a line may reach past the edge.
    if (i % 4 != 3) {
      EXPECT_LT(extents[i].right, area->GetWindowSize().x) << "character " << i;
    }
  }
  // The space at a break adds nothing to the next line: every line's first
  // glyph lies where the first line's does.
  EXPECT_FLOAT_EQ(extents[8].left, extents[0].left);
  EXPECT_FLOAT_EQ(extents[16].left, extents[0].left);
  const float lineStep = static_cast<float>(LineHeight() + 2);
  EXPECT_FLOAT_EQ(area->GetLines()[1].y, lineStep);
  EXPECT_FLOAT_EQ(area->GetLines()[2].y, 2 * lineStep);
  // The glyphs of a moved word were drawn where their extents say.
  std::vector<TextArea::Vertex> vertices = Uploaded(area);
  ASSERT_EQ(vertices.size(), 15u * 4);
  EXPECT_FLOAT_EQ(vertices[6 * 4].x, extents[8].left);
  EXPECT_FLOAT_EQ(vertices[6 * 4 + 1].x, extents[8].right);
}

INSTANTIATE_TEST_SUITE_P(Widths, TextAreaWrapTest,
                         ::testing::Values(
                             // The second space reaches the edge and breaks the line itself.
                             WrapCase{"SpaceReachesTheEdge", 2, 1, 1},
                             // The third word starts on the line and is moved when it crosses.
                             WrapCase{"WordCrossesTheEdge", 2.5f, 2, 0}),
                         [](const ::testing::TestParamInfo<WrapCase>& info) {
                           return info.param.name;
                         });

TEST_F(TextAreaTest, WordsLongerThanTheBoxBreakInsideBeforeTheGlyphThatWouldCross) {
  const float o = Advance("o");
  TextArea* area = Add("long", "oooooooo", {3 * o + 1, 50});
  Layout(area);
  const auto& extents = area->GetGlyphExtents();
  ASSERT_EQ(extents.size(), 8u);
  for (size_t i = 0; i < extents.size(); ++i) {
    EXPECT_EQ(extents[i].line, static_cast<int32_t>(i / 3)) << "character " << i;
  }
  EXPECT_EQ(area->GetLines().size(), 3u);

  // Narrower than any glyph: an empty first line, then one glyph per line.
  TextArea* narrow = Add("narrow", "abc", {1, 50});
  Layout(narrow);
  ASSERT_EQ(narrow->GetGlyphExtents().size(), 3u);
  EXPECT_EQ(narrow->GetLines().size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(narrow->GetGlyphExtents()[i].line, i + 1);

  // Without word wrap everything stays on one line.
  TextArea* unwrapped = Add("unwrapped", "abc abc abc abc", {1, 50});
  unwrapped->SetWordWrap(false);
  Layout(unwrapped);
  EXPECT_EQ(unwrapped->GetLines().size(), 1u);
}

// ---- Alignment ---------------------------------------------------------------

struct AlignCase {
  const char* name;
  const char* text;
  TextArea::HorizontalAlign areaAlign;
  std::vector<TextArea::HorizontalAlign> lines;  // expected alignment of each line
};

class TextAreaAlignTest : public TextAreaTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(TextAreaAlignTest, LinesAreAlignedInTheBox) {
  const AlignCase& c = GetParam();
  const float width = 100.0f;
  TextArea* area = Add("align", c.text, {width, 100});
  area->SetHorizontalAlign(c.areaAlign);
  Layout(area);
  const auto& lines = area->GetLines();
  ASSERT_EQ(lines.size(), c.lines.size());
  // The quads of each line (spaces have none, so a space at a break is not
  // part of the line's width).
  std::vector<TextArea::Vertex> v = Uploaded(area);
  for (size_t line = 0; line < c.lines.size(); ++line) {
    float left = 1e9f, right = -1e9f;
    for (size_t quad = 0; quad < v.size() / 4; ++quad) {
      float top = v[quad * 4].y;
      if (top < lines[line].y || (line + 1 < lines.size() && top >= lines[line + 1].y)) continue;
      left = std::min(left, v[quad * 4].x);
      right = std::max(right, v[quad * 4 + 1].x);
    }
    ASSERT_LT(left, right) << "line " << line << " has no glyphs";
    switch (c.lines[line]) {
      case TextArea::HorizontalAlign_Left:
        EXPECT_LT(left, 3.0f) << "line " << line;
        break;
      case TextArea::HorizontalAlign_Center:
        EXPECT_FLOAT_EQ(left, std::floor((width - (right - left)) * 0.5f)) << "line " << line;
        break;
      case TextArea::HorizontalAlign_Right:
        EXPECT_FLOAT_EQ(right, width) << "line " << line;
        break;
    }
  }
}

using HA = TextArea::HorizontalAlign;
INSTANTIATE_TEST_SUITE_P(
    Cases, TextAreaAlignTest,
    ::testing::Values(
        AlignCase{"Left", "abc", HA::HorizontalAlign_Left, {HA::HorizontalAlign_Left}},
        AlignCase{"Centre", "abc de", HA::HorizontalAlign_Center, {HA::HorizontalAlign_Center}},
        AlignCase{"Right",
                  "abc\nde",
                  HA::HorizontalAlign_Right,
                  {HA::HorizontalAlign_Right, HA::HorizontalAlign_Right}},
        // A code in the middle of a line starts a new line, which it aligns.
        AlignCase{"CodeMidLine",
                  "ab\\89\\01cd",
                  HA::HorizontalAlign_Left,
                  {HA::HorizontalAlign_Left, HA::HorizontalAlign_Center}},
        // At the start of an empty line it aligns that line without adding one.
        AlignCase{"CodeAtLineStart",
                  "\\89\\01ab",
                  HA::HorizontalAlign_Left,
                  {HA::HorizontalAlign_Center}},
        AlignCase{"ResetToTheArea",
                  "\\89\\02ab\\8acd",
                  HA::HorizontalAlign_Center,
                  {HA::HorizontalAlign_Right, HA::HorizontalAlign_Center}},
        // Alignment 3 is no alignment: the line rule still applies.
        AlignCase{"InvalidOperand",
                  "ab\\89\\03cd",
                  HA::HorizontalAlign_Right,
                  {HA::HorizontalAlign_Right, HA::HorizontalAlign_Right}},
        // Wrapped lines are aligned as they close.
        AlignCase{"Wrapped",
                  "abcdefgh abcdefgh",
                  HA::HorizontalAlign_Center,
                  {HA::HorizontalAlign_Center, HA::HorizontalAlign_Center}}),
    [](const ::testing::TestParamInfo<AlignCase>& info) { return info.param.name; });

// ---- Escape codes ------------------------------------------------------------

TEST_F(TextAreaTest, ColourCodesColourTheirGlyphsAndResetToTheAreaColour) {
  TextArea* area = Add("colour",
                       "\\81\\ff\\e0\\00\\ffgold\\82x\\81\\ff\\00\\00\\ffa\\81\\00\\ff"
                       "\\00\\ffb\\82c");
  area->SetColor({0.5f, 0.25f, 2.0f, 1.0f});
  Layout(area);
  std::vector<TextArea::Vertex> v = Uploaded(area);
  ASSERT_EQ(v.size(), 8u * 4);  // g o l d x a b c: the zero operand is no character
  auto colourOf = [&](int quad) {
    const TextArea::Vertex& vertex = v[quad * 4];
    for (int corner = 1; corner < 4; ++corner) {
      EXPECT_EQ(v[quad * 4 + corner].r, vertex.r);
      EXPECT_EQ(v[quad * 4 + corner].a, vertex.a);
    }
    return Pixel{vertex.r, vertex.g, vertex.b, vertex.a};
  };
  const Pixel gold{255, 224, 0, 255}, area_colour{127, 63, 255, 255};
  for (int quad = 0; quad < 4; ++quad) EXPECT_EQ(colourOf(quad), gold) << "quad " << quad;
  EXPECT_EQ(colourOf(4), area_colour);
  EXPECT_EQ(colourOf(5), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(colourOf(6), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(colourOf(7), area_colour);  // back to the area's colour, not the first code's

  // A code cut off by the end of the text draws nothing and shows nothing.
  area->SetText("a\\81\\ff\\e0");
  Layout(area);
  EXPECT_EQ(area->GetGlyphExtents().size(), 1u);
  EXPECT_EQ(Uploaded(area).size(), 4u);
}

TEST_F(TextAreaTest, StyleCodesSwitchToTheBoldFaceAndBack) {
  PELLUX_SKIP_UNLESS_INSTALLED(m_haveBold) << "DejaVuSans-Bold.ttf not installed";
  TextArea* area = Add("style", "mm\\83\\01mm\\84mm\\83\\09mm", {400, 50});
  Layout(area);
  const auto& e = area->GetGlyphExtents();
  ASSERT_EQ(e.size(), 8u);
  auto advance = [&](int i) { return e[i + 1].left - e[i].left; };
  const float regular = GlyphOf('m')->advance;
  const float bold = GlyphOf('m', kSize, FontStyle_Bold)->advance;
  ASSERT_GT(bold, regular);
  EXPECT_FLOAT_EQ(advance(0), regular);
  EXPECT_FLOAT_EQ(advance(2), bold);
  EXPECT_FLOAT_EQ(advance(4), regular);
  EXPECT_FLOAT_EQ(advance(6), regular);  // style 9 is ignored
}

TEST_F(TextAreaTest, LargerSizeMidLineSharesTheBaselineAndLowersTheNextLine) {
  // Size 40, then back to 14 before the line ends.
  TextArea* area = Add("size", "xx\\87\\28x\\87\\0ex\nx", {400, 200});
  Layout(area);
  std::vector<TextArea::Vertex> v = Uploaded(area);
  ASSERT_EQ(v.size(), 5u * 4);
  const uint32_t sizes[] = {kSize, kSize, 40, kSize, kSize};
  std::vector<float> baselines;
  for (int quad = 0; quad < 5; ++quad) {
    baselines.push_back(v[quad * 4].y + GlyphOf('x', sizes[quad])->box.top);
  }
  EXPECT_FLOAT_EQ(baselines[0], baselines[2]);
  EXPECT_FLOAT_EQ(baselines[1], baselines[2]);
  EXPECT_FLOAT_EQ(baselines[3], baselines[2]);
  int32_t ascent40 = 0, descent40 = 0;
  FontGetMetrics(FontGetGlyphCache(kFamily, FontStyle_Regular, 40), &ascent40, &descent40);
  EXPECT_FLOAT_EQ(baselines[2], static_cast<float>(ascent40));
  ASSERT_EQ(area->GetLines().size(), 2u);
  EXPECT_FLOAT_EQ(area->GetLines()[1].y, static_cast<float>(LineHeight(40) + 2));
  EXPECT_EQ(area->GetTextHeight(), LineHeight(40) + 2 + LineHeight());
}

TEST_F(TextAreaTest, OutlinedGlyphsGetAnOutlineQuadInTheStrokeColourBehindThem) {
  TextArea* area = Add("stroke", "\\8d\\01a\\8ea\\8d\\01\\8f\\ff\\00\\00\\ffa\\90a");
  area->SetStroke(false, {0.0f, 0.0f, 1.0f, 1.0f});
  area->SetColor({1.0f, 1.0f, 1.0f, 1.0f});
  Layout(area);
  std::vector<TextArea::Vertex> v = Uploaded(area);
  // a (outline, glyph), a (glyph), a (outline, glyph), a (outline, glyph).
  ASSERT_EQ(v.size(), 7u * 4);
  auto colour = [&](int quad) { return Pixel{v[quad * 4].r, v[quad * 4].g, v[quad * 4].b, 255}; };
  EXPECT_EQ(colour(0), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(colour(1), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(colour(2), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(colour(3), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(colour(5), (Pixel{0, 0, 255, 255}));  // reset to the area's stroke colour
  // The outline encloses its glyph.
  EXPECT_LT(v[0].x, v[4].x);
  EXPECT_GT(v[1].x, v[5].x);
  EXPECT_LT(v[0].y, v[4].y);
  EXPECT_GT(v[2].y, v[6].y);
  // The extents are the glyph quads'; the pen advances as without outline.
  const auto& e = area->GetGlyphExtents();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_FLOAT_EQ(e[0].left, v[4].x);
  EXPECT_FLOAT_EQ(e[1].left - e[0].left, GlyphOf('a')->advance);
  // Outline quads draw from the page of the outlined variant, as one batch
  // with their glyphs.
  EXPECT_EQ(area->GetBatches().size(), 1u);
}

// ---- Inline images -----------------------------------------------------------

TEST_F(TextAreaTest, ImagesArePlacedFromTheLineTopAndDrawnFromTheirAtlasPage) {
  WriteIconAtlas();
  TextAreaBuffer text;
  text.Append("ab");
  text.AppendImage("icons", "gem", 56, 2, 4);
  text.Append("cd");
  text.AppendImage("icons", "gem", 0, 0, 0);
  TextArea* area = Add("label", "", {400, 100});
  area->SetText(text);
  Layout(area);
  EXPECT_FALSE(m_log.Contains("not found")) << m_log.Added();

  std::vector<TextArea::Vertex> v = Uploaded(area);
  ASSERT_EQ(v.size(), 6u * 4);
  const float afterAB = Advance("ab");
  // Height 56 on a 28 x 28 slot: 56 wide, at the pen plus the offsets.
  const TextArea::Vertex* image = &v[2 * 4];
  EXPECT_FLOAT_EQ(image[0].x, afterAB + 2);
  EXPECT_FLOAT_EQ(image[0].y, 4);
  EXPECT_FLOAT_EQ(image[2].x, afterAB + 2 + 56);
  EXPECT_FLOAT_EQ(image[2].y, 4 + 56);
  EXPECT_FLOAT_EQ(image[0].u, 0.0f);
  EXPECT_FLOAT_EQ(image[2].u, 0.875f);
  EXPECT_FLOAT_EQ(image[2].v, 0.875f);
  EXPECT_EQ(image[1].r + image[1].g + image[1].b + image[1].a, 4 * 255);
  // Height 0: the slot's own size.
  const TextArea::Vertex* natural = &v[5 * 4];
  EXPECT_FLOAT_EQ(natural[2].x - natural[0].x, 28);
  EXPECT_FLOAT_EQ(natural[2].y - natural[0].y, 28);

  // The text goes on after the image's width and offset; images have no extents.
  const auto& e = area->GetGlyphExtents();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_FLOAT_EQ(e[2].left, std::round(afterAB + 2 + 56 + GlyphOf('c')->box.left));

  // Glyphs, image, glyphs, image: one batch each, images with FULL_COLOR.
  const auto& batches = area->GetBatches();
  ASSERT_EQ(batches.size(), 4u);
  const uint32_t variants[] = {0, 1, 0, 1};
  const uint32_t firsts[] = {0, 4, 6, 10};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(batches[i].variant, variants[i]) << "batch " << i;
    EXPECT_EQ(batches[i].firstTriangle, firsts[i]) << "batch " << i;
  }
  EXPECT_NE(batches[1].texture, batches[0].texture);
  EXPECT_EQ(batches[2].texture, batches[0].texture);

  // Drawn: the image's green where it was laid out.
  area->SetPosition({0.0f, 10.0f, 0.0f});
  Draw();
  EXPECT_EQ(At(afterAB + 2 + 28, 10 + 4 + 28), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(At(afterAB + 2 + 28, 10 + 4 + 56 + 3), (Pixel{0, 0, 0, 0}));
}

TEST_F(TextAreaTest, TheAreaHoldsItsImageAtlasesWhileItShowsThem) {
  WriteIconAtlas();
  TextAreaBuffer text;
  text.AppendImage("icons", "dot", 0, 0, 0);
  TextArea* area = Add("label", "", {400, 100});
  area->SetText(text);
  Layout(area);
  Atlas* atlas = Atlas::Get(m_scene->GetPackage(), "icons");
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->GetRefCount(), 2);
  // A new layout keeps one reference, not one per layout.
  area->SetText(text);
  Layout(area);
  EXPECT_EQ(atlas->GetRefCount(), 2);
  area->SetText("no image");
  Layout(area);
  EXPECT_EQ(atlas->GetRefCount(), 1);
  atlas->Release();
}

TEST_F(TextAreaTest, MissingAtlasesAndSlotsAreLoggedAndSkipped) {
  WriteIconAtlas();
  struct Case {
    const char* atlas;
    const char* slot;
    const char* error;
  };
  const Case cases[] = {
      {"nowhere", "gem", "Atlas 'nowhere' not found for text area 'panel.label'."},
      {"icons", "ruby", "Slot 'ruby' not found in atlas 'icons' for text area 'panel.label'."},
  };
  Entity* panel = new Entity(m_scene);
  panel->SetName("panel");
  m_scene->root->AddChild(panel);
  TextArea* area = Add("label", "", {400, 100}, panel);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    LogTail log;
    TextAreaBuffer text;
    text.Append("ab");
    text.AppendImage(c.atlas, c.slot, 20, 5, 0);
    text.Append("c");
    area->SetText(text);
    Layout(area);
    EXPECT_TRUE(log.Contains(c.error)) << log.Added();
    ASSERT_EQ(area->GetGlyphExtents().size(), 3u);
    // Nothing of the image, not even its offset.
    EXPECT_FLOAT_EQ(area->GetGlyphExtents()[2].left,
                    std::round(Advance("ab") + GlyphOf('c')->box.left));
    EXPECT_EQ(Uploaded(area).size(), 3u * 4);
  }

  // A record whose name has an empty slot part is not an image: its bytes
  // are read as text.
  std::string record = "a\x91\x10";
  record += std::string("\0\0\0\0\0", 5) + "\x06icons/b";
  area->SetText(Bytes(record));
  Layout(area);
  EXPECT_EQ(area->GetBatches().size(), 1u);
  EXPECT_EQ(area->GetBatches()[0].variant, 0u);
  // "a", the height byte 0x10, the count byte 0x06, "icons/" and "b".
  EXPECT_EQ(area->GetGlyphExtents().size(), 10u);
}

// ---- Line metrics ------------------------------------------------------------

TEST_F(TextAreaTest, LineExtentsCaretsAndTextHeight) {
  const uint32_t lineHeight = LineHeight();
  const float step = static_cast<float>(lineHeight + 2);
  TextArea* area = Add("metrics", "ab\ncd", {100, 100});
  Layout(area);
  ASSERT_EQ(area->GetLines().size(), 2u);
  EXPECT_EQ(area->GetTextHeight(), static_cast<uint32_t>(step) + lineHeight);
  Vector2 line1 = area->GetLineExtent(1);
  EXPECT_FLOAT_EQ(line1.x, step);
  EXPECT_FLOAT_EQ(line1.y, step + lineHeight);

  const auto& e = area->GetGlyphExtents();
  ASSERT_EQ(e.size(), 4u);
  Vector4 first = area->GetCaretRect(0);
  EXPECT_FLOAT_EQ(first.x, e[0].left - 1);
  EXPECT_FLOAT_EQ(first.y, 0);
  EXPECT_FLOAT_EQ(first.z, 4);
  EXPECT_FLOAT_EQ(first.w, static_cast<float>(lineHeight));
  Vector4 third = area->GetCaretRect(2);  // before "c", on the second line
  EXPECT_FLOAT_EQ(third.x, e[2].left - 1);
  EXPECT_FLOAT_EQ(third.y, step);
  Vector4 end = area->GetCaretRect(9);
  EXPECT_FLOAT_EQ(end.x, e[3].right + 1);
  EXPECT_FLOAT_EQ(end.y, step);
  EXPECT_FLOAT_EQ(area->GetGlyphExtent(1).x, e[1].left);
  EXPECT_FLOAT_EQ(area->GetGlyphExtent(4).x, 0.0f);

  // A final line feed opens an empty line that adds no height.
  area->SetText("ab\n");
  Layout(area);
  ASSERT_EQ(area->GetLines().size(), 2u);
  EXPECT_EQ(area->GetTextHeight(), static_cast<uint32_t>(step));

  // Empty text: one line's height, a caret at the margin, nothing to draw.
  area->SetLeftMargin(7);
  area->SetText("");
  Layout(area);
  EXPECT_EQ(area->GetTextHeight(), lineHeight);
  Vector4 caret = area->GetCaretRect(0);
  EXPECT_FLOAT_EQ(caret.x, 7);
  EXPECT_FLOAT_EQ(caret.w, static_cast<float>(lineHeight));
  EXPECT_TRUE(area->GetBatches().empty());
  Draw();
  EXPECT_EQ(At(10, 5), (Pixel{0, 0, 0, 0}));

  // A carriage return and a line feed after it are one break.
  area->SetText("a\r\nb\rc");
  Layout(area);
  EXPECT_EQ(area->GetLines().size(), 3u);
}

TEST_F(TextAreaTest, VerticalAlignmentOffsetsTheTextButNeverAboveTheBox) {
  struct Case {
    TextArea::VerticalAlign align;
    float boxHeight;
    int32_t (*expected)(float box, float text);
  };
  const Case cases[] = {
      {TextArea::VerticalAlign_Top, 100, [](float, float) { return 0; }},
      {TextArea::VerticalAlign_Center, 100,
       [](float box, float text) { return static_cast<int32_t>((box - text) * 0.5f); }},
      {TextArea::VerticalAlign_Bottom, 100,
       [](float box, float text) { return static_cast<int32_t>(box - text); }},
      {TextArea::VerticalAlign_Center, 5, [](float, float) { return 0; }},
      {TextArea::VerticalAlign_Bottom, 5, [](float, float) { return 0; }},
  };
  TextArea* area = Add("valign", "one\ntwo\nthree", {100, 100});
  for (const Case& c : cases) {
    area->SetWindowSize({100, c.boxHeight});
    Layout(area);
    area->SetVerticalAlign(c.align);
    // At once, without a new layout.
    EXPECT_FALSE(area->IsLayoutDirty());
    const float text = static_cast<float>(area->GetTextHeight());
    EXPECT_EQ(area->GetVerticalOffset(), c.expected(c.boxHeight, text))
        << "align " << c.align << ", box " << c.boxHeight;
    EXPECT_FLOAT_EQ(area->GetLineExtent(0).x, static_cast<float>(area->GetVerticalOffset()));
  }

  // Auto size: the box takes the text's height at once and after layouts.
  area->SetVerticalAlign(TextArea::VerticalAlign_Bottom);
  area->SetWindowSize({100, 300});
  Layout(area);
  ASSERT_GT(area->GetVerticalOffset(), 0);
  area->SetVerticalAutoSize(true);
  EXPECT_FLOAT_EQ(area->GetWindowSize().y, static_cast<float>(area->GetTextHeight()));
  EXPECT_EQ(area->GetVerticalOffset(), 0);
  area->SetText("one");
  Layout(area);
  EXPECT_EQ(area->GetTextHeight(), LineHeight());
  EXPECT_FLOAT_EQ(area->GetWindowSize().y, static_cast<float>(LineHeight()));
  area->SetText("");
  Layout(area);
  EXPECT_FLOAT_EQ(area->GetWindowSize().y, static_cast<float>(LineHeight()));
}

TEST_F(TextAreaTest, LeftMarginAndPenMoves) {
  // The margin code takes effect at the next line start.
  TextArea* area =
      Add("margin", "a\\8c\\0a\\00b\nc\\8b\\05\\00\\00\\00\\03\\00\\00\\00d", {200, 100});
  area->SetLeftMargin(4);
  Layout(area);
  const auto& e = area->GetGlyphExtents();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_FLOAT_EQ(e[0].left, std::round(4 + GlyphOf('a')->box.left));
  EXPECT_FLOAT_EQ(area->GetLines()[1].x, 10);
  EXPECT_FLOAT_EQ(e[2].left, std::round(10 + GlyphOf('c')->box.left));
  // The pen moved 5 right and 3 down before "d".
  std::vector<TextArea::Vertex> v = Uploaded(area);
  EXPECT_FLOAT_EQ(e[3].left, std::round(10 + GlyphOf('c')->advance + 5 + GlyphOf('d')->box.left));
  EXPECT_FLOAT_EQ(v[3 * 4].y - v[2 * 4].y, 3 + GlyphOf('c')->box.top - GlyphOf('d')->box.top);
}

// ---- Drawing -----------------------------------------------------------------

TEST_F(TextAreaTest, GlyphsAppearWhereLaidOutInTheirColourAndOpacity) {
  TextArea* area = Add("block", kFullBlock, {100, 60});
  area->SetFontSize(20);
  area->SetColor({1.0f, 0.0f, 0.0f, 1.0f});
  area->SetPosition({10.0f, 20.0f, 0.0f});
  Draw();
  ASSERT_EQ(area->GetGlyphExtents().size(), 1u);
  const TextArea::GlyphExtent extent = area->GetGlyphExtents()[0];
  const float middleX = 10 + (extent.left + extent.right) * 0.5f;
  const Vector2 line = area->GetLineExtent(0);
  const float middleY = 20 + (line.x + line.y) * 0.5f;
  EXPECT_EQ(At(middleX, middleY), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(At(10 + extent.right + 3, middleY), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(At(5, 5), (Pixel{0, 0, 0, 0}));
  // The CPU copy stays after the upload: the render list's batch reads it.
  EXPECT_EQ(area->GetVertices().size(), 4u);
  if (GetGLFeatures().debugActive) {
    char label[64] = {};
    GLsizei length = 0;
    glGetObjectLabel(GL_BUFFER, area->GetVertexArray().vertexBuffer, sizeof label, &length, label);
    EXPECT_EQ(std::string(label, length), "VBO for text area 'block\"");
  }

  // Opacity dims the drawing without a new layout.
  const uint32_t buffer = area->GetVertexArray().vertexBuffer;
  ASSERT_NE(buffer, 0u);
  AnimationChannel opacity = area->FindChannel("opacity");
  ASSERT_TRUE(opacity.IsValid());
  ASSERT_NE(opacity.SetFromString("0.5", true), nullptr);
  EXPECT_FALSE(area->IsLayoutDirty());
  Draw();
  Pixel dim = At(middleX, middleY);
  EXPECT_NEAR(dim.r, 128, 1);
  EXPECT_EQ(dim.g, 0);
  EXPECT_NEAR(dim.a, 128, 1);

  // A colour written through its channel lays the text out again.
  ASSERT_NE(opacity.SetFromString("1", true), nullptr);
  AnimationChannel colour = area->FindChannel("color");
  ASSERT_NE(colour.SetFromString("0 1 0 1", true), nullptr);
  EXPECT_TRUE(area->IsLayoutDirty());
  Draw();
  EXPECT_EQ(At(middleX, middleY), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(area->GetVertexArray().vertexBuffer, buffer);  // storage reused

  // The vertical offset moves the drawing down.
  area->SetVerticalAlign(TextArea::VerticalAlign_Bottom);
  const float offset = static_cast<float>(area->GetVerticalOffset());
  ASSERT_GT(offset, 10.0f);
  Draw();
  EXPECT_EQ(At(middleX, middleY + offset), (Pixel{0, 255, 0, 255}));
  EXPECT_EQ(At(middleX, middleY), (Pixel{0, 0, 0, 0}));
}

// Glyph pages are sampled nearest: a text a fraction of a pixel off its
// whole position draws exactly the pixels it draws there (before, the glyphs
// lost or doubled a row or a column, an E read as F).
TEST_F(TextAreaTest, ATextAtAFractionOfAPixelDrawsItsWholePixelGlyphs) {
  TextArea* area = Add("label", "NEXT Emblem", {120, 40});
  area->SetFontSize(13);
  area->SetColor({1.0f, 1.0f, 1.0f, 1.0f});
  auto frame = [&](Vector2 at) {
    area->SetPosition({at.x, at.y, 0.0f});
    Draw();
    std::vector<Pixel> pixels;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 110; ++x) pixels.push_back(At(x, y));
    }
    return pixels;
  };
  const std::vector<Pixel> whole = frame({6.0f, 11.0f});
  size_t lit = 0;
  for (const Pixel& p : whole) lit += p.a != 0;
  ASSERT_GT(lit, 40u);
  for (Vector2 at : {Vector2{6.3f, 11.0f}, Vector2{6.0f, 11.45f}, Vector2{5.6f, 10.7f}}) {
    SCOPED_TRACE(testing::Message() << at.x << ", " << at.y);
    EXPECT_TRUE(frame(at) == whole);
  }
}

TEST_F(TextAreaTest, AlignedTextIsNotCulledByWhereItWasBeforeAlignment) {
  // Right-aligned in a wide box whose left part lies off the target.
  TextArea* area = Add("right", kFullBlock, {300, 40});
  area->SetFontSize(20);
  area->SetColor({1.0f, 0.0f, 0.0f, 1.0f});
  area->SetHorizontalAlign(TextArea::HorizontalAlign_Right);
  area->SetPosition({-250.0f, 10.0f, 0.0f});
  Draw();
  const TextArea::GlyphExtent extent = area->GetGlyphExtents()[0];
  ASSERT_GT(extent.left, 250.0f);
  const Vector2 line = area->GetLineExtent(0);
  EXPECT_EQ(At(-250 + (extent.left + extent.right) * 0.5f, 10 + (line.x + line.y) * 0.5f),
            (Pixel{255, 0, 0, 255}));
}

TEST_F(TextAreaTest, ScaledParentsRasteriseAtTheirPixelSizeInLogicalUnits) {
  Entity* zoom = new Entity(m_scene);
  zoom->SetScale({2.0f, 2.0f, 1.0f});
  m_scene->root->AddChild(zoom);
  TextArea* area = Add("zoomed", "ab\ncd", {200, 100}, zoom);
  area->UpdateLayout(true);
  EXPECT_FLOAT_EQ(area->GetLayoutScale(), 2.0f);
  const auto& e = area->GetGlyphExtents();
  ASSERT_EQ(e.size(), 4u);
  // Glyphs of 28 pixels, halved and snapped to half units.
  EXPECT_FLOAT_EQ(e[0].left, std::round(GlyphOf('a', 28)->box.left) / 2);
  EXPECT_FLOAT_EQ(e[1].left,
                  std::round(GlyphOf('a', 28)->advance + GlyphOf('b', 28)->box.left) / 2);
  int32_t ascent = 0, descent = 0;
  FontGetMetrics(FontGetGlyphCache(kFamily, FontStyle_Regular, 28), &ascent, &descent);
  const uint32_t lineAscent = static_cast<uint32_t>(ascent / 2.0f + 0.5f);
  EXPECT_EQ(area->GetLines()[0].ascent, lineAscent);
  EXPECT_FLOAT_EQ(
      area->GetLines()[1].y,
      static_cast<float>(lineAscent + static_cast<uint32_t>(descent / 2.0f + 0.5f) + 2));
  for (const TextArea::Vertex& vertex : Uploaded(area)) {
    EXPECT_FLOAT_EQ(vertex.x * 2, std::round(vertex.x * 2));
    EXPECT_FLOAT_EQ(vertex.y * 2, std::round(vertex.y * 2));
  }

  // Back at scale 1, the next layout uses 14 pixels again by itself.
  zoom->SetScale({1.0f, 1.0f, 1.0f});
  zoom->UpdateTransforms();
  area->UpdateLayout(false);
  EXPECT_FLOAT_EQ(area->GetLayoutScale(), 1.0f);
  EXPECT_FLOAT_EQ(area->GetGlyphExtents()[0].left, std::round(GlyphOf('a')->box.left));

  // Collapsed to nothing (an animation starting from scale 0), the layout
  // waits instead of dividing by zero.
  zoom->SetScale({0.0f, 0.0f, 1.0f});
  zoom->UpdateTransforms();
  area->SetText("x");
  area->UpdateLayout(false);
  EXPECT_TRUE(area->IsLayoutDirty());
  EXPECT_FLOAT_EQ(area->GetLayoutScale(), 1.0f);
}

// ---- Layouts that go on from a line break -----------------------------------

// Everything a layout produces, `changed` against `whole`.
void ExpectSameLayout(const TextArea* changed, const TextArea* whole, const char* name) {
  SCOPED_TRACE(name);
  const auto& v = changed->GetVertices();
  const auto& w = whole->GetVertices();
  ASSERT_EQ(v.size(), w.size());
  for (size_t i = 0; i < v.size(); ++i) {
    ASSERT_TRUE(v[i].x == w[i].x && v[i].y == w[i].y && v[i].u == w[i].u && v[i].v == w[i].v &&
                v[i].r == w[i].r && v[i].g == w[i].g && v[i].b == w[i].b && v[i].a == w[i].a)
        << "vertex " << i << " at (" << v[i].x << ", " << v[i].y << "), whole layout (" << w[i].x
        << ", " << w[i].y << ")";
  }
  ASSERT_EQ(changed->GetLines().size(), whole->GetLines().size());
  for (size_t i = 0; i < whole->GetLines().size(); ++i) {
    const TextArea::Line& a = changed->GetLines()[i];
    const TextArea::Line& b = whole->GetLines()[i];
    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.ascent == b.ascent && a.descent == b.descent)
        << "line " << i;
  }
  ASSERT_EQ(changed->GetGlyphExtents().size(), whole->GetGlyphExtents().size());
  for (size_t i = 0; i < whole->GetGlyphExtents().size(); ++i) {
    const TextArea::GlyphExtent& a = changed->GetGlyphExtents()[i];
    const TextArea::GlyphExtent& b = whole->GetGlyphExtents()[i];
    EXPECT_TRUE(a.line == b.line && a.left == b.left && a.right == b.right) << "extent " << i;
  }
  ASSERT_EQ(changed->GetBatches().size(), whole->GetBatches().size());
  for (size_t i = 0; i < whole->GetBatches().size(); ++i) {
    const TextArea::Batch& a = changed->GetBatches()[i];
    const TextArea::Batch& b = whole->GetBatches()[i];
    EXPECT_TRUE(a.texture == b.texture && a.firstTriangle == b.firstTriangle &&
                a.triangleCount == b.triangleCount && a.variant == b.variant)
        << "batch " << i;
  }
  EXPECT_EQ(changed->GetTextHeight(), whole->GetTextHeight());
  EXPECT_EQ(changed->GetVerticalOffset(), whole->GetVerticalOffset());
  EXPECT_EQ(changed->GetLayoutBounds().x, whole->GetLayoutBounds().x);
  EXPECT_EQ(changed->GetLayoutBounds().y, whole->GetLayoutBounds().y);
  EXPECT_EQ(changed->GetWindowSize().y, whole->GetWindowSize().y);
}

// A text laid out, then changed at its end, gives what a fresh area laid out
// on the changed text gives, and the change walks only what follows the last
// line break before it. (Images: "gem" height 20 with offsets 1 and 2.)
TEST_F(TextAreaTest, LayoutsGoingOnFromALineBreakMatchWholeLayouts) {
  WriteIconAtlas();
  const std::string gem = "\\91\\14\\00\\01\\00\\02\\00\\09icons/gem";
  struct Case {
    const char* name;
    std::string before, after;
    TextArea::HorizontalAlign align;
    float width;
    size_t walked;  // bytes of `after` that the second layout walks
  };
  const Case cases[] = {
      {"wrapped lines", "one two three four five\n",
       "one two three four five\nsix seven eight nine", TextArea::HorizontalAlign_Left, 60, 20},
      {"a colour code across the break",
       "\\81\\ff\\00\\00\\ffred\nstill red\n\\81\\00\\ff\\00\\ffgreen",
       "\\81\\ff\\00\\00\\ffred\nstill red\nand red\\82 plain", TextArea::HorizontalAlign_Left, 200,
       14},
      {"images", "a" + gem + "b\n", "a" + gem + "b\nc" + gem + "d" + gem,
       TextArea::HorizontalAlign_Left, 400, 36},
      {"a line after a partial line", "first line\npartial",
       "first line\npartial and the rest\nnext line", TextArea::HorizontalAlign_Left, 400, 30},
      {"the last line changed", "l1\nl2\nold last\n", "l1\nl2\nnew last line\n",
       TextArea::HorizontalAlign_Left, 400, 14},
      {"lines shortened", "a\nb\nc\nd\n", "a\nb\n", TextArea::HorizontalAlign_Left, 400, 0},
      {"a size code raising a line", "x\\87\\28X\nsmall\n", "x\\87\\28X\nsmall\nstill big\\87\\0ex",
       TextArea::HorizontalAlign_Left, 400, 12},
      {"centred lines", "centred\nand this\n", "centred\nand this\nand one more",
       TextArea::HorizontalAlign_Center, 200, 12},
      {"right-aligned wrapped words", "one two three four\n",
       "one two three four\nfive six seven eight", TextArea::HorizontalAlign_Right, 70, 20},
      {"outlined text", "\\8d\\01out\nline", "\\8d\\01out\nlined\\8e plain",
       TextArea::HorizontalAlign_Left, 400, 12},
      // The carriage return at the end meets a line feed only now, and the
      // two make one break: the walk goes on from the break before.
      {"a carriage return joined by a line feed", "ab\rcd\r", "ab\rcd\r\nef",
       TextArea::HorizontalAlign_Left, 400, 6},
      // The colour code was cut off by the end of the text before.
      {"a code completed by the append", "a\n\\81\\ff", "a\n\\81\\ff\\00\\00\\ffb",
       TextArea::HorizontalAlign_Left, 400, 6},
  };
  for (const Case& c : cases) {
    TextArea* changed = Add("changed", c.before, {c.width, 100});
    TextArea* whole = Add("whole", c.after, {c.width, 100});
    for (TextArea* area : {changed, whole}) {
      area->SetHorizontalAlign(c.align);
      area->SetVerticalAutoSize(true);
    }
    Layout(changed);
    changed->SetText(c.after.c_str());
    ASSERT_TRUE(changed->IsLayoutDirty()) << c.name;
    Layout(changed);
    Layout(whole);
    ExpectSameLayout(changed, whole, c.name);
    const size_t length = changed->GetTextBytes().size();
    EXPECT_EQ(changed->GetLastLayoutWalked(), c.walked) << c.name << " of " << length;
    // What the GPU holds is what the CPU holds.
    std::vector<TextArea::Vertex> uploaded = Uploaded(changed);
    ASSERT_GE(uploaded.size(), changed->GetVertices().size()) << c.name;
    for (size_t i = 0; i < changed->GetVertices().size(); ++i) {
      ASSERT_EQ(uploaded[i].x, changed->GetVertices()[i].x) << c.name << " vertex " << i;
      ASSERT_EQ(uploaded[i].y, changed->GetVertices()[i].y) << c.name << " vertex " << i;
    }
  }
  EXPECT_FALSE(m_log.Contains("not found")) << m_log.Added();
}

// A chat: lines appended one by one, each laid out alone, then a property
// change that lays everything out again.
TEST_F(TextAreaTest, AppendedLinesOneByOneMatchAWholeLayout) {
  TextArea* changed = Add("chat", "", {120, 100});
  changed->SetVerticalAutoSize(true);
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "\\81\\ff\\ff\\00\\ffAnn:\\82 line " + std::to_string(i) + " of a lobby chat\n";
    changed->SetText(text.c_str());
    Layout(changed);
    if (i > 0) {
      EXPECT_LT(changed->GetLastLayoutWalked(), 40u) << "line " << i;
    }
  }
  TextArea* whole = Add("whole", text, {120, 100});
  whole->SetVerticalAutoSize(true);
  Layout(whole);
  ExpectSameLayout(changed, whole, "forty lines");
  Draw();
  std::vector<TextArea::Vertex> uploaded = Uploaded(changed);
  ASSERT_GE(uploaded.size(), changed->GetVertices().size());
  EXPECT_EQ(uploaded[changed->GetVertices().size() - 1].x, changed->GetVertices().back().x);

  // AppendText of prepared bytes waits for the next layout, which takes it.
  changed->AppendText(Bytes("tail"));
  changed->AppendEscape(TextEscape_ResetColor);
  Layout(changed);
  whole->SetText(changed->GetTextBytes());
  Layout(whole);
  ExpectSameLayout(changed, whole, "appended bytes");

  changed->SetWindowSize({200, 100});
  whole->SetWindowSize({200, 100});
  whole->SetText(Bytes(""));
  Layout(whole);
  whole->SetText(changed->GetTextBytes());
  Layout(changed);
  EXPECT_EQ(changed->GetLastLayoutWalked(), changed->GetTextBytes().size());
  Layout(whole);
  ExpectSameLayout(changed, whole, "wider box");
}

TEST_F(TextAreaTest, FlushedGlyphCachesAreNotUsedByTheNextDraw) {
  TextArea* area = Add("flush", kFullBlock, {100, 60});
  area->SetFontSize(20);
  area->SetColor({0.0f, 0.0f, 1.0f, 1.0f});
  Draw();
  ASSERT_FALSE(area->IsLayoutDirty());
  FontFlushGlyphCache();  // a window resize
  Draw();
  const TextArea::GlyphExtent extent = area->GetGlyphExtents()[0];
  const Vector2 line = area->GetLineExtent(0);
  EXPECT_EQ(At((extent.left + extent.right) * 0.5f, (line.x + line.y) * 0.5f),
            (Pixel{0, 0, 255, 255}));
}

// ---- Threads -------------------------------------------------------------------

TEST_F(TextAreaTest, LayoutsOnALoadingThreadAreUploadedByTheFirstDraw) {
  TextArea* area = Add("loaded", "", {100, 60});
  area->SetFontSize(22);  // a size no other layout has rasterised yet
  area->SetColor({1.0f, 0.0f, 1.0f, 1.0f});
  struct Job {
    TextArea* area;
    size_t vertices = 0;
  } job{area};
  PThreadHandle thread = PStartThread(
      [](void* argument) {
        Job* job = static_cast<Job*>(argument);
        job->area->SetText(kFullBlock);
        job->area->UpdateLayout(true);
        job->vertices = job->area->GetVertices().size();
      },
      &job);
  PWaitForThread(thread);
  EXPECT_EQ(job.vertices, 4u);
  EXPECT_EQ(area->GetVertexArray().vertexBuffer, 0u);  // no OpenGL off the main thread
  EXPECT_FALSE(area->IsLayoutDirty());

  Draw();
  ASSERT_NE(area->GetVertexArray().vertexBuffer, 0u);
  EXPECT_EQ(area->GetVertices().size(), 4u);
  ASSERT_EQ(area->GetBatches().size(), 1u);
  EXPECT_NE(area->GetBatches()[0].texture, 0u);
  const TextArea::GlyphExtent extent = area->GetGlyphExtents()[0];
  const Vector2 line = area->GetLineExtent(0);
  EXPECT_EQ(At((extent.left + extent.right) * 0.5f, (line.x + line.y) * 0.5f),
            (Pixel{255, 0, 255, 255}));

  // On the main thread the layout uploads at once.
  area->SetText("ab");
  Layout(area);
  EXPECT_EQ(area->GetVertices().size(), 8u);
  EXPECT_EQ(Uploaded(area).size(), 8u);
}

TEST_F(TextAreaTest, ALayoutOnALoadingThreadAfterAnUploadIsUploadedByTheNextDraw) {
  TextArea* area = Add("reloaded", "a\n", {100, 60});
  Draw();
  ASSERT_EQ(Uploaded(area).size(), 4u);
  PThreadHandle thread = PStartThread(
      [](void* argument) {
        TextArea* area = static_cast<TextArea*>(argument);
        area->SetText("a\nbc");
        area->UpdateLayout(true);
      },
      area);
  PWaitForThread(thread);
  EXPECT_EQ(area->GetVertices().size(), 12u);
  Draw();
  std::vector<TextArea::Vertex> uploaded = Uploaded(area);
  ASSERT_EQ(uploaded.size(), 12u);
  EXPECT_EQ(uploaded[11].x, area->GetVertices()[11].x);
}

// ---- Properties, channels, hit test ---------------------------------------------

TEST_F(TextAreaTest, ChangesMarkTheLayoutDirty) {
  TextArea* area = Add("dirty", "abc");
  TextArea* other = Add("other", "xyz");
  struct Case {
    const char* name;
    void (*change)(TextArea* area, TextArea* other);
    bool dirty;
  };
  const Case cases[] = {
      {"SetText", [](TextArea* a, TextArea*) { a->SetText("x"); }, true},
      {"SetText(bytes)", [](TextArea* a, TextArea*) { a->SetText(Bytes("x")); }, true},
      {"AppendText", [](TextArea* a, TextArea*) { a->AppendText("x"); }, true},
      {"AppendText(bytes)", [](TextArea* a, TextArea*) { a->AppendText(Bytes("x")); }, false},
      {"AppendEscape",
       [](TextArea* a, TextArea*) { a->AppendEscape(TextEscape_Color, 1, 2, 3, 4); }, true},
      {"CopyText", [](TextArea* a, TextArea* o) { a->CopyText(o); }, true},
      {"SetColor",
       [](TextArea* a, TextArea*) {
         a->SetColor({1, 0, 0, 1});
       },
       true},
      {"SetStroke",
       [](TextArea* a, TextArea*) {
         a->SetStroke(true, {1, 0, 0, 1});
       },
       true},
      {"SetWindowSize",
       [](TextArea* a, TextArea*) {
         a->SetWindowSize({50, 50});
       },
       true},
      {"SetHorizontalAlign",
       [](TextArea* a, TextArea*) { a->SetHorizontalAlign(TextArea::HorizontalAlign_Right); },
       true},
      {"SetVerticalAlign",
       [](TextArea* a, TextArea*) { a->SetVerticalAlign(TextArea::VerticalAlign_Bottom); }, false},
      {"SetLineSpacing", [](TextArea* a, TextArea*) { a->SetLineSpacing(5); }, true},
      {"SetFont", [](TextArea* a, TextArea*) { a->SetFont(nullptr, FontStyle_Bold, 0); }, true},
      {"SetFontSize", [](TextArea* a, TextArea*) { a->SetFontSize(30); }, true},
      {"stroke_color channel",
       [](TextArea* a, TextArea*) {
         a->FindChannel("stroke_color").SetFromString("1 0 0 1", true);
       },
       true},
      {"window_size channel",
       [](TextArea* a, TextArea*) { a->FindChannel("window_size").SetFromString("20 20", true); },
       true},
      {"opacity channel",
       [](TextArea* a, TextArea*) { a->FindChannel("opacity").SetFromString("0.3", true); }, false},
  };
  for (const Case& c : cases) {
    Layout(area);
    ASSERT_FALSE(area->IsLayoutDirty()) << c.name;
    c.change(area, other);
    EXPECT_EQ(area->IsLayoutDirty(), c.dirty) << c.name;
  }
  // SetFont's null family and size 0 are the class-wide defaults.
  EXPECT_EQ(area->GetFontFamily(), kFamily);
  EXPECT_EQ(area->GetFontSize(), 30u);
  area->SetFont(nullptr, FontStyle_Regular, 0);
  EXPECT_EQ(area->GetFontSize(), kSize);
  // Other channel names are the entity's.
  EXPECT_TRUE(area->FindChannel("position2d").IsValid());
}

TEST_F(TextAreaTest, EscapeWritersAreTheMarkupWriters) {
  std::vector<unsigned char> bytes;
  TextArea::AppendEscape(bytes, TextEscape_Color, 300, 0, 0, 255);
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0x81, 0xFF, 0x00, 0x00, 0xFF}));
  EXPECT_TRUE(m_log.Contains("Invalid color value 300, clamping to 255."));
  TextArea::DecodeEscapes(bytes, nullptr);
  TextArea::DecodeEscapes(bytes, "");
  EXPECT_EQ(bytes.size(), 5u);

  TextArea* area = Add("codes", "a");
  area->AppendEscape(0x80);
  EXPECT_TRUE(m_log.Contains("Invalid text escape code 128, ignoring."));
  area->AppendText("\\5C\\n");
  EXPECT_EQ(area->GetTextBytes(), Bytes("a\\\n"));
}

TEST_F(TextAreaTest, HitTestCoversTheBoxOrTheTextWhicheverIsTaller) {
  TextArea* area = Add("hit", "one\ntwo\nthree", {50, 10});
  area->SetPosition({10.0f, 20.0f, 0.0f});
  Layout(area);
  const float textHeight = static_cast<float>(area->GetTextHeight());
  ASSERT_GT(textHeight, 20.0f);
  int out = 7;
  EXPECT_TRUE(area->HitTest({15.0f, 20.0f + textHeight - 1, 0.0f}, {0, 0, -1}, &out));
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(area->HitTest({15.0f, 20.0f + textHeight + 1, 0.0f}, {0, 0, -1}, nullptr));
  EXPECT_FALSE(area->HitTest({61.0f, 25.0f, 0.0f}, {0, 0, -1}, nullptr));
  EXPECT_FALSE(area->HitTest({9.0f, 25.0f, 0.0f}, {0, 0, -1}, nullptr));
}

TEST_F(TextAreaTest, TextsBeyondTheQuadLimitAreCutWithAnError) {
  TextArea* area = Add("long", std::string(TextArea::kMaxQuads + 10, 'i'), {1, 1});
  area->SetWordWrap(false);
  Layout(area);
  EXPECT_TRUE(
      m_log.Contains("Text area 'long' needs more than 16384 quads; the rest of its "
                     "text is left out."));
  EXPECT_EQ(area->GetGlyphExtents().size(), TextArea::kMaxQuads);
  EXPECT_EQ(Uploaded(area).size(), TextArea::kMaxQuads * 4);
  Draw();
}

// ---- Descriptions ----------------------------------------------------------------

class TextAreaXMLTest : public TextAreaTest {
 protected:
  void SetUp() override {
    TextAreaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    XML probe;
    ASSERT_TRUE(probe.Parse("<entity/>"));
    Entity entity(m_scene);
    LogTail log;
    ASSERT_TRUE(entity.LoadFromXML(probe.GetRoot(), m_scene->GetPackage()))
        << "an empty entity description does not load: " << log.Added();
    m_panel = new Entity(m_scene);
    m_panel->SetName("panel");
    m_scene->root->AddChild(m_panel);
  }

  // A new area "label" under "panel", loaded from `xml`.
  bool Load(const std::string& xml, TextArea** loaded) {
    XML document;
    EXPECT_TRUE(document.Parse(xml.c_str()));
    TextArea* area = new TextArea(m_scene);
    area->SetName("label");
    m_panel->AddChild(area);
    *loaded = area;
    return area->LoadFromXML(document.GetRoot(), m_scene->GetPackage());
  }

  Entity* m_panel = nullptr;
};

TEST_F(TextAreaXMLTest, AttributesAndTheLastTextElement) {
  TextArea* area = nullptr;
  ASSERT_TRUE(
      Load("<text_area font_name=\"\" font_style=\"bold_italic\" font_size=\" 18\" "
           "horizontal_align=\"right\" vertical_align=\"center\" line_spacing=\"-3px\" "
           "vertical_auto_size=\"1\" stroke=\"true\" word_wrap=\"yes\" left_margin=\"12\">"
           "<values><window_size>80 40</window_size><color>1 0 0 1</color></values>"
           "<text>first</text><text>In the \\81\\ff\\e0\\00\\ffArmory\\82,</text>"
           "</text_area>",
           &area))
      << m_log.Added();
  EXPECT_EQ(area->GetFontFamily(), "");
  EXPECT_EQ(area->GetFontStyle(), FontStyle_BoldItalic);
  EXPECT_EQ(area->GetFontSize(), 18u);
  EXPECT_EQ(area->GetHorizontalAlign(), TextArea::HorizontalAlign_Right);
  EXPECT_EQ(area->GetVerticalAlign(), TextArea::VerticalAlign_Center);
  EXPECT_EQ(area->GetLineSpacing(), -3);
  EXPECT_TRUE(area->GetVerticalAutoSize());
  EXPECT_TRUE(area->GetStroke());
  EXPECT_FALSE(area->GetWordWrap());
  EXPECT_EQ(area->GetLeftMargin(), 12);
  EXPECT_FLOAT_EQ(area->GetWindowSize().x, 80);
  EXPECT_FLOAT_EQ(area->GetColor().x, 1);
  EXPECT_FLOAT_EQ(area->GetColor().y, 0);
  std::string expected = "In the \x81\xff\xe0";
  expected += std::string(1, '\0') + "\xff" + "Armory\x82,";
  EXPECT_EQ(area->GetTextBytes(), Bytes(expected));
}

TEST_F(TextAreaXMLTest, BadValuesFailTheLoadNamingValueAndEntity) {
  struct Case {
    const char* attribute;
    const char* error;
  };
  const Case cases[] = {
      {"font_style=\"heavy\"", "Invalid style value 'heavy' for 'panel.label'."},
      {"font_style=\"Bold\"", "Invalid style value 'Bold' for 'panel.label'."},
      {"font_size=\"18px\"", "Invalid font size value '18px' for 'panel.label'."},
      {"font_size=\"-3\"", "Invalid font size value '-3' for 'panel.label'."},
      {"font_size=\"\"", "Invalid font size value '' for 'panel.label'."},
      {"horizontal_align=\"middle\"", "Invalid horizontal align value 'middle' for 'panel.label'."},
      {"vertical_align=\"centre\"", "Invalid vertical align value 'centre' for 'panel.label'."},
  };
  for (const Case& c : cases) {
    LogTail log;
    TextArea* area = nullptr;
    EXPECT_FALSE(Load(std::string("<text_area ") + c.attribute + "/>", &area)) << c.attribute;
    EXPECT_TRUE(log.Contains(c.error)) << log.Added();
    m_panel->RemoveChild(area);
    delete area;
  }
  // The text is emptied before anything is read, so a failed load shows nothing.
  TextArea* area = nullptr;
  ASSERT_TRUE(Load("<text_area font_size=\"18 \"><text>old</text></text_area>", &area));
  EXPECT_EQ(area->GetFontSize(), 18u);
  XML bad;
  ASSERT_TRUE(bad.Parse("<text_area font_style=\"heavy\"/>"));
  EXPECT_FALSE(area->LoadFromXML(bad.GetRoot(), m_scene->GetPackage()));
  EXPECT_TRUE(area->GetTextBytes().empty());
}

TEST_F(TextAreaXMLTest, DescriptionsCreateTextAreasByTypeName) {
  static const bool registered = [] {
    RegisterEngineEntityTypes();
    return true;
  }();
  (void)registered;
  Entity::ShutdownSubclasses();
  Entity::InitSubclasses();
  XML document;
  ASSERT_TRUE(
      document.Parse("<entity name=\"box\"><children><text_area name=\"label\" "
                     "font_size=\"20\"><text>hi\\21</text></text_area></children>"
                     "</entity>"));
  Entity box(m_scene);
  ASSERT_TRUE(box.LoadFromXML(document.GetRoot(), m_scene->GetPackage())) << m_log.Added();
  auto* area = dynamic_cast<TextArea*>(box.FindChild("label"));
  ASSERT_NE(area, nullptr);
  EXPECT_STREQ(area->GetClassName(), "text_area");
  EXPECT_STREQ(area->GetSuperclassName(), "entity");
  EXPECT_EQ(area->GetFontSize(), 20u);
  EXPECT_EQ(area->GetTextBytes(), Bytes("hi!"));
  Entity::ShutdownSubclasses();
}

}  // namespace
