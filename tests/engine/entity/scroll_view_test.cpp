// Scroll views: dragging through real cursor sequences (rubber band past the
// ends, bounce back, inertia over fixed steps, taps that reach a child), the
// clipping of the content to the window on a real context, and the
// description's attributes and errors.
#include "engine/entity/ui/scroll_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/entity/ui/button.h"
#include "engine/render/sprite.h"
#include "engine/support/xml.h"
#include "tests/engine/entity/widget_fixtures.h"
#include "tests/engine/render/sprite_fixture.h"

namespace {

using sprite_test::kTransparent;
using sprite_test::PaintedSlot;
using sprite_test::PixelNear;

constexpr float kStep = 1.0f / 60.0f;

// ---- Cursor input ------------------------------------------------------------------

class ScrollViewInputTest : public widget_test::WidgetTest {
 protected:
  // A vertical list: a 100 x 100 window onto 100 x `contentHeight` units.
  ScrollView* List(float contentHeight, const char* extra = "") {
    return Load<ScrollView>(std::string("<scroll_view name=\"list\" ") + extra +
                            "><values><window_size>100 100</window_size><content_size>100 " +
                            std::to_string(contentHeight) +
                            "</content_size></values></scroll_view>");
  }

  // Frames without input until both axes are idle; the frame count.
  int Settle(ScrollView* view, int limit) {
    int frames = 0;
    while ((view->GetMotion(0) || view->GetMotion(1)) && frames < limit) {
      Frame();
      ++frames;
    }
    return frames;
  }
};

TEST_F(ScrollViewInputTest, DragFollowsTheCursorWithRubberBandPastBothEnds) {
  ScrollView* view = List(200);
  ASSERT_NE(view, nullptr);
  Frame("press 50 60");
  EXPECT_EQ(view->GetBoundCursor(), 1u);
  Frame("move 45 20");
  // Vertical only: the horizontal motion of the cursor is ignored.
  EXPECT_FLOAT_EQ(view->GetOffset().x, 0.0f);
  EXPECT_FLOAT_EQ(view->GetOffset().y, 40.0f);
  // 110 units up from the press: 10 past the largest offset of 100.
  Frame("move 50 -50");
  EXPECT_NEAR(view->GetOffset().y, 100.0f + std::pow(10.0f, 0.8f), 1e-3f);
  // 150 up: 50 past the end shows as about 22.9.
  Frame("move 50 -90");
  EXPECT_NEAR(view->GetOffset().y, 122.87f, 0.01f);
  // Past the top: the overshoot is resisted in the other direction too.
  Frame("move 50 90");
  EXPECT_NEAR(view->GetOffset().y, -std::pow(30.0f, 0.8f), 1e-3f);
}

// The desktop's wheel over the view scrolls it, a notch at a time, and stops
// at its ends; beside the view it does nothing.
TEST_F(ScrollViewInputTest, TheWheelScrollsWithinTheEnds) {
  ScrollView* view = List(300);
  ASSERT_NE(view, nullptr);
  struct Step {
    const char* events;
    float offset;
  };
  const Step steps[] = {
      {"move 50 50;wheel 50 50 -1", 90.0f},   // towards the end
      {"wheel 50 50 -3", 200.0f},             // stops at the largest offset
      {"wheel 50 50 1", 110.0f},              // back towards the start
      {"wheel 150 50 1", 110.0f},             // outside the window: ignored
      {"wheel 50 50 3", 0.0f},                // stops at the start
  };
  for (const Step& step : steps) {
    Frame(step.events);
    EXPECT_FLOAT_EQ(view->GetOffset().y, step.offset) << step.events;
    EXPECT_EQ(view->GetMotion(1), ScrollView::Motion_Idle) << step.events;
  }
}

TEST_F(ScrollViewInputTest, ReleasePastAnEndBouncesBackToIt) {
  struct Case {
    float content;
    const char* drag;
    int motion;
    float end;
  };
  // Content smaller than the window has a largest offset of 0 at both ends.
  const Case cases[] = {{200, "move 50 -100", ScrollView::Motion_BounceAbove, 100.0f},
                        {200, "move 50 120", ScrollView::Motion_BounceBelow, 0.0f},
                        {60, "move 50 10", ScrollView::Motion_BounceAbove, 0.0f},
                        {60, "move 50 90", ScrollView::Motion_BounceBelow, 0.0f}};
  for (const Case& c : cases) {
    ScrollView* view = List(c.content);
    ASSERT_NE(view, nullptr);
    Frame("press 50 50");
    Frame(c.drag);
    Frame("release 50 50");
    EXPECT_EQ(view->GetBoundCursor(), ScrollView::kNoCursor);
    EXPECT_EQ(view->GetMotion(1), c.motion) << c.drag;
    int frames = Settle(view, 600);
    EXPECT_LT(frames, 600) << c.drag;
    EXPECT_FLOAT_EQ(view->GetOffset().y, c.end) << c.drag;
    Frame();
    scene.root->RemoveChild(view);
    delete view;
  }
}

TEST_F(ScrollViewInputTest, FlickStartsInertiaThatDecaysOverFixedSteps) {
  ScrollView* view = List(100000);
  ASSERT_NE(view, nullptr);
  Frame("press 50 90");
  // 50 units in one step of 1/60 s: 3000 units per second, limited to 1500.
  Frame("move 50 40");
  Frame("release 50 40");
  ASSERT_EQ(view->GetMotion(1), ScrollView::Motion_Inertia);
  EXPECT_FLOAT_EQ(view->GetAcceleration(1), -200.0f);
  float start = view->GetOffset().y;
  for (int i = 0; i < 60; ++i) Frame();
  EXPECT_NEAR(view->GetVelocity(1), 1500.0f - 200.0f * 61.0f / 60.0f, 1.0f);
  EXPECT_NEAR(view->GetOffset().y - start, 1500.0f - 100.0f, 15.0f);
  int frames = Settle(view, 1000);
  EXPECT_NEAR(frames + 61, 450, 2);
  EXPECT_NEAR(view->GetOffset().y, 50.0f + 5625.0f, 30.0f);
  EXPECT_FLOAT_EQ(view->GetVelocity(1), 0.0f);

  // A slow flick (240 units per second) stops at once. The cursor moves
  // back first, so that jump is no sample of the drag.
  Frame("move 50 90");
  Frame("press 50 90");
  Frame("move 50 86");
  float held = view->GetOffset().y;
  Frame("release 50 86");
  EXPECT_EQ(view->GetMotion(1), ScrollView::Motion_Idle);
  Frame();
  EXPECT_FLOAT_EQ(view->GetOffset().y, held);
}

TEST_F(ScrollViewInputTest, InertiaWithoutAutoScrollOrPastTheEnd) {
  ScrollView* still = List(100000, "auto_scroll=\"0\"");
  ASSERT_NE(still, nullptr);
  Frame("press 50 90");
  Frame("move 50 40");
  Frame("release 50 40");
  EXPECT_EQ(still->GetMotion(1), ScrollView::Motion_Idle);
  scene.root->RemoveChild(still);
  delete still;

  // A flick toward the top from near it carries more than 50 past and bounces.
  ScrollView* view = List(1000);
  ASSERT_NE(view, nullptr);
  view->SetOffset({0.0f, 10.0f});
  Frame("press 50 40");
  Frame("move 50 45");
  Frame("move 50 90");
  Frame("release 50 90");
  ASSERT_EQ(view->GetMotion(1), ScrollView::Motion_BounceBelow);
  Settle(view, 600);
  EXPECT_FLOAT_EQ(view->GetOffset().y, 0.0f);
}

TEST_F(ScrollViewInputTest, CursorsOutsideTheWindowOrWhileIgnoringAreNotTaken) {
  ScrollView* view = List(200);
  ASSERT_NE(view, nullptr);
  Frame("press 150 50");
  EXPECT_EQ(view->GetBoundCursor(), ScrollView::kNoCursor);
  Frame("release 150 50");
  view->SetIgnoreCursorEvents(true);
  Frame("press 50 50");
  Frame("move 50 10");
  EXPECT_EQ(view->GetBoundCursor(), ScrollView::kNoCursor);
  EXPECT_FLOAT_EQ(view->GetOffset().y, 0.0f);
}

TEST_F(ScrollViewInputTest, ATapReachesAChildButADragTakesTheCursorFromIt) {
  InstallDescription("button.xml");
  struct Case {
    const char* release;
    size_t messages;
  };
  // 7 units of motion still complete the tap; 8 make it a drag of the list.
  const Case cases[] = {{"move 10 17;release 10 17", 1}, {"move 10 18;release 10 18", 0}};
  for (const Case& c : cases) {
    ScrollView* view = List(200);
    ASSERT_NE(view, nullptr);
    Button* button = Load<Button>("<button name=\"ok\"/>");
    ASSERT_NE(button, nullptr);
    scene.root->RemoveChild(button);
    view->AddChild(button);
    view->UpdateTransforms();
    Frame("press 10 10");
    Frame(c.release);
    EXPECT_EQ(Posted().size(), c.messages) << c.release;
    Frame();
    scene.root->RemoveChild(view);
    delete view;
  }
}

TEST_F(ScrollViewInputTest, OffsetPercentagePerAxis) {
  ScrollView* view = List(300, "direction=\"both\"");
  ASSERT_NE(view, nullptr);
  view->SetOffset({0.0f, 50.0f});
  Vector2 fraction = view->GetOffsetPercentage();
  // The horizontal axis has no room: 0 rather than a division by zero.
  EXPECT_FLOAT_EQ(fraction.x, 0.0f);
  EXPECT_FLOAT_EQ(fraction.y, 0.25f);

  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  Entity::RegisterScriptClasses(L);
  // The package's vector constructor, reduced to what the test reads.
  ASSERT_EQ(lua_test::RunChunk(L, "function Vector(n, ...) return {...} end"), "");
  view->PushToLua(L);
  lua_setglobal(L, "v");
  EXPECT_EQ(lua_test::Eval(L, "#v:GetOffsetPercentage() .. ' ' .. v:GetOffsetPercentage()[2]"),
            "2 0.25");
  EXPECT_EQ(lua_test::Eval(L, "v:GetClassName()"), "scroll_view");
  EXPECT_NE(lua_test::RunChunk(L, "v.GetOffsetPercentage(nil)").find("self is NULL"),
            std::string::npos);
  lua_close(L);
}

// ---- Drawing and loading -------------------------------------------------------

const Pixel kWhite{255, 255, 255, 255};

class ScrollViewDrawTest : public sprite_test::SpriteDrawTest {
 protected:
  void SetUp() override {
    SpriteDrawTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* file : {"masked_quad.vsh", "masked_quad.fsh"}) {
      std::string text = lua_test::ReadSourceFile((std::string("data/base/") + file).c_str());
      ASSERT_FALSE(text.empty()) << file;
      WritePackageFile(file, text);
    }
    WriteAtlas("blocks", 64, 64, {PaintedSlot{"block", 0, 0, 64, 64, {255, 255, 255, 255}}});
    // A mask whose left half is opaque and right half empty.
    WriteAtlas("masks", 32, 32, {PaintedSlot{"half", 0, 0, 32, 32, {0, 0, 0, 255}, {0, 0, 0, 0}}});
  }
  void TearDown() override {
    if (!IsSkipped()) ScrollView::ShutdownType();
    SpriteDrawTest::TearDown();
  }

