// Our ciphers and digests beside OpenSSL's EVP interface, and our X25519
// beside libsodium, on the same inputs in the same run, in interleaved
// repetitions. After the table a summary gives each pair's throughput ratio
// from the medians (ours / theirs; 1.0 is parity).
//
//   bench_crypto [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "engine/support/chacha20.h"
#include "engine/support/cpu_features.h"
#include "engine/support/sha1.h"
#include "engine/support/sha256.h"
#include "engine/support/x25519.h"

namespace {

// Both sides of a cipher or digest pair handle this many bytes per iteration, so PrintRatios can
// divide times and still get a throughput ratio.
constexpr size_t kMessageSize = 64 * 1024;

// Built on the first call and kept until the program ends, so later calls return the same bytes
// without generating them again. The fixed seed gives the same input in another run too, since the
// standard defines the engine's output.
const std::vector<uint8_t>& Message() {
  static const std::vector<uint8_t> message = [] {
    std::mt19937 rng(2024);
    std::vector<uint8_t> bytes(kMessageSize);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(rng());
    return bytes;
  }();
  return message;
}

// Both ChaCha20 benchmarks take this key and the nonce below; a different value on one side would
// set them to computing different streams.
const uint8_t kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const uint8_t kNonce[8] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7};

// ---- ChaCha20 --------------------------------------------------------------

void ChaCha20Ours(benchmark::State& state) {
  std::vector<uint8_t> out(kMessageSize);
  ChaCha20State cipher;
  // Key setup stays outside the loop, as in ChaCha20OpenSSL, so the time is that of encryption
  // alone.
  ChaCha20KeySetup(&cipher, kKey, 32, kNonce);
  for (auto _ : state) {
    ChaCha20Encrypt(&cipher, Message().data(), out.data(), kMessageSize);
    // Nothing reads the output, so this keeps the compiler from treating the work as unused.
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kMessageSize);
}

