/*
 * Defines the OpenAL and FFmpeg functions the program uses as small forwarders, so the real
 * libraries are opened at run time instead of being linked. LoadSoundLibraries runs the load once:
 * it opens the five libraries, looks up the functions listed in the import table and stores their
 * addresses in global slots. A forwarder passes its slot to Imported, which loads the libraries
 * first if the slot is still empty, and then calls through it with unchanged arguments. The
 * outcome of that single load, good or bad, stands for the rest of the process.
 */
#include "engine/sound/sound_libraries.h"

#include <cstdarg>
#include <cstdint>
#include <mutex>

#include "engine/platform/log.h"
#include "engine/platform/shared_library.h"

// The definitions below stay inside the executable (see the header).
#pragma GCC visibility push(hidden)
#include <AL/al.h>
#include <AL/alc.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace {

// The # operator quotes its argument without expanding it, so used directly it would give the
// macro's name instead of its number.
#define PELLUX_STRINGIFY_(x) #x
// The extra step expands the argument first. A version macro defined as 9 reaches the inner macro
// as 9 and becomes "9", which the compiler joins to the text before it.
#define PELLUX_STRINGIFY(x) PELLUX_STRINGIFY_(x)

// The sonames this build was compiled against: one major version each.
enum Library { kOpenAL, kAVUtil, kAVCodec, kAVFormat, kSWResample, kLibraryCount };
// Indexed by Library, so the entries must stay in the enum's order. The FFmpeg names take their
// number from the headers, because struct layouts may change between major versions and the code
// must meet the library it was compiled for.
const char* const kLibraryNames[kLibraryCount] = {
    "libopenal.so.1",
    "libavutil.so." PELLUX_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." PELLUX_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." PELLUX_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswresample.so." PELLUX_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
};

// Every imported function: its library, its name and where its address goes.
struct Import {
  // Selects both the open handle for the lookup and the name used in the error message.
  Library library;
  // Must be the exact exported symbol; a misspelling shows up when loading, not when compiling.
  const char* name;
  // Points at the slot rather than holding the address, so the table can be constant while the
  // load fills the slots.
  void** address;
};

// The addresses, filled by LoadSoundLibraries.
void* g_alBufferData = nullptr;
// The slots are untyped so that one table can list them all. The matching forwarder casts its slot
// back to the function's real type, and null means not loaded yet.
void* g_alDeleteBuffers = nullptr;
void* g_alDeleteSources = nullptr;
void* g_alGenBuffers = nullptr;
void* g_alGenSources = nullptr;
void* g_alGetError = nullptr;
void* g_alGetSourcei = nullptr;
void* g_alListenerf = nullptr;
void* g_alSource3f = nullptr;
void* g_alSourcePlay = nullptr;
void* g_alSourceQueueBuffers = nullptr;
void* g_alSourceStop = nullptr;
void* g_alSourceUnqueueBuffers = nullptr;
void* g_alSourcef = nullptr;
void* g_alSourcei = nullptr;
// The alc functions deal with devices and contexts and come from the same library as the al
// functions.
void* g_alcCloseDevice = nullptr;
void* g_alcCreateContext = nullptr;
void* g_alcDestroyContext = nullptr;
void* g_alcGetIntegerv = nullptr;
void* g_alcGetProcAddress = nullptr;
void* g_alcIsExtensionPresent = nullptr;
void* g_alcMakeContextCurrent = nullptr;
void* g_alcOpenDevice = nullptr;
void* g_av_channel_layout_copy = nullptr;
void* g_av_channel_layout_default = nullptr;
void* g_av_channel_layout_uninit = nullptr;
void* g_av_dict_free = nullptr;
void* g_av_dict_set = nullptr;
void* g_av_frame_alloc = nullptr;
void* g_av_frame_free = nullptr;
void* g_av_frame_unref = nullptr;
void* g_av_free = nullptr;
void* g_av_freep = nullptr;
void* g_av_log_format_line2 = nullptr;
void* g_av_log_set_callback = nullptr;
void* g_av_malloc = nullptr;
void* g_av_match_list = nullptr;
// The packet functions are exported by libavcodec in spite of their av_ prefix, so the prefix
// alone does not tell which library a row should name.
void* g_av_packet_alloc = nullptr;
void* g_av_packet_free = nullptr;
void* g_av_packet_unref = nullptr;
void* g_avcodec_alloc_context3 = nullptr;
void* g_avcodec_free_context = nullptr;
void* g_avcodec_open2 = nullptr;
void* g_avcodec_parameters_to_context = nullptr;
void* g_avcodec_receive_frame = nullptr;
void* g_avcodec_send_packet = nullptr;
// Likewise, av_find_best_stream and av_read_frame belong to libavformat.
void* g_av_find_best_stream = nullptr;
void* g_av_read_frame = nullptr;
void* g_avformat_alloc_context = nullptr;
void* g_avformat_close_input = nullptr;
void* g_avformat_find_stream_info = nullptr;
void* g_avformat_open_input = nullptr;
void* g_avio_alloc_context = nullptr;
void* g_avio_context_free = nullptr;
void* g_swr_alloc_set_opts2 = nullptr;
void* g_swr_convert = nullptr;
void* g_swr_free = nullptr;
void* g_swr_get_out_samples = nullptr;
void* g_swr_init = nullptr;

