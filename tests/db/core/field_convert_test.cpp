/*
 * Checks ConvertFieldValue, which rewrites a field value in place within one buffer, from a source
 * type and size to a destination type and size, and reports success as a bool. A scale argument
 * sets the decimals kept in BCD. Also checks ConvertFieldValueChecked, which in addition refuses
 * values the destination cannot hold, and SqlTypeNameText, which spells a type as SQL. Each test
 * fills a TBuffer, converts it, and reads the destination back with memcpy, so the same bytes
 * serve as input and output. The guard bytes show any write past the destination size, and several
 * failures are expected to zero the destination.
 */
#include "db/core/field_convert.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "db/core/bcd.h"
#include "db/core/calendar.h"
#include "db/core/field_types.h"

namespace pictova::db {
namespace {

// A value buffer with guard bytes after it, so writing past the destination
// shows.
struct TBuffer {
  // 600 bytes covers the largest sizes used here, a 34-byte BCD and 40-character strings, with
  // plenty of guard bytes after them.
  std::array<std::uint8_t, 600> bytes;
  // 0xEE is the guard value: any byte still holding it was not written by the conversion.
  TBuffer() { bytes.fill(0xEE); }
  template <class T>
  void Set(const T& value) {
    std::memcpy(bytes.data(), &value, sizeof value);
  }
  // Copies the terminator too, so a source string occupies strlen plus one bytes.
  void SetText(const char* text) { std::memcpy(bytes.data(), text, std::strlen(text) + 1); }
  template <class T>
  T Get() const {
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }
  const char* Text() const { return reinterpret_cast<const char*>(bytes.data()); }
  // True when every byte from offset to the end of the array still holds the guard value.
  bool UntouchedFrom(std::size_t offset) const {
    for (std::size_t i = offset; i < bytes.size(); ++i) {
      if (bytes[i] != 0xEE) return false;
    }
    return true;
  }
  // True when the first count bytes are all zero, the state several failed conversions below must
  // leave.
  bool ZeroUpTo(std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] != 0) return false;
    }
    return true;
  }
};

TEST(ConvertFieldValue, StringsBecomeValues) {
  TBuffer b;
  b.SetText("true");
  EXPECT_TRUE(ConvertFieldValue(fldString, 10, fldBoolean, 2, 0, b.bytes.data()));
  EXPECT_EQ(b.Get<std::uint16_t>(), 1);

  b.SetText("2007-02-30");
  EXPECT_FALSE(ConvertFieldValue(fldString, 11, fldDate, 4, 0, b.bytes.data()));
  // The impossible date fails but still stores a fixed day number rather than zero.
  EXPECT_EQ(b.Get<std::int32_t>(), 693594);

  b.SetText("garbage");
  EXPECT_FALSE(ConvertFieldValue(fldString, 11, fldTimestamp, 8, 0, b.bytes.data()));
  // The unreadable timestamp stores that same day number times 86,400,000, the milliseconds of a
  // day.
  EXPECT_EQ(b.Get<double>(), 693594.0 * 86400000.0);

  b.SetText("70000");
  EXPECT_TRUE(ConvertFieldValue(fldString, 11, fldSmallInt, 2, 0, b.bytes.data()));
  // Out-of-range text wraps here instead of failing: 70000 minus 65536 leaves 4464.
  EXPECT_EQ(b.Get<std::int16_t>(), 4464);

  b.SetText("12.345");
  EXPECT_TRUE(ConvertFieldValue(fldString, 11, fldBcd, 34, 2, b.bytes.data()));
  // Scale 2 keeps two decimals and rounds 12.345 to 12.35, which BcdToCurrency returns in
  // ten-thousandths as 123500.
  EXPECT_EQ(BcdToCurrency(b.Get<TBcd>()), 123500);

  b.SetText("1.5e3");
  EXPECT_TRUE(ConvertFieldValue(fldString, 11, fldFloat, 8, 0, b.bytes.data()));
  EXPECT_EQ(b.Get<double>(), 1500.0);

  // A fresh buffer, so the guard check below sees only this conversion.
  b = TBuffer();
  b.SetText("abc");
  EXPECT_TRUE(ConvertFieldValue(fldString, 6, fldBytes, 8, 0, b.bytes.data()));
  // The three letters are followed by zeros up to the 8-byte destination, and nothing past it is
  // written.
  EXPECT_EQ(std::memcmp(b.bytes.data(), "abc\0\0\0\0\0", 8), 0);
  EXPECT_TRUE(b.UntouchedFrom(8));

  b.SetText("x");
  EXPECT_FALSE(ConvertFieldValue(fldString, 2, fldBlob, 8, 0, b.bytes.data()));
  // A blob cannot be made from text: the call fails and zeroes the 8 destination bytes.
  EXPECT_TRUE(b.ZeroUpTo(8));
}

