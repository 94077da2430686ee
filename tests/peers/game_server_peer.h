// A loopback matchmaker or game server for tests.
//
// Listens on 127.0.0.1 on a free port and speaks the client's framed,
// enciphered protocol: it sends the server hello (u16 46, u32 protocol
// version, X25519 public key, 8-byte nonce), reads the client's 34-byte
// reply, derives the key as SHA-256 of the shared secret and then runs
// ChaCha20 in both directions from block 0. It deciphers and records every
// frame the client sends, answers pings with pongs (unless told not to) and
// sends what the test gives it, whole or in pieces. One client at a time;
// when a connection ends it accepts the next, with a fresh key exchange.
//
// Everything it does happens on its own thread; the test's calls are safe
// from any thread. Tests start and stop it themselves (the destructor also
// stops it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/byte_io.h"

struct GameServerPeerOptions {
  uint32_t protocolVersion = 2019120301;
  uint16_t helloLength = 46;   // the hello's length field as sent
  bool sendHello = true;       // false: accept and stay silent
  size_t helloPieceSize = 0;   // above 0: the hello goes out in pieces this big, 5 ms apart
  bool zeroPublicKey = false;  // send a public key of small order (all zero)
  bool answerPings = true;
  // Above 0: listen on this port (the client's own matchmaker port, for a
  // client process that cannot be told another); Start fails when it is taken.
  uint16_t port = 0;
  // The secrets and nonces of its key exchanges come from a generator seeded
  // with this; 0 takes PELLUX_PEER_SEED from the environment, else a random
  // seed. A failure that depends on the keys replays with the seed Seed() gives.
  uint64_t seed = 0;
  // Fixed key-exchange values, for a handshake whose bytes are known ahead.
  std::optional<std::array<uint8_t, 32>> secret;
  std::optional<std::array<uint8_t, 8>> nonce;
};

// Feedback messages as a game server writes them, in the layouts that the
// duel screen reads (client/duel/feedback_payloads.h): u8 kind, u8 player
// (1 or 2, 0 for none), u16 payload length, payload.
namespace server_feedback {
using Bytes = ByteList;

// Little-endian fields, as the peers' records carry them: the rules' own writers.
inline constexpr auto PutU16 = &AppendU16;
inline constexpr auto PutU32 = &AppendU32;
inline constexpr auto PutU64 = &AppendU64;
inline void PutText(Bytes& out, const std::string& text) { AppendBytes(out, text); }

Bytes Message(uint8_t kind, uint8_t player, const Bytes& payload);
Bytes StartTurn(uint8_t player, uint16_t turn);
// The end of a duel: one game over for each player (1, then 2) with the
// winner (session index 0 or 1, 2 a draw), the turns, both players' health
// and maximum, and that player's reward records (type byte and fields).
Bytes GameOver(uint8_t winner, uint16_t turns, const int16_t (&health)[2],
               const int16_t (&healthMax)[2], const Bytes (&rewards)[2]);
// Reward records.
Bytes GoldReward(uint16_t amount, uint8_t boosterState);
Bytes RatingReward(uint16_t previous, int16_t change, uint8_t rankIndex);
}  // namespace server_feedback

class GameServerPeer {
 public:
  using Frame = std::vector<uint8_t>;
  // Called on the peer's thread for every frame the client sent (deciphered,
  // its length first), after it was recorded.
  using FrameHandler = std::function<void(GameServerPeer& peer, const Frame& frame)>;

  GameServerPeer();
  ~GameServerPeer();
  GameServerPeer(const GameServerPeer&) = delete;
  GameServerPeer& operator=(const GameServerPeer&) = delete;

  // Starts afresh: counters and records of an earlier run are dropped.
  bool Start(const GameServerPeerOptions& options = {});
  void Stop();
  uint16_t Port() const;
  // The seed of the running peer's key exchanges.
  uint64_t Seed() const;

  // Waits until `count` clients in all have completed the key exchange.
  bool WaitForHandshakes(size_t count, int timeoutMs = 60000);
  // Waits until `count` connections in all have ended.
  bool WaitForClosedConnections(size_t count, int timeoutMs = 60000);
  size_t Handshakes() const;

  // Frames the client sent, deciphered, in arrival order (all connections).
  std::vector<Frame> Received() const;
  // The same frames as they came over the wire, still enciphered.
  std::vector<Frame> ReceivedOnTheWire() const;
  bool WaitForFrames(size_t count, int timeoutMs = 60000);
  void ClearReceived();
  // The client's crypto reply of the latest handshake, as it arrived.
  std::vector<uint8_t> LastCryptoReply() const;

  // Enciphers and sends one frame: u16 length, type, payload.
  bool SendFrame(uint8_t type, const std::vector<uint8_t>& payload = {});
  // Enciphers bytes 2 onward of a whole plain frame (its length field left as
  // given) and returns what would go on the wire; the send stream moves on.
  std::vector<uint8_t> Encipher(const Frame& plainFrame);
  // Sends bytes exactly as given.
  bool SendRaw(const std::vector<uint8_t>& bytes);
  // Ends the current connection from the server's side.
  void CloseClient();

  void SetFrameHandler(FrameHandler handler);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
