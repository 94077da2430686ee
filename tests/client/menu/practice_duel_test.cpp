// A whole practice duel as a player plays it: from the menu into the first
// solo mission issued by the web API, fought to its end by the screen's own
// input (PELLUX_AUTOPLAY), the game-over screen, its "CONTINUE" button
// clicked, and back in the practice menu with the duel's record read and
// cleared, the reward paid and the next stage unlocked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "client/app/corveline_app.h"
#include "client/duel/game_screen.h"
#include "client/menu/solo_play_menu.h"
#include "client/sessions/ai_game_session.h"
#include "engine/entity/entity.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/clock.h"
#include "engine/render/sprite.h"
#include "game/game.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {

class PracticeDuelTest : public MenuTest {
 protected:
  void TearDown() override {
    unsetenv("PELLUX_AUTOPLAY");
    MenuTest::TearDown();
  }
  GameScreen* Duel() { return dynamic_cast<GameScreen*>(m_app->GetGameScreen()); }
  // Frames of a tenth of a second until `done`, for at most `seconds` of
  // wall time (a sanitized build on a busy machine is slow): a duel's turns
  // and animations want simulated time, the screen loads real time.
  bool Play(const std::function<bool()>& done, double seconds = 120.0) {
    const uint64_t start = PGetTimeNs();
    while (!done()) {
      if (PGetTimeSince(start) > seconds) return false;
      Frame(0.1f);
    }
    return true;
  }
  // Presses and releases the left button over the middle of a sprite, in
  // window pixels through the application's 2D logical space.
  void Click(Sprite* sprite) {
    ASSERT_NE(sprite, nullptr);
    const LogicalSpace2D space = m_app->Get2DLogicalSpace();
    const Vector3 at = sprite->GetWorldPos();
    const Vector2 size = sprite->GetSize();
    const Vector3 pivot = sprite->GetPivot();
    const float x = space.xOffset + (at.x + size.x * (0.5f - pivot.x)) * space.scale;
    const float y = space.yOffset + (at.y + size.y * (0.5f - pivot.y)) * space.scale;
    m_app->CursorMoved(1, x, y, false);
    Frame(0.1f);
    m_app->CursorButtonPressed(1, x, y, 0);
    Frame(0.1f);
    m_app->CursorButtonReleased(1, x, y, 0);
    Frame(0.1f);
  }
  bool EventSent(const char* name, const char* field = nullptr) {
    for (const auto& [url, body] : m_events) {
      if (body.find(std::string("\"") + name + "\"") != std::string::npos &&
          (!field || body.find(field) != std::string::npos)) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(PracticeDuelTest, TheFirstMissionIsWonRewardedAndLeftForTheMenu) {
  // A player past the tutorial, so that signing in lands on the main menu.
  m_peer.SetNewAccountStats({{"tutorial_claimed_rewards", 0x7fffffff}});
  StartMenu();
  m_app->realDuel = true;
  setenv("PELLUX_AUTOPLAY", "1", 1);
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  Frame();
  const int64_t goldBefore = Menu()->GetStats().get("gold").asInt64();
  Post("enter_practice");
  ASSERT_EQ(Menu()->GetSoloPlay().GetStage(), 0);
  Post("play_solo");
  ASSERT_TRUE(Play([&] {
    return Duel() && m_app->GetScene() == Duel() && m_app->GetLoadingScreen() == nullptr;
  })) << m_log.Added();
  GameScreen* duel = Duel();
  auto* session = dynamic_cast<AiGameSession*>(duel->GetSession());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->gameMode(), GameMode_Solo);

  // Fought to the end by the screen's own input against "AI Very Easy".
  ASSERT_TRUE(Play([&] { return duel->GetGamePhase() == GameScreen::GamePhase_GameOver; }))
      << m_log.Added();
  ASSERT_EQ(session->m_result, GameSessionResult_Victory) << "the duel was lost";
  EXPECT_EQ(duel->GetMessagesSkipped(), 0u) << m_log.Added();
  // The game-over screen comes on once the loser's blazon has fallen.
  ASSERT_TRUE(Play([&] { return duel->IsLayerOn(GameScreen::SceneLayer_GameOver); }))
      << m_log.Added();
  Entity* gameOver = duel->FindEntity("game_over_grp.game_over");
  ASSERT_NE(gameOver, nullptr);
  auto* flag = dynamic_cast<Sprite*>(gameOver->FindChild("flag"));
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->GetVisual().baseSlot, flag->GetVisual().atlas->FindSlot("flag_victory"));

  // The session claimed the mission's reward with the duel's log, and told
  // the analytics of the mission.
  const std::vector<WebApiPeerRequest> requests = m_peer.Requests();
  const WebApiPeerRequest* claim = nullptr;
  for (const WebApiPeerRequest& request : requests) {
    if (request.method == "claimSoloReward") claim = &request;
  }
  ASSERT_NE(claim, nullptr) << m_log.Added();
  const nlohmann::json body = nlohmann::json::parse(claim->body);
  EXPECT_EQ(body["mission"], 0);
  EXPECT_EQ(body["stage"], 0);
  EXPECT_FALSE(body["log"].get<std::string>().empty());
  EXPECT_TRUE(EventSent("singlePlayerMission", "\"VICTORY\""));

  // The screen waits for its "CONTINUE" button, clicked as a player would.
  ASSERT_TRUE(Play([&] {
    return duel->GetCurrentRewardBox() >= static_cast<int32_t>(duel->GetRewardBoxes().size());
  }));
  Click(dynamic_cast<Button*>(duel->FindEntity("game_over_grp.exit_button"))
            ? dynamic_cast<Button*>(duel->FindEntity("game_over_grp.exit_button"))->GetSprite()
            : nullptr);
  EXPECT_EQ(m_app->GetLastGame().result, 1);
  EXPECT_EQ(m_app->GetLastGame().gameMode, GameMode_Solo);
  ASSERT_TRUE(Play([&] {
    return Menu() && m_app->GetScene() == Menu() && m_app->GetLoadingScreen() == nullptr &&
           !Menu()->IsTransactionInFlight() && Menu()->GetStats().get("gold").asInt64() != 0;
  })) << "menu "
      << Menu() << " scene " << m_app->GetScene() << " loading " << m_app->GetLoadingScreen()
      << " gold " << (Menu() ? Menu()->GetStats().get("gold").asInt64() : -1);
  for (int i = 0; i < 10; ++i) Frame(0.1f);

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
