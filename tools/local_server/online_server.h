// The online half of the local server: the matchmaker and the game server,
// each on a TCP port of its own, polled by one thread of this object. The
// accounts, their ratings and their gold are the web API's (WebApiPeer),
// so a result shows in the player data and on the ladder at once, and lasts
// as long as the web API's database does.
//
// The web API's "getLobbyList" is answered from the matchmaker's lobbies.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/local_server/game_server.h"
#include "tools/local_server/matchmaker.h"

struct OnlineServerOptions {
  std::string address = "127.0.0.1";  // where both listen
  uint16_t matchmakerPort = 21467;    // 0: a free one
  uint16_t gamePort = 21468;          // 0: a free one
  // The duels' clock (nanoseconds); PGetTimeNs unless given.
  GameServer::Clock clock = nullptr;
};

class OnlineServer {
 public:
  // `db` is loaded and `basePackage` open; both outlive the server.
  OnlineServer(PlayMaterialDB& db, Package* basePackage, WebApiPeer& accounts);
  ~OnlineServer();
  OnlineServer(const OnlineServer&) = delete;
  OnlineServer& operator=(const OnlineServer&) = delete;

  // False (with `error`) when a port cannot be had.
  bool start(const OnlineServerOptions& options, std::string* error);
  void stop();
  uint16_t matchmakerPort() const { return m_matchmakerPort; }
  uint16_t gamePort() const { return m_gamePort; }
  // For tests: what the thread holds, read under its lock.
  size_t runningGames() const;
  size_t waitingPlayers() const;
  size_t matchmakerConnections() const;
  size_t rulesStatesOpened() const;

 private:
  void run();

  PlayMaterialDB& m_db;
  Package* m_basePackage;
  WebApiPeer& m_accounts;
  std::unique_ptr<GameServer> m_games;
  std::unique_ptr<Matchmaker> m_matchmaker;
  PSocket m_matchmakerListener = kPInvalidSocket;
  PSocket m_gameListener = kPInvalidSocket;
  uint16_t m_matchmakerPort = 0;
  uint16_t m_gamePort = 0;
  mutable std::mutex m_lock;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};
