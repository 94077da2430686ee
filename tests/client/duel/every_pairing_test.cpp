// Whole duels of every hero on either side against the computer, with the
// screen's own descriptions and every skin and season reward, played through
// the screen's input (PELLUX_AUTOPLAY) to the game-over screen: no picture
// the screen names is missing and no state it enters is unknown.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <iterator>
#include <string>

#include "client/duel/card_visual.h"
#include "client/duel/effect_icon.h"
#include "client/duel/game_screen.h"
#include "client/sessions/ai_game_session.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/platform/clock.h"
#include "engine/render/sprite.h"
#include "game/card.h"
#include "game/deck.h"
#include "game/play_material_db.h"
#include "tests/client/duel/clicked_duel.h"
#include "tests/client/duel/duel_screen_fixture.h"
#include "tests/support/waiting.h"

namespace duel_test {
namespace {

// The computer's duel, shown as a ranked one with the skins and season
// rewards the test chooses.
class DressedAiSession : public AiGameSession {
 public:
  DressedAiSession(const std::string cosmetics[2], const std::string rewards[2])
      : AiGameSession(nullptr) {
    for (int i = 0; i < 2; ++i) {
      m_cosmetics[i] = cosmetics[i];
      m_rewards[i] = rewards[i];
    }
  }
  const GamePlayerInfo& playerInfo(int index) override {
    m_dressed[index] = AiGameSession::playerInfo(index);
    m_dressed[index].cosmetic = m_cosmetics[index];
    m_dressed[index].seasonRewardItem = m_rewards[index];
    return m_dressed[index];
  }
  GameMode gameMode() override { return GameMode_Ranked; }

