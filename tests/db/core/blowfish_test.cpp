/*
 * Checks the Blowfish routines against known single-block, variable-key-length and CBC vectors,
 * against chaining and reset behaviour, and against the openssl command-line tool on random data.
 * BlowfishInit fills a context from a key and an optional IV. Each BlowfishEncryptCBC or
 * BlowfishDecryptCBC call handles one 8-byte block and moves on the chain held in the context, so
 * blocks must be passed in order. BlowfishResetCBC returns the chain to its starting point, which
 * is needed before a second pass over the same data.
 */
#include "db/core/blowfish.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace pictova::db {
namespace {

// Reads two hex digits per byte; a trailing odd digit is dropped because the loop needs i + 1 <
// size, so "0A1" gives the single byte 10.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Writes upper-case digits, high nibble first, so the byte 0x4E becomes "4E"; the expected strings
// are compared exactly, so the upper case matters.
std::string ToHex(const std::uint8_t* bytes, std::size_t count) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// The first block after initialisation with no IV is enciphered without
// chaining, so it reproduces the published single-block vectors.
std::string FirstBlock(const std::vector<std::uint8_t>& key, const std::string& plainHex) {
  TBlowfishContext context;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_TRUE(BlowfishInit(context, key.data(), key.size(), nullptr));
  std::vector<std::uint8_t> block = FromHex(plainHex);
  // Enciphers in place; the plaintext must give at least 8 bytes, because ToHex reads 8.
  BlowfishEncryptCBC(context, block.data(), block.data());
  return ToHex(block.data(), 8);
}

TEST(Blowfish, ReproducesThePublishedBlockVectors) {
  const struct {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstBlock(FromHex(c.key), c.plain), c.cipher) << c.key;
}

TEST(Blowfish, ReproducesTheVariableKeyLengthVectors) {
  const std::vector<std::uint8_t> key = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const char* expected[] = {"F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
                            "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
                            "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
                            "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
                            "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
                            "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080"};
  // Key prefixes of 1 to 24 bytes, all on the same plaintext; expected[length - 1] is the vector
  // for each length.
  for (std::size_t length = 1; length <= key.size(); ++length) {
    const std::vector<std::uint8_t> prefix(key.begin(), key.begin() + static_cast<long>(length));
    EXPECT_EQ(FirstBlock(prefix, "FEDCBA9876543210"), expected[length - 1]) << "key length " << length;
  }
}

TEST(Blowfish, ReproducesTheStandardCbcVector) {
  const std::vector<std::uint8_t> key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
  const std::vector<std::uint8_t> iv = FromHex("FEDCBA9876543210");
  // The 28-character text is followed by four zero bytes, which fills exactly four 8-byte blocks.
  std::vector<std::uint8_t> data(32, 0);
  const std::string text = "7654321 Now is the time for ";
  std::copy(text.begin(), text.end(), data.begin());
  TBlowfishContext context;
  ASSERT_TRUE(BlowfishInit(context, key.data(), key.size(), iv.data()));
  // Blocks go in order, because each one is chained to the ciphertext of the block before it.
  for (std::size_t i = 0; i < data.size(); i += 8) BlowfishEncryptCBC(context, &data[i], &data[i]);
  EXPECT_EQ(ToHex(data.data(), data.size()), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
}

TEST(Blowfish, ChainsBlocksAndRestartsAfterReset) {
  const std::vector<std::uint8_t> key = FromHex("00112233445566778899AABBCCDDEEFF");
  TBlowfishContext context;
  ASSERT_TRUE(BlowfishInit(context, key.data(), key.size(), nullptr));
  const std::uint8_t plain[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::uint8_t first[8], second[8], again[8];
  BlowfishEncryptCBC(context, plain, first);
  BlowfishEncryptCBC(context, plain, second);
  // The same plaintext gives a different second block, because that block is chained to the first.
  EXPECT_NE(ToHex(first, 8), ToHex(second, 8));
  BlowfishResetCBC(context);
  BlowfishEncryptCBC(context, plain, again);
  // After the reset the chain starts again from no IV, so the first result is repeated.
  EXPECT_EQ(ToHex(first, 8), ToHex(again, 8));
}

TEST(Blowfish, DecryptingInOrderRestoresThePlaintext) {
  // A fixed seed keeps the key, IV and data the same on every run.
  std::mt19937 random(93);
  std::vector<std::uint8_t> key(16), iv(8), plain(64);
  for (auto& b : key) b = static_cast<std::uint8_t>(random());
  for (auto& b : iv) b = static_cast<std::uint8_t>(random());
  for (auto& b : plain) b = static_cast<std::uint8_t>(random());
  TBlowfishContext context;
  ASSERT_TRUE(BlowfishInit(context, key.data(), key.size(), iv.data()));
  std::vector<std::uint8_t> data = plain;
  for (std::size_t i = 0; i < data.size(); i += 8) BlowfishEncryptCBC(context, &data[i], &data[i]);
  EXPECT_NE(data, plain);
  // Without the reset, decryption would start from the chain left at the end of encryption instead
  // of from the IV.
  BlowfishResetCBC(context);
  for (std::size_t i = 0; i < data.size(); i += 8) BlowfishDecryptCBC(context, &data[i], &data[i]);
  EXPECT_EQ(data, plain);
}

TEST(Blowfish, KeysBeyondSeventyTwoBytesUseTheirFirstSeventyTwo) {
  std::vector<std::uint8_t> key(100);
  // Byte i is i * 7 + 1 cut to 8 bits, so the bytes after the first 72 differ from the ones
  // before; the test shows only the first 72 affect the result.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::vector<std::uint8_t> first72(key.begin(), key.begin() + 72);
  EXPECT_EQ(FirstBlock(key, "0123456789ABCDEF"), FirstBlock(first72, "0123456789ABCDEF"));
}

TEST(Blowfish, RefusesAnEmptyKey) {
  TBlowfishContext context;
  // The one-byte array only gives a valid pointer; the length of zero is what is refused.
  const std::uint8_t key[1] = {0};
  EXPECT_FALSE(BlowfishInit(context, key, 0, nullptr));
}

class BlowfishOpenSsl : public test::ScratchTest {};

TEST_F(BlowfishOpenSsl, AgreesWithOpensslBfCbcOnRandomKeys) {
  PICTOVA_REQUIRE_TOOL("openssl");
  std::mt19937 random(1993);
  for (int round = 0; round < 6; ++round) {
    // 1 + random() % 40 lies between 1 and 40, so the data is 8 to 320 bytes, always whole blocks
    // as -nopad requires.
    std::vector<std::uint8_t> key(16), iv(8), plain(8 * (1 + random() % 40));
    for (auto& b : key) b = static_cast<std::uint8_t>(random());
    for (auto& b : iv) b = static_cast<std::uint8_t>(random());
    for (auto& b : plain) b = static_cast<std::uint8_t>(random());
    test::WriteBytes(Path("plain"), plain);
    // The legacy provider is where OpenSSL keeps Blowfish, and the default provider is listed too;
    // -nopad keeps the output the same length as the input, so it can be compared byte for byte.
    const test::RunResult openssl =
        test::Run({"openssl", "enc", "-bf-cbc", "-provider", "legacy", "-provider", "default", "-nopad", "-K",
                   ToHex(key.data(), key.size()), "-iv", ToHex(iv.data(), iv.size()), "-in", Path("plain").string(),
                   "-out", Path("cipher").string()});
    ASSERT_TRUE(openssl.ok()) << openssl.err;
    TBlowfishContext context;
    ASSERT_TRUE(BlowfishInit(context, key.data(), key.size(), iv.data()));
    std::vector<std::uint8_t> ours = plain;
    for (std::size_t i = 0; i < ours.size(); i += 8) BlowfishEncryptCBC(context, &ours[i], &ours[i]);
    EXPECT_EQ(ours, test::ReadBytes(Path("cipher"))) << "round " << round;
  }
}

}  // namespace
}  // namespace pictova::db
