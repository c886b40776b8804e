/*
 * Converts a field value in place in one buffer: the source bytes are read out and then
 * overwritten by the destination form. ConvertFieldValue chooses a path by source type, reads the
 * value with ReadSource or ReadInteger, and writes through a TDestination that zero-fills whatever
 * the value leaves unused. Text sources go through FromString and BCD sources through
 * FromCurrency. ConvertFieldValueChecked first runs OutOfRange over the same source bytes, so that
 * check must come before the conversion overwrites them. SqlTypeNameText stands apart and only
 * spells a type code as SQL text.
 */
#include "db/core/field_convert.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "db/core/bcd.h"
#include "db/core/calendar.h"
#include "db/core/checked_arithmetic.h"
#include "db/core/convert_error.h"
#include "db/core/field_types.h"
#include "db/core/number_texts.h"
#include "db/core/sql_texts.h"

namespace pictova::db {

namespace {

bool IsIntegerType(std::uint8_t type) {
  return type == fldSmallInt || type == fldInteger || type == fldWord || type == fldLargeInt;
}

bool IsRawType(std::uint8_t type) { return type == fldBytes || type == fldVarBytes; }

// Types whose stored bytes are their value (not text, not a BLOB reference).
bool IsStoredValueType(std::uint8_t type) {
  return type == fldDate || type == fldBoolean || IsIntegerType(type) || type == fldFloat || type == fldBcd ||
         IsRawType(type) || type == fldTime || type == fldTimestamp;
}

// Writes one destination value; the rest of the destination is zero.
class TDestination {
 public:
  // The buffer still holds the source, so callers read the source into locals before any Put,
  // because every Put overwrites those bytes.
  TDestination(unsigned char* buffer, std::size_t size) : buffer_(buffer), size_(size) {}

  // Zeroes the whole destination and returns false, so a failing path can end with a single return
  // out.Fail().
  bool Fail() {
    std::memset(buffer_, 0, size_);
    return false;
  }

  bool PutBytes(const void* data, std::size_t count) {
    // At most size_ bytes are kept. An 8-byte int64 written into 4 bytes keeps the first 4, which
    // are the low bits in the little-endian layout.
    const std::size_t used = count < size_ ? count : size_;
    std::memmove(buffer_, data, used);
    std::memset(buffer_ + used, 0, size_ - used);
    return true;
  }

  template <class T>
  bool Put(T value) {
    return PutBytes(&value, sizeof value);
  }

  // One byte is kept for the terminating zero: "hello" into size 4 writes "hel" and a zero; size 0
  // writes nothing.
  bool PutText(std::string_view text) {
    if (size_ == 0) return true;
    const std::size_t used = text.size() < size_ - 1 ? text.size() : size_ - 1;
    std::memmove(buffer_, text.data(), used);
    std::memset(buffer_ + used, 0, size_ - used);
    return true;
  }

  // An integer value in the destination integer type, keeping the low bits.
  bool PutInteger(std::uint8_t type, std::int64_t value) {
    // Low bits are kept, not ranges checked: 70000 into fldSmallInt becomes 4464. The default
    // serves fldLargeInt and any other code as a full int64.
    switch (type) {
      case fldSmallInt:
        return Put(static_cast<std::int16_t>(value));
      case fldWord:
        return Put(static_cast<std::uint16_t>(value));
      case fldInteger:
        return Put(static_cast<std::int32_t>(value));
      default:
        return Put(value);
    }
  }

  bool PutCurrencyAsBcd(TCurrency value, int decimals) {
    TBcd bcd;
    // decimals is the destination scale of the BCD that is written.
    CurrencyToBcd(decimals, bcd, value);
    return Put(bcd);
  }

