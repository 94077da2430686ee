// The remembered password in a real Secret Service: the test runs itself
// again under dbus-run-session, where it starts gnome-keyring-daemon with a
// fresh, unlocked keyring in a temporary home, and stores, reads and removes
// a password there.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "client/menu/credential_store.h"
#include "tests/support/install_check.h"
#include "tests/support/test_folders.h"
#include "tests/support/waiting.h"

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
    // Gone with the test, whichever way it ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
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

// Stops the daemon on every way out of the test, so that it never outlives
// it (and never holds the test's output open).
struct DaemonGuard {
  pid_t pid;
  ~DaemonGuard() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

// Whether our daemon owns the Secret Service name yet. Asking does not start
// the bus's own activation of a second daemon (which, without an unlocked
// keyring, would fail every store); the first use of the store would.
bool SecretServiceOwned() {
  FILE* reply = popen(
      "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null",
      "r");
  if (!reply) return false;
  std::string text;
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, reply)) > 0) text.append(buffer, n);
  pclose(reply);
  return text.find("boolean true") != std::string::npos;
}

TEST(SecretServiceTest, StoresReadsAndRemovesAPasswordByAddress) {
  if (getenv(kChildFlag) == nullptr) {
    PELLUX_SKIP_UNLESS_INSTALLED(OnPath("dbus-run-session") && OnPath("dbus-send") &&
                                 OnPath("gnome-keyring-daemon"))
        << "no dbus-run-session, dbus-send or gnome-keyring-daemon (scripts/install-deps)";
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

  const DaemonGuard daemon{StartKeyringDaemon()};
  ASSERT_GT(daemon.pid, 0);
  // The daemon takes a moment to claim its name on the bus.
  ASSERT_TRUE(WaitUntil([] { return SecretServiceOwned(); }, {}, kEventWaitSeconds, 50))
      << "the keyring daemon never claimed its name";
  std::unique_ptr<CredentialStore> store;
  WaitUntil([&] { return store && store->IsAvailable(); },
            [&] { store = MakeSecretServiceStore(); }, kEventWaitSeconds, 50);
  ASSERT_TRUE(store && store->IsAvailable());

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
