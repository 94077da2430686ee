// A sound device for tests: it plays nothing, counts what it is asked to
// play, loop or stop, and its channels play until the test ends them.
#pragma once

#include <cstdint>
#include <set>

#include "engine/sound/sound_device.h"

// Keeps just enough state to answer the sound system without audio. PlaySound puts a new channel
// number into `playing`, IsPlaying looks it up there, and StopChannel or the test takes it out;
// time alone ends nothing. All sounds share one clip handle and one mode.
class ScriptedDevice : public SoundDevice {
 public:
  // The device the sound system made last, while it lives.
  static inline ScriptedDevice* current = nullptr;
  ScriptedDevice() { current = this; }
  ~ScriptedDevice() override { current = nullptr; }

  SoundResult GetVersion(uint32_t* version) override {
    *version = kSoundDeviceVersion;
    return SOUND_OK;
  }
  SoundResult Init(int32_t) override { return SOUND_OK; }
  SoundResult Update() override { return SOUND_OK; }
  // The handle is the address of a private int: non-null and stable, but never to be dereferenced
  // as a group.
  SoundResult GetMasterChannelGroup(SoundChannelGroup** group) override {
    *group = reinterpret_cast<SoundChannelGroup*>(&m_group);
    return SOUND_OK;
  }
  // Overwrites the mode of sounds created earlier too, since `m_mode` is shared.
  SoundResult CreateSound(const uint8_t*, uint32_t mode, const SoundCreateInfo*,
                          SoundClip** sound) override {
    m_mode = mode;
    *sound = reinterpret_cast<SoundClip*>(&m_clip);
    return SOUND_OK;
  }
  SoundResult ReleaseSound(SoundClip*) override { return SOUND_OK; }
  SoundResult GetMode(SoundClip*, uint32_t* mode) override {
    *mode = m_mode;
    return SOUND_OK;
  }
  SoundResult SetMode(SoundClip*, uint32_t mode) override {
    m_mode = mode;
    return SOUND_OK;
  }
  // Pre-increment makes the first channel 1, the next 2; stopping one does not free its number.
  SoundResult PlaySound(SoundClip*, SoundChannelGroup*, SoundChannel* channel) override {
    *channel = ++m_lastChannel;
    playing.insert(*channel);
    ++plays;
    // Looping is judged by the mode at this moment; a later SetMode does not change the count.
    loopedPlays += (m_mode & SOUND_MODE_LOOP_NORMAL) ? 1 : 0;
    return SOUND_OK;
  }
  // Counts the request even when the channel has already ended.
  SoundResult StopChannel(SoundChannel channel) override {
    playing.erase(channel);
    ++stops;
    return SOUND_OK;
  }
  SoundResult IsPlaying(SoundChannel channel, bool* isPlaying) override {
    *isPlaying = playing.count(channel) != 0;
    return SOUND_OK;
  }
  SoundResult SetVolume(SoundChannelGroup*, float) override { return SOUND_OK; }
  SoundResult GetVolume(SoundChannelGroup*, float* volume) override {
    *volume = 1.0f;
    return SOUND_OK;
  }
  SoundResult SuspendMixer() override { return SOUND_OK; }
  SoundResult ResumeMixer() override { return SOUND_OK; }

  // Erasing a channel here ends its sound without raising `stops`.
  std::set<SoundChannel> playing;
  int plays = 0;
  int loopedPlays = 0;
  int stops = 0;

 private:
  int m_group = 0;
  int m_clip = 0;
  uint32_t m_mode = 0;
  SoundChannel m_lastChannel = 0;
};
