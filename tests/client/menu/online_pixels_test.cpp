// The online screens as drawn in a 1280 x 720 window: the compass of the
// matchmaking layer, and a picture of each online submenu for looking at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "client/app/chat_widget.h"
#include "client/menu/lobby_menu.h"
#include "client/sessions/lobby_info.h"
#include "client/menu/online_menu.h"
#include "engine/entity/ui/button.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {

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

// The pixel at window coordinates (where world positions lie).
Pixel InWindow(const std::vector<uint8_t>& frame, float x, float y) {
  const uint8_t* p = &frame[(static_cast<size_t>(y) * 1280 + static_cast<size_t>(x)) * 4];
  return {p[0], p[1], p[2]};
}

class OnlinePixelsTest : public MenuTest {
 protected:
  std::vector<uint8_t> Draw(const char* name) {
    for (int i = 0; i < 20; ++i) Frame();
    return ReadFrame(name);
  }
};

TEST_F(OnlinePixelsTest, TheCompassArrowIsDrawnOnTheMatchmakingLayer) {
  ASSERT_NO_FATAL_FAILURE(StartAnonymously());
  // The compass's gold pin, 14 units right of its centre (1024, 560).
  const Pixel before = At(Draw("online_menu_main"), 1038, 560);
  Menu()->GetOnlineMenu().ShowMatchmakingLayer();
  const Pixel pin = At(Draw("online_matchmaking"), 1038, 560);
  // Gold (0.84, 0.67, 0.32): red above blue by far, and bright.
  EXPECT_GT(pin.r, pin.b + 60) << pin.r << "," << pin.g << "," << pin.b;
  EXPECT_GT(pin.r, 150);
  EXPECT_FALSE(std::abs(before.r - pin.r) < 20 && std::abs(before.b - pin.b) < 20);
  // The needle turns: the compass's square differs a fifth of a second on.
  const std::vector<uint8_t> a = ReadFrame("online_matchmaking_a");
  for (int i = 0; i < 12; ++i) Frame();
  const std::vector<uint8_t> b = ReadFrame("online_matchmaking_b");
  int changed = 0;
  for (float y = 400; y < 720; y += 8) {
    for (float x = 864; x < 1184; x += 8) {
      const Pixel p = At(a, x, y), q = At(b, x, y);
      changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 60;
    }
  }
  EXPECT_GT(changed, 10);
}

// The host popup, opened by a click on HOST, lies over the player's sheet:
// its Cancel button is drawn whole where the sheet reaches under it, the
// sheet is dimmed, and a click on the sheet's hero arrow changes no hero.
TEST_F(OnlinePixelsTest, TheHostPopupLiesOverTheSheetAndKeepsItsClicks) {
  ASSERT_NO_FATAL_FAILURE(StartAnonymously());
  Post("enter_online");
  Post("custom_game");
  ASSERT_TRUE(Settle());
  LobbyMenu& lobby = Menu()->GetLobbyMenu();
  auto* host = dynamic_cast<Button*>(Menu()->FindEntity("join_lobby_screen.frame.create_button"));
  auto* next = dynamic_cast<Button*>(
      Menu()->FindEntity("player_sheet.character_sheet_class_selector.class_next_button"));
  auto* cancel = dynamic_cast<Button*>(lobby.GetPasswordPopup()->FindChild("container.close_button"));
  ASSERT_TRUE(host && next && cancel);
  // The sheet's class emblem, outside the popup, before it opens.
  auto* emblem = dynamic_cast<Sprite*>(
      Menu()->FindEntity("player_sheet.character_sheet_class_selector.class_logo"));
  ASSERT_NE(emblem, nullptr);
  const Vector2 logo = MiddleOf(emblem);
  const Pixel sheetBefore = InWindow(Draw("online_host_before"), logo.x, logo.y);
  const std::string hero = Menu()->GetHeroConfigs(0).GetSelected().heroId;
  ClickAt(MiddleOf(host->GetSprite()));
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(lobby.GetPasswordPopup()->IsVisible());
  const std::vector<uint8_t> frame = Draw("online_host_popup");
  // Cancel's left end (over the sheet's right edge) is the button's blue.
  const Vector2 middle = MiddleOf(cancel->GetSprite());
  const Pixel button = InWindow(frame, middle.x - 45, middle.y + 12);
  EXPECT_GT(button.b, button.r + 60) << button.r << "," << button.g << "," << button.b;
  const Pixel sheetAfter = InWindow(frame, logo.x, logo.y);
  EXPECT_LT(sheetAfter.r + sheetAfter.g + sheetAfter.b,
            (sheetBefore.r + sheetBefore.g + sheetBefore.b) * 3 / 4 + 1);
  ClickAt(MiddleOf(next->GetSprite()));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Menu()->GetHeroConfigs(0).GetSelected().heroId, hero);
  EXPECT_TRUE(lobby.GetPasswordPopup()->IsVisible());
  ClickAt(MiddleOf(cancel->GetSprite()));
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(lobby.GetPasswordPopup()->IsVisible());
}

