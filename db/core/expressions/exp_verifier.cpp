/*
 * Checks the data types of an expression tree and assigns each node its result type, subtype, size
 * and scale, raising a text error at the token at fault. VerifyToken verifies operands before
 * their node, so every check sees children that are already typed. A binary node first converts a
 * string constant whose partner is temporal, then checks its operands with CheckBinaryOperands and
 * derives its result with BinaryResultType and BinaryResultSubType. Allowed types are TTypeSet
 * bitmasks, and TypeSetText turns a set into the wording of the error. In condition mode a bare
 * boolean or integer column or constant at the top, or directly under NOT, AND or OR, is rewritten
 * into a comparison with TRUE.
 */
#include "db/core/expressions/exp_verifier.h"

#include <algorithm>

#include "db/core/engine_error_hook.h"
#include "db/core/field_types.h"
#include "db/core/sql_texts.h"

namespace pictova::db {

namespace {

bool IsIntegerType(std::uint8_t t) { return t == fldSmallInt || t == fldInteger || t == fldWord || t == fldLargeInt; }
bool IsNumberType(std::uint8_t t) { return IsIntegerType(t) || t == fldFloat || t == fldBcd; }
bool IsTemporalType(std::uint8_t t) { return t == fldDate || t == fldTime || t == fldTimestamp; }

// One entry per name that error messages can list, in the order TypeSetText lists them. A set
// names an entry when it contains both the entry's type and its subtype.
struct TTypeMember {
  const char* name;
  std::uint8_t type;
  std::uint8_t subType;
};

constexpr TTypeMember kMembers[] = {
    {"FixedChar", fldString, fldstFixed},
    {"GUID", fldString, fldstGuid},
    {"String", fldString, 0},
    {"Bytes", fldBytes, 0},
    {"VarBytes", fldVarBytes, 0},
    {"Boolean", fldBoolean, 0},
    {"SmallInt", fldSmallInt, 0},
    {"Word", fldWord, 0},
    {"AutoInc", fldInteger, fldstAutoInc},
    {"Integer", fldInteger, 0},
    {"LargeInt", fldLargeInt, 0},
    {"Currency", fldFloat, fldstMoney},
    {"Float", fldFloat, 0},
    {"BCD", fldBcd, 0},
    {"Date", fldDate, 0},
    {"Time", fldTime, 0},
    {"Timestamp", fldTimestamp, 0},
    {"Memo", fldBlob, fldstMemo},
    {"Graphic", fldBlob, fldstGraphic},
    {"BLOB", fldBlob, 0},
};

// Sets the type bits from one number to the other, both included. Subtype bits come only from the
// list.
TTypeSet Range(std::uint8_t from, std::uint8_t to, std::initializer_list<std::uint8_t> subTypes) {
  TTypeSet set = MakeTypeSet({}, subTypes);
  for (int t = from; t <= to; ++t) set.Types |= 1u << t;
  return set;
}

// Merges both masks with bitwise OR, so the subtypes of one part also apply to the types of the
// other.
TTypeSet Union(TTypeSet a, const TTypeSet& b) {
  a.Types |= b.Types;
  a.SubTypes |= b.SubTypes;
  return a;
}

// No bits at all, so Contains never matches: only a null operand passes this set, and only where
// null is allowed.
const TTypeSet kEmpty{};
// Range(5, 8, {}) adds no subtypes of its own. Those types pass only through the subtype bits that
// other parts of the same Union supply.
const TTypeSet kPlusLeft = Union(Range(1, 3, {0, 21, 22, 29, 31, 50}),
                                 Union(Range(5, 8, {}), Union(Range(10, 12, {}), MakeTypeSet({fldLargeInt}, {}))));
const TTypeSet kNumberPlusRight =
    Union(MakeTypeSet({fldDate, fldLargeInt}, {0, 21, 29}), Union(Range(5, 8, {}), Range(10, 12, {})));
const TTypeSet kMinusLeft =
    Union(MakeTypeSet({fldDate, fldLargeInt}, {0, 21, 29}), Union(Range(5, 8, {}), Range(10, 12, {})));
const TTypeSet kDateMinusRight = MakeTypeSet({fldDate, fldSmallInt, fldInteger, fldWord, fldLargeInt}, {0, 29});
const TTypeSet kTimeMinusRight = MakeTypeSet({fldSmallInt, fldInteger, fldTime, fldWord, fldLargeInt}, {0, 29});
const TTypeSet kTimestampMinusRight =
    MakeTypeSet({fldDate, fldSmallInt, fldInteger, fldTime, fldTimestamp, fldWord, fldLargeInt}, {0, 29});
const TTypeSet kDateOrTimestamp = MakeTypeSet({fldDate, fldTimestamp}, {0});
const TTypeSet kStringOrBlobText = MakeTypeSet({fldString, fldBlob}, {0, 22, 31, 50});
const TTypeSet kIntegerComparable = Union(Range(4, 8, {0, 21, 29}), MakeTypeSet({fldWord, fldLargeInt}, {}));
const TTypeSet kBytesComparable = MakeTypeSet({fldBytes, fldVarBytes}, {0});
const TTypeSet kTimeOnly = MakeTypeSet({fldTime}, {0});

}  // namespace

bool TTypeSet::Contains(std::uint8_t type, std::uint8_t subType) const {
  // The type and the subtype are tested independently: a pair passes when both bits are set, even
  // if they came from different parts of a Union. A type of 32 or more, or a subtype of 64 or
  // more, never matches.
  return type < 32 && subType < 64 && (Types & (1u << type)) != 0 && (SubTypes & (std::uint64_t{1} << subType)) != 0;
}

TTypeSet MakeTypeSet(std::initializer_list<std::uint8_t> types, std::initializer_list<std::uint8_t> subTypes) {
  TTypeSet set;
  for (std::uint8_t t : types) set.Types |= 1u << t;
  for (std::uint8_t s : subTypes) set.SubTypes |= std::uint64_t{1} << s;
  return set;
}

const TTypeSet tsAny = Union(Range(1, 12, {0, 21, 22, 26, 29, 31, 50}), MakeTypeSet({fldVarBytes, fldLargeInt}, {}));
const TTypeSet tsOrdered =
    Union(Range(1, 3, {0, 21, 22, 29, 31, 50}), Union(Range(5, 12, {}), MakeTypeSet({fldVarBytes, fldLargeInt}, {})));
const TTypeSet tsBoolean = MakeTypeSet({fldBoolean}, {0});
const TTypeSet tsNumeric = Union(Range(5, 8, {0, 21, 29}), MakeTypeSet({fldWord, fldLargeInt}, {}));
const TTypeSet tsInteger = MakeTypeSet({fldSmallInt, fldInteger, fldWord, fldLargeInt}, {0, 29});
const TTypeSet tsBooleanOrInteger = MakeTypeSet({fldBoolean, fldSmallInt, fldInteger, fldWord, fldLargeInt}, {0, 29});
const TTypeSet tsTemporal = MakeTypeSet({fldDate, fldTime, fldTimestamp}, {0});
const TTypeSet tsNumericOrTemporal =
    Union(MakeTypeSet({fldDate, fldLargeInt}, {0, 21, 29}), Union(Range(5, 8, {}), Range(10, 12, {})));
const TTypeSet tsMinMax = Union(MakeTypeSet({fldString, fldDate, fldLargeInt}, {0, 21, 29, 31, 50}),
                                Union(Range(5, 8, {}), Range(10, 12, {})));
const TTypeSet tsText = MakeTypeSet({fldString}, {0, 31, 50});
const TTypeSet tsMemo = MakeTypeSet({fldBlob}, {22});
const TTypeSet tsBlob = MakeTypeSet({fldBlob}, {0, 22, 26});

std::string TypeSetText(const TTypeSet& set) {
  // Starts with NULL, then appends each name the set contains, and turns the last separator into
  // "or" once two names follow. A set naming Date and Time gives "NULL, Date, or Time"; an empty
  // set gives "NULL".
  std::string text = "NULL";
  int names = 0;
  for (const TTypeMember& member : kMembers) {
    if (!set.Contains(member.type, member.subType)) continue;
    text += ", ";
    text += member.name;
    ++names;
  }
  if (names > 1) text.replace(text.rfind(' '), 1, " or ");
  return text;
}

bool IsUpperOrLowerCall(const TExpToken* token) {
  return token != nullptr && token->Kind == tkFunction && (token->Code == ecUpper || token->Code == ecLower);
}

bool IsUpperOrLowerOfColumn(const TExpToken* token) {
  // True only for an UPPER or LOWER call with exactly one argument, and that argument a column.
  return IsUpperOrLowerCall(token) && token->Arguments.size() == 1 && token->Arguments[0] != nullptr &&
         token->Arguments[0]->Kind == tkColumn;
}

bool IsTextSearchCall(const TExpToken* token) {
  return token != nullptr && token->Kind == tkFunction && token->Code == ecTextSearch;
}

TExpressionVerifier::TExpressionVerifier(TSafeObject* owner) : Owner(owner) {}

void TExpressionVerifier::RaiseAt(std::int32_t line, std::int32_t column, std::string_view message) {
  // An empty database or context name is taken from ErrorNames when one is set. The table name is
  // passed as stored.
  const bool ask = ErrorNames != nullptr;
  RaiseTextError(ErrorCode, ErrorDatabaseName.empty() && ask ? ErrorNames->ErrorDatabaseName() : ErrorDatabaseName,
                 ErrorTableName, message, ErrorContext.empty() && ask ? ErrorNames->ErrorContextName() : ErrorContext,
                 line, column);
}

void TExpressionVerifier::RaiseAtToken(const TExpToken& token, std::string_view message) {
  // Reports at the token of the subtree that comes last in the text, so an error on a binary
  // operator points at its right-most operand.
  const TExpToken* last = LastTokenInText(&token);
  RaiseAt(last->Line, last->Column, message);
}

void TExpressionVerifier::RaiseExpected(const TExpToken& token, std::string_view what) {
  RaiseAt(token.Line, token.Column, "Expected " + std::string(what) + " but instead found " + token.Name);
}

void TExpressionVerifier::RaiseTypeExpected(const TExpToken& token, const TTypeSet& set) {
  RaiseExpected(token, TypeSetText(set) + " expression");
}

void TExpressionVerifier::RaiseKindExpected(const TExpToken& token, std::initializer_list<std::uint8_t> kinds) {
  static constexpr const char* kKindWords[] = {"",
                                               "unary operator",
                                               "binary operator",
                                               "compare operator",
                                               "extended binary operator",
                                               "column name",
                                               "constant value",
                                               "",
                                               "function name"};
  std::vector<std::string> words;
  for (std::uint8_t kind : kinds) {
    // Kind numbers index kKindWords; a kind outside the table, or with an empty entry, is dropped.
    // The words are joined with commas and "or" before the last, so two words a and b give "a, or
    // b".
    if (kind < std::size(kKindWords) && kKindWords[kind][0] != '\0') words.emplace_back(kKindWords[kind]);
  }
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += ", ";
    if (i > 0 && i + 1 == words.size()) list += "or ";
    list += words[i];
  }
  RaiseExpected(token, list);
}

