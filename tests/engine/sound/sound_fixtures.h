// Sound files made at test time, and measurements of what reached an output.
#pragma once

#include <string>
#include <vector>

// A sine tone as a 16-bit PCM WAV file.
std::string MakeWavTone(int rate, int channels, double frequency, double seconds,
                        double amplitude = 0.3);

// The same tone encoded by FFmpeg: `container` "mp3" with encoder "libmp3lame",
// or "ipod" (M4A) with "aac". Empty when this FFmpeg lacks the encoder.
// `scratchPath` is a file the muxer may write and seek in.
std::string EncodeTone(const char* container, const char* encoder, int rate, int channels,
                       double frequency, double seconds, const std::string& scratchPath);

// Interleaved samples of a WAV file (16-bit PCM or 32-bit float), in -1..1.
struct WaveRecording {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;
};
bool ReadWaveFile(const std::string& path, WaveRecording* recording, std::string* error);

// A stretch of sound between silences of at least `gapSeconds`, with its
// pitch estimated from zero crossings.
struct ToneRun {
  double start;
  double seconds;
  double frequency;
};
std::vector<ToneRun> FindToneRuns(const WaveRecording& recording, double gapSeconds);
