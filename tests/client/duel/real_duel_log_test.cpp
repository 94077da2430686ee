// A practice duel of the sample rules on the duel screen, the local side
// playing by itself: every hand and card message the rules write fits the
// screen's hands, and the combat log and the pile fill as the duel goes.
#include <gtest/gtest.h>

#include "client/duel/game_screen.h"
#include "client/sessions/ai_game_session.h"
#include "game/deck.h"
#include "game/mode_tables.h"
#include "game/play_material_db.h"
#include "tests/client/app/screens/app_fixture.h"

namespace duel_test {
namespace {

class RealDuelLogTest : public client_test::ClientAppTest {};

// Over 30 s (50 s at load 45): a whole practice duel of the real rules, the
// screen playing the player's side, every message read and drawn.
TEST_F(RealDuelLogTest, APracticeDuelFillsTheLogAndEveryMessageFits) {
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
  bot.deck = "berserker";
  bot.level = 2;
  bot.inventory = {"steel_sword", "none", "none", "none"};
  const uint64_t seeds[2] = {20261226, 0x0000000700000005ull};
  auto* session = new AiGameSession(nullptr);
  ASSERT_TRUE(session->init(config, "Alba", bot, "Grimwald", true, seeds, {}));

  m_app->realDuel = true;
  m_app->StartGame(session);
  m_app->ProcessMessage("fade_out_done", "", "fader");
  ASSERT_TRUE(RunUntil([&] { return m_app->GetLoadingScreen() == nullptr; })) << m_log.Added();
  auto* screen = dynamic_cast<GameScreen*>(m_app->GetGameScreen());
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->GetLoadState(), Scene::LoadState_Loaded);
  screen->SetAutoPlay(true);

  for (int frame = 0; frame < 2000 && session->m_result == GameSessionResult_Undecided; ++frame) {
    Frame(0.05f);
  }
  EXPECT_FALSE(m_log.Contains("does not fit the screen")) << m_log.Added();
  EXPECT_FALSE(m_log.Contains("Malformed game message")) << m_log.Added();
  // The crusader's opening Bulwark comes before turn 1 and waits for its block.
  EXPECT_FALSE(m_log.Contains("without a turn root")) << m_log.Added();
  EXPECT_GE(screen->GetLogTurnEntries().size(), 4u);
  EXPECT_GT(screen->GetLogActionEntries().size(), 2u);
  EXPECT_GT(screen->GetNumSpentTokens(), 0);
  EXPECT_TRUE(m_log.Contains("[GAME] START TURN 1 - ")) << m_log.Added();
  EXPECT_TRUE(m_log.Contains("[GAME] Playing token: ")) << m_log.Added();
  // Both sides played: turn blocks of both players.
  bool turns[2] = {false, false};
  for (const auto& turn : screen->GetLogTurnEntries()) turns[turn.player & 1] = true;
  EXPECT_TRUE(turns[0] && turns[1]);
}

}  // namespace
}  // namespace duel_test
