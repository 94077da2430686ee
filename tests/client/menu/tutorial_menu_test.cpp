// The tutorial submenu over the built packages and the web API peer: which
// rows play, the check mark of the challenge just finished, the completion
// popup around the account's creation date, and what a start hands on.
#include "client/menu/tutorial_menu.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/app/corveline_app.h"
#include "client/sessions/tutorial_game_session.h"
#include "engine/entity/entity_state.h"
#include "engine/entity/ui/button.h"
#include "engine/render/text_area.h"
#include "engine/support/json.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {

std::string StateOf(const Entity* entity) {
  const EntityState* state = entity->GetCurrentState();
  return state ? state->GetName() : "";
}

class TutorialMenuTest : public MenuTest {
 protected:
  void TearDown() override {
    g_completedTutorialChallenge = -1;
    MenuTest::TearDown();
  }
  // A new anonymous account: the peer's accounts start with no tutorial
  // reward claimed, so the sign-in leads into the tutorial.
  void SignInNewPlayer() {
    StartMenu();
    Post("new_player_begin");
    ASSERT_TRUE(Settle());
    // The menu has faded in.
    ASSERT_TRUE(RunUntil([&] { return !Layer(MenuScreen::SceneLayer_Fader); }));
    ASSERT_FALSE(Menu()->GetSubmenuStack().empty());
  }
  TutorialMenu& Tutorial() { return Menu()->GetTutorialMenu(); }
  const TutorialMenu::Challenge& Row(int index) { return Tutorial().GetChallenge(index); }
  // The player data as the server would send it, with the creation date
  // and the claimed rewards of the case.
  void SetAccount(int64_t createdAt, int64_t claimed) {
    Json reply;
    const std::string text = nlohmann::json{{"status", "success"},
                                            {"accountCreationDate", createdAt},
                                            {"playerData",
                                             {{"inventory", nlohmann::json::array()},
                                              {"stats", {{"tutorial_claimed_rewards", claimed}}},
                                              {"heroConfigs", nlohmann::json::object()}}}}
                                 .dump();
    ASSERT_TRUE(reply.parse(text));
    Menu()->UpdatePlayerData(reply, false);
  }
  void Enter() { Menu()->ShowSubmenu(MenuScreen::Submenu_Tutorial); }
  // The menu's back button, and the tutorial screen's picture of it.
  bool BackShown() {
    const bool shown = Menu()->FindEntity("back_button")->IsVisible();
    EXPECT_EQ(Tutorial().GetRoot()->FindChild("back_button")->IsVisible(), shown);
    return shown;
  }
  // The analytics events of that name, as they left.
  std::vector<nlohmann::json> Events(const char* name) {
    std::vector<nlohmann::json> found;
    for (const auto& [url, body] : m_events) {
      const nlohmann::json event = nlohmann::json::parse(body, nullptr, false);
      if (event.is_object() && event.value("eventName", "") == name) {
        found.push_back(event["eventParams"]);
      }
    }
    return found;
  }
  // Records the tokens the challenges start with; `make` false fails the
  // session's initialisation.
  void RecordStarts(bool make) {
    Tutorial().makeSession = [this, make](int32_t index, const std::string& token) {
      m_starts.emplace_back(index, token);
      return make ? TutorialMenu::MakeTutorialSession(index, token) : nullptr;
    };
  }
  void PressPlay(int challenge) {
    const std::string sender = "tutorial_screen.challenge_" + std::to_string(challenge) + ".play";
    Menu()->EnqueueMessage("SCENE", "start_tutorial_challenge", "", sender.c_str());
    Frame();
  }

  std::vector<std::pair<int32_t, std::string>> m_starts;
};

