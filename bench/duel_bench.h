// What the duel screen's benchmarks share: the client application on the
// built packages, and a duel screen loaded over a scripted session.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "bench/client_bench.h"
#include "client/duel/game_screen.h"
#include "tests/client/duel/scripted_game_session.h"

namespace duel_bench {

using Client = client_bench::Client<client_bench::App>;

// One client a program; its application is empty without an OpenGL context.
inline Client& TheClient(const char* name) {
  static Client client;
  static bool started = client.Start(name);
  if (!started) client.app.reset();
  return client;
}

// A duel of the crusader against the witch past the mulligan, loaded; the
// session (owned by the screen) in `out` when given. `configure` sets the
// session up before the screen is built.
inline std::unique_ptr<GameScreen> LoadedDuel(
    benchmark::State& state, Client& client, duel_test::ScriptedGameSession** out,
    const std::function<void(duel_test::ScriptedGameSession&)>& configure = {}) {
  if (!client.app) {
    state.SkipWithError("no OpenGL context on SDL's offscreen driver");
    return nullptr;
  }
  auto* session = new duel_test::ScriptedGameSession("crusader", "witch", 1);
  session->mulliganPhase = false;
  if (configure) configure(*session);
  auto screen = std::make_unique<GameScreen>(session);
  client_bench::WaitLoaded(screen.get());
  if (screen->GetLoadState() != Scene::LoadState_Loaded) {
    state.SkipWithError("load failed");
    return nullptr;
  }
  if (out) *out = session;
  return screen;
}

}  // namespace duel_bench
