// Helpers of the client application tests: the HTTP layer for one test and a
// frame loop that polls it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/platform/log.h"
#include "engine/support/http_request.h"
#include "tests/support/waiting.h"

class HttpLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HTTPRequest::Initialize();
    m_logStart = PGetLogText().size();
  }
  void TearDown() override { HTTPRequest::Shutdown(); }

  // Polls like the frame loop until `done` holds; false after `timeoutMs`
  // (a grace period for what must not come, when `done` never holds).
  static bool PumpUntil(const std::function<bool()>& done,
                        int timeoutMs = static_cast<int>(kEventWaitSeconds * 1000)) {
    return WaitUntil(done, [] { HTTPRequest::Poll(); }, timeoutMs / 1000.0);
  }
  // What the log gained since the test began.
  std::string LogOfTest() const { return PGetLogText().substr(m_logStart); }

  size_t m_logStart = 0;
};
