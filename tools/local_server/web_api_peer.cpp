/*
 * Answers the game's web API over HTTP from a list of accounts in memory, which a database can
 * supply. Handle() sorts each request into an analytics event, a page or an API method; a method
 * gets its scripted reply if one is set, else its route's answer, else a 404. The Install
 * functions fill the route table, and PlayerData() builds the reply that login, getPlayerData and
 * new guests share. One mutex guards accounts, routes, scripts and records. The handlers lock it
 * themselves, so Handle() must not hold it while it calls them.
 */
#include "tools/local_server/web_api_peer.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "tools/local_server/web_api_peer_impl.h"

namespace {

const char kCollectPrefix[] = "/collect/api/";

// Headers that libcurl and httplib add on their own.
bool IsTransportHeader(const std::string& name) {
  static const char* kNames[] = {
      "Host",        "Accept",     "Content-Length", "User-Agent", "Accept-Encoding", "REMOTE_ADDR",
      "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT",     "Expect",     "Connection"};
  for (const char* known : kNames) {
    // HTTP header names do not differ by case.
    if (strcasecmp(known, name.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

namespace {
// Tests see one fixed day that ends in an hour; the server program the
// calendar's.
std::atomic<bool> g_calendarDay{false};
}  // namespace

std::string Today() {
  if (!g_calendarDay) return "2026-12-26";
  const time_t now = std::time(nullptr);
  // In UTC, so that the date changes at the moment SecondsLeftToday() runs out.
  struct tm day = {};
  gmtime_r(&now, &day);
  char text[16];
  strftime(text, sizeof text, "%Y-%m-%d", &day);
  return text;
}

int64_t SecondsLeftToday() {
  if (!g_calendarDay) return 3600;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Unix time gives each UTC day 86400 seconds, so the remainder is the time since midnight: at
  // 23:00 it is 82800, which leaves 3600. At midnight itself the result is 86400, not 0.
  return 86400 - now % 86400;
}

// The flag belongs to the process, not to one peer: it changes the day for all of them, and
// nothing here sets it back.
void WebApiPeer::UseCalendarDay() { g_calendarDay = true; }

// The rest of a player data reply, with the values a fresh account has.
void AddPlayerDataKeys(nlohmann::json& reply) {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  reply["matchmaker"] = "";
  reply["updateURL"] = "";
  reply["termsConditionsURL"] = "https://corveline.example/terms";
  reply["daySecondsRemaining"] = SecondsLeftToday();
  reply["currentDay"] = Today();
  reply["storeSpecialOfferUntil"] = 0;
  reply["hasPurchases"] = false;
  reply["accountCreationDate"] = now;
  reply["braintreePurchaseURL"] = "";
  reply["broadcastMsgs"] = nlohmann::json::array();
  // PlayerData() has already put the inventory and the statistics under this key; the values below
  // join them.
  nlohmann::json& data = reply["playerData"];
  data["ownedExpansions"] = nlohmann::json::array();
  data["currentSession"] = nullptr;
  data["heroConfigs"] = nlohmann::json::object();
  data["matchHistory"] = nlohmann::json::array();
  data["lastReadMessageID"] = 0;
  data["messages"] = nlohmann::json::array();
  data["previousSeason"] = nullptr;
  // Season bounds are dates as the server writes them: {"$date": "<UTC>"}.
  auto date = [](int64_t seconds) {
    const time_t at = static_cast<time_t>(seconds);
    struct tm utc = {};
    gmtime_r(&at, &utc);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return nlohmann::json{{"$date", text}};
  };
  // One day back and one day ahead, so a season is running whenever the reply is built.
  data["currentSeason"] = {
      {"name", "Season 1"}, {"startTS", date(now - 86400)}, {"endTS", date(now + 86400)}};
}

// Builds the reply in layers: the account's fields, its statistics with gold and ticket, the
// defaults of AddPlayerDataKeys(), then the account's extra data. The routes here call it with the
// mutex held, as it reads the account by reference.
nlohmann::json PlayerData(const WebApiAccount& account) {
  nlohmann::json reply = {
      {"status", "success"},
      {"session", account.session},
      {"displayName", account.displayName},
      {"fullAccount", account.fullAccount},
      {"trackingID", account.trackingID},
      {"serverTS", static_cast<int64_t>(std::time(nullptr))},
  };
  nlohmann::json stats = account.stats.is_object() ? account.stats : nlohmann::json::object();
  // Gold is kept in a field of its own, which overrides any "gold" among the stored statistics.
  stats["gold"] = account.gold;
  // The ticket owned, with what it pays, as the arena menu reads it. An
  // account without one keeps the statistics it was given.
  const std::vector<WebApiArenaOffer>& offers = WebApiPeer::ArenaOffers();
  // Ticket ids count from 1, so ticket 1 is paid by offers[0]. An id of 0 or beyond the last offer
  // counts as no ticket.
  if (account.arenaTicket >= 1 && account.arenaTicket <= static_cast<int64_t>(offers.size())) {
    const WebApiArenaOffer& offer = offers[static_cast<size_t>(account.arenaTicket - 1)];
    stats["arena_ticket_id"] = account.arenaTicket;
    stats["arena_ticket_price"] = account.arenaTicketPrice;
    stats["arena_reward_win"] = offer.goldWinReward;
    stats["arena_reward_lose"] = offer.goldLoseReward;
  } else if (!stats.contains("arena_ticket_id")) {
    for (const char* key :
         {"arena_ticket_id", "arena_ticket_price", "arena_reward_win", "arena_reward_lose"}) {
      stats[key] = 0;
    }
  }
  reply["playerData"] = {{"inventory", account.inventory}, {"stats", stats}};
  AddPlayerDataKeys(reply);
  // Comes last so that an account's own values win: a "matchHistory" here replaces the empty
  // default just set.
  if (account.extraPlayerData.is_object()) {
    for (const auto& [key, value] : account.extraPlayerData.items())
      reply["playerData"][key] = value;
  }
  return reply;
}

void WebApiPeer::Impl::InstallBuiltins() {
  routes["login"] = [this](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string email = request.value("email", "");
    const std::string password = request.value("password", "");
    for (WebApiAccount& account : accounts) {
      // Guests have no email, so the empty test keeps a login without one from matching them.
      if (!account.email.empty() && account.email == email && PasswordMatches(account, password)) {
        if (!account.verified) return nlohmann::json{{"status", "emailNotVerified"}};
        // Leaving an anonymous account that has progress: the client warns first.
        const std::string anon = request.value("anonSession", "");
        // Checked before the new session is made, so a refused login leaves both accounts signed
        // in as they were. A request without "anonSession" skips the check.
        for (const WebApiAccount& left : accounts) {
          if (!anon.empty() && left.session == anon && !left.fullAccount) {
            return nlohmann::json{{"status", "accountHasCVData"}};
          }
        }
        // The new session replaces the old one, so a client still using the old one gets
        // "invalidSession" from then on.
        account.session = NewSession();
        DealDailyQuests(account);
        GiveStartingItems(account);
        return PlayerData(account);
      }
    }
    return nlohmann::json{{"status", "loginFailed"}};
  };
  InstallAccountRoutes();
  InstallInventoryRoutes();
  InstallStoreRoutes();
  InstallOnlineRoutes();
  InstallCofferRoutes();
  InstallOptionsRoutes();
  InstallQuestRoutes();
  InstallInboxRoutes();
  InstallLadderRoutes();
  InstallSoloRoutes();
  InstallTutorialRoutes();
  InstallRewardsRoutes();
  routes["createAnonymousAccount"] = [this](const nlohmann::json&) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount account;
    account.fullAccount = false;
    // The number is the size of the list plus one: with two accounts stored, the guest becomes
    // "Guest3" and is tracked as "anon-3".
    account.displayName = "Guest" + std::to_string(accounts.size() + 1);
    account.trackingID = "anon-" + std::to_string(accounts.size() + 1);
    account.session = NewSession();
    account.stats = newAccountStats;
    DealDailyQuests(account);
    GiveStartingItems(account);
    accounts.push_back(account);
    return PlayerData(account);
  };
  routes["getPlayerData"] = [this](const nlohmann::json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string session = request.value("session", "");
    for (WebApiAccount& account : accounts) {
      // A registered account has an empty session until its first login, so an empty one in the
      // request must match nobody.
      if (session.empty() || account.session != session) continue;
      DealDailyQuests(account);
      // Repeated at each load, which adds nothing twice, so an account stored before an item
      // joined the starting set still receives it.
      GiveStartingItems(account);
      return PlayerData(account);
    }
    return nlohmann::json{{"status", "invalidSession"}};
  };
}

// Records the request whichever way it goes, then tries event, page and method in that order. The
// mutex is taken in short blocks only: a std::mutex cannot be locked twice by one thread, and the
// handlers lock it.
void WebApiPeer::Impl::Handle(const httplib::Request& request, httplib::Response& response) {
  WebApiPeerRequest record;
  record.path = request.path;
  record.body = request.body;
  for (const auto& header : request.headers) {
    record.headers.emplace_back(header);
    if (strcasecmp(header.first.c_str(), "Content-Type") == 0) record.contentType = header.second;
    // Leaves out what the transport adds, so the count is of the headers the client set on
    // purpose.
    if (!IsTransportHeader(header.first)) ++record.headerCount;
  }

  // rfind from position 0 can match only at the start, which makes it a prefix test.
  if (request.path.rfind(kCollectPrefix, 0) == 0) {
    // sizeof counts the closing zero, hence the minus one: "/collect/api/abc/" gives the key "abc"
    // once the last slash is dropped.
    std::string key = request.path.substr(sizeof kCollectPrefix - 1);
    if (!key.empty() && key.back() == '/') key.pop_back();
    WebApiPeerEvent event;
    event.key = key;
    // With exceptions off, a body that is not JSON becomes a discarded value, which the
    // is_object() test below turns away.
    event.body = nlohmann::json::parse(request.body, nullptr, false);
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(record);
    // The client posts one JSON object per event; anything else is not one.
    if (request.method != "POST" || !event.body.is_object()) {
      Log(request.path + " refused (not an event)", 400, request.body);
      response.status = 400;
      return;
    }
    // Read as JSON of any type, since no try block surrounds this: an "eventName" of 5 is logged
    // as an empty name and does not throw.
    const nlohmann::json name = event.body.value("eventName", nlohmann::json());
    Log(request.path, 204, name.is_string() ? name.get<std::string>() : "");
    LogEvent(event);
    events.push_back(std::move(event));
    response.status = 204;
    return;
  }

  // Pages answer GET and POST; any other method falls to the 404 below.
  if (auto page = pages.find(request.path);
      page != pages.end() && (request.method == "GET" || request.method == "POST")) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(record);
    }
    page->second(request, response);
    std::lock_guard<std::mutex> lock(mutex);
    // A page may have changed accounts, and it has no save of its own to rely on here.
    SaveAccounts();
    return;
  }

  if (request.path.rfind(apiPath, 0) != 0 || request.method != "POST") {
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(record);
    Log(request.path, 404, request.body);
    response.status = 404;
    return;
  }

  record.method = request.path.substr(apiPath.size());
  WebApiScript script;
  bool scripted = false;
  Handler handler;
  uint64_t releasesSeen = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Taken under the lock that also records the request. A test that sees the request in
    // WaitForRequests() and then calls ReleaseHeld() raises the count past this value, even if
    // Hold() has not been reached yet.
    releasesSeen = releases;
    requests.push_back(record);
    wake.notify_all();
    auto it = scripts.find(record.method);
    if (it != scripts.end()) {
      // The script and the handler are copied out, so another thread may change the maps while
      // this request waits or runs.
      script = it->second;
      scripted = true;
    }
    auto route = routes.find(record.method);
    if (route != routes.end()) handler = route->second;
  }
  if (script.delayMs > 0 && !Pause(script.delayMs)) return;
  if (script.held && !Hold(releasesSeen)) return;

  int status = 200;
  std::string body;
  // A script outranks the route, which lets a scenario make a working method fail.
  if (scripted) {
    status = script.status;
    body = script.body;
  } else if (handler) {
    const nlohmann::json parsed = nlohmann::json::parse(request.body, nullptr, false);
    // The handlers read fields with value(), which needs an object: an array or a bare number
    // stops here with 400.
    if (parsed.is_discarded() || !parsed.is_object()) {
      status = 400;
    } else {
      // A field of the wrong type ({"session": 5}) throws from json::value;
      // the request is refused, the server goes on.
      try {
        body = handler(parsed).dump();
      } catch (const nlohmann::json::exception& error) {
        body = nlohmann::json{{"status", "invalidParameters"}}.dump();
        // The handler's own lock_guard was released as the exception left it, so the mutex can be
        // taken again. The status stays 200; the refusal is in the body.
        std::lock_guard<std::mutex> lock(mutex);
        Log(record.method + " refused (" + error.what() + ")", status, request.body);
      }
    }
  } else {
    status = 404;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The account routes in this file change accounts without saving them; this call after each
    // method does it for them.
    SaveAccounts();
    Log(record.method, status, request.body);
  }
  response.status = status;
  if (!body.empty()) response.set_content(body, "application/json");
}

WebApiPeer::WebApiPeer() : m_impl(std::make_unique<Impl>()) { m_impl->InstallBuiltins(); }

// The listener's handler uses the Impl through a plain pointer, so serving must end before the
// Impl is destroyed.
WebApiPeer::~WebApiPeer() { Stop(); }

bool WebApiPeer::Start(int port, const std::string& address) {
  Stop();
  {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->stopping = false;
  }
  Impl* impl = m_impl.get();
  m_impl->address = address;
  return m_impl->listener.Serve(
      [impl](const httplib::Request& request, httplib::Response& response) {
        impl->Handle(request, response);
      },
      address, port);
}

void WebApiPeer::Stop() {
  if (!m_impl->listener.IsStarted()) return;
  {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // Set under the mutex and before the wake-up, so that a request waiting on `wake` cannot read
    // the old value and then sleep through the notice. The listener is stopped only after that.
    m_impl->stopping = true;
  }
  m_impl->wake.notify_all();
  m_impl->listener.Stop();
}

int WebApiPeer::Port() const { return m_impl->listener.Port(); }

std::string WebApiPeer::BaseURL() const {
  return "http://" + m_impl->address + ":" + std::to_string(m_impl->listener.Port()) +
         m_impl->apiPath;
}

std::string WebApiPeer::CollectEndpoint() const {
  return "http://" + m_impl->address + ":" + std::to_string(m_impl->listener.Port()) +
         "/collect/api";
}

void WebApiPeer::SetCofferPool(const std::vector<std::string>& itemIDs) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->cofferPool = itemIDs;
}

