#include "engine/support/rc4.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/support/crypto_test_helpers.h"
#include "tests/support/install_check.h"

namespace {

using crypto_test::Bytes;
using crypto_test::Hex;
using crypto_test::RandomBytes;
using crypto_test::RandomPieces;

std::vector<uint8_t> Keystream(const std::vector<uint8_t>& key, size_t length) {
  RC4State state;
  RC4Init(&state, key.data(), key.size());
  std::vector<uint8_t> stream(length, 0);
  RC4Process(&state, stream.data(), length, stream.data());
  return stream;
}

// RFC 6229, section 2: 16 keystream bytes at a few offsets for several key
// lengths.
TEST(RC4Test, PublishedKeystreams) {
  const struct {
    const char* key;
    size_t offset;
    const char* bytes;
  } kCases[] = {
      {"0102030405", 0, "b2 39 63 05  f0 3d c0 27   cc c3 52 4a  0a 11 18 a8"},
      {"0102030405", 16, "69 82 94 4f  18 fc 82 d5   89 c4 03 a4  7a 0d 09 19"},
      {"0102030405", 240, "28 cb 11 32  c9 6c e2 86   42 1d ca ad  b8 b6 9e ae"},
      {"0102030405", 256, "1c fc f6 2b  03 ed db 64   1d 77 df cf  7f 8d 8c 93"},
      {"0102030405", 4096, "ff 25 b5 89  95 99 67 07   e5 1f bd f0  8b 34 d8 75"},
      {"01020304050607", 0, "29 3f 02 d4  7f 37 c9 b6   33 f2 af 52  85 fe b4 6b"},
      {"01020304050607", 1520, "d2 aa 90 2b  d4 2d 0d 7c   fd 34 0c d4  58 10 52 9f"},
      {"0102030405060708", 768, "44 17 3a 10  3b 66 16 c5   d5 ad 1c ee  40 c8 63 d0"},
      {"0102030405060708090a", 3072, "7e 82 cb ab  fc 95 38 1b   08 09 98 44  21 29 c2 f8"},
      {"0102030405060708090a0b0c0d0e0f10", 0,
       "9a c7 cc 9a  60 9d 1e f7   b2 93 28 99  cd e4 1b 97"},
      {"0102030405060708090a0b0c0d0e0f10", 4096,
       "a3 6a 4c 30  1a e8 ac 13   61 0c cb c1  22 56 ca cc"},
      {"0102030405060708090a0b0c0d0e0f101112131415161718", 2048,
       "88 a2 18 b6  e2 ec e1 e6   24 6d 44 c7  59 d1 9b 10"},
      {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0,
       "ea a6 bd 25  88 0b f9 3d   3f 5d 1e 4c  a2 61 1d 91"},
      {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4096,
       "f3 e4 c0 a2  e0 2d 1d 01   f7 f0 a7 46  18 af 2b 48"},
      {"833222772a", 4080, "63 49 d1 26  a3 7a fc ba   89 79 4f 98  04 91 4f dc"},
      {"1910833222772a", 496, "74 e0 4d b4  6d 28 64 8d   7d ee 8a 00  64 b0 6c fe"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.key) + " at " + std::to_string(c.offset));
    const std::vector<uint8_t> stream = Keystream(Bytes(c.key), c.offset + 16);
    EXPECT_EQ(Hex(stream.data() + c.offset, 16), Hex(Bytes(c.bytes)));
  }
}

TEST(RC4Test, NextByteIsTheKeystream) {
  const std::vector<uint8_t> key = Bytes("0102030405");
  const std::vector<uint8_t> stream = Keystream(key, 300);
  RC4State state;
  RC4Init(&state, key.data(), key.size());
  for (size_t k = 0; k < stream.size(); ++k) ASSERT_EQ(RC4NextByte(&state), stream[k]) << k;
}

TEST(RC4Test, SuccessiveCallsContinueOneStream) {
  std::mt19937 rng(99);
  const std::vector<uint8_t> key = RandomBytes(rng, 16);
  const std::vector<uint8_t> plain = RandomBytes(rng, 3000);
  std::vector<uint8_t> whole(plain.size());
  RC4Crypt(plain.data(), plain.size(), whole.data(), key.data(), key.size());

  RC4State state;
  RC4Init(&state, key.data(), key.size());
  std::vector<uint8_t> pieces(8);
  RC4Process(&state, plain.data(), 3, pieces.data());
  RC4Process(&state, plain.data() + 3, 5, pieces.data() + 3);
  EXPECT_EQ(pieces, std::vector<uint8_t>(whole.begin(), whole.begin() + 8));

  // Random pieces, enciphered in place, with a copy of the state taken midway.
  for (int round = 0; round < 20; ++round) {
    RC4Init(&state, key.data(), key.size());
    std::vector<uint8_t> buffer = plain;
    size_t at = 0;
    for (size_t piece : RandomPieces(rng, buffer.size())) {
      RC4State copy = state;
      RC4Process(&copy, buffer.data() + at, piece, buffer.data() + at);
      state = copy;
      at += piece;
    }
    ASSERT_EQ(buffer, whole);
  }
}

