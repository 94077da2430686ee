// Sounds from packages, shared through a reference-counted cache.
//
// The cache key is the package's name, "/" and the sound's name without
// extension ("client.pak/click"); a sound stays cached exactly while someone
// holds a reference. The sound system itself is a SoundDevice (sound_device.h)
// with 32 channels and a master group. Without a system every operation does
// nothing and Open returns null, so the program simply runs silently.
//
// Open and Release may be called from scene loader threads (the cache has a
// lock of its own); playing, stopping and querying happen on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sound/sound_device.h"

class Package;

class Sound {
 public:
  // Starts the sound system; false when it could not be started (logged).
  static bool Initialize();
  // Starts it on a thread of its own, so that opening the sound libraries and
  // the output device does not hold up the first frame. The other calls wait
  // for that start to end, except RunFrame, which has nothing to do until then.
  static void InitializeInBackground();
  // Once a frame: the system's update.
  static void RunFrame();
  // Releases the sound system. Sounds still held keep their names and counts
  // but play no more.
  static void Shutdown();
  // Whether Initialize has created a sound system that Shutdown has not released.
  static bool IsRunning();

  // A counted reference to the sound `name` of `package`: the cached one, or
  // one read from "<name>.mp3", "<name>.m4a" or "<name>.wav" (the first that
  // the package has), streamed or decoded whole. Null when there is no system,
  // no such file or the data cannot be played. The caller releases it.
  static Sound* Open(Package* package, const char* name, bool stream);
  // How many sounds the cache holds.
  static size_t GetCachedCount();

  // The master volume in percent; above 100 amplifies. Reads back limited to
  // 0..100.
  static void SetMasterVolume(int32_t percent);
  static int32_t GetMasterVolume();

  // Pause and resume all output.
  static void SuspendMixer();
  static void ResumeMixer();

  // Which device Initialize creates: the build's own by default (null
  // restores it). Tests put devices in front of it.
  using DeviceFactory = SoundResult (*)(SoundDevice** device);
  static void SetDeviceFactory(DeviceFactory factory);

  // Drops one reference and returns the count left; the last one removes the
  // sound from the cache and destroys it.
  int32_t Release();
  // Plays the sound on a new channel, looping when the loop flag is set, and
  // remembers that channel. A channel started earlier plays on.
  bool Play();
  // Stops the remembered channel.
  void Stop();
  // Whether the remembered channel has ended (true when there is none).
  bool IsFinished();

  // Looping applies to the plays that follow. The flag belongs to the shared
  // sound, so every holder sees it.
  void SetLoop(bool loop) { m_loop = loop; }
  bool GetLoop() const { return m_loop; }
  const std::string& GetName() const { return m_name; }
  int32_t GetReferenceCount() const;
  bool IsStreamed() const { return m_data != nullptr; }

 private:
  explicit Sound(const char* key) : m_name(key) {}
  // Initialize and Shutdown without waiting for a start in the background.
  static bool Start();
  static void ReleaseDevice();
  ~Sound();
  Sound(const Sound&) = delete;
  Sound& operator=(const Sound&) = delete;

  // Creates the device sound from the file's bytes. A stream keeps `bytes`
  // (the device reads them while it plays); a sample frees them at once. On
  // failure the caller still owns them.
  bool Load(uint8_t* bytes, uint32_t length, bool stream);

  std::string m_name;
  int32_t m_referenceCount = 1;
  bool m_loop = false;
  uint8_t* m_data = nullptr;
  SoundClip* m_clip = nullptr;
  SoundChannel m_channel = 0;
};

// The sound system's description of a result code; "Unknown error." for a
// value that is not one. (Named after the runtime the engine first played
// through; the log lines keep its wording too.)
const char* FMODErrorString(int32_t result);
