/*
 * Checks the data engine's block cipher. With a key that is the MD5 digest of a password,
 * EncryptBuffer must give the same bytes as Blowfish in CBC mode with a zero IV and no padding. It
 * must encipher only whole 8-byte blocks and start its chaining afresh on every call. The fixture
 * derives the key and builds a cipher context in SetUp and frees it in TearDown, so each fixture
 * test gets a fresh context. Further tests swap in counting init, block and reset routines, and
 * check that session passwords recognise their own encrypted digests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "db/core/md5.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_password.h"
#include "db/storage/data_session.h"
#include "support/test_support.h"

namespace pictova::db {
namespace {

// Gives lowercase hex, high nibble first, two characters per byte, so 0xA7 becomes "a7"; the
// openssl command line takes the key in this form.
std::string Hex(const std::uint8_t* bytes, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

class Encryption : public ::testing::Test {
 protected:
  void SetUp() override {
    MD5DigestString("holiday 2007", key_);
    // CryptoInit fills contextSize_ and context_; the 16 is the MD5 digest length, so the whole
    // digest serves as the key.
    engine_.CryptoInit(key_.data(), 16, contextSize_, context_);
  }
  // Releases the context built in SetUp, with the size CryptoInit reported.
  void TearDown() override { FreeCipherContext(context_, contextSize_); }

  TDataEngine engine_;
  TMD5Digest key_{};
  std::uint32_t contextSize_ = 0;
  void* context_ = nullptr;
};

TEST_F(Encryption, EncryptBufferAgreesWithOpenSSLBlowfishCBC) {
  PICTOVA_REQUIRE_TOOL("openssl");
  // A fixed seed keeps the plaintext the same on every run.
  std::mt19937 random(2007);
  // Every length is a multiple of 8 (768 * 3 is 2304), so the -nopad input is whole blocks and
  // both sides encipher every byte.
  for (const std::size_t length : {8u, 16u, 512u, 768u * 3}) {
    std::vector<std::uint8_t> plain(length);
    for (auto& byte : plain) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> ours = plain;
    engine_.EncryptBuffer(context_, ours.data(), static_cast<std::uint32_t>(ours.size()));

    // The key goes in raw with -K and the IV is all zero; the legacy provider is loaded because
    // OpenSSL serves Blowfish from it, and the default provider stays loaded beside it.
    const auto result = test::Run({"openssl", "enc", "-bf-cbc", "-provider", "legacy", "-provider", "default",
                                   "-K", Hex(key_.data(), 16), "-iv", "0000000000000000", "-nopad"},
                                  std::string(plain.begin(), plain.end()));
    ASSERT_TRUE(result.ok()) << result.err;
    EXPECT_EQ(std::string(ours.begin(), ours.end()), result.out) << "length " << length;

    // Decrypting in place with the same context must give the plaintext back.
    engine_.DecryptBuffer(context_, ours.data(), static_cast<std::uint32_t>(ours.size()));
    EXPECT_EQ(ours, plain);
  }
}

TEST_F(Encryption, OnlyWholeBlocksAreEnciphered) {
  std::uint8_t buffer[20];
  for (int i = 0; i < 20; ++i) buffer[i] = static_cast<std::uint8_t>(i);
  // 20 bytes hold two whole blocks, so bytes 0 to 15 are enciphered and bytes 16 to 19 stay as
  // given.
  engine_.EncryptBuffer(context_, buffer, 20);
  EXPECT_NE(std::memcmp(buffer, "\x00\x01\x02\x03\x04\x05\x06\x07", 8), 0);
  for (int i = 16; i < 20; ++i) EXPECT_EQ(buffer[i], i);

  std::uint8_t small[7] = {1, 2, 3, 4, 5, 6, 7};
  // Under 8 bytes there is no whole block, so the buffer comes back unchanged.
  engine_.EncryptBuffer(context_, small, 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(small[i], i + 1);
}

TEST_F(Encryption, EveryBufferStandsAlone) {
  std::uint8_t first[16] = {};
  std::uint8_t second[16] = {};
  // Both buffers start all zero; equal output shows the second call does not go on from the first
  // call's last cipher block.
  engine_.EncryptBuffer(context_, first, 16);
  engine_.EncryptBuffer(context_, second, 16);
  EXPECT_EQ(std::memcmp(first, second, 16), 0);
  // Chained within the buffer: equal plain blocks give different cipher
  // blocks.
  EXPECT_NE(std::memcmp(first, first + 8, 8), 0);
}

// Counts how often the engine calls each installed routine; its address is handed to every hook as
// the owner.
struct TCountingCipher {
  int inits = 0;
  int blocks = 0;
  int resets = 0;
};

TEST(EncryptionHooks, InstalledRoutinesReplaceTheCipherAndNullRestoresIt) {
  TDataEngine engine;
  TCountingCipher counts;
  // The init hook reports an 8-byte context of its own; CryptoInit hands that size back, and it
  // goes to FreeCipherContext below.
  engine.SetCryptoInitEvent(&counts, [](void* owner, const void*, std::uint32_t, std::uint32_t& size, void*& context) {
    ++static_cast<TCountingCipher*>(owner)->inits;
    size = 8;
    context = std::calloc(1, 8);
  });
  // XORs each of the 8 bytes with 0x5A, so the result is easy to predict.
  engine.SetEncryptBlockEvent(&counts, [](void* owner, void*, void* block) {
    ++static_cast<TCountingCipher*>(owner)->blocks;
    for (int i = 0; i < 8; ++i) static_cast<std::uint8_t*>(block)[i] ^= 0x5A;
  });
  engine.SetCryptoResetEvent(&counts, [](void* owner, void*) { ++static_cast<TCountingCipher*>(owner)->resets; });

  std::uint32_t size = 0;
  void* context = nullptr;
  engine.CryptoInit("k", 1, size, context);
  std::uint8_t buffer[17] = {};
  // 17 bytes give two whole blocks to the block routine and leave the 17th byte at 0. One call
  // brings one reset. The zero first block, with a zero chain start, comes out as 0 XOR 0x5A.
  engine.EncryptBuffer(context, buffer, 17);
  EXPECT_EQ(counts.inits, 1);
  EXPECT_EQ(counts.blocks, 2);
  EXPECT_EQ(counts.resets, 1);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(buffer[16], 0);
  FreeCipherContext(context, size);

  // With all three hooks cleared, the built-in cipher is back; its context size is the same 4184
  // that TablePasswords sees.
  engine.SetCryptoInitEvent(nullptr, nullptr);
  engine.SetEncryptBlockEvent(nullptr, nullptr);
  engine.SetCryptoResetEvent(nullptr, nullptr);
  engine.CryptoInit("k", 1, size, context);
  EXPECT_EQ(size, 4184u);
  FreeCipherContext(context, size);
  // FreeCipherContext also sets the caller's pointer to null.
  EXPECT_EQ(context, nullptr);
}

TEST(EncryptionHooks, TheChainingIsResetWhenABlockRoutineFails) {
  TDataEngine engine;
  // Static because the lambda below captures nothing and can still use a static local.
  static int resets = 0;
  engine.SetEncryptBlockEvent(nullptr, [](void*, void*, void*) { throw std::runtime_error("no"); });
  engine.SetCryptoResetEvent(nullptr, [](void*, void*) { ++resets; });
  std::uint8_t buffer[8] = {};
  // The throw passes out of EncryptBuffer, but the reset routine has already run once.
  EXPECT_THROW(engine.EncryptBuffer(nullptr, buffer, 8), std::runtime_error);
  EXPECT_EQ(resets, 1);
}

TEST(TablePasswords, TheEncryptedDigestFindsItsPassword) {
  TDataEngine engine;
  TDataSession* session = engine.CreateSession();
  session->AddPassword("first");
  session->AddPassword("holiday 2007");
  // FindPassword matches on the text; the password's digest is the MD5 digest of that text.
  TDataPassword* password = session->FindPassword("holiday 2007");
  ASSERT_NE(password, nullptr);
  TMD5Digest digest{};
  MD5DigestString("holiday 2007", digest);
  EXPECT_EQ(password->Digest(), digest);
  EXPECT_EQ(password->ContextSize(), 4184u);

  // The stored form differs from the plain digest, yet this password and FindPasswordByDigest
  // recognise it, while the "first" password does not.
  const auto stored = password->MakeEncryptedDigest();
  EXPECT_NE(std::memcmp(stored.data(), digest.data(), 16), 0);
  EXPECT_TRUE(password->MatchesEncryptedDigest(stored.data()));
  EXPECT_EQ(session->FindPasswordByDigest(stored.data()), password);
  EXPECT_FALSE(session->FindPassword("first")->MatchesEncryptedDigest(stored.data()));

  // A table's copy borrows the session password's context.
  TDataPassword copy(engine, session);
  // Assign takes the context pointer but not its size, and the copy still matches the stored
  // digest through that context.
  copy.Assign(*password);
  EXPECT_EQ(copy.Context(), password->Context());
  EXPECT_EQ(copy.ContextSize(), 0u);
  EXPECT_TRUE(copy.MatchesEncryptedDigest(stored.data()));

  // Once removed, the password no longer answers a lookup by digest.
  session->RemovePassword("holiday 2007");
  EXPECT_EQ(session->FindPasswordByDigest(stored.data()), nullptr);
}

}  // namespace
}  // namespace pictova::db
