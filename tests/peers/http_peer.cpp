/*
 * Answers HTTP requests on loopback with replies set up beforehand, including slow, broken and
 * never-ending ones. The Serve methods store a Route under its path; for each request Handle
 * records what came, copies the route under the mutex and sets up the response after releasing it.
 * Streamed bodies are produced by callbacks that run after Handle returns, so they share ownership
 * of the body. Slow callbacks wait on a condition variable, which lets Stop end them early. Routes
 * and recorded requests survive a Stop and a new Start.
 */
#include "tests/peers/http_peer.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "tools/local_server/http_listener.h"

namespace {

// Chunked, UntilClose and Endless announce no body length. Drip, CutOff and Stall announce the
// full length and then deliver it slowly or only in part.
enum class RouteKind { File, Reply, Chunked, UntilClose, Drip, CutOff, Stall, Endless };

struct Route {
  RouteKind kind = RouteKind::Reply;
  std::string body;
  int status = 200;
  std::string contentType = "application/octet-stream";
  size_t amount = 0;  // chunk size, drip interval in ms, or bytes sent before a cut or stall
  // Read for File routes only; the other kinds ignore a Range in any case.
  bool honourRange = true;
};

}  // namespace

// Names compare without regard to case and the first match wins. An absent header and an empty one
// both give an empty string; HasHeader tells them apart.
std::string HttpPeerRequest::Header(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return header.second;
  }
  return std::string();
}

bool HttpPeerRequest::HasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

struct HttpPeer::Impl {
  HttpListener listener;

  mutable std::mutex mutex;
  std::condition_variable wake;  // ends the waits of slow responses at Stop
  bool stopping = false;
  std::map<std::string, Route> routes;
  std::vector<HttpPeerRequest> received;

  // Replaces an earlier route for the same path. A response already under way keeps the copy it
  // took.
  void AddRoute(const std::string& path, Route route) {
    std::lock_guard<std::mutex> lock(mutex);
    routes[path] = std::move(route);
  }

  // Waits `ms` milliseconds; false when the peer is stopping.
  bool Pause(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    // wait_for returns the value of `stopping`, so a wait begun after Stop ends at once, and a
    // spurious wake-up does not shorten the pause.
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  void Handle(const httplib::Request& request, httplib::Response& response);
};

void HttpPeer::Impl::Handle(const httplib::Request& request, httplib::Response& response) {
  Route route;
  bool found = false;
  {
    // The request is recorded before the route is looked up, so requests that end in a 404 also
    // show up in Received.
    std::lock_guard<std::mutex> lock(mutex);
    HttpPeerRequest record;
    record.method = request.method;
    record.path = request.path;
    record.target = request.target;
    for (const auto& header : request.headers) record.headers.emplace_back(header);
    record.body = request.body;
    received.push_back(std::move(record));
    // The path carries no query string, so one route answers every query on it; the recorded
    // target keeps the query.
    auto it = routes.find(request.path);
    if (it != routes.end()) {
      // A copy, because the lock cannot be held through the response: Pause and the endless route
      // take the same mutex, and a stalled reply may last until Stop.
      route = it->second;
      found = true;
    }
  }

  // httplib cuts every reply down to the request's Range; only files honour
  // it here, so the other routes send exactly what they were given.
  if (!found || route.kind != RouteKind::File || !route.honourRange) {
    // This drops only the parsed ranges; the record made above still holds the Range header as the
    // client sent it.
    const_cast<httplib::Request&>(request).ranges.clear();
  }
  if (!found) {
    response.status = 404;
    return;
  }

  // The callbacks below capture this pointer by value, which keeps the body alive after Handle has
  // returned and its locals are gone.
  auto body = std::make_shared<std::string>(route.body);
  switch (route.kind) {
    case RouteKind::File:
      // Status left unset: httplib answers 206 with Content-Range for a range.
      response.set_content(*body, route.contentType);
      break;
    case RouteKind::Reply:
      response.status = route.status;
      response.set_content(*body, route.contentType);
      break;
    case RouteKind::Chunked: {
      response.status = 200;
      // At least 1, since a chunk of 0 bytes would never move the offset forward. A body of 10
      // with chunks of 4 goes out as 4, 4 and 2, and the next call finishes the response.
      size_t chunk = std::max<size_t>(route.amount, 1);
      response.set_chunked_content_provider(
          route.contentType, [body, chunk](size_t offset, httplib::DataSink& sink) {
            if (offset < body->size()) {
              return sink.write(body->data() + offset, std::min(chunk, body->size() - offset));
            }
            sink.done();
            return true;
          });
      break;
    }
    case RouteKind::UntilClose:
      response.status = 200;
      // No length is passed, so the client learns where the body ends from the closing of the
      // connection.
      response.set_content_provider(
          route.contentType, [body](size_t offset, httplib::DataSink& sink) {
            if (offset < body->size()) {
              return sink.write(body->data() + offset, body->size() - offset);
            }
            sink.done();
            return true;
          });
      break;
    case RouteKind::Drip: {
      response.status = 200;
      int interval = static_cast<int>(route.amount);
      response.set_content_provider(
          body->size(), route.contentType,
          [this, body, interval](size_t offset, size_t, httplib::DataSink& sink) {
            // The pause comes before each byte, the first included: 5 bytes at 100 ms take about
            // half a second. When the peer stops, false breaks off the response.
            if (!Pause(interval)) return false;
            return sink.write(body->data() + offset, 1);
          });
      break;
    }
    case RouteKind::CutOff: {
      response.status = 200;
      size_t sent = route.amount;
      // The full length is announced, whatever is sent. With a body of 100 and a cut at 30, the
      // client is promised 100 bytes, gets 30, and the call at offset 30 drops the connection.
      response.set_content_provider(
          body->size(), route.contentType,
          [body, sent](size_t offset, size_t length, httplib::DataSink& sink) {
            if (offset >= sent) return false;  // drops the connection
            return sink.write(body->data() + offset, std::min(length, sent - offset));
          });
      break;
    }
    case RouteKind::Endless:
      response.status = 200;
      response.set_chunked_content_provider(route.contentType,
                                            [this, body](size_t, httplib::DataSink& sink) {
                                              {
                                                // Checked before each piece, as nothing else on this
                                                // side ends the body. The lock is released before
                                                // the write, which may block on a slow client.
                                                std::lock_guard<std::mutex> lock(mutex);
                                                if (stopping) return false;
                                              }
                                              return sink.write(body->data(), body->size());
                                            });
      break;
    case RouteKind::Stall: {
      response.status = 200;
      size_t sent = route.amount;
      response.set_content_provider(
          body->size(), route.contentType,
          [this, body, sent](size_t offset, size_t length, httplib::DataSink& sink) {
            // Unlike a cut, the connection stays open and silent, so the client has to rely on its
            // own timeout. Pause is simply renewed each second until Stop makes it return false.
            if (offset >= sent) {
              while (Pause(1000)) {
              }
              return false;
            }
            return sink.write(body->data() + offset, std::min(length, sent - offset));
          });
      break;
    }
  }
}

HttpPeer::HttpPeer() : m_impl(std::make_unique<Impl>()) {}

HttpPeer::~HttpPeer() { Stop(); }

// The flag is still set after an earlier Stop and must be cleared before serving, or drips would
// break off and stalls would end at once. The callback's raw pointer stays valid because the
// destructor stops the listener first.
bool HttpPeer::Start() {
  Stop();
  {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->stopping = false;
  }
  Impl* impl = m_impl.get();
  return m_impl->listener.Serve(
      [impl](const httplib::Request& request, httplib::Response& response) {
        impl->Handle(request, response);
      },
      "127.0.0.1");
}

// The order matters: the flag is set under the mutex so that no waiter misses it, then the waiters
// are woken, and only then is the listener stopped, so that no stalled response is left waiting.
void HttpPeer::Stop() {
  if (!m_impl->listener.IsStarted()) return;
  {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->stopping = true;
  }
  m_impl->wake.notify_all();
  m_impl->listener.Stop();
}

int HttpPeer::Port() const { return m_impl->listener.Port(); }

// The path is appended as given, so it needs its leading slash. The port is the listener's, so ask
// for the URL after Start.
std::string HttpPeer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_impl->listener.Port()) + path;
}

