// The sound device of this build: OpenAL Soft plays, FFmpeg decodes.
//
// Each channel is an OpenAL source. A sample is one OpenAL buffer, shared by
// every channel that plays it; a streamed channel has a decoder of its own
// over the sound's bytes and a small queue of buffers that Update refills.
// The master group's volume is the listener's gain.
#include "engine/sound/sound_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "engine/platform/threads.h"
#include "engine/sound/sound_decoder.h"
#include "engine/sound/sound_libraries.h"

// Plays sounds through OpenAL on a fixed set of voices that Init creates and later plays reuse.
// CreateSound turns file bytes into a clip, PlaySound binds a clip to a voice and returns a
// numbered handle, and Update, called regularly, tops up streams and frees finished voices. One
// lock guards the voices, the clip set, the shared decode buffer and the OpenAL error flag, so
// loader threads and the main thread can call in together. Init has to succeed before clips can be
// created or played. The text function stands apart from the device and returns null for an
// unknown code.
const char* SoundResultText(int32_t result) {
  switch (result) {
    case SOUND_OK:
      return "No errors";
    case SOUND_ERR_NO_DEVICE:
      return "No sound output device could be opened";
    case SOUND_ERR_INIT:
      return "The sound output device could not be set up";
    case SOUND_ERR_NOT_INITIALIZED:
      return "The sound system is not initialized";
    case SOUND_ERR_INVALID_PARAM:
      return "An invalid parameter was passed";
    case SOUND_ERR_INVALID_HANDLE:
      return "An invalid sound, group or channel handle was used";
    case SOUND_ERR_FORMAT:
      return "The data is not an MP3, M4A or WAV file";
    case SOUND_ERR_CODEC:
      return "The sound is in a codec that is not supported";
    case SOUND_ERR_BAD_DATA:
      return "The sound data could not be decoded";
    case SOUND_ERR_MEMORY:
      return "Not enough memory, or the sound is too long";
    case SOUND_ERR_DEVICE_LOST:
      return "The sound output device was disconnected";
    case SOUND_ERR_OUTPUT:
      return "The sound output reported an error";
    case SOUND_ERR_UNSUPPORTED:
      return "The sound output does not support this operation";
    default:
      return nullptr;
  }
}

// Holds either a filled OpenAL buffer (a sample) or a pointer to encoded bytes (a stream).
// PlaySound tells the two apart by whether data is null, so the two must not both be set.
struct SoundClip {
  uint32_t mode = 0;
  int32_t channels = 0;
  int32_t sampleRate = 0;
  ALuint buffer = 0;              // a sample's decoded data
  const uint8_t* data = nullptr;  // a stream's bytes, owned by the caller
  uint32_t length = 0;
};

struct SoundChannelGroup {
  float volume = 1.0f;
};

