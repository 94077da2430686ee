/*
 * Drives SteamStats against a fake Steam whose achievement and stat tables, call counts and forced
 * failures the tests set and read. A posted callback waits until RunCallbacks delivers it, so a
 * test that needs working statistics calls Init, posts a successful callback and runs the
 * callbacks. Until then unlocks, progress and resets are dropped. Results are checked in the
 * fake's tables, in its call counts and in the text log. The last tests cover a start without
 * Steam.
 */
#include "client/app/steam_stats.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/platform/log.h"
#include "tests/client/fake_steam.h"

namespace {

// Holds two locked achievements and one unlocked. A counter is found under the achievement's name
// plus "_stat"; first_win has none.
class SteamStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    steam.achievements = {{"first_win", false}, {"veteran", false}, {"done", true}};
    steam.stats = {{"veteran_stat", 4}, {"done_stat", 9}};
    stats = std::make_unique<SteamStats>(&steam);
  }

  // Init, the start-up request and a successful statistics callback.
  void MakeReady() {
    // A failed ASSERT returns from this helper alone, so the calling test would still run on.
    ASSERT_TRUE(stats->Init(false));
    stats->RequestUserStats();
    steam.PostStatsReceived(k_EResultOK, steam.appID);
    stats->RunCallbacks();
    ASSERT_TRUE(stats->AreSteamStatsReady());
  }

  // Declared before stats and so destroyed after it: SteamStats unregisters its callbacks from
  // this object when it goes.
  FakeSteam steam;
  std::unique_ptr<SteamStats> stats;
};

TEST_F(SteamStatsTest, RegistersBeforeInitAndUnregistersAtTheEnd) {
  EXPECT_EQ(steam.Registered(UserStatsReceived_t::k_iCallback), 1u);
  EXPECT_EQ(steam.Registered(UserStatsStored_t::k_iCallback), 1u);
  EXPECT_EQ(steam.Registered(UserAchievementStored_t::k_iCallback), 1u);
  // No Init yet, so the three registrations above came from the constructor.
  EXPECT_EQ(steam.CallCount("Init"), 0u);
  stats.reset();
  EXPECT_EQ(steam.Registered(UserStatsReceived_t::k_iCallback), 0u);
  EXPECT_EQ(steam.Registered(UserStatsStored_t::k_iCallback), 0u);
  EXPECT_EQ(steam.Registered(UserAchievementStored_t::k_iCallback), 0u);
}

TEST_F(SteamStatsTest, StartUpReadsTheIdAndAsksForStatistics) {
  ASSERT_TRUE(stats->Init(false));
  stats->RequestUserStats();
  EXPECT_EQ(stats->GetSteamID(), steam.steamID);
  EXPECT_EQ(steam.CallCount("RequestCurrentStats"), 1u);
  EXPECT_FALSE(stats->AreSteamStatsReady());
  EXPECT_EQ(stats->GetSteamPersonaName(), "Player One");
}

TEST_F(SteamStatsTest, RefusedStatsRequestIsLoggedAndStatsNeverBecomeReady) {
  // A name in this set makes the fake's call of that name fail.
  steam.failing.insert("RequestCurrentStats");
  ASSERT_TRUE(stats->Init(false));
  stats->RequestUserStats();
  EXPECT_NE(PGetLogText().find("Steam Stats: RequestCurrentStats() failed."), std::string::npos);
  EXPECT_FALSE(stats->AreSteamStatsReady());
}

TEST_F(SteamStatsTest, EverythingBeforeTheStatisticsArriveIsDropped) {
  ASSERT_TRUE(stats->Init(false));
  stats->RequestUserStats();
  stats->AchievementsUnlock("first_win");
  stats->AchievementsAddProgress("veteran", 3, 0);
  stats->AchievementsReset();
  EXPECT_FALSE(steam.achievements["first_win"]);
  EXPECT_EQ(steam.stats["veteran_stat"], 4);
  // Zero calls show that the request was dropped before it reached Steam, not turned down by it.
  EXPECT_EQ(steam.CallCount("GetAchievement"), 0u);
  EXPECT_EQ(steam.CallCount("ResetAllStats"), 0u);
}

