// The feedback messages of an online duel as the session receives them: a
// loopback game server takes the client's rejoin and sends the frames of the
// input (records of u16 payload length, u8 type, payload: start game, more
// messages, errors, pings...), then the end of the game. The session must
// hand out only whole records from what arrived, each exactly once, and
// read the game's result from a game-over record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "client/sessions/network_game_session.h"
#include "client/sessions/protocol.h"
#include "engine/platform/clock.h"
#include "fuzz/fuzz_log.h"
#include "game/byte_io.h"
#include "game/feedback_messages.h"
#include "tests/peers/game_server_peer.h"
#include "tests/support/minimal_app.h"

namespace {

GameServerPeer* g_server = nullptr;
size_t g_connections = 0;

void Check(bool condition) {
  if (!condition) std::abort();
}

void SendInputFrames(const uint8_t* data, size_t size) {
  while (size >= 3) {
    size_t length = LoadU16(data);
    const uint8_t type = data[2];
    data += 3;
    size -= 3;
    if (length > size) length = size;
    if (length > NetworkChannel::kBufferSize - 3) length = NetworkChannel::kBufferSize - 3;
    g_server->SendFrame(type, std::vector<uint8_t>(data, data + length));
    data += length;
    size -= length;
  }
  g_server->SendFrame(GameServerReply_GameEnded);
}

// Takes every whole message the session offers; returns the bytes taken.
size_t TakeMessages(NetworkGameSession& session) {
  size_t taken = 0;
  while (const uint8_t* message = session.peekMessage()) {
    const GameMessageHeader header = ReadGameMessageHeader(message);
    // The whole record is readable (the sanitizer checks it).
    volatile uint8_t last = message[msgHdrSize + header.payloadLength - 1];
    (void)last;
    Check(session.peekMessage() == message);
    session.popMessage();
    taken += msgHdrSize + header.payloadLength;
  }
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  g_app = new MinimalApp("feedback_messages_fuzzer");
  g_app->ConnectEngine();
  g_server = new GameServerPeer;
  if (!g_server->Start()) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    NetworkGameSession session;
    session.setServerPorts(1, g_server->Port());
    session.channel().setBlockingTimeout(5000);
    static const uint8_t kKey[GAME_KEY_LEN] = {1, 2, 3, 4, 5, 6, 7, 8};
    session.initReconnect(77, 0x7F000001, kKey, 0, GameMode_Ranked);
    session.update(0.0f);
    if (session.state() != NetworkGameSession::State_Reconnected) abort();
    ++g_connections;
    if (!g_server->WaitForHandshakes(g_connections)) abort();
    SendInputFrames(data, size);

    size_t taken = 0;
    for (int round = 0; round < 100000; ++round) {
      session.update(1.0f / 60.0f);
      taken += TakeMessages(session);
      const auto state = session.state();
      if (state == NetworkGameSession::State_ReplayingReconnect) session.reconnectReplayDone();
      if (state == NetworkGameSession::State_GameEnded ||
          state == NetworkGameSession::State_Error || state == NetworkGameSession::State_Bugged ||
          state == NetworkGameSession::State_ReconnectWait ||
          state == NetworkGameSession::State_ReconnectFailed) {
        break;
      }
      if (round % 64 == 63) PSleep(1);
    }
    taken += TakeMessages(session);
    Check(taken <= session.receivedMessageBytes());
    session.gameLog();
    session.cancel();
  }
  if (!g_server->WaitForClosedConnections(g_connections)) abort();
  g_server->ClearReceived();
  return 0;
}
