// Requests to the game's web API.
//
// Every request posts a JSON body to the API's base URL followed directly by
// the method name ("login", "steam/startTransaction") and hands the parsed
// reply to a callback on the main thread, during HTTPRequest::Poll.
//
// Reply convention: the callback runs exactly once per request that was not
// cancelled, with the reply object after success, or with a null value after
// any failure (no connection, time-out, a status other than 200, an empty or
// unparsable body). A null reply reads "status" as "", which every caller
// takes for a failed connection; "success" means the request was carried out.
//
// The object a callback is bound to may die while its request is in flight (a
// menu replaced by a duel screen): the owner cancels its handles first, most
// simply by keeping them in a WebApiRequestGroup member. A cancelled request
// still runs to its end, but its callback is released at once and never runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class JsonValue;

// Identifies one request in flight; 0 is no request.
using WebApiHandle = uint64_t;

class WebApi {
 public:
  // The reply; may modify it (callers often move parts out).
  using Reply = std::function<void(JsonValue& reply)>;

  static constexpr int32_t kTimeoutMs = 60000;
  // Larger than any reply the web API sends (a full inventory is far below).
  static constexpr int64_t kMaxReplyBytes = 4 << 20;

  struct Settings {
    std::string baseURL;  // must end with "/"
    // Development server and the vendor test account addresses: a "login" of
    // one of those addresses moves every later request of the run there. Only
    // development builds redirect.
    std::string devBaseURL;
    std::vector<std::string> testAccounts;
    bool allowTestAccountRedirect = false;
    int32_t timeoutMs = kTimeoutMs;
    // The longest reply taken; a longer one fails like a lost connection.
    int64_t maxReplyBytes = kMaxReplyBytes;
  };

  explicit WebApi(Settings settings);
  // Releases the callbacks of requests still in flight; they are never called.
  ~WebApi();
  WebApi(const WebApi&) = delete;
  WebApi& operator=(const WebApi&) = delete;

  // Posts the body's JSON text to base URL + method with the one header
  // "Content-Type: application/json" and returns at once. An empty reply is
  // allowed (fire and forget). Callable from the main thread and the menu's
  // loading thread; the reply always runs on the main thread.
  WebApiHandle Request(const char* method, const JsonValue& body, Reply reply);

  // Drops the callback of a request in flight (whatever it holds is released
  // now); its reply is never delivered. Unknown or finished handles are
  // ignored. Main thread.
  void Cancel(WebApiHandle handle);

  // Requests started and not yet delivered or cancelled.
  size_t PendingCount() const;
  bool IsPending(WebApiHandle handle) const;

  // Replaces the base URL ("/" appended when missing). A plain-HTTP URL is
  // refused unless its host is the loopback interface: requests would carry
  // passwords and session tokens in clear. False (with an error line) when
  // refused; the previous URL stays.
  bool SetBaseURL(const std::string& url);
  std::string BaseURL() const;

  // For tests: a shorter time-out than the minute of the real client.
  void SetTimeoutMs(int32_t timeoutMs);

  // https, or http to 127.0.0.0/8, "localhost" or [::1].
  static bool IsSafeURL(const std::string& url);

  // What the failure line shows of a reply that did not parse: at most
  // `limit` bytes, with the values of keys that name a session, token or
  // password masked and unprintable bytes replaced by '?'.
  static std::string RedactedPrefix(const char* data, int32_t length, size_t limit = 64);

  struct Registry;

 private:
  std::shared_ptr<Registry> m_registry;
};

// The requests of one owner (a screen): cancelled together when the group is
// destroyed, so no reply reaches a deleted owner. Main thread.
class WebApiRequestGroup {
 public:
  explicit WebApiRequestGroup(WebApi* api = nullptr) : m_api(api) {}
  ~WebApiRequestGroup() { CancelAll(); }
  WebApiRequestGroup(const WebApiRequestGroup&) = delete;
  WebApiRequestGroup& operator=(const WebApiRequestGroup&) = delete;

  void SetApi(WebApi* api) { m_api = api; }
  // Starts a request as WebApi::Request does and remembers its handle.
  WebApiHandle Request(const char* method, const JsonValue& body, WebApi::Reply reply);
  // Remembers a handle started elsewhere.
  void Add(WebApiHandle handle);
  void CancelAll();

 private:
  WebApi* m_api;
  std::vector<WebApiHandle> m_handles;
};
