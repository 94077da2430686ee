// Little-endian byte lists.
//
// The action log, the account statistics block and the network packets are
// written with the appenders and read with the readers below. A reader takes
// a (position, remaining count) pair, moves both on success and reports false
// without moving either when too few bytes remain, so a caller that reads
// bytes from outside never runs past their end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using ByteList = std::vector<uint8_t>;

// Longest text that a u16 length prefix can announce.
constexpr size_t kMaxText16Length = 0xFFFF;

// Unaligned little-endian loads and stores at a known offset.
inline uint16_t LoadU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}
inline uint64_t LoadU64(const uint8_t* at) {
  return static_cast<uint64_t>(LoadU32(at)) | static_cast<uint64_t>(LoadU32(at + 4)) << 32;
}
inline void StoreU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
inline void StoreU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void AppendU8(ByteList& out, uint8_t value) { out.push_back(value); }
inline void AppendU16(ByteList& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void AppendU32(ByteList& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
inline void AppendU64(ByteList& out, uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
inline void AppendBytes(ByteList& out, const void* data, size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + count);
}
inline void AppendBytes(ByteList& out, std::string_view text) {
  AppendBytes(out, text.data(), text.size());
}
// u16 length, then the bytes. A text longer than the prefix can announce is
// refused with nothing written: a cut length would misframe everything after it.
inline bool AppendText16(ByteList& out, std::string_view text) {
  if (text.size() > kMaxText16Length) return false;
  AppendU16(out, static_cast<uint16_t>(text.size()));
  AppendBytes(out, text);
  return true;
}

inline bool ReadBytes(const uint8_t*& at, size_t& remaining, void* out, size_t count) {
  if (remaining < count) return false;
  if (count != 0) std::memcpy(out, at, count);
  at += count;
  remaining -= count;
  return true;
}
inline bool ReadU8(const uint8_t*& at, size_t& remaining, uint8_t* value) {
  if (remaining < 1) return false;
  *value = at[0];
  at += 1;
  remaining -= 1;
  return true;
}
inline bool ReadU16(const uint8_t*& at, size_t& remaining, uint16_t* value) {
  if (remaining < 2) return false;
  *value = LoadU16(at);
  at += 2;
  remaining -= 2;
  return true;
}
inline bool ReadU32(const uint8_t*& at, size_t& remaining, uint32_t* value) {
  if (remaining < 4) return false;
  *value = LoadU32(at);
  at += 4;
  remaining -= 4;
  return true;
}
inline bool ReadU64(const uint8_t*& at, size_t& remaining, uint64_t* value) {
  if (remaining < 8) return false;
  *value = LoadU64(at);
  at += 8;
  remaining -= 8;
  return true;
}
// u16 length, then that many bytes; both must be there.
inline bool ReadText16(const uint8_t*& at, size_t& remaining, std::string* text) {
  if (remaining < 2) return false;
  const size_t length = LoadU16(at);
  if (remaining - 2 < length) return false;
  text->assign(reinterpret_cast<const char*>(at + 2), length);
  at += 2 + length;
  remaining -= 2 + length;
  return true;
}

// An item, perk or cosmetic slot left empty: no id, or the id "none".
inline bool IsEmptyId(std::string_view id) { return id.empty() || id == "none"; }