TEST(ConvertFieldValue, StringsAreCutToTheDestinationAndNeverOverrun) {
  TBuffer b;
  b.SetText("abcdefghi");
  // A destination of size 6 holds five characters and the terminator.
  EXPECT_TRUE(ConvertFieldValue(fldString, 10, fldString, 6, 0, b.bytes.data()));
  EXPECT_STREQ(b.Text(), "abcde");

  b = TBuffer();
  b.Set(1234567.25);
  EXPECT_TRUE(ConvertFieldValue(fldFloat, 8, fldString, 5, 0, b.bytes.data()));
  // The number's text is cut to four characters. The guard is checked only from byte 8 because
  // bytes 5 to 7 held the source double.
  EXPECT_STREQ(b.Text(), "1234");
  EXPECT_TRUE(b.UntouchedFrom(8));

  b.Set(DayNumberOfDate(2007, 1, 2));
  EXPECT_TRUE(ConvertFieldValue(fldDate, 4, fldString, 11, 0, b.bytes.data()));
  // Dates are written as year-month-day.
  EXPECT_STREQ(b.Text(), "2007-01-02");
  EXPECT_TRUE(b.UntouchedFrom(11));
}

TEST(ConvertFieldValue, BooleansAreStoredAsZeroOrOne) {
  TBuffer b;
  b.Set<std::int32_t>(5);
  // Any nonzero number becomes 1, including a negative fraction that would truncate to zero.
  EXPECT_TRUE(ConvertFieldValue(fldInteger, 4, fldBoolean, 2, 0, b.bytes.data()));
  EXPECT_EQ(b.Get<std::uint16_t>(), 1);
  b.Set(-0.5);
  EXPECT_TRUE(ConvertFieldValue(fldFloat, 8, fldBoolean, 2, 0, b.bytes.data()));
  EXPECT_EQ(b.Get<std::uint16_t>(), 1);
  b.Set<std::uint16_t>(65535);
  // A stored boolean other than 0 or 1 is brought back to 1.
  EXPECT_TRUE(ConvertFieldValue(fldBoolean, 2, fldBoolean, 2, 0, b.bytes.data()));
  EXPECT_EQ(b.Get<std::uint16_t>(), 1);
  b.Set<std::uint16_t>(1);
  EXPECT_TRUE(ConvertFieldValue(fldBoolean, 2, fldString, 6, 0, b.bytes.data()));
  EXPECT_STREQ(b.Text(), "True");
}

