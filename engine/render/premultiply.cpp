#include "engine/render/premultiply.h"

#include "engine/support/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PELLUX_PREMULTIPLY_SSSE3 1
#endif

namespace {

// Read once before the program starts: CPUID leaf 1, ECX bit 9.
const bool g_useSSSE3 = GetCpuFeatures().ssse3;

// c * a / 255 rounded to the nearest integer, exact for all bytes, so an
// opaque pixel keeps its colour.
inline uint8_t Scale(uint32_t c, uint32_t a) {
  uint32_t t = c * a + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

inline void PremultiplyPixel(uint8_t* p) {
  uint32_t a = p[3];
  p[0] = Scale(p[0], a);
  p[1] = Scale(p[1], a);
  p[2] = Scale(p[2], a);
}

#if PELLUX_PREMULTIPLY_SSSE3

// Four pixels widened to 16 bits in two halves; each colour lane multiplied by
// its pixel's alpha (broadcast with a byte shuffle), t + 128, then
// t + (t >> 8) and >> 8, which cannot overflow 16 bits (at most 65153 + 254);
// alpha lanes restored.
__attribute__((target("ssse3"))) inline __m128i PremultiplyFour(__m128i pixels) {
  const __m128i zero = _mm_setzero_si128();
  // Alpha of pixels 0, 1 (low half) and 2, 3 (high half) into every 16-bit
  // lane of that pixel; -1 (0x80) bytes become zero.
  const __m128i alphaLow = _mm_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
  const __m128i alphaHigh =
      _mm_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
  const __m128i alphaBytes = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i half = _mm_set1_epi16(128);
  __m128i low = _mm_unpacklo_epi8(pixels, zero);
  __m128i high = _mm_unpackhi_epi8(pixels, zero);
  __m128i tLow = _mm_add_epi16(_mm_mullo_epi16(low, _mm_shuffle_epi8(pixels, alphaLow)), half);
  __m128i tHigh = _mm_add_epi16(_mm_mullo_epi16(high, _mm_shuffle_epi8(pixels, alphaHigh)), half);
  tLow = _mm_srli_epi16(_mm_add_epi16(tLow, _mm_srli_epi16(tLow, 8)), 8);
  tHigh = _mm_srli_epi16(_mm_add_epi16(tHigh, _mm_srli_epi16(tHigh, 8)), 8);
  __m128i scaled = _mm_packus_epi16(tLow, tHigh);
  return _mm_or_si128(_mm_andnot_si128(alphaBytes, scaled), _mm_and_si128(alphaBytes, pixels));
}

__attribute__((target("ssse3"))) void PremultiplySSSE3(uint8_t* pixels, uint8_t* alpha,
                                                       size_t count) {
  const __m128i alphaGather =
      _mm_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i* where = reinterpret_cast<__m128i*>(pixels + i * 4);
    __m128i four = _mm_loadu_si128(where);
    _mm_storeu_si128(where, PremultiplyFour(four));
    if (alpha != nullptr) {
      int gathered = _mm_cvtsi128_si32(_mm_shuffle_epi8(four, alphaGather));
      __builtin_memcpy(alpha + i, &gathered, 4);
    }
  }
  for (; i < count; ++i) {
    if (alpha != nullptr) alpha[i] = pixels[i * 4 + 3];
    PremultiplyPixel(pixels + i * 4);
  }
}

#endif

}  // namespace

void PremultiplyAlphaPortable(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) PremultiplyPixel(pixels + i * 4);
}

void PremultiplyAlphaExtractPortable(uint8_t* pixels, uint8_t* alpha, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    alpha[i] = pixels[i * 4 + 3];
    PremultiplyPixel(pixels + i * 4);
  }
}

bool PremultiplyUsesSSSE3() { return g_useSSSE3; }

void PremultiplyAlpha(uint8_t* pixels, size_t count) {
#if PELLUX_PREMULTIPLY_SSSE3
  if (g_useSSSE3) return PremultiplySSSE3(pixels, nullptr, count);
#endif
  PremultiplyAlphaPortable(pixels, count);
}

void PremultiplyAlphaExtract(uint8_t* pixels, uint8_t* alpha, size_t count) {
#if PELLUX_PREMULTIPLY_SSSE3
  if (g_useSSSE3) return PremultiplySSSE3(pixels, alpha, count);
#endif
  PremultiplyAlphaExtractPortable(pixels, alpha, count);
}
