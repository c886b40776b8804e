/*
 * Implements TVariant, a tagged value whose type_ selects which of integer_, real_, text_ or
 * items_ holds it, with one factory per kind and conversions between kinds. Integer kinds, Boolean
 * and Currency share integer_, Currency as a scaled count; Single, Double and Date share real_.
 * Text turns into numbers and dates by parsing, and dates go to and from text through the engine's
 * string and timestamp conversion. A conversion that cannot be made goes to Unconvertible, which
 * throws EVariantError.
 */
#include "db/components/variant.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "db/components/database_error.h"
#include "db/core/field_convert.h"
#include "db/core/field_types.h"

namespace pictova::db {

namespace {

// Currency is held as an integer count of ten-thousandths: 1.5 is stored as 15000.
constexpr double kCurrencyScale = 10000.0;

// std::to_chars gives the shortest text that reads back as the same double, with no locale, e.g.
// 0.1 as "0.1".
std::string NumberText(double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string NumberText(std::int64_t value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Accepts only text that is wholly a finite number after trimming spaces; a leading '+' is skipped
// because from_chars rejects it, and "inf" or "nan" fail the finite test. "  +2.5 " gives 2.5.
bool ParseNumber(const std::string& text, double& value) {
  std::size_t first = text.find_first_not_of(' ');
  std::size_t last = text.find_last_not_of(' ');
  if (first == std::string::npos) return false;
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  if (*begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value);
  return error == std::errc() && stop == end && std::isfinite(value);
}

bool TextToDateTime(const std::string& text, TDateTime& value) {
  // The engine converts in place, so the buffer holds the text plus its terminator and is never
  // under 16 bytes, leaving room for the 8-byte timestamp written back over it.
  std::vector<std::uint8_t> buffer(std::max<std::size_t>(text.size() + 1, 16), 0);
  std::memcpy(buffer.data(), text.data(), text.size());
  if (ConvertFieldValueChecked(fldString, text.size() + 1, fldTimestamp, 8, 0, buffer.data()) != cvConverted)
    return false;
  double timestamp = 0;
  std::memcpy(&timestamp, buffer.data(), 8);
  return TimestampToDateTime(timestamp, value);
}

std::string DateTimeToText(TDateTime value) {
  std::vector<std::uint8_t> buffer(64, 0);
  const double timestamp = DateTimeToTimestamp(value);
  std::memcpy(buffer.data(), &timestamp, 8);
  // When the engine cannot format the timestamp, the plain number text is returned instead.
  if (ConvertFieldValueChecked(fldTimestamp, 8, fldString, buffer.size(), 0, buffer.data()) != cvConverted)
    return NumberText(value);
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

}  // namespace

TVariant TVariant::Null() {
  TVariant v;
  v.type_ = varNull;
  return v;
}

// Each generated factory stores its value in integer_; Currency takes the already scaled count, so
// Currency(15000) stands for 1.5.
#define PICTOVA_INTEGER_VARIANT(Name, CType, Kind) \
  TVariant TVariant::Name(CType value) {           \
    TVariant v;                                    \
    v.type_ = Kind;                                \
    v.integer_ = value;                            \
    return v;                                      \
  }
PICTOVA_INTEGER_VARIANT(SmallInt, std::int16_t, varSmallint)
PICTOVA_INTEGER_VARIANT(Byte, std::uint8_t, varByte)
PICTOVA_INTEGER_VARIANT(Word, std::uint16_t, varWord)
PICTOVA_INTEGER_VARIANT(Integer, std::int32_t, varInteger)
PICTOVA_INTEGER_VARIANT(LongWord, std::uint32_t, varLongWord)
PICTOVA_INTEGER_VARIANT(Int64, std::int64_t, varInt64)
PICTOVA_INTEGER_VARIANT(Currency, std::int64_t, varCurrency)
#undef PICTOVA_INTEGER_VARIANT

TVariant TVariant::Single(float value) { return Real(varSingle, value); }
TVariant TVariant::Double(double value) { return Real(varDouble, value); }
TVariant TVariant::Date(TDateTime value) { return Real(varDate, value); }

TVariant TVariant::Real(TVarType type, double value) {
  TVariant v;
  v.type_ = type;
  v.real_ = value;
  return v;
}

TVariant TVariant::Boolean(bool value) {
  TVariant v;
  v.type_ = varBoolean;
  v.integer_ = value ? 1 : 0;
  return v;
}

TVariant TVariant::String(std::string value) {
  TVariant v;
  v.type_ = varString;
  v.text_ = std::move(value);
  return v;
}

TVariant TVariant::Array(std::vector<TVariant> items) {
  TVariant v;
  v.type_ = varArray;
  v.items_ = std::move(items);
  return v;
}

bool TVariant::IsNumeric() const {
  switch (type_) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency: case varByte:
    case varWord: case varLongWord: case varInt64: return true;
    default: return false;
  }
}

// Indexed by the type's value, so the order of these names has to follow TVarType.
const char* TVariant::TypeName(TVarType type) {
  static const char* const names[] = {"Empty", "Null", "Smallint", "Integer", "Single", "Double", "Currency",
                                      "Date", "Boolean", "Byte", "Word", "LongWord", "Int64", "String", "Array"};
  return names[type];
}

void TVariant::Unconvertible(TVarType target) const {
  throw EVariantError(FormatText("Could not convert variant of type (%s) into type (%s)",
                                 {TypeName(type_), TypeName(target)}));
}

double TVariant::AsDouble() const {
  switch (type_) {
    case varSmallint: case varInteger: case varByte: case varWord: case varLongWord: case varInt64:
      return static_cast<double>(integer_);
    // True converts to -1 and false to 0.
    case varBoolean: return integer_ != 0 ? -1.0 : 0.0;
    case varCurrency: return static_cast<double>(integer_) / kCurrencyScale;
    case varSingle: case varDouble: case varDate: return real_;
    // Text is tried as a number first and then as date text; anything else throws.
    case varString: {
      double value = 0;
      if (ParseNumber(text_, value)) return value;
      TDateTime date = 0;
      if (TextToDateTime(text_, date)) return date;
      Unconvertible(varDouble);
    }
    default: Unconvertible(varDouble);
  }
}

std::int64_t TVariant::AsInt64() const {
  switch (type_) {
    case varSmallint: case varInteger: case varByte: case varWord: case varLongWord: case varInt64:
      return integer_;
    case varBoolean: return integer_ != 0 ? -1 : 0;
    // Currency rounds half away from zero through llround, so 25000 (2.5) gives 3, while the
    // default branch uses nearbyint under the current rounding mode, where 2.5 gives 2 by default.
    case varCurrency: return static_cast<std::int64_t>(std::llround(static_cast<double>(integer_) / kCurrencyScale));
    default: {
      const double value = std::nearbyint(AsDouble());
      // The bound lies just inside the 64-bit range, and a NaN fails both comparisons, so it
      // throws too.
      if (!(value >= -9.2e18 && value <= 9.2e18)) Unconvertible(varInt64);
      return static_cast<std::int64_t>(value);
    }
  }
}

std::int32_t TVariant::AsInteger() const {
  const std::int64_t value = AsInt64();
  // Values outside 32 bits throw instead of wrapping, e.g. Int64(3000000000).
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    Unconvertible(varInteger);
  return static_cast<std::int32_t>(value);
}

std::int64_t TVariant::AsCurrency() const {
  if (type_ == varCurrency) return integer_;
  // Scales before rounding: Double(1.23456) becomes 12346.
  const double scaled = std::nearbyint(AsDouble() * kCurrencyScale);
  if (!(scaled >= -9.2e18 && scaled <= 9.2e18)) Unconvertible(varCurrency);
  return static_cast<std::int64_t>(scaled);
}

TDateTime TVariant::AsDateTime() const {
  // Text is read as a date first and only then as a number, the opposite order from AsDouble.
  if (type_ == varString) {
    TDateTime value = 0;
    if (TextToDateTime(text_, value)) return value;
    double number = 0;
    if (ParseNumber(text_, number)) return number;
    Unconvertible(varDate);
  }
  return AsDouble();
}

bool TVariant::AsBoolean() const {
  switch (type_) {
    case varBoolean: return integer_ != 0;
    case varString:
      // Only "True" and "False" (compared with SameText) count as words; other text must be
      // numeric, with non-zero meaning true, so "yes" throws.
      if (SameText(text_, "True")) return true;
      if (SameText(text_, "False")) return false;
      return AsDouble() != 0;
    default: return AsDouble() != 0;
  }
}

std::string TVariant::AsString() const {
  switch (type_) {
    // Empty and Null give an empty string; Currency 15000 gives "1.5"; an Array throws.
    case varEmpty: case varNull: return {};
    case varSmallint: case varInteger: case varByte: case varWord: case varLongWord: case varInt64:
      return NumberText(integer_);
    case varBoolean: return integer_ != 0 ? "True" : "False";
    case varCurrency: return NumberText(static_cast<double>(integer_) / kCurrencyScale);
    case varSingle: case varDouble: return NumberText(real_);
    case varDate: return DateTimeToText(real_);
    case varString: return text_;
    default: Unconvertible(varString);
  }
}

bool TVariant::operator==(const TVariant& other) const {
  // Kinds must match exactly, so Integer(1) differs from Int64(1); reals compare with ==, so a NaN
  // equals nothing, itself included.
  if (type_ != other.type_) return false;
  switch (type_) {
    case varEmpty: case varNull: return true;
    case varSingle: case varDouble: case varDate: return real_ == other.real_;
    case varString: return text_ == other.text_;
    case varArray: return items_ == other.items_;
    default: return integer_ == other.integer_;
  }
}

}  // namespace pictova::db
