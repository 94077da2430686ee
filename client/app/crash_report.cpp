/*
 * Gives the platform's crash handler a folder and a header line, and at the next start turns a
 * leftover report into a message box. Both steps use the user folder, so a report is looked for
 * where it was written.
 */
#include "client/app/crash_report.h"

#include <string>

#include "engine/platform/crash.h"
#include "engine/platform/files.h"
#include "engine/platform/window.h"
#include "pellux_config.h"

bool InstallCorvelineCrashHandler() {
  const std::string header = std::string("Corveline ") + kCorvelineVersionText + " crash report";
  return PInstallCrashHandler(PGetUserFolder(), header.c_str());
}

std::string CrashMessageText(const std::string& path, const std::string& supportAddress) {
  return "Corveline has crashed. A log file has been saved to:\n\n" + path +
         "\n\nPlease e-mail this file to " + supportAddress +
         " to allow us to investigate the bug.\n\nWe apologize for the problem.";
}

std::string ShowPendingCrashReport() {
  // A report of an earlier run is named once.
  const std::string path = PTakePendingCrashReport(PGetUserFolder());
  // An empty path means no report, so no box opens.
  if (!path.empty()) PMessageBox("Crash", CrashMessageText(path, kCorvelineSupportAddress).c_str());
  return path;
}
