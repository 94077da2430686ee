// The battery watcher of the menu: every 5 seconds it reads the battery, and
// while the computer runs unplugged at 20 % or less it asks for 30 frames a
// second instead of 60. Each switch logs one line and asks once.
#pragma once

#include <cstdint>
#include <string>

class Entity;

class LowPowerMode {
 public:
  static constexpr double kCheckInterval = 5.0;
  static constexpr int32_t kBatteryLimit = 20;

  LowPowerMode() = default;
  ~LowPowerMode() = default;

  // Nothing to anchor on this platform; no reference is kept.
  void SetBatteryIndicatorAnchor(Entity*) {}
  void Update();

  bool IsLowPower() const { return m_lowPower; }
  // Tests read the battery from a folder laid out like /sys/class/power_supply.
  void SetPowerSupplyFolder(const std::string& folder) { m_folder = folder; }
  // The next Update checks whatever the time.
  void CheckNow() {
    m_lastCheck = 0;
    m_forceCheck = true;
  }

 private:
  uint64_t m_lastCheck = 0;
  bool m_lowPower = false;
  bool m_forceCheck = false;
  std::string m_folder;
};
