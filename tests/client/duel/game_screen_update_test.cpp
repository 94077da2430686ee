// The duel screen's frame step: the mulligan's automatic accept, the turn
// timer, and what stops while reconnecting, under the fader, on a session
// error or a broken session.
#include <gtest/gtest.h>

#include "engine/entity/entity_state.h"
#include "engine/render/text_area.h"
#include "game/feedback_messages.h"
#include "tests/client/duel/duel_screen_fixture.h"

namespace duel_test {
namespace {

using GameScreenUpdateTest = DuelScreenTest;

// An entity without a current state yields an empty string, so a comparison with a state name
// fails as an ordinary expectation instead of dereferencing null.
std::string StateOf(const Entity* entity) {
  EntityState* state = entity->GetCurrentState();
  return state ? state->GetName() : "";
}

// Copies the area's raw bytes into a string so that they compare directly with a literal, line
// breaks included.
std::string TextOf(const TextArea* area) {
  const std::vector<unsigned char>& bytes = area->GetTextBytes();
  return std::string(bytes.begin(), bytes.end());
}

// Adds one for each recorded action of that kind. The tests here never clear the list, so a count
// covers the whole duel: a repeated check for 1 proves that nothing was sent twice.
int Count(const ScriptedGameSession& session, const char* kind) {
  int count = 0;
  for (const auto& action : session.actions) count += action.kind == kind;
  return count;
}

TEST_F(GameScreenUpdateTest, TheMulliganCountsDownFromFifteenAndAcceptsAtTwenty) {
  ScriptedGameSession* session = MakeSession();
  session->turnTimer = true;
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  GameScreen* screen = Screen();
  // Starting from zero makes the running sums exact: 14.5, 15.0, 19.9, then 20.0 seconds.
  screen->SetMulliganTime(0.0f);
  Frame(14.5f);
  EXPECT_FALSE(screen->GetMulliganTimer()->IsVisible());
  Frame(0.5f);
  EXPECT_TRUE(screen->GetMulliganTimer()->IsVisible());
  // The text shows what is left of the twenty seconds: 20 - 15 = 5.
  EXPECT_EQ(TextOf(screen->GetMulliganTimer()), "Automatic accept in: 5 seconds");
  Frame(4.9f);
  // At 19.9 seconds a tenth remains and reads as 0, so the fraction is not rounded up; the accept
  // still waits for the full twenty.
  EXPECT_EQ(TextOf(screen->GetMulliganTimer()), "Automatic accept in: 0 seconds");
  EXPECT_EQ(Count(*session, "accept"), 0);
  Frame(0.1f);
  EXPECT_EQ(Count(*session, "accept"), 1);
  EXPECT_FALSE(screen->GetMulliganTimer()->IsVisible());
  // A negative time marks the countdown as stopped. Without it the 30-second frame below would
  // cross the limit again and send a second accept.
  EXPECT_LT(screen->GetMulliganTime(), 0.0f);
  Frame(30.0f);
  EXPECT_EQ(Count(*session, "accept"), 1);
}

TEST_F(GameScreenUpdateTest, TheLocalTurnSoundsAtSixtyFiveAndEndsAtSeventy) {
  ScriptedGameSession* session = MakeSession();
  session->turnTimer = true;
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  GameScreen* screen = Screen();
  // Sides are numbered from 1 in messages and from 0 on the screen: side 1 here becomes active
  // player 0, the local one.
  session->Queue(FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
  Frame();
  ASSERT_EQ(screen->GetGamePhase(), GameScreen::GamePhase_Play);
  ASSERT_EQ(screen->GetActivePlayer(), 0);
  Frame(64.0f);
  EXPECT_EQ(StateOf(screen->GetTurnExpiringSound()), "idle");
  Frame(1.0f);
  EXPECT_EQ(StateOf(screen->GetTurnExpiringSound()), "play");
  // An animation at the limit: the turn ends on the first frame after it.
  screen->SetWaitingForFeedback(true);
  // 65 + 5 reaches the limit of 70, but the pending feedback holds the end of the turn back.
  Frame(5.0f);
  EXPECT_EQ(Count(*session, "end"), 0);
  screen->SetWaitingForFeedback(false);
  Frame();
  // Stops the test unless exactly one end was recorded, which also keeps the read of the last
  // action below off an empty list.
  ASSERT_EQ(Count(*session, "end"), 1);
  EXPECT_EQ(session->actions.back().a, 1);  // automatic
  EXPECT_LT(screen->GetTurnTime(), 0.0f);
}

TEST_F(GameScreenUpdateTest, ARemoteTurnNeverEndsHere) {
  ScriptedGameSession* session = MakeSession();
  session->turnTimer = true;
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  session->Queue(FeedbackBuilder(GameMessage_StartTurn, 2).U16(1));
  Frame();
  ASSERT_EQ(Screen()->GetActivePlayer(), 1);
  // Ten frames of 20 seconds make 200, far past the 70 at which a local turn would have ended.
  for (int i = 0; i < 10; ++i) Frame(20.0f);
  EXPECT_EQ(Count(*session, "end"), 0);
}

TEST_F(GameScreenUpdateTest, NothingAdvancesWhileReconnectingOrUnderTheFader) {
  ScriptedGameSession* session = MakeSession();
  session->turnTimer = true;
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  GameScreen* screen = Screen();
  screen->SetMulliganTime(1.0f);
  session->reconnecting = true;
  // Added to the 1.0 already counted, these 30 seconds would pass the accept limit if time ran
  // during a reconnect.
  Frame(30.0f);
  EXPECT_FLOAT_EQ(screen->GetMulliganTime(), 1.0f);
  EXPECT_EQ(Count(*session, "accept"), 0);
  EXPECT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_Connection));
  // The reconnect now ends inside the session's own update. The same frame must already close the
  // layer and count its second, 1.0 + 1.0 = 2.0, so the screen has to look at the reconnect state
  // after updating the session, not before.
  session->reconnectEndsInUpdate = true;
  Frame(1.0f);
  EXPECT_FALSE(screen->IsLayerOn(GameScreen::SceneLayer_Connection));
  EXPECT_FLOAT_EQ(screen->GetMulliganTime(), 2.0f);

