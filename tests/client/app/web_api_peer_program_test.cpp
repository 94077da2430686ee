// The standalone web API peer, as the client's end-to-end runs use it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

namespace {

// Runs the real peer program as a child process and talks to it through WebApi. Launch has to come
// first, since it yields the base URL and sets m_child, which StopChild and TearDown act on.
class WebApiPeerProgramTest : public HttpLayerTest {
 protected:
  // Starts the program and reads its "listening on <URL>" line.
  std::string Launch(const std::vector<std::string>& arguments) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Makes the pipe the child's standard output, so that its first line can be read here.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> all = {WEB_API_PEER_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // These pointers refer to the strings in `all`, which must not change or go away before
    // posix_spawn. The array has to end in a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&m_child, WEB_API_PEER_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end still open, fgets would never see end of file from a child that
    // exits without printing, and would block.
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[256] = {};
    const bool read = fgets(line, sizeof line, stream) != nullptr;
    fclose(stream);
    const std::string prefix = "listening on ";
    std::string text = read ? line : "";
    // Searching back from position 0 can match only at the start, so this is a prefix test. Other
    // output, or none, gives an empty URL, while m_child still has to be stopped.
    if (text.rfind(prefix, 0) != 0) return std::string();
    text = text.substr(prefix.size());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Returns the raw wait status, to be decoded with WIFEXITED and WEXITSTATUS. Needs a launched
  // child, because kill with pid 0 would signal the test's own process group.
  int StopChild() {
    kill(m_child, SIGTERM);
    int status = 0;
    waitpid(m_child, &status, 0);
    // Keeps TearDown from signalling a process that is already reaped.
    m_child = 0;
    return status;
  }
  void TearDown() override {
    // Covers tests that a failed ASSERT ended before their own StopChild.
    if (m_child > 0) StopChild();
    HttpLayerTest::TearDown();
  }
  std::optional<Json> RoundTrip(WebApi* api, const char* method, const char* body) {
    Json request;
    EXPECT_TRUE(request.parse(body));
    std::optional<Json> reply;
    // A null JSON reply still fills the optional, so has_value means "answered", not "succeeded".
    api->Request(method, request, [&reply](JsonValue& value) { reply.emplace(value); });
    PumpUntil([&reply] { return reply.has_value(); });
    return reply;
  }
  pid_t m_child = 0;
};

TEST_F(WebApiPeerProgramTest, ServesItsScenarioAndLogsEveryRequest) {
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

  // Stopping first means the process has ended before its log is read. Exit code 0 shows it
  // handled SIGTERM rather than being killed by it.
  const int status = StopChild();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream stream(log);
  std::string line;
  // Holds the text before each line's first space, in request order.
  std::vector<std::string> methods;
  while (std::getline(stream, line)) methods.push_back(line.substr(0, line.find(' ')));
  // The rejected login is logged too, hence the second "login".
  EXPECT_EQ(methods, (std::vector<std::string>{"login", "getPlayerData", "login"}));
  RemoveTree(folder);
}

TEST_F(WebApiPeerProgramTest, ScenariosOfAFailingServer) {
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
    // The next Launch overwrites m_child, so this child must be reaped within its own pass.
    StopChild();
  }
}

TEST_F(WebApiPeerProgramTest, RefusesAnUnknownScenario) {
  EXPECT_EQ(Launch({"--scenario", "nonsense"}), "");
  // The status is the program's own exit code, 2, not death by SIGTERM.
  const int status = StopChild();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

}  // namespace
