// Bytes from the system's cryptographic random source, for key material.
#pragma once

#include <cstddef>

// Fills `count` bytes; false (with an error line) when the source fails, in
// which case the buffer must not be used.
bool PGetSecureRandomBytes(void* buffer, size_t count);

// Overwrites secret bytes in a way the compiler does not drop as a dead store.
void PWipeSecret(void* buffer, size_t count);
