// The tavern session: a duel between two local players through the session
// interface, its game log, and replays of recorded logs.
#include "client/sessions/tavern_game_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/support/base64.h"
#include "game/action_log.h"
#include "pellux_config.h"
#include "tests/client/sessions/sessions_fixture.h"
#include "tests/support/install_check.h"

namespace sessions_test {
namespace {

// Runs tavern sessions on the fixture's two loadouts. Most tests start from PlayedDuel and then
// study the finished duel or feed its log to a second session.
class TavernSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // A skip or a fatal failure in the base SetUp only returns from that function, so it has to be
    // asked for here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    // Same name, wrong type: the perk level falls back to 0.
    players[1].accountStats = {BoolStat("perk_quick_study", true), IntStat("witch_levelx", 9)};
  }

  // A tavern duel played to its end.
  std::unique_ptr<TavernGameSession> PlayedDuel(DriveResult* drive = nullptr) {
    // Uses EXPECT because an ASSERT cannot return from a function with a result. If init made no
    // game, the session is returned undriven, which is why callers check game() or the drive
    // result before using it.
    auto session = std::make_unique<TavernGameSession>();
    EXPECT_TRUE(session->init(players[0], players[1]));
    if (!session->game()) return session;
    DriveResult result = Drive(*session, Policy::PlayCards);
    EXPECT_TRUE(result.over) << "no end after " << result.frames << " frames";
    if (drive) *drive = std::move(result);
    return session;
  }

  std::string WriteLog(const std::string& name, const std::string& contents) {
    std::string path = m_root + "/" + name;
    WriteFile(path, contents);
    return path;
  }
};

TEST_F(TavernSessionTest, DuelPlaysToItsEndThroughTheInterface) {
  DriveResult drive;
  auto session = PlayedDuel(&drive);
  ASSERT_TRUE(drive.over);
  lua_State* L = session->game()->luaState();
  EXPECT_EQ(drive.winner, DuelNumber(L, "gameResult"));
  EXPECT_EQ(DuelNumber(L, "gameMode"), GameMode_Local);
  // Both players acted here: the turns alternated between them.
  bool started[2] = {false, false};
  // Message players count from 1, the array from 0.
  for (const game_test::Message& message : drive.messages) {
    if (message.kind == GameMessage_StartTurn) started[message.player - 1] = true;
  }
  EXPECT_TRUE(started[0] && started[1]);
  // Every message was taken once, whole.
  EXPECT_EQ(drive.messages.size(), game_test::Messages(*session->game()).size());
  // The end reaches each player: a game over for player 1, then for player
  // 2, with the outcome and the turns in their first bytes.
  ASSERT_GE(drive.messages.size(), 2u);
  // Drive marks the duel as over at the first game over but keeps emptying the queue in that
  // frame, so the second player's message is collected too and the pair stands at the end of the
  // list.
  const game_test::Message& first = drive.messages[drive.messages.size() - 2];
  const game_test::Message& last = drive.messages.back();
  EXPECT_EQ(first.kind, GameMessage_GameOver);
  EXPECT_EQ(last.kind, GameMessage_GameOver);
  EXPECT_EQ(first.player, 1);
  EXPECT_EQ(last.player, 2);
  EXPECT_EQ(first.payload, last.payload) << "no rewards in a local duel";
  // The first byte is the outcome and the next two are the turn number, low byte first.
  ASSERT_EQ(last.payload.size(), 11u);
  EXPECT_EQ(last.payload[0], DuelNumber(L, "gameResult"));
  EXPECT_EQ(LoadU16(last.payload.data() + 1), DuelNumber(L, "turnNr"));
  EXPECT_EQ(session->peekMessage(), nullptr);
  // The duel is over: the rules refuse further actions.
  EXPECT_EQ(session->endTurn(0, 0), ActionResult_Refused);
  EXPECT_EQ(session->endTurn(1, 0), ActionResult_Refused);
  EXPECT_EQ(session->update(1.0f), GameSessionUpdate_Continue);
}

