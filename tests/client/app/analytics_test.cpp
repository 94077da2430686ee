#include "client/app/analytics.h"

#include <gtest/gtest.h>

#include "engine/support/json.h"
#include "tests/client/app/app_test_support.h"
#include "tools/local_server/web_api_peer.h"

namespace {

constexpr char kKey[] = "31415926535897932384626433832795";

class AnalyticsTest : public HttpLayerTest {
 protected:
  void SetUp() override {
    HttpLayerTest::SetUp();
    ASSERT_TRUE(peer.Start());
    analytics = std::make_unique<Analytics>(peer.CollectEndpoint(), kKey);
    analytics->SetPlatform({"WINDOWS", "Debian GNU/Linux 12", "DESKTOP", "WEBSITE", "0.1.0", "7"});
  }
  void TearDown() override {
    analytics.reset();
    peer.Stop();
    HttpLayerTest::TearDown();
  }
  // Waits for `count` events at the collector (in arrival order, which two
  // connections may swap).
  std::vector<WebApiPeerEvent> WaitForEvents(size_t count) {
    PumpUntil([&] { return peer.Events().size() >= count; });
    // Let stragglers that should not exist arrive too.
    PumpUntil([] { return false; }, 100);
    return peer.Events();
  }

  WebApiPeer peer;
  std::unique_ptr<Analytics> analytics;
};

TEST_F(AnalyticsTest, NewPlayerComesBeforeGameStartedInOneSession) {
  analytics->StartSession(Analytics::AccountType_Email, "track-ada", true);
  const std::string session = analytics->SessionID();
  EXPECT_EQ(session.size(), 36u);
  const std::vector<WebApiPeerEvent> events = WaitForEvents(2);
  ASSERT_EQ(events.size(), 2u);
  std::vector<std::string> names;
  for (const WebApiPeerEvent& event : events) {
    EXPECT_EQ(event.key, kKey);
    EXPECT_EQ(event.body["sessionID"], session);
    EXPECT_EQ(event.body["userID"], "track-ada");
    names.push_back(event.body["eventName"]);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"gameStarted", "newPlayer"}));
  const auto started = std::find_if(events.begin(), events.end(), [](const auto& e) {
    return e.body["eventName"] == "gameStarted";
  });
  EXPECT_EQ(started->body["eventParams"]["accountType"], "EMAIL");
  EXPECT_EQ(started->body["eventParams"]["distributionChannel"], "WEBSITE");
}

TEST_F(AnalyticsTest, NewPlayerIsSentBeforeGameStarted) {
  // The collector may serve two connections in either order; the order in
  // which the events leave is the client's.
  std::vector<Json> sent;
  std::vector<std::string> urls;
  analytics->SetSender([&](const std::string& url, const std::string& body) {
    urls.push_back(url);
    sent.emplace_back();
    ASSERT_TRUE(sent.back().parse(body));
  });
  analytics->StartSession(Analytics::AccountType_Anonymous, "track-1", true);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_STREQ(sent[0].get("eventName").asString(), "newPlayer");
  EXPECT_STREQ(sent[1].get("eventName").asString(), "gameStarted");
  EXPECT_STREQ(sent[1].get("eventParams").get("accountType").asString(), "ANONYMOUS");
  for (const Json& event : sent) {
    EXPECT_EQ(event.get("sessionID").stringValue(), analytics->SessionID());
  }
  EXPECT_EQ(urls[0], peer.CollectEndpoint() + "/" + kKey + "/");
}

