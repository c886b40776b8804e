/*
 * Evaluates an expression tree of TExpToken nodes in place against one record buffer.
 * EvaluateExpression walks the tree depth first and writes each node's value into the node's own
 * token, so a parent reads its children's results straight from them. Columns come from the
 * reader, predicates and functions go to their helpers, and arithmetic and most comparisons go to
 * EvaluateBinaryOperator. Booleans are stored as a 16-bit word of 0 or 1. Malformed nodes raise
 * engine errors carrying the token's line and column, and overflow or invalid arithmetic throws
 * the math exceptions.
 */
#include "db/core/expressions/exp_evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "db/core/bcd.h"
#include "db/core/checked_arithmetic.h"
#include "db/core/engine_error_hook.h"
#include "db/core/expressions/exp_math_errors.h"
#include "db/core/field_convert.h"
#include "db/core/field_types.h"
#include "db/core/pattern_match.h"

namespace pictova::db {

namespace {

// -value in the width of its type, which must hold it.
template <class T>
T NegatedInteger(T value) {
  T negated{};
  // When CheckedNegate reports failure, EIntOverflow is thrown instead of returning a wrapped
  // value. For a 16-bit operand this is the case of -32768, whose negation 32768 does not fit.
  if (!CheckedNegate(value, negated)) throw EIntOverflow();
  return negated;
}

}  // namespace

// NaN is an invalid operation and either infinity is an overflow. Finite values pass through
// unchanged.
double CheckedFloat(double value) {
  if (std::isnan(value)) throw EInvalidOp();
  if (std::isinf(value)) throw EOverflow();
  return value;
}

void RaiseConversionOverflow(std::uint8_t type) {
  // The four integer types raise EIntOverflow, and every other target type raises EOverflow.
  if (type == fldSmallInt || type == fldInteger || type == fldWord || type == fldLargeInt) throw EIntOverflow();
  throw EOverflow();
}

// Reads the stored value as its field type says and returns it as a double. memcpy does the read,
// so the buffer needs no particular alignment. BCD goes through currency, and an unlisted type
// gives 0.
double FloatFromFieldBuffer(std::uint8_t type, const std::uint8_t* buffer) {
  auto read = [&](auto value) {
    std::memcpy(&value, buffer, sizeof value);
    return value;
  };
  switch (type) {
    case fldSmallInt: return read(std::int16_t{});
    case fldInteger: return read(std::int32_t{});
    case fldFloat: return read(double{});
    case fldBcd: {
      TBcd bcd;
      std::memcpy(&bcd, buffer, sizeof bcd);
      return CurrencyToFloat(BcdToCurrency(bcd));
    }
    case fldWord: return read(std::uint16_t{});
    case fldLargeInt: return static_cast<double>(read(std::int64_t{}));
    default: return 0;
  }
}

// Covers the integer types only: a large integer is cast down to 32 bits, and floats, BCD and
// other types give 0.
std::int32_t IntegerFromFieldBuffer(std::uint8_t type, const std::uint8_t* buffer) {
  auto read = [&](auto value) {
    std::memcpy(&value, buffer, sizeof value);
    return value;
  };
  switch (type) {
    case fldSmallInt: return read(std::int16_t{});
    case fldInteger: return read(std::int32_t{});
    case fldWord: return read(std::uint16_t{});
    case fldLargeInt: return static_cast<std::int32_t>(read(std::int64_t{}));
    default: return 0;
  }
}

std::int32_t SignOfInteger(std::int64_t value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// Truth is read in the width each type stores: 32 bits for integers, 64 for large integers, and
// the 16-bit boolean word for every other type.
bool IsTrueValue(const TExpToken& token) {
  switch (token.DataType) {
    case fldInteger: return token.Get<std::int32_t>() != 0;
    case fldLargeInt: return token.Get<std::int64_t>() != 0;
    default: return token.Get<std::uint16_t>() != 0;
  }
}

void CheckValueSizeAt(const TExpToken& token, std::int64_t size) {
  // A size exactly at the limit passes; only a larger one raises an execution error at the token's
  // position.
  if (size <= MaxExpressionValueSize) return;
  TEngineErrorReport context;
  context.Code = experrSqlExecution;
  context.Message = "Expression value larger than " + std::to_string(MaxExpressionValueSize) + " bytes";
  context.Line = token.Line;
  context.Column = token.Column;
  RaiseEngineError(context);
}

namespace {

void SetBoolean(TExpToken& result, bool value) {
  result.Set<std::uint16_t>(value ? 1 : 0);
  // This also clears IsNull, so a predicate or logical result is never NULL even when its operands
  // are.
  result.IsNull = false;
}

void SetCurrencyAsBcd(TExpToken& result, TCurrency value, int scale) {
  TBcd bcd;
  CurrencyToBcd(scale, bcd, value);
  result.Set(bcd);
}

TCurrency CurrencyOf(const TExpToken& token) { return BcdToCurrency(token.Get<TBcd>()); }

// A column's text always ends inside its buffer, whatever the reader left
// after the value.
void SettleColumnValue(TExpToken& token) {
  // A column left without a buffer gets one byte, so Data is never null after a read.
  if (token.Data == nullptr) token.AllocData(1);
  if (token.DataType != fldString && token.DataType != fldBlob) return;
  // The clamp keeps the terminator within 0..DataCapacity; for example, a size of 300 with a
  // capacity of 256 writes the zero at index 256.
  token.DataSize = std::clamp(token.DataSize, 0, token.DataCapacity);
  token.Data[token.DataSize] = 0;
}

[[noreturn]] void RaiseInternal(const TExpToken& token, const std::string& message) {
  TEngineErrorReport context;
  context.Code = experrSqlParse;
  context.Message = message;
  context.Line = token.Line;
  context.Column = token.Column;
  RaiseEngineError(context);
}

// Argument 0 is always the tested value. The rest depend on the code: for LIKE, a pattern and an
// optional escape; for IN, list items; for IN with a sub-query, a column carrying that query; for
// BETWEEN, the low and high bounds.
void EvaluatePredicate(TExpToken& token, const void* record, TLocaleID locale, TExpColumnReader* reader) {
  TExpToken* value = token.GetArgument(0);
  if (value == nullptr) RaiseInternal(token, "Internal error: Predicate " + token.Name + " specified illegally");
  switch (token.Code) {
    case ecLike:
    case ecNotLike: {
      TExpToken* pattern = token.GetArgument(1);
      if (pattern == nullptr) RaiseInternal(token, "Internal error: Predicate " + token.Name + " specified illegally");
      EvaluateExpression(*value, record, locale, reader);
      EvaluateExpression(*pattern, record, locale, reader);
      const TExpToken* escapeToken = token.GetArgument(2);
      // Only the first character of the escape text is used; with no escape argument, '\0' is
      // passed.
      const char escape = escapeToken != nullptr ? escapeToken->Text()[0] : '\0';
      // A NULL value or a NULL pattern counts as no match, so NOT LIKE then yields true rather
      // than NULL.
      const bool match =
          !value->IsNull && !pattern->IsNull && MatchLikePattern(locale, value->Text(), pattern->Text(), escape);
      SetBoolean(token, token.Code == ecLike ? match : !match);
      return;
    }
    case ecInList:
    case ecNotInList: {
      EvaluateExpression(*value, record, locale, reader);
      bool matched = false;
      // Skips null list entries and stops at the first item equal to the value. Each comparison
      // writes into the predicate token, which is read back as the flag before SetBoolean
      // overwrites it. For example, x IN (1, 2, 3) with x = 2 stops after the second item.
      for (std::size_t i = 1; i < token.Arguments.size() && !matched; ++i) {
        TExpToken* item = token.Arguments[i];
        if (item == nullptr) continue;
        EvaluateExpression(*item, record, locale, reader);
        EvaluateBinaryOperator(ecEqual, *value, *item, locale, token);
        matched = token.Get<std::uint16_t>() != 0;
      }
      SetBoolean(token, token.Code == ecInList ? matched : !matched);
      return;
    }
    case ecInSubQuery:
    case ecNotInSubQuery: {
      TExpToken* column = token.GetArgument(1);
      TExpStatement* subQuery = column != nullptr && column->Query != nullptr ? column->Query->AsStatement() : nullptr;
      if (subQuery == nullptr) RaiseInternal(token, "Internal error: Sub-query " + token.Name + " specified illegally");
      EvaluateExpression(*value, record, locale, reader);
      // The value is evaluated before the statement runs with the predicate token. The outcome
      // rests only on whether the result cursor holds any record.
      subQuery->ExecuteSubQuery(token);
      TExpCursor* result = subQuery->GetResultCursor();
      const bool found = result != nullptr && result->GetRecordCount() > 0;
      SetBoolean(token, token.Code == ecInSubQuery ? found : !found);
      return;
    }
    case ecBetween:
    case ecNotBetween: {
      TExpToken* low = token.GetArgument(1);
      TExpToken* high = token.GetArgument(2);
      if (low == nullptr || high == nullptr)
        RaiseInternal(token, "Internal error: Predicate " + token.Name + " specified illegally");
      EvaluateExpression(*value, record, locale, reader);
      EvaluateExpression(*low, record, locale, reader);
      EvaluateExpression(*high, record, locale, reader);
      // The value is tested against low first, and against high only if that holds, with the token
      // again used as scratch. For example, 5 BETWEEN 1 AND 10 passes 5 >= 1 and then 5 <= 10, so
      // it is inside.
      EvaluateBinaryOperator(ecGreaterEqual, *value, *low, locale, token);
      bool inside = token.Get<std::uint16_t>() != 0;
      if (inside) {
        EvaluateBinaryOperator(ecLessEqual, *value, *high, locale, token);
        inside = token.Get<std::uint16_t>() != 0;
      }
      SetBoolean(token, token.Code == ecBetween ? inside : !inside);
      return;
    }
    default: return;
  }
}

}  // namespace

// NOT yields 1 for a zero word and 0 otherwise. Codes other than NOT, negate and plus sign leave
// the result as it is.
void EvaluateUnaryOperator(std::uint8_t code, const TExpToken& operand, TExpToken& result) {
  if (code == ecNot) {
    SetBoolean(result, operand.Get<std::uint16_t>() == 0);
    return;
  }
  if (code != ecNegate && code != ecPlusSign) return;
  if (operand.IsNull) {
    result.SetNullValue();
    return;
  }
  const bool negate = code == ecNegate;
  result.IsNull = false;
  switch (operand.DataType) {
    // Dates and times negate as plain 32-bit numbers, and timestamps as doubles.
    case fldDate:
    case fldInteger:
    case fldTime:
      result.Set<std::int32_t>(negate ? NegatedInteger(operand.Get<std::int32_t>()) : operand.Get<std::int32_t>());
      break;
    case fldSmallInt:
      result.Set<std::int16_t>(negate ? NegatedInteger(operand.Get<std::int16_t>()) : operand.Get<std::int16_t>());
      break;
    case fldWord: {
      // A word holds no negative number: only 0 negates.
      const auto v = operand.Get<std::uint16_t>();
      if (negate && v != 0) throw EIntOverflow();
      result.Set<std::uint16_t>(v);
      break;
    }
    case fldFloat:
    case fldTimestamp: {
      const auto v = operand.Get<double>();
      result.Set<double>(negate ? -v : v);
      break;
    }
    case fldLargeInt:
      result.Set<std::int64_t>(negate ? NegatedInteger(operand.Get<std::int64_t>()) : operand.Get<std::int64_t>());
      break;
    case fldBcd: {
      TCurrency v = CurrencyOf(operand);
      // A currency negation that cannot be represented raises EOverflow. The result is written in
      // the result token's own scale.
      if (negate && !CheckedNegate(v, v)) throw EOverflow();
      SetCurrencyAsBcd(result, v, result.Scale);
      break;
    }
    default: result.AssignValue(operand); break;
  }
}

// Self-assignment does nothing and NULL stays NULL. A target with type 0 takes the source through
// AssignValue, with no conversion.
void AssignConvertedValue(TExpToken& target, const TExpToken& source) {
  if (&target == &source) return;
  if (source.IsNull) {
    target.SetNullValue();
    return;
  }
  if (target.DataType == 0) {
    target.AssignValue(source);
    return;
  }
  // The source size is clamped to 0..capacity so the copies below never read past the source
  // buffer.
  const std::int32_t sourceSize = std::clamp(source.DataSize, 0, source.DataCapacity);
  if (target.DataType == fldBlob || source.DataType == fldBlob ||
      (target.DataType == fldString && source.DataType == fldString)) {
    if (target.DataType == fldString) {
      // Texts are copied whole up to the target's size, always terminated.
      std::int64_t size = target.DataSize > 0 ? target.DataSize : std::int64_t{sourceSize} + 1;
      target.SetDataSize(size);
      // strlen stops at the source's first zero, which may come before DataSize.
      const std::size_t length = std::min<std::size_t>(std::strlen(reinterpret_cast<const char*>(source.Data)),
                                                       static_cast<std::size_t>(size - 1));
      std::memcpy(target.Data, source.Data, length);
      std::memset(target.Data + length, 0, static_cast<std::size_t>(size) - length);
    } else {
      // When a blob is involved and the target is not a string, the bytes are copied exactly and
      // followed by one zero.
      target.SetDataSize(sourceSize);
      std::memcpy(target.Data, source.Data, static_cast<std::size_t>(sourceSize));
      target.Data[sourceSize] = 0;
    }
    target.IsNull = false;
    return;
  }
  // Other values convert through their first 513 bytes at most.
  const std::size_t inSize = static_cast<std::size_t>(std::min(sourceSize, MaxStringDataSize));
  const std::size_t outSize = static_cast<std::size_t>(std::max(target.DataSize, 0));
  // The conversion works in this one buffer, so the buffer holds the larger of input and output,
  // at least 64 bytes, plus one.
  std::vector<std::uint8_t> buffer(std::max<std::size_t>({inSize, outSize, 64}) + 1, 0);
  std::memcpy(buffer.data(), source.Data, inSize);
  // The last copied byte of a text input is set to zero, so the converter finds the text's end
  // within inSize.
  if (source.DataType == fldString && inSize > 0) buffer[inSize - 1] = 0;
  // A number the target's type cannot hold is refused as any arithmetic
  // result outside its type; only what is no value of it becomes NULL.
  switch (ConvertFieldValueChecked(source.DataType, inSize, target.DataType, outSize, target.Scale, buffer.data())) {
    case cvConverted: break;
    case cvOutOfRange: RaiseConversionOverflow(target.DataType);
    case cvNotConverted: target.SetNullValue(); return;
  }
  if (target.Data == nullptr) target.AllocData(1);
  // The copy is capped by the target's capacity as well as by outSize.
  std::memcpy(target.Data, buffer.data(),
              std::min<std::size_t>(outSize, static_cast<std::size_t>(target.DataCapacity)));
  if (target.DataType == fldString && outSize > 0) target.Data[outSize - 1] = 0;
  // A boolean result is passed through NormalizeBoolean before it is stored.
  if (target.DataType == fldBoolean) target.Set<std::uint16_t>(NormalizeBoolean(target.Get<std::uint16_t>()));
  target.IsNull = false;
}

void EvaluateExpression(TExpToken& tree, const void* recordBuffer, TLocaleID locale, TExpColumnReader* reader) {
  TExpToken& token = tree;
  // Clipped is cleared on every node, constants included. Each operator kind also resets IsNull
  // before its evaluation may set it again.
  token.Clipped = false;
  switch (token.Kind) {
    case tkUnary:
      token.IsNull = false;
      if (token.Left == nullptr)
        RaiseInternal(token, "Internal error: Operator " + token.Name + " specified illegally");
      EvaluateExpression(*token.Left, recordBuffer, locale, reader);
      EvaluateUnaryOperator(token.Code, *token.Left, token);
      return;
    case tkBinary: {
      token.IsNull = false;
      if (token.Left == nullptr || token.Right == nullptr) {
        RaiseInternal(token, "Internal error: Operator " + token.Name + " specified illegally");
      }
      if (token.Code == ecAnd || token.Code == ecOr) {
        // The right operand first: it may decide the result alone.
        EvaluateExpression(*token.Right, recordBuffer, locale, reader);
        const std::uint16_t right = token.Right->Get<std::uint16_t>();
        // This holds for AND with a false right or OR with a true right, the two cases where the
        // right decides alone. For example, an OR whose right is 1 gives true without evaluating
        // the left.
        if ((token.Code == ecAnd) == (right == 0)) {
          SetBoolean(token, right != 0);
          return;
        }
        EvaluateExpression(*token.Left, recordBuffer, locale, reader);
        const std::uint16_t left = token.Left->Get<std::uint16_t>();
        SetBoolean(token, token.Code == ecAnd ? (left != 0 && right != 0) : (left != 0 || right != 0));
        return;
      }
      EvaluateExpression(*token.Left, recordBuffer, locale, reader);
      EvaluateExpression(*token.Right, recordBuffer, locale, reader);
      EvaluateBinaryOperator(token.Code & 0x7F, *token.Left, *token.Right, locale, token);
      return;
    }
    case tkCompare: {
      token.IsNull = false;
      if (token.Left == nullptr || token.Right == nullptr) {
        RaiseInternal(token, "Internal error: Operator " + token.Name + " specified illegally");
      }
      EvaluateExpression(*token.Left, recordBuffer, locale, reader);
      EvaluateExpression(*token.Right, recordBuffer, locale, reader);
      const std::uint8_t leftType = token.Left->DataType;
      // Text and blob left operands compare using the node's length and case options. Every other
      // type goes through the binary operator.
      if (leftType == fldString || leftType == fldBlob) {
        CompareStringsWithOptions(token.Code, token.CompareLength, token.CaseInsensitive, locale, token, *token.Right,
                                  *token.Left);
      } else {
        EvaluateBinaryOperator(token.Code & 0x7F, *token.Left, *token.Right, locale, token);
      }
      return;
    }
    case tkPredicate:
      token.IsNull = false;
      EvaluatePredicate(token, recordBuffer, locale, reader);
      return;
    case tkColumn:
      token.IsNull = false;
      if (reader == nullptr) {
        RaiseInternal(token, "Internal error: Column \"" + token.ColumnName + "\" specified illegally");
      }
      reader->GetColumnValue(recordBuffer, token);
      // Settling ensures a text or blob read from the record always ends in a zero inside its
      // buffer.
      SettleColumnValue(token);
      return;
    case tkFunction:
      token.IsNull = false;
      EvaluateFunction(token, recordBuffer, locale, reader);
      return;
    default: return;  // constants: the value stands
  }
}

}  // namespace pictova::db
