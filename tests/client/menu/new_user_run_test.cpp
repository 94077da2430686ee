// A new player's first evening, in one run of the client on Steam (FakeSteam):
// an empty user folder and an anonymous account, a practice duel won, the
// message that came meanwhile read, a coffer bought for gold and opened, a
// box pack bought in the store through Steam, logout, and a login with an
// e-mail address. Each step looks at what the player would see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/store.h"
#include "client/menu/menu_coffers.h"
#include "client/menu/menu_inbox.h"
#include "client/menu/solo_play_menu.h"
#include "engine/entity/ui/input_field.h"
#include "engine/render/text_area.h"
#include "tests/client/fake_steam.h"
#include "tests/client/menu/played_menu_fixture.h"

namespace menu_test {
namespace {

class NewUserRunTest : public PlayedMenuTest {
 protected:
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
  bool StoreSettled() {
    return RunUntil([&] { return !Menu()->GetStore()->IsRequestInFlight(); });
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

TEST_F(NewUserRunTest, FromAnEmptyFolderToAnEmailLoginThroughADuelCoffersTheStoreAndTheInbox) {
  // The e-mail account the player logs into at the end.
  WebApiAccount ada;
  ada.email = "ada@example.org";
  ada.password = "pw-ada-1";
  ada.displayName = "Ada";
  ada.trackingID = "track-ada";
  ada.stats = {{"tutorial_claimed_rewards", 0x7fffffff}};
  m_peer.AddAccount(ada);
  // New accounts here are past the tutorial.
  m_peer.SetNewAccountStats({{"tutorial_claimed_rewards", 0x7fffffff}});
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
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Main);
  EXPECT_EQ(m_app->GetPref("anonymous_session", ""), session);
  EXPECT_EQ(Gold(), 0);

  // The first practice mission, won. Meanwhile the server grants the new
  // player 280 gold and sends a welcome message.
  Post("enter_practice");
  ASSERT_EQ(Menu()->GetSoloPlay().GetStage(), 0);
  ASSERT_TRUE(m_peer.UpdateAccount(session, [](WebApiAccount& account) {
    account.gold += 280;
    account.extraPlayerData["messages"] =
        nlohmann::json::array({{{"msgID", 500},
                                {"subject", "Welcome"},
                                {"body", "Welcome to Corveline! [item id=\"ember_axe\" height=79]"},
                                {"date", "2026-12-20T10:00:00"}}});
    account.extraPlayerData["lastReadMessageID"] = 0;
  }));
  ASSERT_NO_FATAL_FAILURE(WinPracticeDuel());
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Practice);
  EXPECT_EQ(Gold(), 300);
  EXPECT_EQ(Menu()->GetSoloPlay().GetStage(), 1);

  // The message shows by itself; "Close" reads it.
  ASSERT_TRUE(RunUntil([&] { return Layer(MenuScreen::SceneLayer_Messages); })) << m_log.Added();
  const std::string message = TextOf(Menu()->Inbox().GetPopup().GetTextArea());
  EXPECT_NE(message.find("Welcome to Corveline!"), std::string::npos) << message;
  EXPECT_EQ(TextOf(Menu()->Inbox().GetPopup().GetButton(0)->GetLabel()), "Close");
  Post("next_message");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Messages));
  ASSERT_FALSE(Bodies("setLastReadMessage").empty());
  EXPECT_EQ(Bodies("setLastReadMessage").back()["lastReadID"], 500);

  // A coffer for exactly the gold there is, then opened: its four items are
  // new to the player. The server rolls the coffer's contents.
  ASSERT_TRUE(m_peer.UpdateAccount(session, [](WebApiAccount& account) {
    account.coffers.push_back({{"rusted_blade", "cutlass", "moon_orb", "ember_axe"}, 0});
  }));
  Post("back");
  Post("buybox_gold");
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_EQ(Bodies("buyBoxes").size(), 1u);
  EXPECT_EQ(Gold(), 0);
  EXPECT_EQ(Menu()->Coffers().CofferCount(), 1);
  Post("open_box");
  Post("open_lootBox");
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(RunUntil([&] { return Menu()->Coffers().GetState() == MenuCoffers::State_Revealed; }))
      << m_log.Added();
  for (int k = 1; k <= MenuCoffers::kSlots; ++k) {
    PostFrom("lootbox_flip_item", "lootbox_popup.item_" + std::to_string(k) + ".touch");
  }
  Frame();
  EXPECT_EQ(SlotsSaying("New"), 4);
  ReadFrame("new_user_coffer");
  Post("lootbox_ok");
  ASSERT_TRUE(RunUntil([&] { return Menu()->Coffers().GetState() == MenuCoffers::State_Empty; }))
      << m_log.Added();
  EXPECT_EQ(Menu()->Coffers().CofferCount(), 0);
  Post("lootbox_back");
  Frame();

  // The store: a box pack through Steam, to the thank-you.
  Post("store_show");
  ASSERT_TRUE(StoreSettled());
  Frame();
  PostFrom("buybox", "store.frame.lootbox_container.buy_button_2.image");
  ASSERT_NE(Menu()->GetStore()->PurchaseItem(), nullptr);
  ASSERT_TRUE(StoreSettled());
  ASSERT_EQ(Bodies("steam/startTransaction").size(), 1u);
  MicroTxnAuthorizationResponse_t answer = {};
  answer.m_ulOrderID = 77001;
  answer.m_bAuthorized = 1;
  m_fakeSteam->Post(answer);
  Frame();
  ASSERT_TRUE(StoreSettled());
  ASSERT_TRUE(StoreSettled());
  Frame();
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