void TExpressionVerifier::CheckTypeIn(const TExpToken& token, const TTypeSet& set, bool nullAllowed) {
  // A DataType of 0 marks a null value. With nullAllowed it passes any set; otherwise it must be
  // in the set like any other type.
  if (nullAllowed && token.DataType == 0) return;
  if (!set.Contains(token.DataType, token.SubType)) RaiseTypeExpected(token, set);
}

void TExpressionVerifier::CheckStringOrMemo(const TExpToken& token, bool nullAllowed) {
  // Only a string is checked against the text set. Any other type is checked against the memo set,
  // and that set is what the error message lists.
  CheckTypeIn(token, token.DataType == fldString ? tsText : tsMemo, nullAllowed);
}

void TExpressionVerifier::CheckIsColumn(const TExpToken& token) {
  if (token.Kind != tkColumn) RaiseKindExpected(token, {tkColumn});
}

void TExpressionVerifier::CheckIsConstant(const TExpToken& token) {
  if (token.Kind != tkConstant) RaiseKindExpected(token, {tkConstant});
}

void TExpressionVerifier::CheckIsColumnOrConstant(const TExpToken& token) {
  if (token.Kind != tkColumn && token.Kind != tkConstant) RaiseKindExpected(token, {tkColumn, tkConstant});
}

