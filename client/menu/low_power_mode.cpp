/*
 * Polls the battery on a timer and moves the frame rate limit between 60 and 30 when the power
 * state crosses the limit.
 */
#include "client/menu/low_power_mode.h"

#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/platform/system.h"

void LowPowerMode::Update() {
  const uint64_t now = PGetTimeNs();
  if (!m_forceCheck && PGetTimeDiff(m_lastCheck, now) < kCheckInterval) return;
  m_forceCheck = false;
  m_lastCheck = now;
  int32_t percent = 100;
  int32_t pluggedIn = 1;
  const bool known = m_folder.empty()
                         ? PGetBatteryStatus(&percent, &pluggedIn)
                         : PGetBatteryStatusFrom(m_folder.c_str(), &percent, &pluggedIn);
  // Without a reading the current mode stays, and the next timed try waits a full interval, since
  // m_lastCheck has already moved on.
  if (!known) return;
  if (pluggedIn || percent > kBatteryLimit) {
    if (m_lowPower) {
      PLog("Turning off low power mode, battery at %d%%, plugged in: %s.", percent,
           pluggedIn ? "YES" : "NO");
      m_lowPower = false;
      PSetFrameRateLimit(60);
    }
  } else if (!m_lowPower) {
    PLog("Battery at %d%% and not plugged in, switching to low power mode.", percent);
    m_lowPower = true;
    PSetFrameRateLimit(30);
  }
}
