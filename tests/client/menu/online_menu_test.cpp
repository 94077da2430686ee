// Online play from the menu against loopback peers: a game_server_peer as the
// matchmaker, another as the game server, and the web API peer. Matchmaking
// up to the duel screen, cancelling and errors, the multiplayer statistics,
// the lobby list, hosting and joining private lobbies with their chat and
// countdown, and hostile text from the other side.
#include "client/menu/online_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "client/app/chat_widget.h"
#include "client/app/corveline_app.h"
#include "client/app/hero_configs.h"
#include "client/app/item_frame.h"
#include "client/menu/lobby_menu.h"
#include "client/menu/menu_options.h"
#include "client/sessions/protocol.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/platform/clock.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "game/item.h"
#include "game/play_material_db.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/support/waiting.h"
#include "tests/peers/http_peer.h"
#include "tests/peers/matchmaking_peers.h"
#include "tests/support/log_tail.h"

namespace menu_test {
namespace {

constexpr int32_t kKeyEnter = 13;

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kLoopback = 0x7F000001;
const uint8_t kKey[GAME_KEY_LEN] = {9, 8, 7, 6, 5, 4, 3, 2};

using server_feedback::PutText;
using server_feedback::PutU16;
using server_feedback::PutU32;
using server_feedback::PutU64;

Bytes MatchFound(uint64_t gameId, uint8_t mode) {
  Bytes out;
  PutU64(out, gameId);
  PutU32(out, kLoopback);
  out.push_back(mode);
  out.insert(out.end(), kKey, kKey + GAME_KEY_LEN);
  return out;
}

// The game server's start packet: the receiver first, no messages yet.
Bytes StartGame(uint64_t gameId) {
  const std::string names[2] = {"Me", "Rival"};
  const std::string configs[2] = {"hero=crusader item0=rusted_blade",
                                  "hero=witch item0=ashwood_staff"};
  Bytes out;
  PutU64(out, gameId);
  for (int i = 0; i < 2; ++i) {
    out.push_back(static_cast<uint8_t>(names[i].size()));
    out.push_back(static_cast<uint8_t>(configs[i].size()));
    out.push_back(0);
    out.push_back(0);
    PutU16(out, 1500);
    out.push_back(3);
    out.push_back(1);
  }
  out.push_back(0);
  PutU16(out, 0);
  PutU64(out, 25000);
  for (int i = 0; i < 2; ++i) {
    PutText(out, names[i]);
    PutText(out, configs[i]);
  }
  return out;
}

Bytes LobbyUpdate(uint64_t id, const std::string& name, uint8_t localIndex,
                  const std::string names[2], const std::string configs[2], bool ready0,
                  bool ready1) {
  Bytes out;
  PutU64(out, id);
  out.push_back(static_cast<uint8_t>(name.size()));
  out.push_back(localIndex);
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(names[i].size()));
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(configs[i].size()));
  out.push_back(ready0 ? 1 : 0);
  out.push_back(ready1 ? 1 : 0);
  PutText(out, name);
  PutText(out, names[0]);
  PutText(out, configs[0]);
  PutText(out, names[1]);
  PutText(out, configs[1]);
  return out;
}

Bytes LobbyChat(uint64_t id, uint8_t sender, const std::string& text) {
  Bytes out;
  PutU64(out, id);
  out.push_back(sender);
  out.push_back(static_cast<uint8_t>(text.size()));
  PutText(out, text);
  return out;
}

std::string StateOf(Entity* entity) {
  EntityState* state = entity ? entity->GetCurrentState() : nullptr;
  return state ? state->GetName() : "";
}

// No markup code: no byte 0x80-0x9F at a character boundary (inside a
// well-formed UTF-8 character such bytes are the character's own).
bool HoldsNoCode(const std::vector<unsigned char>& bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char b = bytes[i];
    if (b < 0x80) {
      ++i;
    } else if (b < 0xC0) {
      return false;
    } else {
      const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      i += length;
    }
  }
  return true;
}

// A menu whose network sessions reach the two loopback peers.
class PeerMenu : public MenuScreen {
 public:
  PeerMenu(uint16_t matchmaker, uint16_t gameServer)
      : m_matchmaker(matchmaker), m_gameServer(gameServer) {}

 protected:
  NetworkGameSession* MakeNetworkSession() override {
    NetworkGameSession* session = MenuScreen::MakeNetworkSession();
    session->setServerPorts(m_matchmaker, m_gameServer);
    session->channel().setBlockingTimeout(2000);
    return session;
  }

 private:
  uint16_t m_matchmaker, m_gameServer;
};

class OnlineMenuTest : public MenuTest, protected MatchmakingPeers {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(StartPeers(kMatchmakerProtocolVersion));
    // New players past the tutorial, so signing in lands on the main menu.
    m_peer.SetNewAccountStats({{"tutorial_claimed_rewards", 0x7fffffff}});
  }
  void TearDown() override {
    MenuTest::TearDown();
    if (HasFailure()) PrintPeerSeeds();
    StopPeers();
  }

  // Signed in anonymously at the main menu, with `prefs` and `options`.
  void SignIn(std::vector<std::string> options = {}) {
    options.push_back("LobbyURL=" + m_peer.BaseURL());
    options.push_back("Matchmaker=127.0.0.1");
    StartApp(options);
    const uint16_t mm = matchmaker.Port(), gs = gameServer.Port();
    m_app->makeMenu = [mm, gs] { return new PeerMenu(mm, gs); };
    ReachFirstScreen();
    ASSERT_NE(Menu(), nullptr);
    Frame();
    Post("new_player_begin");
    ASSERT_TRUE(Settle());
    Frame();
    ASSERT_EQ(Menu()->GetSubmenuStack(), std::vector<int32_t>{0});
  }
  // The player data again, with these statistics and this display name.
  void ApplyPlayerData(const std::string& stats, const std::string& displayName = "Guest1") {
    Json reply;
    const std::string text = R"({"status": "success", "session": ")" +
                             g_clientApp->GetSessionToken() + R"(", "displayName": ")" +
                             displayName + R"(", "fullAccount": false, "serverTS": 1700000000,
      "trackingID": "t", "playerData": {"inventory": [], "stats": )" +
                             stats + R"(, "heroConfigs": {}, "matchHistory": [],
      "currentSeason": {"name": "Season of Ash", "endTS": "2024-03-09T12:00:00"}}})";
    ASSERT_TRUE(reply.parse(text.c_str())) << text;
    Menu()->UpdatePlayerData(reply, false);
  }
  OnlineMenu& Online() { return Menu()->GetOnlineMenu(); }
  LobbyMenu& Lobby() { return Menu()->GetLobbyMenu(); }
  // Frames until the condition holds (false when it never does).
  bool Until(const std::function<bool()>& done) { return RunUntil(done); }
  bool HasMethod(const std::string& method) {
    for (const std::string& m : Methods()) {
      if (m == method) return true;
    }
    return false;
  }
  size_t CountMethod(const std::string& method) {
    size_t count = 0;
    for (const std::string& m : Methods()) count += m == method;
    return count;
  }
  // The frames of a type the matchmaker received.
  std::vector<GameServerPeer::Frame> Received(uint8_t type) {
    std::vector<GameServerPeer::Frame> frames;
    for (const GameServerPeer::Frame& frame : matchmaker.Received()) {
      if (frame.size() > 2 && frame[2] == type) frames.push_back(frame);
    }
    return frames;
  }
  // The menu built again, as a duel's end builds it, once its fade is over.
  void RebuildMenu() {
    MenuScreen* first = Menu();
    m_app->ReloadMenu();
    first->GetLayer(MenuScreen::SceneLayer_Fader)->flags |= Scene::LayerFlag_Enabled;
    first->FindEntity("fader")->EnterState("fade_out", true);
    ASSERT_TRUE(
        RunUntil([&] { return m_app->GetLoadingScreen() == nullptr && Menu() != nullptr; }))
        << m_log.Added();
    ASSERT_TRUE(Settle());
    Frame();
  }
  // Matchmaking from the multiplayer submenu, past the basic-items hint.
  void StartMatchmaking() {
    Post("enter_online");
    Post("start_online_game");  // the hint first
    Post("start_online_game");
    ASSERT_NE(Menu()->GetPendingOnlineSession(), nullptr);
    ASSERT_TRUE(matchmaker.WaitForFrames(1));
  }
};