void TExpressionVerifier::CoerceDateTimeConstant(const TExpToken& a, TExpToken& b) {
  CoerceDateTimeConstant(a.DataType, a.DataSize, a.Scale, b);
}

void TExpressionVerifier::CoerceDateTimeConstant(std::uint8_t type, std::int32_t size, std::uint8_t scale,
                                                 TExpToken& b) {
  // Acts only when the first operand is temporal and the second is a string constant. VerifyBinary
  // calls it both ways, so the constant may stand on either side.
  if (!IsTemporalType(type) || b.Kind != tkConstant || b.DataType != fldString) return;
  // The text is converted in place within the constant's own buffer.
  if (!ConvertSqlDateTimeText(reinterpret_cast<char*>(b.Data), static_cast<std::size_t>(b.DataCapacity), type)) {
    RaiseTypeExpected(b, tsTemporal);
  }
  b.IsNull = false;
  b.DataType = type;
  b.SubType = 0;
  // The partner's size is used when it is positive. Otherwise a timestamp gets 8 and a date or
  // time 4, as in TypeValueSize.
  b.DataSize = size > 0 ? size : (type == fldTimestamp ? 8 : 4);
  b.Scale = scale;
}

// The comparison rule: what the second operand may be, given the first.
// pairRule: the CheckComparablePair variant.
void TExpressionVerifier::CheckComparisonRule(std::uint8_t type, std::uint8_t subType, const TExpToken& second,
                                              bool nullAllowed, bool pairRule) {
  const std::uint8_t t = type;
  // A first operand that is null (type 0) accepts any second operand.
  if (t == 0) return;
  const bool memo = t == fldBlob && subType == fldstMemo;
  const TTypeSet* set = &kEmpty;
  if (t == fldDate || t == fldTimestamp) {
    set = &kDateOrTimestamp;
  } else if (t == fldString || memo) {
    // A string second operand must be text. Otherwise strings and memos accept strings or blobs;
    // under the pair rule a memo is narrowed to the memo set.
    if (second.DataType == fldString) {
      set = &tsText;
    } else {
      set = pairRule && memo ? &tsMemo : &kStringOrBlobText;
    }
  } else if (t == fldBlob) {
    // A plain blob compares with nothing except under the pair rule.
    set = pairRule ? &tsBlob : &kEmpty;
  } else if (t == fldBoolean) {
    set = &tsBooleanOrInteger;
  } else if (IsIntegerType(t)) {
    set = &kIntegerComparable;
  } else if (t == fldFloat || t == fldBcd) {
    set = &tsNumeric;
  } else if (t == fldBytes || t == fldVarBytes) {
    set = &kBytesComparable;
  } else if (t == fldTime) {
    set = &kTimeOnly;
  }
  CheckTypeIn(second, *set, nullAllowed);
}

