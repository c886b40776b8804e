// The CRC-32 register gives zlib's values for every length, alignment and running value.

#include "platform/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace pictova::platform {
namespace {

// zlib's form: the value, not the register.
std::uint32_t Crc32(std::uint32_t value, const std::uint8_t* bytes, std::size_t length) {
  return ~Crc32Update(~value, bytes, length);
}

TEST(Crc32Test, GivesZlibsValueForEveryLengthAlignmentAndRunningValue) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(70000);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 300; ++length) lengths.push_back(length);
  for (std::size_t length : {511u, 512u, 513u, 4096u, 9841u, 65536u, 69990u}) lengths.push_back(length);
  for (const std::uint32_t start : {0u, 0xFFFFFFFFu, 0x12345678u}) {
    for (const std::size_t offset : {0u, 1u, 7u, 8u}) {
      for (const std::size_t length : lengths) {
        const std::uint8_t* at = bytes.data() + offset;
        const auto expected = static_cast<std::uint32_t>(crc32(start, at, static_cast<uInt>(length)));
        ASSERT_EQ(Crc32(start, at, length), expected) << start << " " << offset << " " << length;
      }
    }
  }
  // Known value: "123456789".
  const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32(0, digits, sizeof digits), 0xCBF43926u);
  // Every byte value in a long run of one value goes through the folding.
  for (int value = 0; value < 256; ++value) {
    const std::vector<std::uint8_t> run(200, static_cast<std::uint8_t>(value));
    ASSERT_EQ(Crc32(0, run.data(), run.size()), static_cast<std::uint32_t>(crc32(0, run.data(), 200))) << value;
  }
}

}  // namespace
}  // namespace pictova::platform
