// The tutorial as a new player meets it: the new anonymous account is led
// into the tutorial, plays the first challenge on the real duel screen over
// the tutorial session (reading each hint and pressing Next, playing tokens
// and ending turns), and the menu comes back with the challenge's check
// mark animating and the second challenge open.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/app/corveline_app.h"
#include "client/duel/game_screen.h"
#include "client/menu/tutorial_menu.h"
#include "client/sessions/tutorial_game_session.h"
#include "engine/entity/entity_state.h"
#include "game/play_material_db.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/client/menu/played_menu_fixture.h"

namespace menu_test {
namespace {

class TutorialRunTest : public MenuTest {
 protected:
  void TearDown() override {
    g_completedTutorialChallenge = -1;
    g_returnSubmenu = 0;
    MenuTest::TearDown();
  }
  GameScreen* Duel() { return dynamic_cast<GameScreen*>(m_app->GetGameScreen()); }
  bool OnScreen(Scene* scene) {
    return scene && m_app->GetScene() == scene && m_app->GetLoadingScreen() == nullptr &&
           scene->GetLoadState() == Scene::LoadState_Loaded;
  }
  // Frames of the duel's pace until `done` holds (screen switches wait with
  // RunUntil, which gives the loader threads their time).
  bool Play(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
      if (done()) return true;
      Frame(1.0f / 20.0f);
    }
    return done();
  }
};

// Near 30 s on a loaded machine (22 s at load 45): the first tutorial duel
// played to its end, with the duel screen's load and the menu's after it.
TEST_F(TutorialRunTest, ANewPlayerWinsTheFirstChallengeAndComesBackToItsCheckMark) {
  StartMenu();
  m_app->realDuel = true;
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
  // Led into the tutorial, where only the first challenge can be played.
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Tutorial);
  Entity* play = Menu()->GetTutorialMenu().GetChallenge(0).playButton;
  ASSERT_TRUE(play->IsVisible());
  const std::string token = g_clientApp->GetSessionToken();

  Menu()->EnqueueMessage("SCENE", "start_tutorial_challenge", "", play->GetFullName().c_str());
  ASSERT_TRUE(RunUntil([&] { return OnScreen(Duel()); }, 1.0f / 20.0f)) << m_log.Added();
  GameScreen* duel = Duel();
  auto* session = dynamic_cast<TutorialGameSession*>(duel->GetSession());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->challengeIndex(), 0);

  // The player reads each hint (Next when it offers one) and plays tokens
  // until the knight falls.
  duel->SetAutoPlay(true);
  Entity* next = duel->FindEntity("tutorial_popup.container.close_button");
  ASSERT_NE(next, nullptr);
  int nextPresses = 0;
  ASSERT_TRUE(Play(
      [&] {
        if (next->IsVisible() && duel->FindEntity("tutorial_popup")->IsVisible()) {
          duel->EnqueueMessage("SCENE", "tutorial_next", "", next->GetFullName().c_str());
          ++nextPresses;
        }
        return session->gameOverHandled() && duel->GetGamePhase() == GameScreen::GamePhase_GameOver;
      },
      20000))
      << m_log.Added();
  EXPECT_GT(nextPresses, 0);
  EXPECT_EQ(g_completedTutorialChallenge, 0);
  // The game-over names the tutorial's two sides: the learner "Player", the
  // opponent by its hero's name.
  const Deck* opponent = g_playMaterialDB.findHero(session->playerInfo(1).hero);
  ASSERT_NE(opponent, nullptr);
  ASSERT_TRUE(
      RunUntil([&] { return duel->IsLayerOn(GameScreen::SceneLayer_GameOver); }, 1.0f / 20.0f))
      << m_log.Added();
  EXPECT_EQ(GameOverNames(duel), (std::vector<std::string>{"Player", opponent->name}));

  // The reward was claimed for the account.
  ASSERT_TRUE(RunUntil([&] {
    WebApiAccount account;
    return m_peer.FindSession(token, &account) &&
           account.stats.value("tutorial_claimed_rewards", 0) == 1;
  }));

  // Back to the menu from the game-over screen.
  for (int i = 0; i < 40; ++i) Frame(1.0f / 20.0f);
  duel->EnqueueMessage("SCENE", "exit", "", "");
  ASSERT_TRUE(RunUntil([&] { return OnScreen(Menu()); }, 1.0f / 20.0f)) << m_log.Added();
  ASSERT_TRUE(Settle());
  MenuScreen* menu = Menu();
  EXPECT_EQ(menu->GetSubmenuStack(),
            (std::vector<int32_t>{MenuScreen::Submenu_Main, MenuScreen::Submenu_Tutorial}));
  const TutorialMenu& tutorial = menu->GetTutorialMenu();
  Entity* check = tutorial.GetChallenge(0).check;
  EXPECT_TRUE(check->IsVisible());
  ASSERT_NE(check->GetCurrentState(), nullptr);
  EXPECT_EQ(check->GetCurrentState()->GetName(), "apply");
  EXPECT_FALSE(tutorial.GetChallenge(0).playButton->IsVisible());
  EXPECT_TRUE(tutorial.GetChallenge(1).playButton->IsVisible());
  // A newer account sees no popup before the last challenge.
  EXPECT_FALSE(tutorial.IsCompletePopupVisible());
  EXPECT_EQ(g_completedTutorialChallenge, -1);
  // The mark settles within a second.
  for (int i = 0; i < 60; ++i) Frame();
  ReadFrame("tutorial_after_first_challenge");
  EXPECT_EQ(check->GetCurrentState()->GetName(), "idle");

  bool missionEvent = false;
  for (const auto& [url, body] : m_events) {
    const nlohmann::json event = nlohmann::json::parse(body, nullptr, false);
    if (event.is_object() && event.value("eventName", "") == "tutorialMission") {
      missionEvent = event["eventParams"].value("gameResult", "") == "VICTORY";
    }
  }
  EXPECT_TRUE(missionEvent);
}

}  // namespace
}  // namespace menu_test
