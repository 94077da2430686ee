// The local server program (tools/local_server): what `make run` starts and
// the client's end-to-end runs talk to.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "client/app/analytics.h"
#include "client/app/web_api.h"
#include "engine/support/json.h"
#include "tests/client/app/app_test_support.h"
#include "tests/support/server_process.h"
#include "tests/support/test_folders.h"
#include "tools/local_server/account_database.h"
#include "tools/local_server/web_api_peer.h"

namespace {

class LocalServerProgramTest : public HttpLayerTest {
 protected:
  // Starts the program on a free port, its data in `data` (a temporary
  // folder of the test when empty); its URL, or "" when it did not start.
  std::string Launch(const std::vector<std::string>& arguments, std::string data = "") {
    if (data.empty()) {
      if (m_data.empty()) m_data = MakeTempFolder();
      data = m_data;
    }
    return m_server.Start(LOCAL_SERVER_PATH, data, arguments);
  }
  int StopChild() { return m_server.Stop(); }
  void TearDown() override {
    m_server.Stop();
    if (!m_data.empty()) RemoveTree(m_data);
    HttpLayerTest::TearDown();
  }
  std::string ReadData(const std::string& name) {
    std::ifstream stream(m_data + name);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
  }
  std::string MailedCode(const std::string& email, const std::string& what) {
    return ServerProcess::MailedCode(m_data, email, what);
  }
  std::optional<Json> RoundTrip(WebApi* api, const char* method, const char* body) {
    Json request;
    EXPECT_TRUE(request.parse(body));
    std::optional<Json> reply;
    api->Request(method, request, [&reply](JsonValue& value) { reply.emplace(value); });
    PumpUntil([&reply] { return reply.has_value(); });
    return reply;
  }
  ServerProcess m_server;
  std::string m_data;
};

TEST_F(LocalServerProgramTest, ServesItsScenarioAndLogsEveryRequest) {
  const std::string folder = MakeTempFolder();
  const std::string log = folder + "peer.log";
  const std::string url = Launch({"--scenario", "default", "--log", log});
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  WebApi::Settings settings;
  settings.baseURL = url;
  WebApi api(settings);

  std::optional<Json> login =
      RoundTrip(&api, "login", R"({"email":"ada@example.org","password":"first-password"})");
  ASSERT_TRUE(login.has_value());
  EXPECT_STREQ(login->get("status").asString(), "success");
  const std::string session = login->get("session").stringValue();
  EXPECT_FALSE(session.empty());
  std::optional<Json> data =
      RoundTrip(&api, "getPlayerData", ("{\"session\":\"" + session + "\"}").c_str());
  ASSERT_TRUE(data.has_value());
  EXPECT_STREQ(data->get("displayName").asString(), "Ada");
  EXPECT_EQ(data->get("playerData").get("stats").get("gold").asInt64(), 250);
  std::optional<Json> wrong =
      RoundTrip(&api, "login", R"({"email":"ada@example.org","password":"nope"})");
  EXPECT_STREQ(wrong->get("status").asString(), "loginFailed");

  const int status = StopChild();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream stream(log);
  std::string line;
  std::vector<std::string> methods;
  while (std::getline(stream, line)) methods.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(methods, (std::vector<std::string>{"login", "getPlayerData", "login"}));
  RemoveTree(folder);
}

// What a player made on the server is there after it restarts, even after
// a kill: the account, its session (a client signs in with it by itself)
// and its password, which the database holds only hashed.
TEST_F(LocalServerProgramTest, AccountsLastAcrossARestart) {
  std::string url = Launch({});
  ASSERT_FALSE(url.empty());
  std::string anonymous, session;
  {
    WebApi::Settings settings;
    settings.baseURL = url;
    WebApi api(settings);
    std::optional<Json> guest = RoundTrip(&api, "createAnonymousAccount", "{}");
    ASSERT_TRUE(guest.has_value());
    anonymous = guest->get("session").stringValue();
    std::optional<Json> other = RoundTrip(&api, "createAnonymousAccount", "{}");
    ASSERT_TRUE(other.has_value());
    const std::string body = "{\"session\":\"" + other->get("session").stringValue() +
                             "\",\"email\":\"cy@example.org\",\"password\":\"cy-secret-1\","
                             "\"displayName\":\"Cyrus\"}";
    EXPECT_STREQ(RoundTrip(&api, "createFullAccount", body.c_str())->get("status").asString(),
                 "success");
    const std::string verify = "{\"email\":\"cy@example.org\",\"code\":\"" +
                               MailedCode("cy@example.org", "verification code") + "\"}";
    EXPECT_STREQ(RoundTrip(&api, "verifyEmail", verify.c_str())->get("status").asString(),
                 "success");
    std::optional<Json> login =
        RoundTrip(&api, "login", R"({"email":"cy@example.org","password":"cy-secret-1"})");
    ASSERT_STREQ(login->get("status").asString(), "success");
    session = login->get("session").stringValue();
    // From the welcome screen, with no session, registering makes a new account;
    // a session the server does not know is refused.
    EXPECT_STREQ(RoundTrip(&api, "createFullAccount",
                           R"({"session":"","email":"dee@example.org","password":"dee-secret",)"
                           R"("displayName":"Deirdre"})")
                     ->get("status")
                     .asString(),
                 "success");
    EXPECT_STREQ(RoundTrip(&api, "createFullAccount",
                           R"({"session":"sess-none","email":"eve@example.org",)"
                           R"("password":"eve-secret","displayName":"Evelyn"})")
                     ->get("status")
                     .asString(),
                 "invalidSession");
  }
  // Killed, not stopped: every reply went out after its change was written.
  m_server.Kill();
  std::ifstream database(m_data + "accounts.sqlite", std::ios::binary);
  std::stringstream bytes;
  bytes << database.rdbuf();
  std::ifstream wal(m_data + "accounts.sqlite-wal", std::ios::binary);
  bytes << wal.rdbuf();
  EXPECT_NE(bytes.str().find("cy@example.org"), std::string::npos);
  EXPECT_EQ(bytes.str().find("cy-secret-1"), std::string::npos);
  std::ifstream logStream(m_data + "server.log");
  std::stringstream log;
  log << logStream.rdbuf();
  EXPECT_EQ(log.str().find("cy-secret-1"), std::string::npos);
  EXPECT_NE(log.str().find("mail to cy@example.org: verification code "), std::string::npos);

  url = Launch({});
  ASSERT_FALSE(url.empty());
  WebApi::Settings settings;
  settings.baseURL = url;
  WebApi api(settings);
  struct Case {
    std::string body;
    const char* displayName;
  };
  for (const Case& c : {Case{"{\"session\":\"" + session + "\"}", "Cyrus"},
                        Case{"{\"session\":\"" + anonymous + "\"}", "Guest1"}}) {
    SCOPED_TRACE(c.body);
    std::optional<Json> data = RoundTrip(&api, "getPlayerData", c.body.c_str());
    ASSERT_TRUE(data.has_value());
    EXPECT_STREQ(data->get("status").asString(), "success");
    EXPECT_STREQ(data->get("displayName").asString(), c.displayName);
  }
  // In order: the stored hash stands for the password wherever one is asked for.
  struct Step {
    const char* method;
    const char* body;
    const char* status;
  };
  const Step steps[] = {
      {"login", R"({"email":"cy@example.org","password":"cy-secret-1"})", "success"},
      {"login", R"({"email":"cy@example.org","password":"cy-secret-2"})", "loginFailed"},
      {"login", R"({"email":"dee@example.org","password":"dee-secret"})", "emailNotVerified"},
      {"changePassword",
       R"({"email":"cy@example.org","currentPassword":"cy-secret-1","newPassword":"cy-secret-3"})",
       "success"},
      {"login", R"({"email":"cy@example.org","password":"cy-secret-1"})", "loginFailed"},
      {"login", R"({"email":"cy@example.org","password":"cy-secret-3"})", "success"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.body);
    std::optional<Json> reply = RoundTrip(&api, step.method, step.body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_STREQ(reply->get("status").asString(), step.status);
  }
  // A new player after the restart is a new account, not one from before.
  std::optional<Json> fresh = RoundTrip(&api, "createAnonymousAccount", "{}");
  EXPECT_STREQ(fresh->get("displayName").asString(), "Guest4");
  EXPECT_NE(fresh->get("session").stringValue(), anonymous);
}

// No mail leaves the machine: each code is drawn for its mail and written to
// the server's log, where the player reads it; only the code of the mail
// counts.
TEST_F(LocalServerProgramTest, CodesAreDrawnPerMailAndReadFromTheLog) {
  const std::string url = Launch({});
  ASSERT_FALSE(url.empty());
  WebApi::Settings settings;
  settings.baseURL = url;
  WebApi api(settings);
  auto ask = [&](const char* method, const std::string& body) {
    std::optional<Json> reply = RoundTrip(&api, method, body.c_str());
    return reply.has_value() ? reply->get("status").stringValue() : std::string("(none)");
  };
  for (const char* name : {"fay", "gus"}) {
    const std::string body = std::string("{\"session\":\"\",\"email\":\"") + name +
                             "@example.org\",\"password\":\"secret-" + name +
                             "\",\"displayName\":\"" + name + "-player\"}";
    ASSERT_EQ(ask("createFullAccount", body), "success");
  }
  const std::string fay = MailedCode("fay@example.org", "verification code");
  const std::string gus = MailedCode("gus@example.org", "verification code");
  for (const std::string& code : {fay, gus}) {
    ASSERT_EQ(code.size(), 6u) << ReadData("server.log");
    EXPECT_EQ(code.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos)
        << code;
  }
  auto verify = [](const char* email, const std::string& code) {
    return std::string("{\"email\":\"") + email + "\",\"code\":\"" + code + "\"}";
  };
  // Another mail's code, one changed letter, no code: refused.
  std::string changed = fay;
  changed[0] = changed[0] == 'A' ? 'B' : 'A';
  for (const std::string& wrong : {changed, std::string()}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(ask("verifyEmail", verify("fay@example.org", wrong)), "invalidParameters");
  }
  if (gus != fay) {
    EXPECT_EQ(ask("verifyEmail", verify("fay@example.org", gus)), "invalidParameters");
  }
  // A second mail carries the same code, so the first still counts.
  EXPECT_EQ(ask("resendVerificationEmail", R"({"email":"fay@example.org"})"), "success");
  EXPECT_EQ(MailedCode("fay@example.org", "verification code"), fay);
  EXPECT_EQ(ask("verifyEmail", verify("fay@example.org", fay)), "success");
  EXPECT_EQ(ask("login", R"({"email":"fay@example.org","password":"secret-fay"})"), "success");

  // A reset code, typed in lower case, works once.
  EXPECT_EQ(ask("sendPasswordResetCode", R"({"email":"fay@example.org"})"), "success");
  std::string reset = MailedCode("fay@example.org", "password reset code");
  ASSERT_EQ(reset.size(), 6u) << ReadData("server.log");
  for (char& c : reset) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const std::string use =
      "{\"email\":\"fay@example.org\",\"code\":\"" + reset + "\",\"password\":\"secret-fay-2\"}";
  EXPECT_EQ(ask("usePasswordResetCode", use), "success");
  EXPECT_EQ(ask("usePasswordResetCode", use), "invalidCode");
  EXPECT_EQ(ask("login", R"({"email":"fay@example.org","password":"secret-fay-2"})"), "success");
}

// The client's analytics events, sent by its own code to the program, land
// in "analytics.log" of its data folder, one event a line; what is not an
// event is refused.
TEST_F(LocalServerProgramTest, AnalyticsEventsAreWrittenToTheAnalyticsLog) {
  const std::string url = Launch({});
  ASSERT_FALSE(url.empty());
  const std::string root = url.substr(0, url.find('/', strlen("http://")));
  constexpr char kKey[] = "27182818284590452353602874713526";
  {
    Analytics analytics(root + "/collect/api", kKey);
    analytics.SetPlatform({"WINDOWS", "Debian GNU/Linux 12", "DESKTOP", "WEBSITE", "0.1.0", "7"});
    analytics.StartSession(Analytics::AccountType_Anonymous, "track-hal", true);
    int status = -1;
    HTTPRequest::Start(
        (root + "/collect/api/" + kKey + "/").c_str(), &status,
        [](void* user, int32_t code, const char*, int32_t) { *static_cast<int*>(user) = code; },
        nullptr, false, 0, {}, "not an event", 0);
    ASSERT_TRUE(PumpUntil([&] { return status != -1; }));
    EXPECT_EQ(status, 400);
    std::vector<std::string> names;
    PumpUntil([&] {
      names.clear();
      std::istringstream lines(ReadData("analytics.log"));
      std::string line;
      while (std::getline(lines, line)) {
        const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        if (!entry.is_object()) {
          names.push_back("(unreadable) " + line);
          continue;
        }
        EXPECT_EQ(entry.value("key", ""), kKey);
        EXPECT_EQ(entry["event"].value("userID", ""), "track-hal");
        names.push_back(entry["event"].value("eventName", ""));
      }
      return names.size() >= 2;
    });
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"gameStarted", "newPlayer"}));
  }
  EXPECT_EQ(ReadData("analytics.log").find("not an event"), std::string::npos);
  EXPECT_NE(ReadData("server.log").find("refused (not an event) 400"), std::string::npos);
}

