// A whole practice duel as a player plays it: from the menu into the first
// solo mission issued by the web API, fought to its end by the screen's own
// input, the game-over screen with both names, its "CONTINUE" button
// clicked, and back in the practice menu with the duel's record read and
// cleared, the reward claimed and paid, and the next stage unlocked; and the
// second stage, whose
// opponent raises a shield, won from PLAY clicked where it is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/menu/solo_play_menu.h"
#include "engine/entity/entity_state.h"
#include "game/game.h"
#include "game/play_material_db.h"
#include "tests/client/menu/played_menu_fixture.h"

namespace menu_test {
namespace {

using PracticeDuelTest = PlayedMenuTest;

// Over 30 s (62 s at load 45): a whole duel played by the
// duel screen's own input, its rewards and the menu's reload after it.
TEST_F(PracticeDuelTest, TheFirstMissionIsWonRewardedAndLeftForTheMenu) {
  // A player past the tutorial, so that signing in lands on the main menu.
  m_peer.SetNewAccountStats({{"tutorial_claimed_rewards", 0x7fffffff}});
  StartMenu();
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  Frame();
  const int64_t goldBefore = Menu()->GetStats().get("gold").asInt64();
  Post("enter_practice");
  ASSERT_EQ(Menu()->GetSoloPlay().GetStage(), 0);
  // The stage as the practice screen names it.
  auto* stage =
      dynamic_cast<TextArea*>(Menu()->FindEntity("solo_play_screen")->FindChild("difficulty"));
  ASSERT_NE(stage, nullptr);
  const std::string stageName = PlainTextOf(stage->GetTextBytes());
  const std::string ownName = Menu()->GetAccountDisplayName();
  ASSERT_FALSE(ownName.empty());
  ASSERT_NO_FATAL_FAILURE(WinPracticeDuel());
  // The game-over screen summed the mission's reward up before the menu,
  // under the account's name and the stage's.
  EXPECT_EQ(m_gameOverRewards, std::vector<std::string>{"[b 1][s 46]Gold: [c 255,255,0,255]+20\n"});
  EXPECT_EQ(m_gameOverNames, (std::vector<std::string>{ownName, stageName}));

  // The session claimed the mission's reward with the duel's log, and told
  // the analytics of the mission.
  nlohmann::json claim;
  for (const WebApiPeerRequest& request : m_peer.Requests()) {
    if (request.method == "claimSoloReward") claim = nlohmann::json::parse(request.body);
  }
  ASSERT_TRUE(claim.is_object()) << m_log.Added();
  EXPECT_EQ(claim["mission"], 0);
  EXPECT_EQ(claim["stage"], 0);
  EXPECT_EQ(claim["playerHero"], "crusader");
  EXPECT_FALSE(claim["log"].get<std::string>().empty());
  EXPECT_EQ(claim["session"], m_app->GetSessionToken());
  EXPECT_TRUE(EventSent("singlePlayerMission", "\"VICTORY\""));

  // Back where the duel was started from, the record read and emptied, the
  // stage's gold paid and the next stage selected.
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Practice);
  EXPECT_EQ(m_app->GetLastGame().gameMode, LastGameRecord::kNoGame);
  EXPECT_EQ(m_app->GetLastGame().result, 0);
  EXPECT_EQ(Menu()->GetStats().get("gold").asInt64(), goldBefore + 20);
  EXPECT_EQ(Menu()->GetSoloPlay().GetStage(), 1);
  EXPECT_FALSE(m_log.Contains("Assertion failed"));
  ReadFrame("practice_duel_back_in_menu");
}

// Over 30 s (a whole duel, 40 turns at most): a player who has beaten the
// first stage clicks PLAY on the second, plays it until it is won (a duel
// going second may end in a draw at the turn limit, which pays nothing and
// leaves the stage open), and is shown its gold and shards before the
// third stage opens.
TEST_F(PracticeDuelTest, TheSecondStageIsWonWithGoldAndShardsAndOpensTheThird) {
  m_peer.SetNewAccountStats(
      {{"tutorial_claimed_rewards", 0x7fffffff}, {"practice_status", "crusader 1 0 0 0"}});
  StartMenu();
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  Frame();
  const int64_t goldBefore = Menu()->GetStats().get("gold").asInt64();
  const int64_t shardsBefore = Menu()->GetStats().get("shards").asInt64();
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("main_menu_grp.practice_button")));
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Practice);
  ASSERT_EQ(Menu()->GetSoloPlay().GetStage(), 1);
  EXPECT_FALSE(Menu()->FindEntity("solo_play_screen.bot_sheet.bot_state_grp")->IsVisible());
  int attempts = 0;
  for (; attempts < 3 && m_lastResult != GameSessionResult_Victory; ++attempts) {
    if (attempts > 0) {
      EXPECT_TRUE(m_gameOverRewards.empty()) << m_gameOverRewards.front();
      EXPECT_EQ(Menu()->GetSoloPlay().GetStage(), 1);
      EXPECT_EQ(Menu()->GetStats().get("gold").asInt64(), goldBefore);
    }
    ASSERT_NO_FATAL_FAILURE(PlayPracticeDuel(true, false));
  }
  ASSERT_EQ(m_lastResult, GameSessionResult_Victory) << attempts << " duels not won";
  EXPECT_EQ(m_gameOverRewards,
            (std::vector<std::string>{"[b 1][s 46]Gold: [c 255,255,0,255]+30\n",
                                      "[b 1][s 46]Corve Shards: [c 108,223,220,255]+1\n"}));
  nlohmann::json claim;
  int claims = 0;
  for (const WebApiPeerRequest& request : m_peer.Requests()) {
    if (request.method != "claimSoloReward") continue;
    ++claims;
    claim = nlohmann::json::parse(request.body);
  }
  EXPECT_EQ(claims, 1);
  EXPECT_EQ(claim["stage"], 1);
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Practice);
  EXPECT_EQ(Menu()->GetStats().get("gold").asInt64(), goldBefore + 30);
  EXPECT_EQ(Menu()->GetStats().get("shards").asInt64(), shardsBefore + 1);
  // The third stage is selected and open: no lock over its opponent, and
  // the mission grid shows the two beaten stages and the next one.
  EXPECT_EQ(Menu()->GetSoloPlay().GetStage(), 2);
  EXPECT_FALSE(Menu()->FindEntity("solo_play_screen.bot_sheet.bot_state_grp")->IsVisible());
  const char* looks[] = {"beaten", "beaten", "next", "locked"};
  for (int stage = 0; stage < 4; ++stage) {
    const std::string path = "solo_play_screen.missions.mission_0_" + std::to_string(stage);
    Entity* icon = Menu()->FindEntity(path.c_str());
    ASSERT_NE(icon, nullptr) << path;
    ASSERT_NE(icon->GetCurrentState(), nullptr) << path;
    EXPECT_EQ(icon->GetCurrentState()->GetName(), looks[stage]) << path;
  }
  EXPECT_FALSE(m_log.Contains("Assertion failed"));
  ReadFrame("practice_duel_second_stage_back_in_menu");
}

