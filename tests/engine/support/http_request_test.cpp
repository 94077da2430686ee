#include "engine/support/http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/platform/threads.h"
#include "tests/peers/http_peer.h"
#include "tests/support/log_tail.h"
#include "tests/support/waiting.h"

namespace {

// What the callbacks of one request saw; both get it as their user data.
struct Probe {
  // Completion, on the main thread.
  int calls = 0;
  int32_t status = -2;
  bool dataNull = true;
  bool terminated = false;  // a 0 byte right after the reported length
  int32_t length = -2;
  std::string body;
  uint32_t thread = 0;
  int pollNumber = -1;  // which frame delivered it

  // Streaming, on the transfer thread.
  bool refuse = false;
  std::string received;
  std::atomic<size_t> bytes{0};
  uint32_t streamThread = 0;
  HTTPRequest* current = nullptr;
  int32_t contentLength = -2;  // as the request knew it at the first chunk
};

int g_pollNumber = 0;

void RecordProbe(void* user, int32_t status, const char* data, int32_t length) {
  auto* probe = static_cast<Probe*>(user);
  ++probe->calls;
  probe->status = status;
  probe->length = length;
  probe->dataNull = data == nullptr;
  if (data != nullptr && length >= 0) {
    probe->body.assign(data, static_cast<size_t>(length));
    probe->terminated = data[length] == '\0';
  }
  probe->thread = PGetCurrentThreadID();
  probe->pollNumber = g_pollNumber;
}

bool CollectChunk(void* user, const char* chunk, int32_t length) {
  auto* probe = static_cast<Probe*>(user);
  if (probe->streamThread == 0) {
    probe->streamThread = PGetCurrentThreadID();
    probe->current = HTTPRequest::Current();
    probe->contentLength = probe->current->GetContentLength();
  }
  if (probe->refuse) return false;
  probe->received.append(chunk, static_cast<size_t>(length));
  probe->bytes.fetch_add(static_cast<size_t>(length));
  return true;
}

std::string EscapeRegex(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\/])"), R"(\$&)");
}

std::string PatternBlob(size_t size) {
  std::string blob(size, '\0');
  uint32_t x = 12345;
  for (char& c : blob) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return blob;
}

class HTTPRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HTTPRequest::Initialize();
    ASSERT_TRUE(m_peer.Start());
    m_mainThread = PGetCurrentThreadID();
  }

  void TearDown() override {
    HTTPRequest::Shutdown();
    HTTPRequest::SetStallLimits(HTTPRequest::kDefaultConnectTimeoutMs,
                                HTTPRequest::kDefaultStallSeconds);
    m_peer.Stop();
  }

  // Runs frames (one Poll each) until `done` holds; false after `seconds`.
  static bool PumpUntil(const std::function<bool()>& done, double seconds = kEventWaitSeconds) {
    return WaitUntil(done, [] {
      ++g_pollNumber;
      HTTPRequest::Poll();
    }, seconds);
  }

  static bool PumpUntilDelivered(const Probe& probe) {
    return PumpUntil([&] { return probe.calls > 0; });
  }

  // A URL on a port that nothing listens on.
  static std::string ClosedPortUrl() {
    HttpPeer gone;
    EXPECT_TRUE(gone.Start());
    std::string url = gone.Url("/nobody");
    gone.Stop();
    return url;
  }

  HttpPeer m_peer;
  uint32_t m_mainThread = 0;
};

