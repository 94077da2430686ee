// The duel screen's combat log: one feedback line appended to a log that
// already holds 200 entries (turn blocks, token boxes and lines), as the
// handlers append them during a duel (goal: under 0.2 ms an entry). The
// client runs on its built packages under SDL's offscreen driver.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "bench/bench_summary.h"
#include "bench/client_bench.h"
#include "client/duel/game_screen.h"
#include "client/sessions/game_session.h"
#include "engine/app/main_loop.h"
#include "game/deck.h"
#include "game/play_material_db.h"

namespace {

// Two sample heroes and no messages: the benchmark appends the entries.
class QuietSession : public GameSession {
 public:
  // Fills the two player records that playerInfo hands out by index, 0 and 1.
  QuietSession() {
    m_players[0].hero = "crusader";
    m_players[0].name = "Ann";
    m_players[1].hero = "berserker";
    m_players[1].name = "Bo";
  }
  int localPlayers() override { return 1; }
  const GamePlayerInfo& playerInfo(int index) override { return m_players[index]; }
  bool showPlayerNames() override { return true; }
  bool showVersusBanner() override { return false; }
  ActionResult acceptCards(int, uint32_t) override { return ActionResult_Ok; }
  ActionResult playCard(int, int, int) override { return ActionResult_Ok; }
  ActionResult useItem(int, int) override { return ActionResult_Ok; }
  ActionResult endTurn(int, uint8_t) override { return ActionResult_Ok; }
  int update(float) override { return GameSessionUpdate_Continue; }
  // Null stands for an empty queue, so popMessage has nothing to remove.
  const uint8_t* peekMessage() override { return nullptr; }
  void popMessage() override {}
  std::string gameLog() override { return {}; }
  bool allowsMuteEmotes() override { return false; }
  bool showsTimerEmote() override { return false; }
  GameMode gameMode() override { return GameMode_Local; }
};

// Builds the screen as a GameScreen, the type that Client::Start casts to and that the benchmark
// appends to.
class BenchApp : public client_bench::App {
 protected:
  Scene* CreateGameScreen(GameSession* session) override { return new GameScreen(session); }
};

// Adds to the shared client the steps from a started application to a loaded duel screen. `screen`
// is borrowed from the application and must not be used once `app` is reset.
struct Client : client_bench::Client<BenchApp> {
  GameScreen* screen = nullptr;

  bool Start() {
    if (!client_bench::Client<BenchApp>::Start("duel_log_bench")) return false;
    uint64_t start = PGetTimeNs();
    // Runs frames by hand, since no main loop does, until a first scene stands without a loading
    // screen. The time limit turns a load that hangs into a failed start.
    while (app->GetScene() == nullptr || app->GetLoadingScreen() != nullptr) {
      if (PGetTimeSince(start) > 20.0) return false;
      RunAppFrame(1.0f / 60.0f);
      PSleep(1);
    }
    app->StartGame(new QuietSession());
    // Sends the fader's message directly after StartGame instead of waiting for a fade to end; the
    // loop below then waits for the duel screen.
    app->ProcessMessage("fade_out_done", "", "fader");
    start = PGetTimeNs();
    while (app->GetGameScreen() == nullptr || app->GetLoadingScreen() != nullptr) {
      if (PGetTimeSince(start) > 20.0) return false;
      RunAppFrame(1.0f / 60.0f);
      PSleep(1);
    }
    screen = dynamic_cast<GameScreen*>(app->GetGameScreen());
    return screen != nullptr && screen->GetLoadState() == Scene::LoadState_Loaded;
  }
};

Client* g_client = nullptr;

Client& TheClient() {
  static Client client;
  // Set before Start, so that main can release what a start that failed halfway has made. It stays
  // null when the filter leaves the benchmark out, and main then has nothing to release.
  g_client = &client;
  static bool started = client.Start();
  if (!started) client.app.reset();
  return client;
}

// Varies the entry with n. For n = 4: player 0, target 1, damage, amount 7. For n = 5: player 2,
// target 0, text, amount 8. Amounts run from 3 to 11.
GameScreen::LogEntryDesc Feedback(int n) {
  GameScreen::LogEntryDesc desc;
  desc.type = GameScreen::LogEntryType_EffectFeedback;
  desc.player = n % 3 == 2 ? 2 : n % 2;
  desc.targetPlayer = 1 - n % 2;
  desc.feedbackKind = n % 2 == 0 ? GameScreen::FeedbackType_Damage : GameScreen::FeedbackType_Text;
  desc.damageType = 1;
  desc.amount = 3 + n % 9;
  desc.text = "The rules write a line of text for this effect.";
  return desc;
}

// 200 entries: ten turns of a block, four token boxes and fifteen lines each.
void FillLog(GameScreen& screen) {
  // Both sides' token boxes use player 0's deck. The caller has checked that it is not null, and
  // it must hold a card, because its size is the divisor below.
  const Deck* deck = screen.GetPlayer(0).deck;
  int entries = 0;
  // A full turn adds 21 entries: its block and four tokens with four lines each. Nine turns make
  // 189; the tenth stops after its block and two tokens with their lines, at exactly 200.
  for (int turn = 1; entries < 200; ++turn) {
    GameScreen::LogEntryDesc start;
    start.type = GameScreen::LogEntryType_StartTurn;
    start.player = turn % 2;
    start.turn = turn;
    screen.AppendLogEntry(start);
    ++entries;
    for (int token = 0; token < 4 && entries < 200; ++token) {
      screen.AddSpentToken(turn % 2, &deck->cards[token % deck->cards.size()],
                           screen.GetPlayer(0).cardsAtlas, "", 2, 0);
      ++entries;
      for (int line = 0; line < 4 && entries < 200; ++line) {
        screen.AppendLogEntry(Feedback(entries));
        ++entries;
      }
    }
  }
}

void BM_AppendLogEntry200(benchmark::State& state) {
  Client& client = TheClient();
  // The application is tested first: after a failed start it is gone, while `screen` may still
  // hold the old address.
  if (!client.app || !client.screen || !client.screen->GetPlayer(0).deck) {
    state.SkipWithError("no duel screen on SDL's offscreen driver");
    return;
  }
  // The screen outlives a call of this function, so a repetition asked for on the command line
  // must not fill the log again.
  static bool filled = false;
  if (!filled) {
    FillLog(*client.screen);
    filled = true;
  }
  int n = 0;
  for (auto _ : state) client.screen->AppendLogEntry(Feedback(n++));
}
// A fixed count and one run keep the log between 200 and 400 entries.
BENCHMARK(BM_AppendLogEntry200)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

// Does not use bench::RunInterleaved: its five default repetitions would each append 200 more
// entries to the same log.
int main(int argc, char** argv) {
  bench::PrintLoad("before");
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::PrintLoad("after");
  if (reporter.Has("BM_AppendLogEntry200")) {
    // The median is in the benchmark's own unit, microseconds, so the target of 200 is the 0.2 ms
    // goal. Changing the unit means changing both the label and the target.
    bench::PrintSummary("duel: AppendLogEntry on a 200-entry combat log (us)", "%.1f",
                        reporter.MedianTime("BM_AppendLogEntry200"), bench::Goal::kAtMost, 200.0);
  }
  // The application goes first, since it draws into the frame buffer freed after it, and while the
  // process-wide objects it uses still exist.
  if (g_client != nullptr) {
    g_client->app.reset();
    if (g_client->target.framebuffer) FreeRenderTarget(&g_client->target);
  }
  benchmark::Shutdown();
  return 0;
}
