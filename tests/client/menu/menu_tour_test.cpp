// Every menu screen as a player reaches it, by clicks on the buttons shown
// at 1280 x 720: each screen's pictures are in its atlases and every state
// its code enters is in its description (no "Cannot find base slot" and no
// "Invalid state name" line while it is on screen).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/menu/menu_inbox.h"
#include "engine/entity/ui/button.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "tests/client/menu/played_menu_fixture.h"

namespace menu_test {
namespace {

class MenuTourTest : public PlayedMenuTest {
 protected:
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame(0.1f);
  }
  // Whether the entity and everything above it is shown.
  static bool Shown(Entity* entity) {
    for (Entity* at = entity; at; at = at->GetParent()) {
      if (!at->IsVisible()) return false;
    }
    return true;
  }
  // What the player clicks to press `key`: the shown button, on the topmost
  // enabled layer that has one, whose path ends with `key` or whose label
  // reads `key`, or else a shown sprite whose path ends with it (a tab's
  // touch area).
  Sprite* Shown(const std::string& key) {
    Sprite* button = nullptr;
    Sprite* sprite = nullptr;
    auto endsWith = [&](const std::string& path) {
      return path == key || (path.size() > key.size() &&
                             path.compare(path.size() - key.size(), key.size(), key) == 0 &&
                             path[path.size() - key.size() - 1] == '.');
    };
    for (unsigned i = 0; i < Menu()->GetLayerCount(); ++i) {
      if (!Menu()->IsLayerEnabled(i)) continue;
      std::vector<Entity*> open = {Menu()->GetLayer(i)->root};
      while (!open.empty()) {
        Entity* entity = open.back();
        open.pop_back();
        for (Entity* child : entity->GetChildren()) open.push_back(child);
        if (!Shown(entity)) continue;
        if (auto* b = dynamic_cast<Button*>(entity)) {
          if (endsWith(b->GetFullName()) || (b->GetLabel() && TextOf(b->GetLabel()) == key)) {
            button = b->GetSprite();
          }
        } else if (auto* s = dynamic_cast<Sprite*>(entity); s && endsWith(s->GetFullName())) {
          sprite = s;
        }
      }
    }
    return button ? button : sprite;
  }
  // Clicks `key` as the player's mouse does and lets the screen settle and
  // its animations run.
  void Press(const std::string& key) {
    Sprite* target = Shown(key);
    ASSERT_NE(target, nullptr) << "nothing shown to press for " << key;
    Click(target);
    ASSERT_TRUE(Settle()) << key;
    Frames(25);
  }
  // Signs in as Ada with an unread message, items, a coffer to open and a
  // rating, reads the inbox and closes it: at the main menu.
  void SignInAda() {
    WebApiAccount ada = ReturningAda();
    ada.gold = 5000;
    ada.inventory = {"rusted_blade", "pine_buckler", "knights_longsword", "ember_axe",
                     "moon_orb",     "lucky_bone",   "iron_tower",        "flint_pistol"};
    ada.stats["multiplayer_rating"] = 1500;
    ada.stats["common_box"] = 1;
    ada.coffers = {WebApiCoffer{{"headsman_greatsword", "wayfarer_ring", "thorn_dagger", "ember_axe"}}};
    ada.extraPlayerData = {
        {"messages",
         {{{"msgID", 100},
           {"subject", "Welcome back"},
           {"body", "A gift for the road [item id=\"ember_axe\" height=79]"},
           {"date", "2026-12-20T10:00:00"}}}},
        {"lastReadMessageID", 0}};
    ASSERT_NO_FATAL_FAILURE(SignInWith(ada));
    ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
    Frames(20);
    ASSERT_TRUE(Layer(MenuScreen::SceneLayer_Messages));
    Look("inbox");
    Click(Menu()->Inbox().GetPopup().GetButton(0)->GetSprite());
    ASSERT_TRUE(Settle());
    Frames(20);
    ASSERT_FALSE(Layer(MenuScreen::SceneLayer_Messages));
    Look("main_menu");
  }
  // A screen, the presses that reach it and those that leave it.
  struct Stop {
    const char* name;
    std::vector<const char*> in;
    std::vector<const char*> out;
  };
  void Tour(const std::vector<Stop>& stops) {
    for (const Stop& stop : stops) {
      SCOPED_TRACE(stop.name);
      for (const char* key : stop.in) ASSERT_NO_FATAL_FAILURE(Press(key));
      Look(stop.name);
      for (const char* key : stop.out) ASSERT_NO_FATAL_FAILURE(Press(key));
    }
    EXPECT_EQ(Menu()->GetSubmenuStack(), std::vector<int32_t>{0});
  }
  // The screen on show now: its picture saved, and nothing it drew or
  // entered missing since the last look.
  void Look(const char* name) {
    SCOPED_TRACE(name);
    Frames(5);
    ReadFrame((std::string("tour_") + name).c_str());
    const std::string added = m_seen.Added();
    for (const char* fault : {"Cannot find base slot", "Invalid state name"}) {
      EXPECT_EQ(added.find(fault), std::string::npos) << name << ":\n" << added;
    }
    m_seen = LogTail();
  }