// Requests with fields of the wrong type are refused and leave the server up.
TEST_F(LocalServerProgramTest, RefusesFieldsOfTheWrongType) {
  const std::string url = Launch({"--scenario", "default"});
  ASSERT_FALSE(url.empty());
  WebApi::Settings settings;
  settings.baseURL = url;
  WebApi api(settings);
  for (const char* body : {R"({"email":5,"password":[]})", R"({"email":"ada@example.org",
      "password":{"a":1}})"}) {
    SCOPED_TRACE(body);
    std::optional<Json> reply = RoundTrip(&api, "login", body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_STRNE(reply->get("status").asString(), "success");
  }
  EXPECT_STREQ(RoundTrip(&api, "getPlayerData", R"({"session":17})")->get("status").asString(),
               "invalidParameters");
  EXPECT_STREQ(
      RoundTrip(&api, "login", R"({"email":"ada@example.org","password":"first-password"})")
          ->get("status")
          .asString(),
      "success");
}

TEST_F(LocalServerProgramTest, ScenariosOfAFailingServer) {
  struct Case {
    const char* scenario;
    bool null;
    const char* status;
  };
  for (const Case& c : {Case{"maintenance", false, "serverMaintenance"}, Case{"down", true, ""}}) {
    SCOPED_TRACE(c.scenario);
    const std::string url = Launch({"--scenario", c.scenario});
    ASSERT_FALSE(url.empty());
    WebApi::Settings settings;
    settings.baseURL = url;
    WebApi api(settings);
    std::optional<Json> reply = RoundTrip(&api, "login", R"({"email":"ada@example.org"})");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->type() == JsonValue::Type_Null, c.null);
    EXPECT_STREQ(reply->get("status").asString(), c.status);
    StopChild();
  }
}

