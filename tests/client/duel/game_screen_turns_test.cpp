// Turns on the duel screen: the start of the first turn ends the mulligan,
// slow turns shorten the limit, and the action-point gems.
#include <gtest/gtest.h>

#include <string>

#include "engine/entity/entity_state.h"
#include "engine/render/atlas.h"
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

// A turn's start as the player sees it: the local turn's banner holds the
// modal layer until it has shown, the wheel points at the player whose turn
// it is (counting down with a turn timer), and the end-turn glows light for
// the local turn and go out for the opponent's.
TEST_F(GameScreenTurnsTest, TheBannerWheelAndEndTurnGlowsFollowTheTurns) {
  ScriptedGameSession* session = MakeSession();
  session->mulliganPhase = false;
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  GameScreen* screen = Screen();
  Entity* banner = screen->FindEntity("start_turn_banner");
  Entity* wheel = screen->FindEntity("align1.turn_timer.timer_wheel");
  auto* glow = dynamic_cast<Sprite*>(screen->FindEntity("align1.turn_timer.timer_glow_1"));
  ASSERT_TRUE(banner && wheel && glow);
  auto state = [](Entity* entity) {
    const EntityState* current = entity->GetCurrentState();
    return current ? current->GetName() : std::string();
  };
  const struct {
    int player;  // message player
    bool timer;
    const char* wheel;
    bool banner;
    const char* glow;
    // The button's face: gold on one's own turn (its items are usable);
    // on the other's turn it says wait, not "end now".
    const char* face;
  } turns[] = {
      {1, false, "set_p1", true, "idle", "end_turn_gold_1"},
      {2, false, "set_p2", false, "hidden", "end_turn_wait_1"},
      {1, true, "countdown_p1", true, "idle", "end_turn_gold_1"},
      {2, true, "countdown_p2", false, "hidden", "end_turn_wait_1"},
  };
  ASSERT_NE(glow->GetVisual().atlas, nullptr);
  EXPECT_EQ(glow->GetVisual().baseSlot, glow->GetVisual().atlas->FindSlot("end_turn_wait_1"))
      << "before the first turn";
  int turn = 1;
  for (const auto& t : turns) {
    SCOPED_TRACE(turn);
    session->turnTimer = t.timer;
    m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, t.player).U16(turn++));
    // The rules sync the local hand on its own turns only: the other's
    // turn start alone turns the button to wait.
    if (t.player == 1) m_session->Queue(SyncHand(1, 0));
    Screen()->SetWaitingForFeedback(false);
    Frame();
    EXPECT_EQ(state(wheel), t.wheel);
    EXPECT_EQ(banner->IsVisible(), t.banner);
    EXPECT_EQ(screen->IsLayerOn(GameScreen::SceneLayer_ModalEvents), t.banner);
    ASSERT_TRUE(DrainMessages()) << m_log.Added();
    ASSERT_TRUE(RunUntil([&] { return !screen->IsLayerOn(GameScreen::SceneLayer_ModalEvents); }));
    for (int i = 0; i < 5; ++i) Frame(0.1f);
    EXPECT_FALSE(banner->IsVisible());
    EXPECT_EQ(state(glow), t.glow);
    EXPECT_EQ(glow->GetVisual().baseSlot, glow->GetVisual().atlas->FindSlot(t.face)) << t.face;
  }
  EXPECT_FALSE(m_log.Contains("Invalid state name")) << m_log.Added();
}

// At one machine both sides are local: on the second player's turn a click
// on the end-turn button ends that player's turn, whichever side's hand the
// rules synchronised last.
struct SyncOrder {
  int first, second;  // message players
};
class HotSeatEndTurnTest : public DuelScreenTest, public ::testing::WithParamInterface<SyncOrder> {};

TEST_P(HotSeatEndTurnTest, TheSecondPlayerEndsTheTurnByClickingTheButton) {
  ScriptedGameSession* session = MakeSession("crusader", "witch", 3);
  session->mulliganPhase = false;
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  GameScreen* screen = Screen();
  ASSERT_TRUE(screen->AreBothPlayersLocal());
  auto* glow = dynamic_cast<Sprite*>(screen->FindEntity("align1.turn_timer.timer_glow_1"));
  ASSERT_NE(glow, nullptr);
  m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
  m_session->Queue(FeedbackBuilder(GameMessage_EndTurn, 1).U16(1).U8(0));
  m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 2).U16(2));
  m_session->Queue(SyncHand(GetParam().first, 0));
  m_session->Queue(SyncHand(GetParam().second, 0));
  ASSERT_TRUE(DrainMessages()) << m_log.Added();
  ASSERT_TRUE(RunUntil([&] { return !screen->IsLayerOn(GameScreen::SceneLayer_ModalEvents); }));
  for (int i = 0; i < 5; ++i) Frame(0.1f);
  session->actions.clear();
  ClickAt(CentreOf(glow));
  ASSERT_EQ(session->actions.size(), 1u) << m_log.Added();
  EXPECT_EQ(session->actions[0].kind, "end");
  EXPECT_EQ(session->actions[0].player, 1);
}

INSTANTIATE_TEST_SUITE_P(SyncOrders, HotSeatEndTurnTest,
                         ::testing::Values(SyncOrder{2, 1}, SyncOrder{1, 2}));

}  // namespace
}  // namespace duel_test
