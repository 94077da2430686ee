// Shared pieces of the cipher, digest and encoding tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/support/cpu_features.h"

namespace crypto_test {

// Bytes of a hexadecimal text; blanks between digits are skipped. Kept apart
// from the engine's HexDecode so that the vectors do not depend on it.
inline std::vector<uint8_t> Bytes(const std::string& hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : hex) {
    const int value = digit(c);
    if (value < 0) continue;
    if (high < 0) {
      high = value;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  return out;
}

inline std::string Hex(const uint8_t* data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t k = 0; k < length; ++k) {
    text.push_back(kDigits[data[k] >> 4]);
    text.push_back(kDigits[data[k] & 15]);
  }
  return text;
}
inline std::string Hex(const std::vector<uint8_t>& bytes) {
  return Hex(bytes.data(), bytes.size());
}

inline std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(rng());
  return bytes;
}

// Piece lengths adding up to `length`: mostly short, some empty, now and then
// several blocks long, so incremental code meets every buffer state.
inline std::vector<size_t> RandomPieces(std::mt19937& rng, size_t length) {
  std::vector<size_t> pieces;
  while (length > 0) {
    const uint32_t kind = rng() % 8;
    size_t piece = kind == 0 ? 0 : kind < 6 ? rng() % 80 : rng() % 1200;
    if (piece > length) piece = length;
    pieces.push_back(piece);
    length -= piece;
  }
  return pieces;
}

// Runs each test of a suite twice: with the processor's fast paths (when it
// has them) and with the portable code alone.
class CodePaths : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { SetCryptoAcceleration(GetParam()); }
  void TearDown() override { SetCryptoAcceleration(true); }
  bool Accelerated() const { return GetParam(); }
};

inline std::string CodePathName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Accelerated" : "Portable";
}

}  // namespace crypto_test
