// The widgets drawn from the looks that ship in the built base.pak alone (its
// atlas, fonts and shaders): each widget's parts are found in the pixels read
// back, nothing shows a bright fringe, and the input field places its caret
// and scrolls its text by the real layout.
//
// With PELLUX_SCREENSHOT set to a file name, the frame is also written there
// as a PNG, for looking at the widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "engine/entity/entity.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/entity/ui/scroll_bar.h"
#include "engine/entity/ui/scroll_view.h"
#include "engine/entity/ui/slider.h"
#include "engine/filesystem/package.h"
#include "engine/render/font.h"
#include "engine/render/scene.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/support/xml.h"
#include "pellux_config.h"
#include "tests/engine/entity/entity_fixtures.h"
#include "tests/engine/render/image_files.h"
#include "tests/engine/render/render_fixture.h"
#include "tests/support/install_check.h"

namespace {

constexpr int kWidth = 720, kHeight = 320;

// A loaded scene whose package is the shipped base.pak.
class LooksScene : public Scene {
 public:
  explicit LooksScene(Package* package) : m_base(package) {
    SetLoadState(LoadState_Loaded);
    root = new Entity(this);
  }
  ~LooksScene() override { delete root; }
  Package* GetPackage() override { return m_base; }
  void StartFrame() { BeginFrame(); }

  Entity* root;

 private:
  Package* m_base;
};

class ShippedLooksTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    PELLUX_SKIP_UNLESS_INSTALLED(std::filesystem::exists(PELLUX_BASE_PAK))
        << PELLUX_BASE_PAK << " is not built";
    std::filesystem::copy_file(PELLUX_BASE_PAK, m_install + "base.pak");
    TestApp().SetPackageKey(kPelluxPackageKey, kPelluxPackageKeyLength);
    entity_test::RegisterTestProcessTypes();
    m_base = new Package();
    ASSERT_TRUE(m_base->Open("base.pak"));
    TestApp().SetBasePackage(m_base);
    TestApp().SetWindowSize(kWidth, kHeight, 0);
    ASSERT_TRUE(FontInitialize(m_base));
    TextArea::SetDefaultFont("DejaVu Sans", 24);
    ASSERT_TRUE(AllocRenderTarget(&m_target, kWidth, kHeight, false));
    m_scene = new LooksScene(m_base);
  }

  void TearDown() override {
    if (m_scene) {
      delete m_scene;
      m_scene = nullptr;
      Sprite::ShutdownType();
      TextArea::ShutdownClass();
      FreeRenderTarget(&m_target);
      FontShutdown();
      TextArea::SetDefaultFont("Arial", 14);
    }
    if (m_base) {
      TestApp().SetBasePackage(nullptr);
      delete m_base;
      m_base = nullptr;
    }
    TestApp().SetPackageKey(nullptr, 0);
    RenderTest::TearDown();
  }

  template <class T>
  T* Add(const std::string& xml, const Vector3& position) {
    XML document;
    EXPECT_TRUE(document.Parse(xml.c_str())) << xml;
    Entity* entity = Entity::CreateSubclass(document.GetRoot()->name(), m_scene);
    T* widget = dynamic_cast<T*>(entity);
    EXPECT_NE(widget, nullptr) << xml;
    if (!widget || !widget->LoadFromXML(document.GetRoot(), nullptr)) {
      delete entity;
      return nullptr;
    }
    entity->SetPosition(position);
    m_scene->root->AddChild(widget);
    widget->Start();
    widget->UpdateTransforms();
    return widget;
  }

  void Draw() {
    m_scene->StartFrame();
    m_scene->PushRenderTarget(m_target, true);
    ClearTarget(m_target);
    m_scene->root->Update(0.0f);
    RenderEntityList(*m_scene->GetCurrentRenderList());
    m_scene->PopRenderTarget();
    if (const char* file = getenv("PELLUX_SCREENSHOT")) SaveScreenshot(file);
  }

  // From the target's top-left corner, as the 2D projection counts.
  Pixel At(int x, int y) { return ReadPixel(m_target, x, kHeight - 1 - y); }
  Pixel At(const Vector3& p) { return At(static_cast<int>(p.x), static_cast<int>(p.y)); }

  // The frame over an opaque dark backdrop, as a window would show it.
  void SaveScreenshot(const char* file) {
    PngImage image = SolidRGBA(kWidth, kHeight, 0, 0, 0);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        Pixel p = At(x, y);
        uint8_t* out = &image.pixels[(y * kWidth + x) * 4];
        const uint8_t backdrop[3] = {34, 40, 49};
        out[0] = static_cast<uint8_t>(p.r + backdrop[0] * (255 - p.a) / 255);
        out[1] = static_cast<uint8_t>(p.g + backdrop[1] * (255 - p.a) / 255);
        out[2] = static_cast<uint8_t>(p.b + backdrop[2] * (255 - p.a) / 255);
      }
    }
    std::string bytes = EncodePNG(image);
    FILE* out = fopen(file, "wb");
    ASSERT_NE(out, nullptr) << file;
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
  }

  // How many pixels of the rectangle are light (every channel above 180).
  int LightPixels(int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        Pixel p = At(x, y);
        if (p.r > 180 && p.g > 180 && p.b > 180) ++count;
      }
    return count;
  }

  static bool IsAccent(const Pixel& p) { return p.a > 240 && p.b > p.r + 60 && p.b > 120; }
  static bool IsDarkWell(const Pixel& p) { return p.a > 240 && p.r < 40 && p.g < 40 && p.b < 50; }
  static bool IsLight(const Pixel& p) { return p.a > 240 && p.r > 200 && p.g > 200 && p.b > 200; }

  // The world position of a widget's part plus an offset.
  static Vector3 Part(Entity* part, float dx, float dy) {
    Vector3 p = part->GetWorldMatrix(false).TransformPoint({0.0f, 0.0f, 0.0f});
    return {p.x + dx, p.y + dy, 0.0f};
  }

  Package* m_base = nullptr;
  LooksScene* m_scene = nullptr;
  RenderTarget m_target;
};