// ---- Matchmaking -----------------------------------------------------------

TEST_F(OnlineMenuTest, RankedStartReachesTheGameServerAndTheDuelScreen) {
  SignIn();
  Post("enter_online");
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Multiplayer);
  // The default loadout holds only basic items: hint 4 shows once a run.
  Post("start_online_game");
  EXPECT_EQ(Menu()->GetPendingOnlineSession(), nullptr);
  EXPECT_TRUE(Menu()->Options().GetHintRoot()->IsVisible());
  Post("start_online_game");
  NetworkGameSession* session = Menu()->GetPendingOnlineSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(g_returnSubmenu, MenuScreen::Submenu_Multiplayer);
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Matchmaking));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Main));
  EXPECT_EQ(StateOf(Online().GetCompassArrow()), "rotate");
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  EXPECT_EQ(matchmaker.Received()[0][2], MatchmakerRequest_Matchmaking);

  // A second start while one is pending is ignored.
  Post("start_online_game");
  EXPECT_EQ(Menu()->GetPendingOnlineSession(), session);

  ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_MatchFound, MatchFound(41, 0)));
  ASSERT_TRUE(Until([&] { return !Online().GetCancelButton()->IsVisible(); }));
  ASSERT_TRUE(gameServer.WaitForFrames(1));
  ASSERT_TRUE(gameServer.SendFrame(GameServerReply_StartGame, StartGame(41)));
  // The compass stops, its animation's end hands the session over and the
  // duel screen loads over it.
  ASSERT_TRUE(
      Until([&] { return Menu() == nullptr || Menu()->GetPendingOnlineSession() == nullptr; }));
  ASSERT_TRUE(Until([&] { return m_app->GetGameScreen() != nullptr; }));
  ASSERT_TRUE(Until([&] {
    return m_app->GetGameScreen()->GetLoadState() == Scene::LoadState_Loaded &&
           m_app->GetLoadingScreen() == nullptr;
  }));
  EXPECT_TRUE(m_log.Contains(
      "Network game session started, stopping progress animation and loading game screen."));
  EXPECT_EQ(m_app->GetLastGame().gameMode, GameMode_Ranked);
  ASSERT_TRUE(Until([&] { return HasMethod("startGameSession"); }));
}

// By the mouse: the basic-items hint comes before the first FIND A MATCH of
// a sign-in only; neither a cancelled search nor the menu built again after
// a duel brings it back.
TEST_F(OnlineMenuTest, OnlyTheFirstFindAMatchOfASignInShowsTheBasicItemsHint) {
  SignIn();
  auto findAMatch = [&](bool hinted) {
    // After a duel the menu comes back on the multiplayer screen.
    if (Menu()->GetSubmenuStack().back() != MenuScreen::Submenu_Multiplayer) {
      ASSERT_NO_FATAL_FAILURE(
          ClickButtonEntity(Menu()->FindEntity("main_menu_grp.online_button")));
      ASSERT_TRUE(Settle());
      Frame();
    }
    ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Multiplayer);
    // An anonymous account is offered an account first, once.
    if (Menu()->Options().GetHintRoot()->IsVisible()) {
      ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("hint.button_2")));
    }
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("online_screen.play_button")));
    EXPECT_EQ(Menu()->Options().GetHintRoot()->IsVisible(), hinted);
    if (hinted) {
      EXPECT_NE(PlainTextOf(Menu()->Options().GetHintDescription()->GetTextBytes())
                    .find("We recommend improving your character"),
                std::string::npos);
      EXPECT_EQ(Menu()->GetPendingOnlineSession(), nullptr);
      ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("hint.button_2")));
    }
    ASSERT_NE(Menu()->GetPendingOnlineSession(), nullptr);
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Online().GetCancelButton()));
    ASSERT_TRUE(Until([&] { return Menu()->GetPendingOnlineSession() == nullptr; }));
    PressEscape();  // back to the main menu
    ASSERT_TRUE(Settle());
    Frame();
    ASSERT_EQ(Menu()->GetSubmenuStack(), std::vector<int32_t>{0});
  };
  ASSERT_NO_FATAL_FAILURE(findAMatch(true));
  ASSERT_NO_FATAL_FAILURE(findAMatch(false));
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("main_menu_grp.online_button")));
  ASSERT_NO_FATAL_FAILURE(RebuildMenu());
  ASSERT_NO_FATAL_FAILURE(findAMatch(false));
}

TEST_F(OnlineMenuTest, CancelShowsNoErrorAndTheLayersReturnNextFrame) {
  SignIn();
  StartMatchmaking();
  LogTail log;
  Post("cancel_matchmaking");  // cancels; the same frame cleans up
  EXPECT_EQ(Menu()->GetPendingOnlineSession(), nullptr);
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Main));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Matchmaking));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Connection));
  EXPECT_FALSE(Online().GetErrorBox().IsVisible());
  EXPECT_EQ(StateOf(Online().GetCompassArrow()), "idle");
  EXPECT_TRUE(log.Contains("User requested us to cancel pending network session."));
  EXPECT_TRUE(log.Contains("Network game session canceled."));
}

// Esc as the keyboard sends it: CANCEL while searching, OK on the error box,
// and nothing once the match is made and CANCEL is gone.
TEST_F(OnlineMenuTest, EscCancelsTheSearchAndDismissesItsError) {
  SignIn();
  StartMatchmaking();
  PressEscape();
  ASSERT_TRUE(Until([&] { return Menu()->GetPendingOnlineSession() == nullptr; }));
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Main));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Matchmaking));
  EXPECT_FALSE(Online().GetErrorBox().IsVisible());
  EXPECT_TRUE(m_log.Contains("User requested us to cancel pending network session."));
  // Esc went to the search alone: the multiplayer screen is still there.
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Multiplayer);

  // Each search is a connection of its own; its request arrives first.
  Post("start_online_game");
  ASSERT_NE(Menu()->GetPendingOnlineSession(), nullptr);
  ASSERT_TRUE(matchmaker.WaitForFrames(2));
  ASSERT_TRUE(matchmaker.SendFrame(7));  // no opponent
  ASSERT_TRUE(Until([&] { return Online().GetErrorBox().IsVisible(); }));
  PressEscape();
  EXPECT_FALSE(Online().GetErrorBox().IsVisible());
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Matchmaking));
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Multiplayer);

  Post("start_online_game");
  ASSERT_NE(Menu()->GetPendingOnlineSession(), nullptr);
  ASSERT_TRUE(matchmaker.WaitForFrames(3));
  ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_MatchFound, MatchFound(41, 0)));
  ASSERT_TRUE(Until([&] { return !Online().GetCancelButton()->IsVisible(); }));
  LogTail log;
  PressEscape();
  EXPECT_NE(Menu()->GetPendingOnlineSession(), nullptr);
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Matchmaking));
  EXPECT_FALSE(log.Contains("User requested us to cancel pending network session."));
}

// The multiplayer screen's hints close on Esc and the screen stays; the
// basic-items hint's Esc starts no search (its Play Anyway would).
TEST_F(OnlineMenuTest, EscClosesTheScreensHintAndStaysOnTheScreen) {
  SignIn();
  Post("enter_online");
  for (const char* start : {"", "start_online_game"}) {
    SCOPED_TRACE(start);
    if (*start) Post(start);
    ASSERT_TRUE(Menu()->Options().GetHintRoot()->IsVisible());
    PressEscape();
    EXPECT_FALSE(Menu()->Options().GetHintRoot()->IsVisible());
    EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Multiplayer);
    EXPECT_EQ(Menu()->GetPendingOnlineSession(), nullptr);
  }
  EXPECT_TRUE(matchmaker.Received().empty());
}

