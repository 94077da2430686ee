#include "engine/sound/sound.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/platform/text.h"
#include "engine/platform/threads.h"

namespace {

constexpr int32_t kChannels = 32;
constexpr uint32_t kLoopBits = SOUND_MODE_LOOP_OFF | SOUND_MODE_LOOP_NORMAL;
// Tried in this order when a sound is opened.
constexpr const char* kExtensions[] = {"mp3", "m4a", "wav"};

Sound::DeviceFactory g_factory = CreateSoundDevice;
SoundDevice* g_device = nullptr;
// The result of the latest per-frame update, so a failure is logged once.
SoundResult g_reportedUpdateResult = SOUND_OK;
SoundChannelGroup* g_masterGroup = nullptr;

// The cache and every reference count are guarded by this lock; it also
// covers g_device against a loader thread's Open during Shutdown.
struct CacheLock {
  CacheLock() { PInitCriticalSection(&section); }
  ~CacheLock() { PDeleteCriticalSection(&section); }
  PCriticalSection section;
};

PCriticalSection* GetCacheLock() {
  static CacheLock lock;
  return &lock.section;
}

// A start on a thread of its own (InitializeInBackground). Every entry point
// but RunFrame waits for it to end, so callers see the same system they would
// have seen had Initialize run in their place.
struct StartThread {
  // A program that ends without Shutdown still lets the start finish.
  ~StartThread() {
    if (thread.joinable()) thread.join();
  }
  std::thread thread;
};
std::mutex g_startMutex;
StartThread g_starter;
std::atomic<bool> g_startPending{false};
std::atomic<bool> g_startFinished{false};

void WaitForStart() {
  if (!g_startPending.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(g_startMutex);
  if (g_starter.thread.joinable()) g_starter.thread.join();
  g_startPending.store(false, std::memory_order_release);
}

std::map<std::string, Sound*> g_soundCache;

std::map<std::string, Sound*>& GetCache() { return g_soundCache; }

}  // namespace

const char* FMODErrorString(int32_t result) {
  const char* text = SoundResultText(result);
  return text != nullptr ? text : "Unknown error.";
}

size_t Sound::GetCachedCount() { return g_soundCache.size(); }

void Sound::SetDeviceFactory(DeviceFactory factory) {
  g_factory = factory != nullptr ? factory : CreateSoundDevice;
}

void Sound::InitializeInBackground() {
  WaitForStart();
  std::lock_guard<std::mutex> lock(g_startMutex);
  g_startFinished.store(false, std::memory_order_relaxed);
  g_startPending.store(true, std::memory_order_release);
  g_starter.thread = std::thread([] {
    Start();
    g_startFinished.store(true, std::memory_order_release);
  });
}

bool Sound::Initialize() {
  WaitForStart();
  return Start();
}

bool Sound::Start() {
  if (g_device != nullptr) ReleaseDevice();
  g_reportedUpdateResult = SOUND_OK;

  SoundDevice* device = nullptr;
  SoundResult result = g_factory(&device);
  if (result != SOUND_OK || device == nullptr) {
    delete device;
    PLOG_ERROR("Cannot initialize FMOD: %s.", FMODErrorString(result));
    return false;
  }
  {
    PScopedLock lock(GetCacheLock());
    g_device = device;
  }

  uint32_t version = 0;
  device->GetVersion(&version);
  if (version < kSoundDeviceVersion) {
    // The device stays, so later calls report its errors.
    PLOG_ERROR("FMOD lib version %08x doesn't match header version %08x", version,
               kSoundDeviceVersion);
    return false;
  }

  result = device->Init(kChannels);
  if (result != SOUND_OK) {
    PLOG_ERROR("Cannot initialize FMOD: %s.", FMODErrorString(result));
    return false;
  }

  SoundChannelGroup* group = nullptr;
  result = device->GetMasterChannelGroup(&group);
  if (result != SOUND_OK || group == nullptr) {
    PLOG_WARNING("Cannot obtain master channel group.");
    group = nullptr;
  }
  g_masterGroup = group;

  PLog("FMOD version %08x initialized.", version);
  return true;
}

void Sound::Shutdown() {
  WaitForStart();
  ReleaseDevice();
}

void Sound::ReleaseDevice() {
  PScopedLock lock(GetCacheLock());
  if (g_device == nullptr) return;
  // The device frees its sounds; those still held must not reach them again.
  for (auto& [key, sound] : GetCache()) {
    sound->m_clip = nullptr;
    sound->m_channel = 0;
  }
  delete g_device;
  g_device = nullptr;
  g_masterGroup = nullptr;
}

bool Sound::IsRunning() {
  WaitForStart();
  PScopedLock lock(GetCacheLock());
  return g_device != nullptr;
}

void Sound::RunFrame() {
  // Nothing can play before the start has ended, so a frame need not wait.
  if (g_startPending.load(std::memory_order_acquire)) {
    if (!g_startFinished.load(std::memory_order_acquire)) return;
    WaitForStart();
  }
  if (g_device == nullptr) return;
  // A failing update fails again each frame: report each cause once, and
  // again only after an update that worked.
  SoundResult result = g_device->Update();
  if (result != SOUND_OK && result != g_reportedUpdateResult) {
    PLOG_ERROR("FMOD update failed: %s.", FMODErrorString(result));
  }
  g_reportedUpdateResult = result;
}

Sound* Sound::Open(Package* package, const char* name, bool stream) {
  WaitForStart();
  PScopedLock lock(GetCacheLock());
  if (g_device == nullptr || package == nullptr) return nullptr;

  const char* packageName = package->GetName().c_str();
  char key[256];
  if (FormatText(key, sizeof(key), "%s/%s", packageName, name) < 0) return nullptr;
  auto& cache = GetCache();
  auto found = cache.find(key);
  if (found != cache.end()) {
    // Shared as it is: this call's stream flag does not matter.
    ++found->second->m_referenceCount;
    return found->second;
  }

  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  for (const char* extension : kExtensions) {
    char fileName[256];
    if (FormatText(fileName, sizeof(fileName), "%s.%s", name, extension) < 0) return nullptr;
    bytes = package->ReadFile(fileName, &length, false);
    if (bytes != nullptr) break;
  }
  if (bytes == nullptr) {
    PLOG_ERROR("Cannot open sound file '%s/%s'.", packageName, name);
    return nullptr;
  }

  auto* sound = new Sound(key);
  if (!sound->Load(bytes, length, stream)) {
    free(bytes);
    delete sound;
    return nullptr;
  }
  cache[key] = sound;
  return sound;
}

bool Sound::Load(uint8_t* bytes, uint32_t length, bool stream) {
  SoundCreateInfo info = {};
  info.size = sizeof(info);
  info.length = length;
  uint32_t mode = SOUND_MODE_OPEN_MEMORY | SOUND_MODE_2D | SOUND_MODE_LOOP_OFF |
                  (stream ? SOUND_MODE_CREATE_STREAM : SOUND_MODE_CREATE_SAMPLE);
  SoundResult result = g_device->CreateSound(bytes, mode, &info, &m_clip);
  if (result != SOUND_OK) {
    PLOG_ERROR("Cannot create sound: %s.", FMODErrorString(result));
    m_clip = nullptr;
    return false;
  }
  if (stream) {
    m_data = bytes;
  } else {
    free(bytes);
  }
  return true;
}

Sound::~Sound() {
  if (m_clip != nullptr && g_device != nullptr) g_device->ReleaseSound(m_clip);
  free(m_data);
}

int32_t Sound::GetReferenceCount() const {
  PScopedLock lock(GetCacheLock());
  return m_referenceCount;
}

int32_t Sound::Release() {
  PScopedLock lock(GetCacheLock());
  if (m_referenceCount <= 0) {
    // Only a holder that released more often than it opened gets here; the
    // sound belongs to whoever still holds it, so it is not destroyed again.
    PLOG_ERROR("Sound '%s' released with no references left.", m_name.c_str());
    return 0;
  }
  if (--m_referenceCount > 0) return m_referenceCount;
  GetCache().erase(m_name);
  delete this;
  return 0;
}

bool Sound::Play() {
  if (m_clip == nullptr || g_device == nullptr) return false;
  uint32_t mode = 0;
  g_device->GetMode(m_clip, &mode);
  mode = (mode & ~kLoopBits) | (m_loop ? SOUND_MODE_LOOP_NORMAL : SOUND_MODE_LOOP_OFF);
  g_device->SetMode(m_clip, mode);
  SoundResult result = g_device->PlaySound(m_clip, g_masterGroup, &m_channel);
  return result == SOUND_OK;
}

void Sound::Stop() {
  if (m_channel == 0) return;
  if (g_device != nullptr) g_device->StopChannel(m_channel);
  m_channel = 0;
}

bool Sound::IsFinished() {
  if (m_channel == 0 || g_device == nullptr) return true;
  bool playing = false;
  SoundResult result = g_device->IsPlaying(m_channel, &playing);
  return result != SOUND_OK || !playing;
}

void Sound::SetMasterVolume(int32_t percent) {
  WaitForStart();
  if (g_masterGroup == nullptr) return;
  g_device->SetVolume(g_masterGroup, static_cast<float>(percent) * 0.01f);
}

int32_t Sound::GetMasterVolume() {
  WaitForStart();
  float volume = 1.0f;
  if (g_masterGroup == nullptr || g_device->GetVolume(g_masterGroup, &volume) != SOUND_OK) {
    volume = 1.0f;
  }
  if (volume < 0.0f) volume = 0.0f;
  if (volume > 1.0f) volume = 1.0f;
  return static_cast<int32_t>(std::floor(volume * 100.0f + 0.5f));
}

void Sound::SuspendMixer() {
  WaitForStart();
  if (g_device != nullptr) g_device->SuspendMixer();
}

void Sound::ResumeMixer() {
  WaitForStart();
  if (g_device != nullptr) g_device->ResumeMixer();
}
