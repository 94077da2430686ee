// SHA-1 (FIPS 180-4) and HMAC-SHA-1 (RFC 2104).
//
// The updater verifies every downloaded pack with SHA-1, fed chunk by chunk
// from the transfer thread as the bytes arrive, so a context keeps all of its
// state between calls. The block function uses the processor's SHA
// instructions when it has them.
#pragma once

#include <cstddef>
#include <cstdint>

// A running digest; plain data used by one thread at a time.
struct SHA1Context {
  uint8_t buffer[64];
  uint32_t state[5];  // after SHA1Final: the digest bytes, in place
  // Message bytes so far. 64 bits wide so that digests stay right past 4 GiB.
  uint64_t byteCount;
  uint8_t bufferOffset;
  // HMAC only.
  uint8_t keyBlock[64];
  uint8_t innerDigest[20];
};

// SHA1Init and SHA1Reset do the same: the initial state, nothing counted.
void SHA1Init(SHA1Context* context);
void SHA1Reset(SHA1Context* context);
void SHA1WriteByte(SHA1Context* context, uint8_t byte);
void SHA1Update(SHA1Context* context, const uint8_t* data, size_t length);
// Pads and returns the 20-byte digest, which lives inside the context; start
// the context again before further use.
const uint8_t* SHA1Final(SHA1Context* context);
void SHA1Digest(const uint8_t* data, size_t length, uint8_t out[20]);

// Compresses `count` consecutive 64-byte blocks into `state`.
void SHA1Transform(uint32_t state[5], const uint8_t* blocks, size_t count);

// Starts a MAC with `key`; the message follows through SHA1Update.
void HMACSHA1Init(SHA1Context* context, const uint8_t* key, size_t keyLength);
// The 20-byte MAC, inside the context.
const uint8_t* HMACSHA1Final(SHA1Context* context);
