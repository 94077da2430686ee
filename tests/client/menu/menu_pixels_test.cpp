// The menu as drawn in a 1280 x 720 window: the welcome group where the
// description puts it, the connecting notice centred on the logical (1024, 768),
// the practice submenu's mission grid.
#include <gtest/gtest.h>

#include <cmath>

#include "client/duel/card_visual.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/clock.h"
#include "engine/platform/system.h"
#include "game/item.h"
#include "game/play_material_db.h"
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
  // (about 25 units of panel, so the text keeps clear of it, and a 4-unit
  // gold border around the box).
  WebApiScript slow;
  slow.held = true;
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
  const Pixel border = At(frame, 1024, 768 + 76);
  EXPECT_TRUE(Near(border, 214, 171, 82, 20)) << border.r << " " << border.g << " " << border.b;
  const Pixel left = At(frame, 1024 - 265, 768);
  const Pixel below = At(frame, 1024, 768 + 90);
  EXPECT_FALSE(Near(left, inside.r, inside.g, inside.b, 3));
  EXPECT_FALSE(Near(below, inside.r, inside.g, inside.b, 3));
  ASSERT_TRUE(m_peer.WaitForRequests("createAnonymousAccount", 1));
  m_peer.ReleaseHeld();
  ASSERT_TRUE(Settle());
}

// The practice submenu's mission grid: the gold ring marks the selected
// stage, the next stage to beat is blue and a locked one grey.
TEST_F(MenuPixelsTest, TheMissionGridMarksTheSelectedAndTheNextStage) {
  ASSERT_NO_FATAL_FAILURE(StartAnonymously());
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

namespace menu_test {
namespace {

// The sum of absolute channel differences over a logical rectangle.
long Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, float x0, float y0,
                float x1, float y1) {
  long total = 0;
  for (float y = y0; y < y1; y += 2.0f) {
    for (float x = x0; x < x1; x += 2.0f) {
      const Pixel p = At(a, x, y), q = At(b, x, y);
      total += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  }
  return total;
}

TEST_F(MenuPixelsTest, TheCustomiseScreenShowsTheSheetAndTheForgeAndCraftDimsWhenUnaffordable) {
  StartMenu();
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  MenuScreen* menu = Menu();
  menu->GetHeroConfigs(0).SelectHero("crusader");
  menu->SetOwnedItems({"rusted_blade", "pine_buckler"});
  menu->GetMutableStats().member("shards").setInt64(100);
  // The drifting mists would change the frame between the two pictures.
  for (const char* mist : {"mist_1", "mist_2", "mist_3"}) {
    if (Entity* entity = menu->GetBackground()->FindChild(mist)) {
      entity->SetVisible(false);
    }
  }
  menu->ProcessMessage("customize_player", "", "test");
  Frame();
  menu->ProcessMessage("inventory_tab_selected", "", "inventory.tabs.tab_0");
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  for (int i = 0; i < 30; ++i) Frame();
  Inventory& inventory = menu->GetInventory();
  int index = -1;
  for (size_t i = 0; i < inventory.GetItems().size(); ++i) {
    if (inventory.GetItems()[i]->id == "knights_longsword") index = static_cast<int>(i);
  }
  ASSERT_GE(index, 0);
  const std::string cell = "inventory.background.clip_rect.cell_" + std::to_string(index) + ".hit";
  menu->ProcessMessage("inventory_select_item", "", cell.c_str());
  for (int i = 0; i < 10; ++i) Frame();
  Button* craft = inventory.GetItemPopup().GetSpecialButton(1);
  ASSERT_TRUE(craft->IsVisible());
  ASSERT_TRUE(craft->IsEnabled());
  const std::vector<uint8_t> enabled = ReadFrame("menu_customize_forge");
  // The same popup with too few shards.
  menu->GetMutableStats().member("shards").setInt64(10);
  menu->ProcessMessage("close_popup", "", "test");
  menu->ProcessMessage("inventory_select_item", "", cell.c_str());
  for (int i = 0; i < 10; ++i) Frame();
  ASSERT_FALSE(craft->IsEnabled());
  const std::vector<uint8_t> disabled = ReadFrame("menu_customize_forge_poor");
  // Around the button (its pivot is its centre), and nowhere else.
  const Vector3 at = craft->GetLogicalWorldPos({0, 0, 0});
  EXPECT_GT(Difference(enabled, disabled, at.x - 120, at.y - 30, at.x + 120, at.y + 30), 2000)
      << at.x << " " << at.y;
  EXPECT_EQ(Difference(enabled, disabled, 100, 300, 900, 1300), 0);
  // The sheet's gold frame along its top edge, and the inventory panel's.
  EXPECT_TRUE(Near(At(enabled, 400, 201), 214, 171, 82, 30));
  EXPECT_TRUE(Near(At(enabled, 1400, 201), 214, 171, 82, 30));
}

}  // namespace
}  // namespace menu_test

namespace menu_test {
namespace {

// The sheet's perk page: three boxes of five thresholds, the current level's
// green, and the main menu with the sheet beside the buttons.
TEST_F(MenuPixelsTest, ThePerkPageShowsThreeBoxesAndTheMainMenuTheSheet) {
  StartMenu();
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  MenuScreen* menu = Menu();
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  for (int i = 0; i < 30; ++i) Frame();
  ReadFrame("menu_main_sheet");
  const std::vector<Perk>& perks = g_playMaterialDB.perks;
  menu->GetMutableStats().member("perk_" + perks[0].id).setInt64(3);
  menu->ProcessMessage("customize_player", "", "test");
  menu->ProcessMessage("select_character_sheet_mode", "1", "test");
  for (int i = 0; i < 30; ++i) Frame();
  const std::vector<uint8_t> frame = ReadFrame("menu_sheet_perks");
  CharacterSheet::PerkBox& box = menu->GetCharacterSheet().GetPerkBox(0);
  const Vector3 at = box.statThresholds[2]->GetLogicalWorldPos({0, 0, 0});
  // Somewhere in the current threshold's box a green glyph pixel.
  bool green = false;
  for (float y = at.y; y < at.y + 30 && !green; y += 1.0f) {
    for (float x = at.x; x < at.x + 100 && !green; x += 1.0f) {
      const Pixel p = At(frame, x, y);
      green = p.g > 180 && p.r < 140 && p.b < 140;
    }
  }
  EXPECT_TRUE(green);
  menu->ProcessMessage("select_character_sheet_mode", "2", "test");
  for (int i = 0; i < 10; ++i) Frame();
  ReadFrame("menu_sheet_description");
  // The token list: the first token's card face, not the dimmed backdrop.
  menu->ProcessMessage("show_tokens", "", "test");
  for (int i = 0; i < 30; ++i) Frame();
  const std::vector<uint8_t> tokens = ReadFrame("menu_token_list");
  const Vector3 token = menu->GetTokenList().GetToken(0)->GetLogicalWorldPos({0, 0, 0});
  EXPECT_FALSE(Near(At(tokens, token.x + 100, token.y + 150), 8, 8, 18, 6));
}

}  // namespace
}  // namespace menu_test
