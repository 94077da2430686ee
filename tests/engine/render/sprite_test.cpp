// Sprites on a real context: atlas slots drawn and read back (tints and
// colour transforms premultiplied, sub-rectangles, mirroring, normal maps),
// slot switching with the size and pivot flags, the atlas references that
// visuals hold, hit tests against the alpha mask, the channels, the script
// methods and the description attributes.
#include "engine/render/sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/support/lua_host.h"
#include "engine/support/xml.h"
#include "tests/engine/render/sprite_fixture.h"
#include "tests/engine/support/lua_test_helpers.h"

namespace {

using sprite_test::kTransparent;
using sprite_test::PixelNear;

// Four bytes per colour, red, green, blue, alpha, already premultiplied: half-covered white is 128
// in all four. WriteAtlas copies each vector whole onto a 4-byte pixel, so another length would
// spill into the next pixel or leave old bytes. kClear is not empty, so as a `right` colour it
// paints a transparent half, while an empty vector means no right half at all.
const std::vector<uint8_t> kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kClear{0, 0, 0, 0}, kHalfWhite{128, 128, 128, 128},
    kFlatNormal{128, 128, 255, 255}, kAwayNormal{255, 255, 128, 255};

// Slot indices of the sheet.
enum : int32_t { kRedSlot, kGreenSlot, kBlueSlot, kSplitSlot, kHolesSlot, kHalfSlot };

// A sprite whose description pivot a test can set without a description.
class PivotSprite : public Sprite {
 public:
  using Sprite::Sprite;
  // Only stores the value. Size and pivot are worked out when a slot is selected, so a test calls
  // this before SetVisual or ChangeSlot.
  void SetLoadedPivot(const Vector3& pivot) { m_loadedPivot = pivot; }
};

// Every test gets the same ten-slot sheet. A slot's index is its position in the table below, so
// the entries past the named enum values are flat_nm 6, away_nm 7, wide 8 and small 9. Inserting
// or moving an entry shifts these numbers, which several tests use as literals.
class SpriteTest : public sprite_test::SpriteDrawTest {
 protected:
  // Runs after the base has the context, shaders and render target ready, and adds the sheet to
  // the same package before a test creates its scene.
  void SetUp() override {
    SpriteDrawTest::SetUp();
    // A skip or a fatal failure in the base SetUp only leaves that function, so it has to be
    // checked again here before more is written.
    if (IsSkipped() || HasFatalFailure()) return;
    // 8 x 16 slots side by side; "wide" and "small" reuse the red pixels
    // with pixel sizes (and a pivot) of their own.
    WriteAtlas("sheet", 64, 16,
               {
                   {"red", 0, 0, 8, 16, kRed},
                   {"green", 8, 0, 8, 16, kGreen},
                   {"blue", 16, 0, 8, 16, kBlue},
                   {"split", 24, 0, 8, 16, kRed, kGreen},
                   {"holes", 32, 0, 8, 16, kWhite, kClear},
                   {"half", 40, 0, 8, 16, kHalfWhite},
                   {"flat_nm", 48, 0, 8, 16, kFlatNormal},
                   {"away_nm", 56, 0, 8, 16, kAwayNormal},
                   {"wide", 0, 0, 8, 16, kRed, {}, "0.5 1", 64, 16},
                   {"small", 0, 0, 8, 16, kRed, {}, nullptr, 20, 10},
               });
  }

  // `slot` counts from the base slot: "blue" with slot 1 selects index 2 + 1 = 3. The null package
  // makes the sprite look in its scene's package. A failed SetVisual is reported but the sprite is
  // still returned, because a function with a return value cannot use ASSERT.
  Sprite* AddSprite(const char* name, const Vector3& position, const char* baseSlot,
                    unsigned slot = 0) {
    Sprite* sprite = Add<Sprite>(name, position);
    EXPECT_TRUE(sprite->SetVisual(nullptr, "sheet", baseSlot, slot)) << m_log.Added();
    return sprite;
  }

