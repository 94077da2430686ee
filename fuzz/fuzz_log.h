// Fuzzers run millions of inputs: the log stays quiet unless PELLUX_FUZZ_LOG
// is set (to replay one input with its log).
#pragma once

#include <cstdio>
#include <cstdlib>

#include "engine/platform/log.h"

namespace fuzz {

inline void QuietLog() {
  if (std::getenv("PELLUX_FUZZ_LOG") == nullptr) PSetLogQuiet(true);
}

// A property the fuzzer checks: a broken one stops the run with its name.
inline void Check(bool condition, const char* what) {
  if (condition) return;
  fprintf(stderr, "%s\n", what);
  abort();
}

}  // namespace fuzz
