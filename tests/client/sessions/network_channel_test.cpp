/*
 * Runs the client's network channel against a peer on the loopback interface that plays the
 * server. A frame is a two-byte length in clear that counts the whole frame, then a type byte and
 * a payload, both enciphered. The keystream runs on from frame to frame in each direction, so both
 * ends must handle the frames in the same order and skip none. A typical test connects, waits for
 * the peer to finish the key exchange, polls until enough bytes are buffered, then reads with
 * packet() and removes with nextPacket(). The peer acts in its own time, so the tests wait for its
 * effects, while the keep-alive tests move a fake clock by hand.
 */
#include "client/sessions/network_channel.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client/sessions/protocol.h"
#include "engine/platform/clock.h"
#include "game/byte_io.h"
#include "tests/peers/game_server_peer.h"
#include "tests/support/log_tail.h"
#include "tests/support/waiting.h"

namespace {

using Frame = std::vector<uint8_t>;

// The channel's clock counts in nanoseconds.
constexpr uint64_t kSecond = 1000000000ull;

// A plain frame of the type with `payloadSize` bytes of a recognisable pattern.
Frame MakeFrame(uint8_t type, size_t payloadSize, uint8_t seed = 0) {
  // The three extra bytes are the length field and the type, so 10 payload bytes give a frame of
  // 13.
  Frame frame(3 + payloadSize);
  StoreU16(frame.data(), static_cast<uint16_t>(frame.size()));
  frame[2] = type;
  // Seed 3 gives 3, 10, 17 and so on, wrapping at 256. Different seeds tell frames of equal size
  // apart.
  for (size_t i = 0; i < payloadSize; ++i) frame[3 + i] = static_cast<uint8_t>(seed + i * 7);
  return frame;
}

// Copies a whole frame out of the channel's buffer, using its own length field. The pointer must
// not be null, so callers check it first.
Frame FrameAt(const uint8_t* frame) { return Frame(frame, frame + LoadU16(frame)); }

// Enciphers the frames in order (the peer's stream moves on with each) and
// joins what goes on the wire.
Frame EncipherAll(GameServerPeer& peer, const std::vector<Frame>& frames) {
  Frame wire;
  for (const Frame& frame : frames) {
    const Frame enciphered = peer.Encipher(frame);
    wire.insert(wire.end(), enciphered.begin(), enciphered.end());
  }
  return wire;
}

// setClock is given a plain function, which can carry no state, so the fake time is a global.
uint64_t g_now = 0;
uint64_t FakeNow() { return g_now; }

class NetworkChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The time is reset for each test, because the global keeps what the previous test left in it.
    g_now = 1000 * kSecond;
    channel.setBlockingTimeout(2000);
  }

  void TearDown() override {
    // The peer's keys differ between runs unless a seed is given, so a failure prints the seed
    // needed to repeat it.
    if (HasFailure()) {
      printf("The peer's key exchanges came from seed %llu; PELLUX_PEER_SEED=%llu replays them.\n",
             static_cast<unsigned long long>(peer.Seed()),
             static_cast<unsigned long long>(peer.Seed()));
    }
  }

  bool StartPeer(GameServerPeerOptions options = {}) { return peer.Start(options); }

  // Connects to the running peer. An initial frame is enciphered in place, so its caller must keep
  // a copy if the plain bytes are needed afterwards.
  int Connect(uint32_t version = kGameServerProtocolVersion, uint8_t* initialFrame = nullptr) {
    return channel.connect(NetworkChannel::resolve("127.0.0.1"), peer.Port(), version,
                           initialFrame);
  }

  // A failed ASSERT in here leaves just this helper and the calling test carries on.
  void ConnectOrFail(GameServerPeerOptions options = {}) {
    ASSERT_TRUE(StartPeer(options));
    // The client expects whatever version the peer was told to offer, so these options do not
    // cause a mismatch.
    ASSERT_EQ(Connect(options.protocolVersion), NetworkChannel::Connect_Ok);
    // connect() can return before the peer has read the crypto reply. Waiting here makes sure the
    // peer has its keys before a test asks it to encipher.
    ASSERT_TRUE(peer.WaitForHandshakes(1));
  }

  // Polls until at least `bytes` are buffered; the peer's data takes a moment
  // to arrive. The fake clock does not move meanwhile.
  bool PollUntilBuffered(size_t bytes) {
    // Remembers a failed poll. Waiting stops on a failure as well as on enough bytes, and this
    // tells the two apart in the result.
    bool failed = false;
    return WaitUntil([&] {
      failed = failed || !channel.poll();
      return failed || channel.bufferedBytes() >= bytes;
    }) && !failed;
  }

  // Polls until the channel fails; false when it still works.
  bool PollUntilFailed() {
    return WaitUntil([&] { return !channel.poll(); });
  }

  std::vector<Frame> FramesOfType(uint8_t type) {
    // Received() holds the frames after the peer deciphered them, so the type can be read at byte
    // 2.
    std::vector<Frame> found;
    for (const Frame& frame : peer.Received()) {
      if (frame[2] == type) found.push_back(frame);
    }
    return found;
  }

  // Members are destroyed in reverse order, so the channel goes first, while the peer still
  // exists.
  GameServerPeer peer;
  NetworkChannel channel;
};

