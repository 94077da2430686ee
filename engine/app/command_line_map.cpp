#include "engine/app/command_line_map.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine/platform/text.h"

void CommandLineMap::Parse(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    size_t equals = argument.find('=');
    if (equals == std::string::npos) continue;
    m_values[argument.substr(0, equals)] = argument.substr(equals + 1);
  }
}

int32_t CommandLineMap::GetInt(const char* key, int32_t defaultValue) const {
  auto it = m_values.find(key);
  if (it == m_values.end()) return defaultValue;
  const char* text = it->second.c_str();
  // An empty value, or one of only whitespace, reads as 0.
  const char* rest = SkipWhitespace(text);
  if (*rest == '\0') return 0;
  char* end = nullptr;
  long long value = strtoll(text, &end, 10);
  if (*end != '\0') return defaultValue;
  // strtoll is 64-bit here; the option is a 32-bit value.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

const char* CommandLineMap::GetString(const char* key, const char* defaultValue) const {
  auto it = m_values.find(key);
  return it == m_values.end() ? defaultValue : it->second.c_str();
}