  // Returns a counted reference of the caller's own, to be given back with Release. The count is 1
  // when no visual uses the atlas yet.
  Atlas* Sheet() {
    Atlas* atlas = Atlas::Get(GetScene()->GetPackage(), "sheet");
    EXPECT_NE(atlas, nullptr);
    return atlas;
  }
};

// ---- Drawing -----------------------------------------------------------------------

TEST_F(SpriteTest, DrawsTheSelectedSlotWhereItStands) {
  // The base is index 0, so slots 0, 1 and 2 are the red, green and blue entries. The list ends
  // with 0 again to show that going back works as well as going forward.
  Sprite* sprite = AddSprite("icon", {10.0f, 20.0f, 0.0f}, "red");
  const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  for (auto [slot, expected] :
       std::vector<std::pair<unsigned, Pixel>>{{0, red}, {1, green}, {2, blue}, {0, red}}) {
    ASSERT_TRUE(sprite->ChangeSlot(slot));
    Draw();
    // The two samples are the first and last pixel covered: 10 + 8 - 1 = 17 and 20 + 16 - 1 = 35.
    // A quad that is off by one pixel or too small misses one of them.
    EXPECT_TRUE(PixelNear(At(10, 20), expected)) << "slot " << slot;
    EXPECT_TRUE(PixelNear(At(17, 35), expected)) << "slot " << slot;
    // 8 x 16 from the slot, nothing beside it.
    EXPECT_EQ(At(9, 28), kTransparent);
    // 18 = 10 + 8 is the first column past the right edge, and 36 = 20 + 16 in the next check is
    // the first row below the sprite.
    EXPECT_EQ(At(18, 28), kTransparent);
    EXPECT_EQ(At(14, 36), kTransparent);
  }
}

// The tint's alpha scales all four channels, while its colour scales only its own channel. Red at
// alpha 0.5 gives 255 * 0.5 = 128 in both red and alpha; green tinted 0.5 in green keeps alpha
// 255.
TEST_F(SpriteTest, TintReachesBlendingPremultiplied) {
  struct Case {
    const char* slot;
    Vector4 color;
    Pixel expected;
  };
  const Case cases[] = {
      {"red", {1.0f, 1.0f, 1.0f, 0.5f}, {128, 0, 0, 128}},
      {"green", {1.0f, 0.5f, 1.0f, 1.0f}, {0, 128, 0, 255}},
      // The texels are premultiplied already: half-transparent white.
      {"half", {0.0f, 0.0f, 1.0f, 1.0f}, {0, 0, 128, 128}},
      {"half", {1.0f, 1.0f, 1.0f, 0.5f}, {64, 64, 64, 64}},
  };
  for (const Case& c : cases) {
    // Each case gets a sprite of its own at the same place, and it is discarded after the draw; a
    // leftover would be blended under the next case's result.
    Sprite* sprite = AddSprite("icon", {20.0f, 20.0f, 0.0f}, c.slot);
    sprite->SetColor(c.color);
    Draw();
    EXPECT_TRUE(PixelNear(At(24, 28), c.expected)) << c.slot;
    Discard(sprite);
  }
}

// Three sprites share one frame, at x 0, 20 and 40. Having a size is not enough to draw: it takes
// a visual or the solid colour flag, and an alpha of 0 leaves nothing even with a visual.
TEST_F(SpriteTest, WithoutVisualOnlySolidColourDraws) {
  Sprite* plain = Add<Sprite>("plain", {0.0f, 0.0f, 0.0f});
  plain->SetSize({10.0f, 10.0f});
  Sprite* solid = Add<Sprite>("solid", {20.0f, 0.0f, 0.0f});
  solid->SetSize({10.0f, 10.0f});
  solid->SetFlag(Sprite::Flag_UseSolidColor, true);
  solid->SetColor({1.0f, 0.0f, 0.0f, 0.5f});
  Sprite* invisible = AddSprite("invisible", {40.0f, 0.0f, 0.0f}, "red");
  invisible->SetColor({1.0f, 1.0f, 1.0f, 0.0f});
  Draw();
  EXPECT_EQ(At(5, 5), kTransparent);
  EXPECT_TRUE(PixelNear(At(25, 5), {128, 0, 0, 128}));
  // The solid quad covers 20..30 by 0..10, so (29, 9) is its last pixel and x 30 in the next check
  // is already outside.
  EXPECT_TRUE(PixelNear(At(29, 9), {128, 0, 0, 128}));
  EXPECT_EQ(At(30, 5), kTransparent);
  EXPECT_EQ(At(44, 5), kTransparent);
}

TEST_F(SpriteTest, ColourTransformRecoloursTheTexels) {
  struct Case {
    const char* slot;
    float saturation, brightness, contrast;
    Pixel expected;
  };
  // Worked values: red's luminance is 0.212671 * 255 = 54; brightness 0.25 adds 64 to each channel
  // and red stops at 255; for the half-covered texel, -0.25 * 0.5 * 255 = -32 takes 128 down to 96
  // while alpha stays 128.
  const Case cases[] = {
      // Grey by luminance.
      {"red", -1.0f, 0.0f, 0.0f, {54, 54, 54, 255}},
      {"green", -1.0f, 0.0f, 0.0f, {182, 182, 182, 255}},
      {"blue", -1.0f, 0.0f, 0.0f, {18, 18, 18, 255}},
      {"red", 0.0f, 0.25f, 0.0f, {255, 64, 64, 255}},
      // No contrast at all: mid grey.
      {"blue", 0.0f, 0.0f, -1.0f, {128, 128, 128, 255}},
      // The shift is weighted by coverage, so the colour stays premultiplied.
      {"half", 0.0f, -0.25f, 0.0f, {96, 96, 96, 128}},
  };
  for (const Case& c : cases) {
    Sprite* sprite = AddSprite("icon", {0.0f, 0.0f, 0.0f}, c.slot);
    sprite->SetColorTransform(c.saturation, c.brightness, c.contrast);
    Draw();
    // The tolerance is 2 rather than the default 1, since the texel passes through a matrix and a
    // shift before it is rounded to a byte.
    EXPECT_TRUE(PixelNear(At(4, 8), c.expected, 2))
        << c.slot << " s " << c.saturation << " b " << c.brightness << " c " << c.contrast;
    Discard(sprite);
  }
}

// Plain sprites of a run are drawn together; the run still paints in list
// order, around a sprite that needs its own draw and around an entity whose
// Render draws a sprite of its own.
class OwnSpriteEntity : public Entity {
 public:
  // Takes ownership of `own`, which is never added to the tree. Without a parent, its position is
  // used directly as scene coordinates.
  OwnSpriteEntity(SceneServices* scene, Sprite* own) : Entity(scene), m_own(own) {}
  ~OwnSpriteEntity() override { delete m_own; }
  // The own sprite is moved along but left out of the render list.
  void Update(float seconds) override {
    Entity::Update(seconds);
    // The update brings the own sprite's matrix up to date and queues it behind this entity. The
    // order matters: the pop below removes the last entry, which has to be the own sprite and not
    // this entity.
    m_own->Update(seconds);
    GetScene()->GetCurrentRenderList()->pop_back();
  }
  // Reached from the middle of the render pass. The plain sprites listed earlier have to be
  // painted by then, or they would end up on top of this one.
  void Render() override { m_own->Render(); }

 private:
  Sprite* m_own;
};

TEST_F(SpriteTest, ARunOfSpritesPaintsInListOrder) {
  // Red, then a greyed green over its right part, then blue over the grey's
  // right part: three draws must keep their order.
  AddSprite("red", {0.0f, 0.0f, 0.0f}, "red");
  // The three quads overlap by half: red 0..8, grey 4..12, blue 8..16. The colour transform gives
  // the middle one a draw of its own, which splits the run of plain sprites.
  Sprite* grey = AddSprite("grey", {4.0f, 0.0f, 0.0f}, "green");
  grey->SetColorTransform(-1.0f, 0.0f, 0.0f);
  AddSprite("blue", {8.0f, 0.0f, 0.0f}, "blue");
  // Another class between two plain sprites: green under it, red over it.
  AddSprite("green", {20.0f, 0.0f, 0.0f}, "green");
  // Has no parent and is not added to the root; the OwnSpriteEntity created below becomes its
  // owner and deletes it.
  Sprite* own = new Sprite(GetScene());
  ASSERT_TRUE(own->SetVisual(nullptr, "sheet", "blue", 0));
  own->SetPosition({24.0f, 0.0f, 0.0f});
  GetScene()->root->AddChild(new OwnSpriteEntity(GetScene(), own));
  AddSprite("red_over", {28.0f, 0.0f, 0.0f}, "red");
  Draw();
  const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255},
      grey182{182, 182, 182, 255};
  // Each group is sampled once before and once inside each overlap. At x 6 grey must hide red, at
  // 10 blue must hide grey, at 26 blue must hide green and at 30 red must hide blue. If the plain
  // sprites were gathered into a single draw, at least one of these would show the wrong colour.
  EXPECT_TRUE(PixelNear(At(2, 8), red));
  EXPECT_TRUE(PixelNear(At(6, 8), grey182, 2));
  EXPECT_TRUE(PixelNear(At(10, 8), blue));
  EXPECT_TRUE(PixelNear(At(22, 8), green));
  EXPECT_TRUE(PixelNear(At(26, 8), blue));
  EXPECT_TRUE(PixelNear(At(30, 8), red));
}

