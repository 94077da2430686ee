#include "engine/platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "engine/platform/log.h"
#include "engine/platform/process.h"

namespace {

int g_lockFd = -1;
int g_socketFd = -1;

// The abstract socket's address: a leading zero byte, then a name made of the
// lock file's path, so each lock file has a socket of its own.
socklen_t MakeAddress(const std::string& key, sockaddr_un* address) {
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::string name = "pellux-instance:" + key;
  const size_t room = sizeof address->sun_path - 1;
  if (name.size() > room) {
    // Long paths: keep the end, where the names differ, plus a hash of all.
    size_t hash = std::hash<std::string>()(name);
    std::string tail = name.substr(name.size() - (room - 17));
    char prefix[18];
    snprintf(prefix, sizeof prefix, "%016zx:", hash);
    name = prefix + tail;
  }
  memcpy(address->sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

void SendRaise(const std::string& key) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un address;
  const socklen_t length = MakeAddress(key, &address);
  if (sendto(fd, "raise", 5, 0, reinterpret_cast<sockaddr*>(&address), length) != 5) {
    PLog("Could not ask the running instance to come forward: %s.", strerror(errno));
  }
  close(fd);
}

}  // namespace

PInstanceResult PAcquireSingleInstance(const char* name, const char* lockPath) {
  PReleaseSingleInstance();
  std::string path;
  if (lockPath != nullptr) {
    path = lockPath;
  } else if (const char* runtime = PGetEnvironment("XDG_RUNTIME_DIR")) {
    path = std::string(runtime) + "/" + name + ".lock";
  }
  const std::string key = path.empty() ? std::string(name) : path;

  if (!path.empty()) {
    g_lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (g_lockFd < 0) {
      PLOG_ERROR("Cannot open the instance lock '%s': %s.", path.c_str(), strerror(errno));
      return PInstance_Error;
    }
    if (flock(g_lockFd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(g_lockFd);
      g_lockFd = -1;
      if (error != EWOULDBLOCK) {
        PLOG_ERROR("Cannot lock '%s': %s.", path.c_str(), strerror(error));
        return PInstance_Error;
      }
      SendRaise(key);
      return PInstance_Another;
    }
  }

  g_socketFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (g_socketFd < 0) {
    PLOG_ERROR("Cannot create the instance socket: %s.", strerror(errno));
    return PInstance_Error;
  }
  sockaddr_un address;
  const socklen_t length = MakeAddress(key, &address);
  if (bind(g_socketFd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    const int error = errno;
    close(g_socketFd);
    g_socketFd = -1;
    if (error == EADDRINUSE && path.empty()) {
      // Without a lock file the bound name is the lock.
      SendRaise(key);
      return PInstance_Another;
    }
    PLOG_ERROR("Cannot bind the instance socket: %s.", strerror(error));
    return path.empty() ? PInstance_Error : PInstance_First;
  }
  return PInstance_First;
}

bool PPollInstanceRaise() {
  if (g_socketFd < 0) return false;
  bool raise = false;
  char buffer[16];
  for (;;) {
    const ssize_t n = recv(g_socketFd, buffer, sizeof buffer, 0);
    if (n < 0) break;
    if (n == 5 && memcmp(buffer, "raise", 5) == 0) raise = true;
  }
  return raise;
}

void PReleaseSingleInstance() {
  if (g_socketFd >= 0) close(g_socketFd);
  if (g_lockFd >= 0) close(g_lockFd);
  g_socketFd = -1;
  g_lockFd = -1;
}
