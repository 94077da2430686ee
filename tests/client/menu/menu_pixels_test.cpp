// The menu as drawn in a 1280 x 720 window: the welcome group where the
// description puts it, the connecting notice centred on the logical (1024, 768),
// the practice submenu's mission grid.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/platform/clock.h"
#include "engine/platform/system.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {

// 1280 x 720 shows the 2048 x 1536 canvas at 720 / 1536, centred.
constexpr float kScale = 720.0f / 1536.0f;
constexpr float kOffsetX = (1280.0f - 2048.0f * kScale) / 2.0f;

struct Pixel {
  int r, g, b;
};

Pixel At(const std::vector<uint8_t>& frame, float logicalX, float logicalY) {
  const int x = static_cast<int>(kOffsetX + logicalX * kScale);
  const int y = static_cast<int>(logicalY * kScale);
  const uint8_t* p = &frame[(static_cast<size_t>(y) * 1280 + x) * 4];
  return {p[0], p[1], p[2]};
}

bool Near(Pixel p, int r, int g, int b, int tolerance = 12) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
         std::abs(p.b - b) <= tolerance;
}

using MenuPixelsTest = MenuTest;

TEST_F(MenuPixelsTest, TheWelcomeGroupAndTheConnectingNoticeSitWhereTheyBelong) {
  StartMenu();
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  Frame();
  std::vector<uint8_t> frame = ReadFrame("menu_welcome");
  // The box's gold frame along its top edge (logical y 418 to 424), its dark
  // panel inside and the night sky left of it.
  const Pixel frameTop = At(frame, 1024, 421);
  EXPECT_TRUE(Near(frameTop, 214, 171, 82, 20))
      << frameTop.r << " " << frameTop.g << " " << frameTop.b;
  const Pixel panel = At(frame, 620, 1150);
  EXPECT_TRUE(Near(panel, 19, 21, 41, 10)) << panel.r << " " << panel.g << " " << panel.b;
  const Pixel outside = At(frame, 540, 1150);
  EXPECT_FALSE(Near(outside, panel.r, panel.g, panel.b, 2));
  // The new player button's blue, in the middle of the welcome group.
  const Pixel button = At(frame, 790, 830);
  EXPECT_GT(button.b, button.r + 60) << button.r << " " << button.g << " " << button.b;

  // The notice: 450 x 100 around (1024, 768), over the shaded menu.
  WebApiScript slow;
  slow.delayMs = 600;
  m_peer.Script("createAnonymousAccount", slow);
  Post("new_player_begin");
  Frame();
  Frame();
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_Connection));
  frame = ReadFrame("menu_connecting");
  const Pixel inside = At(frame, 1024 - 215, 768 + 40);
  EXPECT_TRUE(Near(inside, 15, 18, 35, 10)) << inside.r << " " << inside.g << " " << inside.b;
  const Pixel insideRight = At(frame, 1024 + 215, 768 - 40);
  EXPECT_TRUE(Near(insideRight, 15, 18, 35, 10));
  const Pixel left = At(frame, 1024 - 235, 768);
  const Pixel below = At(frame, 1024, 768 + 60);
  EXPECT_FALSE(Near(left, inside.r, inside.g, inside.b, 3));
  EXPECT_FALSE(Near(below, inside.r, inside.g, inside.b, 3));
  ASSERT_TRUE(Settle());
}

// The practice submenu's mission grid: the gold ring marks the selected
// stage, the next stage to beat is blue and a locked one grey.
TEST_F(MenuPixelsTest, TheMissionGridMarksTheSelectedAndTheNextStage) {
  StartMenu();
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  Post("enter_practice");
  for (int i = 0; i < 30; ++i) Frame();
  // Stage s of mission 0 is centred on (780 + 115 s, 472); the ring runs 60
  // units out, beyond the medallion.
  std::vector<uint8_t> frame = ReadFrame("practice_first_stage");
  const Pixel ring = At(frame, 780, 412);
  EXPECT_TRUE(Near(ring, 214, 171, 82, 40)) << ring.r << " " << ring.g << " " << ring.b;
  const Pixel next = At(frame, 750, 472);
  EXPECT_GT(next.b, next.r + 60) << next.r << " " << next.g << " " << next.b;
  const Pixel locked = At(frame, 865, 472);
  EXPECT_LT(std::abs(locked.b - locked.r), 30) << locked.r << " " << locked.g << " " << locked.b;
  EXPECT_LT(locked.r, 120);

  Menu()->EnqueueMessage("SCENE", "solo_mission_icon_pressed", "",
                         "solo_play_screen.missions.mission_0_1");
  // The event is handled after the frame's drawing: the next frame shows it.
  Frame();
  Frame();
  frame = ReadFrame("practice_second_stage");
  const Pixel moved = At(frame, 895, 412);
  EXPECT_TRUE(Near(moved, 214, 171, 82, 40)) << moved.r << " " << moved.g << " " << moved.b;
  const Pixel left = At(frame, 780, 412);
  EXPECT_FALSE(Near(left, 214, 171, 82, 60)) << left.r << " " << left.g << " " << left.b;
}

}  // namespace
}  // namespace menu_test
