#include "engine/platform/clock.h"

#include <atomic>
#include <ctime>

namespace {

uint64_t ClockNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t SystemNs() { return ClockNs(CLOCK_MONOTONIC); }

// Added to the system's clock (modulo 2^64), so that a thawed clock goes on
// from where the frozen one stood, never back.
std::atomic<uint64_t> g_offset{0};
// The frozen clock's value; 0 while it runs.
std::atomic<uint64_t> g_frozenAt{0};

}  // namespace

uint64_t PGetTimeNs() {
  const uint64_t frozen = g_frozenAt.load(std::memory_order_acquire);
  return frozen != 0 ? frozen : SystemNs() + g_offset.load(std::memory_order_acquire);
}

void PFreezeClock() {
  if (g_frozenAt.load() == 0) g_frozenAt.store(PGetTimeNs());
}

void PAdvanceClock(uint64_t ns) {
  if (g_frozenAt.load() != 0) {
    g_frozenAt.fetch_add(ns);
  } else {
    g_offset.fetch_add(ns);
  }
}

uint64_t PGetSystemTimeNs() { return SystemNs(); }

void PThawClock() {
  const uint64_t frozen = g_frozenAt.load();
  if (frozen == 0) return;
  g_offset.store(frozen - SystemNs());
  g_frozenAt.store(0);
}

uint64_t PGetProcessCPUTimeNs() { return ClockNs(CLOCK_PROCESS_CPUTIME_ID); }
uint64_t PGetThreadCPUTimeNs() { return ClockNs(CLOCK_THREAD_CPUTIME_ID); }

double PGetTimeDiff(uint64_t from, uint64_t to) {
  return static_cast<double>((to - from) / 1000) / 1e6;
}

double PGetTimeSince(uint64_t from) { return PGetTimeDiff(from, PGetTimeNs()); }

void PSleep(int32_t milliseconds) {
  if (milliseconds <= 0) return;
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

void PSleepUntil(uint64_t timeNs) {
  const uint64_t now = PGetTimeNs();
  if (timeNs <= now) return;
  // `timeNs` is on PGetTimeNs's clock, which a test may have moved.
  const uint64_t wake = SystemNs() + (timeNs - now);
  timespec until{static_cast<time_t>(wake / 1000000000ull),
                 static_cast<long>(wake % 1000000000ull)};
  // An absolute wake-up: a signal that interrupts the sleep does not move it.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}
