/*
 * Builds a folded copy of an expression tree in which subtrees that read no column are evaluated
 * once and replaced by constants. EvaluateToConstant evaluates such a subtree in place (the
 * original nodes keep the computed values) and keeps the constant in the neighbouring operand's
 * type only when the conversion is exact. TFolder also rewrites = or <> against a text constant
 * with trailing '*' wildcards, and LIKE with a plain prefix pattern, into compare nodes that test
 * a leading CompareLength characters. ConvertConstantValue does the numeric and date conversions,
 * and HasOnlyTrailingWildcard decides which patterns qualify. The caller owns the returned tree;
 * the input tree keeps its shape.
 */
#include "db/core/expressions/exp_folding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "db/core/bcd.h"
#include "db/core/calendar.h"
#include "db/core/checked_arithmetic.h"
#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_math_errors.h"
#include "db/core/expressions/exp_text.h"
#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"

namespace pictova::db {

namespace {

// Through memcpy, so unaligned value buffers are read and written in the host's byte order.
template <class T>
void Put(std::uint8_t* result, T value) {
  std::memcpy(result, &value, sizeof value);
}

template <class T>
T Get(const std::uint8_t* value) {
  T v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

// A number as a long double (floats and BCD truncated toward zero when
// `truncate`), and whether the source type is a number at all.
bool SourceNumber(std::uint8_t type, const std::uint8_t* value, bool truncate, long double& number) {
  switch (type) {
    case fldBoolean: number = Get<std::uint16_t>(value) != 0 ? 1 : 0; return true;
    case fldSmallInt: number = Get<std::int16_t>(value); return true;
    case fldInteger: number = Get<std::int32_t>(value); return true;
    case fldWord: number = Get<std::uint16_t>(value); return true;
    case fldLargeInt: number = static_cast<long double>(Get<std::int64_t>(value)); return true;
    case fldFloat: {
      const double v = Get<double>(value);
      if (std::isnan(v)) return false;
      number = truncate ? std::trunc(static_cast<long double>(v)) : v;
      return true;
    }
    case fldBcd: {
      const long double v = static_cast<long double>(BcdToCurrency(Get<TBcd>(value))) / CurrencyScale;
      number = truncate ? std::trunc(v) : v;
      return true;
    }
    default: return false;
  }
}

// Saturates to the range and sets overflow; it never clears the flag, which the caller resets.
long double Clamp(long double value, long double low, long double high, bool& overflow) {
  if (value < low) {
    overflow = true;
    return low;
  }
  if (value > high) {
    overflow = true;
    return high;
  }
  return value;
}

bool IsIntegerType(std::uint8_t t) { return t == fldSmallInt || t == fldInteger || t == fldWord || t == fldLargeInt; }

// Copies one node without its links; the argument list keeps its length with null entries so each
// folded argument goes back into its own slot.
TTokenTree CopyNode(const TExpToken& source) {
  TTokenTree copy = NewTokenTree();
  copy->Assign(source);
  copy->Left = nullptr;
  copy->Right = nullptr;
  copy->Parent = nullptr;
  copy->Arguments.assign(source.Arguments.size(), nullptr);
  return copy;
}

TTokenTree NullConstant() {
  TTokenTree constant = NewTokenTree();
  constant->Name = "NULL";
  constant->Kind = tkConstant;
  constant->IsNull = true;
  return constant;
}

// True when `other` is an UPPER or LOWER call with the same function code as `value`.
bool SameCaseFunction(const TExpToken* value, const TExpToken* other) {
  return IsUpperOrLowerCall(other) && other->Code == value->Code;
}

// Holds the options of one folding pass; each Fold call returns a new subtree that the caller
// owns.
class TFolder {
 public:
  TFolder(TExpColumnReader* reader, bool noPartialCompare, bool caseInsensitive, TLocaleID locale)
      : reader_(reader), noPartial_(noPartialCompare), caseInsensitive_(caseInsensitive), locale_(locale) {}

  TTokenTree Fold(TExpToken& node) {
    // A tree that lacks an operand is copied as it stands.
    if ((node.Kind == tkUnary && node.Left == nullptr) ||
        ((node.Kind == tkBinary || node.Kind == tkCompare) && (node.Left == nullptr || node.Right == nullptr))) {
      return CopyTokenTree(&node);
    }
    switch (node.Kind) {
      case tkUnary:
        // A unary operator with no column beneath it becomes one constant of its own type.
        if (!ReferencesColumn(node.Left)) return Constant(node, node);
        return WithOperands(node, [&](TExpToken& copy) { copy.Left = Fold(*node.Left).release(); });
      case tkBinary:
        if (IsComparisonCode(node.Code)) return FoldComparison(node);
        return WithOperands(node, [&](TExpToken& copy) {
          // Each operand is its own target, so a constant operand keeps the type it evaluates to.
          copy.Left = Operand(*node.Left, *node.Left).release();
          copy.Right = Operand(*node.Right, *node.Right).release();
        });
      case tkCompare:
        return WithOperands(node, [&](TExpToken& copy) {
          copy.Left = Fold(*node.Left).release();
          copy.Right = Fold(*node.Right).release();
        });
      case tkPredicate: return FoldPredicate(node);
      case tkColumn:
      // Leaves are copied; nothing is evaluated for them.
      case tkConstant: return CopyNode(node);
      case tkFunction:
        return WithOperands(node, [&](TExpToken& copy) {
          for (std::size_t i = 0; i < node.Arguments.size(); ++i) {
            TExpToken* argument = node.Arguments[i];
            if (argument == nullptr) continue;
            // The WHEN and THEN lists of a CASE keep their shape: only their
            // entries are folded.
            const bool list =
                argument->Kind == tkFunction && (argument->Code == ecWhenList || argument->Code == ecThenList);
            copy.Arguments[i] = (list ? Fold(*argument) : Operand(*argument, *argument)).release();
          }
        });
      // Kinds not handled here give no tree.
      default: return nullptr;
    }
  }

 private:
  template <class Fill>
  TTokenTree WithOperands(const TExpToken& node, Fill fill) {
    TTokenTree copy = CopyNode(node);
    fill(*copy);
    // Children are attached before LinkChildren so the links are made to the folded copies.
    LinkChildren(*copy);
    return copy;
  }

  // A subtree that reads a column is folded further; anything else is evaluated and converted
  // toward `target`'s type where exact.
  TTokenTree Operand(const TExpToken& target, TExpToken& operand) {
    if (ReferencesColumn(&operand)) return Fold(operand);
    return Constant(target, operand);
  }

  // A subtree whose value raises an arithmetic error stays as written: the
  // error belongs to an evaluation that reaches it (a branch not taken
  // never does).
  TTokenTree Constant(const TExpToken& target, TExpToken& subtree) {
    try {
      return EvaluateToConstant(target, subtree, reader_, locale_);
    } catch (const EMathError&) {
      return CopyTokenTree(&subtree);
    }
  }

  // Turns an = or <> against a string constant into an optimised compare.
  TTokenTree FoldComparison(TExpToken& node) {
    TTokenTree copy = CopyNode(node);
    // UPPER(col) = UPPER(x), or the same with LOWER, also compares without case.
    if (IsUpperOrLowerOfColumn(node.Left) && SameCaseFunction(node.Left, node.Right)) copy->CaseInsensitive = true;
    copy->Left = Fold(*node.Left).release();
    // The right side is converted toward the left operand's type, so Qty = 3.0 can fold to an
    // integer 3.
    copy->Right = Operand(*node.Left, *node.Right).release();
    LinkChildren(*copy);
    TExpToken& right = *copy->Right;
    if (right.Kind != tkConstant || right.DataType != fldString ||
        (copy->Code != ecEqual && copy->Code != ecNotEqual)) {
      return copy;
    }
    const std::string value = right.Text();
    // Without case-insensitive folding, only a pattern with a trailing '*' run is rewritten.
    if (!caseInsensitive_ && !HasOnlyTrailingWildcard(value, '*', '\0')) return copy;
    copy->Kind = tkCompare;
    copy->CaseInsensitive = caseInsensitive_;
    std::size_t kept = value.size();
    while (kept > 0 && value[kept - 1] == '*') --kept;
    // With partial compares off, the '*' characters stay part of the text and the whole value is
    // compared.
    if (kept == value.size() || noPartial_) {
      copy->CompareLength = 0;
      return copy;
    }
    if (kept == 0) {
      // Only "*": = is always true, <> always false.
      TExpToken* old = copy->Left;
      FreeTokenTree(old);
      old = copy->Right;
      FreeTokenTree(old);
      copy->Kind = tkBinary;
      copy->Left = NewTrueConstant().release();
      copy->Right = NewTrueConstant().release();
      LinkChildren(*copy);
      return copy;
    }
    // The right constant loses its '*' run; the compare then tests only the first `kept`
    // characters.
    right.SetText(value.data(), kept);
    copy->CompareLength = static_cast<std::uint32_t>(kept);
    return copy;
  }

  // Argument 0 is the tested value; the list entries are converted toward its type.
  TTokenTree FoldPredicate(TExpToken& node) {
    TTokenTree copy = CopyNode(node);
    const std::size_t count = node.Arguments.size();
    TExpToken* value = node.GetArgument(0);
    if (value == nullptr) return copy;
    switch (node.Code) {
      case ecLike:
      case ecNotLike: return FoldLike(node, std::move(copy));
      // Sub-query arguments are folded as they stand, with no type conversion.
      case ecInSubQuery:
      case ecNotInSubQuery:
        for (std::size_t i = 0; i < count; ++i) {
          if (node.Arguments[i] != nullptr) copy->Arguments[i] = Fold(*node.Arguments[i]).release();
        }
        break;
      default: {
        // UPPER(col) IN (UPPER('a'), UPPER('b')) compares without case only if every entry is the
        // same function as the value.
        bool sameFunction = IsUpperOrLowerOfColumn(value);
        for (std::size_t i = 1; i < count && sameFunction; ++i)
          sameFunction = SameCaseFunction(value, node.Arguments[i]);
        if (sameFunction) copy->CaseInsensitive = true;
        copy->Arguments[0] = Fold(*value).release();
        for (std::size_t i = 1; i < count; ++i) {
          if (node.Arguments[i] != nullptr) copy->Arguments[i] = Operand(*value, *node.Arguments[i]).release();
        }
        break;
      }
    }
    LinkChildren(*copy);
    return copy;
  }

  // For example, col LIKE 'ab%' becomes a compare equal to "ab" with CompareLength 2, and with
  // escape '\' the pattern 'a\%b%' gives the prefix "a%b"; a pattern containing '_' stays a LIKE.
  TTokenTree FoldLike(TExpToken& node, TTokenTree copy) {
    TExpToken& value = *node.Arguments[0];
    TExpToken* pattern = node.GetArgument(1);
    TExpToken* escape = node.GetArgument(2);
    if (pattern == nullptr) return copy;
    if (IsUpperOrLowerOfColumn(&value) && SameCaseFunction(&value, pattern)) copy->CaseInsensitive = true;
    copy->Arguments[0] = Fold(value).release();
    copy->Arguments[1] = Operand(value, *pattern).release();
    if (escape != nullptr) copy->Arguments[2] = Operand(*escape, *escape).release();
    LinkChildren(*copy);
    // With an escape argument, only its first character is used.
    const char escapeChar = copy->GetArgument(2) != nullptr ? copy->Arguments[2]->Text()[0] : '\0';
    TExpToken& folded = *copy->Arguments[1];
    if (folded.Kind != tkConstant || folded.DataType != fldString || folded.IsNull) return copy;
    const std::string text = folded.Text();
    if (!HasOnlyTrailingWildcard(text, '%', escapeChar) || text.find('_') != std::string::npos) return copy;
    // The prefix before the trailing run of %, with its escapes undone.
    std::string prefix;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (escapeChar != '\0' && text[i] == escapeChar && i + 1 < text.size()) {
        prefix += text[++i];
      } else if (text[i] == '%') {
        break;
      } else {
        prefix += text[i];
      }
    }
    // The predicate is reshaped into a two-operand node: the value goes left, the folded pattern
    // goes right and the escape token is freed.
    const bool like = node.Code == ecLike;
    TExpToken* left = copy->Arguments[0];
    TExpToken* right = copy->Arguments[1];
    TExpToken* escapeToken = copy->GetArgument(2);
    FreeTokenTree(escapeToken);
    copy->Arguments.clear();
    copy->Left = left;
    copy->Right = right;
    if (prefix.empty()) {
      // Any text matches: LIKE is true exactly for a value that is not NULL,
      // NOT LIKE exactly for NULL.
      FreeTokenTree(copy->Right);
      copy->Right = NullConstant().release();
      copy->Right->Name.clear();
      copy->Kind = tkBinary;
      copy->Code = like ? ecNotEqual : ecEqual;
      copy->Name = like ? "IS NOT NULL" : "IS NULL";
      LinkChildren(*copy);
      return copy;
    }
    // For example, NOT LIKE 'ab%' becomes a compare not equal to "ab" over 2 characters.
    copy->Kind = tkCompare;
    copy->Code = like ? ecEqual : ecNotEqual;
    right->SetText(prefix.data(), prefix.size());
    copy->CompareLength = static_cast<std::uint32_t>(prefix.size());
    LinkChildren(*copy);
    return copy;
  }

  TExpColumnReader* reader_;
  bool noPartial_;
  bool caseInsensitive_;
  TLocaleID locale_;
};

}  // namespace

// Returns false when there is no conversion; overflow is set when a value was clamped. Equal types
// copy TypeValueSize bytes unchanged.
bool ConvertConstantValue(std::uint8_t fromType, const std::uint8_t* value, std::uint8_t toType, bool& overflow,
                          std::uint8_t* result, int targetScale) {
  overflow = false;
  if (fromType == toType) {
    std::memcpy(result, value, static_cast<std::size_t>(std::max(TypeValueSize(toType), 0)));
    return true;
  }
  long double number = 0;
  switch (toType) {
    // Rounds to whole milliseconds, then floors the day count, so a stamp before day 0 lands on
    // the earlier day.
    case fldDate: {
      if (fromType != fldTimestamp) return false;
      const double stamp = Get<double>(value);
      if (!std::isfinite(stamp)) return false;
      const long double msecs = std::nearbyint(static_cast<long double>(stamp));
      const long double day = std::floor(msecs / MSecsPerDay);
      Put<std::int32_t>(result, static_cast<std::int32_t>(Clamp(day, INT32_MIN, INT32_MAX, overflow)));
      return true;
    }
    case fldBoolean:
      // Only integer types convert to boolean: any non-zero value gives 1.
      if (!IsIntegerType(fromType) || !SourceNumber(fromType, value, true, number)) return false;
      Put<std::uint16_t>(result, number != 0 ? 1 : 0);
      return true;
    case fldSmallInt:
      if (!SourceNumber(fromType, value, true, number)) return false;
      // Floats and BCD truncate toward zero; for example, Integer 40000 gives 32767 with overflow
      // set, and 2.9 gives 2.
      Put<std::int16_t>(result, static_cast<std::int16_t>(Clamp(number, INT16_MIN, INT16_MAX, overflow)));
      return true;
    case fldInteger:
      if (!SourceNumber(fromType, value, true, number)) return false;
      Put<std::int32_t>(result, static_cast<std::int32_t>(Clamp(number, INT32_MIN, INT32_MAX, overflow)));
      return true;
    case fldWord:
      if (fromType == fldSmallInt) {
        // A SmallInt keeps its bits: -1 gives 65535 and overflow stays false.
        Put<std::uint16_t>(result, static_cast<std::uint16_t>(Get<std::int16_t>(value)));
        return true;
      }
      if (!SourceNumber(fromType, value, true, number)) return false;
      Put<std::uint16_t>(result, static_cast<std::uint16_t>(Clamp(number, 0, UINT16_MAX, overflow)));
      return true;
    case fldLargeInt:
      if (!SourceNumber(fromType, value, true, number)) return false;
      // 2^63 is the first value past the range; the clamp keeps it inside.
      if (number >= 9223372036854775808.0L) {
        overflow = true;
        Put<std::int64_t>(result, INT64_MAX);
      } else if (number < -9223372036854775808.0L) {
        overflow = true;
        Put<std::int64_t>(result, INT64_MIN);
      } else {
        Put<std::int64_t>(result, static_cast<std::int64_t>(number));
      }
      return true;
    case fldFloat:
      // A boolean source does not convert to a float or a BCD.
      if (fromType == fldBoolean || !SourceNumber(fromType, value, false, number)) return false;
      Put<double>(result, static_cast<double>(number));
      return true;
    case fldBcd: {
      if (fromType == fldBoolean || !SourceNumber(fromType, value, false, number)) return false;
      TCurrency currency = 0;
      // A float goes straight to currency without truncation; integers go through
      // IntegerToCurrency; either can refuse the value.
      if (fromType == fldFloat) {
        if (!FloatToCurrency(Get<double>(value), currency)) return false;
      } else if (!IntegerToCurrency(static_cast<std::int64_t>(number), currency)) {
        return false;
      }
      TBcd bcd;
      CurrencyToBcd(targetScale, bcd, currency);
      Put(result, bcd);
      return true;
    }
    case fldTimestamp:
      if (fromType != fldDate) return false;
      // Each day becomes a whole number of days' milliseconds.
      Put<double>(result, static_cast<double>(Get<std::int32_t>(value)) * MSecsPerDay);
      return true;
    default: return false;
  }
}

TTokenTree EvaluateToConstant(const TExpToken& target, TExpToken& subtree, TExpColumnReader* reader, TLocaleID locale) {
  // Evaluated with no record buffer; the subtree's nodes keep the computed values afterwards.
  EvaluateExpression(subtree, nullptr, locale, reader);
  TTokenTree constant = NewTokenTree();
  constant->Kind = tkConstant;
  constant->AssignValue(subtree);
  constant->Query = subtree.Query;
  constant->Origin = &subtree;
  // A constant keeps the text it was written with; a computed value is
  // named by its literal.
  constant->Name = subtree.Kind == tkConstant ? subtree.Name : ConstantValueText(*constant);
  // Text, already-matching types and NULL are kept as evaluated.
  if (constant->DataType == fldString || constant->DataType == target.DataType || constant->IsNull) return constant;
  // TRUE equals every non-zero number, 1 only one of them: a boolean stays
  // a boolean beside a number (Qty standing alone in a condition means a
  // non-zero Qty, folded or not).
  if (constant->DataType == fldBoolean && target.DataType != fldBoolean) return constant;
  std::uint8_t converted[64] = {};
  bool overflow = false;
  if (!ConvertConstantValue(constant->DataType, constant->Data, target.DataType, overflow, converted, target.Scale)) {
    return constant;
  }
  // Only an exact conversion is kept: the folded comparison must give what
  // the unfolded one gives.
  TExpToken candidate;
  candidate.Kind = tkConstant;
  candidate.DataType = target.DataType;
  candidate.SubType = target.SubType;
  // DataSize is at least the width of the target type.
  candidate.DataSize = std::max(target.DataSize, TypeValueSize(target.DataType));
  candidate.Scale = target.Scale;
  std::memcpy(candidate.Data, converted, sizeof converted);
  TExpToken equal;
  // Round-trip check: against an Integer column, 2.5 converts to 2 and 2.5 = 2 is false, so the
  // float stays; 3.0 converts to 3, compares equal and is kept as an integer.
  EvaluateBinaryOperator(ecEqual, *constant, candidate, locale, equal);
  // A clamped value is never kept: SmallInt 40000 would become 32767.
  if (overflow || equal.Get<std::uint16_t>() == 0) return constant;
  constant->AssignValue(candidate);
  constant->Clipped = overflow;
  if (subtree.Kind != tkConstant) constant->Name = ConstantValueText(*constant);
  return constant;
}

TTokenTree FoldConstantSubtrees(TExpToken* tree, TExpColumnReader* reader, bool noPartialCompare, bool caseInsensitive,
                                TLocaleID locale) {
  // A null tree gives no tree.
  if (tree == nullptr) return nullptr;
  return TFolder(reader, noPartialCompare, caseInsensitive, locale).Fold(*tree);
}

// For example, "ab*" and "**" give true; "a*b", "*a", "ab" and "" give false. With escape '\',
// "a\*" gives false because the only '*' is literal.
bool HasOnlyTrailingWildcard(std::string_view text, char wildcard, char escape) {
  if (text.empty()) return false;
  // A leading wildcard qualifies only when the whole text is wildcards.
  if (text[0] == wildcard && escape != wildcard) {
    return std::all_of(text.begin(), text.end(), [wildcard](char d) { return d == wildcard; });
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escape != '\0' && c == escape) {
      ++i;  // the next character is literal (a final wildcard after it too)
      continue;
    }
    if (c == wildcard) {
      // The first unescaped wildcard must start a run that reaches the end.
      return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                         [wildcard](char d) { return d == wildcard; });
    }
  }
  return false;
}

}  // namespace pictova::db