 private:
  unsigned char* buffer_;
  std::size_t size_;
};

template <class T>
T ReadSource(const unsigned char* buffer, std::size_t size) {
  T value{};
  // Copies the smaller of size and sizeof(T), so a shorter source leaves the remaining high bytes
  // of the value zero.
  std::memcpy(&value, buffer, size < sizeof value ? size : sizeof value);
  return value;
}

std::int64_t ReadInteger(std::uint8_t type, const unsigned char* buffer, std::size_t size) {
  // The width follows the type, so a fldWord 0xFFFF widens to 65535 while a fldSmallInt 0xFFFF
  // widens to -1.
  switch (type) {
    case fldSmallInt:
      return ReadSource<std::int16_t>(buffer, size);
    case fldWord:
      return ReadSource<std::uint16_t>(buffer, size);
    case fldInteger:
      return ReadSource<std::int32_t>(buffer, size);
    default:
      return ReadSource<std::int64_t>(buffer, size);
  }
}

std::int32_t TodayDayNumber() {
  std::int32_t day = 0, msecs = 0;
  SplitDateTime(CurrentDateTime(), day, msecs);
  return day;
}

// sourceSize only pads raw-byte destinations; every other case writes just the parsed value.
bool FromString(std::string_view text, std::uint8_t destType, std::size_t sourceSize, int decimals,
                TDestination& out) {
  // SqlStrTo functions signal bad text by throwing EConvertError, caught below; the Try functions
  // report failure by returning false.
  try {
    switch (destType) {
      case fldDate: {
        std::int32_t day = 0, msecs = 0;
        SplitDateTime(SqlStrToDate(text), day, msecs);
        return out.Put(day);
      }
      case fldTime: {
        std::int32_t day = 0, msecs = 0;
        SplitDateTime(SqlStrToTime(text), day, msecs);
        return out.Put(msecs);
      }
      case fldTimestamp:
        return out.Put(DateTimeToTimestamp(SqlStrToDateTime(text)));
      case fldBoolean:
        return out.Put<std::uint16_t>(SqlStrToBoolean(text) ? 1 : 0);
      case fldSmallInt:
      case fldWord:
      case fldInteger: {
        std::int32_t value = 0;
        // The text is parsed in 32 bits even for fldSmallInt and fldWord, and PutInteger then
        // keeps the low bits; refusing such values is left to ConvertFieldValueChecked.
        if (!TryTextToInt32(text, value)) return out.Fail();
        return out.PutInteger(destType, value);
      }
      case fldLargeInt: {
        std::int64_t value = 0;
        if (!TryTextToInt64(text, value)) return out.Fail();
        return out.Put(value);
      }
      case fldFloat:
        return out.Put(SqlStrToFloat(text));
      case fldBcd: {
        TCurrency value = 0;
        if (!TryTextToCurrency(text, value)) return out.Fail();
        return out.PutCurrencyAsBcd(value, decimals);
      }
      case fldBytes:
      case fldVarBytes: {
        // The text's bytes, zero-padded to the source size.
        std::string bytes(text);
        bytes.resize(sourceSize, '\0');
        return out.PutBytes(bytes.data(), bytes.size());
      }
      default:
        return out.Fail();
    }
  } catch (const EConvertError&) {
    // The zero-fill comes first, then a date holds day DateDelta and a timestamp that day times
    // MSecsPerDay, while the result stays false.
    out.Fail();
    if (destType == fldDate) out.Put<std::int32_t>(DateDelta);
    if (destType == fldTimestamp) out.Put(static_cast<double>(DateDelta) * MSecsPerDay);
    return false;
  }
}

bool FromCurrency(TCurrency value, std::uint8_t destType, TDestination& out) {
  if (destType == fldString) return out.PutText(SqlCurrToStr(value));
  if (destType == fldBoolean) return out.Put<std::uint16_t>(value != 0 ? 1 : 0);
  // Division truncates toward zero: 12.7 (127000) gives 12, and -12.7 gives -12.
  if (IsIntegerType(destType)) return out.PutInteger(destType, value / CurrencyScale);
  if (destType == fldFloat) return out.Put(CurrencyToFloat(value));
  return out.Fail();
}

}  // namespace

bool ConvertFieldValue(std::uint8_t sourceType, std::size_t sourceSize, std::uint8_t destType,
                       std::size_t destSize, int decimals, void* buffer) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  TDestination out(bytes, destSize);
  // Pads the part of the destination the source never held; a 4-byte source in an 8-byte
  // destination zeroes bytes 4 to 7.
  const auto zeroBeyondSource = [&] {
    if (destSize > sourceSize) std::memset(bytes + sourceSize, 0, destSize - sourceSize);
  };