TEST_F(SpriteTest, FullDesaturationIsOneLuminanceRowThreeTimes) {
  // With three equal rows, each output channel is the same weighted sum of the input, which is
  // what makes the result grey. The weights add up to 1, so white stays white and no shift is
  // needed.
  Sprite::ColorTransform grey = Sprite::ComputeColorTransform(-1.0f, 0.0f, 0.0f);
  for (const auto& row : grey.rows) {
    EXPECT_FLOAT_EQ(row[0], 0.212671f);
    EXPECT_FLOAT_EQ(row[1], 0.71516f);
    EXPECT_FLOAT_EQ(row[2], 0.072169f);
  }
  EXPECT_FLOAT_EQ(grey.translation, 0.0f);
  Sprite::ColorTransform none = Sprite::ComputeColorTransform(0.0f, 0.0f, 0.0f);
  // With all three settings at 0 the rows have to be the identity, so an untouched sprite keeps
  // its texel colours.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(none.rows[i][j], i == j ? 1.0f : 0.0f);
  }
}

TEST_F(SpriteTest, SubrectCropsQuadAndSlotAlike) {
  const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255};
  Sprite* sprite = AddSprite("icon", {40.0f, 40.0f, 0.0f}, "split");
  // The values are left, top, right and bottom as fractions of the sprite. Here the 8-pixel quad
  // 40..48 shrinks to 40..44 and shows the red half only.
  sprite->SetSubrect({0.0f, 0.0f, 0.5f, 1.0f});
  Draw();
  EXPECT_TRUE(PixelNear(At(41, 48), red));
  EXPECT_EQ(At(46, 48), kTransparent);
  // The remaining half stays where it was, at 44..48, and shows green. If only the texture were
  // cropped, green would be stretched over the whole quad and appear at x 41 too.
  sprite->SetSubrect({0.5f, 0.0f, 1.0f, 1.0f});
  Draw();
  EXPECT_EQ(At(41, 48), kTransparent);
  EXPECT_TRUE(PixelNear(At(46, 48), green));
  // The same on the other axis: rows 40..48 disappear and 48..56 stay, so y counts from the top in
  // both the quad and the slot.
  sprite->SetSubrect({0.0f, 0.5f, 1.0f, 1.0f});
  Draw();
  EXPECT_EQ(At(41, 44), kTransparent);
  EXPECT_TRUE(PixelNear(At(41, 52), red));
}

TEST_F(SpriteTest, FlipMirrorsSpriteAndChildrenAroundThePivot) {
  const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  // "split" has no pivot of its own, so the sprite's pivot is its top-left corner and the mirror
  // line of the flip is x = 60.
  Sprite* sprite = AddSprite("icon", {60.0f, 40.0f, 0.0f}, "split");
  Sprite* child = new Sprite(GetScene());
  child->SetName("child");
  // Relative to the parent: the child covers 80..88 in the target before the flip.
  child->SetPosition({20.0f, 0.0f, 0.0f});
  sprite->AddChild(child);
  ASSERT_TRUE(child->SetVisual(nullptr, "sheet", "blue", 0));
  Draw();
  EXPECT_TRUE(PixelNear(At(61, 48), red));
  EXPECT_TRUE(PixelNear(At(66, 48), green));
  EXPECT_TRUE(PixelNear(At(84, 48), blue));

  // Mirrored about x = 60, the parent's 60..68 becomes 52..60 with red now on the right, and the
  // child's 80..88 becomes 32..40. That is why the child is expected at 36 and nothing is left at
  // 84.
  sprite->SetFlip({-1.0f, 1.0f});
  Draw();
  EXPECT_TRUE(PixelNear(At(58, 48), red));
  EXPECT_TRUE(PixelNear(At(53, 48), green));
  EXPECT_EQ(At(61, 48), kTransparent);
  EXPECT_TRUE(PixelNear(At(36, 48), blue));
  EXPECT_EQ(At(84, 48), kTransparent);
}

TEST_F(SpriteTest, NormalMapShadesAgainstAFlatSurface) {
  Sprite* flat = AddSprite("flat", {0.0f, 0.0f, 0.0f}, "red");
  Atlas* sheet = Sheet();
  ASSERT_TRUE(flat->SetVisualNM(sheet, "flat_nm"));
  Sprite* away = AddSprite("away", {20.0f, 0.0f, 0.0f}, "green");
  ASSERT_TRUE(away->SetVisualNM(sheet, "away_nm"));
  // Each normal map visual holds a reference of its own, so the test can drop the one from Sheet
  // before drawing.
  sheet->Release();
  Draw();
  // A flat normal map must leave the colour as it would be without one. In the second check the
  // light is gone but alpha stays 255, so shading touches the colour only.
  EXPECT_TRUE(PixelNear(At(4, 8), {255, 0, 0, 255}, 3));
  // Facing away from the light.
  EXPECT_TRUE(PixelNear(At(24, 8), {0, 0, 0, 255}, 3));
}

// ---- Transforms ------------------------------------------------------------------

TEST_F(SpriteTest, LocalTransformTurnsAndMirrorsAroundThePivotLeavingSizeOut) {
  Sprite* sprite = Add<Sprite>("icon", {100.0f, 50.0f, 5.0f});
  sprite->SetSize({30.0f, 30.0f});
  // The two angles add up, 60 + 30 = 90 degrees, and both go in through their channels as text.
  ASSERT_TRUE(sprite->FindChannel("rotation").SetFromString("60", true));
  ASSERT_TRUE(sprite->FindChannel("rotation_offset").SetFromString("30", true));
  sprite->SetFlip({-1.0f, 1.0f});
  sprite->SetScale({2.0f, 1.0f, 1.0f});
  sprite->SetPivot({4.0f, 8.0f, 9.0f});
  // Neither the size of 30 nor the z of position (5) and pivot (9) shows up in the expected
  // points: the pivot at local z 0 lands on z 0. For the second case, (5 - 4) * 2 * -1 = -2 along
  // x, which the quarter turn makes -2 along y, so 50 becomes 48.
  const Matrix3x4& m = sprite->GetLocalMatrix(true);
  struct Case {
    Vector3 local, parent;
  };
  // 90 degrees: +x turns toward +y; the mirrored, doubled x axis points to -y.
  const Case cases[] = {
      {{4.0f, 8.0f, 0.0f}, {100.0f, 50.0f, 0.0f}},
      {{5.0f, 8.0f, 0.0f}, {100.0f, 48.0f, 0.0f}},
      {{4.0f, 9.0f, 0.0f}, {99.0f, 50.0f, 0.0f}},
      {{4.0f, 8.0f, 3.0f}, {100.0f, 50.0f, 3.0f}},
  };
  for (const Case& c : cases) {
    Vector3 p = m.TransformPoint(c.local);
    EXPECT_NEAR(p.x, c.parent.x, 1e-4f);
    EXPECT_NEAR(p.y, c.parent.y, 1e-4f);
    EXPECT_NEAR(p.z, c.parent.z, 1e-4f);
  }
}

