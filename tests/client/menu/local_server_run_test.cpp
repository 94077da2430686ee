// The client against the local server program, as `make run` plays it: the
// program runs as a child process on a free port with a data folder of its
// own, and the client knows nothing of it but its URL. A new player wins a
// practice duel and its reward, buys coffers in the store and opens one,
// then registers an e-mail address with the code the server's log shows and
// logs in with it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "client/menu/solo_play_menu.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/render/text_area.h"
#include "tests/client/menu/played_menu_fixture.h"
#include "tests/support/server_process.h"

namespace menu_test {
namespace {

class LocalServerRunTest : public PlayedMenuTest {
 protected:
  void SetUp() override {
    PlayedMenuTest::SetUp();
    m_data = MakeTempFolder();
    m_lobbyURL = m_server.Start(LOCAL_SERVER_PATH, m_data);
    ASSERT_FALSE(m_lobbyURL.empty()) << m_server.Output();
  }
  void TearDown() override {
    PlayedMenuTest::TearDown();
    m_server.Stop();
    RemoveTree(m_data);
  }
  int64_t Gold() { return Menu()->GetStats().get("gold").asInt64(); }
  // A button of the account box, pressed where the player sees it.
  void Press(Entity* group, const char* name) {
    ASSERT_NE(group, nullptr);
    Entity* button = group->FindChild(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(button));
  }
  std::string MailedCode(const std::string& email, const std::string& what) {
    return ServerProcess::MailedCode(m_data, email, what);
  }

  ServerProcess m_server;
  std::string m_data;
  FakeSteam* m_fakeSteam = nullptr;
};

// Over 30 s: a practice duel is played to its end (about 20 s in release).
TEST_F(LocalServerRunTest, ANewPlayerWinsBuysAndOpensACofferThenRegistersAndLogsIn) {
  auto fake = std::make_unique<FakeSteam>();
  m_fakeSteam = fake.get();
  m_steam = std::move(fake);
  ASSERT_NO_FATAL_FAILURE(StartMenu({}, {"NoSteam=0"}));
  ASSERT_TRUE(Menu()->GetAccountBox().welcomeGrp->IsVisible());

  // NEW PLAYER: an anonymous account of the program, led into the tutorial.
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->GetAccountBox().newPlayerButton));
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  const std::string session = m_app->GetSessionToken();
  ASSERT_FALSE(session.empty()) << m_log.Added();
  EXPECT_FALSE(Menu()->HasEmailAccount());
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Tutorial);
  EXPECT_EQ(Gold(), 0);
  Post("back");

  // The first practice stage won: the program pays its 20 gold.
  Post("enter_practice");
  ASSERT_EQ(Menu()->GetSoloPlay().GetStage(), 0);
  ASSERT_NO_FATAL_FAILURE(WinPracticeDuel());
  EXPECT_EQ(Gold(), 20);
  EXPECT_EQ(Menu()->GetSoloPlay().GetStage(), 1);
  while (Menu()->GetSubmenuStack().back() != MenuScreen::Submenu_Main) Post("back");

  // A box pack through Steam: three coffers; one opened gives items of the
  // game data.
  ASSERT_NO_FATAL_FAILURE(BuyBoxPackThroughSteam(m_fakeSteam, 88001));
  EXPECT_EQ(Menu()->Coffers().CofferCount(), 3) << m_log.Added();
  Post("store_close");
  Frame();
  ASSERT_NO_FATAL_FAILURE(OpenCoffer());
  // Four items of the game data's priced ones, as the program draws them:
  // every place of the popup filled.
  int shown = 0;
  for (int k = 0; k < MenuCoffers::kSlots; ++k)
    shown += Menu()->Coffers().GetSlot(k).root->IsVisible();
  EXPECT_EQ(shown, MenuCoffers::kSlots);
  for (int i = 0; i < 20; ++i) Frame(0.1f);
  ReadFrame("local_server_coffer");
  ASSERT_NO_FATAL_FAILURE(CloseCoffer());
  EXPECT_EQ(Menu()->Coffers().CofferCount(), 2);

  // Logout, then an e-mail account made from the welcome screen (of the
  // menu built after the duel).
  Post("logout");
  Post("logout_prompt_yes");
  Frame();
  const MenuScreen::AccountBox& box = Menu()->GetAccountBox();
  ASSERT_TRUE(box.welcomeGrp->IsVisible());
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(box.loginButton));
  ASSERT_NO_FATAL_FAILURE(Press(box.loginGrp, "register_link"));
  ASSERT_TRUE(box.registerGrp->IsVisible());
  box.registerEmailField->SetText("ivy@example.org");
  box.registerPassField->SetText("ivy-secret-1");
  box.registerRepeatPassField->SetText("ivy-secret-1");
  box.registerDisplayNameField->SetText("Ivy");
  ASSERT_NO_FATAL_FAILURE(Press(box.registerGrp, "register_button"));
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(box.confirmEmailGrp->IsVisible()) << m_log.Added();

  // The code as the player reads it in the server's log.
  const std::string code = MailedCode("ivy@example.org", "verification code");
  ASSERT_EQ(code.size(), 6u);
  box.confirmEmailCode->SetText(code.c_str());
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(box.confirmEmailButtons[0]));
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(box.loginGrp->IsVisible()) << m_log.Added();
  EXPECT_EQ(TextOf(box.loginErrorLabel), "Email verified. Please login to continue.");

  box.loginEmailField->SetText("ivy@example.org");
  box.loginPassField->SetText("ivy-secret-1");
  ASSERT_NO_FATAL_FAILURE(Press(box.loginGrp, "login_button"));
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_TRUE(Menu()->HasEmailAccount()) << m_log.Added();
  EXPECT_FALSE(m_app->GetSessionToken().empty());
  EXPECT_NE(m_app->GetSessionToken(), session);
  EXPECT_EQ(m_app->GetPref("email", ""), "ivy@example.org");
  EXPECT_FALSE(m_log.Contains("Assertion failed"));
  ReadFrame("local_server_signed_in_by_email");

  // Stopped as `make run` stops it: by a signal, exiting cleanly.
  const int status = m_server.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m_server.Output();
}

}  // namespace
}  // namespace menu_test
