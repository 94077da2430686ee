/*
 * Turns events into JSON text and starts their posts from a worker thread. StartSession sets the
 * ids that RecordEvent needs; RecordEvent builds the body, then calls the sender in place or
 * queues the text through Post. The queue and the stop flag are shared with the worker under
 * m_queueLock. The URL is written only in the constructor, before a worker exists, so the worker
 * reads it without the lock.
 */
#include "client/app/analytics.h"

#include "client/app/web_api.h"
#include "engine/platform/log.h"
#include "engine/platform/system.h"
#include "engine/support/http_request.h"
#include "engine/support/json.h"

Analytics::Analytics(const std::string& collectEndpoint, const std::string& environmentKey)
    : m_endpoint(collectEndpoint) {
  // The key rides in the URL because the collection service wants it there;
  // the HTTP layer's log lines, which go into bug reports, leave it out.
  HTTPRequest::HideInLog(environmentKey);
  // A refused endpoint leaves m_url empty, and RecordEvent then drops events without a log line,
  // even when a sender is set.
  if (!WebApi::IsSafeURL(collectEndpoint)) {
    PLOG_ERROR("Refusing analytics endpoint '%s': plain HTTP is only allowed to this machine.",
               collectEndpoint.c_str());
    return;
  }
  m_url = collectEndpoint + "/" + environmentKey + "/";
}

Analytics::~Analytics() {
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    // Set under the lock, so the worker cannot miss it between testing its condition and going to
    // sleep.
    m_stopping = true;
  }
  m_wake.notify_one();
  if (m_worker != nullptr) PWaitForThread(m_worker);
}

void Analytics::Post(std::string body) {
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.push_back(std::move(body));
    // The first post creates the thread, so an object that never queues anything has none to wait
    // for in the destructor.
    if (m_worker == nullptr) m_worker = PStartThread(&Analytics::WorkerMain, this);
  }
  m_wake.notify_one();
}

void Analytics::WorkerMain(void* argument) {
  Analytics* self = static_cast<Analytics*>(argument);
  std::unique_lock<std::mutex> lock(self->m_queueLock);
  for (;;) {
    self->m_wake.wait(lock, [self] { return self->m_stopping || !self->m_queue.empty(); });
    // Whatever was queued still goes out, also when stopping.
    while (!self->m_queue.empty()) {
      const std::string body = std::move(self->m_queue.front());
      self->m_queue.pop_front();
      // The text is already moved out of the queue, so Post can add more while this request is
      // being started.
      lock.unlock();
      // Fire and forget, but bounded: a collector that never answers must
      // not keep a thread for the rest of the run.
      HTTPRequest::Start(self->m_url.c_str(), nullptr, nullptr, nullptr, false, 0, {}, body.c_str(),
                         kTimeoutMs);
      lock.lock();
    }
    // The lock is held and the queue was just seen empty, so no queued text is left behind.
    if (self->m_stopping) return;
  }
}

void Analytics::StartSession(int32_t accountType, const char* userID, bool newPlayer) {
  EndSession();
  char uuid[128];
  PGenerateUUID(uuid, sizeof uuid);
  // Must precede the events below: RecordEvent refuses an empty session id.
  m_sessionID = uuid;
  m_userID = userID != nullptr ? userID : "";
  if (newPlayer) {
    JsonValue parameters(JsonValue::Type_Object);
    RecordEvent("newPlayer", parameters);
  }
  // With a type such as 7 the session stays open and "newPlayer" may already be out; only
  // "gameStarted" is skipped.
  if (accountType != AccountType_Anonymous && accountType != AccountType_Email) {
    PLOG_ERROR("Invalid account type %d.", accountType);
    return;
  }
  JsonValue parameters(JsonValue::Type_Object);
  parameters.member("accountType")
      .setString(accountType == AccountType_Email ? "EMAIL" : "ANONYMOUS");
  RecordEvent("gameStarted", parameters);
}

void Analytics::RecordEvent(const char* eventName, JsonValue& parameters) {
  if (m_url.empty()) return;
  if (m_sessionID.empty()) {
    PLOG_ERROR("Tried to record event outside of tracking session.");
    return;
  }
  parameters.member("operatingSystem").setString(m_platform.operatingSystem);
  parameters.member("operatingSystemVersion").setString(m_platform.operatingSystemVersion);
  parameters.member("platform").setString(m_platform.platform);
  parameters.member("distributionChannel").setString(m_platform.distributionChannel);
  parameters.member("clientVersion").setString(m_platform.clientVersion);
  parameters.member("dataVersion").setString(m_platform.dataVersion);

  JsonValue body(JsonValue::Type_Object);
  body.member("eventName").setString(eventName != nullptr ? eventName : "");
  body.member("sessionID").setString(m_sessionID);
  body.member("userID").setString(m_userID);
  body.member("eventParams") = parameters;
  std::string text = body.toString();
  if (m_sender) {
    m_sender(m_url, text);
    return;
  }
  Post(std::move(text));
}

void Analytics::EndSession() {
  m_sessionID.clear();
  m_userID.clear();
}
