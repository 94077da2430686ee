// SHA-256 (FIPS 180-4).
//
// Derives the network channel's cipher keys from the key exchange. The block
// function uses the processor's SHA instructions when it has them.
#pragma once

#include <cstddef>
#include <cstdint>

// A running digest; plain data used by one thread at a time.
struct SHA256Context {
  uint64_t bitLength;  // of the blocks already compressed
  uint8_t buffer[64];
  uint32_t bufferLength;
  uint32_t state[8];
};

void SHA256Init(SHA256Context* context);
void SHA256Update(SHA256Context* context, const uint8_t* data, size_t length);
// Pads, compresses the last block(s) and writes the digest; start the context
// again before further use.
void SHA256Final(SHA256Context* context, uint8_t out[32]);
void SHA256Digest(const uint8_t* data, size_t length, uint8_t out[32]);

// Compresses `count` consecutive 64-byte blocks into `state`.
void SHA256Transform(uint32_t state[8], const uint8_t* blocks, size_t count);