TEST_F(HTTPRequestTest, CompletedTransfersDeliverStatusAndBodyOnTheMainThread) {
  const std::string file = "0123456789abcdefghij";
  m_peer.ServeReply("/ok", 200, "hello");
  m_peer.ServeReply("/empty", 200, "");
  m_peer.ServeReply("/missing", 404, "not here");
  m_peer.ServeReply("/broken", 500, "oops");
  m_peer.ServeFile("/file", file);
  m_peer.ServeChunked("/chunked", file, 3);
  m_peer.ServeUntilClose("/close", file);

  struct Case {
    const char* path;
    bool nulTerminate;
    uint32_t rangeStart;
    int32_t status;
    std::string body;
    bool dataNull;
    int64_t maxBodyBytes = HTTPRequest::kDefaultMaxBodyBytes;
  } cases[] = {
      {"/ok", false, 0, 200, "hello", false},
      {"/ok", true, 0, 200, "hello", false},
      // An empty body is a null pointer, unless it was asked to be a text.
      {"/empty", false, 0, 200, "", true},
      {"/empty", true, 0, 200, "", false},
      // HTTP errors are completed transfers.
      {"/missing", false, 0, 404, "not here", false},
      {"/broken", true, 0, 500, "oops", false},
      {"/file", false, 0, 200, file, false},
      {"/file", false, 15, 206, "fghij", false},
      {"/chunked", false, 0, 200, file, false},
      {"/close", true, 0, 200, file, false},
      // A body of exactly its limit is whole, announced or not.
      {"/file", true, 0, 200, file, false, 20},
      {"/chunked", false, 0, 200, file, false, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.nulTerminate ? " terminated" : "") + " from " +
                 std::to_string(c.rangeStart));
    std::string url = m_peer.Url(c.path);
    LogTail tail;
    Probe probe;
    HTTPRequest::Start(url.c_str(), &probe, RecordProbe, nullptr, c.nulTerminate, c.rangeStart, {},
                       nullptr, 0, c.maxBodyBytes);
    ASSERT_TRUE(PumpUntilDelivered(probe));
    PumpUntil([] { return false; }, 0.02);  // later frames deliver nothing again
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.status, c.status);
    EXPECT_EQ(probe.length, static_cast<int32_t>(c.body.size()));
    EXPECT_EQ(probe.body, c.body);
    EXPECT_EQ(probe.dataNull, c.dataNull);
    if (c.nulTerminate) {
      EXPECT_TRUE(probe.terminated);
    }
    EXPECT_EQ(probe.thread, m_mainThread);

    std::string log = tail.Added();
    EXPECT_NE(log.find("Starting HTTP request for '" + url + "'.\n"), std::string::npos) << log;
    std::string completed = "HTTP request for '" + url + "', completed, response code " +
                            std::to_string(c.status) + ", elapsed time ";
    size_t at = log.find(completed);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_TRUE(
        std::regex_search(log.substr(at + completed.size()), std::regex(R"(^\d+\.\d\d ms\.\n)")))
        << log;
  }
}

TEST_F(HTTPRequestTest, RequestWithoutCompletionCallbackIsStillLoggedAndDeleted) {
  m_peer.ServeReply("/event", 204, "");
  std::string url = m_peer.Url("/event");
  LogTail tail;
  HTTPRequest::Start(url.c_str(), nullptr, nullptr, nullptr, false, 0, {}, "{}");
  std::string completed = "HTTP request for '" + url + "', completed, response code 204";
  EXPECT_TRUE(PumpUntil([&] { return tail.Added().find(completed) != std::string::npos; }));
}

TEST_F(HTTPRequestTest, TransportFailuresDeliverZeroNullAndMinusOne) {
  m_peer.ServeCutOff("/cut", PatternBlob(5000), 1000);
  m_peer.ServeDrip("/stall", "never finished", 60000);
  m_peer.ServeFile("/file", PatternBlob(100));
  m_peer.ServeEndless("/endless", PatternBlob(64 * 1024));
  m_peer.ServeChunked("/chunked", PatternBlob(5000), 700);

  constexpr int64_t kDefault = HTTPRequest::kDefaultMaxBodyBytes;
  struct Case {
    const char* name;
    std::string url;
    int32_t timeoutMs;
    bool stream;
    bool refuseStream;
    int64_t maxBodyBytes;
  } cases[] = {
      {"nobody listening", ClosedPortUrl(), 0, false, false, kDefault},
      {"closed in the middle of the body", m_peer.Url("/cut"), 0, false, false, kDefault},
      {"own time-out", m_peer.Url("/stall"), 200, false, false, kDefault},
      {"stream refused", m_peer.Url("/file"), 0, true, true, kDefault},
      // Only HTTP and HTTPS, whatever a configured URL names.
      {"other scheme", "file:///etc/hostname", 0, false, false, kDefault},
      // A body past its limit, announced or not, collected or streamed.
      {"endless body", m_peer.Url("/endless"), 0, false, false, kDefault},
      {"endless stream", m_peer.Url("/endless"), 0, true, false, 1 << 20},
      {"announced length past the limit", m_peer.Url("/file"), 0, false, false, 99},
      {"chunked body past the limit", m_peer.Url("/chunked"), 0, true, false, 4999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogTail tail;
    Probe probe;
    probe.refuse = c.refuseStream;
    HTTPRequest::Start(c.url.c_str(), &probe, RecordProbe, c.stream ? CollectChunk : nullptr, true,
                       0, {}, nullptr, c.timeoutMs, c.maxBodyBytes);
    ASSERT_TRUE(PumpUntilDelivered(probe));
    EXPECT_LE(static_cast<int64_t>(probe.bytes.load()), c.maxBodyBytes);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.status, 0);
    EXPECT_TRUE(probe.dataNull);
    EXPECT_EQ(probe.length, -1);
    EXPECT_EQ(probe.thread, m_mainThread);

    std::string log = tail.Added();
    std::regex failed("ERROR: Request for '" + EscapeRegex(c.url) +
                      R"(' failed, reason: [^\n]+\. \[[^\n]* - [^\n]*http_request\.cpp:\d+\]\n)");
    EXPECT_TRUE(std::regex_search(log, failed)) << log;
  }
}

