/*
 * Decodes a sound file in memory to 16-bit samples by driving FFmpeg through read and seek
 * callbacks over the caller's bytes. Open builds the chain from container to codec; DecodeMore
 * then pulls one frame at a time through it, and Convert leaves the result in m_pending. Read and
 * ReadAll both drain that buffer and ask for more once it is used up, so they share one position
 * in the sound. Rewind starts over by opening the same bytes again.
 */
#include "engine/sound/sound_decoder.h"

#include <climits>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "engine/platform/log.h"

namespace {

// The demuxers of MP3, of MPEG-4 files (M4A) and of WAV.
constexpr const char* kFormatWhitelist = "mp3,mov,wav";
// The decoders those files carry: MP3 (float and fixed point), AAC and the
// codecs found in WAV files.
constexpr const char* kCodecWhitelist =
    "mp3float,mp3,aac,aac_fixed,pcm_u8,pcm_s16le,pcm_s24le,pcm_s32le,pcm_f32le,pcm_f64le,"
    "pcm_alaw,pcm_mulaw,adpcm_ms,adpcm_ima_wav";

constexpr int kIOBufferSize = 4096;

// A decoded sample larger than this cannot be handed to the output.
constexpr size_t kMaxSamples = INT_MAX / sizeof(int16_t);

// A short count is normal near the end: with requests of 4096 bytes, 10000 bytes arrive as 4096,
// 4096 and 1808. After that the answer must be AVERROR_EOF, since FFmpeg does not accept 0 as the
// end of the data.
int ReadSource(void* opaque, uint8_t* buffer, int size) {
  auto* source = static_cast<SoundDecoder::Source*>(opaque);
  uint32_t left = source->length - source->position;
  if (left == 0) return AVERROR_EOF;
  uint32_t n = static_cast<uint32_t>(size) < left ? static_cast<uint32_t>(size) : left;
  memcpy(buffer, source->data + source->position, n);
  source->position += n;
  return static_cast<int>(n);
}

int64_t SeekSource(void* opaque, int64_t offset, int whence) {
  auto* source = static_cast<SoundDecoder::Source*>(opaque);
  int64_t target;
  // AVSEEK_FORCE is only a hint that may be combined with the other values, so it is masked out.
  // AVSEEK_SIZE asks for the total length and must not move the position.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return source->length;
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = source->position + offset;
      break;
    case SEEK_END:
      target = source->length + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  // A target equal to the length is valid; the next read then reports the end. The check also
  // guarantees that the cast to 32 bits loses nothing.
  if (target < 0 || target > source->length) return AVERROR(EINVAL);
  source->position = static_cast<uint32_t>(target);
  return target;
}

// Demuxers may want to open further files (an MPEG-4 file can refer to
// others); data from a pack never gets to.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// FFmpeg's own error lines go to our log; its chatter does not.
void LogFromFFmpeg(void* object, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  // FFmpeg may deliver one line in several pieces, and this flag carries over whether the next
  // piece starts a new line. One per thread keeps decoders on different threads from disturbing
  // each other's state.
  thread_local int printPrefix = 1;
  char line[1024];
  av_log_format_line2(object, level, format, arguments, line, sizeof(line), &printPrefix);
  size_t length = strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = 0;
  if (length > 0) PLog("[FFMPEG] %s", line);
}

void InstallLogCallback() {
  // The callback is global to the process, while decoders may be opened on several threads, so it
  // is installed exactly once.
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(LogFromFFmpeg); });
}

}  // namespace

SoundDecoder::~SoundDecoder() { Close(); }

// Works on a decoder that is half open or already closed, because the FFmpeg calls accept null and
// reset the pointers. m_source is left as it is, which Rewind depends on.
void SoundDecoder::Close() {
  swr_free(&m_resampler);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  avcodec_free_context(&m_codec);
  avformat_close_input(&m_format);
  // With custom I/O, closing the format context does not free m_io, so it is freed here, after its
  // last user. The buffer is taken from m_io because FFmpeg may have replaced the one Open
  // allocated.
  if (m_io != nullptr) {
    av_freep(&m_io->buffer);
    avio_context_free(&m_io);
  }
  m_stream = -1;
  m_channels = 0;
  m_sampleRate = 0;
  m_flushed = false;
  m_inFormat = -1;
  m_inRate = 0;
  m_inChannels = 0;
  m_pending.clear();
  m_pendingOffset = 0;
}