TEST(ConvertFieldValue, NumbersBetweenTypes) {
  TBuffer b;
  b.Set(1e30);
  // A float beyond the integer range fails and leaves 0.
  EXPECT_FALSE(ConvertFieldValue(fldFloat, 8, fldInteger, 4, 0, b.bytes.data()));
  EXPECT_EQ(b.Get<std::int32_t>(), 0);
  b.Set(2.9);
  EXPECT_TRUE(ConvertFieldValue(fldFloat, 8, fldInteger, 4, 0, b.bytes.data()));
  // Float to integer truncates toward zero: 2.9 gives 2, and -2.9 below gives -2.
  EXPECT_EQ(b.Get<std::int32_t>(), 2);
  b.Set(-2.9);
  EXPECT_TRUE(ConvertFieldValue(fldFloat, 8, fldLargeInt, 8, 0, b.bytes.data()));
  EXPECT_EQ(b.Get<std::int64_t>(), -2);
  b.Set<std::int32_t>(70000);
  EXPECT_TRUE(ConvertFieldValue(fldInteger, 4, fldSmallInt, 2, 0, b.bytes.data()));
  // Narrowing an integer wraps, as the text case above does: 70000 keeps its low 16 bits, 4464.
  EXPECT_EQ(b.Get<std::int16_t>(), 4464);
  b.Set<std::uint16_t>(65535);
  EXPECT_TRUE(ConvertFieldValue(fldWord, 2, fldLargeInt, 8, 0, b.bytes.data()));
  // Word is unsigned, so 65535 widens as 65535, while SmallInt -1 below widens with its sign.
  EXPECT_EQ(b.Get<std::int64_t>(), 65535);
  b.Set<std::int16_t>(-1);
  EXPECT_TRUE(ConvertFieldValue(fldSmallInt, 2, fldInteger, 4, 0, b.bytes.data()));
  EXPECT_EQ(b.Get<std::int32_t>(), -1);
  b.Set(std::numeric_limits<std::int64_t>::max());
  // The largest 64-bit value times 10,000 is beyond the currency range, so BCD refuses it.
  EXPECT_FALSE(ConvertFieldValue(fldLargeInt, 8, fldBcd, 34, 2, b.bytes.data()));  // beyond currency
  b.Set<std::int32_t>(-12);
  // With scale 0, -12 is stored as -120000 ten-thousandths.
  EXPECT_TRUE(ConvertFieldValue(fldInteger, 4, fldBcd, 34, 0, b.bytes.data()));
  EXPECT_EQ(BcdToCurrency(b.Get<TBcd>()), -120000);
  // Reads the BCD just written in place back out as text.
  EXPECT_TRUE(ConvertFieldValue(fldBcd, 34, fldString, 20, 0, b.bytes.data()));
  EXPECT_STREQ(b.Text(), "-12");
  TBcd bcd;
  // -27500 ten-thousandths is -2.75, which truncates toward zero to -2.
  CurrencyToBcd(4, bcd, -27500);
  b.Set(bcd);
  EXPECT_TRUE(ConvertFieldValue(fldBcd, 34, fldInteger, 4, 0, b.bytes.data()));
  EXPECT_EQ(b.Get<std::int32_t>(), -2);
}

TEST(ConvertFieldValue, DatesTimesAndTimestamps) {
  TBuffer b;
  b.Set(DayNumberOfDate(2007, 1, 2));
  // A date does not convert to an integer, and its 4 bytes are zeroed.
  EXPECT_FALSE(ConvertFieldValue(fldDate, 4, fldInteger, 4, 0, b.bytes.data()));
  EXPECT_TRUE(b.ZeroUpTo(4));

  b.Set(DayNumberOfDate(2007, 1, 2));
  EXPECT_TRUE(ConvertFieldValue(fldDate, 4, fldTimestamp, 8, 0, b.bytes.data()));
  // A date becomes its day number times MSecsPerDay, which is midnight of that day.
  const double midnight = static_cast<double>(DayNumberOfDate(2007, 1, 2)) * MSecsPerDay;
  EXPECT_EQ(b.Get<double>(), midnight);

  // 3723004 is 1 hour, 2 minutes, 3 seconds and 4 milliseconds: 3600000 + 120000 + 3000 + 4.
  b.Set(midnight + 3723004);
  EXPECT_TRUE(ConvertFieldValue(fldTimestamp, 8, fldString, 40, 0, b.bytes.data()));
  EXPECT_STREQ(b.Text(), "2007-01-02 01:02:03.4");
  b.Set(midnight + 3723004);
  EXPECT_TRUE(ConvertFieldValue(fldTimestamp, 8, fldTime, 4, 0, b.bytes.data()));
  // Converting to a time keeps only the milliseconds within the day; converting to a date keeps
  // only the day.
  EXPECT_EQ(b.Get<std::int32_t>(), 3723004);
  b.Set(midnight + 3723004);
  EXPECT_TRUE(ConvertFieldValue(fldTimestamp, 8, fldDate, 4, 0, b.bytes.data()));
  EXPECT_EQ(b.Get<std::int32_t>(), DayNumberOfDate(2007, 1, 2));

  b.Set<std::int32_t>(45296000);  // 12:34:56
  EXPECT_TRUE(ConvertFieldValue(fldTime, 4, fldString, 20, 0, b.bytes.data()));
  // A time with no milliseconds is written without a fraction.
  EXPECT_STREQ(b.Text(), "12:34:56");
  b.Set<std::int32_t>(45296000);
  EXPECT_TRUE(ConvertFieldValue(fldTime, 4, fldTimestamp, 8, 0, b.bytes.data()));
  std::int32_t today = 0, msecs = 0;
  SplitDateTime(CurrentDateTime(), today, msecs);
  // A time gains today's date. The tolerance of one day keeps the check passing when midnight
  // falls between the conversion and the clock read.
  EXPECT_NEAR(b.Get<double>(), static_cast<double>(today) * MSecsPerDay + 45296000, MSecsPerDay);

  b.Set(std::numeric_limits<double>::quiet_NaN());
  // A NaN timestamp cannot be written as text.
  EXPECT_FALSE(ConvertFieldValue(fldTimestamp, 8, fldString, 40, 0, b.bytes.data()));
}

