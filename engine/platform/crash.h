// The crash handler.
//
// On SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT, on any thread, the handler
// runs on an alternate stack (a stack overflow still gets a report), writes
// "crash.<UTC time>.<pid>.txt" into the report folder with async-signal-safe
// calls only, leaves a note naming that file for the next start, and then
// raises the signal again with the default action, so the process still dies
// by it (and a core dump or a debugger sees the original fault).
//
// Report text: a header line given at installation (program and version), the
// signal's number and name, the fault address, the process id, the UTC time
// and the raw backtrace of the faulting thread.
#pragma once

#include <string>

// Installs the handler for the whole process and the calling thread's
// alternate stack; `folder` ends with '/'. Other threads that should survive
// a stack overflow call PInstallCrashStack. False when the handler could not
// be installed.
bool PInstallCrashHandler(const char* folder, const char* header);
// An alternate signal stack for the calling thread (kept until it ends).
bool PInstallCrashStack();
// Restores the default actions (tests).
void PRemoveCrashHandler();

// The report that a crash of an earlier run left in `folder` and that nobody
// has been shown yet, as an absolute path, or "" when there is none. Taking it
// clears the note: the next call gives "".
std::string PTakePendingCrashReport(const char* folder);
