// A loopback stand-in for the game's web API and the analytics collector.
//
// Listens on 127.0.0.1 and answers POSTs to "/api/corveline/<method>" (the
// method may hold "/") from scripted accounts. Built in: "login",
// "createAnonymousAccount", "getPlayerData" and the account methods
// "createFullAccount", "verifyEmail", "resendVerificationEmail",
// "sendPasswordResetCode" and "usePasswordResetCode" (each mail's code is
// drawn at random, written to the log and kept for LastCode); other methods
// are added as handler routes. Per method a script can force any status, an
// unparsable or empty body, or a delay. POSTs of a JSON object to
// "/collect/api/<key>/" are analytics events, kept with their key and
// written to the analytics log when one is set. Every request is recorded
// (and written to the log file when one is set). Tests start and stop it;
// the destructor stops it too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct WebApiPeerRequest {
  std::string method;       // the web API method, or "" for anything else
  std::string path;         // as requested
  std::string contentType;  // the Content-Type header
  size_t headerCount = 0;   // headers other than those curl always sends
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct WebApiPeerEvent {
  std::string key;  // the environment key of the URL
  nlohmann::json body;
};

// A scripted reply that replaces the method's handler.
struct WebApiScript {
  int status = 200;
  std::string body;  // sent as is: JSON, "" or text that does not parse
  int delayMs = 0;   // before answering
  // The reply waits for the next ReleaseHeld (or Stop) after the request came.
  bool held = false;
};

// The contents of one coffer the account will open: the ids the peer hands
// out. Owned ones come back as "shardedItems" and pay what a duplicate of
// each is worth (SetDuplicateShards).
struct WebApiCoffer {
  std::vector<std::string> items;
};

// What winning a practice stage pays.
struct WebApiStageReward {
  int64_t gold = 0;
  int64_t shards = 0;
};

// What crafting an item costs and salvaging it pays, in shards.
struct WebApiItemPrice {
  int64_t shardCost = 0;
  int64_t shardSell = 0;
};

// One arena ticket offer of "getArenaTickets"; its id is its place in the
// list, from 1. An offer with a store item is sold for real money only.
struct WebApiArenaOffer {
  int64_t goldPrice = 0;
  int64_t goldWinReward = 0;
  int64_t goldLoseReward = 0;
  int64_t cashWinReward = 0;
  int64_t cashLoseReward = 0;
  std::string storeItemID;
};

// An account's ladder rating. One that has not played ranked, or has fallen
// below it, stands at the starting rating: the client shows no less.
constexpr int64_t kWebApiStartingRating = 100;
int64_t WebApiRating(const nlohmann::json& stats);

struct WebApiAccount {
  std::string email;         // "" for an anonymous account
  std::string password;      // as typed; with a database, replaced by its hash at the next save
  std::string passwordHash;  // libsodium's crypto_pwhash_str text, or ""
  std::string displayName;
  std::string trackingID;
  bool fullAccount = true;
  int64_t gold = 0;
  std::vector<std::string> inventory;
  // Statistics besides the gold, as the player data carries them
  // ("common_box", "shards", "tutorial_claimed_rewards", ...).
  nlohmann::json stats = nlohmann::json::object();
  // Merged into the reply's "playerData" ("previousSeason", "matchHistory", ...).
  nlohmann::json extraPlayerData = nlohmann::json::object();
  // What "openBox" hands out, first to last.
  std::vector<WebApiCoffer> coffers;
  // Set by the peer: the account's current session token.
  std::string session;
  // An e-mail account must confirm its address before it can log in.
  bool verified = true;
  std::string verifyCode;  // the code "verifyEmail" takes, set at registration
  std::string resetCode;   // the code "usePasswordResetCode" takes, once sent
  // The arena ticket bought and not yet used or cancelled (offer id, 0 for
  // none) and the gold it cost. The player data shows it as the statistics
  // "arena_ticket_id", "arena_ticket_price", "arena_reward_win" and
  // "arena_reward_lose".
  int64_t arenaTicket = 0;
  int64_t arenaTicketPrice = 0;
};

class WebApiPeer {
 public:
  // Handler of a route: the parsed request body in, the reply out (status 200
  // unless the script of the method says otherwise).
  using Handler = std::function<nlohmann::json(const nlohmann::json& request)>;

  WebApiPeer();
  ~WebApiPeer();
  WebApiPeer(const WebApiPeer&) = delete;
  WebApiPeer& operator=(const WebApiPeer&) = delete;