// Using another library function takes three matching additions: a slot, a row here and a
// forwarder below. If the row is left out, the load still succeeds and the slot stays null, so
// Imported would return a null function.
const Import kImports[] = {
    {kOpenAL, "alBufferData", &g_alBufferData},
    {kOpenAL, "alDeleteBuffers", &g_alDeleteBuffers},
    {kOpenAL, "alDeleteSources", &g_alDeleteSources},
    {kOpenAL, "alGenBuffers", &g_alGenBuffers},
    {kOpenAL, "alGenSources", &g_alGenSources},
    {kOpenAL, "alGetError", &g_alGetError},
    {kOpenAL, "alGetSourcei", &g_alGetSourcei},
    {kOpenAL, "alListenerf", &g_alListenerf},
    {kOpenAL, "alSource3f", &g_alSource3f},
    {kOpenAL, "alSourcePlay", &g_alSourcePlay},
    {kOpenAL, "alSourceQueueBuffers", &g_alSourceQueueBuffers},
    {kOpenAL, "alSourceStop", &g_alSourceStop},
    {kOpenAL, "alSourceUnqueueBuffers", &g_alSourceUnqueueBuffers},
    {kOpenAL, "alSourcef", &g_alSourcef},
    {kOpenAL, "alSourcei", &g_alSourcei},
    {kOpenAL, "alcCloseDevice", &g_alcCloseDevice},
    {kOpenAL, "alcCreateContext", &g_alcCreateContext},
    {kOpenAL, "alcDestroyContext", &g_alcDestroyContext},
    {kOpenAL, "alcGetIntegerv", &g_alcGetIntegerv},
    {kOpenAL, "alcGetProcAddress", &g_alcGetProcAddress},
    {kOpenAL, "alcIsExtensionPresent", &g_alcIsExtensionPresent},
    {kOpenAL, "alcMakeContextCurrent", &g_alcMakeContextCurrent},
    {kOpenAL, "alcOpenDevice", &g_alcOpenDevice},
    {kAVUtil, "av_channel_layout_copy", &g_av_channel_layout_copy},
    {kAVUtil, "av_channel_layout_default", &g_av_channel_layout_default},
    {kAVUtil, "av_channel_layout_uninit", &g_av_channel_layout_uninit},
    {kAVUtil, "av_dict_free", &g_av_dict_free},
    {kAVUtil, "av_dict_set", &g_av_dict_set},
    {kAVUtil, "av_frame_alloc", &g_av_frame_alloc},
    {kAVUtil, "av_frame_free", &g_av_frame_free},
    {kAVUtil, "av_frame_unref", &g_av_frame_unref},
    {kAVUtil, "av_free", &g_av_free},
    {kAVUtil, "av_freep", &g_av_freep},
    {kAVUtil, "av_log_format_line2", &g_av_log_format_line2},
    {kAVUtil, "av_log_set_callback", &g_av_log_set_callback},
    {kAVUtil, "av_malloc", &g_av_malloc},
    {kAVUtil, "av_match_list", &g_av_match_list},
    {kAVCodec, "av_packet_alloc", &g_av_packet_alloc},
    {kAVCodec, "av_packet_free", &g_av_packet_free},
    {kAVCodec, "av_packet_unref", &g_av_packet_unref},
    {kAVCodec, "avcodec_alloc_context3", &g_avcodec_alloc_context3},
    {kAVCodec, "avcodec_free_context", &g_avcodec_free_context},
    {kAVCodec, "avcodec_open2", &g_avcodec_open2},
    {kAVCodec, "avcodec_parameters_to_context", &g_avcodec_parameters_to_context},
    {kAVCodec, "avcodec_receive_frame", &g_avcodec_receive_frame},
    {kAVCodec, "avcodec_send_packet", &g_avcodec_send_packet},
    {kAVFormat, "av_find_best_stream", &g_av_find_best_stream},
    {kAVFormat, "av_read_frame", &g_av_read_frame},
    {kAVFormat, "avformat_alloc_context", &g_avformat_alloc_context},
    {kAVFormat, "avformat_close_input", &g_avformat_close_input},
    {kAVFormat, "avformat_find_stream_info", &g_avformat_find_stream_info},
    {kAVFormat, "avformat_open_input", &g_avformat_open_input},
    {kAVFormat, "avio_alloc_context", &g_avio_alloc_context},
    {kAVFormat, "avio_context_free", &g_avio_context_free},
    {kSWResample, "swr_alloc_set_opts2", &g_swr_alloc_set_opts2},
    {kSWResample, "swr_convert", &g_swr_convert},
    {kSWResample, "swr_free", &g_swr_free},
    {kSWResample, "swr_get_out_samples", &g_swr_get_out_samples},
    {kSWResample, "swr_init", &g_swr_init},
};

