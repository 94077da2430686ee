/*
 * Drives the lobby HTTP client WebApi against WebApiPeer, a local server that answers each method
 * name with a scripted status, body and delay. A typical test scripts a reply, sends a request,
 * and pumps frames until the callback has run. It then checks the value the callback got, the
 * requests the peer recorded, or the text added to the log. The URL and redaction rules are tested
 * without a server, as tables of inputs and expected results. A derived fixture adds a second peer
 * to show which server a login and the requests after it reach.
 */
#include "client/app/web_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/support/json.h"
#include "tests/client/app/app_test_support.h"
#include "tools/local_server/web_api_peer.h"

namespace {

class WebApiTest : public HttpLayerTest {
 protected:
  void SetUp() override {
    HttpLayerTest::SetUp();
    // Started before its base URL is read for the settings below; a failed start ends the setup
    // here, so api stays null.
    ASSERT_TRUE(peer.Start());
    WebApi::Settings settings;
    settings.baseURL = peer.BaseURL();
    api = std::make_unique<WebApi>(settings);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the client goes while the peer it talks to is still running.
    api.reset();
    peer.Stop();
    HttpLayerTest::TearDown();
  }

  // Sends one request and waits for its reply; the reply, or nothing when the
  // callback did not run in time.
  std::optional<Json> RoundTrip(const char* method, const JsonValue& body) {
    std::optional<Json> reply;
    // The value is stored even when it is null, so a failed request gives a Json of null type,
    // while an empty optional means that no callback came at all.
    api->Request(method, body, [&reply](JsonValue& value) { reply.emplace(value); });
    PumpUntil([&reply] { return reply.has_value(); });
    return reply;
  }

  WebApiPeer peer;
  std::unique_ptr<WebApi> api;
};

// A request that fails in whatever way still runs its callback, with a null value and a log line.
// A caller can read "status" without testing for null first, since a null reply and an object
// without that member both give an empty string.
TEST_F(WebApiTest, ReplyConvention) {
  struct Case {
    const char* name;
    WebApiScript script;
    int32_t timeoutMs;
    bool null;           // the callback gets a null value
    const char* status;  // "status" as the caller reads it
    // Empty when the case expects no particular line; the log is then not searched.
    const char* logLine;
  };
  // The script fields are status, body and delay in milliseconds. The lengths in the log lines
  // count the body's bytes: {"status":"serverError"} is 24, and the cut-off {"status":"succ is 15.
  // A request that ends without a usable response logs status 0 and length -1.
  const Case cases[] = {
      {"200 with JSON", {200, R"({"status":"success","gold":5})", 0}, 60000, false, "success", ""},
      {"empty object", {200, "{}", 0}, 60000, false, "", ""},
      {"204",
       {204, "", 0},
       60000,
       true,
       "",
       "Lobby request for method probe failed: status code 204, data length 0"},
      {"empty 200",
       {200, "", 0},
       60000,
       true,
       "",
       "Lobby request for method probe failed: status code 200, data length 0"},
      {"500",
       {500, R"({"status":"serverError"})", 0},
       60000,
       true,
       "",
       "Lobby request for method probe failed: status code 500, data length 24"},
      {"unparsable",
       {200, R"({"status":"succ)", 0},
       60000,
       true,
       "",
       "Cannot parse lobby request reply for method probe: status 200, length 15"},
      {"delay past the time-out",
       {200, R"({"status":"success"})", 2000},
       300,
       true,
       "",
       "Lobby request for method probe failed: status code 0, data length -1"},
      // A hostile server: a reply past the limit fails like a lost
      // connection, before the client holds all of it; deep nesting and bare
      // tokens are parse failures.
      {"reply past the limit",
       {200, R"({"status":"success","pad":")" + std::string(WebApi::kMaxReplyBytes, 'p') + "\"}",
        0},
       60000,
       true,
       "",
       "Lobby request for method probe failed: status code 0, data length -1"},
      {"deep nesting",
       {200, std::string(200000, '[') + std::string(200000, ']'), 0},
       60000,
       true,
       "",
       "Cannot parse lobby request reply for method probe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The search starts where this case's output starts. The time-out and the oversized reply
    // expect the same line, so without the offset the second could pass on the first one's text.
    const size_t logStart = PGetLogText().size();
    peer.Script("probe", c.script);
    // Set for each case because the client is shared: the 300 ms that expires before the 2000 ms
    // delay would otherwise stay in force for the large replies that follow.
    api->SetTimeoutMs(c.timeoutMs);
    std::optional<Json> reply = RoundTrip("probe", JsonValue(JsonValue::Type_Object));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->type() == JsonValue::Type_Null, c.null);
    EXPECT_STREQ(reply->get("status").asString(), c.status);
    if (!c.null) {
      EXPECT_EQ(reply->type(), JsonValue::Type_Object);
    }
    if (*c.logLine != '\0') {
      EXPECT_NE(PGetLogText().find(c.logLine, logStart), std::string::npos) << c.logLine;
    }
    // By the time the callback has run, the request must be off the pending list, after a failure
    // as well as after a success.
    EXPECT_EQ(api->PendingCount(), 0u);
  }
}

