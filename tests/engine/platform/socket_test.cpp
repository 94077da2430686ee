// The listening side of the platform's sockets, as the local server uses it.
#include "engine/platform/socket.h"

#include <gtest/gtest.h>

#include "tests/support/waiting.h"

namespace {

// A client connection to 127.0.0.1:port, or kPInvalidSocket.
PSocket ConnectTo(uint16_t port) {
  PResolvedAddress address;
  if (PResolveHost("127.0.0.1", &address) != 0) return kPInvalidSocket;
  const PSocket socket = PSocketOpenTcp(address.family);
  if (socket == kPInvalidSocket) return socket;
  if (PSocketConnect(socket, address.family, address.address, port, 10000) != 0) {
    PSocketClose(socket);
    return kPInvalidSocket;
  }
  return socket;
}

TEST(SocketListen, AcceptsWhatConnectsAndSaysWhenItIsReadable) {
  uint16_t port = 0;
  const PSocket listener = PSocketListenTcp("127.0.0.1", 0, &port);
  ASSERT_NE(listener, kPInvalidSocket);
  EXPECT_NE(port, 0);
  // Nothing waits yet: no connection to accept, and the wait runs out.
  EXPECT_EQ(PSocketAccept(listener), kPInvalidSocket);
  bool readable = true;
  EXPECT_EQ(PSocketWaitReadable(&listener, 1, 0, &readable), 0);
  EXPECT_FALSE(readable);

  const PSocket client = ConnectTo(port);
  ASSERT_NE(client, kPInvalidSocket);
  EXPECT_EQ(PSocketWaitReadable(&listener, 1, 60000, &readable), 1);
  EXPECT_TRUE(readable);
  const PSocket served = PSocketAccept(listener);
  ASSERT_NE(served, kPInvalidSocket);
  EXPECT_EQ(PSocketLocalIPv4(served), 0x7F000001u);

  // Of two sockets only the one with bytes waiting is readable; the accepted
  // one never blocks.
  const PSocket both[2] = {served, client};
  bool ready[2] = {};
  const char hello[] = "hi";
  ASSERT_EQ(PSocketSendAll(client, hello, 2, 10000), 2u);
  EXPECT_EQ(PSocketWaitReadable(both, 2, 60000, ready), 1);
  EXPECT_TRUE(ready[0]);
  EXPECT_FALSE(ready[1]);
  char got[8] = {};
  ASSERT_TRUE(WaitUntil([&] { return PSocketReceive(served, got, sizeof got) == 2; }));
  EXPECT_EQ(PSocketReceive(served, got, sizeof got), -1);
  EXPECT_TRUE(PSocketWouldBlock(PSocketLastError()));

  // The end of the client reads as readable, then as the end.
  PSocketClose(client);
  EXPECT_EQ(PSocketWaitReadable(&served, 1, 60000, ready), 1);
  EXPECT_EQ(PSocketReceive(served, got, sizeof got), 0);
  PSocketClose(served);
  PSocketClose(listener);
}

TEST(SocketListen, RefusesABadAddressAndAPortInUse) {
  uint16_t port = 0;
  EXPECT_EQ(PSocketListenTcp("not an address", 0, &port), kPInvalidSocket);
  EXPECT_EQ(PSocketListenTcp("::1", 0, &port), kPInvalidSocket);  // IPv4 only
  const PSocket first = PSocketListenTcp("127.0.0.1", 0, &port);
  ASSERT_NE(first, kPInvalidSocket);
  uint16_t again = 0;
  EXPECT_EQ(PSocketListenTcp("127.0.0.1", port, &again), kPInvalidSocket);
  PSocketClose(first);
}

}  // namespace