TEST_F(LocalServerProgramTest, RefusesAnUnknownScenario) {
  EXPECT_EQ(Launch({"--scenario", "nonsense"}), "");
  const int status = StopChild();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

// The server's model in this process, on a database the test writes itself.
class LocalServerModelTest : public LocalServerProgramTest {
 protected:
  std::optional<Json> Ask(const char* method, const std::string& body) {
    WebApi::Settings settings;
    settings.baseURL = m_server.BaseURL();
    WebApi api(settings);
    return RoundTrip(&api, method, body.c_str());
  }
  WebApiPeer m_server;
};

// A row that does not read as an account is skipped, named, and left as it
// is in the file; the accounts around it load and are saved as before.
TEST_F(LocalServerModelTest, AnUnreadableRowIsSkippedAndKept) {
  m_data = MakeTempFolder();
  const std::string path = m_data + "accounts.sqlite";
  WebApiAccount stored;
  stored.displayName = "Dana";
  stored.session = "sess-dana";
  stored.gold = 40;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string data = AccountToJson(stored).dump();
    const std::string sql =
        "CREATE TABLE accounts (id INTEGER PRIMARY KEY, email TEXT NOT NULL, data TEXT NOT NULL);"
        "INSERT INTO accounts VALUES (0, '', '{\"gold\": \"lots\"}');"
        "INSERT INTO accounts VALUES (1, '', '" +
        data + "');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  std::string error;
  ASSERT_TRUE(m_server.OpenDatabase(path, &error));
  EXPECT_EQ(error, "unreadable account rows: 0");
  ASSERT_TRUE(m_server.Start());
  std::optional<Json> data = Ask("getPlayerData", R"({"session":"sess-dana"})");
  ASSERT_TRUE(data.has_value());
  EXPECT_STREQ(data->get("displayName").asString(), "Dana");
  // A change to Dana is written; the broken row stays as it was.
  ASSERT_TRUE(Ask("createAnonymousAccount", "{}").has_value());
  m_server.Stop();
  std::vector<WebApiAccount> loaded;
  AccountDatabase reopened;
  ASSERT_TRUE(reopened.Open(path, &loaded, &error));
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[1].displayName, "Dana");
  EXPECT_EQ(loaded[1].gold, 40);
  EXPECT_EQ(loaded[2].displayName, "Guest3");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* row = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT data FROM accounts WHERE id = 0;", -1, &row, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)), R"({"gold": "lots"})");
  sqlite3_finalize(row);
  sqlite3_close(db);
}

