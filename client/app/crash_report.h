// The client's side of the crash handler: where reports go and the message
// that the next start shows about one.
#pragma once

#include <string>

// Installs the crash handler over the user folder (which must be set).
bool InstallCorvelineCrashHandler();
// The text of the "Crash" message box for the report at `path`.
std::string CrashMessageText(const std::string& path, const std::string& supportAddress);
// At start-up: the "Crash" message box about a report an earlier run left,
// once. The report's path, or "" when there was none.
std::string ShowPendingCrashReport();
