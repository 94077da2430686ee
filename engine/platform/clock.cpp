#include "engine/platform/clock.h"

#include <ctime>

uint64_t PGetTimeNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

namespace {

uint64_t ClockNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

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
  timespec until{static_cast<time_t>(timeNs / 1000000000ull),
                 static_cast<long>(timeNs % 1000000000ull)};
  // An absolute wake-up: a signal that interrupts the sleep does not move it.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}