void WebApiPeer::SetStartingItems(const std::vector<std::string>& itemIDs) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->startingItems = itemIDs;
}

// Adds only the items that are missing, so it may be called any number of times. The caller holds
// the mutex, which guards both the starting items and the account.
void WebApiPeer::Impl::GiveStartingItems(WebApiAccount& account) {
  for (const std::string& id : startingItems) {
    if (std::find(account.inventory.begin(), account.inventory.end(), id) ==
        account.inventory.end()) {
      account.inventory.push_back(id);
    }
  }
}

void WebApiPeer::SetDuplicateShards(const std::map<std::string, int64_t>& shards) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->duplicateShards = shards;
}

void WebApiPeer::SetSoloRewards(const std::vector<std::vector<WebApiStageReward>>& missions) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->soloRewards = missions;
}

void WebApiPeer::SetItemPrices(const std::map<std::string, WebApiItemPrice>& prices) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->itemPrices = prices;
}

void WebApiPeer::SetApiPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->apiPath = path;
}

bool WebApiPeer::OpenDatabase(const std::string& path, std::string* error) {
  auto database = std::make_unique<AccountDatabase>();
  std::vector<WebApiAccount> stored;
  // Opened and read before anything here changes, so a failure leaves the present accounts as they
  // were.
  if (!database->Open(path, &stored, error)) return false;
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // The stored accounts come first, so their rows keep their ids.
  std::vector<WebApiAccount> added = std::move(m_impl->accounts);
  m_impl->accounts = std::move(stored);
  for (WebApiAccount& account : added) {
    // A stored account wins over one added earlier with the same email, so a scenario's accounts
    // keep their saved gold and rating on the next run. Accounts without an email are all added.
    if (!account.email.empty() && m_impl->FindEmail(account.email)) continue;
    m_impl->accounts.push_back(std::move(account));
  }
  // Put in place before the save, so that the merged list is what the new database receives.
  m_impl->database = std::move(database);
  m_impl->SaveAccounts();
  return true;
}

