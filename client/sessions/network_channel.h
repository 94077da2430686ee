// The encrypted TCP channel to the matchmaker and the game servers.
//
// One connection carrying length-prefixed frames. It opens with a key
// exchange (the server's hello, our X25519 reply), after which ChaCha20
// enciphers each direction as one continuous keystream. Resolving,
// connecting and the key exchange block (each with a time-out); afterwards
// the socket is non-blocking and the owner polls it once per frame. The
// channel knows no packet meanings except the keep-alive ping.
//
// Frame, both directions, after the handshake:
//   u16 total length, this field included (3 .. kBufferSize), in clear
//   u8  packet type, enciphered
//   ... payload (total - 3 bytes), enciphered
//
// Handshake, little-endian:
//   server hello  u16 46, u32 protocol version, 32-byte X25519 public key,
//                 8-byte nonce
//   our reply     u16 34, 32-byte X25519 public key, in clear
// Both ciphers use the key SHA-256(shared secret) and the server's nonce,
// each starting at block 0.
//
// Main thread only. A frame must go through packet() before nextPacket()
// removes it; nextPacket() deciphers an unseen frame itself so the receive
// keystream never falls out of step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/platform/socket.h"
#include "engine/support/chacha20.h"

// A resolved server address; the port is given when connecting.
struct NetAddress {
  enum Kind : uint32_t {
    Kind_None = 0,
    Kind_IPv4 = 1,
    Kind_IPv6 = 2,
  };

  uint32_t kind = Kind_None;
  PSocketAddress ipv4;  // valid for Kind_IPv4
  PSocketAddress ipv6;  // valid for Kind_IPv6
};

class NetworkChannel {
 public:
  // connect() results.
  enum ConnectResult : int {
    Connect_Ok = 0,
    Connect_Error = 1,
    Connect_VersionMismatch = 2,
  };

  static constexpr size_t kBufferSize = 32768;
  static constexpr size_t kMaxReadPerPoll = 2048;
  static constexpr size_t kMinFrameLength = 3;
  static constexpr uint16_t kServerHelloLength = 46;
  static constexpr uint16_t kCryptoReplyLength = 34;
  static constexpr uint8_t kPacketPing = 254;
  static constexpr uint8_t kPacketPong = 255;
  static constexpr double kPingAfterSilenceSeconds = 19.0;
  static constexpr double kDropAfterSilenceSeconds = 29.0;
  // How long connecting, each handshake read and a send may block.
  static constexpr int32_t kDefaultBlockingTimeoutMs = 10000;

  using Clock = uint64_t (*)();
  using SecretSource = bool (*)(void* buffer, size_t count);

  NetworkChannel();
  ~NetworkChannel();
  NetworkChannel(const NetworkChannel&) = delete;
  NetworkChannel& operator=(const NetworkChannel&) = delete;

  // The first address the system resolver gives for a TCP stream to the
  // host; kind None when it cannot be resolved.
  static NetAddress resolve(const char* host);
  // The address "a.b.c.d" with a the most significant byte.
  static NetAddress resolveIPv4(uint32_t address);
  // The numeric form; "<invalid>" for kind None.
  static std::string addressText(const NetAddress& address);

  // Connects (closing any earlier connection), checks the server's protocol
  // version, agrees on the keys and sends the initial frame, enciphering it
  // in place. Returns a ConnectResult.
  int connect(const NetAddress& address, uint16_t port, uint32_t expectedVersion,
              uint8_t* initialFrame);
  // Reads what has arrived (at most kMaxReadPerPoll bytes) and keeps the
  // connection alive; false when the connection is gone or the server broke
  // the framing.
  bool poll();
  // The first whole frame in the buffer, its length first, deciphered in
  // place; null while none has arrived. Valid until nextPacket().
  uint8_t* packet();
  // Removes the first frame.
  void nextPacket();
  // Enciphers bytes 2 onward of the frame in place and sends it whole; the
  // first two bytes must hold its total length. Returns that length, or 0
  // when it could not go, in which case the connection is closed (frames
  // already received stay readable): the send keystream has moved past a
  // frame the server never got.
  int send(uint8_t* frame);
  // Closes the connection and empties the buffer.
  void disconnect();

  bool isConnected() const { return m_socket != kPInvalidSocket; }
  // The length field of the frame that broke the framing and closed the
  // connection, or -1 when the connection did not end that way.
  int32_t badFrameLength() const { return m_badFrameLength; }
  size_t bufferedBytes() const { return m_fill; }
  // For tests and callers that cannot wait long.
  void setBlockingTimeout(int32_t milliseconds) { m_blockingTimeoutMs = milliseconds; }
  // The time source of the keep-alive (PGetTimeNs unless replaced).
  void setClock(Clock clock) { m_clock = clock; }
  // The source of the key exchange's secret (PGetSecureRandomBytes unless
  // replaced), so that a handshake can be checked against known bytes.
  void setSecretSource(SecretSource source) { m_secretSource = source; }

 private:
  int connectSocket(const NetAddress& address, uint16_t port, uint32_t expectedVersion,
                    uint8_t* initialFrame);
  // Whether the frame at the front announces a length the buffer can hold;
  // a frame that does not breaks the connection.
  bool frontLengthValid();
  // Closes the socket but keeps what was received, still decipherable.
  void closeSocket();
  void emptyBuffer();
  void wipeCiphers();
  bool sendPing();

  PSocket m_socket = kPInvalidSocket;
  uint8_t m_buffer[kBufferSize];
  size_t m_fill = 0;
  ChaCha20State m_receiveCipher;
  ChaCha20State m_sendCipher;
  bool m_topDecrypted = false;
  uint64_t m_lastReceiveTime = 0;
  bool m_pingSent = false;
  int32_t m_badFrameLength = -1;
  int32_t m_blockingTimeoutMs = kDefaultBlockingTimeoutMs;
  Clock m_clock;
  SecretSource m_secretSource;
};
