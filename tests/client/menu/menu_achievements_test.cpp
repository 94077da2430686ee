// The achievement rules on the Steam double, the rate-us answer against the
// web API peer and the layout of the purchased items popup.
#include "client/menu/menu_achievements.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/app/steam_stats.h"
#include "game/item.h"
#include "tests/client/fake_steam.h"
#include "tests/client/menu/menu_fixture.h"

namespace menu_test {
namespace {

// The tests on Steam seed the double with these names set to false, so every achievement starts
// locked and a later true can only come from an unlock.
const char* const kAchievements[] = {"ach_nothing_to_prove",
                                     "ach_weapon_master",
                                     "ach_trinket_hoarder",
                                     "ach_challenger",
                                     "ach_legend",
                                     "ach_seasoned_berserker",
                                     "ach_seasoned_crusader",
                                     "ach_seasoned_assassin",
                                     "ach_seasoned_witch",
                                     "ach_so_cruel",
                                     "ach_true_master",
                                     "ach_tough_as_nails",
                                     "ach_god_of_war"};

using Inputs = MenuAchievements::Inputs;

// Owned items with distinct ids, so none collapse in the set: Items(24, 25) holds w0 to w23, t0 to
// t24 and one more id. That extra "unknown" gets type -1 and must count as neither weapon nor
// trinket.
Inputs Items(int weapons, int trinkets) {
  Inputs in;
  for (int i = 0; i < weapons; ++i) in.ownedItems.insert("w" + std::to_string(i));
  for (int i = 0; i < trinkets; ++i) in.ownedItems.insert("t" + std::to_string(i));
  in.ownedItems.insert("unknown");
  // The first letter decides the type, so an id added to a case needs a 'w' or 't' prefix to
  // count.
  in.itemType = [](const std::string& id) {
    return id[0] == 'w' ? ItemType_Weapon1h : id[0] == 't' ? ItemType_Trinket : -1;
  };
  return in;
}

// All four perks stand at the same level. A case that needs an uneven set changes one entry by
// index afterwards, so the order of the ids matters: index 3 is "vigour".
Inputs Perks(int64_t level) {
  Inputs in;
  for (const char* id : {"cruelty", "mastery", "resilience", "vigour"}) {
    in.perks.push_back({id, level, 5});
  }
  return in;
}

TEST(MenuAchievementsTest, EachRuleUnlocksItsAchievementsOnSteam) {
  Inputs practice;
  practice.heroes = {"witch", "pirate"};
  // The stage argument is ignored, so the pirate has 5 everywhere and the witch 4. One finished
  // hero is enough for "ach_nothing_to_prove"; the other does not hold it back.
  practice.practiceProgress = [](const std::string& hero, int) { return hero == "pirate" ? 5 : 4; };
  Inputs levels;
  // Only the witch reaches 5, so the other three "ach_seasoned_*" achievements must stay locked at
  // 4.
  levels.heroLevel = [](const std::string& hero) { return hero == "witch" ? 5 : 4; };
  Inputs rating;
  rating.rating = 2000;
  Inputs almostPerks = Perks(5);
  // Lowers "vigour" alone. The expected set then loses just "ach_god_of_war", which ties that perk
  // to that achievement.
  almostPerks.perks[3].level = 4;
  // The inputs, whether Steam's statistics arrive, and the exact set expected. The counts sit at
  // the thresholds: 25 trinkets unlock their achievement while 24 weapons do not, and a rating of
  // 2000 earns both rating achievements at once.
  struct Case {
    const char* name;
    Inputs inputs;
    bool statsReceived;
    std::set<std::string> unlocked;
  } cases[] = {
      // Each case has one perk below 5 unless it is about perks.
      {"24 weapons, 25 trinkets", Items(24, 25), true, {"ach_trinket_hoarder"}},
      {"rating 2000", rating, true, {"ach_challenger", "ach_legend"}},
      {"all perks at 5",
       Perks(5),
       true,
       {"ach_so_cruel", "ach_true_master", "ach_tough_as_nails", "ach_god_of_war"}},
      {"a perk at 4", almostPerks, true, {"ach_so_cruel", "ach_true_master", "ach_tough_as_nails"}},
      {"practice", practice, true, {"ach_nothing_to_prove", "ach_god_of_war"}},
      {"hero levels", levels, true, {"ach_seasoned_witch", "ach_god_of_war"}},
      {"no statistics yet", rating, false, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty perk list counts as no perk below 5 and so unlocks "ach_god_of_war". A "vigour" at
    // 0 keeps that out of the cases about items and rating. "practice" and "hero levels" keep the
    // empty list and expect the extra unlock. The match is by case name, so renaming either one
    // changes its result.
    if (c.inputs.perks.empty() && std::string(c.name) != "practice" &&
        std::string(c.name) != "hero levels") {
      c.inputs.perks.push_back({"vigour", 0, 5});
    }
    // A new double for each case, so no unlock carries over. It is declared before the stats
    // object that points to it and therefore outlives it.
    FakeSteam steam;
    for (const char* name : kAchievements) steam.achievements[name] = false;
    SteamStats stats(&steam);
    ASSERT_TRUE(stats.Init(false));
    stats.RequestUserStats();
    if (c.statsReceived) {
      steam.PostStatsReceived(k_EResultOK, steam.appID);
      stats.RunCallbacks();
    }
    // As the menu runs it: nothing until the statistics are in.
    if (stats.AreSteamStatsReady()) {
      MenuAchievements::Evaluate(c.inputs,
                                 [&](const char* name) { stats.AchievementsUnlock(name); });
    }
    std::set<std::string> unlocked;
    for (const auto& [name, on] : steam.achievements) {
      if (on) unlocked.insert(name);
    }
    // Comparing whole sets also fails the case on an achievement unlocked by mistake, not just on
    // a missing one.
    EXPECT_EQ(unlocked, c.unlocked);
  }
}

TEST(MenuItemsPopupTest, FiveItemsFillFramesZeroOneFourThenTwoThree) {
  const auto layout = MenuAchievements::ItemsPopupLayout(5);
  std::vector<int> first, second;
  for (const auto& place : layout) (place.row == 0 ? first : second).push_back(place.frame);
  EXPECT_EQ(first, (std::vector<int>{0, 1, 4}));
  EXPECT_EQ(second, (std::vector<int>{2, 3}));
  // The first item of a row is its rightmost.
  EXPECT_FLOAT_EQ(layout[0].x, -92.5f + 302.0f);
  // Rows are centred on -92.5 with a step of 302. Three items stand at 209.5, -92.5 and -394.5;
  // two stand half a step off centre, at 58.5 and -243.5. Index 3 opens the second row because the
  // layout lists the first row's three places before it.
  EXPECT_FLOAT_EQ(layout[2].x, -92.5f - 302.0f);
  EXPECT_FLOAT_EQ(layout[3].x, -92.5f + 151.0f);
  EXPECT_EQ(MenuAchievements::ItemsPopupLayout(1).size(), 1u);
  // The popup shows at most eight items; the other four of these twelve get no place.
  EXPECT_EQ(MenuAchievements::ItemsPopupLayout(12).size(), 8u);
}

// The menu started with Ada, an e-mail account it signs in by itself.
class MenuAdaTest : public MenuTest {
 protected:
  void StartAsAda(const nlohmann::json& stats = nlohmann::json::object(),
                  const std::vector<std::string>& options = {}) {
    WebApiAccount ada;
    ada.email = "ada@example.org";
    ada.password = "pw-ada-1";
    ada.displayName = "Ada";
    ada.stats = stats;
    m_peer.AddAccount(ada);
    // The stored secret must equal the account's password, since the sign-in takes it from here
    // without any typing.
    m_keyring.secrets["ada@example.org"] = "pw-ada-1";
    StartMenu({{"email", "ada@example.org"}}, options);
    ASSERT_TRUE(Settle());
  }
};

using MenuSteamStatsTest = MenuAdaTest;

// The account earned its achievements before Steam's statistics arrived; the
// menu, the active screen, unlocks them once they do.
TEST_F(MenuSteamStatsTest, StatisticsArrivingLateUnlockWhatTheAccountEarned) {
  auto fake = std::make_unique<FakeSteam>();
  // The raw pointer is kept because ownership moves to the fixture below; the test goes on to post
  // callbacks and read achievements through it.
  FakeSteam* steam = fake.get();
  for (const char* name : kAchievements) steam->achievements[name] = false;
  m_steam = std::move(fake);
  StartAsAda({{"multiplayer_rating", 2000}}, {"NoSteam=0"});
  // The rating is already in the player data here, so the locked achievements below are waiting
  // for Steam alone.
  ASSERT_EQ(Menu()->GetStats().get("multiplayer_rating").asInt64(), 2000);
  EXPECT_FALSE(m_app->AreSteamStatsReady());
  EXPECT_FALSE(steam->achievements["ach_challenger"]);

  // Another game's statistics change nothing.
  steam->PostStatsReceived(k_EResultOK, steam->appID + 1);
  Frame();
  EXPECT_FALSE(steam->achievements["ach_challenger"]);

  steam->PostStatsReceived(k_EResultOK, steam->appID);
  Frame();
  EXPECT_TRUE(m_app->AreSteamStatsReady());
  EXPECT_TRUE(steam->achievements["ach_challenger"]);
  EXPECT_TRUE(steam->achievements["ach_legend"]);
  EXPECT_FALSE(steam->achievements["ach_trinket_hoarder"]);
}

// The menu's own inputs: the account's practice progress as the player data
// brings it, judged again after a shop reply.
class MenuAchievementsOnSteamTest : public MenuTest {
 protected:
  // Needs m_fakeSteam to be set first; it is null until the test creates the double.
  std::set<std::string> Unlocked() const {
    std::set<std::string> unlocked;
    for (const auto& [name, on] : m_fakeSteam->achievements) {
      if (on) unlocked.insert(name);
    }
    return unlocked;
  }
  // Not owned: the double itself is moved into m_steam.
  FakeSteam* m_fakeSteam = nullptr;
};

// The shipped heroes have four progression levels, so no hero reaches the
// level 5 of "ach_seasoned_*"; the practice progress unlocks its achievement.
TEST_F(MenuAchievementsOnSteamTest, ThePracticeProgressUnlocksOnceTheStatisticsAreIn) {
  WebApiAccount ada;
  ada.email = "ada@example.org";
  ada.password = "pw-ada-1";
  ada.displayName = "Ada";
  ada.gold = 1000000;
  ada.stats = {{"tutorial_claimed_rewards", 0x7fffffff},
               // Every stage against all four opponents with the witch.
               {"practice_status", "crusader 2 0 0 0;witch 5 5 5 5"}};
  m_peer.AddAccount(ada);
  m_keyring.secrets["ada@example.org"] = "pw-ada-1";
  auto fake = std::make_unique<FakeSteam>();
  m_fakeSteam = fake.get();
  for (const char* name : kAchievements) m_fakeSteam->achievements[name] = false;
  m_steam = std::move(fake);
  // StartMenu can fail inside its own assertions, which would end only that call; the wrapper
  // stops the test as well.
  ASSERT_NO_FATAL_FAILURE(StartMenu({{"email", "ada@example.org"}}, {"NoSteam=0"}));
  ASSERT_TRUE(Settle());
  // Signed in before Steam answered: nothing is judged yet; then the
  // statistics arrive and the menu judges.
  ASSERT_FALSE(m_app->AreSteamStatsReady());
  EXPECT_EQ(Unlocked(), std::set<std::string>{});
  m_fakeSteam->PostStatsReceived(k_EResultOK, m_fakeSteam->appID);
  ASSERT_TRUE(RunUntil([&] { return m_app->AreSteamStatsReady(); }));
  ASSERT_TRUE(RunUntil([&] { return !Unlocked().empty(); }));
  EXPECT_EQ(Unlocked(), std::set<std::string>{"ach_nothing_to_prove"});
  // Taken back on Steam's side: a hero upgrade in the shop judges again.
  for (auto& [name, on] : m_fakeSteam->achievements) on = false;
  Post("customize_player");
  Post("buy_upgrade");
  ASSERT_TRUE(Settle());
  // Confirms the purchase went through, so the unlock checked next follows a real shop reply.
  EXPECT_EQ(Menu()->GetStats().get("crusader_level").asInt64(), 2);
  EXPECT_EQ(Unlocked(), std::set<std::string>{"ach_nothing_to_prove"});
  // The player data keeps the count: nothing more, nothing lost.
  Post("show_daily_quests");
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Unlocked(), std::set<std::string>{"ach_nothing_to_prove"});
}

using MenuRateUsTest = MenuAdaTest;

TEST_F(MenuRateUsTest, AnAnswerIsSentAndItsTimeKept) {
  StartAsAda();
  Menu()->Achievements().ShowRateUs();
  EXPECT_TRUE(Layer(MenuScreen::SceneLayer_RateUs));
  Post("rate_no");
  EXPECT_FALSE(Layer(MenuScreen::SceneLayer_RateUs));
  ASSERT_TRUE(RunUntil([&] { return Menu()->GetStats().get("rate_us_ts").asInt64() != 0; }));
  // The kept time must lie more than 86400 past the server's: at a server time of 1000, anything
  // up to 87400 fails.
  EXPECT_GT(Menu()->GetStats().get("rate_us_ts").asInt64(), Menu()->GetServerTime() + 86400);
  std::string sent;
  // The last matching request wins. If none was sent, the string stays empty and parsing it
  // throws, which fails the test.
  for (const WebApiPeerRequest& request : m_peer.Requests()) {
    if (request.method == "rateUs") sent = request.body;
  }
  EXPECT_EQ(nlohmann::json::parse(sent)["rateUsAnswer"], false);
}

// No video plays on this platform, so the claim is driven directly.
TEST_F(MenuRateUsTest, ASponsoredVideoClaimSendsItsCodesAndAppliesTheReward) {
  WebApiAccount ada;
  ada.email = "ada@example.org";
  ada.password = "pw-ada-1";
  ada.displayName = "Ada";
  m_peer.AddAccount(ada);
  m_keyring.secrets["ada@example.org"] = "pw-ada-1";
  nlohmann::json sent;
  std::string status = "success";
  // Both locals are captured by reference: "sent" holds the latest request, and changing "status"
  // later changes the next reply. The reward of 50 and the new balance of 75 differ on purpose, so
  // the two cannot be mistaken for each other.
  m_peer.AddRoute("claimAdReward", [&](const nlohmann::json& request) {
    sent = request;
    return nlohmann::json{{"status", status},
                          {"adRewardGold", 50},
                          {"displayName", "Ada"},
                          {"fullAccount", true},
                          {"playerData",
                           {{"inventory", nlohmann::json::array()},
                            {"stats", {{"gold", 75}}},
                            {"heroConfigs", nlohmann::json::object()}}}};
  });
  StartMenu({{"email", "ada@example.org"}});
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(g_clientApp->IsSponsoredVideoReady());
  std::vector<int> shown;
  // Replaces the reward display with a recorder, so the test sees the amount and the number of
  // times it was shown.
  Menu()->Achievements().showAdReward = [&](int gold) { shown.push_back(gold); };
  Menu()->Achievements().ClaimAdReward();
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_EQ(sent["type"], "inventory");
  EXPECT_EQ(sent["session"], g_clientApp->GetSessionToken());
  // The first code must have content; the second only has to be a string and may be empty.
  EXPECT_TRUE(sent["code1"].is_string() && !sent["code1"].get<std::string>().empty());
  EXPECT_TRUE(sent["code2"].is_string());
  EXPECT_EQ(shown, std::vector<int>{50});
  EXPECT_EQ(Menu()->GetStats().get("gold").asInt64(), 75);

  // The reply still carries a reward of 50, so only the status can stop it from being shown. The
  // recorder must stay at one entry and the error text must appear instead.
  status = "invalidCode";
  Menu()->Achievements().ClaimAdReward();
  ASSERT_TRUE(Settle());
  Frame();
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_NE(Menu()->GetConnectionPopup().GetPlainText().find(
                "Unable to claim gold reward for sponsored video. Please file a bug report."),
            std::string::npos);
}

}  // namespace
}  // namespace menu_test
