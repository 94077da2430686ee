// The development hook PELLUX_AUTOPLAY=1: the local side plays a duel
// against the computer through the screen's own input, on the real rules.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "client/sessions/ai_game_session.h"
#include "game/deck.h"
#include "game/play_material_db.h"
#include "tests/client/duel/duel_screen_fixture.h"

namespace duel_test {
namespace {

class GameScreenAutoPlayTest : public DuelScreenTest {
 protected:
  void TearDown() override {
    unsetenv("PELLUX_AUTOPLAY");
    DuelScreenTest::TearDown();
  }
};

TEST_F(GameScreenAutoPlayTest, ADuelAgainstTheComputerRunsTurnAfterTurn) {
  StartApp();
  ReachFirstScreen();
  PlayerConfig config;
  config.hero = "crusader";
  const Deck* deck = g_playMaterialDB.findHero(config.hero);
  ASSERT_NE(deck, nullptr);
  for (size_t k = 0; k < deck->defaultItems.size() && k < 4; ++k) {
    config.items[k] = deck->defaultItems[k];
  }
  BotConfig bot;
  bot.deck = "witch";
  const Deck* botDeck = g_playMaterialDB.findHero(bot.deck);
  ASSERT_NE(botDeck, nullptr);
  for (size_t k = 0; k < botDeck->defaultItems.size() && k < 4; ++k) {
    bot.inventory[k] = botDeck->defaultItems[k];
  }
  const uint64_t seeds[2] = {12345, 678};
  auto* session = new AiGameSession(nullptr);
  ASSERT_TRUE(session->init(config, "Ada", bot, "Grimwald", true, seeds, {}));
  setenv("PELLUX_AUTOPLAY", "1", 1);
  m_app->realDuel = true;
  m_app->StartGame(session);
  m_app->ProcessMessage("fade_out_done", "", "fader");
  ASSERT_TRUE(RunUntil([&] { return m_app->GetLoadingScreen() == nullptr; })) << m_log.Added();
  GameScreen* screen = Screen();
  ASSERT_NE(screen, nullptr);
  // Both sides take turns: the local one only through the hook.
  ASSERT_TRUE(RunUntil([&] { return screen->GetTurnNumber() >= 4 || screen->IsLeaving(); }, 0.1f))
      << m_log.Added();
  EXPECT_FALSE(screen->IsLeaving());
  EXPECT_GE(screen->GetTurnNumber(), 4);
  EXPECT_FALSE(m_log.Contains("Malformed game message")) << m_log.Added();
  // Played tokens reach the pile and the log has its turns.
  EXPECT_GT(screen->GetNumSpentTokens(), 0);
  EXPECT_GE(screen->GetLogTurnEntries().size(), 4u);
  ReadFrame("duel_autoplay");
}

}  // namespace
}  // namespace duel_test
