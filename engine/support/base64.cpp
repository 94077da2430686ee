#include "engine/support/base64.h"

#include "engine/platform/log.h"

namespace {

const char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kAlternativeAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

// The value of a standard alphabet character, or -1.
int DecodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

void Base64EncodeGroup(char out[4], const uint8_t* group, int count, bool alternativeAlphabet) {
  PCHECK(count >= 1 && count <= 3);
  const char* alphabet = alternativeAlphabet ? kAlternativeAlphabet : kStandardAlphabet;
  const char pad = alternativeAlphabet ? '.' : '=';
  uint32_t bits = uint32_t{group[0]} << 16;
  if (count > 1) bits |= uint32_t{group[1]} << 8;
  if (count > 2) bits |= group[2];
  out[0] = alphabet[(bits >> 18) & 63];
  out[1] = alphabet[(bits >> 12) & 63];
  out[2] = count > 1 ? alphabet[(bits >> 6) & 63] : pad;
  out[3] = count > 2 ? alphabet[bits & 63] : pad;
}

void Base64Encode(std::string& out, const uint8_t* data, int len, bool alternativeAlphabet) {
  PCHECK(len >= 0);
  out.reserve(out.size() + static_cast<size_t>(len) / 3 * 4 + 4);
  char quad[4];
  for (int i = 0; i < len; i += 3) {
    const int count = len - i < 3 ? len - i : 3;
    Base64EncodeGroup(quad, data + i, count, alternativeAlphabet);
    out.append(quad, 4);
  }
}

int Base64DecodeQuad(uint8_t* out, const char* quad) {
  // Padding may only close the group: "xx==" or "xxx=".
  int padding = 0;
  if (quad[3] == '=') padding = quad[2] == '=' ? 2 : 1;
  uint32_t bits = 0;
  for (int k = 0; k < 4 - padding; ++k) {
    const int value = DecodeChar(quad[k]);
    if (value < 0) return 0;
    bits = bits << 6 | static_cast<uint32_t>(value);
  }
  bits <<= 6 * padding;
  out[0] = static_cast<uint8_t>(bits >> 16);
  if (padding < 2) out[1] = static_cast<uint8_t>(bits >> 8);
  if (padding < 1) out[2] = static_cast<uint8_t>(bits);
  return 3 - padding;
}

bool Base64Decode(std::vector<uint8_t>& out, const char* text, size_t count) {
  out.clear();
  if (count == 0 || count % 4 != 0) return false;
  size_t padding = 0;
  while (padding < count && text[count - 1 - padding] == '=') ++padding;
  if (padding >= 3) return false;
  out.assign(count / 4 * 3 - padding, 0);
  uint8_t* write = out.data();
  for (size_t at = 0; at < count; at += 4) {
    const bool last = at + 4 == count;
    const int written = Base64DecodeQuad(write, text + at);
    // Only the last group may be short, and then by exactly the padding counted.
    if (written == 0 || written != (last ? 3 - static_cast<int>(padding) : 3)) return false;
    write += written;
  }
  return true;
}