// ------------------------------------------------------------------ addresses

TEST(NetworkAddress, ResolvesNumericAddressesOfBothFamilies) {
  LogTail log;
  const NetAddress v4 = NetworkChannel::resolve("127.0.0.1");
  EXPECT_EQ(v4.kind, NetAddress::Kind_IPv4);
  EXPECT_EQ(NetworkChannel::addressText(v4), "127.0.0.1");
  EXPECT_TRUE(log.Contains("[NETCHAN] Resolving host '127.0.0.1'..."));
  EXPECT_TRUE(log.Contains("[NETCHAN] Resolved '127.0.0.1' to IPV4 127.0.0.1."));

  const NetAddress v6 = NetworkChannel::resolve("::1");
  EXPECT_EQ(v6.kind, NetAddress::Kind_IPv6);
  EXPECT_EQ(NetworkChannel::addressText(v6), "::1");
  EXPECT_TRUE(log.Contains("[NETCHAN] Resolved '::1' to IPV6 ::1."));

  // The most significant byte is the first number.
  EXPECT_EQ(NetworkChannel::addressText(NetworkChannel::resolveIPv4(0x7F000001)), "127.0.0.1");
  // Read byte by byte from the top, 0xC0 is 192, 0xA8 is 168, 0x0A is 10 and 0x01 is 1.
  EXPECT_EQ(NetworkChannel::addressText(NetworkChannel::resolveIPv4(0xC0A80A01)), "192.168.10.1");
}

TEST(NetworkAddress, UnresolvableHostGivesNoAddress) {
  LogTail log;
  const NetAddress none = NetworkChannel::resolve("");
  EXPECT_EQ(none.kind, NetAddress::Kind_None);
  EXPECT_EQ(NetworkChannel::addressText(none), "<invalid>");
  // The log text is checked up to the error number, which depends on the system.
  EXPECT_TRUE(log.Contains("[NETCHAN] Cannot resolve host '', error "));
}

// ------------------------------------------------------------------ handshake

TEST_F(NetworkChannelTest, KeyExchangeCarriesTheInitialFrame) {
  ASSERT_TRUE(StartPeer());
  ByteList join;
  const uint8_t key[GAME_KEY_LEN] = {1, 2, 3, 4, 5, 6, 7, 8};
  BuildJoinGame(join, 77, 0x1122334455667788ull, key);
  // Copied before connecting, because connect() overwrites the frame with its enciphered form.
  const ByteList plain = join;

  LogTail log;
  ASSERT_EQ(Connect(kGameServerProtocolVersion, join.data()), NetworkChannel::Connect_Ok);
  EXPECT_TRUE(channel.isConnected());
  // Enciphered in place, length in clear.
  EXPECT_NE(join, plain);
  // The length has to stay readable, as the receiver needs it to find the end of the frame.
  EXPECT_EQ(LoadU16(join.data()), plain.size());

  ASSERT_TRUE(peer.WaitForFrames(1));
  EXPECT_EQ(peer.Received()[0], plain);
  const std::vector<uint8_t> reply = peer.LastCryptoReply();
  // Two length bytes and a 32-byte public key. The reply has no type byte, unlike the later
  // frames.
  ASSERT_EQ(reply.size(), 34u);
  EXPECT_EQ(LoadU16(reply.data()), 34);
  for (const char* line :
       {"[NETCHAN] Connecting to 127.0.0.1 port ", "[NETCHAN] Connected.",
        "[NETCHAN] Sending crypto reply.", "[NETCHAN] Sending initial protocol packet.",
        "[NETCHAN] Network channel established."}) {
    EXPECT_TRUE(log.Contains(line)) << line;
  }
}

// Worked out by hand from the protocol, not with the engine's code: our secret
// 01 02 .. 20 and the server's secret A0 A1 .. BF agree on the shared secret
// CA A1 4F ED .. 17 59, whose SHA-256 7A BD 7D 93 .. 33 E1 keys ChaCha20 (64-bit
// counter from 0) with the server's nonce in both directions.
bool FixedClientSecret(void* buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(i + 1);
  return true;
}