// OpenSSL keeps RC4 in its legacy provider, loaded here into a context of our
// own so the rest of the program keeps the default one.
class OpenSSLRC4 {
 public:
  OpenSSLRC4() {
    m_context = OSSL_LIB_CTX_new();
    if (m_context != nullptr) m_legacy = OSSL_PROVIDER_load(m_context, "legacy");
    if (m_legacy != nullptr) m_cipher = EVP_CIPHER_fetch(m_context, "RC4", nullptr);
  }
  ~OpenSSLRC4() {
    EVP_CIPHER_free(m_cipher);
    if (m_legacy != nullptr) OSSL_PROVIDER_unload(m_legacy);
    OSSL_LIB_CTX_free(m_context);
  }
  bool Available() const { return m_cipher != nullptr; }

  std::vector<uint8_t> Crypt(const std::vector<uint8_t>& key, const std::vector<uint8_t>& in) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    std::vector<uint8_t> out(in.size() + 16);
    int written = 0;
    EVP_EncryptInit_ex2(context, m_cipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(key.size()));
    EVP_EncryptInit_ex2(context, nullptr, key.data(), nullptr, nullptr);
    EVP_EncryptUpdate(context, out.data(), &written, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(context);
    out.resize(written);
    return out;
  }

 private:
  OSSL_LIB_CTX* m_context = nullptr;
  OSSL_PROVIDER* m_legacy = nullptr;
  EVP_CIPHER* m_cipher = nullptr;
};

TEST(RC4Test, AgreesWithOpenSSL) {
  OpenSSLRC4 reference;
  PELLUX_SKIP_UNLESS_INSTALLED(reference.Available())
      << "OpenSSL's legacy provider (RC4) is not installed";
  std::mt19937 rng(4321);
  for (size_t keyLength = 1; keyLength <= 256; keyLength += 1 + rng() % 8) {
    const std::vector<uint8_t> key = RandomBytes(rng, keyLength);
    const std::vector<uint8_t> plain = RandomBytes(rng, 1 + rng() % 2000);
    std::vector<uint8_t> ours(plain.size());
    RC4Crypt(plain.data(), plain.size(), ours.data(), key.data(), key.size());
    const std::vector<uint8_t> expected = reference.Crypt(key, plain);
    ASSERT_EQ(ours, expected) << "key length " << keyLength;
    EXPECT_EQ(RC4EncryptToHex(plain.data(), plain.size(), key.data(), key.size()),
              HexEncode(expected.data(), expected.size()));
  }
}

TEST(RC4Test, HexTextRoundTripsForEveryKeyLength) {
  std::mt19937 rng(5);
  for (size_t keyLength = 1; keyLength <= 256; ++keyLength) {
    const std::vector<uint8_t> key = RandomBytes(rng, keyLength);
    const std::vector<uint8_t> password = RandomBytes(rng, 1 + rng() % 40);
    const std::string text =
        RC4EncryptToHex(password.data(), password.size(), key.data(), keyLength);
    ASSERT_EQ(text.size(), 2 * password.size());
    ASSERT_EQ(RC4DecryptFromHex(text.c_str(), key.data(), keyLength), password);
  }
  const uint8_t key[1] = {7};
  const std::string empty = RC4EncryptToHex(nullptr, 0, key, 1);
  EXPECT_EQ(empty, "");
  EXPECT_TRUE(RC4DecryptFromHex(empty.c_str(), key, 1).empty());
}

TEST(HexTextTest, EncodeAndDecode) {
  const uint8_t bytes[] = {0x00, 0xAB, 0x0F};
  EXPECT_EQ(HexEncode(bytes, 3), "00AB0F");
  EXPECT_EQ(HexEncode(bytes, 0), "");

  const struct {
    const char* text;
    std::vector<uint8_t> bytes;
  } kCases[] = {
      {"00ab0F", {0x00, 0xAB, 0x0F}},
      {"ABC", {0xAB}},         // the unpaired last digit is ignored
      {"", {}},                //
      {"7", {}},               //
      {"12G456", {0x12}},      // decoding stops at a pair that is not hexadecimal
      {"12 3", {0x12}},        //
      {"fFeE", {0xFF, 0xEE}},  //
  };
  for (const auto& c : kCases) EXPECT_EQ(HexDecode(c.text), c.bytes) << c.text;
}

TEST(HexTextTest, EveryByteValueRoundTrips) {
  std::vector<uint8_t> all(256);
  for (int k = 0; k < 256; ++k) all[k] = static_cast<uint8_t>(k);
  const std::string text = HexEncode(all.data(), all.size());
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(Hex(all), [&] {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }());
  EXPECT_EQ(HexDecode(text.c_str()), all);
  EXPECT_EQ(HexDecode(Hex(all).c_str()), all);
}

TEST(HexTextTest, CharacterHelpers) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool asciiLower = c >= 'a' && c <= 'z';
    EXPECT_EQ(IsLowerCaseLetter(ch), asciiLower) << c;
    EXPECT_EQ(ToUpperCaseLetter(ch), asciiLower ? static_cast<char>(c - 'a' + 'A') : ch) << c;
    const size_t digit = std::string("0123456789ABCDEF").find(ToUpperCaseLetter(ch));
    EXPECT_EQ(HexDigitValue(ch), digit == std::string::npos ? -1 : static_cast<int>(digit)) << c;
  }
  for (int value = 0; value < 16; ++value) {
    EXPECT_EQ(HexDigitChar(value), "0123456789ABCDEF"[value]);
    EXPECT_EQ(HexDigitValue(HexDigitChar(value)), value);
  }
}

}  // namespace
