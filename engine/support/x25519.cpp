#include "engine/support/x25519.h"

#include <cstring>

// Field elements modulo p = 2^255 - 19 are five limbs of 51 bits in 64-bit
// words, value = sum of limb[i] * 2^(51 i). Products go through 128-bit
// integers; since 2^255 = 19 (mod p), the parts of a product above 2^255 fold
// back in multiplied by 19. Limbs are kept only loosely reduced (a little over
// 51 bits) between operations; FieldToBytes makes the canonical form.
//
// Nothing below branches on or indexes memory by secret data.

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t kLow51 = (uint64_t{1} << 51) - 1;

struct Field {
  uint64_t limb[5];
};

uint64_t Load64(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int k = 7; k >= 0; --k) value = value << 8 | bytes[k];
  return value;
}

// Reads 255 bits; bit 255 is dropped. Values from p to 2^255 - 1 are accepted
// and act as their remainder, as RFC 7748 asks.
Field FieldFromBytes(const uint8_t bytes[32]) {
  return Field{{Load64(bytes) & kLow51, (Load64(bytes + 6) >> 3) & kLow51,
                (Load64(bytes + 12) >> 6) & kLow51, (Load64(bytes + 19) >> 1) & kLow51,
                (Load64(bytes + 24) >> 12) & kLow51}};
}

// Carries a loosely reduced element into 51-bit limbs (the top carry folded
// back as 19 times itself).
void Carry(uint64_t* t) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) {
      t[i + 1] += t[i] >> 51;
      t[i] &= kLow51;
    }
    t[0] += 19 * (t[4] >> 51);
    t[4] &= kLow51;
  }
}

// The canonical 32 bytes: the value fully reduced below p.
void FieldToBytes(uint8_t out[32], const Field& f) {
  uint64_t t[5];
  std::memcpy(t, f.limb, sizeof t);
  Carry(t);
  // t is now below 2^255 + a small amount folded into t[0]; carrying once more
  // leaves a value v in [0, 2^255). Adding 19 and carrying: a carry out of bit
  // 255 happens exactly when v >= p.
  Carry(t);
  t[0] += 19;
  for (int i = 0; i < 4; ++i) {
    t[i + 1] += t[i] >> 51;
    t[i] &= kLow51;
  }
  t[0] += 19 * (t[4] >> 51);
  t[4] &= kLow51;
  // Now t = v + 19 (mod 2^255) with the wrap taken; adding 2^255 - 19 and
  // dropping bit 255 gives v mod p.
  t[0] += (uint64_t{1} << 51) - 19;
  for (int i = 1; i < 5; ++i) t[i] += (uint64_t{1} << 51) - 1;
  for (int i = 0; i < 4; ++i) {
    t[i + 1] += t[i] >> 51;
    t[i] &= kLow51;
  }
  t[4] &= kLow51;
  const uint64_t words[4] = {t[0] | t[1] << 51, t[1] >> 13 | t[2] << 38, t[2] >> 26 | t[3] << 25,
                             t[3] >> 39 | t[4] << 12};
  for (int w = 0; w < 4; ++w) {
    for (int k = 0; k < 8; ++k) out[8 * w + k] = static_cast<uint8_t>(words[w] >> (8 * k));
  }
}

Field Add(const Field& a, const Field& b) {
  Field r;
  for (int i = 0; i < 5; ++i) r.limb[i] = a.limb[i] + b.limb[i];
  return r;
}

// a - b + 2p keeps every limb positive for b's limbs below 2^52.
Field Subtract(const Field& a, const Field& b) {
  constexpr uint64_t kTwoP0 = 0xFFFFFFFFFFFDAull;  // 2 (2^51 - 19)
  constexpr uint64_t kTwoP = 0xFFFFFFFFFFFFEull;   // 2 (2^51 - 1)
  Field r;
  r.limb[0] = a.limb[0] + kTwoP0 - b.limb[0];
  for (int i = 1; i < 5; ++i) r.limb[i] = a.limb[i] + kTwoP - b.limb[i];
  return r;
}

// Reduces five 128-bit column sums to loosely reduced limbs.
Field ReduceWide(Wide r0, Wide r1, Wide r2, Wide r3, Wide r4) {
  r1 += r0 >> 51;
  r2 += r1 >> 51;
  r3 += r2 >> 51;
  r4 += r3 >> 51;
  const Wide t0 = (r0 & kLow51) + (r4 >> 51) * 19;
  return Field{{static_cast<uint64_t>(t0) & kLow51,
                (static_cast<uint64_t>(r1) & kLow51) + static_cast<uint64_t>(t0 >> 51),
                static_cast<uint64_t>(r2) & kLow51, static_cast<uint64_t>(r3) & kLow51,
                static_cast<uint64_t>(r4) & kLow51}};
}

Field Multiply(const Field& f, const Field& g) {
  const uint64_t* a = f.limb;
  const uint64_t* b = g.limb;
  const uint64_t b1 = 19 * b[1], b2 = 19 * b[2], b3 = 19 * b[3], b4 = 19 * b[4];
  const Wide r0 =
      Wide{a[0]} * b[0] + Wide{a[1]} * b4 + Wide{a[2]} * b3 + Wide{a[3]} * b2 + Wide{a[4]} * b1;
  const Wide r1 =
      Wide{a[0]} * b[1] + Wide{a[1]} * b[0] + Wide{a[2]} * b4 + Wide{a[3]} * b3 + Wide{a[4]} * b2;
  const Wide r2 =
      Wide{a[0]} * b[2] + Wide{a[1]} * b[1] + Wide{a[2]} * b[0] + Wide{a[3]} * b4 + Wide{a[4]} * b3;
  const Wide r3 = Wide{a[0]} * b[3] + Wide{a[1]} * b[2] + Wide{a[2]} * b[1] + Wide{a[3]} * b[0] +
                  Wide{a[4]} * b4;
  const Wide r4 = Wide{a[0]} * b[4] + Wide{a[1]} * b[3] + Wide{a[2]} * b[2] + Wide{a[3]} * b[1] +
                  Wide{a[4]} * b[0];
  return ReduceWide(r0, r1, r2, r3, r4);
}

