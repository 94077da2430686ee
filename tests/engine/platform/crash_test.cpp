#include "engine/platform/crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/files.h"
#include "tests/support/test_folders.h"

namespace {

// A write to a page that may not be touched (a null write would stop at the
// undefined-behaviour checks of the sanitizer build instead).
void FaultWrite() {
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(page) = 1;
}
// Through a volatile pointer, so the compiler neither warns nor turns the
// recursion into a loop.
int Recurse(int depth);
int (*volatile g_recurse)(int) = &Recurse;
int Recurse(int depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  return g_recurse(depth + 1) + pad[0];
}
void FaultStack() { Recurse(0); }
void FaultAbort() { abort(); }
void FaultFpe() { raise(SIGFPE); }
void FaultBus() { raise(SIGBUS); }
void FaultIll() { raise(SIGILL); }

std::vector<std::string> Reports(const std::string& folder) {
  std::vector<std::string> names;
  PListFolder((folder + "crash.*.txt").c_str(), &names);
  return names;
}

std::string ReadAll(const std::string& path) {
  std::ifstream stream(path);
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

TEST(CrashHandler, AChildThatFaultsLeavesItsReportAndDiesByTheSignal) {
  struct Case {
    const char* name;
    void (*fault)();
    int signal;
  };
  const Case cases[] = {
      {"SIGSEGV", &FaultWrite, SIGSEGV}, {"SIGSEGV", &FaultStack, SIGSEGV},
      {"SIGABRT", &FaultAbort, SIGABRT}, {"SIGFPE", &FaultFpe, SIGFPE},
      {"SIGBUS", &FaultBus, SIGBUS},     {"SIGILL", &FaultIll, SIGILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = MakeTempFolder();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!PInstallCrashHandler(folder.c_str(), "Test 1.2.3")) _exit(100);
      c.fault();
      _exit(101);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);

    const std::vector<std::string> reports = Reports(folder);
    ASSERT_EQ(reports.size(), 1u);
    const std::string& name = reports[0];
    // "crash.YYYY-MM-DD-HH-MM-SS.<pid>.txt"
    const std::string suffix = "." + std::to_string(child) + ".txt";
    EXPECT_EQ(name.size(), 6 + 19 + suffix.size()) << name;
    EXPECT_EQ(name.rfind("crash.20", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
    const std::string report = ReadAll(folder + name);
    EXPECT_EQ(report.rfind("Test 1.2.3\n", 0), 0u);
    EXPECT_NE(report.find("Signal: " + std::to_string(c.signal) + " (" + c.name + ")"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Process: " + std::to_string(child)), std::string::npos);
    EXPECT_NE(report.find("Backtrace:\n"), std::string::npos);

    // The next start learns of it once.
    EXPECT_EQ(PTakePendingCrashReport(folder.c_str()), folder + name);
    EXPECT_EQ(PTakePendingCrashReport(folder.c_str()), "");
    RemoveTree(folder);
  }
}

TEST(CrashHandler, NoPendingReportWithoutACrash) {
  const std::string folder = MakeTempFolder();
  EXPECT_EQ(PTakePendingCrashReport(folder.c_str()), "");
  // A note naming a report that is gone, or a file outside the folder, is no report.
  WriteFile(folder + "crash.pending", folder + "crash.2026-01-01-00-00-00.1.txt");
  EXPECT_EQ(PTakePendingCrashReport(folder.c_str()), "");
  WriteFile(folder + "crash.pending", "/etc/passwd");
  EXPECT_EQ(PTakePendingCrashReport(folder.c_str()), "");
  RemoveTree(folder);
}

}  // namespace
