// The part of the Steamworks library the client relies on.
//
// The client is built against this interface only: `NoSteam` is the
// implementation it ships with here (no Steam client: Init fails and no
// interface is offered); tests script a double. Callbacks are delivered only
// from inside RunCallbacks, on the thread that calls it (the main thread).
#pragma once

#include <cstdint>

// Results of Steam operations in callbacks.
enum EResult : int32_t {
  k_EResultOK = 1,
  k_EResultFail = 2,
};

struct UserStatsReceived_t {
  static constexpr int32_t k_iCallback = 1101;
  uint64_t m_nGameID;  // app id in the low 32 bits
  EResult m_eResult;
  uint64_t m_steamIDUser;
};

struct UserStatsStored_t {
  static constexpr int32_t k_iCallback = 1102;
  uint64_t m_nGameID;
  EResult m_eResult;
};

struct UserAchievementStored_t {
  static constexpr int32_t k_iCallback = 1103;
  uint64_t m_nGameID;
  bool m_bGroupAchievement;
  char m_rgchAchievementName[128];
  uint32_t m_nCurProgress;
  uint32_t m_nMaxProgress;
};

struct MicroTxnAuthorizationResponse_t {
  static constexpr int32_t k_iCallback = 152;
  uint32_t m_unAppID;
  uint64_t m_ulOrderID;
  uint8_t m_bAuthorized;  // non-zero: the user agreed
};

class ISteamUser {
 public:
  virtual uint64_t GetSteamID() = 0;

 protected:
  ~ISteamUser() = default;
};

class ISteamFriends {
 public:
  // UTF-8; owned by the library.
  virtual const char* GetPersonaName() = 0;

 protected:
  ~ISteamFriends() = default;
};

class ISteamUtils {
 public:
  virtual uint32_t GetAppID() = 0;

 protected:
  ~ISteamUtils() = default;
};

class ISteamUserStats {
 public:
  virtual bool RequestCurrentStats() = 0;
  virtual bool GetAchievement(const char* name, bool* achieved) = 0;
  virtual bool SetAchievement(const char* name) = 0;
  virtual bool GetStat(const char* name, int32_t* value) = 0;
  virtual bool SetStat(const char* name, int32_t value) = 0;
  virtual bool StoreStats() = 0;
  virtual bool ResetAllStats(bool achievementsToo) = 0;

 protected:
  ~ISteamUserStats() = default;
};

// A registered callback: Run gets the callback's structure.
class SteamCallbackBase {
 public:
  virtual void Run(const void* data) = 0;

 protected:
  ~SteamCallbackBase() = default;
};

// Binds one callback structure to a member function of its owner.
template <typename Owner, typename Data>
class SteamCallback final : public SteamCallbackBase {
 public:
  using Handler = void (Owner::*)(const Data& data);
  SteamCallback(Owner* owner, Handler handler) : m_owner(owner), m_handler(handler) {}
  void Run(const void* data) override { (m_owner->*m_handler)(*static_cast<const Data*>(data)); }

 private:
  Owner* m_owner;
  Handler m_handler;
};

class SteamPlatform {
 public:
  virtual ~SteamPlatform() = default;

  // SteamAPI_Init: false when no Steam client runs.
  virtual bool Init() = 0;
  // SteamAPI_RunCallbacks: delivers what has arrived to the registered callbacks.
  virtual void RunCallbacks() = 0;
  // SteamAPI_RegisterCallback / SteamAPI_UnregisterCallback, by callback id
  // (the structure's k_iCallback). Registering may precede Init.
  virtual void RegisterCallback(SteamCallbackBase* callback, int32_t callbackID) = 0;
  virtual void UnregisterCallback(SteamCallbackBase* callback) = 0;

  // The interfaces; null when the library does not offer them (always before
  // a successful Init).
  virtual ISteamUser* SteamUser() = 0;
  virtual ISteamFriends* SteamFriends() = 0;
  virtual ISteamUtils* SteamUtils() = 0;
  virtual ISteamUserStats* SteamUserStats() = 0;
};

// No Steam client on this platform.
class NoSteam final : public SteamPlatform {
 public:
  bool Init() override { return false; }
  void RunCallbacks() override {}
  void RegisterCallback(SteamCallbackBase*, int32_t) override {}
  void UnregisterCallback(SteamCallbackBase*) override {}
  ISteamUser* SteamUser() override { return nullptr; }
  ISteamFriends* SteamFriends() override { return nullptr; }
  ISteamUtils* SteamUtils() override { return nullptr; }
  ISteamUserStats* SteamUserStats() override { return nullptr; }
};