TEST_F(SteamStatsTest, CallbacksArriveOnlyInsideRunCallbacks) {
  ASSERT_TRUE(stats->Init(false));
  steam.PostStatsReceived(k_EResultOK, steam.appID);
  EXPECT_FALSE(stats->AreSteamStatsReady());
  int handled = 0;
  // Set after the callback was posted, yet still run, because delivery happens in RunCallbacks.
  stats->SetStatsReceivedHandler([&handled] { ++handled; });
  stats->RunCallbacks();
  EXPECT_TRUE(stats->AreSteamStatsReady());
  EXPECT_EQ(handled, 1);
  EXPECT_NE(PGetLogText().find("Steam Stats: stats loaded successfully."), std::string::npos);
}

TEST_F(SteamStatsTest, StatisticsCallbacksOfOtherAppsOrWithErrorsLeaveStatsNotReady) {
  ASSERT_TRUE(stats->Init(false));
  int handled = 0;
  stats->SetStatsReceivedHandler([&handled] { ++handled; });
  steam.PostStatsReceived(k_EResultOK, steam.appID + 1);
  // The app id sits in the low 32 bits; a game id with high bits set is another game.
  UserStatsReceived_t mod = {};
  // The low half equals the app's own id, so a comparison cut to 32 bits would wrongly accept this
  // callback.
  mod.m_nGameID = (uint64_t{1} << 32) | steam.appID;
  mod.m_eResult = k_EResultOK;
  steam.Post(mod);
  steam.PostStatsReceived(k_EResultFail, steam.appID);
  stats->RunCallbacks();
  EXPECT_FALSE(stats->AreSteamStatsReady());
  EXPECT_EQ(handled, 0);
  EXPECT_NE(PGetLogText().find("Steam Stats: Unable to receive Steam stats, error code 2."),
            std::string::npos);
}

TEST_F(SteamStatsTest, UnlockSetsAndStoresOnce) {
  MakeReady();
  stats->AchievementsUnlock("first_win");
  EXPECT_TRUE(steam.achievements["first_win"]);
  EXPECT_EQ(steam.CallCount("StoreStats"), 1u);
  // The achievement is now set, so the repeat must neither set nor store; the counts run on from
  // the first unlock and stay at 1.
  stats->AchievementsUnlock("first_win");
  EXPECT_EQ(steam.CallCount("SetAchievement"), 1u);
  EXPECT_EQ(steam.CallCount("StoreStats"), 1u);
}

TEST_F(SteamStatsTest, ProgressAddsToTheCounterUnlessUnlocked) {
  MakeReady();
  // The counter starts at 4 and gains 3, giving 7; the 99 does not enter the sum.
  stats->AchievementsAddProgress("veteran", 3, 99);
  EXPECT_EQ(steam.stats["veteran_stat"], 7);
  EXPECT_EQ(steam.CallCount("StoreStats"), 1u);
  stats->AchievementsAddProgress("done", 5, 0);
  EXPECT_EQ(steam.stats["done_stat"], 9);
  // The unlocked state is checked first, so the counter is not even read.
  EXPECT_EQ(steam.CallCount("GetStat done_stat"), 0u);
  EXPECT_EQ(steam.CallCount("StoreStats"), 1u);
}