// Pins the bytes on the wire. Both ends could share a mistake and still understand each other, but
// they could not then match values worked out separately.
TEST_F(NetworkChannelTest, KnownSecretsGiveTheKnownBytesOnTheWire) {
  GameServerPeerOptions options;
  options.secret.emplace();
  for (size_t i = 0; i < 32; ++i) (*options.secret)[i] = static_cast<uint8_t>(0xA0 + i);
  options.nonce = std::array<uint8_t, 8>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  ASSERT_TRUE(StartPeer(options));
  // Has to be set before connecting, as the key exchange is where the secret is drawn.
  channel.setSecretSource(&FixedClientSecret);

  Frame login = {0x10, 0x00, 0x01, 'l', 'o', 'g', 'i', 'n', ':', 'w', 'a', 'r', 'd', 'e', 'n', '!'};
  // The first two bytes are the clear length, 16. Enciphering starts at the type: 01 becomes 95,
  // an XOR with 94. The server's frame below starts at the same keystream byte, turning 07 into
  // 93.
  const Frame loginOnTheWire = {0x10, 0x00, 0x95, 0x60, 0x1D, 0xA7, 0x40, 0xA2,
                                0x10, 0xE2, 0x02, 0x16, 0x3A, 0xF9, 0x77, 0x1D};
  ASSERT_EQ(Connect(kGameServerProtocolVersion, login.data()), NetworkChannel::Connect_Ok);
  EXPECT_EQ(login, loginOnTheWire) << "enciphered in place";

  // u16 34, then X25519(our secret, 9).
  const Frame reply = {0x22, 0x00, 0x07, 0xA3, 0x7C, 0xBC, 0x14, 0x20, 0x93, 0xC8, 0xB7, 0x55,
                       0xDC, 0x1B, 0x10, 0xE8, 0x6C, 0xB4, 0x26, 0x37, 0x4A, 0xD1, 0x6A, 0xA8,
                       0x53, 0xED, 0x0B, 0xDF, 0xC0, 0xB2, 0xB8, 0x6D, 0x1C, 0x7C};
  ASSERT_TRUE(peer.WaitForFrames(1));
  EXPECT_EQ(peer.LastCryptoReply(), reply);
  EXPECT_EQ(peer.ReceivedOnTheWire()[0], loginOnTheWire);

  // The server's first frame, type 7 "welcome!", as the server enciphers it.
  ASSERT_TRUE(peer.SendRaw({0x0B, 0x00, 0x93, 0x7B, 0x17, 0xAC, 0x4A, 0xA3, 0x47, 0xF0, 0x42}));
  // The raw bytes bypass the peer's own cipher. Three header bytes and the eight letters make 11.
  ASSERT_TRUE(PollUntilBuffered(11));
  ASSERT_NE(channel.packet(), nullptr);
  EXPECT_EQ(FrameAt(channel.packet()),
            (Frame{0x0B, 0x00, 0x07, 'w', 'e', 'l', 'c', 'o', 'm', 'e', '!'}));
}

TEST_F(NetworkChannelTest, HelloArrivingInPiecesStillConnects) {
  GameServerPeerOptions options;
  // Sends the 46-byte hello one byte at a time, so connect() has to keep reading until it has it
  // all.
  options.helloPieceSize = 1;
  ConnectOrFail(options);
  Frame ping = MakeFrame(NetworkChannel::kPacketPing, 0);
  ASSERT_EQ(channel.send(ping.data()), 3);
  ASSERT_TRUE(peer.WaitForFrames(1));
  // Compared with a fresh frame, since send() enciphered the one it was given. Equality also shows
  // that both ends derived the same keys.
  EXPECT_EQ(peer.Received()[0], MakeFrame(NetworkChannel::kPacketPing, 0));
}

