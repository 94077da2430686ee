#include "engine/support/sha1.h"

#include <cstring>

#include "engine/support/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PELLUX_SHA1_SHANI 1
#endif

namespace {

const uint32_t kInitialState[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};

uint32_t LoadBigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

uint32_t RotateLeft(uint32_t value, int bits) { return value << bits | value >> (32 - bits); }

// Round t; rounds come in four runs of 20, each with its own function and
// constant. The schedule is kept as a ring of its last 16 words, extended as
// the rounds need it (a precomputed 80-word array invites the compiler to
// vectorize the extension into stalling overlapping loads).
template <int kRun>
void Round(int t, uint32_t* w, uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e) {
  if (t >= 16) {
    w[t & 15] = RotateLeft(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
  }
  uint32_t f, k;
  if constexpr (kRun == 0) {
    f = d ^ (b & (c ^ d)), k = 0x5a827999;
  } else if constexpr (kRun == 1) {
    f = b ^ c ^ d, k = 0x6ed9eba1;
  } else if constexpr (kRun == 2) {
    f = (b & c) | (d & (b | c)), k = 0x8f1bbcdc;
  } else {
    f = b ^ c ^ d, k = 0xca62c1d6;
  }
  const uint32_t next = RotateLeft(a, 5) + f + e + k + w[t & 15];
  e = d, d = c, c = RotateLeft(b, 30), b = a, a = next;
}

void TransformPortable(uint32_t state[5], const uint8_t* blocks, size_t count) {
  for (; count > 0; --count, blocks += 64) {
    uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian32(blocks + 4 * t);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#pragma GCC unroll 20
    for (int t = 0; t < 20; ++t) Round<0>(t, w, a, b, c, d, e);
#pragma GCC unroll 20
    for (int t = 20; t < 40; ++t) Round<1>(t, w, a, b, c, d, e);
#pragma GCC unroll 20
    for (int t = 40; t < 60; ++t) Round<2>(t, w, a, b, c, d, e);
#pragma GCC unroll 20
    for (int t = 60; t < 80; ++t) Round<3>(t, w, a, b, c, d, e);
    state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
  }
}

#if PELLUX_SHA1_SHANI

#define PELLUX_SHANI __attribute__((target("sha,sse4.1")))

// The SHA extensions keep A..D in one vector and E in the top lane of
// another, and take the schedule four words at a time: w[g & 3] holds words
// 4g..4g+3 while group g (rounds 4g..4g+3) runs, and earlier collects the
// terms of that group from msg1 and xor.
struct ShaNiState {
  __m128i abcd;
  __m128i e;
  __m128i abcdBefore;  // A..D before the previous group: gives its E
  __m128i w[4];
};

// Groups first..first+4, which share one round function (its number must be
// a constant of the instruction).
template <int kFunction>
PELLUX_SHANI void RunGroups(ShaNiState* s, int first, const uint8_t* block) {
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607ull, 0x08090a0b0c0d0e0full);
#pragma GCC unroll 5
  for (int g = first; g < first + 5; ++g) {
    if (g < 4) {
      const __m128i data = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * g));
      s->w[g] = _mm_shuffle_epi8(data, byteSwap);
    }
    const __m128i current = s->w[g & 3];
    s->e = g == 0 ? _mm_add_epi32(s->e, current) : _mm_sha1nexte_epu32(s->abcdBefore, current);
    s->abcdBefore = s->abcd;
    if (g >= 3 && g <= 18) s->w[(g + 1) & 3] = _mm_sha1msg2_epu32(s->w[(g + 1) & 3], current);
    s->abcd = _mm_sha1rnds4_epu32(s->abcd, s->e, kFunction);
    if (g >= 1 && g <= 16) s->w[(g + 3) & 3] = _mm_sha1msg1_epu32(s->w[(g + 3) & 3], current);
    if (g >= 2 && g <= 17) s->w[(g + 2) & 3] = _mm_xor_si128(s->w[(g + 2) & 3], current);
  }
}

PELLUX_SHANI void TransformShaNi(uint32_t state[5], const uint8_t* blocks, size_t count) {
  ShaNiState s;
  s.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  s.e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count > 0; --count, blocks += 64) {
    const __m128i abcdStart = s.abcd;
    const __m128i eStart = s.e;
    RunGroups<0>(&s, 0, blocks);
    RunGroups<1>(&s, 5, blocks);
    RunGroups<2>(&s, 10, blocks);
    RunGroups<3>(&s, 15, blocks);
    s.e = _mm_sha1nexte_epu32(s.abcdBefore, eStart);
    s.abcd = _mm_add_epi32(s.abcd, abcdStart);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(s.abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(s.e, 3));
}