  // For a same-type pair the bytes are already the value: strings get a terminator, raw bytes get
  // padding, booleans are normalized (5 becomes 1), and every other type is left as it is.
  if (sourceType == destType) {
    if (sourceType == fldString) {
      zeroBeyondSource();
      const std::size_t limit = sourceSize < destSize ? sourceSize : destSize;
      // With sourceSize 10, destSize 6 and "abcdefghi", strnlen stops at 6, which is at least 6,
      // so byte 5 is zeroed and "abcde" remains.
      if (destSize > 0 && strnlen(reinterpret_cast<char*>(bytes), limit) >= destSize) bytes[destSize - 1] = 0;
    } else if (IsRawType(sourceType)) {
      zeroBeyondSource();
    } else if (sourceType == fldBoolean) {
      out.Put<std::uint16_t>(NormalizeBoolean(ReadSource<std::uint16_t>(bytes, sourceSize)));
    }
    return true;
  }

  // A raw value: the bytes as stored, reinterpreted.
  if (IsRawType(destType) && IsStoredValueType(sourceType)) {
    zeroBeyondSource();
    return true;
  }

  switch (sourceType) {
    case fldString: {
      // strnlen is bounded by sourceSize, so an unterminated source is not read past its end. The
      // text is copied out because writing the destination overwrites these bytes.
      const std::size_t length = strnlen(reinterpret_cast<char*>(bytes), sourceSize);
      const std::string text(reinterpret_cast<char*>(bytes), length);
      return FromString(text, destType, sourceSize, decimals, out);
    }
    case fldDate: {
      const auto day = ReadSource<std::int32_t>(bytes, sourceSize);
      // Day numbers outside the calendar fail before any formatting.
      if (day < MinDayNumber || day > MaxDayNumber) return out.Fail();
      if (destType == fldString) return out.PutText(FormatSqlDate(StoredDateToDateTime(day)));
      // Day 1 becomes 86,400,000, the timestamp of that day's midnight.
      if (destType == fldTimestamp) return out.Put(static_cast<double>(day) * MSecsPerDay);
      return out.Fail();
    }
    case fldBoolean: {
      // Any non-zero uint16 reads as true.
      const bool value = ReadSource<std::uint16_t>(bytes, sourceSize) != 0;
      if (destType == fldString) return out.PutText(value ? "True" : "False");
      if (IsIntegerType(destType)) return out.PutInteger(destType, value ? 1 : 0);
      if (destType == fldFloat) return out.Put(value ? 1.0 : 0.0);
      // True becomes currency 10000, that is 1 at the currency scale.
      if (destType == fldBcd) return out.PutCurrencyAsBcd(value ? CurrencyScale : 0, decimals);
      return out.Fail();
    }
    case fldSmallInt:
    case fldInteger:
    case fldWord:
    case fldLargeInt: {
      // Every width is widened to int64 first, so one set of destination branches serves all four
      // integer sources.
      const std::int64_t value = ReadInteger(sourceType, bytes, sourceSize);
      if (destType == fldString) return out.PutText(std::to_string(value));
      if (destType == fldBoolean) return out.Put<std::uint16_t>(value != 0 ? 1 : 0);
      if (IsIntegerType(destType)) return out.PutInteger(destType, value);
      if (destType == fldFloat) return out.Put(static_cast<double>(value));
      if (destType == fldBcd) {
        TCurrency currency = 0;
        // A currency is the value times 10,000 in an int64, so a large integer may not fit; a
        // false result zero-fills.
        if (!IntegerToCurrency(value, currency)) return out.Fail();
        return out.PutCurrencyAsBcd(currency, decimals);
      }
      return out.Fail();
    }
    case fldFloat: {
      const auto value = ReadSource<double>(bytes, sourceSize);
      if (destType == fldString) return out.PutText(SqlFloatToStr(value));
      if (destType == fldBoolean) return out.Put<std::uint16_t>(value != 0 ? 1 : 0);
      if (IsIntegerType(destType)) {
        std::int64_t whole = 0;
        // Truncates toward zero (-3.9 becomes -3), then keeps low bits for narrower types.
        if (!TruncToLargeInt(value, whole)) return out.Fail();
        return out.PutInteger(destType, whole);
      }
      if (destType == fldBcd) {
        TCurrency currency = 0;
        if (!FloatToCurrency(value, currency)) return out.Fail();
        return out.PutCurrencyAsBcd(currency, decimals);
      }
      return out.Fail();
    }
    case fldBcd: {
      TCurrency value = 0;
      // A BCD that does not fit currency fails here before reaching FromCurrency.
      if (!TryBcdToCurrency(ReadSource<TBcd>(bytes, sourceSize), value)) return out.Fail();
      return FromCurrency(value, destType, out);
    }
    case fldBytes:
    case fldVarBytes: {
      // Every other destination takes the raw bytes reinterpreted as its type, padded with zeros
      // where the source is shorter.
      if (destType == fldBlob) return out.Fail();
      zeroBeyondSource();
      // Only a string gets a terminating zero; other types keep their bytes.
      if (destType == fldString && destSize > 0 && strnlen(reinterpret_cast<char*>(bytes), destSize) >= destSize) {
        bytes[destSize - 1] = 0;
      }
      return true;
    }
    case fldTime: {
      const auto msecs = ReadSource<std::int32_t>(bytes, sourceSize);
      // Only 0 through MSecsPerDay - 1 is a valid time of day.
      if (msecs < 0 || msecs >= MSecsPerDay) return out.Fail();
      if (destType == fldString) return out.PutText(FormatSqlTime(tmf24Hour, StoredTimeToDateTime(msecs)));
      // 90,000 ms becomes today's day number times MSecsPerDay, plus 90,000.
      if (destType == fldTimestamp) return out.Put(static_cast<double>(TodayDayNumber()) * MSecsPerDay + msecs);
      return out.Fail();
    }
    case fldTimestamp: {
      TDateTime value = 0;
      // The double must pass TimestampToDateTime. Splitting happens once, so a date takes the day
      // part and a time takes the milliseconds part.
      if (!TimestampToDateTime(ReadSource<double>(bytes, sourceSize), value)) return out.Fail();
      std::int32_t day = 0, msecs = 0;
      SplitDateTime(value, day, msecs);
      if (destType == fldString) return out.PutText(FormatSqlDateTime(tmf24Hour, value));
      if (destType == fldDate) return out.Put(day);
      if (destType == fldTime) return out.Put(msecs);
      return out.Fail();
    }
    default:
      return true;  // BLOBs and unknown codes are not converted here
  }
}