// The method name is appended to the base path as it stands, so a slash inside it becomes a
// further path segment.
TEST_F(WebApiTest, PostsTheBodyToBaseAndMethodWithOneJsonHeader) {
  peer.Script("steam/startTransaction", {200, R"({"status":"success"})", 0});
  Json body;
  ASSERT_TRUE(body.parse(R"({"session":"s-1","itemID":"gold_pack","steamID":"7"})"));
  ASSERT_TRUE(RoundTrip("steam/startTransaction", body).has_value());
  const std::vector<WebApiPeerRequest> requests = peer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/corveline/steam/startTransaction");
  EXPECT_EQ(requests[0].method, "steam/startTransaction");
  EXPECT_EQ(requests[0].contentType, "application/json");
  EXPECT_EQ(requests[0].headerCount, 1u);
  // Compared with the client's own serialization, not the literal parsed above, so spacing and
  // member order in that literal do not matter.
  EXPECT_EQ(requests[0].body, body.toString());
}

TEST_F(WebApiTest, OneCallbackOnTheMainThread) {
  peer.Script("probe", {200, R"({"status":"success"})", 0});
  const std::thread::id mainThread = std::this_thread::get_id();
  int calls = 0;
  std::thread::id callbackThread;
  // Started on another thread, as the menu's loading thread does.
  std::thread starter([&] {
    api->Request("probe", JsonValue(JsonValue::Type_Object), [&](JsonValue&) {
      ++calls;
      callbackThread = std::this_thread::get_id();
    });
  });
  // Joined before the first pump, so the request has been made by then and the calling thread has
  // already ended when the reply is delivered.
  starter.join();
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  // A few more frames deliver nothing more.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(callbackThread, mainThread);
}

TEST_F(WebApiTest, NoReplyReachesADeletedScreen) {
  // The 200 ms delay keeps the request pending while the screen is deleted below.
  peer.Script("getLadder", {200, R"({"status":"success"})", 200});
  // A screen that binds its replies to itself and cancels them on deletion.
  struct Screen {
    explicit Screen(WebApi* api) : requests(api) {}
    void LadderDownloaded(JsonValue&) { ++*replies; }
    // Points to a counter outside the screen, so it can still be read after the screen is gone.
    int* replies;
    // Its destruction together with the screen is what cancels the requests made through it.
    WebApiRequestGroup requests;
  };
  int replies = 0;
  auto screen = std::make_unique<Screen>(api.get());
  screen->replies = &replies;
  Screen* self = screen.get();
  // The reply holds a resource that must be released with the cancellation.
  auto held = std::make_shared<int>(0);
  const WebApiHandle handle =
      screen->requests.Request("getLadder", JsonValue(JsonValue::Type_Object),
                               [self, held](JsonValue& reply) { self->LadderDownloaded(reply); });
  EXPECT_TRUE(api->IsPending(handle));
  // One reference is the local one, the other belongs to the callback kept for the pending
  // request.
  EXPECT_EQ(held.use_count(), 2);
  screen.reset();
  EXPECT_FALSE(api->IsPending(handle));
  // The callback and its captures are released during the cancellation itself, not when the late
  // reply comes in. The captured self pointer goes with them.
  EXPECT_EQ(held.use_count(), 1);
  // Shows that the request did reach the peer, so the zero count below comes from a dropped reply
  // and not from a request that was never sent. The 500 ms pumped next outlast the 200 ms delay.
  ASSERT_TRUE(PumpUntil([this] { return peer.Requests().size() == 1; }));
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(replies, 0);
}

