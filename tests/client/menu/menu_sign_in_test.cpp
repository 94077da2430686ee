// Signing in when the menu loads: what is stored decides the request, the
// reply is applied before the menu shows, and what the menu shows first.
#include <gtest/gtest.h>

#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/support/rc4.h"
#include "pellux_config.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {

// Each test sets up what is stored, then starts the menu and compares the peer's recorded method
// names with the one request expected. The stores have to be filled before StartMenu, since
// signing in happens while the menu loads.
class MenuSignInTest : public MenuTest {
 protected:
  // Puts the account on the peer only. What the client knows of it is up to each test, through the
  // keyring and the preferences given to StartMenu, so a test can make the two disagree.
  void AddAda() {
    WebApiAccount ada;
    ada.email = "ada@example.org";
    ada.password = "first-password";
    ada.displayName = "Ada";
    ada.trackingID = "track-ada";
    // The login test reads this number back as the "gold" entry of the menu's stats, not as a
    // member of its own.
    ada.gold = 250;
    // A returning player: every tutorial reward claimed.
    ada.stats["tutorial_claimed_rewards"] = 0x7fffffff;
    ada.inventory = {"steel_sword"};
    m_peer.AddAccount(ada);
  }
  // Both words must be in the same event body, so a gameStarted event of the other account type
  // does not count. It is a plain substring search, and the event's URL is ignored.
  bool SentGameStarted(const char* accountType) const {
    for (const auto& [url, body] : m_events) {
      if (body.find("gameStarted") != std::string::npos &&
          body.find(accountType) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(MenuSignInTest, ARememberedAddressWithAKeyringPasswordLogsInBeforeTheMenuShows) {
  AddAda();
  m_keyring.secrets["ada@example.org"] = "first-password";
  StartMenu({{"email", "ada@example.org"}, {"anonymous_session", "stale-token"}});
  // The address wins over the anonymous token.
  EXPECT_EQ(Methods(), std::vector<std::string>{"login"});
  MenuScreen* menu = Menu();
  EXPECT_EQ(menu->GetAccountDisplayName(), "Ada");
  EXPECT_TRUE(menu->HasEmailAccount());
  EXPECT_EQ(menu->GetOwnedItems(), std::set<std::string>{"steel_sword"});
  EXPECT_EQ(menu->GetStats().get("gold").asInt64(), 250);
  EXPECT_FALSE(m_app->GetSessionToken().empty());
  // The fallback "x" differs from the expected empty text, so the check can't be met by a
  // preference that simply isn't there: the stale token must have been overwritten with nothing.
  EXPECT_EQ(m_app->GetPref("anonymous_session", "x"), "");
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Main));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_AccountBox));
  EXPECT_EQ(menu->GetSubmenuStack(), std::vector<int32_t>{MenuScreen::Submenu_Main});
  EXPECT_TRUE(SentGameStarted("EMAIL")) << m_events.size();
  // The address is masked in the log; the password never appears.
  EXPECT_TRUE(
      m_log.Contains("[AUTOLOGIN] Using stored email 'a***@example.org' and corresponding "
                     "password."))
      << m_log.Added();
  EXPECT_FALSE(m_log.Contains("ada@example.org")) << m_log.Added();
  EXPECT_FALSE(m_log.Contains("first-password")) << m_log.Added();
}

TEST_F(MenuSignInTest, TurningNamesOffInTheSettingsEmptiesTheAddressLabel) {
  AddAda();
  m_keyring.secrets["ada@example.org"] = "first-password";
  StartMenu({{"email", "ada@example.org"}});
  auto* label = dynamic_cast<TextArea*>(Menu()->FindEntity("options_dialog.account_email_label"));
  ASSERT_NE(label, nullptr);
  // The label must show the address first, or its being empty at the end would prove nothing about
  // the setting.
  EXPECT_EQ(TextOf(label), "ada@example.org");
  Post("show_settings");
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  EXPECT_TRUE(Menu()->FindEntity("settings_dialog")->IsVisible());
  Post("toggle_player_names");
  Post("settings_ok");
  // The fallback is true, the opposite of what is expected, so false can only come from a value
  // that was stored.
  EXPECT_FALSE(m_app->GetPrefBool("show_names", true));
  EXPECT_EQ(TextOf(label), "");
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_ModalDialogs));
  EXPECT_FALSE(Menu()->FindEntity("settings_dialog")->IsVisible());
}