// A player who picks another hero, another opponent and a stage, starts
// the duel and leaves it from the duel's menu comes back to the practice
// screen with all three still chosen.
TEST_F(PracticeDuelTest, TheHeroOpponentAndStageChosenStayChosenAfterTheDuel) {
  // The hero after the first on the sheet; it has beaten two stages of the
  // second mission, the first of which replays locally.
  const std::string hero = "witch";
  m_peer.SetNewAccountStats(
      {{"tutorial_claimed_rewards", 0x7fffffff}, {"practice_status", hero + " 0 2 0 0"}});
  StartMenu();
  ASSERT_GE(g_playMaterialDB.decks.size(), 2u);
  ASSERT_EQ(g_playMaterialDB.decks[1]->id, hero);
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("main_menu_grp.practice_button")));
  ASSERT_TRUE(Settle());
  Frame();
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Practice);
  ASSERT_NO_FATAL_FAILURE(
      ClickButtonEntity(Menu()->GetCharacterSheet().GetPlayerSheet().classSelectorArrows[1]));
  ASSERT_NO_FATAL_FAILURE(
      ClickButtonEntity(Menu()->GetSoloPlay().GetBotSheet().classSelectorArrows[1]));
  auto* icon = dynamic_cast<Sprite*>(Menu()->FindEntity("solo_play_screen.missions.mission_1_1"));
  ASSERT_NE(icon, nullptr);
  Click(icon);
  ASSERT_EQ(Menu()->GetHeroConfigs(0).GetSelectedHeroId(), hero);
  ASSERT_EQ(Menu()->GetSoloPlay().GetBotClass(), 1);
  ASSERT_EQ(Menu()->GetSoloPlay().GetStage(), 1);

  m_app->realDuel = true;
  ASSERT_NO_FATAL_FAILURE(ClickButtonEntity(Menu()->FindEntity("solo_play_screen.play_button")));
  ASSERT_TRUE(Play([&] { return DuelOnScreen(); })) << m_log.Added();
  GameScreen* duel = Duel();
  // The opening hand kept, then the duel's menu and its Quit.
  Entity* keep = duel->FindEntity("continue_button");
  Entity* versus = duel->FindEntity("versus_banner");
  ASSERT_TRUE(keep && versus);
  auto offered = [&] {
    return duel->GetGamePhase() == GameScreen::GamePhase_Mulligan && keep->IsVisible() &&
           !versus->IsVisible() && duel->IsLayerOn(GameScreen::SceneLayer_ModalEvents);
  };
  // As a player would: CONTINUE clicked whenever it is offered (the hand's
  // deal may still take the first), until the duel begins.
  ASSERT_TRUE(Play(
      [&] {
        if (offered()) Click(dynamic_cast<Button*>(keep)->GetSprite());
        return duel->GetGamePhase() == GameScreen::GamePhase_Play &&
               !duel->IsLayerOn(GameScreen::SceneLayer_ModalEvents);
      },
      60.0))
      << "phase " << duel->GetGamePhase() << " offered " << offered();
  for (int i = 0; i < 5; ++i) Frame(0.1f);
  ASSERT_NO_FATAL_FAILURE(LeaveByTheMenu(duel, "options_dialog.btn1"));
  ASSERT_TRUE(Play([&] {
    return Menu() && m_app->GetScene() == Menu() && m_app->GetLoadingScreen() == nullptr &&
           !Menu()->IsTransactionInFlight() && !Menu()->GetSubmenuStack().empty() &&
           Menu()->GetSubmenuStack().back() == MenuScreen::Submenu_Practice;
  })) << m_log.Added();
  ASSERT_TRUE(Settle());
  for (int i = 0; i < 10; ++i) Frame(0.1f);

  EXPECT_EQ(Menu()->GetHeroConfigs(0).GetSelectedHeroId(), hero);
  EXPECT_EQ(Menu()->GetSoloPlay().GetBotClass(), 1);
  EXPECT_EQ(Menu()->GetSoloPlay().GetStage(), 1);
  // As the sheet shows it.
  const TextureInfo& logo = Menu()->GetCharacterSheet().GetPlayerSheet().classLogo->GetVisual();
  EXPECT_EQ(logo.baseSlot, logo.atlas->FindSlot(("class_logo_" + hero).c_str()));
  EXPECT_FALSE(m_log.Contains("Assertion failed"));
}

}  // namespace
}  // namespace menu_test