// Set as the last step of a complete load. A load that stops at an absent symbol leaves some slots
// filled, so this flag, not a slot, tells whether loading worked.
bool g_loaded = false;
// Describes the first failure and stays empty after a successful load.
std::string g_error;

// Opens every library before looking up a single symbol, and gives up at the first thing it cannot
// find. It runs inside call_once, so it must not call a forwarder below: an empty slot would lead
// back into the same call_once.
void LoadOnce() {
  // The handles are needed for the lookups alone and are dropped on return.
  void* handles[kLibraryCount] = {};
  for (int i = 0; i < kLibraryCount; ++i) {
    handles[i] = POpenSharedLibrary(kLibraryNames[i]);
    if (handles[i] == nullptr) {
      // The loader's own message is added because the name alone does not tell an absent file from
      // one that could not be loaded.
      g_error = "cannot open " + std::string(kLibraryNames[i]) + ": " + PSharedLibraryError();
      return;
    }
  }
  for (const Import& import : kImports) {
    *import.address = PGetSharedLibrarySymbol(handles[import.library], import.name);
    // A library of the right name can still lack a function. The message then reads like
    // "libopenal.so.1 has no alSourcef".
    if (*import.address == nullptr) {
      g_error = std::string(kLibraryNames[import.library]) + " has no " + import.name;
      return;
    }
  }
  // The libraries stay open until the process ends: FFmpeg and OpenAL keep
  // threads and state that outlive any one sound device.
  g_loaded = true;
}

// Keeps the logging inside the one-time step, so repeated attempts to create a device do not
// repeat the message.
void LoadAndReport() {
  LoadOnce();
  if (!g_loaded) PLOG_ERROR("Cannot load the sound libraries: %s.", g_error.c_str());
}

// The address of an imported function. Reaching one before the libraries
// are open is a fault of the caller, except through the tests' own use of
// FFmpeg, which is why this opens them when needed.
template <typename Function>
Function Imported(void* const& address) {
  // The parameter is a reference to the global slot, so the load fills the very variable tested
  // here and the next line reads the new value. Passed by value, it would still be null.
  if (address == nullptr) PCHECK(LoadSoundLibraries());
  // Turning a data pointer into a function pointer is what POSIX symbol lookup relies on. The cast
  // is unchecked, so the type must be that of the function in the slot.
  return reinterpret_cast<Function>(address);
}

}  // namespace

// Can be called from several threads: the first one loads while the others wait, and later calls
// return the stored result. A failed load is not tried again. The error text is optional and comes
// back empty on success.
bool LoadSoundLibraries(std::string* error) {
  static std::once_flag once;
  // Besides running the load once, this makes its writes visible to each caller, so the two
  // globals can be read below without a lock.
  std::call_once(once, LoadAndReport);
  if (error != nullptr) *error = g_error;
  return g_loaded;
}