#endif  // PELLUX_SHA1_SHANI

}  // namespace

void SHA1Transform(uint32_t state[5], const uint8_t* blocks, size_t count) {
#if PELLUX_SHA1_SHANI
  const CpuFeatures& cpu = GetCpuFeatures();
  if (cpu.sha && cpu.sse41 && cpu.ssse3 && IsCryptoAccelerationEnabled()) {
    TransformShaNi(state, blocks, count);
    return;
  }
#endif
  TransformPortable(state, blocks, count);
}

void SHA1Init(SHA1Context* context) {
  std::memcpy(context->state, kInitialState, sizeof kInitialState);
  context->byteCount = 0;
  context->bufferOffset = 0;
}

void SHA1Reset(SHA1Context* context) { SHA1Init(context); }

void SHA1WriteByte(SHA1Context* context, uint8_t byte) {
  context->buffer[context->bufferOffset++] = byte;
  ++context->byteCount;
  if (context->bufferOffset == 64) {
    SHA1Transform(context->state, context->buffer, 1);
    context->bufferOffset = 0;
  }
}

void SHA1Update(SHA1Context* context, const uint8_t* data, size_t length) {
  if (length == 0) return;
  context->byteCount += length;
  if (context->bufferOffset > 0) {
    const size_t room = 64u - context->bufferOffset;
    const size_t take = length < room ? length : room;
    std::memcpy(context->buffer + context->bufferOffset, data, take);
    context->bufferOffset = static_cast<uint8_t>(context->bufferOffset + take);
    data += take, length -= take;
    if (context->bufferOffset < 64) return;
    SHA1Transform(context->state, context->buffer, 1);
    context->bufferOffset = 0;
  }
  // Whole blocks straight from the caller's data.
  const size_t blocks = length / 64;
  if (blocks > 0) {
    SHA1Transform(context->state, data, blocks);
    data += 64 * blocks, length -= 64 * blocks;
  }
  if (length > 0) {
    std::memcpy(context->buffer, data, length);
    context->bufferOffset = static_cast<uint8_t>(length);
  }
}

const uint8_t* SHA1Final(SHA1Context* context) {
  const uint64_t bits = context->byteCount * 8;
  uint32_t at = context->bufferOffset;
  context->buffer[at++] = 0x80;
  if (at > 56) {
    std::memset(context->buffer + at, 0, 64 - at);
    SHA1Transform(context->state, context->buffer, 1);
    at = 0;
  }
  std::memset(context->buffer + at, 0, 56 - at);
  for (int k = 0; k < 8; ++k) context->buffer[56 + k] = static_cast<uint8_t>(bits >> (56 - 8 * k));
  SHA1Transform(context->state, context->buffer, 1);
  // The digest takes the place of the state words, big-endian.
  uint8_t digest[20];
  for (int w = 0; w < 5; ++w) {
    for (int k = 0; k < 4; ++k)
      digest[4 * w + k] = static_cast<uint8_t>(context->state[w] >> (24 - 8 * k));
  }
  std::memcpy(context->state, digest, sizeof digest);
  return reinterpret_cast<const uint8_t*>(context->state);
}

void SHA1Digest(const uint8_t* data, size_t length, uint8_t out[20]) {
  SHA1Context context;
  SHA1Init(&context);
  SHA1Update(&context, data, length);
  std::memcpy(out, SHA1Final(&context), 20);
}

void HMACSHA1Init(SHA1Context* context, const uint8_t* key, size_t keyLength) {
  std::memset(context->keyBlock, 0, sizeof context->keyBlock);
  if (keyLength > 64) {
    SHA1Digest(key, keyLength, context->keyBlock);
  } else if (keyLength > 0) {
    std::memcpy(context->keyBlock, key, keyLength);
  }
  uint8_t inner[64];
  for (int k = 0; k < 64; ++k) inner[k] = context->keyBlock[k] ^ 0x36;
  SHA1Init(context);
  SHA1Update(context, inner, sizeof inner);
}

const uint8_t* HMACSHA1Final(SHA1Context* context) {
  std::memcpy(context->innerDigest, SHA1Final(context), 20);
  uint8_t outer[64];
  for (int k = 0; k < 64; ++k) outer[k] = context->keyBlock[k] ^ 0x5c;
  SHA1Init(context);
  SHA1Update(context, outer, sizeof outer);
  SHA1Update(context, context->innerDigest, 20);
  return SHA1Final(context);
}
