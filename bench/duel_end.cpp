// The duel's end and its heaviest moment: the game-over screen built from
// its message with ten reward boxes, a frame of that screen, and a frame at
// 1280 x 720 during an attack with its splash and shake, five effects a side
// and 40 combat log entries.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/client_bench.h"
#include "bench/duel_bench.h"
#include "client/duel/game_screen.h"
#include "engine/platform/log.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "game/feedback_messages.h"
#include "tests/client/duel/scripted_game_session.h"

namespace {

using Client = duel_bench::Client;
using duel_test::FeedbackBuilder;
using duel_test::ScriptedGameSession;

Client& TheClient() { return duel_bench::TheClient("duel_end_bench"); }

std::unique_ptr<GameScreen> LoadedDuel(benchmark::State& state, ScriptedGameSession** out) {
  return duel_bench::LoadedDuel(state, TheClient(), out, [](ScriptedGameSession& session) {
    session.Player(0).items[0] = "ember_axe";
    session.Player(1).items[0] = "steel_sword";
  });
}

void Read(GameScreen& screen, ScriptedGameSession& session, const FeedbackBuilder& message) {
  screen.SetWaitingForFeedback(false);
  session.Queue(message);
  screen.ReadGameMessage();
}

// Ten boxes: one of every reward type.
FeedbackBuilder TenRewards() {
  FeedbackBuilder over(GameMessage_GameOver, 1);
  over.U8(0).U16(14).U16(30).U16(60).U16(0).U16(60);
  over.U8(0).U16(35).U8(1);
  over.U8(1).U16(1500).U16(12).U8(2);
  over.U8(2).U8(2).U16(200).Str("silver");
  over.U8(3).U8(2).Str("steadfast");
  over.U8(4).Str("win_games").U16(3).U16(60);
  over.U8(5).U8(1).U16(120);
  over.U8(6).Str("steel_sword");
  over.U8(7).Str("reward_icon_generic").U8(3);
  over.U8(8);
  over.U8(9).U16(25);
  return over;
}

void StartTurns(GameScreen& screen, ScriptedGameSession& session) {
  for (int turn = 1; turn <= 20; ++turn) {
    Read(screen, session, FeedbackBuilder(GameMessage_StartTurn, 1 + turn % 2).U16(turn));
    Read(screen, session, FeedbackBuilder(GameMessage_OutOfTokens, 1 + turn % 2).U8(1));
  }
}

// From the message to the built screen (goal: under 20 ms).
void BM_BuildGameOverScreen(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ScriptedGameSession* session = nullptr;
    std::unique_ptr<GameScreen> screen = LoadedDuel(state, &session);
    if (!screen) return;
    PSetLogQuiet(true);
    Read(*screen, *session, FeedbackBuilder(GameMessage_StartTurn, 1).U16(1));
    session->Queue(TenRewards());
    state.ResumeTiming();
    screen->ReadGameMessage();
    state.PauseTiming();
    if (screen->GetRewardBoxes().size() != 10) state.SkipWithError("not ten boxes");
    screen.reset();
    PSetLogQuiet(false);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildGameOverScreen)->Unit(benchmark::kMillisecond)->Iterations(10);

void Frames(benchmark::State& state, GameScreen& screen) {
  int frames = 0;
  for (auto _ : state) {
    screen.Update(1.0f / 60.0f);
    if (++frames % 60 == 0) {
      state.PauseTiming();
      glFinish();
      state.ResumeTiming();
    }
  }
  glFinish();
}

// A frame of the game-over screen with its ten boxes in (goal: under 4 ms).
void BM_GameOverFrame(benchmark::State& state) {
  ScriptedGameSession* session = nullptr;
  std::unique_ptr<GameScreen> screen = LoadedDuel(state, &session);
  if (!screen) return;
  PSetLogQuiet(true);
  StartTurns(*screen, *session);
  Read(*screen, *session, TenRewards());
  for (int i = 0; i < 600 && screen->GetCurrentRewardBox() < 10; ++i) {
    screen->Update(1.0f / 60.0f);
  }
  Frames(state, *screen);
  PSetLogQuiet(false);
}
BENCHMARK(BM_GameOverFrame)->Unit(benchmark::kMicrosecond);

// An attack with its splash and shake over five effects a side and 40 log
// entries (goal: under 4 ms).
void BM_HeaviestDuelFrame(benchmark::State& state) {
  ScriptedGameSession* session = nullptr;
  std::unique_ptr<GameScreen> screen = LoadedDuel(state, &session);
  if (!screen) return;
  PSetLogQuiet(true);
  StartTurns(*screen, *session);
  for (int p = 1; p <= 2; ++p) {
    for (uint32_t e = 0; e < 5; ++e) {
      FeedbackBuilder added(GameMessage_EffectAdded, static_cast<uint8_t>(p));
      added.U8(1).Str("ember_axe").U32(100 * p + e).U8(3).U8(2).U8(1).U8(0).U8(0).Str("NONE");
      Read(*screen, *session, added);
    }
  }
  int frames = 0;
  for (auto _ : state) {
    if (frames++ % 30 == 0) {
      state.PauseTiming();
      Read(*screen, *session, FeedbackBuilder(GameMessage_WeaponDamage, 1).U8(1));
      FeedbackBuilder hit(GameMessage_Damage, 1);
      hit.U8(2).U16(24).U16(30).U8(1).U32(0).U8(1).Str("ember_axe");
      Read(*screen, *session, hit);
      state.ResumeTiming();
    }
    screen->Update(1.0f / 60.0f);
    if (frames % 60 == 0) {
      state.PauseTiming();
      glFinish();
      state.ResumeTiming();
    }
  }
  glFinish();
  PSetLogQuiet(false);
}
BENCHMARK(BM_HeaviestDuelFrame)->Unit(benchmark::kMicrosecond);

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
