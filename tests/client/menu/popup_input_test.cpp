// Clicks on an open popup stay in it: with each kind of popup open, every
// main-menu button is clicked where the popup leaves no button of its own,
// and the menu beneath must not have moved; Esc then closes the popup. The
// profile's tabs answer the mouse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/menu/inventory.h"
#include "client/menu/menu_fullscreen.h"
#include "engine/entity/ui/button.h"
#include "engine/render/sprite.h"
#include "game/item.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {


// What the main menu's buttons change: the submenus and the screens they open.
struct Beneath {
  std::vector<int32_t> submenus;
  std::vector<bool> layers;
  bool operator==(const Beneath&) const = default;
};

class PopupInputTest : public MenuTest {
 protected:
  // Ada, past the tutorial, signs in with a coffer and one unread inbox
  // message.
  void SignIn() {
    WebApiAccount ada = ReturningAda();
    ada.stats["common_box"] = 1;
    nlohmann::json messages = nlohmann::json::array();
    messages.push_back({{"msgID", 100},
                        {"subject", "News"},
                        {"body", "Welcome to the season."},
                        {"date", "2026-12-20T10:00:00"}});
    ada.extraPlayerData = {{"messages", messages}, {"lastReadMessageID", 0}};
    ASSERT_NO_FATAL_FAILURE(SignInWith(ada));
    ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  }
  // The buttons a player sees under `root`.
  static void VisibleButtons(Entity* root, std::vector<Button*>* out) {
    if (!root->IsVisible()) return;
    if (auto* button = dynamic_cast<Button*>(root)) {
      if (button->GetSprite()) out->push_back(button);
      return;
    }
    for (Entity* child : root->GetChildren()) VisibleButtons(child, out);
  }
  Beneath Now(uint32_t popupLayer) {
    Beneath now;
    now.submenus = Menu()->GetSubmenuStack();
    for (uint32_t layer : {MenuScreen::SceneLayer_Main, MenuScreen::SceneLayer_ModalDialogs,
                           MenuScreen::SceneLayer_AccountBox, MenuScreen::SceneLayer_Matchmaking,
                           MenuScreen::SceneLayer_Store, MenuScreen::SceneLayer_LootBox}) {
      if (layer != popupLayer) now.layers.push_back(Layer(layer));
    }
    return now;
  }
  // Clicks every main-menu button the popup does not cover with one of its
  // own; how many were clicked.
  int ClickThrough(uint32_t popupLayer, const char* label) {
    std::vector<Button*> mine, beneath;
    VisibleButtons(Menu()->GetLayer(popupLayer)->root, &mine);
    VisibleButtons(Menu()->GetLayer(MenuScreen::SceneLayer_Main)->root, &beneath);
    const Beneath before = Now(popupLayer);
    int clicked = 0;
    for (Button* button : beneath) {
      const Vector2 at = MiddleOf(button->GetSprite());
      bool covered = false;
      for (Button* own : mine) {
        covered = covered || own->GetSprite()->HitTest({at.x, at.y, 0.0f}, {0, 0, -1}, nullptr);
      }
      if (covered) continue;
      ClickAt(at);
      ++clicked;
      EXPECT_TRUE(Now(popupLayer) == before) << label << ": " << button->GetFullName();
      EXPECT_TRUE(Layer(popupLayer)) << label << ": " << button->GetFullName();
    }
    return clicked;
  }
};

TEST_F(PopupInputTest, ClicksStopAtEachPopupAndEscClosesIt) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_Messages); }));
  // The main menu, as its buttons are with nothing over it.
  std::vector<Button*> mainButtons;
  VisibleButtons(Menu()->GetLayer(MenuScreen::SceneLayer_Main)->root, &mainButtons);
  ASSERT_GE(mainButtons.size(), 5u);

  EXPECT_GT(ClickThrough(MenuScreen::SceneLayer_Messages, "inbox"), 0);
  EscapeAndSettle();
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Messages));

  struct Case {
    const char* label;
    const char* open;  // the event of the main-menu button that opens it
    uint32_t layer;
  };
  const Case cases[] = {
      {"quit prompt", "show_quit_prompt", MenuScreen::SceneLayer_ModalDialogs},
      {"settings", "show_settings", MenuScreen::SceneLayer_ModalDialogs},
      {"store", "store_show", MenuScreen::SceneLayer_Store},
      {"coffers", "open_box", MenuScreen::SceneLayer_LootBox},
  };
  for (const Case& c : cases) {
    Post(c.open);
    ASSERT_TRUE(Settle()) << c.label;
    Frame();
    ASSERT_TRUE(Layer(c.layer)) << c.label;
    EXPECT_GT(ClickThrough(c.layer, c.label), 0) << c.label;
    EscapeAndSettle();
    EXPECT_FALSE(Layer(c.layer)) << c.label;
  }
}