void TExpressionVerifier::CheckComparablePair(const TExpToken& a, const TExpToken& b, bool nullAllowed) {
  CheckTypeIn(a, tsAny, nullAllowed);
  // Same as the = and <> check, but with the pair rule, so blobs may be paired.
  CheckComparisonRule(a, b, nullAllowed, true);
}

void TExpressionVerifier::CheckBinaryOperands(const TExpToken& token, bool nullAllowed) {
  // VerifyToken checks that both operands are present before this runs.
  const TExpToken& left = *token.Left;
  const TExpToken& right = *token.Right;
  const std::uint8_t t = left.DataType;
  switch (token.Code) {
    case ecEqual:
    case ecNotEqual:
      CheckTypeIn(left, tsAny, nullAllowed);
      CheckComparisonRule(left, right, nullAllowed, false);
      return;
    case ecGreater:
    case ecLess:
    case ecGreaterEqual:
    case ecLessEqual:
      CheckTypeIn(left, tsOrdered, nullAllowed);
      // In each case below, a null left operand ends the check without looking at the right one.
      if (t == 0) return;
      if (IsNumberType(t)) {
        CheckTypeIn(right, tsNumeric, nullAllowed);
      } else if (t == fldBytes || t == fldVarBytes) {
        CheckTypeIn(right, tsAny, nullAllowed);
      } else {
        CheckComparisonRule(left, right, nullAllowed, false);
      }
      return;
    case ecAnd:
    case ecOr:
      CheckTypeIn(left, tsBoolean, nullAllowed);
      if (t != 0) CheckTypeIn(right, tsBoolean, nullAllowed);
      return;
    case ecAdd:
      CheckTypeIn(left, kPlusLeft, nullAllowed);
      if (t == 0) return;
      if (IsTemporalType(t)) {
        // A date, time or timestamp may only have an integer added to it.
        CheckTypeIn(right, tsInteger, nullAllowed);
      } else if (t == fldString || (t == fldBlob && left.SubType == fldstMemo)) {
        CheckComparisonRule(left, right, nullAllowed, false);
      } else if (t == fldBlob) {
        // kEmpty admits only a null right operand, and only where null is allowed.
        CheckTypeIn(right, kEmpty, nullAllowed);
      } else if (IsIntegerType(t)) {
        // kNumberPlusRight holds fldDate, so an integer may be added to a date. BinaryResultType
        // then finds the date result by trying the operands swapped.
        CheckTypeIn(right, kNumberPlusRight, nullAllowed);
      } else {
        CheckTypeIn(right, tsNumeric, nullAllowed);
      }
      return;
    case ecSubtract:
      CheckTypeIn(left, kMinusLeft, nullAllowed);
      if (t == 0) return;
      if (t == fldDate) {
        CheckTypeIn(right, kDateMinusRight, nullAllowed);
      } else if (t == fldTime) {
        CheckTypeIn(right, kTimeMinusRight, nullAllowed);
      } else if (t == fldTimestamp) {
        CheckTypeIn(right, kTimestampMinusRight, nullAllowed);
      } else {
        CheckTypeIn(right, tsNumeric, nullAllowed);
      }
      return;
    case ecMultiply:
    case ecDivide:
      CheckTypeIn(left, tsNumeric, nullAllowed);
      if (t != 0) CheckTypeIn(right, tsNumeric, nullAllowed);
      return;
    case ecMod:
      CheckTypeIn(left, tsInteger, nullAllowed);
      if (t != 0) CheckTypeIn(right, tsInteger, nullAllowed);
      return;
    default: return;
  }
}

