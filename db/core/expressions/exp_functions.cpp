// The function step of the evaluator: every built-in function, EXTRACT and
// the call of a custom function.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "db/core/bcd.h"
#include "db/core/calendar.h"
#include "db/core/checked_arithmetic.h"
#include "db/core/engine_error_hook.h"
#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_math_errors.h"
#include "db/core/field_types.h"
#include "db/core/locale_text.h"
#include "db/core/numeric_routines.h"
#include "db/core/os_system.h"
#include "db/core/text_routines.h"

namespace pictova::db {

namespace {

// Parameter names built for a custom function are cut to this many characters, so a generated name
// of 70 characters keeps only its first 60.
constexpr std::size_t kMaxParamNameLength = 60;

// Raises an SQL parse error that carries the function's name and the token's line and column. The
// evaluator uses it when an argument slot that a function needs holds null. It never returns.
[[noreturn]] void RaiseIllegal(const TExpToken& token) {
  TEngineErrorReport context;
  context.Code = experrSqlParse;
  context.Message = "Internal error: Function " + token.Name + " specified illegally";
  context.Line = token.Line;
  context.Column = token.Column;
  RaiseEngineError(context);
}

// Counts, positions and lengths: a NULL argument counts as 0.
std::int64_t CountValue(const TExpToken& token) {
  // IntegerFromFieldBuffer reads the bytes according to DataType. A NULL never reaches that read,
  // so SUBSTRING with a NULL start gets 0 here, which the caller then raises to 1.
  return token.IsNull ? 0 : IntegerFromFieldBuffer(token.DataType, token.Data);
}

// This ignores IsNull. Every caller in this file tests IsNull before it asks for the float.
double FloatValue(const TExpToken& token) { return FloatFromFieldBuffer(token.DataType, token.Data); }

// Text results: an empty one is NULL.
void SetTextResult(TExpToken& token, const char* text, std::size_t length) {
  if (length == 0) {
    token.SetNullValue();
    return;
  }
  // The size checked counts the terminator, so a 5-character text is checked at 6 bytes. The check
  // runs before SetText copies the text.
  CheckValueSizeAt(token, static_cast<std::int64_t>(length) + 1);
  token.SetText(text, length);
}

void SetFloat(TExpToken& token, double value) {
  // Set stores only the bytes. IsNull is cleared afterwards so the token reads as a value even if
  // it held NULL before.
  token.Set<double>(value);
  token.IsNull = false;
}

void SetInteger(TExpToken& token, std::int32_t value) {
  token.Set<std::int32_t>(value);
  token.IsNull = false;
}

void SetBcd(TExpToken& token, TCurrency value, int scale) {
  // The currency integer is converted into a BCD at the scale the caller passes in, and only then
  // stored.
  TBcd bcd;
  CurrencyToBcd(scale, bcd, value);
  token.Set(bcd);
  token.IsNull = false;
}

// One generator is shared by every caller and seeded once from std::random_device. The mutex is
// locked into the caller's lock object, so it stays held until that object goes out of scope.
std::mt19937_64& RandomGenerator(std::unique_lock<std::mutex>& lock) {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  lock = std::unique_lock<std::mutex>(mutex);
  return generator;
}

double RandomFraction() {
  std::unique_lock<std::mutex> lock;
  std::mt19937_64& generator = RandomGenerator(lock);
  // The lock lives until the return, so each draw happens under the mutex. The fraction lies in
  // [0, 1).
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

// Floats are rounded or truncated through long double. BCD values go through the currency form.
// Every other type, such as the integers, is copied as it is.
void RoundOrTruncate(TExpToken& token, const TExpToken& value, int decimals, bool round) {
  switch (value.DataType) {
    case fldFloat: {
      const long double x = value.Get<double>();
      SetFloat(token, static_cast<double>(round ? RoundFloatDecimals(decimals, x) : TruncFloatDecimals(decimals, x)));
      break;
    }
    case fldBcd: {
      const TCurrency c = BcdToCurrency(value.Get<TBcd>());
      // The result keeps the Scale already set on the output token, not the argument's Scale.
      SetBcd(token, round ? RoundCurrencyDecimals(decimals, c) : TruncCurrencyDecimals(decimals, c), token.Scale);
      break;
    }
    default: token.AssignValue(value); break;
  }
}

// |v| in the width of its type, which must hold it.
template <class T>
T AbsoluteInteger(T v) {
  // Negating the smallest value of a type, for example -32768 as int16, does not fit.
  // CheckedNegate then fails and EIntOverflow is raised instead of wrapping.
  if (v < 0 && !CheckedNegate(v, v)) throw EIntOverflow();
  return v;
}

void Absolute(TExpToken& token, const TExpToken& value) {
  // IsNull is cleared up front because the caller has already turned a NULL argument into NULL. A
  // BCD value that cannot be negated raises EOverflow, which is the float/BCD overflow error.
  // Types not listed are copied unchanged.
  token.IsNull = false;
  switch (value.DataType) {
    case fldSmallInt: token.Set<std::int16_t>(AbsoluteInteger(value.Get<std::int16_t>())); break;
    case fldInteger: token.Set<std::int32_t>(AbsoluteInteger(value.Get<std::int32_t>())); break;
    case fldFloat: token.Set<double>(std::fabs(value.Get<double>())); break;
    case fldLargeInt: token.Set<std::int64_t>(AbsoluteInteger(value.Get<std::int64_t>())); break;
    case fldBcd: {
      TCurrency c = BcdToCurrency(value.Get<TBcd>());
      if (c < 0 && !CheckedNegate(c, c)) throw EOverflow();
      SetBcd(token, c, value.Scale);
      break;
    }
    default: token.AssignValue(value); break;
  }
}

// Returns -1, 0 or 1. A float NaN fails both comparisons and gives 0. Integer types not listed
// here are read through IntegerFromFieldBuffer.
std::int32_t SignOfValue(const TExpToken& value) {
  switch (value.DataType) {
    case fldFloat: {
      const double v = value.Get<double>();
      return v < 0 ? -1 : v > 0 ? 1 : 0;
    }
    case fldBcd: return SignOfInteger(BcdToCurrency(value.Get<TBcd>()));
    case fldLargeInt: return SignOfInteger(value.Get<std::int64_t>());
    default: return SignOfInteger(IntegerFromFieldBuffer(value.DataType, value.Data));
  }
}

// Functions whose failure gives NULL.
template <class Compute>
void FloatOrNull(TExpToken& token, const TExpToken& value, Compute compute) {
  if (value.IsNull) {
    token.SetNullValue();
    return;
  }
  // A NaN or an infinite result becomes NULL. For example, ACOS(2) yields NaN and EXP(1000)
  // overflows to infinity, and both give NULL.
  const double result = compute(FloatValue(value));
  if (std::isnan(result) || std::isinf(result)) {
    token.SetNullValue();
    return;
  }
  SetFloat(token, result);
}

// Functions whose failure is the platform's floating-point error.
template <class Compute>
void FloatOrRaise(TExpToken& token, const TExpToken& value, Compute compute) {
  if (value.IsNull) {
    token.SetNullValue();
    return;
  }
  // CheckedFloat turns a NaN into EInvalidOp and an infinity into EOverflow. SQRT(-1), for
  // example, raises EInvalidOp instead of returning NULL.
  SetFloat(token, CheckedFloat(compute(FloatValue(value))));
}

void MillisecondPart(TExpToken& token, const TExpToken& value) {
  if (value.IsNull) {
    token.SetNullValue();
    return;
  }
  std::int64_t msecs = 0;
  // The float is truncated to a 64-bit millisecond count. A value outside that range raises
  // EInvalidOp.
  if (!TruncToLargeInt(FloatValue(value), msecs)) throw EInvalidOp();
  std::int64_t part = 0;
  // The part is picked by the token's own code. The default branch serves ecMSecsFromMSecs, and
  // the part is narrowed to int32 when stored.
  switch (token.Code) {
    case ecYearsFromMSecs: part = YearsFromMSecs(msecs); break;
    case ecDaysFromMSecs: part = DaysFromMSecs(msecs); break;
    case ecHoursFromMSecs: part = HoursFromMSecs(msecs); break;
    case ecMinsFromMSecs: part = MinutesFromMSecs(msecs); break;
    case ecSecsFromMSecs: part = SecondsFromMSecs(msecs); break;
    default: part = MSecsFromMSecs(msecs); break;
  }
  SetInteger(token, static_cast<std::int32_t>(part));
}

void TextSearchCall(TExpToken& token, const TExpToken& search, const TExpToken& column) {
  // Only an argument that is a column bound to a source yields a cursor. Any other argument gives
  // false or 0 without running a search.
  TExpCursor* cursor = column.Kind == tkColumn && column.Source != nullptr ? column.Source->SourceCursor() : nullptr;
  const std::string_view text = column.Text();
  const std::string_view words = search.Text();
  // TEXTSEARCH stores a 16-bit flag (1 or 0). TEXTOCCURS stores an int32 count.
  if (token.Code == ecTextSearch) {
    const bool found = cursor != nullptr && cursor->TextSearch(column.FieldNumber, column.ColumnName, text, words);
    token.Set<std::uint16_t>(found ? 1 : 0);
  } else {
    token.Set<std::int32_t>(cursor != nullptr ? cursor->TextOccurs(column.FieldNumber, column.ColumnName, text, words)
                                              : 0);
  }
  token.IsNull = false;
}

}  // namespace

void EvaluateExtract(const TExpToken& source, TExpToken& token) {
  if (source.IsNull) {
    token.SetNullValue();
    return;
  }
  // Dates carry a day number. Times carry a millisecond count with the day fixed at 1. Timestamps
  // carry only milliseconds, which the split below turns into a day and a time of day.
  std::int64_t day = 0;
  std::int64_t msecs = 0;
  bool timeOnly = false;
  switch (source.DataType) {
    case fldDate: day = source.Get<std::int32_t>(); break;
    case fldTime:
      day = 1;
      msecs = source.Get<std::int32_t>();
      timeOnly = true;
      break;
    case fldTimestamp: {
      const double stamp = source.Get<double>();
      // A non-finite timestamp, or one beyond 1e18 in magnitude, gives NULL before llround could
      // get a value it cannot represent.
      if (!std::isfinite(stamp) || std::fabs(stamp) > 1e18) {
        token.SetNullValue();
        return;
      }
      msecs = std::llround(stamp);
      break;
    }
    default: token.SetNullValue(); return;
  }
  // Milliseconds beyond a day move into the day number.
  day += msecs >= 0 ? msecs / MSecsPerDay : -((-msecs + MSecsPerDay - 1) / MSecsPerDay);
  // This is floor division. For msecs = -1 the day drops by one and msecs becomes MSecsPerDay - 1,
  // so the hour, minute and second parts never go negative.
  msecs -= (msecs >= 0 ? msecs / MSecsPerDay : -((-msecs + MSecsPerDay - 1) / MSecsPerDay)) * MSecsPerDay;
  int year = 0, month = 0, dayOfMonth = 0;
  // The day is range-checked before it is narrowed to int32. When it falls outside the range, or
  // DateOfDayNumber fails, year, month and day stay 0.
  const bool validDay = day >= MinDayNumber && day <= MaxDayNumber &&
                        DateOfDayNumber(static_cast<std::int32_t>(day), year, month, dayOfMonth);
  // An invalid day is swapped for DateDelta only so that a date can still be built. The date parts
  // taken from it are then discarded by the needsDate test below.
  const TDateTime date = StoredDateToDateTime(static_cast<std::int32_t>(validDay ? day : DateDelta));
  std::int32_t part = 0;
  switch (token.Code) {
    case ecExtractYear: part = year; break;
    case ecExtractMonth: part = month; break;
    case ecExtractDay: part = dayOfMonth; break;
    // A time has no real date, so its week, weekday and day-of-year parts are 0.
    case ecExtractWeek: part = timeOnly ? 0 : WeekOfYear(date); break;
    case ecExtractDayOfWeek: part = timeOnly ? 0 : IsoDayOfWeek(date); break;
    case ecExtractDayOfYear: part = timeOnly ? 0 : DayOfYear(date); break;
    // Worked example: msecs 45,296,789 gives hour 12, minute 754 % 60 = 34, second 45296 % 60 =
    // 56, and millisecond 789.
    case ecExtractHour: part = static_cast<std::int32_t>(msecs / 3600000); break;
    case ecExtractMinute: part = static_cast<std::int32_t>(msecs / 60000 % 60); break;
    case ecExtractSecond: part = static_cast<std::int32_t>(msecs / 1000 % 60); break;
    default: part = static_cast<std::int32_t>(msecs % 1000); break;
  }
  // Codes at or below ecExtractDayOfYear count as date parts. An invalid day makes them NULL,
  // while the time parts are still returned.
  const bool needsDate = token.Code <= ecExtractDayOfYear;
  if (needsDate && !validDay) {
    token.SetNullValue();
    return;
  }
  SetInteger(token, part);
}

void EvaluateCustomFunction(TExpToken& token, const void* recordBuffer, TLocaleID locale, TExpColumnReader* reader) {
  TExpEngineHooks& hooks = GetExpEngineHooks();
  TExpCustomFunction function;
  if (!hooks.FindCustomFunction(token.Name, function)) {
    token.SetNullValue();
    return;
  }
  std::vector<TExpCustomFunctionParam> params;
  std::vector<std::string> strippedTexts;  // keeps referenced texts alive during the call
  strippedTexts.reserve(token.Arguments.size());
  std::vector<std::uint8_t> values;
  for (std::size_t i = 0; i < token.Arguments.size(); ++i) {
    TExpToken* argument = token.Arguments[i];
    if (argument == nullptr) RaiseIllegal(token);
    EvaluateExpression(*argument, recordBuffer, locale, reader);
    // Numbering is 1-based. The second argument, a column Price, becomes Items_Price_2 when the
    // source's table name is Items. The source's table name, when there is a source, replaces the
    // argument's own TableName.
    const std::string number = std::to_string(i + 1);
    TExpCustomFunctionParam param;
    if (argument->Kind == tkColumn) {
      std::string table = argument->TableName;
      if (token.Source != nullptr) table = token.Source->SourceTableName();
      param.Name = table + "_" + argument->ColumnName + "_" + number;
    } else {
      param.Name = "Param_" + number;
    }
    if (param.Name.size() > kMaxParamNameLength) param.Name.resize(kMaxParamNameLength);
    param.DataType = argument->EffectiveDataType();
    param.SubType = argument->EffectiveSubType();
    param.DataSize = argument->EffectiveDataSize();
    param.Scale = argument->Scale;
    param.Offset = static_cast<std::int32_t>(values.size());
    std::uint8_t indicator = argument->IsNull ? 0 : 1;
    // The slot starts zero-filled. A negative DataSize makes the slot empty, and no bytes follow
    // the indicator.
    std::vector<std::uint8_t> slot(static_cast<std::size_t>(std::max(param.DataSize, 0)), 0);
    if (argument->DataType == fldString && !argument->IsNull) {
      std::string text = argument->Text();
      // Text that is not fixed-length loses its trailing blanks. Text that is left empty marks the
      // parameter NULL, with indicator 0.
      if (argument->SubType != fldstFixed) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
      }
      if (text.empty()) indicator = 0;
      // The vector was reserved to the argument count, so this push_back never reallocates. The
      // c_str pointers stored in earlier blob references therefore stay valid through the call.
      strippedTexts.push_back(std::move(text));
      const std::string& kept = strippedTexts.back();
      if (argument->IsBlobLike()) {
        // A blob-like argument passes a size and a pointer to the kept text instead of copying the
        // bytes into the slot.
        TExpBlobReference reference{static_cast<std::uint32_t>(kept.size()), kept.c_str()};
        std::memcpy(slot.data(), &reference, sizeof reference);
      } else {
        // Copies the text and its terminator, but never more than the slot's size.
        std::memcpy(slot.data(), kept.c_str(), std::min(slot.size(), kept.size() + 1));
      }
    } else if (!slot.empty()) {
      argument->GetValueData(slot.data());
    }
    values.push_back(indicator);
    values.insert(values.end(), slot.begin(), slot.end());
    params.push_back(std::move(param));
  }
  std::vector<std::uint8_t> result;
  bool hasValue = false;
  try {
    hasValue = hooks.CallCustomFunction(function, token.DataType, values, params, result);
  } catch (...) {
    hasValue = false;  // the handler's failure makes the result NULL
  }
  // A failed handler and a result larger than MaxExpressionValueSize both leave the token NULL.
  if (!hasValue || static_cast<std::int64_t>(result.size()) > MaxExpressionValueSize) {
    token.SetNullValue();
    return;
  }
  token.SetDataSize(static_cast<std::int64_t>(result.size()));
  if (!result.empty()) std::memcpy(token.Data, result.data(), result.size());
  // A zero byte is written after the copied bytes, so a text result reads as terminated.
  token.Data[result.size()] = 0;
  token.IsNull = false;
}

void EvaluateFunction(TExpToken& token, const void* recordBuffer, TLocaleID locale, TExpColumnReader* reader) {
  // argument(i) raises the parse error for a missing slot. evaluate(i) also evaluates that
  // argument against the current record before returning it.
  auto argument = [&](std::size_t i) -> TExpToken& {
    TExpToken* a = token.GetArgument(i);
    if (a == nullptr) RaiseIllegal(token);
    return *a;
  };
  auto evaluate = [&](std::size_t i) -> TExpToken& {
    TExpToken& a = argument(i);
    EvaluateExpression(a, recordBuffer, locale, reader);
    return a;
  };
  const std::uint8_t code = token.Code;
  switch (code) {
    case ecSum:
    case ecRunSum:
    case ecCount:
    case ecMin:
    case ecMax:
    case ecAvg:
    // Each of these codes copies the evaluated argument's value into the token.
    case ecStdDev: token.AssignValue(evaluate(0)); return;
    case ecUpper:
    case ecLower: {
      const TExpToken& value = evaluate(0);
      if (value.IsNull) {
        token.SetNullValue();
        return;
      }
      // The text is first copied into the token's own buffer and mapped in place there. It is then
      // stored again with the length it has after mapping.
      const char* text = value.Text();
      SetTextResult(token, text, std::strlen(text));
      if (token.IsNull) return;
      auto* mapped = reinterpret_cast<char*>(token.Data);
      if (code == ecUpper) {
        UpperCaseLocale(locale, mapped);
      } else {
        LowerCaseLocale(locale, mapped);
      }
      SetTextResult(token, mapped, std::strlen(mapped));
      return;
    }
    case ecSubstring: {
      // Positions are 1-based. A start below 1 counts as 1, and a missing count means the rest of
      // the text. SUBSTRING('abcdef', 3, 2) gives 'cd', and a start of 7 gives the empty text,
      // which is NULL.
      const char* text = evaluate(0).Text();
      const std::int64_t length = static_cast<std::int64_t>(std::strlen(text));
      const std::int64_t start = std::max<std::int64_t>(CountValue(evaluate(1)), 1);
      std::int64_t count = token.GetArgument(2) != nullptr ? CountValue(evaluate(2)) : length - start + 1;
      count = std::max<std::int64_t>(count, 0);
      if (start > length) {
        SetTextResult(token, "", 0);
        return;
      }
      count = std::min(count, length - start + 1);
      SetTextResult(token, text + start - 1, static_cast<std::size_t>(count));
      return;
    }
    case ecReplace: {
      // Argument 0 is the search text, argument 1 the replacement and argument 2 the text
      // searched. An empty search, or one equal to its replacement, returns the text unchanged.
      const char* text = evaluate(2).Text();
      const char* replacement = evaluate(1).Text();
      const char* search = evaluate(0).Text();
      if (search[0] == '\0' || std::strcmp(search, replacement) == 0) {
        SetTextResult(token, text, std::strlen(text));
        return;
      }
      const std::size_t length = ReplacedLength(search, replacement, text);
      // The length is computed and checked before the buffer is allocated.
      CheckValueSizeAt(token, static_cast<std::int64_t>(length) + 1);
      std::string result(length + 1, '\0');
      ReplaceAllText(search, replacement, text, result.data(), result.size());
      SetTextResult(token, result.c_str(), std::strlen(result.c_str()));
      return;
    }
    case ecPosition:
    case ecOccurs: {
      const char* search = evaluate(0).Text();
      const char* text = evaluate(1).Text();
      std::int32_t value = 0;
      // An empty search or an empty text gives 0 without calling the search routine.
      if (search[0] != '\0' && text[0] != '\0')
        value = code == ecPosition ? TextPos(search, text) : CountOccurrences(search, text);
      SetInteger(token, value);
      return;
    }
    case ecLTrim:
    case ecRTrim:
    case ecAllTrim: {
      // Argument 0 is not evaluated: its first character is the one trimmed. The text is trimmed
      // in a copy. A text made only of that character ends empty and so gives NULL.
      const char trim = argument(0).Text()[0];
      const char* text = evaluate(1).Text();
      std::string copy(text);
      if (code == ecLTrim) {
        TrimLeadingChars(copy.data(), trim);
      } else if (code == ecRTrim) {
        StripTrailingChars(copy.data(), trim);
      } else {
        TrimCharsBoth(copy.data(), trim);
      }
      SetTextResult(token, copy.c_str(), std::strlen(copy.c_str()));
      return;
    }
    // strlen counts the bytes up to the first zero.
    case ecLength: SetInteger(token, static_cast<std::int32_t>(std::strlen(evaluate(0).Text()))); return;
    case ecLeft:
    case ecRight: {
      const char* text = evaluate(0).Text();
      const std::size_t length = std::strlen(text);
      const std::size_t count = static_cast<std::size_t>(
          std::clamp<std::int64_t>(CountValue(evaluate(1)), 0, static_cast<std::int64_t>(length)));
      SetTextResult(token, code == ecLeft ? text : text + (length - count), count);
      return;
    }
    case ecRepeat: {
      const char* text = evaluate(0).Text();
      // A negative count counts as 0, and an empty text or a zero count then yields NULL.
      const std::int64_t count = std::max<std::int64_t>(CountValue(evaluate(1)), 0);
      const std::int64_t length = static_cast<std::int64_t>(std::strlen(text));
      // Checked before multiplying, so the size never wraps.
      if (length > 0 && count > MaxExpressionValueSize / length) CheckValueSizeAt(token, MaxExpressionValueSize + 1);
      const std::int64_t total = length * count;
      // For example, 'ab' repeated 3 times is checked at 7 bytes: 6 for the text and 1 for the
      // terminator.
      CheckValueSizeAt(token, total + 1);
      std::string result;
      result.reserve(static_cast<std::size_t>(total));
      for (std::int64_t i = 0; i < count && length > 0; ++i) result.append(text, static_cast<std::size_t>(length));
      SetTextResult(token, result.c_str(), result.size());
      return;
    }
    case ecConcat: {
      const TExpToken& a = evaluate(0);
      const TExpToken& b = evaluate(1);
      // CONCAT reuses the addition operator, which concatenates whenever either side is text.
      EvaluateBinaryOperator(ecAdd, a, b, locale, token);
      return;
    }
    // Converts the argument to the type already set on the token.
    case ecCast: AssignConvertedValue(token, evaluate(0)); return;
    case ecExtractYear:
    case ecExtractMonth:
    case ecExtractWeek:
    case ecExtractDay:
    case ecExtractDayOfWeek:
    case ecExtractDayOfYear:
    case ecExtractHour:
    case ecExtractMinute:
    case ecExtractSecond:
    case ecExtractMSecond: EvaluateExtract(evaluate(0), token); return;
    case ecYearsFromMSecs:
    case ecDaysFromMSecs:
    case ecHoursFromMSecs:
    case ecMinsFromMSecs:
    case ecSecsFromMSecs:
    case ecMSecsFromMSecs: MillisecondPart(token, evaluate(0)); return;
    // Only the chosen branch is evaluated.
    case ecIf: AssignConvertedValue(token, IsTrueValue(evaluate(0)) ? evaluate(1) : evaluate(2)); return;
    case ecCoalesce:
      // Arguments are evaluated left to right, and evaluation stops at the first non-NULL one. The
      // arguments after it are not evaluated.
      for (std::size_t i = 0; i < token.Arguments.size(); ++i) {
        const TExpToken& value = evaluate(i);
        if (!value.IsNull) {
          AssignConvertedValue(token, value);
          return;
        }
      }
      token.SetNullValue();
      return;
    // Argument 0 is only tested for NULL. A NULL picks argument 1 and any other value picks
    // argument 2, and only the chosen one is evaluated.
    case ecIfNull: AssignConvertedValue(token, evaluate(0).IsNull ? evaluate(1) : evaluate(2)); return;
    case ecAbs: {
      const TExpToken& value = evaluate(0);
      if (value.IsNull) {
        token.SetNullValue();
        return;
      }
      Absolute(token, value);
      return;
    }
    case ecRound:
    case ecTruncate: {
      const TExpToken& value = evaluate(0);
      // The decimals keep only their low 8 bits, so 2 stays 2, -1 becomes 255 and 258 becomes 2.
      // The decimals are evaluated even when the value turns out NULL.
      const int decimals = token.GetArgument(1) != nullptr ? static_cast<int>(CountValue(evaluate(1)) & 0xFF) : 0;
      if (value.IsNull) {
        token.SetNullValue();
        return;
      }
      RoundOrTruncate(token, value, decimals, code == ecRound);
      return;
    }
    case ecMod: {
      const TExpToken& a = evaluate(0);
      const TExpToken& b = evaluate(1);
      EvaluateBinaryOperator(ecMod, a, b, locale, token);
      return;
    }
    // An input outside [-1, 1] yields NaN and therefore NULL.
    case ecAcos: FloatOrNull(token, evaluate(0), [](double x) { return std::acos(x); }); return;
    case ecAsin: FloatOrNull(token, evaluate(0), [](double x) { return std::asin(x); }); return;
    case ecAtan: FloatOrRaise(token, evaluate(0), [](double x) { return std::atan(x); }); return;
    case ecAtan2: {
      const TExpToken& y = evaluate(0);
      const TExpToken& x = evaluate(1);
      if (y.IsNull || x.IsNull) {
        token.SetNullValue();
        return;
      }
      SetFloat(token, CheckedFloat(std::atan2(FloatValue(y), FloatValue(x))));
      return;
    }
    case ecCeiling:
    case ecFloor: {
      const TExpToken& value = evaluate(0);
      if (value.IsNull) {
        token.SetNullValue();
        return;
      }
      std::int64_t whole = 0;
      const bool ok =
          code == ecCeiling ? CeilingToLargeInt(FloatValue(value), whole) : FloorToLargeInt(FloatValue(value), whole);
      if (!ok) throw EInvalidOp();
      token.Set<std::int64_t>(whole);
      token.IsNull = false;
      return;
    }
    case ecCos: FloatOrRaise(token, evaluate(0), [](double x) { return std::cos(x); }); return;
    case ecCot:
      // A zero tangent, as at COT(0), is turned into NaN and so gives NULL instead of an infinity.
      FloatOrNull(token, evaluate(0), [](double x) {
        const double t = std::tan(x);
        return t == 0 ? std::numeric_limits<double>::quiet_NaN() : 1 / t;
      });
      return;
    case ecDegrees: FloatOrRaise(token, evaluate(0), [](double x) { return x * 180 / std::numbers::pi; }); return;
    case ecExp: FloatOrNull(token, evaluate(0), [](double x) { return std::exp(x); }); return;
    case ecLog:
      // A zero or negative input gives NULL.
      FloatOrNull(token, evaluate(0),
                  [](double x) { return x > 0 ? std::log(x) : std::numeric_limits<double>::quiet_NaN(); });
      return;
    case ecLog10:
      FloatOrNull(token, evaluate(0),
                  [](double x) { return x > 0 ? std::log10(x) : std::numeric_limits<double>::quiet_NaN(); });
      return;
    case ecPi: SetFloat(token, 3.141592653589793); return;
    case ecPower: {
      const TExpToken& base = evaluate(0);
      const TExpToken& exponent = evaluate(1);
      if (base.IsNull || exponent.IsNull) {
        token.SetNullValue();
        return;
      }
      // POWER(10, 400) overflows and raises EOverflow. POWER(-8, 0.5) gives NaN and raises
      // EInvalidOp.
      SetFloat(token, CheckedFloat(std::pow(FloatValue(base), FloatValue(exponent))));
      return;
    }
    case ecRadians: FloatOrRaise(token, evaluate(0), [](double x) { return x * std::numbers::pi / 180; }); return;
    case ecRand: {
      // The fraction is drawn before the argument is looked at. A positive range n gives
      // floor(fraction * n), a whole number from 0 to n - 1; for example, 0.73 with range 10 gives
      // 7. A range of 0 or less gives 0.
      const double fraction = RandomFraction();
      if (token.GetArgument(0) == nullptr || evaluate(0).IsNull) {
        SetFloat(token, fraction);
        return;
      }
      // The argument was already evaluated in the test above, so it is read here without being
      // evaluated again.
      const std::int64_t range = CountValue(argument(0));
      SetFloat(token, range > 0 ? std::floor(fraction * static_cast<double>(range)) : 0.0);
      return;
    }
    case ecSign: {
      const TExpToken& value = evaluate(0);
      if (value.IsNull) {
        token.SetNullValue();
        return;
      }
      SetInteger(token, SignOfValue(value));
      return;
    }
    case ecSin: FloatOrRaise(token, evaluate(0), [](double x) { return std::sin(x); }); return;
    case ecSqrt: FloatOrRaise(token, evaluate(0), [](double x) { return std::sqrt(x); }); return;
    case ecTan: FloatOrRaise(token, evaluate(0), [](double x) { return std::tan(x); }); return;
    case ecTextSearch:
    case ecTextOccurs: {
      const TExpToken& search = evaluate(0);
      // Both arguments are evaluated before the search, so the column's current text is what gets
      // searched.
      const TExpToken& column = evaluate(1);
      TextSearchCall(token, search, column);
      return;
    }
    case ecLastAutoInc:
    case ecIdentCurrent: {
      // Only a source that is a table supplies a cursor. Without one the result is 0.
      TExpCursor* cursor =
          token.Source != nullptr && token.Source->IsSourceTable() ? token.Source->SourceCursor() : nullptr;
      SetInteger(token, cursor != nullptr ? cursor->GetLastAutoIncValue() : 0);
      return;
    }
    case ecCustomFunction: EvaluateCustomFunction(token, recordBuffer, locale, reader); return;
    case ecCurrentDate:
    case ecCurrentTime: {
      std::int32_t day = 0, msecs = 0;
      // The current date-time is split into a day number and milliseconds within the day. DATE
      // returns the first and TIME the second.
      SplitDateTime(CurrentDateTime(), day, msecs);
      SetInteger(token, code == ecCurrentDate ? day : msecs);
      return;
    }
    case ecCurrentTimestamp: SetFloat(token, DateTimeToTimestamp(CurrentDateTime())); return;
    case ecCurrentGuid: {
      const std::string guid = CreateGuidString();
      // The GUID text is stored like any other text result.
      SetTextResult(token, guid.c_str(), guid.size());
      return;
    }
    case ecNullIf: {
      const TExpToken& a = evaluate(0);
      const TExpToken& b = evaluate(1);
      // The equality result goes into argument slot 2 when one exists, and otherwise into a local
      // token. Two NULLs compare equal and give NULL. A NULL first value that is not equal is
      // returned converted, which is still NULL.
      TExpToken* work = token.GetArgument(2);
      TExpToken local;
      TExpToken& equal = work != nullptr ? *work : local;
      EvaluateBinaryOperator(ecEqual, a, b, locale, equal);
      if (equal.Get<std::uint16_t>() != 0) {
        token.SetNullValue();
      } else {
        AssignConvertedValue(token, a);
      }
      return;
    }
    case ecCase: {
      // Argument 0 is the WHEN list and argument 1 the THEN list. The WHENs are tested in order,
      // and the first true one picks the THEN at the same index. With 2 WHENs, THEN index 2 is the
      // ELSE. A null WHEN entry is skipped.
      TExpToken& whens = argument(0);
      TExpToken& thens = argument(1);
      for (std::size_t i = 0; i < whens.Arguments.size(); ++i) {
        TExpToken* when = whens.Arguments[i];
        if (when == nullptr) continue;
        EvaluateExpression(*when, recordBuffer, locale, reader);
        if (IsTrueValue(*when)) {
          TExpToken* value = thens.GetArgument(i);
          if (value == nullptr) RaiseIllegal(token);
          EvaluateExpression(*value, recordBuffer, locale, reader);
          AssignConvertedValue(token, *value);
          return;
        }
      }
      // With no true WHEN and no ELSE entry the result is NULL.
      if (TExpToken* otherwise = thens.GetArgument(whens.Arguments.size())) {
        EvaluateExpression(*otherwise, recordBuffer, locale, reader);
        AssignConvertedValue(token, *otherwise);
        return;
      }
      token.SetNullValue();
      return;
    }
    case ecWhenList:
    case ecThenList:
      // Evaluating a list evaluates every non-null entry and leaves the list token's own value as
      // it was.
      for (TExpToken* entry : token.Arguments) {
        if (entry != nullptr) EvaluateExpression(*entry, recordBuffer, locale, reader);
      }
      return;
    // Any other code leaves the token unchanged.
    default: return;
  }
}

}  // namespace pictova::db
