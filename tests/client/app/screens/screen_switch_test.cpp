// Screen switching through the loading screen, the last-duel record, the
// loading screen's background, tip and copyright, and start-up failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "client/app/crash_report.h"
#include "client/app/loading_screen.h"
#include "client/app/stand_in_screen.h"
#include "client/sessions/tavern_game_session.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/filesystem/package.h"
#include "engine/platform/threads.h"
#include "engine/platform/window.h"
#include "engine/render/text_area.h"
#include "engine/support/json.h"
#include "game/play_material_db.h"
#include "pellux_config.h"
#include "tests/client/app/screens/app_fixture.h"
#include "tools/local_server/web_api_peer.h"

namespace client_test {
namespace {

// Starts the client application and runs it frame by frame through its screen switches, then
// compares its state and log with what each step should leave. A switch waits for two things, the
// loading screen being loaded and the old screen's report that it has faded out. Many tests send
// that report themselves through ProcessMessage, after the call that starts the switch, and then
// let FinishSwitch run frames until the loading screen is gone. At start-up no report is needed.
// Tests of a start prepare files, options or the environment first, because StartApp reads them.
class ScreenSwitchTest : public ClientAppTest {
 protected:
  // A tavern duel whose first player plays `hero`.
  GameSession* MakeSession(const char* hero) {
    // The session is handed over as a raw pointer: pass it to StartGame, which takes it on even
    // when it refuses the switch. The second hero is fixed, so the cases differ by the first
    // alone.
    PlayerConfig one, two;
    one.hero = hero;
    two.hero = "crusader";
    for (PlayerConfig* config : {&one, &two}) {
      const Deck* deck = g_playMaterialDB.findHero(config->hero);
      // An expectation, since an assertion cannot leave a function that returns a value; the null
      // test after it keeps an unknown hero from being dereferenced.
      EXPECT_NE(deck, nullptr) << config->hero;
      if (deck) config->items[0] = deck->defaultItems[0];
    }
    auto* session = new TavernGameSession();
    EXPECT_TRUE(session->init(one, two));
    return session;
  }
  bool LoadingScreenLoaded() {
    return m_app->GetLoadingScreen() &&
           m_app->GetLoadingScreen()->GetLoadState() == Scene::LoadState_Loaded;
  }
  // Runs the rest of a switch whose old screen has reported its fade-out.
  void FinishSwitch() {
    ASSERT_TRUE(RunUntil([&] { return m_app->GetLoadingScreen() == nullptr; })) << m_log.Added();
  }
};

TEST_F(ScreenSwitchTest, StartUpReachesTheFirstScreenWithTipsLoaded) {
  StartApp();
  EXPECT_EQ(m_app->GetPendingSwitch(), CorvelineApp::SwitchKind_MenuAfterDuel);
  // Nothing to fade out at start-up: the switch waits for no one.
  EXPECT_EQ(m_app->GetSwitchStage(), 1);
  ReachFirstScreen();
  EXPECT_TRUE(m_log.Contains("Switched to the screen 'stand_in_menu.xml'.")) << m_log.Added();
  EXPECT_EQ(m_app->GetTips().size(), 10u);
  auto* version = dynamic_cast<TextArea*>(m_app->GetMenuScreen()->FindEntity("version"));
  ASSERT_NE(version, nullptr);
  const std::vector<unsigned char>& bytes = version->GetTextBytes();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            std::string("Version ") + kCorvelineVersionText);
  EXPECT_EQ(m_app->GetPendingSwitch(), CorvelineApp::SwitchKind_None);
  EXPECT_FALSE(m_log.Contains("loading_screen.xml:")) << m_log.Added();
  EXPECT_FALSE(m_log.Contains("Cannot find")) << m_log.Added();
}

TEST_F(ScreenSwitchTest, AFadeOutReportedWhileTheLoadingScreenLoadsStillCounts) {
  StartApp();
  ReachFirstScreen();
  Scene* menu = m_app->GetMenuScreen();
  // The fade-out is reported right after this call, before any frame has run, so the application
  // has to remember it until the loading screen is ready.
  m_app->StartGame(MakeSession("berserker"));
  m_app->ProcessMessage("fade_out_done", "", "fader");
  // Guards the premise: had loading finished already, the test would prove nothing.
  ASSERT_EQ(m_app->GetLoadingScreen()->GetLoadState(), Scene::LoadState_Loading);
  ASSERT_TRUE(RunUntil([&] { return m_app->GetGameScreen() != nullptr; }));
  // The switch came in the first frame after the loading screen had loaded.
  EXPECT_EQ(m_app->GetMenuScreen(), nullptr);
  EXPECT_NE(m_app->GetScene(), menu);
  FinishSwitch();
  EXPECT_EQ(m_app->GetScene(), m_app->GetGameScreen());
}

TEST_F(ScreenSwitchTest, AStaleFadeOutDoesNotEndTheNextSwitch) {
  StartApp();
  ReachFirstScreen();
  Scene* menu = m_app->GetMenuScreen();
  m_app->ProcessMessage("fade_out_done", "", "fader");  // left over
  m_app->ReloadMenu();
  ASSERT_TRUE(RunUntil([&] { return LoadingScreenLoaded(); }));
  // The loading screen is ready, so the missing fade-out alone holds the switch. Thirty more
  // frames give a wrongly kept report time to end it.
  for (int i = 0; i < 30; ++i) Frame();
  // Stage 0 is the wait for the old screen; start-up, with no one to wait for, begins at 1.
  EXPECT_EQ(m_app->GetSwitchStage(), 0);
  EXPECT_EQ(m_app->GetMenuScreen(), menu);
  EXPECT_EQ(m_app->GetScene(), menu);

  // The old screen's own fade-out ends the wait.
  menu->EnqueueMessage("SCENE", "fade_out", "", "");
  ASSERT_TRUE(RunUntil([&] { return m_app->GetMenuScreen() != menu; }));
  FinishSwitch();
  EXPECT_EQ(m_app->GetScene(), m_app->GetMenuScreen());
}

TEST_F(ScreenSwitchTest, TheDuelResultReachesTheRecordUnlessSkipped) {
  struct Case {
    bool skipResult;
    int sessionResult;
    int recorded;
  } cases[] = {{false, GameSessionResult_Victory, 1},
               {true, GameSessionResult_Victory, 0},
               {false, GameSessionResult_Draw, 3}};
  StartApp();
  ReachFirstScreen();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.skipResult) + " " + std::to_string(c.sessionResult));
    // 7 is a result none of the cases records, so the 0 below shows that StartGame clears the
    // record.
    m_app->GetLastGame().result = 7;
    GameSession* session = MakeSession("witch");
    m_app->StartGame(session);
    EXPECT_EQ(m_app->GetLastGame().result, 0);
    EXPECT_EQ(m_app->GetLastGame().gameMode, GameMode_Local);
    m_app->ProcessMessage("fade_out_done", "", "fader");
    FinishSwitch();
    auto* duel = dynamic_cast<StandInScreen*>(m_app->GetGameScreen());
    ASSERT_NE(duel, nullptr);
    EXPECT_EQ(duel->GetSession(), session);  // the duel screen owns it now

    // The result has to be set before ReturnToMenu, which copies it to the record at once: the
    // check after the call runs no frame in between. A skipped duel records 0 even after a
    // victory.
    session->m_result = c.sessionResult;
    m_app->ReturnToMenu(c.skipResult, "game log text");
    EXPECT_EQ(m_app->GetLastGame().result, c.recorded);
    EXPECT_EQ(m_app->GetPreviousGameLog(), "game log text");
    m_app->ProcessMessage("fade_out_done", "", "fader");
    FinishSwitch();
    EXPECT_EQ(m_app->GetGameScreen(), nullptr);
    EXPECT_EQ(m_app->GetScene(), m_app->GetMenuScreen());
  }
  // The mode tells no duel apart from a skipped one, as both have the result 0.
  m_app->ClearLastGameResult();
  EXPECT_EQ(m_app->GetLastGame().gameMode, LastGameRecord::kNoGame);
  EXPECT_EQ(m_app->GetLastGame().result, 0);
}