TEST_F(MenuSignInTest, AStoredAnonymousTokenFetchesThePlayerData) {
  StartApp({"LobbyURL=" + m_peer.BaseURL()});
  // An anonymous account of an earlier run.
  m_app.reset();
  WebApiAccount anonymous;
  anonymous.fullAccount = false;
  anonymous.displayName = "Guest7";
  anonymous.session = "anon-token";
  m_peer.AddAccount(anonymous);
  StartMenu({{"anonymous_session", "anon-token"}});
  EXPECT_EQ(Methods(), std::vector<std::string>{"getPlayerData"});
  EXPECT_EQ(Menu()->GetAccountDisplayName(), "Guest7");
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Main));
  EXPECT_TRUE(SentGameStarted("ANONYMOUS")) << m_events.size();
}

// The session token from the first login is still held by the application when the second menu
// loads, so getPlayerData is enough, although the address and its password are still stored too.
TEST_F(MenuSignInTest, AMenuRebuiltAfterADuelRefreshesThePlayerDataAndNeverLogsIn) {
  AddAda();
  m_keyring.secrets["ada@example.org"] = "first-password";
  StartMenu({{"email", "ada@example.org"}});
  ASSERT_EQ(Methods(), std::vector<std::string>{"login"});
  // Drops the first menu's login from the records. Without this the list checked at the end would
  // begin with "login" whatever the rebuilt menu sent.
  m_peer.ClearRecords();
  MenuScreen* first = Menu();
  m_app->ReloadMenu();
  // The old menu fades out, which lets the switch go on.
  first->GetLayer(MenuScreen::SceneLayer_Fader)->flags |= Scene::LayerFlag_Enabled;
  first->FindEntity("fader")->EnterState("fade_out", true);
  // The new menu may take the old one's address: the switch's end tells.
  ASSERT_NE(m_app->GetLoadingScreen(), nullptr);
  // Both conditions are needed: the loading screen has to be gone, and Menu() has to return a menu
  // again before the lines below use it.
  ASSERT_TRUE(RunUntil([&] { return m_app->GetLoadingScreen() == nullptr && Menu() != nullptr; }))
      << m_log.Added();
  EXPECT_EQ(Methods(), std::vector<std::string>{"getPlayerData"});
  EXPECT_EQ(Menu()->GetAccountDisplayName(), "Ada");
}

TEST_F(MenuSignInTest, NothingStoredShowsTheNewPlayerScreenAndSendsNothing) {
  StartMenu();
  EXPECT_TRUE(Methods().empty());
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Main));
  EXPECT_TRUE(Menu()->GetAccountBox().welcomeGrp->IsVisible());
  EXPECT_TRUE(m_log.Contains("showing new player screen")) << m_log.Added();
}

TEST_F(MenuSignInTest, AnAddressWithoutAPasswordOpensTheFilledLoginForm) {
  // The keyring is left empty, so the address has no password to go with it and no request can be
  // made.
  StartMenu({{"email", "ada@example.org"}});
  EXPECT_TRUE(Methods().empty());
  EXPECT_TRUE(m_log.Contains(
      "[AUTOLOGIN] Found stored email 'a***@example.org' but no password, showing login dialog."))
      << m_log.Added();
  const MenuScreen::AccountBox& box = Menu()->GetAccountBox();
  EXPECT_TRUE(box.loginGrp->IsVisible());
  EXPECT_FALSE(box.welcomeGrp->IsVisible());
  EXPECT_EQ(box.loginEmailField->GetText(), "ada@example.org");
  EXPECT_EQ(box.loginPassField->GetText(), "");
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Main));
}

TEST_F(MenuSignInTest, AnOlderClientsPasswordInThePreferencesMovesIntoTheKeyring) {
  AddAda();
  const std::string password = "first-password";
  // The preference holds the password as RC4 under the package key, written as hex. The test
  // encrypts it with the same key, so the menu has to decrypt it before it can log in.
  const std::string legacy =
      RC4EncryptToHex(reinterpret_cast<const uint8_t*>(password.data()), password.size(),
                      kPelluxPackageKey, kPelluxPackageKeyLength);
  StartMenu({{"email", "ada@example.org"}, {"password", legacy}});
  // The keyring started empty, so a login on this very start shows that the moved password is used
  // at once and not only on the next run.
  EXPECT_EQ(Methods(), std::vector<std::string>{"login"});
  EXPECT_EQ(m_app->GetPref("password", "x"), "");
  EXPECT_EQ(m_keyring.secrets["ada@example.org"], password);
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Main));
}