void WebApiPeer::AddAccount(const WebApiAccount& account) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->accounts.push_back(account);
  m_impl->SaveAccounts();
}

// Runs `change` on the live account and saves, all under the mutex. `change` must therefore not
// call this object's public methods, which would lock the same mutex again. An unknown or empty
// session changes nothing and gives false.
bool WebApiPeer::UpdateAccount(const std::string& session,
                               const std::function<void(WebApiAccount&)>& change) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  for (WebApiAccount& candidate : m_impl->accounts) {
    if (!session.empty() && candidate.session == session) {
      change(candidate);
      m_impl->SaveAccounts();
      return true;
    }
  }
  return false;
}

std::vector<bool> WebApiPeer::UpdateAccounts(
    const std::vector<std::string>& sessions,
    const std::function<void(size_t, WebApiAccount&)>& change) {
  // One lock covers all the sessions, so no other request sees one player of a duel updated and
  // the other not yet.
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  std::vector<bool> found(sessions.size(), false);
  for (size_t i = 0; i < sessions.size(); ++i) {
    for (WebApiAccount& candidate : m_impl->accounts) {
      if (!sessions[i].empty() && candidate.session == sessions[i]) {
        // The index tells `change` which session it is serving. A session that is not found keeps
        // its false, and the others are still changed.
        change(i, candidate);
        found[i] = true;
        break;
      }
    }
  }
  m_impl->SaveAccounts();
  return found;
}

