// Hands kept in step with the rules, through the screen's reader: the full
// resynchronisation and its face rule, the reveal, cards of the other deck,
// the opponent's mulligan marks, an empty replacement, and the log kinds.
#include <gtest/gtest.h>

#include <string>

#include "client/app/item_frame.h"
#include "client/duel/card_visual.h"
#include "client/duel/game_screen.h"
#include "engine/entity/entity_state.h"
#include "engine/render/sprite.h"
#include "engine/render/text_area.h"
#include "game/card.h"
#include "tests/client/duel/hand_log_fixture.h"

namespace duel_test {
namespace {

class HandSyncScreenTest : public HandLogTest {
 protected:
  static FeedbackBuilder DrawOwn(int player, int card) {
    return FeedbackBuilder(GameMessage_DrawCard, player).HandCard(1, card, 1, 1);
  }
  static bool FaceUp(CardVisual* card) { return card->GetArt()->IsVisible(); }
};

TEST_F(HandSyncScreenTest, WithTwoLocalPlayersOnlyTheActiveHandShowsItsFaces) {
  OpenDuel("crusader", "berserker", 3);
  Play({DrawOwn(1, 1), DrawOwn(1, 2), DrawOwn(2, 1), DrawOwn(2, 2)});
  Screen()->SetActivePlayer(0);
  Play({SyncHand(1, 2), SyncHand(2, 2)});
  EXPECT_TRUE(FaceUp(Area(0).hand[0]));
  EXPECT_FALSE(Area(0).hand[0]->IsPlayable());
  EXPECT_TRUE(Area(0).hand[1]->IsPlayable());
  EXPECT_FALSE(FaceUp(Area(1).hand[0]));
  EXPECT_FALSE(FaceUp(Area(1).hand[1]));
  EXPECT_EQ(Area(0).values[GameScreen::PlayerValue_Health], 40);
  EXPECT_EQ(Area(0).tokenTotal, 20);

  // A reveal shows the faces of the other hand too.
  Play(
      {FeedbackBuilder(GameMessage_RevealHand, 2).U8(2).HandCard(1, 1, 0, 1).HandCard(1, 2, 0, 1)});
  EXPECT_TRUE(Area(1).revealed);
  EXPECT_TRUE(FaceUp(Area(1).hand[0]));
}

// At one machine each turn start turns the waiting hand over, even with
// no resync of it: the hands come back from the mulligan face up.
TEST_F(HandSyncScreenTest, WithTwoLocalPlayersEachTurnStartHidesTheWaitingHand) {
  OpenDuel("crusader", "berserker", 3);
  Play({DrawOwn(1, 1), DrawOwn(1, 2), DrawOwn(2, 1), DrawOwn(2, 2)});
  for (int p : {0, 1}) {
    for (int n = 0; n < 2; ++n) Area(p).hand[n]->ShowFront();
  }
  Play({FeedbackBuilder(GameMessage_StartTurn, 1).U16(1)});
  for (int n = 0; n < 2; ++n) {
    EXPECT_TRUE(FaceUp(Area(0).hand[n])) << n;
    EXPECT_FALSE(FaceUp(Area(1).hand[n])) << n;
  }
  Play({FeedbackBuilder(GameMessage_EndTurn, 1).U16(1).U8(0),
        FeedbackBuilder(GameMessage_StartTurn, 2).U16(2)});
  for (int n = 0; n < 2; ++n) {
    EXPECT_FALSE(FaceUp(Area(0).hand[n])) << n;
    EXPECT_TRUE(FaceUp(Area(1).hand[n])) << n;
  }
}

TEST_F(HandSyncScreenTest, AHandSizeThatDiffersFromTheScreensIsMalformed) {
  OpenDuel();
  Play({DrawOwn(1, 1), DrawOwn(1, 2)});
  const uint64_t skipped = Screen()->GetMessagesSkipped();
  Play({SyncHand(1, 3)});
  Play({FeedbackBuilder(GameMessage_RevealHand, 1).U8(1).HandCard(1, 1, 0, 1)});
  EXPECT_EQ(Screen()->GetMessagesSkipped(), skipped + 2);
  EXPECT_TRUE(m_log.Contains("numCardsInHand == player.numCardsInHand")) << m_log.Added();
  EXPECT_TRUE(m_log.Contains("player.numCardsInHand == numCards")) << m_log.Added();
  EXPECT_EQ(Area(0).values[GameScreen::PlayerValue_Health], 0);
  EXPECT_FALSE(Area(0).revealed);
}

TEST_F(HandSyncScreenTest, ACardOfTheOtherDeckIsDrawnWithThatDecksLook) {
  OpenDuel();
  Play({FeedbackBuilder(GameMessage_DrawCard, 1).HandCard(0, 3, 1, 2)});
  ASSERT_EQ(Area(0).numCardsInHand, 1);
  CardVisual* card = Area(0).hand[0];
  EXPECT_EQ(card->GetCard(), &Area(1).deck->cards[2]);
  EXPECT_EQ(card->GetCard()->deck, Area(1).deck);
  EXPECT_EQ(card->GetArt()->GetVisual().atlas, Area(1).cardsAtlas);
  EXPECT_TRUE(card->IsVisible());
  EXPECT_EQ(card->GetPlace(), CardVisual::Place_Hand);
  EXPECT_FLOAT_EQ(card->GetPosition().x, Area(0).lastCardPos.x);
}

TEST_F(HandSyncScreenTest, OnlyTheOpponentsMulliganMarksShow) {
  OpenDuel();
  Play({DrawOwn(1, 1), DrawOwn(2, 1), DrawOwn(2, 2)});
  Play({FeedbackBuilder(GameMessage_MulliganMark, 2).U8(1).U8(1),
        FeedbackBuilder(GameMessage_MulliganMark, 1).U8(0).U8(1),
        FeedbackBuilder(GameMessage_MulliganMark, 2).U8(9).U8(1)});
  EXPECT_TRUE(Area(1).hand[1]->FindChild("glow")->IsVisible());
  EXPECT_FALSE(Area(1).hand[0]->FindChild("glow")->IsVisible());
  EXPECT_FALSE(Area(0).hand[0]->FindChild("glow")->IsVisible());
  Play({FeedbackBuilder(GameMessage_MulliganMark, 2).U8(1).U8(0)});
  EXPECT_FALSE(Area(1).hand[1]->FindChild("glow")->IsVisible());
}

TEST_F(HandSyncScreenTest, AnEmptyReplacementInTheLocalMulliganSendsTheHandBack) {
  OpenDuel();
  Play({FeedbackBuilder(GameMessage_OpeningHand, 1).U8(3).U8(1).U8(2).U8(3)});
  Settle();
  ASSERT_EQ(Area(0).numCardsInHand, 3);
  EXPECT_EQ(Area(0).hand[0]->GetParent(),
            Screen()->GetLayer(GameScreen::SceneLayer_ModalEvents)->root);
  m_session->Queue(FeedbackBuilder(GameMessage_HandReplaced, 1));
  Frame();
  EXPECT_TRUE(Screen()->IsWaitingForFeedback());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Area(0).hand[i]->GetPlace(), CardVisual::Place_Hand) << i;
    EXPECT_FLOAT_EQ(Area(0).hand[i]->GetScale().x, Area(0).handScale);
  }
  // The last card home ends the wait and the hand is dealt.
  ASSERT_TRUE(DrainMessages()) << m_log.Added();
  EXPECT_TRUE(Area(0).handDealt);
}

