// The tutorial session without a screen: the challenges of the sample
// "tutorial.lua", the progress it records at the end of a challenge, the
// reward claim and the analytics event, and the script data it refuses.
#include "client/sessions/tutorial_game_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/support/json.h"
#include "engine/support/lua_host.h"
#include "tests/client/sessions/sessions_fixture.h"
#include "tests/support/log_tail.h"

namespace sessions_test {
namespace {

// The helpers split the work: NewSession builds and starts a session, EndByResignation finishes
// its duel from inside the rules, and the tests then read the outcome from the preferences, the
// recorded services and g_completedTutorialChallenge.
class TutorialSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // A return from the base SetUp does not stop this one, so a skip or a fatal failure there has
    // to be checked here.
    if (IsSkipped() || HasFatalFailure()) return;
    g_completedTutorialChallenge = -1;
  }

  // A failed init is reported without ending the test, and start is left out when there is no
  // game. The caller therefore asserts game() before using the session.
  std::unique_ptr<TutorialGameSession> NewSession(int challenge, const std::string& token = "") {
    auto session = std::make_unique<TutorialGameSession>(&services);
    EXPECT_TRUE(session->init(challenge, token)) << "challenge " << challenge;
    if (session->game()) session->start(nullptr);
    return session;
  }

  // Every message the session holds now, taken through peek and pop.
  static std::vector<game_test::Message> Take(GameSession& session) {
    std::vector<game_test::Message> messages;
    // peekMessage leaves the message in the queue, so the loop advances only through the pop. The
    // payload is copied before that pop, so the result does not depend on the queue's memory.
    while (const uint8_t* message = session.peekMessage()) {
      GameMessageHeader header = ReadGameMessageHeader(message);
      const uint8_t* payload = message + msgHdrSize;
      messages.push_back({header.kind, header.player,
                          std::vector<uint8_t>(payload, payload + header.payloadLength)});
      session.popMessage();
    }
    return messages;
  }

  // Ends the duel the way the rules do on a resignation, then lets the
  // session see the game-over message at the front of its queue.
  static void EndByResignation(TutorialGameSession& session, int resigningNumber) {
    // Messages from the start of the duel are dropped first, so the scan below meets what the
    // resignation produced. Player numbers count from 1 here: 1 is the human side and 2 the
    // computer's.
    Take(session);
    ASSERT_TRUE(
        RunLuaCode(session.luaState(), "GameResign(" + std::to_string(resigningNumber) + ", 0)"));
    // Up to the first game-over message.
    while (const uint8_t* message = session.peekMessage()) {
      // Leaving before the pop keeps the game-over message at the front, where the update below
      // has to find it.
      if (ReadGameMessageHeader(message).kind == GameMessage_GameOver) break;
      session.popMessage();
    }
    // A null here means the queue ran empty without a game over. The assertion leaves this helper,
    // not the calling test, whose own checks still run.
    ASSERT_NE(session.peekMessage(), nullptr);
    EXPECT_EQ(session.update(0.1f), GameSessionUpdate_Continue);
  }

  static Json Parse(const std::string& text) {
    Json json;
    EXPECT_TRUE(json.parse(text)) << text;
    return json;
  }

  // Replaces the sample script, so it must be called before the init that should read it. The
  // temporary stream closes at the end of the statement, which leaves the file complete on return.
  void WriteTutorialScript(const std::string& text) {
    std::ofstream(m_install + "game.pak/tutorial.lua", std::ios::binary) << text;
  }
};

