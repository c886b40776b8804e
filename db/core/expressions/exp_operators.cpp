// The binary step of the evaluator: comparisons and arithmetic on operands
// already evaluated.
#include <algorithm>
#include <cstring>

#include "db/core/bcd.h"
#include "db/core/calendar.h"
#include "db/core/checked_arithmetic.h"
#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_math_errors.h"
#include "db/core/field_types.h"
#include "db/core/locale_text.h"

namespace pictova::db {

namespace {

// A BLOB counts as text both for comparison and for +.
bool IsText(std::uint8_t t) { return t == fldString || t == fldBlob; }
// WORD counts as an integer type wherever this test is used.
bool IsIntegerType(std::uint8_t t) { return t == fldSmallInt || t == fldInteger || t == fldWord || t == fldLargeInt; }
bool IsNumber(std::uint8_t t) { return IsIntegerType(t) || t == fldFloat || t == fldBcd; }
bool IsUntypedNull(const TExpToken& token) { return token.DataType == 0 && token.IsNull; }

void SetBoolean(TExpToken& result, bool value) {
  result.Set<std::uint16_t>(value ? 1 : 0);
  result.IsNull = false;
}

// Each integer-like type is widened to int64. Dates and times read their int32, and a boolean
// reads its 16-bit value. Any other type gives 0.
std::int64_t IntegerValue(const TExpToken& token) {
  switch (token.DataType) {
    case fldSmallInt: return token.Get<std::int16_t>();
    case fldWord: return token.Get<std::uint16_t>();
    case fldInteger:
    case fldDate:
    case fldTime: return token.Get<std::int32_t>();
    case fldLargeInt: return token.Get<std::int64_t>();
    case fldBoolean: return token.Get<std::uint16_t>();
    default: return 0;
  }
}

TCurrency CurrencyOf(const TExpToken& token) { return BcdToCurrency(token.Get<TBcd>()); }

// Timestamps are doubles holding milliseconds, the unit that the date comparison below also
// converts dates into.
long double FloatValue(const TExpToken& token) {
  switch (token.DataType) {
    case fldFloat:
    case fldTimestamp: return token.Get<double>();
    case fldBcd: return static_cast<long double>(CurrencyOf(token)) / CurrencyScale;
    default: return static_cast<long double>(IntegerValue(token));
  }
}

// -1, 0, 1; 2 for an unordered pair (a NaN).
template <class T>
int Order(T a, T b) {
  // A NaN fails all three tests and gives 2. That matches none of the results, so every comparison
  // except <> is false.
  return a < b ? -1 : a > b ? 1 : a == b ? 0 : 2;
}

// Compares two non-NULL values of a comparable pair; false for any other.
bool CompareValues(std::uint8_t code, const TExpToken& left, const TExpToken& right, TLocaleID locale, int& order) {
  // Pairs are tried in order: text, numbers, booleans (equality only), dates and timestamps,
  // times, then bytes (equality only).
  const std::uint8_t lt = left.DataType;
  const std::uint8_t rt = right.DataType;
  if (IsText(lt) && IsText(rt)) {
    order = CompareTextLocale(locale, left.Text(), right.Text(), false, 0);
    // Negative results below -1 are folded to -1, because the < test checks for exactly -1.
    if (order < -1) order = -1;
    return true;
  }
  if (IsNumber(lt) && IsNumber(rt)) {
    if (lt == fldBcd || rt == fldBcd) {
      if (lt == fldFloat || rt == fldFloat) {
        // In double precision, where a BCD value and the float literal of
        // the same decimal value are one number.
        order = Order(static_cast<double>(FloatValue(left)), static_cast<double>(FloatValue(right)));
      } else {
        // Compared exactly in 128 bits. The integer is scaled by CurrencyScale, so even the
        // largest int64 fits without overflow.
        const __int128 a = lt == fldBcd ? __int128{CurrencyOf(left)} : __int128{IntegerValue(left)} * CurrencyScale;
        const __int128 b = rt == fldBcd ? __int128{CurrencyOf(right)} : __int128{IntegerValue(right)} * CurrencyScale;
        order = Order(a, b);
      }
    } else if (lt == fldFloat || rt == fldFloat) {
      order = Order(FloatValue(left), FloatValue(right));
    } else {
      order = Order(IntegerValue(left), IntegerValue(right));
    }
    return true;
  }
  const bool equality = code == ecEqual || code == ecNotEqual;
  if (equality &&
      ((lt == fldBoolean && (rt == fldBoolean || IsIntegerType(rt))) || (rt == fldBoolean && IsIntegerType(lt)))) {
    // Booleans compare by truth value only, so TRUE = 5 is equal because both are non-zero.
    order = (IntegerValue(left) != 0) == (IntegerValue(right) != 0) ? 0 : 1;
    return true;
  }
  auto millis = [](const TExpToken& t) -> long double {
    // A date becomes milliseconds by multiplying its day number by MSecsPerDay. Two dates skip
    // this and compare their day numbers directly.
    return t.DataType == fldDate ? static_cast<long double>(t.Get<std::int32_t>()) * MSecsPerDay : t.Get<double>();
  };
  if ((lt == fldDate || lt == fldTimestamp) && (rt == fldDate || rt == fldTimestamp)) {
    if (lt == fldDate && rt == fldDate) {
      order = Order(left.Get<std::int32_t>(), right.Get<std::int32_t>());
    } else {
      order = Order(millis(left), millis(right));
    }
    return true;
  }
  if (lt == fldTime && rt == fldTime) {
    order = Order(left.Get<std::int32_t>(), right.Get<std::int32_t>());
    return true;
  }
  if (equality && (lt == fldBytes || lt == fldVarBytes) && (rt == fldBytes || rt == fldVarBytes)) {
    // Left's size is clamped to its capacity. The values are equal when that many leading bytes
    // match right's bytes.
    const std::int32_t size = std::clamp(left.DataSize, 0, left.DataCapacity);
    order =
        size <= right.DataCapacity && std::memcmp(left.Data, right.Data, static_cast<std::size_t>(size)) == 0 ? 0 : 1;
    return true;
  }
  // Other pairs, such as text against a number, are not comparable. The result is then left
  // untouched.
  return false;
}

void Compare(std::uint8_t code, const TExpToken& left, const TExpToken& right, TLocaleID locale, TExpToken& result) {
  // NULLs are handled before values. = is true when both sides are NULL, and <> is true unless
  // both are NULL. For > and < a NULL gives false unless both sides are text, in which case the
  // values are still compared.
  const bool bothText = IsText(left.DataType) && IsText(right.DataType);
  switch (code) {
    case ecEqual:
      if (left.IsNull || right.IsNull) {
        SetBoolean(result, left.IsNull && right.IsNull);
        return;
      }
      break;
    case ecNotEqual:
      if (left.IsNull || right.IsNull) {
        SetBoolean(result, !(left.IsNull && right.IsNull));
        return;
      }
      break;
    case ecGreater:
    case ecLess:
      if (!bothText && (left.IsNull || right.IsNull)) {
        SetBoolean(result, false);
        return;
      }
      break;
    default: {  // >= and <=
      // For >= and <=, text paired with text or with an untyped NULL is compared as text. Any
      // other pair with a NULL is true only when both sides are NULL.
      const bool textPair = bothText || (IsText(left.DataType) && IsUntypedNull(right)) ||
                            (IsUntypedNull(left) && IsText(right.DataType));
      if (!textPair && (left.IsNull || right.IsNull)) {
        SetBoolean(result, left.IsNull && right.IsNull);
        return;
      }
      if (textPair) {
        // A NULL side reads as the empty text.
        const int order = CompareTextLocale(locale, left.Text(), right.Text(), false, 0);
        SetBoolean(result, code == ecGreaterEqual ? order >= 0 : order <= 0);
        return;
      }
      break;
    }
  }
  int order = 0;
  // For a pair that is not comparable, the result keeps whatever it held.
  if (!CompareValues(code, left, right, locale, order)) return;  // not a comparable pair
  switch (code) {
    case ecEqual: SetBoolean(result, order == 0); break;
    case ecNotEqual: SetBoolean(result, order != 0); break;
    case ecGreater: SetBoolean(result, order == 1); break;
    case ecLess: SetBoolean(result, order == -1); break;
    // An order of 2 from a NaN makes this false.
    case ecGreaterEqual: SetBoolean(result, order == 1 || order == 0); break;
    case ecLessEqual: SetBoolean(result, order == -1 || order == 0); break;
    default: break;
  }
}

void Concatenate(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  // A side that is not text contributes the empty text.
  const char* a = IsText(left.DataType) ? left.Text() : "";
  const char* b = IsText(right.DataType) ? right.Text() : "";
  const std::size_t la = std::strlen(a);
  const std::size_t lb = std::strlen(b);
  // Two texts make a value the size of both values less one terminator,
  // whatever part of them their texts fill.
  std::int64_t size = static_cast<std::int64_t>(la) + static_cast<std::int64_t>(lb) + 1;
  if (IsText(left.DataType) && IsText(right.DataType)) {
    size = std::max(size, std::int64_t{left.DataSize} + std::int64_t{right.DataSize} - 1);
  }
  CheckValueSizeAt(result, size);
  result.SetDataSize(size);
  std::memset(result.Data, 0, static_cast<std::size_t>(size));
  std::memcpy(result.Data, a, la);
  std::memcpy(result.Data + la, b, lb);
  result.Data[la + lb] = 0;
  result.Scale = 0;
  result.IsNull = false;
}

void SetBcd(TExpToken& result, TCurrency value, int scale) {
  // Stores the currency integer as a BCD at the given scale and clears IsNull.
  TBcd bcd;
  CurrencyToBcd(scale, bcd, value);
  result.Set(bcd);
  result.IsNull = false;
}

// An integer +, - or * in the width T of its result type.
template <class T>
T IntegerArithmetic(std::uint8_t code, T a, T b) {
  T value{};
  // Any code other than add or subtract multiplies. In int32, 2,000,000,000 + 2,000,000,000 raises
  // EIntOverflow instead of wrapping.
  const bool fits = code == ecAdd        ? CheckedAdd(a, b, value)
                    : code == ecSubtract ? CheckedSubtract(a, b, value)
                                         : CheckedMultiply(a, b, value);
  if (!fits) throw EIntOverflow();
  return value;
}

bool ToCurrency(const TExpToken& token, TCurrency& value) {
  if (token.DataType == fldBcd) {
    value = CurrencyOf(token);
    return true;
  }
  // An integer too large for the currency form makes this false, which the caller turns into
  // EOverflow.
  return IntegerToCurrency(IntegerValue(token), value);
}

// +, -, * and / on two numbers in the widest form among them.
void NumberArithmetic(std::uint8_t code, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const std::uint8_t lt = left.DataType;
  const std::uint8_t rt = right.DataType;
  const bool bcd = lt == fldBcd || rt == fldBcd;
  const bool floating = lt == fldFloat || rt == fldFloat;
  // Floats win when either side is a float. Division without BCD also runs in floating point, so 7
  // / 2 gives 3.5. After that comes BCD, then int64 if either side is LARGEINT, and int32
  // otherwise.
  if (floating || (code == ecDivide && !bcd)) {
    const double a = static_cast<double>(FloatValue(left));
    const double b = static_cast<double>(FloatValue(right));
    double value = 0;
    switch (code) {
      case ecAdd: value = a + b; break;
      case ecSubtract: value = a - b; break;
      case ecMultiply: value = a * b; break;
      default:
        if (b == 0) {
          // Division by zero marks the result NULL instead of raising.
          result.IsNull = true;  // its bytes are left as they were
          return;
        }
        value = a / b;
        break;
    }
    result.Set<double>(CheckedFloat(value));
    result.IsNull = false;
    return;
  }
  if (bcd) {
    TCurrency a = 0, b = 0, value = 0;
    bool ok = ToCurrency(left, a) && ToCurrency(right, b);
    if (ok) {
      switch (code) {
        case ecAdd: ok = CurrencyAdd(a, b, value); break;
        case ecSubtract: ok = CurrencySubtract(a, b, value); break;
        case ecMultiply: ok = CurrencyMultiply(a, b, value); break;
        default:
          if (b == 0) {
            result.IsNull = true;
            return;
          }
          ok = CurrencyDivide(a, b, value);
          break;
      }
    }
    if (!ok) throw EOverflow();
    // The result takes the left side's scale when the left side is BCD, and the right side's scale
    // otherwise.
    SetBcd(result, value, lt == fldBcd ? left.Scale : right.Scale);
    return;
  }
  if (lt == fldLargeInt || rt == fldLargeInt) {
    result.Set<std::int64_t>(IntegerArithmetic(code, IntegerValue(left), IntegerValue(right)));
  } else {
    // SMALLINT and WORD operands are computed in int32.
    result.Set<std::int32_t>(IntegerArithmetic(code, static_cast<std::int32_t>(IntegerValue(left)),
                                               static_cast<std::int32_t>(IntegerValue(right))));
  }
  result.IsNull = false;
}

void Add(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  const std::uint8_t lt = left.DataType;
  const std::uint8_t rt = right.DataType;
  // Text is tested before NULL, so a text operand concatenates even when it is NULL.
  if (IsText(lt) || IsText(rt)) {
    Concatenate(left, right, result);
    return;
  }
  if (left.IsNull || right.IsNull) {
    result.SetNullValue();
    return;
  }
  // A pair that matches none of the branches below only has IsNull cleared.
  result.IsNull = false;
  // A date or time plus an integer stays an int32 day or millisecond count. An integer plus a date
  // is computed in int64 when the integer side is LARGEINT.
  if ((lt == fldDate || lt == fldTime) && IsIntegerType(rt)) {
    result.Set<std::int32_t>(
        IntegerArithmetic(ecAdd, left.Get<std::int32_t>(), static_cast<std::int32_t>(IntegerValue(right))));
  } else if (IsIntegerType(lt) && (rt == fldDate || rt == fldTime)) {
    if (lt == fldLargeInt) {
      result.Set<std::int64_t>(IntegerArithmetic(ecAdd, IntegerValue(left), IntegerValue(right)));
    } else {
      result.Set<std::int32_t>(
          IntegerArithmetic(ecAdd, static_cast<std::int32_t>(IntegerValue(left)), right.Get<std::int32_t>()));
    }
  } else if ((lt == fldTimestamp && IsNumber(rt)) || (IsNumber(lt) && rt == fldTimestamp)) {
    result.Set<double>(CheckedFloat(static_cast<double>(FloatValue(left) + FloatValue(right))));
  } else if (IsNumber(lt) && IsNumber(rt)) {
    NumberArithmetic(ecAdd, left, right, result);
  }
}

void Subtract(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  if (left.IsNull || right.IsNull) {
    result.SetNullValue();
    return;
  }
  const std::uint8_t lt = left.DataType;
  const std::uint8_t rt = right.DataType;
  result.IsNull = false;
  // Date minus date gives a day count, and time minus time gives a millisecond count, both as
  // int32.
  if ((lt == fldDate && (rt == fldDate || IsIntegerType(rt))) ||
      (lt == fldTime && (rt == fldTime || IsIntegerType(rt)))) {
    const auto b = rt == lt ? right.Get<std::int32_t>() : static_cast<std::int32_t>(IntegerValue(right));
    result.Set<std::int32_t>(IntegerArithmetic(ecSubtract, left.Get<std::int32_t>(), b));
  } else if (lt == fldTimestamp && rt == fldDate) {
    // The date's day number is turned into milliseconds before it is subtracted from the
    // timestamp.
    result.Set<double>(left.Get<double>() - static_cast<double>(right.Get<std::int32_t>()) * MSecsPerDay);
  } else if (lt == fldTimestamp && (rt == fldTimestamp || rt == fldTime || IsNumber(rt))) {
    // A time subtracted from a timestamp counts as its milliseconds, because FloatValue reads it
    // as an integer.
    result.Set<double>(CheckedFloat(static_cast<double>(FloatValue(left) - FloatValue(right))));
  } else if (IsNumber(lt) && IsNumber(rt)) {
    NumberArithmetic(ecSubtract, left, right, result);
  }
}

void Modulo(const TExpToken& left, const TExpToken& right, TExpToken& result) {
  if (left.IsNull || right.IsNull) {
    result.SetNullValue();
    return;
  }
  // Pairs that are not both integers leave the result untouched.
  if (!IsIntegerType(left.DataType) || !IsIntegerType(right.DataType)) return;
  if (left.DataType == fldLargeInt || right.DataType == fldLargeInt) {
    std::int64_t value = 0;
    // When TruncatingModulo reports failure, the result is marked NULL.
    if (!TruncatingModulo(IntegerValue(left), IntegerValue(right), value)) {
      result.IsNull = true;
      return;
    }
    result.Set(value);
  } else {
    std::int32_t value = 0;
    if (!TruncatingModulo(static_cast<std::int32_t>(IntegerValue(left)), static_cast<std::int32_t>(IntegerValue(right)),
                          value)) {
      result.IsNull = true;
      return;
    }
    result.Set(value);
  }
  result.IsNull = false;
}

}  // namespace

void EvaluateBinaryOperator(std::uint8_t code, const TExpToken& left, const TExpToken& right, TLocaleID locale,
                            TExpToken& result) {
  // The high bit of the code is masked off, so both forms of a code reach the same operator.
  switch (code & 0x7F) {
    case ecEqual:
    case ecNotEqual:
    case ecGreater:
    case ecLess:
    case ecGreaterEqual:
    case ecLessEqual: Compare(code & 0x7F, left, right, locale, result); return;
    case ecAdd: Add(left, right, result); return;
    case ecSubtract: Subtract(left, right, result); return;
    case ecMultiply:
    case ecDivide:
      if (left.IsNull || right.IsNull) {
        result.SetNullValue();
        return;
      }
      // Multiply and divide act only on two numbers. Any other pair leaves the result as it was.
      if (IsNumber(left.DataType) && IsNumber(right.DataType)) NumberArithmetic(code & 0x7F, left, right, result);
      return;
    case ecMod: Modulo(left, right, result); return;
    default: return;
  }
}

void CompareStringsWithOptions(std::uint8_t code, std::uint32_t compareLength, bool caseInsensitive, TLocaleID locale,
                               TExpToken& result, const TExpToken& right, const TExpToken& left) {
  // Only = and <> are handled. Any other code leaves the result unchanged. The right operand comes
  // before the left in the parameters.
  if (code != ecEqual && code != ecNotEqual) return;
  const bool equalCode = code == ecEqual;
  if (left.IsNull || right.IsNull) {
    const bool bothNull = left.IsNull && right.IsNull;
    SetBoolean(result, equalCode ? bothNull : !bothNull);
    return;
  }
  // A side that has no type compares as unequal.
  if (left.DataType == 0 || right.DataType == 0) {
    SetBoolean(result, !equalCode);
    return;
  }
  // The options reach CompareTextLocale directly. caseInsensitive drops case, and compareLength
  // limits how far the texts are compared.
  const bool equal = CompareTextLocale(locale, left.Text(), right.Text(), caseInsensitive, compareLength) == 0;
  SetBoolean(result, equalCode ? equal : !equal);
}

}  // namespace pictova::db