// Enter on the multiplayer screen's hints keeps the player on their way:
// the account hint's Dismiss (no register form), then the basic-items
// hint's Play Anyway, which starts the search FIND A MATCH asked for.
TEST_F(OnlineMenuTest, EnterOnTheScreensHintsIsDismissThenPlayAnyway) {
  SignIn();
  ASSERT_TRUE(Until([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  MenuOptions& options = Menu()->Options();
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("main_menu_grp.online_button")));
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Multiplayer);
  ASSERT_TRUE(options.GetHintRoot()->IsVisible());
  EXPECT_EQ(TextOf(options.GetHintButton(1)->GetLabel()), "Dismiss");
  PressKey(kKeyEnter);
  EXPECT_FALSE(options.GetHintRoot()->IsVisible());
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_AccountBox)) << "Create Account was not pressed";
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Multiplayer);

  for (int i = 0; i < 20; ++i) Frame(0.05f);  // the screen has slid in
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("online_screen.play_button")));
  ASSERT_TRUE(options.GetHintRoot()->IsVisible());
  EXPECT_EQ(TextOf(options.GetHintButton(1)->GetLabel()), "Play Anyway");
  EXPECT_EQ(Menu()->GetPendingOnlineSession(), nullptr);
  PressKey(kKeyEnter);
  EXPECT_FALSE(options.GetHintRoot()->IsVisible());
  EXPECT_NE(Menu()->GetPendingOnlineSession(), nullptr);
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  EXPECT_EQ(matchmaker.Received()[0][2], MatchmakerRequest_Matchmaking);
}

TEST_F(OnlineMenuTest, SessionErrorsShowTheBoxAndStartAnUpdateCheck) {
  HttpPeer updates;
  ASSERT_TRUE(updates.Start());
  updates.ServeReply("/index.xml", 404, "");
  SignIn({"UpdateURL=" + updates.Url(""), "UpdateEnabled=1"});
  StartMatchmaking();
  updates.ClearReceived();
  ASSERT_TRUE(matchmaker.SendFrame(7));  // no opponent
  ASSERT_TRUE(Until([&] { return Menu()->GetPendingOnlineSession() == nullptr; }));
  EXPECT_TRUE(Online().GetErrorBox().IsVisible());
  EXPECT_NE(Online().GetErrorBox().GetPlainText().find(
                "We cannot find an opponent for you at this time!"),
            std::string::npos);
  EXPECT_FALSE(Online().GetCancelButton()->IsVisible());
  EXPECT_TRUE(m_log.Contains("Starting update check due to network game session error."));
  ASSERT_TRUE(Until([&] { return updates.ReceivedCount() > 0; }));
  EXPECT_NE(updates.Received()[0].path.find("index.xml"), std::string::npos);

  Post("dismiss_matchmaking_error");
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Main));
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Matchmaking));
}

TEST_F(OnlineMenuTest, WithAutomaticUpdateOffAnErrorStartsNoCheck) {
  SignIn();  // development mode turns automatic update off
  StartMatchmaking();
  ASSERT_TRUE(matchmaker.SendFrame(7));
  ASSERT_TRUE(Until([&] { return Menu()->GetPendingOnlineSession() == nullptr; }));
  EXPECT_TRUE(Online().GetErrorBox().IsVisible());
  EXPECT_FALSE(m_log.Contains("Starting update check due to network game session error."));
}

TEST_F(OnlineMenuTest, TheErrorBoxIsDrawnBelowTheCompassWithItsOkButton) {
  SignIn();
  StartMatchmaking();
  ASSERT_TRUE(matchmaker.SendFrame(7));
  ASSERT_TRUE(Until([&] { return Menu()->GetPendingOnlineSession() == nullptr; }));
  for (int i = 0; i < 30; ++i) Frame();
  const std::vector<uint8_t> shown = ReadFrame("online_matchmaking_error");
  Online().GetErrorBox().Hide();
  Frame();
  const std::vector<uint8_t> hidden = ReadFrame("online_matchmaking_no_error");
  // Pixels that differ in a logical rectangle (1536 units to 720 pixels,
  // the 4:3 middle 160 pixels in).
  auto changed = [&](float left, float top, float right, float bottom) {
    const float scale = 720.0f / 1536.0f;
    int count = 0;
    for (int y = static_cast<int>(top * scale); y < static_cast<int>(bottom * scale); ++y) {
      for (int x = static_cast<int>(160 + left * scale); x < static_cast<int>(160 + right * scale);
           ++x) {
        const size_t at = (static_cast<size_t>(y) * 1280 + x) * 4;
        int d = 0;
        for (int c = 0; c < 3; ++c) d += std::abs(shown[at + c] - hidden[at + c]);
        count += d > 30;
      }
    }
    return count;
  };
  // The box's text stands around (1024, 1200) and its OK button below it;
  // the shade beside them is left alone.
  EXPECT_GT(changed(624, 1100, 1424, 1300), 200);
  EXPECT_GT(changed(914, 1340, 1134, 1420), 200);
  EXPECT_EQ(changed(100, 1100, 500, 1420), 0);
}

TEST_F(OnlineMenuTest, StartingFromAnotherSubmenuIsRefused) {
  SignIn();
  Menu()->PushSubmenu(MenuScreen::Submenu_Customize);
  Online().StartOnlineGame();
  EXPECT_EQ(Menu()->GetPendingOnlineSession(), nullptr);
  EXPECT_TRUE(m_log.Contains("Invalid current menu screen 3."));
  EXPECT_TRUE(matchmaker.Received().empty());
}

// ---- Statistics -------------------------------------------------------------

// A new account has no rating yet: the multiplayer screen shows the starting
// 100 as the profile's header does (MenuFullscreenTest checks that one); it
// said 0 while the profile said 100.
TEST_F(OnlineMenuTest, TheMultiplayerScreenShowsTheRatingTheProfileShows) {
  SignIn();
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "100"}, {R"({"multiplayer_rating": 0})", "100"},
      {R"({"multiplayer_rating": 99})", "100"}, {R"({"multiplayer_rating": 1512})", "1512"}};
  for (const auto& [stats, shown] : cases) {
    SCOPED_TRACE(stats);
    ApplyPlayerData(stats);
    Post("enter_online");
    EXPECT_EQ(TextOf(Online().GetRating()), shown);
  }
}

TEST_F(OnlineMenuTest, StatisticsOfTheMultiplayerScreen) {
  struct Case {
    int64_t wins, draws, losses;
    const char* ratio;
  } cases[] = {{0, 0, 0, "N/A\n"}, {2, 1, 1, "N/A\n"}, {3, 1, 1, "60%\n"},
               {1, 1, 1, "N/A\n"}, {2, 0, 1, "N/A\n"}, {5, 0, 2, "71%\n"}};
  for (const Case& c : cases) {
    EXPECT_EQ(OnlineMenu::FormatWinRatio(c.wins, c.draws, c.losses), c.ratio) << c.wins;
  }
  EXPECT_EQ(OnlineMenu::RankIndex(2, 5), 2u);
  EXPECT_EQ(OnlineMenu::RankIndex(9, 5), 4u);
  EXPECT_EQ(OnlineMenu::RankIndex(-1, 5), 4u);

  SignIn();
  ApplyPlayerData(R"({"ranked_wins": 3, "ranked_draws": 1, "ranked_losses": 1,
                      "multiplayer_rating": 1612, "multiplayer_rank": 99,
                      "ranked_last_result": 0})");
  Post("enter_online");
  const std::string ratio = TextOf(Online().GetWinRatio());
  EXPECT_NE(ratio.find("Win Ratio\n"), std::string::npos);
  EXPECT_NE(ratio.find("60%\n"), std::string::npos);
  EXPECT_EQ(TextOf(Online().GetRating()), "1612");
  // Past the rank list: the last rank and its badge.
  ASSERT_FALSE(g_playMaterialDB.ranks.empty());
  const RankInfo& last = g_playMaterialDB.ranks.back();
  EXPECT_NE(TextOf(Online().GetRankText()).find(last.title), std::string::npos);
  auto* badge = dynamic_cast<Sprite*>(Online().GetRankBadge());
  ASSERT_TRUE(badge && badge->GetVisual().atlas);
  char slot[32];
  snprintf(slot, sizeof slot, "rank_badge_%02u",
           static_cast<unsigned>(g_playMaterialDB.ranks.size()));
  EXPECT_EQ(badge->GetVisual().baseSlot + badge->GetSlot(),
            badge->GetVisual().atlas->FindSlot(slot));
  // The last game was lost.
  EXPECT_TRUE(Online().GetLastMatch()->IsVisible());
  auto* mark = dynamic_cast<Sprite*>(Online().GetLastMatch());
  EXPECT_EQ(mark->GetVisual().baseSlot + mark->GetSlot(),
            mark->GetVisual().atlas->FindSlot("online_last_match_defeat"));
  EXPECT_TRUE(Online().GetLastMatchCaption()->IsVisible());
  EXPECT_EQ(TextOf(Online().GetLastMatchCaption()), "Last match lost");
  // The season's end as the server dates it (noon UTC: the same day anywhere).
  const std::string season = TextOf(Online().GetSeasonInfo());
  EXPECT_NE(season.find(" ends on "), std::string::npos);
  EXPECT_NE(season.find("09 Mar 2024"), std::string::npos) << season;
}

