#include "engine/platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/platform/clock.h"

static_assert(sizeof(sockaddr_in) == kPSocketAddressSizeIPv4);
static_assert(sizeof(sockaddr_in6) == kPSocketAddressSizeIPv6);
static_assert(sizeof(PSocketAddress::bytes) >= sizeof(sockaddr_storage));

namespace {

int SystemFamily(PAddressFamily family) {
  switch (family) {
    case PAddressFamily_IPv4:
      return AF_INET;
    case PAddressFamily_IPv6:
      return AF_INET6;
    default:
      return AF_UNSPEC;
  }
}

int Descriptor(PSocket socket) { return static_cast<int>(socket); }

// Milliseconds left of a time budget that started at `start`; -1 for no limit.
int RemainingMs(uint64_t start, int32_t timeoutMs) {
  if (timeoutMs < 0) return -1;
  const uint64_t elapsedMs = (PGetSystemTimeNs() - start) / 1000000;
  return elapsedMs >= static_cast<uint64_t>(timeoutMs)
             ? 0
             : static_cast<int>(static_cast<uint64_t>(timeoutMs) - elapsedMs);
}

// Waits for `events` on the socket. 0 when ready, else the error (ETIMEDOUT).
int WaitFor(PSocket socket, short events, int timeoutMs) {
  pollfd entry{};
  entry.fd = Descriptor(socket);
  entry.events = events;
  for (;;) {
    const int n = poll(&entry, 1, timeoutMs);
    if (n > 0) return 0;
    if (n == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

int32_t PResolveHost(const char* host, PResolvedAddress* out) {
  *out = PResolvedAddress();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* results = nullptr;
  const int error = getaddrinfo(host, nullptr, &hints, &results);
  if (error != 0) return error;
  if (results == nullptr) return EAI_NONAME;

  const addrinfo* first = results;
  out->systemFamily = first->ai_family;
  out->family = first->ai_family == AF_INET    ? PAddressFamily_IPv4
                : first->ai_family == AF_INET6 ? PAddressFamily_IPv6
                                               : PAddressFamily_None;
  out->resultSize = static_cast<uint32_t>(first->ai_addrlen);
  const size_t kept =
      first->ai_addrlen < sizeof out->address.bytes ? first->ai_addrlen : sizeof out->address.bytes;
  if (first->ai_addr != nullptr) std::memcpy(out->address.bytes, first->ai_addr, kept);
  out->address.size = static_cast<uint32_t>(kept);
  freeaddrinfo(results);
  return 0;
}

bool PSocketAddressText(PAddressFamily family, const PSocketAddress& address, char* buffer,
                        size_t size) {
  if (size == 0) return false;
  buffer[0] = '\0';
  if (family == PAddressFamily_IPv4 && address.size >= sizeof(sockaddr_in)) {
    sockaddr_in v4;
    std::memcpy(&v4, address.bytes, sizeof v4);
    return inet_ntop(AF_INET, &v4.sin_addr, buffer, static_cast<socklen_t>(size)) != nullptr;
  }
  if (family == PAddressFamily_IPv6 && address.size >= sizeof(sockaddr_in6)) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address.bytes, sizeof v6);
    return inet_ntop(AF_INET6, &v6.sin6_addr, buffer, static_cast<socklen_t>(size)) != nullptr;
  }
  return false;
}

PSocket PSocketOpenTcp(PAddressFamily family) {
  const int descriptor = socket(SystemFamily(family), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return descriptor < 0 ? kPInvalidSocket : static_cast<PSocket>(descriptor);
}

int32_t PSocketConnect(PSocket socket, PAddressFamily family, const PSocketAddress& address,
                       uint16_t port, int32_t timeoutMs) {
  sockaddr_storage target{};
  socklen_t targetSize = 0;
  if (family == PAddressFamily_IPv4 && address.size >= sizeof(sockaddr_in)) {
    sockaddr_in v4;
    std::memcpy(&v4, address.bytes, sizeof v4);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&target, &v4, sizeof v4);
    targetSize = sizeof v4;
  } else if (family == PAddressFamily_IPv6 && address.size >= sizeof(sockaddr_in6)) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address.bytes, sizeof v6);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&target, &v6, sizeof v6);
    targetSize = sizeof v6;
  } else {
    return EAFNOSUPPORT;
  }

  // Connect without blocking and wait with a limit: a host that drops the
  // packets would otherwise hold the caller for the system's whole time-out.
  const int descriptor = Descriptor(socket);
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  int result = 0;
  if (connect(descriptor, reinterpret_cast<const sockaddr*>(&target), targetSize) != 0) {
    result = errno;
    if (result == EINPROGRESS || result == EINTR) {
      result = WaitFor(socket, POLLOUT, timeoutMs < 0 ? -1 : timeoutMs);
      if (result == 0) {
        int pending = 0;
        socklen_t pendingSize = sizeof pending;
        result = getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &pending, &pendingSize) == 0 ? pending
                                                                                           : errno;
      }
    }
  }
  if (fcntl(descriptor, F_SETFL, flags) < 0 && result == 0) result = errno;
  return result;
}

