// The remembered password in a real Secret Service: the test runs itself
// again under dbus-run-session, where it starts gnome-keyring-daemon with a
// fresh, unlocked keyring in a temporary home, and stores, reads and removes
// a password there.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "client/menu/credential_store.h"
#include "engine/platform/clock.h"
#include "tests/support/install_check.h"
#include "tests/support/test_folders.h"

// What the keyring's libraries keep until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgio-2.0.so\nleak:libgobject-2.0.so\nleak:libsecret-1.so\n"
         "leak:libdbus-1.so\n";
}

namespace {

const char kChildFlag[] = "CORVELINE_KEYRING_CHILD";

bool OnPath(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return system(command.c_str()) == 0;
}

// Starts the daemon in the foreground with the keyring password on its
// standard input; returns its process id, or -1.
pid_t StartKeyringDaemon() {
  int input[2];
  if (pipe(input) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    dup2(input[0], 0);
    close(input[0]);
    close(input[1]);
    execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
           "--components=secrets", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  const char password[] = "keyring-test-password";
  ssize_t written = write(input[1], password, sizeof password - 1);
  close(input[1]);
  return written > 0 ? child : -1;
}

TEST(SecretServiceTest, StoresReadsAndRemovesAPasswordByAddress) {
  if (getenv(kChildFlag) == nullptr) {
    PELLUX_SKIP_UNLESS_INSTALLED(OnPath("dbus-run-session") && OnPath("gnome-keyring-daemon"))
        << "no dbus-run-session or gnome-keyring-daemon (scripts/install-deps)";
    const std::string home = MakeTempFolder();
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    pid_t child = fork();
    if (child == 0) {
      setenv(kChildFlag, "1", 1);
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
      setenv("XDG_DATA_HOME", (home + "data").c_str(), 1);
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      execlp("dbus-run-session", "dbus-run-session", "--", self,
             "--gtest_filter=SecretServiceTest.StoresReadsAndRemovesAPasswordByAddress",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = -1;
    waitpid(child, &status, 0);
    RemoveTree(home);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run inside the session bus failed";
    return;
  }

  const pid_t daemon = StartKeyringDaemon();
  ASSERT_GT(daemon, 0);
  // The daemon takes a moment to claim its name on the bus.
  std::unique_ptr<CredentialStore> store;
  const uint64_t start = PGetTimeNs();
  do {
    PSleep(50);
    store = MakeSecretServiceStore();
  } while (!store->IsAvailable() && PGetTimeSince(start) < 10.0);
  ASSERT_TRUE(store->IsAvailable());

  std::string password;
  EXPECT_FALSE(store->Read("ada@example.org", &password));
  ASSERT_TRUE(store->Store("ada@example.org", "first password"));
  ASSERT_TRUE(store->Store("bo@example.org", "second"));
  EXPECT_TRUE(store->Read("ada@example.org", &password));
  EXPECT_EQ(password, "first password");
  // Storing again replaces.
  ASSERT_TRUE(store->Store("ada@example.org", "changed"));
  EXPECT_TRUE(store->Read("ada@example.org", &password));
  EXPECT_EQ(password, "changed");
  EXPECT_TRUE(store->Remove("ada@example.org"));
  EXPECT_FALSE(store->Read("ada@example.org", &password));
  EXPECT_TRUE(store->Read("bo@example.org", &password));
  EXPECT_EQ(password, "second");
  store.reset();
  kill(daemon, SIGTERM);
  waitpid(daemon, nullptr, 0);
}

TEST(SecretServiceTest, WithoutASessionBusNothingIsRemembered) {
  if (getenv(kChildFlag) != nullptr) GTEST_SKIP() << "runs outside the session bus";
  const char* saved = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string keep = saved ? saved : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  std::unique_ptr<CredentialStore> store = MakeSecretServiceStore();
  EXPECT_FALSE(store->IsAvailable());
  std::string password = "x";
  EXPECT_FALSE(store->Store("ada@example.org", "pw"));
  EXPECT_FALSE(store->Read("ada@example.org", &password));
  EXPECT_EQ(password, "");
  if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
}

}  // namespace
