// An online duel: matchmaking (or a private lobby) on the matchmaker, then
// the game on the game server that the matchmaker names. The game server
// runs the rules; this session forwards the local player's actions and
// hands the feedback messages it streams to the duel screen. A connection
// lost during the duel leads to a rejoin, which replays what the server
// holds beyond the messages already received.
//
// The menus drive it through init / the lobby operations / initReconnect
// and update, and read `state()`; once the duel screen starts, the screen
// owns it. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "client/sessions/game_session.h"
#include "client/sessions/lobby_info.h"
#include "client/sessions/network_channel.h"
#include "client/sessions/protocol.h"
#include "game/byte_io.h"

// Set by every start-game packet, cleared when the server reports a login
// on another device; the menus read it to decide whether to look for a
// running game to rejoin.
extern bool g_networkGameStarted;

class NetworkGameSession : public GameSession {
 public:
  enum State : int {
    State_None = 0,
    State_Matchmaking = 1,
    State_WaitStart = 2,
    State_Lobby = 3,
    State_Playing = 4,
    State_ReplayingReconnect = 5,
    State_ReconnectWait = 6,
    State_Reconnected = 7,
    State_ReconnectFailed = 8,
    State_GameEnded = 9,
    State_Error = 10,
    State_LobbyLost = 11,
    State_Cancelled = 12,
    State_Bugged = 13,
  };

  static constexpr float kRetryDelaySeconds = 3.0f;

  // `services` gets the "startGameSession" request and the analytics event
  // at the game's end; not owned, may be null.
  explicit NetworkGameSession(SessionServices* services = nullptr);
  ~NetworkGameSession() override;

  // Matchmaking for a duel of the mode.
  bool init(GameMode mode, const PlayerConfig& config, const std::string& ticket,
            const std::string& matchmakerHost);
  // Rejoins a game that the web API says is still running.
  bool initReconnect(uint64_t gameId, uint32_t serverIPv4, const uint8_t matchKey[GAME_KEY_LEN],
                     int localIndex, GameMode mode);
  void cancel();

  // Private lobbies. A loadout whose ids cannot travel in its text is
  // refused before anything is sent. Ready, cancel and chat answer false
  // when their frame did not go (a chat text over 255 bytes, no connection);
  // the error text and a system line in the lobby's chat say why.
  bool createLobby(const std::string& lobbyName, const std::string& password,
                   const PlayerConfig& config, const std::string& ticket,
                   const std::string& matchmakerHost);
  bool joinLobby(uint64_t lobbyId, const std::string& password, const std::string& playerName,
                 const PlayerConfig& config, const std::string& ticket,
                 const std::string& matchmakerHost);
  bool setLobbyReady(bool ready, uint64_t lobbyId, const PlayerConfig& config,
                     const std::string& ticket, const std::string& matchmakerHost);
  bool cancelLobby(uint64_t lobbyId, const std::string& ticket, const std::string& matchmakerHost);
  bool sendLobbyChat(const LobbyInfo& lobby, const std::string& text,
                     const std::string& matchmakerHost);
  bool startPrivateGame(const PlayerConfig& config, const std::string& ticket,
                        const std::string& matchmakerHost);
  LobbyInfo& lobbyInfo() { return m_lobby; }

  static uint32_t gameServerProtocolVersion() { return kGameServerProtocolVersion; }

  State state() const { return m_state; }
  int localPlayerIndex() const { return m_localPlayerIdx; }
  size_t receivedMessageBytes() const { return m_msgBuffer.size(); }
  NetworkChannel& channel() { return m_channel; }
  // The ports of the servers (21467 and 21468 unless set); a matchmaker
  // address with a port of its own ("127.0.0.1:40123") overrides the first.
  void setServerPorts(uint16_t matchmakerPort, uint16_t gameServerPort) {
    m_matchmakerPort = matchmakerPort;
    m_gameServerPort = gameServerPort;
  }

