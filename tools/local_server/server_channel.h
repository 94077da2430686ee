// The server's end of one matchmaker or game-server connection.
//
// The client's NetworkChannel opens it; this side speaks first. Handshake,
// little-endian:
//   our hello     u16 46, u32 protocol version, 32-byte X25519 public key,
//                 8-byte nonce
//   client reply  u16 34, 32-byte X25519 public key, in clear
// Both directions are then enciphered with ChaCha20 under the key
// SHA-256(shared secret) and our nonce, each as one keystream from block 0.
// Frames, both directions:
//   u16 total length, this field included (3 .. kMaxFrameLength), in clear
//   u8  type, enciphered
//   ... payload, enciphered
// Everything the client sends is outside input: a reply of the wrong length,
// a frame length outside those bounds or a connection that says nothing for
// too long closes the connection (with a reason for the log), never more.
//
// Non-blocking; the owner polls it from its one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/socket.h"
#include "engine/support/chacha20.h"

class ServerChannel {
 public:
  using Frame = std::vector<uint8_t>;
  // What the client's channel can hold of one frame.
  static constexpr size_t kMaxFrameLength = 32768;
  static constexpr uint8_t kPing = 254;
  static constexpr uint8_t kPong = 255;
  static constexpr uint16_t kHelloLength = 46;
  static constexpr uint16_t kReplyLength = 34;

  // The handshake's two steps, for this channel and the tests' loopback
  // servers alike. The hello as laid out above.
  static void WriteHello(uint8_t (&hello)[kHelloLength], uint32_t protocolVersion,
                         const uint8_t (&publicKey)[32], const uint8_t (&nonce)[8]);
  // The ciphers of both directions from our secret and the client's public
  // key; false (nothing set) for a key of small order, whose shared secret
  // anyone can know.
  static bool DeriveCiphers(const uint8_t (&secret)[32], const uint8_t* clientPublicKey,
                            const uint8_t (&nonce)[8], ChaCha20State* send, ChaCha20State* receive);

  // Takes over an accepted socket and sends the hello at once.
  ServerChannel(PSocket socket, uint32_t protocolVersion);
  ~ServerChannel();
  ServerChannel(const ServerChannel&) = delete;
  ServerChannel& operator=(const ServerChannel&) = delete;

  PSocket socket() const { return m_socket; }
  bool isOpen() const { return m_socket != kPInvalidSocket; }
  bool isReady() const { return m_ready; }
  // Why the connection ended; "" while open or after close().
  const std::string& closeReason() const { return m_closeReason; }

  // Reads what has arrived; closes the connection when it ended or broke
  // the protocol. Answers pings itself.
  void poll();
  // The next whole frame, deciphered, its length first; false when none.
  bool nextFrame(Frame* frame);
  // Enciphers and sends one frame; false (and closed) when it could not go.
  bool send(uint8_t type, const uint8_t* payload, size_t size);
  bool send(uint8_t type, const std::vector<uint8_t>& payload = {}) {
    return send(type, payload.data(), payload.size());
  }
  void close(const std::string& reason = "");

 private:
  void fail(const std::string& reason);

  PSocket m_socket;
  bool m_ready = false;
  uint8_t m_secret[32] = {};
  uint8_t m_nonce[8] = {};
  ChaCha20State m_sendCipher{};
  ChaCha20State m_receiveCipher{};
  std::vector<uint8_t> m_input;
  std::vector<Frame> m_frames;
  std::string m_closeReason;
};
