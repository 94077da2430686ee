/*
 * Checks the platform's clock, threads, program arguments, power and wireless status, and system
 * queries by calling each and comparing the results. The clock, the arguments and the stored OS
 * name are process-wide state, so a test that freezes the clock must thaw it before it ends. The
 * status readers take a path, which lets the tests write small imitation files into a temporary
 * folder and read those instead of the real machine's.
 */
#include "engine/platform/system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>

#include "engine/platform/clock.h"
#include "engine/platform/threads.h"
#include "tests/support/test_folders.h"

TEST(Clock, DifferencesAreWholeMicroseconds) {
  EXPECT_EQ(PGetTimeDiff(5000, 5000), 0.0);
  // Nanoseconds go in and seconds come out, with the part below a microsecond dropped: 1999 - 1000
  // is 999 ns, hence zero, and 2000000999 ns below gives exactly 2.0.
  EXPECT_EQ(PGetTimeDiff(1000, 1999), 0.0);  // below a microsecond
  EXPECT_DOUBLE_EQ(PGetTimeDiff(0, 1500000), 0.0015);
  EXPECT_DOUBLE_EQ(PGetTimeDiff(0, 2000000999), 2.000000);
  uint64_t a = PGetTimeNs();
  PSleep(20);
  uint64_t b = PGetTimeNs();
  // The lower bound leaves 1 ms of slack under the 20 ms sleep; the wide upper one allows for a
  // loaded machine.
  EXPECT_GE(PGetTimeDiff(a, b), 0.019);
  EXPECT_LT(PGetTimeDiff(a, b), 2.0);
}

