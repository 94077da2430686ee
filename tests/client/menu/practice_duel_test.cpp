// A whole practice duel as a player plays it: from the menu into the first
// solo mission issued by the web API, fought to its end by the screen's own
// input, the game-over screen, its "CONTINUE" button clicked, and back in the
// practice menu with the duel's record read and cleared, the reward claimed
// and paid, and the next stage unlocked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/menu/solo_play_menu.h"
#include "game/game.h"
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
  ASSERT_NO_FATAL_FAILURE(WinPracticeDuel());
  // The game-over screen summed the mission's reward up before the menu.
  EXPECT_EQ(m_gameOverRewards,
            std::vector<std::string>{"[b 1][s 46]Gold: [c 255,255,0,255]+20\n"});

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

}  // namespace
}  // namespace menu_test
