#include "engine/support/chacha20.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <random>
#include <string>
#include <vector>

#include "tests/engine/support/crypto_test_helpers.h"

namespace {

using crypto_test::Bytes;
using crypto_test::CodePathName;
using crypto_test::CodePaths;
using crypto_test::Hex;
using crypto_test::RandomBytes;
using crypto_test::RandomPieces;

ChaCha20State Keyed(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce) {
  ChaCha20State state;
  ChaCha20KeySetup(&state, key.data(), key.size(), nonce.data());
  return state;
}

// libsodium's crypto_stream_chacha20 is the same 64-bit-nonce form.
std::vector<uint8_t> SodiumXor(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce,
                               const std::vector<uint8_t>& in, uint64_t firstBlock = 0) {
  std::vector<uint8_t> out(in.size());
  crypto_stream_chacha20_xor_ic(out.data(), in.data(), in.size(), nonce.data(), firstBlock,
                                key.data());
  return out;
}

class ChaCha20Test : public CodePaths {
 protected:
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

// Keystreams of the original form, counter from 0: the vectors of
// draft-agl-tls-chacha20poly1305-04, section 7, and for a 16-byte key test
// case TC1 of draft-strombergson-chacha-test-vectors.
TEST_P(ChaCha20Test, PublishedKeystreams) {
  const struct {
    const char* key;
    const char* nonce;
    const char* keystream;
  } kCases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "0000000000000000",
       "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
       "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"},
      {"0000000000000000000000000000000000000000000000000000000000000001", "0000000000000000",
       "4540f05a9f1fb296d7736e7b208e3c96eb4fe1834688d2604f450952ed432d41"
       "bbe2a0b6ea7566d2a5d1e7e20d42af2c53d792b1c43fea817e9ad275ae546963"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "0000000000000001",
       "de9cba7bf3d69ef5e786dc63973f653a0b49e015adbff7134fcb7df137821031"
       "e85a050278a7084527214f73efc7fa5b5277062eb7a0433e445f41e3"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "0100000000000000",
       "ef3fdfd6c61578fbf5cf35bd3dd33b8009631634d21e42ac33960bd138e50d32"
       "111e4caf237ee53ca8ad6426194a88545ddc497a0b466e7d6bbdb0041b2f586b"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "0001020304050607",
       "f798a189f195e66982105ffb640bb7757f579da31602fc93ec01ac56f85ac3c1"
       "34a4547b733b46413042c9440049176905d3be59ea1c53f15916155c2be8241a"
       "38008b9a26bc35941e2444177c8ade6689de95264986d95889fb60e84629c9bd"
       "9a5acb1cc118be563eb9b3a4a472f82e09a7e778492b562ef7130e88dfe031c7"
       "9db9d4f7c7a899151b9a475032b63fc385245fe054e3dd5a97a5f576fe064025"
       "d3ce042c566ab2c507b138db853e3d6959660996546cc9c4a6eafdc777c040d7"
       "0eaf46f76dad3979e5c5360c3317166a1c894c94a371876a94df7628fe4eaaf2"
       "ccb27d5aaae0ad7ad0f9d4b6ad3b54098746d4524d38407a6deb3ab78fab78c9"},
      {"00000000000000000000000000000000", "0000000000000000",
       "89670952608364fd00b2f90936f031c8e756e15dba04b8493d00429259b20f46"
       "cc04f111246b6c2ce066be3bfb32d9aa0fddfbc12123d4b9e44f34dca05a103f"
       "6cd135c2878c832b5896b134f6142a9d4d8d0d8f1026d20a0a81512cbce6e975"
       "8a7143d021978022a384141a80cea3062f41f67a752e66ad3411984c787e30ad"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.nonce);
    const std::vector<uint8_t> expected = Bytes(c.keystream);
    ChaCha20State state = Keyed(Bytes(c.key), Bytes(c.nonce));
    std::vector<uint8_t> stream(expected.size());
    ChaCha20Keystream(&state, stream.data(), stream.size());
    EXPECT_EQ(Hex(stream), Hex(expected));

    // The block function alone gives the first block.
    state = Keyed(Bytes(c.key), Bytes(c.nonce));
    uint8_t block[64];
    ChaCha20Block(&state, block);
    const size_t compared = expected.size() < 64 ? expected.size() : 64;
    EXPECT_EQ(Hex(block, compared), Hex(expected.data(), compared));
    EXPECT_EQ(state.input[12], 1u);
  }
}

// draft-nir-cfrg-chacha20-poly1305-04, appendix A.2, test vector 3: a stream
// that starts at block 42 (the counter moved by ChaCha20SetCounter).
TEST_P(ChaCha20Test, PublishedCipherTextFromBlock42) {
  ChaCha20State state =
      Keyed(Bytes("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0"),
            Bytes("0000000000000002"));
  ChaCha20SetCounter(&state, 42, 0);
  const std::vector<uint8_t> plain = Bytes(
      "2754776173206272696c6c69672c20616e642074686520736c6974687920746f7665730a44696420677972"
      "6520616e642067696d626c6520696e2074686520776162653a0a416c6c206d696d73792077657265207468"
      "6520626f726f676f7665732c0a416e6420746865206d6f6d65207261746873206f757467726162652e");
  std::vector<uint8_t> cipher(plain.size());
  ChaCha20Encrypt(&state, plain.data(), cipher.data(), 70);
  ChaCha20Encrypt(&state, plain.data() + 70, cipher.data() + 70, plain.size() - 70);
  EXPECT_EQ(
      Hex(cipher),
      "62e6347f95ed87a45ffae7426f27a1df5fb69110044c0d73118effa95b01e5cf166d3df2d721caf9b21e5fb1"
      "4c616871fd84c54f9d65b283196c7fe4f60553ebf39c6402c42234e32a356b3e764312a61a5532055716ea"
      "d6962568f87d3f3f7704c6a8d1bcd1bf4d50d6154b6da731b187b58dfd728afa36757a797ac188d1");
}