TEST_F(WebApiTest, RepliesArriveAfterTheApiIsGoneAreDropped) {
  peer.Script("probe", {200, R"({"status":"success"})", 100});
  int calls = 0;
  api->Request("probe", JsonValue(JsonValue::Type_Object), [&calls](JsonValue&) { ++calls; });
  // Destroyed while the reply is still 100 ms away; pumping for 400 ms then gives a late callback
  // time to show up.
  api.reset();
  PumpUntil([] { return false; }, 400);
  EXPECT_EQ(calls, 0);
}

TEST_F(WebApiTest, TheLogKeepsNoTokenPasswordOrKey) {
  // A login reply cut off in the middle: it does not parse and holds a session.
  peer.Script("login",
              {200, R"({"displayName":"Ada","session":"tok-9f8e7d6c5b4a","status":"succ)", 0});
  Json body;
  ASSERT_TRUE(body.parse(R"({"email":"ada@example.org","password":"hunter2-secret"})"));
  std::optional<Json> reply = RoundTrip("login", body);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->type(), JsonValue::Type_Null);
  const std::string log = LogOfTest();
  // Finding this line and the masked session first gives the two absence checks below their
  // meaning: the reply was logged, yet without its token. The password comes from the request
  // body, so both directions are covered.
  EXPECT_NE(log.find("Cannot parse lobby request reply for method login"), std::string::npos);
  EXPECT_NE(log.find(R"("session":"***")"), std::string::npos);
  EXPECT_EQ(log.find("tok-9f8e7d6c5b4a"), std::string::npos);
  EXPECT_EQ(log.find("hunter2-secret"), std::string::npos);
}

// A value is masked when its key contains a secret word, as in sessionToken or newPassword; the
// same word inside a value, as in "Sessions fan", changes nothing. An escaped quote does not end a
// quoted value, an unquoted number gets a bare mask, and a form-style value ends at the ampersand.
// Control characters become question marks, which keeps the text on one log line.
TEST(WebApiRedaction, PrefixMasksSecretsAndCuts) {
  struct Case {
    const char* body;
    // Counts characters of the masked text. With 30, {"a":"0123456789","session":" takes 29, so a
    // single asterisk of the mask remains.
    size_t limit;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"status":"success","session":"abc"})", 64, R"({"status":"success","session":"***"})"},
      {R"({"sessionToken" : "abc", "x":1})", 64, R"({"sessionToken" : "***", "x":1})"},
      {R"({"newPassword":"p\"w","a":2})", 64, R"({"newPassword":"***","a":2})"},
      {R"({"token":12345,"b":3})", 64, R"({"token":***,"b":3})"},
      // A value cut off by the end of the body is still masked.
      {R"({"password":"secr)", 64, R"({"password":"***)"},
      // Masking runs before the cut, so a long value leaks nothing either.
      {R"({"a":"0123456789","session":"0123456789abcdef"})", 30,
       R"({"a":"0123456789","session":"*)"},
      {"<html>session=abc&x=1</html>", 64, "<html>session=***&x=1</html>"},
      {"line\nbreak\x01", 64, "line?break?"},
      {R"({"displayName":"Sessions fan"})", 64, R"({"displayName":"Sessions fan"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(WebApi::RedactedPrefix(c.body, static_cast<int32_t>(strlen(c.body)), c.limit),
              c.expected);
  }
}

TEST(WebApiUrls, PlainHttpOnlyToThisMachine) {
  struct Case {
    const char* url;
    bool safe;
  };
  const Case cases[] = {
      {"https://api.example.org/api/corveline/", true},
      {"HTTPS://api.example.org/", true},
      {"http://127.0.0.1:8080/tql/api/corveline/", true},
      {"http://127.10.0.3/", true},
      {"http://localhost:8080/", true},
      {"http://[::1]:8080/", true},
      {"http://api.example.org/", false},
      {"http://127.0.0.1.example.org/", false},
      {"http://localhost.example.org/", false},
      {"http://127.0.0.1@example.org/", false},
      {"http://user@127.0.0.1/", true},
      {"ftp://127.0.0.1/", false},
      {"https://", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WebApi::IsSafeURL(c.url), c.safe) << c.url;
  }
}