TEST_F(TavernSessionTest, PlayersShowTheLoadoutsAndTheirLevels) {
  TavernGameSession session;
  ASSERT_TRUE(session.init(players[0], players[1]));
  struct Expected {
    const char* name;
    const char* hero;
    const char* items[4];
    const char* perk;
    const char* cosmetic;
    uint32_t portrait, heroLevel, perkLevel;
  };
  // The items keep the loadout's own spelling, so "none" and an empty slot stay different. Player
  // 2 has hero level 1 although the account holds a 9 under "witch_levelx": a name that merely
  // begins like a level stat does not count.
  const Expected expected[2] = {
      {"Player 1",
       "crusader",
       {"rusted_blade", "pine_buckler", "none", "none"},
       "steadfast",
       "crusader_plain",
       0,
       2,
       1},
      {"Player 2",
       "witch",
       {"ashwood_staff", "none", "lucky_bone", ""},
       "quick_study",
       "",
       2,
       1,
       0},
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const GamePlayerInfo& info = session.playerInfo(i);
    EXPECT_EQ(info.name, expected[i].name);
    EXPECT_EQ(info.hero, expected[i].hero);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(info.items[slot], expected[i].items[slot]);
    EXPECT_EQ(info.perk, expected[i].perk);
    EXPECT_EQ(info.cosmetic, expected[i].cosmetic);
    EXPECT_EQ(info.portraitIndex, expected[i].portrait);
    EXPECT_EQ(info.heroLevel, expected[i].heroLevel);
    EXPECT_EQ(info.perkLevel, expected[i].perkLevel);
    EXPECT_EQ(info.rating, 0u);
    EXPECT_EQ(info.seasonRewardItem, "");
  }
}

TEST_F(TavernSessionTest, RecordedLogsReplayTheDuel) {
  auto played = PlayedDuel();
  ASSERT_NE(played->game(), nullptr);
  std::string text = played->gameLog();
  // The text log is a title line, one line of base64 and the end line. The checks below show that
  // the middle line is exactly the encoded binary log.
  ASSERT_EQ(text.rfind("--- TAVERN GAME LOG ---\n", 0), 0u) << text;
  const std::string footer = "\n---END GAME LOG---\n";
  ASSERT_GE(text.size(), footer.size());
  EXPECT_EQ(text.substr(text.size() - footer.size()), footer);
  std::string line = LogLine(text);
  ByteList binary;
  played->game()->writeLog(binary);
  std::string encoded;
  Base64Encode(encoded, binary.data(), static_cast<int>(binary.size()));
  EXPECT_EQ(line, encoded);

  struct Case {
    const char* name;
    std::string contents;
  };
  // All four forms must load as the same log: the text as written, with CR LF line ends, with a
  // blank line before the data and no end line, and as the raw binary without any text around it.
  const Case cases[] = {
      {"text", text},
      {"text with CR LF", "--- TAVERN GAME LOG ---\r\n" + line + "\r\n---END GAME LOG---\r\n"},
      {"base64 line last, unended", "--- TAVERN GAME LOG ---\n\n" + line},
      {"binary", std::string(binary.begin(), binary.end())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TavernGameSession replay;
    ASSERT_TRUE(replay.initFromLog(WriteLog("replay.log", c.contents).c_str()));
    EXPECT_TRUE(replay.hasReplayStep());
    int steps = 0;
    // Only replayNextAction drives the replay; no update or player action is needed between the
    // steps.
    while (replay.hasReplayStep()) {
      ASSERT_TRUE(replay.replayNextAction()) << "step " << steps;
      ++steps;
    }
    EXPECT_FALSE(replay.replayNextAction());
    EXPECT_GT(steps, 10);
    // Compares the whole message buffers, so the replay must have produced the same messages in
    // the same order, byte for byte.
    EXPECT_EQ(Buffer(*replay.game()), Buffer(*played->game()));
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(replay.playerInfo(i).hero, played->playerInfo(i).hero);
      EXPECT_EQ(replay.playerInfo(i).heroLevel, played->playerInfo(i).heroLevel);
      EXPECT_EQ(replay.playerInfo(i).perkLevel, played->playerInfo(i).perkLevel);
    }
    // A replayed session writes the same log text again, even when it was loaded from the binary
    // form or from a file without an end line.
    EXPECT_EQ(replay.gameLog(), text);
  }
}

