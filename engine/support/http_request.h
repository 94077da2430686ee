// HTTP and HTTPS requests in the background.
//
// Every request runs its whole transfer (name resolution, TLS handshake, body)
// on a thread of its own through libcurl's easy interface, so the main thread
// never blocks. The body is either collected in memory or handed chunk by
// chunk to a streaming callback on the transfer thread. Once the transfer has
// ended, the next HTTPRequest::Poll on the main thread calls the completion
// callback and deletes the request: callers never see a request after that.
//
// URLs are written to the log (start, completion and failure lines), which
// goes into bug reports. Nothing secret may ever travel in a URL: session
// tokens and credentials belong in the POST body or a header.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/threads.h"

typedef void CURL;
struct curl_slist;

// On success: the HTTP status (any status, 404 and 500 included, counts as a
// completed transfer) and the collected body, which lives only until the
// callback returns. The data is null when the body is empty and not
// nul-terminated, or when a streaming callback took the body (length 0).
// On a transport failure (no connection, time-out, aborted stream, TLS
// failure): status 0, null data and length -1.
using HTTPRequestCompleteCB = void (*)(void* userData, int32_t status, const char* data,
                                       int32_t length);

// Called on the transfer thread for each received chunk. Returning false
// aborts the transfer, which then completes as failed. Whatever it shares with
// the main thread is the callback's own to protect.
using HTTPRequestDataCB = bool (*)(void* userData, const char* chunk, int32_t length);

class HTTPRequest {
 public:
  enum State : int32_t {
    State_Running = 0,
    State_Done = 1,    // the transfer completed (whatever the HTTP status)
    State_Failed = 2,  // the library reported an error
  };

  // libcurl's global initialisation and the module's lists. Called once by the
  // engine's initialisation, on the main thread. Opening libcurl and its global
  // set-up run on a thread of their own; Start, Escape and Shutdown wait for it.
  static void Initialize();

  // The engine's teardown, on the main thread: aborts every transfer that still
  // runs, waits for all transfer threads, deletes the requests without
  // delivering them, then runs libcurl's global clean-up. No transfer thread
  // touches the library during or after that clean-up. Does nothing when the
  // module is not initialised; Initialize may be called again afterwards.
  static void Shutdown();

  // Starts a request and returns at once. `headers` are whole header lines
  // ("Content-Type: application/json"); a non-null `postBody` is sent as a POST
  // (copied up to its terminator), else the request is a GET. A `rangeStart`
  // other than 0 asks for the bytes from that offset on. A `timeoutMs` above 0
  // bounds the whole transfer; without one, a connect time-out and a low-speed
  // limit still end a transfer that a server leaves hanging.
  // A body (collected or streamed) longer than `maxBodyBytes` fails the
  // request: a server cannot grow the client without bound.
  //
  // The returned request stays valid until its completion has run in Poll; the
  // caller may read its content length meanwhile but never deletes it.
  static HTTPRequest* Start(const char* url, void* userData, HTTPRequestCompleteCB completeCB,
                            HTTPRequestDataCB dataCB = nullptr, bool nulTerminate = false,
                            uint32_t rangeStart = 0, const std::vector<std::string>& headers = {},
                            const char* postBody = nullptr, int32_t timeoutMs = 0,
                            int64_t maxBodyBytes = kDefaultMaxBodyBytes);

  // Once a frame on the main thread: delivers every request whose transfer has
  // ended, in active-list order. Callbacks may start new requests; those are
  // delivered in a later Poll.
  static void Poll();

  // The URL-encoded form of `length` bytes of `text`: every byte other than
  // letters, digits and "-", ".", "_", "~" becomes a percent escape.
  static std::string Escape(const char* text, int length);

  // Limits for requests without a time-out of their own: connecting may take
  // `connectTimeoutMs`, and a transfer that moves less than one byte per second
  // for `stallSeconds` seconds fails. Tests shorten them.
  static constexpr int32_t kDefaultConnectTimeoutMs = 30000;
  // The longest body a request takes unless its caller names a limit.
  static constexpr int64_t kDefaultMaxBodyBytes = 8 << 20;
  static constexpr int32_t kDefaultStallSeconds = 60;
  static void SetStallLimits(int32_t connectTimeoutMs, int32_t stallSeconds);
  // How many requests the active and the finished lists hold (main thread).
  static size_t ActiveCount();
  static size_t FinishedCount();

  // A text that this module's log lines show as "<hidden>" wherever it occurs
  // in a URL or an error: for a secret that a service insists on in the URL
  // (an analytics key in the path). Kept for the run; any thread.
  static void HideInLog(const std::string& text);
  // `text` with every hidden text replaced.
  static std::string ForLog(const char* text);

  // The request whose transfer runs on the calling thread, or null. A streaming
  // callback reaches its own request through it, even before Start has
  // returned the pointer to whoever started it.
  static HTTPRequest* Current();

  // The response's content length once the first chunk has arrived; -1 before
  // that and when the server gives none. Readable from any thread.
  int32_t GetContentLength() const { return m_contentLength.load(std::memory_order_acquire); }
  State GetState() const { return static_cast<State>(m_state.load(std::memory_order_acquire)); }

  HTTPRequest(const HTTPRequest&) = delete;
  HTTPRequest& operator=(const HTTPRequest&) = delete;

 private:
  HTTPRequest(const char* url, void* userData, HTTPRequestCompleteCB completeCB,
              HTTPRequestDataCB dataCB, bool nulTerminate, uint32_t rangeStart,
              const std::vector<std::string>& headers, const char* postBody, int32_t timeoutMs,
              int64_t maxBodyBytes);
  ~HTTPRequest();

  static void ThreadMain(void* argument);
  static size_t WriteCallback(char* chunk, size_t size, size_t count, void* argument);
  void Finish();

  CURL* m_curl = nullptr;
  void* m_userData = nullptr;
  HTTPRequestDataCB m_dataCB = nullptr;
  HTTPRequestCompleteCB m_completeCB = nullptr;
  curl_slist* m_headers = nullptr;
  bool m_nulTerminate = false;
  // Written by the transfer thread while callers may read it.
  std::atomic<int32_t> m_contentLength{-1};
  std::vector<char> m_body;
  // The body's limit and what has arrived so far (transfer thread only).
  int64_t m_maxBodyBytes = 0;
  int64_t m_receivedBytes = 0;
  // Written once by the transfer thread, as its last access to the request.
  std::atomic<int32_t> m_state{State_Running};
  char m_errorText[256];
  // Joined when the request is delivered or at shutdown.
  PThreadHandle m_thread = nullptr;
};
