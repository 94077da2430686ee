#include "client/sessions/network_channel.h"

#include <cstring>

#include "engine/platform/clock.h"
#include "engine/platform/log.h"
#include "engine/platform/secure_random.h"
#include "engine/support/sha256.h"
#include "engine/support/x25519.h"
#include "game/byte_io.h"

namespace {

constexpr size_t kHelloHeaderSize = 6;      // u16 length, u32 version
constexpr size_t kHelloRemainderSize = 40;  // public key, nonce
constexpr size_t kKeySize = 32;

bool IsAllZero(const uint8_t* bytes, size_t count) {
  uint8_t any = 0;
  for (size_t i = 0; i < count; ++i) any |= bytes[i];
  return any == 0;
}

// Secret key material that is wiped when it goes out of scope, whichever way.
struct SecretBytes {
  uint8_t secret[kKeySize];
  uint8_t shared[kKeySize];
  uint8_t key[kKeySize];
  ~SecretBytes() { PWipeSecret(this, sizeof *this); }
};

}  // namespace

NetworkChannel::NetworkChannel() : m_clock(&PGetTimeNs), m_secretSource(&PGetSecureRandomBytes) {
  std::memset(&m_receiveCipher, 0, sizeof m_receiveCipher);
  std::memset(&m_sendCipher, 0, sizeof m_sendCipher);
}

NetworkChannel::~NetworkChannel() { disconnect(); }

NetAddress NetworkChannel::resolve(const char* host) {
  NetAddress address;
  if (host == nullptr) host = "";
  PLog("[NETCHAN] Resolving host '%s'...", host);
  PResolvedAddress result;
  const int32_t error = PResolveHost(host, &result);
  if (error != 0) {
    PLog("[NETCHAN] Cannot resolve host '%s', error %d.", host, error);
    return address;
  }
  const uint32_t expectedSize = result.family == PAddressFamily_IPv4   ? kPSocketAddressSizeIPv4
                                : result.family == PAddressFamily_IPv6 ? kPSocketAddressSizeIPv6
                                                                       : 0;
  if (expectedSize == 0) {
    PLog("[NETCHAN] Resolver returned invalid address family %d for host '%s'.",
         result.systemFamily, host);
    return address;
  }
  if (result.resultSize != expectedSize) {
    PLog("[NETCHAN] Invalid resolver result for host '%s': expected address size %d, got size %d.",
         host, static_cast<int>(expectedSize), static_cast<int>(result.resultSize));
    return address;
  }
  if (result.family == PAddressFamily_IPv4) {
    address.kind = NetAddress::Kind_IPv4;
    address.ipv4 = result.address;
    PLog("[NETCHAN] Resolved '%s' to IPV4 %s.", host, addressText(address).c_str());
  } else {
    address.kind = NetAddress::Kind_IPv6;
    address.ipv6 = result.address;
    PLog("[NETCHAN] Resolved '%s' to IPV6 %s.", host, addressText(address).c_str());
  }
  return address;
}

NetAddress NetworkChannel::resolveIPv4(uint32_t address) {
  char text[16];
  FormatText(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
             (address >> 8) & 0xFF, address & 0xFF);
  return resolve(text);
}

std::string NetworkChannel::addressText(const NetAddress& address) {
  char text[64];
  bool ok = false;
  if (address.kind == NetAddress::Kind_IPv4) {
    ok = PSocketAddressText(PAddressFamily_IPv4, address.ipv4, text, sizeof text);
  } else if (address.kind == NetAddress::Kind_IPv6) {
    ok = PSocketAddressText(PAddressFamily_IPv6, address.ipv6, text, sizeof text);
  }
  return ok ? std::string(text) : std::string("<invalid>");
}

int NetworkChannel::connect(const NetAddress& address, uint16_t port, uint32_t expectedVersion,
                            uint8_t* initialFrame) {
  m_badFrameLength = -1;
  const int result = connectSocket(address, port, expectedVersion, initialFrame);
  // A half-opened connection is of no use to anyone; close it now rather
  // than at the next connect.
  if (result != Connect_Ok) {
    closeSocket();
    wipeCiphers();
  }
  return result;
}

