/*
 * One thread does the connection work: Run accepts a client, hands it to Serve for the key
 * exchange and the deciphering loop, and closes it before accepting the next. The test's calls
 * reach the shared records, counters, send cipher and client descriptor through one mutex, and a
 * single condition variable wakes their waits. Reads are cut into short polls so that the thread
 * notices Stop even when the client is silent. The functions at the end only build plain message
 * bytes and touch no connection.
 */
#include "tests/peers/game_server_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "engine/support/chacha20.h"
#include "engine/support/x25519.h"
#include "game/feedback_messages.h"
#include "tools/local_server/server_channel.h"

namespace {

// The handshake and framing are the local server's channel's.
constexpr int kTickMs = 20;
constexpr size_t kReplyLength = ServerChannel::kReplyLength;
constexpr uint8_t kPing = ServerChannel::kPing;
constexpr uint8_t kPong = ServerChannel::kPong;

// send may take only part of the buffer, so this loops until all of it is gone. MSG_NOSIGNAL makes
// a connection closed by the client return false here; without it SIGPIPE could end the test
// process.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

struct GameServerPeer::Impl {
  GameServerPeerOptions options;
  int listener = -1;
  uint16_t port = 0;
  std::thread thread;
  std::atomic<bool> stopping{false};

  mutable std::mutex mutex;
  std::condition_variable changed;
  // It is -1 between connections and is set as soon as accept returns, before the handshake, so
  // SendRaw and CloseClient already work on a client that has not replied yet.
  int client = -1;  // closed only by the peer's thread
  // Guarded by the mutex because the test's threads and the peer's own pongs draw from the same
  // key stream.
  ChaCha20State sendCipher{};
  ChaCha20State receiveCipher{};  // the peer's thread only
  // This list and the next grow and are cleared together, so the same index in both means the same
  // frame.
  std::vector<Frame> received;
  std::vector<Frame> receivedOnTheWire;
  uint64_t seed = 0;
  std::mt19937_64 keys;  // the peer's thread only, once started
  std::vector<uint8_t> lastReply;
  size_t handshakes = 0;
  size_t closed = 0;
  FrameHandler handler;
  GameServerPeer* owner = nullptr;

