#include "engine/platform/crash.h"

#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "engine/platform/log.h"

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr const char* kPendingNote = "crash.pending";

// Everything the handler needs, prepared at installation: it may not
// allocate, lock or format with the C library.
char g_folder[1024];
char g_header[256];
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
bool g_installed = false;
volatile sig_atomic_t g_entered = 0;

// A small writer into a fixed buffer.
struct Text {
  char data[1400];
  size_t size = 0;
  void Add(const char* text) {
    while (*text != '\0' && size + 1 < sizeof data) data[size++] = *text++;
    data[size] = '\0';
  }
  void AddUnsigned(unsigned long long value, int minDigits = 1) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && n < 24);
    while (n < minDigits && n < 24) digits[n++] = '0';
    while (n > 0 && size + 1 < sizeof data) data[size++] = digits[--n];
    data[size] = '\0';
  }
  void AddHex(unsigned long long value) {
    Add("0x");
    char digits[17];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 15];
      value >>= 4;
    } while (value != 0);
    while (n > 0 && size + 1 < sizeof data) data[size++] = digits[--n];
    data[size] = '\0';
  }
};

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "?";
  }
}

// "YYYY-MM-DD-HH-MM-SS" of a UTC time, without gmtime (not signal-safe).
void AddUTCTime(Text* text, long long seconds) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long mp = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  text->AddUnsigned(static_cast<unsigned long long>(year), 4);
  text->Add("-");
  text->AddUnsigned(static_cast<unsigned long long>(month), 2);
  text->Add("-");
  text->AddUnsigned(static_cast<unsigned long long>(day), 2);
  text->Add("-");
  text->AddUnsigned(static_cast<unsigned long long>(rest / 3600), 2);
  text->Add("-");
  text->AddUnsigned(static_cast<unsigned long long>(rest / 60 % 60), 2);
  text->Add("-");
  text->AddUnsigned(static_cast<unsigned long long>(rest % 60), 2);
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void CrashHandler(int signal, siginfo_t* info, void*) {
  if (g_entered == 0) {
    g_entered = 1;
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    Text time;
    AddUTCTime(&time, static_cast<long long>(now.tv_sec));

    Text path;
    path.Add(g_folder);
    path.Add("crash.");
    path.Add(time.data);
    path.Add(".");
    path.AddUnsigned(static_cast<unsigned long long>(getpid()));
    path.Add(".txt");

    const int fd = open(path.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      Text report;
      report.Add(g_header);
      report.Add("\nSignal: ");
      report.AddUnsigned(static_cast<unsigned long long>(signal));
      report.Add(" (");
      report.Add(SignalName(signal));
      report.Add(")\nAddress: ");
      report.AddHex(
          reinterpret_cast<unsigned long long>(info != nullptr ? info->si_addr : nullptr));
      report.Add("\nProcess: ");
      report.AddUnsigned(static_cast<unsigned long long>(getpid()));
      report.Add("\nTime (UTC): ");
      report.Add(time.data);
      report.Add("\nBacktrace:\n");
      WriteAll(fd, report.data, report.size);
      void* frames[64];
      const int count = backtrace(frames, 64);
      backtrace_symbols_fd(frames, count, fd);
      fsync(fd);
      close(fd);

      // The note for the next start, replaced in one rename so it is never
      // seen half-written.
      Text note;
      note.Add(g_folder);
      note.Add(kPendingNote);
      Text temporary;
      temporary.Add(note.data);
      temporary.Add(".tmp");
      const int noteFd = open(temporary.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (noteFd >= 0) {
        WriteAll(noteFd, path.data, path.size);
        fsync(noteFd);
        close(noteFd);
        rename(temporary.data, note.data);
      }
    }
  }
  // Die by the same signal with its default action: it is delivered again
  // as soon as the handler returns and the signal is unblocked.
  struct sigaction defaults = {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  sigaction(signal, &defaults, nullptr);
  raise(signal);
}

}  // namespace

bool PInstallCrashStack() {
  stack_t current = {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return true;
  // Kept until the thread ends: the process may fault at any moment.
  const size_t size = 64 * 1024;
  stack_t stack = {};
  stack.ss_sp = malloc(size);
  if (stack.ss_sp == nullptr) return false;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) {
    free(stack.ss_sp);
    return false;
  }
  return true;
}

bool PInstallCrashHandler(const char* folder, const char* header) {
  if (folder == nullptr || strlen(folder) + 64 >= sizeof g_folder) {
    PLOG_ERROR("Crash handler not installed: the report folder is missing or too long.");
    return false;
  }
  snprintf(g_folder, sizeof g_folder, "%s", folder);
  snprintf(g_header, sizeof g_header, "%s", header != nullptr ? header : "");
  // The first backtrace loads the unwinder; later calls inside the handler
  // then allocate nothing.
  void* warm[2];
  backtrace(warm, 2);
  if (!PInstallCrashStack()) {
    PLOG_ERROR("Crash handler not installed: no alternate signal stack.");
    return false;
  }
  struct sigaction action = {};
  action.sa_sigaction = &CrashHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    if (sigaction(kSignals[i], &action, g_installed ? nullptr : &g_previous[i]) != 0) {
      PLOG_ERROR("Crash handler not installed for signal %d.", kSignals[i]);
      return false;
    }
  }
  g_installed = true;
  g_entered = 0;
  return true;
}

void PRemoveCrashHandler() {
  if (!g_installed) return;
  for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    sigaction(kSignals[i], &g_previous[i], nullptr);
  }
  g_installed = false;
}

std::string PTakePendingCrashReport(const char* folder) {
  if (folder == nullptr) return std::string();
  const std::string note = std::string(folder) + kPendingNote;
  FILE* stream = fopen(note.c_str(), "rb");
  if (stream == nullptr) return std::string();
  char buffer[1400];
  const size_t n = fread(buffer, 1, sizeof buffer - 1, stream);
  fclose(stream);
  unlink(note.c_str());
  std::string path(buffer, n);
  // Only a report of this folder that still exists is worth a message.
  if (path.rfind(folder, 0) != 0 || path.find('\n') != std::string::npos ||
      access(path.c_str(), R_OK) != 0) {
    return std::string();
  }
  return path;
}