// A frozen clock moves only when told; thawed, it goes on from there, never
// back, and sleeps stay real.
TEST(Clock, AFrozenClockMovesByAdvanceAndThawsWhereItStood) {
  PFreezeClock();
  const uint64_t frozen = PGetTimeNs();
  PSleep(20);
  EXPECT_EQ(PGetTimeNs(), frozen);
  PAdvanceClock(600'000'000'000ull);
  EXPECT_EQ(PGetTimeNs(), frozen + 600'000'000'000ull);
  EXPECT_DOUBLE_EQ(PGetTimeSince(frozen), 600.0);
  // The frozen clock cannot show whether a sleep took place, so the system time measures it: a
  // deadline 20 ms ahead on the frozen clock must still take about 20 ms of real time.
  const uint64_t system = PGetSystemTimeNs();
  PSleepUntil(PGetTimeNs() + 20'000'000ull);
  EXPECT_GE(PGetSystemTimeNs() - system, 19'000'000ull);
  PThawClock();
  const uint64_t thawed = PGetTimeNs();
  EXPECT_GE(thawed, frozen + 600'000'000'000ull);
  // Thawing may add only the real time since, here up to 60 s above the 600 s advanced.
  EXPECT_LT(thawed, frozen + 660'000'000'000ull);
  PSleep(2);
  EXPECT_GT(PGetTimeNs(), thawed);
  // A running clock takes an advance too.
  const uint64_t before = PGetTimeNs();
  PAdvanceClock(5'000'000'000ull);
  EXPECT_GE(PGetTimeNs(), before + 5'000'000'000ull);
}

TEST(Threads, StartRunsTheFunctionAndWaitJoins) {
  std::atomic<int> value{0};
  PThreadHandle out = nullptr;
  PThreadHandle handle =
      PStartThread([](void* arg) { static_cast<std::atomic<int>*>(arg)->store(7); }, &value, &out);
  EXPECT_EQ(handle, out);
  // The thread writes to a local variable, so it must be joined before the value is read or the
  // test returns.
  PWaitForThread(handle);
  EXPECT_EQ(value.load(), 7);
  EXPECT_NE(PGetCurrentThreadID(), 0u);
}

TEST(Threads, CriticalSectionsAreRecursiveAndExclusive) {
  PCriticalSection section;
  PInitCriticalSection(&section);
  PEnterCriticalSection(&section);
  PEnterCriticalSection(&section);  // the same thread again: no deadlock
  PLeaveCriticalSection(&section);
  PLeaveCriticalSection(&section);

  struct Shared {
    PCriticalSection* section;
    // A plain long, not an atomic: the exact total of 4 x 100000 holds only if the lock keeps the
    // threads apart.
    long counter = 0;
  } shared{&section};
  auto work = [](void* arg) {
    auto* s = static_cast<Shared*>(arg);
    for (int i = 0; i < 100000; ++i) {
      PScopedLock lock(s->section);
      ++s->counter;
    }
  };
  PThreadHandle threads[4];
  for (auto& t : threads) t = PStartThread(work, &shared);
  for (auto& t : threads) PWaitForThread(t);
  EXPECT_EQ(shared.counter, 400000);
  // Deleted only after all four threads are joined, since each locks it until its last round.
  PDeleteCriticalSection(&section);
}

TEST(Arguments, IndexAtOrPastCountIsEmpty) {
  PSetArguments({"/usr/bin/corveline", "Mode=dev", std::string(300, 'x')});
  char buffer[256];
  EXPECT_EQ(PGetArgCount(), 3);
  PGetArg(1, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Mode=dev");
  PGetArg(2, buffer, sizeof buffer);
  // 300 characters into 256 bytes: cut to 255 so that the terminator fits.
  EXPECT_EQ(std::string(buffer), std::string(255, 'x'));
  PGetArg(3, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  PGetArg(-1, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
}

TEST(Arguments, ReadFromTheProcess) {
  // Replaces whatever an earlier test set with the process's real arguments.
  PInitArguments();
  ASSERT_GE(PGetArgCount(), 1);
  char buffer[4096];
  PGetArg(0, buffer, sizeof buffer);
  // Ties the test to its binary: the program's path must contain this name.
  EXPECT_NE(std::string(buffer).find("test_platform"), std::string::npos) << buffer;
}

class PowerSupply : public ::testing::Test {
 protected:
  void SetUp() override { m_root = MakeTempFolder(); }
  void TearDown() override { RemoveTree(m_root); }
  // Writes one folder per supply, one file per value, each ending in a newline as in Linux's
  // sysfs. Names are appended straight to m_root, which therefore has to end in a slash. Supplying
  // the same name again replaces its values.
  void Supply(const std::string& name, const std::string& type,
              std::initializer_list<std::pair<const char*, const char*>> values) {
    WriteFile(m_root + name + "/type", type + "\n");
    for (auto& [key, value] : values)
      WriteFile(m_root + name + "/" + key, std::string(value) + "\n");
  }
  std::string m_root;
};

TEST_F(PowerSupply, NoBatteryReadsFullAndPluggedIn) {
  Supply("AC", "Mains", {{"online", "0"}});
  int32_t percent = -1, plugged = -1;
  // Without a battery the mains' "online" of 0 is ignored, and a missing folder is treated the
  // same way, as success.
  EXPECT_TRUE(PGetBatteryStatusFrom(m_root.c_str(), &percent, &plugged));
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(plugged, 1);
  EXPECT_TRUE(PGetBatteryStatusFrom((m_root + "absent").c_str(), &percent, &plugged));
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(plugged, 1);
}

TEST_F(PowerSupply, BatteryChargeAndMains) {
  Supply("BAT0", "Battery", {{"capacity", "57"}, {"status", "Discharging"}});
  Supply("AC", "Mains", {{"online", "0"}});
  int32_t percent = -1, plugged = -1;
  EXPECT_TRUE(PGetBatteryStatusFrom(m_root.c_str(), &percent, &plugged));
  EXPECT_EQ(percent, 57);
  EXPECT_EQ(plugged, 0);
  Supply("AC", "Mains", {{"online", "1"}});
  Supply("BAT0", "Battery", {{"capacity", "140"}, {"status", "Charging"}});
  PGetBatteryStatusFrom(m_root.c_str(), &percent, &plugged);
  // A capacity of 140 is held to 100.
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(plugged, 1);
}

TEST_F(PowerSupply, WirelessQuality) {
  int32_t kind = 0, quality = -1;
  // A missing file is no failure: it succeeds with kind 2 and quality 0, while a listed interface
  // gives kind 1.
  EXPECT_TRUE(PGetWifiStatusFrom((m_root + "none").c_str(), &kind, &quality));
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(quality, 0);
  WriteFile(m_root + "wireless",
            "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
            " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
            " wlan0: 0000   35.  -56.  -256        0      0      0      0    187        0\n");
  EXPECT_TRUE(PGetWifiStatusFrom((m_root + "wireless").c_str(), &kind, &quality));
  EXPECT_EQ(kind, 1);
  // The link column's 35 comes out as 50, so the raw figure is scaled rather than passed on as a
  // percentage.
  EXPECT_EQ(quality, 50);
}

TEST(SystemQueries, OsNameVersionAndUuid) {
  std::string root = MakeTempFolder();
  WriteFile(root + "os-release",
            "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  PQueryOSNameFrom((root + "os-release").c_str());
  char name[256];
  PGetOSName(name, sizeof name);
  // rfind from position 0 tests for a prefix; the trailing space demands that something follows
  // the pretty name.
  EXPECT_EQ(std::string(name).rfind("Debian GNU/Linux 12 (bookworm) ", 0), 0u) << name;
  // A second query replaces the stored name, so a missing file must not leave Debian's behind.
  PQueryOSNameFrom((root + "missing").c_str());
  PGetOSName(name, sizeof name);
  EXPECT_EQ(std::string(name).rfind("Linux", 0), 0u) << name;
  RemoveTree(root);

  char version[16] = "unchanged";
  // A size of zero must leave the buffer untouched.
  PGetAppVersion(version, 0);
  EXPECT_STREQ(version, "unchanged");
  PGetAppVersion(version, sizeof version);
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+)"))) << version;

  char a[64], b[64];
  PGenerateUUID(a, sizeof a);
  PGenerateUUID(b, sizeof b);
  // The fixed 4 is the UUID version and [89ab] the variant bits; upper-case digits do not match.
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_TRUE(std::regex_match(b, form)) << b;
  EXPECT_STRNE(a, b);
  EXPECT_EQ(PGetDeviceType(), 0);
  EXPECT_EQ(PGetSoftKeyboardHeight(), 0.0f);
}
