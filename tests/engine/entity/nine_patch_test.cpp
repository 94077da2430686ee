// Nine-patches on a real context: the nine pieces laid out and drawn at
// several sizes (read back at corners, edges and centre), the slot size
// checks, the "size" channel, hit tests and the description attributes.
#include "engine/entity/ui/nine_patch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/sprite.h"
#include "engine/support/xml.h"
#include "tests/engine/render/sprite_fixture.h"

namespace {

using sprite_test::kTransparent;
using sprite_test::PaintedSlot;
using sprite_test::PixelNear;

// One colour per piece, so a pixel tells which piece covers it.
const Pixel kUpperLeft{255, 0, 0, 255}, kTop{0, 0, 255, 255}, kUpperRight{255, 255, 0, 255},
    kLeft{0, 255, 0, 255}, kBody{255, 255, 255, 255}, kRight{0, 255, 255, 255},
    kLowerLeft{255, 0, 255, 255}, kBottom{128, 0, 0, 255}, kLowerRight{0, 128, 0, 255};

std::vector<uint8_t> Bytes(const Pixel& p) { return {p.r, p.g, p.b, p.a}; }

// A 64 x 64 nine-patch image: 16-unit corners and borders around a 32 x 32
// body, each piece in its own colour.
std::vector<PaintedSlot> PanelSlots(const std::string& prefix) {
  auto slot = [&prefix](const char* suffix, int x, int y, int w, int h, const Pixel& color) {
    return PaintedSlot{prefix + suffix, x, y, w, h, Bytes(color)};
  };
  return {
      slot("_corner_ul", 0, 0, 16, 16, kUpperLeft),
      slot("_border_top", 16, 0, 32, 16, kTop),
      slot("_corner_ur", 48, 0, 16, 16, kUpperRight),
      slot("_border_left", 0, 16, 16, 32, kLeft),
      slot("_body", 16, 16, 32, 32, kBody),
      slot("_border_right", 48, 16, 16, 32, kRight),
      slot("_corner_ll", 0, 48, 16, 16, kLowerLeft),
      slot("_border_bottom", 16, 48, 32, 16, kBottom),
      slot("_corner_lr", 48, 48, 16, 16, kLowerRight),
  };
}

class NinePatchTest : public sprite_test::SpriteDrawTest {
 protected:
  void SetUp() override {
    SpriteDrawTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteAtlas("panel", 64, 64, PanelSlots("frame"));
  }

  // The panel atlas under another name with one slot's pixel size changed.
  void WriteAlteredPanel(const std::string& name, const std::string& suffix, float pixelWidth,
                         float pixelHeight) {
    std::vector<PaintedSlot> slots = PanelSlots("frame");
    for (PaintedSlot& slot : slots) {
      if (slot.name == "frame" + suffix) {
        slot.pixelWidth = pixelWidth;
        slot.pixelHeight = pixelHeight;
      }
    }
    WriteAtlas(name, 64, 64, slots);
  }