TEST_F(TavernSessionTest, PlayerActionStopsTheReplay) {
  auto played = PlayedDuel();
  ASSERT_NE(played->game(), nullptr);
  TavernGameSession replay;
  ASSERT_TRUE(replay.initFromLog(WriteLog("replay.log", played->gameLog()).c_str()));
  for (int step = 0; step < 4; ++step) ASSERT_TRUE(replay.replayNextAction());
  // Steps must still be left at this point; otherwise the false below would only mean that the log
  // had run out.
  ASSERT_TRUE(replay.hasReplayStep());
  // Player 1 took the first turn; its end is an action of its own now.
  EXPECT_NE(replay.endTurn(0, 0), ActionResult_Error);
  // The answer above may be a refusal as well as a success, and the recorded steps are dropped in
  // both cases.
  EXPECT_FALSE(replay.hasReplayStep());
  EXPECT_FALSE(replay.replayNextAction());
}

TEST_F(TavernSessionTest, BadLogFilesAreRefusedWithTheirLogLine) {
  std::string missing = m_root + "/no-such.log";
  struct Case {
    const char* name;
    std::string path;
    std::string logged;
  };
  // WriteLog creates the files while the table is filled, so all of them exist before the first
  // case runs.
  const Case cases[] = {
      {"missing", missing, "Cannot open log file '" + missing + "'."},
      {"empty", WriteLog("empty.log", ""), "Empty log file '" + m_root + "/empty.log'."},
      {"one line", WriteLog("one.log", "--- TAVERN GAME LOG ---\r\n"),
       "Cannot find second line in text log file."},
      // A folder opens like a file but cannot be read.
      {"folder", m_root, "Cannot read log file '" + m_root + "'."},
      {"bad base64", WriteLog("bad.log", "--- TAVERN GAME LOG ---\n@@@@\n"),
       "Cannot decode base64 log."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogTail tail;
    auto session = std::make_unique<TavernGameSession>();
    EXPECT_FALSE(session->initFromLog(c.path.c_str()));
    EXPECT_TRUE(tail.Contains(c.logged)) << tail.Added();
    // After a failed load there is no game, so a caller must not use game() without checking it.
    EXPECT_EQ(session->game(), nullptr);
    session.reset();  // a failed session is deleted by its creator
  }
}

TEST_F(TavernSessionTest, RunsOverTheBuiltGamePackage) {
  PELLUX_SKIP_UNLESS_INSTALLED(std::filesystem::exists(PELLUX_GAME_PAK)) << "game.pak not built";
  // copy_file without options fails when the target exists, so a game.pak already in the folder
  // has to go first.
  RemoveTree(m_install + "game.pak");
  std::filesystem::copy_file(PELLUX_GAME_PAK, m_install + "game.pak");
  SessionApp keyed("sessions-test", kPelluxPackageKey, kPelluxPackageKeyLength);
  // The application is switched before the package is opened and the play material loaded again,
  // so both happen with the package key in place.
  g_app = &keyed;
  ASSERT_TRUE(keyed.OpenBasePackage());
  // SetUp has already loaded the play material under the sample application; this load repeats it
  // with the copied package and the keyed application.
  ASSERT_TRUE(g_playMaterialDB.load(false, ""));
  {
    // The inner block ends the session before the play material it was played with is cleared.
    TavernGameSession session;
    ASSERT_TRUE(session.init(players[0], players[1]));
    EXPECT_TRUE(Drive(session, Policy::PlayCards).over);
  }
  g_playMaterialDB.clear();
  // Points back to the fixture's application while keyed still exists, because keyed is a local
  // that is gone by the time TearDown runs.
  g_app = &m_sessionApp;
}

}  // namespace
}  // namespace sessions_test
