// The computer-opponent session: whole duels without a screen, the game
// count in the preferences, the analytics event and the reward claim.
#include "client/sessions/ai_game_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "client/sessions/tavern_game_session.h"
#include "engine/support/base64.h"
#include "engine/support/json.h"
#include "tests/client/sessions/sessions_fixture.h"
#include "tests/engine/support/lua_test_helpers.h"

namespace sessions_test {
namespace {

using lua_test::Eval;

// Fixture for duels against a level 3 witch bot. Of its two contexts, solo is filled in by SetUp
// and practice keeps its defaults; a test picks the kind of game by passing one of them to
// NewSession. Tests may change bot or players before that call, since init is what hands them to
// the session.
class AiSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // A skip or fatal failure in the base SetUp leaves just that function, so it has to be checked
    // here before the setup goes on.
    if (IsSkipped() || HasFatalFailure()) return;
    bot.deck = "witch";
    bot.level = 3;
    bot.inventory = {"ashwood_staff", "none", "lucky_bone", "none"};
    bot.perk = "quick_study";
    bot.perkLevel = 2;
    solo.session = "token-abc";
    solo.missionIndex = 4;
    solo.stage = 2;
    solo.goldReward = 40;
    solo.shardReward = 3;
  }

  // Builds, initialises and starts a session. ASSERT macros cannot be used in a function that
  // returns a value, so a failed init is recorded with EXPECT and start is left out when there is
  // no game. Callers therefore check game() for null before they touch it.
  std::unique_ptr<AiGameSession> NewSession(bool humanFirst,
                                            const AiGameSession::SoloChallengeContext& context,
                                            const std::string& name = "Ada") {
    auto session = std::make_unique<AiGameSession>(&services);
    EXPECT_TRUE(session->init(players[0], name, bot, "Grimwald", humanFirst, seeds, context));
    if (session->game()) session->start(nullptr);
    return session;
  }

  static Json Parse(const std::string& text) {
    Json json;
    EXPECT_TRUE(json.parse(text)) << text;
    return json;
  }

  BotConfig bot;
  AiGameSession::SoloChallengeContext solo;
  AiGameSession::SoloChallengeContext practice;
  // The first number becomes the game's seed. The second is split into halves: the low 32 bits
  // give seqLo 3 and the high 32 bits give seqHi 5.
  const uint64_t seeds[2] = {987654321, 0x0000000500000003ull};
};

TEST_F(AiSessionTest, ComputerPlaysAWholePracticeDuel) {
  // With humanFirst false the bot takes index 0 and the human index 1. localPlayers is a bit mask
  // of the seats played here, so the human alone gives 1 << 1, which is 2.
  auto session = NewSession(false, practice);
  ASSERT_NE(session->game(), nullptr);
  EXPECT_EQ(session->localPlayers(), 2);
  EXPECT_EQ(session->humanPlayerIndex(), 1);
  lua_State* L = session->game()->luaState();
  // A default context makes the rules run in local mode; the solo context in the next test gives
  // GameMode_Solo.
  EXPECT_EQ(DuelNumber(L, "gameMode"), GameMode_Local);
  EXPECT_EQ(session->game()->seed(), seeds[0]);
  EXPECT_EQ(session->game()->seqLo(), 3u);
  EXPECT_EQ(session->game()->seqHi(), 5u);

  DriveResult drive = Drive(*session, Policy::PlayCards);
  ASSERT_TRUE(drive.over) << "no end after " << drive.frames << " frames";
  // The computer took its turns from AiUpdate alone.
  bool aiTurn = false;
  for (const game_test::Message& message : drive.messages) {
    aiTurn |= message.kind == GameMessage_PlayCard && message.player == 1;
  }
  EXPECT_TRUE(aiTurn);

  // The winner is a seat index, with 2 standing for a draw. The human sits at index 1 in this
  // test, so 1 is a victory and 0 a defeat.
  int expectedResult = drive.winner == 1   ? GameSessionResult_Victory
                       : drive.winner == 2 ? GameSessionResult_Draw
                                           : GameSessionResult_Defeat;
  EXPECT_EQ(session->m_result, expectedResult);
  // The fallback of -1 makes a missing entry differ from a stored count of 0.
  EXPECT_EQ(g_app->GetPrefInt("sp_games_played", -1), 1);
  EXPECT_TRUE(services.requests.empty()) << "a practice game claims nothing";
  ASSERT_EQ(services.events.size(), 1u);
  EXPECT_EQ(services.events[0].name, "singlePlayerMission");
  Json parameters = Parse(services.events[0].parameters);
  EXPECT_EQ(parameters.size(), 8u);
  // A practice game is still reported as an event. Its mission counts as already defeated, and its
  // index and difficulty are 0.
  EXPECT_TRUE(parameters.get("missionAlreadyDefeated").asBool());
  EXPECT_EQ(parameters.get("missionIndex").asInt64(), 0);
  EXPECT_EQ(parameters.get("missionDifficulty").asInt64(), 0);
  EXPECT_EQ(parameters.get("playerHero").stringValue(), "crusader");
  EXPECT_EQ(parameters.get("playerLevel").asInt64(), 2);
  // The Lua state is read after the duel has ended, which works because the session still holds
  // its game.
  EXPECT_EQ(parameters.get("gameTurns").asInt64(), DuelNumber(L, "turnNr"));
  EXPECT_GE(parameters.get("gameDuration").asInt64(), 0);
  EXPECT_LT(parameters.get("gameDuration").asInt64(), 600);
  // Indexed by the session result, so the texts must stay in the order of the result values, with
  // victory at 1, defeat at 2 and draw at 3.
  const char* verdict[] = {"", "VICTORY", "DEFEAT", "DRAW"};
  EXPECT_EQ(parameters.get("gameResult").stringValue(), verdict[expectedResult]);

  // The game-over steps run once.
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(session->update(1.0f), 0);
  EXPECT_EQ(services.events.size(), 1u);
  EXPECT_EQ(g_app->GetPrefInt("sp_games_played", -1), 1);
}