namespace {

std::uint8_t NumberResult(std::uint8_t a, std::uint8_t b) {
  // The widest type wins: float over BCD over large integer. Any other pair of number types gives
  // a plain integer, and a non-number gives 0.
  if (!IsNumberType(a) || !IsNumberType(b)) return 0;
  if (a == fldFloat || b == fldFloat) return fldFloat;
  if (a == fldBcd || b == fldBcd) return fldBcd;
  if (a == fldLargeInt || b == fldLargeInt) return fldLargeInt;
  return fldInteger;
}

std::uint8_t ResultTypeOneWay(std::uint8_t code, std::uint8_t a, std::uint8_t b) {
  // Looks at the operands in the given order only; 0 means this order has no result.
  switch (code) {
    case ecEqual:
    case ecNotEqual:
    case ecGreater:
    case ecLess:
    case ecGreaterEqual:
    case ecLessEqual:
    case ecAnd:
    case ecOr: return fldBoolean;
    case ecAdd:
      if (a == fldString && b == fldString) return fldString;
      if ((a == fldString && b == fldBlob) || (a == fldBlob && (b == fldString || b == fldBlob))) return fldBlob;
      if (IsTemporalType(a) && IsIntegerType(b)) return a;
      return NumberResult(a, b);
    case ecSubtract:
      // A date minus a date gives an integer, and a date minus an integer gives a date. A
      // timestamp minus any temporal value gives a float.
      if (a == fldDate) return b == fldDate ? fldInteger : IsIntegerType(b) ? fldDate : 0;
      if (a == fldTime) return b == fldTime ? fldInteger : IsIntegerType(b) ? fldTime : 0;
      if (a == fldTimestamp) return IsTemporalType(b) ? fldFloat : IsIntegerType(b) ? fldTimestamp : 0;
      return NumberResult(a, b);
    case ecMultiply: return NumberResult(a, b);
    case ecDivide:
      // Dividing integers gives a float, never an integer.
      if (IsIntegerType(a) && (IsIntegerType(b) || b == fldFloat)) return fldFloat;
      if (IsIntegerType(a) && b == fldBcd) return fldBcd;
      if (a == fldFloat && IsNumberType(b)) return fldFloat;
      if (a == fldBcd && b == fldFloat) return fldFloat;
      if (a == fldBcd && IsNumberType(b)) return fldBcd;
      return 0;
    case ecMod:
      if (IsIntegerType(a) && IsIntegerType(b)) return a == fldLargeInt || b == fldLargeInt ? fldLargeInt : fldInteger;
      return 0;
    default: return 0;
  }
}

}  // namespace

