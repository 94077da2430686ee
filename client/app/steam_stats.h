// Steam statistics, achievements and the persona name.
//
// Nothing works before the user's statistics have arrived: until the first
// successful UserStatsReceived_t every unlock and every bit of progress is
// dropped without a word (the menu re-derives the unlocks when they arrive).
// Without Steam every operation returns at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "client/app/steam_platform.h"

class SteamStats {
 public:
  // Registers the three statistics callbacks (before Init, as the library
  // allows); the destructor unregisters them.
  explicit SteamStats(SteamPlatform* steam);
  ~SteamStats();
  SteamStats(const SteamStats&) = delete;
  SteamStats& operator=(const SteamStats&) = delete;

  // Start-up: SteamAPI_Init unless `noSteam`; the result is whether Steam is
  // used for the run.
  bool Init(bool noSteam);
  // Start-up, after the options: reads the Steam id and asks for the user's
  // statistics ("Steam Stats: RequestCurrentStats() failed." when refused).
  void RequestUserStats();

  bool IsEnabled() const { return m_enabled; }
  uint64_t GetSteamID() const { return m_steamID; }
  bool AreSteamStatsReady() const { return m_enabled && m_statsReady; }
  // "" without Steam.
  std::string GetSteamPersonaName();

  void AchievementsUnlock(const char* name);
  // Adds to the counter "<name>_stat" unless the achievement is unlocked.
  void AchievementsAddProgress(const char* name, int32_t amount, int32_t unused);
  void AchievementsReset();

  // Runs after the statistics arrived successfully (the menu re-checks its
  // achievements then, when it is the active screen).
  void SetStatsReceivedHandler(std::function<void()> handler) {
    m_statsReceived = std::move(handler);
  }

  // The frame step: delivers Steam's callbacks.
  void RunCallbacks();

 private:
  void OnSteamUserStatsReceived(const UserStatsReceived_t& data);
  void OnSteamUserStatsStored(const UserStatsStored_t& data);
  void OnSteamAchievementStored(const UserAchievementStored_t& data);
  // Whether a callback's game id is this application's.
  bool IsOurGame(uint64_t gameID);
  // The user statistics interface when an operation may run now, else null.
  ISteamUserStats* ReadyStats();

  SteamPlatform* m_steam;
  bool m_enabled = false;
  bool m_statsReady = false;
  uint64_t m_steamID = 0;
  std::function<void()> m_statsReceived;
  SteamCallback<SteamStats, UserStatsReceived_t> m_receivedCallback;
  SteamCallback<SteamStats, UserStatsStored_t> m_storedCallback;
  SteamCallback<SteamStats, UserAchievementStored_t> m_achievementCallback;
};
