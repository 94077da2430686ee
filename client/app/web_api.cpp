#include "client/app/web_api.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/platform/log.h"
#include "engine/support/http_request.h"
#include "engine/support/json.h"

// The settings, read by every request and changed by the redirect.
struct WebApi::Registry {
  mutable std::mutex lock;
  WebApi::Settings settings;
};

namespace {

// Every request in flight, of every WebApi, by handle; the HTTP layer's user
// pointer is the handle itself. A cancelled request keeps its entry (for the
// log line of its end) without owner or reply. The table is a global so that
// requests the HTTP layer drops undelivered at shutdown leave nothing behind
// that nobody can reach.
struct PendingRequest {
  const WebApi* owner;
  std::string method;
  WebApi::Reply reply;
};
std::mutex g_pendingLock;
std::map<WebApiHandle, PendingRequest> g_pending;
WebApiHandle g_nextHandle = 1;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsSensitiveKey(const std::string& key) {
  const std::string lower = Lower(key);
  return lower.find("session") != std::string::npos || lower.find("token") != std::string::npos ||
         lower.find("password") != std::string::npos;
}

bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 in dotted form.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return dots == 3;
}

void CompleteRequest(void* userData, int32_t status, const char* data, int32_t length) {
  const WebApiHandle handle = static_cast<WebApiHandle>(reinterpret_cast<uintptr_t>(userData));
  PendingRequest request{nullptr, std::string(), nullptr};
  {
    std::lock_guard<std::mutex> lock(g_pendingLock);
    auto it = g_pending.find(handle);
    if (it == g_pending.end()) return;
    request = std::move(it->second);
    g_pending.erase(it);
  }
  const bool live = request.owner != nullptr && request.reply != nullptr;
  WebApi::Reply& reply = request.reply;

  Json value;
  const char* method = request.method.c_str();
  if (status != 200 || data == nullptr || length < 1) {
    PLOG_ERROR("Lobby request for method %s failed: status code %d, data length %d, data %p.",
               method, status, length, static_cast<const void*>(data));
  } else if (!value.parse(data, length)) {
    // The body may hold a session token or echo a password: the log, which
    // goes into bug reports, gets its size and a masked beginning only.
    PLOG_ERROR("Cannot parse lobby request reply for method %s: status %d, length %d, begins '%s'.",
               method, status, length, WebApi::RedactedPrefix(data, length).c_str());
    value = Json();
  }
  if (live) reply(value);
}

}  // namespace

WebApi::WebApi(Settings settings) : m_registry(std::make_shared<Registry>()) {
  std::string url = std::move(settings.baseURL);
  settings.baseURL.clear();
  m_registry->settings = std::move(settings);
  if (!url.empty()) SetBaseURL(url);
}

WebApi::~WebApi() {
  std::vector<Reply> dropped;
  std::lock_guard<std::mutex> lock(g_pendingLock);
  for (auto& [handle, request] : g_pending) {
    if (request.owner != this) continue;
    request.owner = nullptr;
    dropped.push_back(std::move(request.reply));
    request.reply = nullptr;
  }
}

WebApiHandle WebApi::Request(const char* method, const JsonValue& body, Reply reply) {
  const std::string name = method != nullptr ? method : "";
  std::string url;
  int32_t timeoutMs;
  int64_t maxReplyBytes;
  {
    std::lock_guard<std::mutex> lock(m_registry->lock);
    Settings& settings = m_registry->settings;
    if (settings.allowTestAccountRedirect && name == "login" && !settings.devBaseURL.empty() &&
        settings.baseURL != settings.devBaseURL) {
      const std::string email = body.get("email").stringValue();
      const bool testAccount =
          !email.empty() && std::find(settings.testAccounts.begin(), settings.testAccounts.end(),
                                      email) != settings.testAccounts.end();
      if (testAccount) {
        if (IsSafeURL(settings.devBaseURL)) {
          settings.baseURL = settings.devBaseURL;
          PLog("Vendor test account detected, forcing lobby URL to dev (%s).",
               settings.baseURL.c_str());
        } else {
          PLOG_ERROR(
              "Vendor test account detected, but the dev lobby URL '%s' is plain HTTP "
              "to another machine; staying on '%s'.",
              settings.devBaseURL.c_str(), settings.baseURL.c_str());
        }
      }
    }
    url = settings.baseURL + name;
    timeoutMs = settings.timeoutMs;
    maxReplyBytes = settings.maxReplyBytes;
  }
  WebApiHandle handle;
  {
    std::lock_guard<std::mutex> lock(g_pendingLock);
    handle = g_nextHandle++;
    g_pending.emplace(handle, PendingRequest{this, name, std::move(reply)});
  }
  const std::string text = body.toString();
  static const std::vector<std::string> kHeaders = {"Content-Type: application/json"};
  HTTPRequest::Start(url.c_str(), reinterpret_cast<void*>(static_cast<uintptr_t>(handle)),
                     &CompleteRequest, nullptr, false, 0, kHeaders, text.c_str(), timeoutMs,
                     maxReplyBytes);
  return handle;
}