// The multiplayer screen as a 1280 x 720 window draws it: the captions of
// the rating and the last match, the season's line and the labels of
// DETAILS, PRIVATE GAME and DAILY QUESTS stand whole on one line in their
// boxes and, measured in capitals (so that the ink is a capital's height),
// at least 12 pixels high.
TEST_F(OnlineMenuTest, TheMultiplayerScreensTextsAreDrawnWholeAndTwelvePixelsHigh) {
  SignIn();
  ApplyPlayerData(R"({"multiplayer_rating": 1612, "ranked_last_result": 0})");
  Post("enter_online");
  ASSERT_TRUE(Settle());
  if (Entity* hint = Menu()->FindEntity("hint"); hint && hint->IsVisible()) {
    Menu()->EnqueueMessage("SCENE", "new_player_hint_dismiss", "1", "test");
  }
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  auto text = [&](const char* path) {
    auto* area = dynamic_cast<TextArea*>(Menu()->FindEntity(path));
    EXPECT_NE(area, nullptr) << path;
    return area;
  };
  auto label = [&](const char* path) {
    auto* button = dynamic_cast<Button*>(Menu()->FindEntity(path));
    EXPECT_NE(button, nullptr) << path;
    return button ? button->GetLabel() : nullptr;
  };
  struct Measured {
    TextArea* area;
    const char* capitals;
  };
  const std::vector<Measured> texts = {
      {text("online_screen.rating_caption"), "RATING"},
      {Online().GetLastMatchCaption(), "LAST MATCH"},
      {Online().GetSeasonInfo(), "SEASON 1 ENDS"},
      {label("online_screen.details_button"), "DETAILS"},
      {label("online_screen.custom_game_button"), "PRIVATE GAME"},
      {label("online_screen.daily_quests_button.button"), "DAILY QUESTS"}};
  std::vector<TextArea*> areas;
  for (const Measured& m : texts) {
    ASSERT_NE(m.area, nullptr);
    ASSERT_TRUE(IsEntityShown(Menu(), m.area)) << m.capitals;
    // What it says now fits its box on one line.
    m.area->UpdateLayout(false);
    const float width = m.area->GetWindowSize().x;
    const float slack = 0.15f * static_cast<float>(m.area->GetFontSize());
    for (const TextArea::GlyphExtent& glyph : m.area->GetGlyphExtents()) {
      EXPECT_EQ(glyph.line, 0) << TextOf(m.area);
      EXPECT_GE(glyph.left, -slack) << TextOf(m.area);
      EXPECT_LE(glyph.right, width + slack) << TextOf(m.area);
    }
    m.area->SetText(m.capitals);
    areas.push_back(m.area);
  }
  const std::vector<int> inks = InkHeights(areas);
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_GE(static_cast<float>(inks[i]), client_test::kReadablePixels) << texts[i].capitals;
  }
}

// ---- Lobbies ---------------------------------------------------------------

class LobbyTest : public OnlineMenuTest {
 protected:
  // The lobby list the peer serves: `count` lobbies whose names hold the filter.
  void ServeLobbies(int count, bool withPassword = false) {
    m_peer.AddRoute("getLobbyList", [count, withPassword](const nlohmann::json& request) {
      nlohmann::json list = nlohmann::json::array();
      const std::string filter = request.value("filter", "");
      for (int i = 0; i < count; ++i) {
        const std::string name = "Lobby " + std::to_string(i);
        if (!filter.empty() && name.find(filter) == std::string::npos) continue;
        list.push_back(
            {{"name", name}, {"lobbyID", 1000 + i}, {"hasPassword", withPassword && i == 1}});
      }
      return nlohmann::json{{"status", "success"}, {"lobbyList", list}};
    });
  }
  void EnterJoinLobby() {
    Post("enter_online");
    Post("custom_game");
    ASSERT_TRUE(Settle());
    Frame();
  }
  int VisibleRows() {
    int rows = 0;
    for (int i = 0; i < LobbyMenu::kRows; ++i) rows += Lobby().GetRow(i).root->IsVisible();
    return rows;
  }
  void PressRow(int row) {
    const std::string sender = Lobby().GetRow(row).root->GetFullName();
    Menu()->EnqueueMessage("SCENE", "lobby_pressed", "", sender.c_str());
    Frame();
  }
  // Hosts a lobby and brings the guest in.
  void HostWithGuest() {
    EnterJoinLobby();
    Post("open_create_popup");
    Post("create_game");  // the basic-items hint
    Post("open_create_popup");
    Post("create_game");
    ASSERT_TRUE(matchmaker.WaitForFrames(1));
    ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_PrivateLobby);
    SendLobby(false, false, true);
  }
  void SendLobby(bool ready0, bool ready1, bool guest) {
    const std::string names[2] = {"Guest1", guest ? "Bo" : ""};
    const std::string configs[2] = {"hero=crusader item0=rusted_blade",
                                    guest ? "hero=witch item0=ashwood_staff" : ""};
    ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_LobbyUpdated,
                                     LobbyUpdate(77, "Guest1", 0, names, configs, ready0, ready1)));
    ASSERT_TRUE(Until([&] {
      NetworkGameSession* s = Menu()->GetPendingOnlineSession();
      return s && s->state() == NetworkGameSession::State_Lobby &&
             s->lobbyInfo().ready[0] == ready0 && s->lobbyInfo().ready[1] == ready1 &&
             s->lobbyInfo().playerConfigs[1].empty() != guest;
    }));
    Frame();
  }
};

TEST_F(LobbyTest, TheListShowsAtMostSevenRowsAndSaysWhyItIsEmpty) {
  ServeLobbies(9);
  SignIn();
  EnterJoinLobby();
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_JoinLobby);
  EXPECT_EQ(VisibleRows(), 7);
  EXPECT_FALSE(Lobby().GetPanelText()->IsVisible());
  EXPECT_EQ(TextOf(Lobby().GetRow(3).name), "Lobby 3");
  EXPECT_EQ(Lobby().GetRow(3).lobbyId, 1003u);
  EXPECT_FALSE(Lobby().GetJoinButton()->IsEnabled());
  PressRow(2);
  EXPECT_EQ(Lobby().GetSelectedRow(), 2);
  EXPECT_EQ(StateOf(Lobby().GetRow(2).root), "selected");
  EXPECT_TRUE(Lobby().GetJoinButton()->IsEnabled());
  PressRow(4);
  EXPECT_EQ(StateOf(Lobby().GetRow(2).root), "idle");  // "deselect", then redrawn
  EXPECT_EQ(StateOf(Lobby().GetRow(4).root), "selected");

  // A search nothing matches.
  Lobby().GetSearchField()->SetText("zzz");
  Post("search");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_EQ(VisibleRows(), 0);
  EXPECT_TRUE(Lobby().GetPanelText()->IsVisible());
  EXPECT_EQ(TextOf(Lobby().GetPanelText()), "No matches found.");
  // No lobbies at all.
  ServeLobbies(0);
  Lobby().GetSearchField()->SetText("");
  Post("search");
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_EQ(TextOf(Lobby().GetPanelText()), "Click on Host\nto create a game.");
}

