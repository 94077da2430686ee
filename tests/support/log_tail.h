// What a test added to the log: a test remembers where the log stood and
// looks at the text after that (a position that holds when old lines go).
#pragma once

#include <cstdint>
#include <string>

#include "engine/platform/log.h"

class LogTail {
 public:
  LogTail() : m_start(PGetLogLength()) {}
  std::string Added() const { return PGetLogTextFrom(m_start); }
  bool Contains(const std::string& text) const { return Added().find(text) != std::string::npos; }

 private:
  uint64_t m_start;
};