TEST(ConvertFieldValue, RawBytesAreReinterpretedWithoutATerminatorInNumbers) {
  TBuffer b;
  const std::uint8_t raw[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  std::memcpy(b.bytes.data(), raw, 8);
  // The first four raw bytes become the integer in host byte order; the expected value assumes a
  // little-endian host.
  EXPECT_TRUE(ConvertFieldValue(fldBytes, 8, fldInteger, 4, 0, b.bytes.data()));
  EXPECT_EQ(b.Get<std::uint32_t>(), 0x04030201u);  // no zero written into the value

  std::memcpy(b.bytes.data(), "abcdefgh", 8);
  EXPECT_TRUE(ConvertFieldValue(fldVarBytes, 8, fldString, 5, 0, b.bytes.data()));
  // Of the eight raw bytes, only four fit a string field of size 5 with its terminator.
  EXPECT_STREQ(b.Text(), "abcd");

  b = TBuffer();
  std::memcpy(b.bytes.data(), "ab", 2);
  EXPECT_TRUE(ConvertFieldValue(fldBytes, 2, fldString, 6, 0, b.bytes.data()));
  // A 2-byte source gets a terminator after it, and nothing beyond the 6-byte destination is
  // touched.
  EXPECT_STREQ(b.Text(), "ab");
  EXPECT_TRUE(b.UntouchedFrom(6));

  b.Set<std::int32_t>(-1);
  EXPECT_TRUE(ConvertFieldValue(fldInteger, 4, fldBytes, 6, 0, b.bytes.data()));
  // The 4 integer bytes are copied as they are, and the remaining two bytes are padded with zeros.
  EXPECT_EQ(std::memcmp(b.bytes.data(), "\xFF\xFF\xFF\xFF\0\0", 6), 0);

  // Bytes, like text, do not become a blob.
  EXPECT_FALSE(ConvertFieldValue(fldBytes, 4, fldBlob, 8, 0, b.bytes.data()));
}

TEST(ConvertFieldValue, BlobSourcesAndUnknownCodesAreLeftAlone) {
  TBuffer b;
  b.Set<std::int32_t>(77);
  // A blob source, and below the unknown code 99, report success and leave the buffer as it was.
  EXPECT_TRUE(ConvertFieldValue(fldBlob, 8, fldString, 10, 0, b.bytes.data()));
  EXPECT_EQ(b.Get<std::int32_t>(), 77);
  EXPECT_TRUE(ConvertFieldValue(99, 4, fldString, 10, 0, b.bytes.data()));
  EXPECT_EQ(b.Get<std::int32_t>(), 77);
}

// The checked conversion: each source type at, just past and far past each
// end of each numeric destination's range, and texts that are no number.
// What fits converts as ConvertFieldValue converts it; what does not is
// cvOutOfRange with the destination zeroed; what is no number keeps
// ConvertFieldValue's failure.
TEST(ConvertFieldValueChecked, RefusesWhatTheDestinationCannotHold) {
  constexpr auto kMin64 = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax64 = std::numeric_limits<std::int64_t>::max();
  const auto bcd = [](TCurrency value) {
    TBcd record;
    CurrencyToBcd(4, record, value);
    return record;
  };
  // Each source knows its type, its byte size, how to write itself into a buffer, and how to show
  // itself in a failure trace.
  struct TSource {
    std::uint8_t Type;
    std::size_t Size;
    std::function<void(TBuffer&)> Put;
    std::string Shown;
  };
  const auto integer = [](std::uint8_t type, std::int64_t value) {
    // Sizes follow the type: 2 for SmallInt and Word, 4 for Integer and 8 for LargeInt. The memcpy
    // takes the first size bytes of the 64-bit value.
    const std::size_t size = type == fldSmallInt || type == fldWord ? 2 : (type == fldInteger ? 4 : 8);
    return TSource{type, size, [=](TBuffer& b) { std::memcpy(b.bytes.data(), &value, size); }, std::to_string(value)};
  };
  const auto real = [](double value) {
    return TSource{fldFloat, 8, [=](TBuffer& b) { b.Set(value); }, std::to_string(value)};
  };
  // BCD values are given in ten-thousandths, so 327679999 is 32767.9999.
  const auto decimal = [&](TCurrency value) {
    return TSource{fldBcd, 34, [=](TBuffer& b) { b.Set(bcd(value)); }, std::to_string(value) + "/10000"};
  };
  const auto text = [](const char* value) {
    // A text's size counts its terminator.
    return TSource{fldString, std::strlen(value) + 1, [=](TBuffer& b) { b.SetText(value); },
                   std::string("'") + value + "'"};
  };
  const struct {
    TSource Source;
    std::uint8_t Dest;
    TConversion Result;
    std::int64_t Value;  // integer destinations; BCD in 1/10,000; float as long long
  } cases[] = {
      {integer(fldInteger, 32767), fldSmallInt, cvConverted, 32767},
      {integer(fldInteger, -32768), fldSmallInt, cvConverted, -32768},
      {integer(fldInteger, 32768), fldSmallInt, cvOutOfRange, 0},
      {integer(fldInteger, -32769), fldSmallInt, cvOutOfRange, 0},
      {integer(fldLargeInt, kMax64), fldSmallInt, cvOutOfRange, 0},
      {integer(fldWord, 65535), fldSmallInt, cvOutOfRange, 0},
      {integer(fldSmallInt, -1), fldWord, cvOutOfRange, 0},
      {integer(fldInteger, 65535), fldWord, cvConverted, 65535},
      {integer(fldInteger, 65536), fldWord, cvOutOfRange, 0},
      {integer(fldLargeInt, 2147483647), fldInteger, cvConverted, 2147483647},
      {integer(fldLargeInt, 2147483648LL), fldInteger, cvOutOfRange, 0},
      {integer(fldLargeInt, -2147483649LL), fldInteger, cvOutOfRange, 0},
      {integer(fldLargeInt, kMin64), fldLargeInt, cvConverted, kMin64},
      {real(-32768.9), fldSmallInt, cvConverted, -32768},
      {real(32768.0), fldSmallInt, cvOutOfRange, 0},
      {real(-0.5), fldWord, cvConverted, 0},
      {real(-1.0), fldWord, cvOutOfRange, 0},
      {real(9.2e18), fldLargeInt, cvConverted, 9200000000000000000LL},
      {real(9.3e18), fldLargeInt, cvOutOfRange, 0},
      {real(1e300), fldInteger, cvOutOfRange, 0},
      {decimal(327679999), fldSmallInt, cvConverted, 32767},
      {decimal(327680000), fldSmallInt, cvOutOfRange, 0},
      {decimal(-10000), fldWord, cvOutOfRange, 0},
      {integer(fldLargeInt, 922337203685477LL), fldBcd, cvConverted, 9223372036854770000LL},
      {integer(fldLargeInt, 922337203685478LL), fldBcd, cvOutOfRange, 0},
      {integer(fldLargeInt, kMin64), fldBcd, cvOutOfRange, 0},
      {real(-2.5), fldBcd, cvConverted, -25000},
      {real(1e300), fldBcd, cvOutOfRange, 0},
      {text("32767"), fldSmallInt, cvConverted, 32767},
      {text("70000"), fldSmallInt, cvOutOfRange, 0},
      {text("-1"), fldWord, cvOutOfRange, 0},
      {text("$FFFF"), fldWord, cvConverted, 65535},
      {text("$FFFF"), fldSmallInt, cvOutOfRange, 0},
      {text("3000000000"), fldInteger, cvOutOfRange, 0},
      {text("-2147483648"), fldInteger, cvConverted, -2147483648LL},
      {text("9223372036854775807"), fldLargeInt, cvConverted, kMax64},
      {text("99999999999999999999"), fldLargeInt, cvOutOfRange, 0},
      {text("$10000000000000000"), fldLargeInt, cvOutOfRange, 0},
      {text("922337203685477.5807"), fldBcd, cvConverted, kMax64},
      {text("922337203685477.5808"), fldBcd, cvOutOfRange, 0},
      {text("1e300"), fldBcd, cvOutOfRange, 0},
      {text("1e300"), fldFloat, cvConverted, 0},
      {text("1e400"), fldFloat, cvOutOfRange, 0},
      {text("abc"), fldSmallInt, cvNotConverted, 0},
      {text("2.5"), fldInteger, cvNotConverted, 0},
      {text("1e"), fldFloat, cvNotConverted, 0},
      {text("12x"), fldBcd, cvNotConverted, 0},
      {text(""), fldLargeInt, cvNotConverted, 0},
  };
  // Fractions truncate toward zero before the range check, so -32768.9 and 32767.9999 fit a
  // SmallInt and -0.5 fits a Word. 922337203685477 times 10,000 still fits a 64-bit currency, but
  // 922337203685478 does not. $ marks hexadecimal text. Text 2.5 is no integer, although a float
  // 2.5 truncates.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source.Shown + " to type " + std::to_string(c.Dest));
    TBuffer b;
    c.Source.Put(b);
    // The destination size follows the destination type: 34 for BCD, 2 or 4 for the narrower
    // integers, and 8 for LargeInt and the float.
    const std::size_t size =
        c.Dest == fldBcd ? 34 : (c.Dest == fldSmallInt || c.Dest == fldWord ? 2 : (c.Dest == fldInteger ? 4 : 8));
    // Scale 4 in every case, so a BCD keeps all four decimals of the currency.
    EXPECT_EQ(ConvertFieldValueChecked(c.Source.Type, c.Source.Size, c.Dest, size, 4, b.bytes.data()), c.Result);
    if (c.Result != cvConverted) {
      // Out-of-range and no-number results both leave the destination zeroed.
      EXPECT_TRUE(b.ZeroUpTo(size));
      continue;
    }
    switch (c.Dest) {
      case fldSmallInt: EXPECT_EQ(b.Get<std::int16_t>(), c.Value); break;
      case fldWord: EXPECT_EQ(b.Get<std::uint16_t>(), c.Value); break;
      case fldInteger: EXPECT_EQ(b.Get<std::int32_t>(), c.Value); break;
      case fldLargeInt: EXPECT_EQ(b.Get<std::int64_t>(), c.Value); break;
      case fldBcd: EXPECT_EQ(BcdToCurrency(b.Get<TBcd>()), c.Value); break;
      // Only the float case reaches this branch, converted from the text 1e300.
      default: EXPECT_EQ(b.Get<double>(), 1e300); break;
    }
  }
}