  // A 32 x 24 window at (8, 8) whose content is one white block filling it.
  ScrollView* FilledView() {
    ScrollView* view = Add<ScrollView>("view", {8.0f, 8.0f, 0.0f});
    view->SetWindowSize({32.0f, 24.0f});
    view->SetContentSize({32.0f, 24.0f});
    Sprite* block = new Sprite(GetScene());
    EXPECT_TRUE(block->SetVisual(GetScene()->GetPackage(), "blocks", "block", 0));
    block->SetSize({64.0f, 64.0f});
    block->SetPosition({-16.0f, -16.0f, 0.0f});
    view->AddChild(block);
    return view;
  }
};

TEST_F(ScrollViewDrawTest, TargetPathDrawsTheWindowThroughItsMask) {
  struct Case {
    const char* mask;
    bool invert;
    bool leftShows, rightShows;
  };
  const Case cases[] = {
      {nullptr, false, true, true}, {"masks", false, true, false}, {"masks", true, false, true}};
  for (const Case& c : cases) {
    ScrollView* view = FilledView();
    // Without a mask, a tiny rotation forces the target.
    if (c.mask) {
      XML xml;
      ASSERT_TRUE(xml.Parse(c.invert
                                ? "<scroll_view mask_atlas=\"masks\" mask_base_slot=\"half\" "
                                  "mask_invert=\"1\"/>"
                                : "<scroll_view mask_atlas=\"masks\" mask_base_slot=\"half\"/>"));
      ASSERT_TRUE(view->LoadFromXML(xml.GetRoot(), GetScene()->GetPackage()));
      // The description's transform replaced the fixture's.
      view->SetPosition({8.0f, 8.0f, 0.0f});
    } else {
      view->SetRotation2D(0.001f);
    }
    Draw();
    ASSERT_TRUE(view->DrawsThroughTarget());
    EXPECT_TRUE(PixelNear(At(12, 20), c.leftShows ? kWhite : kTransparent, 8)) << c.mask;
    EXPECT_TRUE(PixelNear(At(36, 20), c.rightShows ? kWhite : kTransparent, 8)) << c.mask;
    // Nothing outside the window in either case.
    EXPECT_TRUE(PixelNear(At(4, 20), kTransparent)) << c.mask;
    EXPECT_TRUE(PixelNear(At(24, 36), kTransparent)) << c.mask;
    Discard(view);
  }
}

