#include "engine/support/cpu_features.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

std::atomic<bool> g_accelerationEnabled{true};

CpuFeatures QueryCpuFeatures() {
  CpuFeatures features;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
  features.ssse3 = (ecx & bit_SSSE3) != 0;
  features.sse41 = (ecx & bit_SSE4_1) != 0;
  unsigned xcr0 = 0;
  if ((ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0) {
    unsigned xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  }
  const bool osSavesYmm = (xcr0 & 0x06) == 0x06;  // XMM and YMM state
  // ... and the opmask registers and both halves of the ZMM registers.
  const bool osSavesZmm = (xcr0 & 0xE6) == 0xE6;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    features.sha = (ebx & bit_SHA) != 0;
    features.avx2 = osSavesYmm && (ebx & bit_AVX2) != 0;
    features.avx512f = osSavesZmm && (ebx & bit_AVX512F) != 0;
  }
#endif
  return features;
}

}  // namespace

const CpuFeatures& GetCpuFeatures() {
  static const CpuFeatures features = QueryCpuFeatures();
  return features;
}

void SetCryptoAcceleration(bool enabled) {
  g_accelerationEnabled.store(enabled, std::memory_order_relaxed);
}

bool IsCryptoAccelerationEnabled() { return g_accelerationEnabled.load(std::memory_order_relaxed); }