TEST(SqlTypeNameText, SpellsEveryType) {
  const struct {
    std::uint8_t type, subtype;
    int size, scale;
    const char* text;
  } cases[] = {
      {fldString, fldstFixed, 31, 0, "CHAR(30)"},  {fldString, 0, 21, 0, "VARCHAR(20)"},
      {fldString, fldstWide, 11, 0, "WIDECHAR(10)"}, {fldString, fldstGuid, 39, 0, "GUID"},
      {fldDate, 0, 4, 0, "DATE"},                  {fldBlob, fldstMemo, 8, 0, "MEMO"},
      {fldBlob, fldstGraphic, 8, 0, "GRAPHIC"},    {fldBlob, 0, 8, 0, "BLOB"},
      {fldBoolean, 0, 2, 0, "BOOLEAN"},            {fldSmallInt, 0, 2, 0, "SMALLINT"},
      {fldInteger, fldstAutoInc, 4, 0, "AUTOINC"}, {fldInteger, 0, 4, 0, "INTEGER"},
      {fldFloat, fldstMoney, 8, 0, "MONEY"},       {fldFloat, 0, 8, 0, "FLOAT"},
      {fldBcd, 0, 34, 2, "DECIMAL(0,2)"},          {fldBytes, 0, 16, 0, "BYTES(16)"},
      {fldTime, 0, 4, 0, "TIME"},                  {fldTimestamp, 0, 8, 0, "TIMESTAMP"},
      {fldWord, 0, 2, 0, "WORD"},                  {fldVarBytes, 0, 100, 0, "VARBYTES(100)"},
      {fldLargeInt, 0, 8, 0, "LARGEINT"},          {13, 0, 4, 0, ""},
  };
  // String sizes include the terminator, so 31 spells CHAR(30). Subtypes choose the fixed, wide
  // and GUID spellings as well as MEMO, GRAPHIC, AUTOINC and MONEY, and code 13 spells as empty
  // text.
  for (const auto& c : cases) EXPECT_EQ(SqlTypeNameText(c.type, c.subtype, c.size, c.scale), c.text);
}

}  // namespace
}  // namespace pictova::db
