/*
 * Makes sine tones as sound files and measures what a recording contains. A tone is either written
 * directly as WAV bytes or sent through FFmpeg's encoder and muxer by way of a scratch file; both
 * take their samples from the same sine function. In the other direction, a WAV file is parsed
 * into interleaved floats, which are then split into stretches of sound with a start, a length and
 * a pitch. The parser must succeed before its recording is measured, since the measurement divides
 * by the rate and steps by the channel count.
 */
#include "tests/engine/sound/sound_fixtures.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {

// WAV numbers are stored low byte first, whatever the machine's own order; 0x1234 goes out as 34
// 12.
void PutU16(std::string* out, uint32_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8 & 0xFF));
}

void PutU32(std::string* out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

// Going through uint8_t matters where char is signed: 0xFF would otherwise widen to a negative
// number and spoil the upper bits. The caller makes sure that both bytes exist.
uint32_t GetU16(const std::string& in, size_t at) {
  return static_cast<uint8_t>(in[at]) | static_cast<uint32_t>(static_cast<uint8_t>(in[at + 1]))
                                            << 8;
}

uint32_t GetU32(const std::string& in, size_t at) {
  return GetU16(in, at) | GetU16(in, at + 2) << 16;
}

// The phase follows from the absolute sample index, so a tone generated block by block has no jump
// where blocks meet.
double Tone(double frequency, int rate, int64_t index, double amplitude) {
  return amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(index) / rate);
}

}  // namespace

std::string MakeWavTone(int rate, int channels, double frequency, double seconds,
                        double amplitude) {
  auto frames = static_cast<uint32_t>(std::lround(rate * seconds));
  uint32_t dataBytes = frames * channels * 2;
  std::string wav = "RIFF";
  // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36. Half a
  // second of mono at 8000 Hz is 4000 frames, 8000 data bytes and a RIFF size of 8036.
  PutU32(&wav, 36 + dataBytes);
  wav += "WAVEfmt ";
  PutU32(&wav, 16);
  PutU16(&wav, 1);  // PCM
  PutU16(&wav, channels);
  PutU32(&wav, rate);
  PutU32(&wav, rate * channels * 2);
  PutU16(&wav, channels * 2);
  PutU16(&wav, 16);
  wav += "data";
  PutU32(&wav, dataBytes);
  for (uint32_t i = 0; i < frames; ++i) {
    // An amplitude of up to 1 stays within 16 bits, as 32767 is the largest result.
    auto value = static_cast<int16_t>(std::lround(32767.0 * Tone(frequency, rate, i, amplitude)));
    for (int c = 0; c < channels; ++c) PutU16(&wav, static_cast<uint16_t>(value));
  }
  return wav;
}