void ChaCha20OpenSSL(benchmark::State& state) {
  std::vector<uint8_t> out(kMessageSize);
  // OpenSSL's IV is a 32-bit counter and a 96-bit nonce; with the counter's
  // high word in its first nonce word it is the same stream.
  uint8_t iv[16] = {};
  // The nonce fills bytes 8 to 15: kNonce[0], 0xa0, lands in iv[8]. Bytes 0 to 7 stay zero, which
  // starts the block counter at 0 with its high word 0.
  for (int k = 0; k < 8; ++k) iv[8 + k] = kNonce[k];
  EVP_CIPHER* chacha = EVP_CIPHER_fetch(nullptr, "ChaCha20", nullptr);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex2(context, chacha, kKey, iv, nullptr);
  // Updates continue one stream: 64 KB is 1024 blocks of 64 bytes, so the second iteration starts
  // at block 1024.
  for (auto _ : state) {
    int written = 0;
    EVP_EncryptUpdate(context, out.data(), &written, Message().data(), kMessageSize);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(context);
  EVP_CIPHER_free(chacha);
  state.SetBytesProcessed(int64_t(state.iterations()) * kMessageSize);
}

// ---- SHA-256 and SHA-1 -----------------------------------------------------

void Sha256Ours(benchmark::State& state) {
  // The argument picks the implementation: 1 allows the accelerated code, 0 asks for the portable
  // one. The switch outlives this function.
  SetCryptoAcceleration(state.range(0) != 0);
  uint8_t digest[32];
  for (auto _ : state) {
    SHA256Digest(Message().data(), kMessageSize, digest);
    benchmark::DoNotOptimize(digest);
  }
  // Interleaved repetitions can run another benchmark next, so acceleration goes back on instead
  // of staying as this case set it.
  SetCryptoAcceleration(true);
  state.SetBytesProcessed(int64_t(state.iterations()) * kMessageSize);
}

void Sha1Ours(benchmark::State& state) {
  SetCryptoAcceleration(state.range(0) != 0);
  uint8_t digest[20];
  for (auto _ : state) {
    SHA1Digest(Message().data(), kMessageSize, digest);
    benchmark::DoNotOptimize(digest);
  }
  SetCryptoAcceleration(true);
  state.SetBytesProcessed(int64_t(state.iterations()) * kMessageSize);
}

// The body of both OpenSSL digest benchmarks; `name` is the algorithm name that OpenSSL looks up.
// The lookup and the context's allocation happen once, outside the timing.
void DigestOpenSSL(benchmark::State& state, const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  for (auto _ : state) {
    unsigned int size = 0;
    // The final call below ends a digest, so the context has to be initialized again before it can
    // take the next message.
    EVP_DigestInit_ex2(context, md, nullptr);
    EVP_DigestUpdate(context, Message().data(), kMessageSize);
    EVP_DigestFinal_ex(context, digest, &size);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(context);
  EVP_MD_free(md);
  state.SetBytesProcessed(int64_t(state.iterations()) * kMessageSize);
}

void Sha256OpenSSL(benchmark::State& state) { DigestOpenSSL(state, "SHA256"); }
void Sha1OpenSSL(benchmark::State& state) { DigestOpenSSL(state, "SHA1"); }

// ---- X25519 ----------------------------------------------------------------

const uint8_t kPeerPublic[32] = {0xde, 0x9e, 0xdb, 0x7d, 0x7b, 0x7d, 0xc1, 0xb4, 0xd3, 0x5b, 0x61,
                                 0xc2, 0xec, 0xe4, 0x35, 0x37, 0x3f, 0x83, 0x43, 0xc8, 0x5b, 0x78,
                                 0x67, 0x4d, 0xad, 0xfc, 0x7e, 0x14, 0x6f, 0x88, 0x2b, 0x4f};

// Starts from the same scalar and peer key as X25519Sodium and changes the scalar by the same
// rule, so equal results lead both through the same sequence of scalars.
void X25519Ours(benchmark::State& state) {
  uint8_t secret[32], shared[32];
  // Gives 1, 8, 15 and so on up to 218 for k = 31, so no value is cut off by the cast.
  for (int k = 0; k < 32; ++k) secret[k] = static_cast<uint8_t>(k * 7 + 1);
  for (auto _ : state) {
    Curve25519ScalarMult(shared, secret, kPeerPublic);
    benchmark::DoNotOptimize(shared);
    secret[0] ^= shared[1];  // a new scalar each time, as a real exchange has
  }
}

void X25519Sodium(benchmark::State& state) {
  uint8_t secret[32], shared[32];
  for (int k = 0; k < 32; ++k) secret[k] = static_cast<uint8_t>(k * 7 + 1);
  for (auto _ : state) {
    // libsodium returns nonzero when the shared secret comes out as all zeros; the benchmark is
    // then reported as an error and left out of the medians.
    if (crypto_scalarmult(shared, secret, kPeerPublic) != 0) state.SkipWithError("refused");
    benchmark::DoNotOptimize(shared);
    secret[0] ^= shared[1];
  }
}

BENCHMARK(ChaCha20Ours);
BENCHMARK(ChaCha20OpenSSL);
// The argument's name and value become part of the reported name, as in
// "Sha256Ours/accelerated:1". PrintRatios looks results up by that exact text, so a rename here
// must be made there too.
BENCHMARK(Sha256Ours)->ArgName("accelerated")->Arg(1)->Arg(0);
BENCHMARK(Sha256OpenSSL);
BENCHMARK(Sha1Ours)->ArgName("accelerated")->Arg(1)->Arg(0);
BENCHMARK(Sha1OpenSSL);
BENCHMARK(X25519Ours);
BENCHMARK(X25519Sodium);

// Throughput ratios, ours / reference (1.00 is parity), from the medians.
void PrintRatios(const bench::MedianReporter& reporter) {
  // A goal of 0 means that the ratio is shown without a verdict, as for the portable digests.
  const struct {
    const char* what;
    const char* ours;
    const char* theirs;
    double goal;
  } kPairs[] = {
      {"ChaCha20, 64 KB, ours / OpenSSL", "ChaCha20Ours", "ChaCha20OpenSSL", 0.5},
      {"SHA-256, 64 KB, ours / OpenSSL", "Sha256Ours/accelerated:1", "Sha256OpenSSL", 0.7},
      {"SHA-256, 64 KB, portable, ours / OpenSSL", "Sha256Ours/accelerated:0", "Sha256OpenSSL", 0},
      {"SHA-1, 64 KB, ours / OpenSSL", "Sha1Ours/accelerated:1", "Sha1OpenSSL", 0.7},
      {"SHA-1, 64 KB, portable, ours / OpenSSL", "Sha1Ours/accelerated:0", "Sha1OpenSSL", 0},
      {"X25519, ours / libsodium", "X25519Ours", "X25519Sodium", 0.5},
  };
  std::printf("\nThroughput ratio, ours / reference, medians of %zu interleaved repetitions:\n",
              reporter.Repetitions("ChaCha20Ours"));
  for (const auto& pair : kPairs) {
    const double ours = reporter.MedianTime(pair.ours), theirs = reporter.MedianTime(pair.theirs);
    // A benchmark left out by the filter has a median of 0; its pair is skipped, which also keeps
    // the division below from a zero divisor.
    if (ours <= 0 || theirs <= 0) continue;
    // Throughput is the inverse of time, so theirs goes on top: 50 us for ours against 40 us gives
    // 0.80, which meets a goal of 0.7.
    bench::PrintSummary(pair.what, "%.2f", theirs / ours,
                        pair.goal > 0 ? bench::Goal::kAtLeast : bench::Goal::kNone, pair.goal);
  }
  const CpuFeatures& cpu = GetCpuFeatures();
  std::printf("Processor: SHA extensions %s, AVX2 %s, AVX-512 %s\n", cpu.sha ? "yes" : "no",
              cpu.avx2 ? "yes" : "no", cpu.avx512f ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the first libsodium call. It returns 1 when the library is already
  // initialized, so only a negative result is a failure.
  if (sodium_init() < 0) return 1;
  bench::MedianReporter reporter;
  if (!bench::RunInterleaved(argc, argv, &reporter)) return 1;
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