// Each case spoils one thing about the hello. All must leave the channel unconnected, with a log
// line that names the reason and no completed key exchange at the peer.
TEST_F(NetworkChannelTest, RefusesBadServerHellos) {
  struct Case {
    const char* what;
    GameServerPeerOptions options;
    uint32_t expectedVersion;
    int result;
    const char* log;
  };
  GameServerPeerOptions shortHello;
  // One byte less than the expected 46. The log reports all of the first 6 bytes as received, so
  // the refusal comes from the announced length.
  shortHello.helloLength = 45;
  GameServerPeerOptions otherVersion;
  otherVersion.protocolVersion = kMatchmakerProtocolVersion;
  GameServerPeerOptions smallOrderKey;
  // X25519 with an all-zero public key yields an all-zero result whatever the own secret is, so no
  // usable shared secret exists.
  smallOrderKey.zeroPublicKey = true;
  GameServerPeerOptions silent;
  silent.sendHello = false;
  const Case cases[] = {
      {"wrong hello length", shortHello, kGameServerProtocolVersion, NetworkChannel::Connect_Error,
       "[NETCHAN] Invalid server challenge: got 6 bytes, expecting 6; hello packet length 45, "
       "expecting 46."},
      {"other protocol version", otherVersion, kGameServerProtocolVersion,
       NetworkChannel::Connect_VersionMismatch,
       "[NETCHAN] Invalid protocol version 2017061201, expecting 2019120301."},
      {"public key of small order", smallOrderKey, kGameServerProtocolVersion,
       NetworkChannel::Connect_Error, "gives no shared secret"},
      {"no hello at all", silent, kGameServerProtocolVersion, NetworkChannel::Connect_Error,
       "[NETCHAN] Invalid server challenge: got 0 bytes, expecting 6; hello packet length 0, "
       "expecting 46."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(peer.Start(c.options));
    // Kept short because the silent peer makes connect() wait for the full timeout.
    channel.setBlockingTimeout(300);
    LogTail log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Connect(c.expectedVersion), c.result);
    // A generous limit that shows connect() gives up by itself when the hello does not come.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(log.Contains(c.log)) << log.Added();
    EXPECT_FALSE(channel.isConnected());
    EXPECT_FALSE(log.Contains("Network channel established."));
    EXPECT_EQ(peer.Handshakes(), 0u);
    // The next case starts the same peer again with other options.
    peer.Stop();
  }
}

TEST_F(NetworkChannelTest, ConnectFailuresAreReported) {
  LogTail log;
  // A default address has kind 0, the one that a failed resolve also returns. connect() must turn
  // it down with an error.
  EXPECT_EQ(channel.connect(NetAddress(), 1, kGameServerProtocolVersion, nullptr),
            NetworkChannel::Connect_Error);
  EXPECT_TRUE(log.Contains("[NETCHAN] Invalid address type 0 passed to connect."));

  // A port where nobody listens any more.
  ASSERT_TRUE(StartPeer());
  // Read while the peer still runs; after Stop() the number belongs to a port that no longer
  // accepts connections.
  const uint16_t port = peer.Port();
  peer.Stop();
  EXPECT_EQ(channel.connect(NetworkChannel::resolve("127.0.0.1"), port, kGameServerProtocolVersion,
                            nullptr),
            NetworkChannel::Connect_Error);
  EXPECT_TRUE(log.Contains("[NETCHAN] connect() failed with error "));
  EXPECT_FALSE(channel.isConnected());
}

// Connecting on a channel that is already connected must drop the old connection and start over,
// with new keys and both cipher streams back at their start.
TEST_F(NetworkChannelTest, ConnectingAgainMakesANewKeyExchange) {
  ConnectOrFail();
  ASSERT_EQ(Connect(), NetworkChannel::Connect_Ok);
  ASSERT_TRUE(peer.WaitForHandshakes(2));
  EXPECT_TRUE(peer.WaitForClosedConnections(1));

  // Both directions work with the second connection's keys.
  Frame ping = MakeFrame(NetworkChannel::kPacketPing, 0);
  ASSERT_EQ(channel.send(ping.data()), 3);
  ASSERT_TRUE(peer.WaitForFrames(1));
  // The peer answers a ping by default. Its pong is a bare header of three bytes and proves the
  // receiving direction, as the ping proved the sending one.
  ASSERT_TRUE(PollUntilBuffered(3));  // the peer's pong
  const uint8_t* pong = channel.packet();
  ASSERT_NE(pong, nullptr);
  EXPECT_EQ(FrameAt(pong), MakeFrame(NetworkChannel::kPacketPong, 0));
}

// ---------------------------------------------------------------------- frames

TEST_F(NetworkChannelTest, TwoFramesInOneReadComeOneAfterTheOther) {
  ConnectOrFail();
  const Frame first = MakeFrame(1, 10, 3);
  const Frame second = MakeFrame(2, 0);
  // Enciphered in the order of sending. Swapping them would pair each frame with the wrong part of
  // the keystream.
  const Frame wire = EncipherAll(peer, {first, second});
  ASSERT_TRUE(peer.SendRaw(wire));
  // Frames of 13 and 3 bytes make 16. Waiting for all of them ensures that both are in the buffer
  // before the first is read.
  ASSERT_TRUE(PollUntilBuffered(wire.size()));

  uint8_t* packet = channel.packet();
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(FrameAt(packet), first);
  channel.nextPacket();
  packet = channel.packet();
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(FrameAt(packet), second);
  channel.nextPacket();
  EXPECT_EQ(channel.packet(), nullptr);
  EXPECT_EQ(channel.bufferedBytes(), 0u);
}

