// The loading screen: its background load (description, picture decode and
// upload, tip) and the CPU time of one of its frames at 1280 x 720, drawn by
// Mesa under SDL's offscreen driver into a frame buffer of that size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_summary.h"
#include "bench/client_bench.h"
#include "client/app/corveline_app.h"
#include "client/app/loading_screen.h"
#include "engine/platform/clock.h"
#include "engine/platform/files.h"
#include "engine/platform/system.h"
#include "engine/platform/threads.h"
#include "engine/platform/window.h"
#include "engine/render/atlas.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/render_utils.h"

namespace {

using client_bench::WaitLoaded;
using Client = client_bench::Client<client_bench::App>;

Client& TheClient() {
  static Client client;
  static bool started = client.Start("client_bench");
  if (!started) client.app.reset();
  return client;
}

// From construction to the loaded state (goal: under 100 ms).
void BM_LoadingScreenLoad(benchmark::State& state) {
  if (!TheClient().app) {
    state.SkipWithError("no OpenGL context on SDL's offscreen driver");
    return;
  }
  for (auto _ : state) {
    auto screen = std::make_unique<LoadingScreen>("berserker", true);
    WaitLoaded(screen.get());
    if (screen->GetLoadState() != Scene::LoadState_Loaded) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadingScreenLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame's update and draw calls on the main thread (goal: under 1 ms).
void BM_LoadingScreenFrame(benchmark::State& state) {
  if (!TheClient().app) {
    state.SkipWithError("no OpenGL context on SDL's offscreen driver");
    return;
  }
  LoadingScreen screen(nullptr, true);
  WaitLoaded(&screen);
  for (int i = 0; i < 30; ++i) screen.Update(1.0f / 60.0f);  // past the fade-in
  for (auto _ : state) {
    screen.Update(1.0f / 60.0f);
  }
  glFinish();
}
BENCHMARK(BM_LoadingScreenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  if (!bench::RunInterleaved(argc, argv, &reporter, 3)) return 1;
  if (reporter.Has("BM_LoadingScreenLoad")) {
    bench::PrintSummary("screens: load of the loading screen (ms)", "%.0f",
                        reporter.MedianTime("BM_LoadingScreenLoad"), bench::Goal::kAtMost, 100.0);
  }
  if (reporter.Has("BM_LoadingScreenFrame")) {
    bench::PrintSummary("screens: loading screen frame, main thread (us)", "%.0f",
                        reporter.MedianCpuTime("BM_LoadingScreenFrame"), bench::Goal::kAtMost,
                        1000.0);
  }
  benchmark::Shutdown();
  return 0;
}
