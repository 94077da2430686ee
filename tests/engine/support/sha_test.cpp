#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/support/sha1.h"
#include "engine/support/sha256.h"
#include "tests/engine/support/crypto_test_helpers.h"

namespace {

using crypto_test::Bytes;
using crypto_test::CodePathName;
using crypto_test::CodePaths;
using crypto_test::Hex;
using crypto_test::RandomBytes;
using crypto_test::RandomPieces;

std::vector<uint8_t> Text(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Both digests behind one face, so each property is written once.
struct Digest {
  const char* name;
  size_t size;
  const EVP_MD* (*reference)();
  // Fed piece by piece.
  std::string (*pieces)(const std::vector<uint8_t>& data, const std::vector<size_t>& pieces);
  std::string (*oneShot)(const std::vector<uint8_t>& data);
};

std::string Sha256Pieces(const std::vector<uint8_t>& data, const std::vector<size_t>& pieces) {
  SHA256Context context;
  SHA256Init(&context);
  size_t at = 0;
  for (size_t piece : pieces) {
    SHA256Update(&context, data.data() + at, piece);
    at += piece;
  }
  uint8_t out[32];
  SHA256Final(&context, out);
  return Hex(out, 32);
}

std::string Sha256OneShot(const std::vector<uint8_t>& data) {
  uint8_t out[32];
  SHA256Digest(data.data(), data.size(), out);
  return Hex(out, 32);
}

std::string Sha1Pieces(const std::vector<uint8_t>& data, const std::vector<size_t>& pieces) {
  SHA1Context context;
  SHA1Init(&context);
  size_t at = 0;
  for (size_t piece : pieces) {
    SHA1Update(&context, data.data() + at, piece);
    at += piece;
  }
  return Hex(SHA1Final(&context), 20);
}

std::string Sha1OneShot(const std::vector<uint8_t>& data) {
  uint8_t out[20];
  SHA1Digest(data.data(), data.size(), out);
  return Hex(out, 20);
}

const Digest kDigests[] = {
    {"SHA-256", 32, EVP_sha256, Sha256Pieces, Sha256OneShot},
    {"SHA-1", 20, EVP_sha1, Sha1Pieces, Sha1OneShot},
};

std::string Reference(const Digest& digest, const std::vector<uint8_t>& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), out, &size, digest.reference(), nullptr);
  return Hex(out, size);
}

// The digests run once on the SHA instructions (when the processor has them)
// and once on the portable block functions.
class ShaTest : public CodePaths {
 protected:
  void SetUp() override {
    if (GetParam() && !GetCpuFeatures().sha) GTEST_SKIP() << "the processor has no SHA extensions";
    CodePaths::SetUp();
  }
};

