// The matchmaker of the local server: pairs two clients that ask for the
// same game mode, and runs private lobbies (create, join with the lobby's
// password, ready, chat, cancel, start). A pair or a started lobby becomes
// a game on the game server, and each client is told its game id and its
// own match key.
//
// Every request is checked before it counts: the session ticket must be a
// signed-in account of the web API, the data version ours, and the loadout
// one the rules know and the account owns (items it has or that cost
// nothing). An arena request names one of the hero's arena sets instead,
// and needs an arena ticket. A refused request gets the protocol's error and a log line
// ("[MATCHMAKER] ..."). One thread polls it (OnlineServer).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/local_server/game_server.h"

struct WebApiAccount;

class Matchmaker {
 public:
  // A connection that asks for nothing this long is closed.
  static constexpr double kRequestSeconds = 30.0;

  Matchmaker(PlayMaterialDB& db, WebApiPeer& accounts, GameServer& games, GameServer::Clock clock);
  ~Matchmaker();
  Matchmaker(const Matchmaker&) = delete;
  Matchmaker& operator=(const Matchmaker&) = delete;

  // `localIPv4` is the address the client reached us at: the game server
  // listens beside us, so that is where the client finds it.
  void accept(std::unique_ptr<ServerChannel> channel, uint32_t localIPv4);
  void poll();
  void sockets(std::vector<PSocket>* out) const;
  size_t waitingPlayers() const;
  size_t connections() const { return m_clients.size(); }
  // The open lobbies as the web API's "getLobbyList" lists them.
  nlohmann::json lobbyList() const;

 private:
  struct Client;
  struct Lobby;

  void handleFrame(Client& client, const ServerChannel::Frame& frame);
  // Checks the ticket and the loadout text; fills the player or answers
  // the client with the error.
  bool admit(Client& client, uint32_t dataVersion, const std::string& ticket,
             const std::string& configText, MatchedPlayer* player);
  bool admitArena(Client& client, uint32_t dataVersion, const std::string& ticket,
                  const std::string& configText, MatchedPlayer* player);
  // What every request checks first: the data version, the session and that
  // the account plays or waits nowhere else.
  bool admitAccount(Client& client, uint32_t dataVersion, const std::string& ticket,
                    WebApiAccount* account);
  void seat(Client& client, const std::string& ticket, const WebApiAccount& account,
            const PlayerConfig& config, MatchedPlayer* player);
  void refuse(Client& client, uint8_t error, const char* why);
  void matchmake(Client& client, uint8_t mode, const MatchedPlayer& player, uint64_t lobbyId);
  void startGame(Client* clients[2], GameMode mode);
  void sendLobby(Lobby& lobby);
  void leaveLobby(Client& client, bool closed);

  PlayMaterialDB& m_db;
  WebApiPeer& m_accounts;
  GameServer& m_games;
  GameServer::Clock m_clock;
  std::list<std::unique_ptr<Client>> m_clients;
  std::map<uint64_t, std::unique_ptr<Lobby>> m_lobbies;
  uint64_t m_nextId;
};
