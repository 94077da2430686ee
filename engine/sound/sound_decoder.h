// Decoding of sound files held in memory, for the sound device.
//
// Accepted: MP3, M4A (MPEG-4 audio with AAC) and WAV (PCM, A-law, mu-law,
// Microsoft and IMA ADPCM, or MP3 inside). Sound files come in packs from
// outside the program, so FFmpeg is allowed only those demuxers and decoders
// and may not open any further file or URL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sound/sound_device.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;

// Turns the data into interleaved signed 16-bit samples, one channel for mono
// data and two for anything else, at the data's own sample rate.
class SoundDecoder {
 public:
  SoundDecoder() = default;
  ~SoundDecoder();
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  // Reads the container and opens its first audio stream. The bytes must stay
  // valid while the decoder is open.
  SoundResult Open(const uint8_t* data, uint32_t length);
  void Close();

  // Up to `maxFrames` frames (a frame holds one sample per channel) into
  // `out`; *frames is 0 at the end of the data.
  SoundResult Read(int16_t* out, uint32_t maxFrames, uint32_t* frames);
  // Back to the first sample.
  SoundResult Rewind();
  // Everything that is left, appended to `samples`.
  SoundResult ReadAll(std::vector<int16_t>* samples);

  int32_t GetChannels() const { return m_channels; }
  int32_t GetSampleRate() const { return m_sampleRate; }

  // Where FFmpeg reads the bytes from.
  struct Source {
    const uint8_t* data;
    uint32_t length;
    uint32_t position;
  };

 private:
  // Decodes the next frame into m_pending; false at the end or on failure.
  SoundResult DecodeMore(bool* ended);
  SoundResult Convert(AVFrame* frame);

  Source m_source = {nullptr, 0, 0};
  AVIOContext* m_io = nullptr;
  AVFormatContext* m_format = nullptr;
  AVCodecContext* m_codec = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_frame = nullptr;
  SwrContext* m_resampler = nullptr;
  int32_t m_stream = -1;
  int32_t m_channels = 0;
  int32_t m_sampleRate = 0;
  bool m_flushed = false;  // the decoder has been told that no more packets follow

  // The input layout the resampler was set up for.
  int32_t m_inFormat = -1;
  int32_t m_inRate = 0;
  int32_t m_inChannels = 0;

  // Converted samples not handed out yet.
  std::vector<int16_t> m_pending;
  size_t m_pendingOffset = 0;
};
