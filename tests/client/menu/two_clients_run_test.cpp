// Two clients against the local server program, as two people at home play
// each other: the program runs as a child process on free ports with a data
// folder of its own; this test's client is played by the mouse and keyboard
// through the window's input, the other is the client program, a process of
// its own driven by its scene script's clicks and keys (the screens reach
// their application through one global, so a second one cannot live in
// this process). Both log in as the returning players of the server's
// "default" scenario; a ranked duel is played to its end, both game overs
// show the rating it moved, PLAY ONLINE the new one, and the ladder keeps it
// after the server restarts; a private lobby with a password, chat
// both ways, starts its duel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/app/chat_widget.h"
#include "client/menu/lobby_menu.h"
#include "client/menu/menu_fullscreen.h"
#include "client/menu/menu_options.h"
#include "client/menu/online_menu.h"
#include "client/sessions/network_game_session.h"
#include "engine/entity/ui/button.h"
#include "engine/entity/ui/input_field.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "tests/client/duel/clicked_duel.h"
#include "tests/client/menu/client_process.h"
#include "tests/client/menu/played_menu_fixture.h"
#include "tests/support/server_process.h"

namespace menu_test {
namespace {

constexpr const char* kPassword = "hearth-42";

// The guest's first steps, by its own clicks and keys: LOG IN as Bo, one of
// the two returning players the server's "default" scenario holds, then
// PLAY ONLINE.
constexpr const char* kGuestSignIn =
    "wait 120 visible background.welcome_grp.login_btn\n"
    "click background.welcome_grp.login_btn\n"
    "wait 60 visible background.login_grp.email_field\n"
    "type bo@example.org\n"
    "click background.login_grp.pass_field\n"
    "type second-password\n"
    "click background.login_grp.login_button\n"
    "wait 60 log [LOGIN] Login request finished, status 'success'.\n"
    "wait 60 hidden fader\n"
    "click main_menu_grp.online_button\n";

class TwoClientsRunTest : public PlayedMenuTest {
 protected:
  void SetUp() override {
    PlayedMenuTest::SetUp();
    m_data = MakeTempFolder();
    m_lobbyURL = m_server.Start(LOCAL_SERVER_PATH, m_data, {"--scenario", "default"});
    ASSERT_FALSE(m_lobbyURL.empty()) << m_server.Output();
    ASSERT_GT(m_server.MatchmakerPort(), 0) << m_server.Output();
    ASSERT_GT(m_server.GamePort(), 0) << m_server.Output();
    m_guestHome = m_root + "/guest/";
  }
  void TearDown() override {
    if (HasFailure()) {
      fprintf(stderr, "The guest's log:\n%s\nThe server's output:\n%s\n", m_guest.Log().c_str(),
              m_server.Output().c_str());
    }
    m_guest.Wait(0);
    PlayedMenuTest::TearDown();
    m_server.Stop();
    RemoveTree(m_data);
  }

  // Where both clients find the program's matchmaker and game server.
  std::vector<std::string> ServerOptions() {
    return {"Matchmaker=127.0.0.1:" + std::to_string(m_server.MatchmakerPort()),
            "GameServerPort=" + std::to_string(m_server.GamePort())};
  }
  bool StartGuest(const std::string& script) {
    std::vector<std::string> options = {"Mode=dev", "LobbyURL=" + m_lobbyURL};
    for (const std::string& option : ServerOptions()) options.push_back(option);
    return m_guest.Start(m_guestHome, script, options, "guest.png", {"PELLUX_AUTOPLAY=1"});
  }
  // The guest's log and last frame beside the test's frames, for looking at.
  void KeepGuestFiles(const std::string& name) {
    std::error_code ignored;
    std::filesystem::copy_file(m_guestHome + "guest.png", name + ".png",
                               std::filesystem::copy_options::overwrite_existing, ignored);
    std::filesystem::copy_file(m_guest.LogPath(), name + ".log",
                               std::filesystem::copy_options::overwrite_existing, ignored);
  }

