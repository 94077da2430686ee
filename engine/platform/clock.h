// The monotonic clock. One origin for the whole process; the value itself
// means nothing, only differences do.
#pragma once

#include <cstdint>

uint64_t PGetTimeNs();
// For tests: PFreezeClock stops PGetTimeNs where it stands, PAdvanceClock
// moves it on by `ns`, PThawClock lets it run again from where it was left.
// Sleeps and socket budgets stay on the system's clock.
void PFreezeClock();
// The system's monotonic clock, whatever a test did to PGetTimeNs: for
// budgets of real waits.
uint64_t PGetSystemTimeNs();
void PAdvanceClock(uint64_t ns);
void PThawClock();
// (to - from) in whole microseconds, as seconds.
double PGetTimeDiff(uint64_t from, uint64_t to);
double PGetTimeSince(uint64_t from);
void PSleep(int32_t milliseconds);
// Sleeps until PGetTimeNs() reaches `timeNs` (at once when it has).
void PSleepUntil(uint64_t timeNs);
// CPU time used so far, user and system: by every thread of the process, and
// by the calling thread alone.
uint64_t PGetProcessCPUTimeNs();
uint64_t PGetThreadCPUTimeNs();
