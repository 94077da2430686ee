/*
 * Runs the matchmaker and the game server on one thread. start() binds both ports, builds the two
 * servers, puts in the lobby list route and only then launches run(), which waits for readable
 * sockets, accepts new connections and polls both servers. m_lock guards the two server objects,
 * because the lobby list and the counters may be asked for from other threads. stop() joins the
 * thread before it closes the listeners and destroys the servers.
 */
#include "tools/local_server/online_server.h"

#include <vector>

#include "client/sessions/protocol.h"
#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "tools/local_server/web_api_peer.h"

namespace {

// How long the thread waits for a socket before it runs the timers.
constexpr int32_t kTickMs = 50;

}  // namespace

OnlineServer::OnlineServer(PlayMaterialDB& db, Package* basePackage, WebApiPeer& accounts)
    : m_db(db), m_basePackage(basePackage), m_accounts(accounts) {}

OnlineServer::~OnlineServer() { stop(); }

bool OnlineServer::start(const OnlineServerOptions& options, std::string* error) {
  stop();
  m_matchmakerListener =
      PSocketListenTcp(options.address.c_str(), options.matchmakerPort, &m_matchmakerPort);
  if (m_matchmakerListener == kPInvalidSocket) {
    *error = "cannot listen on " + options.address + ":" + std::to_string(options.matchmakerPort);
    return false;
  }
  m_gameListener = PSocketListenTcp(options.address.c_str(), options.gamePort, &m_gamePort);
  if (m_gameListener == kPInvalidSocket) {
    *error = "cannot listen on " + options.address + ":" + std::to_string(options.gamePort);
    // The first port is already bound here, so it is given back: a failed start holds neither
    // port.
    PSocketClose(m_matchmakerListener);
    m_matchmakerListener = kPInvalidSocket;
    return false;
  }
  const GameServer::Clock clock = options.clock ? options.clock : &PGetTimeNs;
  m_games = std::make_unique<GameServer>(m_db, m_basePackage, m_accounts, clock);
  m_matchmaker = std::make_unique<Matchmaker>(m_db, m_accounts, *m_games, clock);
  m_accounts.AddRoute("getLobbyList", [this](const nlohmann::json& request) {
    if (!m_accounts.FindSession(request.value("session", ""), nullptr)) {
      return nlohmann::json{{"status", "invalidSession"}};
    }
    // FindSession() has taken and released the web API's lock by now, so this handler never waits
    // for m_lock while holding that one.
    std::lock_guard<std::mutex> lock(m_lock);
    return nlohmann::json{{"status", "success"}, {"lobbyList", m_matchmaker->lobbyList()}};
  });
  // run() loops on this flag, and an earlier stop() leaves it true.
  m_stopping = false;
  m_thread = std::thread([this] { run(); });
  return true;
}

void OnlineServer::stop() {
  // start() and the destructor call stop() on a server that may never have run; then there is no
  // thread to join.
  if (m_thread.joinable()) {
    m_stopping = true;
    m_thread.join();
  }
  for (PSocket* listener : {&m_matchmakerListener, &m_gameListener}) {
    if (*listener != kPInvalidSocket) PSocketClose(*listener);
    *listener = kPInvalidSocket;
  }
  // The lobby list goes back to the web API's own empty one.
  m_accounts.AddRoute("getLobbyList", [this](const nlohmann::json& request) {
    if (!m_accounts.FindSession(request.value("session", ""), nullptr)) {
      return nlohmann::json{{"status", "invalidSession"}};
    }
    return nlohmann::json{{"status", "success"}, {"lobbyList", nlohmann::json::array()}};
  });
  std::lock_guard<std::mutex> lock(m_lock);
  // The matchmaker was built with a reference to the game server, so it goes first.
  m_matchmaker.reset();
  m_games.reset();
}

size_t OnlineServer::runningGames() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_games ? m_games->runningGames() : 0;
}

size_t OnlineServer::waitingPlayers() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_matchmaker ? m_matchmaker->waitingPlayers() : 0;
}

size_t OnlineServer::matchmakerConnections() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_matchmaker ? m_matchmaker->connections() : 0;
}

size_t OnlineServer::rulesStatesOpened() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_games ? m_games->rulesStatesOpened() : 0;
}

void OnlineServer::run() {
  std::vector<PSocket> sockets;
  while (!m_stopping) {
    // The listeners go in first, so ready[0] and ready[1] below are theirs.
    sockets.assign({m_matchmakerListener, m_gameListener});
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_matchmaker->sockets(&sockets);
      m_games->sockets(&sockets);
    }
    std::unique_ptr<bool[]> ready(new bool[sockets.size()]);
    // Waits without the lock, or the counters and the lobby list could be held up for the whole
    // tick.
    PSocketWaitReadable(sockets.data(), sockets.size(), kTickMs, ready.get());
    std::lock_guard<std::mutex> lock(m_lock);
    if (ready[0]) {
      // One readiness may stand for several queued clients, so it accepts until none is left.
      for (PSocket socket; (socket = PSocketAccept(m_matchmakerListener)) != kPInvalidSocket;) {
        m_matchmaker->accept(std::make_unique<ServerChannel>(socket, kMatchmakerProtocolVersion),
                             PSocketLocalIPv4(socket));
      }
    }
    if (ready[1]) {
      for (PSocket socket; (socket = PSocketAccept(m_gameListener)) != kPInvalidSocket;) {
        m_games->accept(std::make_unique<ServerChannel>(socket, kGameServerProtocolVersion));
      }
    }
    // Polled on each pass, even when no socket was readable, so that timers advance.
    m_matchmaker->poll();
    m_games->poll();
  }
}
