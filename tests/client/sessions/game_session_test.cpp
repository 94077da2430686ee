// What every local session answers through the interface besides the duel.
#include "client/sessions/game_session.h"

#include <gtest/gtest.h>

#include <memory>

#include "client/sessions/ai_game_session.h"
#include "client/sessions/tavern_game_session.h"
#include "tests/client/sessions/sessions_fixture.h"

namespace sessions_test {
namespace {

// assignConfig copies the loadout fields and must leave the name and hero level alone, as these do
// not come from the loadout. Both are set beforehand to show that they survive.
TEST(GamePlayerInfoTest, StartsEmptyAndTakesTheLoadout) {
  GamePlayerInfo info;
  EXPECT_EQ(info.heroLevel, 1u);
  EXPECT_EQ(info.perkLevel, 0u);
  EXPECT_EQ(info.rating, 0u);
  info.name = "kept";
  info.heroLevel = 7;
  PlayerConfig config;
  config.hero = "crusader";
  config.items[0] = "a";
  config.items[3] = "d";
  config.perk = "p";
  config.cosmetic = "c";
  config.portraitIndex = 5;
  info.assignConfig(config);
  EXPECT_EQ(info.hero, "crusader");
  EXPECT_EQ(info.items[0], "a");
  EXPECT_EQ(info.items[3], "d");
  EXPECT_EQ(info.perk, "p");
  EXPECT_EQ(info.cosmetic, "c");
  EXPECT_EQ(info.portraitIndex, 5u);
  EXPECT_EQ(info.name, "kept");
  EXPECT_EQ(info.heroLevel, 7u);
}

// Puts the tavern and the computer session through one table of answers. Both are initialised but
// not started, so what is checked here must already hold after init.
TEST_F(SessionTest, LocalSessionsAnswerTheInterface) {
  auto tavern = std::make_unique<TavernGameSession>();
  ASSERT_TRUE(tavern->init(players[0], players[1]));
  auto ai = std::make_unique<AiGameSession>(&services);
  BotConfig bot;
  bot.deck = "witch";
  bot.inventory = {"ashwood_staff", "none", "none", "none"};
  const uint64_t seeds[2] = {1, 2};
  // The empty context makes this a practice game, yet the session's gameMode() is still expected
  // to be GameMode_Solo.
  ASSERT_TRUE(ai->init(players[0], "Ada", bot, "Bot", true, seeds, {}));

  struct Case {
    const char* name;
    GameSession* session;
    // A bit mask of local seats: 3 is both players at one screen, 1 is the first seat alone.
    int localPlayers;
    // Expected for the player names and for the versus banner alike.
    bool names;
    GameMode mode;
  };
  const Case cases[] = {
      {"tavern", tavern.get(), 3, false, GameMode_Local},
      {"computer", ai.get(), 1, true, GameMode_Solo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameSession& s = *c.session;
    EXPECT_EQ(s.localPlayers(), c.localPlayers);
    EXPECT_EQ(s.showPlayerNames(), c.names);
    EXPECT_EQ(s.showVersusBanner(), c.names);
    EXPECT_EQ(s.gameMode(), c.mode);
    EXPECT_TRUE(s.hasMulliganPhase());
    EXPECT_TRUE(s.showTapEffects());
    EXPECT_FALSE(s.allowsMuteEmotes());
    EXPECT_FALSE(s.showsTimerEmote());
    EXPECT_FALSE(s.canRestartChallenge());
    EXPECT_FALSE(s.hasTurnTimer());
    EXPECT_FALSE(s.needsAppUpdate());
    EXPECT_EQ(s.gameId(), 0u);
    // No replay (a fresh duel) and no reconnect state.
    EXPECT_FALSE(s.hasReplayStep());
    EXPECT_FALSE(s.replayNextAction());
    EXPECT_FALSE(s.reconnectFailed());
    EXPECT_FALSE(s.isReconnecting());
    EXPECT_FALSE(s.isReplayingReconnect());
    EXPECT_EQ(s.reconnectTurnTimer(), 0.0f);
    // These calls must have no visible effect on a local session. Even resign leaves the result
    // undecided and the error text empty.
    s.reconnectReplayDone();
    s.retryReconnect();
    s.resign(0);
    s.chatEmote(0, 1);
    s.hoverItem(0, 1, 1);
    EXPECT_EQ(s.m_errorText, "");
    EXPECT_EQ(s.m_result, GameSessionResult_Undecided);
    // The duel opens with messages; peeking does not consume them.
    const uint8_t* first = s.peekMessage();
    ASSERT_NE(first, nullptr);
    // Compares addresses, not contents: a second peek has to return the very same message until
    // popMessage moves on.
    EXPECT_EQ(s.peekMessage(), first);
    s.popMessage();
    EXPECT_NE(s.peekMessage(), first);
  }
  // Neither duel was played to an end, so no analytics event may have been sent.
  EXPECT_TRUE(services.events.empty());
}

}  // namespace
}  // namespace sessions_test
