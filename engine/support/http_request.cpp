#include "engine/support/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/support/curl_library.h"

namespace {

// Requests whose transfer may still run, in start order as changed by the
// swap removal in Poll. Taken on the main thread only; transfer threads never
// touch the lists.
std::vector<HTTPRequest*> g_activeRequests;
std::vector<HTTPRequest*> g_finishedRequests;
PCriticalSection g_activeLock;
bool g_initialized = false;

// Set by Shutdown; every transfer's progress callback reads it and aborts.
std::atomic<bool> g_abortTransfers{false};

std::atomic<int32_t> g_connectTimeoutMs{HTTPRequest::kDefaultConnectTimeoutMs};
std::atomic<int32_t> g_stallSeconds{HTTPRequest::kDefaultStallSeconds};

// Kept for Escape, which needs a handle but no transfer.
CURL* g_escapeHandle = nullptr;

thread_local HTTPRequest* t_currentRequest = nullptr;

std::mutex g_hiddenLock;
std::vector<std::string> g_hiddenTexts;
// Opening libcurl and its global set-up run on a thread of their own, started
// by Initialize, so that they do not hold up the first frame. Whatever calls
// into libcurl first waits for that thread.
struct CurlStart {
  // A program that ends without Shutdown still lets the start finish.
  ~CurlStart() {
    if (thread.joinable()) thread.join();
  }
  std::mutex mutex;
  std::thread thread;
};
CurlStart g_curlStart;

void WaitForCurl() {
  std::lock_guard<std::mutex> lock(g_curlStart.mutex);
  if (g_curlStart.thread.joinable()) g_curlStart.thread.join();
}

// libcurl calls this often while data moves and about once a second while a
// transfer waits, so a stalled transfer still notices the shutdown.
int AbortProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return g_abortTransfers.load(std::memory_order_acquire) ? 1 : 0;
}

}  // namespace

size_t HTTPRequest::ActiveCount() { return g_activeRequests.size(); }
size_t HTTPRequest::FinishedCount() { return g_finishedRequests.size(); }

void HTTPRequest::Initialize() {
  if (g_initialized) return;
  {
    std::lock_guard<std::mutex> lock(g_curlStart.mutex);
    g_curlStart.thread = std::thread([] {
      if (LoadCurlLibrary()) curl_global_init(CURL_GLOBAL_ALL);
    });
  }
  PInitCriticalSection(&g_activeLock);
  g_activeRequests.reserve(10);
  g_finishedRequests.reserve(10);
  g_abortTransfers.store(false, std::memory_order_release);
  g_initialized = true;
}

void HTTPRequest::Shutdown() {
  if (!g_initialized) return;
  WaitForCurl();
  // Running transfers are never delivered: stop them, wait for their threads
  // (the destructor joins) and drop them, before the library goes away.
  g_abortTransfers.store(true, std::memory_order_release);
  std::vector<HTTPRequest*> requests;
  {
    PScopedLock lock(&g_activeLock);
    requests.swap(g_activeRequests);
  }
  for (HTTPRequest* request : requests) delete request;
  for (HTTPRequest* request : g_finishedRequests) delete request;
  g_finishedRequests.clear();
  if (g_escapeHandle != nullptr) {
    curl_easy_cleanup(g_escapeHandle);
    g_escapeHandle = nullptr;
  }
  PDeleteCriticalSection(&g_activeLock);
  curl_global_cleanup();
  g_abortTransfers.store(false, std::memory_order_release);
  g_initialized = false;
}

void HTTPRequest::SetStallLimits(int32_t connectTimeoutMs, int32_t stallSeconds) {
  g_connectTimeoutMs.store(connectTimeoutMs, std::memory_order_relaxed);
  g_stallSeconds.store(stallSeconds, std::memory_order_relaxed);
}

HTTPRequest* HTTPRequest::Current() { return t_currentRequest; }

void HTTPRequest::HideInLog(const std::string& text) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(g_hiddenLock);
  for (const std::string& hidden : g_hiddenTexts) {
    if (hidden == text) return;
  }
  g_hiddenTexts.push_back(text);
}

std::string HTTPRequest::ForLog(const char* text) {
  std::string result = text != nullptr ? text : "";
  std::lock_guard<std::mutex> lock(g_hiddenLock);
  for (const std::string& hidden : g_hiddenTexts) {
    size_t at = 0;
    while ((at = result.find(hidden, at)) != std::string::npos) {
      result.replace(at, hidden.size(), "<hidden>");
      at += 8;
    }
  }
  return result;
}