// A partly arrived frame must stay hidden, and looking for it must not use up any keystream, or
// the whole frame would later decipher wrongly.
TEST_F(NetworkChannelTest, AFrameSplitOverReadsAppearsWhenWhole) {
  ConnectOrFail();
  const Frame frame = MakeFrame(1, 20, 9);
  const Frame wire = peer.Encipher(frame);
  size_t sent = 0;
  // The 23-byte frame is cut after 1, 3 and 10 bytes: within the length field, right after the
  // header and within the payload. The last 13 bytes follow after the loop.
  for (size_t piece : {1, 2, 7}) {
    ASSERT_TRUE(peer.SendRaw(Frame(wire.begin() + sent, wire.begin() + sent + piece)));
    sent += piece;
    ASSERT_TRUE(PollUntilBuffered(sent));
    EXPECT_EQ(channel.packet(), nullptr) << "after " << sent << " bytes";
  }
  ASSERT_TRUE(peer.SendRaw(Frame(wire.begin() + sent, wire.end())));
  ASSERT_TRUE(PollUntilBuffered(wire.size()));
  const uint8_t* packet = channel.packet();
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(FrameAt(packet), frame);
}

// packet() deciphers within the buffer. Doing so twice would garble the frame and push the stream
// ahead, so a second call must return the same pointer and leave the next frame readable.
TEST_F(NetworkChannelTest, LookingTwiceDeciphersOnce) {
  ConnectOrFail();
  const Frame first = MakeFrame(1, 5, 1);
  const Frame second = MakeFrame(1, 5, 2);
  ASSERT_TRUE(peer.SendRaw(EncipherAll(peer, {first, second})));
  ASSERT_TRUE(PollUntilBuffered(first.size() + second.size()));
  LogTail log;
  const uint8_t* once = channel.packet();
  ASSERT_NE(once, nullptr);
  const uint8_t* twice = channel.packet();
  EXPECT_EQ(once, twice);
  EXPECT_EQ(FrameAt(twice), first);
  EXPECT_TRUE(
      log.Contains("[NETCHAN] NetworkChannel::packet() called multiple times without "
                   "nextPacket(). Returning already decrypted top packet."));
  channel.nextPacket();
  ASSERT_NE(channel.packet(), nullptr);
  EXPECT_EQ(FrameAt(channel.packet()), second);
}

// Skipping a frame without looking at it still has to move the keystream past its enciphered
// bytes. The 33-byte frame has 31 of them, all but the length; without that step the next frame
// would come out garbled.
TEST_F(NetworkChannelTest, RemovingAnUnseenFrameKeepsTheStreamInStep) {
  ConnectOrFail();
  const Frame skipped = MakeFrame(1, 30, 4);
  const Frame next = MakeFrame(1, 8, 5);
  ASSERT_TRUE(peer.SendRaw(EncipherAll(peer, {skipped, next})));
  ASSERT_TRUE(PollUntilBuffered(skipped.size() + next.size()));
  channel.nextPacket();
  const uint8_t* packet = channel.packet();
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(FrameAt(packet), next);
}

// The 9-byte frame comes in parts of 2, 3 and 4 bytes, with nextPacket() called too early each
// time. With 0 or 2 bytes the header is incomplete, and with 5 the header is there but the frame
// is not. None of these calls may drop bytes or move the stream.
TEST_F(NetworkChannelTest, NextPacketOnAnIncompleteBufferChangesNothing) {
  ConnectOrFail();
  LogTail log;
  channel.nextPacket();
  EXPECT_TRUE(log.Contains("[NETCHAN] NetworkChannel::nextPacket() called with an empty buffer."));

  const Frame frame = MakeFrame(1, 6, 6);
  const Frame wire = peer.Encipher(frame);
  ASSERT_TRUE(peer.SendRaw(Frame(wire.begin(), wire.begin() + 2)));
  ASSERT_TRUE(PollUntilBuffered(2));
  channel.nextPacket();
  EXPECT_TRUE(log.Contains("buffer len 2, minimum packet len 3."));
  ASSERT_TRUE(peer.SendRaw(Frame(wire.begin() + 2, wire.begin() + 5)));
  ASSERT_TRUE(PollUntilBuffered(5));
  channel.nextPacket();
  EXPECT_TRUE(log.Contains("buffer len 5, top packet expected len 9."));
  EXPECT_EQ(channel.bufferedBytes(), 5u);

  ASSERT_TRUE(peer.SendRaw(Frame(wire.begin() + 5, wire.end())));
  ASSERT_TRUE(PollUntilBuffered(wire.size()));
  ASSERT_NE(channel.packet(), nullptr);
  EXPECT_EQ(FrameAt(channel.packet()), frame);
}

