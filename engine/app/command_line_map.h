// key=value command-line options.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CommandLineMap {
 public:
  CommandLineMap() = default;
  explicit CommandLineMap(const std::vector<std::string>& arguments) { Parse(arguments); }

  // Adds the key=value arguments; the first '=' splits and later keys win.
  void Parse(const std::vector<std::string>& arguments);

  // The value read like strtol, clamped to 32 bits; a value with anything
  // after the number gives the default, an empty one 0.
  int32_t GetInt(const char* key, int32_t defaultValue) const;

  // The stored value, or `defaultValue` (which may be null). Valid while the
  // map is unchanged.
  const char* GetString(const char* key, const char* defaultValue) const;

 private:
  std::map<std::string, std::string> m_values;
};