// A backdrop under a layer root that carries the logical space (offset and
// scale to window pixels): in a window of any shape it grows about its
// centre, its shape kept, until it reaches every edge; in the 16:9 window it
// was made for it stays as described. Moved out of the window (a popup
// sliding off) it keeps its distance.
TEST_F(SpriteTest, ACoveringSpriteGrowsAboutItsCentreToTheWindowsEdges) {
  struct Case {
    const char* what;
    float width, height;  // the window
    float scale, x, y;    // the root
    bool covers;
  };
  // At 16:9 the scaled width is 2732 * 720 / 1536 = 1280.6, enough as it is. At 21:9 it is about
  // 1921 for a window of 2560, so the sprite grows by a third. In the square window the height of
  // 768 is what falls short of 1024.
  const Case cases[] = {
      {"16:9", 1280, 720, 720.0f / 1536.0f, 160, 0, true},
      {"21:9", 2560, 1080, 1080.0f / 1536.0f, 560, 0, true},
      {"square", 1024, 1024, 0.5f, 0, 128, true},
      {"slid off", 1280, 720, 720.0f / 1536.0f, 160 + 3000, 0, false},
  };
  Entity* root = GetScene()->root;
  Sprite* sprite = Add<Sprite>("backdrop", {-342.0f, 0.0f, 0.0f});
  sprite->SetSize({2732.0f, 1536.0f});
  sprite->SetFlag(Sprite::Flag_CoverWindow, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The window size goes first because the covering fit is worked out from it when the
    // transforms are updated.
    TestApp().SetWindowSize(static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height), 0);
    root->SetPosition({c.x, c.y, 0.0f});
    root->SetScale({c.scale, c.scale, 1.0f});
    // Parent before child, since the sprite's world matrix is built on the root's.
    root->UpdateTransforms();
    sprite->UpdateTransforms();
    const Matrix3x4& world = sprite->GetWorldMatrix(false);
    const Vector3 a = world.TransformPoint({0.0f, 0.0f, 0.0f});
    const Vector3 b = world.TransformPoint({sprite->GetSize().x, sprite->GetSize().y, 0.0f});
    // One factor for both axes keeps this ratio; stretching each axis to the window would give the
    // window's ratio instead.
    EXPECT_NEAR((b.x - a.x) / (b.y - a.y), 2732.0f / 1536.0f, 1e-3f);
    // The centre stays where the description put it.
    EXPECT_NEAR((a.x + b.x) * 0.5f, c.x + 1024.0f * c.scale, 0.01f);
    EXPECT_NEAR((a.y + b.y) * 0.5f, c.y + 768.0f * c.scale, 0.01f);
    if (c.covers) {
      EXPECT_LE(a.x, 0.0f);
      EXPECT_LE(a.y, 0.0f);
      EXPECT_GE(b.x, c.width);
      EXPECT_GE(b.y, c.height);
      // No bigger than it must be: one pair of edges lies on the window's.
      EXPECT_TRUE(std::fabs(a.x) < 0.5f || std::fabs(a.y) < 0.5f) << a.x << " " << a.y;
    } else {
      // The unscaled fit is kept here: 1536 * 720 / 1536 = 720, the window's height, with no
      // growth toward a window the sprite has left.
      EXPECT_NEAR(b.y - a.y, c.height, 0.01f);
    }
    // The hit test follows the drawn rectangle: a window corner takes it.
    EXPECT_EQ(sprite->HitTest({1.0f, c.height - 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, nullptr),
              c.covers);
  }
}

// ---- Slots, sizes and pivots -------------------------------------------------------

TEST_F(SpriteTest, SlotChangesSetSizeAndPivotByTheFlags) {
  struct Case {
    const char* what;
    uint32_t flags;
    Vector2 size;
    Vector3 pivot, loadedPivot;
    std::vector<unsigned> slots;  // selected in turn; the last one is checked
    Vector2 expectedSize;
    Vector3 expectedPivot;
  };
  const unsigned wide = 8, small = 9;
  // Without the centre flag, a pivot is a fraction times the slot's pixel size: wide gives 0.5 *
  // 64 = 32 and 1 * 16 = 16, small gives 0.5 * 20 = 10 and 0.5 * 10 = 5 even on a 7 x 7 sprite. A
  // centred pivot is half the sprite's own size. The sprite's z survives, while the z of 7 in the
  // description pivot is dropped. The last case returns to small to show that the stored fraction
  // is not used up.
  const Case cases[] = {
      {"defaults", Sprite::kDefaultFlags, {}, {0, 0, 3}, {}, {wide}, {64, 16}, {32, 16, 3}},
      {"slot without pivot", Sprite::kDefaultFlags, {}, {5, 5, 0}, {}, {kRedSlot}, {8, 16}, {}},
      {"center pivot, own size",
       Sprite::Flag_CenterPivot,
       {100, 50},
       {},
       {},
       {wide, small},
       {100, 50},
       {50, 25, 0}},
      {"center pivot, atlas size",
       Sprite::Flag_CenterPivot | Sprite::Flag_UseAtlasSize,
       {},
       {},
       {},
       {wide},
       {64, 16},
       {32, 8, 0}},
      {"description pivot", 0, {7, 7}, {}, {0.5f, 0.5f, 7.0f}, {small}, {7, 7}, {10, 5, 0}},
      {"description pivot again",
       0,
       {},
       {},
       {0.5f, 0.5f, 7.0f},
       {small, wide, small},
       {},
       {10, 5, 0}},
  };
  for (const Case& c : cases) {
    PivotSprite* sprite = Add<PivotSprite>("icon");
    // Flags, size and both pivots have to be in place before the first slot is selected, because
    // the selection reads them.
    sprite->SetFlags(c.flags);
    sprite->SetSize(c.size);
    sprite->SetPivot(c.pivot);
    sprite->SetLoadedPivot(c.loadedPivot);
    for (unsigned slot : c.slots) {
      // The null base slot name leaves the base at 0, so the slot numbers here are plain indices
      // into the sheet.
      ASSERT_TRUE(sprite->SetVisual(nullptr, "sheet", nullptr, slot)) << c.what;
    }
    EXPECT_EQ(sprite->GetSlot(), static_cast<int32_t>(c.slots.back())) << c.what;
    EXPECT_FLOAT_EQ(sprite->GetSize().x, c.expectedSize.x) << c.what;
    EXPECT_FLOAT_EQ(sprite->GetSize().y, c.expectedSize.y) << c.what;
    EXPECT_FLOAT_EQ(sprite->GetPivot().x, c.expectedPivot.x) << c.what;
    EXPECT_FLOAT_EQ(sprite->GetPivot().y, c.expectedPivot.y) << c.what;
    EXPECT_FLOAT_EQ(sprite->GetPivot().z, c.expectedPivot.z) << c.what;
    // The matrices follow at once.
    Vector3 corner = sprite->GetWorldMatrix(false).TransformPoint(sprite->GetPivot());
    // The sprite stands at the origin, so its pivot must map to (0, 0). A matrix still built from
    // the previous pivot would be off by the difference.
    EXPECT_FLOAT_EQ(corner.x, 0.0f) << c.what;
    EXPECT_FLOAT_EQ(corner.y, 0.0f) << c.what;
    Discard(sprite);
  }
}