int NetworkChannel::connectSocket(const NetAddress& address, uint16_t port,
                                  uint32_t expectedVersion, uint8_t* initialFrame) {
  if (isConnected()) disconnect();
  emptyBuffer();
  PLog("[NETCHAN] Connecting to %s port %u... ", addressText(address).c_str(),
       static_cast<unsigned>(port));
  if (initialFrame != nullptr && LoadU16(initialFrame) < kMinFrameLength) {
    PLog("[NETCHAN] Invalid initial packet length %d.", static_cast<int>(LoadU16(initialFrame)));
    return Connect_Error;
  }

  PAddressFamily family;
  const PSocketAddress* target;
  if (address.kind == NetAddress::Kind_IPv4) {
    family = PAddressFamily_IPv4;
    target = &address.ipv4;
  } else if (address.kind == NetAddress::Kind_IPv6) {
    family = PAddressFamily_IPv6;
    target = &address.ipv6;
  } else {
    PLog("[NETCHAN] Invalid address type %d passed to connect.", static_cast<int>(address.kind));
    return Connect_Error;
  }

  m_socket = PSocketOpenTcp(family);
  if (m_socket == kPInvalidSocket) {
    PLog("[NETCHAN] Cannot create socket: %d.", PSocketLastError());
    return Connect_Error;
  }
  const int32_t connectError = PSocketConnect(m_socket, family, *target, port, m_blockingTimeoutMs);
  if (connectError != 0) {
    PLog("[NETCHAN] connect() failed with error %d.", connectError);
    return Connect_Error;
  }
  PLog("[NETCHAN] Connected.");
  PSocketSetNoDelay(m_socket, true);

  // The hello's fixed part first: a server of another protocol version is
  // told apart before anything else is read.
  uint8_t hello[kServerHelloLength] = {};
  const size_t headerRead =
      PSocketReceiveAll(m_socket, hello, kHelloHeaderSize, m_blockingTimeoutMs);
  const uint16_t helloLength = LoadU16(hello);
  if (headerRead != kHelloHeaderSize || helloLength != kServerHelloLength) {
    PLog(
        "[NETCHAN] Invalid server challenge: got %d bytes, expecting %d; hello packet length %d, "
        "expecting %d.",
        static_cast<int>(headerRead), static_cast<int>(kHelloHeaderSize),
        static_cast<int>(helloLength), static_cast<int>(kServerHelloLength));
    return Connect_Error;
  }
  const uint32_t version = LoadU32(hello + 2);
  if (version != expectedVersion) {
    PLog("[NETCHAN] Invalid protocol version %u, expecting %u.", version, expectedVersion);
    return Connect_VersionMismatch;
  }
  const size_t restRead = PSocketReceiveAll(m_socket, hello + kHelloHeaderSize, kHelloRemainderSize,
                                            m_blockingTimeoutMs);
  if (restRead != kHelloRemainderSize) {
    PLog("[NETCHAN] Error reading server challenge, expected %d bytes, got %d.",
         static_cast<int>(kHelloRemainderSize), static_cast<int>(restRead));
    return Connect_Error;
  }
  const uint8_t* serverPublic = hello + kHelloHeaderSize;
  const uint8_t* nonce = serverPublic + kKeySize;

  SecretBytes secrets;
  if (!m_secretSource(secrets.secret, kKeySize)) {
    PLog("[NETCHAN] Cannot make a key exchange secret.");
    return Connect_Error;
  }
  secrets.secret[0] &= 0xF8;
  secrets.secret[31] = static_cast<uint8_t>((secrets.secret[31] & 0x3F) | 0x40);
  Curve25519ScalarMult(secrets.shared, secrets.secret, serverPublic);
  // A public key of small order makes the shared secret zero whatever our
  // secret is, and with it a key that anyone can compute.
  if (IsAllZero(secrets.shared, kKeySize)) {
    PLog("[NETCHAN] The server's public key gives no shared secret, refusing the connection.");
    return Connect_Error;
  }
  SHA256Digest(secrets.shared, kKeySize, secrets.key);
  ChaCha20KeySetup(&m_receiveCipher, secrets.key, kKeySize, nonce);
  ChaCha20KeySetup(&m_sendCipher, secrets.key, kKeySize, nonce);

  static const uint8_t kBasePoint[kKeySize] = {9};
  uint8_t reply[kCryptoReplyLength];
  StoreU16(reply, kCryptoReplyLength);
  Curve25519ScalarMult(reply + 2, secrets.secret, kBasePoint);
  PLog("[NETCHAN] Sending crypto reply.");
  // A send that fails here shows as a failed read later.
  PSocketSendAll(m_socket, reply, sizeof reply, m_blockingTimeoutMs);

  if (initialFrame != nullptr) {
    const uint16_t length = LoadU16(initialFrame);
    PLog("[NETCHAN] Sending initial protocol packet.");
    ChaCha20Encrypt(&m_sendCipher, initialFrame + 2, initialFrame + 2, length - 2u);
    PSocketSendAll(m_socket, initialFrame, length, m_blockingTimeoutMs);
  }

  PSocketSetNonBlocking(m_socket, true);
  emptyBuffer();
  m_lastReceiveTime = m_clock();
  m_pingSent = false;
  PLog("[NETCHAN] Network channel established.");
  return Connect_Ok;
}