  // Port 0 picks a free one. `address` is the one to listen on.
  bool Start(int port = 0, const std::string& address = "127.0.0.1");
  void Stop();
  int Port() const;
  // "http://<address>:<port>/api/corveline/" (the API path as set)
  std::string BaseURL() const;
  // "http://<address>:<port>/collect/api"
  std::string CollectEndpoint() const;
  // From now on every peer of the process names the calendar's day (UTC) in
  // its player data and quests, not the fixed day tests expect.
  static void UseCalendarDay();
  // What "openBox" draws from for an account with no contents of its own
  // left: four items of these ids, at random (one drawn twice pays shards).
  void SetCofferPool(const std::vector<std::string>& itemIDs);
  // Items every account owns from the start (the heroes' starting kits): a
  // sign-in or a player data request gives the account those it lacks, so
  // a kit taken off stays in the armory and a reset account gets it back.
  void SetStartingItems(const std::vector<std::string>& itemIDs);
  // What a coffer's duplicate pays, by item id (an id not listed pays
  // nothing). "openBox" names the pay of each in "shardsPerItem", beside
  // "shardedItems", and adds their sum to the account's shards.
  void SetDuplicateShards(const std::map<std::string, int64_t>& shards);
  // What "claimSoloReward" pays, by mission and stage; a stage not listed
  // is refused.
  void SetSoloRewards(const std::vector<std::vector<WebApiStageReward>>& missions);
  // The shard prices "buyItem" and "sellItem" hold the client to, by item id.
  void SetItemPrices(const std::map<std::string, WebApiItemPrice>& prices);
  // Where the methods are served: "/api/corveline/" unless set (before Start).
  // Must start and end with "/".
  void SetApiPath(const std::string& path);
  // Keeps the accounts in this SQLite file from now on: those in it are
  // added, and every change a request makes is written before the reply
  // goes out. False (and `error`) when the file cannot be used; `error` also
  // names rows that were skipped when the call succeeds.
  bool OpenDatabase(const std::string& path, std::string* error);

  void AddAccount(const WebApiAccount& account);
  // The account that holds the session token, as the peer sees it now.
  bool FindSession(const std::string& session, WebApiAccount* account) const;
  // Changes that account as the server would between two requests (gold
  // granted, a message sent, the next coffer's contents); false when no
  // account holds the token.
  bool UpdateAccount(const std::string& session, const std::function<void(WebApiAccount&)>& change);
  // The same for several accounts at once, written in one transaction: the
  // change sees each account with its index in `sessions`. An entry is false
  // when no account holds that token (the others still change).
  std::vector<bool> UpdateAccounts(const std::vector<std::string>& sessions,
                                   const std::function<void(size_t, WebApiAccount&)>& change);
  // The arena ticket offers every peer sells.
  static const std::vector<WebApiArenaOffer>& ArenaOffers();

  // Statistics every account the peer creates starts with (e.g. the tutorial
  // rewards claimed, so a new player is not led into the tutorial).
  void SetNewAccountStats(const nlohmann::json& stats);
  // From now on a sign-in or a player data request deals the account the
  // day's quests: each empty or completed slot takes a quest no slot holds,
  // once per server day. Off unless set, so scripted quests stay as given.
  void SetDealDailyQuests(bool deal);
  void AddRoute(const std::string& method, Handler handler);
  void Script(const std::string& method, const WebApiScript& script);
  void ClearScript(const std::string& method);
  // A named set of accounts and scripts for the standalone program: "default"
  // (two e-mail accounts rated 1000), "maintenance" (every method answers
  // "serverMaintenance"), "down" (every method answers 500). False when unknown.
  bool LoadScenario(const std::string& name);

  // Appends one line per request: method (or path), status, and the body as a
  // JSON string.
  void SetLogFile(const std::string& path);
  // Appends one JSON object per analytics event: {"time": <UTC>, "key": <the
  // URL's key>, "event": <the body as sent>}.
  void SetAnalyticsLogFile(const std::string& path);
  // The code of the last verification or reset mail to the address, "" when
  // none went there.
  std::string LastCode(const std::string& email) const;

  // Lets every held reply go.
  void ReleaseHeld();
  // Waits until `count` requests of the method have come (real time, at most
  // `seconds`): a request the client has sent may not have arrived yet.
  bool WaitForRequests(const std::string& method, int count, double seconds = 60.0) const;
  std::vector<WebApiPeerRequest> Requests() const;
  std::vector<WebApiPeerEvent> Events() const;
  void ClearRecords();

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};
