/*
 * Puts Steam's achievement and stat calls behind two conditions: Init has found Steam, and a
 * successful statistics callback for this application has arrived. Callbacks are delivered by
 * RunCallbacks, so it has to be called regularly for the second to come true. An unlock or a step
 * of progress reads the present state, sets the new one and asks Steam to store it; the stored
 * callbacks only log how that went.
 */
#include "client/app/steam_stats.h"

#include <string>

#include "engine/platform/log.h"

// The three callback members point back to this object and are registered by address, so the
// object must stay where it is until the destructor has unregistered them.
SteamStats::SteamStats(SteamPlatform* steam)
    : m_steam(steam),
      m_receivedCallback(this, &SteamStats::OnSteamUserStatsReceived),
      m_storedCallback(this, &SteamStats::OnSteamUserStatsStored),
      m_achievementCallback(this, &SteamStats::OnSteamAchievementStored) {
  m_steam->RegisterCallback(&m_receivedCallback, UserStatsReceived_t::k_iCallback);
  m_steam->RegisterCallback(&m_storedCallback, UserStatsStored_t::k_iCallback);
  m_steam->RegisterCallback(&m_achievementCallback, UserAchievementStored_t::k_iCallback);
}

SteamStats::~SteamStats() {
  m_steam->UnregisterCallback(&m_receivedCallback);
  m_steam->UnregisterCallback(&m_storedCallback);
  m_steam->UnregisterCallback(&m_achievementCallback);
}

bool SteamStats::Init(bool noSteam) {
  m_enabled = !noSteam && m_steam->Init();
  return m_enabled;
}

void SteamStats::RequestUserStats() {
  // Reset first, so the id stays 0 without Steam or without its user interface.
  m_steamID = 0;
  if (!m_enabled) return;
  if (ISteamUser* user = m_steam->SteamUser()) m_steamID = user->GetSteamID();
  if (ISteamUserStats* stats = m_steam->SteamUserStats()) {
    if (!stats->RequestCurrentStats()) PLOG_ERROR("Steam Stats: RequestCurrentStats() failed.");
  }
}

std::string SteamStats::GetSteamPersonaName() {
  if (!m_enabled) return std::string();
  ISteamFriends* friends = m_steam->SteamFriends();
  if (friends == nullptr) return std::string();
  const char* name = friends->GetPersonaName();
  // A null name becomes an empty string, because std::string cannot be built from null.
  return name != nullptr ? name : "";
}

ISteamUserStats* SteamStats::ReadyStats() {
  if (!m_enabled || !m_statsReady) return nullptr;
  return m_steam->SteamUserStats();
}

void SteamStats::AchievementsUnlock(const char* name) {
  ISteamUserStats* stats = ReadyStats();
  if (stats == nullptr) return;
  bool achieved = false;
  if (!stats->GetAchievement(name, &achieved)) {
    PLOG_ERROR("Steam Stats: achievement '%s' not found.", name);
    return;
  }
  if (achieved) return;
  if (!stats->SetAchievement(name)) {
    PLOG_ERROR("Steam Stats: SetAchievement() failed for achievement '%s'.", name);
    return;
  }
  if (!stats->StoreStats()) PLOG_ERROR("Steam Stats: StoreStats() failed.");
}

void SteamStats::AchievementsAddProgress(const char* name, int32_t amount, int32_t unused) {
  ISteamUserStats* stats = ReadyStats();
  if (stats == nullptr) return;
  bool achieved = false;
  if (!stats->GetAchievement(name, &achieved)) {
    PLOG_ERROR("Steam Stats: achievement '%s' not found.", name);
    return;
  }
  if (achieved) return;
  // An achievement called "first" is counted in the stat "first_stat".
  const std::string statName = std::string(name) + "_stat";
  int32_t current = 0;
  if (!stats->GetStat(statName.c_str(), &current)) {
    PLOG_ERROR("Steam Stats: stat '%s' not found.", statName.c_str());
    return;
  }
  // The counter is Steam's 32-bit integer: wrapping is defined here, and the
  // achievement's own limit on the Steam side decides the unlock.
  const int32_t next =
      static_cast<int32_t>(static_cast<uint32_t>(current) + static_cast<uint32_t>(amount));
  if (!stats->SetStat(statName.c_str(), next)) {
    PLOG_ERROR("Steam Stats: SetStat() failed for stat '%s' current value %d, new value %d.",
               statName.c_str(), current, next);
    return;
  }
  if (!stats->StoreStats()) PLOG_ERROR("Steam Stats: StoreStats() failed.");
}

void SteamStats::AchievementsReset() {
  ISteamUserStats* stats = ReadyStats();
  if (stats == nullptr) return;
  stats->ResetAllStats(true);
}

void SteamStats::RunCallbacks() {
  if (m_enabled) m_steam->RunCallbacks();
}

// All 64 bits are compared, so an id with anything in its upper half does not match. Without the
// utilities interface no callback counts as ours, and the stats do not become ready.
bool SteamStats::IsOurGame(uint64_t gameID) {
  ISteamUtils* utils = m_steam->SteamUtils();
  if (utils == nullptr) return false;
  return gameID == static_cast<uint64_t>(utils->GetAppID());
}

void SteamStats::OnSteamUserStatsReceived(const UserStatsReceived_t& data) {
  if (!IsOurGame(data.m_nGameID)) return;
  if (data.m_eResult != k_EResultOK) {
    PLOG_ERROR("Steam Stats: Unable to receive Steam stats, error code %d.",
               static_cast<int>(data.m_eResult));
    return;
  }
  // Set before the handler runs, so that unlocks made by the handler already pass ReadyStats. A
  // later failed callback does not clear it.
  m_statsReady = true;
  PLog("Steam Stats: stats loaded successfully.");
  if (m_statsReceived) m_statsReceived();
}

void SteamStats::OnSteamUserStatsStored(const UserStatsStored_t& data) {
  if (!IsOurGame(data.m_nGameID)) return;
  if (data.m_eResult == k_EResultOK) {
    PLog("Steam Stats: stats stored successfully.");
  } else {
    PLOG_ERROR("Steam Stats: Unable to store Steam stats, error code %d.",
               static_cast<int>(data.m_eResult));
  }
}

void SteamStats::OnSteamAchievementStored(const UserAchievementStored_t& data) {
  if (!IsOurGame(data.m_nGameID)) return;
  PLog("Steam Stats: achievement stored successfully.");
}
