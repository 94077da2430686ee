#include "engine/support/sha256.h"

#include <cstring>

#include "engine/support/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PELLUX_SHA256_SHANI 1
#endif

namespace {

alignas(16) const uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

const uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

uint32_t LoadBigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

uint32_t RotateRight(uint32_t value, int bits) { return value >> bits | value << (32 - bits); }

// Round t. The schedule is kept as a ring of its last 16 words, extended as
// the rounds need it (a precomputed 64-word array invites the compiler to
// vectorize the extension into stalling overlapping loads).
void Round(int t, uint32_t* w, uint32_t* v) {
  if (t >= 16) {
    const uint32_t w15 = w[(t - 15) & 15], w2 = w[(t - 2) & 15];
    const uint32_t s0 = RotateRight(w15, 7) ^ RotateRight(w15, 18) ^ (w15 >> 3);
    const uint32_t s1 = RotateRight(w2, 17) ^ RotateRight(w2, 19) ^ (w2 >> 10);
    w[t & 15] += s0 + w[(t - 7) & 15] + s1;
  }
  // v holds a..h rotated by t: a is v[(8 - t) & 7], so no words move.
  uint32_t& a = v[(0 - t) & 7];
  uint32_t& b = v[(1 - t) & 7];
  uint32_t& c = v[(2 - t) & 7];
  uint32_t& d = v[(3 - t) & 7];
  uint32_t& e = v[(4 - t) & 7];
  uint32_t& f = v[(5 - t) & 7];
  uint32_t& g = v[(6 - t) & 7];
  uint32_t& h = v[(7 - t) & 7];
  const uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
  const uint32_t choose = g ^ (e & (f ^ g));
  const uint32_t t1 = h + s1 + choose + kRoundConstants[t] + w[t & 15];
  const uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
  const uint32_t majority = (a & b) | (c & (a | b));
  d += t1;
  h = t1 + s0 + majority;  // the new a, one place further on
}

void TransformPortable(uint32_t state[8], const uint8_t* blocks, size_t count) {
  for (; count > 0; --count, blocks += 64) {
    uint32_t w[16], v[8];
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian32(blocks + 4 * t);
    std::memcpy(v, state, sizeof v);
#pragma GCC unroll 64
    for (int t = 0; t < 64; ++t) Round(t, w, v);
    for (int k = 0; k < 8; ++k) state[k] += v[k];
  }
}

#if PELLUX_SHA256_SHANI

// The SHA extensions work on the state as two vectors, ABEF and CDGH, and on
// the message schedule four words at a time: w[g] below holds words 4g..4g+3.
// Each group of four rounds also prepares the schedule a few groups ahead.
__attribute__((target("sha,sse4.1"))) void TransformShaNi(uint32_t state[8], const uint8_t* blocks,
                                                          size_t count) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bull, 0x0405060700010203ull);
  const __m128i* constants = reinterpret_cast<const __m128i*>(kRoundConstants);

  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; count > 0; --count, blocks += 64) {
    const __m128i abefStart = abef;
    const __m128i cdghStart = cdgh;
    // w[g & 3] holds words 4g..4g+3 of the schedule while group g runs; the
    // same slot earlier collects the sigma0 terms (msg1) of the later group.
    __m128i w[4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (g < 4) {
        const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g));
        w[g] = _mm_shuffle_epi8(data, byteSwap);
      }
      const __m128i current = w[g & 3];
      const __m128i message = _mm_add_epi32(current, _mm_load_si128(constants + g));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      if (g >= 3 && g <= 14) {
        // Group g + 1: its msg1 terms plus words 4g-3..4g (the w[t-7] terms),
        // finished by msg2.
        __m128i& next = w[(g + 1) & 3];
        const __m128i back7 = _mm_alignr_epi8(current, w[(g - 1) & 3], 4);
        next = _mm_sha256msg2_epu32(_mm_add_epi32(next, back7), current);
      }
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
      if (g >= 1 && g <= 12) {
        // Group g + 3 starts from the sigma0 terms of groups g - 1 and g; the
        // slot of group g - 1 is free now.
        w[(g + 3) & 3] = _mm_sha256msg1_epu32(w[(g + 3) & 3], current);
      }
    }
    abef = _mm_add_epi32(abef, abefStart);
    cdgh = _mm_add_epi32(cdgh, cdghStart);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#endif  // PELLUX_SHA256_SHANI

}  // namespace

void SHA256Transform(uint32_t state[8], const uint8_t* blocks, size_t count) {
#if PELLUX_SHA256_SHANI
  const CpuFeatures& cpu = GetCpuFeatures();
  if (cpu.sha && cpu.sse41 && cpu.ssse3 && IsCryptoAccelerationEnabled()) {
    TransformShaNi(state, blocks, count);
    return;
  }
#endif
  TransformPortable(state, blocks, count);
}

void SHA256Init(SHA256Context* context) {
  context->bitLength = 0;
  context->bufferLength = 0;
  std::memcpy(context->state, kInitialState, sizeof kInitialState);
}

void SHA256Update(SHA256Context* context, const uint8_t* data, size_t length) {
  if (length == 0) return;
  if (context->bufferLength > 0) {
    const size_t take = length < 64 - context->bufferLength ? length : 64 - context->bufferLength;
    std::memcpy(context->buffer + context->bufferLength, data, take);
    context->bufferLength += static_cast<uint32_t>(take);
    data += take, length -= take;
    if (context->bufferLength < 64) return;
    SHA256Transform(context->state, context->buffer, 1);
    context->bitLength += 512;
    context->bufferLength = 0;
  }
  // Whole blocks straight from the caller's data.
  const size_t blocks = length / 64;
  if (blocks > 0) {
    SHA256Transform(context->state, data, blocks);
    context->bitLength += uint64_t{512} * blocks;
    data += 64 * blocks, length -= 64 * blocks;
  }
  if (length > 0) {
    std::memcpy(context->buffer, data, length);
    context->bufferLength = static_cast<uint32_t>(length);
  }
}

void SHA256Final(SHA256Context* context, uint8_t out[32]) {
  const uint64_t bits = context->bitLength + uint64_t{8} * context->bufferLength;
  uint32_t at = context->bufferLength;
  context->buffer[at++] = 0x80;
  if (at > 56) {
    std::memset(context->buffer + at, 0, 64 - at);
    SHA256Transform(context->state, context->buffer, 1);
    at = 0;
  }
  std::memset(context->buffer + at, 0, 56 - at);
  for (int k = 0; k < 8; ++k) context->buffer[56 + k] = static_cast<uint8_t>(bits >> (56 - 8 * k));
  SHA256Transform(context->state, context->buffer, 1);
  for (int w = 0; w < 8; ++w) {
    for (int k = 0; k < 4; ++k)
      out[4 * w + k] = static_cast<uint8_t>(context->state[w] >> (24 - 8 * k));
  }
}

void SHA256Digest(const uint8_t* data, size_t length, uint8_t out[32]) {
  SHA256Context context;
  SHA256Init(&context);
  SHA256Update(&context, data, length);
  SHA256Final(&context, out);
}