  bool Shown(Entity* entity) { return IsEntityShown(Menu(), entity); }
  // The menu's button at `path`, clicked in its middle where the player
  // sees it.
  void Press(const char* path) {
    Entity* button = Menu()->FindEntity(path);
    ASSERT_NE(button, nullptr) << path;
    ASSERT_TRUE(RunUntil([&] { return Shown(button); })) << path << " is not shown";
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(button));
  }
  // A hint over the menu (an account to make, the basic items) closed on
  // its second button, as a player who knows it goes on.
  void DismissHint() {
    if (Shown(Menu()->Options().GetHintRoot())) {
      ASSERT_NO_FATAL_FAILURE(Press("hint.button_2"));
    }
  }
  // Text as the keyboard enters it into the focused field.
  void Type(const char* text) {
    m_app->TextEntered(text);
    Frame();
  }

  // This test's client: LOG IN as Ada, the other returning player, with the
  // keyboard into the fields the mouse picks; then PLAY ONLINE.
  void SignInAndGoOnline() {
    ASSERT_NO_FATAL_FAILURE(StartMenu({}, ServerOptions()));
    const MenuScreen::AccountBox& box = Menu()->GetAccountBox();
    ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(box.loginButton));
    ASSERT_TRUE(box.loginGrp->IsVisible());
    ClickAt(MiddleOf(box.loginEmailField->GetBackground()));
    Type("ada@example.org");
    ClickAt(MiddleOf(box.loginPassField->GetBackground()));
    Type("first-password");
    ASSERT_NO_FATAL_FAILURE(Press("background.login_grp.login_button"));
    ASSERT_TRUE(RunUntil([&] {
      return Menu()->HasEmailAccount() && !Menu()->IsTransactionInFlight() &&
             !Layer(MenuScreen::SceneLayer_Fader);
    })) << m_log.Added();
    ASSERT_EQ(Menu()->GetAccountDisplayName(), "Ada");
    ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Main);
    ASSERT_NO_FATAL_FAILURE(Press("main_menu_grp.online_button"));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Multiplayer);
    ASSERT_NO_FATAL_FAILURE(DismissHint());
  }

  ServerProcess m_server;
  std::string m_data;
  ClientProcess m_guest;
  std::string m_guestHome;
};