namespace {

// 70000 is outside fldSmallInt and -1 is outside fldWord. fldLargeInt and any other code never
// count as outside here.
bool OutsideIntegerType(std::int64_t value, std::uint8_t type) {
  switch (type) {
    case fldSmallInt:
      return value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max();
    case fldWord: return value < 0 || value > std::numeric_limits<std::uint16_t>::max();
    case fldInteger:
      return value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max();
    default: return false;
  }
}

// A text of the number syntax of the destination whose value the
// destination cannot hold (ConvertFieldValue reads integer types through
// 32 bits, large integers through 64, BCD as currency).
bool TextOutOfRange(std::string_view text, std::uint8_t destType) {
  if (destType == fldLargeInt) {
    std::int64_t value = 0;
    // A failed parse counts as out of range only when HasIntegerSyntax accepts the text, so
    // non-numeric text stays an ordinary non-conversion.
    return !TryTextToInt64(text, value) && HasIntegerSyntax(text);
  }
  if (IsIntegerType(destType)) {
    std::int32_t value = 0;
    // The text is parsed in 32 bits as FromString does, then checked against the narrower type:
    // "40000" is out of range for fldSmallInt.
    if (TryTextToInt32(text, value)) return OutsideIntegerType(value, destType);
    return HasIntegerSyntax(text);
  }
  if (destType == fldFloat) {
    double value = 0;
    return !TryTextToFloat(text, value) && HasFloatSyntax(text);
  }
  if (destType == fldBcd) {
    TCurrency value = 0;
    return !TryTextToCurrency(text, value) && HasFloatSyntax(text);
  }
  return false;
}

// Reads the source just as ConvertFieldValue would and writes nothing, so it must run while the
// buffer still holds the source.
bool OutOfRange(std::uint8_t sourceType, const unsigned char* bytes, std::size_t size, std::uint8_t destType) {
  if (sourceType == fldString) {
    const auto* text = reinterpret_cast<const char*>(bytes);
    return TextOutOfRange(std::string_view(text, strnlen(text, size)), destType);
  }
  if (destType == fldBcd) {
    TCurrency currency = 0;
    // BCD's range is the currency range, so an integer or float that cannot become a currency
    // counts as out of range.
    if (IsIntegerType(sourceType)) return !IntegerToCurrency(ReadInteger(sourceType, bytes, size), currency);
    if (sourceType == fldFloat) return !FloatToCurrency(ReadSource<double>(bytes, size), currency);
    return false;
  }
  if (!IsIntegerType(destType)) return false;
  std::int64_t value = 0;
  switch (sourceType) {
    case fldSmallInt:
    case fldWord:
    case fldInteger:
    case fldLargeInt: value = ReadInteger(sourceType, bytes, size); break;
    case fldFloat:
      // A float that TruncToLargeInt refuses counts as out of range instead of failing as not
      // converted.
      if (!TruncToLargeInt(ReadSource<double>(bytes, size), value)) return true;
      break;
    case fldBcd: {
      TCurrency currency = 0;
      // A BCD that is no currency is left for ConvertFieldValue to fail as not converted.
      if (!TryBcdToCurrency(ReadSource<TBcd>(bytes, size), currency)) return false;
      // Truncates as FromCurrency does, so the checked value is the one that would be stored.
      value = currency / CurrencyScale;
      break;
    }
    default: return false;
  }
  return OutsideIntegerType(value, destType);
}

}  // namespace