bool WebApiPeer::FindSession(const std::string& session, WebApiAccount* account) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  for (const WebApiAccount& candidate : m_impl->accounts) {
    if (!session.empty() && candidate.session == session) {
      // The caller gets a copy: changing it does not reach the stored account, which takes
      // UpdateAccount(). Null asks only whether the session exists.
      if (account != nullptr) *account = candidate;
      return true;
    }
  }
  return false;
}

// Replaces a route of the same name, built-in ones included; OnlineServer swaps "getLobbyList" in
// and out this way. A request already under way keeps the handler it copied.
void WebApiPeer::AddRoute(const std::string& method, Handler handler) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->routes[method] = std::move(handler);
}

void WebApiPeer::Script(const std::string& method, const WebApiScript& script) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // Stays in force for each later request to the method until ClearScript() removes it.
  m_impl->scripts[method] = script;
}

void WebApiPeer::ClearScript(const std::string& method) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->scripts.erase(method);
}

void WebApiPeer::SetNewAccountStats(const nlohmann::json& stats) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // Counts only for accounts made from now on, by createAnonymousAccount or by registering without
  // a session; those in the list keep theirs.
  m_impl->newAccountStats = stats;
}

bool WebApiPeer::LoadScenario(const std::string& name) {
  if (name == "default") {
    constexpr int64_t kScenarioRating = 1000;
    WebApiAccount first;
    first.email = "ada@example.org";
    first.password = "first-password";
    first.displayName = "Ada";
    first.trackingID = "track-ada";
    first.gold = 250;
    first.inventory = {"steel_sword"};
    // Returning players: every tutorial reward claimed, and rated above
    // where every account starts, so that a ranked duel moves both ways.
    first.stats["tutorial_claimed_rewards"] = 0x7fffffff;
    first.stats["multiplayer_rating"] = kScenarioRating;
    first.stats["multiplayer_rank"] = 1;
    AddAccount(first);
    WebApiAccount second;
    second.email = "bo@example.org";
    second.password = "second-password";
    second.displayName = "Bo";
    second.trackingID = "track-bo";
    second.stats["tutorial_claimed_rewards"] = 0x7fffffff;
    second.stats["multiplayer_rating"] = kScenarioRating;
    second.stats["multiplayer_rank"] = 1;
    AddAccount(second);
    return true;
  }
  const bool maintenance = name == "maintenance";
  // An unknown name is refused before any script is set.
  if (!maintenance && name != "down") return false;
  static const char* kMethods[] = {
      "login",       "getPlayerData",           "createAnonymousAccount", "createFullAccount",
      "verifyEmail", "resendVerificationEmail", "sendPasswordResetCode",  "usePasswordResetCode"};
  WebApiScript script;
  if (maintenance) {
    script.body = R"({"status":"serverMaintenance"})";
  } else {
    script.status = 500;
  }
  // Only these account methods are scripted; the other routes go on answering in both scenarios.
  for (const char* method : kMethods) Script(method, script);
  return true;
}