// An address waiting for its confirmation with no code kept (a database row
// from before codes were kept) takes no code, not even an empty one; a new
// mail gives it one, and the model tells the test which.
TEST_F(LocalServerModelTest, AWaitingAddressWithoutACodeGetsOneByMail) {
  WebApiAccount waiting;
  waiting.email = "kim@example.org";
  waiting.password = "kim-secret";
  waiting.displayName = "Kim";
  waiting.verified = false;
  m_server.AddAccount(waiting);
  ASSERT_TRUE(m_server.Start());
  EXPECT_EQ(m_server.LastCode("kim@example.org"), "");
  const char* empty = R"({"email":"kim@example.org","code":""})";
  EXPECT_STREQ(Ask("verifyEmail", empty)->get("status").asString(), "invalidParameters");
  EXPECT_STREQ(
      Ask("resendVerificationEmail", R"({"email":"kim@example.org"})")->get("status").asString(),
      "success");
  const std::string code = m_server.LastCode("kim@example.org");
  ASSERT_EQ(code.size(), 6u);
  EXPECT_STREQ(Ask("verifyEmail", "{\"email\":\"kim@example.org\",\"code\":\"" + code + "\"}")
                   ->get("status")
                   .asString(),
               "success");
  EXPECT_STREQ(Ask("login", R"({"email":"kim@example.org","password":"kim-secret"})")
                   ->get("status")
                   .asString(),
               "success");
}