TEST_F(SpriteTest, FailedSlotChangesKeepSlotSizeAndPivot) {
  Entity* panel = Add<Entity>("panel");
  Sprite* bare = new Sprite(GetScene());
  bare->SetName("bare");
  panel->AddChild(bare);
  LogTail quiet;
  // With no atlas there is nothing to select: the call returns false, but it is not an error and
  // logs nothing.
  EXPECT_FALSE(bare->ChangeSlot(0));
  EXPECT_EQ(quiet.Added(), "");

  Sprite* icon = new Sprite(GetScene());
  icon->SetName("icon");
  panel->AddChild(icon);
  ASSERT_TRUE(icon->SetVisual(nullptr, "sheet", "red", kBlueSlot));
  LogTail log;
  // The sheet's indices are 0..9, so 10 is the first one out of range. The message names the
  // entity by its path from the panel down.
  EXPECT_FALSE(icon->ChangeSlot(10));
  EXPECT_TRUE(log.Contains("Invalid slot 10 for 'panel.icon'.")) << log.Added();
  EXPECT_EQ(icon->GetSlot(), kBlueSlot);

  // The base moves, the slot it would select does not exist: slot, size
  // and pivot stay, and the sprite is not drawn.
  icon->SetFlag(Sprite::Flag_CenterPivot, true);
  ASSERT_TRUE(icon->ChangeSlot(kBlueSlot));
  // The name is found, so the base becomes 8, but 8 + 2 = 10 does not exist. The call returns
  // false with the new base kept, unlike the unknown name further down, which changes nothing.
  EXPECT_FALSE(icon->SetBaseSlot("wide"));
  EXPECT_TRUE(log.Contains("Invalid slot 10 for 'panel.icon'.")) << log.Added();
  EXPECT_EQ(icon->GetVisual().baseSlot, 8);
  EXPECT_EQ(icon->GetSlot(), kBlueSlot);
  EXPECT_FLOAT_EQ(icon->GetSize().x, 8.0f);
  EXPECT_FLOAT_EQ(icon->GetPivot().y, 8.0f);
  // Begins a log tail of its own, so the message found in it can only come from the draw.
  LogTail drawLog;
  Draw();
  EXPECT_TRUE(drawLog.Contains("Invalid slot 10 for 'panel.icon'.")) << drawLog.Added();
  EXPECT_EQ(At(4, 8), kTransparent);

  EXPECT_FALSE(icon->SetBaseSlot("nope"));
  EXPECT_TRUE(
      log.Contains("Cannot find base slot 'nope' in atlas 'test.pak/sheet' for "
                   "'panel.icon'."))
      << log.Added();
  EXPECT_EQ(icon->GetVisual().baseSlot, 8);
  // An empty name means the first slot. The base goes back to 0, and 0 + 2 is valid again, so the
  // sprite recovers without a new ChangeSlot.
  ASSERT_TRUE(icon->SetBaseSlot(""));
  EXPECT_EQ(icon->GetVisual().baseSlot, 0);
  EXPECT_EQ(icon->GetSlot(), kBlueSlot);
}

// ---- Visuals and their atlas references ----------------------------------------------

TEST_F(SpriteTest, VisualsHoldOneAtlasReferenceEach) {
  // The test's own reference is the 1 that the counts below start from; each expected value is
  // that plus the visuals and normal maps using the atlas.
  Atlas* atlas = Sheet();
  ASSERT_EQ(atlas->GetRefCount(), 1);
  Sprite* a = Add<Sprite>("a");
  Sprite* b = Add<Sprite>("b");

  ASSERT_TRUE(a->SetVisual(atlas, "green", 0));
  EXPECT_EQ(atlas->GetRefCount(), 2);
  LogTail log;
  // The name is looked up before anything is replaced, so a failure keeps the old visual and
  // leaves the count at 2.
  EXPECT_FALSE(a->SetVisual(atlas, "nope", 1));
  EXPECT_TRUE(log.Contains("Cannot find base slot 'nope' in atlas 'test.pak/sheet' for 'a'."));
  EXPECT_EQ(a->GetVisual().atlas, atlas);
  EXPECT_EQ(a->GetVisual().baseSlot, kGreenSlot);
  EXPECT_EQ(atlas->GetRefCount(), 2);

  // The normal map adds a third reference. The three refused calls after it, with an empty name,
  // no atlas and an unknown name, neither clear it nor change the count.
  EXPECT_TRUE(a->SetVisualNM(atlas, "flat_nm"));
  EXPECT_FALSE(a->SetVisualNM(atlas, ""));
  EXPECT_FALSE(a->SetVisualNM(nullptr, "flat_nm"));
  EXPECT_FALSE(a->SetVisualNM(atlas, "nope"));
  EXPECT_EQ(a->GetNormalMap().baseSlot, 6);
  EXPECT_EQ(atlas->GetRefCount(), 3);

  ASSERT_TRUE(a->ChangeSlot(1));
  // Copies atlas, base and selected slot. The count rises by one only, from 3 to 4, so the normal
  // map of `a` is not copied along.
  b->CopyVisual(a);
  EXPECT_EQ(b->GetVisual().atlas, atlas);
  EXPECT_EQ(b->GetVisual().baseSlot, kGreenSlot);
  EXPECT_EQ(b->GetSlot(), 1);
  EXPECT_EQ(atlas->GetRefCount(), 4);

  // A null atlas is a valid request that clears the visual: it returns true and gives back one
  // reference, while the normal map keeps its own.
  EXPECT_TRUE(a->SetVisual(static_cast<Atlas*>(nullptr), nullptr, 0));
  EXPECT_EQ(a->GetVisual().atlas, nullptr);
  EXPECT_EQ(atlas->GetRefCount(), 3);
  atlas->Release();
  // Deleting `a` releases its normal map. Counting down, 3 less the test's reference less this one
  // leaves the 1 held by `b`, and from here on the `atlas` pointer is valid only as long as `b`
  // keeps it.
  Discard(a);
  ASSERT_EQ(atlas->GetRefCount(), 1);

  // Setting the atlas that holds the only reference again must not free it
  // on the way.
  ASSERT_TRUE(b->SetVisualByIndex(b->GetVisual().atlas, kBlueSlot, 0));
  // Copying onto itself faces the same danger: releasing the old reference before taking the new
  // one would free the atlas.
  b->CopyVisual(b);
  EXPECT_EQ(atlas->GetRefCount(), 1);
  Draw();
  EXPECT_TRUE(PixelNear(At(4, 8), {0, 0, 255, 255}));
  Discard(b);
}