TEST_F(HTTPRequestTest, StreamedBodiesGoToTheTransferThread) {
  const std::string blob = PatternBlob(300 * 1024);
  m_peer.ServeFile("/pack", blob);
  m_peer.ServeChunked("/chunked", blob.substr(0, 5000), 700);

  struct Case {
    const char* path;
    uint32_t rangeStart;
    int32_t status;
    std::string body;
    int32_t contentLength;
  } cases[] = {
      {"/pack", 0, 200, blob, static_cast<int32_t>(blob.size())},
      // A resumed download: the length is what remains.
      {"/pack", 100000, 206, blob.substr(100000), static_cast<int32_t>(blob.size() - 100000)},
      {"/chunked", 0, 200, blob.substr(0, 5000), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " from " + std::to_string(c.rangeStart));
    Probe probe;
    HTTPRequest* request = HTTPRequest::Start(m_peer.Url(c.path).c_str(), &probe, RecordProbe,
                                              CollectChunk, true, c.rangeStart);
    ASSERT_TRUE(PumpUntilDelivered(probe));
    EXPECT_EQ(probe.status, c.status);
    EXPECT_TRUE(probe.dataNull);
    EXPECT_EQ(probe.length, 0);
    EXPECT_TRUE(probe.received == c.body) << probe.received.size() << " bytes";
    EXPECT_NE(probe.streamThread, m_mainThread);
    EXPECT_EQ(probe.current, request);
    EXPECT_EQ(probe.contentLength, c.contentLength);
  }
}

TEST_F(HTTPRequestTest, PostsBodyAndHeadersAndAsksForRanges) {
  m_peer.ServeReply("/api/login", 200, "{\"status\":\"ok\"}", "application/json");
  m_peer.ServeFile("/pack", "0123456789");

  Probe posted;
  HTTPRequest::Start(m_peer.Url("/api/login").c_str(), &posted, RecordProbe, nullptr, true, 0,
                     {"Content-Type: application/json", "X-Client: test"}, "{\"session\":\"abc\"}",
                     60000);
  Probe ranged;
  HTTPRequest::Start(m_peer.Url("/pack").c_str(), &ranged, RecordProbe, nullptr, false, 7);
  ASSERT_TRUE(PumpUntil([&] { return posted.calls > 0 && ranged.calls > 0; }));
  EXPECT_EQ(posted.body, "{\"status\":\"ok\"}");
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.body, "789");

  std::vector<HttpPeerRequest> received = m_peer.Received();
  ASSERT_EQ(received.size(), 2u);
  for (const HttpPeerRequest& request : received) {
    EXPECT_EQ(request.Header("User-Agent"), "Pellux");
    if (request.path == "/api/login") {
      EXPECT_EQ(request.method, "POST");
      EXPECT_EQ(request.body, "{\"session\":\"abc\"}");
      EXPECT_EQ(request.Header("Content-Type"), "application/json");
      EXPECT_EQ(request.Header("X-Client"), "test");
      EXPECT_FALSE(request.HasHeader("Range"));
    } else {
      EXPECT_EQ(request.path, "/pack");
      EXPECT_EQ(request.method, "GET");
      EXPECT_EQ(request.body, "");
      EXPECT_EQ(request.Header("Range"), "bytes=7-");
    }
  }
}

struct Chain {
  std::string url;
  Probe first;
  Probe second;
  HTTPRequest* started = nullptr;
  bool secondEndedDuringFirst = false;
};

void StartSecond(void* user, int32_t status, const char* data, int32_t length) {
  auto* chain = static_cast<Chain*>(user);
  RecordProbe(&chain->first, status, data, length);
  chain->started = HTTPRequest::Start(chain->url.c_str(), &chain->second, RecordProbe);
  // Let the new transfer end before this Poll goes on: it must still wait.
  uint64_t start = PGetTimeNs();
  while (chain->started->GetState() == HTTPRequest::State_Running && PGetTimeSince(start) < 5) {
    PSleep(1);
  }
  chain->secondEndedDuringFirst = chain->started->GetState() != HTTPRequest::State_Running;
}