// The list and the host popup as a 1280 x 720 window draws them: the list's
// title, SEARCH, a lobby's name, the popup's title, its question and the
// note under it, their capitals at least 12 pixels high. Each is measured
// in capitals, so that its ink is a capital's height and not a descender's.
TEST_F(LobbyTest, TheListAndTheHostPopupAreDrawnTwelvePixelsHigh) {
  ServeLobbies(2);
  SignIn();
  EnterJoinLobby();
  auto text = [&](const char* path) {
    auto* area = dynamic_cast<TextArea*>(Menu()->FindEntity(path));
    EXPECT_NE(area, nullptr) << path;
    return area;
  };
  auto* search =
      dynamic_cast<Button*>(Menu()->FindEntity("join_lobby_screen.frame.title_row.search_button"));
  auto* host = dynamic_cast<Button*>(Menu()->FindEntity("join_lobby_screen.frame.create_button"));
  ASSERT_TRUE(search && host);
  struct Measured {
    TextArea* area;
    const char* capitals;
  };
  auto measure = [&](const std::vector<Measured>& texts) {
    std::vector<TextArea*> areas;
    for (const Measured& m : texts) {
      ASSERT_NE(m.area, nullptr);
      ASSERT_TRUE(IsEntityShown(Menu(), m.area)) << m.capitals;
      m.area->SetText(m.capitals);
      areas.push_back(m.area);
    }
    const std::vector<int> inks = InkHeights(areas);
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_GE(static_cast<float>(inks[i]), client_test::kReadablePixels) << texts[i].capitals;
    }
  };
  ASSERT_NO_FATAL_FAILURE(measure({{text("join_lobby_screen.frame.title_row.title"), "PRIVATE"},
                                   {search->GetLabel(), "SEARCH"},
                                   {Lobby().GetRow(0).name, "LOBBY"}}));

  ClickAt(MiddleOf(host->GetSprite()));
  ASSERT_TRUE(Until([&] { return IsEntityShown(Menu(), Lobby().GetPasswordPopup()); }));
  for (int i = 0; i < 5; ++i) Frame(0.1f);
  ASSERT_NO_FATAL_FAILURE(
      measure({{Lobby().GetPopupName(), "HOST"},
               {Lobby().GetPopupHint(), "SET PASSWORD"},
               {text("join_lobby_screen.password_popup.container.hint"), "LEAVE EMPTY"}}));
}

TEST_F(LobbyTest, TheListRefreshesEveryTenSecondsAndAYoungOneIsRedrawnOnly) {
  ServeLobbies(3);
  SignIn();
  FrozenClock clock;
  EnterJoinLobby();
  const size_t first = CountMethod("getLobbyList");
  EXPECT_EQ(first, 1u);
  // Not older than 60 s: redrawn without a request.
  clock.Advance(60.0);
  Lobby().ShowLobbyList();
  Lobby().RequestLobbyList();
  EXPECT_EQ(CountMethod("getLobbyList"), first);
  EXPECT_EQ(VisibleRows(), 3);
  // Older: a request.
  clock.Advance(0.001);
  Lobby().ShowLobbyList();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(CountMethod("getLobbyList"), first + 1);
  // Ten seconds on top of the stack.
  Frame(5.0f);
  EXPECT_EQ(CountMethod("getLobbyList"), first + 1);
  Frame(5.1f);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(CountMethod("getLobbyList"), first + 2);
  EXPECT_TRUE(m_log.Contains("refresh lobby list"));
}

TEST_F(LobbyTest, AFailedListShowsTheServerError) {
  m_peer.AddRoute("getLobbyList", [](const nlohmann::json&) {
    return nlohmann::json{{"status", "oops"}};
  });
  SignIn();
  EnterJoinLobby();
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Connection));
  EXPECT_NE(Menu()->GetConnectionPopup().GetPlainText().find(
                "Invalid reply from server, please try again after a short while."),
            std::string::npos);
}

TEST_F(LobbyTest, AnOpenLobbyJoinsAtOnceALockedOneAsksForThePassword) {
  ServeLobbies(3, true);
  SignIn();
  EnterJoinLobby();
  EXPECT_FALSE(Lobby().GetRow(0).lockedIcon->IsVisible());
  EXPECT_TRUE(Lobby().GetRow(1).lockedIcon->IsVisible());

  PressRow(1);
  Post("open_join_popup");
  EXPECT_TRUE(Lobby().GetPasswordPopup()->IsVisible());
  EXPECT_EQ(TextOf(Lobby().GetPopupName()), "Lobby 1");
  EXPECT_EQ(TextOf(Lobby().GetPopupHint()), "Enter Password:");
  EXPECT_EQ(Lobby().GetPasswordField()->GetExecuteMessage(), "join_game");
  EXPECT_EQ(Menu()->GetPendingOnlineSession(), nullptr);
  Post("close_lobby_password");
  EXPECT_FALSE(Lobby().GetPasswordPopup()->IsVisible());

  PressRow(0);
  Post("open_join_popup");  // the basic-items hint first
  Post("open_join_popup");
  EXPECT_FALSE(Lobby().GetPasswordPopup()->IsVisible());
  ASSERT_NE(Menu()->GetPendingOnlineSession(), nullptr);
  EXPECT_TRUE(Lobby().IsJoining());
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  EXPECT_EQ(matchmaker.Received()[0][2], MatchmakerRequest_JoinLobby);
  // The lobby's first picture brings the guest into the lobby submenu.
  const std::string names[2] = {"Ann", "Guest1"};
  const std::string configs[2] = {"hero=witch item0=ashwood_staff",
                                  "hero=crusader item0=rusted_blade"};
  ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_LobbyUpdated,
                                   LobbyUpdate(1000, "Ann", 1, names, configs, false, false)));
  ASSERT_TRUE(
      Until([&] { return Menu()->GetSubmenuStack().back() == MenuScreen::Submenu_PrivateLobby; }));
  EXPECT_FALSE(Lobby().IsJoining());
  EXPECT_EQ(TextOf(Lobby().GetOpponentName()), "Ann");
}

// An account with only basic items, by the mouse and keyboard: HOST (or the
// locked row and JOIN), a password, the popup's button. The basic-items hint
// comes up instead; the list refreshes under it; its "Play Anyway" hosts or
// joins as asked, with the password typed.
class HeldStartTest : public LobbyTest {
 protected:
  void AskAndPlayAnyway(bool host) {
    ServeLobbies(3, true);
    SignIn();
    EnterJoinLobby();
    if (host) {
      ASSERT_NO_FATAL_FAILURE(
          ClickButtonEntity(Menu()->FindEntity("join_lobby_screen.frame.create_button")));
    } else {
      ClickAt(MiddleOf(dynamic_cast<Sprite*>(Lobby().GetRow(1).root)));
      ASSERT_EQ(Lobby().GetSelectedRow(), 1);
      ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Lobby().GetJoinButton()));
    }
    ASSERT_TRUE(Lobby().GetPasswordPopup()->IsVisible());
    m_app->TextEntered(kPassword);
    Frame();
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Lobby().GetPopupButton()));
    ASSERT_TRUE(Menu()->Options().GetHintRoot()->IsVisible());
    ASSERT_EQ(Menu()->GetPendingOnlineSession(), nullptr);
    EXPECT_FALSE(Lobby().IsJoining());
    // Ten seconds on the hint: the list is asked for again, its selection gone.
    const size_t lists = CountMethod("getLobbyList");
    Frame(LobbyMenu::kListRefreshSeconds + 0.5f);
    ASSERT_TRUE(Settle());
    EXPECT_GT(CountMethod("getLobbyList"), lists);
    EXPECT_EQ(Lobby().GetSelectedRow(), -1);

    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("hint.button_2")));
    EXPECT_FALSE(Menu()->Options().GetHintRoot()->IsVisible());
    EXPECT_FALSE(m_log.Contains("Invalid current menu screen"));
    ASSERT_NE(Menu()->GetPendingOnlineSession(), nullptr);
    ASSERT_TRUE(matchmaker.WaitForFrames(1));
    const GameServerPeer::Frame frame = matchmaker.Received()[0];
    sent = std::string(frame.begin(), frame.end());
    EXPECT_EQ(frame[2], host ? MatchmakerRequest_CreateLobby : MatchmakerRequest_JoinLobby);
    EXPECT_NE(sent.find(kPassword), std::string::npos);
  }

  static constexpr const char* kPassword = "cellar-9";
  std::string sent;
};

TEST_F(HeldStartTest, PlayAnywayHostsTheLobbyAsked) {
  ASSERT_NO_FATAL_FAILURE(AskAndPlayAnyway(true));
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_PrivateLobby);
}

