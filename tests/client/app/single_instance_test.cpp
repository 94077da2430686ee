/*
 * A forked child's claim must fail while the parent holds its own, and must reach the parent as a
 * raise request it can poll.
 */
#include "client/app/single_instance.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/platform/single_instance.h"
#include "tests/support/test_folders.h"
#include "tests/support/waiting.h"

namespace {

TEST(ClientSingleInstance, TheSecondStartOfTheUserFindsTheFirst) {
  const std::string runtime = MakeTempFolder();
  setenv("XDG_RUNTIME_DIR", runtime.substr(0, runtime.size() - 1).c_str(), 1);
  ASSERT_TRUE(ClaimSingleInstance());
  EXPECT_EQ(access((runtime + "corveline.lock").c_str(), F_OK), 0);

  const pid_t second = fork();
  ASSERT_GE(second, 0);
  // Exit code 0 means the claim was refused; _exit keeps the child from running the parent's
  // remaining tests and exit handlers.
  if (second == 0) _exit(ClaimSingleInstance() ? 1 : 0);
  int status = 0;
  ASSERT_EQ(waitpid(second, &status, 0), second);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(WaitUntil([] { return PPollInstanceRaise(); }, {}, kEventWaitSeconds, 2));
  PReleaseSingleInstance();
  RemoveTree(runtime);
}

}  // namespace
