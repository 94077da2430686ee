// The action log: its bytes, reading it back, replaying it, and the text
// form of the game logs.
#include "game/action_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/support/base64.h"
#include "tests/engine/support/lua_test_helpers.h"
#include "tests/game/game_fixture.h"

namespace game_test {
namespace {

using lua_test::RunChunk;
using Bytes = std::vector<uint8_t>;

Bytes Text(const char* text) { return Bytes(text, text + strlen(text)); }
Bytes Concat(std::initializer_list<Bytes> pieces) {
  Bytes out;
  for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

Bytes BufferOf(const Game& game) {
  return Bytes(game.messageBuffer(), game.messageBuffer() + game.messageBufferSize());
}

// The same with the "ran out of time" byte of every end of turn cleared: the
// log does not record it, so a replay ends every turn in time.
Bytes BufferWithTurnsInTime(const Game& game) {
  Bytes buffer = BufferOf(game);
  for (size_t at = 0; at + msgHdrSize <= buffer.size();) {
    GameMessageHeader header = ReadGameMessageHeader(buffer.data() + at);
    if (header.kind == GameMessage_EndTurn && header.payloadLength == 3) {
      buffer[at + msgHdrSize + 2] = 0;
    }
    at += msgHdrSize + header.payloadLength;
  }
  return buffer;
}

// The fields of a log, assembled by hand.
struct LogParts {
  uint32_t version = 2017022101;
  uint32_t dataVersion = 1;
  uint64_t seed = 0x1122334455667788ull;
  uint32_t seqLo = 5;
  uint32_t seqHi = 6;
  int mode = 7;  // -1 leaves the byte out
  std::string configs[2] = {"hero=crusader item0=rusted_blade item1=none item2=none item3=none",
                            "hero=witch item0=ashwood_staff item1=none item2=none item3=none"};
  Bytes stats[2] = {{0x00, 0x00}, {0x00, 0x00}};
  Bytes actions;
  bool endMarker = true;

  // Written byte by byte here, so that the reader is not checked against the
  // game's own writers.
  Bytes Build() const {
    Bytes out;
    auto put = [&out](uint64_t value, int width) {
      for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    put(version, 4);
    put(dataVersion, 4);
    put(seed, 8);
    put(seqLo, 4);
    put(seqHi, 4);
    if (mode < 0) return out;
    put(static_cast<uint8_t>(mode), 1);
    for (int player = 0; player < 2; ++player) {
      put(configs[player].size(), 2);
      out.insert(out.end(), configs[player].begin(), configs[player].end());
      out.insert(out.end(), stats[player].begin(), stats[player].end());
    }
    out.insert(out.end(), actions.begin(), actions.end());
    if (endMarker) out.push_back(0xFF);
    return out;
  }
};

class ActionLogTest : public GameTest {
 protected:
  // A fresh Game over a rules state, ready for initFromLog.
  Game* FreshGame() {
    lua_State* L = NewRulesState();
    if (!L) {
      ADD_FAILURE() << "no rules state";
      return nullptr;
    }
    return NewGame(L, 0, 0, 0);
  }
  bool Read(const Bytes& log, Game** game = nullptr) {
    Game* fresh = FreshGame();
    if (game) *game = fresh;
    return fresh && fresh->initFromLog(db, log.data(), log.size());
  }
  static Bytes LogOf(Game* game) {
    Bytes log;
    game->writeLog(log);
    return log;
  }
  // Plays a short opening by hand: both mulligans, two turn ends, the
  // crusader's sword and its first card that it can still pay for.
  void PlayOpening(Game* game) {
    ASSERT_EQ(game->acceptCards(0, 0x5), ActionResult_Ok);
    ASSERT_EQ(game->acceptCards(1, 0), ActionResult_Ok);
    ASSERT_EQ(game->endTurn(0, 0), ActionResult_Ok);
    ASSERT_EQ(game->endTurn(1, 1), ActionResult_Ok);
    ASSERT_EQ(game->useItem(0, 0), ActionResult_Ok);
    bool played = false;
    for (int slot = 0; slot < 7 && !played; ++slot) {
      played = game->playCard(0, slot, 0) == ActionResult_Ok;
    }
    ASSERT_TRUE(played);
  }
};

TEST_F(ActionLogTest, ALogWithoutActionsIsTheHeaderAndTheLoadouts) {
  Game* game = NewDuel();
  ASSERT_NE(game, nullptr);
  Bytes log = {0xAB};  // earlier content stays
  game->writeLog(log);

  ASSERT_EQ(db.dataVersion, 1u) << "the sample game.pak's version";
  const Bytes expected = Concat({
      {0xAB},
      {0x95, 0x50, 0x39, 0x78},                          // format 2017022101
      {0x01, 0x00, 0x00, 0x00},                          // data version
      {0x87, 0xD6, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00},  // seed 1234567
      {0x59, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00},  // sequence words 89, 10
      {0x07},                                            // local duel
      {0x80, 0x00},
      Text("hero=crusader item0=rusted_blade item1=pine_buckler item2=none item3=none "
           "perk=steadfast cosmetic=crusader_plain portraitIndex=0"),
      {0x02, 0x00},  // two statistics
      {0x0E, 0x00},
      Text("crusader_level"),
      {0x01, 0x02, 0x00, 0x00, 0x00},
      {0x0E, 0x00},
      Text("perk_steadfast"),
      {0x01, 0x01, 0x00, 0x00, 0x00},
      {0x6C, 0x00},
      Text("hero=witch item0=ashwood_staff item1=none item2=lucky_bone item3= "
           "perk=quick_study cosmetic= portraitIndex=2"),
      {0x02, 0x00},
      {0x10, 0x00},
      Text("perk_quick_study"),
      {0x01, 0x01, 0x00, 0x00, 0x00},
      {0x07, 0x00},
      Text("veteran"),
      {0x00, 0x01},
      {0xFF},
  });
  EXPECT_EQ(log, expected);
  EXPECT_EQ(lua_gettop(game->luaState()), 0);

  Game* replay = nullptr;
  ASSERT_TRUE(Read(Bytes(log.begin() + 1, log.end()), &replay));
  EXPECT_FALSE(replay->hasReplayStep());
  EXPECT_EQ(replay->replayStep(), 0);
  EXPECT_EQ(replay->replayNextAction(), ActionResult_Refused);
  EXPECT_EQ(replay->seed(), 1234567u);
  EXPECT_EQ(replay->seqLo(), 89u);
  EXPECT_EQ(replay->seqHi(), 10u);
  EXPECT_EQ(replay->playerConfig(1).toString(), players[1].toString());
  ASSERT_EQ(replay->playerConfig(1).accountStats.size(), 2u);
  EXPECT_TRUE(replay->playerConfig(1).accountStats[1].boolValue);
  EXPECT_EQ(BufferOf(*replay), BufferOf(*game)) << "the same duel was created";
}

TEST_F(ActionLogTest, RecordsFollowTheActions) {
  Game* game = NewDuel();
  ASSERT_NE(game, nullptr);
  PlayOpening(game);
  Game* replay = nullptr;
  ASSERT_TRUE(Read(LogOf(game), &replay));
  const std::vector<GameAction>& actions = replay->replayActions();
  ASSERT_EQ(actions.size(), 6u);
  EXPECT_EQ(actions[0], (GameAction{0, 0, GameAction_AcceptCards, "", 0, 0x5}));
  EXPECT_EQ(actions[1], (GameAction{1, 0, GameAction_AcceptCards, "", 0, 0}));
  EXPECT_EQ(actions[2], (GameAction{0, 1, GameAction_EndTurn, "", 0, 0}));
  EXPECT_EQ(actions[3], (GameAction{1, 2, GameAction_EndTurn, "", 0, 0}));
  EXPECT_EQ(actions[4], (GameAction{0, 3, GameAction_UseItem, "Rusted Blade", 0, 0}));
  EXPECT_EQ(actions[5].type, GameAction_PlayCard);
  EXPECT_EQ(actions[5].turn, 3);
  bool known = false;
  for (const Card& card : db.findHero("crusader")->cards) known |= card.name == actions[5].name;
  EXPECT_TRUE(known) << actions[5].name;
}

// Replaying a log repeats the duel: the same messages byte for byte, and a
// log of the replay that equals the original. Computer duels are created
// without GameInit, replays with it.
TEST_F(ActionLogTest, ReplayRepeatsTheDuelByteForByte) {
  for (bool runInit : {false, true}) {
    SCOPED_TRACE(runInit ? "created with GameInit" : "created without GameInit");
    Game* game = NewDuel(runInit, 424242);
    ASSERT_NE(game, nullptr);
    int actions = PlayOut(game);
    ASSERT_GE(DuelNumber(game->luaState(), "gameResult"), 0);
    Bytes log = LogOf(game);

    Game* replay = nullptr;
    ASSERT_TRUE(Read(log, &replay));
    ASSERT_EQ(static_cast<int>(replay->replayActions().size()), actions);
    int steps = 0;
    while (replay->hasReplayStep()) {
      ASSERT_EQ(replay->replayNextAction(), ActionResult_Ok) << "step " << steps;
      ++steps;
    }
    EXPECT_EQ(steps, actions);
    EXPECT_EQ(replay->replayNextAction(), ActionResult_Refused);
    EXPECT_EQ(BufferOf(*replay), BufferOf(*game));
    EXPECT_EQ(LogOf(replay), log);
    EXPECT_EQ(DuelNumber(replay->luaState(), "gameResult"),
              DuelNumber(game->luaState(), "gameResult"));
  }
}

TEST_F(ActionLogTest, ReplayStepsAreLoggedAndCanBeStopped) {
  Game* game = NewDuel();
  ASSERT_NE(game, nullptr);
  PlayOpening(game);
  Bytes log = LogOf(game);
  Game* replay = nullptr;
  ASSERT_TRUE(Read(log, &replay));
  const GameAction card = replay->replayActions()[5];
  const std::string lines[] = {
      "[REPLAY] Step   0: ACCEPT CARDS for player 0, turn 0, reject mask 5.",
      "[REPLAY] Step   1: ACCEPT CARDS for player 1, turn 0, reject mask 0.",
      "[REPLAY] Step   2: END TURN for player 0, turn 1.",
      "[REPLAY] Step   3: END TURN for player 1, turn 2.",
      "[REPLAY] Step   4: USE ITEM for player 0, turn 3, item name 'Rusted Blade', slot 0.",
      "[REPLAY] Step   5: USE CARD for player 0, turn 3, card name '" + card.name + "', slot " +
          std::to_string(card.slot) + ", argument 0.",
  };
  for (const std::string& line : lines) {
    LogTail tail;
    EXPECT_EQ(replay->replayNextAction(), ActionResult_Ok);
    EXPECT_TRUE(tail.Contains(line)) << line << "\n" << tail.Added();
  }
  EXPECT_FALSE(replay->hasReplayStep());

  ASSERT_TRUE(Read(log, &replay));
  EXPECT_EQ(replay->replayNextAction(), ActionResult_Ok);
  EXPECT_TRUE(replay->hasReplayStep());
  replay->stopReplay();
  EXPECT_FALSE(replay->hasReplayStep());
  EXPECT_EQ(replay->replayNextAction(), ActionResult_Refused);
  // A live action takes over the duel from there.
  EXPECT_EQ(replay->acceptCards(1, 0), ActionResult_Ok);
}

TEST_F(ActionLogTest, ReadingChecksEveryField) {
  const Bytes accept = {0x00, 0x00, 0x00, 0x00, 0x03};
  struct Case {
    const char* name;
    void (*edit)(LogParts&);
    bool loads;
    const char* logged;
  };
  const Case cases[] = {
      {"current version", [](LogParts&) {}, true, nullptr},
      {"older version", [](LogParts& p) { p.version = 2017022100; }, true, nullptr},
      {"newer version", [](LogParts& p) { p.version = 2017022102; }, false,
       "Unsupported log format version: 2017022102."},
      {"parameters cut", [](LogParts& p) { p.mode = -1; }, false, "Cannot read game parameters"},
      {"other data version", [](LogParts& p) { p.dataVersion = 99; }, true,
       "Data version for the log is 99, current play material version is 1."},
      {"mode 9", [](LogParts& p) { p.mode = 9; }, true, nullptr},
      {"mode 10", [](LogParts& p) { p.mode = 10; }, false, "Invalid game mode 10."},
      {"unknown key", [](LogParts& p) { p.configs[0] += " item9=x"; }, false,
       "Cannot parse config string for player 0."},
      {"main hand none", [](LogParts& p) { p.configs[1] = "hero=witch item0=none"; }, false,
       "Invalid configuration for player 1: the hero and main weapon must be specified."},
      {"statistics cut",
       [](LogParts& p) {
         p.stats[1] = {0x01, 0x00};
       },
       false, "Cannot read account stats for player 1."},
      {"action type 4",
       [](LogParts& p) {
         p.actions = {0x00, 0x01, 0x00, 0x04};
       },
       false, "Log specifies invalid type 4 for action 0."},
      {"second action cut",
       [](LogParts& p) {
         p.actions = {0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0x00};
         p.endMarker = false;
       },
       false, "Cannot read game action 1."},
      {"card name cut",
       [](LogParts& p) {
         p.actions = {0x00, 0x03, 0x00, 0x01, 0x09, 0x00, 'R'};
         p.endMarker = false;
       },
       false, "Cannot read game action 0."},
      {"no end marker",
       [](LogParts& p) {
         p.actions = {0x00, 0x00, 0x00, 0x00, 0x03};
         p.endMarker = false;
       },
       true, nullptr},
      {"unknown hero", [](LogParts& p) { p.configs[0] = "hero=ghost item0=rusted_blade"; }, false,
       "Error running Lua function 'Game' with 4 input arguments:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogParts parts;
    c.edit(parts);
    LogTail tail;
    Game* game = nullptr;
    EXPECT_EQ(Read(parts.Build(), &game), c.loads) << tail.Added();
    if (c.logged) {
      EXPECT_TRUE(tail.Contains(c.logged)) << tail.Added();
    }
    if (c.loads) {
      EXPECT_EQ(game->seed(), parts.seed);
      EXPECT_EQ(game->seqHi(), 6u);
      EXPECT_EQ(game->replayActions().size(), parts.actions.empty() ? 0u : 1u);
      EXPECT_EQ(DuelNumber(game->luaState(), "gameMode"), parts.mode);
    }
  }
  // Too short for a version at all.
  for (size_t size : {0, 3}) {
    LogTail tail;
    EXPECT_FALSE(Read(Bytes(size, 0x01)));
    EXPECT_TRUE(tail.Contains("Unsupported log format version: 0.")) << tail.Added();
  }
  // The end marker ends the actions even with more bytes behind it.
  LogParts parts;
  parts.actions = accept;
  Bytes log = parts.Build();
  log.insert(log.end(), {0x01, 0x02});
  Game* game = nullptr;
  ASSERT_TRUE(Read(log, &game));
  EXPECT_EQ(game->replayActions().size(), 1u);
}

TEST_F(ActionLogTest, WriterTakesWhatTheRulesRecorded) {
  Game* game = NewDuel();
  ASSERT_NE(game, nullptr);
  lua_State* L = game->luaState();
  size_t header = 4 + 4 + 8 + 4 + 4;
  ASSERT_EQ(RunChunk(L, "g_game.gameMode = 'seven'"), "");
  EXPECT_EQ(LogOf(game)[header], GameMode_Local);
  ASSERT_EQ(RunChunk(L, "g_game.gameMode = 2"), "");
  EXPECT_EQ(LogOf(game)[header], GameMode_Solo);

  // An entry whose action is not a card or an item cannot be replayed: it
  // is reported and left out. Entries that are not tables are passed over.
  ASSERT_EQ(RunChunk(L, R"(
    g_game.actionLog = {
      { playerIndex = 1, turnNr = 3, action = g_game.db:FindPerk("steadfast"), actionSlot = 1 },
      "not an entry",
      { playerIndex = 2, turnNr = 300 },
      { playerIndex = 1, turnNr = 0, actionArg = 6.7 },
      { playerIndex = 2, turnNr = 4, action = g_game.db:FindItem("rusted_blade"), actionSlot = 2,
        actionArg = "x" },
    }
  )"),
            "");
  LogTail tail;
  Bytes log = LogOf(game);
  EXPECT_TRUE(tail.Contains("Invalid action type in entry 0 of the action log")) << tail.Added();
  Game* replay = nullptr;
  ASSERT_TRUE(Read(log, &replay));
  const std::vector<GameAction>& actions = replay->replayActions();
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0], (GameAction{1, 300, GameAction_EndTurn, "", 0, 0}));
  EXPECT_EQ(actions[1], (GameAction{0, 0, GameAction_AcceptCards, "", 0, 6}));
  EXPECT_EQ(actions[2], (GameAction{1, 4, GameAction_UseItem, "Rusted Blade", 1, 0}));
  EXPECT_EQ(lua_gettop(L), 0);
}

// A statistic of an unknown type never reached the rules; the log leaves
// it out too, so that its statistics block stays readable.
TEST_F(ActionLogTest, StatisticsOfUnknownTypeAreLeftOut) {
  AccountStat broken;
  broken.name = "broken";
  broken.type = 9;
  players[0].accountStats.insert(players[0].accountStats.begin(), broken);
  Game* game = NewDuel();
  ASSERT_NE(game, nullptr);
  Game* replay = nullptr;
  ASSERT_TRUE(Read(LogOf(game), &replay));
  const std::vector<AccountStat>& stats = replay->playerConfig(0).accountStats;
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0].name, "crusader_level");
  EXPECT_EQ(stats[1].name, "perk_steadfast");
}

// --- Text form ---------------------------------------------------------------------------

TEST_F(ActionLogTest, GameLogTextCarriesTheLogInBase64) {
  Game* game = NewDuel();
  ASSERT_NE(game, nullptr);
  PlayOpening(game);
  Bytes log = LogOf(game);
  std::string encoded;
  Base64Encode(encoded, log.data(), static_cast<int>(log.size()));

  std::string text = FormatGameLogText(kAiGameLogHeader, log);
  EXPECT_EQ(text, "--- AI GAME LOG ---\n" + encoded + "\n---END GAME LOG---\n");
  EXPECT_EQ(FormatGameLogText(kTavernGameLogHeader, log).rfind("--- TAVERN GAME LOG ---\n", 0), 0u);

  struct Case {
    const char* name;
    std::string file;
    const char* error;  // null: decodes to the log
  };
  const Case cases[] = {
      {"as written", text, nullptr},
      {"carriage returns", "--- TAVERN GAME LOG ---\r\n" + encoded + "\r\n---END GAME LOG---\r\n",
       nullptr},
      {"last line without an end", "--- TAVERN GAME LOG ---\n\n" + encoded, nullptr},
      {"a single line", "--- TAVERN GAME LOG ---", "Cannot find second line in text log file."},
      {"only line ends", "--- TAVERN GAME LOG ---\n\r\n\n",
       "Cannot find second line in text log file."},
      {"bad base64", "--- TAVERN GAME LOG ---\n" + encoded.substr(1) + "\n",
       "Cannot decode base64 log."},
      {"binary", std::string(log.begin(), log.end()), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes decoded;
    LogTail tail;
    bool read =
        ReadGameLogFile(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size(), &decoded);
    if (c.error) {
      EXPECT_FALSE(read);
      EXPECT_TRUE(tail.Contains(c.error)) << tail.Added();
    } else {
      ASSERT_TRUE(read) << tail.Added();
      EXPECT_EQ(decoded, log);
    }
  }

  // The game log of a bug report replays the duel.
  Bytes decoded;
  ASSERT_TRUE(
      ReadGameLogFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &decoded));
  Game* replay = nullptr;
  ASSERT_TRUE(Read(decoded, &replay));
  while (replay->hasReplayStep()) ASSERT_EQ(replay->replayNextAction(), ActionResult_Ok);
  EXPECT_NE(BufferOf(*replay), BufferOf(*game)) << "the second turn ran out of time";
  EXPECT_EQ(BufferWithTurnsInTime(*replay), BufferWithTurnsInTime(*game));
}

}  // namespace
}  // namespace game_test