// Only the game's own menu answers the window's close button with a prompt:
// while a screen loads, and over a duel, the window closes at once.
TEST_F(ScreenSwitchTest, TheWindowClosesAtOnceWhileLoadingAndOverADuel) {
  StartApp();
  ASSERT_NE(m_app->GetLoadingScreen(), nullptr);
  EXPECT_TRUE(m_app->CloseRequested()) << "while the first screen loads";
  ReachFirstScreen();
  EXPECT_TRUE(m_app->CloseRequested()) << "a menu without a quit prompt";
  m_app->StartGame(MakeSession("witch"));
  m_app->ProcessMessage("fade_out_done", "", "fader");
  FinishSwitch();
  ASSERT_EQ(m_app->GetScene(), m_app->GetGameScreen());
  EXPECT_TRUE(m_app->CloseRequested()) << "over a duel";
}

TEST_F(ScreenSwitchTest, TheLoadingScreenShowsTheHerosPictureOrTheGenericOne) {
  struct Case {
    const char* hero;  // null: a menu rebuild, without a tip
    const char* atlas;
    bool tip;
    bool copyright;
  } cases[] = {
      {"berserker", "loading_screen_berserker", true, false},
      {"pirate", "loading_screen_generic", true, false},
      {nullptr, "loading_screen_generic", false, true},
  };
  StartApp();
  ReachFirstScreen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hero ? c.hero : "menu rebuild");
    // A new tail for each case, so the warnings of an earlier one are not counted.
    LogTail log;
    if (c.hero) {
      m_app->StartGame(MakeSession(c.hero));
    } else {
      m_app->ReloadMenu();
    }
    // The pointer stays good through the checks below, because the switch cannot end before the
    // fade-out is reported.
    LoadingScreen* loading = m_app->GetLoadingScreen();
    ASSERT_TRUE(RunUntil([&] { return LoadingScreenLoaded(); }));
    EXPECT_EQ(loading->GetShownAtlas(), c.atlas);
    ASSERT_NE(loading->GetTip(), nullptr);
    EXPECT_EQ(loading->GetTip()->IsVisible(), c.tip);
    EXPECT_EQ(loading->GetCopyright()->IsVisible(), c.copyright);
    if (c.tip) {
      const std::vector<unsigned char>& bytes = loading->GetTip()->GetTextBytes();
      std::string text(bytes.begin(), bytes.end());
      EXPECT_NE(text.find("Tip: "), std::string::npos);
    }
    // A hero without a picture of its own is no error.
    EXPECT_FALSE(log.Contains("ERROR")) << log.Added();
    EXPECT_FALSE(log.Contains("WARNING")) << log.Added();
    m_app->ProcessMessage("fade_out_done", "", "fader");
    FinishSwitch();
    // A duel case goes back to the menu, so that each case begins there; the rebuild already ends
    // at one.
    if (c.hero) {
      m_app->ReturnToMenu(true, "");
      m_app->ProcessMessage("fade_out_done", "", "fader");
      FinishSwitch();
    }
  }
}