namespace {

// A streamed channel keeps this many buffers of this length queued, so a
// frame may take up to about a second before the stream runs dry.
constexpr int kStreamBuffers = 4;
// At 44100 Hz one buffer holds 44100 * 250 / 1000 = 11025 frames, and four of them make one
// second.
constexpr int32_t kStreamBufferMs = 250;

// A channel handle holds the voice's index + 1 in its low byte and the
// voice's generation above it; a voice's generation changes when it is reused.
constexpr uint32_t kIndexBits = 8;
// The generation has 24 bits, so shifting it left by 8 loses nothing from a 32-bit handle.
constexpr uint32_t kGenerationMask = 0xFFFFFFu;

// The source and the stream buffers are made once by Init and live as long as the device. The
// clip, decoder and flags belong to one play and are reset by Retire.
struct Voice {
  ALuint source = 0;
  ALuint streamBuffers[kStreamBuffers] = {};
  uint32_t generation = 1;
  bool active = false;  // playing, or waiting for its stream's next buffer
  // Not owned. ReleaseSound retires the voices that use a clip before deleting it, so an active
  // voice does not point at a freed one.
  SoundClip* clip = nullptr;
  // Taken from m_playCount at the start of a play; the lowest value marks the voice to take over
  // when none is free.
  uint64_t startOrder = 0;
  bool loop = false;
  std::unique_ptr<SoundDecoder> decoder;  // streams only
  // Set at the end of the data or after a decoding error. Buffers queued before that still play
  // out.
  bool decoderEnded = false;
};

// A channel count other than 1 is treated as stereo, so clips must hold one or two interleaved
// 16-bit channels or the buffer would be misread.
ALenum FormatOf(const SoundClip* clip) {
  return clip->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

class OpenALSoundDevice : public SoundDevice {
 public:
  explicit OpenALSoundDevice(ALCdevice* device) : m_device(device) {
    PInitCriticalSection(&m_lock);
  }
  ~OpenALSoundDevice() override;

  SoundResult GetVersion(uint32_t* version) override;
  SoundResult Init(int32_t maxChannels) override;
  SoundResult Update() override;
  SoundResult GetMasterChannelGroup(SoundChannelGroup** group) override;
  SoundResult CreateSound(const uint8_t* data, uint32_t mode, const SoundCreateInfo* info,
                          SoundClip** sound) override;
  SoundResult ReleaseSound(SoundClip* sound) override;
  SoundResult GetMode(SoundClip* sound, uint32_t* mode) override;
  SoundResult SetMode(SoundClip* sound, uint32_t mode) override;
  SoundResult PlaySound(SoundClip* sound, SoundChannelGroup* group, SoundChannel* channel) override;
  SoundResult StopChannel(SoundChannel channel) override;
  SoundResult IsPlaying(SoundChannel channel, bool* playing) override;
  SoundResult SetVolume(SoundChannelGroup* group, float volume) override;
  SoundResult GetVolume(SoundChannelGroup* group, float* volume) override;
  SoundResult SuspendMixer() override;
  SoundResult ResumeMixer() override;

 private:
  // Called with m_lock held.
  Voice* FindVoice(SoundChannel channel);
  // Safe to call on an idle voice: stopping a stopped source and clearing an empty one change
  // nothing.
  void Retire(Voice* voice);
  // Not a pure query: it retires the voice when it finds that the play has finished.
  bool StillPlaying(Voice* voice);
  SoundResult RefillStream(Voice* voice);
  SoundResult FillStreamBuffer(Voice* voice, ALuint buffer, bool* filled);
  // Looks up the pointer value without reading through it, so null or a released clip gives an
  // error instead of a bad access.
  bool KnowsClip(SoundClip* clip) const { return m_clips.count(clip) != 0; }

  ALCdevice* m_device;
  ALCcontext* m_context = nullptr;
  bool m_initialized = false;
  PCriticalSection m_lock;
  // Handles encode positions in this vector, and PlaySound derives the index from an element's
  // address, so it must not be reordered or resized while handles are in use.
  std::vector<Voice> m_voices;
  std::set<SoundClip*> m_clips;
  SoundChannelGroup m_master;
  uint64_t m_playCount = 0;
  // Shared by the streamed voices. That works because the lock is held and alBufferData copies the
  // samples before the next fill overwrites them.
  std::vector<int16_t> m_streamScratch;
  LPALCDEVICEPAUSESOFT m_pauseDevice = nullptr;
  LPALCDEVICERESUMESOFT m_resumeDevice = nullptr;
};

// Tears down from the users to what they use: voices let go of buffers, then clips free theirs,
// then the context goes, then the device. Without a successful context there are no voices or
// clips, so the loops make no OpenAL calls.
OpenALSoundDevice::~OpenALSoundDevice() {
  {
    // The inner scope releases the lock before the critical section under it is deleted.
    PScopedLock lock(&m_lock);
    for (Voice& voice : m_voices) {
      // OpenAL refuses to delete a buffer that is still attached to a source, so the source is
      // emptied first.
      Retire(&voice);
      alDeleteSources(1, &voice.source);
      alDeleteBuffers(kStreamBuffers, voice.streamBuffers);
    }
    m_voices.clear();
    for (SoundClip* clip : m_clips) {
      if (clip->buffer != 0) alDeleteBuffers(1, &clip->buffer);
      delete clip;
    }
    m_clips.clear();
    if (m_context != nullptr) {
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(m_context);
    }
    alcCloseDevice(m_device);
  }
  PDeleteCriticalSection(&m_lock);
}

SoundResult OpenALSoundDevice::GetVersion(uint32_t* version) {
  if (version == nullptr) return SOUND_ERR_INVALID_PARAM;
  *version = kSoundDeviceVersion;
  return SOUND_OK;
}

// Makes the context current for the whole process, which is what lets loader threads create
// buffers later. It succeeds at most once per device.
SoundResult OpenALSoundDevice::Init(int32_t maxChannels) {
  PScopedLock lock(&m_lock);
  // The limit is (1 << 8) - 1 = 255 because a handle stores index + 1 in one byte and 0 is
  // reserved for no channel.
  if (m_initialized || maxChannels <= 0 || maxChannels > (1 << kIndexBits) - 1) {
    return SOUND_ERR_INVALID_PARAM;
  }
  m_context = alcCreateContext(m_device, nullptr);
  if (m_context == nullptr) return SOUND_ERR_INIT;
  if (!alcMakeContextCurrent(m_context)) {
    alcDestroyContext(m_context);
    m_context = nullptr;
    return SOUND_ERR_INIT;
  }
  // Clears any earlier error, so that the single check after the loop speaks for the whole voice
  // setup.
  alGetError();
  m_voices.resize(static_cast<size_t>(maxChannels));
  for (Voice& voice : m_voices) {
    alGenSources(1, &voice.source);
    alGenBuffers(kStreamBuffers, voice.streamBuffers);
    // Sounds play in 2D: not placed, not attenuated.
    alSourcei(voice.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(voice.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(voice.source, AL_ROLLOFF_FACTOR, 0.0f);
  }
  if (alGetError() != AL_NO_ERROR) return SOUND_ERR_INIT;
  alListenerf(AL_GAIN, m_master.volume);

  // Pausing is an optional extension. Without it both pointers stay null, and SuspendMixer and
  // ResumeMixer report that it is unsupported.
  if (alcIsExtensionPresent(m_device, "ALC_SOFT_pause_device")) {
    m_pauseDevice =
        reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(m_device, "alcDevicePauseSOFT"));
    m_resumeDevice =
        reinterpret_cast<LPALCDEVICERESUMESOFT>(alcGetProcAddress(m_device, "alcDeviceResumeSOFT"));
  }
  m_initialized = true;
  return SOUND_OK;
}

// Splits a handle into its two parts: 0x705 gives index byte 5, so voice 4, and generation 7. A
// handle from before the voice was reused has another generation and gives null. A finished voice
// that has not been reused is still found.
Voice* OpenALSoundDevice::FindVoice(SoundChannel channel) {
  uint32_t index = channel & ((1u << kIndexBits) - 1);
  if (index == 0 || index > m_voices.size()) return nullptr;
  Voice* voice = &m_voices[index - 1];
  return voice->generation == channel >> kIndexBits ? voice : nullptr;
}

// Returns a voice to idle but leaves its generation alone, so the old handle stays valid and
// reports not playing until PlaySound reuses the voice.
void OpenALSoundDevice::Retire(Voice* voice) {
  // The source has to be stopped first, because OpenAL rejects changing the buffer of a playing or
  // paused source.
  alSourceStop(voice->source);
  alSourcei(voice->source, AL_BUFFER, 0);  // also empties a stream's queue
  voice->active = false;
  voice->clip = nullptr;
  voice->decoder.reset();
  voice->decoderEnded = false;
}

// A sample is finished once its source stops. For a stream a stopped source may just mean that
// Update came too late, so the decoder and the queue are asked as well.
bool OpenALSoundDevice::StillPlaying(Voice* voice) {
  if (!voice->active) return false;
  ALint state = AL_STOPPED;
  alGetSourcei(voice->source, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING || state == AL_PAUSED) return true;
  // A stream that ran dry is still playing until its decoder has ended and
  // its queue has drained.
  if (voice->decoder != nullptr) {
    ALint queued = 0;
    alGetSourcei(voice->source, AL_BUFFERS_QUEUED, &queued);
    ALint processed = 0;
    alGetSourcei(voice->source, AL_BUFFERS_PROCESSED, &processed);
    if (!voice->decoderEnded || queued > processed) return true;
  }
  Retire(voice);
  return false;
}

// Decodes up to one buffer of sound and queues it on the voice's source. The buffer must not be
// queued at that moment. When the decoder yields nothing more, filled stays false, the buffer is
// left out of the queue and the result is still SOUND_OK.
SoundResult OpenALSoundDevice::FillStreamBuffer(Voice* voice, ALuint buffer, bool* filled) {
  *filled = false;
  if (voice->decoderEnded) return SOUND_OK;
  const SoundClip* clip = voice->clip;
  // Counted in frames, not samples: 11025 frames of stereo need 22050 values in the scratch
  // vector.
  uint32_t capacity = static_cast<uint32_t>(clip->sampleRate) * kStreamBufferMs / 1000;
  // A rate below 4 Hz rounds down to zero, for example 3 * 250 / 1000 = 0. One frame keeps the
  // loop from ending before the decoder is read.
  if (capacity == 0) capacity = 1;
  m_streamScratch.resize(static_cast<size_t>(capacity) * clip->channels);
  uint32_t total = 0;
  bool rewound = false;
  // Read may return fewer frames than asked for, so the loop goes on until the buffer is full. A
  // looping stream crosses its end inside this loop, which puts the last and first frames in the
  // same buffer without a gap.
  while (total < capacity) {
    uint32_t frames = 0;
    SoundResult result =
        voice->decoder->Read(m_streamScratch.data() + static_cast<size_t>(total) * clip->channels,
                             capacity - total, &frames);
    // An error ends this stream for good. Frames gathered in this call are not queued.
    if (result != SOUND_OK) {
      voice->decoderEnded = true;
      return result;
    }
    total += frames;
    if (frames != 0) {
      rewound = false;
      continue;
    }
    // The end of the data: a looping stream starts over (once per gap, so
    // data without any samples cannot spin here).
    if (!voice->loop || rewound) {
      // Frames read before the end are still queued below as a shorter last buffer.
      voice->decoderEnded = true;
      break;
    }
    result = voice->decoder->Rewind();
    if (result != SOUND_OK) {
      voice->decoderEnded = true;
      return result;
    }
    rewound = true;
  }
  if (total == 0) return SOUND_OK;
  alBufferData(buffer, FormatOf(clip), m_streamScratch.data(),
               static_cast<ALsizei>(static_cast<size_t>(total) * clip->channels * sizeof(int16_t)),
               clip->sampleRate);
  alSourceQueueBuffers(voice->source, 1, &buffer);
  *filled = true;
  return SOUND_OK;
}

// Recycles the buffers the source has finished: each is taken off the front, filled with the next
// piece of sound and put at the back, which keeps the play order. An error does not stop the loop,
// so the remaining finished buffers are still unqueued, and the first error is returned.
SoundResult OpenALSoundDevice::RefillStream(Voice* voice) {
  ALint processed = 0;
  alGetSourcei(voice->source, AL_BUFFERS_PROCESSED, &processed);
  SoundResult first = SOUND_OK;
  for (ALint i = 0; i < processed; ++i) {
    ALuint buffer = 0;
    alSourceUnqueueBuffers(voice->source, 1, &buffer);
    bool filled = false;
    SoundResult result = FillStreamBuffer(voice, buffer, &filled);
    if (first == SOUND_OK) first = result;
  }
  ALint state = AL_STOPPED;
  alGetSourcei(voice->source, AL_SOURCE_STATE, &state);
  ALint queued = 0;
  alGetSourcei(voice->source, AL_BUFFERS_QUEUED, &queued);
  // The queue ran dry before this refill: go on.
  if (state == AL_STOPPED && queued > 0) alSourcePlay(voice->source);
  return first;
}

// Goes through the active voices and returns the first error it met, without letting one bad
// stream keep the others from being refilled.
SoundResult OpenALSoundDevice::Update() {
  PScopedLock lock(&m_lock);
  if (!m_initialized) return SOUND_ERR_NOT_INITIALIZED;
  // Drops errors left by earlier calls, so the check at the end covers this update alone.
  alGetError();
  // Starts as true so that a query that writes nothing counts as connected.
  ALCint connected = ALC_TRUE;
  alcGetIntegerv(m_device, ALC_CONNECTED, 1, &connected);
  if (!connected) return SOUND_ERR_DEVICE_LOST;

  SoundResult first = SOUND_OK;
  for (Voice& voice : m_voices) {
    if (!voice.active) continue;
    if (voice.decoder != nullptr) {
      SoundResult result = RefillStream(&voice);
      if (first == SOUND_OK) first = result;
    }
    // Called for its side effect of retiring finished voices. It comes after the refill, which may
    // just have restarted a stream that ran dry.
    StillPlaying(&voice);
  }
  if (alGetError() != AL_NO_ERROR && first == SOUND_OK) first = SOUND_ERR_OUTPUT;
  return first;
}

// The pointer refers to a member of the device, so it is valid for as long as the device and is
// not freed by the caller.
SoundResult OpenALSoundDevice::GetMasterChannelGroup(SoundChannelGroup** group) {
  if (group == nullptr) return SOUND_ERR_INVALID_PARAM;
  PScopedLock lock(&m_lock);
  *group = m_initialized ? &m_master : nullptr;
  return m_initialized ? SOUND_OK : SOUND_ERR_NOT_INITIALIZED;
}

// Checks the arguments, decodes without the lock, then takes the lock again to create the buffer
// and register the clip. Until then the unique_ptr owns the clip, so an early return frees it.
SoundResult OpenALSoundDevice::CreateSound(const uint8_t* data, uint32_t mode,
                                           const SoundCreateInfo* info, SoundClip** sound) {
  if (sound == nullptr) return SOUND_ERR_INVALID_PARAM;
  *sound = nullptr;
  if (data == nullptr || info == nullptr || info->size != sizeof(SoundCreateInfo) ||
      info->length == 0 || (mode & SOUND_MODE_OPEN_MEMORY) == 0) {
    return SOUND_ERR_INVALID_PARAM;
  }
  {
    PScopedLock lock(&m_lock);
    if (!m_initialized) return SOUND_ERR_NOT_INITIALIZED;
  }
  // Fills in defaults: OPEN_MEMORY | 2D is 0x808, which becomes 0x809 with looping off and 0x909
  // as a sample. If both creation bits are given, the stream bit decides.
  if ((mode & (SOUND_MODE_LOOP_OFF | SOUND_MODE_LOOP_NORMAL)) == 0) mode |= SOUND_MODE_LOOP_OFF;
  if ((mode & SOUND_MODE_CREATE_STREAM) == 0) mode |= SOUND_MODE_CREATE_SAMPLE;

  // Decoding happens outside the lock: it may take a while, and the main
  // thread goes on playing meanwhile.
  SoundDecoder decoder;
  // For a stream this decoder just checks the data and reads the format; every play opens its own.
  SoundResult result = decoder.Open(data, info->length);
  if (result != SOUND_OK) return result;
  auto clip = std::make_unique<SoundClip>();
  clip->mode = mode;
  clip->channels = decoder.GetChannels();
  clip->sampleRate = decoder.GetSampleRate();

  std::vector<int16_t> samples;
  if ((mode & SOUND_MODE_CREATE_STREAM) != 0) {
    clip->data = data;
    clip->length = info->length;
  } else {
    result = decoder.ReadAll(&samples);
    if (result != SOUND_OK) return result;
    // An empty result has to be refused here, because below an empty vector means the clip is a
    // stream.
    if (samples.empty()) return SOUND_ERR_BAD_DATA;
  }

  PScopedLock lock(&m_lock);
  if (!m_initialized) return SOUND_ERR_NOT_INITIALIZED;
  if (!samples.empty()) {
    // The flag is cleared and tested under the same hold of the lock, so errors of other device
    // calls do not mix in.
    alGetError();
    alGenBuffers(1, &clip->buffer);
    alBufferData(clip->buffer, FormatOf(clip.get()), samples.data(),
                 static_cast<ALsizei>(samples.size() * sizeof(int16_t)), clip->sampleRate);
    if (alGetError() != AL_NO_ERROR) {
      // The unique_ptr frees the struct but knows nothing of the OpenAL buffer.
      alDeleteBuffers(1, &clip->buffer);
      return SOUND_ERR_OUTPUT;
    }
  }
  *sound = clip.release();
  m_clips.insert(*sound);
  return SOUND_OK;
}

// Stops the clip's voices before freeing it, since their sources hold the buffer or their decoders
// read the caller's bytes. Once this returns, the device no longer reads a stream's bytes.
SoundResult OpenALSoundDevice::ReleaseSound(SoundClip* sound) {
  PScopedLock lock(&m_lock);
  if (!KnowsClip(sound)) return SOUND_ERR_INVALID_HANDLE;
  for (Voice& voice : m_voices) {
    if (voice.active && voice.clip == sound) Retire(&voice);
  }
  if (sound->buffer != 0) alDeleteBuffers(1, &sound->buffer);
  m_clips.erase(sound);
  delete sound;
  return SOUND_OK;
}

SoundResult OpenALSoundDevice::GetMode(SoundClip* sound, uint32_t* mode) {
  if (mode == nullptr) return SOUND_ERR_INVALID_PARAM;
  PScopedLock lock(&m_lock);
  if (!KnowsClip(sound)) return SOUND_ERR_INVALID_HANDLE;
  *mode = sound->mode;
  return SOUND_OK;
}

// Voices copy the loop flag when they start, so a running play is not affected. Passing 0x2 for a
// clip in mode 0x909 gives 0x90A; passing neither loop bit succeeds and changes nothing.
SoundResult OpenALSoundDevice::SetMode(SoundClip* sound, uint32_t mode) {
  PScopedLock lock(&m_lock);
  if (!KnowsClip(sound)) return SOUND_ERR_INVALID_HANDLE;
  // Only the loop bits can change after creation.
  constexpr uint32_t kLoopBits = SOUND_MODE_LOOP_OFF | SOUND_MODE_LOOP_NORMAL;
  uint32_t loop = mode & kLoopBits;
  if (loop == kLoopBits) return SOUND_ERR_INVALID_PARAM;
  if (loop != 0) sound->mode = (sound->mode & ~kLoopBits) | loop;
  return SOUND_OK;
}

// Picks a voice, gives it a new generation, attaches the clip and starts it. The handle is written
// last, so a failed play leaves 0 in channel. A play that fails this late has still ended the one
// it took over.
SoundResult OpenALSoundDevice::PlaySound(SoundClip* sound, SoundChannelGroup* group,
                                         SoundChannel* channel) {
  if (channel == nullptr) return SOUND_ERR_INVALID_PARAM;
  *channel = 0;
  PScopedLock lock(&m_lock);
  if (!m_initialized) return SOUND_ERR_NOT_INITIALIZED;
  if (!KnowsClip(sound) || (group != nullptr && group != &m_master)) {
    return SOUND_ERR_INVALID_HANDLE;
  }

  // A free voice, else the one that started first.
  Voice* voice = nullptr;
  for (Voice& candidate : m_voices) {
    // The check also retires voices that finished since the last Update, so those are reused
    // before a running play is cut off.
    if (!StillPlaying(&candidate)) {
      voice = &candidate;
      break;
    }
    // With start orders 5, 3 and 9 and no idle voice, the one with 3 is taken.
    if (voice == nullptr || candidate.startOrder < voice->startOrder) voice = &candidate;
  }
  Retire(voice);
  // Makes older handles to this voice unknown. After 0xFFFFFF the mask gives 0, which is skipped
  // to 1.
  voice->generation = (voice->generation + 1) & kGenerationMask;
  if (voice->generation == 0) voice->generation = 1;
  voice->clip = sound;
  // Set before the buffers are filled, because FillStreamBuffer reads both the clip and the loop
  // flag.
  voice->loop = (sound->mode & SOUND_MODE_LOOP_NORMAL) != 0;
  voice->startOrder = ++m_playCount;

  alGetError();
  if (sound->data != nullptr) {
    voice->decoder = std::make_unique<SoundDecoder>();
    SoundResult result = voice->decoder->Open(sound->data, sound->length);
    // Looping the source would repeat the queued buffers and keep them from being released for
    // refilling, so streams loop through the decoder instead. It also undoes the setting of an
    // earlier sample.
    alSourcei(voice->source, AL_LOOPING, AL_FALSE);
    for (int i = 0; result == SOUND_OK && i < kStreamBuffers; ++i) {
      bool filled = false;
      result = FillStreamBuffer(voice, voice->streamBuffers[i], &filled);
      // A sound shorter than four buffers ends here with fewer queued, which is no error.
      if (!filled) break;
    }
    if (result != SOUND_OK) {
      Retire(voice);
      return result;
    }
  } else {
    alSourcei(voice->source, AL_BUFFER, static_cast<ALint>(sound->buffer));
    alSourcei(voice->source, AL_LOOPING, voice->loop ? AL_TRUE : AL_FALSE);
  }
  alSourcePlay(voice->source);
  if (alGetError() != AL_NO_ERROR) {
    Retire(voice);
    return SOUND_ERR_OUTPUT;
  }
  // Set once playback has started, since Update and StillPlaying ignore inactive voices. The first
  // play on voice 0 has generation 2 and so returns 0x201.
  voice->active = true;
  *channel = voice->generation << kIndexBits | static_cast<uint32_t>(voice - m_voices.data() + 1);
  return SOUND_OK;
}

// Stopping a play that has already finished succeeds until its voice is reused; after that the
// handle is invalid.
SoundResult OpenALSoundDevice::StopChannel(SoundChannel channel) {
  PScopedLock lock(&m_lock);
  Voice* voice = FindVoice(channel);
  if (voice == nullptr) return SOUND_ERR_INVALID_HANDLE;
  Retire(voice);
  return SOUND_OK;
}

// A stream waiting for its next refill counts as playing, so a late Update does not look like the
// end of the sound.
SoundResult OpenALSoundDevice::IsPlaying(SoundChannel channel, bool* playing) {
  if (playing == nullptr) return SOUND_ERR_INVALID_PARAM;
  *playing = false;
  PScopedLock lock(&m_lock);
  Voice* voice = FindVoice(channel);
  if (voice == nullptr) return SOUND_ERR_INVALID_HANDLE;
  *playing = StillPlaying(voice);
  return SOUND_OK;
}

// A volume of -0.5 silences the listener, while GetVolume still returns -0.5.
SoundResult OpenALSoundDevice::SetVolume(SoundChannelGroup* group, float volume) {
  PScopedLock lock(&m_lock);
  if (group != &m_master) return SOUND_ERR_INVALID_HANDLE;
  m_master.volume = volume;
  // OpenAL takes no negative gain; the group still reads back what was set.
  if (m_initialized) alListenerf(AL_GAIN, std::max(volume, 0.0f));
  return SOUND_OK;
}

SoundResult OpenALSoundDevice::GetVolume(SoundChannelGroup* group, float* volume) {
  if (volume == nullptr) return SOUND_ERR_INVALID_PARAM;
  PScopedLock lock(&m_lock);
  if (group != &m_master) return SOUND_ERR_INVALID_HANDLE;
  *volume = m_master.volume;
  return SOUND_OK;
}

// Pauses the device as a whole rather than each source, so sources keep their state and resume
// where they were.
SoundResult OpenALSoundDevice::SuspendMixer() {
  PScopedLock lock(&m_lock);
  if (!m_initialized) return SOUND_ERR_NOT_INITIALIZED;
  if (m_pauseDevice == nullptr) return SOUND_ERR_UNSUPPORTED;
  m_pauseDevice(m_device);
  return SOUND_OK;
}

SoundResult OpenALSoundDevice::ResumeMixer() {
  PScopedLock lock(&m_lock);
  if (!m_initialized) return SOUND_ERR_NOT_INITIALIZED;
  if (m_resumeDevice == nullptr) return SOUND_ERR_UNSUPPORTED;
  m_resumeDevice(m_device);
  return SOUND_OK;
}

}  // namespace

// Opens the default output and hands it to a new device, which closes it in its destructor. The
// caller owns the device and still has to call Init.
SoundResult CreateSoundDevice(SoundDevice** device) {
  if (device == nullptr) return SOUND_ERR_INVALID_PARAM;
  *device = nullptr;
  // Has to come before the first OpenAL call, which would otherwise hit the check in Imported when
  // a library is absent. A failed load is reported as having no device.
  if (!LoadSoundLibraries()) return SOUND_ERR_NO_DEVICE;
  ALCdevice* output = alcOpenDevice(nullptr);
  if (output == nullptr) return SOUND_ERR_NO_DEVICE;
  *device = new OpenALSoundDevice(output);
  return SOUND_OK;
}