  // Where each piece must show for the panel at `origin` with inner size
  // (f, g), and that nothing shows beyond the panel.
  void ExpectLayout(const Vector3& origin, float f, float g) {
    int x0 = int(origin.x), y0 = int(origin.y);
    int right = x0 + 16 + int(f), bottom = y0 + 16 + int(g);
    struct Probe {
      int x, y;
      Pixel color;
      bool present;
    };
    const Probe probes[] = {
        {x0 + 8, y0 + 8, kUpperLeft, true},
        {right + 8, y0 + 8, kUpperRight, true},
        {x0 + 8, bottom + 8, kLowerLeft, true},
        {right + 8, bottom + 8, kLowerRight, true},
        {x0 + 16 + int(f / 2), y0 + 8, kTop, f > 4},
        {x0 + 16 + int(f / 2), bottom + 8, kBottom, f > 4},
        {x0 + 8, y0 + 16 + int(g / 2), kLeft, g > 4},
        {right + 8, y0 + 16 + int(g / 2), kRight, g > 4},
        {x0 + 16 + int(f / 2), y0 + 16 + int(g / 2), kBody, f > 4 && g > 4},
        // Corners cover the ends of the borders, borders the rim of the body.
        {x0 + 15, y0 + 8, kUpperLeft, true},
        {right + 8, bottom, kLowerRight, true},
        {x0 + 17, y0 + 15, kTop, f > 4},
        {x0 + 15, y0 + 17, kLeft, g > 4},
        {right, y0 + 17, kRight, g > 4},
    };
    for (const Probe& p : probes) {
      if (!p.present) continue;
      EXPECT_TRUE(PixelNear(At(p.x, p.y), p.color)) << "at " << p.x << ", " << p.y;
    }
    EXPECT_EQ(At(right + 17, y0 + 8), kTransparent);
    EXPECT_EQ(At(x0 + 8, bottom + 17), kTransparent);
    EXPECT_EQ(At(x0 - 1, y0 + 8), kTransparent);
  }
};

TEST_F(NinePatchTest, PiecesAreChildrenInDrawingOrderAndEmptyUntilImagesAreSet) {
  NinePatch* panel = Add<NinePatch>("panel");
  const std::vector<Entity*>& children = panel->GetChildren();
  const std::vector<Entity*> expected = {
      panel->GetBody(),
      panel->GetBorder(NinePatch::Border_Left),
      panel->GetBorder(NinePatch::Border_Bottom),
      panel->GetBorder(NinePatch::Border_Right),
      panel->GetBorder(NinePatch::Border_Top),
      panel->GetCorner(NinePatch::Corner_UpperLeft),
      panel->GetCorner(NinePatch::Corner_LowerLeft),
      panel->GetCorner(NinePatch::Corner_LowerRight),
      panel->GetCorner(NinePatch::Corner_UpperRight),
  };
  EXPECT_EQ(children, expected);
  for (Entity* child : children) {
    auto* sprite = static_cast<Sprite*>(child);
    EXPECT_STREQ(sprite->GetClassName(), "sprite");
    EXPECT_EQ(sprite->GetFlags(), Sprite::kDefaultFlags);
    EXPECT_EQ(sprite->GetVisual().atlas, nullptr);
    EXPECT_FLOAT_EQ(sprite->GetSize().x, 0.0f);
  }
  EXPECT_FLOAT_EQ(panel->GetSize().x, 0.0f);
  Draw();
  EXPECT_EQ(At(8, 8), kTransparent);
}

TEST_F(NinePatchTest, SlicesKeepCornersAndStretchBordersAndBodyAtEverySize) {
  const Vector3 origin{4.0f, 6.0f, 0.0f};
  NinePatch* panel = Add<NinePatch>("panel", origin);
  ASSERT_TRUE(panel->SetImages(nullptr, "panel", "frame")) << m_log.Added();
  struct Case {
    float width, height;  // asked for; 0 keeps the natural size
    float f, g;           // inner size that results
  };
  const Case cases[] = {
      {0, 0, 32, 32},     // natural: corners plus the body's slot
      {100, 80, 68, 48},  // stretched both ways
      {120, 40, 88, 8},   // wide and flat
      {10, 10, 0, 0},     // below the corners: never smaller than they are
      {20, 90, 0, 58},
  };
  for (const Case& c : cases) {
    if (c.width > 0) panel->SetSize(c.width, c.height);
    SCOPED_TRACE(testing::Message() << "size " << c.width << " x " << c.height);
    EXPECT_FLOAT_EQ(panel->GetSize().x, 32 + c.f);
    EXPECT_FLOAT_EQ(panel->GetSize().y, 32 + c.g);
    Sprite* body = panel->GetBody();
    EXPECT_FLOAT_EQ(body->GetSize().x, c.f + 4);
    EXPECT_FLOAT_EQ(body->GetSize().y, c.g + 4);
    EXPECT_FLOAT_EQ(body->GetPosition().x, 14.0f);
    EXPECT_FLOAT_EQ(panel->GetBorder(NinePatch::Border_Top)->GetSize().x, c.f + 4);
    EXPECT_FLOAT_EQ(panel->GetBorder(NinePatch::Border_Bottom)->GetSize().x, c.f + 4);
    EXPECT_FLOAT_EQ(panel->GetBorder(NinePatch::Border_Left)->GetSize().y, c.g + 4);
    EXPECT_FLOAT_EQ(panel->GetBorder(NinePatch::Border_Right)->GetSize().y, c.g + 4);
    EXPECT_FLOAT_EQ(panel->GetBorder(NinePatch::Border_Right)->GetPosition().y, 14.0f);
    EXPECT_FLOAT_EQ(panel->GetCorner(NinePatch::Corner_LowerRight)->GetPosition().x, 16 + c.f);
    EXPECT_FLOAT_EQ(panel->GetCorner(NinePatch::Corner_LowerRight)->GetPosition().y, 16 + c.g);
    Draw();
    ExpectLayout(origin, c.f, c.g);
  }
}

TEST_F(NinePatchTest, SizeChannelLaysThePanelOut) {
  NinePatch* panel = Add<NinePatch>("panel");
  ASSERT_TRUE(panel->SetImages(nullptr, "panel", "frame"));
  AnimationChannel size = panel->FindChannel("size");
  ASSERT_TRUE(size.IsValid());
  EXPECT_EQ(size.type, ChannelType_Vector2);
  EXPECT_TRUE(size.viaEntity);
  ASSERT_NE(size.SetFromString("100 80", true), nullptr);
  EXPECT_FLOAT_EQ(panel->GetSize().x, 100.0f);
  EXPECT_FLOAT_EQ(panel->GetBody()->GetSize().y, 52.0f);
  // Below the corners the stored size is raised to theirs.
  ASSERT_NE(size.SetFromString("5 5", true), nullptr);
  EXPECT_FLOAT_EQ(panel->GetSize().x, 32.0f);
  AnimationChannel position = panel->FindChannel("position2d");
  EXPECT_EQ(position.type, ChannelType_Vector2);
  EXPECT_FALSE(position.viaEntity);
  ASSERT_NE(size.SetFromString("100 80", true), nullptr);
  Draw();
  ExpectLayout({}, 68, 48);
}

TEST_F(NinePatchTest, SlotSizesMustFitTogether) {
  WriteAlteredPanel("bad_left", "_corner_ll", 20, 16);
  WriteAlteredPanel("bad_right", "_border_right", 18, 32);
  WriteAlteredPanel("bad_top", "_corner_ur", 16, 12);
  // The upper corners and the top border agree; the lower-left corner is
  // taller than the bottom border.
  WriteAlteredPanel("bad_bottom", "_corner_ll", 16, 20);
  struct Case {
    const char* atlas;
    const char* error;
  };
  const Case cases[] = {
      {"bad_left", "Inconsistent left border width: UL 16, LL 20, L 16"},
      {"bad_right", "Inconsistent right border width: LR 16, UR 16, R 18"},
      {"bad_top", "Inconsistent top border height: UL 16, UR 12, T 16"},
      {"bad_bottom", "Inconsistent bottom border height: LL 20, LR 16, B 16"},
      {"missing", "Cannot find page 0 for atlas 'test.pak/missing'."},
  };
  for (const Case& c : cases) {
    NinePatch* panel = Add<NinePatch>("panel");
    LogTail log;
    EXPECT_FALSE(panel->SetImages(nullptr, c.atlas, "frame")) << c.atlas;
    EXPECT_TRUE(log.Contains(c.error)) << log.Added();
    EXPECT_FLOAT_EQ(panel->GetSize().x, 0.0f);
    Discard(panel);
  }
  NinePatch* panel = Add<NinePatch>("panel");
  LogTail log;
  EXPECT_FALSE(panel->SetImages(nullptr, "panel", "other"));
  EXPECT_TRUE(log.Contains("Cannot find base slot 'other_corner_ul' in atlas 'test.pak/panel'"))
      << log.Added();
}

TEST_F(NinePatchTest, HitTestCoversThePanelRectangle) {
  NinePatch* panel = Add<NinePatch>("panel", {10.0f, 20.0f, 0.0f});
  ASSERT_TRUE(panel->SetImages(nullptr, "panel", "frame"));
  panel->SetSize(100, 50);
  panel->SetScale({0.5f, 2.0f, 1.0f});
  panel->UpdateTransforms();
  struct Case {
    float x, y;
    bool hit;
  };
  // 100 x 50 units at half width and double height: 10..60 by 20..120.
  const Case cases[] = {{11, 21, true}, {59, 119, true},  {61, 50, false},
                        {9, 50, false}, {30, 121, false}, {30, 19, false}};
  for (const Case& c : cases) {
    int out = 3;
    EXPECT_EQ(panel->HitTest({c.x, c.y, 0.0f}, {0.0f, 0.0f, -1.0f}, &out), c.hit)
        << c.x << ", " << c.y;
    EXPECT_EQ(out, 0);
  }
  EXPECT_TRUE(panel->HitTest({30.0f, 60.0f, 0.0f}, {}, nullptr));
}

TEST_F(NinePatchTest, DescriptionSetsImagesBeforeItsValues) {
  struct Case {
    const char* xml;
    bool loads;
    float width;
    const char* error;
  };
  const Case cases[] = {
      {"<nine_patch name=\"panel\" atlas=\"panel\" prefix=\"frame\">"
       "<values><size>100 80</size></values></nine_patch>",
       true, 100, nullptr},
      {"<nine_patch name=\"panel\" pack=\"test.pak\" atlas=\"panel\" prefix=\"frame\"/>", true, 64,
       nullptr},
      // Without both, the images wait for SetImages.
      {"<nine_patch name=\"panel\" atlas=\"panel\"/>", true, 0, nullptr},
      {"<nine_patch name=\"panel\" pack=\"nope.pak\" atlas=\"panel\" prefix=\"frame\"/>", false, 0,
       "Cannot open package 'nope.pak' for nine-patch"},
      {"<nine_patch name=\"panel\" atlas=\"panel\" prefix=\"nope\"/>", false, 0,
       "Cannot find base slot 'nope_corner_ul'"},
  };
  for (const Case& c : cases) {
    XML xml;
    ASSERT_TRUE(xml.Parse(c.xml));
    NinePatch* panel = new NinePatch(GetScene());
    LogTail log;
    EXPECT_EQ(panel->LoadFromXML(xml.GetRoot(), GetScene()->GetPackage()), c.loads) << c.xml << "\n"
                                                                                    << log.Added();
    if (c.loads) {
      EXPECT_EQ(panel->GetName(), "panel");
      EXPECT_FLOAT_EQ(panel->GetSize().x, c.width) << c.xml;
    } else {
      EXPECT_TRUE(log.Contains(c.error)) << log.Added();
    }
    delete panel;
  }
}

}  // namespace