  LogTail m_seen;
};

TEST_F(MenuTourTest, TheWelcomeScreenHasItsPictures) {
  StartMenu();
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  Frames(20);
  Look("welcome");
  ASSERT_NE(Shown("NEW PLAYER"), nullptr);
}

// The inbox, the main menu and the screens it opens: the duels' submenus,
// the store with each tab, a coffer opened and revealed.
TEST_F(MenuTourTest, TheMainMenuScreensHaveTheirPicturesAndStates) {
  ASSERT_NO_FATAL_FAILURE(SignInAda());
  Tour({
      {"practice", {"PRACTICE"}, {"back_button.button"}},
      {"tavern", {"TAVERN GAME"}, {"back_button.button"}},
      {"tutorial", {"TUTORIAL"}, {"back_button.button"}},
      {"arena", {"ARENA"}, {"back_button.button"}},
      {"store_coffers", {"store_button.button"}, {}},
      {"store_cosmetics", {"tabs.tab_1.container.bgr"}, {}},
      {"store_premium", {"tabs.tab_2.container.bgr"}, {"close_btn"}},
      {"coffers", {"COFFERS"}, {}},
      {"coffer_opened", {"box.touch"}, {}},
      {"coffer_revealed", {"item_1.touch", "item_2.touch", "item_3.touch", "item_4.touch"}, {"OK"}},
      {"coffers_empty", {}, {"lootbox_popup.back_button"}},
  });
}

// The options and settings, the character sheet with each inventory tab
// and page and the token list, and the online screens: daily quests, the
// ladder, ranks and history, and the private lobbies.
TEST_F(MenuTourTest, TheSheetAndOnlineScreensHaveTheirPicturesAndStates) {
  ASSERT_NO_FATAL_FAILURE(SignInAda());
  Tour({
      {"options", {"OPTIONS"}, {}},
      {"settings", {"options_dialog.settings_button"}, {"settings_dialog.cancel_button"}},
      {"customise", {"customize_button"}, {}},
      {"customise_forge", {"tabs.tab_0"}, {}},
      {"customise_armory", {"tabs.tab_1"}, {}},
      {"customise_perks", {"PERKS"}, {}},
      {"customise_description", {"DESCRIPTION"}, {}},
      {"token_list", {"tokens_button"}, {"token_list.close_button"}},
      {"customise_left", {}, {"back_button.button"}},
      {"multiplayer", {"PLAY ONLINE"}, {}},
      {"daily_quests", {"daily_quests_button.button"}, {"CLOSE"}},
      {"ladder", {"details_button"}, {}},
      {"ranks", {"tab_1.touch"}, {}},
      {"history", {"tab_2.touch"}, {"menu_fullscreen_popup.close_button"}},
      {"join_lobby", {"custom_game_button"}, {"back_button.button"}},
      {"multiplayer_left", {}, {"back_button.button"}},
  });
}

}  // namespace
}  // namespace menu_test