// About 20 s in release: the guest client starts and plays its half at the
// speed its animations run in real time (about three seconds a turn). This
// side plays a few turns by the mouse and then surrenders from the duel's
// MENU: a duel played on to its turn limit took over two minutes and mostly
// ended in a draw, which leaves the ladder as it was.
TEST_F(TwoClientsRunTest, ARankedDuelIsPlayedToItsEndAndTheLadderKeepsItAfterARestart) {
  // The guest asks for a ranked duel and plays it by itself; told that this
  // side surrendered, it presses OK and ends once it has shown the game over.
  ASSERT_TRUE(StartGuest(std::string(kGuestSignIn) +
                         "click online_screen.mode_container.mode_ranked\n"
                         "click online_screen.play_button\n"
                         "click hint.button_2\n"
                         "wait 60 log [NETSESS] Matchmaker request sent\n"
                         "wait 240 log [NETSESS] Got game ended packet\n"
                         "click popup.close_conn\n"
                         "wait 60 visible game_over_grp.exit_button\n"
                         "wait 60 visible "
                         "game_over_grp.game_over.reward_boxes_anchor.reward_box_1\n"
                         "frames 30\n"
                         "exit\n"));

  // This client: RANKED, FIND A MATCH, past the basic-items hint.
  ASSERT_NO_FATAL_FAILURE(SignInAndGoOnline());
  const std::string ownName = Menu()->GetAccountDisplayName();
  ASSERT_FALSE(ownName.empty());
  ASSERT_NO_FATAL_FAILURE(Press("online_screen.mode_container.mode_ranked"));
  ASSERT_NO_FATAL_FAILURE(Press("online_screen.play_button"));
  ASSERT_NO_FATAL_FAILURE(DismissHint());
  ASSERT_NE(Menu()->GetPendingOnlineSession(), nullptr) << m_log.Added();
  ASSERT_TRUE(Layer(MenuScreen::SceneLayer_Matchmaking));

  // Matched with the guest; the duel played by the mouse to its end.
  m_app->realDuel = true;
  ASSERT_TRUE(Play([&] { return DuelOnScreen() || m_guest.Ended(); })) << m_log.Added();
  ASSERT_TRUE(DuelOnScreen()) << m_log.Added();
  GameScreen* screen = Duel();
  auto* session = dynamic_cast<NetworkGameSession*>(screen->GetSession());
  ASSERT_NE(session, nullptr);
  const int local = session->localPlayerIndex();
  const std::string guestName = session->playerInfo(1 - local).name;
  EXPECT_EQ(session->playerInfo(local).name, ownName);
  EXPECT_NE(guestName, ownName);
  client_test::ClickedDuel duel(*this, screen);
  ASSERT_TRUE(duel.Found());
  // Three turns of each side, then this side's fourth.
  constexpr int kSurrenderTurn = 7;
  ASSERT_TRUE(Play([&] {
    duel.Make(duel.Next());
    return duel.Over() || screen->GetTurnNumber() >= kSurrenderTurn;
  })) << m_log.Added();
  const bool surrendered = !duel.Over();
  if (surrendered) {
    // The turn's banner takes the presses while it shows.
    ASSERT_TRUE(Play([&] { return !screen->IsLayerOn(GameScreen::SceneLayer_ModalEvents); }));
    ASSERT_NO_FATAL_FAILURE(LeaveByTheMenu(screen, "options_dialog.btn2"));
    ASSERT_TRUE(Play([&] { return duel.Over(); })) << m_log.Added();
  }
  ASSERT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_GameOver)) << m_log.Added();
  EXPECT_GT(duel.played, 0);
  EXPECT_GT(duel.turns, 0);
  if (surrendered) {
    EXPECT_EQ(session->m_result, GameSessionResult_Defeat);
  }
  EXPECT_EQ(screen->GetMessagesSkipped(), 0u);

  // The game over says this side's result in the word the player reads
  // once its flag has dropped.
  const int result = session->m_result;
  const char* words[] = {"VICTORY", "DEFEAT", "DRAW"};
  const int shown = result == GameSessionResult_Victory  ? 0
                    : result == GameSessionResult_Defeat ? 1
                                                         : 2;
  auto* flag = dynamic_cast<Sprite*>(screen->FindEntity("game_over_grp.game_over.flag"));
  auto* word =
      dynamic_cast<TextArea*>(screen->FindEntity("game_over_grp.game_over.text_flag.title.word"));
  ASSERT_TRUE(flag && word);
  ASSERT_TRUE(Play([&] { return flag->GetPosition().y > -61.0f; }));
  EXPECT_EQ(TextOf(word), words[shown]);
  EXPECT_EQ(GameOverNames(screen), (std::vector<std::string>{ownName, guestName}));

  // A decided duel moves the rating: its box says by how much and where it
  // now stands, and stays while the player reads it.
  const std::vector<GameScreen::RewardBox>& boxes = screen->GetRewardBoxes();
  int ratingBox = -1;
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (boxes[i].ratingIcon && boxes[i].ratingIcon->IsVisible()) ratingBox = static_cast<int>(i);
  }
  const int64_t before = session->playerInfo(local).rating;
  int64_t after = before;
  if (result == GameSessionResult_Draw) {
    EXPECT_EQ(ratingBox, -1);
  } else {
    ASSERT_GE(ratingBox, 0) << m_log.Added();
    ASSERT_TRUE(Play([&] { return screen->GetCurrentRewardBox() > ratingBox; }));
    const GameScreen::RewardBox& box = boxes[static_cast<size_t>(ratingBox)];
    for (int i = 0; i < 30; ++i) {
      Frame(0.1f);
      ASSERT_TRUE(IsEntityShown(screen, box.description)) << i;
    }
    const std::string change = PlainTextOf(box.description->GetTextBytes());
    ASSERT_EQ(change.rfind("Rating: ", 0), 0u) << change;
    const int delta = atoi(change.c_str() + 8);
    EXPECT_EQ(change,
              std::string("Rating: ") + (delta > 0 ? "+" : "") + std::to_string(delta) + "\n");
    EXPECT_EQ(delta > 0, result == GameSessionResult_Victory) << change;
    EXPECT_NE(delta, 0);
    after = atoi(TextOf(box.ratingValue).c_str());
    EXPECT_EQ(after, before + delta);
  }
  ReadFrame("two_clients_game_over");
  ClickButton(screen, "game_over_grp.exit_button");
  ASSERT_TRUE(Play([&] {
    return Menu() && m_app->GetScene() == Menu() && m_app->GetLoadingScreen() == nullptr &&
           !Menu()->IsTransactionInFlight();
  })) << m_log.Added();

  // Back on PLAY ONLINE, the rating the game over gave.
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Multiplayer);
  TextArea* rating = Menu()->GetOnlineMenu().GetRating();
  EXPECT_TRUE(RunUntil([&] { return TextOf(rating) == std::to_string(after); }))
      << TextOf(rating) << " " << after;
  EXPECT_TRUE(Shown(rating));
  ASSERT_TRUE(Settle());
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  ReadFrame("two_clients_online_after");

  // This account counts the duel as it ended.
  const char* counts[] = {"ranked_wins", "ranked_losses", "ranked_draws"};
  EXPECT_TRUE(RunUntil([&] { return Menu()->GetStats().get(counts[shown]).asInt64() == 1; }))
      << m_log.Added();

  // The guest saw its own game over, and ended.
  ASSERT_TRUE(m_guest.Wait(kEventWaitSeconds));
  const std::string guestLog = m_guest.Log();
  EXPECT_EQ(m_guest.ExitStatus(), 0);
  EXPECT_NE(guestLog.find("[NETSESS] Got game ended packet"), std::string::npos);
  EXPECT_EQ(guestLog.find("Assertion failed"), std::string::npos);
  KeepGuestFiles("two_clients_guest_game_over");

  // The server restarted where the client looks for it; the ladder, asked
  // with DETAILS, ranks the winner above the loser.
  m_server.Stop();
  const size_t portAt = m_lobbyURL.rfind(':');
  ASSERT_NE(portAt, std::string::npos);
  const std::string port = std::to_string(atoi(m_lobbyURL.c_str() + portAt + 1));
  ASSERT_EQ(m_server.Start(LOCAL_SERVER_PATH, m_data, {"--port", port}), m_lobbyURL)
      << m_server.Output();
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Multiplayer);
  ASSERT_NO_FATAL_FAILURE(Press("online_screen.details_button"));
  ASSERT_TRUE(Settle());
  MenuFullscreen& fullscreen = Menu()->Fullscreen();
  int ownRow = -1, guestRow = -1;
  for (int i = 1; i < MenuFullscreen::kLadderRows; ++i) {
    const MenuFullscreen::LadderRow& row = fullscreen.GetLadderRow(i);
    if (!row.contentRoot->IsVisible()) continue;
    if (TextOf(row.name) == ownName) ownRow = i;
    if (TextOf(row.name) == guestName) guestRow = i;
  }
  ASSERT_GT(ownRow, 0) << m_log.Added();
  ASSERT_GT(guestRow, 0) << m_log.Added();
  const int ownRating = atoi(TextOf(fullscreen.GetLadderRow(ownRow).rating).c_str());
  const int guestRating = atoi(TextOf(fullscreen.GetLadderRow(guestRow).rating).c_str());
  if (result == GameSessionResult_Draw) {
    EXPECT_EQ(ownRating, guestRating);
  } else {
    const bool won = result == GameSessionResult_Victory;
    EXPECT_EQ(ownRow < guestRow, won);
    EXPECT_EQ(ownRating > guestRating, won);
    EXPECT_EQ(TextOf(fullscreen.GetLadderRow(won ? ownRow : guestRow).winRatio), "1");
  }
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  ReadFrame("two_clients_ladder");
}

