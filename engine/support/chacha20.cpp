#include "engine/support/chacha20.h"

#include <cstring>

#include "engine/platform/log.h"
#include "engine/support/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define PELLUX_CHACHA20_SIMD 1
#endif

namespace {

uint32_t LoadLittleEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

void StoreLittleEndian32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t RotateLeft(uint32_t value, int bits) { return value << bits | value >> (32 - bits); }

void QuarterRound(uint32_t* x, int a, int b, int c, int d) {
  x[a] += x[b], x[d] = RotateLeft(x[d] ^ x[a], 16);
  x[c] += x[d], x[b] = RotateLeft(x[b] ^ x[c], 12);
  x[a] += x[b], x[d] = RotateLeft(x[d] ^ x[a], 8);
  x[c] += x[d], x[b] = RotateLeft(x[b] ^ x[c], 7);
}

void AdvanceCounter(ChaCha20State* state, uint32_t blocks) {
  const uint64_t counter = (uint64_t{state->input[13]} << 32 | state->input[12]) + blocks;
  state->input[12] = static_cast<uint32_t>(counter);
  state->input[13] = static_cast<uint32_t>(counter >> 32);
}

#if PELLUX_CHACHA20_SIMD

// The wide paths keep one vector per state word, lane k holding that word of
// the k-th consecutive block, run the rounds on all lanes at once and
// transpose back to block order when adding the keystream to the data.

// Lanes of the counter words for `lanes` consecutive blocks, with the carry
// from the low word into the high word.
void CounterLanes(const ChaCha20State* state, int lanes, uint32_t* low, uint32_t* high) {
  const uint64_t counter = uint64_t{state->input[13]} << 32 | state->input[12];
  for (int k = 0; k < lanes; ++k) {
    low[k] = static_cast<uint32_t>(counter + k);
    high[k] = static_cast<uint32_t>((counter + k) >> 32);
  }
}

template <int kBits>
__m128i Rotate128(__m128i v) {
  return _mm_or_si128(_mm_slli_epi32(v, kBits), _mm_srli_epi32(v, 32 - kBits));
}

void QuarterRound128(__m128i* x, int a, int b, int c, int d) {
  x[a] = _mm_add_epi32(x[a], x[b]), x[d] = Rotate128<16>(_mm_xor_si128(x[d], x[a]));
  x[c] = _mm_add_epi32(x[c], x[d]), x[b] = Rotate128<12>(_mm_xor_si128(x[b], x[c]));
  x[a] = _mm_add_epi32(x[a], x[b]), x[d] = Rotate128<8>(_mm_xor_si128(x[d], x[a]));
  x[c] = _mm_add_epi32(x[c], x[d]), x[b] = Rotate128<7>(_mm_xor_si128(x[b], x[c]));
}

// Four blocks (256 bytes) with SSE2, which every x86-64 processor has.
void XorFourBlocks(ChaCha20State* state, const uint8_t* in, uint8_t* out) {
  alignas(16) uint32_t low[4], high[4];
  CounterLanes(state, 4, low, high);
  __m128i start[16], x[16];
  for (int w = 0; w < 16; ++w) start[w] = _mm_set1_epi32(static_cast<int>(state->input[w]));
  start[12] = _mm_load_si128(reinterpret_cast<const __m128i*>(low));
  start[13] = _mm_load_si128(reinterpret_cast<const __m128i*>(high));
  for (int w = 0; w < 16; ++w) x[w] = start[w];
  for (int round = 0; round < 10; ++round) {
    QuarterRound128(x, 0, 4, 8, 12), QuarterRound128(x, 1, 5, 9, 13);
    QuarterRound128(x, 2, 6, 10, 14), QuarterRound128(x, 3, 7, 11, 15);
    QuarterRound128(x, 0, 5, 10, 15), QuarterRound128(x, 1, 6, 11, 12);
    QuarterRound128(x, 2, 7, 8, 13), QuarterRound128(x, 3, 4, 9, 14);
  }
  for (int w = 0; w < 16; ++w) x[w] = _mm_add_epi32(x[w], start[w]);
  // Words w..w+3 of the four blocks, transposed so each vector is one block's.
  for (int w = 0; w < 16; w += 4) {
    const __m128i t0 = _mm_unpacklo_epi32(x[w], x[w + 1]);
    const __m128i t1 = _mm_unpacklo_epi32(x[w + 2], x[w + 3]);
    const __m128i t2 = _mm_unpackhi_epi32(x[w], x[w + 1]);
    const __m128i t3 = _mm_unpackhi_epi32(x[w + 2], x[w + 3]);
    const __m128i blocks[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                               _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
    for (int b = 0; b < 4; ++b) {
      const size_t at = 64 * b + 4 * w;
      const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_xor_si128(data, blocks[b]));
    }
  }
  AdvanceCounter(state, 4);
}

#define PELLUX_AVX2 __attribute__((target("avx2")))

template <int kBits>
PELLUX_AVX2 __m256i Rotate256(__m256i v) {
  if constexpr (kBits == 16) {
    const __m256i bytes = _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13,
                                          12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2);
    return _mm256_shuffle_epi8(v, bytes);
  } else if constexpr (kBits == 8) {
    const __m256i bytes = _mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3, 14,
                                          13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3);
    return _mm256_shuffle_epi8(v, bytes);
  } else {
    return _mm256_or_si256(_mm256_slli_epi32(v, kBits), _mm256_srli_epi32(v, 32 - kBits));
  }
}