TConversion ConvertFieldValueChecked(std::uint8_t sourceType, std::size_t sourceSize, std::uint8_t destType,
                                     std::size_t destSize, int decimals, void* buffer) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  // Same-type pairs skip the check because ConvertFieldValue leaves their value unchanged.
  if (sourceType != destType && OutOfRange(sourceType, bytes, sourceSize, destType)) {
    std::memset(bytes, 0, destSize);
    return cvOutOfRange;
  }
  return ConvertFieldValue(sourceType, sourceSize, destType, destSize, decimals, buffer) ? cvConverted : cvNotConverted;
}

std::string SqlTypeNameText(std::uint8_t type, std::uint8_t subtype, int size, int scale) {
  switch (type) {
    case fldString:
      // String sizes count the terminating zero, so size 21 spells CHAR(20); byte sizes below are
      // used as given.
      if (subtype == fldstFixed) return "CHAR(" + std::to_string(size - 1) + ")";
      if (subtype == fldstWide) return "WIDECHAR(" + std::to_string(size - 1) + ")";
      if (subtype == fldstGuid) return "GUID";
      return "VARCHAR(" + std::to_string(size - 1) + ")";
    case fldDate:
      return "DATE";
    case fldBlob:
      return subtype == fldstMemo ? "MEMO" : (subtype == fldstGraphic ? "GRAPHIC" : "BLOB");
    case fldBoolean:
      return "BOOLEAN";
    case fldSmallInt:
      return "SMALLINT";
    case fldInteger:
      return subtype == fldstAutoInc ? "AUTOINC" : "INTEGER";
    case fldFloat:
      return subtype == fldstMoney ? "MONEY" : "FLOAT";
    case fldBcd:
      // Only the scale comes from the field; the precision is written as 0.
      return "DECIMAL(0," + std::to_string(scale) + ")";
    case fldBytes:
      return "BYTES(" + std::to_string(size) + ")";
    case fldTime:
      return "TIME";
    case fldTimestamp:
      return "TIMESTAMP";
    case fldWord:
      return "WORD";
    case fldVarBytes:
      return "VARBYTES(" + std::to_string(size) + ")";
    case fldLargeInt:
      return "LARGEINT";
    default:
      return {};
  }
}

}  // namespace pictova::db