// Pixels near a colour inside a window rectangle, every second pixel.
int CountNear(const std::vector<uint8_t>& frame, Pixel colour, Vector2 from, Vector2 to) {
  int count = 0;
  for (float y = std::max(0.0f, from.y); y < std::min(720.0f, to.y); y += 2) {
    for (float x = std::max(0.0f, from.x); x < std::min(1280.0f, to.x); x += 2) {
      const Pixel p = InWindow(frame, x, y);
      count += std::abs(p.r - colour.r) < 16 && std::abs(p.g - colour.g) < 16 &&
               std::abs(p.b - colour.b) < 16;
    }
  }
  return count;
}

// The lobby chat opened and closed by clicks on its tab: open, no piece of
// the player's sheet (its grey-blue slot names) shows beside or through the
// panel and the unread mark is down; closed, the sheet is back.
TEST_F(OnlinePixelsTest, TheOpenLobbyChatLeavesNoPieceOfTheSheetAndNoUnreadMark) {
  ASSERT_NO_FATAL_FAILURE(StartAnonymously());
  Post("enter_online");
  Post("custom_game");
  ASSERT_TRUE(Settle());
  Menu()->PushSubmenu(MenuScreen::Submenu_PrivateLobby);
  ChatWidget* chat = Menu()->GetLobbyMenu().GetChatWidget();
  auto* tab = dynamic_cast<Button*>(chat->GetChatTab());
  Entity* sheet = Menu()->FindEntity("player_sheet");
  auto* sheetBg = dynamic_cast<Sprite*>(Menu()->FindEntity("player_sheet.bg"));
  ASSERT_TRUE(tab && sheet && sheetBg);
  LobbyInfo lobby;
  lobby.AddSystemMessage("Bo has joined the lobby.");
  chat->SetMessages(lobby);
  const std::vector<uint8_t> closed = Draw("lobby_chat_closed");
  // The sheet's window rectangle, from its background.
  const float scale = 720.0f / 1536.0f * sheet->GetScale().x;
  const Vector3 at = sheetBg->GetWorldPos();
  const Vector2 from{at.x, at.y};
  const Vector2 to{at.x + sheetBg->GetSize().x * scale, at.y + sheetBg->GetSize().y * scale};
  const Pixel slotName{153, 158, 191}, mark{217, 51, 41};
  // The mark over the tab's top-right corner.
  auto markArea = [&] {
    const Vector2 m = MiddleOf(tab->GetSprite());
    return std::make_pair(Vector2{m.x, m.y - 60}, Vector2{m.x + 60, m.y});
  };
  const int sheetShown = CountNear(closed, slotName, from, to);
  EXPECT_GT(sheetShown, 100);
  EXPECT_GT(CountNear(closed, mark, markArea().first, markArea().second), 20);

  ClickAt(MiddleOf(tab->GetSprite()));
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  ASSERT_TRUE(chat->IsShown());
  const std::vector<uint8_t> open = Draw("lobby_chat_open");
  EXPECT_LT(CountNear(open, slotName, from, to), sheetShown / 50);
  EXPECT_EQ(CountNear(open, mark, markArea().first, markArea().second), 0);
  // The panel's own background stands where the sheet's left edge was.
  const Pixel panel = InWindow(open, std::max(2.0f, from.x - 40), (from.y + to.y) / 2);
  EXPECT_LT(panel.r + panel.g + panel.b, 90) << panel.r << "," << panel.g << "," << panel.b;

  ClickAt(MiddleOf(tab->GetSprite()));
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  ASSERT_FALSE(chat->IsShown());
  EXPECT_GT(CountNear(Draw("lobby_chat_closed_again"), slotName, from, to), sheetShown / 2);
}

TEST_F(OnlinePixelsTest, PicturesOfTheOnlineSubmenus) {
  ASSERT_NO_FATAL_FAILURE(StartAnonymously());
  Post("enter_online");
  Draw("online_multiplayer");
  Post("custom_game");
  ASSERT_TRUE(Settle());
  Draw("online_join_lobby");
  Post("open_create_popup");
  Draw("online_create_popup");
  Post("close_lobby_password");
  Menu()->PushSubmenu(MenuScreen::Submenu_PrivateLobby);
  Draw("online_private_lobby");
  Menu()->PopSubmenu();
  Menu()->PopSubmenu();
  Menu()->PopSubmenu();
  Post("enter_arena");
  ASSERT_TRUE(Settle());
  Draw("online_arena");
  SUCCEED();
}

}  // namespace
}  // namespace menu_test
