// Effects on the duel screen: the row of icons beside a blazon, its layout,
// the log lines of effects coming and going, and ids that match nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/duel/effect_icon.h"
#include "client/duel/game_screen.h"
#include "engine/entity/entity_state.h"
#include "engine/render/text_area.h"
#include "engine/render/text_markup.h"
#include "tests/support/log_tail.h"
#include "game/feedback_messages.h"
#include "tests/client/duel/duel_screen_fixture.h"

namespace duel_test {
namespace {

// Drives the duel screen with effect messages written by hand and checks what becomes of them on
// the board and in the combat log. Begin opens a scripted duel and reads its first turn, after
// which ReadOne feeds one message per frame, often one built by Added. Icons are then looked up by
// effect id or by their place in the row, while a LogTail made just before a message catches the
// lines it writes. Because messages change the same screen, the steps within a test depend on the
// ones before them.
class GameScreenEffectsTest : public DuelScreenTest {
 protected:
  // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to end
  // the test as well.
  void Begin() {
    ASSERT_TRUE(StartDuel(MakeSession("crusader", "witch"))) << m_log.Added();
    m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
    ASSERT_TRUE(DrainMessages()) << m_log.Added();
  }
  // Clears the wait for feedback first, since an earlier message may have left the screen waiting
  // and this one must be read in a single frame. The empty queue at the end proves that it was.
  void ReadOne(const FeedbackBuilder& message) {
    Screen()->SetWaitingForFeedback(false);
    m_session->Queue(message);
    Frame();
    ASSERT_EQ(m_session->Pending(), 0u);
  }
  // Builds an effect with fixed numbers, so tests vary only its id, log text, item and player. The
  // fields are written in the order the screen reads them; changing a width or the order would
  // shift everything after it.
  static FeedbackBuilder Added(uint32_t id, const std::string& log = "",
                               const std::string& item = "ember_axe", int player = 1) {
    FeedbackBuilder message(GameMessage_EffectAdded, static_cast<uint8_t>(player));
    message.U8(1).Str(item).U32(id).U8(3).U8(2).U8(1).U8(0).U8(0).Str(log);
    return message;
  }
  // The place i must already hold an icon, as the pointer there is used unchecked.
  float X(int player, int i) { return Screen()->GetPlayer(player).effectIcons[i]->GetPosition().x; }
};

TEST_F(GameScreenEffectsTest, TheRowSpreadsWithinItsWidthAndGrowsToTheLeftWhenNegative) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  GameScreen::PlayerArea& area = Screen()->GetPlayer(0);
  area.effectRowWidth = 200;
  ReadOne(Added(1));
  ReadOne(Added(2));
  EXPECT_EQ(area.shownEffects, 2);
  // Two icons have one gap, yet they stand 125 apart and not 200: the spacing is capped when the
  // row has room.
  EXPECT_FLOAT_EQ(X(0, 1) - X(0, 0), 125.0f);
  // Five icons have four gaps, so the width now decides: 200 / 4 = 50, below the 125 seen with
  // two.
  for (uint32_t id = 3; id <= 5; ++id) ReadOne(Added(id));
  for (int i = 1; i < 5; ++i) EXPECT_FLOAT_EQ(X(0, i) - X(0, i - 1), 50.0f) << i;

  area.effectRowWidth = -200;
  // The width is a plain field, so the row is laid out again by hand. The gap keeps its size and
  // turns its sign: -200 / 4 = -50.
  Screen()->LayoutEffectRow(area);
  for (int i = 1; i < 5; ++i) EXPECT_FLOAT_EQ(X(0, i) - X(0, i - 1), -50.0f) << i;