TEST_F(ScreenSwitchTest, AScreenThatFailsToLoadStopsTheClientWithAMessage) {
  StartApp();
  ReachFirstScreen();
  // Replaced only after the first menu is up, so start-up succeeds and the reload alone meets the
  // missing file.
  m_app->makeMenu = [] { return new StandInScreen("no_such_screen.xml", nullptr); };
  m_app->realStop = true;
  m_app->ReloadMenu();
  m_app->ProcessMessage("fade_out_done", "", "fader");
  ASSERT_TRUE(RunUntil([&] { return !m_app->stops.empty(); })) << m_log.Added();
  EXPECT_EQ(m_app->stops, std::vector<std::string>{"a screen"});
  EXPECT_EQ(m_app->GetLoadingScreen(), nullptr);
  EXPECT_EQ(m_app->GetScene(), nullptr);
  // The box (which the offscreen driver cannot show, so it is logged) and
  // the end of the main loop.
  EXPECT_TRUE(m_log.Contains("Cannot show message box 'Error'")) << m_log.Added();
  EXPECT_FALSE(PPumpWindowEvents());
  Frame();  // frames until the loop ends only clear
  EXPECT_EQ(m_app->stops.size(), 1u);
}

TEST_F(ScreenSwitchTest, ASecondSwitchDuringOneIsRefused) {
  StartApp();
  ReachFirstScreen();
  m_app->ReloadMenu();
  LoadingScreen* loading = m_app->GetLoadingScreen();
  // Begun after the first switch, so it holds just what the refused one logs.
  LogTail log;
  m_app->StartGame(MakeSession("crusader"));  // dropped, not leaked
  EXPECT_EQ(m_app->GetLoadingScreen(), loading);
  EXPECT_EQ(m_app->GetPendingSwitch(), CorvelineApp::SwitchKind_MenuReload);
  EXPECT_TRUE(log.Contains("A duel was started during a screen switch")) << log.Added();
  m_app->ProcessMessage("fade_out_done", "", "fader");
  FinishSwitch();
}

// Adds nothing to its base; the separate name groups tests of a start, which arrange its
// surroundings before StartApp.
class StartupTest : public ClientAppTest {};

