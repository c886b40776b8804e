// Built-in function calls and SQL type names of TExpressionParser.
#include <array>
#include <string>
#include <unordered_map>

#include "db/core/expressions/exp_parser.h"
#include "db/core/field_types.h"
#include "db/core/locale_text.h"

namespace pictova::db {

namespace {

// Argument layouts that ParseFunction knows. Each entry's comment shows the accepted form: "X|,"
// means the keyword X or a comma may separate the operands, A is an operand read by ParseAdditive,
// E one read by ParseExpression, and P one read by ParsePrimary.
enum TFunctionSyntax : std::uint8_t {
  fsAggregate,       // NAME ( A ), needs pfAggregates
  fsCount,           // COUNT ( A or * )
  fsOne,             // NAME ( A )
  fsOneTrim,         // LTRIM ( A ): a blank as the trim character
  fsFor,             // NAME ( A FOR|, A )
  fsWith,            // CONCAT ( A WITH|, A )
  fsSubstring,       // SUBSTRING ( A FROM|, A [ FOR|, A ] )
  fsReplace,         // REPLACE ( A WITH|, A IN|, A )
  fsIn,              // NAME ( A IN|, A )
  fsCast,            // CAST ( E AS|, type )
  fsTrim,            // TRIM ( LEADING|TRAILING|BOTH P FROM|, A )
  fsExtract,         // EXTRACT ( part FROM|, A )
  fsRound,           // NAME ( A [ TO|, P ] )
  fsTwo,             // NAME ( A , A )
  fsPower,           // POWER ( A TO|, A )
  fsOptionalParens,  // NAME [ ( ) ]
  fsRand,            // RAND [ ( [ [RANGE] A ] ) ]
  fsIf,              // NAME ( E THEN|, E ELSE|, E )
  fsNullIf,          // NULLIF ( E , E )
  fsCoalesce,        // COALESCE ( E { , E } )
  fsCase,            // CASE [ E ] WHEN E THEN E ... [ ELSE E ] END
  fsTextSearch,      // NAME ( A IN|, P )
  fsTableName,       // NAME ( P )
  // TRUE, FALSE and NULL are written without parentheses and become constants, not function calls.
  fsTrue,
  fsFalse,
  fsNull,
};

// One row of kFunctions: the spelling, the expression code put on the token, how its arguments are
// read, and the result type and DataSize set up front. Size follows type, for example 4 for
// fldInteger, 8 for fldFloat and 39 for CURRENT_GUID, and it is 0 where the type is 0 or a string
// whose length depends on its arguments.
struct TFunctionInfo {
  const char* name;
  std::uint8_t code;
  TFunctionSyntax syntax;
  std::uint8_t type;  // type the parser puts on the token (0 = none)
  std::uint8_t size;
};

// Several spellings share one code (UCASE and UPPER, CEIL and CEILING, POS and POSITION, TRUNC and
// TRUNCATE). TRIM and EXTRACT carry a code that ParseFunction replaces once it reads the
// LEADING/TRAILING/BOTH or date-part keyword. FindFunction's map keeps the first row for a name,
// and no name may be longer than kLongestName.
constexpr TFunctionInfo kFunctions[] = {
    {"SUM", ecSum, fsAggregate, 0, 0},
    {"RUNSUM", ecRunSum, fsAggregate, 0, 0},
    {"AVG", ecAvg, fsAggregate, 0, 0},
    {"STDDEV", ecStdDev, fsAggregate, 0, 0},
    {"MIN", ecMin, fsAggregate, 0, 0},
    {"MAX", ecMax, fsAggregate, 0, 0},
    {"COUNT", ecCount, fsCount, 0, 0},
    {"UPPER", ecUpper, fsOne, fldString, 0},
    {"UCASE", ecUpper, fsOne, fldString, 0},
    {"LOWER", ecLower, fsOne, fldString, 0},
    {"LCASE", ecLower, fsOne, fldString, 0},
    {"LENGTH", ecLength, fsOne, fldInteger, 4},
    {"ABS", ecAbs, fsOne, 0, 0},
    {"LTRIM", ecLTrim, fsOneTrim, fldString, 0},
    {"RTRIM", ecRTrim, fsOneTrim, fldString, 0},
    {"ALLTRIM", ecAllTrim, fsOneTrim, fldString, 0},
    {"YEARSFROMMSECS", ecYearsFromMSecs, fsOne, fldInteger, 4},
    {"DAYSFROMMSECS", ecDaysFromMSecs, fsOne, fldInteger, 4},
    {"HOURSFROMMSECS", ecHoursFromMSecs, fsOne, fldInteger, 4},
    {"MINSFROMMSECS", ecMinsFromMSecs, fsOne, fldInteger, 4},
    {"SECSFROMMSECS", ecSecsFromMSecs, fsOne, fldInteger, 4},
    {"MSECSFROMMSECS", ecMSecsFromMSecs, fsOne, fldInteger, 4},
    {"ACOS", ecAcos, fsOne, fldFloat, 8},
    {"ASIN", ecAsin, fsOne, fldFloat, 8},
    {"ATAN", ecAtan, fsOne, fldFloat, 8},
    {"CEILING", ecCeiling, fsOne, fldLargeInt, 8},
    {"CEIL", ecCeiling, fsOne, fldLargeInt, 8},
    {"COS", ecCos, fsOne, fldFloat, 8},
    {"COT", ecCot, fsOne, fldFloat, 8},
    {"DEGREES", ecDegrees, fsOne, fldFloat, 8},
    {"EXP", ecExp, fsOne, fldFloat, 8},
    {"FLOOR", ecFloor, fsOne, fldLargeInt, 8},
    {"LOG", ecLog, fsOne, fldFloat, 8},
    {"LOG10", ecLog10, fsOne, fldFloat, 8},
    {"RADIANS", ecRadians, fsOne, fldFloat, 8},
    {"SIGN", ecSign, fsOne, fldInteger, 4},
    {"SIN", ecSin, fsOne, fldFloat, 8},
    {"SQRT", ecSqrt, fsOne, fldFloat, 8},
    {"TAN", ecTan, fsOne, fldFloat, 8},
    {"LEFT", ecLeft, fsFor, fldString, 0},
    {"RIGHT", ecRight, fsFor, fldString, 0},
    {"REPEAT", ecRepeat, fsFor, fldString, 0},
    {"CONCAT", ecConcat, fsWith, fldString, 0},
    {"SUBSTRING", ecSubstring, fsSubstring, fldString, 0},
    {"REPLACE", ecReplace, fsReplace, fldString, 0},
    {"POSITION", ecPosition, fsIn, fldInteger, 4},
    {"POS", ecPosition, fsIn, fldInteger, 4},
    {"OCCURS", ecOccurs, fsIn, fldInteger, 4},
    {"CAST", ecCast, fsCast, 0, 0},
    {"TRIM", ecAllTrim, fsTrim, fldString, 0},
    {"EXTRACT", ecExtractYear, fsExtract, fldInteger, 4},
    {"ROUND", ecRound, fsRound, 0, 0},
    {"TRUNCATE", ecTruncate, fsRound, 0, 0},
    {"TRUNC", ecTruncate, fsRound, 0, 0},
    {"MOD", ecMod, fsTwo, 0, 0},
    {"ATAN2", ecAtan2, fsTwo, fldFloat, 8},
    {"POWER", ecPower, fsPower, fldFloat, 8},
    {"PI", ecPi, fsOptionalParens, fldFloat, 8},
    {"RAND", ecRand, fsRand, fldFloat, 8},
    {"IF", ecIf, fsIf, 0, 0},
    {"IFNULL", ecIfNull, fsIf, 0, 0},
    {"NULLIF", ecNullIf, fsNullIf, 0, 0},
    {"COALESCE", ecCoalesce, fsCoalesce, 0, 0},
    {"CASE", ecCase, fsCase, 0, 0},
    {"TEXTSEARCH", ecTextSearch, fsTextSearch, fldBoolean, 2},
    {"TEXTOCCURS", ecTextOccurs, fsTextSearch, fldWord, 2},
    {"LASTAUTOINC", ecLastAutoInc, fsTableName, fldInteger, 4},
    {"IDENT_CURRENT", ecIdentCurrent, fsTableName, fldInteger, 4},
    {"CURRENT_DATE", ecCurrentDate, fsOptionalParens, fldDate, 4},
    {"CURRENT_TIME", ecCurrentTime, fsOptionalParens, fldTime, 4},
    {"CURRENT_TIMESTAMP", ecCurrentTimestamp, fsOptionalParens, fldTimestamp, 8},
    {"CURRENT_GUID", ecCurrentGuid, fsOptionalParens, fldString, 39},
    {"TRUE", 0, fsTrue, fldBoolean, 2},
    {"FALSE", 0, fsFalse, fldBoolean, 2},
    {"NULL", 0, fsNull, 0, 0},
};

// One SQL type spelling for ParseDataType: the field type and subtype it sets, and which operands
// may follow it. These are none, a parenthesised length, a precision with an optional scale, or
// the IDENTITY keyword.
struct TTypeName {
  const char* name;
  std::uint8_t type;
  std::uint8_t subtype;
  enum : std::uint8_t { None, Length, PrecisionScale, Identity } operands;
};

// ParseDataType searches these in order with whole-word matching, so INT and INTEGER don't clash.
// Aliases map to the same pair, and a subtype such as fldstFixed or fldstMemo is what separates
// CHAR from VARCHAR and MEMO from BLOB.
constexpr TTypeName kTypeNames[] = {
    {"SMALLINT", fldSmallInt, 0, TTypeName::None},
    {"WORD", fldWord, 0, TTypeName::None},
    {"INTEGER", fldInteger, 0, TTypeName::Identity},
    {"INT", fldInteger, 0, TTypeName::Identity},
    {"LARGEINT", fldLargeInt, 0, TTypeName::None},
    {"AUTOINC", fldInteger, fldstAutoInc, TTypeName::None},
    {"DECIMAL", fldBcd, 0, TTypeName::PrecisionScale},
    {"NUMERIC", fldBcd, 0, TTypeName::PrecisionScale},
    {"FLOAT", fldFloat, 0, TTypeName::PrecisionScale},
    {"MONEY", fldFloat, fldstMoney, TTypeName::None},
    {"CHARACTER", fldString, fldstFixed, TTypeName::Length},
    {"CHAR", fldString, fldstFixed, TTypeName::Length},
    {"VARCHAR", fldString, 0, TTypeName::Length},
    {"WIDECHAR", fldString, fldstWide, TTypeName::Length},
    {"GUID", fldString, fldstGuid, TTypeName::None},
    {"BYTES", fldBytes, 0, TTypeName::Length},
    {"BINARY", fldBytes, 0, TTypeName::Length},
    {"VARBYTES", fldVarBytes, 0, TTypeName::Length},
    {"VARBINARY", fldVarBytes, 0, TTypeName::Length},
    {"DATE", fldDate, 0, TTypeName::None},
    {"TIME", fldTime, 0, TTypeName::None},
    {"TIMESTAMP", fldTimestamp, 0, TTypeName::None},
    {"BOOLEAN", fldBoolean, 0, TTypeName::None},
    {"BOOL", fldBoolean, 0, TTypeName::None},
    {"BIT", fldBoolean, 0, TTypeName::None},
    {"BLOB", fldBlob, 0, TTypeName::None},
    {"LONGVARBINARY", fldBlob, 0, TTypeName::None},
    {"LONGVARCHAR", fldBlob, fldstMemo, TTypeName::None},
    {"MEMO", fldBlob, fldstMemo, TTypeName::None},
    {"GRAPHIC", fldBlob, fldstGraphic, TTypeName::None},
};

// The value of an integer constant, or -1 when the token is none.
std::int64_t ConstantInteger(const TExpToken* token) {
  // A null pointer, a non-constant, a NULL constant and a non-integer type all give -1, so callers
  // read a negative result as no usable number. A negative constant looks the same as these.
  if (token == nullptr || token->Kind != tkConstant || token->IsNull) return -1;
  switch (token->DataType) {
    case fldSmallInt: return token->Get<std::int16_t>();
    case fldWord: return token->Get<std::uint16_t>();
    case fldInteger: return token->Get<std::int32_t>();
    case fldLargeInt: return token->Get<std::int64_t>();
    default: return -1;
  }
}

// The value size of a type, from its length or scale where it has one.
void SetTypeSize(TExpToken& token) {
  // Argument 1 holds the length or precision and argument 2 the scale, as ParseDataType places
  // them; an absent argument yields -1.
  const std::int64_t length = ConstantInteger(token.GetArgument(1));
  std::int64_t size = 0;
  switch (token.DataType) {
    case fldString:
      // A string takes one byte over its length, so VARCHAR(20) is 21. A GUID always takes 39, and
      // a length that is missing, not positive or over MaxStringDataSize leaves size 0.
      size = token.SubType == fldstGuid ? 39 : (length > 0 && length <= MaxStringDataSize ? length + 1 : 0);
      break;
    case fldBytes:
    // Byte types take exactly their length with no extra byte, under the same limits.
    case fldVarBytes: size = length > 0 && length <= MaxStringDataSize ? length : 0; break;
    case fldDate:
    case fldInteger:
    case fldTime: size = 4; break;
    case fldBoolean:
    case fldSmallInt:
    case fldWord: size = 2; break;
    case fldFloat:
    case fldTimestamp:
    case fldLargeInt: size = 8; break;
    // A BCD value is 34 bytes whatever its precision. Only the scale is stored, and only when it
    // is a constant from 0 to 255; otherwise Scale keeps its earlier value, which ParseDataType
    // has just set to 0.
    case fldBcd: {
      size = 34;
      const std::int64_t scale = ConstantInteger(token.GetArgument(2));
      if (scale >= 0 && scale <= 255) token.Scale = static_cast<std::uint8_t>(scale);
      break;
    }
    // Blobs and any other type end with DataSize 0.
    default: break;
  }
  token.DataSize = static_cast<std::int32_t>(size);
}

// The built-in function of that name (any case), or none.
const TFunctionInfo* FindFunction(std::string_view name) {
  // Built on the first call, mapping each upper-case name to its row.
  static const std::unordered_map<std::string, const TFunctionInfo*> kByName = [] {
    std::unordered_map<std::string, const TFunctionInfo*> map;
    for (const TFunctionInfo& info : kFunctions) map.emplace(info.name, &info);
    return map;
  }();
  // A name longer than every row cannot match, so it is rejected before the upper-case copy is
  // made.
  constexpr std::size_t kLongestName = 17;  // CURRENT_TIMESTAMP
  if (name.size() > kLongestName) return nullptr;
  std::string upper(name);
  // Keys are upper case, so the lookup ignores ASCII case: sum and Sum both find SUM.
  for (char& c : upper) c = AsciiUpper(c);
  const auto found = kByName.find(upper);
  return found != kByName.end() ? found->second : nullptr;
}

}  // namespace

// Accepts either the keyword or a comma as the separator and consumes it. The what text names both
// choices in the error raised when neither is present.
void TExpressionParser::SkipWordOrComma(std::string_view word, std::string_view what) {
  if (!TokenIsKeyword(word) && tokenType_ != ',') RaiseExpected(what);
  NextToken();
}

// Returns null, consuming nothing, when the current name is not a built-in, so the caller can try
// other readings of it. Otherwise it consumes the whole call through its closing parenthesis (or
// END for CASE). It returns a tkFunction token, or a tkConstant for TRUE, FALSE and NULL.
TTokenTree TExpressionParser::ParseFunction(std::uint8_t flags) {
  const TFunctionInfo* info = FindFunction(TokenText());
  if (info == nullptr) return nullptr;
  // pfStar is removed so that only COUNT's argument may be *.
  const std::uint8_t f = flags & ~pfStar;
  if (info->syntax == fsAggregate || info->syntax == fsCount) {
    // Aggregates and COUNT are allowed only where the caller passes pfAggregates.
    if ((flags & pfAggregates) == 0) RaiseInvalidExpression();
  }
  // Saving before NewToken gives the token the function name as written, with its line and column.
  SavePosition();
  TTokenTree fn = NewToken();
  fn->Kind = tkFunction;
  fn->Code = info->code;
  fn->DataType = info->type;
  fn->DataSize = info->size;
  // Appends each parsed argument in order and makes fn its parent; ownership of the argument
  // passes to fn.
  auto add = [&](TTokenTree argument) {
    argument->Parent = fn.get();
    fn->SetArgument(fn->Arguments.size(), argument.release());
  };
  switch (info->syntax) {
    case fsTrue:
    case fsFalse:
      fn->Kind = tkConstant;
      // A boolean constant stores 1 for TRUE and 0 for FALSE as a 16-bit value, matching the size
      // 2 in its row.
      fn->Set<std::uint16_t>(info->syntax == fsTrue ? 1 : 0);
      NextToken();
      return fn;
    case fsNull:
      fn->Kind = tkConstant;
      fn->IsNull = true;
      NextToken();
      return fn;
    default: break;
  }
  // Steps past the function name, so each branch below starts at the token after it.
  NextToken();
  switch (info->syntax) {
    case fsAggregate:
    case fsOne:
      SkipExpected('(');
      add(ParseAdditive(f));
      break;
    case fsCount:
      SkipExpected('(');
      add(ParseAdditive(flags | pfStar));
      break;
    // Argument 0 is a one-blank string, so LTRIM(x) has the same layout as TRIM(LEADING ' ' FROM
    // x): the trim character first, then the operand.
    case fsOneTrim: {
      SkipExpected('(');
      TTokenTree blank = NewConstant(" ");
      blank->DataType = fldString;
      blank->SetText(" ", 1);
      add(std::move(blank));
      add(ParseAdditive(f));
      break;
    }
    case fsFor:
      SkipExpected('(');
      add(ParseAdditive(f));
      SkipWordOrComma("FOR", "FOR or ,");
      add(ParseAdditive(f));
      break;
    case fsWith:
      SkipExpected('(');
      add(ParseAdditive(f));
      SkipWordOrComma("WITH", "WITH or ,");
      add(ParseAdditive(f));
      break;
    case fsSubstring:
      SkipExpected('(');
      add(ParseAdditive(f));
      SkipWordOrComma("FROM", "FROM or ,");
      add(ParseAdditive(f));
      // The length is optional: SUBSTRING(s FROM 2) has two arguments and SUBSTRING(s, 2, 3) has
      // three.
      if (TokenIsKeyword("FOR") || tokenType_ == ',') {
        NextToken();
        add(ParseAdditive(f));
      }
      break;
    case fsReplace:
      SkipExpected('(');
      add(ParseAdditive(f));
      SkipWordOrComma("WITH", "WITH or ,");
      add(ParseAdditive(f));
      SkipWordOrComma("IN", "IN or ,");
      add(ParseAdditive(f));
      break;
    case fsIn:
      SkipExpected('(');
      add(ParseAdditive(f));
      SkipWordOrComma("IN", "IN or ,");
      add(ParseAdditive(f));
      break;
    case fsCast:
      SkipExpected('(');
      add(ParseExpression(f));
      SkipWordOrComma("AS", "AS or ,");
      // The type operands go onto fn itself as arguments 1 and 2, after the cast operand at
      // argument 0, and set its DataType, SubType and DataSize. A missing type name raises here
      // because optional is false.
      ParseDataType(*fn, f, false);
      break;
    // The keyword chooses the code. The trim character then becomes argument 0 and the operand
    // argument 1.
    case fsTrim: {
      SkipExpected('(');
      if (TokenIsKeyword("LEADING")) {
        fn->Code = ecLTrim;
      } else if (TokenIsKeyword("TRAILING")) {
        fn->Code = ecRTrim;
      } else if (TokenIsKeyword("BOTH")) {
        fn->Code = ecAllTrim;
      } else {
        RaiseExpected("LEADING, TRAILING, or BOTH");
      }
      NextToken();
      add(ParsePrimary(f));
      SkipWordOrComma("FROM", "FROM or ,");
      add(ParseAdditive(f));
      break;
    }
    case fsExtract: {
      SkipExpected('(');
      bool found = false;
      for (std::size_t i = 0; i < std::size(ExtractPartNames); ++i) {
        if (TokenIsKeyword(ExtractPartNames[i])) {
          // The date-part codes follow ecExtractYear in the order of ExtractPartNames: the name at
          // index 1 gives ecExtractYear + 1.
          fn->Code = static_cast<std::uint8_t>(ecExtractYear + i);
          found = true;
          break;
        }
      }
      if (!found) RaiseExpected("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
      NextToken();
      SkipWordOrComma("FROM", "FROM or ,");
      add(ParseAdditive(f));
      break;
    }
    case fsRound:
      SkipExpected('(');
      add(ParseAdditive(f));
      // The second operand is optional: ROUND(x) keeps one argument, while ROUND(x TO 2) and
      // ROUND(x, 2) keep two.
      if (TokenIsKeyword("TO") || tokenType_ == ',') {
        NextToken();
        add(ParsePrimary(f));
      }
      break;
    case fsTwo:
      SkipExpected('(');
      add(ParseAdditive(f));
      SkipExpected(',');
      add(ParseAdditive(f));
      break;
    case fsPower:
      SkipExpected('(');
      add(ParseAdditive(f));
      SkipWordOrComma("TO", "TO or ,");
      add(ParseAdditive(f));
      break;
    case fsOptionalParens:
      // PI and PI() are both accepted. The early return skips the shared closing-parenthesis check
      // because any ')' has already been consumed here.
      if (SkipIf('(')) SkipExpected(')');
      return fn;
    case fsRand:
      // Accepts RAND, RAND(), RAND(n) and RAND(RANGE n); only the last two add an argument.
      if (SkipIf('(')) {
        if (!SkipIf(')')) {
          if (TokenIsKeyword("RANGE")) NextToken();
          add(ParseAdditive(f));
          SkipExpected(')');
        }
      }
      return fn;
    case fsIf: {
      // Only IF gets pfPredicates for its three operands. IFNULL keeps the caller's flags minus
      // pfStar.
      const std::uint8_t g = fn->Code == ecIf ? static_cast<std::uint8_t>((flags | pfPredicates) & ~pfStar) : f;
      SkipExpected('(');
      add(ParseExpression(g));
      SkipWordOrComma("THEN", "THEN or ,");
      add(ParseExpression(g));
      SkipWordOrComma("ELSE", "ELSE or ,");
      add(ParseExpression(g));
      break;
    }
    case fsNullIf:
      SkipExpected('(');
      add(ParseExpression(f));
      SkipExpected(',');
      add(ParseExpression(f));
      break;
    case fsCoalesce:
      SkipExpected('(');
      // At least one operand is read and each comma adds another, so COALESCE(a, b, c) has three.
      do {
        add(ParseExpression(f));
      } while (SkipIf(','));
      break;
    // ParseCase consumes through END and has no closing parenthesis to check.
    case fsCase: return ParseCase(std::move(fn), f);
    case fsTextSearch:
      SkipExpected('(');
      add(ParseAdditive(f));
      SkipWordOrComma("IN", "IN or ,");
      add(ParsePrimary(f));
      break;
    case fsTableName:
      SkipExpected('(');
      add(ParsePrimary(f));
      break;
    default: break;
  }
  // The closing parenthesis shared by every form that did not return above.
  SkipExpected(')');
  return fn;
}

// The current token follows CASE.
TTokenTree TExpressionParser::ParseCase(TTokenTree caseToken, std::uint8_t flags) {
  // There is no selector when WHEN follows CASE directly.
  TTokenTree selector;
  if (!TokenIsKeyword("WHEN")) selector = ParseExpression(flags);
  // The WHEN and THEN lists copy the CASE token's fields and become its arguments 0 and 1. The
  // i-th WHEN condition pairs with the i-th THEN value, and the THEN list ends with one extra
  // entry for ELSE.
  TTokenTree whenList = NewTokenTree();
  whenList->Assign(*caseToken);
  whenList->Name = "WHEN";
  whenList->Code = ecWhenList;
  TTokenTree thenList = NewTokenTree();
  thenList->Assign(*caseToken);
  thenList->Name = "THEN";
  thenList->Code = ecThenList;
  whenList->Line = thenList->Line = caseToken->Line;
  whenList->Column = thenList->Column = caseToken->Column;
  caseToken->SetArgument(0, whenList.release());
  caseToken->SetArgument(1, thenList.release());
  TExpToken& whens = *caseToken->Arguments[0];
  TExpToken& thens = *caseToken->Arguments[1];
  whens.Parent = thens.Parent = caseToken.get();
  // At least one WHEN is required. ExpectKeyword only checks, and the loop consumes the keyword.
  ExpectKeyword("WHEN");
  while (TokenIsKeyword("WHEN")) {
    NextToken();
    // The position of the condition's first token, given to a synthesized equality.
    const std::int32_t line = line_;
    const std::int32_t column = CurrentColumn();
    TTokenTree condition = ParseExpression(flags);
    // With a selector, each condition becomes selector = value on a fresh copy of the selector. So
    // CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END yields the WHEN list [x = 1, x = 2] and the THEN
    // list ['a', 'b', NULL]. The selector parsed above is not itself placed in the tree.
    if (selector) {
      TTokenTree equal = NewTokenTree();
      equal->Name = "=";
      equal->Kind = tkBinary;
      equal->Code = ecEqual;
      equal->DataType = fldBoolean;
      equal->DataSize = 2;
      equal->Line = line;
      equal->Column = column;
      equal->Query = CurrentQuery;
      equal->Left = CopyTokenTree(selector.get()).release();
      equal->Right = condition.release();
      equal->Left->Parent = equal->Right->Parent = equal.get();
      condition = std::move(equal);
    }
    condition->Parent = &whens;
    whens.SetArgument(whens.Arguments.size(), condition.release());
    ExpectKeyword("THEN");
    NextToken();
    TTokenTree value = ParseExpression(flags);
    value->Parent = &thens;
    thens.SetArgument(thens.Arguments.size(), value.release());
  }
  // Without ELSE a NULL constant is appended, so the THEN list always has one entry more than the
  // WHEN list.
  TTokenTree otherwise;
  if (TokenIsKeyword("ELSE")) {
    NextToken();
    otherwise = ParseExpression(flags);
  } else {
    // Moves the saved position to the current token before the implicit NULL constant is made.
    SavePosition();
    otherwise = NewConstant("NULL");
    otherwise->IsNull = true;
  }
  otherwise->Parent = &thens;
  thens.SetArgument(thens.Arguments.size(), otherwise.release());
  ExpectKeyword("END");
  NextToken();
  CheckHeight(*caseToken);
  return caseToken;
}

// Reads a call to a registered function. The result type, subtype and size come from its
// declaration, and one comma-separated argument is read per declared parameter, so a function with
// no parameters must be written NAME().
TTokenTree TExpressionParser::ParseCustomFunction(const TExpCustomFunction& function, std::uint8_t flags) {
  SavePosition();
  TTokenTree fn = NewToken();
  fn->Kind = tkFunction;
  fn->Code = ecCustomFunction;
  fn->DataType = function.ResultType;
  fn->SubType = function.ResultSubType;
  fn->DataSize = function.ResultSize;
  NextToken();
  SkipExpected('(');
  for (std::size_t i = 0; i < function.Params.size(); ++i) {
    if (i > 0) SkipExpected(',');
    // Arguments may be full expressions, but not *.
    TTokenTree argument = ParseExpression(flags & ~pfStar);
    argument->Parent = fn.get();
    fn->SetArgument(i, argument.release());
  }
  SkipExpected(')');
  return fn;
}

// Reads a SQL type name and its operands into token, replacing DataType, SubType, Scale and
// DataSize. When optional is set and no type name is found, it returns false and consumes nothing;
// otherwise a missing name raises.
bool TExpressionParser::ParseDataType(TExpToken& token, std::uint8_t flags, bool optional) {
  const TTypeName* found = nullptr;
  for (const TTypeName& candidate : kTypeNames) {
    if (TokenIsKeyword(candidate.name)) {
      found = &candidate;
      break;
    }
  }
  if (found == nullptr) {
    if (optional) return false;
    RaiseExpected("SQL data type");
  }
  token.DataType = found->type;
  token.SubType = found->subtype;
  token.Scale = 0;
  NextToken();
  const std::uint8_t f = flags & ~pfStar;
  // Any argument already at that index is freed before the new one is stored, so a token that had
  // operands does not keep the old ones.
  auto setArgument = [&](std::size_t index, TTokenTree argument) {
    argument->Parent = &token;
    TExpToken* old = token.GetArgument(index);
    FreeTokenTree(old);
    token.SetArgument(index, argument.release());
  };
  switch (found->operands) {
    case TTypeName::Identity:
      // INTEGER IDENTITY and INT IDENTITY get the auto-increment subtype, the same as AUTOINC.
      if (TokenIsKeyword("IDENTITY")) {
        token.SubType = fldstAutoInc;
        NextToken();
      }
      break;
    case TTypeName::Length:
      // The length is optional: CHAR(10) stores 10 as argument 1 and gets DataSize 11 from
      // SetTypeSize, while plain CHAR reads no length.
      if (SkipIf('(')) {
        setArgument(1, ParsePrimary(f));
        SkipExpected(')');
      }
      break;
    case TTypeName::PrecisionScale:
      if (SkipIf('(')) {
        setArgument(1, ParsePrimary(f));
        // DECIMAL(10, 2) stores 10 as argument 1 and 2 as argument 2, and SetTypeSize then takes
        // Scale 2 from it.
        if (SkipIf(',')) setArgument(2, ParsePrimary(f));
        SkipExpected(')');
      }
      break;
    case TTypeName::None: break;
  }
  SetTypeSize(token);
  return true;
}

}  // namespace pictova::db
