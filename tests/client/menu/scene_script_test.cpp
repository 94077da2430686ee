// The client program's scene script: frame-numbered messages and steps that
// wait for what shows, mixed in one file, and a wait that is never met
// failing the run loudly instead of letting it go on.
#include <gtest/gtest.h>

#include <string>

#include "tests/client/menu/client_process.h"
#include "tools/local_server/web_api_peer.h"
#include "tests/support/test_folders.h"

namespace menu_test {
namespace {

class SceneScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = MakeTempFolder();
    ASSERT_TRUE(m_peer.Start());
  }
  void TearDown() override {
    m_peer.Stop();
    RemoveTree(m_home);
  }

  WebApiPeer m_peer;
  std::string m_home;
};

bool Has(const std::string& log, const std::string& text) {
  return log.find(text) != std::string::npos;
}

TEST_F(SceneScriptTest, FrameMessagesAndWaitingStepsRunTogether) {
  // Past the tutorial, so that signing in opens the main menu.
  m_peer.SetNewAccountStats({{"tutorial_claimed_rewards", 0x7fffffff}});
  ClientProcess client;
  ASSERT_TRUE(client.Start(m_home,
                           "# The first frame's message waits for the menu.\n"
                           "1 new_player_begin - -\n"
                           "wait 120 log Anonymous account creation request finished\n"
                           "wait 60 hidden background.welcome_grp.new_player_btn\n"
                           "wait 60 visible main_menu_grp.practice_button\n"
                           "frames 5\n"
                           "exit\n",
                           {"LobbyURL=" + m_peer.BaseURL()}));
  ASSERT_TRUE(client.Wait(240)) << client.Log();
  const std::string log = client.Log();
  EXPECT_EQ(client.ExitStatus(), 0) << log;
  EXPECT_TRUE(Has(log, "Read 1 scene messages and 5 script steps")) << log;
  EXPECT_TRUE(Has(log, "Anonymous account creation request finished, status: 'success'.")) << log;
  EXPECT_TRUE(Has(log, "ended at line 7.")) << log;
  EXPECT_FALSE(Has(log, "Frame limit")) << log;
}

TEST_F(SceneScriptTest, AWaitThatIsNeverMetFailsTheRun) {
  ClientProcess client;
  ASSERT_TRUE(client.Start(m_home,
                           "wait soon log anything\n"
                           "post\n"
                           "wait 120 screen menu_screen.xml\n"
                           "wait 1 visible no_such.entity\n"
                           "type\n"
                           "click\n"
                           "exit\n",
                           {"LobbyURL=" + m_peer.BaseURL()}));
  ASSERT_TRUE(client.Wait(240)) << client.Log();
  const std::string log = client.Log();
  EXPECT_EQ(client.ExitStatus(), 3) << log;
  // The malformed lines are named and left out; the rest runs.
  EXPECT_TRUE(Has(log, "line 1: expected")) << log;
  EXPECT_TRUE(Has(log, "line 2: expected")) << log;
  EXPECT_TRUE(Has(log, "line 5: expected")) << log;  // nothing to type
  EXPECT_TRUE(Has(log, "line 6: expected")) << log;  // nothing to click
  EXPECT_TRUE(Has(log, "Switched to the screen 'menu_screen.xml'.")) << log;
  EXPECT_TRUE(Has(log, "line 4: no shown entity 'no_such.entity' after 1 s; the run fails."))
      << log;
  EXPECT_FALSE(Has(log, "ended at line")) << log;
}

}  // namespace
}  // namespace menu_test