void WebApiPeer::SetLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->logPath = path;
}

void WebApiPeer::SetAnalyticsLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->analyticsLogPath = path;
}

std::string WebApiPeer::LastCode(const std::string& email) const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  auto found = m_impl->mailedCodes.find(email);
  return found != m_impl->mailedCodes.end() ? found->second : std::string();
}

void WebApiPeer::Impl::LogEvent(const WebApiPeerEvent& event) {
  if (analyticsLogPath.empty()) return;
  // Opened to append and closed again for each event, so a line is in the file as soon as the
  // event is answered.
  FILE* stream = fopen(analyticsLogPath.c_str(), "a");
  if (!stream) return;
  const time_t now = std::time(nullptr);
  struct tm utc = {};
  gmtime_r(&now, &utc);
  char time[32];
  strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
  const nlohmann::json line = {{"time", time}, {"key", event.key}, {"event", event.body}};
  // An indent of -1 keeps each event on one line. The key comes from the URL and may hold bytes
  // that are not UTF-8; dump() would throw on them, so they are replaced.
  fprintf(stream, "%s\n",
          line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  fclose(stream);
}

void WebApiPeer::ReleaseHeld() {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // A count and not a flag: Handle() passes Hold() the number seen on arrival, so a release is
  // told apart from those made before the request came.
  ++m_impl->releases;
  m_impl->wake.notify_all();
}

bool WebApiPeer::WaitForRequests(const std::string& method, int count, double seconds) const {
  std::unique_lock<std::mutex> lock(m_impl->mutex);
  // The condition is tested before the first wait, so requests recorded earlier count at once,
  // back to the last ClearRecords(). On a timeout the result is that of one last test.
  return m_impl->wake.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
    int seen = 0;
    // Events, pages and unknown paths are recorded without a method name, so they do not count
    // towards an API method.
    for (const WebApiPeerRequest& request : m_impl->requests) seen += request.method == method;
    return seen >= count;
  });
}