std::uint8_t BinaryResultType(std::uint8_t code, std::uint8_t a, std::uint8_t b) {
  // Tries (a, b), then (b, a). For ecAdd with fldInteger and fldDate the first order gives 0,
  // because a date is not a number; the swapped order gives fldDate.
  const std::uint8_t type = ResultTypeOneWay(code, a, b);
  return type != 0 ? type : ResultTypeOneWay(code, b, a);
}

std::uint8_t BinaryResultSubType(std::uint8_t code, const TExpToken& left, const TExpToken& right) {
  // +, -, * and / give the money subtype when a money operand meets any number type. String plus
  // blob, or blob plus anything, gives the memo subtype; every other case gives 0.
  if ((code == ecAdd || code == ecSubtract || code == ecMultiply || code == ecDivide) &&
      ((left.SubType == fldstMoney && IsNumberType(right.DataType)) ||
       (right.SubType == fldstMoney && IsNumberType(left.DataType)))) {
    return fldstMoney;
  }
  if (code == ecAdd && ((left.DataType == fldString && right.DataType == fldBlob) || left.DataType == fldBlob)) {
    return fldstMemo;
  }
  return 0;
}

std::int32_t TypeValueSize(std::uint8_t type) {
  // Fixed value sizes in bytes. Strings, blobs and other types give 0 here; concatenation sizes
  // its result itself.
  switch (type) {
    case fldDate:
    case fldInteger:
    case fldTime: return 4;
    case fldBoolean:
    case fldSmallInt:
    case fldWord: return 2;
    case fldFloat:
    case fldTimestamp:
    case fldLargeInt: return 8;
    case fldBcd: return 34;
    default: return 0;
  }
}

void TExpressionVerifier::CheckValueSize(const TExpToken& token, std::int64_t size) {
  // The size arrives as 64 bits, so the sum of two 32-bit sizes is checked before it could wrap.
  if (size > MaxExpressionValueSize) {
    RaiseAtToken(token, "Expression value larger than " + std::to_string(MaxExpressionValueSize) + " bytes");
  }
}

