// The local server program (tools/local_server): what `make run` starts and
// the client's end-to-end runs talk to.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "client/app/web_api.h"
#include "engine/support/json.h"
#include "tests/client/app/app_test_support.h"
#include "tests/support/test_folders.h"
#include "tools/local_server/account_database.h"
#include "tools/local_server/web_api_peer.h"

extern char** environ;

namespace {

class LocalServerProgramTest : public HttpLayerTest {
 protected:
  // Starts the program on a free port, its data in `data` (a temporary
  // folder of the test when empty), and reads its "listening on <URL>" line.
  std::string Launch(std::vector<std::string> arguments, std::string data = "") {
    if (data.empty()) {
      if (m_data.empty()) m_data = MakeTempFolder();
      data = m_data;
    }
    // Its matchmaker and game server on free ports too: tests never take the fixed ones.
    arguments.insert(arguments.begin(),
                     {"--port", "0", "--matchmaker-port", "0", "--game-port", "0", "--data", data});
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> all = {LOCAL_SERVER_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&m_child, LOCAL_SERVER_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[256] = {};
    const bool read = fgets(line, sizeof line, stream) != nullptr;
    fclose(stream);
    const std::string prefix = "listening on ";
    std::string text = read ? line : "";
    if (text.rfind(prefix, 0) != 0) return std::string();
    text = text.substr(prefix.size());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  int StopChild() {
    kill(m_child, SIGTERM);
    int status = 0;
    waitpid(m_child, &status, 0);
    m_child = 0;
    return status;
  }
  void TearDown() override {
    if (m_child > 0) StopChild();
    if (!m_data.empty()) RemoveTree(m_data);
    HttpLayerTest::TearDown();
  }
  std::optional<Json> RoundTrip(WebApi* api, const char* method, const char* body) {
    Json request;
    EXPECT_TRUE(request.parse(body));
    std::optional<Json> reply;
    api->Request(method, request, [&reply](JsonValue& value) { reply.emplace(value); });
    PumpUntil([&reply] { return reply.has_value(); });
    return reply;
  }
  pid_t m_child = 0;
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
    EXPECT_STREQ(RoundTrip(&api, "verifyEmail", R"({"email":"cy@example.org","code":"VC1234"})")
                     ->get("status")
                     .asString(),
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
  kill(m_child, SIGKILL);
  waitpid(m_child, nullptr, 0);
  m_child = 0;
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
  EXPECT_NE(log.str().find("mail to cy@example.org: verification code VC1234"), std::string::npos);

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

// Without contents of its own a coffer gives two items of the pool.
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
  std::optional<Json> opened = Ask("openBox", R"({"session":"sess-eli","item":"common_box"})");
  ASSERT_TRUE(opened.has_value());
  EXPECT_STREQ(opened->get("status").asString(), "success");
  WebApiAccount after;
  ASSERT_TRUE(m_server.FindSession("sess-eli", &after));
  EXPECT_EQ(after.stats.value("common_box", -1), 0);
  ASSERT_FALSE(after.inventory.empty());
  for (const std::string& id : after.inventory) {
    EXPECT_TRUE(id == "ember_axe" || id == "knights_longsword") << id;
  }
  EXPECT_STREQ(
      Ask("openBox", R"({"session":"sess-eli","item":"common_box"})")->get("status").asString(),
      "noBoxes");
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

}  // namespace
