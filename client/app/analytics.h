// Analytics events.
//
// One tracking session per signed-in account; every event goes out as its own
// POST of a JSON body to the collect URL, which ends with the environment key.
// Nothing is batched, stored or retried and the replies are not read. The
// environment key never reaches the log: the HTTP layer is told to hide it.
//
// Starting an HTTP request costs a thread and a libcurl handle; a worker of
// this object starts the posts, in order, so that recording an event costs the
// main thread only the JSON text. The object must die before the HTTP layer
// shuts down (the application owns it); its destructor starts what is queued.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "engine/platform/threads.h"

class JsonValue;

// The six values sent with every event, filled once at start-up.
struct AnalyticsPlatform {
  std::string operatingSystem;         // "WINDOWS"
  std::string operatingSystemVersion;  // PGetOSName
  std::string platform;                // "DESKTOP"
  std::string distributionChannel;     // "STEAM" or "WEBSITE"
  std::string clientVersion;           // "major.minor.patch"
  std::string dataVersion;             // version of "game.pak", decimal
};

class Analytics {
 public:
  enum AccountType : int32_t {
    AccountType_Anonymous = 0,
    AccountType_Email = 1,
  };

  static constexpr int32_t kTimeoutMs = 30000;

  // The collect endpoint ("https://host/collect/api", no trailing "/") and
  // the 32-digit environment key. The events go to endpoint + "/" + key + "/".
  Analytics(const std::string& collectEndpoint, const std::string& environmentKey);
  ~Analytics();
  Analytics(const Analytics&) = delete;
  Analytics& operator=(const Analytics&) = delete;

  void SetPlatform(const AnalyticsPlatform& platform) { m_platform = platform; }

  // Where the posts go: by default the worker's HTTPRequest::Start with the
  // time-out. A test puts a recorder here, called at once on the caller's
  // thread, to see the order in which events leave.
  using Sender = std::function<void(const std::string& url, const std::string& body)>;
  void SetSender(Sender sender) { m_sender = std::move(sender); }

  // Ends a running session, starts one with a fresh UUID, sends "newPlayer"
  // for a new player, then "gameStarted" with the account type.
  void StartSession(int32_t accountType, const char* userID, bool newPlayer);
  // Sends one event. The common parameters are set in `parameters`, which the
  // caller may reuse. Outside a session only an error line is written.
  void RecordEvent(const char* eventName, JsonValue& parameters);
  // Clears the session and user ids.
  void EndSession();
  // Purchase attribution: nothing on this platform.
  void RecordPurchase(double revenue, const char* contentType, const char* contentID,
                      const char* currency) {}

  const std::string& SessionID() const { return m_sessionID; }
  const std::string& UserID() const { return m_userID; }
  // The collect endpoint without the key, for the environment block.
  const std::string& LoggableURL() const { return m_endpoint; }
  // Empty when the endpoint was refused (plain HTTP to another host).
  const std::string& URL() const { return m_url; }

 private:
  std::string m_endpoint;
  std::string m_url;
  std::string m_sessionID;
  std::string m_userID;
  AnalyticsPlatform m_platform;
  Sender m_sender;

  void Post(std::string body);
  static void WorkerMain(void* self);
  PThreadHandle m_worker = nullptr;
  std::mutex m_queueLock;
  std::condition_variable m_wake;
  std::deque<std::string> m_queue;
  bool m_stopping = false;
};
