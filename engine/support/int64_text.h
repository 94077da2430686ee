// Decimal text of signed 64-bit integers.
//
// Shared by the JSON writer and the screens; the text has a leading "-" for a
// negative value and no padding or grouping.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

// Room for the longest text, "-9223372036854775808" (no terminator).
constexpr size_t kInt64TextSize = 20;

// Writes the text into `buffer` (at least kInt64TextSize bytes, not terminated)
// and returns its length.
inline size_t Int64ToText(int64_t value, char* buffer) {
  return static_cast<size_t>(std::to_chars(buffer, buffer + kInt64TextSize, value).ptr - buffer);
}

inline std::string Int64ToString(int64_t value) {
  char buffer[kInt64TextSize];
  return std::string(buffer, Int64ToText(value, buffer));
}