  void Run();
  void Serve(int fd);
  bool Handshake(int fd);
  // Reads until `size` bytes arrived; false when the connection ends first
  // or the peer is stopping.
  bool ReadExact(int fd, uint8_t* out, size_t size);
};

// Collects a piecemeal arrival: if 34 bytes come as 10 and 24, the second recv writes at out + 10
// and asks for no more than the 24 missing. Bytes beyond `size` stay in the socket for the next
// reader.
bool GameServerPeer::Impl::ReadExact(int fd, uint8_t* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    if (stopping) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, kTickMs);
    if (ready < 0 && errno != EINTR) return false;
    // Zero is a timeout and a negative value here is an interrupted poll; both go back to check
    // `stopping`.
    if (ready <= 0) continue;
    const ssize_t n = recv(fd, out + got, size - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool GameServerPeer::Impl::Handshake(int fd) {
  if (!options.sendHello) {
    // Stay silent until the client gives up or the test ends.
    uint8_t ignored[64];
    while (ReadExact(fd, ignored, 1)) {
    }
    return false;
  }

  uint8_t secret[32];
  uint8_t nonce[8];
  // Both values are drawn even when the options fix one of them, so fixing the secret does not
  // change which nonces a given seed produces.
  for (uint8_t& byte : secret) byte = static_cast<uint8_t>(keys());
  for (uint8_t& byte : nonce) byte = static_cast<uint8_t>(keys());
  if (options.secret) std::memcpy(secret, options.secret->data(), sizeof secret);
  if (options.nonce) std::memcpy(nonce, options.nonce->data(), sizeof nonce);
  // The X25519 base point, 9 as a little-endian number; multiplying it by the secret gives the
  // public key.
  static const uint8_t kBase[32] = {9};
  uint8_t publicKey[32] = {};
  if (!options.zeroPublicKey) Curve25519ScalarMult(publicKey, secret, kBase);

  uint8_t hello[ServerChannel::kHelloLength];
  ServerChannel::WriteHello(hello, options.protocolVersion, publicKey, nonce);
  // Overwrites only the length field in the first two bytes. The number of bytes sent stays sizeof
  // hello, so another helloLength tells the client something different from what arrives.
  StoreU16(hello, options.helloLength);
  // With pieces of 20, a hello of 46 bytes goes out as 20, 20 and 6. A size of 0 sends it in one
  // write and without the pause below.
  const size_t piece = options.helloPieceSize == 0 ? sizeof hello : options.helloPieceSize;
  for (size_t at = 0; at < sizeof hello; at += piece) {
    const size_t count = sizeof hello - at < piece ? sizeof hello - at : piece;
    if (!WriteAll(fd, hello + at, count)) return false;
    if (count < sizeof hello) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  uint8_t reply[kReplyLength];
  if (!ReadExact(fd, reply, sizeof reply)) return false;
  // Locked only after the blocking read, so a slow client does not hold up the test's calls. The
  // ciphers must be set under the lock because SendFrame may use the send cipher from another
  // thread.
  std::lock_guard<std::mutex> lock(mutex);
  // The key starts after the reply's two-byte length. When no ciphers can be derived the
  // connection ends without being counted as a handshake.
  if (!ServerChannel::DeriveCiphers(secret, reply + 2, nonce, &sendCipher, &receiveCipher)) {
    return false;
  }
  // The reply and the counter change under the same lock, so a test woken by WaitForHandshakes
  // finds the matching reply in LastCryptoReply.
  lastReply.assign(reply, reply + sizeof reply);
  ++handshakes;
  changed.notify_all();
  return true;
}

// Returning from here, for whatever reason, makes Run close the connection. TCP keeps no frame
// borders, so bytes gather in `pending` until a whole frame is there.
void GameServerPeer::Impl::Serve(int fd) {
  if (!Handshake(fd)) return;
  std::vector<uint8_t> pending;
  uint8_t chunk[4096];
  while (!stopping) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = poll(&entry, 1, kTickMs);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.insert(pending.end(), chunk, chunk + n);

    // One read can hold several frames or part of one. If 7 bytes hold a frame of 5 and the start
    // of a frame of 4, the first is handled and the other 2 bytes wait for the next read.
    for (;;) {
      if (pending.size() < 2) break;
      // The length travels in clear and counts its own two bytes, so the smallest frame is 3: the
      // length and a type.
      const size_t length = LoadU16(pending.data());
      if (length < 3) return;  // the client broke the framing: drop it
      if (pending.size() < length) break;
      Frame frame(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(length));
      pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(length));
      // Copied before the deciphering below, which works in place.
      const Frame wire = frame;
      // Only the bytes after the length are enciphered. Each frame must take exactly length - 2
      // bytes of key stream, in arrival order, or all later frames decipher to garbage.
      ChaCha20Decrypt(&receiveCipher, frame.data() + 2, frame.data() + 2, length - 2);
      FrameHandler current;
      {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(frame);
        receivedOnTheWire.push_back(wire);
        // The handler is copied here and called after the lock is released, because it may call
        // SendFrame, which takes the same non-recursive mutex.
        current = handler;
        changed.notify_all();
      }
      if (frame[2] == kPing && options.answerPings) owner->SendFrame(kPong);
      if (current) current(*owner, frame);
    }
  }
}

void GameServerPeer::Impl::Run() {
  while (!stopping) {
    pollfd entry{listener, POLLIN, 0};
    const int ready = poll(&entry, 1, kTickMs);
    if (ready <= 0) continue;
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    const int on = 1;
    // Sends small writes at once; otherwise the kernel could merge the pieces of a split hello.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    {
      std::lock_guard<std::mutex> lock(mutex);
      client = fd;
    }
    Serve(fd);
    // Closing and resetting `client` happen under one lock. Otherwise another thread could write
    // to a descriptor number that the system has already given to something else.
    std::lock_guard<std::mutex> lock(mutex);
    close(fd);
    client = -1;
    ++closed;
    changed.notify_all();
  }
}