TEST_F(ShippedLooksTest, EveryWidgetDrawsItsParts) {
  Button* button = Add<Button>("<button name=\"play\" text=\"Play\"/>", {20, 20, 0});
  InputField* field = Add<InputField>("<input_field name=\"name\"/>", {160, 18, 0});
  Slider* slider = Add<Slider>("<slider name=\"volume\" percentage=\"true\"/>", {20, 100, 0});
  ScrollBar* bar = Add<ScrollBar>("<scroll_bar name=\"list\" bar_height=\"200\"/>", {690, 20, 0});
  ASSERT_TRUE(button && field && slider && bar);
  field->SetText(
      "Ann\xC3\xA9"
      "e");
  m_scene->SetFocus(field);
  slider->SetRange(0, 100, false);
  slider->SetValue(100);
  bar->SetMaxPosition(10, true);
  Draw();

  // Button: the accent image, a light label in its middle.
  EXPECT_TRUE(IsAccent(At(26, 50))) << At(26, 50);
  EXPECT_GT(LightPixels(50, 28, 110, 52), 30) << "the label";

  // Input field: its edge, the dark well, the text and the caret.
  Sprite* background = field->GetBackground();
  EXPECT_TRUE(IsDarkWell(At(Part(background, 150, 40)))) << At(Part(background, 150, 40));
  Pixel edge = At(Part(background, 1, 22));
  EXPECT_GT(edge.b, 110) << "the light edge " << edge;
  Vector3 text = Part(field->GetTextArea(), 0, 0);
  int textPixels = LightPixels(int(text.x), int(text.y), int(text.x) + 90, int(text.y) + 32);
  EXPECT_GT(textPixels, 60) << "the text";
  Vector4 caret = field->GetTextArea()->GetCaretRect(5);
  Vector3 caretAt = Part(field->GetTextArea(), caret.x + 2, caret.y + caret.w / 2);
  EXPECT_TRUE(IsLight(At(caretAt))) << "the caret " << At(caretAt);

  // Slider: a full value bar, the thumb at its right end, a "100%" label
  // on one line inside its box.
  Entity* root = slider->GetChildren()[0];
  Vector3 barLeft = Part(root->FindChild("value_bar"), 20, 5);
  EXPECT_TRUE(IsAccent(At(barLeft))) << At(barLeft);
  Vector3 barEnd = Part(root->FindChild("value_bar"), 560, 5);
  EXPECT_TRUE(IsAccent(At(barEnd))) << At(barEnd);
  Vector3 thumb = Part(root->FindChild("thumb"), 10, 10);
  EXPECT_TRUE(IsLight(At(thumb))) << "the thumb " << At(thumb);
  auto* label = static_cast<TextArea*>(root->FindChild("value_label"));
  const std::vector<unsigned char>& shown = label->GetTextBytes();
  EXPECT_EQ(std::string(shown.begin(), shown.end()), "100%");
  EXPECT_EQ(label->GetLines().size(), 1u) << "\"100%\" fits its box";
  EXPECT_LE(label->GetLayoutBounds().x, label->GetWindowSize().x);
  Vector3 labelAt = Part(label, 0, 0);
  EXPECT_GT(
      LightPixels(int(labelAt.x), int(labelAt.y) - 4, int(labelAt.x) + 64, int(labelAt.y) + 24), 30)
      << "the value label";

  // Scroll bar: the light arrows on the buttons, the accent thumb, the track.
  Entity* barRoot = bar->GetChildren()[0];
  EXPECT_TRUE(IsLight(At(Part(barRoot->FindChild("up_button"), 10, 12))));
  EXPECT_TRUE(IsLight(At(Part(barRoot->FindChild("down_button"), 10, 8))));
  EXPECT_TRUE(IsAccent(At(Part(barRoot->FindChild("thumb"), 10, 15))));
  EXPECT_TRUE(IsDarkWell(At(Part(barRoot->FindChild("track"), 10, 150))))
      << At(Part(barRoot->FindChild("track"), 10, 150));
}