TEST_F(HeldStartTest, PlayAnywayJoinsTheLobbyAskedThoughTheListRefreshed) {
  ASSERT_NO_FATAL_FAILURE(AskAndPlayAnyway(false));
  EXPECT_TRUE(Lobby().IsJoining());
  Bytes id;
  PutU64(id, 1001);
  EXPECT_NE(sent.find(std::string(id.begin(), id.end())), std::string::npos);
  // The lobby's picture brings the guest in.
  const std::string names[2] = {"Lobby 1", "Guest1"};
  const std::string configs[2] = {"hero=witch item0=ashwood_staff",
                                  "hero=crusader item0=rusted_blade"};
  ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_LobbyUpdated,
                                   LobbyUpdate(1001, "Lobby 1", 1, names, configs, false, false)));
  ASSERT_TRUE(
      Until([&] { return Menu()->GetSubmenuStack().back() == MenuScreen::Submenu_PrivateLobby; }));
}

// The hint is asked once a session: a failed join and a menu built again (as
// after a duel) leave HOST going straight on, and the error stays uncovered.
TEST_F(HeldStartTest, TheHintComesOnceASessionThoughTheMenuIsBuiltAgain) {
  ASSERT_NO_FATAL_FAILURE(AskAndPlayAnyway(false));
  ASSERT_TRUE(matchmaker.SendFrame(9));  // an unknown reply fails the join
  ASSERT_TRUE(Until([&] { return Menu()->GetPendingOnlineSession() == nullptr; }));
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Connection));
  EXPECT_FALSE(Menu()->Options().GetHintRoot()->IsVisible());

  ASSERT_NO_FATAL_FAILURE(RebuildMenu());
  EnterJoinLobby();
  ASSERT_NO_FATAL_FAILURE(
      ClickButtonEntity(Menu()->FindEntity("join_lobby_screen.frame.create_button")));
  ASSERT_TRUE(Lobby().GetPasswordPopup()->IsVisible());
  m_app->TextEntered(kPassword);
  Frame();
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Lobby().GetPopupButton()));
  EXPECT_FALSE(Menu()->Options().GetHintRoot()->IsVisible());
  EXPECT_NE(Menu()->GetPendingOnlineSession(), nullptr);
}

TEST_F(LobbyTest, ALongNameIsCutForTheLobbyButShownWholeInThePopup) {
  SignIn();
  const std::string name = "Abcdefghijklmnopqrstuvwxy";  // 25 characters
  ApplyPlayerData("{}", name);
  EnterJoinLobby();
  Post("open_create_popup");
  EXPECT_EQ(TextOf(Lobby().GetPopupName()), name + "'s game");
  EXPECT_EQ(TextOf(Lobby().GetPopupHint()), "Set Password:");
  EXPECT_TRUE(Lobby().GetPasswordPopup()->IsVisible());
  Lobby().GetPasswordField()->SetText("pw");
  Post("create_game");  // the hint
  Post("open_create_popup");
  Lobby().GetPasswordField()->SetText("pw");
  Post("create_game");
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  const GameServerPeer::Frame frame = matchmaker.Received()[0];
  EXPECT_EQ(frame[2], MatchmakerRequest_CreateLobby);
  const std::string bytes(frame.begin(), frame.end());
  EXPECT_NE(bytes.find(name.substr(0, 19)), std::string::npos);
  EXPECT_EQ(bytes.find(name.substr(0, 20)), std::string::npos);
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_PrivateLobby);
  EXPECT_FALSE(Lobby().GetPasswordPopup()->IsVisible());
}

TEST_F(LobbyTest, ChatAloneFailedSendsAndLinesFromTheGuest) {
  SignIn();
  EnterJoinLobby();
  Post("open_create_popup");
  Post("create_game");
  Post("open_create_popup");
  Post("create_game");
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  SendLobby(false, false, false);
  ChatWidget* chat = Lobby().GetChatWidget();
  EXPECT_EQ(TextOf(Lobby().GetOpponentName()), "Waiting for opponent\n. . .");
  // Alone, a line typed and sent by Enter stays in the field and the chat
  // says why, once however often Enter goes.
  ClickAt(MiddleOf(dynamic_cast<Button*>(chat->FindChild("chat_tab"))->GetSprite()));
  ASSERT_TRUE(Until([&] { return chat->IsShown(); }));
  for (int i = 0; i < 30; ++i) Frame(0.05f);
  Menu()->ClearFocus();
  ClickAt(MiddleOf(chat->GetInputField()->GetBackground()));
  ASSERT_EQ(Menu()->GetFocus(), chat->GetInputField());
  m_app->TextEntered("anyone?");
  const size_t before = chat->GetLines().size();
  for (int i = 0; i < 2; ++i) PressKey(kKeyEnter);
  ASSERT_EQ(chat->GetLines().size(), before + 1);
  EXPECT_EQ(chat->GetLines().back().parts[0],
            "Nobody else is in the lobby yet: send it once someone joins.\n");
  EXPECT_EQ(chat->GetInputText(), "anyone?");
  EXPECT_TRUE(Received(MatchmakerRequest_LobbyChat).empty());
  ReadFrame("online_private_lobby_chat_alone");

  // Once the guest is in, the kept line goes with the next Enter.
  SendLobby(false, false, true);
  EXPECT_EQ(TextOf(Lobby().GetOpponentName()), "Bo");
  ASSERT_EQ(Menu()->GetFocus(), chat->GetInputField());
  m_app->KeyPressed(kKeyEnter);
  m_app->KeyReleased(kKeyEnter);
  Frame();
  ASSERT_TRUE(Until([&] { return !Received(MatchmakerRequest_LobbyChat).empty(); }));
  {
    const GameServerPeer::Frame frame = Received(MatchmakerRequest_LobbyChat).back();
    EXPECT_NE(std::string(frame.begin(), frame.end()).find("anyone?"), std::string::npos);
  }
  EXPECT_EQ(chat->GetInputText(), "");
  ClickAt(MiddleOf(dynamic_cast<Button*>(chat->FindChild("chat_tab"))->GetSprite()));
  ASSERT_TRUE(Until([&] { return !chat->IsShown(); }));
  for (int i = 0; i < 30; ++i) Frame(0.05f);
  // A line that cannot go (longer than a frame holds) stays in the input.
  const std::string tooLong(256, 'a');
  chat->GetInputField()->SetText(tooLong.c_str());
  Post("send_message");
  EXPECT_EQ(chat->GetLines().back().parts[0], "Could not reach the server, try again.\n");
  EXPECT_EQ(chat->GetInputText(), tooLong);

  // The guest's line, while the panel is hidden, raises the mark.
  ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_LobbyChat, LobbyChat(77, 1, "hi host")));
  ASSERT_TRUE(Until([&] { return chat->GetLines().back().parts[1] == "hi host\n"; }));
  EXPECT_EQ(chat->GetLines().back().parts[0], "Bo: ");
  EXPECT_TRUE(chat->GetExclamation()->IsVisible());
  Post("chat_button_pressed");
  EXPECT_TRUE(chat->IsShown());
  ASSERT_TRUE(Until([&] { return Menu()->GetFocus() == chat->GetInputField(); }));
  for (int i = 0; i < 20; ++i) Frame();
  ReadFrame("online_private_lobby_chat");
}

TEST_F(LobbyTest, TheCountdownRunsFiveToOneRestartsAndStops) {
  SignIn();
  EnterJoinLobby();
  Post("open_create_popup");
  Post("create_game");
  Post("open_create_popup");
  Post("create_game");
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  SendLobby(false, false, true);
  EXPECT_FALSE(Lobby().GetTimerText()->IsVisible());
  SendLobby(true, false, true);
  EXPECT_TRUE(Lobby().GetOwnReady()->IsVisible());
  EXPECT_FALSE(Lobby().GetOpponentReady()->IsVisible());
  EXPECT_FALSE(Lobby().IsCountdownActive());

  SendLobby(true, true, true);
  EXPECT_TRUE(Lobby().IsCountdownActive());
  EXPECT_EQ(StateOf(Lobby().GetTimerSound()), "play");
  std::vector<std::string> shown;
  auto note = [&] {
    const std::string text = TextOf(Lobby().GetTimerText());
    if (shown.empty() || shown.back() != text) shown.push_back(text);
  };
  note();
  for (int i = 0; i < 3; ++i) {
    Frame(1.0f);
    note();
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"5", "4", "3", "2"}));
  // The opponent is no longer ready: it stops; both ready again: 5 again.
  SendLobby(true, false, true);
  EXPECT_FALSE(Lobby().IsCountdownActive());
  EXPECT_FALSE(Lobby().GetTimerText()->IsVisible());
  EXPECT_EQ(StateOf(Lobby().GetTimerSound()), "idle");
  SendLobby(true, true, true);
  EXPECT_EQ(TextOf(Lobby().GetTimerText()), "5");
  // The opponent leaves.
  SendLobby(false, false, false);
  EXPECT_FALSE(Lobby().IsCountdownActive());
  EXPECT_EQ(TextOf(Lobby().GetOpponentName()), "Waiting for opponent\n. . .");

  // Runs out: the private game starts on the matchmaking layer.
  SendLobby(true, true, true);
  shown.clear();
  for (int i = 0; i < 6 && Lobby().IsCountdownActive(); ++i) {
    note();
    Frame(1.0f);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
  ASSERT_TRUE(Until([&] { return !Received(MatchmakerRequest_Matchmaking).empty(); }));
  EXPECT_EQ(Received(MatchmakerRequest_Matchmaking).back()[7], GameMode_PrivateLobby);
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Matchmaking));
}

