/*
 * Writes an expression tree back as SQL text by a recursive walk. Text dispatches on the token
 * kind, and each operand passes through Operand, which compares the binding level LevelOf gives
 * its top token with the level its place asks and adds parentheses when it binds more weakly.
 * Binary operators ask the same level on the left and one stronger on the right, so trees grouped
 * left to right need none. ConstantValueText separately turns a constant's value into an SQL
 * literal by its field type.
 */
#include "db/core/expressions/exp_text.h"

#include <cstring>
#include <string_view>

#include "db/core/bcd.h"
#include "db/core/calendar.h"
#include "db/core/field_convert.h"
#include "db/core/field_types.h"
#include "db/core/path_names.h"
#include "db/core/sql_texts.h"

namespace pictova::db {

namespace {

// Binding strength of a tree's top operator, weakest first.
enum TLevel : int {
  // Higher numbers bind more strongly; Operand parenthesizes a token whose level is below the one
  // asked.
  lvOr = 1,
  lvAnd = 2,
  lvNot = 3,
  lvComparison = 4,
  lvAdditive = 5,
  lvMultiplicative = 6,
  lvSigned = 7,
  lvPrimary = 8,
};

// Unary minus and plus rank above multiplication and NOT below comparisons; any binary code not
// named here, and every comparison or predicate, counts as a comparison, and all other kinds as
// primaries.
int LevelOf(const TExpToken& token) {
  switch (token.Kind) {
    case tkUnary: return token.Code == ecNot ? lvNot : lvSigned;
    case tkBinary:
      switch (token.Code) {
        case ecOr: return lvOr;
        case ecAnd: return lvAnd;
        case ecAdd:
        case ecSubtract: return lvAdditive;
        case ecMultiply:
        case ecDivide:
        case ecMod: return lvMultiplicative;
        default: return lvComparison;
      }
    case tkCompare:
    case tkPredicate: return lvComparison;
    default: return lvPrimary;
  }
}

// Doubles every single quote inside the text, so it's becomes 'it''s'.
std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

class TTextWriter {
 public:
  std::string Text(const TExpToken* token) {
    if (token == nullptr) return {};
    switch (token->Kind) {
      case tkUnary:
        // NOT asks a comparison-level operand: NOT a = b stays bare while NOT (a AND b) keeps its
        // parentheses.
        if (token->Code == ecNot) return token->Name + " " + Operand(token->Left, lvComparison);
        return token->Name;  // the sign followed by the operand as written
      case tkBinary:
      case tkCompare: return Binary(*token);
      case tkPredicate: return Predicate(*token);
      case tkFunction: return Function(*token);
      default: return token->Name;
    }
  }

 private:
  // An operand that must bind at least as strongly as `level`.
  std::string Operand(const TExpToken* token, int level) {
    if (token == nullptr) return {};
    std::string text = Text(token);
    return LevelOf(*token) < level ? "(" + text + ")" : text;
  }

  std::string Binary(const TExpToken& token) {
    const int level = LevelOf(token);
    int leftLevel = level;
    // Left-to-right grouping: in a - (b - c) the right subtraction has level 5, below the 6 asked,
    // so it is parenthesized, while (a - b) - c is written a - b - c.
    int rightLevel = level + 1;
    // Comparisons take additive operands on both sides, so a comparison or logical operand inside
    // one is always parenthesized.
    if (level == lvComparison) leftLevel = rightLevel = lvAdditive;
    // The concatenation operator is kept under the name of its first bar.
    const std::string name = token.Name == "|" ? "||" : token.Name;
    // IS NULL carries an unnamed NULL constant, so its text ends in a blank.
    return Operand(token.Left, leftLevel) + " " + name + " " + Operand(token.Right, rightLevel);
  }

  std::string Predicate(const TExpToken& token) {
    std::string text = Operand(token.GetArgument(0), lvAdditive) + " " + token.Name;
    switch (token.Code) {
      case ecLike:
      case ecNotLike:
      case ecInSubQuery:
      case ecNotInSubQuery:
        // The escape character follows the pattern without its keyword, and
        // a sub-query stands as its statement text: plan texts show them so.
        for (std::size_t i = 1; i < token.Arguments.size(); ++i) {
          // The pattern or sub-query is an additive operand; any later argument, such as the
          // escape character, must be a primary.
          text += " " + Operand(token.Arguments[i], i == 1 ? lvAdditive : lvPrimary);
        }
        break;
      case ecBetween:
      case ecNotBetween:
        text += " " + Operand(token.GetArgument(1), lvAdditive) + " AND " + Operand(token.GetArgument(2), lvAdditive);
        break;
      default:
        // An IN list is written as x IN (1 , 2), its items separated by a blank, a comma and a
        // blank.
        text += " (";
        for (std::size_t i = 1; i < token.Arguments.size(); ++i) {
          if (i > 1) text += " , ";
          text += Operand(token.Arguments[i], lvAdditive);
        }
        text += ")";
        break;
    }
    return text;
  }

  // The target type by its type, subtype, size and scale. A string or bytes
  // type whose size is not known yet (no length given, not verified) is
  // written by its name alone.
  std::string CastTypeText(const TExpToken& token) {
    const bool sized = token.DataType == fldString || token.DataType == fldBytes || token.DataType == fldVarBytes;
    // GUID subtypes keep the full type text even when DataSize is not positive; for the others the
    // name is made with size 1 and cut at its first parenthesis, or kept whole when it has none.
    if (sized && token.SubType != fldstGuid && token.DataSize <= 0) {
      const std::string name = SqlTypeNameText(token.DataType, token.SubType, 1, 0);
      return name.substr(0, name.find('('));
    }
    return SqlTypeNameText(token.DataType, token.SubType, token.DataSize, token.Scale);
  }

