// Tests that need a piece of the install (test vectors, fonts, a display, a sound
// device, a built package...) skip on a developer's machine that lacks it, but on CI
// (the CI variable set) a missing piece means a broken install, so they fail.
// Only facts of the hardware may skip everywhere; those use GTEST_SKIP directly.
#pragma once

#include <gtest/gtest.h>

namespace pellux_test {

// True when the CI variable is set to anything but "" or "0".
bool OnCI();

inline ::testing::TestPartResult::Type MissingInstallResult() {
  return OnCI() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline const char* MissingInstallPrefix() {
  return OnCI() ? "Missing from the install (CI is set, so this fails):"
                : "Not installed, skipped:";
}

}  // namespace pellux_test

// Returns from the calling test (or SetUp) when `present` is false: a skip, or a
// fatal failure on CI. Stream the reason after it, as after GTEST_SKIP().
#define PELLUX_SKIP_UNLESS_INSTALLED(present)                                           \
  if (present) {                                                                        \
  } else                                                                                \
    return GTEST_MESSAGE_AT_(__FILE__, __LINE__, ::pellux_test::MissingInstallPrefix(), \
                             ::pellux_test::MissingInstallResult())
