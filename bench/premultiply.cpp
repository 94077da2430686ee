// Premultiplication of a 1024 x 1024 RGBA page, the vector path against the
// portable one (the page load of a palette image with transparency pays it).
#include "engine/render/premultiply.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr size_t kPixels = 1024 * 1024;

std::vector<uint8_t> Page() {
  std::vector<uint8_t> pixels(kPixels * 4);
  uint32_t state = 1;
  for (uint8_t& byte : pixels)
    byte = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  return pixels;
}

template <void (*Premultiply)(uint8_t*, size_t)>
void BM_Premultiply(benchmark::State& state) {
  const std::vector<uint8_t> source = Page();
  std::vector<uint8_t> pixels = source;
  for (auto _ : state) {
    state.PauseTiming();
    pixels = source;
    state.ResumeTiming();
    Premultiply(pixels.data(), kPixels);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels * 4);
}

BENCHMARK(BM_Premultiply<PremultiplyAlpha>)->Name("Premultiply/dispatched");
BENCHMARK(BM_Premultiply<PremultiplyAlphaPortable>)->Name("Premultiply/portable");

}  // namespace

BENCHMARK_MAIN();