TEST_F(HandSyncScreenTest, TheLogKindsWriteLinesValuesAndCloseBoxes) {
  OpenDuel();
  GameScreen::LogEntryDesc start;
  start.type = GameScreen::LogEntryType_StartTurn;
  start.turn = 1;
  Screen()->AppendLogEntry(start);
  Screen()->AddSpentToken(0, &Area(0).deck->cards[0], Area(0).cardsAtlas, "", 1, 0);
  const std::string cardId = Area(0).deck->id + "/" + Area(0).deck->cards[1].name;
  Play({FeedbackBuilder(GameMessage_LogValue, 1).U8(0).U32(12),
        FeedbackBuilder(GameMessage_LogEntry, 1).U32(0).U8(0).Str(cardId).Str("Inside the box."),
        FeedbackBuilder(GameMessage_EndLogAction, 0),
        FeedbackBuilder(GameMessage_LogEntry, 0).U32(0).U8(255).Str("").Str("After the box.")});
  // The value on the pile's newest token and on the box's token.
  TextArea* pileValue = Screen()->GetSpentToken(0).rangeValue;
  EXPECT_TRUE(pileValue->IsVisible());
  EXPECT_EQ(std::string(pileValue->GetTextBytes().begin(), pileValue->GetTextBytes().end()), "12");
  const auto& action = Screen()->GetLogActionEntries()[0];
  EXPECT_TRUE(action.token.rangeValue->IsVisible());
  EXPECT_EQ(action.token.rangeValue->GetFontSize(), 90u);
  // The card source names the line and shows its picture.
  EXPECT_EQ(action.text, "Playing token: " + Area(0).deck->cards[0].name + ".\n    [" +
                             Area(0).deck->cards[1].name + "] Alba: Inside the box.\n");
  Entity* box = action.selBorder->GetParent();
  ASSERT_EQ(box->GetChildren().size(), 5u);
  EXPECT_TRUE(box->GetChildren()[4]->FindChild("icon")->IsVisible());
  // After kind 36 the line goes to the turn, after its action.
  EXPECT_EQ(Screen()->GetLogTurnEntries()[0].trailerText, "After the box.\n");
}

