// X25519 key agreement (RFC 7748, section 5).
//
// The network channel agrees on its session keys with servers outside this
// program, so the result is bit-exact with the RFC.
#pragma once

#include <cstdint>

// out = X25519(secret, point): the public key for the base point 9, the shared
// secret for the peer's public key. All values are little-endian
// u-coordinates. The secret is clamped as the RFC decodes scalars, bit 255 of
// the point is ignored and the result is fully reduced. Always returns 0: an
// all-zero result (a point of small order) is not refused here; the caller
// decides what to do with it. Runs in constant time with respect to both
// inputs.
int Curve25519ScalarMult(uint8_t out[32], const uint8_t secret[32], const uint8_t point[32]);