Field Square(const Field& f) {
  const uint64_t* a = f.limb;
  const uint64_t a0x2 = 2 * a[0], a1x2 = 2 * a[1];
  const uint64_t a3x19 = 19 * a[3], a4x19 = 19 * a[4];
  const Wide r0 = Wide{a[0]} * a[0] + Wide{2 * a[1]} * a4x19 + Wide{2 * a[2]} * a3x19;
  const Wide r1 = Wide{a0x2} * a[1] + Wide{2 * a[2]} * a4x19 + Wide{a[3]} * a3x19;
  const Wide r2 = Wide{a0x2} * a[2] + Wide{a[1]} * a[1] + Wide{2 * a[3]} * a4x19;
  const Wide r3 = Wide{a0x2} * a[3] + Wide{a1x2} * a[2] + Wide{a[4]} * a4x19;
  const Wide r4 = Wide{a0x2} * a[4] + Wide{a1x2} * a[3] + Wide{a[2]} * a[2];
  return ReduceWide(r0, r1, r2, r3, r4);
}

Field SquareTimes(Field f, int times) {
  for (int k = 0; k < times; ++k) f = Square(f);
  return f;
}

// f * 121665, the (A - 2) / 4 of the curve's Montgomery form.
Field MultiplyA24(const Field& f) {
  const Wide r0 = Wide{f.limb[0]} * 121665, r1 = Wide{f.limb[1]} * 121665,
             r2 = Wide{f.limb[2]} * 121665, r3 = Wide{f.limb[3]} * 121665,
             r4 = Wide{f.limb[4]} * 121665;
  return ReduceWide(r0, r1, r2, r3, r4);
}

// f^(p - 2) = 1 / f, by the usual chain of 254 squarings and 11 products.
Field Invert(const Field& z) {
  const Field z2 = Square(z);
  const Field z9 = Multiply(SquareTimes(z2, 2), z);
  const Field z11 = Multiply(z9, z2);
  const Field z_5_0 = Multiply(Square(z11), z9);  // z^(2^5 - 1)
  const Field z_10_0 = Multiply(SquareTimes(z_5_0, 5), z_5_0);
  const Field z_20_0 = Multiply(SquareTimes(z_10_0, 10), z_10_0);
  const Field z_40_0 = Multiply(SquareTimes(z_20_0, 20), z_20_0);
  const Field z_50_0 = Multiply(SquareTimes(z_40_0, 10), z_10_0);
  const Field z_100_0 = Multiply(SquareTimes(z_50_0, 50), z_50_0);
  const Field z_200_0 = Multiply(SquareTimes(z_100_0, 100), z_100_0);
  const Field z_250_0 = Multiply(SquareTimes(z_200_0, 50), z_50_0);
  return Multiply(SquareTimes(z_250_0, 5), z11);  // z^(2^255 - 21)
}

// Swaps a and b when swap is 1, leaves them when it is 0, without a branch.
void ConditionalSwap(Field* a, Field* b, uint64_t swap) {
  const uint64_t mask = 0 - swap;
  for (int i = 0; i < 5; ++i) {
    const uint64_t x = mask & (a->limb[i] ^ b->limb[i]);
    a->limb[i] ^= x;
    b->limb[i] ^= x;
  }
}

}  // namespace

int Curve25519ScalarMult(uint8_t out[32], const uint8_t secret[32], const uint8_t point[32]) {
  uint8_t scalar[32];
  std::memcpy(scalar, secret, 32);
  scalar[0] &= 248;
  scalar[31] &= 127;
  scalar[31] |= 64;

  // The Montgomery ladder of RFC 7748, section 5.
  const Field x1 = FieldFromBytes(point);
  Field x2{{1, 0, 0, 0, 0}}, z2{{0, 0, 0, 0, 0}};
  Field x3 = x1, z3{{1, 0, 0, 0, 0}};
  uint64_t swap = 0;
  for (int t = 255; t >= 0; --t) {
    const uint64_t bit = (scalar[t >> 3] >> (t & 7)) & 1;
    swap ^= bit;
    ConditionalSwap(&x2, &x3, swap);
    ConditionalSwap(&z2, &z3, swap);
    swap = bit;

    const Field a = Add(x2, z2);
    const Field aa = Square(a);
    const Field b = Subtract(x2, z2);
    const Field bb = Square(b);
    const Field e = Subtract(aa, bb);
    const Field c = Add(x3, z3);
    const Field d = Subtract(x3, z3);
    const Field da = Multiply(d, a);
    const Field cb = Multiply(c, b);
    x3 = Square(Add(da, cb));
    z3 = Multiply(x1, Square(Subtract(da, cb)));
    x2 = Multiply(aa, bb);
    z2 = Multiply(e, Add(aa, MultiplyA24(e)));
  }
  ConditionalSwap(&x2, &x3, swap);
  ConditionalSwap(&z2, &z3, swap);

  FieldToBytes(out, Multiply(x2, Invert(z2)));
  return 0;
}