TEST_F(ScrollViewDrawTest, AnInvalidMaskSlotDrawsNothing) {
  ScrollView* view = FilledView();
  ASSERT_TRUE(view->SetMaskAtlas("masks", "half"));
  AnimationChannel slot = view->FindChannel("mask_slot");
  ASSERT_TRUE(slot.IsValid());
  *static_cast<int32_t*>(slot.value) = 3;
  LogTail log;
  Draw();
  EXPECT_TRUE(log.Contains("NULL mask atlas or invalid slot 3 for 'view'.")) << log.Added();
  EXPECT_TRUE(PixelNear(At(12, 20), kTransparent));
  // Reported once, not every frame; another missing slot is a new cause.
  LogTail later;
  Draw();
  Draw();
  EXPECT_FALSE(later.Contains("invalid slot")) << later.Added();
  *static_cast<int32_t*>(slot.value) = 5;
  Draw();
  EXPECT_TRUE(later.Contains("NULL mask atlas or invalid slot 5 for 'view'."));
  // Back to a slot that exists, then the same missing one again.
  *static_cast<int32_t*>(slot.value) = 0;
  Draw();
  *static_cast<int32_t*>(slot.value) = 5;
  LogTail again;
  Draw();
  EXPECT_TRUE(again.Contains("NULL mask atlas or invalid slot 5 for 'view'."));
}