bool NetworkChannel::poll() {
  if (!isConnected()) {
    PLog("[NETCHAN] Cannot poll: the channel is not connected.");
    return false;
  }
  if (!frontLengthValid()) return false;

  const size_t space = kBufferSize - m_fill;
  // A full buffer holds whole frames that the owner has yet to take; reading
  // no bytes would look like the server closing the connection.
  if (space == 0) return true;
  const size_t most = space < kMaxReadPerPoll ? space : kMaxReadPerPoll;
  const int32_t received = PSocketReceive(m_socket, m_buffer + m_fill, most);
  if (received == 0) {
    PLog("[NETCHAN] The server closed the connection.");
    return false;
  }
  if (received > 0) {
    PLog("[NETCHAN] Read %d bytes from server.", received);
    m_fill += static_cast<size_t>(received);
    m_lastReceiveTime = m_clock();
    m_pingSent = false;
    return frontLengthValid();
  }
  const int32_t error = PSocketLastError();
  if (!PSocketWouldBlock(error)) {
    PLog("[NETCHAN] Error receiving data from server: %d", error);
    return false;
  }

  const uint64_t now = m_clock();
  const double silence = now > m_lastReceiveTime ? (now - m_lastReceiveTime) / 1e9 : 0.0;
  if (m_pingSent && silence >= kDropAfterSilenceSeconds) {
    PLog("[NETCHAN] No ping reply, server has been silent for %.2f seconds. Disconnecting.",
         silence);
    return false;
  }
  if (!m_pingSent && silence >= kPingAfterSilenceSeconds) {
    PLog("[NETCHAN] Server has been silent for %.2f seconds, sending ping.", silence);
    m_pingSent = true;
    // A ping that cannot go has closed the connection; the next poll says so.
    sendPing();
  }
  return true;
}

uint8_t* NetworkChannel::packet() {
  if (m_fill < 2) return nullptr;
  if (!frontLengthValid()) return nullptr;
  const uint16_t length = LoadU16(m_buffer);
  if (m_fill < length) return nullptr;
  if (m_topDecrypted) {
    PLog(
        "[NETCHAN] NetworkChannel::packet() called multiple times without nextPacket(). "
        "Returning already decrypted top packet.");
    return m_buffer;
  }
  ChaCha20Decrypt(&m_receiveCipher, m_buffer + 2, m_buffer + 2, length - 2u);
  m_topDecrypted = true;
  PLog("[NETCHAN] Decrypted next packet, length %d bytes, total buffer size %d bytes.",
       static_cast<int>(length), static_cast<int>(m_fill));
  return m_buffer;
}