TEST_F(LobbyTest, AHeroSwitchedInTheLobbyReachesTheOtherPlayerAndReadyLocksTheArrows) {
  SignIn();
  HostWithGuest();
  HeroConfigs& loadouts = Menu()->GetHeroConfigs(0);
  const auto& decks = g_playMaterialDB.decks;
  const Deck* current = g_playMaterialDB.findHero(loadouts.GetSelectedHeroId());
  ASSERT_NE(current, nullptr);
  const std::string next = decks[(current->index + 1) % decks.size()]->id;
  const size_t before = Received(MatchmakerRequest_LobbyReady).size();
  // As a click on the arrow sends it: from the button's image.
  const std::string arrow = "player_sheet.character_sheet_class_selector.class_next_button.image";
  ASSERT_NE(Menu()->FindEntity(arrow.c_str()), nullptr);
  Menu()->EnqueueMessage("SCENE", "class_next", "", arrow.c_str());
  Frame();
  EXPECT_EQ(loadouts.GetSelectedHeroId(), next);
  ASSERT_TRUE(Until([&] { return Received(MatchmakerRequest_LobbyReady).size() > before; }));
  const GameServerPeer::Frame frame = Received(MatchmakerRequest_LobbyReady).back();
  const std::string bytes(frame.begin(), frame.end());
  EXPECT_NE(bytes.find("hero=" + next), std::string::npos);
  // Ready: the arrows keep the loadout the other player has seen.
  SendLobby(true, false, true);
  auto* button = dynamic_cast<Button*>(
      Menu()->FindEntity("player_sheet.character_sheet_class_selector.class_next_button"));
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->IsEnabled());
  SendLobby(false, false, true);
  EXPECT_TRUE(button->IsEnabled());
}

// The lobby as a player meets it in a 16:9 and a 4:3 window: the
// opponent's name and hero name apart, clear of their sheet and inside the
// window; the chat opened from its tab, its field clicked, a line typed and
// SEND clicked reaches the server.
TEST_F(LobbyTest, TheLobbyReadsAndChatsByTheMouseInWideAndSquareWindows) {
  SignIn();
  HostWithGuest();
  struct Rect {
    float left, top, right, bottom;
    bool Meets(const Rect& o) const {
      return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
  };
  // Window pixels of a text area's box or a sprite.
  auto box = [&](Entity* entity, Vector2 size) {
    const float scale = m_app->Get2DLogicalSpace().scale;
    const Vector3 at = entity->GetWorldPos();
    return Rect{at.x, at.y, at.x + size.x * scale, at.y + size.y * scale};
  };
  TextArea* name = Lobby().GetOpponentName();
  TextArea* hero = Lobby().GetOpponentHero();
  auto* sheet = dynamic_cast<Sprite*>(Lobby().GetOpponentSheet()->FindChild("bg"));
  ASSERT_NE(sheet, nullptr);
  ChatWidget* chat = Lobby().GetChatWidget();
  auto* tab = dynamic_cast<Button*>(chat->FindChild("chat_tab"));
  auto* send = dynamic_cast<Button*>(chat->FindChild("container.send_button"));
  ASSERT_TRUE(tab && send);
  struct Size {
    int width, height;
    const char* line;
  } sizes[] = {{1280, 720, "wide hello"}, {1024, 768, "square hello"}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.width);
    ResizeWindow(size.width, size.height);
    for (int i = 0; i < 3; ++i) Frame();
    const Rect window{0, 0, static_cast<float>(size.width), static_cast<float>(size.height)};
    const Rect nameBox = box(name, name->GetWindowSize());
    const Rect heroBox = box(hero, hero->GetWindowSize());
    EXPECT_EQ(TextOf(name), "Bo");
    EXPECT_FALSE(nameBox.Meets(box(sheet, sheet->GetSize())));
    EXPECT_FALSE(nameBox.Meets(heroBox));
    for (const Rect& r : {nameBox, heroBox}) {
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= window.right && r.bottom <= window.bottom)
          << r.left << " " << r.top << " " << r.right << " " << r.bottom;
    }

    ClickAt(MiddleOf(tab->GetSprite()));
    ASSERT_TRUE(Until([&] { return chat->IsShown(); }));
    for (int i = 0; i < 30; ++i) Frame(0.05f);  // slid out
    // The open chat's tab stays on the panel, off the player's own sheet
    // and portrait beside it.
    {
      auto* panel = dynamic_cast<Sprite*>(chat->FindChild("container.bg"));
      ASSERT_NE(panel, nullptr);
      const Rect tabBox = box(tab->GetSprite(), tab->GetSprite()->GetSize());
      const Rect panelBox = box(panel, panel->GetSize());
      EXPECT_TRUE(tabBox.left >= panelBox.left && tabBox.right <= panelBox.right &&
                  tabBox.top >= panelBox.top && tabBox.bottom <= panelBox.bottom)
          << tabBox.left << " " << tabBox.right << " / " << panelBox.right;
    }
    // SEND is drawn, not covered: the button's blue left of its label.
    {
      const std::vector<uint8_t> shown = ReadFrame("online_private_lobby_chat_open");
      const Rect at = box(send->GetSprite(), send->GetSprite()->GetSize());
      const int x = static_cast<int>(at.left + (at.right - at.left) * 0.1f);
      const int y = static_cast<int>((at.top + at.bottom) * 0.5f);
      const uint8_t* p = &shown[(static_cast<size_t>(y) * size.width + x) * 4];
      EXPECT_GT(p[2], p[0] + 60) << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
    }
    Menu()->ClearFocus();
    ClickAt(MiddleOf(chat->GetInputField()->GetBackground()));
    EXPECT_EQ(Menu()->GetFocus(), chat->GetInputField());
    m_app->TextEntered(size.line);
    Frame();
    const size_t before = Received(MatchmakerRequest_LobbyChat).size();
    ClickAt(MiddleOf(send->GetSprite()));
    ASSERT_TRUE(Until([&] { return Received(MatchmakerRequest_LobbyChat).size() > before; }));
    const GameServerPeer::Frame frame = Received(MatchmakerRequest_LobbyChat).back();
    EXPECT_NE(std::string(frame.begin(), frame.end()).find(size.line), std::string::npos);
    EXPECT_EQ(chat->GetInputText(), "");
    ReadFrame((std::string("online_private_lobby_chat_") + std::to_string(size.width)).c_str());
    ClickAt(MiddleOf(tab->GetSprite()));
    ASSERT_TRUE(Until([&] { return !chat->IsShown(); }));
    for (int i = 0; i < 30; ++i) Frame(0.05f);
  }
}

TEST_F(LobbyTest, LeavingTheLobbyCancelsItOnTheServer) {
  SignIn();
  HostWithGuest();
  Post("cancel_lobby");
  EXPECT_EQ(Menu()->GetPendingOnlineSession(), nullptr);
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_JoinLobby);
  ASSERT_TRUE(Until([&] { return !Received(MatchmakerRequest_CancelLobby).empty(); }));
}

TEST_F(LobbyTest, TheBackKeyLeavesTheLobbyToo) {
  SignIn();
  HostWithGuest();
  Menu()->OnBack();
  EXPECT_EQ(Menu()->GetPendingOnlineSession(), nullptr);
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_JoinLobby);
  ASSERT_TRUE(Until([&] { return !Received(MatchmakerRequest_CancelLobby).empty(); }));
}