TEST_F(HandSyncScreenTest, ChosenCardsCrossOverInTheirDecksLook) {
  OpenDuel();
  Play({DrawOwn(1, 1), DrawOwn(1, 2),
        FeedbackBuilder(GameMessage_DrawCard, 2).HandCard(0, 4, 0, 1)});
  Settle();
  CardVisual* mine = Area(0).hand[1];
  CardVisual* theirs = Area(1).hand[0];
  const Vector3 mineAt = mine->GetPosition(), theirsAt = theirs->GetPosition();
  Play({FeedbackBuilder(GameMessage_CardChoice, 1).U8(2).U8(1)});
  // Each starts from the other's place on its way to its hand place.
  EXPECT_FLOAT_EQ(mine->GetPosition().x, theirsAt.x);
  EXPECT_FLOAT_EQ(theirs->GetPosition().x, mineAt.x);
  EXPECT_EQ(mine->GetPlace(), CardVisual::Place_Hand);
  // Brand's card came from Alba's deck and keeps its look.
  EXPECT_EQ(theirs->GetCard(), &Area(0).deck->cards[3]);
  EXPECT_EQ(theirs->GetArt()->GetVisual().atlas, Area(0).cardsAtlas);
  EXPECT_TRUE(FaceUp(theirs));
}

TEST_F(HandSyncScreenTest, TheShieldIndicatorShowsOnceAndHidesWithTheShield) {
  m_session = MakeSession("crusader", "berserker", 1);
  m_session->m_players[0].items[1] = "pine_buckler";
  ASSERT_TRUE(StartDuel(m_session)) << m_log.Added();
  Entity* indicator = Area(0).shieldIndicatorRoot;
  ASSERT_NE(indicator, nullptr);
  auto state = [&] { return indicator->GetCurrentState()->GetName(); };
  Play({SyncHand(1, 0, true)});
  EXPECT_TRUE(indicator->IsVisible());
  EXPECT_EQ(state(), "show");
  const std::vector<unsigned char>& value = Area(0).shieldIndicatorValue->GetTextBytes();
  EXPECT_EQ(std::string(value.begin(), value.end()), "6");
  // Shown and neither hiding nor hidden: not started again.
  indicator->EnterState("hidden", true);
  Play({SyncHand(1, 0, true)});
  EXPECT_EQ(state(), "hidden");
  // Without the shield it hides, and comes back while hiding.
  indicator->EnterState("show", true);
  Play({SyncHand(1, 0, false)});
  EXPECT_EQ(state(), "hide");
  Play({SyncHand(1, 0, true)});
  EXPECT_EQ(state(), "show");
}

}  // namespace
}  // namespace duel_test