HTTPRequest* HTTPRequest::Start(const char* url, void* userData, HTTPRequestCompleteCB completeCB,
                                HTTPRequestDataCB dataCB, bool nulTerminate, uint32_t rangeStart,
                                const std::vector<std::string>& headers, const char* postBody,
                                int32_t timeoutMs, int64_t maxBodyBytes) {
  PCHECK(g_initialized);
  WaitForCurl();
  // The URL goes into the log, and the log into bug reports: callers keep
  // tokens and passwords in the body or the headers, never in the URL.
  PLog("Starting HTTP request for '%s'.", ForLog(url).c_str());
  PScopedLock lock(&g_activeLock);
  auto* request = new HTTPRequest(url, userData, completeCB, dataCB, nulTerminate, rangeStart,
                                  headers, postBody, timeoutMs, maxBodyBytes);
  g_activeRequests.push_back(request);
  return request;
}

HTTPRequest::HTTPRequest(const char* url, void* userData, HTTPRequestCompleteCB completeCB,
                         HTTPRequestDataCB dataCB, bool nulTerminate, uint32_t rangeStart,
                         const std::vector<std::string>& headers, const char* postBody,
                         int32_t timeoutMs, int64_t maxBodyBytes) {
  m_curl = curl_easy_init();
  PCHECK(m_curl);

  // Every scheme but the IE-only digest flavour; certificate and host checks
  // keep libcurl's defaults (on).
  curl_easy_setopt(m_curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY & ~CURLAUTH_DIGEST_IE);
  curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(m_curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
  curl_easy_setopt(m_curl, CURLOPT_USERAGENT, "Pellux");
  curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &HTTPRequest::WriteCallback);
  curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errorText);
  // This module speaks HTTP only, whatever scheme a configured URL names.
  curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &AbortProgress);

  if (timeoutMs > 0) {
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  } else {
    // Without a time-out a silent server would keep this thread forever; long
    // downloads may still take as long as they need while data keeps coming.
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(g_connectTimeoutMs.load(std::memory_order_relaxed)));
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(g_stallSeconds.load(std::memory_order_relaxed)));
  }

  if (postBody != nullptr) {
    curl_easy_setopt(m_curl, CURLOPT_COPYPOSTFIELDS, postBody);
  } else {
    curl_easy_setopt(m_curl, CURLOPT_HTTPGET, 1L);
  }

  if (!headers.empty()) {
    for (const std::string& line : headers) {
      m_headers = curl_slist_append(m_headers, line.c_str());
    }
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
  }

  m_errorText[0] = '\0';
  if (rangeStart != 0) {
    char range[64];
    FormatText(range, sizeof(range), "%u-", rangeStart);
    curl_easy_setopt(m_curl, CURLOPT_RANGE, range);  // libcurl copies the text
  }

  m_userData = userData;
  m_completeCB = completeCB;
  m_dataCB = dataCB;
  m_nulTerminate = nulTerminate;
  if (dataCB == nullptr) m_body.reserve(1024);
  // Lengths travel as i32, so no body grows past that whatever the caller asks.
  m_maxBodyBytes = std::clamp<int64_t>(maxBodyBytes, 0, INT32_MAX - 1);
  // A server that announces more fails before sending any of it.
  curl_easy_setopt(m_curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxBodyBytes));

  curl_easy_setopt(m_curl, CURLOPT_URL, url);
  m_state.store(State_Running, std::memory_order_relaxed);
  m_thread = PStartThread(&HTTPRequest::ThreadMain, this);
}

HTTPRequest::~HTTPRequest() {
  // The thread has stored its state (or been aborted) and only has to return.
  PWaitForThread(m_thread);
  curl_easy_cleanup(m_curl);
  curl_slist_free_all(m_headers);
}

void HTTPRequest::ThreadMain(void* argument) {
  auto* request = static_cast<HTTPRequest*>(argument);
  t_currentRequest = request;
  CURLcode result = curl_easy_perform(request->m_curl);
  t_currentRequest = nullptr;
  if (result != CURLE_OK && request->m_errorText[0] == '\0') {
    CopyText(request->m_errorText, sizeof(request->m_errorText), curl_easy_strerror(result));
  }
  // The main thread may deliver and delete the request as soon as it sees
  // this store, so nothing after it touches the request.
  request->m_state.store(result == CURLE_OK ? State_Done : State_Failed, std::memory_order_release);
}

