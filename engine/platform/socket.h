// TCP sockets over the system's socket interface.
//
// Just what the network channel needs: resolve a host, connect with a time-out,
// switch a socket to non-blocking mode, send, receive, shut down and close;
// and for the local server, listen, accept and wait for several sockets.
// Errors are the system's error numbers (errno here), reported by the return
// value or by PSocketLastError right after the failed call. Sends never raise
// SIGPIPE: a write to a connection the peer closed fails with an error instead.
#pragma once

#include <cstddef>
#include <cstdint>

using PSocket = intptr_t;
constexpr PSocket kPInvalidSocket = -1;

enum PAddressFamily : int32_t {
  PAddressFamily_None = 0,
  PAddressFamily_IPv4 = 1,
  PAddressFamily_IPv6 = 2,
};

// The sizes of the system's IPv4 and IPv6 socket addresses (sockaddr_in and
// sockaddr_in6), the same on every system we know.
constexpr uint32_t kPSocketAddressSizeIPv4 = 16;
constexpr uint32_t kPSocketAddressSizeIPv6 = 28;

// A socket address in the system's own layout. Its port is set when connecting.
struct PSocketAddress {
  uint32_t size = 0;  // bytes used
  alignas(8) uint8_t bytes[128] = {};
};

// The first address the system resolver gave for a host.
struct PResolvedAddress {
  PAddressFamily family = PAddressFamily_None;  // None for any other family
  int32_t systemFamily = 0;                     // the family as the system numbers it
  uint32_t resultSize = 0;  // of the resolver's address, even when not kept whole
  PSocketAddress address;
};

// Resolves a host name or numeric address for a TCP stream of any family and
// keeps the first result. Returns 0, or the resolver's error code.
int32_t PResolveHost(const char* host, PResolvedAddress* out);

// The numeric text of an address ("127.0.0.1", "::1"); false when the address
// is not of the family or the buffer is too small.
bool PSocketAddressText(PAddressFamily family, const PSocketAddress& address, char* buffer,
                        size_t size);

// A new blocking TCP socket of the family, or kPInvalidSocket (see PSocketLastError).
PSocket PSocketOpenTcp(PAddressFamily family);
// Connects to the address at `port`, waiting at most `timeoutMs` (negative: no
// limit). Returns 0, or the error (ETIMEDOUT when the time ran out). The
// socket stays blocking.
int32_t PSocketConnect(PSocket socket, PAddressFamily family, const PSocketAddress& address,
                       uint16_t port, int32_t timeoutMs);
bool PSocketSetNoDelay(PSocket socket, bool on);
bool PSocketSetNonBlocking(PSocket socket, bool on);

// One receive: the byte count, 0 when the peer closed the connection in
// order, -1 on error (PSocketLastError; PSocketWouldBlock tells a
// non-blocking socket that nothing has arrived).
int32_t PSocketReceive(PSocket socket, void* buffer, size_t size);
// Receives until `size` bytes arrived, the peer closed, an error occurred or
// `timeoutMs` passed in all (negative: no limit). Returns the bytes received.
size_t PSocketReceiveAll(PSocket socket, void* buffer, size_t size, int32_t timeoutMs);
// Sends until all `size` bytes went, an error occurred or `timeoutMs` passed
// in all while the system's send buffer was full. Returns the bytes sent.
size_t PSocketSendAll(PSocket socket, const void* data, size_t size, int32_t timeoutMs);

// The error of the last failed socket call on this thread.
int32_t PSocketLastError();
bool PSocketWouldBlock(int32_t error);

// A non-blocking TCP socket listening on the IPv4 address (numeric, e.g.
// "127.0.0.1" or "0.0.0.0") and port; port 0 picks a free one, which
// `boundPort` receives. kPInvalidSocket when the address does not parse or
// the port is taken (see PSocketLastError).
PSocket PSocketListenTcp(const char* address, uint16_t port, uint16_t* boundPort);
// The next waiting connection of a listening socket, non-blocking and
// without Nagle's delay; kPInvalidSocket when none is waiting.
PSocket PSocketAccept(PSocket listener);
// The IPv4 address this end of a connected socket has (the most significant
// byte the first number of the dotted form); 0 when it has none.
uint32_t PSocketLocalIPv4(PSocket socket);
// Waits up to `timeoutMs` until one of the sockets has something to read (or
// a connection waiting, or its end). `readable[i]` says which. Returns how
// many are ready, 0 when the time ran out, -1 on error.
int32_t PSocketWaitReadable(const PSocket* sockets, size_t count, int32_t timeoutMs,
                            bool* readable);

// Shuts both directions down (the peer reads the end of the stream).
void PSocketShutdown(PSocket socket);
void PSocketClose(PSocket socket);
