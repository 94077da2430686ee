// A frame at 1280 x 720 during a tutorial duel (goal: under 4 ms): the
// first challenge through the tutorial session on the real rules, its
// tooltip and bobbing arrow over the board, the local side played by the
// screen's autoplay hook so that tokens fly and the script follows the
// duel. A duel that ends is replaced by a new one outside the timing.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/duel_bench.h"
#include "client/duel/game_screen.h"
#include "client/sessions/tutorial_game_session.h"
#include "engine/platform/log.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"

namespace {

using Client = duel_bench::Client;

Client& TheClient() { return duel_bench::TheClient("tutorial_duel_bench"); }

std::unique_ptr<GameScreen> TutorialDuel(benchmark::State& state) {
  if (!TheClient().app) {
    state.SkipWithError("no OpenGL context on SDL's offscreen driver");
    return nullptr;
  }
  auto* session = new TutorialGameSession(nullptr);
  if (!session->init(0, "")) {
    delete session;
    state.SkipWithError("the first challenge does not start");
    return nullptr;
  }
  auto screen = std::make_unique<GameScreen>(session);
  client_bench::WaitLoaded(screen.get());
  if (screen->GetLoadState() != Scene::LoadState_Loaded) {
    state.SkipWithError("load failed");
    return nullptr;
  }
  screen->SetAutoPlay(true);
  // Past the opening deal, with the welcome up.
  for (int i = 0; i < 240; ++i) screen->Update(1.0f / 60.0f);
  return screen;
}

void BM_TutorialDuelFrame(benchmark::State& state) {
  PSetLogQuiet(true);
  std::unique_ptr<GameScreen> screen = TutorialDuel(state);
  if (!screen) return;
  int frames = 0;
  int duels = 1;
  for (auto _ : state) {
    screen->Update(1.0f / 60.0f);
    if (++frames % 60 == 0) {
      state.PauseTiming();
      glFinish();
      if (screen->GetGamePhase() == GameScreen::GamePhase_GameOver) {
        screen.reset();
        screen = TutorialDuel(state);
        ++duels;
      }
      state.ResumeTiming();
      if (!screen) break;
    }
  }
  glFinish();
  state.counters["duels"] = duels;
  PSetLogQuiet(false);
}
BENCHMARK(BM_TutorialDuelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// The application goes before the engine's own statics.
int main(int argc, char** argv) {
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  TheClient().app.reset();
  return 0;
}
