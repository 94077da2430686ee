// Sound files through the decoder: open, read in small steps, rewind, then
// read the rest at once. Whatever opens must give one or two channels at a
// positive rate, and a rewound decoder must hand out the same first samples.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/sound/sound_decoder.h"
#include "fuzz/fuzz_log.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Compressed input grows a lot when decoded; a file that would decode to more
// than this is read only this far.
constexpr uint32_t kMaxFrames = 1 << 20;
constexpr uint32_t kStep = 1000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the input's bytes, so the sanitizer sees a read past them.
  std::vector<uint8_t> file(data, data + size);
  SoundDecoder decoder;
  if (decoder.Open(file.data(), static_cast<uint32_t>(file.size())) != SOUND_OK) return 0;
  const int32_t channels = decoder.GetChannels();
  Check(channels == 1 || channels == 2);
  Check(decoder.GetSampleRate() > 0);

  std::vector<int16_t> first(kStep * 2);
  uint32_t firstFrames = 0;
  if (decoder.Read(first.data(), kStep, &firstFrames) != SOUND_OK) return 0;
  Check(firstFrames <= kStep);
  std::vector<int16_t> buffer(kStep * 2);
  uint32_t total = firstFrames;
  while (total < kMaxFrames) {
    uint32_t frames = 0;
    if (decoder.Read(buffer.data(), kStep, &frames) != SOUND_OK || frames == 0) break;
    Check(frames <= kStep);
    total += frames;
  }

  if (decoder.Rewind() != SOUND_OK) return 0;
  uint32_t again = 0;
  if (decoder.Read(buffer.data(), kStep, &again) != SOUND_OK) return 0;
  Check(again == firstFrames);
  for (size_t i = 0; i < static_cast<size_t>(again) * channels; ++i) Check(buffer[i] == first[i]);
  if (total < kMaxFrames) {
    std::vector<int16_t> rest;
    decoder.ReadAll(&rest);
    Check(rest.size() % static_cast<size_t>(channels) == 0);
  }
  return 0;
}