void TExpressionVerifier::VerifyBinary(TExpToken& token, bool nullAllowed) {
  TExpToken& left = *token.Left;
  TExpToken& right = *token.Right;
  // The children are already verified. Coercion must run before the operand checks, which would
  // otherwise see a string where a date or time belongs.
  CoerceDateTimeConstant(left, right);
  CoerceDateTimeConstant(right, left);
  CheckBinaryOperands(token, nullAllowed);
  const std::uint8_t code = token.Code;
  const std::uint8_t type = BinaryResultType(code, left.DataType, right.DataType);
  token.DataType = type;
  token.SubType = BinaryResultSubType(code, left, right);
  token.Scale = 0;
  const bool textual = (left.DataType == fldString || left.DataType == fldBlob) &&
                       (right.DataType == fldString || right.DataType == fldBlob);
  if (code == ecAdd && textual) {
    // Sizes of 10 and 6 give 15. The sum is kept in 64 bits, and the stored size is at least 1.
    const std::int64_t size = std::int64_t{left.DataSize} + right.DataSize - 1;
    CheckValueSize(token, size);
    token.DataSize = static_cast<std::int32_t>(std::max<std::int64_t>(size, 1));
    return;
  }
  // For any other result the size follows the type, so a comparison of strings gets 2. A BCD
  // result takes the larger scale of its operands.
  token.DataSize = TypeValueSize(type);
  if (type == fldBcd) token.Scale = std::max(left.Scale, right.Scale);
}

// LIKE verifies all its arguments before checking them; the comparing
// predicates check each further argument against the value as soon as it
// is verified.
void TExpressionVerifier::VerifyPredicate(TExpToken& token, bool nullAllowed, bool condition) {
  // A null argument, or no argument at all, is reported before the first argument is used.
  for (std::size_t i = 0; i < token.Arguments.size(); ++i) {
    if (token.Arguments[i] == nullptr) RaiseExpected(token, "expression");
  }
  if (token.Arguments.empty()) RaiseExpected(token, "expression");
  TExpToken& value = *token.Arguments[0];
  switch (token.Code) {
    case ecLike:
    case ecNotLike:
      VerifyChildren(token, nullAllowed, condition);
      // Every argument of LIKE, the pattern included, must be a string or a memo.
      for (TExpToken* argument : token.Arguments) CheckStringOrMemo(*argument, nullAllowed);
      break;
    default:
      VerifyToken(value, &token, nullAllowed, condition);
      for (std::size_t i = 1; i < token.Arguments.size(); ++i) {
        TExpToken& other = *token.Arguments[i];
        VerifyToken(other, &token, nullAllowed, condition);
        // Each further argument is coerced both ways against the value before the comparison rule
        // runs, so a string constant compared with a date column becomes a date first.
        CoerceDateTimeConstant(value, other);
        CoerceDateTimeConstant(other, value);
        CheckTypeIn(value, tsAny, nullAllowed);
        CheckComparisonRule(value, other, nullAllowed, false);
      }
      break;
  }
  // Every predicate yields a boolean of size 2, whatever its arguments.
  token.DataType = fldBoolean;
  token.SubType = 0;
  token.DataSize = 2;
  token.Scale = 0;
}

void TExpressionVerifier::VerifyChildren(TExpToken& token, bool nullAllowed, bool condition) {
  // Left, then Right, then each non-null argument, all with this token as parent.
  if (token.Left != nullptr) VerifyToken(*token.Left, &token, nullAllowed, condition);
  if (token.Right != nullptr) VerifyToken(*token.Right, &token, nullAllowed, condition);
  for (TExpToken* argument : token.Arguments) {
    if (argument != nullptr) VerifyToken(*argument, &token, nullAllowed, condition);
  }
}

