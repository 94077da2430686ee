// The menu's description loads headless with everything the code binds, and
// a description with the wrong number of layers stops the client.
#include <gtest/gtest.h>

#include "engine/entity/ui/input_field.h"
#include "engine/render/text_area.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {

using MenuLoadTest = MenuTest;

TEST_F(MenuLoadTest, TheDescriptionLoadsWithEveryBindingAndStartsOnTheWelcomeGroup) {
  StartMenu();
  MenuScreen* menu = Menu();
  EXPECT_EQ(menu->GetLoadState(), Scene::LoadState_Loaded);
  EXPECT_EQ(menu->GetLayerCount(), static_cast<unsigned>(MenuScreen::SceneLayer_NUM));
  EXPECT_FALSE(m_log.Contains("Assertion failed")) << m_log.Added();
  EXPECT_FALSE(m_log.Contains("menu_screen.xml:")) << m_log.Added();
  EXPECT_FALSE(m_log.Contains("Cannot find")) << m_log.Added();
  EXPECT_FALSE(m_log.Contains("mature_words.txt")) << m_log.Added();
  const MenuScreen::AccountBox& box = menu->GetAccountBox();
  ASSERT_NE(box.rememberPassButton, nullptr);
  EXPECT_TRUE(box.welcomeGrp->IsVisible());
  for (Entity* hidden :
       {box.loginGrp, box.registerGrp, box.confirmEmailGrp, box.resetPassGrp1, box.resetPassGrp2}) {
    EXPECT_FALSE(hidden->IsVisible()) << hidden->GetName();
  }
  EXPECT_TRUE(box.registerPassField->IsPassword());
  EXPECT_TRUE(box.loginPassField->IsPassword());
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Main));
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_AccountBox));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Connection));
  EXPECT_TRUE(Methods().empty());
  // The main menu's column channels are there for its layout.
  EXPECT_TRUE(menu->GetMainMenuGroup()->FindChannel("first_button_pos").IsValid());
  EXPECT_TRUE(menu->GetMainMenuGroup()->FindChannel("button_y_spacing").IsValid());
  // The fader's fade-in ends by switching its layer off.
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
}

// A folder package beside the real ones with a description of `layers`
// empty layers.
class WrongLayerCountTest : public MenuTest, public ::testing::WithParamInterface<int> {};

TEST_P(WrongLayerCountTest, StopsWithTheLayerCountCondition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string description = "<scene>";
  for (int i = 0; i < GetParam(); ++i) {
    description += "<layer type=\"2d\" name=\"layer" + std::to_string(i) + "\"/>";
  }
  description += "</scene>";
  WriteInstallFile("broken.pak/pak_version", "1\n");
  WriteInstallFile("broken.pak/menu_screen.xml", description);
  EXPECT_DEATH(
      {
        StartApp({"LobbyURL=" + m_peer.BaseURL()});
        m_app->makeMenu = [] { return new TestMenuScreen("broken.pak", "menu_screen.xml"); };
        RunUntil([] { return false; });
      },
      "m_layers.size\\(\\) == SceneLayer_NUM");
}

INSTANTIATE_TEST_SUITE_P(OneTooFewOrMany, WrongLayerCountTest, ::testing::Values(20, 22));

}  // namespace
}  // namespace menu_test