// FIPS 180-4 examples (from the NIST example documents).
TEST_P(ShaTest, PublishedDigests) {
  const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string kMillion(1000000, 'a');
  const struct {
    const std::string* message;
    const char* sha256;
    const char* sha1;
  } kCases[] = {
      {nullptr, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {&kTwoBlocks, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {&kMillion, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  const std::string kAbc = "abc";
  EXPECT_EQ(Sha256OneShot(Text(kAbc)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha1OneShot(Text(kAbc)), "a9993e364706816aba3e25717850c26c9cd0d89d");
  for (const auto& c : kCases) {
    const std::vector<uint8_t> data = c.message ? Text(*c.message) : std::vector<uint8_t>();
    SCOPED_TRACE(data.size());
    EXPECT_EQ(Sha256OneShot(data), c.sha256);
    EXPECT_EQ(Sha1OneShot(data), c.sha1);
    // The million in pieces of 1,000, as the example feeds it.
    const std::vector<size_t> thousands(data.size() / 1000, 1000);
    if (data.size() == 1000000) {
      EXPECT_EQ(Sha256Pieces(data, thousands), c.sha256);
      EXPECT_EQ(Sha1Pieces(data, thousands), c.sha1);
    }
  }
}

TEST_P(ShaTest, EveryLengthAroundThePaddingBoundaries) {
  std::mt19937 rng(56);
  const std::vector<uint8_t> data = RandomBytes(rng, 200);
  for (const Digest& digest : kDigests) {
    for (size_t length = 0; length <= 200; ++length) {
      const std::vector<uint8_t> message(data.begin(), data.begin() + length);
      ASSERT_EQ(digest.oneShot(message), Reference(digest, message))
          << digest.name << ", " << length << " bytes";
    }
  }
}

TEST_P(ShaTest, PiecesGiveTheWholeDigest) {
  std::mt19937 rng(65);
  const std::vector<uint8_t> data = RandomBytes(rng, 3000);
  for (const Digest& digest : kDigests) {
    const std::string whole = digest.oneShot(data);
    for (size_t piece : {1, 63, 64, 65, 1000}) {
      std::vector<size_t> pieces(data.size() / piece, piece);
      pieces.push_back(data.size() % piece);
      EXPECT_EQ(digest.pieces(data, pieces), whole) << digest.name << " in pieces of " << piece;
    }
  }
}

TEST_P(ShaTest, RandomMessagesAndSplitsAgreeWithOpenSSL) {
  std::mt19937 rng(GetParam() ? 11 : 12);
  for (int round = 0; round < 80; ++round) {
    const size_t length = round < 60 ? rng() % 700 : rng() % 70000;
    const std::vector<uint8_t> data = RandomBytes(rng, length);
    for (const Digest& digest : kDigests) {
      ASSERT_EQ(digest.pieces(data, RandomPieces(rng, length)), Reference(digest, data))
          << digest.name << ", " << length << " bytes";
    }
  }
}

TEST_P(ShaTest, Sha1ByteWritesAndResetReuse) {
  std::mt19937 rng(20);
  const std::vector<uint8_t> data = RandomBytes(rng, 777);
  SHA1Context context;
  SHA1Init(&context);
  SHA1Update(&context, data.data(), 100);
  SHA1Final(&context);
  // A finished context starts again with SHA1Reset, as the updater does
  // before every download.
  SHA1Reset(&context);
  for (uint8_t byte : data) SHA1WriteByte(&context, byte);
  EXPECT_EQ(Hex(SHA1Final(&context), 20), Reference(kDigests[1], data));
}

// RFC 2202, section 3.
TEST_P(ShaTest, HmacSha1PublishedCases) {
  const struct {
    std::vector<uint8_t> key;
    std::vector<uint8_t> data;
    const char* mac;
  } kCases[] = {
      {std::vector<uint8_t>(20, 0x0b), Text("Hi There"),
       "b617318655057264e28bc0b6fb378c8ef146be00"},
      {Text("Jefe"), Text("what do ya want for nothing?"),
       "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {Bytes("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::vector<uint8_t>(50, 0xcd),
       "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::vector<uint8_t>(20, 0x0c), Text("Test With Truncation"),
       "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::vector<uint8_t>(80, 0xaa),
       Text("Test Using Larger Than Block-Size Key - Hash Key First"),
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::vector<uint8_t>(80, 0xaa),
       Text("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const auto& c : kCases) {
    SHA1Context context;
    HMACSHA1Init(&context, c.key.data(), c.key.size());
    SHA1Update(&context, c.data.data(), c.data.size());
    EXPECT_EQ(Hex(HMACSHA1Final(&context), 20), c.mac);
  }
}

TEST_P(ShaTest, HmacSha1AgreesWithOpenSSL) {
  std::mt19937 rng(2104);
  for (size_t keyLength = 0; keyLength <= 150; keyLength += 1 + rng() % 6) {
    const std::vector<uint8_t> key = RandomBytes(rng, keyLength);
    const std::vector<uint8_t> data = RandomBytes(rng, rng() % 500);
    SHA1Context context;
    HMACSHA1Init(&context, key.data(), key.size());
    size_t at = 0;
    for (size_t piece : RandomPieces(rng, data.size())) {
      SHA1Update(&context, data.data() + at, piece);
      at += piece;
    }
    unsigned char expected[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const uint8_t none = 0;
    HMAC(EVP_sha1(), key.empty() ? &none : key.data(), static_cast<int>(key.size()), data.data(),
         data.size(), expected, &size);
    ASSERT_EQ(Hex(HMACSHA1Final(&context), 20), Hex(expected, size)) << "key of " << keyLength;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ShaTest, ::testing::Bool(), CodePathName);

}  // namespace
