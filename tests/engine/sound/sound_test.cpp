#include "engine/sound/sound.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "engine/sound/sound_device.h"
#include "tests/engine/sound/sound_fixtures.h"
#include "tests/support/log_tail.h"
#include "tests/support/test_folders.h"
#include "tests/support/waiting.h"

extern char** environ;

namespace {

// OpenAL Soft picks its output once per process, from ALSOFT_DRIVERS and its
// configuration file. Cases in this process play on the null output (real
// mixing at real-time pace, no sound card needed); a case that needs another
// output runs this program again, filtered to itself, with the child marker
// and the output's settings in its environment.
constexpr const char* kChildMarker = "PELLUX_SOUND_CHILD";
[[maybe_unused]] const bool kNullOutput = [] {
  if (getenv(kChildMarker) == nullptr) setenv("ALSOFT_DRIVERS", "null", 1);
  return true;
}();

bool InChild() { return getenv(kChildMarker) != nullptr; }

// Runs the current test in a fresh process with `settings` (NAME=value) added
// to the environment; the child's exit status.
int RunInChild(const std::vector<std::string>& settings) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> environment = settings;
  environment.push_back(std::string(kChildMarker) + "=1");
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (strncmp(*entry, "ALSOFT_", 7) != 0) environment.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  char* argv[] = {program.data(), filter.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Calls RunFrame for `seconds`, or until `done` says so; whether `done` did.
template <typename Done>
bool RunFramesUntil(double seconds, Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    Sound::RunFrame();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void RunFramesFor(double seconds) {
  RunFramesUntil(seconds, [] { return false; });
}

// A device in front of the real one that fails where a case asks it to and
// notes the channels it hands out and stops.
struct DeviceFaults {
  uint32_t version = kSoundDeviceVersion;
  SoundResult init = SOUND_OK;
  bool noMasterGroup = false;
  // What each update answers; SOUND_OK passes to the real device.
  SoundResult update = SOUND_OK;
};

class FrontDevice : public SoundDevice {
 public:
  static DeviceFaults s_faults;
  static FrontDevice* s_current;

  static SoundResult Create(SoundDevice** device) {
    SoundDevice* inner = nullptr;
    SoundResult result = CreateSoundDevice(&inner);
    if (result != SOUND_OK) return result;
    *device = s_current = new FrontDevice(inner);
    return SOUND_OK;
  }

  explicit FrontDevice(SoundDevice* inner) : m_inner(inner) {}
  ~FrontDevice() override {
    if (s_current == this) s_current = nullptr;
  }

  SoundResult GetVersion(uint32_t* version) override {
    *version = s_faults.version;
    return SOUND_OK;
  }
  SoundResult Init(int32_t maxChannels) override {
    return s_faults.init != SOUND_OK ? s_faults.init : m_inner->Init(maxChannels);
  }
  SoundResult Update() override {
    return s_faults.update != SOUND_OK ? s_faults.update : m_inner->Update();
  }
  SoundResult GetMasterChannelGroup(SoundChannelGroup** group) override {
    if (!s_faults.noMasterGroup) return m_inner->GetMasterChannelGroup(group);
    *group = nullptr;
    return SOUND_ERR_UNSUPPORTED;
  }
  SoundResult CreateSound(const uint8_t* data, uint32_t mode, const SoundCreateInfo* info,
                          SoundClip** sound) override {
    return m_inner->CreateSound(data, mode, info, sound);
  }
  SoundResult ReleaseSound(SoundClip* sound) override { return m_inner->ReleaseSound(sound); }
  SoundResult GetMode(SoundClip* sound, uint32_t* mode) override {
    return m_inner->GetMode(sound, mode);
  }
  SoundResult SetMode(SoundClip* sound, uint32_t mode) override {
    return m_inner->SetMode(sound, mode);
  }
  SoundResult PlaySound(SoundClip* sound, SoundChannelGroup* group,
                        SoundChannel* channel) override {
    SoundResult result = m_inner->PlaySound(sound, group, channel);
    played.push_back(*channel);
    return result;
  }
  SoundResult StopChannel(SoundChannel channel) override {
    stopped.push_back(channel);
    return m_inner->StopChannel(channel);
  }
  SoundResult IsPlaying(SoundChannel channel, bool* playing) override {
    return m_inner->IsPlaying(channel, playing);
  }
  SoundResult SetVolume(SoundChannelGroup* group, float volume) override {
    return m_inner->SetVolume(group, volume);
  }
  SoundResult GetVolume(SoundChannelGroup* group, float* volume) override {
    return m_inner->GetVolume(group, volume);
  }
  SoundResult SuspendMixer() override { return m_inner->SuspendMixer(); }
  SoundResult ResumeMixer() override { return m_inner->ResumeMixer(); }

  // Asks the real device about a channel, past Sound.
  bool ChannelPlaying(SoundChannel channel) {
    bool playing = false;
    return m_inner->IsPlaying(channel, &playing) == SOUND_OK && playing;
  }
  float MasterVolume() {
    SoundChannelGroup* group = nullptr;
    float volume = -1;
    m_inner->GetMasterChannelGroup(&group);
    m_inner->GetVolume(group, &volume);
    return volume;
  }

  std::vector<SoundChannel> played;
  std::vector<SoundChannel> stopped;

 private:
  std::unique_ptr<SoundDevice> m_inner;
};

DeviceFaults FrontDevice::s_faults;
FrontDevice* FrontDevice::s_current = nullptr;

using FileMap = std::map<std::string, std::string>;

class SoundTest : public TestFolders {
 protected:
  void SetUp() override {
    TestFolders::SetUp();
    FrontDevice::s_faults = DeviceFaults();
    m_log = LogTail();
  }
  void TearDown() override {
    m_packages.clear();
    Sound::Shutdown();
    Sound::SetDeviceFactory(nullptr);
    TestFolders::TearDown();
  }

  // Starts the sound system in front of a FrontDevice.
  void StartWithFrontDevice() {
    Sound::SetDeviceFactory(FrontDevice::Create);
    ASSERT_TRUE(Sound::Initialize());
    ASSERT_NE(FrontDevice::s_current, nullptr);
  }

  // A folder package in the install folder, opened.
  Package* MakePackage(const std::string& name, const FileMap& files) {
    WriteInstallFile(name + "/pak_version", "1\n");
    for (const auto& [file, contents] : files) WriteInstallFile(name + "/" + file, contents);
    auto package = std::make_unique<Package>();
    EXPECT_TRUE(package->Open(name.c_str()));
    m_packages.push_back(std::move(package));
    return m_packages.back().get();
  }

  // The log written since the last call.
  std::string NewLog() {
    std::string added = m_log.Added();
    m_log = LogTail();
    return added;
  }

  static std::string Tone(double seconds, double frequency = 440) {
    return MakeWavTone(22050, 1, frequency, seconds);
  }

  std::vector<std::unique_ptr<Package>> m_packages;
  LogTail m_log;
};

TEST_F(SoundTest, OpeningANameAgainSharesTheCountedSoundUntilTheLastRelease) {
  ASSERT_TRUE(Sound::Initialize());
  Package* client = MakePackage("client.pak", {{"click.wav", Tone(0.1)}});

  Sound* first = Sound::Open(client, "click", false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetName(), "client.pak/click");
  EXPECT_EQ(Sound::Open(client, "click", false), first);
  EXPECT_EQ(first->GetReferenceCount(), 2);

  // While it is held, the sound comes from the cache, not from the file.
  ASSERT_EQ(unlink((m_install + "client.pak/click.wav").c_str()), 0);
  EXPECT_EQ(Sound::Open(client, "click", false), first);
  NewLog();
  EXPECT_EQ(first->Release(), 2);
  EXPECT_EQ(first->Release(), 1);
  EXPECT_EQ(first->Release(), 0);

  // The last release took it out of the cache: opening reads the file again.
  EXPECT_EQ(Sound::Open(client, "click", false), nullptr);
  EXPECT_NE(NewLog().find("ERROR: Cannot open sound file 'client.pak/click'."), std::string::npos);
}

TEST_F(SoundTest, TheSameNameInTwoPackagesIsTwoSounds) {
  ASSERT_TRUE(Sound::Initialize());
  Package* client = MakePackage("client.pak", {{"click.wav", Tone(0.1)}});
  Package* base = MakePackage("base.pak", {{"click.wav", Tone(0.1, 880)}});

  Sound* fromClient = Sound::Open(client, "click", false);
  Sound* fromBase = Sound::Open(base, "click", false);
  ASSERT_NE(fromClient, nullptr);
  ASSERT_NE(fromBase, nullptr);
  EXPECT_NE(fromClient, fromBase);
  EXPECT_EQ(fromBase->GetName(), "base.pak/click");
  EXPECT_EQ(fromClient->GetReferenceCount(), 1);
  EXPECT_EQ(fromBase->GetReferenceCount(), 1);
  EXPECT_EQ(fromClient->Release(), 0);
  EXPECT_EQ(fromBase->Release(), 0);
}

TEST_F(SoundTest, TheFirstOpenDecidesBetweenSampleAndStream) {
  ASSERT_TRUE(Sound::Initialize());
  Package* client = MakePackage("client.pak", {{"music.wav", Tone(0.2)}});
  for (bool streamFirst : {false, true}) {
    SCOPED_TRACE(streamFirst ? "stream first" : "sample first");
    Sound* first = Sound::Open(client, "music", streamFirst);
    ASSERT_NE(first, nullptr);
    Sound* second = Sound::Open(client, "music", !streamFirst);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->IsStreamed(), streamFirst);
    EXPECT_TRUE(second->Play());
    EXPECT_FALSE(second->IsFinished());
    EXPECT_EQ(second->Release(), 1);
    EXPECT_EQ(first->Release(), 0);
  }
}

TEST_F(SoundTest, ExtensionsAreTriedAsMp3ThenM4aThenWav) {
  ASSERT_TRUE(Sound::Initialize());
  // Data that is no sound shows which file was taken: the first one found is
  // used even when a later extension would have played.
  const std::string kNoSound = "this is not a sound file";
  struct Case {
    const char* what;
    FileMap files;
    const char* log;  // null: it opens and plays
  } cases[] = {
      {"mp3 before m4a and wav",
       {{"x.mp3", kNoSound}, {"x.m4a", Tone(0.1)}, {"x.wav", Tone(0.1)}},
       "ERROR: Cannot create sound: The data is not an MP3, M4A or WAV file."},
      {"m4a before wav",
       {{"x.m4a", kNoSound}, {"x.wav", Tone(0.1)}},
       "ERROR: Cannot create sound: The data is not an MP3, M4A or WAV file."},
      {"only the wav", {{"x.wav", Tone(0.1)}}, nullptr},
      {"another extension", {{"x.ogg", Tone(0.1)}}, "ERROR: Cannot open sound file 'p3.pak/x'."},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Package* package = MakePackage("p" + std::to_string(index++) + ".pak", c.files);
    NewLog();
    Sound* sound = Sound::Open(package, "x", false);
    std::string log = NewLog();
    if (c.log == nullptr) {
      ASSERT_NE(sound, nullptr) << log;
      EXPECT_TRUE(sound->Play());
      EXPECT_FALSE(sound->IsFinished());
      sound->Release();
    } else {
      EXPECT_EQ(sound, nullptr);
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
}

// A Sun AU file: a container that FFmpeg reads but packs may not carry.
std::string MakeAuFile() {
  std::string au = ".snd";
  auto put32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) au.push_back(static_cast<char>(v >> shift));
  };
  put32(24);     // data offset
  put32(8820);   // data size
  put32(3);      // 16-bit linear PCM
  put32(22050);  // rate
  put32(1);      // channels
  for (int i = 0; i < 4410; ++i) {
    auto v = static_cast<int16_t>(i * 37 % 20000 - 10000);
    au.push_back(static_cast<char>(v >> 8));
    au.push_back(static_cast<char>(v));
  }
  return au;
}

// A WAV file holding GSM 6.10 frames, a codec that FFmpeg decodes but packs
// may not carry.
std::string MakeGsmWav() {
  std::string body(65 * 20, '\x5a');
  std::string out = "RIFF";
  auto put16 = [&](uint32_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put32(4 + 8 + 20 + 8 + static_cast<uint32_t>(body.size()));
  out += "WAVEfmt ";
  put32(20);
  put16(0x31);  // GSM 6.10
  put16(1);
  put32(8000);
  put32(1625);
  put16(65);  // block size
  put16(0);
  put16(2);    // extra bytes
  put16(320);  // samples per block
  out += "data";
  put32(static_cast<uint32_t>(body.size()));
  return out + body;
}

TEST_F(SoundTest, OnlyMp3M4aAndWavAreDecoded) {
  ASSERT_TRUE(Sound::Initialize());
  struct Case {
    const char* what;
    std::string bytes;
    bool asStream;  // also refused when streamed (a stream decodes only while it plays)
    const char* log;
  } cases[] = {
      {"AU container", MakeAuFile(), true,
       "ERROR: Cannot create sound: The data is not an MP3, M4A or WAV file."},
      {"GSM inside WAV", MakeGsmWav(), true,
       "ERROR: Cannot create sound: The sound is in a codec that is not supported."},
      {"a WAV header and nothing else", MakeWavTone(22050, 1, 440, 0), false,
       "ERROR: Cannot create sound: The sound data could not be decoded."},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool stream : {false, true}) {
      if (stream && !c.asStream) continue;
      Package* package = MakePackage("w" + std::to_string(index++) + ".pak", {{"x.wav", c.bytes}});
      NewLog();
      EXPECT_EQ(Sound::Open(package, "x", stream), nullptr) << "stream " << stream;
      std::string log = NewLog();
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
}

TEST_F(SoundTest, PlayingAgainLeavesTheFirstChannelAndRemembersTheSecond) {
  StartWithFrontDevice();
  FrontDevice* device = FrontDevice::s_current;
  Package* client = MakePackage("client.pak", {{"hit.wav", Tone(2.0)}});
  Sound* sound = Sound::Open(client, "hit", false);
  ASSERT_NE(sound, nullptr);

  ASSERT_TRUE(sound->Play());
  ASSERT_TRUE(sound->Play());
  ASSERT_EQ(device->played.size(), 2u);
  SoundChannel first = device->played[0];
  SoundChannel second = device->played[1];
  EXPECT_NE(first, second);
  EXPECT_TRUE(device->ChannelPlaying(first));
  EXPECT_TRUE(device->ChannelPlaying(second));

  sound->Stop();
  EXPECT_EQ(device->stopped, std::vector<SoundChannel>{second});
  EXPECT_TRUE(sound->IsFinished());
  EXPECT_TRUE(device->ChannelPlaying(first));
  EXPECT_FALSE(device->ChannelPlaying(second));

  // Releasing the sound stops what still plays of it.
  EXPECT_EQ(sound->Release(), 0);
  EXPECT_FALSE(device->ChannelPlaying(first));
}

TEST_F(SoundTest, APlayBeyondThirtyTwoChannelsTakesOverTheOldest) {
  StartWithFrontDevice();
  FrontDevice* device = FrontDevice::s_current;
  Package* client = MakePackage("client.pak", {{"hit.wav", Tone(2.0)}});
  Sound* sound = Sound::Open(client, "hit", false);
  ASSERT_NE(sound, nullptr);
  for (int i = 0; i < 33; ++i) ASSERT_TRUE(sound->Play()) << i;
  EXPECT_FALSE(device->ChannelPlaying(device->played[0]));
  for (int i = 1; i < 33; ++i) EXPECT_TRUE(device->ChannelPlaying(device->played[i])) << i;
  sound->Release();
}

TEST_F(SoundTest, LoaderThreadsShareTheCacheWithTheMainThread) {
  ASSERT_TRUE(Sound::Initialize());
  Package* client = MakePackage("client.pak", {{"click.wav", Tone(0.05)}});
  std::vector<std::unique_ptr<Package>> loaderPackages;
  std::vector<std::thread> loaders;
  for (int t = 0; t < 4; ++t) {
    // A package is used by one thread at a time: each loader has its own.
    loaderPackages.push_back(std::make_unique<Package>());
    ASSERT_TRUE(loaderPackages.back()->Open("client.pak"));
    Package* package = loaderPackages.back().get();
    loaders.emplace_back([package] {
      for (int i = 0; i < 1000; ++i) {
        Sound* sound = Sound::Open(package, "click", (i & 1) != 0);
        if (sound != nullptr) sound->Release();
      }
    });
  }
  Sound* held = Sound::Open(client, "click", false);
  ASSERT_NE(held, nullptr);
  for (int i = 0; i < 50; ++i) {
    held->Play();
    Sound::RunFrame();
  }
  for (std::thread& loader : loaders) loader.join();
  EXPECT_EQ(held->GetReferenceCount(), 1);
  EXPECT_EQ(held->Release(), 0);
  EXPECT_EQ(NewLog().find("ERROR"), std::string::npos);
}

TEST_F(SoundTest, ASuspendedMixerHoldsPlayingSounds) {
  ASSERT_TRUE(Sound::Initialize());
  Package* client = MakePackage("client.pak", {{"click.wav", Tone(0.1)}});
  Sound* sound = Sound::Open(client, "click", false);
  ASSERT_NE(sound, nullptr);
  ASSERT_TRUE(sound->Play());
  Sound::SuspendMixer();
  RunFramesFor(0.4);
  EXPECT_FALSE(sound->IsFinished());
  Sound::ResumeMixer();
  EXPECT_TRUE(RunFramesUntil(kEventWaitSeconds, [&] { return sound->IsFinished(); }));
  sound->Release();
}

TEST_F(SoundTest, SoundsPlayToTheirEndOrLoopUntilStopped) {
  ASSERT_TRUE(Sound::Initialize());
  // A stream longer than what one refill queues, and a short sample.
  Package* client = MakePackage(
      "client.pak", {{"long.wav", MakeWavTone(44100, 2, 440, 1.2)}, {"short.wav", Tone(0.15)}});
  struct Case {
    const char* name;
    bool stream;
    double seconds;
  } cases[] = {{"long", true, 1.2}, {"short", false, 0.15}, {"short", true, 0.15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.stream ? " streamed" : " sample"));
    Sound* sound = Sound::Open(client, c.name, c.stream);
    ASSERT_NE(sound, nullptr);

    sound->SetLoop(false);
    ASSERT_TRUE(sound->Play());
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunFramesUntil(kEventWaitSeconds, [&] { return sound->IsFinished(); }));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GT(took, c.seconds - 0.05);

    sound->SetLoop(true);
    ASSERT_TRUE(sound->Play());
    EXPECT_FALSE(RunFramesUntil(c.seconds + 0.3, [&] { return sound->IsFinished(); }));
    sound->Stop();
    EXPECT_TRUE(sound->IsFinished());
    sound->Release();
  }
  EXPECT_EQ(NewLog().find("ERROR"), std::string::npos);
}

TEST_F(SoundTest, MasterVolumeIsSetInPercentAndReadsBackLimited) {
  StartWithFrontDevice();
  struct Case {
    int32_t percent;
    float group;
    int32_t reads;
  } cases[] = {{150, 1.5f, 100}, {100, 1.0f, 100}, {80, 0.8f, 80},
               {29, 0.29f, 29},  {0, 0.0f, 0},     {-20, -0.2f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    Sound::SetMasterVolume(c.percent);
    EXPECT_FLOAT_EQ(FrontDevice::s_current->MasterVolume(), c.group);
    EXPECT_EQ(Sound::GetMasterVolume(), c.reads);
  }
}

TEST_F(SoundTest, StartingLogsWhatWentWrong) {
  struct Case {
    const char* what;
    DeviceFaults faults;
    bool started;
    std::vector<std::string> log;
  } cases[] = {
      {"a working device", {}, true, {"FMOD version 00010000 initialized."}},
      {"an older device",
       {0x0000ffff, SOUND_OK, false},
       false,
       {"ERROR: FMOD lib version 0000ffff doesn't match header version 00010000 ["}},
      {"a device that cannot be set up",
       {kSoundDeviceVersion, SOUND_ERR_INIT, false},
       false,
       {"ERROR: Cannot initialize FMOD: The sound output device could not be set up. ["}},
      {"no master group",
       {kSoundDeviceVersion, SOUND_OK, true},
       true,
       {"WARNING: Cannot obtain master channel group. [", "FMOD version 00010000 initialized."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrontDevice::s_faults = c.faults;
    Sound::SetDeviceFactory(FrontDevice::Create);
    NewLog();
    EXPECT_EQ(Sound::Initialize(), c.started);
    std::string log = NewLog();
    for (const std::string& line : c.log) EXPECT_NE(log.find(line), std::string::npos) << log;
    Sound::Shutdown();
  }
}

// A device whose creation waits until the test opens the gate.
std::atomic<bool> g_gateOpen{false};
SoundResult CreateBehindGate(SoundDevice** device) {
  while (!g_gateOpen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return FrontDevice::Create(device);
}

TEST_F(SoundTest, AStartInTheBackgroundHoldsUpNoFrameAndTheOtherCallsAwaitIt) {
  g_gateOpen = false;
  Sound::SetDeviceFactory(CreateBehindGate);
  Package* client = MakePackage("client.pak", {{"click.wav", Tone(0.1)}});
  // The gate opens only once the frame is over, so a frame that waited for
  // the device would never end.
  std::atomic<bool> frameOver{false};
  std::thread opener([&] {
    while (!frameOver) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    g_gateOpen = true;
  });
  Sound::InitializeInBackground();
  Sound::RunFrame();
  EXPECT_FALSE(g_gateOpen) << "the frame waited for the sound system";
  frameOver = true;

  // Each of these waits, and then sees the started system.
  Sound* click = Sound::Open(client, "click", false);
  EXPECT_TRUE(g_gateOpen);
  ASSERT_NE(click, nullptr);
  EXPECT_TRUE(Sound::IsRunning());
  EXPECT_TRUE(click->Play());
  Sound::RunFrame();
  EXPECT_EQ(click->Release(), 0);
  opener.join();
}

TEST_F(SoundTest, WithoutAMasterGroupTheVolumeStaysAtFull) {
  FrontDevice::s_faults.noMasterGroup = true;
  StartWithFrontDevice();
  Sound::SetMasterVolume(40);
  EXPECT_FLOAT_EQ(FrontDevice::s_current->MasterVolume(), 1.0f);
  EXPECT_EQ(Sound::GetMasterVolume(), 100);
}

// An update that keeps failing is reported once per cause: again when the
// cause changes, and after an update that worked.
TEST_F(SoundTest, AFailingUpdateIsReportedOncePerCause) {
  StartWithFrontDevice();
  struct Step {
    SoundResult update;
    bool logged;
  } steps[] = {{SOUND_ERR_UNSUPPORTED, true},  {SOUND_ERR_UNSUPPORTED, false},
               {SOUND_ERR_UNSUPPORTED, false}, {SOUND_ERR_DEVICE_LOST, true},
               {SOUND_ERR_DEVICE_LOST, false}, {SOUND_OK, false},
               {SOUND_ERR_DEVICE_LOST, true}};
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    FrontDevice::s_faults.update = steps[i].update;
    NewLog();
    Sound::RunFrame();
    EXPECT_EQ(NewLog().find("ERROR: FMOD update failed: ") != std::string::npos, steps[i].logged);
  }
  FrontDevice::s_faults.update = SOUND_OK;
}

TEST_F(SoundTest, AnOlderDeviceStaysAndReportsItsErrors) {
  FrontDevice::s_faults.version = kSoundDeviceVersion - 1;
  Sound::SetDeviceFactory(FrontDevice::Create);
  ASSERT_FALSE(Sound::Initialize());
  Package* client = MakePackage("client.pak", {{"click.wav", Tone(0.1)}});
  NewLog();
  EXPECT_EQ(Sound::Open(client, "click", false), nullptr);
  Sound::RunFrame();
  std::string log = NewLog();
  EXPECT_NE(log.find("ERROR: Cannot create sound: The sound system is not initialized. ["),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ERROR: FMOD update failed: The sound system is not initialized. ["),
            std::string::npos)
      << log;
}

TEST_F(SoundTest, ANameTooLongForItsBuffersIsNotOpened) {
  ASSERT_TRUE(Sound::Initialize());
  Package* p = MakePackage("p", {});
  // Key "p/<name>" and file name "<name>.mp3" each take up to 255 bytes: a
  // name of 251 is looked for, longer ones are refused rather than cut.
  struct Case {
    size_t length;
    bool lookedFor;
  } cases[] = {{251, true}, {252, false}, {253, false}, {254, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    NewLog();
    EXPECT_EQ(Sound::Open(p, std::string(c.length, 'n').c_str(), false), nullptr);
    EXPECT_EQ(NewLog().find("ERROR: Cannot open sound file 'p/nnn") != std::string::npos,
              c.lookedFor);
  }
}

TEST_F(SoundTest, SoundsHeldAcrossShutdownArePlayedNoMore) {
  ASSERT_TRUE(Sound::Initialize());
  Package* client = MakePackage("client.pak", {{"click.wav", Tone(0.5)}});
  Sound* sound = Sound::Open(client, "click", true);
  ASSERT_NE(sound, nullptr);
  ASSERT_TRUE(sound->Play());
  Sound::Shutdown();
  EXPECT_TRUE(sound->IsFinished());
  EXPECT_FALSE(sound->Play());
  // A new system does not mistake the old sound for one of its own.
  ASSERT_TRUE(Sound::Initialize());
  EXPECT_FALSE(sound->Play());
  EXPECT_EQ(sound->Release(), 0);
}

// Cases on an output of their own, each in a child process (see RunInChild).
class SoundOutputTest : public SoundTest {
 protected:
  // The child works on the parent's folders.
  void SetUp() override {
    SoundTest::SetUp();
    if (InChild()) {
      const char* root = getenv("PELLUX_SOUND_ROOT");
      ASSERT_NE(root, nullptr);
      m_parentRoot = root;
      PSetInstallFolder((m_parentRoot + "install/").c_str());
      m_install = m_parentRoot + "install/";
    }
  }

  std::string WriteOutputConfig(const std::string& waveFile) {
    std::string path = m_root + "alsoft.conf";
    WriteFile(path,
              "[general]\nchannels=stereo\nsample-type=int16\nfrequency=44100\n"
              "[wave]\nfile=" +
                  waveFile + "\n");
    return path;
  }

  std::string m_parentRoot;
};

TEST_F(SoundOutputTest, WithoutAnOutputDeviceEveryOperationDoesNothing) {
  if (!InChild()) {
    WriteInstallFile("client.pak/pak_version", "1\n");
    WriteInstallFile("client.pak/click.wav", Tone(0.1));
    // A driver list naming no driver that exists leaves OpenAL without output.
    EXPECT_EQ(RunInChild({"ALSOFT_DRIVERS=no-such-driver", "PELLUX_SOUND_ROOT=" + m_root}), 0);
    return;
  }
  EXPECT_FALSE(Sound::Initialize());
  std::string log = NewLog();
  EXPECT_NE(log.find("ERROR: Cannot initialize FMOD: No sound output device could be opened. ["),
            std::string::npos)
      << log;

  Package client;
  ASSERT_TRUE(client.Open("client.pak"));
  EXPECT_EQ(Sound::Open(&client, "click", false), nullptr);
  EXPECT_EQ(Sound::Open(&client, "missing", true), nullptr);
  Sound::RunFrame();
  Sound::SetMasterVolume(30);
  EXPECT_EQ(Sound::GetMasterVolume(), 100);
  Sound::SuspendMixer();
  Sound::ResumeMixer();
  Sound::Shutdown();
  EXPECT_EQ(NewLog(), "");
}

TEST_F(SoundOutputTest, PlayedSoundsReachTheOutputAtTheirPitch) {
  struct Tone {
    const char* name;
    const char* file;  // "" when this FFmpeg cannot make it
    bool stream;
    double frequency;
    double seconds;  // how long it sounds
    double loopFor;  // > 0: looped, stopped after this long
  };
  std::vector<Tone> tones = {
      {"sample", "sample.wav", false, 440, 0.3, 0},
      {"stream", "stream.wav", true, 550, 1.3, 0},  // needs refills
      {"mp3", "mp3.mp3", false, 660, 0.4, 0},
      {"m4a", "m4a.m4a", true, 880, 0.5, 0},
      {"loop", "loop.wav", true, 320, 0.25, 1.0},  // 80 whole periods a pass
  };
  std::string wave = (InChild() ? m_parentRoot : m_root) + "output.wav";

  if (InChild()) {
    ASSERT_TRUE(Sound::Initialize());
    Package tonesPackage;
    ASSERT_TRUE(tonesPackage.Open("tones.pak"));
    for (const Tone& tone : tones) {
      if (tone.file[0] == 0) continue;
      SCOPED_TRACE(tone.name);
      Sound* sound = Sound::Open(&tonesPackage, tone.name, tone.stream);
      ASSERT_NE(sound, nullptr);
      sound->SetLoop(tone.loopFor > 0);
      ASSERT_TRUE(sound->Play());
      if (tone.loopFor > 0) {
        RunFramesFor(tone.loopFor);
        EXPECT_FALSE(sound->IsFinished());
        sound->Stop();
      } else {
        EXPECT_TRUE(RunFramesUntil(kEventWaitSeconds, [&] { return sound->IsFinished(); }));
      }
      sound->Release();
      RunFramesFor(0.2);  // silence between tones
    }
    Sound::Shutdown();  // closing the device completes the wave file
    EXPECT_EQ(NewLog().find("ERROR"), std::string::npos);
    return;
  }

  WriteInstallFile("tones.pak/pak_version", "1\n");
  std::string scratch = m_root + "scratch";
  for (Tone& tone : tones) {
    std::string bytes;
    std::string file = tone.file;
    if (file.ends_with(".wav")) {
      bytes = MakeWavTone(tone.stream ? 44100 : 22050, tone.stream ? 2 : 1, tone.frequency,
                          tone.seconds);
    } else if (file.ends_with(".mp3")) {
      bytes =
          EncodeTone("mp3", "libmp3lame", 44100, 1, tone.frequency, tone.seconds, scratch + ".mp3");
    } else {
      bytes = EncodeTone("ipod", "aac", 44100, 2, tone.frequency, tone.seconds, scratch + ".m4a");
    }
    if (bytes.empty()) {
      std::cout << "no encoder for " << file << " in this FFmpeg; left out\n";
      tone.file = "";
      continue;
    }
    WriteInstallFile("tones.pak/" + file, bytes);
  }
  // The child finds only the files that were made.
  ASSERT_EQ(RunInChild({"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + WriteOutputConfig(wave),
                        "PELLUX_SOUND_ROOT=" + m_root}),
            0);

  WaveRecording recording;
  std::string error;
  ASSERT_TRUE(ReadWaveFile(wave, &recording, &error)) << error;
  std::vector<ToneRun> runs = FindToneRuns(recording, 0.05);
  std::vector<const Tone*> made;
  for (const Tone& tone : tones) {
    if (tone.file[0] != 0) made.push_back(&tone);
  }
  ASSERT_EQ(runs.size(), made.size()) << "a tone is missing, or one broke up";
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(made[i]->name);
    double expected = made[i]->loopFor > 0 ? made[i]->loopFor : made[i]->seconds;
    EXPECT_NEAR(runs[i].frequency, made[i]->frequency, made[i]->frequency * 0.02);
    EXPECT_NEAR(runs[i].seconds, expected, 0.1);
  }
}

TEST_F(SoundOutputTest, ALostOutputIsReportedOnce) {
  PELLUX_SKIP_UNLESS_INSTALLED(access("/dev/full", W_OK) == 0) << "no /dev/full here";
  if (!InChild()) {
    WriteInstallFile("client.pak/pak_version", "1\n");
    WriteInstallFile("client.pak/hum.wav", Tone(0.5));
    // The wave writer's first failed write disconnects the device.
    EXPECT_EQ(RunInChild({"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + WriteOutputConfig("/dev/full"),
                          "PELLUX_SOUND_ROOT=" + m_root}),
              0);
    return;
  }
  ASSERT_TRUE(Sound::Initialize());
  Package client;
  ASSERT_TRUE(client.Open("client.pak"));
  Sound* hum = Sound::Open(&client, "hum", false);
  ASSERT_NE(hum, nullptr);
  hum->SetLoop(true);
  ASSERT_TRUE(hum->Play());
  const std::string kLine = "ERROR: FMOD update failed: The sound output device was disconnected.";
  std::string log;
  ASSERT_TRUE(RunFramesUntil(kEventWaitSeconds, [&] {
    log += NewLog();
    return log.find(kLine) != std::string::npos;
  }));
  // The device stays lost: later frames fail the same way and say nothing.
  for (int i = 0; i < 5; ++i) Sound::RunFrame();
  log += NewLog();
  size_t first = log.find(kLine);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(kLine, first + 1), std::string::npos) << log;
  hum->Release();
}

}  // namespace