GameServerPeer::GameServerPeer() : m_impl(std::make_unique<Impl>()) { m_impl->owner = this; }

// The thread holds a raw pointer to the Impl, so it must be joined before the Impl is destroyed.
GameServerPeer::~GameServerPeer() { Stop(); }

// Stopping first means that no thread reads the options or the key generator while they are
// replaced. A frame handler set earlier stays in place. After a failure no thread is running, and
// Start can be called again.
bool GameServerPeer::Start(const GameServerPeerOptions& options) {
  Stop();
  {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->received.clear();
    m_impl->receivedOnTheWire.clear();
    m_impl->lastReply.clear();
    m_impl->handshakes = 0;
    m_impl->closed = 0;
  }
  m_impl->options = options;
  uint64_t seed = options.seed;
  if (seed == 0) {
    const char* given = getenv("PELLUX_PEER_SEED");
    // Text that is not a number gives 0 and so falls through to the random seed.
    if (given != nullptr) seed = strtoull(given, nullptr, 10);
  }
  if (seed == 0) {
    std::random_device random;
    // Two 32-bit draws fill the 64 bits. The lowest bit is forced on because a seed of 0 means
    // "none given" and could not be replayed.
    seed = (static_cast<uint64_t>(random()) << 32 | random()) | 1;
  }
  m_impl->seed = seed;
  m_impl->keys.seed(seed);
  // Still true from an earlier Stop; it must be cleared before the thread starts or Run would end
  // at once.
  m_impl->stopping = false;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(options.port);
  // A fixed port may still have old connections in TIME_WAIT from an earlier run, which would make
  // bind fail without this option.
  if (options.port != 0) {
    const int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  }
  socklen_t size = sizeof address;
  // getsockname writes the real port back into `address`; with port 0 the system has only chosen
  // it at bind. The socket listens before Start returns, so a client can connect even if the
  // thread has not reached accept.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return false;
  }
  m_impl->listener = fd;
  m_impl->port = ntohs(address.sin_port);
  m_impl->thread = std::thread([impl = m_impl.get()] { impl->Run(); });
  return true;
}

// Does nothing when no thread runs, so it can be called twice or before Start. The listener is
// closed only after the join, when nothing polls it any more. A frame handler cannot call this,
// since it runs on the thread being joined.
void GameServerPeer::Stop() {
  if (!m_impl->thread.joinable()) return;
  m_impl->stopping = true;
  m_impl->thread.join();
  close(m_impl->listener);
  m_impl->listener = -1;
}

uint16_t GameServerPeer::Port() const { return m_impl->port; }

uint64_t GameServerPeer::Seed() const { return m_impl->seed; }

// The count runs from Start over all connections: to wait for a reconnect after one handshake,
// pass 2. On timeout the result is whether the count has been reached by then.
bool GameServerPeer::WaitForHandshakes(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_impl->mutex);
  return m_impl->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_impl->handshakes >= count; });
}

// Also counts connections that ended before or during the handshake.
bool GameServerPeer::WaitForClosedConnections(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_impl->mutex);
  return m_impl->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_impl->closed >= count; });
}

size_t GameServerPeer::Handshakes() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->handshakes;
}

std::vector<GameServerPeer::Frame> GameServerPeer::Received() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->received;
}

// Looks at the records as they stand, so after ClearReceived the count begins again at zero,
// unlike the handshake count.
bool GameServerPeer::WaitForFrames(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_impl->mutex);
  return m_impl->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_impl->received.size() >= count; });
}

std::vector<GameServerPeer::Frame> GameServerPeer::ReceivedOnTheWire() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->receivedOnTheWire;
}

void GameServerPeer::ClearReceived() {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->received.clear();
  m_impl->receivedOnTheWire.clear();
}

std::vector<uint8_t> GameServerPeer::LastCryptoReply() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->lastReply;
}

