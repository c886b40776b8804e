/*
 * Reads a TVariant parameter as an integer, a real or a boolean. Each conversion tests the
 * alternatives in index order, and a text goes through ParseNumber, which tries the whole trimmed
 * text as an integer first and otherwise as a finite decimal real. Unreadable values raise
 * EVariantError through CastError, and integer conversions raise an overflow message of their own
 * outside the 32-bit range.
 */
#include "imaging/variant.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "imaging/utils.h"

namespace pictova::imaging {

namespace {

[[noreturn]] void CastError(const TVariant& value, const char* target) {
  throw EVariantError(std::string("Could not convert variant of type (") + VariantTypeName(value) +
                      ") into type (" + target + ")");
}

std::string Trimmed(const std::string& text) {
  // Only space, tab, CR and LF are stripped; an all-blank text gives "".
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The whole text as an integer, else as a finite real.
bool ParseNumber(const std::string& raw, bool& is_integer, long long& integer, double& real) {
  const std::string text = Trimmed(raw);
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign
  if (begin == end) return false;
  auto r = std::from_chars(begin, end, integer);
  // The integer form is taken only when it uses the whole text: "12.5" stops at "." and
  // "99999999999999999999" is out of range, so both go on to the real path.
  if (r.ec == std::errc() && r.ptr == end) {
    is_integer = true;
    return true;
  }
  is_integer = false;
  // Only plain decimal notation: from_chars would also take "nan" and "inf".
  for (const char* p = begin; p != end; ++p) {
    const char ch = *p;
    // Hex, "nan", "inf" and any other letters are rejected here.
    if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == 'e' || ch == 'E' || ch == '+')) {
      return false;
    }
  }
  auto f = std::from_chars(begin, end, real, std::chars_format::general);
  return f.ec == std::errc() && f.ptr == end && std::isfinite(real);
}

std::int32_t RealToInt(double real, const TVariant& value) {
  // Rounding comes before the range test: 2.5 gives 2, 3.5 gives 4, and 2147483647.5 rounds to
  // 2147483648, which overflows.
  const long double rounded = RoundHalfEven(real);
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max())) {
    throw EVariantError(std::string("Arithmetic overflow converting variant of type (") + VariantTypeName(value) +
                        ") into type (Integer)");
  }
  return static_cast<std::int32_t>(rounded);
}

}  // namespace

const char* VariantTypeName(const TVariant& value) {
  // The cases follow the order of TVariant's alternatives; index 4, the text, falls to default.
  switch (value.index()) {
    case 0: return "Empty";
    case 1: return "Boolean";
    case 2: return "Int64";
    case 3: return "Double";
    default: return "String";
  }
}

std::int32_t VariantToInt(const TVariant& value) {
  if (std::holds_alternative<std::monostate>(value)) return 0;
  if (const bool* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) {
    // 2147483648 as Int64 overflows here instead of wrapping.
    if (*i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max()) {
      throw EVariantError("Arithmetic overflow converting variant of type (Int64) into type (Integer)");
    }
    return static_cast<std::int32_t>(*i);
  }
  if (const double* d = std::get_if<double>(&value)) {
    // NaN and infinities get the conversion error, not the overflow error.
    if (!std::isfinite(*d)) CastError(value, "Integer");
    return RealToInt(*d, value);
  }
  bool is_integer = false;
  long long integer = 0;
  double real = 0;
  // " 42 " gives 42, "4.5" gives 4 (half to even), and "abc" gives the conversion error naming
  // String.
  if (!ParseNumber(std::get<std::string>(value), is_integer, integer, real)) CastError(value, "Integer");
  if (is_integer) {
    if (integer < std::numeric_limits<std::int32_t>::min() || integer > std::numeric_limits<std::int32_t>::max()) {
      throw EVariantError("Arithmetic overflow converting variant of type (String) into type (Integer)");
    }
    return static_cast<std::int32_t>(integer);
  }
  return RealToInt(real, value);
}

double VariantToDouble(const TVariant& value) {
  if (std::holds_alternative<std::monostate>(value)) return 0.0;
  if (const bool* b = std::get_if<bool>(&value)) return *b ? 1.0 : 0.0;
  // Values above 2^53 may be rounded to the nearest double.
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  if (const double* d = std::get_if<double>(&value)) return *d;
  bool is_integer = false;
  long long integer = 0;
  double real = 0;
  if (!ParseNumber(std::get<std::string>(value), is_integer, integer, real)) CastError(value, "Double");
  return is_integer ? static_cast<double>(integer) : real;
}

bool VariantToBool(const TVariant& value) {
  if (std::holds_alternative<std::monostate>(value)) return false;
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value)) return *i != 0;
  if (const double* d = std::get_if<double>(&value)) return *d != 0.0;
  std::string text = Trimmed(std::get<std::string>(value));
  // Only ASCII letters are lowered, so " TRUE " matches "true"; "0.0" gives false and "yes" raises
  // the error.
  for (char& ch : text) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  if (text == "true") return true;
  if (text == "false") return false;
  bool is_integer = false;
  long long integer = 0;
  double real = 0;
  if (!ParseNumber(text, is_integer, integer, real)) CastError(value, "Boolean");
  return is_integer ? integer != 0 : real != 0.0;
}

const TVariant& VariantParam(std::span<const TVariant> params, std::size_t index) {
  if (index >= params.size()) throw EVariantError("Variant array index out of bounds");
  return params[index];
}

}  // namespace pictova::imaging
