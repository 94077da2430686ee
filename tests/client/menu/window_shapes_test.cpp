// Windows of other shapes than 16:9, as a player meets them from the welcome
// to a tutorial duel, and windows resized under an open screen: on every
// screen the backdrop reaches every edge of the window (read back from the
// frame), every button shown lies inside the window, and the buttons a
// player goes on with take a click where they are drawn.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/duel/game_screen.h"
#include "client/menu/tutorial_menu.h"
#include "engine/entity/ui/button.h"
#include "tests/client/menu/played_menu_fixture.h"

namespace menu_test {
namespace {

struct Shape {
  int width, height;
};

class WindowScreensTest : public PlayedMenuTest {
 protected:
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame(0.1f);
  }
  std::string Name(const char* screen) const {
    return std::string(screen) + "_" + std::to_string(m_width) + "x" + std::to_string(m_height);
  }
  void ExpectWholeScreen(Scene* scene, const char* screen) {
    SCOPED_TRACE(Name(screen));
    Frames(3);
    const std::vector<uint8_t> frame = ReadFrame(Name(screen).c_str());
    EXPECT_EQ(BareEdgeLines(frame), 0);
    EXPECT_EQ(ButtonsOutsideTheWindow(scene), std::vector<std::string>{});
  }
  Sprite* ButtonSprite(Scene* scene, const char* path) {
    auto* button = dynamic_cast<Button*>(scene->FindEntity(path));
    EXPECT_NE(button, nullptr) << path;
    return button ? button->GetSprite() : nullptr;
  }
  size_t Depth() { return Menu()->GetSubmenuStack().size(); }

  // From the welcome screen, NEW PLAYER clicked where it is drawn, to the
  // tutorial list it opens; `each` looks at both screens.
  void ReachTutorialAsNewPlayer(const std::function<void(const char*)>& each) {
    StartMenu();
    Entity* welcome = Menu()->FindEntity("background.welcome_grp");
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(
        RunUntil([&] { return welcome->IsVisible() && !Layer(MenuScreen::SceneLayer_Fader); }));
    ASSERT_NO_FATAL_FAILURE(each("welcome"));
    Sprite* newPlayer = ButtonSprite(Menu(), "background.welcome_grp.new_player_btn");
    ASSERT_NE(newPlayer, nullptr);
    ClickAt(MiddleOf(newPlayer));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(RunUntil([&] {
      return !Layer(MenuScreen::SceneLayer_Fader) && !Menu()->GetSubmenuStack().empty() &&
             Menu()->GetSubmenuStack().back() == MenuScreen::Submenu_Tutorial;
    }));
    ASSERT_NO_FATAL_FAILURE(each("tutorial"));
  }
  void OpenStoreByItsButton() {
    ClickAt(MiddleOf(ButtonSprite(Menu(), "main_menu_grp.store_button.button")));
    ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_Store); }));
    ASSERT_TRUE(StoreSettled());
  }
  void CloseStoreByItsX() {
    ClickAt(MiddleOf(ButtonSprite(Menu(), "store.close_btn")));
    ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Store); }));
  }
  // The first tutorial challenge from its PLAY button.
  void PlayFirstChallenge() {
    Menu()->ShowSubmenu(MenuScreen::Submenu_Tutorial);
    Frames(10);
    m_app->realDuel = true;
    auto* play = dynamic_cast<Button*>(Menu()->GetTutorialMenu().GetChallenge(0).playButton);
    ASSERT_NE(play, nullptr);
    ClickAt(MiddleOf(play->GetSprite()));
    ASSERT_TRUE(Play([&] { return DuelOnScreen(); })) << m_log.Added();
    Frames(20);
  }
  void OpenDuelMenuByItsButton() {
    Sprite* menu = ButtonSprite(Duel(), "align1.options_button");
    ASSERT_NE(menu, nullptr);
    ClickAt(MiddleOf(menu));
    ASSERT_TRUE(RunUntil([&] { return Duel()->IsLayerOn(GameScreen::SceneLayer_Options); }));
  }
};

