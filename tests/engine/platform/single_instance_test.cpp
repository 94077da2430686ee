#include "engine/platform/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_folders.h"
#include "tests/support/waiting.h"

namespace {

// Reads one byte from the pipe within `ms`; -1 when none came.
int ReadByte(int fd, int ms) {
  pollfd entry = {fd, POLLIN, 0};
  if (poll(&entry, 1, ms) != 1) return -1;
  char byte = 0;
  return read(fd, &byte, 1) == 1 ? byte : -1;
}

// A first instance in a child process: it reports 'F' once it holds the
// lock, then 'R' for every "raise" it receives, until killed.
pid_t StartFirstInstance(const std::string& lock, int* reportFd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (PAcquireSingleInstance("corveline", lock.c_str()) != PInstance_First) _exit(3);
    if (write(fds[1], "F", 1) != 1) _exit(4);
    for (;;) {
      if (PPollInstanceRaise() && write(fds[1], "R", 1) != 1) _exit(4);
      usleep(2000);
    }
  }
  close(fds[1]);
  *reportFd = fds[0];
  return child;
}

// A second start: exits 0 when another instance runs, 1 when it is the first.
int RunSecondInstance(const std::string& lock) {
  const pid_t child = fork();
  if (child == 0) {
    const PInstanceResult result = PAcquireSingleInstance("corveline", lock.c_str());
    _exit(result == PInstance_Another ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, ASecondStartExitsAndTheFirstIsRaised) {
  const std::string folder = MakeTempFolder();
  const std::string lock = folder + "corveline.lock";
  int report = -1;
  const pid_t first = StartFirstInstance(lock, &report);
  ASSERT_GT(first, 0);
  ASSERT_EQ(ReadByte(report, 5000), 'F');

  EXPECT_EQ(RunSecondInstance(lock), 0);
  EXPECT_EQ(ReadByte(report, 5000), 'R');

  // Killed without a chance to clean up: nothing stops the next start.
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  close(report);
  EXPECT_EQ(PAcquireSingleInstance("corveline", lock.c_str()), PInstance_First);
  EXPECT_FALSE(PPollInstanceRaise());
  EXPECT_EQ(RunSecondInstance(lock), 0);
  EXPECT_TRUE(WaitUntil([] { return PPollInstanceRaise(); }, {}, kEventWaitSeconds, 2));
  PReleaseSingleInstance();
  EXPECT_EQ(RunSecondInstance(lock), 1);
  RemoveTree(folder);
}

TEST(SingleInstance, InstancesOfOtherLockFilesDoNotMeet) {
  const std::string folder = MakeTempFolder();
  ASSERT_EQ(PAcquireSingleInstance("corveline", (folder + "a.lock").c_str()), PInstance_First);
  EXPECT_EQ(RunSecondInstance(folder + "b.lock"), 1);
  EXPECT_FALSE(PPollInstanceRaise());
  PReleaseSingleInstance();
  RemoveTree(folder);
}

}  // namespace
