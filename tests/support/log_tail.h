// What a test added to the log. The log only grows, so a test remembers where
// it stood and looks at the text after that.
#pragma once

#include <string>

#include "engine/platform/log.h"

class LogTail {
 public:
  LogTail() : m_start(PGetLogText().size()) {}
  std::string Added() const { return PGetLogText().substr(m_start); }
  bool Contains(const std::string& text) const { return Added().find(text) != std::string::npos; }

 private:
  size_t m_start;
};
