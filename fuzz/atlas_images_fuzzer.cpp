// Atlas pages: the bytes as a PNG page and as a JPEG page, decoded to memory
// as a loading thread does, without a window. What decodes must have a sane
// size and channel count, and a PNG's alpha mask one byte per pixel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/render/atlas.h"
#include "fuzz/fuzz_log.h"
#include "fuzz/memory_file.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The decoders allocate the pixels that the header declares before reading a
// row, as they must; an image past this area would only measure the
// allocator, so it is not decoded.
constexpr uint64_t kMaxArea = 4096 * 4096;

uint32_t BigEndian(const uint8_t* at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
  return value;
}

// PNG: the IHDR chunk that must come first holds width and height at 16.
bool PngAreaFits(const uint8_t* data, size_t size) {
  if (size < 24) return true;
  return static_cast<uint64_t>(BigEndian(data + 16, 4)) * BigEndian(data + 20, 4) <= kMaxArea;
}

// JPEG: every byte pair that could start a frame header (SOF0 to SOF15, not
// DHT, JPG or DAC), each with height and width at 5 and 7.
bool JpegAreaFits(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 9 <= size; ++i) {
    if (data[i] != 0xFF || (data[i + 1] & 0xF0) != 0xC0) continue;
    const uint8_t marker = data[i + 1];
    if (marker == 0xC4 || marker == 0xC8 || marker == 0xCC) continue;
    if (static_cast<uint64_t>(BigEndian(data + i + 5, 2)) * BigEndian(data + i + 7, 2) > kMaxArea) {
      return false;
    }
  }
  return true;
}

void CheckImage(uint8_t* pixels, int32_t width, int32_t height, int32_t channels) {
  if (pixels == nullptr) return;
  Check(width > 0 && height > 0);
  Check(channels == 1 || channels == 3 || channels == 4);
  // Every byte is there to be read (the sanitizer checks the extent).
  volatile uint8_t last = pixels[static_cast<size_t>(width) * height * channels - 1];
  (void)last;
  free(pixels);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  int32_t width = 0, height = 0, channels = 0;
  if (PngAreaFits(data, size)) {
    fuzz::MemoryFile file(bytes.data(), static_cast<uint32_t>(size));
    std::vector<uint8_t> alphaMask;
    uint8_t* pixels = Atlas::DecodePNG(&file, "fuzz", &width, &height, &channels, &alphaMask);
    if (pixels != nullptr && channels == 4) {
      Check(alphaMask.size() == static_cast<size_t>(width) * height);
    }
    CheckImage(pixels, width, height, channels);
  }
  if (JpegAreaFits(data, size)) {
    fuzz::MemoryFile file(bytes.data(), static_cast<uint32_t>(size));
    uint8_t* pixels = Atlas::DecodeJPG(&file, "fuzz", &width, &height, &channels);
    if (pixels != nullptr) Check(channels == 3);
    CheckImage(pixels, width, height, channels);
  }
  return 0;
}