// Each row says the gold its challenge pays, the sum the server pays when
// the reward is claimed through the client's web API; entered again, the
// claimed rows say that they were paid and the others still offer theirs.
TEST_F(TutorialMenuTest, EachRowSaysItsRewardAndAClaimedOneThatItWasPaid) {
  SignInNewPlayer();
  ASSERT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Tutorial);
  Frame();
  auto shown = [](const Entity* entity) {
    for (const Entity* e = entity; e; e = e->GetParent()) {
      if (!e->IsVisible()) return false;
    }
    return true;
  };
  // The gold in "<prefix>N gold", or -1.
  auto goldIn = [](const std::string& text, const std::string& prefix) -> int64_t {
    const std::string suffix = " gold";
    if (text.size() <= prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return -1;
    }
    return std::stoll(text.substr(prefix.size(), text.size() - prefix.size() - suffix.size()));
  };
  std::vector<int64_t> offered;
  for (int i = 0; i < TutorialMenu::kChallenges; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(shown(Row(i).reward));
    offered.push_back(goldIn(TextOf(Row(i).reward), "Reward: "));
    EXPECT_GT(offered.back(), 0) << TextOf(Row(i).reward);
  }
  // The first two claimed, as a won challenge claims them.
  int64_t claimed = 0;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    JsonValue body(JsonValue::Type_Object);
    body.member("session").setString(g_clientApp->GetSessionToken());
    body.member("challengeIdx").setInt64(i);
    auto gold = [&] {
      WebApiAccount account;
      EXPECT_TRUE(m_peer.FindSession(g_clientApp->GetSessionToken(), &account));
      return account.gold;
    };
    const int64_t before = gold();
    bool answered = false;
    g_clientApp->LobbyRequest("claimTutorialReward", body, [&](JsonValue& reply) {
      answered = true;
      claimed = reply.get("tutorialClaimedRewards").asInt64();
    });
    ASSERT_TRUE(RunUntil([&] { return answered; }));
    EXPECT_EQ(gold() - before, offered[static_cast<size_t>(i)]);
  }
  ASSERT_EQ(claimed, 3);
  Menu()->GetMutableStats().member("tutorial_claimed_rewards").setInt64(claimed);
  Enter();
  Frame();
  for (int i = 0; i < TutorialMenu::kChallenges; ++i) {
    SCOPED_TRACE(i);
    const std::string text = TextOf(Row(i).reward);
    EXPECT_EQ(goldIn(text, i < 2 ? "Claimed: " : "Reward: "), offered[static_cast<size_t>(i)])
        << text;
    EXPECT_EQ(shown(Row(i).check), i < 2);
  }
}

TEST_F(TutorialMenuTest, ANewPlayerCanPlayOnlyTheFirstChallengeAndCannotGoBack) {
  SignInNewPlayer();
  EXPECT_EQ(Menu()->GetSubmenuStack(),
            (std::vector<int32_t>{MenuScreen::Submenu_Main, MenuScreen::Submenu_Tutorial}));
  EXPECT_TRUE(Tutorial().GetRoot()->IsVisible());
  EXPECT_FALSE(BackShown());
  EXPECT_FALSE(Tutorial().IsCompletePopupVisible());
  for (int i = 0; i < TutorialMenu::kChallenges; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Row(i).playButton->IsVisible(), i == 0);
    EXPECT_EQ(Row(i).selected->IsVisible(), i == 0);
    EXPECT_EQ(Row(i).bgr->IsVisible(), i != 0);
    EXPECT_FALSE(Row(i).check->IsVisible());
  }
  // The character sheet stays away from the tutorial.
  EXPECT_FALSE(Menu()->FindEntity("player_sheet")->IsVisible());

  // A later challenge does not start, not even by its message.
  RecordStarts(false);
  PressPlay(2);
  EXPECT_TRUE(m_starts.empty());
  // A back request does not leave while the popup is closed: it offers to quit.
  Menu()->OnBack();
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Tutorial);
  EXPECT_TRUE(Menu()->GetQuitPrompt().IsVisible());
}

TEST_F(TutorialMenuTest, AJustClaimedCheckMarkAppliesOnceThenIdles) {
  SignInNewPlayer();
  Menu()->GetMutableStats().member("tutorial_claimed_rewards").setInt64(0x3);
  g_completedTutorialChallenge = 1;
  Enter();
  EXPECT_EQ(g_completedTutorialChallenge, -1);
  EXPECT_TRUE(Row(0).check->IsVisible());
  EXPECT_EQ(StateOf(Row(0).check), "idle");
  EXPECT_TRUE(Row(1).check->IsVisible());
  EXPECT_EQ(StateOf(Row(1).check), "apply");
  EXPECT_TRUE(Row(2).playButton->IsVisible());
  EXPECT_FALSE(Row(2).bgr->IsVisible());
  EXPECT_FALSE(Row(3).check->IsVisible());
  EXPECT_TRUE(Row(3).bgr->IsVisible());

  Enter();
  EXPECT_EQ(StateOf(Row(1).check), "idle");
  EXPECT_TRUE(Row(1).check->IsVisible());
}

