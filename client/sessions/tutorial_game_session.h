// One challenge of the tutorial: a scripted duel against the computer. The
// rules (game mode 2), the computer player ("ai.lua") and the tutorial
// script ("tutorial.lua", both of "game.pak") share one script state. The
// tutorial script describes each challenge in "g_tutorialConfigs" (the two
// loadouts, an optional fixed seed, whether the opening-hand phase is left
// out), takes the player's card plays, item uses and turn ends through its
// own hooks, and drives the duel screen through the screen's tutorial
// functions: the duel screen makes itself the state's "g_scene" before it
// starts the session.
//
// When the duel screen reaches the game-over message, the session counts a
// lost challenge in "tutorial_fail_count_<index>", records progress in
// "tutorial_state" and g_completedTutorialChallenge (a won challenge, and
// the first even when lost), claims the reward ("claimTutorialReward") when
// it has a session token, and sends the analytics event "tutorialMission".
#pragma once

#include <cstdint>
#include <lua.hpp>
#include <memory>
#include <string>

#include "client/sessions/game_session.h"
#include "game/feedback_messages.h"

// The index of the challenge that was just completed, -1 for none; the
// tutorial menu reads it and sets it back to -1.
extern int g_completedTutorialChallenge;

class TutorialGameSession : public GameSession {
 public:
  // `services` receives the reward claim and the analytics event; it is not
  // owned and may be null (nothing is sent then).
  explicit TutorialGameSession(SessionServices* services = nullptr);
  ~TutorialGameSession() override;

  // The challenge of that index (from 0) of "g_tutorialConfigs"; an empty
  // token claims no reward. False, with an error line, when the scripts or
  // their challenge description cannot be used.
  bool init(int challengeIdx, const std::string& session);
  // One loadout table ("startHP", "equipment") of the field `key` of the
  // table at `index`; false when the field is no such table.
  bool readPlayerConfig(PlayerConfig& config, const char* key, int index);
  // The tutorial's "Next" button: the hook "TutorialNextPressed".
  void nextPressed();

  int localPlayers() override { return 1; }
  const GamePlayerInfo& playerInfo(int index) override { return m_players[index]; }
  bool hasMulliganPhase() override { return m_hasMulligan; }
  bool showPlayerNames() override { return false; }
  bool showVersusBanner() override { return false; }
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
  bool showTapEffects() override { return false; }
  GameMode gameMode() override { return GameMode_Local; }

  Game* game() const { return m_game.get(); }
  lua_State* luaState() const { return m_lua; }
  int challengeIndex() const { return m_challengeIdx; }
  bool gameOverHandled() const { return m_gameOverHandled; }

 private:
  // False (logged) for any player but the local first one.
  bool isLocalPlayer(int player) const;
  void handleGameOver(bool won);

  SessionServices* m_services;
  lua_State* m_lua = nullptr;
  std::unique_ptr<Game> m_game;
  GameMessageCursor m_messages{nullptr};
  int m_challengeIdx = 0;
  std::string m_session;
  bool m_hasMulligan = true;
  bool m_gameOverHandled = false;
  GameScreen* m_screen = nullptr;
  uint64_t m_startTime = 0;
};