std::string EncodeTone(const char* container, const char* encoder, int rate, int channels,
                       double frequency, double seconds, const std::string& scratchPath) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
  if (codec == nullptr) return std::string();
  AVFormatContext* output = nullptr;
  if (avformat_alloc_output_context2(&output, nullptr, container, scratchPath.c_str()) < 0) {
    return std::string();
  }
  AVStream* stream = avformat_new_stream(output, nullptr);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->sample_rate = rate;
  av_channel_layout_default(&context->ch_layout, channels);
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;  // both encoders take planar float
  context->bit_rate = 128000;
  // One tick is one sample, so a frame's timestamp is simply the number of samples before it.
  context->time_base = {1, rate};
  // Some containers keep the codec's setup data in the file header instead of the stream. The
  // encoder has to know this before it is opened.
  if (output->oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  bool ok = avcodec_open2(context, codec, nullptr) >= 0 &&
            avcodec_parameters_from_context(stream->codecpar, context) >= 0;
  stream->time_base = context->time_base;
  ok = ok && avio_open(&output->pb, scratchPath.c_str(), AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(output, nullptr) >= 0;

  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  auto total = static_cast<int64_t>(std::llround(rate * seconds));
  int64_t done = 0;
  // Takes packets until the encoder wants more input or has finished. Timestamps are rescaled
  // because writing the header may change the stream's time base.
  auto drain = [&] {
    while (avcodec_receive_packet(context, packet) == 0) {
      av_packet_rescale_ts(packet, context->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(output, packet) < 0) ok = false;
    }
  };
  while (ok && done < total) {
    // The last frame holds what is left. At 44100 Hz, half a second is 22050 samples: with frames
    // of 1024, that is 21 full ones and one of 546.
    int n = static_cast<int>(std::min<int64_t>(context->frame_size, total - done));
    frame->nb_samples = n;
    frame->format = context->sample_fmt;
    frame->sample_rate = rate;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    // The sample count, format and channel layout must be set before this call, which sizes the
    // buffer from them.
    ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int c = 0; ok && c < channels; ++c) {
      auto* plane = reinterpret_cast<float*>(frame->data[c]);
      for (int i = 0; i < n; ++i)
        plane[i] = static_cast<float>(Tone(frequency, rate, done + i, 0.3));
    }
    frame->pts = done;
    done += n;
    ok = ok && avcodec_send_frame(context, frame) >= 0;
    av_frame_unref(frame);
    drain();
  }
  // A null frame announces the end of input, and the encoder then releases the packets it still
  // holds. They must be written before the trailer.
  avcodec_send_frame(context, nullptr);
  drain();
  if (ok) ok = av_write_trailer(output) >= 0;

  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  // Closing flushes the file, which is read back below, and has to come before the context that
  // holds the handle is freed.
  avio_closep(&output->pb);
  avformat_free_context(output);
  if (!ok) return std::string();
  std::ifstream in(scratchPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ReadWaveFile(const std::string& path, WaveRecording* recording, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and is reported here with 0 bytes.
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    *error = "not a WAV file (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  uint32_t format = 0;
  uint32_t bits = 0;
  size_t at = 12;
  // Chunks are walked by their sizes, and unknown ones are skipped. The format chunk has to come
  // before the data chunk, whose samples are decoded according to it.
  while (at + 8 <= bytes.size()) {
    std::string id = bytes.substr(at, 4);
    uint32_t size = GetU32(bytes, at + 4);
    size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      format = GetU16(bytes, body);
      recording->channels = static_cast<int>(GetU16(bytes, body + 2));
      recording->rate = static_cast<int>(GetU32(bytes, body + 4));
      bits = GetU16(bytes, body + 14);
      // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format GUID.
      if (format == 0xFFFE && body + 26 <= bytes.size()) format = GetU16(bytes, body + 24);
    } else if (id == "data") {
      // A writer that did not finish leaves the size unset: take the rest.
      size_t end = size == 0 || body + size > bytes.size() ? bytes.size() : body + size;
      if (format == 1 && bits == 16) {
        for (size_t i = body; i + 2 <= end; i += 2) {
          // Dividing by 32768 maps the lowest value, -32768, to exactly -1.
          recording->samples.push_back(static_cast<int16_t>(GetU16(bytes, i)) / 32768.0f);
        }
      } else if (format == 3 && bits == 32) {
        for (size_t i = body; i + 4 <= end; i += 4) {
          uint32_t word = GetU32(bytes, i);
          float value;
          memcpy(&value, &word, sizeof(value));
          recording->samples.push_back(value);
        }
      } else {
        *error = "unexpected sample format " + std::to_string(format) + "/" + std::to_string(bits);
        return false;
      }
      return recording->channels > 0 && recording->rate > 0;
    }
    // Chunks are padded to an even length, so one of 5 bytes takes up 6.
    at = body + size + (size & 1);
  }
  *error = "no data chunk";
  return false;
}

// Needs a positive channel count, as ReadWaveFile ensures on success, and a rate of at least 200
// so that a window holds a sample.
std::vector<ToneRun> FindToneRuns(const WaveRecording& recording, double gapSeconds) {
  // Mix down to one channel and mark 5 ms windows that carry sound.
  std::vector<float> mono;
  for (size_t i = 0; i + recording.channels <= recording.samples.size(); i += recording.channels) {
    float sum = 0;
    for (int c = 0; c < recording.channels; ++c) sum += recording.samples[i + c];
    mono.push_back(sum / recording.channels);
  }
  const size_t window = static_cast<size_t>(recording.rate) / 200;
  const size_t gapWindows = static_cast<size_t>(gapSeconds * 200);
  std::vector<bool> loud;
  for (size_t start = 0; start + window <= mono.size(); start += window) {
    double energy = 0;
    for (size_t i = start; i < start + window; ++i) energy += mono[i] * mono[i];
    // The limit is on the window's root mean square; a full sine of amplitude 0.3 has about 0.21.
    loud.push_back(std::sqrt(energy / window) > 0.01);
  }

  std::vector<ToneRun> runs;
  size_t w = 0;
  while (w < loud.size()) {
    if (!loud[w]) {
      ++w;
      continue;
    }
    size_t first = w;
    size_t last = w;
    size_t quiet = 0;
    // Shorter silences stay inside the run. With a gap of 3 windows, two loud, two quiet, one loud
    // and three quiet make one run of five windows.
    for (++w; w < loud.size() && quiet < gapWindows; ++w) {
      if (loud[w]) {
        last = w;
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    size_t begin = first * window;
    // Counted from the last loud window, so the silence that closed the run adds nothing to its
    // length.
    size_t end = (last + 1) * window;
    // Pitch from the run's inside, away from its edges; a crossing needs the
    // signal to pass from above +0.02 to below -0.02 or back.
    size_t margin = window * 4;
    int crossings = 0;
    int side = 0;
    size_t from = begin + margin;
    // A run of 8 windows, 40 ms, or less has nothing left between the margins, and its frequency
    // is reported as 0.
    size_t to = end > margin ? end - margin : begin;
    for (size_t i = from; i < to; ++i) {
      int now = mono[i] > 0.02f ? 1 : mono[i] < -0.02f ? -1 : 0;
      if (now != 0 && side != 0 && now != side) ++crossings;
      // Samples between the two thresholds leave the side unchanged, so small noise around zero is
      // not counted as crossings.
      if (now != 0) side = now;
    }
    double inner = to > from ? static_cast<double>(to - from) / recording.rate : 0;
    // A sine crosses zero twice per period: 440 crossings in half a second give 440 / (2 * 0.5) =
    // 440 Hz.
    runs.push_back({static_cast<double>(begin) / recording.rate,
                    static_cast<double>(end - begin) / recording.rate,
                    inner > 0 ? crossings / (2.0 * inner) : 0});
  }
  return runs;
}