class WindowShapesTest : public WindowScreensTest, public ::testing::WithParamInterface<Shape> {
 protected:
  void SetUp() override {
    WindowScreensTest::SetUp();
    m_width = GetParam().width;
    m_height = GetParam().height;
  }
};

TEST_P(WindowShapesTest, EveryScreenCoversTheWindowAndItsButtonsTakeClicksWhereDrawn) {
  ASSERT_NO_FATAL_FAILURE(
      ReachTutorialAsNewPlayer([&](const char* screen) { ExpectWholeScreen(Menu(), screen); }));

  Menu()->PopSubmenu();
  Frames(10);
  ASSERT_NO_FATAL_FAILURE(ExpectWholeScreen(Menu(), "main_menu"));
  // Each submenu the main menu opens, and BACK clicked where it is drawn.
  for (const char* enter : {"enter_practice", "customize_player", "enter_online"}) {
    SCOPED_TRACE(enter);
    Post(enter);
    ASSERT_TRUE(Settle());
    Frames(10);
    DismissFirstVisitHint();
    ASSERT_EQ(Depth(), 2u);
    ASSERT_NO_FATAL_FAILURE(ExpectWholeScreen(Menu(), enter));
    ClickAt(MiddleOf(ButtonSprite(Menu(), "back_button.button")));
    ASSERT_TRUE(RunUntil([&] { return Depth() == 1; }));
    Frames(10);
  }
  // The store from its main-menu button, closed by its X.
  ASSERT_NO_FATAL_FAILURE(OpenStoreByItsButton());
  ASSERT_NO_FATAL_FAILURE(ExpectWholeScreen(Menu(), "store"));
  ASSERT_NO_FATAL_FAILURE(CloseStoreByItsX());

  // The first tutorial challenge, then the duel's MENU.
  ASSERT_NO_FATAL_FAILURE(PlayFirstChallenge());
  ASSERT_NO_FATAL_FAILURE(ExpectWholeScreen(Duel(), "duel"));
  ASSERT_NO_FATAL_FAILURE(OpenDuelMenuByItsButton());
  ASSERT_NO_FATAL_FAILURE(ExpectWholeScreen(Duel(), "duel_menu"));
}

// The window dragged to another size under a screen that is open: the main
// menu, the store (opened at one size and resized again while open) and a
// duel each lay out for the new size, and their buttons take a click where
// they are then drawn.
TEST_F(WindowScreensTest, ScreensOpenWhileTheWindowIsResizedLayOutForItsNewSize) {
  ASSERT_NO_FATAL_FAILURE(ReachTutorialAsNewPlayer([](const char*) {}));
  Menu()->PopSubmenu();
  Frames(10);
  ASSERT_NO_FATAL_FAILURE(ResizeWindow(1024, 768));
  ASSERT_NO_FATAL_FAILURE(ExpectWholeScreen(Menu(), "resized_main_menu"));
  ASSERT_NO_FATAL_FAILURE(OpenStoreByItsButton());
  ASSERT_NO_FATAL_FAILURE(ResizeWindow(1600, 900));
  ASSERT_NO_FATAL_FAILURE(ExpectWholeScreen(Menu(), "resized_store"));
  ASSERT_NO_FATAL_FAILURE(CloseStoreByItsX());

  ASSERT_NO_FATAL_FAILURE(PlayFirstChallenge());
  ASSERT_NO_FATAL_FAILURE(ResizeWindow(1024, 768));
  ASSERT_NO_FATAL_FAILURE(ExpectWholeScreen(Duel(), "resized_duel"));
  ASSERT_NO_FATAL_FAILURE(OpenDuelMenuByItsButton());
  ASSERT_NO_FATAL_FAILURE(ExpectWholeScreen(Duel(), "resized_duel_menu"));
}

// Wider than 16:9, narrower than 4:3 (square) and the design's own shape.
INSTANTIATE_TEST_SUITE_P(Shapes, WindowShapesTest,
                         ::testing::Values(Shape{2560, 1080}, Shape{1024, 1024}, Shape{1280, 720}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace menu_test