extern "C" {

// Sets the pattern for the forwarders below. The name inside decltype refers to this very
// function, but only its type is used, so nothing recurses. The compiler checks that type against
// the library's header but cannot check the slot, so the name and the slot must be kept in step by
// hand.
void alBufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei freq) {
  Imported<decltype(&alBufferData)>(g_alBufferData)(buffer, format, data, size, freq);
}
// Code such as the sound device links to this definition because it has the library's own name and
// C linkage; the calls there need no change.
void alDeleteBuffers(ALsizei n, const ALuint* buffers) {
  Imported<decltype(&alDeleteBuffers)>(g_alDeleteBuffers)(n, buffers);
}
void alDeleteSources(ALsizei n, const ALuint* sources) {
  Imported<decltype(&alDeleteSources)>(g_alDeleteSources)(n, sources);
}
void alGenBuffers(ALsizei n, ALuint* buffers) {
  Imported<decltype(&alGenBuffers)>(g_alGenBuffers)(n, buffers);
}
void alGenSources(ALsizei n, ALuint* sources) {
  Imported<decltype(&alGenSources)>(g_alGenSources)(n, sources);
}
// Reading the error also clears it, so an extra call between an operation and its check would hide
// a failure.
ALenum alGetError(void) { return Imported<decltype(&alGetError)>(g_alGetError)(); }
// May write nothing when the query fails, which is why the sound device gives its variables a
// value beforehand.
void alGetSourcei(ALuint source, ALenum param, ALint* value) {
  Imported<decltype(&alGetSourcei)>(g_alGetSourcei)(source, param, value);
}
void alListenerf(ALenum param, ALfloat value) {
  Imported<decltype(&alListenerf)>(g_alListenerf)(param, value);
}
void alSource3f(ALuint source, ALenum param, ALfloat value1, ALfloat value2, ALfloat value3) {
  Imported<decltype(&alSource3f)>(g_alSource3f)(source, param, value1, value2, value3);
}
void alSourcePlay(ALuint source) { Imported<decltype(&alSourcePlay)>(g_alSourcePlay)(source); }
void alSourceQueueBuffers(ALuint source, ALsizei nb, const ALuint* buffers) {
  Imported<decltype(&alSourceQueueBuffers)>(g_alSourceQueueBuffers)(source, nb, buffers);
}
void alSourceStop(ALuint source) { Imported<decltype(&alSourceStop)>(g_alSourceStop)(source); }
// The library writes the names of the removed buffers into the array, so it must have room for nb
// entries.
void alSourceUnqueueBuffers(ALuint source, ALsizei nb, ALuint* buffers) {
  Imported<decltype(&alSourceUnqueueBuffers)>(g_alSourceUnqueueBuffers)(source, nb, buffers);
}
void alSourcef(ALuint source, ALenum param, ALfloat value) {
  Imported<decltype(&alSourcef)>(g_alSourcef)(source, param, value);
}
void alSourcei(ALuint source, ALenum param, ALint value) {
  Imported<decltype(&alSourcei)>(g_alSourcei)(source, param, value);
}
// Returns false while the device still has contexts or buffers, so those have to be destroyed
// first.
ALCboolean alcCloseDevice(ALCdevice* device) {
  return Imported<decltype(&alcCloseDevice)>(g_alcCloseDevice)(device);
}
ALCcontext* alcCreateContext(ALCdevice* device, const ALCint* attrlist) {
  return Imported<decltype(&alcCreateContext)>(g_alcCreateContext)(device, attrlist);
}
void alcDestroyContext(ALCcontext* context) {
  Imported<decltype(&alcDestroyContext)>(g_alcDestroyContext)(context);
}
void alcGetIntegerv(ALCdevice* device, ALCenum param, ALCsizei size, ALCint* values) {
  Imported<decltype(&alcGetIntegerv)>(g_alcGetIntegerv)(device, param, size, values);
}
// Finds extension functions at run time. The pause and resume functions come this way and not from
// the table, because an absent table entry would fail the whole load.
void* alcGetProcAddress(ALCdevice* device, const ALCchar* funcname) {
  return Imported<decltype(&alcGetProcAddress)>(g_alcGetProcAddress)(device, funcname);
}
ALCboolean alcIsExtensionPresent(ALCdevice* device, const ALCchar* extname) {
  return Imported<decltype(&alcIsExtensionPresent)>(g_alcIsExtensionPresent)(device, extname);
}
ALCboolean alcMakeContextCurrent(ALCcontext* context) {
  return Imported<decltype(&alcMakeContextCurrent)>(g_alcMakeContextCurrent)(context);
}
// A null name selects the default device. This is the first OpenAL call in creating a sound
// device, made after the libraries are loaded.
ALCdevice* alcOpenDevice(const ALCchar* devicename) {
  return Imported<decltype(&alcOpenDevice)>(g_alcOpenDevice)(devicename);
}
// FFmpeg's return values pass through untouched here and below; a negative one is an error code.
int av_channel_layout_copy(AVChannelLayout* dst, const AVChannelLayout* src) {
  return Imported<decltype(&av_channel_layout_copy)>(g_av_channel_layout_copy)(dst, src);
}
void av_channel_layout_default(AVChannelLayout* ch_layout, int nb_channels) {
  Imported<decltype(&av_channel_layout_default)>(g_av_channel_layout_default)(ch_layout,
                                                                              nb_channels);
}
void av_channel_layout_uninit(AVChannelLayout* channel_layout) {
  Imported<decltype(&av_channel_layout_uninit)>(g_av_channel_layout_uninit)(channel_layout);
}
// Takes the address of the caller's pointer, because the library sets it to null after freeing.
void av_dict_free(AVDictionary** m) { Imported<decltype(&av_dict_free)>(g_av_dict_free)(m); }
int av_dict_set(AVDictionary** pm, const char* key, const char* value, int flags) {
  return Imported<decltype(&av_dict_set)>(g_av_dict_set)(pm, key, value, flags);
}
AVFrame* av_frame_alloc(void) { return Imported<decltype(&av_frame_alloc)>(g_av_frame_alloc)(); }
void av_frame_free(AVFrame** frame) { Imported<decltype(&av_frame_free)>(g_av_frame_free)(frame); }
void av_frame_unref(AVFrame* frame) {
  Imported<decltype(&av_frame_unref)>(g_av_frame_unref)(frame);
}
void av_free(void* ptr) { Imported<decltype(&av_free)>(g_av_free)(ptr); }
// Despite the plain void* type, the argument is the address of a pointer, which is freed and then
// cleared. Passing the pointer itself, as for av_free, would corrupt memory.
void av_freep(void* ptr) { Imported<decltype(&av_freep)>(g_av_freep)(ptr); }
// Takes a va_list, which can be handed on, unlike a bare argument list. The callee consumes it, so
// a caller that needs the arguments again has to copy them first.
int av_log_format_line2(void* ptr, int level, const char* fmt, va_list vl, char* line,
                        int line_size, int* print_prefix) {
  return Imported<decltype(&av_log_format_line2)>(g_av_log_format_line2)(ptr, level, fmt, vl, line,
                                                                         line_size, print_prefix);
}
// The callback is global to FFmpeg and can be called from its worker threads, so it must be
// thread-safe.
void av_log_set_callback(void (*callback)(void*, int, const char*, va_list)) {
  Imported<decltype(&av_log_set_callback)>(g_av_log_set_callback)(callback);
}
// Memory from here goes back through av_free or av_freep, not through free or delete, since FFmpeg
// may use an aligned allocator.
void* av_malloc(size_t size) { return Imported<decltype(&av_malloc)>(g_av_malloc)(size); }
int av_match_list(const char* name, const char* list, char separator) {
  return Imported<decltype(&av_match_list)>(g_av_match_list)(name, list, separator);
}
AVPacket* av_packet_alloc(void) {
  return Imported<decltype(&av_packet_alloc)>(g_av_packet_alloc)();
}
void av_packet_free(AVPacket** pkt) { Imported<decltype(&av_packet_free)>(g_av_packet_free)(pkt); }
// Drops the packet's data but keeps the packet itself, so one packet can serve a whole reading
// loop.
void av_packet_unref(AVPacket* pkt) {
  Imported<decltype(&av_packet_unref)>(g_av_packet_unref)(pkt);
}
AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) {
  return Imported<decltype(&avcodec_alloc_context3)>(g_avcodec_alloc_context3)(codec);
}
void avcodec_free_context(AVCodecContext** avctx) {
  Imported<decltype(&avcodec_free_context)>(g_avcodec_free_context)(avctx);
}
int avcodec_open2(AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options) {
  return Imported<decltype(&avcodec_open2)>(g_avcodec_open2)(avctx, codec, options);
}
int avcodec_parameters_to_context(AVCodecContext* codec, const AVCodecParameters* par) {
  return Imported<decltype(&avcodec_parameters_to_context)>(g_avcodec_parameters_to_context)(codec,
                                                                                             par);
}
// The code for "needs more input" is negative too, so callers must tell it apart from a real
// failure.
int avcodec_receive_frame(AVCodecContext* avctx, AVFrame* frame) {
  return Imported<decltype(&avcodec_receive_frame)>(g_avcodec_receive_frame)(avctx, frame);
}
// A null packet is valid and starts draining the frames the decoder still holds.
int avcodec_send_packet(AVCodecContext* avctx, const AVPacket* avpkt) {
  return Imported<decltype(&avcodec_send_packet)>(g_avcodec_send_packet)(avctx, avpkt);
}
int av_find_best_stream(AVFormatContext* ic, enum AVMediaType type, int wanted_stream_nb,
                        int related_stream, const AVCodec** decoder_ret, int flags) {
  return Imported<decltype(&av_find_best_stream)>(g_av_find_best_stream)(
      ic, type, wanted_stream_nb, related_stream, decoder_ret, flags);
}
int av_read_frame(AVFormatContext* s, AVPacket* pkt) {
  return Imported<decltype(&av_read_frame)>(g_av_read_frame)(s, pkt);
}
AVFormatContext* avformat_alloc_context(void) {
  return Imported<decltype(&avformat_alloc_context)>(g_avformat_alloc_context)();
}
void avformat_close_input(AVFormatContext** s) {
  Imported<decltype(&avformat_close_input)>(g_avformat_close_input)(s);
}
int avformat_find_stream_info(AVFormatContext* ic, AVDictionary** options) {
  return Imported<decltype(&avformat_find_stream_info)>(g_avformat_find_stream_info)(ic, options);
}
// When opening fails, the library frees a context the caller passed in and sets the pointer to
// null, so the caller must not free it again.
int avformat_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* fmt,
                        AVDictionary** options) {
  return Imported<decltype(&avformat_open_input)>(g_avformat_open_input)(ps, url, fmt, options);
}
// The three callbacks are called by the library during later reads, so they and opaque must
// outlive the context. The library may replace the buffer it was given; the one to free is then
// the context's current buffer.
AVIOContext* avio_alloc_context(unsigned char* buffer, int buffer_size, int write_flag,
                                void* opaque,
                                int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                                int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                                int64_t (*seek)(void* opaque, int64_t offset, int whence)) {
  return Imported<decltype(&avio_alloc_context)>(g_avio_alloc_context)(
      buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek);
}
// Frees the context but not its buffer, which has to be released before this call, while the
// context can still be read.
void avio_context_free(AVIOContext** s) {
  Imported<decltype(&avio_context_free)>(g_avio_context_free)(s);
}
// Creates the converter or changes an existing one; swr_init must follow before it converts.
int swr_alloc_set_opts2(struct SwrContext** ps, AVChannelLayout* out_ch_layout,
                        enum AVSampleFormat out_sample_fmt, int out_sample_rate,
                        AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt,
                        int in_sample_rate, int log_offset, void* log_ctx) {
  return Imported<decltype(&swr_alloc_set_opts2)>(g_swr_alloc_set_opts2)(
      ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt,
      in_sample_rate, log_offset, log_ctx);
}
// Both counts are samples per channel, not bytes or values: 11025 stereo frames count as 11025. A
// null input flushes what the converter still holds.
int swr_convert(struct SwrContext* s, uint8_t** out, int out_count, const uint8_t** in,
                int in_count) {
  return Imported<decltype(&swr_convert)>(g_swr_convert)(s, out, out_count, in, in_count);
}
void swr_free(struct SwrContext** s) { Imported<decltype(&swr_free)>(g_swr_free)(s); }
// Gives an upper bound for sizing the output; swr_convert returns the number actually written.
int swr_get_out_samples(struct SwrContext* s, int in_samples) {
  return Imported<decltype(&swr_get_out_samples)>(g_swr_get_out_samples)(s, in_samples);
}
int swr_init(struct SwrContext* s) { return Imported<decltype(&swr_init)>(g_swr_init)(s); }
}  // extern "C"

#pragma GCC visibility pop
