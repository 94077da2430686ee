// Process-level services of start-up and exit.
#pragma once

// A write to a closed socket or pipe fails with EPIPE instead of ending the
// process.
void PIgnoreBrokenPipe();
// Ends the process at once with `code`: no destructors, no atexit handlers.
[[noreturn]] void PExitProcess(int code);
// The environment variable's value, or null when it is not set or empty.
const char* PGetEnvironment(const char* name);