bool PSocketSetNoDelay(PSocket socket, bool on) {
  const int value = on ? 1 : 0;
  return setsockopt(Descriptor(socket), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

bool PSocketSetNonBlocking(PSocket socket, bool on) {
  const int descriptor = Descriptor(socket);
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0) return false;
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(descriptor, F_SETFL, wanted) == 0;
}

int32_t PSocketReceive(PSocket socket, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = recv(Descriptor(socket), buffer, size, 0);
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno != EINTR) return -1;
  }
}

size_t PSocketReceiveAll(PSocket socket, void* buffer, size_t size, int32_t timeoutMs) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  const uint64_t start = PGetSystemTimeNs();
  size_t got = 0;
  while (got < size) {
    const int error = WaitFor(socket, POLLIN, RemainingMs(start, timeoutMs));
    if (error != 0) {
      errno = error;
      break;
    }
    const ssize_t n = recv(Descriptor(socket), bytes + got, size - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      break;
    }
  }
  return got;
}

size_t PSocketSendAll(PSocket socket, const void* data, size_t size, int32_t timeoutMs) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint64_t start = PGetSystemTimeNs();
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(Descriptor(socket), bytes + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int error = WaitFor(socket, POLLOUT, RemainingMs(start, timeoutMs));
      if (error == 0) continue;
      errno = error;
    }
    break;
  }
  return sent;
}

int32_t PSocketLastError() { return errno; }

bool PSocketWouldBlock(int32_t error) { return error == EAGAIN || error == EWOULDBLOCK; }

void PSocketShutdown(PSocket socket) { shutdown(Descriptor(socket), SHUT_RDWR); }

void PSocketClose(PSocket socket) { close(Descriptor(socket)); }

PSocket PSocketListenTcp(const char* address, uint16_t port, uint16_t* boundPort) {
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(port);
  if (inet_pton(AF_INET, address, &bound.sin_addr) != 1) {
    errno = EINVAL;
    return kPInvalidSocket;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return kPInvalidSocket;
  // A restarted server takes its port back at once, past old connections.
  const int reuse = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  socklen_t size = sizeof bound;
  if (bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return kPInvalidSocket;
  }
  if (boundPort) *boundPort = ntohs(bound.sin_port);
  return fd;
}

PSocket PSocketAccept(PSocket listener) {
  const int fd = accept4(Descriptor(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return kPInvalidSocket;
  PSocketSetNoDelay(fd, true);
  return fd;
}

uint32_t PSocketLocalIPv4(PSocket socket) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (getsockname(Descriptor(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
      local.sin_family != AF_INET) {
    return 0;
  }
  return ntohl(local.sin_addr.s_addr);
}

int32_t PSocketWaitReadable(const PSocket* sockets, size_t count, int32_t timeoutMs,
                            bool* readable) {
  std::vector<pollfd> entries(count);
  for (size_t i = 0; i < count; ++i) {
    entries[i].fd = Descriptor(sockets[i]);
    entries[i].events = POLLIN;
  }
  int n;
  do {
    n = poll(entries.data(), entries.size(), timeoutMs);
  } while (n < 0 && errno == EINTR);
  for (size_t i = 0; i < count; ++i) {
    readable[i] = n > 0 && (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
  return n;
}
