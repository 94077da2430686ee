// Effects on the duel screen: the row of icons beside a blazon, its layout,
// the log lines of effects coming and going, and ids that match nothing.
#include <gtest/gtest.h>

#include <string>

#include "client/duel/effect_icon.h"
#include "client/duel/game_screen.h"
#include "engine/entity/entity_state.h"
#include "game/feedback_messages.h"
#include "tests/client/duel/duel_screen_fixture.h"

namespace duel_test {
namespace {

class GameScreenEffectsTest : public DuelScreenTest {
 protected:
  void Begin() {
    ASSERT_TRUE(StartDuel(MakeSession("crusader", "witch"))) << m_log.Added();
    m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
    ASSERT_TRUE(DrainMessages()) << m_log.Added();
  }
  void ReadOne(const FeedbackBuilder& message) {
    Screen()->SetWaitingForFeedback(false);
    m_session->Queue(message);
    Frame();
    ASSERT_EQ(m_session->Pending(), 0u);
  }
  static FeedbackBuilder Added(uint32_t id, const std::string& log = "",
                               const std::string& item = "ember_axe", int player = 1) {
    FeedbackBuilder message(GameMessage_EffectAdded, static_cast<uint8_t>(player));
    message.U8(1).Str(item).U32(id).U8(3).U8(2).U8(1).U8(0).U8(0).Str(log);
    return message;
  }
  float X(int player, int i) { return Screen()->GetPlayer(player).effectIcons[i]->GetPosition().x; }
};

TEST_F(GameScreenEffectsTest, TheRowSpreadsWithinItsWidthAndGrowsToTheLeftWhenNegative) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  GameScreen::PlayerArea& area = Screen()->GetPlayer(0);
  area.effectRowWidth = 200;
  ReadOne(Added(1));
  ReadOne(Added(2));
  EXPECT_EQ(area.shownEffects, 2);
  EXPECT_FLOAT_EQ(X(0, 1) - X(0, 0), 125.0f);
  for (uint32_t id = 3; id <= 5; ++id) ReadOne(Added(id));
  for (int i = 1; i < 5; ++i) EXPECT_FLOAT_EQ(X(0, i) - X(0, i - 1), 50.0f) << i;

  area.effectRowWidth = -200;
  Screen()->LayoutEffectRow(area);
  for (int i = 1; i < 5; ++i) EXPECT_FLOAT_EQ(X(0, i) - X(0, i - 1), -50.0f) << i;

  // Removing the second plays its hide first, then moves the later ones
  // down a place.
  EffectIcon* second = Screen()->FindEffectIcon(2);
  EffectIcon* third = Screen()->FindEffectIcon(3);
  ASSERT_NE(second, nullptr);
  ReadOne(FeedbackBuilder(GameMessage_EffectRemoved, 1).U32(2));
  EXPECT_EQ(second->GetCurrentState()->GetName(), "hide");
  EXPECT_EQ(area.shownEffects, 5) << "the icon leaves the row once hidden";
  ASSERT_TRUE(RunUntil([&] { return area.shownEffects == 4; })) << m_log.Added();
  EXPECT_FALSE(second->IsVisible());
  EXPECT_FALSE(m_log.Contains("is no effect icon")) << m_log.Added();
  EXPECT_EQ(area.effectIcons[1], third);
  EXPECT_EQ(Screen()->FindEffectIcon(2), nullptr);
}

TEST_F(GameScreenEffectsTest, LogLinesFollowTheTextOfTheEffect) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  {
    LogTail tail;
    ReadOne(Added(7, "Sharpened edge"));
    EXPECT_TRUE(tail.Contains("Sharpened edge"));
  }
  {
    LogTail tail;
    ReadOne(Added(8, "NONE"));
    EXPECT_FALSE(tail.Contains("NONE"));
    EXPECT_FALSE(tail.Contains("[GAME]"));
  }
  {
    LogTail tail;
    ReadOne(FeedbackBuilder(GameMessage_EffectRemoved, 1).U32(7));
    EXPECT_TRUE(tail.Contains("effect of Ember Axe removed.")) << tail.Added();
  }
}

TEST_F(GameScreenEffectsTest, EffectIdZeroAndUnknownActionsMatchNothing) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  ReadOne(Added(0));
  EXPECT_EQ(Screen()->GetPlayer(0).shownEffects, 1);
  EXPECT_EQ(Screen()->FindEffectIcon(0), nullptr);
  ReadOne(FeedbackBuilder(GameMessage_EffectDuration, 1).U32(0).U8(9));
  ReadOne(FeedbackBuilder(GameMessage_EffectRemoved, 1).U32(0));
  EXPECT_EQ(Screen()->GetPlayer(0).shownEffects, 1);

  const uint64_t skipped = Screen()->GetMessagesSkipped();
  LogTail tail;
  ReadOne(Added(4, "", "no_such_item"));
  EXPECT_EQ(Screen()->GetMessagesSkipped(), skipped + 1);
  EXPECT_TRUE(tail.Contains("skipping: action"));
  EXPECT_EQ(Screen()->GetPlayer(0).shownEffects, 1);
}

}  // namespace
}  // namespace duel_test
