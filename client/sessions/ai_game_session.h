// A duel against the computer on this machine: practice games and solo
// missions. The rules and the computer player ("ai.lua" of "game.pak") share
// one script state; the computer acts from "AiUpdate", once a frame, through
// the same rules functions as the human.
//
// At the end of the duel the session counts the game in the preferences
// ("sp_games_played"), reports it as the analytics event
// "singlePlayerMission" and, for a won solo mission, claims the reward
// ("claimSoloReward") with the action log as proof.
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <memory>
#include <string>

#include "client/sessions/game_session.h"
#include "game/feedback_messages.h"
#include "game/mode_tables.h"

class AiGameSession : public GameSession {
 public:
  // Given by the menu.
  struct SoloChallengeContext {
    // The web API session token when the duel is a solo mission whose reward
    // may be claimed; empty for a practice game.
    std::string session;
    int missionIndex = 0;
    int stage = 0;  // difficulty
    // Handed to the computer player's script.
    int goldReward = 0;
    int shardReward = 0;
  };

  // `services` receives the reward claim and the analytics event; it is not
  // owned and may be null (nothing is sent then).
  explicit AiGameSession(SessionServices* services = nullptr);
  ~AiGameSession() override;

  // seeds[0] seeds the duel, seeds[1] gives its two sequence words.
  bool init(const PlayerConfig& config, const std::string& name, const BotConfig& bot,
            const std::string& botName, bool humanFirst, const uint64_t seeds[2],
            const SoloChallengeContext& challenge);

  int localPlayers() override { return 1 << m_humanPlayerIndex; }
  const GamePlayerInfo& playerInfo(int index) override { return m_players[index]; }
  bool showPlayerNames() override { return true; }
  bool showVersusBanner() override { return true; }
  ActionResult acceptCards(int player, uint32_t rejectMask) override;
  ActionResult playCard(int player, int handSlot, int argument) override;
  ActionResult useItem(int player, int itemSlot) override;
  ActionResult endTurn(int player, uint8_t flag) override;
  void start(GameScreen* screen) override;
  int update(float seconds) override;
  const uint8_t* peekMessage() override;
  void popMessage() override;
  std::string gameLog() override;
  bool allowsMuteEmotes() override { return false; }
  bool showsTimerEmote() override { return false; }
  GameMode gameMode() override { return GameMode_Solo; }
  // The mission's reward, which a won duel claims.
  bool localReward(int winner, int* gold, int* shards) const override;

  Game* game() const { return m_game.get(); }
  int humanPlayerIndex() const { return m_humanPlayerIndex; }
  int aiPlayerIndex() const { return m_aiPlayerIndex; }

 private:
  // The end of the duel: preferences, reward claim, analytics.
  void handleGameOver(int gameResult, int turns);

  SessionServices* m_services;
  lua_State* m_lua = nullptr;
  std::unique_ptr<Game> m_game;
  GameMessageCursor m_messages{nullptr};
  int m_humanPlayerIndex = 0;
  int m_aiPlayerIndex = 1;
  SoloChallengeContext m_challenge;
  bool m_gameOverHandled = false;
  uint64_t m_startTime = 0;
};
