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