void WebApi::Cancel(WebApiHandle handle) {
  Reply dropped;
  std::lock_guard<std::mutex> lock(g_pendingLock);
  auto it = g_pending.find(handle);
  if (it == g_pending.end() || it->second.owner != this) return;
  it->second.owner = nullptr;
  dropped = std::move(it->second.reply);
  it->second.reply = nullptr;
  // `dropped` dies after the lock is released (declared first): whatever
  // it owns may itself start or cancel requests in its destructor.
}

size_t WebApi::PendingCount() const {
  std::lock_guard<std::mutex> lock(g_pendingLock);
  size_t count = 0;
  for (const auto& entry : g_pending) count += entry.second.owner == this ? 1 : 0;
  return count;
}

bool WebApi::IsPending(WebApiHandle handle) const {
  std::lock_guard<std::mutex> lock(g_pendingLock);
  auto it = g_pending.find(handle);
  return it != g_pending.end() && it->second.owner == this;
}

bool WebApi::SetBaseURL(const std::string& url) {
  std::string value = url;
  if (!value.empty() && value.back() != '/') value += '/';
  if (!IsSafeURL(value)) {
    PLOG_ERROR("Refusing web API URL '%s': plain HTTP is only allowed to this machine.",
               value.c_str());
    return false;
  }
  std::lock_guard<std::mutex> lock(m_registry->lock);
  m_registry->settings.baseURL = std::move(value);
  return true;
}

std::string WebApi::BaseURL() const {
  std::lock_guard<std::mutex> lock(m_registry->lock);
  return m_registry->settings.baseURL;
}

void WebApi::SetTimeoutMs(int32_t timeoutMs) {
  std::lock_guard<std::mutex> lock(m_registry->lock);
  m_registry->settings.timeoutMs = timeoutMs;
}

bool WebApi::IsSafeURL(const std::string& url) {
  const std::string lower = Lower(url);
  if (lower.rfind("https://", 0) == 0) return lower.size() > 8;
  if (lower.rfind("http://", 0) != 0) return false;
  std::string authority = lower.substr(7, lower.find_first_of("/?#", 7) - 7);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  std::string host = authority;
  if (!host.empty() && host[0] == '[') {
    const size_t close = host.find(']');
    if (close == std::string::npos) return false;
    host.erase(close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return IsLoopbackHost(host);
}

std::string WebApi::RedactedPrefix(const char* data, int32_t length, size_t limit) {
  std::string out;
  if (data == nullptr || length <= 0) return out;
  const std::string_view text(data, static_cast<size_t>(length));
  // The body did not parse, so its quotes cannot be trusted to pair up: a
  // sensitive word followed (past an optional quote) by ':' or '=' counts as
  // a key wherever it stands. Masking a word inside some text costs nothing;
  // missing a key would put a token into bug reports. Masking runs before the
  // cut, so a value that runs past the prefix is masked too.
  size_t i = 0;
  while (i < text.size() && out.size() < limit) {
    if (!IsWordChar(text[i])) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && IsWordChar(text[end])) ++end;
    const std::string word(text.substr(i, end - i));
    out += word;
    i = end;
    if (!IsSensitiveKey(word)) continue;
    size_t j = i;
    if (j < text.size() && text[j] == '"') ++j;
    while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    if (j >= text.size() || (text[j] != ':' && text[j] != '=')) continue;
    ++j;
    while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    out.append(text.substr(i, j - i));
    if (j < text.size() && text[j] == '"') {
      size_t close = j + 1;
      while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
      out += "\"***";
      if (close < text.size()) out += '"';
      i = std::min(close + 1, text.size());
    } else {
      size_t stop = j;
      while (stop < text.size() &&
             std::string_view(",}]&; \t\r\n\"").find(text[stop]) == std::string_view::npos) {
        ++stop;
      }
      out += "***";
      i = stop;
    }
  }
  if (out.size() > limit) out.resize(limit);
  for (char& ch : out) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u >= 0x7f) ch = '?';
  }
  return out;
}

WebApiHandle WebApiRequestGroup::Request(const char* method, const JsonValue& body,
                                         WebApi::Reply reply) {
  PCHECK(m_api != nullptr);
  const WebApiHandle handle = m_api->Request(method, body, std::move(reply));
  Add(handle);
  return handle;
}

void WebApiRequestGroup::Add(WebApiHandle handle) {
  if (handle == 0) return;
  // Forget delivered requests now and then so a long-lived owner stays small.
  if (m_api != nullptr && m_handles.size() >= 32) {
    std::erase_if(m_handles, [this](WebApiHandle h) { return !m_api->IsPending(h); });
  }
  m_handles.push_back(handle);
}

void WebApiRequestGroup::CancelAll() {
  if (m_api != nullptr) {
    for (WebApiHandle handle : m_handles) m_api->Cancel(handle);
  }
  m_handles.clear();
}
