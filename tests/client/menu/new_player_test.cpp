// The built client as a new player meets it: an empty user folder shows the
// welcome group, "NEW PLAYER" creates the account and opens the main menu,
// and the next start signs in by itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/client/menu/client_process.h"
#include "tools/local_server/web_api_peer.h"
#include "tests/support/test_folders.h"

namespace menu_test {
namespace {

class NewPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = MakeTempFolder();
    ASSERT_TRUE(m_peer.Start());
  }
  void TearDown() override {
    m_peer.Stop();
    RemoveTree(m_home);
  }

  // Runs the client on a scene script until the script ends it; its log.
  std::string Run(const std::string& script, const char* screenshot) {
    ClientProcess client;
    EXPECT_TRUE(client.Start(m_home, script, {"LobbyURL=" + m_peer.BaseURL()}, screenshot));
    EXPECT_TRUE(client.Wait(240)) << client.Log();
    EXPECT_EQ(client.ExitStatus(), 0) << client.Log();
    return client.Log();
  }

  WebApiPeer m_peer;
  std::string m_home;
};

bool Has(const std::string& log, const char* line) { return log.find(line) != std::string::npos; }

TEST_F(NewPlayerTest, AnEmptyUserFolderLeadsToTheMainMenuAndTheNextStartSignsIn) {
  // Each step waits for what the player would see; a slow machine only takes
  // longer.
  std::string log =
      Run("wait 120 screen menu_screen.xml\n"
          "wait 60 log showing new player screen.\n"
          "post new_player_begin - -\n"
          "wait 60 log Anonymous account creation request finished\n"
          "frames 10\n"
          "exit\n",
          "first.png");
  EXPECT_TRUE(Has(log, "Switched to the screen 'menu_screen.xml'.")) << log;
  EXPECT_TRUE(Has(log, "showing new player screen.")) << log;
  EXPECT_TRUE(Has(log, "Anonymous account creation request finished, status: 'success'.")) << log;
  EXPECT_TRUE(Has(log, "ended at line 6.")) << log;
  EXPECT_FALSE(Has(log, "Assertion failed")) << log;
  EXPECT_FALSE(Has(log, "menu_screen.xml:")) << log;

  m_peer.ClearRecords();
  log =
      Run("wait 120 log [AUTOLOGIN] Player data request finished\n"
          "frames 10\n"
          "exit\n",
          "second.png");
  EXPECT_TRUE(Has(log, "[AUTOLOGIN] Found anonymous session.")) << log;
  EXPECT_TRUE(Has(log, "[AUTOLOGIN] Player data request finished, status: 'success'.")) << log;
  std::vector<std::string> methods;
  for (const WebApiPeerRequest& request : m_peer.Requests()) {
    if (!request.method.empty()) methods.push_back(request.method);
  }
  EXPECT_EQ(methods, std::vector<std::string>{"getPlayerData"});
  // The token is in the preferences only.
  EXPECT_EQ(log.find("sess-"), std::string::npos) << log;
}

}  // namespace
}  // namespace menu_test