TEST_P(ChaCha20Test, SplitCallsContinueOneStream) {
  std::mt19937 rng(20);
  const std::vector<uint8_t> key = RandomBytes(rng, 32), nonce = RandomBytes(rng, 8);
  const std::vector<uint8_t> plain = RandomBytes(rng, 5000);
  std::vector<uint8_t> whole(plain.size());
  ChaCha20State state = Keyed(key, nonce);
  ChaCha20Encrypt(&state, plain.data(), whole.data(), plain.size());

  const std::vector<std::vector<size_t>> kSplits = {{10, 100},   {64, 46},      {128, 1},
                                                    {0, 64, 64}, {63, 1, 2000}, {1, 511, 513}};
  for (const auto& split : kSplits) {
    state = Keyed(key, nonce);
    std::vector<uint8_t> out(plain.size());
    size_t at = 0;
    for (size_t piece : split) {
      ChaCha20Encrypt(&state, plain.data() + at, out.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(Hex(out.data(), at), Hex(whole.data(), at)) << "split of " << split.size();
  }
  for (int round = 0; round < 30; ++round) {
    state = Keyed(key, nonce);
    std::vector<uint8_t> buffer = plain;  // enciphered in place
    size_t at = 0;
    for (size_t piece : RandomPieces(rng, buffer.size())) {
      ChaCha20Encrypt(&state, buffer.data() + at, buffer.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(buffer, whole);
  }
}

TEST_P(ChaCha20Test, AgreesWithLibsodium) {
  std::mt19937 rng(GetParam() ? 1 : 2);
  for (int round = 0; round < 60; ++round) {
    const std::vector<uint8_t> key = RandomBytes(rng, 32), nonce = RandomBytes(rng, 8);
    const size_t length = round < 40 ? rng() % 1100 : rng() % 20000;
    const std::vector<uint8_t> plain = RandomBytes(rng, length);
    ChaCha20State state = Keyed(key, nonce);
    std::vector<uint8_t> cipher(length);
    size_t at = 0;
    for (size_t piece : RandomPieces(rng, length)) {
      ChaCha20Encrypt(&state, plain.data() + at, cipher.data() + at, piece);
      at += piece;
    }
    ASSERT_EQ(cipher, SodiumXor(key, nonce, plain)) << "length " << length;

    // The other end, keyed the same way, gets the plain text back.
    ChaCha20State peer = Keyed(key, nonce);
    std::vector<uint8_t> back(length);
    ChaCha20Decrypt(&peer, cipher.data(), back.data(), length);
    ASSERT_EQ(back, plain);
  }
}

// The block counter is 64 bits wide: the low word's carry reaches the high
// word in every path, the wide ones included.
TEST_P(ChaCha20Test, CounterCarriesIntoItsHighWord) {
  std::mt19937 rng(3);
  const std::vector<uint8_t> key = RandomBytes(rng, 32), nonce = RandomBytes(rng, 8);
  const std::vector<uint8_t> plain = RandomBytes(rng, 64 * 40);
  for (uint32_t low : {0xFFFFFFFFu, 0xFFFFFFFDu, 0xFFFFFFF9u, 0xFFFFFFE0u}) {
    ChaCha20State state = Keyed(key, nonce);
    ChaCha20SetCounter(&state, low, 6);
    std::vector<uint8_t> cipher(plain.size());
    ChaCha20Encrypt(&state, plain.data(), cipher.data(), plain.size());
    const uint64_t first = uint64_t{6} << 32 | low;
    ASSERT_EQ(cipher, SodiumXor(key, nonce, plain, first)) << std::hex << low;
    EXPECT_EQ(uint64_t{state.input[13]} << 32 | state.input[12], first + 40);
  }
}

TEST_P(ChaCha20Test, SetCounterDropsBufferedKeystream) {
  std::mt19937 rng(4);
  const std::vector<uint8_t> key = RandomBytes(rng, 32), nonce = RandomBytes(rng, 8);
  ChaCha20State state = Keyed(key, nonce);
  uint8_t skipped[10];
  ChaCha20Keystream(&state, skipped, sizeof skipped);  // 54 bytes stay buffered
  ChaCha20SetCounter(&state, 0, 0);
  std::vector<uint8_t> stream(100);
  ChaCha20Keystream(&state, stream.data(), stream.size());
  EXPECT_EQ(stream, SodiumXor(key, nonce, std::vector<uint8_t>(100, 0)));
}

INSTANTIATE_TEST_SUITE_P(Paths, ChaCha20Test, ::testing::Bool(), CodePathName);

}  // namespace
