// From the menu to the board, as a new player gets there: sign in, open the
// practice, play the first mission, keep the opening hand, play a card, end
// the turn and watch the computer answer. Everything runs in the real duel
// screen over the real rules and the computer player.
#include <gtest/gtest.h>

#include "client/app/corveline_app.h"
#include "client/duel/card_visual.h"
#include "client/duel/game_screen.h"
#include "client/sessions/ai_game_session.h"
#include "game/card.h"
#include "tests/client/menu/menu_fixture.h"
#include "tests/support/waiting.h"

namespace menu_test {
namespace {

class MenuToBoardTest : public MenuTest {
 protected:
  GameScreen* Duel() { return dynamic_cast<GameScreen*>(m_app->GetGameScreen()); }
  // Frames at the duel's pace until `done` holds (the screen loads in real
  // time, the animations in the frames' time).
  bool Play(const std::function<bool()>& done) {
    return WaitUntil(done, [&] { Frame(1.0f / 30.0f); }, kEventWaitSeconds, 0);
  }
  int SpentTokensOf(int player) {
    int count = 0;
    for (int i = 0; i < Duel()->GetNumSpentTokens(); ++i) {
      count += Duel()->GetSpentToken(i).player == player;
    }
    return count;
  }
};

TEST_F(MenuToBoardTest, TheFirstMissionIsPlayedOnTheBoard) {
  // A new player past the tutorial, so that signing in lands on the main menu.
  m_peer.SetNewAccountStats({{"tutorial_claimed_rewards", 0x7fffffff}});
  StartMenu();
  m_app->realDuel = true;
  Post("new_player_begin");
  ASSERT_TRUE(Settle());
  Frame();
  Post("enter_practice");
  Post("play_solo");
  ASSERT_TRUE(Play([&] {
    return Duel() && m_app->GetScene() == Duel() && m_app->GetLoadingScreen() == nullptr;
  })) << m_log.Added();
  EXPECT_EQ(Methods().back(), "requestSoloMission");
  GameScreen* duel = Duel();
  auto* session = dynamic_cast<AiGameSession*>(duel->GetSession());
  ASSERT_NE(session, nullptr);
  // The peer lets the player move first in the first mission it issues.
  ASSERT_EQ(session->humanPlayerIndex(), 0);

  // The opening hand is dealt and kept.
  ASSERT_TRUE(Play([&] { return duel->GetPlayer(0).numCardsInHand > 0; })) << m_log.Added();
  duel->EnqueueMessage("SCENE", "accept_hand", "", "");
  ASSERT_TRUE(Play([&] {
    return duel->GetGamePhase() == GameScreen::GamePhase_Play && duel->GetActivePlayer() == 0 &&
           !duel->IsWaitingForFeedback();
  })) << m_log.Added();

  // The first card the player can pay for goes to the pile, once the turn's
  // start has made the hand playable.
  GameScreen::PlayerArea& player = duel->GetPlayer(0);
  CardVisual* card = nullptr;
  Play(
      [&] {
        for (int n = 0; n < player.numCardsInHand && !card; ++n) {
          CardVisual* candidate = player.hand[n];
          if (candidate && candidate->IsPlayable() &&
              candidate->GetCost() <= player.values[GameScreen::PlayerValue_ActionPoints]) {
            card = candidate;
          }
        }
        return card != nullptr;
      });
  ASSERT_NE(card, nullptr);
  const int before = SpentTokensOf(0);
  duel->EnqueueMessage("SCENE", "card_played", "", card->GetFullName().c_str());
  if (card->GetCard() && card->GetCard()->hasOption) {
    duel->EnqueueMessage("SCENE", "card_pressed", "", card->GetFullName().c_str());
  }
  ASSERT_TRUE(Play([&] { return SpentTokensOf(0) > before && !duel->IsWaitingForFeedback(); }))
      << m_log.Added();

  // The turn ends; the computer plays and hands the turn back.
  duel->EnqueueMessage("SCENE", "end_turn", "", "");
  ASSERT_TRUE(Play([&] { return duel->GetActivePlayer() == 1; })) << m_log.Added();
  ASSERT_TRUE(Play([&] {
    return duel->GetActivePlayer() == 0 || duel->GetGamePhase() == GameScreen::GamePhase_GameOver;
  })) << m_log.Added();
  EXPECT_GT(SpentTokensOf(1), 0);
  EXPECT_EQ(duel->GetMessagesSkipped(), 0u) << m_log.Added();
}

}  // namespace
}  // namespace menu_test