TEST_F(AnalyticsTest, ReusedParametersGoOutUnchanged) {
  analytics->StartSession(Analytics::AccountType_Anonymous, "track-2", false);
  WaitForEvents(1);
  peer.ClearRecords();
  Json parameters;
  ASSERT_TRUE(parameters.parse(R"({"gold":25,"reason":"duel"})"));
  analytics->RecordEvent("goldEarned", parameters);
  const std::string afterFirst = parameters.toString();
  EXPECT_STREQ(parameters.get("operatingSystem").asString(), "WINDOWS");
  EXPECT_STREQ(parameters.get("dataVersion").asString(), "7");
  analytics->RecordEvent("goldEarned", parameters);
  EXPECT_EQ(parameters.toString(), afterFirst);
  const std::vector<WebApiPeerEvent> events = WaitForEvents(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].body["eventParams"], events[1].body["eventParams"]);
  EXPECT_EQ(events[0].body["eventParams"].size(), 8u);
  EXPECT_EQ(events[0].body["eventParams"]["gold"], 25);
}

TEST_F(AnalyticsTest, NothingIsSentOutsideASession) {
  analytics->StartSession(Analytics::AccountType_Email, "track-3", false);
  WaitForEvents(1);
  analytics->EndSession();
  EXPECT_EQ(analytics->SessionID(), "");
  EXPECT_EQ(analytics->UserID(), "");
  peer.ClearRecords();
  const size_t logStart = PGetLogText().size();
  JsonValue parameters(JsonValue::Type_Object);
  analytics->RecordEvent("goldEarned", parameters);
  PumpUntil([] { return false; }, 200);
  EXPECT_TRUE(peer.Requests().empty());
  EXPECT_NE(PGetLogText().find("Tried to record event outside of tracking session.", logStart),
            std::string::npos);
  EXPECT_EQ(parameters.size(), 0u);
}

TEST_F(AnalyticsTest, AWrongAccountTypeDropsOnlyGameStarted) {
  analytics->StartSession(5, "track-4", true);
  const std::vector<WebApiPeerEvent> events = WaitForEvents(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].body["eventName"], "newPlayer");
  EXPECT_NE(LogOfTest().find("Invalid account type 5."), std::string::npos);
}

TEST_F(AnalyticsTest, ANewSessionReplacesTheOldOne) {
  analytics->StartSession(Analytics::AccountType_Email, "track-5", false);
  const std::string first = analytics->SessionID();
  analytics->StartSession(Analytics::AccountType_Email, "track-6", false);
  EXPECT_NE(analytics->SessionID(), first);
  EXPECT_EQ(analytics->UserID(), "track-6");
  WaitForEvents(2);
}

TEST_F(AnalyticsTest, TheKeyStaysOutOfTheLog) {
  analytics->StartSession(Analytics::AccountType_Email, "track-7", false);
  ASSERT_EQ(WaitForEvents(1).size(), 1u);
  // A collector that is gone: the failure line names the URL too.
  peer.Stop();
  JsonValue parameters(JsonValue::Type_Object);
  analytics->RecordEvent("goldEarned", parameters);
  const size_t start = m_logStart;
  PumpUntil([&] { return PGetLogText().find("failed, reason", start) != std::string::npos; });
  const std::string log = LogOfTest();
  EXPECT_NE(log.find("/collect/api/<hidden>/"), std::string::npos);
  EXPECT_NE(log.find("failed, reason"), std::string::npos);
  EXPECT_EQ(log.find(kKey), std::string::npos);
  EXPECT_EQ(analytics->LoggableURL().find(kKey), std::string::npos);
}

TEST(AnalyticsEndpoint, PlainHttpToAnotherMachineIsRefused) {
  Analytics analytics("http://collect.example.org/collect/api", kKey);
  EXPECT_EQ(analytics.URL(), "");
  analytics.StartSession(Analytics::AccountType_Email, "x", true);
  // Nothing can be sent, and nothing is attempted.
  EXPECT_EQ(PGetLogText().find("collect.example.org/collect/api/"), std::string::npos);
  Analytics secure("https://collect.example.org/collect/api", kKey);
  EXPECT_EQ(secure.URL(), std::string("https://collect.example.org/collect/api/") + kKey + "/");
  EXPECT_EQ(secure.LoggableURL(), "https://collect.example.org/collect/api");
}

}  // namespace