// Over 30 s: the client program starts and goes through the menus.
TEST_F(TwoClientsRunTest, APrivateLobbyWithAPasswordAndChatStartsTheDuel) {
  ASSERT_NO_FATAL_FAILURE(SignInAndGoOnline());
  const std::string ownName = Menu()->GetAccountDisplayName();

  // PRIVATE GAME, HOST, a password, Done; the basic-items hint first
  // closes the popup, and its "Play Anyway" makes the lobby.
  ASSERT_NO_FATAL_FAILURE(Press("online_screen.custom_game_button"));
  ASSERT_TRUE(Settle());
  LobbyMenu& lobby = Menu()->GetLobbyMenu();
  ASSERT_NO_FATAL_FAILURE(Press("join_lobby_screen.frame.create_button"));
  Type(kPassword);
  ASSERT_NO_FATAL_FAILURE(Press("join_lobby_screen.password_popup.container.button"));
  ASSERT_NO_FATAL_FAILURE(DismissHint());
  ASSERT_TRUE(RunUntil([&] {
    NetworkGameSession* session = Menu()->GetPendingOnlineSession();
    return session && session->state() == NetworkGameSession::State_Lobby;
  })) << m_log.Added();
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_PrivateLobby);

  // The guest finds the locked lobby, joins it with the password, waits
  // for the host's line, answers, readies up and stays until its duel
  // screen is up.
  ASSERT_TRUE(StartGuest(std::string(kGuestSignIn) +
                         "click online_screen.custom_game_button\n"
                         "wait 60 log Get lobby list request finished\n"
                         "click join_lobby_screen.frame.gamerow_0\n"
                         "click join_lobby_screen.frame.join_button\n"
                         "type " + kPassword + "\n"
                         "click join_lobby_screen.password_popup.container.button\n"
                         "click hint.button_2\n"
                         "wait 60 log [NETSESS]Lobby updated.\n"
                         "wait 90 log [NETSESS]Lobby chat message.\n"
                         "click private_lobby_screen.chat_widget.chat_tab\n"
                         "wait 60 visible private_lobby_screen.chat_widget.container.inputField\n"
                         "frames 30\n"
                         "type hello from the guest\n"
                         "click private_lobby_screen.chat_widget.container.send_button\n"
                         "click private_lobby_screen.ready_button\n"
                         "wait 90 log [NETSESS] Connected to game server\n"
                         "wait 60 visible continue_button\n"
                         "frames 10\n"
                         "exit\n"));

  // The guest is in; this side writes first, through the chat tab.
  const auto chatHas = [&](const std::string& text) {
    for (const ChatLine& chat : lobby.GetChatWidget()->GetLines()) {
      for (const std::string& part : chat.parts) {
        if (part.find(text) != std::string::npos) return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(Play([&] {
    NetworkGameSession* session = Menu()->GetPendingOnlineSession();
    return (session && !session->lobbyInfo().playerConfigs[1].empty()) || m_guest.Ended();
  })) << m_log.Added();
  ASSERT_FALSE(m_guest.Ended()) << "the guest ended before it joined";
  ASSERT_TRUE(RunUntil([&] { return chatHas("has joined the lobby."); }));
  ASSERT_NO_FATAL_FAILURE(Press("private_lobby_screen.chat_widget.chat_tab"));
  ASSERT_TRUE(RunUntil([&] { return lobby.GetChatWidget()->IsShown(); }));
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  Type("welcome, guest");
  ASSERT_NO_FATAL_FAILURE(Press("private_lobby_screen.chat_widget.container.send_button"));
  ASSERT_TRUE(Play([&] { return chatHas("welcome, guest"); })) << m_log.Added();

  // The guest's answer comes through the server; both ready, the duel starts.
  ASSERT_TRUE(Play([&] { return chatHas("hello from the guest") || m_guest.Ended(); }))
      << m_log.Added();
  ASSERT_TRUE(chatHas("hello from the guest"));
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  ReadFrame("two_clients_lobby_chat");
  ASSERT_NO_FATAL_FAILURE(Press("private_lobby_screen.ready_button"));
  m_app->realDuel = true;
  ASSERT_TRUE(Play([&] { return DuelOnScreen() || m_guest.Ended(); })) << m_log.Added();
  ASSERT_TRUE(DuelOnScreen()) << m_log.Added();
  auto* session = dynamic_cast<NetworkGameSession*>(Duel()->GetSession());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->playerInfo(session->localPlayerIndex()).name, ownName);
  EXPECT_FALSE(session->playerInfo(1 - session->localPlayerIndex()).name.empty());

  // The guest's duel screen came up too.
  ASSERT_TRUE(m_guest.Wait(kEventWaitSeconds));
  const std::string guestLog = m_guest.Log();
  EXPECT_EQ(m_guest.ExitStatus(), 0);
  EXPECT_NE(guestLog.find("[NETSESS] Connected to game server"), std::string::npos);
  EXPECT_EQ(guestLog.find("Assertion failed"), std::string::npos);
  KeepGuestFiles("two_clients_guest_lobby_duel");
}

}  // namespace
}  // namespace menu_test