TEST_F(SpriteTest, SetVisualByNameFindsThePackageAndTheAtlas) {
  Sprite* sprite = Add<Sprite>("icon");
  LogTail log;
  EXPECT_FALSE(sprite->SetVisual(nullptr, "missing", nullptr, 0));
  EXPECT_EQ(sprite->GetVisual().atlas, nullptr);

  // A second Package on the same file has its own copy of the atlas, so the count is 1 and not
  // shared with atlases from the scene's package.
  Package own;
  ASSERT_TRUE(own.Open("test.pak"));
  EXPECT_TRUE(sprite->SetVisual(&own, "sheet", "blue", 0));
  EXPECT_EQ(sprite->GetVisual().baseSlot, kBlueSlot);
  EXPECT_EQ(sprite->GetVisual().atlas->GetRefCount(), 1);

  // Without a scene there is no package to fall back on, so a null package is an error here, where
  // the other sprites would use their scene's.
  Sprite lonely(nullptr);
  lonely.SetName("lonely");
  EXPECT_FALSE(lonely.SetVisual(nullptr, "sheet", nullptr, 0));
  EXPECT_TRUE(log.Contains("NULL package for 'lonely'.")) << log.Added();

  // A failed scene load stops loading atlases and reports no further errors.
  GetScene()->SetState(SceneServices::LoadState_Failed);
  LogTail failed;
  // True although "missing" cannot be loaded: the call does nothing, and the visual set earlier
  // stays.
  EXPECT_TRUE(sprite->SetVisual(nullptr, "missing", "red", 0));
  EXPECT_EQ(sprite->GetVisual().baseSlot, kBlueSlot);
  EXPECT_EQ(failed.Added(), "");
}

// ---- Hit tests ---------------------------------------------------------------------------

TEST_F(SpriteTest, HitTestsUseTheRectangleAndTheAlphaMask) {
  Sprite* holes = AddSprite("holes", {20.0f, 30.0f, 0.0f}, "holes");
  holes->SetScale({2.0f, 2.0f, 1.0f});
  // Nothing is drawn in this test, so the matrices the hit test depends on have to be updated by
  // hand after the scale and position are set.
  holes->UpdateTransforms();
  // Has no atlas and so no mask. With the alpha test on, the rectangle alone decides.
  Sprite* plain = Add<Sprite>("plain", {60.0f, 30.0f, 0.0f});
  plain->SetSize({10.0f, 10.0f});
  plain->UpdateTransforms();
  struct Case {
    Sprite* sprite;
    bool alphaTest;
    float x, y;
    bool hit;
  };
  // The holes slot covers 20..36 by 30..62; its right half is transparent.
  const Case cases[] = {
      {holes, true, 22, 40, true},   {holes, true, 27.5f, 61, true}, {holes, true, 30, 40, false},
      {holes, false, 30, 40, true},  {holes, true, 37, 40, false},   {holes, false, 19, 40, false},
      {holes, false, 22, 63, false}, {plain, true, 65, 35, true},    {plain, true, 71, 35, false},
  };
  for (const Case& c : cases) {
    c.sprite->SetFlag(Sprite::Flag_AlphaHitTest, c.alphaTest);
    // Starts at a value the hit test does not produce here, so the check for 0 proves that it is
    // written on a miss as well as on a hit.
    int out = 7;
    EXPECT_EQ(c.sprite->HitTest({c.x, c.y, 0.0f}, {0.0f, 0.0f, -1.0f}, &out), c.hit)
        << c.sprite->GetName() << " at " << c.x << ", " << c.y << " alpha test " << c.alphaTest;
    EXPECT_EQ(out, 0);
  }
  // An empty direction and a null output pointer are both accepted; the point's x and y are enough
  // to decide.
  EXPECT_TRUE(holes->HitTest({22.0f, 40.0f, 0.0f}, {}, nullptr));
}

// ---- Channels ------------------------------------------------------------------------------