TEST_F(NetworkChannelTest, ALargestFrameTakesManyPolls) {
  ConnectOrFail();
  // The header takes 3 bytes, so this frame fills the buffer exactly.
  const Frame frame = MakeFrame(1, NetworkChannel::kBufferSize - 3, 11);
  ASSERT_TRUE(peer.SendRaw(peer.Encipher(frame)));
  int reads = 0;
  size_t before = 0;
  const uint64_t start = PGetSystemTimeNs();
  // Loops by hand instead of using WaitUntil, because the growth after each single poll is
  // checked. The real clock ends the loop if data stops coming.
  while (channel.bufferedBytes() < frame.size() &&
         PGetSystemTimeNs() - start < static_cast<uint64_t>(kEventWaitSeconds * 1e9)) {
    ASSERT_TRUE(channel.poll());
    const size_t now = channel.bufferedBytes();
    // The sizes are unsigned, so a buffer that shrank would wrap to a huge number and fail here
    // too.
    ASSERT_LE(now - before, NetworkChannel::kMaxReadPerPoll);
    // Polls that found nothing new are not counted as reads.
    if (now != before) ++reads;
    if (now < frame.size()) {
      EXPECT_EQ(channel.packet(), nullptr);
    }
    before = now;
  }
  EXPECT_GE(reads, 16);
  ASSERT_NE(channel.packet(), nullptr);
  EXPECT_EQ(FrameAt(channel.packet()), frame);
  // A full buffer is no closed connection.
  EXPECT_TRUE(channel.poll());
  channel.nextPacket();
  EXPECT_EQ(channel.bufferedBytes(), 0u);
}

TEST_F(NetworkChannelTest, SendingEnciphersInPlaceAsOneStream) {
  ConnectOrFail();
  std::vector<Frame> plain;
  // Types 1, 2 and 3 with payloads of 0, 5 and 10 bytes, so the last one is the 13-byte frame
  // named in the log.
  for (uint8_t i = 0; i < 3; ++i) plain.push_back(MakeFrame(static_cast<uint8_t>(i + 1), i * 5, i));
  LogTail log;
  // Any one keystream byte may be 0, so compare everything enciphered at once.
  std::vector<uint8_t> plainBodies, sentBodies;
  for (const Frame& frame : plain) {
    Frame sending = frame;
    ASSERT_EQ(channel.send(sending.data()), static_cast<int>(frame.size()));
    EXPECT_EQ(LoadU16(sending.data()), frame.size());
    // The length is left out, as it is the same in both forms. The type byte is included because
    // it is enciphered.
    plainBodies.insert(plainBodies.end(), frame.begin() + 2, frame.end());
    sentBodies.insert(sentBodies.end(), sending.begin() + 2, sending.end());
  }
  EXPECT_NE(sentBodies, plainBodies);
  EXPECT_TRUE(log.Contains("[NETCHAN] Sending packet type 3, length 13 bytes."));
  ASSERT_TRUE(peer.WaitForFrames(plain.size()));
  EXPECT_EQ(peer.Received(), plain);

  // A frame that cannot describe itself is not sent, and does not move the stream.
  Frame broken = {2, 0, 1};
  // A length of 2 is below the 3-byte header. Had this call used any keystream, the peer would
  // decipher the next frame wrongly.
  EXPECT_EQ(channel.send(broken.data()), 0);
  Frame after = MakeFrame(4, 1);
  ASSERT_EQ(channel.send(after.data()), 4);
  ASSERT_TRUE(peer.WaitForFrames(plain.size() + 1));
  EXPECT_EQ(peer.Received().back(), MakeFrame(4, 1));
}

// ------------------------------------------------------------------ keep-alive

TEST_F(NetworkChannelTest, SilenceBringsOnePingThenTheEnd) {
  GameServerPeerOptions options;
  // The peer ignores pings, so nothing it sends can end the silence.
  options.answerPings = false;
  ASSERT_TRUE(StartPeer(options));
  // Set before connecting, so that the silence is measured in fake time from the start.
  channel.setClock(&FakeNow);
  ASSERT_EQ(Connect(), NetworkChannel::Connect_Ok);
  ASSERT_TRUE(peer.WaitForHandshakes(1));
  const uint64_t start = g_now;

  LogTail log;
  // 18.9 seconds, just short of the 19 that trigger a ping.
  g_now = start + 18 * kSecond + kSecond * 9 / 10;
  EXPECT_TRUE(channel.poll());
  EXPECT_FALSE(log.Contains("sending ping"));
  g_now = start + 19 * kSecond;
  EXPECT_TRUE(channel.poll());
  EXPECT_TRUE(log.Contains("[NETCHAN] Server has been silent for 19.00 seconds, sending ping."));
  // Six seconds after the ping. No second one may follow, which the count at the end confirms.
  g_now = start + 25 * kSecond;
  EXPECT_TRUE(channel.poll());
  g_now = start + 28 * kSecond + kSecond * 9 / 10;
  EXPECT_TRUE(channel.poll());
  // Ten seconds after the ping without an answer. The limit lies at 29 seconds: the poll at 28.9
  // still succeeded.
  g_now = start + 29 * kSecond;
  EXPECT_FALSE(channel.poll());
  EXPECT_TRUE(log.Contains(
      "[NETCHAN] No ping reply, server has been silent for 29.00 seconds. Disconnecting."));

  // Everything sent comes before the close.
  channel.disconnect();
  // Once the peer has seen the close, it has also read what was sent before it, so the ping count
  // is final.
  ASSERT_TRUE(peer.WaitForClosedConnections(1));
  EXPECT_EQ(FramesOfType(NetworkChannel::kPacketPing).size(), 1u);
}