// A toggle's two looks from "toggle_off": slot offset 0 an unlit slate
// button, 1 (on) the lit accent, so "on" is the one that stands out; "off"
// is not the input field's dark well either, or a switched-off row reads as
// an empty field to type in.
TEST_F(ShippedLooksTest, ATogglesOnLookIsLitAndItsOffLookUnlitButNoField) {
  const char* xml = "<button name=\"music\" base_slot=\"toggle_off\" size=\"300 60\"/>";
  Button* off = Add<Button>(xml, {20, 20, 0});
  Button* on = Add<Button>(xml, {20, 120, 0});
  ASSERT_TRUE(off && on);
  ASSERT_NE(Add<InputField>("<input_field name=\"name\"/>", {400, 20, 0}), nullptr);
  on->SetSlots(1, 1);
  Draw();
  const Pixel unlit = At(150, 50);
  const Pixel field = At(500, 40);
  EXPECT_TRUE(IsDarkWell(field)) << field;
  EXPECT_FALSE(IsAccent(unlit)) << unlit;
  EXPECT_FALSE(IsDarkWell(unlit)) << unlit;
  EXPECT_LT(unlit.r + unlit.g + unlit.b, 300) << unlit;
  EXPECT_GT(std::abs(unlit.r - field.r) + std::abs(unlit.g - field.g) + std::abs(unlit.b - field.b),
            45)
      << unlit << " against " << field;
  EXPECT_TRUE(IsAccent(At(150, 150))) << At(150, 150);
}

// Drawn over transparent black with premultiplied blending, a pixel can have
// no channel above its alpha; straight-alpha art breaks that at every soft
// edge (the bright fringe).
TEST_F(ShippedLooksTest, SoftEdgesShowNoBrightFringe) {
  ASSERT_NE(Add<Button>("<button name=\"play\"/>", {20, 20, 0}), nullptr);
  ASSERT_NE(Add<InputField>("<input_field name=\"name\"/>", {160, 18, 0}), nullptr);
  ASSERT_NE(Add<Slider>("<slider name=\"volume\"/>", {20, 100, 0}), nullptr);
  ASSERT_NE(Add<ScrollBar>("<scroll_bar name=\"list\" bar_height=\"200\"/>", {690, 20, 0}), nullptr);
  Draw();
  int soft = 0, fringes = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      Pixel p = At(x, y);
      if (p.a > 0 && p.a < 255) ++soft;
      if (p.r > p.a + 1 || p.g > p.a + 1 || p.b > p.a + 1) {
        if (++fringes <= 3) ADD_FAILURE() << "fringe at " << x << ", " << y << ": " << p;
      }
    }
  }
  EXPECT_GT(soft, 100) << "the looks have soft edges to check";
  EXPECT_EQ(fringes, 0);
}

