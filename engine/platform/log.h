// The one log of the program.
//
// The whole text stays in memory for the run (the bug report attaches it);
// every line also goes to standard error, our stand-in for a debugger output.
// Any thread may log.
#pragma once

#include <string>

#include "engine/platform/text.h"

// Writes "<timestamp> <message>\n". The message is cut at 1,048,575 characters.
void PLog(const char* format, ...) PELLUX_PRINTF(1, 2);

// Writes "<severity>: <message> [<signature> - <file>:<line>]". The message part
// is cut at 511 characters.
void PLogWithSource(const char* severity, const char* signature, const char* file, unsigned line,
                    const char* format, ...) PELLUX_PRINTF(5, 6);

// A copy of the whole log text, taken under the log lock.
std::string PGetLogText();

// While quiet, lines are dropped: neither kept nor written. For fuzzers, which
// would log millions of lines; a failed check still shows.
void PSetLogQuiet(bool quiet);

// A failed check: logs the condition, file and line and ends the process with
// a non-zero status. Checks stay on in every build.
[[noreturn]] void PFailedCheck(const char* condition, const char* file, unsigned line);

#define PLOG_ERROR(...) PLogWithSource("ERROR", __PRETTY_FUNCTION__, __FILE__, __LINE__, __VA_ARGS__)
#define PLOG_WARNING(...) PLogWithSource("WARNING", __PRETTY_FUNCTION__, __FILE__, __LINE__, __VA_ARGS__)
#define PLOG_DEBUG(...) PLogWithSource("DEBUG", __PRETTY_FUNCTION__, __FILE__, __LINE__, __VA_ARGS__)

#define PCHECK(condition) \
  ((condition) ? static_cast<void>(0) : PFailedCheck(#condition, __FILE__, __LINE__))