// An anonymous account that is made an e-mail account gets the 2000 gold the
// client's hint promises once its address is confirmed, and only once.
TEST_F(LocalServerModelTest, ConfirmingTheAddressPaysTheRegistrationGoldOnce) {
  WebApiAccount guest;
  guest.displayName = "Guest1";
  guest.session = "sess-guest";
  guest.fullAccount = false;
  guest.gold = 30;
  m_server.AddAccount(guest);
  ASSERT_TRUE(m_server.Start());
  EXPECT_STREQ(Ask("createFullAccount", R"({"session":"sess-guest","email":"lin@example.org",)"
                                        R"("password":"lin-secret","displayName":"Lin"})")
                   ->get("status")
                   .asString(),
               "success");
  const std::string confirm =
      "{\"email\":\"lin@example.org\",\"code\":\"" + m_server.LastCode("lin@example.org") + "\"}";
  EXPECT_STREQ(Ask("verifyEmail", confirm)->get("status").asString(), "success");
  EXPECT_STREQ(Ask("verifyEmail", confirm)->get("status").asString(), "invalidParameters");
  std::optional<Json> login = Ask("login", R"({"email":"lin@example.org","password":"lin-secret"})");
  ASSERT_TRUE(login.has_value());
  ASSERT_STREQ(login->get("status").asString(), "success");
  EXPECT_EQ(login->get("playerData").get("stats").get("gold").asInt64(), 2030);
}

// A won practice stage pays what the server was given for it, the hero's
// next stage only; a stage or mission it was given nothing for is refused.
TEST_F(LocalServerModelTest, PracticeStagesPayWhatTheyAreGiven) {
  WebApiAccount player;
  player.displayName = "Pia";
  player.session = "sess-pia";
  m_server.AddAccount(player);
  m_server.SetSoloRewards({{{20, 0}, {35, 3}}});
  ASSERT_TRUE(m_server.Start());
  struct Case {
    int mission, stage;
    const char* status;
    int64_t gold, shards;  // the account's after the claim
  } cases[] = {
      {0, 0, "success", 20, 0},        {0, 0, "alreadyClaimed", 20, 0},
      {0, 1, "success", 55, 3},        {0, 2, "invalidParameters", 55, 3},
      {1, 0, "invalidParameters", 55, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mission) + "/" + std::to_string(c.stage));
    const std::string body = "{\"session\":\"sess-pia\",\"playerHero\":\"crusader\",\"log\":\"AAAA\","
                             "\"mission\":" + std::to_string(c.mission) +
                             ",\"stage\":" + std::to_string(c.stage) + "}";
    std::optional<Json> reply = Ask("claimSoloReward", body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_STREQ(reply->get("status").asString(), c.status);
    WebApiAccount after;
    ASSERT_TRUE(m_server.FindSession("sess-pia", &after));
    EXPECT_EQ(after.gold, c.gold);
    EXPECT_EQ(after.stats.value("shards", int64_t{0}), c.shards);
  }
}