TEST_F(TutorialMenuTest, TheCompletionPopupFollowsTheAccountsCreationDate) {
  SignInNewPlayer();
  const int64_t kNew = TutorialMenu::kTutorialRewardsSince;
  const int64_t kOld = kNew - 1;
  struct Case {
    int64_t createdAt;
    int64_t claimed;
    int32_t completed;
    bool popup;
    bool back;
  } cases[] = {
      // A newer account sees the popup only once the last reward is claimed.
      {kNew, 0x1, 0, false, false},
      {kNew, 0x7, 2, false, false},
      {kNew, 0xf, 3, true, false},
      {kNew, 0xf, -1, false, true},
      // An older one after every finished challenge.
      {kOld, 0x1, 0, true, false},
      {kOld, 0x0, 0, true, false},
      {kOld, 0x3, -1, false, false},
      {kOld, 0xf, -1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.createdAt << " " << c.claimed << " " << c.completed);
    SetAccount(c.createdAt, c.claimed);
    ASSERT_EQ(Menu()->AccountCreatedAfterTutorialRewards(), c.createdAt == kNew);
    g_completedTutorialChallenge = c.completed;
    Enter();
    EXPECT_EQ(Tutorial().IsCompletePopupVisible(), c.popup);
    EXPECT_EQ(BackShown(), c.back);
  }

  // The popup's texts, and its button leaves the tutorial.
  SetAccount(kNew, 0xf);
  g_completedTutorialChallenge = 3;
  Enter();
  const TutorialMenu::CompletePopup& popup = Tutorial().GetCompletePopup();
  EXPECT_EQ(TextOf(popup.title), "Tutorial");
  EXPECT_NE(TextOf(popup.description).find("You have completed the tutorial."), std::string::npos);
  EXPECT_FALSE(popup.image->IsVisible());
  EXPECT_FALSE(popup.buttons[1]->IsVisible());
  // A back request closes it as its button would.
  Menu()->OnBack();
  Frame();
  EXPECT_FALSE(Tutorial().IsCompletePopupVisible());
  EXPECT_EQ(Menu()->GetSubmenuStack(), std::vector<int32_t>{MenuScreen::Submenu_Main});
}

TEST_F(TutorialMenuTest, AClaimedChallengeStartsWithoutASessionToken) {
  SignInNewPlayer();
  Menu()->GetMutableStats().member("tutorial_claimed_rewards").setInt64(0x1);
  Enter();
  RecordStarts(false);
  PressPlay(1);
  PressPlay(2);
  ASSERT_EQ(m_starts.size(), 2u);
  EXPECT_EQ(m_starts[0], std::make_pair(0, std::string()));
  EXPECT_EQ(m_starts[1], std::make_pair(1, g_clientApp->GetSessionToken()));
  EXPECT_FALSE(g_clientApp->GetSessionToken().empty());
  // Neither could start: the menu stays, nothing is reported.
  EXPECT_TRUE(m_log.Contains("Cannot initialize game."));
  EXPECT_EQ(Menu()->GetSubmenuStack().back(), MenuScreen::Submenu_Tutorial);
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_Fader));
  EXPECT_TRUE(Events("tutorialMissionStarted").empty());
}

TEST_F(TutorialMenuTest, TheFirstStartReportsNoFailuresAndHandsTheSessionOn) {
  SignInNewPlayer();
  RecordStarts(true);
  g_returnSubmenu = 0;
  PressPlay(1);
  // A second press while the duel loads starts nothing more.
  PressPlay(1);
  ASSERT_EQ(m_starts.size(), 1u);
  EXPECT_EQ(m_starts[0].second, g_clientApp->GetSessionToken());
  const std::vector<nlohmann::json> started = Events("tutorialMissionStarted");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["missionIndex"], 0);
  EXPECT_EQ(started[0]["missionFailCount"], 0);
  // The menu fades out and the duel is on its way; the tutorial comes back after it.
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_Fader));
  EXPECT_EQ(g_returnSubmenu, MenuScreen::Submenu_Tutorial);
  EXPECT_NE(m_app->GetLoadingScreen(), nullptr);
  ASSERT_TRUE(RunUntil([&] { return m_app->GetLoadingScreen() == nullptr; }));
  EXPECT_NE(m_app->GetGameScreen(), nullptr);
}