// A base URL without a final slash gets one, so that method names can be appended directly. A
// refused URL returns false and leaves the old one in use. Nothing is sent here, so no server has
// to listen at these addresses.
TEST(WebApiUrls, RefusedBaseUrlKeepsThePreviousOne) {
  WebApi::Settings settings;
  settings.baseURL = "http://127.0.0.1:9/api";
  WebApi api(settings);
  EXPECT_EQ(api.BaseURL(), "http://127.0.0.1:9/api/");
  EXPECT_FALSE(api.SetBaseURL("http://api.example.org/api/"));
  EXPECT_EQ(api.BaseURL(), "http://127.0.0.1:9/api/");
  EXPECT_TRUE(api.SetBaseURL("https://api.example.org/api/"));
  EXPECT_EQ(api.BaseURL(), "https://api.example.org/api/");
}

class TestAccountRedirectTest : public WebApiTest {
 protected:
  void SetUp() override {
    WebApiTest::SetUp();
    ASSERT_TRUE(devPeer.Start());
    // Both peers answer alike, so a test tells them apart by the requests they recorded and not by
    // the reply.
    for (WebApiPeer* p : {&peer, &devPeer}) p->Script("probe", {200, "{}", 0});
  }
  std::unique_ptr<WebApi> MakeApi(bool developmentBuild, const std::string& devURL) {
    WebApi::Settings settings;
    settings.baseURL = peer.BaseURL();
    settings.devBaseURL = devURL;
    settings.testAccounts = {"vendor-a@test.invalid", "vendor-b@test.invalid"};
    // With this off, the development address and the account list are still filled in but must
    // have no effect.
    settings.allowTestAccountRedirect = developmentBuild;
    return std::make_unique<WebApi>(settings);
  }
  WebApiPeer devPeer;
};

TEST_F(TestAccountRedirectTest, MovesEveryLaterRequestInDevelopmentBuildsOnly) {
  struct Case {
    bool developmentBuild;
    const char* email;
    bool moved;
  };
  const Case cases[] = {
      {true, "vendor-b@test.invalid", true},
      {true, "ada@example.org", false},
      {false, "vendor-b@test.invalid", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.email) + (c.developmentBuild ? " dev build" : " release build"));
    peer.ClearRecords();
    devPeer.ClearRecords();
    // A new client for each case, because a redirect lasts: after the first case the old one would
    // still point at devPeer, and the second case would fail.
    api = MakeApi(c.developmentBuild, devPeer.BaseURL());
    Json login;
    login.member("email").setString(c.email);
    ASSERT_TRUE(RoundTrip("login", login).has_value());
    ASSERT_TRUE(RoundTrip("probe", JsonValue(JsonValue::Type_Object)).has_value());
    WebApiPeer& target = c.moved ? devPeer : peer;
    WebApiPeer& other = c.moved ? peer : devPeer;
    // Two requests means that the login itself already went to the chosen server, and that the
    // probe, which carries no email, followed it there.
    EXPECT_EQ(target.Requests().size(), 2u);
    EXPECT_EQ(other.Requests().size(), 0u);
    EXPECT_EQ(api->BaseURL(), target.BaseURL());
  }
}

TEST_F(TestAccountRedirectTest, NeverToPlainHttpOnAnotherMachine) {
  // The build and the account both permit the move, so the address alone must stop it: plain HTTP
  // to a host that is not loopback. The login is still sent, to the original peer.
  api = MakeApi(true, "http://dev.example.org:8080/tql/api/corveline/");
  Json login;
  login.member("email").setString("vendor-a@test.invalid");
  ASSERT_TRUE(RoundTrip("login", login).has_value());
  EXPECT_EQ(api->BaseURL(), peer.BaseURL());
  EXPECT_EQ(peer.Requests().size(), 1u);
}

}  // namespace
