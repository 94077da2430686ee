// Two people at one machine, or the replay of a recorded duel: both sides
// act here, in game mode 7.
#pragma once

#include <lua.hpp>
#include <memory>

#include "client/sessions/game_session.h"
#include "game/feedback_messages.h"

class TavernGameSession : public GameSession {
 public:
  TavernGameSession();
  ~TavernGameSession() override;

  // A new duel between the two loadouts (player 1 first).
  bool init(const PlayerConfig& player1, const PlayerConfig& player2);
  // The replay of a log file: the text form of the game logs or the binary
  // action log itself.
  bool initFromLog(const char* path);
  // Both display records from the game's loadouts.
  void setupPlayers();

  int localPlayers() override { return 3; }
  const GamePlayerInfo& playerInfo(int index) override { return m_players[index]; }
  bool showPlayerNames() override { return false; }
  bool showVersusBanner() override { return false; }
  ActionResult acceptCards(int player, uint32_t rejectMask) override;
  ActionResult playCard(int player, int handSlot, int argument) override;
  ActionResult useItem(int player, int itemSlot) override;
  ActionResult endTurn(int player, uint8_t flag) override;
  int update(float) override { return GameSessionUpdate_Continue; }
  const uint8_t* peekMessage() override;
  void popMessage() override;
  std::string gameLog() override;
  bool hasReplayStep() override;
  bool replayNextAction() override;
  bool allowsMuteEmotes() override { return false; }
  bool showsTimerEmote() override { return false; }
  GameMode gameMode() override { return GameMode_Local; }

  Game* game() const { return m_game.get(); }

 private:
  // A rules state for the Game; false (and no state) after an error line.
  bool createRulesState();

  lua_State* m_lua = nullptr;
  std::unique_ptr<Game> m_game;
  GameMessageCursor m_messages{nullptr};
};