// The silence is broken at 27 seconds, after the ping but before the limit of 29. Without a
// restart the connection would have ended long before the last poll at 55.
TEST_F(NetworkChannelTest, AnyDataRestartsTheSilenceClock) {
  GameServerPeerOptions options;
  options.answerPings = false;
  ASSERT_TRUE(StartPeer(options));
  channel.setClock(&FakeNow);
  ASSERT_EQ(Connect(), NetworkChannel::Connect_Ok);
  ASSERT_TRUE(peer.WaitForHandshakes(1));
  const uint64_t start = g_now;

  g_now = start + 19 * kSecond;
  EXPECT_TRUE(channel.poll());  // first ping
  ASSERT_TRUE(peer.WaitForFrames(1));

  // Not a pong, but data: both clocks start again at 27 s.
  g_now = start + 27 * kSecond;
  // A bare frame of type 7, three bytes long.
  ASSERT_TRUE(peer.SendFrame(7));
  ASSERT_TRUE(PollUntilBuffered(3));
  channel.packet();
  channel.nextPacket();

  g_now = start + 45 * kSecond;  // 18 s after the data
  EXPECT_TRUE(channel.poll());
  g_now = start + 46 * kSecond;  // 19 s: the second ping
  EXPECT_TRUE(channel.poll());
  g_now = start + 55 * kSecond;  // 28 s: still alive
  EXPECT_TRUE(channel.poll());
  ASSERT_TRUE(peer.WaitForFrames(2));
  EXPECT_EQ(FramesOfType(NetworkChannel::kPacketPing).size(), 2u);
}

TEST_F(NetworkChannelTest, AnsweredPingsKeepTheConnection) {
  // The clock is replaced before the connection is made, as in the tests above.
  channel.setClock(&FakeNow);
  ConnectOrFail();  // the peer answers pings
  g_now += 19 * kSecond;
  ASSERT_TRUE(channel.poll());
  ASSERT_TRUE(PollUntilBuffered(3));
  ASSERT_NE(channel.packet(), nullptr);
  EXPECT_EQ(FrameAt(channel.packet()), MakeFrame(NetworkChannel::kPacketPong, 0));
  channel.nextPacket();
  // This is 37 seconds after connecting and past the limit of 29, but the pong restarted the
  // count, so 18 seconds of silence bring neither a ping nor an end.
  g_now += 18 * kSecond;
  EXPECT_TRUE(channel.poll());
  EXPECT_EQ(FramesOfType(NetworkChannel::kPacketPing).size(), 1u);
}

// ------------------------------------------------------------------ disconnect

TEST_F(NetworkChannelTest, ServerClosingEndsThePolls) {
  ConnectOrFail();
  LogTail log;
  // The close takes a moment to arrive, so polls may still succeed at first.
  peer.CloseClient();
  EXPECT_TRUE(PollUntilFailed());
  EXPECT_TRUE(log.Contains("[NETCHAN] The server closed the connection."));
}

TEST_F(NetworkChannelTest, DisconnectClosesAndEmpties) {
  ConnectOrFail();
  ASSERT_TRUE(peer.SendFrame(1, {1, 2}));
  // The frame is left unread on purpose, to show that disconnect() throws buffered bytes away.
  ASSERT_TRUE(PollUntilBuffered(5));
  LogTail log;
  channel.disconnect();
  EXPECT_TRUE(log.Contains("[NETCHAN] Network channel disconnected."));
  EXPECT_FALSE(channel.isConnected());
  EXPECT_EQ(channel.bufferedBytes(), 0u);
  EXPECT_EQ(channel.packet(), nullptr);
  EXPECT_TRUE(peer.WaitForClosedConnections(1));
  // A closed channel can still be used: poll() reports failure and send() returns 0.
  EXPECT_FALSE(channel.poll());
  Frame ping = MakeFrame(NetworkChannel::kPacketPing, 0);
  EXPECT_EQ(channel.send(ping.data()), 0);
}

