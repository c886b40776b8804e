#pragma once
// TVariant: the dataset model's value of any kind, as parameters, locate
// keys and custom-function results carry it. Unassigned (empty) and Null
// are kinds of their own; an array holds further variants.
//
// The As... conversions follow the class library's variants: numbers
// convert to each other (rounding to the nearest whole number), text to a
// number when it is one (fixed "." decimals, never the process locale), a
// date-time is a day count, a boolean is -1 or 0 as a number and "True" or
// "False" as text. A value that does not convert raises EVariantError; Null
// and Unassigned convert only to text ("") when asked for text.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/core/calendar.h"

namespace pictova::db {

enum TVarType : std::uint8_t {
  varEmpty, varNull, varSmallint, varInteger, varSingle, varDouble, varCurrency, varDate, varBoolean,
  varByte, varWord, varLongWord, varInt64, varString, varArray
};

class EVariantError : public std::runtime_error {
 public:
  explicit EVariantError(const std::string& message) : std::runtime_error(message) {}
};

class TVariant {
 public:
  TVariant() = default;
  static TVariant Null();
  static TVariant SmallInt(std::int16_t value);
  static TVariant Byte(std::uint8_t value);
  static TVariant Word(std::uint16_t value);
  static TVariant Integer(std::int32_t value);
  static TVariant LongWord(std::uint32_t value);
  static TVariant Int64(std::int64_t value);
  static TVariant Single(float value);
  static TVariant Double(double value);
  // Ten-thousandths, as the class library's currency.
  static TVariant Currency(std::int64_t scaled);
  static TVariant Date(TDateTime value);
  static TVariant Boolean(bool value);
  static TVariant String(std::string value);
  static TVariant Array(std::vector<TVariant> items);

  TVarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  // Unassigned or Null.
  bool IsMissing() const { return type_ == varEmpty || type_ == varNull; }
  bool IsArray() const { return type_ == varArray; }
  bool IsNumeric() const;
  const std::vector<TVariant>& Items() const { return items_; }

  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  double AsDouble() const;
  std::int64_t AsCurrency() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  std::string AsString() const;

  // Same kind and same value.
  bool operator==(const TVariant& other) const;

  static const char* TypeName(TVarType type);

 private:
  static TVariant Real(TVarType type, double value);
  [[noreturn]] void Unconvertible(TVarType target) const;

  TVarType type_ = varEmpty;
  std::int64_t integer_ = 0;
  double real_ = 0;
  std::string text_;
  std::vector<TVariant> items_;
};

}  // namespace pictova::db