// Plays the same solo mission to all three endings and checks what each one reports. Health steers
// the outcome: the side meant to lose has 1, and in the draw both have 100000 while the human just
// ends turns.
TEST_F(AiSessionTest, SoloMissionOutcomes) {
  struct Case {
    const char* name;
    int botHealth, humanHealth;
    Policy human;
    int result;
    const char* verdict;
  };
  const Case cases[] = {
      {"victory", 1, 0, Policy::PlayCards, GameSessionResult_Victory, "VICTORY"},
      {"defeat", 0, 1, Policy::EndTurns, GameSessionResult_Defeat, "DEFEAT"},
      {"draw", 100000, 100000, Policy::EndTurns, GameSessionResult_Draw, "DRAW"},
  };
  // The cases share one set of preferences, so the stored count must climb 1, 2, 3 rather than
  // restart.
  int played = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake services belong to the fixture and outlive each duel. Without clearing them the
    // sizes checked below would include the previous case.
    services.requests.clear();
    services.events.clear();
    bot.hp = c.botHealth;
    players[0].healthMaxOverride = c.humanHealth;
    auto session = NewSession(true, solo);
    ASSERT_NE(session->game(), nullptr);
    EXPECT_EQ(DuelNumber(session->game()->luaState(), "gameMode"), GameMode_Solo);
    DriveResult drive = Drive(*session, c.human);
    ASSERT_TRUE(drive.over);
    // A few extra frames give a repeated event, claim or count the chance to show up before the
    // checks.
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(session->update(1.0f), 0);
    ++played;
    EXPECT_EQ(session->m_result, c.result);
    EXPECT_EQ(g_app->GetPrefInt("sp_games_played", -1), played);

    ASSERT_EQ(services.events.size(), 1u);
    Json parameters = Parse(services.events[0].parameters);
    EXPECT_EQ(parameters.get("gameResult").stringValue(), c.verdict);
    EXPECT_FALSE(parameters.get("missionAlreadyDefeated").asBool());
    EXPECT_EQ(parameters.get("missionIndex").asInt64(), 4);
    EXPECT_EQ(parameters.get("missionDifficulty").asInt64(), 2);

    // A defeat or a draw sends the event but no claim, so the rest of the loop is for the victory.
    if (c.result != GameSessionResult_Victory) {
      EXPECT_TRUE(services.requests.empty());
      continue;
    }
    ASSERT_EQ(services.requests.size(), 1u);
    const FakeServices::Request& claim = services.requests[0];
    EXPECT_EQ(claim.method, "claimSoloReward");
    // The claim is sent without asking for a reply.
    EXPECT_FALSE(claim.withReply);
    Json body = Parse(claim.body);
    EXPECT_EQ(body.size(), 5u);
    EXPECT_EQ(body.get("session").stringValue(), "token-abc");
    EXPECT_EQ(body.get("playerHero").stringValue(), "crusader");
    EXPECT_EQ(body.get("mission").asInt64(), 4);
    EXPECT_EQ(body.get("stage").asInt64(), 2);
    // The claim carries the game's binary log as Base64. It must decode to the bytes writeLog
    // gives, and its text must equal the log line inside the readable game log.
    ByteList log;
    session->game()->writeLog(log);
    std::vector<uint8_t> proof;
    const std::string& encoded = body.get("log").stringValue();
    ASSERT_TRUE(Base64Decode(proof, encoded.data(), encoded.size()));
    EXPECT_EQ(proof, log);
    EXPECT_EQ(LogLine(session->gameLog()), encoded);
  }
  // The count was saved with the preferences.
  SessionApp reloaded("sessions-test");
  // The second app has to be the current one while it loads. It is a local object, so the
  // fixture's app is put back before this one is destroyed.
  UseApp(&reloaded);
  reloaded.LoadPrefs();
  EXPECT_EQ(reloaded.GetPrefInt("sp_games_played", -1), played);
  UseApp(&m_sessionApp);
}