void TExpressionVerifier::VerifyToken(TExpToken& token, TExpToken* parent, bool nullAllowed, bool condition) {
  // Parent is set first: PromoteToBooleanCompare reads it to decide whether to rewrite.
  token.Parent = parent;
  switch (token.Kind) {
    case tkUnary: {
      if (token.Left == nullptr) RaiseExpected(token, "expression");
      VerifyToken(*token.Left, &token, nullAllowed, condition);
      const TExpToken& operand = *token.Left;
      if (token.Code == ecNot) {
        CheckTypeIn(operand, tsBoolean, nullAllowed);
        token.DataType = fldBoolean;
        token.SubType = 0;
      } else {
        CheckTypeIn(operand, tsNumeric, nullAllowed);
        token.DataType = operand.DataType;
        token.SubType = operand.SubType;
      }
      // Size and scale are copied from the operand for NOT as well as for the numeric operators.
      token.DataSize = operand.DataSize;
      token.Scale = operand.Scale;
      break;
    }
    case tkBinary:
      if (token.Left == nullptr || token.Right == nullptr) RaiseExpected(token, "expression");
      VerifyToken(*token.Left, &token, nullAllowed, condition);
      VerifyToken(*token.Right, &token, nullAllowed, condition);
      VerifyBinary(token, nullAllowed);
      break;
    case tkPredicate: VerifyPredicate(token, nullAllowed, condition); break;
    case tkColumn:
      // A * column, or a verifier with no binder_, stays unbound and is never promoted.
      if (token.ColumnName == "*" || binder_ == nullptr) break;
      if (!binder_->BindColumn(token)) RaiseKindExpected(token, {tkColumn});
      // Promotion reads DataType, so it runs only after the column is bound.
      PromoteToBooleanCompare(token, condition);
      break;
    case tkConstant: PromoteToBooleanCompare(token, condition); break;
    case tkFunction: VerifyFunction(token, nullAllowed, condition); break;
    default: break;
  }
}

void TExpressionVerifier::VerifyExpression(TExpToken& root, bool nullAllowed, bool condition) {
  VerifyToken(root, nullptr, nullAllowed, condition);
}

void TExpressionVerifier::PromoteToBooleanCompare(TExpToken& token, bool condition) {
  // Active AND Qty > 0 in a condition makes Active, which sits under AND, into Active = TRUE. Qty
  // sits under a comparison and stays as it is.
  if (!condition) return;
  const std::uint8_t t = token.DataType;
  if (t != fldBoolean && !IsIntegerType(t)) return;
  const TExpToken* parent = token.Parent;
  if (parent != nullptr && !(parent->Kind == tkUnary && parent->Code == ecNot) &&
      !(parent->Kind == tkBinary && (parent->Code == ecAnd || parent->Code == ecOr))) {
    return;
  }
  // The token is rewritten in place, so its parent's link stays valid; its old content moves into
  // a new left child.
  TTokenTree inner = NewTokenTree();
  inner->Assign(token);
  inner->Line = token.Line;
  inner->Column = token.Column;
  inner->Origin = token.Origin;
  inner->Parent = &token;
  // Assign shares the original's child links, so those children are re-parented to inner. The
  // token lets go of them when its Arguments are cleared and Left and Right are overwritten below.
  LinkChildren(*inner);
  TTokenTree trueConstant = NewTrueConstant();
  trueConstant->Line = token.Line;
  trueConstant->Column = token.Column;
  // The constant takes the token's position and Query, so errors and evaluation treat it as part
  // of the same query.
  trueConstant->Query = token.Query;
  trueConstant->Parent = &token;
  token.Name = "=";
  token.Kind = tkBinary;
  token.Code = ecEqual;
  token.DataType = fldBoolean;
  token.SubType = 0;
  token.DataSize = 2;
  token.Scale = 0;
  token.IsNull = false;
  // Column, source and comparison details are cleared, so the node no longer reads as a column or
  // constant.
  token.ColumnName.clear();
  token.TableName.clear();
  token.FieldNumber = 0;
  token.Source = nullptr;
  token.Origin = nullptr;
  token.CompareLength = 0;
  token.CaseInsensitive = false;
  token.Arguments.clear();
  token.Left = inner.release();
  token.Right = trueConstant.release();
}

}  // namespace pictova::db
