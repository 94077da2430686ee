// What the processor offers the ciphers and digests, asked once per run.
//
// The fast paths (SHA extensions, AVX2) are picked at run time so that one
// binary runs on any x86-64 processor; elsewhere only the portable code exists.
#pragma once

struct CpuFeatures {
  bool ssse3 = false;
  bool sse41 = false;
  bool sha = false;      // the SHA-1 and SHA-256 instructions
  bool avx2 = false;     // with the operating system saving the YMM registers
  bool avx512f = false;  // with the operating system saving the ZMM registers
};

const CpuFeatures& GetCpuFeatures();

// With false, the ciphers and digests use only their portable code, whatever
// the processor offers. Tests run every vector through both paths this way.
void SetCryptoAcceleration(bool enabled);
bool IsCryptoAccelerationEnabled();
