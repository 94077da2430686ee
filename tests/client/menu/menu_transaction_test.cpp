// The menu's web transactions: the shared failures end in one error popup,
// and a slow reply puts up the connecting notice after a second.
#include <gtest/gtest.h>

#include "client/app/popup.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/clock.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/support/json.h"
#include "pellux_config.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/support/waiting.h"

namespace menu_test {
namespace {

using MenuTransactionTest = MenuTest;

const char kNoConnection[] =
    "Cannot connect to server, please check your internet connection and try again.";

TEST_F(MenuTransactionTest, TheReplysStatusDecidesBetweenTheHandlerAndTheErrorPopup) {
  // The build's support address, as the crash message names it.
  const std::string kServerError = std::string(
                                       "The server has encountered an error. Please try again in "
                                       "a few moments. If the problem persists, please contact ") +
                                   kCorvelineSupportAddress + ".";
  struct Case {
    const char* reply;  // JSON, or "" for a failed request (null)
    bool handled;
    const char* shown;  // in the popup, or null for none
  } cases[] = {
      {R"({"status":"success"})", true, nullptr},
      {"", false, kNoConnection},
      {R"({"session":"x"})", false, kNoConnection},
      {R"({"status":5})", false, kNoConnection},
      {R"({"status":"serverMaintenance"})", false,
       "The server is undergoing maintenance. Please try again in a few moments."},
      {R"({"status":"serverError"})", false, kServerError.c_str()},
      // Exact comparison: another spelling is the handler's.
      {R"({"status":"ServerMaintenance"})", true, nullptr},
      {R"({"status":"invalidSession"})", true, nullptr},
  };
  StartMenu();
  MenuScreen* menu = Menu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // A notice of a transaction in flight is up.
    menu->SetLayerEnabled(MenuScreen::SceneLayer_Connection, true);
    Json reply;
    if (*c.reply) {
      ASSERT_TRUE(reply.parse(c.reply));
    }
    EXPECT_EQ(menu->EndLobbyTransaction(reply), c.handled);
    EXPECT_FALSE(menu->IsTransactionInFlight());
    EXPECT_EQ(Layer(MenuScreen::SceneLayer_Connection), c.shown != nullptr);
    if (c.shown) {
      EXPECT_EQ(menu->GetConnectionPopup().GetPlainText(),
                std::string("Error\n") + c.shown + "\n\n");
      EXPECT_TRUE(menu->GetConnectionPopupButton()->IsVisible());
      EXPECT_TRUE(menu->GetConnectionPopup().IsVisible());
    }
  }
  // "OK" closes it.
  Post("dismiss_connection_error");
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Connection));
}

// No server answers: NEW PLAYER clicked, the error's OK stands centred inside
// its frame (it hung on the bottom edge over the welcome's buttons), and a
// click on it leaves the welcome as it was.
TEST_F(MenuTransactionTest, WithoutAServerTheErrorsOkLiesInsideItsFrameAndClosesIt) {
  m_lobbyURL = "http://127.0.0.1:1/tql/api/corveline/";
  StartMenu();
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  ClickButtonEntity(Menu()->FindEntity("background.welcome_grp.new_player_btn"));
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_Connection));
  Popup& popup = Menu()->GetConnectionPopup();
  EXPECT_NE(popup.GetPlainText().find(kNoConnection), std::string::npos);
  auto* ok = dynamic_cast<Button*>(Menu()->GetConnectionPopupButton());
  ASSERT_NE(ok, nullptr);
  ASSERT_TRUE(ok->IsVisible());
  EXPECT_EQ(TextOf(ok->GetLabel()), "OK");
  // Window rectangles (left, top, right, bottom) of the sprites as drawn.
  const float scale = m_app->Get2DLogicalSpace().scale;
  auto rect = [&](Sprite* sprite) {
    const Vector3 at = sprite->GetWorldPos();
    const Vector2 size = sprite->GetSize();
    const Vector3 pivot = sprite->GetPivot();
    const float left = at.x - size.x * scale * pivot.x, top = at.y - size.y * scale * pivot.y;
    return Vector4{left, top, left + size.x * scale, top + size.y * scale};
  };
  const Vector4 frame = rect(popup.GetBackground());
  const Vector4 button = rect(ok->GetSprite());
  EXPECT_GT(button.x, frame.x);
  EXPECT_LT(button.z, frame.z);
  EXPECT_GT(button.y, frame.y);
  EXPECT_LT(button.w, frame.w);
  EXPECT_NEAR((button.x + button.z) * 0.5f, (frame.x + frame.z) * 0.5f, 2.0f);
  ClickAt(MiddleOf(ok->GetSprite()));
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Connection));
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_AccountBox));
  EXPECT_TRUE(Menu()->GetAccountBox().welcomeGrp->IsVisible());
}

