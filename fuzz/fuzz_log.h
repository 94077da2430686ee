// Fuzzers run millions of inputs: the log stays quiet unless PELLUX_FUZZ_LOG
// is set (to replay one input with its log).
#pragma once

#include <cstdlib>

#include "engine/platform/log.h"

namespace fuzz {

inline void QuietLog() {
  if (std::getenv("PELLUX_FUZZ_LOG") == nullptr) PSetLogQuiet(true);
}

}  // namespace fuzz