TEST_F(SpriteTest, ChannelsReachTheSpriteValues) {
  Sprite* sprite = AddSprite("icon", {}, "red");
  struct Case {
    const char* name;
    ChannelType type;
    const char* text;
    std::function<void()> check;
  };
  // The cases run in order on one sprite and build on each other: alpha follows color,
  // rotation_offset adds to the 45 degrees left by rotation, and the failing slot expects the 8
  // selected just before it. Moving an entry can break the ones after it.
  const Case cases[] = {
      {"size", ChannelType_Vector2, "30 40", [&] { EXPECT_FLOAT_EQ(sprite->GetSize().y, 40.0f); }},
      {"flip", ChannelType_Vector2, "-1 1", [&] { EXPECT_FLOAT_EQ(sprite->GetFlip().x, -1.0f); }},
      {"color", ChannelType_Vector4, "1 0 0 0.5",
       [&] { EXPECT_FLOAT_EQ(sprite->GetColor().w, 0.5f); }},
      {"alpha", ChannelType_Float, "0.25",
       [&] {
         // Red is still the 1 set by the color case: the alpha channel writes the fourth component
         // and leaves the rest.
         EXPECT_FLOAT_EQ(sprite->GetColor().x, 1.0f);
         EXPECT_FLOAT_EQ(sprite->GetColor().w, 0.25f);
       }},
      {"subrect", ChannelType_Vector4, "0 0 0.5 1",
       [&] { EXPECT_FLOAT_EQ(sprite->GetSubrect().z, 0.5f); }},
      {"saturation", ChannelType_Float, "-1",
       [&] { EXPECT_FLOAT_EQ(sprite->GetSaturation(), -1.0f); }},
      {"brightness", ChannelType_Float, "0.5",
       [&] { EXPECT_FLOAT_EQ(sprite->GetBrightness(), 0.5f); }},
      {"contrast", ChannelType_Float, "0.25",
       [&] { EXPECT_FLOAT_EQ(sprite->GetContrast(), 0.25f); }},
      {"initial_slot", ChannelType_Int, "3",
       [&] { EXPECT_EQ(sprite->GetVisual().initialSlot, 3); }},
      // The sprite's rotation is a plain angle; the quaternion stays.
      {"rotation", ChannelType_Float, "45",
       [&] {
         EXPECT_FLOAT_EQ(sprite->GetRotation2D(), 45.0f);
         EXPECT_FLOAT_EQ(sprite->GetRotation().w, 1.0f);
       }},
      {"rotation_offset", ChannelType_Float, "45",
       [&] {
         // 45 + 45 degrees: the y axis turns onto -x.
         const Matrix3x4& m = sprite->GetLocalMatrix(true);
         EXPECT_NEAR(m.m[0][1], -1.0f, 1e-6f);
         EXPECT_NEAR(m.m[1][1], 0.0f, 1e-6f);
       }},
      // Through the sprite: the slot change brings the wide slot's size.
      {"slot", ChannelType_Int, "8",
       [&] {
         EXPECT_EQ(sprite->GetSlot(), 8);
         EXPECT_FLOAT_EQ(sprite->GetSize().x, 64.0f);
       }},
      {"slot", ChannelType_Int, "99", [&] { EXPECT_EQ(sprite->GetSlot(), 8); }},
      {"position2d", ChannelType_Vector2, "5 6",
       [&] { EXPECT_FLOAT_EQ(sprite->GetPosition().y, 6.0f); }},
  };
  for (const Case& c : cases) {
    AnimationChannel channel = sprite->FindChannel(c.name);
    ASSERT_TRUE(channel.IsValid()) << c.name;
    EXPECT_EQ(channel.type, c.type) << c.name;
    EXPECT_EQ(channel.entity, sprite);
    // A non-null result only says that the text was read as a value. Slot 99 passes here too,
    // although the sprite then refuses it and stays at 8.
    ASSERT_NE(channel.SetFromString(c.text, true), nullptr) << c.name;
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// ---- Script methods ------------------------------------------------------------------------

TEST_F(SpriteTest, ScriptMethodsDriveTheVisual) {
  lua_State* L = LuaCreateEngineState();
  ASSERT_NE(L, nullptr);
  // The entity class is registered first because the sprite class names it as its parent.
  LuaRegisterClass(L, "pellux.entities.entity", Entity::GetScriptMethods(), nullptr);
  LuaRegisterClass(L, "pellux.entities.sprite", Sprite::GetScriptMethods(),
                   "pellux.entities.entity");
  Sprite* sprite = Add<Sprite>("icon");
  sprite->PushToLua(L);
  lua_setglobal(L, "s");
  // Gives back the error text of the chunk, which is empty when it ran without one.
  auto run = [L](const std::string& code) { return lua_test::RunChunk(L, code); };
  auto global = [L](const char* name) {
    lua_getglobal(L, name);
    // lua_tostring returns null for nil and for booleans, which is why the scripts wrap such
    // results in tostring(). The text is copied before the pop, as Lua may free the string once it
    // is off the stack.
    std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
    lua_pop(L, 1);
    return value;
  };

  ASSERT_EQ(run("name = s:GetAtlasName()"), "");
  EXPECT_EQ(global("name"), "");
  // With two arguments they are the atlas and the base slot, and the package is the scene's. Three
  // arguments put the package first, and one gives the atlas alone.
  ASSERT_EQ(run("ok = tostring(s:SetVisual('sheet', 'blue')) name = s:GetAtlasName()"), "");
  EXPECT_EQ(global("ok"), "true");
  EXPECT_EQ(global("name"), "test.pak/sheet");
  EXPECT_EQ(sprite->GetVisual().baseSlot, kBlueSlot);

  // Counts from the base as in C++: 2 + 1 selects index 3. After the base moves to red below, the
  // script still reads slot 1, now index 1.
  ASSERT_EQ(run("s:SetSlot(1) slot = s:GetSlot()"), "");
  EXPECT_EQ(global("slot"), "1");
  ASSERT_EQ(run("s:SetBaseSlot('red')"), "");
  EXPECT_EQ(sprite->GetVisual().baseSlot, kRedSlot);
  EXPECT_EQ(sprite->GetSlot(), 1);

  // Each form starts at slot 0; an empty base slot means the first slot.
  ASSERT_EQ(run("s:SetVisual('', 'sheet', '')"), "");
  EXPECT_EQ(sprite->GetVisual().baseSlot, 0);
  EXPECT_EQ(sprite->GetSlot(), 0);
  ASSERT_EQ(run("s:SetVisual('test.pak', 'sheet', 'green')"), "");
  EXPECT_EQ(sprite->GetVisual().baseSlot, kGreenSlot);
  ASSERT_EQ(run("s:SetVisual('sheet')"), "");
  EXPECT_EQ(sprite->GetVisual().baseSlot, 0);

  // The base is 0, so slot 8 is "wide", 64 x 16. Its pivot goes through three sources in turn: the
  // centre gives y 8, the slot's own "0.5 1" gives 16, and with both flags off the empty
  // description pivot gives 0.
  ASSERT_EQ(run("s:SetSlot(8) s:SetCenterPivot(true)"), "");
  EXPECT_FLOAT_EQ(sprite->GetPivot().x, 32.0f);
  EXPECT_FLOAT_EQ(sprite->GetPivot().y, 8.0f);
  ASSERT_EQ(run("s:SetCenterPivot(false)"), "");
  EXPECT_FLOAT_EQ(sprite->GetPivot().y, 16.0f);
  ASSERT_EQ(run("s:SetUseAtlasPivot(false)"), "");
  EXPECT_FLOAT_EQ(sprite->GetPivot().y, 0.0f);
  ASSERT_EQ(run("s:SetAlphaHitTest(false)"), "");
  EXPECT_EQ(sprite->GetFlags() & Sprite::Flag_AlphaHitTest, 0u);

  EXPECT_EQ(run("s:SetVisual()"), "Wrong number of arguments passed to Sprite:SetVisual()");
  EXPECT_EQ(run("s:SetVisual('a', 'b', 'c', 'd')"),
            "Wrong number of arguments passed to Sprite:SetVisual()");
  EXPECT_EQ(run("s:SetVisual('nope.pak', 'sheet', 'red')"),
            "Cannot open package 'nope.pak' in Sprite:SetVisual()");
  // Called with a dot, so nil arrives as self. The method has to report this as a script error
  // instead of using the pointer.
  EXPECT_EQ(run("s.GetSlot(nil)"), "self is NULL");
  EXPECT_EQ(sprite->GetVisual().baseSlot, 0);
  lua_close(L);
}

// ---- Descriptions --------------------------------------------------------------------------

TEST_F(SpriteTest, DescriptionAttributesSetVisualFlagsAndSize) {
  struct Case {
    const char* xml;
    std::function<void(Sprite*)> check;
  };
  // Attributes and <values> both take effect before the slot is selected. In the first case
  // initial_slot 1 counts from green, so index 2 is selected while GetSlot returns 1. In the
  // second, the size of 30 x 20 wins over the slot's 20 x 10, and the centred pivot is half of it.
  const Case cases[] = {
      {"<sprite name=\"icon\" atlas=\"sheet\" base_slot=\"green\">"
       "<values><initial_slot>1</initial_slot></values></sprite>",
       [](Sprite* s) {
         EXPECT_EQ(s->GetVisual().baseSlot, kGreenSlot);
         EXPECT_EQ(s->GetSlot(), 1);
         EXPECT_FLOAT_EQ(s->GetSize().x, 8.0f);
         EXPECT_EQ(s->GetFlags(), Sprite::kDefaultFlags);
       }},
      {"<sprite name=\"icon\" use_atlas_size=\"false\" size=\"30 20\" center_pivot=\"1\" "
       "use_atlas_pivot=\"0\" alpha_hit_test=\"no\" use_solid_color=\"true\" atlas=\"sheet\" "
       "base_slot=\"small\"/>",
       [](Sprite* s) {
         EXPECT_FLOAT_EQ(s->GetSize().x, 30.0f);
         EXPECT_FLOAT_EQ(s->GetPivot().x, 15.0f);
         EXPECT_FLOAT_EQ(s->GetPivot().y, 10.0f);
         // Compared as a whole, so this also proves that the defaults switched off by "false", "0"
         // and "no" are gone.
         EXPECT_EQ(s->GetFlags(), Sprite::Flag_CenterPivot | Sprite::Flag_UseSolidColor);
       }},
      {"<sprite name=\"shade\" use_solid_color=\"true\" use_atlas_size=\"false\" "
       "size=\"2732 1536\" cover_window=\"true\"/>",
       [](Sprite* s) {
         EXPECT_EQ(s->GetFlags(), (Sprite::kDefaultFlags & ~Sprite::Flag_UseAtlasSize) |
                                      Sprite::Flag_UseSolidColor | Sprite::Flag_CoverWindow);
       }},
      // Neither pivot flag: the description's pivot is a fraction of the slot.
      {"<sprite name=\"icon\" use_atlas_pivot=\"false\" atlas=\"sheet\" base_slot=\"small\">"
       "<values><pivot>0.5 0.5 7</pivot></values></sprite>",
       [](Sprite* s) {
         // 0.5 * 20 = 10 and 0.5 * 10 = 5, from the pixel size of "small"; the third number of the
         // description is not used.
         EXPECT_FLOAT_EQ(s->GetPivot().x, 10.0f);
         EXPECT_FLOAT_EQ(s->GetPivot().y, 5.0f);
         EXPECT_FLOAT_EQ(s->GetPivot().z, 0.0f);
       }},
      {"<sprite name=\"icon\" pack=\"test.pak\" atlas=\"sheet\" atlas_nm=\"sheet\" "
       "base_slot_nm=\"flat_nm\"/>",
       [](Sprite* s) {
         EXPECT_EQ(s->GetVisual().baseSlot, 0);
         EXPECT_EQ(s->GetNormalMap().baseSlot, 6);
       }},
      // A normal map that cannot be set costs nothing else.
      {"<sprite name=\"icon\" atlas=\"sheet\" atlas_nm=\"sheet\" base_slot_nm=\"nope\"/>",
       [](Sprite* s) {
         // The load itself succeeds and the main visual is set; only the normal map stays empty.
         // The same unknown name in base_slot makes the whole load fail.
         EXPECT_NE(s->GetVisual().atlas, nullptr);
         EXPECT_EQ(s->GetNormalMap().atlas, nullptr);
       }},
  };
  for (const Case& c : cases) {
    XML xml;
    ASSERT_TRUE(xml.Parse(c.xml));
    Sprite* sprite = new Sprite(GetScene());
    ASSERT_TRUE(sprite->LoadFromXML(xml.GetRoot(), GetScene()->GetPackage())) << c.xml << "\n"
                                                                              << m_log.Added();
    SCOPED_TRACE(c.xml);
    c.check(sprite);
    // The sprite was never added to the root, so Discard finds no parent and only deletes it.
    Discard(sprite);
  }
}

TEST_F(SpriteTest, BrokenDescriptionAttributesFailTheLoad) {
  struct Case {
    const char* xml;
    const char* error;
  };
  // A size needs two readable numbers, so a single one and a number followed by a letter both
  // fail. For the missing atlas only its name is looked for in the log.
  const Case cases[] = {
      {"<sprite name=\"icon\" size=\"12\"/>", "Invalid size value '12' for 'icon'."},
      {"<sprite name=\"icon\" size=\"12 x\"/>", "Invalid size value '12 x' for 'icon'."},
      {"<sprite name=\"icon\" pack=\"nope.pak\" atlas=\"sheet\"/>",
       "Cannot open package 'nope.pak' for entity 'icon'."},
      {"<sprite name=\"icon\" atlas=\"sheet\" base_slot=\"nope\"/>",
       "Cannot find base slot 'nope' in atlas 'test.pak/sheet' for 'icon'."},
      {"<sprite name=\"icon\" atlas=\"missing\"/>", "missing"},
  };
  for (const Case& c : cases) {
    XML xml;
    ASSERT_TRUE(xml.Parse(c.xml));
    // Lives on the stack and outside the tree, so each failed load is cleaned up at the end of its
    // turn and cannot affect the next.
    Sprite sprite(GetScene());
    // Opened for each case, so an error logged by an earlier description cannot satisfy this one.
    LogTail log;
    EXPECT_FALSE(sprite.LoadFromXML(xml.GetRoot(), GetScene()->GetPackage())) << c.xml;
    EXPECT_TRUE(log.Contains(c.error)) << c.xml << "\n" << log.Added();
  }
}

}  // namespace