TEST_F(MenuSignInTest, AFailedAutomaticLoginKeepsTheStoredPasswordAndOffersTheForm) {
  AddAda();
  // Differs from the password the peer's account has, so the login is sent and refused.
  m_keyring.secrets["ada@example.org"] = "an-old-password";
  StartMenu({{"email", "ada@example.org"}});
  EXPECT_EQ(Methods(), std::vector<std::string>{"login"});
  EXPECT_TRUE(m_app->GetSessionToken().empty());
  EXPECT_EQ(m_keyring.secrets["ada@example.org"], "an-old-password");
  EXPECT_TRUE(Menu()->GetAccountBox().loginGrp->IsVisible());
  // The refused password is put into the form as well as kept in the keyring, so the player can
  // correct it instead of typing it anew.
  EXPECT_EQ(Menu()->GetAccountBox().loginPassField->GetText(), "an-old-password");
}

TEST_F(MenuSignInTest, WithoutAKeyringThePasswordSwitchIsNotOffered) {
  // Set before StartMenu, so the menu already finds the keyring missing while it loads.
  m_keyring.available = false;
  StartMenu({{"email", "ada@example.org"}});
  const MenuScreen::AccountBox& box = Menu()->GetAccountBox();
  EXPECT_FALSE(box.rememberPassButton->IsVisible());
  EXPECT_FALSE(Menu()->IsRememberPassword());
}

// The box is drawn checked exactly while the password is kept: its check
// mark's light pixels come and go with each click on it.
TEST_F(MenuSignInTest, TheRememberPasswordBoxIsDrawnCheckedWhileItIsOn) {
  // An address without a password opens the login form, and the check box is part of that form.
  StartMenu({{"email", "ada@example.org"}});
  // The test reads pixels of the finished picture, so the fade over the menu must have ended
  // first, or it could darken the check mark.
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  Button* box = Menu()->GetAccountBox().rememberPassButton;
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->IsVisible());
  // Light pixels inside the box, its edge left out.
  auto lightInside = [&](const char* name) {
    Frame();
    const std::vector<uint8_t> frame = ReadFrame(name);
    Sprite* sprite = box->GetSprite();
    const float scale = m_app->Get2DLogicalSpace().scale;
    const Vector3 at = sprite->GetWorldPos();
    const Vector2 size = sprite->GetSize() * scale;
    int light = 0;
    // Leaves out 15 percent at each side. For a box 40 pixels high at y 100 the rows run from 106
    // to 133. The same cut is made across, so a light border can't be counted as part of the mark.
    for (int y = static_cast<int>(at.y + size.y * 0.15f); y < at.y + size.y * 0.85f; ++y) {
      for (int x = static_cast<int>(at.x + size.x * 0.15f); x < at.x + size.x * 0.85f; ++x) {
        // The frame is rows of 1280 pixels with four bytes each: the pixel at x 10, y 2 starts at
        // byte (2 * 1280 + 10) * 4 = 10280.
        const uint8_t* p = &frame[(static_cast<size_t>(y) * 1280 + x) * 4];
        // The condition adds 1 or 0, and the fourth byte is not looked at.
        light += p[0] > 200 && p[1] > 200 && p[2] > 200;
      }
    }
    return light;
  };
  ASSERT_TRUE(Menu()->IsRememberPassword());
  const int on = lightInside("menu_remember_on");
  Click(box->GetSprite());
  ASSERT_FALSE(Menu()->IsRememberPassword());
  const int off = lightInside("menu_remember_off");
  // The margin of 8 pixels keeps a stray light pixel or two from passing for a check mark.
  EXPECT_GE(on, off + 8) << on << " against " << off;
  Click(box->GetSprite());
  ASSERT_TRUE(Menu()->IsRememberPassword());
  EXPECT_GE(lightInside("menu_remember_on_again"), off + 8);
}

}  // namespace
}  // namespace menu_test