// With honourRange false a range request gets the whole blob, as from a server that does not
// support ranges.
void HttpPeer::ServeFile(const std::string& path, const std::string& blob, bool honourRange) {
  Route route;
  route.kind = RouteKind::File;
  route.body = blob;
  route.honourRange = honourRange;
  m_impl->AddRoute(path, std::move(route));
}

void HttpPeer::ServeReply(const std::string& path, int status, const std::string& body,
                          const std::string& contentType) {
  Route route;
  route.kind = RouteKind::Reply;
  route.status = status;
  route.body = body;
  route.contentType = contentType;
  m_impl->AddRoute(path, std::move(route));
}

void HttpPeer::ServeChunked(const std::string& path, const std::string& body, size_t chunkSize) {
  Route route;
  route.kind = RouteKind::Chunked;
  route.body = body;
  route.amount = chunkSize;
  m_impl->AddRoute(path, std::move(route));
}

void HttpPeer::ServeEndless(const std::string& path, const std::string& piece) {
  Route route;
  route.kind = RouteKind::Endless;
  // An empty piece would give the endless body no bytes at all, so a single letter stands in for
  // it.
  route.body = piece.empty() ? std::string(1, 'a') : piece;
  m_impl->AddRoute(path, std::move(route));
}

void HttpPeer::ServeUntilClose(const std::string& path, const std::string& body) {
  Route route;
  route.kind = RouteKind::UntilClose;
  route.body = body;
  m_impl->AddRoute(path, std::move(route));
}

void HttpPeer::ServeDrip(const std::string& path, const std::string& body, int intervalMs) {
  Route route;
  route.kind = RouteKind::Drip;
  route.body = body;
  // Negative intervals become 0 before the cast; -1 as a size_t would be a huge number.
  route.amount = static_cast<size_t>(std::max(intervalMs, 0));
  m_impl->AddRoute(path, std::move(route));
}

// With sentBytes of 0 no body byte is sent; with the body's size or more the reply arrives whole
// and nothing is cut.
void HttpPeer::ServeCutOff(const std::string& path, const std::string& body, size_t sentBytes) {
  Route route;
  route.kind = RouteKind::CutOff;
  route.body = body;
  route.amount = sentBytes;
  m_impl->AddRoute(path, std::move(route));
}

// sentBytes has the same limits as for a cut: at the body's size or above, the reply completes and
// never stalls.
void HttpPeer::ServeStall(const std::string& path, const std::string& body, size_t sentBytes) {
  Route route;
  route.kind = RouteKind::Stall;
  route.body = body;
  route.amount = sentBytes;
  m_impl->AddRoute(path, std::move(route));
}

std::vector<HttpPeerRequest> HttpPeer::Received() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->received;
}

// Cheaper than Received for polling, since it copies no recorded bodies.
size_t HttpPeer::ReceivedCount() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->received.size();
}

// Forgets the requests only; the routes keep answering.
void HttpPeer::ClearReceived() {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->received.clear();
}