TEST_F(AiSessionTest, PlayersShowTheHumanAndTheBot) {
  // Without account stats the human's hero and perk levels fall back to 1; with the fixture's
  // stats the hero level was 2 in the practice duel.
  players[0].accountStats.clear();
  // An empty name is shown as "Player".
  auto session = NewSession(true, solo, "");
  ASSERT_NE(session->game(), nullptr);
  EXPECT_EQ(session->localPlayers(), 1);
  const GamePlayerInfo& human = session->playerInfo(0);
  EXPECT_EQ(human.name, "Player");
  EXPECT_EQ(human.hero, "crusader");
  EXPECT_EQ(human.items[1], "pine_buckler");
  EXPECT_EQ(human.perk, "steadfast");
  EXPECT_EQ(human.cosmetic, "crusader_plain");
  EXPECT_EQ(human.heroLevel, 1u);
  EXPECT_EQ(human.perkLevel, 1u);
  const GamePlayerInfo& ai = session->playerInfo(1);
  EXPECT_EQ(ai.name, "Grimwald");
  EXPECT_EQ(ai.hero, "witch");
  EXPECT_EQ(ai.items[2], "lucky_bone");
  EXPECT_EQ(ai.perk, "quick_study");
  EXPECT_EQ(ai.heroLevel, 3u);
  EXPECT_EQ(ai.perkLevel, 2u);

  // The bot's loadout as the rules got it, and the rewards its script got.
  const PlayerConfig& loadout = session->game()->playerConfig(1);
  // The bot's levels reach the rules as account stats, with names built from its hero and perk:
  // witch gives witch_level and quick_study gives perk_quick_study.
  ASSERT_EQ(loadout.accountStats.size(), 2u);
  EXPECT_EQ(loadout.accountStats[0].name, "witch_level");
  EXPECT_EQ(loadout.accountStats[0].intValue, 3);
  EXPECT_EQ(loadout.accountStats[1].name, "perk_quick_study");
  EXPECT_EQ(loadout.accountStats[1].intValue, 2);
  lua_State* L = session->game()->luaState();
  // Lua counts players from 1, so entry 2 is the bot at index 1. The amounts are the gold and
  // shard rewards of the solo context.
  EXPECT_EQ(Eval(L, "AiRewards[2].gold .. '/' .. AiRewards[2].shards"), "40/3");

  // A perk of "none" adds no stat for itself, which leaves the hero level as the single entry.
  bot.perk = "none";
  auto noPerk = NewSession(true, practice);
  ASSERT_NE(noPerk->game(), nullptr);
  EXPECT_EQ(noPerk->game()->playerConfig(1).accountStats.size(), 1u);
}

// Shows that a computer duel can be rebuilt from its log alone: the tavern session replays the
// recorded actions, and both games must end with equal buffers.
TEST_F(AiSessionTest, ComputerDuelReplaysInTheTavern) {
  auto session = NewSession(true, practice);
  ASSERT_NE(session->game(), nullptr);
  ASSERT_TRUE(Drive(*session, Policy::PlayCards).over);
  std::string text = session->gameLog();
  // rfind with position 0 can match nowhere but at the start, so this is a prefix test.
  ASSERT_EQ(text.rfind("--- AI GAME LOG ---\n", 0), 0u) << text;
  std::string path = m_root + "/ai.log";
  WriteFile(path, text);
  TavernGameSession replay;
  ASSERT_TRUE(replay.initFromLog(path.c_str()));
  while (replay.hasReplayStep()) ASSERT_TRUE(replay.replayNextAction());
  EXPECT_EQ(Buffer(*replay.game()), Buffer(*session->game()));
}

TEST_F(AiSessionTest, ScriptFailuresEndTheDuel) {
  {
    LogTail tail;
    // Taking the script out of the test's install makes init itself fail. It is copied back below
    // because the next session needs it.
    std::filesystem::remove(m_install + "game.pak/ai.lua");
    AiGameSession session(&services);
    EXPECT_FALSE(session.init(players[0], "Ada", bot, "Grimwald", true, seeds, practice));
    EXPECT_TRUE(tail.Contains("Cannot load AI functions.")) << tail.Added();
  }
  std::filesystem::copy_file(std::string(PELLUX_GAME_SOURCE) + "/ai.lua",
                             m_install + "game.pak/ai.lua");
  auto session = NewSession(true, practice);
  ASSERT_NE(session->game(), nullptr);
  // One good update first, so the later failure can be put down to the replaced function.
  EXPECT_EQ(session->update(0.1f), GameSessionUpdate_Continue);
  // Replaces the global function in the running Lua state, so the next update that calls it raises
  // an error.
  ASSERT_EQ(luaL_dostring(session->game()->luaState(), "function AiUpdate() error('boom') end"),
            LUA_OK);
  LogTail tail;
  EXPECT_EQ(session->update(0.1f), GameSessionUpdate_Broken);
  // A broken session stays broken: asking again must not return to Continue.
  EXPECT_EQ(session->update(0.1f), GameSessionUpdate_Broken);
  EXPECT_TRUE(tail.Contains("Error running Lua function 'AiUpdate'")) << tail.Added();
}

}  // namespace
}  // namespace sessions_test
