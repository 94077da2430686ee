// The menu as drawn in a 1280 x 720 window: the welcome group where the
// description puts it, the connecting notice centred on the logical (1024, 768).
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

  // The notice: a 450 x 100 text box around (1024, 768) in the popup's frame
  // (20 units of panel and a 4-unit gold border around the box).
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
  const Pixel panelEdge = At(frame, 1024 - 240, 768);
  EXPECT_TRUE(Near(panelEdge, 15, 18, 35, 10))
      << panelEdge.r << " " << panelEdge.g << " " << panelEdge.b;
  const Pixel border = At(frame, 1024, 768 + 72);
  EXPECT_TRUE(Near(border, 214, 171, 82, 20)) << border.r << " " << border.g << " " << border.b;
  const Pixel left = At(frame, 1024 - 265, 768);
  const Pixel below = At(frame, 1024, 768 + 90);
  EXPECT_FALSE(Near(left, inside.r, inside.g, inside.b, 3));
  EXPECT_FALSE(Near(below, inside.r, inside.g, inside.b, 3));
  ASSERT_TRUE(Settle());
}

}  // namespace
}  // namespace menu_test
