// Game log files as a replay opens them: the text form or the binary action
// log, then the duel rebuilt from it and every recorded action replayed by
// the rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/filesystem/lua_scripts.h"
#include "engine/filesystem/package.h"
#include "fuzz/fuzz_data.h"
#include "fuzz/fuzz_folders.h"
#include "fuzz/fuzz_log.h"
#include "game/action_log.h"
#include "game/game.h"
#include "game/play_material_db.h"
#include "tests/support/minimal_app.h"

namespace {

Package* g_base = nullptr;
// A log longer than a real duel gets replayed only this far.
constexpr int kMaxReplaySteps = 400;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  fuzz::InstallSampleData(fuzz::MakeFuzzFolders("game-log-fuzz"));
  g_app = new MinimalApp("game_log_fuzzer");
  if (!g_playMaterialDB.load(false, "")) abort();
  g_base = new Package;
  if (!g_base->Open("base.pak")) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteList log;
  if (!ReadGameLogFile(data, size, &log)) return 0;
  lua_State* state = LuaCreateState(g_base);
  if (state == nullptr) abort();
  if (!Game::initLua(state, g_playMaterialDB)) abort();
  {
    Game game(state, 0, 0, 0);
    if (game.initFromLog(g_playMaterialDB, log.data(), log.size())) {
      for (int step = 0; step < kMaxReplaySteps && game.hasReplayStep(); ++step) {
        if (game.replayNextAction() == ActionResult_Error) break;
      }
    }
  }
  lua_close(state);
  return 0;
}
