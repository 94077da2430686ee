// Process-level services of start-up and exit.
#pragma once

// A write to a closed socket or pipe fails with EPIPE instead of ending the
// process.
void PIgnoreBrokenPipe();
// SIGTERM (a logout or shutdown), SIGHUP (a closed terminal) and SIGINT
// (Ctrl+C) end the main loop as a closed window does; the handler only notes
// the signal for PTakeEndSignal. A second one, should the first not have
// ended the process, takes the signal's default action.
void PWatchEndSignals();
// The name of the end signal that arrived since the last call ("SIGTERM"),
// or null.
const char* PTakeEndSignal();
// Ends the process at once with `code`: no destructors, no atexit handlers.
[[noreturn]] void PExitProcess(int code);
// The environment variable's value, or null when it is not set or empty.
const char* PGetEnvironment(const char* name);