 private:
  std::string m_cosmetics[2];
  std::string m_rewards[2];
  GamePlayerInfo m_dressed[2];
};

class EveryPairingTest : public DuelScreenTest {
 protected:
  // The crusader (rusted blade, pine buckler) against the computer's witch
  // (`botHp` -1: the deck's own health), from the first screen to the duel
  // screen; null if the duel did not start.
  GameScreen* StartCrusaderDuel(const uint64_t (&seeds)[2], int32_t botHp = -1) {
    StartApp();
    ReachFirstScreen();
    m_app->realDuel = true;
    PlayerConfig config;
    config.hero = "crusader";
    config.items[0] = "rusted_blade";
    config.items[1] = "pine_buckler";
    config.cosmetic = "crusader_plain";
    BotConfig bot;
    bot.deck = "witch";
    bot.hp = botHp;
    bot.inventory = {"ashwood_staff", "none", "none", "none"};
    auto* session = new AiGameSession(nullptr);
    if (!session->init(config, "Ada", bot, "Grimwald", true, seeds, {})) {
      delete session;
      return nullptr;
    }
    m_app->StartGame(session);
    m_app->ProcessMessage("fade_out_done", "", "fader");
    if (!RunUntil([&] { return m_app->GetLoadingScreen() == nullptr && Screen(); })) return nullptr;
    return Screen();
  }
  void TearDown() override {
    unsetenv("PELLUX_AUTOPLAY");
    DuelScreenTest::TearDown();
  }
};

struct Pairing {
  const char* hero;
  const char* cosmetic;
  const char* botHero;
  const char* botCosmetic;
  const char* reward;
  const char* botReward;
};

// Each hero once on either side, each skin and each season reward at least
// once, with the rank tiers bronze, silver and gold.
const Pairing kPairings[] = {
    {"crusader", "crusader_frost", "witch", "witch_plain", "season_banner", "season_crest"},
    {"witch", "witch_plain", "assassin", "assassin_dusk", "season_crest", "season_crown"},
    {"assassin", "assassin_plain", "berserker", "berserker_plain", "season_crown", ""},
    {"berserker", "berserker_plain", "pirate", "pirate_plain", "", "season_banner"},
    {"pirate", "pirate_plain", "crusader", "portrait_crusader_1", "season_banner", "season_crown"},
};

class EveryPairingDuelTest : public EveryPairingTest,
                             public ::testing::WithParamInterface<size_t> {};

// Slow on purpose (about half a minute plainly, a few under the sanitizers):
// only whole duels of every hero reach every picture and state a duel names.
// One pairing a test, so the pairings run side by side.
TEST_P(EveryPairingDuelTest, PlaysToTheGameOverWithEveryPictureAndState) {
  StartApp();
  ReachFirstScreen();
  m_app->realDuel = true;
  setenv("PELLUX_AUTOPLAY", "1", 1);
  const Pairing& pairing = kPairings[GetParam()];
  const uint64_t seed = 100 + 2 * GetParam();
  LogTail tail;
  PlayerConfig config;
  config.hero = pairing.hero;
  config.cosmetic = pairing.cosmetic;
  const Deck* deck = g_playMaterialDB.findHero(config.hero);
  ASSERT_NE(deck, nullptr);
  for (size_t k = 0; k < deck->defaultItems.size() && k < 4; ++k) {
    config.items[k] = deck->defaultItems[k];
  }
  BotConfig bot;
  bot.deck = pairing.botHero;
  const Deck* botDeck = g_playMaterialDB.findHero(bot.deck);
  ASSERT_NE(botDeck, nullptr);
  for (size_t k = 0; k < botDeck->defaultItems.size() && k < 4; ++k) {
    bot.inventory[k] = botDeck->defaultItems[k];
  }
  const std::string cosmetics[2] = {pairing.cosmetic, pairing.botCosmetic};
  const std::string rewards[2] = {pairing.reward, pairing.botReward};
  const uint64_t seeds[2] = {seed, seed + 1};
  auto* session = new DressedAiSession(cosmetics, rewards);
  ASSERT_TRUE(session->init(config, "Ada", bot, "Grimwald", true, seeds, {}));
  m_app->StartGame(session);
  m_app->ProcessMessage("fade_out_done", "", "fader");
  ASSERT_TRUE(RunUntil([&] { return m_app->GetLoadingScreen() == nullptr && Screen(); }))
      << tail.Added();
  GameScreen* screen = Screen();
  // The whole duel in simulated time; the bound is for a duel that never ends.
  WaitUntil(
      [&] { return screen->IsLayerOn(GameScreen::SceneLayer_GameOver) || screen->IsLeaving(); },
      [&] { Frame(0.1f); }, 10 * kEventWaitSeconds, 0);
  ASSERT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_GameOver)) << tail.Added();
  // The banners, sparkles and reward boxes run their course.
  for (int i = 0; i < 80; ++i) Frame(0.1f);
  EXPECT_EQ(screen->GetMessagesSkipped(), 0u);
  EXPECT_FALSE(tail.Contains("Cannot find base slot")) << tail.Added();
  EXPECT_FALSE(tail.Contains("Invalid state name")) << tail.Added();
  EXPECT_FALSE(tail.Contains("Invalid action type")) << tail.Added();
  EXPECT_FALSE(tail.Contains("without a turn root")) << tail.Added();
  ReadFrame((std::string("duel_game_over_") + pairing.hero).c_str());
  m_app->ReturnToMenu(true, "");
  m_app->ProcessMessage("fade_out_done", "", "fader");
  ASSERT_TRUE(RunUntil([&] {
    return m_app->GetLoadingScreen() == nullptr && m_app->GetScene() == m_app->GetMenuScreen();
  })) << tail.Added();
}

INSTANTIATE_TEST_SUITE_P(Pairings, EveryPairingDuelTest,
                         ::testing::Range<size_t>(0, std::size(kPairings)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kPairings[info.param].hero) + "_against_" +
                                  kPairings[info.param].botHero;
                         });

