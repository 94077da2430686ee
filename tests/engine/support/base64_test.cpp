#include "engine/support/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/support/crypto_test_helpers.h"

namespace {

using crypto_test::RandomBytes;

std::vector<uint8_t> Text(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string Encode(const std::vector<uint8_t>& data, bool alternative = false) {
  std::string out;
  Base64Encode(out, data.data(), static_cast<int>(data.size()), alternative);
  return out;
}

// RFC 4648, section 10.
TEST(Base64Test, PublishedVectorsBothWays) {
  const struct {
    const char* plain;
    const char* encoded;
  } kCases[] = {{"", ""},
                {"f", "Zg=="},
                {"fo", "Zm8="},
                {"foo", "Zm9v"},
                {"foob", "Zm9vYg=="},
                {"fooba", "Zm9vYmE="},
                {"foobar", "Zm9vYmFy"},
                {"abc", "YWJj"},
                {"ab", "YWI="},
                {"a", "YQ=="}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(Encode(Text(c.plain)), c.encoded);
    if (c.encoded[0] == '\0') continue;  // an empty text is refused
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(Base64Decode(decoded, c.encoded, strlen(c.encoded)));
    EXPECT_EQ(decoded, Text(c.plain));
  }
}

TEST(Base64Test, EncodingAppends) {
  std::string out = "log=";
  const std::vector<uint8_t> data = Text("abc");
  Base64Encode(out, data.data(), 3);
  Base64Encode(out, data.data(), 0);
  EXPECT_EQ(out, "log=YWJj");
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  std::vector<uint8_t> all(256);
  for (int k = 0; k < 256; ++k) all[k] = static_cast<uint8_t>(k);
  // Every length up to the whole range, so each padding case meets each value.
  for (size_t length = 1; length <= all.size(); ++length) {
    const std::vector<uint8_t> data(all.end() - length, all.end());
    const std::string text = Encode(data);
    ASSERT_EQ(text.size(), (length + 2) / 3 * 4);
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(Base64Decode(decoded, text.data(), text.size())) << text;
    ASSERT_EQ(decoded, data);
  }
}

TEST(Base64Test, AlternativeAlphabetDiffersOnlyInThreeCharacters) {
  EXPECT_EQ(Encode({0xFB, 0xFF}), "+/8=");
  EXPECT_EQ(Encode({0xFB, 0xFF}, true), "_-8.");
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    const std::vector<uint8_t> data = RandomBytes(rng, rng() % 100);
    std::string expected = Encode(data);
    for (char& c : expected) c = c == '+' ? '_' : c == '/' ? '-' : c == '=' ? '.' : c;
    EXPECT_EQ(Encode(data, true), expected);
  }
}

TEST(Base64Test, GroupEncodingMatchesTheStream) {
  const uint8_t group[3] = {0x00, 0x10, 0x83};
  for (int count = 1; count <= 3; ++count) {
    for (bool alternative : {false, true}) {
      char quad[4];
      Base64EncodeGroup(quad, group, count, alternative);
      EXPECT_EQ(std::string(quad, 4), Encode({group, group + count}, alternative));
    }
  }
}

TEST(Base64Test, QuadDecoding) {
  const struct {
    const char* quad;
    int result;
    std::vector<uint8_t> bytes;
  } kCases[] = {
      {"YWJj", 3, {'a', 'b', 'c'}},
      {"YWI=", 2, {'a', 'b'}},
      {"YQ==", 1, {'a'}},
      {"Y===", 0, {}},
      {"====", 0, {}},
      {"YQ=A", 0, {}},
      {"=QQQ", 0, {}},
      {"Y!Jj", 0, {}},
      {"YW-j", 0, {}},
      {"YW_j", 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.quad);
    uint8_t out[3] = {0xEE, 0xEE, 0xEE};
    ASSERT_EQ(Base64DecodeQuad(out, c.quad), c.result);
    EXPECT_EQ(std::vector<uint8_t>(out, out + c.result), c.bytes);
  }
  uint8_t out[3];
  const char withZero[4] = {'Y', '\0', 'J', 'j'};
  EXPECT_EQ(Base64DecodeQuad(out, withZero), 0);
}

TEST(Base64Test, MalformedTextIsRefused) {
  const std::string kCases[] = {
      "",          // nothing
      "YQ=",       // not a multiple of four
      "YWJjY",     //
      "Y===",      // three padding characters
      "YQ==YQ==",  // padding inside
      "YQ=AYWJj",  //
      "AB=A",      // padding followed by data
      "YQ-_",      // the alternative alphabet is not decoded
      "YWJj...=",  //
      std::string("YW\0j", 4),
      "YW JYWJj",  // a blank
  };
  for (const std::string& text : kCases) {
    SCOPED_TRACE(text);
    std::vector<uint8_t> out;
    EXPECT_FALSE(Base64Decode(out, text.data(), text.size()));
  }
}

TEST(Base64Test, FailedDecodeKeepsEarlierGroupsAndZeroes) {
  std::vector<uint8_t> out = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_FALSE(Base64Decode(out, "YWJjYW!j", 8));
  EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0}));
}

TEST(Base64Test, AgreesWithOpenSSL) {
  std::mt19937 rng(1234);
  for (size_t length = 0; length < 400; length += 1 + rng() % 5) {
    const std::vector<uint8_t> data = RandomBytes(rng, length);
    std::vector<unsigned char> reference(4 * (length / 3 + 1) + 1);
    const int written = EVP_EncodeBlock(reference.data(), data.data(), static_cast<int>(length));
    const std::string expected(reference.begin(), reference.begin() + written);
    ASSERT_EQ(Encode(data), expected);
    if (length == 0) continue;
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(Base64Decode(decoded, expected.data(), expected.size()));
    ASSERT_EQ(decoded, data);
  }
}

TEST(Base64DeathTest, NegativeLengthIsAFailedCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string out;
  const uint8_t byte = 0;
  EXPECT_DEATH(Base64Encode(out, &byte, -1), "len >= 0");
}

}  // namespace