  // Removing the second plays its hide first, then moves the later ones
  // down a place.
  EffectIcon* second = Screen()->FindEffectIcon(2);
  // Taken before the removal, to show later that this same icon moved from place 2 to place 1 and
  // was not replaced by another.
  EffectIcon* third = Screen()->FindEffectIcon(3);
  ASSERT_NE(second, nullptr);
  ReadOne(FeedbackBuilder(GameMessage_EffectRemoved, 1).U32(2));
  EXPECT_EQ(second->GetCurrentState()->GetName(), "hide");
  EXPECT_EQ(area.shownEffects, 5) << "the icon leaves the row once hidden";
  ASSERT_TRUE(RunUntil([&] { return area.shownEffects == 4; })) << m_log.Added();
  // The pointer is used after the icon has left the row, so the icon object has to outlive its
  // place there.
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
    // A new tail for each block keeps the line of effect 7 out of this check. The text NONE must
    // suppress the whole line, not just the word.
    LogTail tail;
    ReadOne(Added(8, "NONE"));
    EXPECT_FALSE(tail.Contains("NONE"));
    EXPECT_FALSE(tail.Contains("[GAME]"));
  }
  {
    LogTail tail;
    ReadOne(FeedbackBuilder(GameMessage_EffectRemoved, 1).U32(7));
    // The removal carries only the id; the line names the item that effect 7 was added with, by
    // its display name.
    EXPECT_TRUE(tail.Contains("effect of Ember Axe removed.")) << tail.Added();
  }
}

// An effect the rules add before the first turn (the crusader's opening
// Bulwark) is on the board at once and its line opens the first turn's block.
TEST_F(GameScreenEffectsTest, AnEffectBeforeTheFirstTurnIsLoggedInIt) {
  // Begin is not used here because it would already read the StartTurn message.
  ASSERT_TRUE(StartDuel(MakeSession("crusader", "witch"))) << m_log.Added();
  LogTail tail;
  ReadOne(Added(9, "Opening guard"));
  EXPECT_EQ(Screen()->GetPlayer(0).shownEffects, 1);
  EXPECT_NE(Screen()->FindEffectIcon(9), nullptr);
  // With no turn block to hold it yet, the line has to be kept until StartTurn arrives.
  EXPECT_TRUE(Screen()->GetLogTurnEntries().empty());
  m_session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
  ASSERT_TRUE(DrainMessages()) << m_log.Added();
  EXPECT_FALSE(tail.Contains("without a turn root")) << tail.Added();
  ASSERT_EQ(Screen()->GetLogTurnEntries().size(), 1u);
  const std::string& header = Screen()->GetLogTurnEntries()[0].headerText;
  EXPECT_NE(header.find("Opening guard"), std::string::npos) << header;
  // The early line belongs below the turn's heading, not above it.
  EXPECT_LT(header.find("START TURN 1"), header.find("Opening guard")) << header;
  Entity* block = Screen()->FindEntity("log_root.log_frame.scroll.combat_log_turn_1_0");
  ASSERT_NE(block, nullptr);
  EXPECT_NE(block->FindChild("combat_log_effect_feedback_0"), nullptr);
  // Lines after it are the turn's own.
  ReadOne(Added(10, "Later guard"));
  EXPECT_NE(block->FindChild("combat_log_effect_feedback_1"), nullptr);
  EXPECT_NE(Screen()->GetLogTurnEntries()[0].headerText.find("Later guard"), std::string::npos);
}

TEST_F(GameScreenEffectsTest, EffectIdZeroAndUnknownActionsMatchNothing) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // An effect with id 0 still gets an icon, but no lookup finds it, so the duration and removal
  // sent for id 0 below leave the row at one.
  ReadOne(Added(0));
  EXPECT_EQ(Screen()->GetPlayer(0).shownEffects, 1);
  EXPECT_EQ(Screen()->FindEffectIcon(0), nullptr);
  ReadOne(FeedbackBuilder(GameMessage_EffectDuration, 1).U32(0).U8(9));
  ReadOne(FeedbackBuilder(GameMessage_EffectRemoved, 1).U32(0));
  EXPECT_EQ(Screen()->GetPlayer(0).shownEffects, 1);

  const uint64_t skipped = Screen()->GetMessagesSkipped();
  LogTail tail;
  ReadOne(Added(4, "", "no_such_item"));
  // A message naming an unknown item is taken off the queue and counted as skipped, and adds no
  // icon.
  EXPECT_EQ(Screen()->GetMessagesSkipped(), skipped + 1);
  EXPECT_TRUE(tail.Contains("skipping: action"));
  EXPECT_EQ(Screen()->GetPlayer(0).shownEffects, 1);
}