PELLUX_AVX2 void QuarterRound256(__m256i* x, int a, int b, int c, int d) {
  x[a] = _mm256_add_epi32(x[a], x[b]), x[d] = Rotate256<16>(_mm256_xor_si256(x[d], x[a]));
  x[c] = _mm256_add_epi32(x[c], x[d]), x[b] = Rotate256<12>(_mm256_xor_si256(x[b], x[c]));
  x[a] = _mm256_add_epi32(x[a], x[b]), x[d] = Rotate256<8>(_mm256_xor_si256(x[d], x[a]));
  x[c] = _mm256_add_epi32(x[c], x[d]), x[b] = Rotate256<7>(_mm256_xor_si256(x[b], x[c]));
}

// Eight blocks (512 bytes) with AVX2.
PELLUX_AVX2 void XorEightBlocks(ChaCha20State* state, const uint8_t* in, uint8_t* out) {
  alignas(32) uint32_t low[8], high[8];
  CounterLanes(state, 8, low, high);
  __m256i start[16], x[16];
  for (int w = 0; w < 16; ++w) start[w] = _mm256_set1_epi32(static_cast<int>(state->input[w]));
  start[12] = _mm256_load_si256(reinterpret_cast<const __m256i*>(low));
  start[13] = _mm256_load_si256(reinterpret_cast<const __m256i*>(high));
  for (int w = 0; w < 16; ++w) x[w] = start[w];
  for (int round = 0; round < 10; ++round) {
    QuarterRound256(x, 0, 4, 8, 12), QuarterRound256(x, 1, 5, 9, 13);
    QuarterRound256(x, 2, 6, 10, 14), QuarterRound256(x, 3, 7, 11, 15);
    QuarterRound256(x, 0, 5, 10, 15), QuarterRound256(x, 1, 6, 11, 12);
    QuarterRound256(x, 2, 7, 8, 13), QuarterRound256(x, 3, 4, 9, 14);
  }
  for (int w = 0; w < 16; ++w) x[w] = _mm256_add_epi32(x[w], start[w]);
  // The 4x4 transposes work within each 128-bit half: afterwards t[w + b]
  // holds words w..w+3 of block b in its low half and of block b + 4 in its
  // high half.
  __m256i t[16];
  for (int w = 0; w < 16; w += 4) {
    const __m256i t0 = _mm256_unpacklo_epi32(x[w], x[w + 1]);
    const __m256i t1 = _mm256_unpacklo_epi32(x[w + 2], x[w + 3]);
    const __m256i t2 = _mm256_unpackhi_epi32(x[w], x[w + 1]);
    const __m256i t3 = _mm256_unpackhi_epi32(x[w + 2], x[w + 3]);
    t[w + 0] = _mm256_unpacklo_epi64(t0, t1);
    t[w + 1] = _mm256_unpackhi_epi64(t0, t1);
    t[w + 2] = _mm256_unpacklo_epi64(t2, t3);
    t[w + 3] = _mm256_unpackhi_epi64(t2, t3);
  }
  // Joining the halves of word groups w and w + 4 gives 32 bytes of one block.
  for (int b = 0; b < 4; ++b) {
    for (int w = 0; w < 16; w += 8) {
      const __m256i first = _mm256_permute2x128_si256(t[w + b], t[w + 4 + b], 0x20);
      const __m256i second = _mm256_permute2x128_si256(t[w + b], t[w + 4 + b], 0x31);
      const size_t at = 64 * b + 4 * w;
      const size_t atSecond = at + 64 * 4;
      const __m256i data = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
      const __m256i dataSecond =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + atSecond));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), _mm256_xor_si256(data, first));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + atSecond),
                          _mm256_xor_si256(dataSecond, second));
    }
  }
  AdvanceCounter(state, 8);
}