TEST_F(ScrollViewDrawTest, ContentIsClippedToTheWindowAndShiftedByTheOffset) {
  ScrollView* view = Add<ScrollView>("view", {8.0f, 8.0f, 0.0f});
  view->SetWindowSize({32.0f, 24.0f});
  view->SetContentSize({32.0f, 200.0f});
  Sprite* block = new Sprite(GetScene());
  ASSERT_TRUE(block->SetVisual(GetScene()->GetPackage(), "blocks", "block", 0));
  block->SetSize({64.0f, 20.0f});
  block->SetPosition({-8.0f, 30.0f, 0.0f});
  view->AddChild(block);

  // At offset 0 the block lies below the window: nothing shows.
  Draw();
  EXPECT_FALSE(view->DrawsThroughTarget());
  for (int y = 0; y < 64; y += 4)
    for (int x = 0; x < 64; x += 4) EXPECT_TRUE(PixelNear(At(x, y), kTransparent)) << x << "," << y;

  // Scrolled by 20: the block covers window rows 10..30, cut at 24.
  view->SetOffset({0.0f, 20.0f});
  Draw();
  struct Probe {
    int x, y;
    bool covered;
  };
  const Probe probes[] = {{10, 19, true}, {39, 30, true},  {24, 31, true},  {24, 17, false},
                          {7, 25, false}, {40, 25, false}, {24, 32, false}, {24, 50, false}};
  for (const Probe& p : probes) {
    EXPECT_TRUE(PixelNear(At(p.x, p.y), p.covered ? kWhite : kTransparent)) << p.x << "," << p.y;
  }
}