void NetworkChannel::nextPacket() {
  if (m_fill == 0) {
    PLog("[NETCHAN] NetworkChannel::nextPacket() called with an empty buffer.");
    return;
  }
  if (m_fill < kMinFrameLength) {
    PLog(
        "[NETCHAN] NetworkChannel::nextPacket() called with an incomplete packet at the top of the "
        "buffer: buffer len %d, minimum packet len %d.",
        static_cast<int>(m_fill), static_cast<int>(kMinFrameLength));
    return;
  }
  if (!frontLengthValid()) return;
  const uint16_t length = LoadU16(m_buffer);
  if (m_fill < length) {
    PLog(
        "[NETCHAN] NetworkChannel::nextPacket() called with an incomplete packet at the top of the "
        "buffer: buffer len %d, top packet expected len %d.",
        static_cast<int>(m_fill), static_cast<int>(length));
    return;
  }
  // Keep the receive keystream in step with the stream even for a frame
  // that nobody looked at.
  if (!m_topDecrypted) ChaCha20Decrypt(&m_receiveCipher, m_buffer + 2, m_buffer + 2, length - 2u);
  std::memmove(m_buffer, m_buffer + length, m_fill - length);
  m_fill -= length;
  m_topDecrypted = false;
  PLog("[NETCHAN] Popped top packet, %d bytes remaining in buffer.", static_cast<int>(m_fill));
}

int NetworkChannel::send(uint8_t* frame) {
  const uint16_t length = LoadU16(frame);
  if (length < kMinFrameLength) {
    PLog("[NETCHAN] Refusing to send a packet of length %d.", static_cast<int>(length));
    return 0;
  }
  PLog("[NETCHAN] Sending packet type %d, length %d bytes.", frame[2], static_cast<int>(length));
  if (!isConnected()) {
    PLog("[NETCHAN] Cannot send packet type %d: the channel is not connected.", frame[2]);
    return 0;
  }
  ChaCha20Encrypt(&m_sendCipher, frame + 2, frame + 2, length - 2u);
  const size_t sent = PSocketSendAll(m_socket, frame, length, m_blockingTimeoutMs);
  if (sent < length) {
    PLog("[NETCHAN] send() failed, return value %d, last error %d.", static_cast<int>(sent),
         PSocketLastError());
    // The keystream has moved past the whole frame; whatever follows would
    // reach the server garbled.
    closeSocket();
    return 0;
  }
  return length;
}

void NetworkChannel::disconnect() {
  if (isConnected()) PLog("[NETCHAN] Network channel disconnected.");
  closeSocket();
  emptyBuffer();
  wipeCiphers();
}

bool NetworkChannel::frontLengthValid() {
  if (m_fill < 2) return true;
  const uint16_t length = LoadU16(m_buffer);
  if (length >= kMinFrameLength && length <= kBufferSize) return true;
  PLog("[NETCHAN] Server sent a packet of length %d (allowed %d to %d), closing the connection.",
       static_cast<int>(length), static_cast<int>(kMinFrameLength), static_cast<int>(kBufferSize));
  disconnect();
  m_badFrameLength = length;
  return false;
}

void NetworkChannel::closeSocket() {
  if (m_socket != kPInvalidSocket) {
    PSocketShutdown(m_socket);
    PSocketClose(m_socket);
    m_socket = kPInvalidSocket;
  }
}

void NetworkChannel::wipeCiphers() {
  PWipeSecret(&m_receiveCipher, sizeof m_receiveCipher);
  PWipeSecret(&m_sendCipher, sizeof m_sendCipher);
}

void NetworkChannel::emptyBuffer() {
  m_fill = 0;
  m_topDecrypted = false;
}

bool NetworkChannel::sendPing() {
  uint8_t ping[kMinFrameLength];
  StoreU16(ping, kMinFrameLength);
  ping[2] = kPacketPing;
  return send(ping) != 0;
}