TEST_F(TutorialMenuTest, AStartReportsTheChallengesLosses) {
  SignInNewPlayer();
  m_app->SetPrefInt("tutorial_fail_count_1", 2);
  Menu()->GetMutableStats().member("tutorial_claimed_rewards").setInt64(0x1);
  Enter();
  RecordStarts(true);
  PressPlay(2);
  const std::vector<nlohmann::json> started = Events("tutorialMissionStarted");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]["missionIndex"], 1);
  EXPECT_EQ(started[0]["missionFailCount"], 2);
}

// The submenu as drawn at 1280 x 720, one challenge claimed: its check
// mark, the frame of the next one, the later ones dimmed.
TEST_F(TutorialMenuTest, TheRowsAsDrawn) {
  SignInNewPlayer();
  Menu()->GetMutableStats().member("tutorial_claimed_rewards").setInt64(0x1);
  Enter();
  for (int i = 0; i < 20; ++i) Frame();
  const std::vector<uint8_t> frame = ReadFrame("tutorial_menu");
  constexpr float kScale = 720.0f / 1536.0f;
  constexpr float kOffsetX = (1280.0f - 2048.0f * kScale) / 2.0f;
  struct Pixel {
    int r, g, b;
  };
  auto at = [&](float x, float y) {
    const int px = static_cast<int>(kOffsetX + x * kScale);
    const int py = static_cast<int>(y * kScale);
    const uint8_t* p = &frame[(static_cast<size_t>(py) * 1280 + px) * 4];
    return Pixel{p[0], p[1], p[2]};
  };
  // Rows are 200 units high from y 330, 230 apart, from x 374; the check
  // mark's gold ring is 56 units right of its centre (x 1150, y 100).
  const Pixel ring = at(374 + 1150 + 56, 330 + 100);
  EXPECT_GT(ring.r, ring.b + 60) << ring.r << "," << ring.g << "," << ring.b;
  EXPECT_GT(ring.r, 140);
  // The frame around the second row, the one to play.
  const Pixel frameEdge = at(374 - 5, 560 + 100);
  EXPECT_GT(frameEdge.r, 150) << frameEdge.r << "," << frameEdge.g << "," << frameEdge.b;
  EXPECT_GT(frameEdge.r, frameEdge.b + 60);
  // The third row waits under the dim cover: darker than the second.
  const Pixel open = at(374 + 600, 560 + 15);
  const Pixel waiting = at(374 + 600, 790 + 15);
  EXPECT_GT(open.r + open.g + open.b, waiting.r + waiting.g + waiting.b + 15)
      << open.b << " " << waiting.b;
  // Nothing is left of the third row's frame.
  const Pixel noFrame = at(374 - 5, 790 + 100);
  EXPECT_LT(noFrame.r, 120);

  // The completion popup covers the rows.
  Menu()->GetMutableStats().member("tutorial_claimed_rewards").setInt64(0xf);
  g_completedTutorialChallenge = 3;
  Enter();
  for (int i = 0; i < 20; ++i) Frame();
  const std::vector<uint8_t> popup = ReadFrame("tutorial_complete");
  const uint8_t* covered = &popup[(static_cast<size_t>(560 * kScale + 100 * kScale) * 1280 +
                                   static_cast<size_t>(kOffsetX + 369 * kScale)) *
                                  4];
  EXPECT_LT(covered[0], 90) << int(covered[0]);
}

TEST(TutorialMenuSenderTest, TheChallengeNumberFollowsTheLastUnderscore) {
  struct Case {
    const char* sender;
    int32_t index;
  } cases[] = {
      {"tutorial_screen.challenge_1.play", 0},
      {"tutorial_screen.challenge_4.play", 3},
      {"challenge_2", 1},
      {"a_b_3x", 2},
      {"tutorial_screen.challenge_5.play", -1},
      {"challenge_0", -1},
      {"challenge_", -1},
      {"no underscore", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TutorialMenu::ChallengeIndexFromSender(c.sender), c.index) << c.sender;
  }
}

}  // namespace
}  // namespace menu_test