TEST_F(SteamStatsTest, FailuresAreLoggedAndStopTheOperation) {
  struct Case {
    // Steam call forced to fail; empty when the unknown achievement or missing counter is itself
    // the failure.
    const char* failing;
    const char* achievement;
    bool progress;
    const char* line;
    // Expected StoreStats calls: 0 when an earlier step fails, 1 when StoreStats itself fails,
    // since the failed call is counted too.
    size_t stores;
  };
  const Case cases[] = {
      {"GetAchievement", "first_win", false, "Steam Stats: achievement 'first_win' not found.", 0},
      {"", "no_such", false, "Steam Stats: achievement 'no_such' not found.", 0},
      {"SetAchievement", "first_win", false,
       "Steam Stats: SetAchievement() failed for achievement 'first_win'.", 0},
      {"StoreStats", "first_win", false, "Steam Stats: StoreStats() failed.", 1},
      {"GetStat", "veteran", true, "Steam Stats: stat 'veteran_stat' not found.", 0},
      {"", "first_win", true, "Steam Stats: stat 'first_win_stat' not found.", 0},
      {"SetStat", "veteran", true,
       "Steam Stats: SetStat() failed for stat 'veteran_stat' current value 4, new value 6.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + " " + c.achievement);
    // A new fake for each case, so call counts start at zero and no forced failure carries over.
    FakeSteam fresh;
    fresh.achievements = {{"first_win", false}, {"veteran", false}};
    fresh.stats = {{"veteran_stat", 4}};
    if (*c.failing != '\0') fresh.failing.insert(c.failing);
    SteamStats subject(&fresh);
    // The log keeps the lines of earlier cases and tests; searching from here stops an old line
    // from satisfying this case.
    const size_t logStart = PGetLogText().size();
    ASSERT_TRUE(subject.Init(false));
    fresh.PostStatsReceived(k_EResultOK, fresh.appID);
    subject.RunCallbacks();
    if (c.progress) {
      // Adding 2 to the stored 4 gives the "new value 6" of the SetStat case.
      subject.AchievementsAddProgress(c.achievement, 2, 0);
    } else {
      subject.AchievementsUnlock(c.achievement);
    }
    EXPECT_NE(PGetLogText().find(c.line, logStart), std::string::npos);
    EXPECT_EQ(fresh.CallCount("StoreStats"), c.stores);
  }
}

TEST_F(SteamStatsTest, ResetClearsStatisticsAndAchievements) {
  MakeReady();
  stats->AchievementsReset();
  // The 1 is the argument that makes Steam clear achievements along with statistics.
  EXPECT_EQ(steam.CallCount("ResetAllStats 1"), 1u);
  EXPECT_FALSE(steam.achievements["done"]);
  EXPECT_EQ(steam.stats["done_stat"], 0);
}

TEST_F(SteamStatsTest, StoredCallbacksAreLoggedForThisAppOnly) {
  MakeReady();
  const size_t logStart = PGetLogText().size();
  UserStatsStored_t stored = {steam.appID, k_EResultFail};
  steam.Post(stored);
  UserStatsStored_t other = {steam.appID + 7, k_EResultFail};
  steam.Post(other);
  stats->RunCallbacks();
  const std::string log = PGetLogText().substr(logStart);
  EXPECT_NE(log.find("Steam Stats: Unable to store Steam stats, error code 2."), std::string::npos);
  // First and last match at the same place mean one line, so the other app's callback logged
  // nothing. The check above is needed too: with no match both searches return npos and would
  // compare equal.
  EXPECT_EQ(log.find("Steam Stats: Unable to store Steam stats, error code 2."),
            log.rfind("Steam Stats: Unable to store Steam stats, error code 2."));
}

TEST(SteamWithout, EveryCallReturnsAndThePersonaIsEmpty) {
  // Init returns false both when the option forbids Steam and when no client answers; the calls
  // after it must then be harmless.
  for (bool noSteamOption : {true, false}) {
    SCOPED_TRACE(noSteamOption ? "NoSteam option" : "no Steam client");
    NoSteam none;
    SteamStats stats(&none);
    EXPECT_FALSE(stats.Init(noSteamOption));
    stats.RequestUserStats();
    stats.RunCallbacks();
    stats.AchievementsUnlock("first_win");
    stats.AchievementsAddProgress("veteran", 1, 0);
    stats.AchievementsReset();
    EXPECT_FALSE(stats.AreSteamStatsReady());
    EXPECT_EQ(stats.GetSteamID(), 0u);
    EXPECT_EQ(stats.GetSteamPersonaName(), "");
  }
}

TEST(SteamWithout, TheNoSteamOptionNeverCallsInit) {
  // A working fake, so the refusal below can come from the option alone.
  FakeSteam steam;
  SteamStats stats(&steam);
  EXPECT_FALSE(stats.Init(true));
  stats.RequestUserStats();
  EXPECT_EQ(steam.CallCount("Init"), 0u);
  EXPECT_EQ(steam.CallCount("GetSteamID"), 0u);
  EXPECT_EQ(stats.GetSteamPersonaName(), "");
}

}  // namespace