// GCC 12's AVX-512 header passes an undefined vector as the unused source of
// its masked builtins and then warns about it wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#define PELLUX_AVX512 __attribute__((target("avx512f")))

template <int kBits>
PELLUX_AVX512 __m512i Rotate512(__m512i v) {
  return _mm512_rol_epi32(v, kBits);
}

PELLUX_AVX512 void QuarterRound512(__m512i* x, int a, int b, int c, int d) {
  x[a] = _mm512_add_epi32(x[a], x[b]), x[d] = Rotate512<16>(_mm512_xor_si512(x[d], x[a]));
  x[c] = _mm512_add_epi32(x[c], x[d]), x[b] = Rotate512<12>(_mm512_xor_si512(x[b], x[c]));
  x[a] = _mm512_add_epi32(x[a], x[b]), x[d] = Rotate512<8>(_mm512_xor_si512(x[d], x[a]));
  x[c] = _mm512_add_epi32(x[c], x[d]), x[b] = Rotate512<7>(_mm512_xor_si512(x[b], x[c]));
}

// Sixteen blocks (1024 bytes) with AVX-512, whose rotations are one
// instruction each.
PELLUX_AVX512 void XorSixteenBlocks(ChaCha20State* state, const uint8_t* in, uint8_t* out) {
  alignas(64) uint32_t low[16], high[16];
  CounterLanes(state, 16, low, high);
  __m512i start[16], x[16];
  for (int w = 0; w < 16; ++w) start[w] = _mm512_set1_epi32(static_cast<int>(state->input[w]));
  start[12] = _mm512_load_si512(low);
  start[13] = _mm512_load_si512(high);
  for (int w = 0; w < 16; ++w) x[w] = start[w];
  for (int round = 0; round < 10; ++round) {
    QuarterRound512(x, 0, 4, 8, 12), QuarterRound512(x, 1, 5, 9, 13);
    QuarterRound512(x, 2, 6, 10, 14), QuarterRound512(x, 3, 7, 11, 15);
    QuarterRound512(x, 0, 5, 10, 15), QuarterRound512(x, 1, 6, 11, 12);
    QuarterRound512(x, 2, 7, 8, 13), QuarterRound512(x, 3, 4, 9, 14);
  }
  for (int w = 0; w < 16; ++w) x[w] = _mm512_add_epi32(x[w], start[w]);
  // 4x4 transposes within each 128-bit lane L: t[w + b] then holds words
  // w..w+3 of block 4L + b in lane L.
  __m512i t[16];
  for (int w = 0; w < 16; w += 4) {
    const __m512i t0 = _mm512_unpacklo_epi32(x[w], x[w + 1]);
    const __m512i t1 = _mm512_unpacklo_epi32(x[w + 2], x[w + 3]);
    const __m512i t2 = _mm512_unpackhi_epi32(x[w], x[w + 1]);
    const __m512i t3 = _mm512_unpackhi_epi32(x[w + 2], x[w + 3]);
    t[w + 0] = _mm512_unpacklo_epi64(t0, t1);
    t[w + 1] = _mm512_unpackhi_epi64(t0, t1);
    t[w + 2] = _mm512_unpacklo_epi64(t2, t3);
    t[w + 3] = _mm512_unpackhi_epi64(t2, t3);
  }
  // Then a 4x4 transpose of the lanes of t[b], t[4 + b], t[8 + b], t[12 + b]
  // gives blocks b, 4 + b, 8 + b and 12 + b whole.
  for (int b = 0; b < 4; ++b) {
    const __m512i u0 = _mm512_shuffle_i32x4(t[b], t[4 + b], 0x44);
    const __m512i u1 = _mm512_shuffle_i32x4(t[b], t[4 + b], 0xEE);
    const __m512i u2 = _mm512_shuffle_i32x4(t[8 + b], t[12 + b], 0x44);
    const __m512i u3 = _mm512_shuffle_i32x4(t[8 + b], t[12 + b], 0xEE);
    const __m512i blocks[4] = {
        _mm512_shuffle_i32x4(u0, u2, 0x88), _mm512_shuffle_i32x4(u0, u2, 0xDD),
        _mm512_shuffle_i32x4(u1, u3, 0x88), _mm512_shuffle_i32x4(u1, u3, 0xDD)};
    for (int lane = 0; lane < 4; ++lane) {
      const size_t at = 64 * (4 * lane + b);
      const __m512i data = _mm512_loadu_si512(in + at);
      _mm512_storeu_si512(out + at, _mm512_xor_si512(data, blocks[lane]));
    }
  }
  AdvanceCounter(state, 16);
}
#pragma GCC diagnostic pop

