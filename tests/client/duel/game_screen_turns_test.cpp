// Turns on the duel screen: the start of the first turn ends the mulligan,
// slow turns shorten the limit, and the action-point gems.
#include <gtest/gtest.h>

#include "engine/render/sprite.h"
#include "game/feedback_messages.h"
#include "tests/client/duel/duel_screen_fixture.h"

namespace duel_test {
namespace {

using GameScreenTurnsTest = DuelScreenTest;

TEST_F(GameScreenTurnsTest, SlowTurnsShortenTheLimitAndAQuickOneRestoresIt) {
  ASSERT_TRUE(StartDuel(MakeSession())) << m_log.Added();
  GameScreen* screen = Screen();
  EXPECT_EQ(screen->GetGamePhase(), GameScreen::GamePhase_Mulligan);
  const float expected[] = {30.0f, 10.0f, 7.0f, 7.0f, 70.0f};
  for (int turn = 1; turn <= 5; ++turn) {
    SCOPED_TRACE(turn);
    m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(2 * turn - 1));
    m_session->Queue(FeedbackBuilder(GameMessage_EndTurn, 1).U16(2 * turn - 1).U8(turn < 5));
    ASSERT_TRUE(DrainMessages()) << m_log.Added();
    EXPECT_EQ(screen->GetGamePhase(), GameScreen::GamePhase_Play);
    EXPECT_FLOAT_EQ(screen->GetPlayer(0).turnTimeLimit, expected[turn - 1]);
  }
  EXPECT_FLOAT_EQ(screen->GetPlayer(1).turnTimeLimit, 70.0f);
  EXPECT_EQ(screen->GetTurnNumber(), 9);
}

TEST_F(GameScreenTurnsTest, GemsShowFullSpentAndOvercapPoints) {
  ASSERT_TRUE(StartDuel(MakeSession())) << m_log.Added();
  GameScreen* screen = Screen();
  GameScreen::PlayerArea& player = screen->GetPlayer(0);
  struct Case {
    int points, maximum;
    int full, overcap, spent;
  } cases[] = {{3, 5, 3, 0, 2}, {6, 5, 5, 1, 0}, {0, 0, 0, 0, 0}, {-4, 2, 0, 0, 2}};
  // The atlas order: full, overcap, spent.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.points) + " of " + std::to_string(c.maximum));
    player.values[GameScreen::PlayerValue_ActionPoints] = static_cast<int16_t>(c.points);
    player.values[GameScreen::PlayerValue_ActionPointsMax] = static_cast<int16_t>(c.maximum);
    screen->UpdateActionPoints(0);
    int counts[3] = {0, 0, 0};
    int shown = 0;
    for (Sprite* gem : player.apGems) {
      if (!gem->IsVisible()) continue;
      ++shown;
      const int slot = gem->GetVisual().baseSlot;
      ASSERT_GE(slot, 0);
      ASSERT_LT(slot, 3);
      ++counts[slot];
    }
    EXPECT_EQ(counts[0], c.full);
    EXPECT_EQ(counts[1], c.overcap);
    EXPECT_EQ(counts[2], c.spent);
    EXPECT_EQ(shown, c.full + c.overcap + c.spent);
  }
  // A value no duel has makes no more gems than the board can show.
  player.values[GameScreen::PlayerValue_ActionPoints] = 30000;
  screen->UpdateActionPoints(0);
  EXPECT_LE(player.apGems.size(), 40u);
}

}  // namespace
}  // namespace duel_test
