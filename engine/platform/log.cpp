#include "engine/platform/log.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr size_t kFormatBufferSize = 1048576;
constexpr size_t kSourceMessageSize = 512;
// The log keeps its newest 4 MB. The stored text may run over by the slack
// so that dropping old lines is not a move of the whole text per line;
// readers never see more than the limit.
constexpr size_t kLogSlack = 512u << 10;
constexpr size_t kMarkerReserve = 96;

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

// Bytes dropped from the front of the log text so far.
uint64_t g_droppedBytes = 0;

// The offset of the first whole line at or after `from`.
size_t LineStartFrom(const std::string& text, size_t from) {
  if (from == 0) return 0;
  size_t end = text.find('\n', from - 1);
  return end == std::string::npos ? text.size() : end + 1;
}

void DropOldLines() {
  std::string& text = LogText();
  if (text.size() <= kLogTextLimit + kLogSlack) return;
  size_t cut = LineStartFrom(text, text.size() - kLogTextLimit);
  text.erase(0, cut);
  g_droppedBytes += cut;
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
  DropOldLines();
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
  const std::string& text = LogText();
  if (g_droppedBytes == 0 && text.size() <= kLogTextLimit) return text;
  // The marker line takes the place of the oldest kept lines, so the copy
  // stays within the limit.
  size_t budget = kLogTextLimit - kMarkerReserve;
  size_t start = text.size() > budget ? LineStartFrom(text, text.size() - budget) : 0;
  char marker[kMarkerReserve];
  FormatText(marker, sizeof marker, "%s%llu bytes.\n", kLogCutMarker,
             static_cast<unsigned long long>(g_droppedBytes + start));
  std::string copy = marker;
  copy.append(text, start, std::string::npos);
  return copy;
}

uint64_t PGetLogLength() {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  return g_droppedBytes + LogText().size();
}

std::string PGetLogTextFrom(uint64_t position) {
  std::lock_guard<std::recursive_mutex> guard(LogLock());
  const std::string& text = LogText();
  if (position <= g_droppedBytes) return text;
  uint64_t offset = position - g_droppedBytes;
  return offset >= text.size() ? std::string() : text.substr(static_cast<size_t>(offset));
}

void PSetLogQuiet(bool quiet) { g_quiet.store(quiet, std::memory_order_relaxed); }

void PFailedCheck(const char* condition, const char* file, unsigned line) {
  g_quiet.store(false, std::memory_order_relaxed);
  PLog("Assertion failed: '%s' [%s:%u]", condition, file, line);
  abort();
}