  std::string Function(const TExpToken& token) {
    switch (token.Code) {
      case ecLTrim:
      case ecRTrim:
      case ecAllTrim: {
        // Any name other than TRIM is written with the trimmed operand alone; TRIM writes its part
        // word and the first argument before a comma, as TRIM(BOTH c,x).
        if (CompareShortText(token.Name, "TRIM") != 0) {
          return token.Name + "(" + Operand(token.GetArgument(1), lvAdditive) + ")";
        }
        const char* part = token.Code == ecLTrim ? "LEADING" : token.Code == ecRTrim ? "TRAILING" : "BOTH";
        return token.Name + "(" + part + " " + Operand(token.GetArgument(0), lvPrimary) + "," +
               Operand(token.GetArgument(1), lvAdditive) + ")";
      }
      case ecCast: return token.Name + "(" + Text(token.GetArgument(0)) + "," + CastTypeText(token) + ")";
      case ecExtractYear:
      case ecExtractMonth:
      case ecExtractWeek:
      case ecExtractDay:
      case ecExtractDayOfWeek:
      case ecExtractDayOfYear:
      case ecExtractHour:
      case ecExtractMinute:
      case ecExtractSecond:
      case ecExtractMSecond:
        // The part name is indexed by the code's distance from ecExtractYear: ecExtractDay, 54,
        // gives index 3, DAY.
        return token.Name + "(" + ExtractPartNames[token.Code - ecExtractYear] + "," +
               Operand(token.GetArgument(0), lvAdditive) + ")";
      case ecCase: return CaseText(token);
      case ecNullIf:
        // The third argument is the verifier's work token.
        return token.Name + "(" + Text(token.GetArgument(0)) + "," + Text(token.GetArgument(1)) + ")";
      case ecRound:
      case ecTruncate: {
        std::string text = token.Name + "(" + Operand(token.GetArgument(0), lvAdditive);
        // The second argument is optional; without it the call is written with the value alone.
        if (token.GetArgument(1) != nullptr) text += "," + Operand(token.GetArgument(1), lvPrimary);
        return text + ")";
      }
      case ecTextSearch:
      case ecTextOccurs:
        return token.Name + "(" + Operand(token.GetArgument(0), lvAdditive) + "," +
               Operand(token.GetArgument(1), lvPrimary) + ")";
      case ecLastAutoInc:
      case ecIdentCurrent: return token.Name + "(" + Operand(token.GetArgument(0), lvPrimary) + ")";
      default: {
        // Operands written as full expressions where the syntax takes
        // them, else as additive operands.
        const bool full =
            token.Code == ecIf || token.Code == ecIfNull || token.Code == ecCoalesce || token.Code == ecCustomFunction;
        std::string text = token.Name + "(";
        for (std::size_t i = 0; i < token.Arguments.size(); ++i) {
          if (i > 0) text += ",";
          text += full ? Text(token.Arguments[i]) : Operand(token.Arguments[i], lvAdditive);
        }
        return text + ")";
      }
    }
  }

  std::string CaseText(const TExpToken& token) {
    // The first argument lists the WHEN conditions and the second the THEN results; a THEN list
    // one entry longer than the WHEN list holds the ELSE value last, so CASE WHEN a THEN b ELSE c
    // END keeps two THEN entries.
    const TExpToken* whens = token.GetArgument(0);
    const TExpToken* thens = token.GetArgument(1);
    std::string text = token.Name;
    const std::size_t count = whens != nullptr ? whens->Arguments.size() : 0;
    for (std::size_t i = 0; i < count; ++i) {
      text += " WHEN " + Text(whens->Arguments[i]);
      text += " THEN " + Text(thens != nullptr ? thens->GetArgument(i) : nullptr);
    }
    if (thens != nullptr && thens->GetArgument(count) != nullptr) text += " ELSE " + Text(thens->Arguments[count]);
    return text + " END";
  }
};

}  // namespace

// A new writer for each call; it keeps no state between texts.
std::string ExpressionToText(const TExpToken* tree) { return TTextWriter().Text(tree); }

std::string ConstantValueText(const TExpToken& constant) {
  if (constant.IsNull) return "NULL";
  switch (constant.DataType) {
    case fldString:
    case fldBlob:
    case fldBytes:
    case fldVarBytes: return Quoted(constant.Text());
    // A Boolean is read from its 16-bit stored value; any nonzero value is TRUE.
    case fldBoolean: return constant.Get<std::uint16_t>() != 0 ? "TRUE" : "FALSE";
    case fldSmallInt: return std::to_string(constant.Get<std::int16_t>());
    case fldInteger: return std::to_string(constant.Get<std::int32_t>());
    case fldWord: return std::to_string(constant.Get<std::uint16_t>());
    case fldLargeInt: return std::to_string(constant.Get<std::int64_t>());
    case fldFloat: return SqlFloatToStr(constant.Get<double>());
    case fldBcd: return SqlCurrToStr(BcdToCurrency(constant.Get<TBcd>()));
    case fldDate: return Quoted(FormatSqlDate(StoredDateToDateTime(constant.Get<std::int32_t>())));
    case fldTime: return Quoted(FormatSqlTime(tmf24Hour, StoredTimeToDateTime(constant.Get<std::int32_t>())));
    case fldTimestamp: {
      TDateTime value = 0;
      // A timestamp that does not convert to a date-time gives NULL instead of a quoted text.
      if (!TimestampToDateTime(constant.Get<double>(), value)) return "NULL";
      return Quoted(FormatSqlDateTime(tmf24Hour, value));
    }
    default: return "NULL";
  }
}

}  // namespace pictova::db
