#include "engine/app/frame_pacer.h"

#include "engine/platform/log.h"

FramePacer::FramePacer(bool vsyncTaken, int32_t refreshHz)
    : m_probing(vsyncTaken),
      m_refreshPeriodNs(1000000000ull / static_cast<uint64_t>(refreshHz > 0 ? refreshHz : 60)),
      m_pacing(!vsyncTaken) {
  if (m_pacing) PLog("No vertical sync: pacing frames to 60 a second.");
}

uint64_t FramePacer::AfterSwap(uint64_t nowNs) {
  uint64_t interval = m_previousEnd != 0 ? nowNs - m_previousEnd : m_refreshPeriodNs;
  m_previousEnd = nowNs;

  if (!m_pacing) {
    m_quickFrames = IsQuick(interval) ? m_quickFrames + 1 : 0;
    if (m_quickFrames < kQuickFramesToPace) return 0;
    PLog("Buffer swaps return without waiting: pacing frames to 60 a second.");
    m_pacing = true;
    m_pacedFrames = 0;
    m_deadline = 0;
  } else if (m_probeFrame > 0) {
    // Each probe frame began right after the previous swap: its interval
    // shows what the swap does on its own.
    if (IsQuick(interval)) m_probeSawQuick = true;
    if (m_probeFrame++ < kProbeFrames) return 0;
    m_probeFrame = 0;
    if (!m_probeSawQuick) {
      PLog("Buffer swaps wait for the display: frames are paced by vertical sync.");
      m_pacing = false;
      m_quickFrames = 0;
      return 0;
    }
    m_deadline = 0;
  } else if (m_probing && ++m_pacedFrames >= kFramesBetweenProbes) {
    m_pacedFrames = 0;
    m_probeFrame = 1;
    m_probeSawQuick = false;
    return 0;
  }

  return NextDeadline(nowNs);
}

uint64_t FramePacer::AfterSkippedSwap(uint64_t nowNs) {
  if (m_pacing && m_probeFrame == 0) {
    m_previousEnd = nowNs;
    return NextDeadline(nowNs);
  }
  // The frame ends where a waiting swap would have ended it, so that the
  // next presented frame's interval is measured as usual.
  uint64_t end = m_previousEnd != 0 ? m_previousEnd + m_refreshPeriodNs : nowNs;
  if (end <= nowNs) end = nowNs;
  m_previousEnd = end;
  return end > nowNs ? end : 0;
}

uint64_t FramePacer::NextDeadline(uint64_t nowNs) {
  // Deadlines follow each other a period apart, so the rate holds on average
  // even though each sleep wakes a little late. A frame that ran past its
  // deadline by more than a period starts the count anew, rather than being
  // followed by a burst of unpaced frames that catch up.
  m_deadline = m_deadline == 0 ? nowNs + kFramePeriodNs : m_deadline + kFramePeriodNs;
  if (nowNs < m_deadline) return m_deadline;
  if (nowNs - m_deadline > kFramePeriodNs) m_deadline = nowNs + kFramePeriodNs;
  return nowNs < m_deadline ? m_deadline : 0;
}