TEST_F(PopupInputTest, TheProfileTabsTakeClicks) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  if (Layer(MenuScreen::SceneLayer_Messages)) EscapeAndSettle();
  Menu()->EnqueueMessage("SCENE", "online_details", "0", "test");
  MenuFullscreen& profile = Menu()->Fullscreen();
  ASSERT_TRUE(RunUntil([&] { return profile.GetRoot()->IsVisible(); }));
  ASSERT_TRUE(Settle());
  for (int tab : {2, 1, 0}) {
    auto* touch = dynamic_cast<Button*>(
        profile.GetRoot()->FindChild(("tabs.tab_" + std::to_string(tab) + ".touch").c_str()));
    ASSERT_NE(touch, nullptr);
    ClickAt(MiddleOf(touch->GetSprite()));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(profile.GetTab(), tab);
    EXPECT_TRUE(profile.GetPage(tab)->IsVisible());
  }
  EscapeAndSettle();
  EXPECT_FALSE(profile.GetRoot()->IsVisible());
}

// The wheel over the inventory's grid turns its pages: towards the player
// the next one, away the one before, through the window's input.
TEST_F(PopupInputTest, TheWheelTurnsTheInventoryPages) {
  ASSERT_NO_FATAL_FAILURE(SignIn());
  if (Layer(MenuScreen::SceneLayer_Messages)) EscapeAndSettle();
  Post("customize_player");
  ASSERT_TRUE(Settle());
  // Two pages of items.
  std::vector<Item> items(20);
  std::vector<const Item*> list;
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].id = "paged_" + std::to_string(i);
    items[i].name = items[i].id;
    list.push_back(&items[i]);
  }
  Inventory& inventory = Menu()->GetInventory();
  inventory.SetItems(list);
  inventory.RefreshGrid(0);
  for (int i = 0; i < 30; ++i) Frame();
  auto* grid = dynamic_cast<Sprite*>(Menu()->FindEntity("inventory.background.grid_bg"));
  ASSERT_NE(grid, nullptr);
  const Vector2 at = MiddleOf(grid);
  auto wheel = [&](float notches) {
    m_app->CursorMoved(1, at.x, at.y, false);
    Frame();
    m_app->CursorWheelMoved(at.x, at.y, notches);
    Frame();
    Frame();
  };
  ASSERT_EQ(inventory.GetFirstRow(), 0);
  wheel(-1.0f);
  EXPECT_EQ(inventory.GetFirstRow(), Inventory::kRows);
  wheel(1.0f);
  EXPECT_EQ(inventory.GetFirstRow(), 0);
}

// Every button a player sees lies inside the 1280 x 720 window, on the main
// menu and on the tutorial a new player starts in.
TEST_F(PopupInputTest, NoButtonIsCutByTheWindowEdge) {
  auto inside = [&](const char* screen) {
    std::vector<Button*> buttons;
    VisibleButtons(Menu()->GetLayer(MenuScreen::SceneLayer_Main)->root, &buttons);
    EXPECT_FALSE(buttons.empty()) << screen;
    const float scale = m_app->Get2DLogicalSpace().scale;
    for (Button* button : buttons) {
      Sprite* sprite = button->GetSprite();
      const Vector2 middle = MiddleOf(sprite);
      const Vector2 half = {sprite->GetSize().x * scale * 0.5f, sprite->GetSize().y * scale * 0.5f};
      EXPECT_GE(middle.x - half.x, 0.0f) << screen << ": " << button->GetFullName();
      EXPECT_LE(middle.x + half.x, static_cast<float>(client_test::kWindowWidth)) << button->GetFullName();
      EXPECT_GE(middle.y - half.y, 0.0f) << screen << ": " << button->GetFullName();
      EXPECT_LE(middle.y + half.y, static_cast<float>(client_test::kWindowHeight)) << button->GetFullName();
    }
  };
  ASSERT_NO_FATAL_FAILURE(SignIn());
  if (Layer(MenuScreen::SceneLayer_Messages)) EscapeAndSettle();
  inside("main menu");
  Post("enter_tutorial");
  ASSERT_TRUE(Settle());
  for (int i = 0; i < 60; ++i) Frame();
  inside("tutorial");
}

}  // namespace
}  // namespace menu_test
