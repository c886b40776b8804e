// Traditional zip encryption, decrypted here with the application note's
// algorithm written out independently (bitwise CRC, no tables).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "zip/encryption.h"
#include "zip/exceptions.h"
#include "zip/stream.h"

namespace {

using namespace pictova::zip;

// Implements traditional zip decryption independently. The keys start at fixed values and are
// stirred by each password byte, then by each decrypted byte, so bytes must be fed in stream order
// starting at the header.
struct Decrypter {
  std::uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;

  static std::uint32_t CrcStep(std::uint32_t crc, std::uint8_t b) {
    crc ^= b;
    // 0u - (crc & 1) is all ones when the low bit is set, so the polynomial is XORed in only then.
    // This gives one byte of reflected CRC-32 without a table.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    return crc;
  }
  void Update(std::uint8_t plain) {
    k0 = CrcStep(k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = CrcStep(k2, static_cast<std::uint8_t>(k1 >> 24));
  }
  explicit Decrypter(const std::string& password) {
    for (unsigned char c : password) Update(c);
  }
  std::vector<std::uint8_t> Run(const std::vector<std::uint8_t>& in) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t c : in) {
      // The keystream byte comes from the low 16 bits of k2 with bit 1 forced on. The keys are
      // then updated with the plaintext, not the cipher byte.
      const std::uint16_t t = static_cast<std::uint16_t>(k2 | 2);
      const std::uint8_t p = c ^ static_cast<std::uint8_t>((static_cast<unsigned>(t) * (t ^ 1u)) >> 8);
      Update(p);
      out.push_back(p);
    }
    return out;
  }
};

TEST(Encryption, StreamWritesAHeaderThenTheCipherOfEveryWrite) {
  struct Case {
    const char* password;
    std::uint32_t check_value;
    std::string data;
  };
  // The cases cover empty data, short text, and 5000 bytes with a UTF-8 passphrase, with check
  // values whose upper bytes differ.
  const Case cases[] = {
      {"pw", 0x5A3B0000u, ""},
      {"s3cret", 0x7F81ABCDu, "photo of the beach"},
      {"\xC3\xA9t\xC3\xA9 long passphrase", 0x00010000u, std::string(5000, 'z')},
  };
  for (const Case& c : cases) {
    TMemoryStream dest;
    TZaDfEncryptStream stream(&dest, c.password, c.check_value);
    // The 12-byte header is written when the stream is constructed, before any Write.
    ASSERT_EQ(dest.Size(), 12) << c.password;
    // Two writes of unequal length; the caller's bytes stay as they were.
    std::string buffer = c.data;
    // The data is split at a third: 18 bytes give writes of 6 and 12, and empty data gives two
    // zero-length writes.
    const std::int64_t half = static_cast<std::int64_t>(buffer.size() / 3);
    EXPECT_EQ(stream.Write(buffer.data(), half), half);
    EXPECT_EQ(stream.Write(buffer.data() + half, static_cast<std::int64_t>(buffer.size()) - half),
              static_cast<std::int64_t>(buffer.size()) - half);
    EXPECT_EQ(buffer, c.data);
    EXPECT_EQ(dest.Size(), static_cast<std::int64_t>(12 + c.data.size())) << c.password;

    const std::vector<std::uint8_t> plain = Decrypter(c.password).Run(dest.Data());
    // Decrypted header bytes 10 and 11 hold bits 16–23 and 24–31 of the check value.
    EXPECT_EQ(plain[10], static_cast<std::uint8_t>(c.check_value >> 16)) << c.password;
    EXPECT_EQ(plain[11], static_cast<std::uint8_t>(c.check_value >> 24)) << c.password;
    EXPECT_EQ(std::string(plain.begin() + 12, plain.end()), c.data) << c.password;
    EXPECT_EQ(stream.Seek(0, soFromCurrent), dest.Position());
  }
}

TEST(Encryption, HeadersTakeFreshRandomBytesEachTime) {
  TZaZipEncryptEngine a, b;
  TZaZipEncryptEngine::THeader ha{}, hb{};
  EXPECT_FALSE(a.Ready());
  a.CreateHeader(ha, "pw", 0x12340000u);
  b.CreateHeader(hb, "pw", 0x12340000u);
  EXPECT_TRUE(a.Ready());
  // Only the first ten bytes are random. The two engines must differ there, while byte 11 still
  // decrypts to the same high byte.
  EXPECT_NE(std::vector<std::uint8_t>(ha.begin(), ha.begin() + 10), std::vector<std::uint8_t>(hb.begin(), hb.begin() + 10));
  // The check bytes decrypt alike.
  const auto pa = Decrypter("pw").Run({ha.begin(), ha.end()});
  const auto pb = Decrypter("pw").Run({hb.begin(), hb.end()});
  EXPECT_EQ(pa[11], 0x12);
  EXPECT_EQ(pb[11], 0x12);
  // A plain array of 12 bytes takes a header as well.
  std::uint8_t raw[12] = {};
  TZaZipEncryptEngine c;
  c.CreateHeader(raw, "pw", 0xBEEF0000u);
  EXPECT_EQ(Decrypter("pw").Run({raw, raw + 12})[11], 0xBE);
}

TEST(Encryption, MisuseStopsWithItsAssertion) {
  // Returns the EAssertionFailed message, or "no assertion" when f returns normally.
  auto assertion = [](auto f) -> std::string {
    try {
      f();
    } catch (const EAssertionFailed& e) {
      return e.what();
    }
    return "no assertion";
  };
  TZaZipEncryptEngine engine;
  std::uint8_t buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(assertion([&] { engine.EncodeBuffer(buffer, 4); }),
            "TZaZipEncryptEngine.EncodeBuffer: must call CreateHeader first");
  TZaZipEncryptEngine::THeader header{};
  EXPECT_EQ(assertion([&] { engine.CreateHeader(header, "", 0); }),
            "TZaZipEncryptEngine.CreateHeader: need a passphrase");
  TMemoryStream dest;
  TZaDfEncryptStream stream(&dest, "pw", 0);
  EXPECT_EQ(assertion([&] { stream.Read(buffer, 4); }), "TZaDfEncryptStream.Read: the stream is write-only");
}

}  // namespace
