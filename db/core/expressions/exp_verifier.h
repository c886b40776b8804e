#pragma once
// TExpressionVerifier: checks a parsed expression tree once, bottom-up, and
// types it for folding and evaluation. It resolves columns through the
// owner's binder, checks the operand types of every operator and function,
// converts string constants compared with dates, times or timestamps, turns
// bare boolean and integer operands of a condition into comparisons with
// TRUE, and sets DataType, SubType, DataSize and Scale of every operator and
// function token.
//
// The tree is changed in place; the first error stops the walk with an
// engine error (RaiseEngineError) carrying ErrorCode, ErrorDatabaseName,
// ErrorTableName, the line and column of the token named, and a message
// ending in " in " + ErrorContext (an empty database or context name is
// asked of ErrorNames when set). The tree then keeps the types and
// rewrites made so far; its owner frees it. The binder is not owned.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_tree.h"

namespace pictova::db {

class TSafeObject;

// A set of data types and subtypes (bit n = code n).
struct TTypeSet {
  std::uint32_t Types = 0;
  std::uint64_t SubTypes = 0;
  bool Contains(std::uint8_t type, std::uint8_t subType) const;
};

TTypeSet MakeTypeSet(std::initializer_list<std::uint8_t> types, std::initializer_list<std::uint8_t> subTypes);

// The type sets of the checks.
extern const TTypeSet tsAny;
extern const TTypeSet tsOrdered;
extern const TTypeSet tsBoolean;
extern const TTypeSet tsNumeric;
extern const TTypeSet tsInteger;
extern const TTypeSet tsBooleanOrInteger;
extern const TTypeSet tsTemporal;
extern const TTypeSet tsNumericOrTemporal;
extern const TTypeSet tsMinMax;
extern const TTypeSet tsText;
extern const TTypeSet tsMemo;
extern const TTypeSet tsBlob;

// "NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD".
std::string TypeSetText(const TTypeSet& set);

// UPPER or LOWER calls.
bool IsUpperOrLowerCall(const TExpToken* token);
// ... with exactly one argument, a column.
bool IsUpperOrLowerOfColumn(const TExpToken* token);
bool IsTextSearchCall(const TExpToken* token);

// Result type of a binary operator by the types of its operands (0 when the
// pair has none), and the value size of a fixed-size type (0 for others).
std::uint8_t BinaryResultType(std::uint8_t code, std::uint8_t leftType, std::uint8_t rightType);
// Result subtype of a binary operator: memo for + joining a string with a
// BLOB or with a BLOB on the left; money for + - * / when one operand is
// money and the other a number; otherwise 0.
std::uint8_t BinaryResultSubType(std::uint8_t code, const TExpToken& left, const TExpToken& right);
std::int32_t TypeValueSize(std::uint8_t type);

class TExpressionVerifier {
 public:
  explicit TExpressionVerifier(TSafeObject* owner);
  TExpressionVerifier(const TExpressionVerifier&) = delete;
  TExpressionVerifier& operator=(const TExpressionVerifier&) = delete;
  virtual ~TExpressionVerifier() = default;

  TSafeObject* Owner = nullptr;
  std::uint16_t ErrorCode = 0;
  std::string ErrorDatabaseName;
  std::string ErrorTableName;
  std::string ErrorContext;
  // Asked for the database and context names left empty above.
  const TExpParserOwner* ErrorNames = nullptr;

  void SetColumnCallback(TExpColumnBinder* binder) { binder_ = binder; }
  TExpColumnBinder* ColumnCallback() const { return binder_; }

  // nullAllowed: an untyped operand passes every type check. condition: the
  // tree is a condition, so bare boolean and integer operands are rewritten.
  void VerifyExpression(TExpToken& root, bool nullAllowed, bool condition);