// With dealing on, the first player data request of a day fills each empty
// or completed quest slot with a quest no slot holds; open quests keep their
// progress, and later requests of the same day change nothing.
TEST_F(LocalServerModelTest, EachDayDealsQuestsIntoEmptyAndCompletedSlots) {
  WebApiAccount holder;
  holder.displayName = "Fen";
  holder.session = "sess-fen";
  holder.stats = {{"daily_quest_id_1", "win_games"}, {"daily_quest_val_1", 3},
                  {"daily_quest_completed_1", 1},    {"daily_quest_id_2", "play_cards"},
                  {"daily_quest_val_2", 5},          {"daily_quest_completed_2", 0}};
  m_server.AddAccount(holder);
  ASSERT_TRUE(m_server.Start());
  auto stats = [&] {
    EXPECT_TRUE(Ask("getPlayerData", R"({"session":"sess-fen"})").has_value());
    WebApiAccount account;
    EXPECT_TRUE(m_server.FindSession("sess-fen", &account));
    return account.stats;
  };
  EXPECT_EQ(stats(), holder.stats) << "scripted quests stay as given";

  m_server.SetDealDailyQuests(true);
  nlohmann::json dealt = stats();
  EXPECT_EQ(dealt.value("daily_quest_id_1", ""), "deal_damage");
  EXPECT_EQ(dealt.value("daily_quest_val_1", -1), 0);
  EXPECT_EQ(dealt.value("daily_quest_completed_1", -1), 0);
  EXPECT_GT(dealt.value("daily_quest_given_1", int64_t{0}), 0);
  EXPECT_EQ(dealt.value("daily_quest_id_2", ""), "play_cards");
  EXPECT_EQ(dealt.value("daily_quest_val_2", -1), 5);
  EXPECT_EQ(dealt.value("daily_quest_id_3", ""), "win_games");
  EXPECT_EQ(stats(), dealt);

  // The next day the completed slot takes another quest.
  ASSERT_TRUE(m_server.UpdateAccount("sess-fen", [](WebApiAccount& account) {
    account.stats["daily_quest_completed_2"] = 1;
    account.stats["daily_quest_day"] = "2000-01-01";
  }));
  dealt = stats();
  EXPECT_EQ(dealt.value("daily_quest_id_1", ""), "deal_damage");
  EXPECT_EQ(dealt.value("daily_quest_id_2", ""), "win_as_witch");
  EXPECT_EQ(dealt.value("daily_quest_val_2", -1), 0);
  EXPECT_EQ(dealt.value("daily_quest_id_3", ""), "win_games");
}

// The ladder says what the client's profile shows: an account that never
// played ranked, or fell below the start, stands at the starting rating, and
// the column the client calls victories carries the ranked wins.
TEST_F(LocalServerModelTest, TheLadderRatesTheUnratedAtTheStartAndCountsWins) {
  struct Row {
    const char* name;
    nlohmann::json stats;
    int64_t rating;
    int64_t wins;
  } rows[] = {
      {"Ash", nlohmann::json::object(), 100, 0},
      {"Bea", {{"multiplayer_rating", 1212}, {"ranked_wins", 7}, {"ranked_losses", 3}}, 1212, 7},
      {"Cy", {{"multiplayer_rating", 40}, {"ranked_wins", 1}, {"ranked_losses", 9}}, 100, 1},
  };
  for (const Row& row : rows) {
    WebApiAccount account;
    account.displayName = row.name;
    account.session = std::string("sess-") + row.name;
    account.stats = row.stats;
    m_server.AddAccount(account);
  }
  ASSERT_TRUE(m_server.Start());
  std::optional<Json> ladder = Ask("getLadder", R"({"session":"sess-Ash"})");
  ASSERT_TRUE(ladder.has_value());
  ASSERT_STREQ(ladder->get("status").asString(), "success");
  const JsonValue& entries = ladder->get("ladder");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_STREQ(entries.get(size_t{0}).get("displayName").asString(), "Bea");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const JsonValue* found = nullptr;
    for (const JsonValue& entry : entries.elements()) {
      if (entry.get("displayName").stringValue() == row.name) found = &entry;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->get("rating").asInt64(), row.rating);
    EXPECT_EQ(found->get("winRatio").asInt64(), row.wins);
    if (std::string(row.name) == "Ash") {
      EXPECT_EQ(found->get("position").asInt64(), ladder->get("position").asInt64());
    }
  }
}

