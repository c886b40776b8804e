/*
 * Checks that BuildFieldIndexKey turns stored field values into keys whose plain unsigned byte
 * order matches the order of the values, and checks the small buffer helpers used with keys. KeyOf
 * and TextKey copy a value into a zero-filled buffer of the field's stored size, build the key
 * into a second buffer and return it. Hex renders a key as text so exact bytes can be compared.
 * Fixed expected bytes are checked first; then large random samples are sorted by key through
 * CompareBuffers, and their values must come out in order.
 */
#include "db/core/index_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "db/core/bcd.h"
#include "db/core/calendar.h"
#include "db/core/field_types.h"

namespace pictova::db {
namespace {

// Writes each byte as two uppercase hex digits with one space between bytes, so {0x80, 0x0A}
// becomes "80 0A", the form used in the expected strings below.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

template <class T>
std::vector<std::uint8_t> KeyOf(std::uint8_t type, T value, std::uint16_t size = sizeof(T), TLocaleID locale = 0,
                                bool caseInsensitive = false) {
  // The stored buffer has the field's declared size, not the C++ type's size, so a larger size
  // leaves zero padding after the value and a smaller one truncates it.
  std::vector<std::uint8_t> stored(size, 0);
  std::memcpy(stored.data(), &value, std::min<std::size_t>(sizeof value, size));
  // A BCD key is always 8 bytes, whatever the stored size; every other key has the same length as
  // the stored value.
  std::vector<std::uint8_t> key(type == fldBcd ? 8 : size, 0);
  BuildFieldIndexKey(type, size, stored.data(), key.data(), locale, caseInsensitive);
  return key;
}

std::vector<std::uint8_t> TextKey(const char* text, std::uint16_t size, TLocaleID locale = 0,
                                  bool caseInsensitive = false) {
  std::vector<std::uint8_t> stored(size, 0);
  // Copies the terminator only if it fits, so text as long as the field or longer is stored
  // without one.
  std::memcpy(stored.data(), text, std::min<std::size_t>(std::strlen(text) + 1, size));
  std::vector<std::uint8_t> key(size, 0);
  BuildFieldIndexKey(fldString, size, stored.data(), key.data(), locale, caseInsensitive);
  return key;
}

TBcd Bcd(TCurrency value) {
  TBcd bcd;
  CurrencyToBcd(2, bcd, value);
  return bcd;
}

// Keys are big-endian with the sign bit flipped, so 1000 becomes 80 00 03 E8 and -1 becomes 7F FF
// FF FF. Doubles get the sign bit set when positive and every bit inverted when negative: -1.0 is
// BF F0 00 ... and its key is 40 0F FF .... A BCD key encodes the currency integer the same way:
// 125000 is 0x1E848, giving ...01 E8 48. Case-insensitive text keys are uppercased, and truncated
// text still ends in a zero byte.
TEST(IndexKeys, ExactKeyBytes) {
  const struct {
    std::vector<std::uint8_t> key;
    const char* bytes;
  } cases[] = {
      {KeyOf<std::int32_t>(fldInteger, -1), "7F FF FF FF"},
      {KeyOf<std::int32_t>(fldInteger, 0), "80 00 00 00"},
      {KeyOf<std::int32_t>(fldInteger, 1), "80 00 00 01"},
      {KeyOf<std::int32_t>(fldInteger, std::numeric_limits<std::int32_t>::min()), "00 00 00 00"},
      {KeyOf<std::int32_t>(fldInteger, 1000), "80 00 03 E8"},
      {KeyOf<std::int16_t>(fldSmallInt, -32768), "00 00"},
      {KeyOf<std::int16_t>(fldSmallInt, 32767), "FF FF"},
      {KeyOf<std::int16_t>(fldSmallInt, -2), "7F FE"},
      {KeyOf<std::uint16_t>(fldWord, 1), "00 01"},
      {KeyOf<std::uint16_t>(fldWord, 65535), "FF FF"},
      {KeyOf<std::uint16_t>(fldBoolean, 0), "00 00"},
      {KeyOf<std::uint16_t>(fldBoolean, 1), "00 01"},
      {KeyOf<std::uint16_t>(fldBoolean, 65535), "00 01"},  // any true value keys as 1
      {KeyOf<std::int64_t>(fldLargeInt, -1), "7F FF FF FF FF FF FF FF"},
      {KeyOf<std::int64_t>(fldLargeInt, 5), "80 00 00 00 00 00 00 05"},
      {KeyOf<double>(fldFloat, 0.0), "80 00 00 00 00 00 00 00"},
      {KeyOf<double>(fldFloat, -0.0), "80 00 00 00 00 00 00 00"},
      {KeyOf<double>(fldFloat, 1.0), "BF F0 00 00 00 00 00 00"},
      {KeyOf<double>(fldFloat, -1.0), "40 0F FF FF FF FF FF FF"},
      {KeyOf<double>(fldFloat, -2.0), "3F FF FF FF FF FF FF FF"},
      {KeyOf<double>(fldTimestamp, 86400000.0), "C1 94 99 70 00 00 00 00"},
      {KeyOf<std::int32_t>(fldDate, DayNumberOfDate(1850, 1, 1)), "80 0A 4E 06"},
      {KeyOf<std::int32_t>(fldDate, DayNumberOfDate(1601, 1, 1)), "80 08 EA C5"},
      {KeyOf<std::int32_t>(fldTime, 0), "80 00 00 00"},
      {KeyOf<TBcd>(fldBcd, Bcd(125000)), "80 00 00 00 00 01 E8 48"},
      {KeyOf<TBcd>(fldBcd, Bcd(-10000)), "7F FF FF FF FF FF D8 F0"},
      {TextKey("abc", 6), "61 62 63 00 00 00"},
      {TextKey("abc", 6, 0, true), "41 42 43 00 00 00"},
      {TextKey("abcdefgh", 4), "61 62 63 00"},
      {KeyOf<std::uint32_t>(fldBytes, 0x04030201u), "01 02 03 04"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(c.key), c.bytes);
}

// Orders keyed values by their key bytes alone.
template <class T>
bool ByKey(const std::pair<std::vector<std::uint8_t>, T>& a, const std::pair<std::vector<std::uint8_t>, T>& b) {
  // The final false keeps CompareBuffers' natural order; passing true would reverse the sign of
  // the result.
  return CompareBuffers(a.first.data(), b.first.data(), a.first.size(), false) < 0;
}

// Values must be ordered by operator< and must have no NaN, because the checks below rely on a
// strict ordering of the values.
template <class T>
void ExpectKeysSortLikeValues(std::uint8_t type, std::vector<T> values, std::uint16_t size = sizeof(T)) {
  std::vector<std::pair<std::vector<std::uint8_t>, T>> keyed;
  for (const T& value : values) keyed.emplace_back(KeyOf<T>(type, value, size), value);
  std::sort(keyed.begin(), keyed.end(), ByKey<T>);
  for (std::size_t i = 1; i < keyed.size(); ++i) {
    // After the sort by key, no value may be smaller than the one before it.
    ASSERT_FALSE(keyed[i].second < keyed[i - 1].second) << "type " << int(type) << " at " << i;
    // Equal keys only for equal values.
    if (CompareBuffers(keyed[i].first.data(), keyed[i - 1].first.data(), keyed[i].first.size(), false) == 0) {
      // Two values with the same key must compare equal, so 0.0 and -0.0 pass but distinct values
      // sharing a key fail.
      ASSERT_FALSE(keyed[i - 1].second < keyed[i].second);
    }
  }
}

TEST(IndexKeys, SortingKeysBytewiseSortsTheValues) {
  // A fixed seed gives the same samples on every run, so a failure can be reproduced.
  std::mt19937_64 random(3103);
  std::vector<std::int32_t> ints = {0, -1, 1, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max()};
  std::vector<std::int16_t> smalls = {0, -1, 1, -32768, 32767};
  std::vector<std::uint16_t> words = {0, 1, 255, 256, 65535};
  std::vector<std::int64_t> larges = {0, -1, 1, std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max()};
  std::vector<double> floats = {0.0, -0.0, 1.0, -1.0, 1e-300, -1e-300, 5e-324, -5e-324,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t bits = random();
    ints.push_back(static_cast<std::int32_t>(bits));
    smalls.push_back(static_cast<std::int16_t>(bits));
    words.push_back(static_cast<std::uint16_t>(bits));
    larges.push_back(static_cast<std::int64_t>(bits));
    double d;
    // The raw 64 random bits are read as a double to reach subnormals, infinities and large
    // exponents; NaN patterns are dropped because they do not order under <.
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isnan(d)) floats.push_back(d);
    // Adds values with a fractional part in a smaller range, which raw bit patterns seldom
    // produce.
    floats.push_back(static_cast<double>(static_cast<std::int32_t>(bits)) / 1000.0);
  }
  ExpectKeysSortLikeValues(fldInteger, ints);
  // Date keys are checked with the same int32 samples as integers.
  ExpectKeysSortLikeValues(fldDate, ints);
  ExpectKeysSortLikeValues(fldSmallInt, smalls);
  ExpectKeysSortLikeValues(fldWord, words);
  ExpectKeysSortLikeValues(fldLargeInt, larges);
  ExpectKeysSortLikeValues(fldFloat, floats);

  // BCD keys order like their currency values.
  std::vector<std::pair<std::vector<std::uint8_t>, TCurrency>> bcds;
  for (int i = 0; i < 1000; ++i) {
    const auto value = static_cast<TCurrency>(random()) / 1000;
    TBcd bcd;
    CurrencyToBcd(4, bcd, value);
    bcds.emplace_back(KeyOf<TBcd>(fldBcd, bcd), value);
  }
  std::sort(bcds.begin(), bcds.end(), ByKey<TCurrency>);
  // This only checks that values do not decrease; equal BCD keys are not checked for equal values
  // here.
  for (std::size_t i = 1; i < bcds.size(); ++i) ASSERT_LE(bcds[i - 1].second, bcds[i].second);

  // Strings without a locale order like strcmp, shorter first.
  std::vector<std::string> texts = {"", "a", "ab", "abc", "b", "B", "\xC3\xA9"};
  for (int i = 0; i < 500; ++i) {
    std::string text(random() % 12, 'a');
    for (char& c : text) c = static_cast<char>('a' + random() % 3);
    texts.push_back(text);
  }
  std::vector<std::pair<std::vector<std::uint8_t>, std::string>> keyedTexts;
  // A key size of 16 holds every sample, since random texts are at most 11 characters plus
  // terminator.
  for (const std::string& text : texts) keyedTexts.emplace_back(TextKey(text.c_str(), 16), text);
  std::sort(keyedTexts.begin(), keyedTexts.end(), ByKey<std::string>);
  // std::string compares characters as unsigned, so this is byte order: "B" sorts before "a" and
  // the two-byte non-ASCII sample sorts last.
  for (std::size_t i = 1; i < keyedTexts.size(); ++i) ASSERT_LE(keyedTexts[i - 1].second, keyedTexts[i].second);
}

TEST(IndexKeys, CompareBuffers) {
  // The fourth argument reverses the result, turning -1 into 1.
  EXPECT_EQ(CompareBuffers("AB", "AC", 2, false), -1);
  EXPECT_EQ(CompareBuffers("AB", "AC", 2, true), 1);
  EXPECT_EQ(CompareBuffers("AB", "AC", 0, false), 0);
  EXPECT_EQ(CompareBuffers("\x80", "\x7F", 1, false), 1);  // unsigned bytes
  // A null first buffer compares greater than a non-null one.
  EXPECT_EQ(CompareBuffers(nullptr, "A", 1, false), 1);
}

TEST(IndexKeys, PrefixCompressionRoutines) {
  std::vector<std::uint8_t> a(300, 7), b(300, 7);
  // The count is capped at 254 even when all 300 bytes match.
  EXPECT_EQ(CountCommonPrefix(a.data(), b.data(), 300), 254);
  b[10] = 8;
  EXPECT_EQ(CountCommonPrefix(a.data(), b.data(), 300), 10);
  EXPECT_EQ(CountCommonPrefix(a.data(), b.data(), 5), 5);
  std::vector<std::uint8_t> key(300, 0);
  key[0] = 1;
  // Counting starts at the given pointer and goes backwards. From key[299] the 299 zero bytes are
  // capped at 254; from key[5] it counts key[5] down to key[1], five bytes, and stops at the 1 in
  // key[0].
  EXPECT_EQ(CountTrailingNulls(&key[299], 300), 254);
  EXPECT_EQ(CountTrailingNulls(&key[5], 10), 5);
  ClearBytes(a.data(), 255);
  // Exactly 255 bytes are cleared: a[254] is zero and a[255] keeps its 7.
  EXPECT_EQ(a[254], 0);
  EXPECT_EQ(a[255], 7);
}

TEST(IndexKeys, CountersAndNegation) {
  // Incrementing the maximum wraps to 1, not to the minimum or 0.
  EXPECT_EQ(IncrementWrapped(std::numeric_limits<std::int32_t>::max()), 1);
  EXPECT_EQ(IncrementWrapped(41), 42);
  EXPECT_EQ(NegateInteger(5), -5);
  // Negating the minimum int32 returns it unchanged, since its positive value cannot be
  // represented.
  EXPECT_EQ(NegateInteger(std::numeric_limits<std::int32_t>::min()), std::numeric_limits<std::int32_t>::min());
}

}  // namespace
}  // namespace pictova::db
