#include "engine/platform/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int FormatTextV(char* buffer, size_t size, const char* format, va_list args) {
  if (buffer == nullptr || size == 0) return 0;
  int needed = vsnprintf(buffer, size, format, args);
  if (needed < 0) {
    buffer[0] = '\0';
    return -1;
  }
  if (static_cast<size_t>(needed) >= size) return -1;
  return needed;
}

int FormatText(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = FormatTextV(buffer, size, format, args);
  va_end(args);
  return result;
}

int CopyText(char* buffer, size_t size, const char* source, size_t most) {
  if (buffer == nullptr || size == 0) return 0;
  if (source == nullptr) source = "";
  size_t n = 0;
  while (n < most && n + 1 < size && source[n] != '\0') {
    buffer[n] = source[n];
    ++n;
  }
  buffer[n] = '\0';
  return static_cast<int>(n);
}

bool ParseWholeNumber(const char* text, int64_t* value) {
  const char* p = SkipWhitespace(text);
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  if (!IsDigit(*p)) return false;
  uint64_t magnitude = 0;
  while (IsDigit(*p)) magnitude = magnitude * 10 + static_cast<uint64_t>(*p++ - '0');
  if (!IsWhitespaceOrEnd(*p)) return false;
  *value = static_cast<int64_t>(negative ? (0 - magnitude) : magnitude);
  return true;
}

int32_t ParseIntegerPrefix(const char* text) {
  if (text == nullptr) return 0;
  const char* p = SkipWhitespace(text);
  bool negative = false;
  if (*p == '-' || *p == '+') negative = (*p++ == '-');
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  while (IsDigit(*p)) {
    value = value * 10 + (*p++ - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

float ParseFloatPrefix(const char* text) { return text != nullptr ? strtof(text, nullptr) : 0.0f; }

bool ParseFlag(const char* text) {
  return text != nullptr && (strcmp(text, "true") == 0 || strcmp(text, "1") == 0);
}