// A window a fraction of a pixel off, and a fraction wide, draws its content
// pixel for pixel as the same content drawn outside any window: no row or
// column lost to a stretch, none shifted (the menu's popups sit so at 1280
// x 720).
TEST_F(ScrollViewDrawTest, AWindowOffWholePixelsDrawsItsContentUnstretched) {
  ScrollView* view = Add<ScrollView>("view", {8.3f, 4.3f, 0.0f});
  view->SetWindowSize({110.6f, 50.6f});
  view->SetContentSize({110.6f, 50.6f});
  Sprite* inside = new Sprite(GetScene());
  ASSERT_TRUE(inside->SetVisual(GetScene()->GetPackage(), "blocks", "block", 0));
  inside->SetSize({100.0f, 40.0f});
  inside->SetPosition({2.0f, 2.0f, 0.0f});
  view->AddChild(inside);
  // The same block where the view's block lies, 60 rows lower, in no view.
  Sprite* outside = Add<Sprite>("outside", {10.3f, 66.3f, 0.0f});
  ASSERT_TRUE(outside->SetVisual(GetScene()->GetPackage(), "blocks", "block", 0));
  outside->SetSize({100.0f, 40.0f});
  Draw();
  ASSERT_FALSE(view->DrawsThroughTarget());
  auto white = [&](int x, int y) { return PixelNear(At(x, y), kWhite, 8); };
  for (int x = 0; x < kTargetSize; ++x) {
    EXPECT_EQ(white(x, 20), white(x, 80)) << "column " << x;
  }
  for (int y = 0; y < 60; ++y) {
    EXPECT_EQ(white(50, y), white(50, y + 60)) << "row " << y;
  }
}

// A view inside another draws only where both windows are: the inner window
// reaches past the outer one on the right and below.
TEST_F(ScrollViewDrawTest, ANestedViewIsClippedByTheViewAroundIt) {
  for (bool innerThroughTarget : {false, true}) {
    SCOPED_TRACE(innerThroughTarget ? "inner view through a target" : "inner view by viewport");
    ScrollView* outer = Add<ScrollView>("outer", {8.0f, 8.0f, 0.0f});
    outer->SetWindowSize({32.0f, 24.0f});
    outer->SetContentSize({32.0f, 24.0f});
    ScrollView* inner = new ScrollView(GetScene());
    inner->SetName("inner");
    inner->SetPosition({16.0f, 12.0f, 0.0f});
    inner->SetWindowSize({40.0f, 40.0f});
    inner->SetContentSize({40.0f, 40.0f});
    if (innerThroughTarget) inner->SetRotation2D(0.001f);
    outer->AddChild(inner);
    Sprite* block = new Sprite(GetScene());
    ASSERT_TRUE(block->SetVisual(GetScene()->GetPackage(), "blocks", "block", 0));
    block->SetSize({40.0f, 40.0f});
    inner->AddChild(block);
    Draw();
    EXPECT_FALSE(outer->DrawsThroughTarget());
    EXPECT_EQ(inner->DrawsThroughTarget(), innerThroughTarget);
    // The inner window covers (24, 20) to (64, 60); the outer ends at (40, 32).
    struct Probe {
      int x, y;
      bool covered;
    } probes[] = {{26, 22, true},  {38, 30, true},  {42, 25, false}, {30, 34, false},
                  {50, 45, false}, {20, 25, false}, {30, 18, false}};
    for (const Probe& p : probes) {
      EXPECT_TRUE(PixelNear(At(p.x, p.y), p.covered ? kWhite : kTransparent, 8))
          << p.x << "," << p.y;
    }
    Discard(outer);
  }
}

