#pragma once
// Locale-independent texts of numbers: the integer, float and currency
// syntax every engine text uses ("." as the decimal point, no thousands
// separators). Nothing here throws; the Try functions return false for a
// text that is not a number of the asked width.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/core/field_types.h"

namespace pictova::db {

// Integer syntax: leading blanks, an optional sign, then decimal digits or
// "$" and hexadecimal digits; nothing may follow. Decimal values must fit
// the width; hexadecimal ones may use the whole unsigned range and wrap
// ("$FFFFFFFF" is -1 as a 32-bit integer).
bool TryTextToInt32(std::string_view text, std::int32_t& value);
bool TryTextToInt64(std::string_view text, std::int64_t& value);

// Whether a text has the integer (or the float) syntax, whatever its value:
// tells a number too large for a width or a type from a text that is no
// number at all.
bool HasIntegerSyntax(std::string_view text);
bool HasFloatSyntax(std::string_view text);

// Float syntax: optional blanks around, an optional sign, digits with an
// optional ".", an optional exponent ("E", optional sign, digits). Values
// too large for a double fail; values too small become 0.
bool TryTextToFloat(std::string_view text, double& value);
// The shortest text of a float at 15 significant digits: fixed notation
// when at most 15 digits stand before the point and the value is at least
// 0.00001, else "1.5E-7" / "1E20"; "NAN", "INF", "-INF" for the specials.
std::string FloatToShortestText(double value);

// A currency text has the float syntax; the value is rounded to 4 decimals
// (half to even) and must fit the currency range.
bool TryTextToCurrency(std::string_view text, TCurrency& value);
// "-12.5", "3", "0.0001": the exact value without trailing zeros.
std::string CurrencyToShortestText(TCurrency value);

}  // namespace pictova::db