// Without contents of its own a coffer gives four items of the pool. Each
// duplicate pays its worth, named beside it; the account gains their sum.
TEST_F(LocalServerModelTest, CoffersDrawFromThePool) {
  WebApiAccount holder;
  holder.displayName = "Eli";
  holder.session = "sess-eli";
  holder.stats["common_box"] = 1;
  m_server.AddAccount(holder);
  ASSERT_TRUE(m_server.Start());
  EXPECT_STREQ(
      Ask("openBox", R"({"session":"sess-eli","item":"common_box"})")->get("status").asString(),
      "noBoxes");
  m_server.SetCofferPool({"ember_axe", "knights_longsword"});
  const std::map<std::string, int64_t> worth = {{"ember_axe", 150}, {"knights_longsword", 20}};
  m_server.SetDuplicateShards(worth);
  std::optional<Json> opened = Ask("openBox", R"({"session":"sess-eli","item":"common_box"})");
  ASSERT_TRUE(opened.has_value());
  EXPECT_STREQ(opened->get("status").asString(), "success");
  // New and already owned together fill the popup's four places.
  const JsonValue& sharded = opened->get("shardedItems");
  EXPECT_EQ(opened->get("items").size() + sharded.size(), 4u);
  // Four draws of two ids: at least two are duplicates.
  ASSERT_GE(sharded.size(), 2u);
  const JsonValue& paid = opened->get("shardsPerItem");
  ASSERT_EQ(paid.size(), sharded.size());
  int64_t sum = 0;
  for (size_t i = 0; i < sharded.size(); ++i) {
    EXPECT_EQ(paid.get(i).asInt64(), worth.at(sharded.get(i).stringValue()));
    sum += paid.get(i).asInt64();
  }
  WebApiAccount after;
  ASSERT_TRUE(m_server.FindSession("sess-eli", &after));
  EXPECT_EQ(after.stats.value("shards", int64_t{-1}), sum);
  EXPECT_EQ(after.stats.value("common_box", -1), 0);
  ASSERT_FALSE(after.inventory.empty());
  for (const std::string& id : after.inventory) {
    EXPECT_TRUE(id == "ember_axe" || id == "knights_longsword") << id;
  }
  EXPECT_STREQ(
      Ask("openBox", R"({"session":"sess-eli","item":"common_box"})")->get("status").asString(),
      "noBoxes");
}

// The season popup shows three coffers and the gold; claiming pays them once.
TEST_F(LocalServerModelTest, ASeasonRewardPaysItsCoffersAndGoldOnce) {
  struct Case {
    const char* boxName;
    nlohmann::json gold;
    const char* stat;  // null: no coffer is paid
    int64_t goldPaid;
  };
  const Case cases[] = {
      {"Epic", 250, "epic_box", 250},
      {"Legendary", 0, "legendary_box", 0},
      {"Wooden", -40, nullptr, 0},
      {"Common", "100", "common_box", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boxName);
    WebApiAccount holder;
    holder.displayName = "Ash";
    holder.session = "sess-ash-" + std::to_string(++n);
    holder.gold = 10;
    holder.stats["epic_box"] = 1;
    holder.extraPlayerData["previousSeason"] = {
        {"hasReward", true}, {"name", "Season 7"}, {"boxName", c.boxName},
        {"goldReward", c.gold}, {"rankAchieved", 2}, {"nextRank", 1}};
    m_server.AddAccount(holder);
    if (n == 1) {
      ASSERT_TRUE(m_server.Start());
    }
    const std::string body = R"({"session":")" + holder.session + R"("})";
    std::optional<Json> claimed = Ask("claimSeasonRewards", body);
    ASSERT_TRUE(claimed.has_value());
    EXPECT_STREQ(claimed->get("status").asString(), "success");
    EXPECT_STREQ(Ask("claimSeasonRewards", body)->get("status").asString(), "noReward");
    WebApiAccount after;
    ASSERT_TRUE(m_server.FindSession(holder.session, &after));
    EXPECT_EQ(after.gold, 10 + c.goldPaid);
    for (const char* kind : {"common_box", "epic_box", "legendary_box"}) {
      const int64_t before = kind == std::string("epic_box") ? 1 : 0;
      const bool paid = c.stat && kind == std::string(c.stat);
      EXPECT_EQ(after.stats.value(kind, int64_t{0}), before + (paid ? 3 : 0)) << kind;
    }
  }
}