// Esc as the keyboard sends it: the password popup closes on the list, the
// open chat closes in the lobby; only then does Esc go back.
TEST_F(LobbyTest, EscClosesThePasswordPopupAndTheChatBeforeGoingBack) {
  auto escape = [&] { PressEscape(); };
  SignIn();
  EnterJoinLobby();
  Post("open_create_popup");
  ASSERT_TRUE(Lobby().GetPasswordPopup()->IsVisible());
  escape();
  EXPECT_FALSE(Lobby().GetPasswordPopup()->IsVisible());
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_JoinLobby);

  Post("open_create_popup");
  Post("create_game");  // the basic-items hint
  Post("open_create_popup");
  Post("create_game");
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  SendLobby(false, false, true);
  Post("chat_button_pressed");
  ASSERT_TRUE(Lobby().GetChatWidget()->IsShown());
  escape();
  EXPECT_FALSE(Lobby().GetChatWidget()->IsShown());
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_PrivateLobby);
  EXPECT_NE(Menu()->GetPendingOnlineSession(), nullptr);
  escape();
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_JoinLobby);
  EXPECT_EQ(Menu()->GetPendingOnlineSession(), nullptr);
}

TEST_F(LobbyTest, AnErrorInTheLobbyShowsThePopupAndGoesBack) {
  SignIn();
  HostWithGuest();
  SendLobby(true, false, true);
  ASSERT_TRUE(matchmaker.SendFrame(9));  // an unknown reply fails the session
  ASSERT_TRUE(Until([&] { return Menu()->GetPendingOnlineSession() == nullptr; }));
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_JoinLobby);
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Connection));
  EXPECT_NE(Menu()->GetConnectionPopup().GetPlainText().find("An unknown error has occurred"),
            std::string::npos);
  EXPECT_FALSE(Online().GetErrorBox().IsVisible());
  EXPECT_FALSE(Lobby().GetOwnReady()->IsVisible());
  EXPECT_FALSE(Lobby().IsCountdownActive());
}

// ---- Hostile text -----------------------------------------------------------

TEST_F(LobbyTest, HostileLobbyNamesAndChatLeaveNoCode) {
  // Colour, font and image codes, raw and cut, then the same as escaped
  // characters (well-formed U+0081, U+0085, U+0091).
  const std::string raw = "Evil\x81\xff\x10\x10\xff\x85\x01\x91hostile_atlas/secret\x91\xc3";
  WebApiScript script;
  script.body = std::string(R"({"status": "success", "lobbyList": [{"name": ")") + raw +
                R"(", "lobbyID": 5, "hasPassword": true}, {"name": "\u0081\u00ff\u0085x\u0091y",
                "lobbyID": 6, "hasPassword": false}]})";
  m_peer.Script("getLobbyList", script);
  SignIn();
  EnterJoinLobby();
  ASSERT_EQ(VisibleRows(), 2);
  EXPECT_TRUE(HoldsNoCode(Lobby().GetRow(0).name->GetTextBytes()));
  EXPECT_TRUE(HoldsNoCode(Lobby().GetRow(1).name->GetTextBytes()));
  EXPECT_NE(TextOf(Lobby().GetRow(0).name).find("hostile_atlas/secret"), std::string::npos);
  // Drawn, the name asks for no atlas.
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(m_log.Contains("hostile_atlas"));
  // As a real image code the same name would be asked for (and logged missing).
  TextAreaBuffer image;
  image.AppendImage("hostile_atlas_code", "secret", 0, 0, 0);
  Lobby().GetRow(1).name->SetText(image.bytes);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_TRUE(m_log.Contains("hostile_atlas_code"));
  PressRow(0);
  Post("open_join_popup");
  EXPECT_TRUE(HoldsNoCode(Lobby().GetPopupName()->GetTextBytes()));
}

TEST_F(LobbyTest, AnOpponentWithAPathForAHeroGetsAnEmptySheet) {
  SignIn();
  EnterJoinLobby();
  Post("open_create_popup");
  Post("create_game");
  Post("open_create_popup");
  Post("create_game");
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  const std::string names[2] = {"Guest1", std::string("Bo\x81\x01\x02\x03\x04")};
  const std::string configs[2] = {"hero=crusader item0=rusted_blade",
                                  "hero=../x item0=rusted_blade"};
  LogTail log;
  ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_LobbyUpdated,
                                   LobbyUpdate(77, "Guest1", 0, names, configs, false, false)));
  ASSERT_TRUE(Until([&] {
    NetworkGameSession* s = Menu()->GetPendingOnlineSession();
    return s && !s->lobbyInfo().playerConfigs[1].empty();
  }));
  Frame();
  EXPECT_TRUE(TextOf(Lobby().GetOpponentHero()).empty());
  EXPECT_FALSE(Lobby().GetOpponentSheet()->FindChild("portrait_root")->IsVisible());
  EXPECT_TRUE(HoldsNoCode(Lobby().GetOpponentName()->GetTextBytes()));
  EXPECT_EQ(log.Added().find("../x"), std::string::npos);
  // A hero of the play material shows its name.
  const std::string good[2] = {configs[0], "hero=witch item0=ashwood_staff"};
  ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_LobbyUpdated,
                                   LobbyUpdate(77, "Guest1", 0, names, good, false, false)));
  ASSERT_TRUE(Until([&] { return !TextOf(Lobby().GetOpponentHero()).empty(); }));
}

// The guest's loadout as a character sheet: the hero's portrait, an item
// frame per slot with the loadout's items (the slot a two-handed weapon
// takes locked) and the perk, at the player's own level of it (the loadout
// text carries none).
TEST_F(LobbyTest, TheOpponentsLoadoutIsDrawnAsACharacterSheet) {
  m_peer.SetNewAccountStats({{"tutorial_claimed_rewards", 0x7fffffff}, {"perk_steadfast", 3}});
  SignIn();
  EnterJoinLobby();
  Post("open_create_popup");
  Post("create_game");  // the basic-items hint
  Post("open_create_popup");
  Post("create_game");
  ASSERT_TRUE(matchmaker.WaitForFrames(1));
  const std::string names[2] = {"Guest1", "Bo"};
  const std::string configs[2] = {
      "hero=crusader item0=rusted_blade",
      "hero=witch item0=ashwood_staff item2=lucky_bone item3=tin_locket perk=steadfast"};
  ASSERT_TRUE(matchmaker.SendFrame(MatchmakerReply_LobbyUpdated,
                                   LobbyUpdate(77, "Guest1", 0, names, configs, false, false)));
  CharacterSheet::Sheet& sheet = Lobby().GetOpponentSheetRecord();
  ASSERT_TRUE(Until([&] { return TextOf(Lobby().GetOpponentName()) == "Bo"; }));
  for (int i = 0; i < 5; ++i) Frame();
  ASSERT_TRUE(sheet.portraitRoot->IsVisible());
  ASSERT_EQ(sheet.portraitRoot->GetChildren().size(), 1u);
  EXPECT_EQ(sheet.portraitRoot->GetChildren()[0]->GetName(), "witch_0");
  EXPECT_EQ(sheet.classLogo->GetVisual().baseSlot,
            sheet.classLogo->GetVisual().atlas->FindSlot("class_logo_witch"));
  EXPECT_TRUE(sheet.equipmentGrp->IsVisible());
  const char* items[CharacterSheet::kSlots] = {"ashwood_staff", nullptr, "lucky_bone",
                                               "tin_locket"};
  for (int slot = 0; slot < CharacterSheet::kSlots; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_TRUE(sheet.items[slot]->IsVisible());
    const Item* shown = sheet.items[slot]->GetItem();
    if (items[slot]) {
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->id, items[slot]);
      EXPECT_EQ(TextOf(sheet.itemNames[slot]), shown->name);
    } else {
      EXPECT_EQ(shown, nullptr);
    }
  }
  EXPECT_TRUE(sheet.perkIconRoot->IsVisible());
  EXPECT_EQ(sheet.perkIcon.GetPerkId(), "steadfast");
  EXPECT_EQ(sheet.perkIcon.GetLevel(), 3);
  ReadFrame("online_private_lobby_opponent");
}

}  // namespace
}  // namespace menu_test
