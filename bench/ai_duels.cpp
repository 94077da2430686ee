// Computer-against-computer duels on one thread, as a simulator plays them
// (goal: at least 1000 a second): each over a fresh rules state, or over one
// loaded state that is put back before every duel (RulesState). Every duel played is then replayed from its
// action log on a fresh state, outside the timing, and must give the same
// messages byte for byte; a mismatch fails the benchmark.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "engine/filesystem/lua_scripts.h"
#include "engine/filesystem/package.h"
#include "engine/platform/files.h"
#include "engine/platform/log.h"
#include "game/game.h"
#include "game/play_material_db.h"
#include "game/rules_state.h"
#include "tests/game/ai_duel.h"
#include "tests/support/minimal_app.h"

namespace {

constexpr double kGoalDuelsPerSecond = 1000;

// The sample packages installed as folders, as the duel tests have them.
struct Install {
  MinimalApp app;
  std::string root;
  Package base;
  PlayMaterialDB db;
  bool ready = false;

  Install() {
    g_app = &app;
    root = (std::filesystem::temp_directory_path() /
            ("ai_duels_bench_" + std::to_string(getpid())) / "")
               .string();
    std::error_code error;
    if (!ai_duel::InstallSamplePackages(PELLUX_GAME_SOURCE, root + "install/", error)) return;
    PSetInstallFolder((root + "install/").c_str());
    if (!PSetUserFolder((root + "user/").c_str())) return;
    ready = db.load(false, "") && base.Open("base.pak");
  }
  ~Install() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

Install& TheInstall() {
  static Install install;
  return install;
}

// A rules state with the computer player loaded; null when either fails.
lua_State* NewRulesState(Install& install) {
  lua_State* state = LuaCreateState(&install.base);
  if (!state) return nullptr;
  Package game;
  const int top = lua_gettop(state);
  const bool ready = Game::initLua(state, install.db) && game.Open("game.pak") &&
                     LoadLuaScript(state, &game, "ai.lua");
  lua_settop(state, top);
  if (!ready) {
    lua_close(state);
    return nullptr;
  }
  return state;
}

// Plays one duel to its end as the computer's session does; false when a
// script call fails or the duel does not end.
bool PlayOut(Game& game, Install& install, const PlayerConfig players[2]) {
  lua_State* state = game.luaState();
  if (!game.init(players, install.db, GameMode_Local, false)) return false;
  return ai_duel::PlayAiDuel(state);
}

// The duel's replay from its log, on a fresh state, gives the same messages.
bool ReplayMatches(Game& game, Install& install) {
  ByteList log;
  game.writeLog(log);
  lua_State* state = NewRulesState(install);
  if (!state) return false;
  bool matches = false;
  {
    Game replay(state, 0, 0, 0);
    if (replay.initFromLog(install.db, log.data(), log.size())) {
      matches = true;
      while (matches && replay.hasReplayStep()) {
        matches = replay.replayNextAction() == ActionResult_Ok;
      }
      matches = matches && replay.messageBufferSize() == game.messageBufferSize() &&
                std::equal(replay.messageBuffer(), replay.messageBuffer() + replay.messageBufferSize(),
                           game.messageBuffer());
    }
  }
  lua_close(state);
  return matches;
}

// state.range(0): 1 to reuse one rules state for every duel.
void BM_AiDuels(benchmark::State& state) {
  Install& install = TheInstall();
  if (!install.ready) {
    state.SkipWithError("the sample packages do not install (Debian's socket.lua?)");
    return;
  }
  const bool reuse = state.range(0) != 0;
  PlayerConfig players[2];
  ai_duel::SetUpSampleLoadouts(players);
  PSetLogQuiet(true);
  RulesState shared;
  if (reuse && !shared.open(&install.base, install.db, {"ai.lua"})) {
    state.SkipWithError("no rules state");
    return;
  }
  uint64_t seed = 1;
  int64_t duels = 0;
  for (auto _ : state) {
    if (reuse) shared.reset();
    lua_State* rules = reuse ? shared.luaState() : NewRulesState(install);
    if (!rules) {
      state.SkipWithError("no rules state");
      break;
    }
    auto game = std::make_unique<Game>(rules, seed++, 89, 10);
    const bool played = PlayOut(*game, install, players);
    state.PauseTiming();
    const bool matches = played && ReplayMatches(*game, install);
    game.reset();
    if (!reuse) lua_close(rules);
    state.ResumeTiming();
    if (!played) {
      state.SkipWithError("a duel failed or did not end");
      break;
    }
    if (!matches) {
      state.SkipWithError("a replay does not match its duel byte for byte");
      break;
    }
    ++duels;
  }
  PSetLogQuiet(false);
  state.counters["duels_per_s"] = benchmark::Counter(static_cast<double>(duels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AiDuels)->ArgName("reuse")->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  if (!bench::RunInterleaved(argc, argv, &reporter)) return 1;
  const struct {
    const char* name;
    const char* what;
  } cases[] = {
      {"BM_AiDuels/reuse:0", "computer duels a second, one thread, fresh rules state"},
      {"BM_AiDuels/reuse:1", "computer duels a second, one thread, reused rules state"},
  };
  for (const auto& c : cases) {
    if (!reporter.Has(c.name)) continue;
    bench::PrintSummary(c.what, "%.0f", reporter.MedianCounter(c.name, "duels_per_s"),
                        bench::Goal::kAtLeast, kGoalDuelsPerSecond);
  }
  benchmark::Shutdown();
  return 0;
}