bool GameServerPeer::SendFrame(uint8_t type, const std::vector<uint8_t>& payload) {
  Frame frame(3 + payload.size());
  StoreU16(frame.data(), static_cast<uint16_t>(frame.size()));
  frame[2] = type;
  if (!payload.empty()) std::memcpy(frame.data() + 3, payload.data(), payload.size());
  // Enciphering and writing share one lock, so frames from different threads reach the wire in the
  // order in which they took key stream. The client is checked first so that a call without a
  // connection uses up none of it.
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  if (m_impl->client < 0) return false;
  ChaCha20Encrypt(&m_impl->sendCipher, frame.data() + 2, frame.data() + 2, frame.size() - 2);
  return WriteAll(m_impl->client, frame.data(), frame.size());
}

// The result must be sent before any later SendFrame, since the client deciphers in stream order.
// A frame of two bytes or fewer comes back unchanged and moves nothing.
std::vector<uint8_t> GameServerPeer::Encipher(const Frame& plainFrame) {
  std::vector<uint8_t> wire = plainFrame;
  if (wire.size() > 2) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    ChaCha20Encrypt(&m_impl->sendCipher, wire.data() + 2, wire.data() + 2, wire.size() - 2);
  }
  return wire;
}

// Leaves the send cipher alone, so it suits broken framing as well as bytes from Encipher, whole
// or split over several calls.
bool GameServerPeer::SendRaw(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  if (m_impl->client < 0) return false;
  return WriteAll(m_impl->client, bytes.data(), bytes.size());
}

void GameServerPeer::CloseClient() {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // The peer's thread sees the end of the stream and closes the descriptor.
  if (m_impl->client >= 0) shutdown(m_impl->client, SHUT_RDWR);
}

// Applies from the next recorded frame; one already being handled keeps the handler copied for it.
// An empty function turns handling off.
void GameServerPeer::SetFrameHandler(FrameHandler handler) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->handler = std::move(handler);
}

// --- Feedback messages ---------------------------------------------------------

namespace server_feedback {

// The length covers the payload only, not the four bytes before it. StartTurn(1, 5) gives the
// kind, then 1, 2, 0, 5, 0.
Bytes Message(uint8_t kind, uint8_t player, const Bytes& payload) {
  Bytes out = {kind, player};
  PutU16(out, static_cast<uint16_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes StartTurn(uint8_t player, uint16_t turn) {
  Bytes payload;
  PutU16(payload, turn);
  return Message(GameMessage_StartTurn, player, payload);
}

// Both messages carry the health values in the same order; only the player number and the rewards
// differ. Without rewards a payload is 11 bytes: 1 for the winner, 2 for the turns and 4 for each
// player's health pair.
Bytes GameOver(uint8_t winner, uint16_t turns, const int16_t (&health)[2],
               const int16_t (&healthMax)[2], const Bytes (&rewards)[2]) {
  Bytes out;
  for (int player = 0; player < 2; ++player) {
    Bytes payload = {winner};
    PutU16(payload, turns);
    for (int i = 0; i < 2; ++i) {
      // The cast keeps the bits, so a health of -3 is written as 65533 and reads back as -3 when
      // taken as signed.
      PutU16(payload, static_cast<uint16_t>(health[i]));
      PutU16(payload, static_cast<uint16_t>(healthMax[i]));
    }
    payload.insert(payload.end(), rewards[player].begin(), rewards[player].end());
    Bytes message = Message(GameMessage_GameOver, static_cast<uint8_t>(player + 1), payload);
    out.insert(out.end(), message.begin(), message.end());
  }
  return out;
}

// Type byte 0, then the fields: an amount of 300 gives 0, 44, 1 and the booster state.
Bytes GoldReward(uint16_t amount, uint8_t boosterState) {
  Bytes out = {0};
  PutU16(out, amount);
  out.push_back(boosterState);
  return out;
}

// Type byte 1. A change of -25 is written as 65511, the bytes 231 and 255.
Bytes RatingReward(uint16_t previous, int16_t change, uint8_t rankIndex) {
  Bytes out = {1};
  PutU16(out, previous);
  PutU16(out, static_cast<uint16_t>(change));
  out.push_back(rankIndex);
  return out;
}

}  // namespace server_feedback
