// How tests wait. For an event (a reply, a packet, a screen) they wait
// until it has happened, bounded in real time by far more than it ever
// takes: a loaded machine only makes them slower, and only a fault uses up
// the bound. For time itself they hold the engine's clock still and move it
// on, so the code measures what the test says, however slow the frames.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/platform/clock.h"

// The bound of a wait for an event, in seconds of real time.
constexpr double kEventWaitSeconds = 60.0;

// Runs `step` (a frame, a poll; may be empty) and sleeps `sleepMs` for the
// other threads until `done` holds; false once `seconds` have passed.
inline bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& step = {},
                      double seconds = kEventWaitSeconds, int sleepMs = 1) {
  const uint64_t start = PGetSystemTimeNs();
  const auto bound = static_cast<uint64_t>(seconds * 1e9);
  while (!done()) {
    if (PGetSystemTimeNs() - start > bound) return false;
    if (step) step();
    PSleep(sleepMs);
  }
  return true;
}

// The engine's clock, still from construction to destruction but for the
// test's Advance.
class FrozenClock {
 public:
  FrozenClock() { PFreezeClock(); }
  ~FrozenClock() { PThawClock(); }
  FrozenClock(const FrozenClock&) = delete;
  FrozenClock& operator=(const FrozenClock&) = delete;
  void Advance(double seconds) { PAdvanceClock(static_cast<uint64_t>(seconds * 1e9)); }
};
