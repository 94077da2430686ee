// ChaCha20 stream cipher, in its first published form: 20 rounds, a 64-bit
// nonce and a 64-bit block counter starting at 0 (not the RFC 8439 layout with
// a 96-bit nonce). The network channel's peer is a server outside this
// program, so the keystream must match that form byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>

// One direction of one connection, used by one thread.
struct ChaCha20State {
  // Words 0-3 the constant text, 4-11 the key, 12-13 the block counter (low
  // word first), 14-15 the nonce; all read from bytes little-endian.
  uint32_t input[16];
  uint8_t keystream[64];  // the last block made into the buffer
  uint32_t available;     // its unused bytes, which are its last ones
};

// A 32-byte key (or a 16-byte one, used twice with the other constant text)
// and an 8-byte nonce; the counter starts at 0 and nothing is buffered.
void ChaCha20KeySetup(ChaCha20State* state, const uint8_t* key, size_t keyLength,
                      const uint8_t nonce[8]);
// Moves the stream to block (high << 32 | low) and drops buffered keystream.
void ChaCha20SetCounter(ChaCha20State* state, uint32_t low, uint32_t high);
// One keystream block for the current counter, which then advances by one.
void ChaCha20Block(ChaCha20State* state, uint8_t out[64]);
// out = in xor keystream. `in` and `out` may be the same buffer. Successive
// calls continue one stream whatever their lengths.
void ChaCha20Encrypt(ChaCha20State* state, const uint8_t* in, uint8_t* out, size_t length);
void ChaCha20Decrypt(ChaCha20State* state, const uint8_t* in, uint8_t* out, size_t length);
// The keystream bytes themselves, continuing the same stream.
void ChaCha20Keystream(ChaCha20State* state, uint8_t* out, size_t length);
// out[k] = in[k] xor keystream[k].
void ChaCha20Xor(const uint8_t* in, const uint8_t* keystream, uint8_t* out, size_t length);