size_t HTTPRequest::WriteCallback(char* chunk, size_t size, size_t count, void* argument) {
  auto* request = static_cast<HTTPRequest*>(argument);
  size_t n = size * count;
  if (request->m_contentLength.load(std::memory_order_relaxed) == -1) {
    curl_off_t length = -1;
    // A length that does not fit stays unknown rather than wrapping.
    if (curl_easy_getinfo(request->m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
            CURLE_OK &&
        length >= 0 && length <= INT32_MAX) {
      request->m_contentLength.store(static_cast<int32_t>(length), std::memory_order_release);
    }
  }
  if (n == 0) return 0;
  if (static_cast<int64_t>(n) > request->m_maxBodyBytes - request->m_receivedBytes) {
    FormatText(request->m_errorText, sizeof(request->m_errorText),
               "the reply is longer than its limit of %lld bytes",
               static_cast<long long>(request->m_maxBodyBytes));
    return 0;
  }
  request->m_receivedBytes += static_cast<int64_t>(n);
  if (request->m_dataCB != nullptr) {
    // A short write makes libcurl abort the transfer with an error.
    if (!request->m_dataCB(request->m_userData, chunk, static_cast<int32_t>(n))) return 0;
    return n;
  }
  request->m_body.insert(request->m_body.end(), chunk, chunk + n);
  return n;
}

void HTTPRequest::Poll() {
  if (!g_initialized) return;  // frames may run before the engine's initialisation
  {
    PScopedLock lock(&g_activeLock);
    size_t i = 0;
    while (i < g_activeRequests.size()) {
      HTTPRequest* request = g_activeRequests[i];
      if (request->m_state.load(std::memory_order_acquire) == State_Running) {
        ++i;
        continue;
      }
      g_finishedRequests.push_back(request);
      g_activeRequests[i] = g_activeRequests.back();
      g_activeRequests.pop_back();
    }
  }
  // Outside the lock: completion callbacks may start requests, which join the
  // active list and wait for a later Poll.
  for (HTTPRequest* request : g_finishedRequests) {
    request->Finish();
    delete request;
  }
  g_finishedRequests.clear();
}

void HTTPRequest::Finish() {
  PCHECK(m_state != State_Running);
  const char* url = nullptr;
  double seconds = 0.0;
  long status = 0;
  curl_easy_getinfo(m_curl, CURLINFO_EFFECTIVE_URL, &url);
  curl_easy_getinfo(m_curl, CURLINFO_TOTAL_TIME, &seconds);
  curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
  if (url == nullptr) url = "";

  if (m_state.load(std::memory_order_acquire) == State_Failed) {
    PLOG_ERROR("Request for '%s' failed, reason: %s.", ForLog(url).c_str(),
               ForLog(m_errorText).c_str());
    if (m_completeCB != nullptr) m_completeCB(m_userData, 0, nullptr, -1);
    return;
  }

  PLog("HTTP request for '%s', completed, response code %d, elapsed time %.2f ms.",
       ForLog(url).c_str(), static_cast<int>(status), seconds * 1000.0);
  if (m_completeCB == nullptr) return;
  const char* data = nullptr;
  int32_t length = 0;
  if (m_dataCB == nullptr) {
    length = static_cast<int32_t>(m_body.size());
    if (m_nulTerminate) m_body.push_back('\0');
    if (!m_body.empty()) data = m_body.data();
  }
  m_completeCB(m_userData, static_cast<int32_t>(status), data, length);
}

std::string HTTPRequest::Escape(const char* text, int length) {
  WaitForCurl();
  if (g_escapeHandle == nullptr) {
    CURL* curlInst = curl_easy_init();
    PCHECK(curlInst);
    g_escapeHandle = curlInst;
  }
  // libcurl reads a length of 0 as "up to the terminator".
  if (text == nullptr || length <= 0) return std::string();
  char* escaped = curl_easy_escape(g_escapeHandle, text, length);
  if (escaped == nullptr) {
    PLOG_ERROR("Cannot escape a text of %d bytes.", length);
    return std::string();
  }
  std::string result(escaped);
  curl_free(escaped);
  return result;
}
