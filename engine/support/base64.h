// Base64 text of binary data (RFC 4648, section 4).
//
// The duel action log travels in game logs and web requests in this form.
// Decoding takes only the standard alphabet with "=" padding; the second
// encoding alphabet ("_" for 62, "-" for 63, "." as padding) is kept for
// encoders that ask for it but is never decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Appends the encoding of `len` bytes to `out` (earlier content stays).
// `len` must not be negative.
void Base64Encode(std::string& out, const uint8_t* data, int len, bool alternativeAlphabet = false);

// Encodes one group of 1 to 3 bytes as four characters, padded like the
// last group of Base64Encode.
void Base64EncodeGroup(char out[4], const uint8_t* group, int count,
                       bool alternativeAlphabet = false);

// Decodes `count` characters of standard Base64 into `out` (replacing its
// content). Fails for a count of 0 or not a multiple of 4, for a character
// outside the alphabet, and for padding anywhere but the last one or two
// characters. After a failure `out` holds the groups decoded before the fault
// and zero bytes for the rest; callers discard it.
bool Base64Decode(std::vector<uint8_t>& out, const char* text, size_t count);

// Decodes four characters into 1 to 3 bytes and returns how many were
// written, or 0 (nothing written) for a character outside the alphabet or
// padding that is not at the end of the four.
int Base64DecodeQuad(uint8_t* out, const char* quad);
