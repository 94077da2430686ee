// The encrypted channel's receiving side against a loopback server that
// sends the input: its first 46 bytes as the server hello, the rest as the
// stream that follows the key exchange (the frame lengths are in clear, the
// rest is ciphertext to the channel). The channel must hand out only whole
// frames inside its buffer, drop exactly the frame it pops, and close on a
// length it cannot frame.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "client/sessions/network_channel.h"
#include "fuzz/fuzz_log.h"
#include "game/byte_io.h"

namespace {

constexpr uint32_t kVersion = 7;
constexpr size_t kHello = NetworkChannel::kServerHelloLength;
int g_listener = -1;
// Should the channel never reach the server, the server gives up.
const timeval kAcceptTimeout{5, 0};
uint16_t g_port = 0;

void Check(bool condition) {
  if (!condition) std::abort();
}

void SendAll(int socket, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
}

// One connection: the hello, the client's reply and first frame, the rest of
// the input, then the end of our side; reads whatever the client sends
// until it closes, so the close is never a reset that could lose data.
void Serve(const uint8_t* data, size_t size) {
  const int socket = accept(g_listener, nullptr, nullptr);
  if (socket < 0) return;
  timeval timeout{5, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const size_t hello = size < kHello ? size : kHello;
  SendAll(socket, data, hello);
  if (hello < kHello) shutdown(socket, SHUT_WR);
  uint8_t reply[NetworkChannel::kCryptoReplyLength + 5];
  size_t got = 0;
  while (got < sizeof reply) {
    const ssize_t n = recv(socket, reply + got, sizeof reply - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got == sizeof reply) SendAll(socket, data + hello, size - hello);
  shutdown(socket, SHUT_WR);
  uint8_t sink[4096];
  while (recv(socket, sink, sizeof sink, 0) > 0) {
  }
  close(socket);
}

void Receive(NetworkChannel& channel) {
  // Bounds a server that trickles; on loopback the stream is there at once.
  for (int round = 0; round < 200000; ++round) {
    const bool alive = channel.poll();
    while (uint8_t* frame = channel.packet()) {
      const size_t length = LoadU16(frame);
      const size_t before = channel.bufferedBytes();
      Check(length >= NetworkChannel::kMinFrameLength && length <= before);
      // A second look gives the same frame, deciphered once.
      Check(channel.packet() == frame);
      channel.nextPacket();
      Check(channel.bufferedBytes() == before - length);
    }
    if (!alive) {
      // A frame length out of range closes the connection and empties the buffer.
      if (!channel.isConnected()) Check(channel.bufferedBytes() == 0);
      return;
    }
    Check(channel.bufferedBytes() < NetworkChannel::kBufferSize);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  g_listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (g_listener < 0 || bind(g_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(g_listener, 4) != 0 ||
      setsockopt(g_listener, SOL_SOCKET, SO_RCVTIMEO, &kAcceptTimeout, sizeof kAcceptTimeout) !=
          0 ||
      getsockname(g_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    abort();
  }
  g_port = ntohs(address.sin_port);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);
  std::thread server(Serve, input.data(), input.size());
  {
    NetworkChannel channel;
    channel.setBlockingTimeout(5000);
    uint8_t first[5] = {5, 0, 1, 2, 3};
    const int result =
        channel.connect(NetworkChannel::resolveIPv4(0x7F000001), g_port, kVersion, first);
    if (result == NetworkChannel::Connect_Ok) Receive(channel);
    channel.disconnect();
  }
  server.join();
  return 0;
}