// The crusader against the computer, played by the player's own clicks:
// the opening Bulwark is on the board with the opening hand, and the
// buckler clicked on the blazon raises the shield the board shows.
TEST_F(EveryPairingTest, TheCrusadersBulwarkAndRaisedBucklerShowOnTheBoard) {
  const uint64_t seeds[2] = {31, 32};
  GameScreen* screen = StartCrusaderDuel(seeds);
  ASSERT_NE(screen, nullptr) << m_log.Added();
  auto* accept = dynamic_cast<Button*>(screen->FindEntity("continue_button"));
  ASSERT_NE(accept, nullptr);
  Entity* versus = screen->FindEntity("versus_banner");
  ASSERT_NE(versus, nullptr);
  ASSERT_TRUE(RunUntil([&] { return accept->IsVisible() && !versus->IsVisible(); }, 0.1f))
      << m_log.Added();
  for (int i = 0; i < 20; ++i) Frame(0.1f);
  ReadFrame("duel_opening_hand");
  // The Bulwark stands until the crusader's first turn begins.
  GameScreen::PlayerArea& area = screen->GetPlayer(0);
  ASSERT_GE(area.shownEffects, 1) << "the opening Bulwark";
  ASSERT_NE(area.effectIcons[0]->GetAction(), nullptr);
  EXPECT_EQ(area.effectIcons[0]->GetAction()->name, "Shield Wall");
  EXPECT_FALSE(m_log.Contains("Invalid action type")) << m_log.Added();
  Click(accept->GetSprite());
  ASSERT_TRUE(RunUntil(
      [&] {
        return screen->GetGamePhase() == GameScreen::GamePhase_Play &&
               screen->GetActivePlayer() == 0 && !screen->IsWaitingForFeedback() &&
               !screen->IsLayerOn(GameScreen::SceneLayer_ModalEvents);
      },
      0.1f))
      << m_log.Added();

  auto* buckler = dynamic_cast<Sprite*>(
      screen->FindEntity("align0.p0_blazon_anchor.blazon.shake_group.item1.tooltip_area"));
  ASSERT_NE(buckler, nullptr);
  ClickAt(CentreOf(buckler));
  ASSERT_NE(area.shieldIndicatorRoot, nullptr);
  EXPECT_TRUE(RunUntil([&] { return area.shieldIndicatorRoot->IsVisible(); }, 0.1f))
      << m_log.Added();
  EXPECT_NE(area.values[GameScreen::PlayerValue_ShieldActive], 0);
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  ReadFrame("duel_shield_raised");
}

// A whole duel against the computer played by the player's mouse alone, to
// the game over. Over 30 s on a busy machine: the whole duel is the point.
TEST_F(EveryPairingTest, AWholeDuelPlayedByClicksReachesTheGameOver) {
  const uint64_t seeds[2] = {77, 78};
  GameScreen* screen = StartCrusaderDuel(seeds, 30);
  ASSERT_NE(screen, nullptr) << m_log.Added();
  client_test::ClickedDuel duel(*this, screen);
  ASSERT_TRUE(duel.Found());
  bool midShot = false;
  const uint64_t start = PGetTimeNs();
  while (!duel.Over() && PGetTimeSince(start) < 300.0) {
    Frame(0.1f);
    const client_test::ClickedDuel::Move move = duel.Next();
    if (move == client_test::ClickedDuel::Move_KeepHand) {
      for (int i = 0; i < 10; ++i) Frame(0.1f);
      ReadFrame("clicked_duel_opening_hand");
    }
    if (move == client_test::ClickedDuel::Move_EndTurn && !midShot && duel.turns == 3) {
      ReadFrame("clicked_duel_mid");
      midShot = true;
    }
    duel.Make(move);
  }
  ASSERT_TRUE(screen->IsLayerOn(GameScreen::SceneLayer_GameOver)) << m_log.Added();
  for (int i = 0; i < 40; ++i) Frame(0.1f);
  ReadFrame("clicked_duel_game_over");
  EXPECT_GT(duel.played, 3);
  EXPECT_GT(duel.used, 1);
  EXPECT_GE(duel.turns, 2);
  EXPECT_EQ(screen->GetMessagesSkipped(), 0u);
  EXPECT_FALSE(m_log.Contains("Cannot find base slot")) << m_log.Added();
  EXPECT_FALSE(m_log.Contains("Invalid state name")) << m_log.Added();
}

}  // namespace
}  // namespace duel_test