TEST_F(StartupTest, WithoutItsLoadingScreenTheClientStopsWithAMessage) {
  std::filesystem::remove(m_install + "client.pak");
  StartApp();
  Frame();
  EXPECT_EQ(m_app->stops, std::vector<std::string>{"its loading screen"});
  EXPECT_EQ(m_app->GetLoadingScreen(), nullptr);
  EXPECT_TRUE(m_log.Contains("No package named 'client.pak'.")) << m_log.Added();
  Frame();  // frames until the loop ends only clear
  EXPECT_EQ(m_app->stops.size(), 1u);
}

// Every sign-in needs the play material: without it the client stops at once
// rather than at the first screen that reads it.
TEST_F(StartupTest, UnloadablePlayMaterialStopsWithAMessage) {
  // The file has to go first, since the next line makes a folder of the same name to serve as the
  // package.
  std::filesystem::remove(m_install + "game.pak");
  WriteInstallFile("game.pak/pak_version", "1\n");  // a package without play material
  StartApp();
  EXPECT_TRUE(m_log.Contains("Error loading play material.")) << m_log.Added();
  // No frame has run yet, so the stop comes from StartApp itself.
  EXPECT_EQ(m_app->stops, std::vector<std::string>{"its play material (game.pak)"});
  EXPECT_EQ(m_app->GetLoadingScreen(), nullptr);
  EXPECT_TRUE(m_app->GetTips().empty());
}

TEST_F(StartupTest, ReplayThatCannotLoadFallsBackToTheMenu) {
  StartApp({"ReplayLog=/nonexistent/duel.log"});
  EXPECT_TRUE(m_log.Contains("Replay log requested, path '/nonexistent/duel.log'."))
      << m_log.Added();
  EXPECT_TRUE(m_log.Contains("Replay loading failed, will go to main menu.")) << m_log.Added();
  EXPECT_TRUE(m_log.Contains("Loading main menu.")) << m_log.Added();
  ReachFirstScreen();
}

TEST_F(StartupTest, EnterGameHackStartsATestDuelOfTheDefaultHero) {
  // The log counts players from 0, so P2Config is player 1. Its unreadable value costs only that
  // setting: the duel starts all the same.
  StartApp({"EnterGameHack=2", "P2Config=garbage"});
  EXPECT_TRUE(m_log.Contains("Enter game hack requested, mode AI")) << m_log.Added();
  EXPECT_TRUE(m_log.Contains("Cannot set config for player 1, using default.")) << m_log.Added();
  // No fade-out is reported here, as a start has no old screen to wait for.
  ASSERT_TRUE(RunUntil([&] { return m_app->GetLoadingScreen() == nullptr; })) << m_log.Added();
  auto* duel = dynamic_cast<StandInScreen*>(m_app->GetGameScreen());
  ASSERT_NE(duel, nullptr);
  EXPECT_EQ(duel->GetSession()->playerInfo(0).hero, "berserker");
  EXPECT_EQ(duel->GetSession()->gameMode(), GameMode_Solo);
}

TEST_F(StartupTest, ScriptedSceneMessagesReachTheActiveScreen) {
  WriteUserFile("messages.txt", "# frame name args sender\n1 fade_out - tester\n");
  // Set before the start that reads it and removed right after, since the environment is shared by
  // later tests in this process.
  setenv("PELLUX_SCENE_MESSAGES", (m_user + "messages.txt").c_str(), 1);
  StartApp();
  unsetenv("PELLUX_SCENE_MESSAGES");
  EXPECT_TRUE(m_log.Contains("Read 1 scene messages and 0 script steps from")) << m_log.Added();
  ReachFirstScreen();
  // Due at start-up, it went to the first screen once that was up, which
  // fades out and tells the application so.
  Entity* fader = m_app->GetMenuScreen()->FindEntity("fader");
  ASSERT_NE(fader, nullptr);
  ASSERT_TRUE(RunUntil([&] { return fader->GetCurrentState()->GetName() == "fade_out"; }));
}

