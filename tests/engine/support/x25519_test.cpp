#include "engine/support/x25519.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/support/crypto_test_helpers.h"
#include "tests/support/test_folders.h"

namespace {

using crypto_test::Bytes;
using crypto_test::Hex;

using Key = std::array<uint8_t, 32>;

Key ToKey(const std::string& hex) {
  const std::vector<uint8_t> bytes = Bytes(hex);
  EXPECT_EQ(bytes.size(), 32u) << hex;
  Key key{};
  std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 32), key.begin());
  return key;
}

Key X25519(const Key& secret, const Key& point) {
  Key out;
  out.fill(0xEE);
  EXPECT_EQ(Curve25519ScalarMult(out.data(), secret.data(), point.data()), 0);
  return out;
}

const Key kBasePoint = {9};

// RFC 7748, section 5.2: single multiplications (the second point has bit 255
// set, which must be ignored).
TEST(X25519Test, PublishedMultiplications) {
  const struct {
    const char* scalar;
    const char* point;
    const char* result;
  } kCases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (const auto& c : kCases) {
    const Key out = X25519(ToKey(c.scalar), ToKey(c.point));
    EXPECT_EQ(Hex(out.data(), 32), c.result);
  }
}

// RFC 7748, section 5.2: k and u start as the base point; each step sets k to
// X25519(k, u) and u to the old k.
TEST(X25519Test, PublishedIterations) {
  Key k = kBasePoint, u = kBasePoint;
  for (int step = 1; step <= 1000; ++step) {
    const Key next = X25519(k, u);
    u = k;
    k = next;
    if (step == 1) {
      EXPECT_EQ(Hex(k.data(), 32),
                "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(Hex(k.data(), 32), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// RFC 7748, section 6.1.
TEST(X25519Test, PublishedKeyAgreement) {
  const Key alice = ToKey("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Key bob = ToKey("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const Key alicePublic = X25519(alice, kBasePoint);
  const Key bobPublic = X25519(bob, kBasePoint);
  EXPECT_EQ(Hex(alicePublic.data(), 32),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(Hex(bobPublic.data(), 32),
            "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const char* shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  EXPECT_EQ(Hex(X25519(alice, bobPublic).data(), 32), shared);
  EXPECT_EQ(Hex(X25519(bob, alicePublic).data(), 32), shared);
}

// Project Wycheproof's X25519 cases: twist points, points of small order
// (all-zero results, which this function returns rather than refuses),
// non-canonical coordinates and arithmetic edge cases. The file has valid and
// acceptable cases only; both must give the listed shared value.
TEST(X25519Test, WycheproofCases) {
  REQUIRE_TESTDATA(path, "wycheproof/x25519_test.json");
  std::ifstream file(path);
  const nlohmann::json document = nlohmann::json::parse(file);
  size_t count = 0;
  for (const auto& group : document.at("testGroups")) {
    ASSERT_EQ(group.at("curve"), "curve25519");
    for (const auto& test : group.at("tests")) {
      ++count;
      const std::string result = test.at("result");
      ASSERT_TRUE(result == "valid" || result == "acceptable")
          << "case " << test.at("tcId") << " is '" << result << "'; decide how to treat it";
      const Key out = X25519(ToKey(test.at("private")), ToKey(test.at("public")));
      EXPECT_EQ(Hex(out.data(), 32), test.at("shared").get<std::string>())
          << "case " << test.at("tcId") << ": " << test.at("comment");
    }
  }
  EXPECT_EQ(count, document.at("numberOfTests").get<size_t>());
}

TEST(X25519Test, AgreesWithLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  std::mt19937 rng(25519);
  for (int round = 0; round < 200; ++round) {
    Key secret, point;
    for (auto& byte : secret) byte = static_cast<uint8_t>(rng());
    for (auto& byte : point) byte = static_cast<uint8_t>(rng());
    Key expected{};
    ASSERT_EQ(crypto_scalarmult(expected.data(), secret.data(), point.data()), 0);
    ASSERT_EQ(Hex(X25519(secret, point).data(), 32), Hex(expected.data(), 32)) << round;

    Key basePublic{};
    ASSERT_EQ(crypto_scalarmult_base(basePublic.data(), secret.data()), 0);
    ASSERT_EQ(X25519(secret, kBasePoint), basePublic);
  }
}

TEST(X25519Test, TopBitOfThePointIsIgnored) {
  std::mt19937 rng(255);
  for (int round = 0; round < 20; ++round) {
    Key secret, point;
    for (auto& byte : secret) byte = static_cast<uint8_t>(rng());
    for (auto& byte : point) byte = static_cast<uint8_t>(rng());
    point[31] &= 0x7F;
    Key high = point;
    high[31] |= 0x80;
    EXPECT_EQ(X25519(secret, point), X25519(secret, high));
  }
}

TEST(X25519Test, PointZeroGivesZero) {
  const Key secret = ToKey("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
  EXPECT_EQ(X25519(secret, Key{}), Key{});
}

}  // namespace