// The messages that change an effect on the board: its value (with a log
// line when it has a description value), its duration (in its description),
// a pulse (the activation plays), a trigger (the delayed mark goes); for an
// effect not on the board each changes nothing and the duel reads on.
TEST_F(GameScreenEffectsTest, ValueDurationPulseAndTriggerChangeTheirIcon) {
  ASSERT_NO_FATAL_FAILURE(Begin());
  // Written out by hand because Added leaves the delayed byte, the fourth after the id, at 0.
  FeedbackBuilder delayed(GameMessage_EffectAdded, 1);
  delayed.U8(1).Str("ember_axe").U32(9).U8(3).U8(2).U8(1).U8(1).U8(0).Str("");
  ReadOne(delayed);
  EffectIcon* icon = Screen()->FindEffectIcon(9);
  ASSERT_NE(icon, nullptr);
  auto text = [](const TextArea* label) {
    const std::vector<unsigned char>& bytes = label->GetTextBytes();
    return std::string(bytes.begin(), bytes.end());
  };
  // Gives an empty name for a missing entity or state, so a missing child fails the comparison and
  // does not crash the test.
  auto state = [](Entity* entity) {
    const EntityState* current = entity ? entity->GetCurrentState() : nullptr;
    return current ? current->GetName() : std::string();
  };
  EXPECT_TRUE(icon->GetDelayedIcon()->IsVisible());

  ReadOne(FeedbackBuilder(GameMessage_EffectValue, 1).U32(9).U32(7).U32(0));
  EXPECT_TRUE(icon->GetValueLabel()->IsVisible());
  EXPECT_EQ(text(icon->GetValueLabel()), "7");
  {
    LogTail tail;
    // The two numbers act separately: the first, 0, hides the label, while the second, 4, goes to
    // the log.
    ReadOne(FeedbackBuilder(GameMessage_EffectValue, 1).U32(9).U32(0).U32(4));
    EXPECT_FALSE(icon->GetValueLabel()->IsVisible()) << "no value, no number";
    EXPECT_TRUE(tail.Contains("[GAME]")) << "a description value writes its line";
  }

  // A copy, so the text from before the change is still there to compare.
  const TextAreaBuffer before = icon->GetDescription();
  ReadOne(FeedbackBuilder(GameMessage_EffectDuration, 1).U32(9).U8(5));
  EXPECT_NE(icon->GetDescription().bytes, before.bytes) << "the turns left are in the text";

  ReadOne(FeedbackBuilder(GameMessage_EffectPulse, 1).U32(9));
  EXPECT_EQ(state(icon->FindChild("activate_effect1")), "play");
  EXPECT_EQ(state(icon->FindChild("activate_effect2")), "play");

  ReadOne(FeedbackBuilder(GameMessage_EffectTriggered, 1).U32(9));
  EXPECT_FALSE(icon->GetDelayedIcon()->IsVisible());

  const uint64_t read = Screen()->GetMessagesRead();
  const uint64_t skipped = Screen()->GetMessagesSkipped();
  ReadOne(FeedbackBuilder(GameMessage_EffectValue, 1).U32(77).U32(3).U32(0));
  ReadOne(FeedbackBuilder(GameMessage_EffectDuration, 1).U32(77).U8(2));
  ReadOne(FeedbackBuilder(GameMessage_EffectPulse, 1).U32(77));
  ReadOne(FeedbackBuilder(GameMessage_EffectTriggered, 1).U32(77));
  EXPECT_EQ(Screen()->GetMessagesRead(), read + 4);
  // An unknown effect id is not an error like an unknown item: all four messages count as read and
  // none as skipped.
  EXPECT_EQ(Screen()->GetMessagesSkipped(), skipped);
}

}  // namespace
}  // namespace duel_test