// Ctrl+A lights the whole text and nothing else; the light goes with the
// selection.
TEST_F(ShippedLooksTest, ASelectedTextLiesUnderTheSelectionsLight) {
  InputField* field = Add<InputField>("<input_field name=\"name\"/>", {0, 0, 0});
  ASSERT_NE(field, nullptr);
  m_scene->SetFocus(field);
  field->OnKeyboardText("player@example.org");
  constexpr int32_t kControl = 0x11, kA = 0x41, kLeft = 0x25;
  field->OnKeyDown(kControl);
  field->OnKeyDown(kA);
  Draw();
  Sprite* light = field->GetSelectionSprite();
  ASSERT_NE(light, nullptr);
  ASSERT_TRUE(light->IsVisible());
  TextArea* text = field->GetTextArea();
  const Vector4 first = text->GetCaretRect(0);
  const Vector4 last = text->GetCaretRect(18);
  EXPECT_EQ(light->GetPosition().x, first.x);
  EXPECT_NEAR(light->GetPosition().x + light->GetSize().x, last.x, 0.01f);
  EXPECT_EQ(light->GetSize().y, first.w);
  field->OnKeyDown(kLeft);
  Draw();
  EXPECT_FALSE(light->IsVisible());
  // Selected, then the focus goes elsewhere: the selection goes with it.
  field->OnKeyDown(kA);
  Draw();
  ASSERT_TRUE(light->IsVisible());
  m_scene->SetFocus(nullptr);
  Draw();
  EXPECT_FALSE(light->IsVisible());
  EXPECT_FALSE(field->IsAllSelected());
}

TEST_F(ShippedLooksTest, TheCaretFollowsCharactersAndTheTextScrollsToKeepItInView) {
  InputField* field = Add<InputField>("<input_field name=\"name\"/>", {0, 0, 0});
  ASSERT_NE(field, nullptr);
  m_scene->SetFocus(field);
  TextArea* text = field->GetTextArea();
  ScrollView* clip = field->GetClipView();
  const float window = clip->GetWindowSize().x;

  // The caret stands after the second character, not at byte offset 4.
  field->OnKeyboardText("\xC3\xA9\xC3\xA9");
  Draw();
  Sprite* caret = field->GetCaretSprite();
  EXPECT_EQ(caret->GetPosition().x, text->GetCaretRect(2).x);
  EXPECT_GT(caret->GetPosition().x, text->GetCaretRect(1).x);
  EXPECT_EQ(caret->GetSize().x, 4.0f);
  EXPECT_GT(caret->GetSize().y, 20.0f);

  // Typing past the window scrolls so that the caret's right edge is in view.
  field->SetText("");
  for (int i = 0; i < 40; ++i) field->OnKeyboardText("m");
  Vector4 end = text->GetCaretRect(40);
  ASSERT_GT(end.x + end.z, window) << "the text must be wider than the window";
  EXPECT_FLOAT_EQ(clip->GetOffset().x, end.x + end.z - window);

  // Home brings the start back (the caret stands 1 unit left of the first
  // glyph's edge); End the end again.
  field->OnKeyDown(36);
  EXPECT_EQ(clip->GetOffset().x, std::max(0.0f, text->GetCaretRect(0).x));
  field->OnKeyDown(35);
  EXPECT_FLOAT_EQ(clip->GetOffset().x, end.x + end.z - window);

  // Deleting from the end never leaves the view scrolled past the text.
  for (int i = 0; i < 30; ++i) field->OnKeyDown(8);
  EXPECT_EQ(clip->GetOffset().x, 0.0f);

  // SetText does not scroll until the caret next moves.
  field->SetText(std::string(40, 'm').c_str());
  EXPECT_EQ(clip->GetOffset().x, 0.0f);
  field->OnKeyDown(39);
  EXPECT_FLOAT_EQ(clip->GetOffset().x, end.x + end.z - window);

  Draw();
  EXPECT_LE(caret->GetPosition().x - clip->GetOffset().x + caret->GetSize().x, window + 0.01f);
}

TEST_F(ShippedLooksTest, TheFamilyHasAFaceForEveryStyle) {
  bool found[4] = {};
  for (const auto& face : g_fontFaces) {
    if (face->family == "DejaVu Sans" && face->style >= 0 && face->style < 4)
      found[face->style] = true;
  }
  EXPECT_TRUE(found[FontStyle_Regular]);
  EXPECT_TRUE(found[FontStyle_Bold]);
  EXPECT_TRUE(found[FontStyle_Italic]) << "italic markup would draw upright";
  EXPECT_TRUE(found[FontStyle_BoldItalic]);
}

}  // namespace
