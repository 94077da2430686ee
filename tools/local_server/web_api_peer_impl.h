// The inside of WebApiPeer, shared by the files that install its routes:
// each group of methods lives in a web_api_peer_<group>.cpp of its own.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>

#include "tools/local_server/account_database.h"
#include "tools/local_server/http_listener.h"
#include "tools/local_server/web_api_peer.h"

// The rest of a player data reply, with the values a fresh account has.
void AddPlayerDataKeys(nlohmann::json& reply);
// A whole "success" player data reply for the account.
nlohmann::json PlayerData(const WebApiAccount& account);
// The server's day, "YYYY-MM-DD" in UTC, and the seconds left in it.
std::string Today();
int64_t SecondsLeftToday();

struct WebApiPeer::Impl {
  HttpListener listener;
  std::string address = "127.0.0.1";
  std::string apiPath = "/api/corveline/";
  std::unique_ptr<AccountDatabase> database;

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
  std::string analyticsLogPath;
  // The code of the last mail to each address.
  std::map<std::string, std::string> mailedCodes;
  std::vector<std::string> cofferPool;
  std::vector<std::string> startingItems;
  std::map<std::string, WebApiItemPrice> itemPrices;
  std::map<std::string, int64_t> duplicateShards;
  std::vector<std::vector<WebApiStageReward>> soloRewards;
  std::random_device entropy;
  bool dealDailyQuests = false;

  bool Pause(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }
  // Until the first release after `before` (the count when the request was
  // recorded, so a release between the record and this wait still counts);
  // false on the stop.
  bool Hold(uint64_t before) {
    std::unique_lock<std::mutex> lock(mutex);
    wake.wait(lock, [&] { return stopping || releases != before; });
    return !stopping;
  }

  // Under the lock. Tokens are random: with a database they outlive the
  // process, and a counter would hand a restarted server's first player the
  // session of an account from before.
  std::string NewSession() {
    std::string token = "sess-";
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
      const uint32_t word = entropy();
      for (int shift = 0; shift < 32; shift += 4) token += kDigits[(word >> shift) & 15];
    }
    return token;
  }
  // Under the lock: writes what changed to the database, when there is one.
  void SaveAccounts() {
    if (!database) return;
    std::string error;
    if (!database->Save(accounts, &error)) {
      fprintf(stderr, "cannot save the accounts: %s\n", error.c_str());
    }
  }
  void Log(const std::string& what, int status, const std::string& body) {
    if (logPath.empty()) return;
    if (FILE* stream = fopen(logPath.c_str(), "a")) {
      // Passwords stay out of the log.
      std::string shown = body;
      nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
      if (parsed.is_object() && parsed.contains("password")) {
        parsed["password"] = "(not logged)";
        shown = parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      }
      // The body as one JSON string, so each request stays on one line.
      const std::string quoted =
          nlohmann::json(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      fprintf(stream, "%s %d %s\n", what.c_str(), status, quoted.c_str());
      fclose(stream);
    }
  }

  // Under the lock. A code a player types from a mail: six letters and
  // digits, none that read alike (0 and O, 1 and I), drawn for each mail.
  std::string NewCode() {
    static const char kLetters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string code;
    for (int i = 0; i < 6; ++i) code += kLetters[pick(entropy)];
    return code;
  }
  // Under the lock. No mail leaves this machine: what would be sent is a
  // line of the log, where a player at home reads the code.
  void Mail(const std::string& to, const std::string& what, const std::string& code) {
    mailedCodes[to] = code;
    if (logPath.empty()) return;
    if (FILE* stream = fopen(logPath.c_str(), "a")) {
      fprintf(stream, "mail to %s: %s %s\n", to.c_str(), what.c_str(), code.c_str());
      fclose(stream);
    }
  }
  // Under the lock: one line of the analytics log, the event as the client
  // sent it.
  void LogEvent(const WebApiPeerEvent& event);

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
  // Under the lock: the day's quests into the account, when dealing is on.
  void DealDailyQuests(WebApiAccount& account);
  // Under the lock: the starting items the account does not hold yet.
  void GiveStartingItems(WebApiAccount& account);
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