TEST_F(HTTPRequestTest, RequestStartedInsideCallbackCompletesInALaterFrame) {
  m_peer.ServeReply("/a", 200, "first");
  m_peer.ServeReply("/b", 200, "second");
  Chain chain;
  chain.url = m_peer.Url("/b");
  HTTPRequest::Start(m_peer.Url("/a").c_str(), &chain, StartSecond);
  ASSERT_TRUE(PumpUntil([&] { return chain.second.calls > 0; }));
  EXPECT_TRUE(chain.secondEndedDuringFirst);
  EXPECT_EQ(chain.second.body, "second");
  EXPECT_GT(chain.second.pollNumber, chain.first.pollNumber);
}

struct Ordered {
  std::vector<std::string>* order;
  std::string name;
};

void RecordOrder(void* user, int32_t, const char*, int32_t) {
  auto* ordered = static_cast<Ordered*>(user);
  ordered->order->push_back(ordered->name);
}

TEST_F(HTTPRequestTest, RequestsEndedInOneFrameAreDeliveredInSwapRemovalOrder) {
  m_peer.ServeReply("/x", 200, "x");
  std::vector<std::string> order;
  Ordered a{&order, "a"}, b{&order, "b"}, c{&order, "c"};
  std::string url = m_peer.Url("/x");
  HTTPRequest* requests[] = {
      HTTPRequest::Start(url.c_str(), &a, RecordOrder),
      HTTPRequest::Start(url.c_str(), &b, RecordOrder),
      HTTPRequest::Start(url.c_str(), &c, RecordOrder),
  };
  for (HTTPRequest* request : requests) {
    WaitUntil([&] { return request->GetState() != HTTPRequest::State_Running; });
  }
  HTTPRequest::Poll();
  // a leaves first and c takes its place; then c leaves and b moves up.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "b"}));
}

TEST_F(HTTPRequestTest, StalledServerWithoutTimeOutEndsInFailure) {
  HTTPRequest::SetStallLimits(2000, 1);
  m_peer.ServeDrip("/stall", std::string(100, 'z'), 60000);
  Probe probe;
  LogTail tail;
  uint64_t start = PGetTimeNs();
  HTTPRequest::Start(m_peer.Url("/stall").c_str(), &probe, RecordProbe);
  ASSERT_TRUE(PumpUntilDelivered(probe));
  double seconds = PGetTimeSince(start);
  EXPECT_EQ(probe.status, 0);
  EXPECT_EQ(probe.length, -1);
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 5.0);
  EXPECT_NE(tail.Added().find("failed, reason: Operation too slow"), std::string::npos)
      << tail.Added();
}

TEST_F(HTTPRequestTest, ShutdownAbortsRunningTransfersAndWaitsForTheirThreads) {
  m_peer.ServeDrip("/drip", PatternBlob(100000), 5);
  m_peer.ServeDrip("/stall", "silence", 60000);
  Probe drip, stall;
  HTTPRequest::Start(m_peer.Url("/drip").c_str(), &drip, RecordProbe, CollectChunk);
  HTTPRequest::Start(m_peer.Url("/stall").c_str(), &stall, RecordProbe, CollectChunk);
  ASSERT_TRUE(PumpUntil([&] { return drip.bytes.load() > 3 && m_peer.ReceivedCount() == 2; }));

  uint64_t start = PGetTimeNs();
  HTTPRequest::Shutdown();
  EXPECT_LT(PGetTimeSince(start), 3.0);
  // The threads are gone: nothing arrives any more.
  size_t bytes = drip.bytes.load();
  PSleep(100);
  EXPECT_EQ(drip.bytes.load(), bytes);
  EXPECT_LT(bytes, 100000u);
  EXPECT_EQ(stall.bytes.load(), 0u);
  // Never delivered.
  EXPECT_EQ(drip.calls, 0);
  EXPECT_EQ(stall.calls, 0);

  // The module starts again after a shutdown.
  HTTPRequest::Initialize();
  m_peer.ServeReply("/again", 200, "again");
  Probe again;
  HTTPRequest::Start(m_peer.Url("/again").c_str(), &again, RecordProbe);
  ASSERT_TRUE(PumpUntilDelivered(again));
  EXPECT_EQ(again.body, "again");
}

TEST_F(HTTPRequestTest, EscapeKeepsOnlyUnreservedBytes) {
  struct Case {
    std::string text;
    const char* escaped;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b&c=d/e?f+g%h", "a%20b%26c%3Dd%2Fe%3Ff%2Bg%25h"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {std::string("nul\0byte", 8), "nul%00byte"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HTTPRequest::Escape(c.text.data(), static_cast<int>(c.text.size())), c.escaped)
        << c.escaped;
  }
}

}  // namespace
