// The function step of TExpressionVerifier: argument checks and result
// types of every built-in and custom function, CAST and the branches of IF,
// COALESCE, IFNULL, NULLIF and CASE.
#include <algorithm>

#include "db/core/expressions/exp_verifier.h"
#include "db/core/field_types.h"
#include "db/core/sql_texts.h"

namespace pictova::db {

namespace {

// Upper bound for CAST lengths. A string's byte count and a bytes length are both checked against
// it, and the same number appears in the error message.
constexpr std::int64_t kMaxTypeLength = 512;

// Gives a result whose type does not depend on the arguments, with subtype and scale cleared. For
// example, COUNT gets integer size 4 whatever it counts.
void SetResult(TExpToken& token, std::uint8_t type, std::int32_t size) {
  token.DataType = type;
  token.SubType = 0;
  token.DataSize = size;
  token.Scale = 0;
}

// The value of an integer constant as it stands; 0 for anything else.
std::int64_t IntegerValue(const TExpToken& token) {
  // A NULL constant gives 0, and so does any non-integer type. A range check on the result then
  // sees 0 and fails when 0 is out of range.
  if (token.IsNull) return 0;
  switch (token.DataType) {
    case fldSmallInt: return token.Get<std::int16_t>();
    case fldWord: return token.Get<std::uint16_t>();
    case fldInteger: return token.Get<std::int32_t>();
    case fldLargeInt: return token.Get<std::int64_t>();
    default: return 0;
  }
}

// A table name taken from expression text: a plain name, never a path.
bool IsPlainTableName(std::string_view name) {
  // The empty name and the two directory names fail first. Then any slash, backslash or colon
  // fails, so "a/b" or "c:t" are refused while "Orders" passes.
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace

// Copies all four type fields. A BLOB argument always gives the memo subtype, whatever its own
// subtype, so UPPER of a BLOB column is typed memo.
void TExpressionVerifier::SetResultFromArgument(TExpToken& token, const TExpToken& argument) {
  token.DataType = argument.DataType;
  token.SubType = argument.SubType;
  token.DataSize = argument.DataSize;
  token.Scale = argument.Scale;
  if (argument.DataType == fldBlob) token.SubType = fldstMemo;
}

// Empty argument slots are skipped rather than reported; "expression expected" is raised only when
// no branch remains. The condition flag is not used here.
void TExpressionVerifier::CheckResultBranches(std::string_view name, std::size_t first, TExpToken& token,
                                              bool /*condition*/) {
  std::vector<TExpToken*> branches;
  for (std::size_t i = first; i < token.Arguments.size(); ++i) {
    if (token.Arguments[i] != nullptr) branches.push_back(token.Arguments[i]);
  }
  if (branches.empty()) RaiseExpected(token, "expression");
  if (std::all_of(branches.begin(), branches.end(),
                  [](const TExpToken* t) { return t->Kind == tkConstant && t->IsNull; })) {
    // The error points at the first branch, since every branch is a NULL constant.
    RaiseAtToken(*branches.front(),
                 "At least one of the " + std::string(name) + " expression " + "arguments must be a non-NULL value");
  }
  // Each neighbouring pair is coerced in both directions, so a date or time text on either side
  // can take the other's type before the pair is checked. Branches that are not neighbours are
  // related only through this chain.
  for (std::size_t i = 0; i + 1 < branches.size(); ++i) {
    CoerceDateTimeConstant(*branches[i], *branches[i + 1]);
    CoerceDateTimeConstant(*branches[i + 1], *branches[i]);
    CheckComparablePair(*branches[i], *branches[i + 1], true);
  }
  // The first branch is kept on ties. A later branch replaces it when either its size or its scale
  // is larger, so of (size 8, scale 2) and (size 4, scale 4) the second wins on scale alone.
  const TExpToken* chosen = branches.front();
  for (std::size_t i = 1; i < branches.size(); ++i) {
    const TExpToken* candidate = branches[i];
    if (candidate->DataSize > chosen->DataSize || candidate->Scale > chosen->Scale) chosen = candidate;
  }
  token.DataType = chosen->DataType;
  token.SubType = chosen->SubType;
  token.DataSize = chosen->DataSize;
  token.Scale = chosen->Scale;
}

void TExpressionVerifier::CheckCastSource(const TExpToken& value, const TExpToken& castToken, bool nullAllowed) {
  // The target type must itself be set, because an untyped CAST token fails here. Each target then
  // lists the source types and fixed or plain subtypes it accepts: a date takes no time, and a
  // time takes no date.
  CheckTypeIn(castToken, tsAny, false);
  switch (castToken.DataType) {
    case fldDate:
      CheckTypeIn(value, MakeTypeSet({fldString, fldDate, fldBytes, fldTimestamp, fldVarBytes}, {0, fldstFixed}),
                  nullAllowed);
      break;
    case fldBoolean:
    case fldSmallInt:
    case fldInteger:
    case fldFloat:
    case fldBcd:
    case fldWord:
    case fldLargeInt:
      CheckTypeIn(value,
                  MakeTypeSet({fldString, fldBoolean, fldSmallInt, fldInteger, fldFloat, fldBcd, fldWord, fldLargeInt,
                               fldBytes, fldVarBytes},
                              {0, fldstMoney, fldstAutoInc, fldstFixed}),
                  nullAllowed);
      break;
    case fldTime:
      CheckTypeIn(value, MakeTypeSet({fldString, fldBytes, fldTime, fldTimestamp, fldVarBytes}, {0, fldstFixed}),
                  nullAllowed);
      break;
    case fldTimestamp:
      CheckTypeIn(value,
                  MakeTypeSet({fldString, fldDate, fldBytes, fldTime, fldTimestamp, fldVarBytes}, {0, fldstFixed}),
                  nullAllowed);
      break;
    default: break;  // strings, BLOBs and bytes take any value
  }
}

// Argument 0 is the value cast, argument 1 the optional length and argument 2 the optional scale.
// Scale is cleared first, so only a BCD target can end with one.
void TExpressionVerifier::CheckTypeLengthAndScale(TExpToken& castToken) {
  TExpToken* value = castToken.GetArgument(0);
  TExpToken* length = castToken.GetArgument(1);
  TExpToken* scale = castToken.GetArgument(2);
  const std::string lengthMessage =
      "Length argument must be greater than 0 and less than or equal to " + std::to_string(kMaxTypeLength);
  const std::int32_t valueSize = value != nullptr ? value->DataSize : 0;
  castToken.Scale = 0;
  switch (castToken.DataType) {
    case fldString: {
      if (castToken.SubType == fldstGuid) {
        castToken.DataSize = 39;
        break;
      }
      if (length == nullptr) {
        // Without a length, the string takes the value's size, or 10 when that size is zero, as
        // for an untyped NULL.
        castToken.DataSize = valueSize > 0 ? valueSize : 10;
        break;
      }
      // The length must be an integer even where NULL operands are allowed elsewhere.
      CheckIntegerOperand(*length, false);
      const std::int64_t n = IntegerValue(*length);
      // Wide strings count two bytes per character against the limit: length 300 wide is 600 bytes
      // and fails, while 300 plain passes.
      const std::int64_t bytes = castToken.SubType == fldstWide ? 2 * n : n;
      if (bytes < 1 || bytes > kMaxTypeLength) RaiseAtToken(castToken, lengthMessage);
      // The stored size is the length plus one, so length 20 gives DataSize 21.
      castToken.DataSize = static_cast<std::int32_t>(n + 1);
      break;
    }
    // A BLOB target keeps the value's size, which is 0 when there is no value argument.
    case fldBlob: castToken.DataSize = valueSize; break;
    case fldBcd:
      // The BCD size is fixed. A length is only type-checked; its value is not used.
      castToken.DataSize = 34;
      if (length != nullptr) CheckIntegerOperand(*length, false);
      if (scale != nullptr) {
        CheckIntegerOperand(*scale, false);
        const std::int64_t n = IntegerValue(*scale);
        // Scale is limited to 0 through 4. A scale of 5 or -1 raises at the scale argument, and 2
        // becomes the token's Scale.
        if (n < 0 || n > 4) {
          RaiseAtToken(*scale,
                       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0");
        }
        castToken.Scale = static_cast<std::uint8_t>(n);
      }
      break;
    case fldBytes:
    case fldVarBytes: {
      // Without a length, the value's size is used. A value of size 0, or over the limit, then
      // fails the same range check as an explicit length.
      std::int64_t n = valueSize;
      if (length != nullptr) {
        CheckIntegerOperand(*length, false);
        n = IntegerValue(*length);
      }
      if (n < 1 || n > kMaxTypeLength) RaiseAtToken(castToken, lengthMessage);
      castToken.DataSize = static_cast<std::int32_t>(n);
      break;
    }
    // Every other target takes its type's fixed value size.
    default: castToken.DataSize = TypeValueSize(castToken.DataType); break;
  }
}

void TExpressionVerifier::VerifyFunction(TExpToken& token, bool nullAllowed, bool condition) {
  const std::uint8_t code = token.Code;
  // Custom functions are handled apart from the rest, because their arguments are checked against
  // the parameter types the hooks declare.
  if (code == ecCustomFunction) {
    TExpCustomFunction function;
    // An unknown custom name returns here with its arguments unverified and its own type
    // untouched.
    if (!GetExpEngineHooks().FindCustomFunction(token.Name, function)) return;
    for (std::size_t i = 0; i < token.Arguments.size(); ++i) {
      TExpToken* argument = token.Arguments[i];
      if (argument == nullptr) continue;
      VerifyToken(*argument, &token, nullAllowed, condition);
      // Arguments past the declared parameters are verified but not type-checked.
      if (i >= function.Params.size()) continue;
      // The temporary token carries the parameter's declared type with the argument's name and
      // position, so a mismatch is reported where the argument stands.
      TExpToken work;
      work.Name = argument->Name;
      work.DataType = function.Params[i].first;
      work.SubType = function.Params[i].second;
      work.Line = argument->Line;
      work.Column = argument->Column;
      CheckComparablePair(work, *argument, nullAllowed);
    }
    PromoteToBooleanCompare(token, condition);
    return;
  }
  if (code == ecNullIf && token.Arguments.size() > 2) {
    // A tree verified before: its work token is made again.
    for (std::size_t i = 2; i < token.Arguments.size(); ++i) FreeTokenTree(token.Arguments[i]);
    // Slot 2 of NULLIF holds the boolean work token added in the NULLIF case below; only the two
    // real arguments remain before the children are verified.
    token.Arguments.resize(2);
  }
  // All children are typed before the switch, so each case can read its arguments' types.
  VerifyChildren(token, nullAllowed, condition);
  // arg demands a present argument and raises "expression expected" at the function otherwise;
  // hasArg tests an optional one without raising.
  auto arg = [&](std::size_t i) -> TExpToken& {
    TExpToken* argument = token.GetArgument(i);
    if (argument == nullptr) RaiseExpected(token, "expression");
    return *argument;
  };
  auto hasArg = [&](std::size_t i) { return token.GetArgument(i) != nullptr; };

  switch (code) {
    case ecSum:
    case ecRunSum:
    case ecAvg: {
      TExpToken& value = arg(0);
      CheckTypeIn(value, code == ecAvg ? tsNumericOrTemporal : tsNumeric, nullAllowed);
      const std::uint8_t t = value.DataType;
      // Small integers sum into Integer, Integer into LargeInt, and an untyped operand such as
      // NULL gives Float. Any other type is kept, so SUM of LargeInt stays LargeInt and AVG of a
      // temporal value keeps its type.
      if (t == fldSmallInt || t == fldWord) {
        SetResult(token, fldInteger, 4);
      } else if (t == fldInteger) {
        SetResult(token, fldLargeInt, 8);
      } else if (t == 0) {
        SetResult(token, fldFloat, 8);
      } else {
        SetResultFromArgument(token, value);
      }
      break;
    }
    case ecCount:
      // COUNT only requires its argument to be present; any type is counted.
      arg(0);
      SetResult(token, fldInteger, 4);
      break;
    case ecMin:
    case ecMax: {
      TExpToken& value = arg(0);
      CheckTypeIn(value, tsMinMax, nullAllowed);
      if (value.DataType == 0) {
        SetResult(token, fldFloat, 8);
      } else {
        SetResultFromArgument(token, value);
        // The autoinc subtype is dropped, so MAX of an autoinc column is a plain integer.
        if (token.SubType == fldstAutoInc) token.SubType = 0;
      }
      break;
    }
    case ecStdDev:
      CheckTypeIn(arg(0), tsNumeric, nullAllowed);
      SetResult(token, fldFloat, 8);
      break;
    case ecUpper:
    case ecLower:
      CheckStringOrMemo(arg(0), nullAllowed);
      SetResultFromArgument(token, arg(0));
      break;
    case ecSubstring:
      CheckStringOrMemo(arg(0), nullAllowed);
      CheckIntegerOperand(arg(1), nullAllowed);
      if (hasArg(2)) CheckIntegerOperand(arg(2), nullAllowed);
      SetResultFromArgument(token, arg(0));
      break;
    case ecReplace:
      for (std::size_t i = 0; i < 3; ++i) CheckStringOrMemo(arg(i), nullAllowed);
      // REPLACE is typed like its third argument, not its first.
      SetResultFromArgument(token, arg(2));
      break;
    case ecPosition:
    case ecOccurs:
      CheckStringOrMemo(arg(0), nullAllowed);
      CheckStringOrMemo(arg(1), nullAllowed);
      SetResult(token, fldInteger, 4);
      break;
    case ecLTrim:
    case ecRTrim:
    case ecAllTrim:
      CheckStringOrMemo(arg(0), nullAllowed);
      CheckStringOrMemo(arg(1), nullAllowed);
      // The trims are typed like the second argument; the first is only checked as string or memo.
      SetResultFromArgument(token, arg(1));
      break;
    case ecLength:
      CheckStringOrMemo(arg(0), nullAllowed);
      SetResult(token, fldInteger, 4);
      break;
    case ecLeft:
    case ecRight:
      CheckStringOrMemo(arg(0), nullAllowed);
      CheckIntegerOperand(arg(1), nullAllowed);
      SetResultFromArgument(token, arg(0));
      break;
    case ecRepeat: {
      TExpToken& text = arg(0);
      TExpToken& count = arg(1);
      CheckStringOrMemo(text, nullAllowed);
      CheckIntegerOperand(count, nullAllowed);
      SetResultFromArgument(token, text);
      // Only a non-NULL constant count fixes the size. Otherwise the text's size is kept.
      if (count.Kind == tkConstant && !count.IsNull) {
        // A negative count counts as 0, and the terminator is taken off each copy. Text of
        // DataSize 6 repeated 3 times gives 5 * 3 + 1 = 16.
        const std::int64_t n = std::max<std::int64_t>(IntegerValue(count), 0);
        const std::int64_t each = std::max<std::int64_t>(text.DataSize - 1, 0);
        // Checked before multiplying: the product of two sizes never wraps.
        if (n > 0 && each > MaxExpressionValueSize / n) CheckValueSize(token, MaxExpressionValueSize + 1);
        const std::int64_t size = each * n + 1;
        CheckValueSize(token, size);
        token.DataSize = static_cast<std::int32_t>(size);
      }
      break;
    }
    case ecConcat: {
      TExpToken& a = arg(0);
      TExpToken& b = arg(1);
      CheckStringOrMemo(a, nullAllowed);
      CheckStringOrMemo(b, nullAllowed);
      token.DataType = BinaryResultType(ecAdd, a.DataType, b.DataType);
      token.SubType = BinaryResultSubType(ecAdd, a, b);
      token.Scale = 0;
      // The two terminators become one: sizes 6 and 4 give 9. Two zero sizes give -1, which is
      // raised to 1.
      const std::int64_t size = std::int64_t{a.DataSize} + b.DataSize - 1;
      CheckValueSize(token, size);
      token.DataSize = static_cast<std::int32_t>(std::max<std::int64_t>(size, 1));
      break;
    }
    case ecCast: {
      TExpToken& value = arg(0);
      // A NULL constant may be cast to any type, so the source check is skipped for it.
      if (!(value.Kind == tkConstant && value.IsNull)) CheckCastSource(value, token, nullAllowed);
      CheckTypeLengthAndScale(token);
      break;
    }
    case ecExtractYear:
    case ecExtractMonth:
    case ecExtractWeek:
    case ecExtractDay:
    case ecExtractDayOfWeek:
    case ecExtractDayOfYear:
    case ecExtractHour:
    case ecExtractMinute:
    case ecExtractSecond:
    case ecExtractMSecond: {
      TExpToken& value = arg(0);
      // A text constant is tried as date, then time, then timestamp. The first conversion that
      // succeeds retypes the constant in place; text that none accepts raises a temporal type
      // error.
      if (value.Kind == tkConstant && value.DataType == fldString) {
        bool converted = false;
        for (const std::uint8_t type : {fldDate, fldTime, fldTimestamp}) {
          if (ConvertSqlDateTimeText(reinterpret_cast<char*>(value.Data), static_cast<std::size_t>(value.DataCapacity),
                                     type)) {
            value.DataType = type;
            value.SubType = 0;
            value.DataSize = type == fldTimestamp ? 8 : 4;
            value.Scale = 0;
            value.IsNull = false;
            converted = true;
            break;
          }
        }
        if (!converted) RaiseTypeExpected(value, tsTemporal);
      }
      CheckTypeIn(value, tsTemporal, nullAllowed);
      SetResult(token, fldInteger, 4);
      break;
    }
    case ecYearsFromMSecs:
    case ecDaysFromMSecs:
    case ecHoursFromMSecs:
    case ecMinsFromMSecs:
    case ecSecsFromMSecs:
    case ecMSecsFromMSecs:
      CheckTypeIn(arg(0), tsNumeric, nullAllowed);
      SetResult(token, fldInteger, 4);
      break;
    case ecIf:
      // IF's condition is argument 0; only arguments 1 and 2 are result branches.
      CheckTypeIn(arg(0), tsBooleanOrInteger, nullAllowed);
      arg(1);
      arg(2);
      CheckResultBranches("IF", 1, token, condition);
      PromoteToBooleanCompare(token, condition);
      break;
    case ecCoalesce:
      CheckResultBranches("COALESCE", 0, token, condition);
      PromoteToBooleanCompare(token, condition);
      break;
    case ecIfNull:
      // IFNULL requires three arguments, but argument 0 is only required to be present; branches
      // are compared from index 1.
      arg(0);
      arg(1);
      arg(2);
      CheckResultBranches("IFNULL", 1, token, condition);
      PromoteToBooleanCompare(token, condition);
      break;
    case ecAbs:
    case ecRound:
    case ecTruncate:
      CheckTypeIn(arg(0), tsNumeric, nullAllowed);
      // ROUND and TRUNCATE take an optional integer second argument. ABS does not check one.
      if (code != ecAbs && hasArg(1)) CheckIntegerOperand(arg(1), nullAllowed);
      SetResultFromArgument(token, arg(0));
      break;
    case ecMod: {
      CheckIntegerOperand(arg(0), nullAllowed);
      CheckIntegerOperand(arg(1), nullAllowed);
      // MOD's result type follows the binary operator rule for its two integer operands, with that
      // type's fixed size.
      const std::uint8_t type = BinaryResultType(ecMod, arg(0).DataType, arg(1).DataType);
      SetResult(token, type, TypeValueSize(type));
      break;
    }
    case ecAcos:
    case ecAsin:
    case ecAtan:
    case ecCos:
    case ecCot:
    case ecDegrees:
    case ecExp:
    case ecLog:
    case ecLog10:
    case ecRadians:
    case ecSin:
    case ecSqrt:
    case ecTan:
      CheckTypeIn(arg(0), tsNumeric, nullAllowed);
      SetResult(token, fldFloat, 8);
      break;
    case ecAtan2:
    case ecPower:
      CheckTypeIn(arg(0), tsNumeric, nullAllowed);
      CheckTypeIn(arg(1), tsNumeric, nullAllowed);
      SetResult(token, fldFloat, 8);
      break;
    case ecCeiling:
    case ecFloor:
      CheckTypeIn(arg(0), tsNumeric, nullAllowed);
      // CEILING and FLOOR always give LargeInt, whatever numeric type comes in.
      SetResult(token, fldLargeInt, 8);
      break;
    case ecPi: SetResult(token, fldFloat, 8); break;
    case ecRand:
      if (hasArg(0)) CheckIntegerOperand(arg(0), nullAllowed);
      SetResult(token, fldFloat, 8);
      break;
    case ecSign:
      CheckTypeIn(arg(0), tsNumeric, nullAllowed);
      SetResult(token, fldInteger, 4);
      break;
    case ecTextSearch:
    case ecTextOccurs:
      CheckStringOrMemo(arg(0), nullAllowed);
      CheckStringOrMemo(arg(1), nullAllowed);
      // The second argument must be a column, while the first may be any string or memo
      // expression.
      CheckIsColumn(arg(1));
      if (code == ecTextSearch) {
        SetResult(token, fldBoolean, 2);
        PromoteToBooleanCompare(token, condition);
      } else {
        SetResult(token, fldInteger, 4);
      }
      break;
    case ecLastAutoInc:
    case ecIdentCurrent: {
      TExpToken& name = arg(0);
      CheckStringOrMemo(name, nullAllowed);
      CheckIsConstant(name);
      SetResult(token, fldInteger, 4);
      // The name reaches the statement's table lookup: it must name a table
      // of the statement's own database, never a path.
      const std::string tableName = name.Text();
      if (!IsPlainTableName(tableName)) RaiseExpected(name, "table name");
      TExpStatement* statement = binder_ != nullptr ? binder_->BinderStatement() : nullptr;
      // The source table is added only once: a token verified again keeps its existing Source.
      if (token.Source == nullptr && statement != nullptr) token.Source = statement->AddSourceTable(tableName);
      break;
    }
    case ecNullIf: {
      arg(0);
      arg(1);
      CheckResultBranches("NULLIF", 0, token, condition);
      // The work token is boolean with size 2 and has the NULLIF token as parent. release hands
      // its ownership to slot 2, and the step at the top of this method frees it when the tree is
      // verified again.
      TTokenTree work = NewTokenTree();
      work->DataType = fldBoolean;
      work->DataSize = 2;
      work->Parent = &token;
      token.SetArgument(2, work.release());
      PromoteToBooleanCompare(token, condition);
      break;
    }
    case ecCase:
      arg(0);
      // CASE is typed like argument 1, whose type the THEN list takes from its widest branch.
      // Argument 0 must only be present.
      SetResultFromArgument(token, arg(1));
      break;
    case ecWhenList:
      // Every WHEN condition must be present and boolean or integer. An empty slot raises at the
      // list token.
      for (TExpToken* condition_ : token.Arguments) {
        if (condition_ == nullptr) RaiseExpected(token, "expression");
        CheckTypeIn(*condition_, tsBooleanOrInteger, nullAllowed);
      }
      break;
    case ecThenList:
      CheckResultBranches("CASE..THEN", 0, token, condition);
      PromoteToBooleanCompare(token, condition);
      break;
    default: break;  // CURRENT_DATE and the like keep the type the parser set
  }
}

}  // namespace pictova::db