// Crafting and salvage hold the client to the price list; shards, levels
// and loadouts land in the account, so they last with it.
TEST_F(LocalServerModelTest, TheInventoryKeepsToThePriceListAndTheAccount) {
  WebApiAccount smith;
  smith.displayName = "Fen";
  smith.session = "sess-fen";
  smith.gold = 100;
  smith.stats["shards"] = 100;
  m_server.AddAccount(smith);
  m_server.SetItemPrices({{"ember_axe", WebApiItemPrice{90, 25}}});
  ASSERT_TRUE(m_server.Start());
  struct Case {
    const char* method;
    const char* body;
    const char* status;
    int64_t shardsAfter;
  };
  const Case cases[] = {
      {"buyItem", R"({"session":"sess-fen","item":"ember_axe","expectedPrice":1})", "invalidPrice",
       100},
      {"buyItem", R"({"session":"sess-fen","item":"no_such_item","expectedPrice":90})",
       "invalidPrice", 100},
      {"buyItem", R"({"session":"sess-fen","item":"ember_axe","expectedPrice":90})", "success", 10},
      {"buyItem", R"({"session":"sess-fen","item":"ember_axe","expectedPrice":90})", "invalidItem",
       10},
      {"sellItem", R"({"session":"sess-fen","item":"ember_axe","expectedPrice":9999})",
       "invalidPrice", 10},
      {"sellItem", R"({"session":"sess-fen","item":"ember_axe","expectedPrice":25})", "success",
       35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_STREQ(Ask(c.method, c.body)->get("status").asString(), c.status);
    WebApiAccount now;
    ASSERT_TRUE(m_server.FindSession("sess-fen", &now));
    EXPECT_EQ(now.stats.value("shards", int64_t{-1}), c.shardsAfter);
  }
  EXPECT_STREQ(Ask("upgradeHero", R"({"session":"sess-fen","item":"crusader","expectedPrice":60})")
                   ->get("item")
                   .asString(),
               "crusader:2");
  EXPECT_STREQ(Ask("updateHeroConfigs", R"({"session":"sess-fen","heroConfigs":{"a":[1]}})")
                   ->get("status")
                   .asString(),
               "success");
  std::optional<Json> data = Ask("getPlayerData", R"({"session":"sess-fen"})");
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->get("playerData").get("stats").get("crusader_level").asInt64(), 2);
  EXPECT_EQ(data->get("playerData").get("stats").get("gold").asInt64(), 40);
  EXPECT_EQ(data->get("playerData").get("heroConfigs").get("a").get(0).asInt64(), 1);
}

// Every account owns the heroes' starting kits: given to a new account, to
// an account from before that lacks them when it signs in, and back after a
// reset; an item held already is not held twice.
TEST_F(LocalServerModelTest, EveryAccountIsGivenTheStartingItemsItLacks) {
  WebApiAccount holder;
  holder.displayName = "Gil";
  holder.session = "sess-gil";
  holder.inventory = {"ember_axe", "rusted_blade"};
  m_server.AddAccount(holder);
  const std::vector<std::string> kit = {"rusted_blade", "pine_buckler"};
  m_server.SetStartingItems(kit);
  ASSERT_TRUE(m_server.Start());
  auto inventory = [](const std::optional<Json>& reply) {
    std::vector<std::string> ids;
    if (!reply) return ids;
    for (const JsonValue& id : reply->get("playerData").get("inventory").elements()) {
      ids.push_back(id.stringValue());
    }
    return ids;
  };
  EXPECT_EQ(inventory(Ask("getPlayerData", R"({"session":"sess-gil"})")),
            (std::vector<std::string>{"ember_axe", "rusted_blade", "pine_buckler"}));
  EXPECT_EQ(inventory(Ask("createAnonymousAccount", "{}")), kit);
  ASSERT_STREQ(
      Ask("resetAnonymousAccountProgress", R"({"session":"sess-gil"})")->get("status").asString(),
      "success");
  EXPECT_EQ(inventory(Ask("getPlayerData", R"({"session":"sess-gil"})")), kit);
}

// The program gives the kits its packages name: Ada, who owns only the
// berserker's sword, signs in owning the crusader's sword and shield too.
TEST_F(LocalServerProgramTest, TheProgramGivesEveryHerosStartingKit) {
  const std::string url = Launch({"--scenario", "default"});
  ASSERT_FALSE(url.empty());
  WebApi::Settings settings;
  settings.baseURL = url;
  WebApi api(settings);
  std::optional<Json> login =
      RoundTrip(&api, "login", R"({"email":"ada@example.org","password":"first-password"})");
  ASSERT_TRUE(login.has_value());
  std::vector<std::string> ids;
  for (const JsonValue& id : login->get("playerData").get("inventory").elements()) {
    ids.push_back(id.stringValue());
  }
  for (const char* id : {"steel_sword", "rusted_blade", "pine_buckler"}) {
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id;
  }
  // "none" marks an empty slot of a kit, not an item.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "none"), 0);
}

// A second server on a port the first one holds fails to start, instead of
// sharing the port's connections with it.
TEST(LocalServerPortTest, ASecondServerCannotTakeTheFirstOnesPort) {
  WebApiPeer first;
  ASSERT_TRUE(first.Start());
  WebApiPeer second;
  EXPECT_FALSE(second.Start(first.Port()));
  first.Stop();
}

}  // namespace
