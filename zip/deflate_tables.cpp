/*
 * Builds the tables that map match lengths and distances to deflate symbols. The literal/length
 * extra-bit table is made at compile time from a 29-entry list. The translator's constructor fills
 * lookup arrays from the base tables in the header, so the common lookups are single array reads.
 * Values beyond those arrays go to the checked helpers, and ZaDfTranslator hands out one shared
 * instance.
 */
#include "zip/deflate_tables.h"

#include "zip/exceptions.h"

namespace pictova::zip {

namespace {

constexpr std::array<std::uint8_t, 288> MakeLitLenExtra() {
  std::array<std::uint8_t, 288> t{};
  constexpr std::uint8_t extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
  for (int i = 0; i < 29; ++i) t[257 + i] = extra[i];
  // Symbols 286 and 287 never occur; 99 marks them.
  t[286] = 99;
  t[287] = 99;
  return t;
}

}  // namespace

const std::array<std::uint8_t, 288> kDfLitLenExtraBits = MakeLitLenExtra();

TZaDfTranslator::TZaDfTranslator() {
  // Each table takes the symbols at their base values; every empty slot then
  // takes the symbol of the slot before it.
  length_symbol_.fill(0);
  for (int s = 0; s < 29; ++s) {
    std::uint32_t base = kDfLengthBase[s];
    // Every base 3..258 lands in slot base-3, 0..255. A length between two bases takes the lower
    // one by the fill below: length 12 has an empty slot 9, which copies slot 8 (base 11, symbol
    // 265).
    if (base - 3 < 256) length_symbol_[base - 3] = static_cast<std::uint16_t>(257 + s);
  }
  for (std::size_t i = 1; i < 256; ++i) {
    if (length_symbol_[i] == 0) length_symbol_[i] = length_symbol_[i - 1];
  }
  short_distance_.fill(0xFF);
  medium_distance_.fill(0xFF);
  for (int s = 0; s < 32; ++s) {
    std::uint32_t base = kDfDistanceBase[s];
    // The same fill works per distance: distance 6 has an empty slot 5, which inherits symbol 4
    // (base 5) from slot 4.
    if (base - 1 < 256) short_distance_[base - 1] = static_cast<std::uint8_t>(s);
    if (base - 1 < 32768) {
      // Medium slots cover 128 distances each. From base 257 on, every base starts exactly at a
      // slot, so it overwrites. Distance 1000 falls in slot 7, which inherits symbol 19 (base 769,
      // slot 6).
      std::uint32_t slot = (base - 1) >> 7;
      if (medium_distance_[slot] == 0xFF || base >= 257) medium_distance_[slot] = static_cast<std::uint8_t>(s);
    }
  }
  for (std::size_t i = 1; i < 256; ++i) {
    if (short_distance_[i] == 0xFF) short_distance_[i] = short_distance_[i - 1];
    if (medium_distance_[i] == 0xFF) medium_distance_[i] = medium_distance_[i - 1];
  }
  // Distances 32769..49152 give ((d-1)>>14)-2 = 0, which is symbol 30. Distances 49153..65536 give
  // 1, which is symbol 31.
  long_distance_ = {30, 31};
}

int TZaDfTranslator::CheckedLongLength(std::uint32_t length) const {
  ZaAssert(length >= 3 && length <= 65536, "TZaDfTranslator.Translate: length should be 3..65536");
  // Lengths 259..65536 all use 285, the Deflate64 long-length symbol. A length below 3 wraps the
  // unsigned test in LengthSymbol, so it arrives here and the assert rejects it.
  return 285;
}

int TZaDfTranslator::CheckedLongDistance(std::uint32_t distance) const {
  ZaAssert(distance >= 1 && distance <= 65536, "TZaDfTranslator.Translate: distance should be 1..65536");
  return long_distance_[((distance - 1) >> 14) - 2];
}

const TZaDfTranslator& ZaDfTranslator() {
  // A function-local static is built on first call, and C++ makes that initialisation thread-safe.
  static const TZaDfTranslator translator;
  return translator;
}

}  // namespace pictova::zip