  // Under the fader neither the session nor the reader runs.
  screen->GetLayer(GameScreen::SceneLayer_Fader)->flags |= Scene::LayerFlag_Enabled;
  const int updates = session->updates;
  session->Queue(FeedbackBuilder(GameMessage_PlayerValues, 1));
  Frame(30.0f);
  EXPECT_EQ(session->updates, updates);
  // The queued message is still unread, which shows that the reader stood still as well as the
  // session.
  EXPECT_EQ(session->Pending(), 1u);
  EXPECT_FLOAT_EQ(screen->GetMulliganTime(), 2.0f);
}

TEST_F(GameScreenUpdateTest, TheReconnectBoxFollowsTheSession) {
  ScriptedGameSession* session = MakeSession();
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  Entity* box =
      Screen()->GetLayer(GameScreen::SceneLayer_Connection)->root->FindChild("reconnect_popup");
  ASSERT_NE(box, nullptr);
  auto* text = dynamic_cast<TextArea*>(box->FindChild("text"));
  Entity* retry = box->FindChild("retry");
  session->reconnecting = true;
  Frame();
  EXPECT_TRUE(box->IsVisible());
  EXPECT_EQ(TextOf(text), "Disconnected from the server,\nattempting to reconnect...");
  EXPECT_FALSE(retry->IsVisible());
  // Both flags change before the next frame, so the screen goes straight from the waiting text to
  // the failure text and its retry button.
  session->reconnecting = false;
  session->reconnectFailedFlag = true;
  Frame();
  EXPECT_EQ(TextOf(text), "Could not reconnect.\nCheck your internet connection\nand try again.");
  EXPECT_TRUE(retry->IsVisible());
  Post("retry_reconnect", "reconnect_popup.retry");
  EXPECT_EQ(session->retries, 1);
  session->reconnectFailedFlag = false;
  // With the failure flag cleared and no reconnect running, the replay alone keeps the box open.
  session->replayingReconnect = true;
  Frame();
  EXPECT_EQ(TextOf(text), "Reconnect completed.\nLoading game...");
  // The replay ends when the missed messages are read: the box closes.
  session->replayingReconnect = false;
  Frame();
  Frame();
  EXPECT_FALSE(Screen()->IsLayerOn(GameScreen::SceneLayer_Connection));
}

TEST_F(GameScreenUpdateTest, TheLosingBlazonsDeathBringsTheGameOverLayerOnce) {
  ASSERT_TRUE(StartDuel(MakeSession())) << m_log.Added();
  GameScreen* screen = Screen();
  EXPECT_FALSE(screen->IsLayerOn(GameScreen::SceneLayer_GameOver));
  Post("blazon_death_finished");
  Frame();
  EXPECT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_GameOver));
  EXPECT_FALSE(screen->IsLayerOn(GameScreen::SceneLayer_Tutorial));
  EXPECT_EQ(StateOf(screen->GetMusic()), "disabled");
  // Leaving from the game-over screen records the result.
  m_session->m_result = GameSessionResult_Defeat;
  // The result has to be in the session before this message, because leaving is what carries it
  // into the app's last game.
  Post("exit");
  EXPECT_EQ(m_app->GetLastGame().result, GameSessionResult_Defeat);
}

TEST_F(GameScreenUpdateTest, ASessionErrorShowsItsTextAndClosingItLeaves) {
  ScriptedGameSession* session = MakeSession();
  ASSERT_TRUE(StartDuel(session)) << m_log.Added();
  session->m_errorText = "The game server went away.";
  // This result stays set, so it would be returned again by any later update; the unchanged update
  // count below shows that the session is no longer run once the error is up.
  session->updateResult = GameSessionUpdate_ShowError;
  Frame();
  GameScreen* screen = Screen();
  EXPECT_TRUE(screen->IsErrorShown());
  EXPECT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_Connection));
  const int updates = session->updates;
  Frame();
  EXPECT_EQ(session->updates, updates);
  Post("close_conn_popup");
  // The test reports the end of the fade itself, then runs frames until the app has switched to
  // the menu.
  m_app->ProcessMessage("fade_out_done", "", "fader");
  ASSERT_TRUE(RunUntil([&] { return m_app->GetScene() == m_app->GetMenuScreen(); }));
  EXPECT_EQ(m_app->GetGameScreen(), nullptr);
}

}  // namespace
}  // namespace duel_test
