// The main of every test program. Beside running the tests it keeps a watch:
// when PELLUX_TEST_STALL_SECONDS is set and one test runs longer, the stacks
// of all the process's threads go to stderr before the runner's timeout kills
// it, so a hang seen once on a loaded machine says where it hung.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

class StallWatch : public ::testing::EmptyTestEventListener {
 public:
  explicit StallWatch(int seconds) : m_seconds(seconds), m_thread([this] { Watch(); }) {}
  ~StallWatch() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }

  void OnTestStart(const ::testing::TestInfo& test) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_test = std::string(test.test_suite_name()) + "." + test.name();
    ++m_started;
    m_wake.notify_all();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_test.clear();
    m_wake.notify_all();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_done) {
      if (m_test.empty()) {
        m_wake.wait(lock);
        continue;
      }
      const unsigned started = m_started;
      const bool ended = m_wake.wait_for(lock, std::chrono::seconds(m_seconds), [&] {
        return m_done || m_test.empty() || m_started != started;
      });
      if (ended) continue;
      const std::string test = m_test;
      lock.unlock();
      Report(test);
      lock.lock();
      // One report a test.
      m_wake.wait(lock, [&] { return m_done || m_test.empty() || m_started != started; });
    }
  }

  void Report(const std::string& test) const {
    std::fprintf(stderr, "\n== %s still runs after %d s; the stacks of its threads:\n",
                 test.c_str(), m_seconds);
    std::fflush(stderr);
    // gdb is there on developer machines and CI; without it the line above
    // still names the test.
    const std::string command = "gdb -nx -batch -p " + std::to_string(getpid()) +
                                " -ex 'set pagination off' -ex 'thread apply all bt' 1>&2 "
                                "2>/dev/null </dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "(no stacks: gdb failed)\n");
    std::fflush(stderr);
  }

  const int m_seconds;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::string m_test;
  unsigned m_started = 0;
  bool m_done = false;
  std::thread m_thread;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* stall = std::getenv("PELLUX_TEST_STALL_SECONDS");
  const int seconds = stall ? std::atoi(stall) : 0;
  if (seconds > 0) {
    // The listener list owns it and deletes it after the last test.
    ::testing::UnitTest::GetInstance()->listeners().Append(new StallWatch(seconds));
  }
  return RUN_ALL_TESTS();
}
