// The feedback reader on the running screen: one message a frame, none while
// an animation is awaited (up to the 7 s watchdog), unknown kinds skipped,
// every malformed message logged and skipped, the reconnect finished once.
#include <gtest/gtest.h>

#include "game/feedback_messages.h"
#include "tests/client/duel/duel_screen_fixture.h"
#include "tests/support/log_tail.h"

namespace duel_test {
namespace {

using GameScreenReaderTest = DuelScreenTest;

// A message every screen reads without a visible change.
FeedbackBuilder Quiet() { return FeedbackBuilder(GameMessage_PlayerValues, 1); }

TEST_F(GameScreenReaderTest, ReadsOneMessageAFrameAndWaitsForAnimations) {
  ASSERT_TRUE(StartDuel(MakeSession())) << m_log.Added();
  GameScreen* screen = Screen();
  const int pops = m_session->pops;
  m_session->Queue(Quiet());
  m_session->Queue(Quiet());
  Frame();
  EXPECT_EQ(m_session->pops, pops + 1);
  Frame();
  EXPECT_EQ(m_session->pops, pops + 2);

  // A message waits while an animation runs, until its end is reported ...
  screen->SetWaitingForFeedback(true);
  m_session->Queue(Quiet());
  Frame();
  Frame();
  EXPECT_EQ(m_session->pops, pops + 2);
  Post("feedback_anim_finished", "align0.some_anim");
  Frame();
  EXPECT_EQ(m_session->pops, pops + 3);

  // ... or until the watchdog gives up after 7 s.
  screen->SetWaitingForFeedback(true);
  m_session->Queue(Quiet());
  for (int second = 0; second < 6; ++second) Frame(1.0f);
  EXPECT_EQ(m_session->pops, pops + 3);
  EXPECT_FALSE(m_log.Contains("Stuck in feedback anim state"));
  Frame(1.0f);
  EXPECT_TRUE(m_log.Contains("[ERROR] Stuck in feedback anim state for more than 7.00"))
      << m_log.Added();
  EXPECT_FALSE(screen->IsWaitingForFeedback());
  Frame();
  EXPECT_EQ(m_session->pops, pops + 4);
}

TEST_F(GameScreenReaderTest, SkipsUnknownKindsWithAWarning) {
  ASSERT_TRUE(StartDuel(MakeSession())) << m_log.Added();
  const int pops = m_session->pops;
  m_session->Queue(FeedbackBuilder(27, 1).U8(1).U8(2).U8(3));
  m_session->Queue(FeedbackBuilder(200, 0));
  m_session->Queue(Quiet());
  Frame();
  EXPECT_TRUE(m_log.Contains("Unknown game message type 27, ignoring")) << m_log.Added();
  EXPECT_EQ(m_session->pops, pops + 1);
  Frame();
  EXPECT_TRUE(m_log.Contains("Unknown game message type 200, ignoring"));
  Frame();
  EXPECT_EQ(m_session->pops, pops + 3);
  EXPECT_EQ(Screen()->GetMessagesSkipped(), 2u);
}

TEST_F(GameScreenReaderTest, FinishesAReconnectReplayExactlyOnce) {
  ScriptedGameSession* session = MakeSession();
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  session->replayingReconnect = true;
  session->turnTimeLeft = 62.0f;
  session->Queue(Quiet());
  Frame();
  EXPECT_EQ(session->replayDone, 0);
  EXPECT_TRUE(Screen()->IsLayerOn(GameScreen::SceneLayer_Connection));
  Frame();
  EXPECT_EQ(session->replayDone, 1);
  // 62 s of 70 left: 8 s used, the expiring sound still idle.
  EXPECT_FLOAT_EQ(Screen()->GetTurnTime(), 8.0f);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(session->replayDone, 1);
  EXPECT_FALSE(Screen()->IsLayerOn(GameScreen::SceneLayer_Connection));
}

// A SyncHand of an empty hand whose values say a shield is up.
FeedbackBuilder SyncWithShieldActive() {
  FeedbackBuilder sync(GameMessage_SyncHand, 1);
  for (int i = 0; i < kNumPlayerValues; ++i) sync.U16(i == GameScreen::PlayerValue_ShieldActive);
  for (int i = 0; i < kNumItemSlots; ++i) sync.U8(0).U8(100).U8(0).U16(0).U8(0);
  return sync.U8(0).U8(20);
}

// Each defect of a kind's layout or of its indexes: the message is logged
// with its kind and the failed check, skipped, and the next one is read.
TEST_F(GameScreenReaderTest, MalformedMessagesAreLoggedAndSkipped) {
  struct Case {
    const char* name;
    FeedbackBuilder message;
    const char* check;
  } cases[] = {
      {"short payload", FeedbackBuilder(GameMessage_StartTurn, 1).U8(1),
       "m_msgPtr + sizeof(T) <= m_msgEnd"},
      {"long payload", FeedbackBuilder(GameMessage_StartTurn, 1).U16(1).U8(9),
       "m_msgPtr == m_msgEnd"},
      {"card index 0", FeedbackBuilder(GameMessage_OpeningHand, 1).U8(1).U8(0),
       "cardIndex >= 1 && cardIndex <= deck.cards.size()"},
      {"card past the deck", FeedbackBuilder(GameMessage_OpeningHand, 1).U8(1).U8(200),
       "cardIndex >= 1 && cardIndex <= deck.cards.size()"},
      {"hand slot 0", FeedbackBuilder(GameMessage_HideCard, 1).U8(0),
       "(int)cardIdx < player.numCardsInHand"},
      {"hand slot 8", FeedbackBuilder(GameMessage_ReturnCardToDeck, 2).U8(8),
       "(int)cardIdx < player.numCardsInHand"},
      {"opening hand of 8",
       FeedbackBuilder(GameMessage_OpeningHand, 1).U8(8).Bytes({1, 1, 1, 1, 1, 1, 1, 1}),
       "numCards <= MAX_CARDS_IN_HAND"},
      {"player byte 0", FeedbackBuilder(GameMessage_StartTurn, 0).U16(1), "player byte is 1 or 2"},
      {"player byte 3", FeedbackBuilder(GameMessage_DrawCard, 3).HandCard(1, 1, 1, 1),
       "player byte is 1 or 2"},
      {"player byte 255",
       FeedbackBuilder(GameMessage_LogEntry, 255).U32(0).U8(255).Str("").Str("x"),
       "player byte is 0, 1 or 2"},
      {"item slot 0", FeedbackBuilder(GameMessage_WeaponDamage, 1).U8(0),
       "itemSlot >= 1 && itemSlot <= 4"},
      {"item slot 5", FeedbackBuilder(GameMessage_Miss, 2).U8(5), "itemSlot >= 1 && itemSlot <= 4"},
      {"string past the end", FeedbackBuilder(GameMessage_PerkTriggered, 1).U16(40).U8('a'),
       "m_msgPtr + len <= m_msgEnd"},
      {"shield without a shield", SyncWithShieldActive(),
       "shield && (shield->type == ItemType_Shield)"},
      {"end of a turn before the first", FeedbackBuilder(GameMessage_EndTurn, 1).U16(1).U8(0),
       "!m_logTurnEntries.empty()"},
      {"length past the payload", FeedbackBuilder(GameMessage_Emote, 1).U8(1).Length(3),
       "m_msgPtr == m_msgEnd"},
  };
  ASSERT_TRUE(StartDuel(MakeSession())) << m_log.Added();
  GameScreen* screen = Screen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogTail log;
    const uint64_t skipped = screen->GetMessagesSkipped();
    m_session->Queue(c.message);
    m_session->Queue(Quiet());
    Frame();
    EXPECT_TRUE(log.Contains("Malformed game message type")) << log.Added();
    EXPECT_TRUE(log.Contains(c.check)) << log.Added();
    EXPECT_EQ(screen->GetMessagesSkipped(), skipped + 1);
    Frame();
    EXPECT_EQ(m_session->Pending(), 0u);
  }
  EXPECT_EQ(screen->GetPlayer(0).numCardsInHand, 0);
  EXPECT_FALSE(screen->IsLeaving());
}

}  // namespace
}  // namespace duel_test