// An early return leaves whatever has been built so far in the members; the next Open or the
// destructor releases it through Close.
SoundResult SoundDecoder::Open(const uint8_t* data, uint32_t length) {
  Close();
  InstallLogCallback();
  if (data == nullptr || length == 0) return SOUND_ERR_INVALID_PARAM;
  m_source = {data, length, 0};

  auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
  if (buffer == nullptr) return SOUND_ERR_MEMORY;
  // FFmpeg keeps the address of m_source and moves its position through the callbacks, so the
  // decoder must stay where it is in memory while open. The 0 makes the context read-only.
  m_io = avio_alloc_context(buffer, kIOBufferSize, 0, &m_source, ReadSource, nullptr, SeekSource);
  if (m_io == nullptr) {
    av_free(buffer);
    return SOUND_ERR_MEMORY;
  }
  m_format = avformat_alloc_context();
  if (m_format == nullptr) return SOUND_ERR_MEMORY;
  m_format->pb = m_io;
  m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
  m_format->io_open = RefuseOpen;

  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
  // Probing the streams can open decoders of its own, so the list has to be set on the container
  // as well as on m_codec below.
  av_dict_set(&options, "codec_whitelist", kCodecWhitelist, 0);
  int error = avformat_open_input(&m_format, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (error < 0) {
    // avformat_open_input frees the context on failure.
    m_format = nullptr;
    return error == AVERROR(ENOMEM) ? SOUND_ERR_MEMORY : SOUND_ERR_FORMAT;
  }
  if (avformat_find_stream_info(m_format, nullptr) < 0) return SOUND_ERR_BAD_DATA;

  const AVCodec* decoder = nullptr;
  m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (m_stream < 0)
    return m_stream == AVERROR_DECODER_NOT_FOUND ? SOUND_ERR_CODEC : SOUND_ERR_FORMAT;
  if (av_match_list(decoder->name, kCodecWhitelist, ',') <= 0) return SOUND_ERR_CODEC;

  const AVCodecParameters* parameters = m_format->streams[m_stream]->codecpar;
  m_codec = avcodec_alloc_context3(decoder);
  if (m_codec == nullptr) return SOUND_ERR_MEMORY;
  if (avcodec_parameters_to_context(m_codec, parameters) < 0) return SOUND_ERR_BAD_DATA;
  // One thread keeps the decoding on the caller's thread.
  m_codec->thread_count = 1;
  av_dict_set(&options, "codec_whitelist", kCodecWhitelist, 0);
  error = avcodec_open2(m_codec, decoder, &options);
  av_dict_free(&options);
  if (error < 0) return SOUND_ERR_BAD_DATA;

  m_channels = m_codec->ch_layout.nb_channels;
  m_sampleRate = m_codec->sample_rate;
  if (m_channels <= 0 || m_sampleRate <= 0) return SOUND_ERR_BAD_DATA;
  // A file with 6 channels is reported as 2; Convert does the mixing down.
  if (m_channels > 2) m_channels = 2;

  m_packet = av_packet_alloc();
  m_frame = av_frame_alloc();
  if (m_packet == nullptr || m_frame == nullptr) return SOUND_ERR_MEMORY;
  return SOUND_OK;
}

SoundResult SoundDecoder::Convert(AVFrame* frame) {
  // Mono stays mono; everything else becomes stereo at the first frame's
  // rate, which the output was set up for.
  if (frame->format != m_inFormat || frame->sample_rate != m_inRate ||
      frame->ch_layout.nb_channels != m_inChannels) {
    swr_free(&m_resampler);
    AVChannelLayout in = {};
    // Some files give only a channel count. The resampler needs a real layout, so the usual one
    // for that count is assumed, such as left and right for 2.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0) {
      int channels = frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1;
      av_channel_layout_default(&in, channels);
    } else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0) {
      return SOUND_ERR_MEMORY;
    }
    AVChannelLayout out = {};
    av_channel_layout_default(&out, m_channels);
    int error = swr_alloc_set_opts2(&m_resampler, &out, AV_SAMPLE_FMT_S16, m_sampleRate, &in,
                                    static_cast<AVSampleFormat>(frame->format), frame->sample_rate,
                                    0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (error < 0 || swr_init(m_resampler) < 0) return SOUND_ERR_BAD_DATA;
    m_inFormat = frame->format;
    m_inRate = frame->sample_rate;
    m_inChannels = frame->ch_layout.nb_channels;
  }

  // This is an upper bound that includes samples the resampler still holds back. The buffer is
  // sized for it and cut to the real count afterwards: a capacity of 1152 stereo frames reserves
  // 2304 values.
  int capacity = swr_get_out_samples(m_resampler, frame->nb_samples);
  if (capacity < 0) return SOUND_ERR_BAD_DATA;
  m_pending.resize(static_cast<size_t>(capacity) * m_channels);
  uint8_t* out = reinterpret_cast<uint8_t*>(m_pending.data());
  int converted = swr_convert(m_resampler, &out, capacity,
                              const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (converted < 0) return SOUND_ERR_BAD_DATA;
  m_pending.resize(static_cast<size_t>(converted) * m_channels);
  m_pendingOffset = 0;
  return SOUND_OK;
}

// Asks the decoder for a frame first and feeds it a packet only when it has none, since one packet
// may yield several frames or none. Success without `ended` can still leave m_pending empty, which
// is why the callers test it again in a loop.
SoundResult SoundDecoder::DecodeMore(bool* ended) {
  *ended = false;
  for (;;) {
    int error = avcodec_receive_frame(m_codec, m_frame);
    if (error == 0) {
      SoundResult result = Convert(m_frame);
      av_frame_unref(m_frame);
      return result;
    }
    if (error == AVERROR_EOF) {
      *ended = true;
      return SOUND_OK;
    }
    if (error != AVERROR(EAGAIN)) return SOUND_ERR_BAD_DATA;

    // The decoder wants input.
    if (m_flushed) {
      *ended = true;
      return SOUND_OK;
    }
    error = av_read_frame(m_format, m_packet);
    if (error < 0) {
      // The end of the data, or a container we cannot read further: decode
      // what the decoder still holds.
      m_flushed = true;
      // A null packet switches the decoder to draining: it hands out its remaining frames and then
      // reports AVERROR_EOF.
      avcodec_send_packet(m_codec, nullptr);
      continue;
    }
    // Packets of other streams, such as a cover picture, are dropped.
    if (m_packet->stream_index == m_stream) {
      error = avcodec_send_packet(m_codec, m_packet);
      // A damaged packet is skipped, as players do.
      if (error < 0 && error != AVERROR_INVALIDDATA && error != AVERROR(EAGAIN)) {
        av_packet_unref(m_packet);
        return SOUND_ERR_BAD_DATA;
      }
    }
    av_packet_unref(m_packet);
  }
}

// On an error, *frames still tells how many frames were copied before it.
SoundResult SoundDecoder::Read(int16_t* out, uint32_t maxFrames, uint32_t* frames) {
  *frames = 0;
  if (m_codec == nullptr) return SOUND_ERR_NOT_INITIALIZED;
  while (*frames < maxFrames) {
    if (m_pendingOffset == m_pending.size()) {
      bool ended = false;
      SoundResult result = DecodeMore(&ended);
      if (result != SOUND_OK) return result;
      if (ended) break;
      continue;
    }
    // m_pendingOffset counts single samples, not frames. With 1152 stereo frames pending and room
    // for 1000, the offset moves to 2000 and the other 152 frames wait for the next call.
    size_t available = (m_pending.size() - m_pendingOffset) / m_channels;
    size_t take = available < maxFrames - *frames ? available : maxFrames - *frames;
    memcpy(out + static_cast<size_t>(*frames) * m_channels, m_pending.data() + m_pendingOffset,
           take * m_channels * sizeof(int16_t));
    m_pendingOffset += take * m_channels;
    *frames += static_cast<uint32_t>(take);
  }
  return SOUND_OK;
}

SoundResult SoundDecoder::Rewind() {
  // Opening again is simpler than seeking and leaves no decoder state behind;
  // the files are small and already in memory.
  Source source = m_source;
  return Open(source.data, source.length);
}

// Starts where Read left off. Samples appended before an error stay in the vector.
SoundResult SoundDecoder::ReadAll(std::vector<int16_t>* samples) {
  if (m_codec == nullptr) return SOUND_ERR_NOT_INITIALIZED;
  for (;;) {
    if (m_pendingOffset == m_pending.size()) {
      bool ended = false;
      SoundResult result = DecodeMore(&ended);
      if (result != SOUND_OK) return result;
      if (ended) return SOUND_OK;
      continue;
    }
    // Checked before inserting, so the vector never grows past the limit and its size in bytes
    // still fits an int.
    if (samples->size() + (m_pending.size() - m_pendingOffset) > kMaxSamples) {
      return SOUND_ERR_MEMORY;
    }
    samples->insert(samples->end(), m_pending.begin() + static_cast<ptrdiff_t>(m_pendingOffset),
                    m_pending.end());
    m_pendingOffset = m_pending.size();
  }
}