TEST_F(ScrollViewDrawTest, RotationOrAMaskSelectsTheTarget) {
  ScrollView* view = Add<ScrollView>("view");
  view->SetWindowSize({100.6f, 40.2f});
  view->SetRotation2D(30.0f);
  Draw();
  EXPECT_TRUE(view->DrawsThroughTarget());
  EXPECT_EQ(view->GetRenderTarget().width, 100u);
  EXPECT_EQ(view->GetRenderTarget().height, 40u);
  uint32_t framebuffer = view->GetRenderTarget().framebuffer;
  view->SetWindowSize({100.9f, 40.9f});
  Draw();
  EXPECT_EQ(view->GetRenderTarget().framebuffer, framebuffer);
  view->SetRotation2D(0.0f);
  Draw();
  EXPECT_FALSE(view->DrawsThroughTarget());
  ASSERT_TRUE(view->SetMaskAtlas("blocks", nullptr));
  Draw();
  EXPECT_TRUE(view->DrawsThroughTarget());
}

TEST_F(ScrollViewDrawTest, DescriptionAttributesAndErrors) {
  struct Case {
    const char* xml;
    bool loads;
    uint32_t direction;
    const char* error;
  };
  const Case cases[] = {
      {"<scroll_view name=\"v\"/>", true, 2, nullptr},
      {"<scroll_view name=\"v\" direction=\"horizontal\" mask_size_mode=\"fixed\"/>", true, 1,
       nullptr},
      {"<scroll_view name=\"v\" direction=\"both\" mask_atlas=\"blocks\" "
       "mask_base_slot=\"block\" mask_invert=\"1\" auto_scroll=\"0\"/>",
       true, 3, nullptr},
      {"<scroll_view name=\"v\" direction=\"diagonal\"/>", false, 0,
       "Invalid scroll direction 'diagonal' for 'v'."},
      {"<scroll_view name=\"v\" mask_size_mode=\"huge\"/>", false, 0,
       "Invalid mask size mode 'huge' for 'v'."},
      {"<scroll_view name=\"v\" mask_atlas=\"nope\"/>", false, 0,
       "Cannot load mask atlas 'nope' for 'v'."},
      {"<scroll_view name=\"v\" mask_atlas=\"blocks\" mask_base_slot=\"nope\"/>", false, 0,
       "Cannot find base slot 'nope' in atlas 'blocks' for mask of 'v'."},
  };
  for (const Case& c : cases) {
    XML xml;
    ASSERT_TRUE(xml.Parse(c.xml));
    ScrollView* view = new ScrollView(GetScene());
    LogTail log;
    EXPECT_EQ(view->LoadFromXML(xml.GetRoot(), GetScene()->GetPackage()), c.loads) << c.xml << "\n"
                                                                                   << log.Added();
    if (c.loads) {
      EXPECT_EQ(view->GetDirection(), c.direction) << c.xml;
    } else {
      EXPECT_TRUE(log.Contains(c.error)) << c.xml << "\n" << log.Added();
      EXPECT_EQ(view->GetMaskAtlas(), nullptr);
    }
    delete view;
  }
}

}  // namespace
