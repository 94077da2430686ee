// The sound device: output, mixing and decoding behind a small interface in the
// shape of a low-level sound runtime (a system object, sounds created from
// memory, channels addressed by handle, one master channel group).
//
// Sound (sound.h) is written against this interface only. This build's device
// (CreateSoundDevice) plays through OpenAL Soft and decodes MP3, M4A and WAV
// data with FFmpeg. Tests put devices of their own in front of it.
//
// Every operation is thread-safe: sounds are created on loader threads while
// the main thread plays and updates.
#pragma once

#include <cstdint>

// Result codes of the device operations; SoundResultText describes them.
enum SoundResult : int32_t {
  SOUND_OK = 0,
  SOUND_ERR_NO_DEVICE,        // no output device could be opened
  SOUND_ERR_INIT,             // the output device could not be set up for playing
  SOUND_ERR_NOT_INITIALIZED,  // Init has not succeeded on this device
  SOUND_ERR_INVALID_PARAM,
  SOUND_ERR_INVALID_HANDLE,  // a sound, group or channel the device does not know
  SOUND_ERR_FORMAT,          // the data is not in one of the accepted containers
  SOUND_ERR_CODEC,           // the container holds audio in a codec we do not decode
  SOUND_ERR_BAD_DATA,        // the data could not be decoded
  SOUND_ERR_MEMORY,          // out of memory, or a sound too long to hold
  SOUND_ERR_DEVICE_LOST,     // the output device went away
  SOUND_ERR_OUTPUT,          // the output library reported an error
  SOUND_ERR_UNSUPPORTED,     // the output cannot do this
};

// The description of a result code (a sentence without its final stop), or
// null for a value that is not one.
const char* SoundResultText(int32_t result);

// The version of this interface, 0xMMMMmmpp (major, minor, patch). A device
// reports the version it was built for through SoundDevice::GetVersion.
constexpr uint32_t kSoundDeviceVersion = 0x00010000;

// Mode bits of a sound.
enum : uint32_t {
  SOUND_MODE_LOOP_OFF = 0x00000001,
  SOUND_MODE_LOOP_NORMAL = 0x00000002,
  SOUND_MODE_2D = 0x00000008,
  SOUND_MODE_CREATE_STREAM = 0x00000080,  // decoded while it plays, from the caller's bytes
  SOUND_MODE_CREATE_SAMPLE = 0x00000100,  // decoded whole when created
  SOUND_MODE_OPEN_MEMORY = 0x00000800,    // the data is the file's bytes
};

// Extra arguments of CreateSound. `size` must be sizeof(SoundCreateInfo).
struct SoundCreateInfo {
  uint32_t size;
  uint32_t length;  // bytes of data
};

// A sound created on a device, released through the same device.
struct SoundClip;
// A group of channels with a volume of its own.
struct SoundChannelGroup;
// A channel: one play of a sound. 0 is no channel; a channel that has been
// reused for a later play is no longer known (SOUND_ERR_INVALID_HANDLE).
using SoundChannel = uint32_t;

class SoundDevice {
 public:
  // Releasing the device stops every channel and frees its sounds.
  virtual ~SoundDevice() = default;

  // The interface version the device was built for.
  virtual SoundResult GetVersion(uint32_t* version) = 0;
  // Makes the device ready to play on up to `maxChannels` channels at once;
  // a play beyond that takes over the channel that started first.
  virtual SoundResult Init(int32_t maxChannels) = 0;
  // Once a frame: refills streamed channels and retires finished ones.
  virtual SoundResult Update() = 0;
  virtual SoundResult GetMasterChannelGroup(SoundChannelGroup** group) = 0;

  // Creates a sound from a file's bytes (mode has SOUND_MODE_OPEN_MEMORY).
  // A sample keeps nothing of `data`; a stream reads it while it plays, so the
  // caller keeps the bytes until the sound is released.
  virtual SoundResult CreateSound(const uint8_t* data, uint32_t mode, const SoundCreateInfo* info,
                                  SoundClip** sound) = 0;
  // Stops the sound's channels and frees it.
  virtual SoundResult ReleaseSound(SoundClip* sound) = 0;
  // The loop bits of the mode apply to channels started afterwards.
  virtual SoundResult GetMode(SoundClip* sound, uint32_t* mode) = 0;
  virtual SoundResult SetMode(SoundClip* sound, uint32_t mode) = 0;

  // Plays the sound on a new channel of `group` (null: the master group).
  virtual SoundResult PlaySound(SoundClip* sound, SoundChannelGroup* group,
                                SoundChannel* channel) = 0;
  virtual SoundResult StopChannel(SoundChannel channel) = 0;
  virtual SoundResult IsPlaying(SoundChannel channel, bool* playing) = 0;

  // A group's volume: 1 is unchanged, above 1 amplifies; it reads back as set.
  virtual SoundResult SetVolume(SoundChannelGroup* group, float volume) = 0;
  virtual SoundResult GetVolume(SoundChannelGroup* group, float* volume) = 0;

  // Pause and resume all output.
  virtual SoundResult SuspendMixer() = 0;
  virtual SoundResult ResumeMixer() = 0;
};

// Opens the default output device (OpenAL Soft, with FFmpeg decoding).
// SOUND_ERR_NO_DEVICE when there is none; *device is then null.
SoundResult CreateSoundDevice(SoundDevice** device);