std::vector<WebApiPeerRequest> WebApiPeer::Requests() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->requests;
}

std::vector<WebApiPeerEvent> WebApiPeer::Events() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->events;
}

void WebApiPeer::ClearRecords() {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->requests.clear();
  m_impl->events.clear();
}

// The pointer leads into the account list: it holds only while the mutex is held and no account is
// added. The comparison is exact, upper and lower case included, and an empty email finds nobody.
WebApiAccount* WebApiPeer::Impl::FindEmail(const std::string& email) {
  for (WebApiAccount& account : accounts) {
    if (!email.empty() && account.email == email) return &account;
  }
  return nullptr;
}

namespace {
constexpr int64_t kRegistrationGold = 2000;
}  // namespace

void WebApiPeer::Impl::InstallAccountRoutes() {
  using json = nlohmann::json;
  auto status = [](const char* text) { return json{{"status", text}}; };
  routes["createFullAccount"] = [this, status](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string session = request.value("session", "");
    const std::string email = request.value("email", "");
    const std::string password = request.value("password", "");
    const std::string name = request.value("displayName", "");
    WebApiAccount* anonymous = nullptr;
    for (WebApiAccount& account : accounts) {
      // Only a guest can be registered this way; the session of a full account is answered with
      // "invalidSession".
      if (!session.empty() && account.session == session && !account.fullAccount) {
        anonymous = &account;
      }
    }
    // Registering from the welcome screen, with no account yet: a new one.
    if (!anonymous && !session.empty()) return status("invalidSession");
    // All checks come before the first change, so a refused request leaves the guest and the list
    // untouched. The first one that fails decides the answer.
    if (email.find('@') == std::string::npos) return status("invalidEmail");
    if (FindEmail(email)) return status("accountExists");
    if (password.size() < 6) return status("invalidPassword");
    if (name.size() < 3) return status("invalidDisplayName");
    for (const WebApiAccount& account : accounts) {
      if (account.displayName == name) return status("duplicateDisplayName");
    }
    if (!anonymous) {
      WebApiAccount created;
      created.trackingID = "acct-" + std::to_string(accounts.size() + 1);
      created.stats = newAccountStats;
      accounts.push_back(created);
      // Taken after push_back(), which may move the whole list. From here a new account and an
      // upgraded guest are treated alike, and the guest keeps its gold and items.
      anonymous = &accounts.back();
    }
    anonymous->email = email;
    SetPassword(*anonymous, password);
    anonymous->displayName = name;
    anonymous->fullAccount = true;
    anonymous->verified = false;
    anonymous->verifyCode = NewCode();
    // Ends the guest session: the account is next reached through login, which refuses it until
    // the email is verified.
    anonymous->session.clear();
    Mail(email, "verification code", anonymous->verifyCode);
    return status("success");
  };
  routes["verifyEmail"] = [this, status](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = FindEmail(request.value("email", ""));
    // An account stored without a code takes none: it asks for a new mail.
    if (!account || account->verified || account->verifyCode.empty() ||
        request.value("code", "") != account->verifyCode) {
      return status("invalidParameters");
    }
    // The test above refuses a verified account, so sending the code again pays nothing: a guest
    // with 250 gold ends at 2250, not 4250.
    account->verified = true;
    // The gold the client's hint promises for an e-mail account, once: an
    // address is confirmed only after the account is made.
    account->gold += kRegistrationGold;
    return status("success");
  };
  routes["resendVerificationEmail"] = [this, status](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = FindEmail(request.value("email", ""));
    if (!account || account->verified) return status("invalidParameters");
    // The same code again, so that the first mail still counts when it
    // comes late; an account that has none gets one.
    if (account->verifyCode.empty()) account->verifyCode = NewCode();
    Mail(account->email, "verification code", account->verifyCode);
    return status("success");
  };
  routes["sendPasswordResetCode"] = [this, status](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = FindEmail(request.value("email", ""));
    if (!account) return status("invalidParameters");
    // Each request makes a new code, so only the latest mail works, unlike the verification code,
    // which is sent again unchanged.
    account->resetCode = NewCode();
    Mail(account->email, "password reset code", account->resetCode);
    return status("success");
  };
  routes["usePasswordResetCode"] = [this, status](const json& request) {
    std::lock_guard<std::mutex> lock(mutex);
    WebApiAccount* account = FindEmail(request.value("email", ""));
    // Codes are upper case; a player may type them in lower case.
    std::string code = request.value("code", "");
    // toupper() is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char.
    for (char& c : code) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // An account that asked for no reset has an empty code, which must not match an empty one in
    // the request.
    if (!account || account->resetCode.empty() || code != account->resetCode) {
      return status("invalidCode");
    }
    const std::string password = request.value("password", "");
    // Checked before the code is used up, so the player can choose a longer password and send the
    // same code again.
    if (password.size() < 6) return status("invalidPassword");
    SetPassword(*account, password);
    // A code works once; the next reset needs a new mail.
    account->resetCode.clear();
    return status("success");
  };
}