TEST_F(StartupTest, TheNextStartShowsTheReportOfACrashOnce) {
  // A real crash needs a process of its own. The report is named after the child's process number,
  // which is checked below.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // _exit skips the exit handlers and buffers copied from the parent. The codes 100 and 101 mark
    // a handler not installed and a signal survived; both fail the WIFSIGNALED check.
    if (!InstallCorvelineCrashHandler()) _exit(100);
    raise(SIGSEGV);
    _exit(101);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The handler must let the signal end the process after writing its report, not turn it into a
  // normal exit.
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  HideDesktop();
  LogTail log;
  StartApp();
  const std::string shown = log.Added();
  const std::string intro = "Corveline has crashed. A log file has been saved to:\n\n";
  const size_t at = shown.find(intro);
  ASSERT_NE(at, std::string::npos) << shown;
  EXPECT_NE(shown.find("Cannot show message box 'Crash'"), std::string::npos) << shown;
  EXPECT_NE(shown.find(std::string("Please e-mail this file to ") + kCorvelineSupportAddress),
            std::string::npos)
      << shown;
  const size_t start = at + intro.size();
  const std::string path = shown.substr(start, shown.find('\n', start) - start);
  // Searching backwards from position 0 can match only there, so this tests how the path begins.
  EXPECT_EQ(path.rfind(m_user + "crash.", 0), 0u) << path;
  EXPECT_NE(path.find("." + std::to_string(child) + ".txt"), std::string::npos) << path;
  EXPECT_EQ(ReadWholeFile(path).rfind("Corveline ", 0), 0u) << path;

  // Once: the start after it says nothing.
  m_app.reset();
  // Begins after the first application is gone, so only the second start is heard.
  LogTail again;
  StartApp();
  EXPECT_EQ(again.Added().find("has crashed"), std::string::npos) << again.Added();
}

TEST_F(StartupTest, EveryEventCarriesThePlatformOfTheStart) {
  StartApp();
  std::vector<std::string> bodies;
  // The sender is replaced by one that keeps the bodies, so the test can read the event as it
  // would be sent.
  m_app->GetAnalytics()->SetSender(
      [&](const std::string&, const std::string& body) { bodies.push_back(body); });
  m_app->TrackingStartSession(0, "user-1", false);
  ASSERT_EQ(bodies.size(), 1u);
  Json event;
  ASSERT_TRUE(event.parse(bodies[0]));
  const JsonValue& parameters = event.get("eventParams");
  EXPECT_EQ(parameters.get("operatingSystem").stringValue(), "WINDOWS");
  EXPECT_EQ(parameters.get("platform").stringValue(), "DESKTOP");
  EXPECT_EQ(parameters.get("distributionChannel").stringValue(), "WEBSITE");
  EXPECT_EQ(parameters.get("clientVersion").stringValue(), kCorvelineVersionText);
  EXPECT_EQ(parameters.get("dataVersion").stringValue(),
            std::to_string(GetPackageVersion("game.pak")));
  // Without this, 0 on both sides would satisfy the comparison above.
  EXPECT_NE(parameters.get("dataVersion").stringValue(), "0");
}

// The application's web API and analytics calls go through to the services
// it was started with, and replies come back on the main thread.
TEST_F(StartupTest, WebApiRequestsReachTheServerAndAnswerOnTheMainThread) {
  // The peer starts before the application, because its address goes into the start-up option. The
  // callbacks write to locals, so the test waits for the requests to finish before it ends.
  WebApiPeer peer;
  ASSERT_TRUE(peer.Start());
  StartApp({"LobbyURL=" + peer.BaseURL()});
  JsonValue body(JsonValue::Type_Object);
  body.member("email").setString("nobody@localhost");
  body.member("password").setString("wrong");
  std::string status;
  bool onMainThread = false;
  uint64_t handle = m_app->LobbyRequest("login", body, [&](JsonValue& reply) {
    status = reply.get("status").asString();
    onMainThread = PGetCurrentThreadID() == PGetMainThreadID();
  });
  EXPECT_NE(handle, 0u);
  // A cancelled request never answers.
  bool cancelledAnswered = false;
  uint64_t cancelled =
      m_app->LobbyRequest("login", body, [&](JsonValue&) { cancelledAnswered = true; });
  m_app->CancelLobbyRequest(cancelled);
  // Waiting for the pending count as well gives the cancelled request its chance to answer wrongly
  // before the check.
  ASSERT_TRUE(RunUntil([&] { return !status.empty() && m_app->GetWebApi()->PendingCount() == 0; }));
  EXPECT_EQ(status, "loginFailed");
  EXPECT_TRUE(onMainThread);
  EXPECT_FALSE(cancelledAnswered);
  // At least one: the cancelled request may or may not have gone out before it was cancelled.
  ASSERT_GE(peer.Requests().size(), 1u);
  EXPECT_EQ(peer.Requests()[0].path, "/api/corveline/login");
  EXPECT_EQ(peer.Requests()[0].contentType, "application/json");
  peer.Stop();
}

}  // namespace
}  // namespace client_test
