// A new player's first evening, in one run of the client on Steam (FakeSteam):
// an empty user folder and an anonymous account, the tutorial's first
// challenge, a practice duel won, the message that came meanwhile read, a
// coffer bought for gold and opened, a box pack bought in the store through
// Steam, logout, and a login with an e-mail address. Each step looks at what
// the player would see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/store.h"
#include "client/menu/menu_coffers.h"
#include "client/menu/menu_inbox.h"
#include "client/menu/solo_play_menu.h"
#include "client/menu/tutorial_menu.h"
#include "client/sessions/tutorial_game_session.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/input_field.h"
#include "engine/render/text_area.h"
#include "tests/client/fake_steam.h"
#include "tests/client/menu/played_menu_fixture.h"

namespace menu_test {
namespace {

class NewUserRunTest : public PlayedMenuTest {
 protected:
  void TearDown() override {
    g_completedTutorialChallenge = -1;
    g_returnSubmenu = 0;
    PlayedMenuTest::TearDown();
  }
  int64_t Gold() { return Menu()->GetStats().get("gold").asInt64(); }
  int SlotsSaying(const char* status) {
    int count = 0;
    for (int k = 0; k < MenuCoffers::kSlots; ++k) {
      const MenuCoffers::Slot& slot = Menu()->Coffers().GetSlot(k);
      if (slot.root->IsVisible() && TextOf(slot.statusText) == status) ++count;
    }
    return count;
  }
  void PostFrom(const char* name, const std::string& sender) {
    Menu()->EnqueueMessage("SCENE", name, "", sender.c_str());
    Frame();
  }
  std::vector<nlohmann::json> Bodies(const std::string& method) const {
    std::vector<nlohmann::json> bodies;
    for (const WebApiPeerRequest& request : m_peer.Requests()) {
      if (request.method == method) bodies.push_back(nlohmann::json::parse(request.body));
    }
    return bodies;
  }
  std::string Plain(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
      if (c >= 0x20 && c < 0x80) out += static_cast<char>(c);
    return out;
  }

