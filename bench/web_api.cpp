// A web API round trip through WebApi (JSON text, the request record, the
// parse of the reply, the callback) against a bare HTTPRequest posting the
// same text and waiting for the same reply, both on the loopback web API
// peer; and the main-thread cost of one analytics event.
#include "client/app/web_api.h"

#include <benchmark/benchmark.h>

#include <string>

#include "client/app/analytics.h"
#include "engine/support/http_request.h"
#include "engine/support/json.h"
#include "tools/local_server/web_api_peer.h"

namespace {

constexpr char kReply[] =
    R"({"status":"success","displayName":"Ada","serverTS":1798306366,"playerData":{"inventory":["steel_sword","oak_shield"],"stats":{"gold":250,"shards":12}}})";

struct Fixture {
  Fixture() {
    HTTPRequest::Initialize();
    peer.Start();
    peer.Script("getPlayerData", {200, kReply, 0});
    body.member("session").setString("sess-1-bench");
  }
  ~Fixture() {
    peer.Stop();
    HTTPRequest::Shutdown();
  }
  WebApiPeer peer;
  JsonValue body{JsonValue::Type_Object};
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void PollUntil(const bool& done) {
  while (!done) HTTPRequest::Poll();
}

void BM_BareHTTPRequest(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string url = f.peer.BaseURL() + "getPlayerData";
  const std::vector<std::string> headers = {"Content-Type: application/json"};
  for (auto _ : state) {
    bool done = false;
    const std::string text = f.body.toString();
    HTTPRequest::Start(
        url.c_str(), &done,
        [](void* user, int32_t, const char*, int32_t) { *static_cast<bool*>(user) = true; },
        nullptr, false, 0, headers, text.c_str(), 60000);
    PollUntil(done);
  }
}
BENCHMARK(BM_BareHTTPRequest)->UseRealTime()->MinTime(2.0);

void BM_LobbyRequest(benchmark::State& state) {
  Fixture& f = Shared();
  WebApi::Settings settings;
  settings.baseURL = f.peer.BaseURL();
  WebApi api(settings);
  for (auto _ : state) {
    bool done = false;
    api.Request("getPlayerData", f.body, [&done](JsonValue& reply) {
      benchmark::DoNotOptimize(reply.get("status").asString());
      done = true;
    });
    PollUntil(done);
  }
}
BENCHMARK(BM_LobbyRequest)->UseRealTime()->MinTime(2.0);

// Only the call on the main thread is timed; the transfer runs on its own
// thread and the frame's poll reaps it outside the timing.
void BM_TrackingRecordEvent(benchmark::State& state) {
  Fixture& f = Shared();
  Analytics analytics(f.peer.CollectEndpoint(), "27182818284590452353602874713526");
  analytics.SetPlatform({"WINDOWS", "Debian GNU/Linux 12", "DESKTOP", "WEBSITE", "0.1.0", "7"});
  analytics.StartSession(Analytics::AccountType_Email, "track-bench", false);
  JsonValue parameters(JsonValue::Type_Object);
  parameters.member("gold").setInt64(25);
  parameters.member("reason").setString("duel");
  for (auto _ : state) {
    analytics.RecordEvent("goldEarned", parameters);
    state.PauseTiming();
    // Reaps the finished transfers, as every frame does.
    HTTPRequest::Poll();
    state.ResumeTiming();
  }
  // Let the last posts end before the collector stops.
  for (int i = 0; i < 2000; ++i) HTTPRequest::Poll();
}
BENCHMARK(BM_TrackingRecordEvent)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
