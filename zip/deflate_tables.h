#pragma once
// Deflate symbol tables (RFC 1951 section 3.2.5, with the Deflate64
// extension carried along): length and distance symbols, their base values
// and extra-bit counts, and the shared translator from values to symbols.

#include <array>
#include <cstdint>

namespace pictova::zip {

// Length symbols 257..285 (index symbol - 257). Symbol 285 is length 258
// with no extra bits in plain deflate and 3 + 16 extra bits in Deflate64;
// its entry holds 16 and the writers treat it specially.
inline constexpr std::array<std::uint32_t, 29> kDfLengthBase = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
// Extra bits of the literal/length symbols 0..287 (only 257.. are non-zero;
// 286 and 287 never occur).
extern const std::array<std::uint8_t, 288> kDfLitLenExtraBits;

// Distance symbols 0..31; 30 and 31 exist only in Deflate64.
inline constexpr std::array<std::uint32_t, 32> kDfDistanceBase = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097,
    6145, 8193, 12289, 16385, 24577, 32769, 49153};
inline constexpr std::array<std::uint8_t, 32> kDfDistanceExtraBits = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// Order in which the code-length code lengths are sent.
inline constexpr std::array<std::uint8_t, 19> kDfCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                                    11, 4, 12, 3, 13, 2, 14, 1, 15};

class TZaDfTranslator {
 public:
  TZaDfTranslator();
  // Literal/length symbol (257..285) of a match length 3..65536.
  int LengthSymbol(std::uint32_t length) const {
    if (length - 3 < 256) return length_symbol_[length - 3];
    return CheckedLongLength(length);
  }
  // Distance symbol (0..31) of a distance 1..65536.
  int DistanceSymbol(std::uint32_t distance) const {
    if (distance - 1 < 256) return short_distance_[distance - 1];
    if (distance - 1 < 32768) return medium_distance_[(distance - 1) >> 7];
    return CheckedLongDistance(distance);
  }

 private:
  int CheckedLongLength(std::uint32_t length) const;
  int CheckedLongDistance(std::uint32_t distance) const;

  std::array<std::uint16_t, 256> length_symbol_{};
  std::array<std::uint8_t, 256> short_distance_{};
  std::array<std::uint8_t, 256> medium_distance_{};
  std::array<std::uint8_t, 2> long_distance_{};
};

// The one shared instance.
const TZaDfTranslator& ZaDfTranslator();

}  // namespace pictova::zip
