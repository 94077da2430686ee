/*
 * Turns one client connection's bytes into deciphered frames and back. The constructor sends the
 * hello; poll() collects the client's key reply, derives both ciphers and then cuts the input into
 * frames, which nextFrame() hands out in order of arrival. send() refuses to work before that
 * handshake is done. Each cipher state is a running keystream, so each frame must pass through it
 * once and in order. A broken connection ends in fail(), which closes the socket and keeps the
 * reason.
 */
#include "tools/local_server/server_channel.h"

#include <cstring>

#include "engine/platform/secure_random.h"
#include "engine/support/sha256.h"
#include "engine/support/x25519.h"
#include "game/byte_io.h"

namespace {

constexpr int32_t kSendTimeoutMs = 5000;

}  // namespace

void ServerChannel::WriteHello(uint8_t (&hello)[kHelloLength], uint32_t protocolVersion,
                               const uint8_t (&publicKey)[32], const uint8_t (&nonce)[8]) {
  StoreU16(hello, kHelloLength);
  // Lowest byte first: version 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) hello[2 + i] = static_cast<uint8_t>(protocolVersion >> (8 * i));
  std::memcpy(hello + 6, publicKey, sizeof publicKey);
  std::memcpy(hello + 38, nonce, sizeof nonce);
}

bool ServerChannel::DeriveCiphers(const uint8_t (&secret)[32], const uint8_t* clientPublicKey,
                                  const uint8_t (&nonce)[8], ChaCha20State* send,
                                  ChaCha20State* receive) {
  uint8_t shared[32];
  uint8_t key[32];
  Curve25519ScalarMult(shared, secret, clientPublicKey);
  // A public key of small order gives an all-zero shared secret whatever our secret is. OR-ing all
  // 32 bytes finds that case.
  uint8_t any = 0;
  for (uint8_t byte : shared) any |= byte;
  if (any == 0) return false;
  SHA256Digest(shared, sizeof shared, key);
  ChaCha20KeySetup(send, key, sizeof key, nonce);
  ChaCha20KeySetup(receive, key, sizeof key, nonce);
  std::memset(shared, 0, sizeof shared);
  std::memset(key, 0, sizeof key);
  return true;
}

ServerChannel::ServerChannel(PSocket socket, uint32_t protocolVersion) : m_socket(socket) {
  if (!PGetSecureRandomBytes(m_secret, sizeof m_secret) ||
      !PGetSecureRandomBytes(m_nonce, sizeof m_nonce)) {
    fail("no secure random bytes for the key exchange");
    return;
  }
  // The X25519 base point, u = 9 in little-endian; multiplied by the secret it gives our public
  // key.
  static const uint8_t kBase[32] = {9};
  uint8_t publicKey[32];
  Curve25519ScalarMult(publicKey, m_secret, kBase);
  uint8_t hello[kHelloLength];
  WriteHello(hello, protocolVersion, publicKey, m_nonce);
  if (PSocketSendAll(m_socket, hello, sizeof hello, kSendTimeoutMs) != sizeof hello) {
    fail("the hello could not be sent");
  }
}

ServerChannel::~ServerChannel() { close(); }

void ServerChannel::fail(const std::string& reason) {
  // The first reason stays: a later failure on a closed channel does not replace it.
  if (m_socket == kPInvalidSocket) return;
  PSocketClose(m_socket);
  m_socket = kPInvalidSocket;
  m_closeReason = reason;
  std::memset(m_secret, 0, sizeof m_secret);
}

void ServerChannel::close(const std::string& reason) {
  if (m_socket == kPInvalidSocket) return;
  PSocketShutdown(m_socket);
  fail(reason);
}

void ServerChannel::poll() {
  if (m_socket == kPInvalidSocket) return;
  uint8_t chunk[4096];
  // Reads until the socket would block, so that one poll takes in all that has arrived.
  for (;;) {
    const int32_t n = PSocketReceive(m_socket, chunk, sizeof chunk);
    if (n == 0) return fail("the client closed the connection");
    if (n < 0) {
      if (PSocketWouldBlock(PSocketLastError())) break;
      return fail("receive error " + std::to_string(PSocketLastError()));
    }
    m_input.insert(m_input.end(), chunk, chunk + n);
    // A client that floods us is not served further.
    if (m_input.size() > 4 * kMaxFrameLength) return fail("too many bytes unread");
  }

  if (!m_ready) {
    // The reply may arrive in pieces; what is here waits in m_input for the next poll.
    if (m_input.size() < kReplyLength) return;
    if (LoadU16(m_input.data()) != kReplyLength)
      return fail("a key exchange reply of a wrong length");
    if (!DeriveCiphers(m_secret, m_input.data() + 2, m_nonce, &m_sendCipher, &m_receiveCipher)) {
      return fail("a public key of small order");
    }
    std::memset(m_secret, 0, sizeof m_secret);
    // Bytes behind the reply are already frames; they stay and the loop below takes them in the
    // same poll.
    m_input.erase(m_input.begin(), m_input.begin() + kReplyLength);
    m_ready = true;
  }

  size_t at = 0;
  while (m_input.size() - at >= 2) {
    const size_t length = LoadU16(m_input.data() + at);
    // The least is 3: two length bytes and the type, with no payload. Checked before the wait for
    // the rest, so a bad length ends the connection at once.
    if (length < 3 || length > kMaxFrameLength) {
      return fail("a frame length of " + std::to_string(length));
    }
    if (m_input.size() - at < length) break;
    Frame frame(m_input.begin() + static_cast<ptrdiff_t>(at),
                m_input.begin() + static_cast<ptrdiff_t>(at + length));
    // Only a whole frame is deciphered, since a part would move the keystream too early. The two
    // length bytes are in clear and use none of it.
    ChaCha20Decrypt(&m_receiveCipher, frame.data() + 2, frame.data() + 2, length - 2);
    at += length;
    if (frame[2] == kPing) {
      if (!send(kPong)) return;
    } else if (frame[2] != kPong) {
      m_frames.push_back(std::move(frame));
    }
  }
  m_input.erase(m_input.begin(), m_input.begin() + static_cast<ptrdiff_t>(at));
}

bool ServerChannel::nextFrame(Frame* frame) {
  if (m_frames.empty()) return false;
  *frame = std::move(m_frames.front());
  m_frames.erase(m_frames.begin());
  return true;
}

bool ServerChannel::send(uint8_t type, const uint8_t* payload, size_t size) {
  if (m_socket == kPInvalidSocket || !m_ready) return false;
  // Refused before the cipher moves, so the channel stays usable. The largest payload is 32768 - 3
  // = 32765 bytes.
  if (3 + size > kMaxFrameLength) return false;
  Frame frame(3 + size);
  StoreU16(frame.data(), static_cast<uint16_t>(frame.size()));
  frame[2] = type;
  if (size > 0) std::memcpy(frame.data() + 3, payload, size);
  ChaCha20Encrypt(&m_sendCipher, frame.data() + 2, frame.data() + 2, frame.size() - 2);
  if (PSocketSendAll(m_socket, frame.data(), frame.size(), kSendTimeoutMs) != frame.size()) {
    // The keystream has moved past a frame the client never got.
    fail("a frame could not be sent");
    return false;
  }
  return true;
}
