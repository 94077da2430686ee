// The interface through which the duel screen plays a duel, whatever plays
// it: a local Game against the computer (AiGameSession), two people at one
// machine or a recorded duel (TavernGameSession), the scripted tutorial, or
// the game server.
//
// The menu creates and initialises a session; the duel screen then owns it.
// Every frame the screen calls update, takes the feedback messages one at a
// time (peekMessage, popMessage), shows both players from playerInfo and
// turns clicks into the four actions. Player arguments are indexes 0 and 1.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "game/game.h"
#include "game/player_config.h"

class GameScreen;
class JsonValue;

// The per-player display record that every session keeps for both players.
struct GamePlayerInfo {
  std::string name;
  uint32_t rating = 0;  // ladder rating (network duels)
  std::string hero;     // hero (deck) id
  uint32_t heroLevel = 1;
  std::string items[PlayerConfig::kItemSlots];  // main hand, off hand, trinket 1, trinket 2
  std::string perk;
  std::string cosmetic;
  uint32_t portraitIndex = 0;
  std::string seasonRewardItem;  // network duels
  uint32_t perkLevel = 0;

  // Copies the hero, the items, the perk, the cosmetic and the portrait.
  void assignConfig(const PlayerConfig& config);
};

// What GameSession::update answers.
enum GameSessionUpdate : int {
  GameSessionUpdate_Continue = 0,
  // A script failed or the server called the session broken: the screen
  // writes a bug report with the game log and offers only to leave.
  GameSessionUpdate_Broken = 1,
  // The screen shows m_errorText and stops.
  GameSessionUpdate_ShowError = 2,
};

// The outcome for the local player, in GameSession::m_result.
enum GameSessionResult : int {
  GameSessionResult_Undecided = 0,
  GameSessionResult_Victory = 1,
  GameSessionResult_Defeat = 2,
  GameSessionResult_Draw = 3,
};

// What the sessions use of the client application: its web API requests and
// its analytics events. The application implements it; tests use a double.
class SessionServices {
 public:
  // The reply of a web API request, on the main thread; null on failure.
  using LobbyReply = std::function<void(JsonValue& reply)>;

  virtual ~SessionServices() = default;
  // Posts `body` as JSON to the web API method and returns at once with the
  // request's handle (for cancelling it); no reply handling when `reply` is
  // empty.
  virtual uint64_t LobbyRequest(const char* method, const JsonValue& body, LobbyReply reply) = 0;
  // Sends one analytics event with the given object of parameters, to which
  // the common parameters are added.
  virtual void TrackingRecordEvent(const char* eventName, JsonValue& parameters) = 0;
};

class GameSession {
 public:
  GameSession() = default;
  virtual ~GameSession() = default;
  GameSession(const GameSession&) = delete;
  GameSession& operator=(const GameSession&) = delete;

  // Bit i set when player index i is controlled on this machine.
  virtual int localPlayers() = 0;
  virtual const GamePlayerInfo& playerInfo(int index) = 0;
  // The duel begins with the opening-hand accept/reject phase.
  virtual bool hasMulliganPhase() { return true; }
  virtual bool showPlayerNames() = 0;
  virtual bool showVersusBanner() = 0;

  // Bit i of the mask sends card i of the offered hand back.
  virtual ActionResult acceptCards(int player, uint32_t rejectMask) = 0;
  virtual ActionResult playCard(int player, int handSlot, int argument) = 0;
  virtual ActionResult useItem(int player, int itemSlot) = 0;
  virtual ActionResult endTurn(int player, uint8_t flag) = 0;
  // Only a duel with a peer has someone to tell: by default these do nothing.
  virtual void resign(int player) {}
  virtual void chatEmote(int player, int emote) {}
  virtual void hoverItem(int player, int item, uint8_t value) {}

  // Once, when the duel screen starts, before the first update.
  virtual void start(GameScreen* screen) { (void)screen; }
  // Advances the session by the frame time; a GameSessionUpdate.
  virtual int update(float seconds) = 0;
  // The next feedback message, or null; peeking twice gives the same one.
  virtual const uint8_t* peekMessage() = 0;
  // Steps past the message that peekMessage returned.
  virtual void popMessage() = 0;
  // A text block that identifies the duel for bug reports.
  virtual std::string gameLog() = 0;

  // Replay of a recorded duel.
  virtual bool hasReplayStep() { return false; }
  virtual bool replayNextAction() { return false; }

  // Rejoining a running network game.
  virtual bool reconnectFailed() { return false; }
  virtual bool isReconnecting() { return false; }
  virtual bool isReplayingReconnect() { return false; }
  virtual void reconnectReplayDone() {}
  virtual float reconnectTurnTimer() { return 0; }
  virtual void retryReconnect() {}

  virtual bool hasTurnTimer() { return false; }
  // The options dialog offers "Mute Emotes" and "Surrender".
  virtual bool allowsMuteEmotes() = 0;
  virtual bool showsTimerEmote() = 0;
  // The options dialog offers "Restart Challenge".
  virtual bool canRestartChallenge() { return false; }
  virtual bool showTapEffects() { return true; }
  virtual GameMode gameMode() = 0;
  virtual uint64_t gameId() { return 0; }
  // What a duel played on this machine pays the local player when session
  // player `winner` (2: a draw) won it, for the game-over screen (an online
  // duel's rewards come in its game-over message); false for nothing.
  virtual bool localReward(int winner, int* gold, int* shards) const {
    (void)winner;
    (void)gold;
    (void)shards;
    return false;
  }
  // The application updates the session while the duel screen loads.
  virtual bool needsAppUpdate() { return false; }

  // The message shown when update answers GameSessionUpdate_ShowError.
  std::string m_errorText;
  // A GameSessionResult, read by the application when the duel ends.
  int m_result = GameSessionResult_Undecided;
  GamePlayerInfo m_players[2];
};

// The integer account statistic of that exact name, or `fallback` when there
// is none of that name and type.
int32_t IntAccountStat(const PlayerConfig& config, const std::string& name, int32_t fallback);