#endif  // PELLUX_CHACHA20_SIMD

}  // namespace

void ChaCha20KeySetup(ChaCha20State* state, const uint8_t* key, size_t keyLength,
                      const uint8_t nonce[8]) {
  PCHECK(keyLength == 32 || keyLength == 16);
  const char* constant = keyLength == 32 ? "expand 32-byte k" : "expand 16-byte k";
  const uint8_t* secondHalf = keyLength == 32 ? key + 16 : key;
  for (int w = 0; w < 4; ++w) {
    state->input[w] = LoadLittleEndian32(reinterpret_cast<const uint8_t*>(constant) + 4 * w);
    state->input[4 + w] = LoadLittleEndian32(key + 4 * w);
    state->input[8 + w] = LoadLittleEndian32(secondHalf + 4 * w);
  }
  state->input[12] = 0;
  state->input[13] = 0;
  state->input[14] = LoadLittleEndian32(nonce);
  state->input[15] = LoadLittleEndian32(nonce + 4);
  std::memset(state->keystream, 0, sizeof state->keystream);
  state->available = 0;
}

void ChaCha20SetCounter(ChaCha20State* state, uint32_t low, uint32_t high) {
  state->input[12] = low;
  state->input[13] = high;
  state->available = 0;
}

void ChaCha20Block(ChaCha20State* state, uint8_t out[64]) {
  uint32_t x[16];
  std::memcpy(x, state->input, sizeof x);
  for (int round = 0; round < 10; ++round) {
    QuarterRound(x, 0, 4, 8, 12), QuarterRound(x, 1, 5, 9, 13);
    QuarterRound(x, 2, 6, 10, 14), QuarterRound(x, 3, 7, 11, 15);
    QuarterRound(x, 0, 5, 10, 15), QuarterRound(x, 1, 6, 11, 12);
    QuarterRound(x, 2, 7, 8, 13), QuarterRound(x, 3, 4, 9, 14);
  }
  for (int w = 0; w < 16; ++w) StoreLittleEndian32(out + 4 * w, x[w] + state->input[w]);
  AdvanceCounter(state, 1);
}

void ChaCha20Xor(const uint8_t* in, const uint8_t* keystream, uint8_t* out, size_t length) {
  for (size_t k = 0; k < length; ++k) out[k] = in[k] ^ keystream[k];
}

void ChaCha20Encrypt(ChaCha20State* state, const uint8_t* in, uint8_t* out, size_t length) {
  // Keystream left over from the previous call comes first.
  if (state->available > 0 && length > 0) {
    const size_t take = length < state->available ? length : state->available;
    ChaCha20Xor(in, state->keystream + 64 - state->available, out, take);
    state->available -= static_cast<uint32_t>(take);
    in += take, out += take, length -= take;
  }
#if PELLUX_CHACHA20_SIMD
  // Whole blocks need no buffer: the wide paths add their keystream directly.
  if (IsCryptoAccelerationEnabled()) {
    if (GetCpuFeatures().avx512f) {
      for (; length >= 1024; in += 1024, out += 1024, length -= 1024) {
        XorSixteenBlocks(state, in, out);
      }
    }
    if (GetCpuFeatures().avx2) {
      for (; length >= 512; in += 512, out += 512, length -= 512) XorEightBlocks(state, in, out);
    }
    for (; length >= 256; in += 256, out += 256, length -= 256) XorFourBlocks(state, in, out);
  }
#endif
  uint8_t block[64];
  for (; length >= 64; in += 64, out += 64, length -= 64) {
    ChaCha20Block(state, block);
    ChaCha20Xor(in, block, out, 64);
  }
  if (length > 0) {
    ChaCha20Block(state, state->keystream);
    ChaCha20Xor(in, state->keystream, out, length);
    state->available = static_cast<uint32_t>(64 - length);
  }
}

void ChaCha20Decrypt(ChaCha20State* state, const uint8_t* in, uint8_t* out, size_t length) {
  ChaCha20Encrypt(state, in, out, length);
}

void ChaCha20Keystream(ChaCha20State* state, uint8_t* out, size_t length) {
  if (length == 0) return;
  std::memset(out, 0, length);
  ChaCha20Encrypt(state, out, out, length);
}
