#pragma once
// Conversion of a field value in place from one type to another (casts, text
// import and export, parameter binding, table restructuring), and the SQL
// spelling of a type. The engine converts through ConvertFieldValueChecked,
// which refuses what ConvertFieldValue would wrap.
//
// ConvertFieldValue: the buffer holds the source value (sourceSize bytes) on
// entry and the destination value (destSize bytes) on exit, so it must hold
// the larger of the two sizes; nothing is read or written outside them.
// Sizes count the terminating zero of strings; decimals is the destination
// scale (BCD only). The result is true when the value converted. A pair that
// is not supported, or a value that does not convert, leaves false and the
// destination zero-filled, except that a text that is no date or timestamp
// leaves the zero point (30 December 1899). Nothing throws.
//
// Rules beyond the obvious: strings are cut to fit the destination (a zero
// at destSize - 1); booleans are stored as 0 or 1; integer types convert to
// each other by sign- or zero-extension or by keeping the low bits; floats
// truncate toward zero into integers (out of the 64-bit range fails) and
// round to the nearest currency unit into BCD; raw bytes are reinterpreted
// as the destination type (zero-filled where the source is shorter); a time
// becomes a timestamp of today; BLOB sources and unknown codes are left as
// they are (true).

#include <cstddef>
#include <cstdint>
#include <string>

namespace pictova::db {

bool ConvertFieldValue(std::uint8_t sourceType, std::size_t sourceSize, std::uint8_t destType,
                       std::size_t destSize, int decimals, void* buffer);
// The same in the order the cursor layer passes the arguments: source
// type, size and scale, the buffer, then the destination's scale, size and
// type. The source scale plays no part in a conversion.
inline bool ConvertFieldValue(std::uint8_t sourceType, std::size_t sourceSize, [[maybe_unused]] int sourceScale, void* buffer,
                              int destScale, std::size_t destSize, std::uint8_t destType) {
  return ConvertFieldValue(sourceType, sourceSize, destType, destSize, destScale, buffer);
}

// What ConvertFieldValueChecked came to.
enum TConversion : std::uint8_t {
  cvConverted,
  // The pair is not supported or the value does not convert (a text that
  // is no number, a date off the calendar): ConvertFieldValue's false.
  cvNotConverted,
  // A number, or a text that is one, outside the range of the destination
  // type (an integer type, FLOAT, or BCD's currency range), which
  // ConvertFieldValue would cut to its low bits or refuse as no value.
  cvOutOfRange,
};

// ConvertFieldValue with the destination's range checked first: the one
// conversion every road of a value takes (assignment, CAST and the
// branches of IF, CASE, COALESCE and IFNULL, set operations, results,
// import, streams, restructuring, the components' fields), so that a number
// never wraps and never passes for no value. On anything but cvConverted
// the destination is zero-filled. Nothing throws.
TConversion ConvertFieldValueChecked(std::uint8_t sourceType, std::size_t sourceSize, std::uint8_t destType,
                                     std::size_t destSize, int decimals, void* buffer);

// "VARCHAR(20)", "DECIMAL(0,2)", "MONEY" ...; "" for an unknown type.
std::string SqlTypeNameText(std::uint8_t type, std::uint8_t subtype, int size, int scale);

}  // namespace pictova::db