TEST_F(MenuTransactionTest, TheConnectingNoticeWaitsASecondAndHasNoButton) {
  StartMenu();
  MenuScreen* menu = Menu();
  WebApiScript slow;
  // The reply waits for the test, however slowly a loaded machine draws.
  slow.held = true;
  slow.body = R"({"status":"serverMaintenance"})";
  m_peer.Script("createAnonymousAccount", slow);
  FrozenClock clock;
  Post("new_player_begin");
  ASSERT_TRUE(menu->IsTransactionInFlight());
  // Started now rather than at once, as every other transaction is.
  menu->SetTransactionStart(PGetTimeNs());
  // Up to the second itself, the notice stays down.
  for (int tenth = 0; tenth <= 10; ++tenth) {
    Frame();
    EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Connection)) << tenth / 10.0 << " s";
    if (tenth < 10) clock.Advance(0.1);
  }
  clock.Advance(0.001);
  Frame();
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_Connection));
  EXPECT_EQ(menu->GetConnectionPopup().GetPlainText(), "Connecting to server...\n");
  EXPECT_FALSE(menu->GetConnectionPopupButton()->IsVisible());
  // The reply replaces the notice by its error.
  ASSERT_TRUE(m_peer.WaitForRequests("createAnonymousAccount", 1));
  m_peer.ReleaseHeld();
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(menu->GetConnectionPopupButton()->IsVisible());
  EXPECT_NE(menu->GetConnectionPopup().GetPlainText().find("maintenance"), std::string::npos);
}

TEST_F(MenuTransactionTest, TheAnonymousAccountIsCreatedAndItsTokenKeptOrAnInvalidReplyShown) {
  StartMenu({{"email", ""}});
  MenuScreen* menu = Menu();
  // Success without a session is no account.
  WebApiScript noSession;
  noSession.body = R"({"status":"success"})";
  m_peer.Script("createAnonymousAccount", noSession);
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_EQ(menu->GetConnectionPopup().GetPlainText(),
            "Error\nInvalid reply from server, please try again after a short while.\n\n");
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Main));
  EXPECT_EQ(m_app->GetPref("anonymous_session", ""), "");

  m_peer.ClearScript("createAnonymousAccount");
  m_app->SetPref("email", "old@example.org");
  Post("dismiss_connection_error");
  Post("new_player_begin");
  // The notice shows at once for this one.
  Frame();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(m_app->GetPref("email", "x"), "");
  EXPECT_FALSE(m_app->GetPref("anonymous_session", "").empty());
  EXPECT_EQ(m_app->GetPref("anonymous_session", ""), m_app->GetSessionToken());
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Main));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_AccountBox));
  // The token is a secret: it stays out of the log.
  EXPECT_FALSE(m_log.Contains(m_app->GetSessionToken())) << m_log.Added();
  bool newPlayer = false;
  for (const auto& [url, body] : m_events) newPlayer |= body.find("newPlayer") != std::string::npos;
  EXPECT_TRUE(newPlayer);
}

}  // namespace
}  // namespace menu_test
