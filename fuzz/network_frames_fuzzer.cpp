// What servers and logs hand the client: the game server's and matchmaker's
// frames, loadout texts and account statistics blocks. Every reader must stay
// inside its bytes, and what it accepts must survive being written and read
// again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "client/sessions/protocol.h"
#include "fuzz/fuzz_log.h"
#include "game/player_config.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void StatsBlock(const uint8_t* data, size_t size) {
  std::vector<AccountStat> stats;
  const uint8_t* at = data;
  size_t left = size;
  if (!deserializeAccountStats(stats, at, left)) return;
  Check(at + left == data + size);
  ByteList again;
  Check(serializeAccountStats(again, stats));
  Check(again.size() == size - left);
  std::vector<AccountStat> reread;
  const uint8_t* at2 = again.data();
  size_t left2 = again.size();
  Check(deserializeAccountStats(reread, at2, left2) && left2 == 0);
  Check(reread.size() == stats.size());
}

void LoadoutText(const uint8_t* data, size_t size) {
  PlayerConfig config;
  if (!config.loadFromString(std::string_view(reinterpret_cast<const char*>(data), size))) return;
  PlayerConfig again;
  Check(again.loadFromString(config.toString()));
  Check(again.toString() == config.toString());
}

void Frames(const uint8_t* data, size_t size) {
  if (size < 3) return;
  // Readers get exactly the bytes there are: the sanitizer sees any read past them.
  std::vector<uint8_t> frame(data, data + size);
  MatchFound match;
  LobbyUpdate update;
  LobbyChatLine chat;
  StartGame start;
  const uint8_t* messages = nullptr;
  size_t length = 0;
  const size_t total = FrameLength(frame.data());
  if (ReadMatchFound(frame.data(), size, &match)) Check(total == kMatchFoundLength);
  if (ReadLobbyUpdate(frame.data(), size, &update)) Check(update.localIndex <= 1);
  if (ReadLobbyChat(frame.data(), size, &chat)) Check(total == 13 + chat.text.size());
  if (ReadStartGame(frame.data(), size, &start)) {
    Check(start.messages + start.messageLength == frame.data() + total);
  }
  if (ReadMoreMessages(frame.data(), size, &messages, &length)) Check(length + 3 == total);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StatsBlock(data, size);
  LoadoutText(data, size);
  Frames(data, size);
  return 0;
}