TEST_F(NetworkChannelTest, DestroyingTheChannelDisconnects) {
  ASSERT_TRUE(StartPeer());
  {
    NetworkChannel scoped;
    ASSERT_EQ(scoped.connect(NetworkChannel::resolve("127.0.0.1"), peer.Port(),
                             kGameServerProtocolVersion, nullptr),
              NetworkChannel::Connect_Ok);
    // Waits inside the scope, so the peer has taken the connection before the destructor closes
    // it.
    ASSERT_TRUE(peer.WaitForHandshakes(1));
  }
  EXPECT_TRUE(peer.WaitForClosedConnections(1));
}

// When a send fails, the channel closes its connection but keeps its buffer, unlike disconnect(),
// which empties it. Frames that had already arrived stay readable.
TEST_F(NetworkChannelTest, AFailedSendClosesTheConnection) {
  ConnectOrFail();
  const Frame arrived = MakeFrame(2, 12, 8);
  ASSERT_TRUE(peer.SendRaw(peer.Encipher(arrived)));
  // Buffered before the peer closes, so the frame does not depend on a later poll.
  ASSERT_TRUE(PollUntilBuffered(arrived.size()));
  peer.CloseClient();
  ASSERT_TRUE(peer.WaitForClosedConnections(1));
  LogTail log;
  // The first write after the server went may still be taken by the system.
  int result = 1;
  WaitUntil([&] { return result == 0; },
            [&] {
              // A new frame for each attempt, since send() enciphers the one it is given.
              Frame frame = MakeFrame(1, 100);
              result = channel.send(frame.data());
            },
            kEventWaitSeconds, 10);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(log.Contains("[NETCHAN] send() failed, return value "));
  EXPECT_FALSE(channel.isConnected());
  // What had arrived can still be read.
  ASSERT_NE(channel.packet(), nullptr);
  EXPECT_EQ(FrameAt(channel.packet()), arrived);
  EXPECT_FALSE(channel.poll());
}

// --------------------------------------------------------------- bad framing

TEST_F(NetworkChannelTest, RefusesFrameLengthsTheBufferCannotHold) {
  for (uint16_t length : {0, 1, 2, 32769, 65535}) {
    SCOPED_TRACE(length);
    ConnectOrFail();
    Frame header(2);
    StoreU16(header.data(), length);
    // Brings the data up to the three bytes of a whole header.
    header.push_back(0);
    ASSERT_TRUE(peer.SendRaw(header));
    LogTail log;
    EXPECT_TRUE(PollUntilFailed());
    EXPECT_TRUE(log.Contains("[NETCHAN] Server sent a packet of length " + std::to_string(length)));
    // The bytes did arrive, but no frame may come out of them.
    EXPECT_EQ(channel.packet(), nullptr);
    EXPECT_FALSE(channel.isConnected());
    channel.nextPacket();  // nothing to remove, nothing to crash
    peer.Stop();
  }
}

TEST_F(NetworkChannelTest, GarbageNeverBreaksTheChannel) {
  // A fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 6; ++round) {
    ConnectOrFail();
    // Between 1 and 20000 bytes.
    Frame garbage(1 + random() % 20000);
    for (uint8_t& byte : garbage) byte = static_cast<uint8_t>(random());
    // Every other round, frames with sound lengths and random content.
    if (round % 2 == 1) {
      for (size_t at = 0; at + 3 <= garbage.size();) {
        const size_t length = 3 + random() % 400;
        // What is left at the end stays fully random, including the bytes that will be read as the
        // next length.
        if (at + length > garbage.size()) break;
        StoreU16(garbage.data() + at, static_cast<uint16_t>(length));
        at += length;
      }
    }
    ASSERT_TRUE(peer.SendRaw(garbage));
    // Take frames until the channel gives up or has all the bytes.
    size_t frames = 0;
    size_t taken = 0;
    bool failed = false;
    // Each byte sent ends up in a removed frame or still in the buffer, so the wait is over when
    // the two add up to the total, or when the channel has refused a length.
    const bool ended = WaitUntil([&] {
      failed = !channel.poll();
      while (const uint8_t* packet = channel.packet()) {
        taken += LoadU16(packet);
        ++frames;
        channel.nextPacket();
      }
      return failed || taken + channel.bufferedBytes() >= garbage.size();
    });
    EXPECT_TRUE(ended);
    EXPECT_LE(taken, garbage.size());
    if (round % 2 == 1) {
      // The channel checks the length and not the content, so frames of random bytes are still
      // handed out.
      EXPECT_GT(frames, 0u);
    }
    channel.disconnect();
    peer.Stop();
  }
}

}  // namespace
