#include "engine/support/rc4.h"

#include "engine/platform/log.h"

void RC4Init(RC4State* state, const uint8_t* key, size_t keyLength) {
  PCHECK(keyLength >= 1 && keyLength <= 256);
  for (int k = 0; k < 256; ++k) state->s[k] = static_cast<uint8_t>(k);
  uint8_t j = 0;
  size_t keyAt = 0;
  for (int k = 0; k < 256; ++k) {
    const uint8_t value = state->s[k];
    j = static_cast<uint8_t>(j + value + key[keyAt]);
    state->s[k] = state->s[j];
    state->s[j] = value;
    if (++keyAt == keyLength) keyAt = 0;
  }
  state->i = 0;
  state->j = 0;
}

uint8_t RC4NextByte(RC4State* state) {
  uint8_t* s = state->s;
  state->i = static_cast<uint8_t>(state->i + 1);
  const uint8_t a = s[state->i];
  state->j = static_cast<uint8_t>(state->j + a);
  const uint8_t b = s[state->j];
  s[state->i] = b;
  s[state->j] = a;
  return s[static_cast<uint8_t>(a + b)];
}

void RC4Process(RC4State* state, const uint8_t* in, size_t length, uint8_t* out) {
  // The same steps as RC4NextByte with the indexes kept in registers: packages
  // decipher whole files (the fonts among them) while the program starts.
  uint8_t* s = state->s;
  uint8_t i = state->i;
  uint8_t j = state->j;
  for (size_t k = 0; k < length; ++k) {
    i = static_cast<uint8_t>(i + 1);
    const uint8_t a = s[i];
    j = static_cast<uint8_t>(j + a);
    const uint8_t b = s[j];
    s[i] = b;
    s[j] = a;
    out[k] = in[k] ^ s[static_cast<uint8_t>(a + b)];
  }
  state->i = i;
  state->j = j;
}

void RC4Crypt(const uint8_t* in, size_t length, uint8_t* out, const uint8_t* key,
              size_t keyLength) {
  RC4State state;
  RC4Init(&state, key, keyLength);
  RC4Process(&state, in, length, out);
}

std::string RC4EncryptToHex(const uint8_t* data, size_t length, const uint8_t* key,
                            size_t keyLength) {
  std::vector<uint8_t> enciphered(length);
  RC4Crypt(data, length, enciphered.data(), key, keyLength);
  return HexEncode(enciphered.data(), length);
}

std::vector<uint8_t> RC4DecryptFromHex(const char* hex, const uint8_t* key, size_t keyLength) {
  std::vector<uint8_t> bytes = HexDecode(hex);
  RC4Crypt(bytes.data(), bytes.size(), bytes.data(), key, keyLength);
  return bytes;
}

std::string HexEncode(const uint8_t* data, size_t length) {
  std::string text;
  text.reserve(length * 2);
  for (size_t k = 0; k < length; ++k) {
    text.push_back(HexDigitChar(data[k] >> 4));
    text.push_back(HexDigitChar(data[k] & 15));
  }
  return text;
}

std::vector<uint8_t> HexDecode(const char* text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(256);
  for (; text[0] != '\0' && text[1] != '\0'; text += 2) {
    const int high = HexDigitValue(text[0]);
    const int low = HexDigitValue(text[1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return bytes;
}

bool IsLowerCaseLetter(char c) { return c >= 'a' && c <= 'z'; }

char ToUpperCaseLetter(char c) { return IsLowerCaseLetter(c) ? static_cast<char>(c - 32) : c; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char upper = ToUpperCaseLetter(c);
  if (upper >= 'A' && upper <= 'F') return upper - 55;
  return -1;
}

char HexDigitChar(int value) { return "0123456789ABCDEF"[value & 15]; }