  FakeSteam* m_fakeSteam = nullptr;
};

// Over 30 s (77 s at load 45): one player's whole first
// session, each step on the state the one before left, the tutorial duel
// and a practice duel played to their ends.
TEST_F(NewUserRunTest,
       FromAnEmptyFolderToAnEmailLoginThroughTheTutorialADuelCoffersTheStoreAndTheInbox) {
  // The e-mail account the player logs into at the end.
  WebApiAccount ada;
  ada.email = "ada@example.org";
  ada.password = "pw-ada-1";
  ada.displayName = "Ada";
  ada.trackingID = "track-ada";
  ada.stats = {{"tutorial_claimed_rewards", 0x7fffffff}};
  m_peer.AddAccount(ada);
  auto fake = std::make_unique<FakeSteam>();
  m_fakeSteam = fake.get();
  m_steam = std::move(fake);

  // An empty user folder: the welcome group; "NEW PLAYER" makes the account.
  ASSERT_NO_FATAL_FAILURE(StartMenu({}, {"NoSteam=0"}));
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_AccountBox));
  EXPECT_TRUE(Menu()->GetAccountBox().welcomeGrp->IsVisible());
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  Frame();
  const std::string session = m_app->GetSessionToken();
  ASSERT_FALSE(session.empty());
  EXPECT_FALSE(Menu()->HasEmailAccount());
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_AccountBox));
  EXPECT_EQ(m_app->GetPref("anonymous_session", ""), session);
  EXPECT_EQ(Gold(), 0);

  // Led into the tutorial, where only the first challenge plays: its hints
  // read and "Next" pressed, tokens played until the knight falls.
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Tutorial);
  Entity* play = Menu()->GetTutorialMenu().GetChallenge(0).playButton;
  ASSERT_TRUE(play->IsVisible());
  EXPECT_FALSE(Menu()->GetTutorialMenu().GetChallenge(1).playButton->IsVisible());
  m_app->realDuel = true;
  Menu()->EnqueueMessage("SCENE", "start_tutorial_challenge", "", play->GetFullName().c_str());
  ASSERT_TRUE(Play([&] { return DuelOnScreen(); })) << m_log.Added();
  GameScreen* lesson = Duel();
  auto* tutorial = dynamic_cast<TutorialGameSession*>(lesson->GetSession());
  ASSERT_NE(tutorial, nullptr);
  EXPECT_EQ(tutorial->challengeIndex(), 0);
  lesson->SetAutoPlay(true);
  Entity* next = lesson->FindEntity("tutorial_popup.container.close_button");
  ASSERT_NE(next, nullptr);
  int hintsRead = 0;
  ASSERT_TRUE(Play([&] {
    if (next->IsVisible() && lesson->FindEntity("tutorial_popup")->IsVisible()) {
      lesson->EnqueueMessage("SCENE", "tutorial_next", "", next->GetFullName().c_str());
      ++hintsRead;
    }
    return tutorial->gameOverHandled() &&
           lesson->GetGamePhase() == GameScreen::GamePhase_GameOver &&
           lesson->IsLayerOn(GameScreen::SceneLayer_GameOver);
  })) << m_log.Added();
  EXPECT_GT(hintsRead, 0);
  EXPECT_EQ(tutorial->m_result, GameSessionResult_Victory);
  auto* flag = dynamic_cast<Sprite*>(lesson->FindEntity("game_over_grp.game_over.flag"));
  ASSERT_NE(flag, nullptr);
  ASSERT_TRUE(Play([&] { return flag->GetPosition().y > -61.0f; }));
  ClickButton(lesson, "game_over_grp.exit_button");
  ASSERT_TRUE(Play([&] {
    return Menu() && m_app->GetScene() == Menu() && m_app->GetLoadingScreen() == nullptr &&
           !Menu()->IsTransactionInFlight() && Gold() != 0;
  })) << m_log.Added();
  // Back at the tutorial: the first challenge checked, the second open,
  // and its 50 gold paid.
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Tutorial);
  Entity* check = Menu()->GetTutorialMenu().GetChallenge(0).check;
  EXPECT_TRUE(check->IsVisible());
  EXPECT_TRUE(Menu()->GetTutorialMenu().GetChallenge(1).playButton->IsVisible());
  EXPECT_EQ(Gold(), 50);
  EXPECT_TRUE(EventSent("tutorialMission", "\"VICTORY\""));
  for (int i = 0; i < 20; ++i) Frame(0.1f);
  ReadFrame("new_user_after_tutorial");
  Post("back");
  Frame();
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Main);

  // The first practice mission, won. Meanwhile the server grants the new
  // player 230 gold and sends a welcome message.
  Post("enter_practice");
  ASSERT_EQ(Menu()->GetSoloPlay().GetStage(), 0);
  ASSERT_TRUE(m_peer.UpdateAccount(session, [](WebApiAccount& account) {
    account.gold += 230;
    account.extraPlayerData["messages"] =
        nlohmann::json::array({{{"msgID", 500},
                                {"subject", "Welcome"},
                                {"body", "Welcome to Corveline! [item id=\"ember_axe\" height=79]"},
                                {"date", "2026-12-20T10:00:00"}}});
    account.extraPlayerData["lastReadMessageID"] = 0;
  }));
  ASSERT_NO_FATAL_FAILURE(WinPracticeDuel());
  // Back in the practice, with the unfinished tutorial on top of it.
  EXPECT_EQ(Menu()->GetSubmenuStack(),
            (std::vector<int32_t>{MenuScreen::Submenu_Main, MenuScreen::Submenu_Practice,
                                  MenuScreen::Submenu_Tutorial}));
  EXPECT_EQ(Gold(), 300);
  EXPECT_EQ(Menu()->GetSoloPlay().GetStage(), 1);

  // The message shows by itself; CLOSE reads it.
  ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_Messages); })) << m_log.Added();
  const std::string message = TextOf(Menu()->Inbox().GetPopup().GetTextArea());
  EXPECT_NE(message.find("Welcome to Corveline!"), std::string::npos) << message;
  EXPECT_EQ(TextOf(Menu()->Inbox().GetPopup().GetButton(0)->GetLabel()), "CLOSE");
  Post("next_message");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Messages));
  ASSERT_FALSE(Bodies("setLastReadMessage").empty());
  EXPECT_EQ(Bodies("setLastReadMessage").back()["lastReadID"], 500);

  // A coffer for exactly the gold there is, then opened: its four items are
  // new to the player. The server rolls the coffer's contents.
  ASSERT_TRUE(m_peer.UpdateAccount(session, [](WebApiAccount& account) {
    account.coffers.push_back({{"rusted_blade", "cutlass", "moon_orb", "ember_axe"}});
  }));
  Post("back");
  Post("back");
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Main);
  Post("buybox_gold");
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_EQ(Bodies("buyBoxes").size(), 1u);
  EXPECT_EQ(Gold(), 0);
  EXPECT_EQ(Menu()->Coffers().CofferCount(), 1);
  ASSERT_NO_FATAL_FAILURE(OpenCoffer());
  for (int k = 1; k <= MenuCoffers::kSlots; ++k) {
    PostFrom("lootbox_flip_item", "lootbox_popup.item_" + std::to_string(k) + ".touch");
  }
  Frame();
  EXPECT_EQ(SlotsSaying("New"), 4);
  ReadFrame("new_user_coffer");
  ASSERT_NO_FATAL_FAILURE(CloseCoffer());
  EXPECT_EQ(Menu()->Coffers().CofferCount(), 0);

  // The store: a box pack through Steam, to the thank-you.
  ASSERT_NO_FATAL_FAILURE(BuyBoxPackThroughSteam(m_fakeSteam, 77001));
  ASSERT_EQ(Bodies("steam/startTransaction").size(), 1u);
  ASSERT_EQ(Bodies("steam/finalizeTransaction").size(), 1u);
  EXPECT_EQ(Bodies("steam/finalizeTransaction")[0]["orderID"], 77001);
  const std::string thanks =
      Plain(TextOf(Menu()->GetStore()->GetTransactionPopup()->GetTextArea()));
  EXPECT_NE(thanks.find("THANK YOU"), std::string::npos) << thanks;
  EXPECT_EQ(Menu()->Coffers().CofferCount(), 3);
  Post("store_close");
  Frame();

  // Logout: an anonymous account is asked first, then forgotten.
  Post("logout");
  EXPECT_TRUE(Menu()->GetLogoutPrompt().IsVisible());
  Post("logout_prompt_yes");
  Frame();
  EXPECT_TRUE(m_app->GetSessionToken().empty());
  EXPECT_EQ(m_app->GetPref("anonymous_session", "x"), "");
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_AccountBox));
  EXPECT_TRUE(Menu()->GetAccountBox().welcomeGrp->IsVisible());

  // The login form, the address and password typed, "LOG IN".
  Post("new_player_login");
  const MenuScreen::AccountBox& box = Menu()->GetAccountBox();
  box.loginEmailField->SetText("ada@example.org");
  box.loginPassField->SetText("pw-ada-1");
  Post("login");
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_TRUE(Menu()->HasEmailAccount());
  EXPECT_FALSE(m_app->GetSessionToken().empty());
  EXPECT_NE(m_app->GetSessionToken(), session);
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_AccountBox));
  EXPECT_EQ(m_app->GetPref("email", ""), "ada@example.org");
  EXPECT_EQ(m_keyring.secrets["ada@example.org"], "pw-ada-1");
  EXPECT_FALSE(m_log.Contains("Assertion failed"));
  ReadFrame("new_user_signed_in_by_email");
}

}  // namespace
}  // namespace menu_test
