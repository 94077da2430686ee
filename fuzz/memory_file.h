// A package file over bytes in memory, for fuzzers of readers that take a
// PackageFile. Reads past the end fail, and stay failed, as on disk.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/filesystem/package.h"

namespace fuzz {

class MemoryFile : public PackageFile {
 public:
  MemoryFile(const uint8_t* data, uint32_t size) : m_data(data) { m_size = size; }

  bool Read(void* buffer, uint32_t n) override {
    if (m_failed || n > m_size - m_position) return Fail();
    if (n != 0) std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return true;
  }
  uint32_t Tell() override { return m_position; }
  bool Skip(uint32_t n) override {
    if (m_failed || n > m_size - m_position) return Fail();
    m_position += n;
    return true;
  }
  bool GetOSDescriptor(int*, long*) override { return false; }

 private:
  bool Fail() {
    m_failed = true;
    return false;
  }

  const uint8_t* m_data;
  uint32_t m_position = 0;
};

}  // namespace fuzz
