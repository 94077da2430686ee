// The inside of WebApiPeer, shared by the files that install its routes:
// each group of methods lives in a web_api_peer_<group>.cpp of its own.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "tests/peers/web_api_peer.h"

// The rest of a player data reply, with the values a fresh account has.
void AddPlayerDataKeys(nlohmann::json& reply);
// A whole "success" player data reply for the account.
nlohmann::json PlayerData(const WebApiAccount& account);

struct WebApiPeer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int port = 0;

  mutable std::mutex mutex;
  // Told of every request recorded, every release and the stop.
  mutable std::condition_variable wake;
  bool stopping = false;
  uint64_t releases = 0;
  std::vector<WebApiAccount> accounts;
  nlohmann::json newAccountStats = nlohmann::json::object();
  std::map<std::string, Handler> routes;
  std::map<std::string, WebApiScript> scripts;
  std::vector<WebApiPeerRequest> requests;
  std::vector<WebApiPeerEvent> events;
  std::string logPath;
  uint64_t nextSession = 1;

  bool Pause(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }
  // Until the next release; false on the stop.
  bool Hold() {
    std::unique_lock<std::mutex> lock(mutex);
    const uint64_t before = releases;
    wake.wait(lock, [&] { return stopping || releases != before; });
    return !stopping;
  }

  // Under the lock.
  std::string NewSession() {
    return "sess-" + std::to_string(nextSession++) + "-" + std::to_string(port);
  }
  void Log(const std::string& what, int status, const std::string& body) {
    if (logPath.empty()) return;
    if (FILE* stream = fopen(logPath.c_str(), "a")) {
      // The body as one JSON string, so each request stays on one line.
      const std::string quoted =
          nlohmann::json(body).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      fprintf(stream, "%s %d %s\n", what.c_str(), status, quoted.c_str());
      fclose(stream);
    }
  }

  void InstallBuiltins();
  void InstallAccountRoutes();
  void InstallInventoryRoutes();
  void InstallStoreRoutes();
  // GET pages outside the API (the purchase page of the browser flow), by path.
  std::map<std::string, std::function<void(const httplib::Request&, httplib::Response&)>> pages;
  void InstallOnlineRoutes();
  void InstallCofferRoutes();
  void InstallOptionsRoutes();
  void InstallQuestRoutes();
  void InstallInboxRoutes();
  void InstallLadderRoutes();
  void InstallSoloRoutes();
  void InstallTutorialRoutes();
  void InstallRewardsRoutes();
  // Each further group of methods lives in web_api_peer_<group>.cpp and is
  // installed by InstallBuiltins through one member here.
  // Under the lock.
  WebApiAccount* FindEmail(const std::string& email);
  void Handle(const httplib::Request& request, httplib::Response& response);
};
