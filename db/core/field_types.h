#pragma once
// Field data types of the engine: one-byte type and subtype codes, and the
// value forms shared by records, keys and expressions.
//
// Layouts in a record or key buffer (little-endian):
//   string      zero-terminated 8-bit (UTF-8) text; the size counts the zero
//   date        int32 day number, 1 January of year 1 is day 1
//   BLOB        kept in the BLOB file; never converted here
//   boolean     uint16, 0 false, 1 true (any other non-zero reads as true)
//   small int   int16          integer  int32         word   uint16
//   float       double         BCD      TBcd (34 bytes, see bcd.h)
//   bytes       fixed-length raw bytes; variable bytes likewise
//   time        int32 milliseconds since midnight
//   timestamp   double, day number x 86,400,000 + milliseconds
//   large int   int64
// A currency value (TCurrency) is the value x 10,000 in an int64.

#include <cstdint>

namespace pictova::db {

inline constexpr std::uint8_t fldString = 1;
inline constexpr std::uint8_t fldDate = 2;
inline constexpr std::uint8_t fldBlob = 3;
inline constexpr std::uint8_t fldBoolean = 4;
inline constexpr std::uint8_t fldSmallInt = 5;
inline constexpr std::uint8_t fldInteger = 6;
inline constexpr std::uint8_t fldFloat = 7;
inline constexpr std::uint8_t fldBcd = 8;
inline constexpr std::uint8_t fldBytes = 9;
inline constexpr std::uint8_t fldTime = 10;
inline constexpr std::uint8_t fldTimestamp = 11;
inline constexpr std::uint8_t fldWord = 12;
inline constexpr std::uint8_t fldVarBytes = 15;
inline constexpr std::uint8_t fldLargeInt = 18;

inline constexpr std::uint8_t fldstMoney = 21;
inline constexpr std::uint8_t fldstMemo = 22;
inline constexpr std::uint8_t fldstGraphic = 26;
inline constexpr std::uint8_t fldstAutoInc = 29;
inline constexpr std::uint8_t fldstFixed = 31;
inline constexpr std::uint8_t fldstWide = 32;
inline constexpr std::uint8_t fldstGuid = 50;

using TCurrency = std::int64_t;
inline constexpr TCurrency CurrencyScale = 10000;

// The one stored form of a boolean: 0 stays 0, any other value becomes 1, so
// a key built from a value and a value the evaluator computed agree.
constexpr std::uint16_t NormalizeBoolean(std::uint16_t value) { return value != 0 ? 1 : 0; }

}  // namespace pictova::db
