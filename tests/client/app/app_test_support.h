// Helpers of the client application tests: the HTTP layer for one test and a
// frame loop that polls it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/platform/log.h"
#include "engine/support/http_request.h"

class HttpLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HTTPRequest::Initialize();
    m_logStart = PGetLogText().size();
  }
  void TearDown() override { HTTPRequest::Shutdown(); }

  // Polls like the frame loop until `done` holds; false after `timeoutMs`.
  static bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      HTTPRequest::Poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // What the log gained since the test began.
  std::string LogOfTest() const { return PGetLogText().substr(m_logStart); }

  size_t m_logStart = 0;
};
