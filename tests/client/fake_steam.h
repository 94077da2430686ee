// A scripted Steam for tests: the init result, the ids, the persona, the
// achievements and statistics, a failure per call, and callbacks that arrive
// only inside RunCallbacks, like the real library's. Every call is logged.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/app/steam_platform.h"

// Plays the platform and its four interfaces with one object, so all calls share one log and one
// set of scripted values. A test fills the public fields, calls Init, then runs the client code
// against the interfaces that the accessors hand out; they give null until Init has succeeded.
// Each scripted failure is decided before a value is read or changed. Posted results wait in a
// queue until RunCallbacks matches them by number with the registered callbacks.
class FakeSteam final : public SteamPlatform,
                        ISteamUser,
                        ISteamFriends,
                        ISteamUtils,
                        ISteamUserStats {
 public:
  // Script.
  bool initResult = true;
  // Read again on each GetSteamID, but PostStatsReceived copies it when posting, so a later change
  // leaves queued results alone.
  uint64_t steamID = 76561197960287930ull;
  uint32_t appID = 480;
  // GetPersonaName returns a pointer into this string, so assigning a new name can leave an
  // earlier pointer dangling.
  std::string persona = "Player One";
  // Only names entered here exist: SetAchievement answers false for an unknown name and does not
  // add it.
  std::map<std::string, bool> achievements;  // name -> unlocked
  std::map<std::string, int32_t> stats;
  // Calls named here ("SetStat", "StoreStats", ...) answer false.
  std::set<std::string> failing;
  // Interfaces named here ("SteamUserStats", ...) are not offered.
  std::set<std::string> missing;

  // One entry per call, arguments after spaces, as in "SetStat wins 3"; refused calls are
  // included.
  std::vector<std::string> calls;
  bool initialized = false;

  // Queues a callback for the next RunCallbacks.
  template <typename Data>
  void Post(const Data& data) {
    // The lambda holds its own copy of data, so the caller's may go out of scope before delivery.
    m_queue.emplace_back(Data::k_iCallback,
                         [data](SteamCallbackBase* callback) { callback->Run(&data); });
  }
  void PostStatsReceived(EResult result, uint32_t forApp) {
    UserStatsReceived_t data = {};
    data.m_nGameID = forApp;
    data.m_eResult = result;
    data.m_steamIDUser = steamID;
    Post(data);
  }
  size_t QueuedCallbacks() const { return m_queue.size(); }
  size_t Registered(int32_t callbackID) const {
    size_t count = 0;
    for (const auto& entry : m_callbacks) count += entry.second == callbackID ? 1 : 0;
    return count;
  }
  size_t CallCount(const std::string& name) const {
    size_t count = 0;
    // Matches by prefix: "SetStat" finds "SetStat wins 3", and "SteamUser" also counts
    // "SteamUserStats".
    for (const std::string& call : calls) count += call.rfind(name, 0) == 0 ? 1 : 0;
    return count;
  }

  // SteamPlatform.
  bool Init() override {
    Log("Init");
    initialized = initResult;
    return initResult;
  }
  void RunCallbacks() override {
    Log("RunCallbacks");
    std::deque<std::pair<int32_t, std::function<void(SteamCallbackBase*)>>> queue;
    // Swapping first means a result posted during delivery waits for the next RunCallbacks instead
    // of extending this loop.
    queue.swap(m_queue);
    for (auto& [id, deliver] : queue) {
      // Walks the live list, so a callback must not register or unregister while it runs. A result
      // nobody registered for is dropped.
      for (const auto& [callback, registeredID] : m_callbacks) {
        if (registeredID == id) deliver(callback);
      }
    }
  }
  void RegisterCallback(SteamCallbackBase* callback, int32_t callbackID) override {
    Log("RegisterCallback " + std::to_string(callbackID));
    m_callbacks.emplace_back(callback, callbackID);
  }
  void UnregisterCallback(SteamCallbackBase* callback) override {
    Log("UnregisterCallback");
    // Removes every registration of this callback, whatever its number.
    std::erase_if(m_callbacks, [callback](const auto& entry) { return entry.first == callback; });
  }
  ISteamUser* SteamUser() override { return Offer<ISteamUser>("SteamUser"); }
  ISteamFriends* SteamFriends() override { return Offer<ISteamFriends>("SteamFriends"); }
  ISteamUtils* SteamUtils() override { return Offer<ISteamUtils>("SteamUtils"); }
  ISteamUserStats* SteamUserStats() override { return Offer<ISteamUserStats>("SteamUserStats"); }

  // The interfaces.
  uint64_t GetSteamID() override {
    Log("GetSteamID");
    return steamID;
  }
  const char* GetPersonaName() override {
    Log("GetPersonaName");
    return persona.c_str();
  }
  uint32_t GetAppID() override {
    Log("GetAppID");
    return appID;
  }
  bool RequestCurrentStats() override { return Answer("RequestCurrentStats"); }
  bool GetAchievement(const char* name, bool* achieved) override {
    if (!Answer(std::string("GetAchievement ") + name, "GetAchievement")) return false;
    auto it = achievements.find(name);
    // An unknown name leaves the output untouched.
    if (it == achievements.end()) return false;
    *achieved = it->second;
    return true;
  }
  bool SetAchievement(const char* name) override {
    if (!Answer(std::string("SetAchievement ") + name, "SetAchievement")) return false;
    auto it = achievements.find(name);
    if (it == achievements.end()) return false;
    it->second = true;
    return true;
  }
  bool GetStat(const char* name, int32_t* value) override {
    if (!Answer(std::string("GetStat ") + name, "GetStat")) return false;
    auto it = stats.find(name);
    if (it == stats.end()) return false;
    *value = it->second;
    return true;
  }
  bool SetStat(const char* name, int32_t value) override {
    // The log gets the value too, while failing is matched against the bare name.
    if (!Answer(std::string("SetStat ") + name + " " + std::to_string(value), "SetStat")) {
      return false;
    }
    auto it = stats.find(name);
    if (it == stats.end()) return false;
    it->second = value;
    return true;
  }
  bool StoreStats() override { return Answer("StoreStats"); }
  bool ResetAllStats(bool achievementsToo) override {
    if (!Answer(std::string("ResetAllStats ") + (achievementsToo ? "1" : "0"), "ResetAllStats")) {
      return false;
    }
    // Zeroes the values but keeps the names, so GetStat still finds them.
    for (auto& entry : stats) entry.second = 0;
    if (achievementsToo) {
      for (auto& entry : achievements) entry.second = false;
    }
    return true;
  }

 private:
  void Log(const std::string& call) { calls.push_back(call); }
  bool Answer(const std::string& call, const std::string& name = "") {
    Log(call);
    // Without a separate name the logged text itself is looked up.
    return failing.count(name.empty() ? call : name) == 0;
  }
  template <typename Interface>
  Interface* Offer(const char* name) {
    Log(name);
    if (!initialized || missing.count(name) != 0) return nullptr;
    // The interfaces are private bases, so this conversion compiles only inside the class.
    return static_cast<Interface*>(this);
  }

  std::vector<std::pair<SteamCallbackBase*, int32_t>> m_callbacks;
  std::deque<std::pair<int32_t, std::function<void(SteamCallbackBase*)>>> m_queue;
};