TEST_F(TutorialSessionTest, EachChallengeStartsFromItsDescription) {
  struct Case {
    int challenge;
    bool mulligan;
    const char* human;
    const char* opponent;
    const char* opponentName;
  };
  const Case cases[] = {
      {0, false, "berserker", "crusader", "Crusader"},
      {1, false, "crusader", "witch", "Witch"},
      {2, false, "pirate", "assassin", "Assassin"},
      {3, true, "berserker", "pirate", "Pirate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.challenge);
    auto session = NewSession(c.challenge);
    ASSERT_NE(session->game(), nullptr);
    EXPECT_EQ(session->hasMulliganPhase(), c.mulligan);
    EXPECT_EQ(session->localPlayers(), 1);
    EXPECT_EQ(session->gameMode(), GameMode_Local);
    EXPECT_FALSE(session->showTapEffects());
    EXPECT_FALSE(session->showPlayerNames());
    // The session calls itself local while the script's duel is a solo one, so the two mode values
    // differ on purpose.
    EXPECT_EQ(DuelNumber(session->luaState(), "gameMode"), GameMode_Solo);
    EXPECT_EQ(session->playerInfo(0).name, "Player");
    EXPECT_EQ(session->playerInfo(0).hero, c.human);
    EXPECT_EQ(session->playerInfo(1).hero, c.opponent);
    EXPECT_EQ(session->playerInfo(1).name, c.opponentName);
    // Without the opening-hand phase the script keeps both hands: the duel
    // is under way before the player does anything.
    bool started = false;
    for (const game_test::Message& message : Take(*session)) {
      started |= message.kind == GameMessage_StartTurn;
    }
    EXPECT_EQ(started, !c.mulligan);
  }
  // Four sessions have been set up by now and the list still has four entries, so a new init must
  // not append to what an earlier one loaded.
  EXPECT_EQ(g_playMaterialDB.tutorialChallenges.size(), 4u);
}

// In the expected match seed the shift binds before the or: 1 fills the high 32 bits and 20190407
// the low ones, which makes 4315157703.
TEST_F(TutorialSessionTest, ASeededChallengeDealsTheSameCardsTwice) {
  auto first = NewSession(0);
  auto second = NewSession(0);
  ASSERT_NE(first->game(), nullptr);
  ASSERT_NE(second->game(), nullptr);
  // Elements 1 and 2 of the seed make the match seed, 3 and 4 the sequence.
  EXPECT_EQ(first->game()->seed(), 20190407ull | 1ull << 32);
  EXPECT_EQ(first->game()->seqLo(), 7u);
  EXPECT_EQ(first->game()->seqHi(), 11u);
  const std::vector<uint8_t> dealt = Buffer(*first->game());
  // Two empty buffers would also compare equal, so the deal must hold something before the
  // comparison means anything.
  ASSERT_FALSE(dealt.empty());
  EXPECT_EQ(dealt, Buffer(*second->game()));
  // The unseeded last challenge draws its seeds.
  auto third = NewSession(3);
  auto fourth = NewSession(3);
  EXPECT_NE(third->game()->seed(), fourth->game()->seed());
}

TEST_F(TutorialSessionTest, TheEndOfAChallengeRecordsProgressOnce) {
  struct Case {
    const char* name;
    int challenge;
    const char* token;
    int resigning;  // player number
    // A claim needs both a completed challenge and a session token: the second row lacks the
    // completion, the fourth the token.
    bool claims;
    int completed;
    // The expected "tutorial_state" is the completed challenge's index plus one, so winning
    // challenge 2 gives 3. Losing challenge 1 completes nothing and leaves the 0 stored before the
    // run.
    int state;
    // A defeat counts as a failure even where the challenge is completed by it, so the first row
    // expects both state 1 and one failure.
    int failCount;
    const char* result;
  };
  const Case cases[] = {
      // The first challenge counts as done even when lost.
      {"first lost", 0, "tok-1", 1, true, 0, 1, 1, "DEFEAT"},
      {"later lost", 1, "tok-2", 1, false, -1, 0, 1, "DEFEAT"},
      {"later won", 2, "tok-3", 2, true, 2, 3, 0, "VICTORY"},
      {"won without token", 1, "", 2, false, 1, 2, 0, "VICTORY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorded calls and the preferences are shared by all rows, so each row starts by
    // resetting them; the counts below would otherwise include earlier rows.
    services.requests.clear();
    services.events.clear();
    g_app->SetPrefInt("tutorial_state", 0);
    const std::string failKey = "tutorial_fail_count_" + std::to_string(c.challenge);
    g_app->SetPrefInt(failKey.c_str(), 0);
    // 7 is no outcome of any row. Finding -1 after NewSession shows that starting a challenge
    // clears the old result.
    g_completedTutorialChallenge = 7;

    auto session = NewSession(c.challenge, c.token);
    ASSERT_NE(session->game(), nullptr);
    EXPECT_EQ(g_completedTutorialChallenge, -1);
    EndByResignation(*session, c.resigning);
    EXPECT_TRUE(session->gameOverHandled());
    EXPECT_EQ(g_completedTutorialChallenge, c.completed);
    EXPECT_EQ(g_app->GetPrefInt("tutorial_state", -1), c.state);
    EXPECT_EQ(g_app->GetPrefInt(failKey.c_str(), -1), c.failCount);
    // The outcome goes out through the event and the completed-challenge variable, while the
    // session's own result stays undecided.
    EXPECT_EQ(session->m_result, GameSessionResult_Undecided);

    ASSERT_EQ(services.requests.size(), c.claims ? 1u : 0u);
    if (c.claims) {
      EXPECT_EQ(services.requests[0].method, "claimTutorialReward");
      EXPECT_FALSE(services.requests[0].withReply);
      Json body = Parse(services.requests[0].body);
      EXPECT_STREQ(body.get("session").asString(), c.token);
      EXPECT_EQ(body.get("challengeIdx").asInt64(), c.challenge);
    }
    // The event is sent once for every ending, won or lost, with or without a token, unlike the
    // claim above.
    ASSERT_EQ(services.events.size(), 1u);
    EXPECT_EQ(services.events[0].name, "tutorialMission");
    Json event = Parse(services.events[0].parameters);
    EXPECT_STREQ(event.get("gameResult").asString(), c.result);
    EXPECT_EQ(event.get("missionIndex").asInt64(), c.challenge);
    EXPECT_EQ(event.get("missionFailCount").asInt64(), c.failCount);
    EXPECT_GE(event.get("gameDuration").asInt64(), 0);

    // Later frames with the message still waiting do not repeat the end.
    EXPECT_EQ(session->update(0.1f), GameSessionUpdate_Continue);
    // With the queue emptied, the next update has no game-over message to look at, and the counts
    // must still stand.
    Take(*session);
    EXPECT_EQ(session->update(0.1f), GameSessionUpdate_Continue);
    EXPECT_EQ(services.requests.size(), c.claims ? 1u : 0u);
    EXPECT_EQ(services.events.size(), 1u);
    EXPECT_EQ(g_app->GetPrefInt(failKey.c_str(), -1), c.failCount);
  }
}

TEST_F(TutorialSessionTest, FailuresAddUpAndTheStateNeverGoesBack) {
  // Losing challenge 0 would by itself give state 1, as in the test above. The stored 3 is higher
  // and stays, while the failure count goes from 2 to 3.
  g_app->SetPrefInt("tutorial_state", 3);
  g_app->SetPrefInt("tutorial_fail_count_0", 2);
  auto session = NewSession(0, "tok");
  ASSERT_NE(session->game(), nullptr);
  EndByResignation(*session, 1);
  EXPECT_EQ(g_app->GetPrefInt("tutorial_fail_count_0", -1), 3);
  EXPECT_EQ(g_app->GetPrefInt("tutorial_state", -1), 3);
  ASSERT_EQ(services.events.size(), 1u);
  EXPECT_EQ(Parse(services.events[0].parameters).get("missionFailCount").asInt64(), 3);
}

// A player who plays tokens and ends turns wins the first challenge: the
// computer of that challenge only ends its turns.
TEST_F(TutorialSessionTest, TheFirstChallengeIsWonByPlayingTokens) {
  auto session = NewSession(0, "tok");
  ASSERT_NE(session->game(), nullptr);
  int winner = -1;
  int active = -1;
  // The frame limit stops a duel that never ends: 5000 frames of 0.25 seconds are 1250 seconds of
  // game time.
  for (int frame = 0; frame < 5000 && winner < 0; ++frame) {
    ASSERT_EQ(session->update(0.25f), GameSessionUpdate_Continue);
    while (const uint8_t* message = session->peekMessage()) {
      GameMessageHeader header = ReadGameMessageHeader(message);
      // The header counts players from 1, while Act and endTurn take an index from 0, so player 1
      // becomes 0. The winner in the game-over payload is already such an index.
      if (header.kind == GameMessage_StartTurn) active = header.player - 1;
      if (header.kind == GameMessage_GameOver) {
        winner = message[msgHdrSize];
        // The message stays in the queue so that the update after the loop can handle it.
        break;
      }
      session->popMessage();
    }
    // Before the first turn message active is -1, so nothing is played then or during the
    // computer's turn.
    if (winner >= 0 || active != 0) continue;
    // One action at most is tried per frame, and the turn is ended in the first frame where Act
    // reports none.
    if (!Act(*session, 0)) {
      EXPECT_EQ(session->endTurn(0, 0), ActionResult_Ok);
    }
  }
  EXPECT_EQ(winner, 0);
  // The loop stops after its own update has run, so the session needs one more to see the game
  // over and record it.
  ASSERT_EQ(session->update(0.1f), GameSessionUpdate_Continue);
  EXPECT_EQ(g_completedTutorialChallenge, 0);
  ASSERT_EQ(services.events.size(), 1u);
  EXPECT_EQ(std::string(Parse(services.events[0].parameters).get("gameResult").asString()),
            "VICTORY");
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(session->gameLog().rfind("--- TAVERN GAME LOG ---\n", 0), 0u);
}

TEST_F(TutorialSessionTest, OnlyTheLastChallengeTakesAnOpeningHandDecision) {
  auto skipping = NewSession(0);
  ASSERT_NE(skipping->game(), nullptr);
  {
    LogTail tail;
    EXPECT_EQ(skipping->acceptCards(0, 0), ActionResult_Error);
  }
  auto last = NewSession(3);
  ASSERT_NE(last->game(), nullptr);
  // The computer's side is tried first: its refusal must not use up the decision that the player
  // makes next.
  EXPECT_EQ(last->acceptCards(1, 0), ActionResult_Error);
  EXPECT_EQ(last->acceptCards(0, 0), ActionResult_Ok);
  // The other side is the computer's, and so are its actions.
  EXPECT_EQ(last->playCard(1, 0, 0), ActionResult_Error);
  EXPECT_EQ(last->useItem(1, 0), ActionResult_Error);
  EXPECT_EQ(last->endTurn(1, 0), ActionResult_Error);
}

TEST_F(TutorialSessionTest, HooksAnswerForTheRules) {
  auto session = NewSession(0);
  ASSERT_NE(session->game(), nullptr);
  // The player moves first in every challenge; slot 9 holds no card.
  EXPECT_EQ(session->playCard(0, 9, 0), ActionResult_Refused);
  // The first call passes the turn on, so the same call again breaks a rule. That is Refused,
  // while Error below stands for a hook that failed.
  EXPECT_EQ(session->endTurn(0, 0), ActionResult_Ok);
  EXPECT_EQ(session->endTurn(0, 0), ActionResult_Refused);

  lua_State* L = session->luaState();
  // Replacing the global functions affects the running session. A hook that raises an error and
  // one that returns a number outside the known answers must both end as Error.
  ASSERT_TRUE(RunLuaCode(L, "function TutorialPlayCard() error('boom') end"));
  ASSERT_TRUE(RunLuaCode(L, "function TutorialUseItem() return 7 end"));
  LogTail tail;
  EXPECT_EQ(session->playCard(0, 0, 0), ActionResult_Error);
  EXPECT_EQ(session->useItem(0, 0), ActionResult_Error);
  // A failing update breaks the whole session, where a failing action is just reported to its
  // caller.
  ASSERT_TRUE(RunLuaCode(L, "function TutorialUpdate() error('boom') end"));
  EXPECT_EQ(session->update(0.1f), GameSessionUpdate_Broken);
}

TEST_F(TutorialSessionTest, ScriptDataThatDoesNotFitFailsTheStart) {
  struct Case {
    const char* name;
    // The row with null must come first, because a script written by one row stays in place for
    // the following ones.
    const char* script;  // null: the sample script
    // The index counts from 0 and the log from 1, so index 4 is reported as challenge 5.
    int challenge;
    const char* logged;
  };
  const Case cases[] = {
      {"no such challenge", nullptr, 4, "describes no challenge 5"},
      {"no config table", "function TutorialInit() end", 0, "has no table g_tutorialConfigs"},
      {"challenge not a table", "g_tutorialConfigs = { 5 }", 0, "describes no challenge 1"},
      {"no equipment",
       "g_tutorialConfigs = { { humanPlayer = {}, aiPlayer = { equipment = { 'witch', "
       "'ashwood_staff' } } } }",
       0, "no loadout table 'humanPlayer'"},
      {"no opponent",
       "g_tutorialConfigs = { { humanPlayer = { equipment = { 'witch', 'ashwood_staff' } } } }", 0,
       "no loadout table 'aiPlayer'"},
      {"script error", "error('broken')", 0, "Cannot load tutorial functions."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script) WriteTutorialScript(c.script);
    // Each row has its own tail, opened before init, so a message logged for an earlier row cannot
    // satisfy this one.
    LogTail tail;
    TutorialGameSession session(&services);
    EXPECT_FALSE(session.init(c.challenge, "tok"));
    EXPECT_TRUE(tail.Contains(c.logged)) << tail.Added();
  }
  // A script that is absent must fail with the same message as one that raises an error while
  // loading.
  std::filesystem::remove(m_install + "game.pak/tutorial.lua");
  LogTail tail;
  TutorialGameSession missing(&services);
  EXPECT_FALSE(missing.init(0, ""));
  EXPECT_TRUE(tail.Contains("Cannot load tutorial functions.")) << tail.Added();
}

}  // namespace
}  // namespace sessions_test