  // GameSession
  int localPlayers() override { return 1 << m_localPlayerIdx; }
  const GamePlayerInfo& playerInfo(int index) override { return m_players[index]; }
  bool showPlayerNames() override { return true; }
  bool showVersusBanner() override { return true; }
  ActionResult acceptCards(int playerIdx, uint32_t rejectMask) override;
  ActionResult playCard(int playerIdx, int handSlot, int argument) override;
  ActionResult useItem(int playerIdx, int itemSlot) override;
  ActionResult endTurn(int playerIdx, uint8_t flag) override;
  void resign(int playerIdx) override;
  void chatEmote(int playerIdx, int emote) override;
  void hoverItem(int playerIdx, int item, uint8_t value) override;
  void start(GameScreen* screen) override;
  int update(float seconds) override;
  const uint8_t* peekMessage() override;
  void popMessage() override;
  std::string gameLog() override;
  bool reconnectFailed() override { return m_state == State_ReconnectFailed; }
  bool isReconnecting() override {
    return m_state == State_ReconnectWait || m_state == State_Reconnected;
  }
  bool isReplayingReconnect() override { return m_state == State_ReplayingReconnect; }
  void reconnectReplayDone() override;
  float reconnectTurnTimer() override { return m_turnTimer; }
  void retryReconnect() override;
  bool hasTurnTimer() override { return true; }
  bool allowsMuteEmotes() override { return true; }
  bool showsTimerEmote() override { return true; }
  GameMode gameMode() override { return m_mode; }
  uint64_t gameId() override { return m_gameId; }
  bool needsAppUpdate() override { return true; }

 private:
  // True when `playerIdx` is the local player; otherwise logs and refuses.
  bool actsForLocalPlayer(int playerIdx, const char* action) const;
  // Resolves the matchmaker's address ("host", "host:port", "[v6]:port")
  // into `address` and the port to connect to (the setting's without one);
  // on failure sets the error text.
  bool resolveMatchmaker(const std::string& matchmaker, NetAddress* address);
  // Connects to the matchmaker with `frame` as the initial frame.
  bool openMatchmaker(const std::string& host, ByteList& frame, const std::string& configText);
  bool sendFrame(ByteList& frame);
  // Sends a lobby request on the open connection; false, told, when it did not go.
  bool sendLobbyFrame(ByteList& frame);
  // Sets the error text, adds it to the lobby's chat and answers false.
  bool lobbyRequestFailed(const std::string& why);
  // One matchmaker frame; false fails the session.
  bool handleMatchmakerFrame(const uint8_t* frame, bool* switchedToGameServer);
  bool handleMatchFound(const uint8_t* frame, size_t length);
  // The game server's frames; a GameSessionUpdate.
  int handleGameServerFrames();
  bool handleStartGame(const uint8_t* frame, size_t length);
  void rejoin();
  void reportGameEnd(const uint8_t* payload, size_t payloadLength);
  // The whole message at the cursor, or null.
  const uint8_t* wholeMessageAtCursor(size_t* messageLength) const;

  SessionServices* m_services;
  State m_state = State_None;
  NetworkChannel m_channel;
  int m_localPlayerIdx = 0;
  ByteList m_msgBuffer;
  size_t m_msgBufferCursor = 0;
  GameMode m_mode = GameMode_Ranked;
  uint64_t m_startTime = 0;
  bool m_gameEndTracked = false;
  uint64_t m_gameId = 0;
  NetAddress m_serverAddress;
  float m_turnTimer = 0;
  float m_retryTimer = 0;
  MatchFound m_match;
  LobbyInfo m_lobby;
  std::string m_ticket;
  uint16_t m_matchmakerPort = kMatchmakerPort;
  uint16_t m_gameServerPort = kGameServerPort;
  // The matchmaker port of the address resolved last.
  uint16_t m_connectPort = kMatchmakerPort;
};
