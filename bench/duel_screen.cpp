// The duel screen: its background load over a scripted session, the CPU time
// of one frame at 1280 x 720 with both hands full and 40 combat log entries,
// and one feedback message read and handled.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_summary.h"
#include "bench/client_bench.h"
#include "bench/duel_bench.h"
#include "client/duel/card_visual.h"
#include "client/duel/game_screen.h"
#include "engine/platform/log.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "game/deck.h"
#include "game/feedback_messages.h"
#include "tests/client/duel/scripted_game_session.h"

namespace {

using Client = duel_bench::Client;
using duel_test::FeedbackBuilder;
using duel_test::ScriptedGameSession;

Client& TheClient() { return duel_bench::TheClient("duel_bench"); }

std::unique_ptr<GameScreen> LoadedDuel(benchmark::State& state, ScriptedGameSession** out) {
  return duel_bench::LoadedDuel(state, TheClient(), out);
}

// From construction to the loaded state (goal: under 300 ms).
void BM_DuelScreenLoad(benchmark::State& state) {
  for (auto _ : state) {
    if (!LoadedDuel(state, nullptr)) return;
  }
}
BENCHMARK(BM_DuelScreenLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both hands full and shown, 20 turns of two log entries each.
void FillBoard(GameScreen& screen) {
  for (int p = 0; p < 2; ++p) {
    GameScreen::PlayerArea& player = screen.GetPlayer(p);
    for (int n = 0; n < GameScreen::MAX_CARDS_IN_HAND; ++n) {
      CardVisual* card = player.hand[n];
      const Card& source = player.deck->cards[n % player.deck->cards.size()];
      card->SetCard(&source, player.cardsAtlas, p == 0 ? 2 : 0, source.cost, nullptr,
                    player.namedValues, "");
      card->SetVisible(true);
      card->SnapToPlace(CardVisual::Place_Hand);
    }
    player.numCardsInHand = GameScreen::MAX_CARDS_IN_HAND;
  }
  for (int turn = 1; turn <= 20; ++turn) {
    GameScreen::LogEntryDesc start;
    start.type = GameScreen::LogEntryType_StartTurn;
    start.player = turn % 2;
    start.turn = turn;
    screen.AppendLogEntry(start);
    GameScreen::LogEntryDesc line;
    line.type = GameScreen::LogEntryType_EffectFeedback;
    line.player = turn % 2;
    line.feedbackKind = GameScreen::FeedbackType_Text;
    line.text = "gains 2 action points.";
    screen.AppendLogEntry(line);
  }
}

// One frame's update and draw calls on the main thread (goal: under 4 ms).
void BM_DuelScreenFrame(benchmark::State& state) {
  std::unique_ptr<GameScreen> screen = LoadedDuel(state, nullptr);
  if (!screen) return;
  PSetLogQuiet(true);
  FillBoard(*screen);
  for (int i = 0; i < 30; ++i) screen->Update(1.0f / 60.0f);  // past the fade-in
  int frames = 0;
  for (auto _ : state) {
    screen->Update(1.0f / 60.0f);
    if (++frames % 60 == 0) {
      state.PauseTiming();
      glFinish();
      state.ResumeTiming();
    }
  }
  glFinish();
  PSetLogQuiet(false);
}
BENCHMARK(BM_DuelScreenFrame)->Unit(benchmark::kMicrosecond);

// One SyncHand of a full hand read, checked and handled (goal: under 50 us).
void BM_ReadSyncHand(benchmark::State& state) {
  ScriptedGameSession* session = nullptr;
  std::unique_ptr<GameScreen> screen = LoadedDuel(state, &session);
  if (!screen) return;
  PSetLogQuiet(true);
  FillBoard(*screen);
  FeedbackBuilder sync(GameMessage_SyncHand, 1);
  // Health 30 of 40, 5 of 6 action points, no shield up.
  const int values[kNumPlayerValues] = {30, 5, 0, 0, 40, 6, 10};
  for (int value : values) sync.U16(value);
  for (int i = 0; i < kNumItemSlots; ++i) sync.U8(1).U8(100).U8(2).U16(4).U8(0);
  sync.U8(GameScreen::MAX_CARDS_IN_HAND).U8(20);
  for (int n = 0; n < GameScreen::MAX_CARDS_IN_HAND; ++n) sync.HandCard(1, 1 + n % 5, 1, 2);
  const std::vector<uint8_t> message = sync.Build();
  for (auto _ : state) {
    state.PauseTiming();
    session->QueueBytes(message);
    state.ResumeTiming();
    screen->ReadGameMessage();
  }
  PSetLogQuiet(false);
  state.counters["skipped"] = static_cast<double>(screen->GetMessagesSkipped());
}
BENCHMARK(BM_ReadSyncHand)->Unit(benchmark::kMicrosecond);

}  // namespace

// The application goes before the engine's own statics (the glyph cache's
// backend among them), which would otherwise die first.
int main(int argc, char** argv) {
  bench::MedianReporter reporter;
  if (!bench::RunInterleaved(argc, argv, &reporter, 3)) return 1;
  if (reporter.Has("BM_DuelScreenLoad")) {
    bench::PrintSummary("duel: load of the duel screen (ms)", "%.0f",
                        reporter.MedianTime("BM_DuelScreenLoad"), bench::Goal::kAtMost, 300.0);
  }
  ::benchmark::Shutdown();
  TheClient().app.reset();
  return 0;
}
