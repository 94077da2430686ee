#include "engine/platform/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr size_t kFormatBufferSize = 1048576;
constexpr size_t kSourceMessageSize = 512;

// A function-local static: the lock exists before anything can log, so the
// start-up order never has to guard against an early line.
std::recursive_mutex& LogLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::string& LogText() {
  static std::string text;
  return text;
}

char g_formatBuffer[kFormatBufferSize];
std::atomic<bool> g_quiet{false};

void FormatTimestamp(char* buffer, size_t size) {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  FormatText(buffer, size, "%d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
             static_cast<int>(now.tv_usec / 1000));
}

void WriteLineV(const char* format, va_list args) {
  if (g_quiet.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  char timestamp[80];
  FormatTimestamp(timestamp, sizeof timestamp);
  FormatTextV(g_formatBuffer, sizeof g_formatBuffer, format, args);

  std::string line;
  line.reserve(strlen(timestamp) + 2 + strlen(g_formatBuffer));
  line += timestamp;
  line += ' ';
  line += g_formatBuffer;
  if (line.back() != '\n') line += '\n';

  // The debugger-output equivalent; a failed write to stderr changes nothing.
  size_t written = 0;
  while (written < line.size()) {
    ssize_t n = write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  LogText() += line;
}

}  // namespace

void PLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLineV(format, args);
  va_end(args);
}

void PLogWithSource(const char* severity, const char* signature, const char* file, unsigned line,
                    const char* format, ...) {
  char message[kSourceMessageSize];
  va_list args;
  va_start(args, format);
  FormatTextV(message, sizeof message, format, args);
  va_end(args);
  PLog("%s: %s [%s - %s:%u]", severity, message, signature, file, line);
}

std::string PGetLogText() {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  return LogText();
}

void PSetLogQuiet(bool quiet) { g_quiet.store(quiet, std::memory_order_relaxed); }

void PFailedCheck(const char* condition, const char* file, unsigned line) {
  g_quiet.store(false, std::memory_order_relaxed);
  PLog("Assertion failed: '%s' [%s:%u]", condition, file, line);
  abort();
}
