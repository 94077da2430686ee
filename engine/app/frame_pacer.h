// Frame pacing where the buffer swap does not wait for the display.
//
// With working vertical sync the swap blocks until the next refresh, and that
// alone paces the loop. Without it (no swap interval, Xvfb, SDL's offscreen
// driver, a driver that takes the interval and ignores it) the swap returns
// at once and the loop would spin a whole core. The pacer watches the loop:
// while frames end faster than the display refreshes, the swaps did not wait,
// and the loop sleeps until the next frame's deadline at 60 frames a second.
//
// A paced loop cannot show whether the swaps would wait again (a window back
// from being hidden, say), so every two seconds a few frames run unpaced as
// a probe; when they keep to the refresh rate, vertical sync takes over.
// The time a swap takes says little on its own: copying the frame under Xvfb
// costs milliseconds without waiting for anything.
#pragma once

#include <cstdint>

class FramePacer {
 public:
  static constexpr uint64_t kFramePeriodNs = 1000000000ull / 60;
  // Frames in a row, ending faster than the display refreshes, that start
  // the pacing.
  static constexpr int kQuickFramesToPace = 10;
  // Paced frames between probes, and the unpaced frames of a probe.
  static constexpr int kFramesBetweenProbes = 120;
  static constexpr int kProbeFrames = 4;

  // `vsyncTaken`: whether the driver accepted a swap interval of 1; without
  // it the loop is paced from the first frame and never probed.
  // `refreshHz`: the display's refresh rate, 0 when unknown (taken as 60).
  FramePacer(bool vsyncTaken, int32_t refreshHz);

  // After each swap, with the clock reading right after it: the time at which
  // the next frame should start, or 0 to start it now.
  uint64_t AfterSwap(uint64_t nowNs);
  // After a frame that was not presented (it repeated the one on screen):
  // it shows nothing about the swaps, and waits as a swap at the display's
  // rate would, or on the deadlines while pacing. Same answer as AfterSwap.
  uint64_t AfterSkippedSwap(uint64_t nowNs);

  bool IsPacing() const { return m_pacing; }

 private:
  // A frame that ended this soon after the previous one did not wait for a
  // refresh.
  bool IsQuick(uint64_t intervalNs) const { return intervalNs * 4 < m_refreshPeriodNs * 3; }
  uint64_t NextDeadline(uint64_t nowNs);

  const bool m_probing;
  uint64_t m_refreshPeriodNs;
  bool m_pacing;
  uint64_t m_previousEnd = 0;
  int m_quickFrames = 0;
  int m_pacedFrames = 0;
  // Frames into the current probe, 0 outside one; whether any was quick.
  int m_probeFrame = 0;
  bool m_probeSawQuick = false;
  uint64_t m_deadline = 0;
};
