#include "engine/platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/platform/log.h"

bool PGetSecureRandomBytes(void* buffer, size_t count) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < count) {
    // Blocks only before the kernel's pool is first initialised.
    const ssize_t n = getrandom(bytes + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      PLOG_ERROR("The system random source failed: error %d.", errno);
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

void PWipeSecret(void* buffer, size_t count) { explicit_bzero(buffer, count); }
