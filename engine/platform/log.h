// The one log of the program.
//
// Its newest 4 MB stay in memory for the run (the bug report attaches them);
// every line also goes to standard error, our stand-in for a debugger output.
// Any thread may log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/platform/text.h"

// Writes "<timestamp> <message>\n". The message is cut at 1,048,575 characters.
void PLog(const char* format, ...) PELLUX_PRINTF(1, 2);

// Writes "<severity>: <message> [<signature> - <file>:<line>]". The message part
// is cut at 511 characters.
void PLogWithSource(const char* severity, const char* signature, const char* file, unsigned line,
                    const char* format, ...) PELLUX_PRINTF(5, 6);

// The log keeps its newest 4 MB of lines (4,194,304 bytes); older whole
// lines are dropped.
constexpr size_t kLogTextLimit = 4u << 20;
// The first line of PGetLogText once old lines were dropped, followed by the
// number of bytes dropped: "Log cut here, earlier lines dropped: N bytes."
inline constexpr const char* kLogCutMarker = "Log cut here, earlier lines dropped: ";

// A copy of the log text, taken under the log lock: at most kLogTextLimit
// bytes; when older lines were dropped it starts with the cut marker line.
std::string PGetLogText();
// Bytes written to the log since start-up, dropped ones included: a position
// in the log that stays valid when old lines go.
uint64_t PGetLogLength();
// The kept text written since `position` (a PGetLogLength value); when lines
// after it were already dropped, the whole kept text.
std::string PGetLogTextFrom(uint64_t position);

// While quiet, lines are dropped: neither kept nor written. For fuzzers, which
// would log millions of lines; a failed check still shows.
void PSetLogQuiet(bool quiet);

// A failed check: logs the condition, file and line and ends the process with
// a non-zero status. Checks stay on in every build.
[[noreturn]] void PFailedCheck(const char* condition, const char* file, unsigned line);

#define PLOG_ERROR(...) \
  PLogWithSource("ERROR", __PRETTY_FUNCTION__, __FILE__, __LINE__, __VA_ARGS__)
#define PLOG_WARNING(...) \
  PLogWithSource("WARNING", __PRETTY_FUNCTION__, __FILE__, __LINE__, __VA_ARGS__)
#define PLOG_DEBUG(...) \
  PLogWithSource("DEBUG", __PRETTY_FUNCTION__, __FILE__, __LINE__, __VA_ARGS__)

#define PCHECK(condition) \
  ((condition) ? static_cast<void>(0) : PFailedCheck(#condition, __FILE__, __LINE__))
