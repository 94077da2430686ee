// RC4 stream cipher and upper-case hexadecimal text.
//
// RC4 enciphers the entry tables and flagged entries of blob packages; the
// hexadecimal form carries an RC4-enciphered remembered password in the
// preferences. The cipher is RC4 exactly as published: nothing of the
// keystream is dropped at its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One keystream: keyed once, then read on. Plain data, copied by value; each
// user (each blob entry) owns its own.
struct RC4State {
  uint8_t s[256];
  uint8_t i;
  uint8_t j;
};

// The standard key schedule; the key is 1 to 256 bytes long.
void RC4Init(RC4State* state, const uint8_t* key, size_t keyLength);
uint8_t RC4NextByte(RC4State* state);
// out[k] = in[k] xor the next keystream byte. `in` and `out` may be the same
// buffer; successive calls continue the stream. Enciphers and deciphers.
void RC4Process(RC4State* state, const uint8_t* in, size_t length, uint8_t* out);
// A fresh state keyed with `key`, then RC4Process.
void RC4Crypt(const uint8_t* in, size_t length, uint8_t* out, const uint8_t* key, size_t keyLength);

// The data enciphered by a fresh state, as HexEncode text.
std::string RC4EncryptToHex(const uint8_t* data, size_t length, const uint8_t* key,
                            size_t keyLength);
// HexDecode of the text, deciphered by a fresh state: the inverse of
// RC4EncryptToHex for the same key.
std::vector<uint8_t> RC4DecryptFromHex(const char* hex, const uint8_t* key, size_t keyLength);

// Two digits per byte, high nibble first, "0123456789ABCDEF".
std::string HexEncode(const uint8_t* data, size_t length);
// One byte per pair of digits (either case) up to the terminator; a last digit
// without a partner is ignored. Decoding stops before the first pair holding
// a character that is not a hexadecimal digit.
std::vector<uint8_t> HexDecode(const char* text);

bool IsLowerCaseLetter(char c);
// The upper-case form of a lower-case ASCII letter; other bytes unchanged.
char ToUpperCaseLetter(char c);
// 0 to 15 for "0"-"9", "A"-"F" and "a"-"f"; -1 for any other character.
int HexDigitValue(char c);
// The upper-case digit of a value 0 to 15.
char HexDigitChar(int value);
