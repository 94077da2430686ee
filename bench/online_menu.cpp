// The online menus: one chat line onto a lobby chat of 500 lines (the panel
// lays out the new line alone), a redraw of a full lobby list, and the CPU time
// of a menu frame at 1280 x 720 with the matchmaking compass turning.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/client_bench.h"
#include "client/app/chat_widget.h"
#include "client/menu/menu_screen.h"
#include "client/sessions/lobby_info.h"
#include "engine/platform/clock.h"
#include "engine/render/gl_functions.h"
#include "engine/support/json.h"

namespace {

using client_bench::WaitLoaded;
using Client = client_bench::Client<client_bench::App>;

Client& TheClient() {
  static Client client;
  static bool started = client.Start("online_bench");
  if (!started) client.app.reset();
  return client;
}

std::unique_ptr<MenuScreen> LoadedMenu(benchmark::State& state) {
  if (!TheClient().app) {
    state.SkipWithError("no OpenGL context on SDL's offscreen driver");
    return nullptr;
  }
  auto menu = std::make_unique<MenuScreen>();
  WaitLoaded(menu.get());
  if (menu->GetLoadState() != Scene::LoadState_Loaded) {
    state.SkipWithError("load failed");
    return nullptr;
  }
  return menu;
}

// Goal: under 0.2 ms.
void BM_ChatLineOnto500Lines(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  ChatWidget* chat = menu->GetLobbyMenu().GetChatWidget();
  LobbyInfo lobby;
  lobby.playerNames[0] = "Ann";
  lobby.playerNames[1] = "Bob";
  for (int i = 0; i < 500; ++i) {
    lobby.AddPlayerMessage(i % 2, "line " + std::to_string(i) + " of a lobby chat");
  }
  chat->SetMessages(lobby);
  int line = 0;
  for (auto _ : state) {
    state.PauseTiming();
    lobby.chat.pop_back();
    // A line unlike the one before, so that the text changes each time.
    const std::string text = "one more line of the lobby chat, number " + std::to_string(++line);
    state.ResumeTiming();
    lobby.AddPlayerMessage(1, text);
    chat->SetMessages(lobby);
  }
}
BENCHMARK(BM_ChatLineOnto500Lines)->Unit(benchmark::kMicrosecond);

// The lobby screen's hand-over of the same 500 lines, as in every frame
// without a new line.
void BM_Chat500LinesUnchanged(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  ChatWidget* chat = menu->GetLobbyMenu().GetChatWidget();
  LobbyInfo lobby;
  for (int i = 0; i < 500; ++i) {
    lobby.AddPlayerMessage(i % 2, "line " + std::to_string(i) + " of a lobby chat");
  }
  chat->SetMessages(lobby);
  for (auto _ : state) chat->SetMessages(lobby);
}
BENCHMARK(BM_Chat500LinesUnchanged)->Unit(benchmark::kMicrosecond);

// Goal: under 1 ms.
void BM_LobbyListRedraw(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  Json list;
  std::string text = "[";
  for (int i = 0; i < 7; ++i) {
    if (i) text += ",";
    text += "{\"name\":\"Lobby of player " + std::to_string(i) +
            "\",\"lobbyID\":" + std::to_string(1000 + i) +
            ",\"hasPassword\":" + (i % 2 ? "true" : "false") + "}";
  }
  text += "]";
  if (!list.parse(text)) {
    state.SkipWithError("list does not parse");
    return;
  }
  menu->GetLobbyMenu().SetLobbyList(list, PGetTimeNs());
  for (auto _ : state) menu->GetLobbyMenu().ShowLobbyList();
}
BENCHMARK(BM_LobbyListRedraw)->Unit(benchmark::kMicrosecond);

// One frame's update and draw calls with the matchmaking layer up and the
// compass turning (goal: under 4 ms).
void BM_MatchmakingLayerFrame(benchmark::State& state) {
  std::unique_ptr<MenuScreen> menu = LoadedMenu(state);
  if (!menu) return;
  for (int i = 0; i < 30; ++i) menu->Update(1.0f / 60.0f);
  menu->GetOnlineMenu().ShowMatchmakingLayer();
  int frames = 0;
  for (auto _ : state) {
    menu->Update(1.0f / 60.0f);
    if (++frames % 60 == 0) {
      state.PauseTiming();
      glFinish();
      state.ResumeTiming();
    }
  }
  glFinish();
}
BENCHMARK(BM_MatchmakingLayerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