  void CheckTypeIn(const TExpToken& token, const TTypeSet& set, bool nullAllowed);
  // The same with the data types and subtypes listed (subtype 0 = none).
  void CheckTypeIn(const TExpToken& token, std::initializer_list<std::uint8_t> types, bool nullAllowed,
                   std::initializer_list<std::uint8_t> subTypes) {
    CheckTypeIn(token, MakeTypeSet(types, subTypes), nullAllowed);
  }
  void CheckComparablePair(const TExpToken& a, const TExpToken& b, bool nullAllowed);
  void CheckBlobOperand(const TExpToken& token, bool nullAllowed) { CheckTypeIn(token, tsBlob, nullAllowed); }
  void CheckIntegerOperand(const TExpToken& token, bool nullAllowed) { CheckTypeIn(token, tsInteger, nullAllowed); }
  void CheckNumericOperand(const TExpToken& token, bool nullAllowed) { CheckTypeIn(token, tsNumeric, nullAllowed); }
  void CheckBooleanOperand(const TExpToken& token, bool nullAllowed) { CheckTypeIn(token, tsBoolean, nullAllowed); }
  void CheckStringOrMemo(const TExpToken& token, bool nullAllowed);
  void CheckIsColumn(const TExpToken& token);
  void CheckIsConstant(const TExpToken& token);
  void CheckIsColumnOrConstant(const TExpToken& token);
  void CoerceDateTimeConstant(const TExpToken& a, TExpToken& b);
  // The same two checks of a value `b` against an operand known only by its
  // types, such as a column: the pair's rule and the conversion of a date or
  // time text. The operand's own type is the caller's to check (tsAny).
  void CoerceDateTimeConstant(std::uint8_t type, std::int32_t size, std::uint8_t scale, TExpToken& b);
  void CheckComparableTo(std::uint8_t type, std::uint8_t subType, const TExpToken& b, bool nullAllowed) {
    CheckComparisonRule(type, subType, b, nullAllowed, true);
  }
  void CheckTypeLengthAndScale(TExpToken& castToken);

  [[noreturn]] void RaiseExpected(const TExpToken& token, std::string_view what);
  [[noreturn]] void RaiseTypeExpected(const TExpToken& token, const TTypeSet& set);
  [[noreturn]] void RaiseTypeExpected(const TExpToken& token, std::initializer_list<std::uint8_t> types,
                                      std::initializer_list<std::uint8_t> subTypes) {
    RaiseTypeExpected(token, MakeTypeSet(types, subTypes));
  }
  [[noreturn]] void RaiseKindExpected(const TExpToken& token, std::initializer_list<std::uint8_t> kinds);
  [[noreturn]] void RaiseAt(std::int32_t line, std::int32_t column, std::string_view message);
  [[noreturn]] void RaiseAtToken(const TExpToken& token, std::string_view message);

  // The steps of the walk, for owners that verify parts of a tree by hand.
  void VerifyToken(TExpToken& token, TExpToken* parent, bool nullAllowed, bool condition);
  void CheckBinaryOperands(const TExpToken& token, bool nullAllowed);
  void CheckCastSource(const TExpToken& value, const TExpToken& castToken, bool nullAllowed = true);
  // IF, COALESCE, IFNULL, NULLIF and a CASE's THEN list: the arguments from
  // `first` on must not all be NULL constants and must suit each other; the
  // token takes the type of the widest.
  void CheckResultBranches(std::string_view name, std::size_t first, TExpToken& token, bool condition = false);
  // In a condition, a bare boolean or integer operand becomes operand = TRUE.
  void PromoteToBooleanCompare(TExpToken& token, bool condition);

 private:
  void VerifyChildren(TExpToken& token, bool nullAllowed, bool condition);
  void VerifyBinary(TExpToken& token, bool nullAllowed);
  void VerifyPredicate(TExpToken& token, bool nullAllowed, bool condition);
  void VerifyFunction(TExpToken& token, bool nullAllowed, bool condition);
  void CheckComparisonRule(const TExpToken& first, const TExpToken& second, bool nullAllowed, bool pairRule) {
    CheckComparisonRule(first.DataType, first.SubType, second, nullAllowed, pairRule);
  }
  void CheckComparisonRule(std::uint8_t type, std::uint8_t subType, const TExpToken& second, bool nullAllowed,
                           bool pairRule);
  void SetResultFromArgument(TExpToken& token, const TExpToken& argument);
  void CheckValueSize(const TExpToken& token, std::int64_t size);

  TExpColumnBinder* binder_ = nullptr;
};

}  // namespace pictova::db
