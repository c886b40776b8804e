// The grammar levels of TExpressionParser: operators, comparisons,
// predicates and primaries (functions are in exp_parser_functions.cpp).
#include <algorithm>
#include <cstring>

#include "db/core/expressions/exp_parser.h"
#include "db/core/field_types.h"
#include "db/core/number_texts.h"
#include "db/core/path_names.h"
#include "db/core/sql_texts.h"
#include "db/core/value_text_checks.h"

namespace pictova::db {

namespace {

// Parenthesised and nested phrases a text may hold.
constexpr int kMaxNesting = 200;

// Shared by TNesting's level count and the tree-height checks, so both limits fail with the same
// message.
constexpr char kTooDeep[] = "Expression nested too deeply";

// Strips leading and trailing bytes with codes 0 to 32 (blanks, tabs, line breaks, other control
// bytes). The unsigned cast keeps bytes above 127. Example: "  Name\t" gives "Name". An all-blank
// text gives an empty string.
std::string Trimmed(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
  return std::string(text.substr(first, last - first));
}

// Same boolean type and size of 2 that MakeBinary gives boolean nodes.
void SetBoolean(TExpToken& token) {
  token.DataType = fldBoolean;
  token.DataSize = 2;
}

}  // namespace

// Counts one level for each ParsePrimary on the call stack. A constructor that throws runs no
// destructor, so the failing increment is undone here before raising.
struct TExpressionParser::TNesting {
  explicit TNesting(TExpressionParser& parser) : parser_(parser) {
    if (++parser_.nesting_ > kMaxNesting) {
      --parser_.nesting_;
      parser_.RaiseAt(kTooDeep, parser_.line_, parser_.CurrentColumn());
    }
  }
  ~TNesting() { --parser_.nesting_; }
  TExpressionParser& parser_;
};

// Callers fill in DataType, value and IsNull afterwards.
TTokenTree TExpressionParser::NewConstant(std::string name) const {
  TTokenTree token = NewNamedToken(std::move(name));
  token->Kind = tkConstant;
  return token;
}

// A lone "*" with no table qualifier may only stand alone, so it is refused as the left operand of
// any operator. A qualified "t.*" has a TableName and passes.
void TExpressionParser::CheckNotBareStar(const TExpToken& left) {
  if (left.Kind == tkColumn && left.ColumnName == "*" && left.TableName.empty()) RaiseInvalidToken(left);
}

// Takes ownership of both operands: they move into the node's raw Left and Right, and their Parent
// links point back to it. DataSize is set only for boolean results; otherwise the node keeps its
// own.
TTokenTree TExpressionParser::MakeBinary(TTokenTree node, TTokenTree left, TTokenTree right, std::uint8_t code,
                                         std::uint8_t dataType) {
  node->Kind = tkBinary;
  node->Code = code;
  node->DataType = dataType;
  if (dataType == fldBoolean) node->DataSize = 2;
  node->Left = left.release();
  node->Right = right.release();
  node->Left->Parent = node.get();
  node->Right->Parent = node.get();
  return node;
}

// The chain := node(chain, right). `height` is the chain's height, -1
// until the first operator measures it; the tree may grow no higher than
// MaxExpressionDepth.
void TExpressionParser::ExtendChain(TTokenTree& chain, TTokenTree node, TTokenTree right, std::uint8_t code,
                                    std::uint8_t dataType, int& height) {
  // Only the first operator walks the whole chain. Each later one adds one to the taller of chain
  // and new operand, so a chain of n operators is walked in full once rather than n times.
  if (height < 0) height = TokenTreeHeight(chain.get(), MaxExpressionDepth);
  height = std::max(height, TokenTreeHeight(right.get(), MaxExpressionDepth)) + 1;
  // The node is joined before the check so that the error takes the new operator's position, and
  // the whole tree, now owned by chain, is freed as the error unwinds.
  chain = MakeBinary(std::move(node), std::move(chain), std::move(right), code, dataType);
  if (height > MaxExpressionDepth) RaiseAt(kTooDeep, chain->Line, chain->Column);
}

// One more operator on a left-deep chain: the tree may grow no higher than
// MaxExpressionDepth.
void TExpressionParser::CheckHeight(const TExpToken& root) {
  // Walks the whole tree, so it is used for single nodes (NOT, signs, comparisons, predicates)
  // rather than long chains.
  if (TokenTreeHeight(&root, MaxExpressionDepth) > MaxExpressionDepth) RaiseAt(kTooDeep, root.Line, root.Column);
}

TTokenTree TExpressionParser::ParseExpression(std::uint8_t flags) {
  // A literal right before ',' or ')' (a value of VALUES, an argument) is
  // the whole expression: every level between would only look at that
  // token and hand the literal up unchanged.
  if ((tokenType_ == ttInteger || tokenType_ == ttFloat || tokenType_ == ttString) &&
      (Peek() == ',' || Peek() == ')')) {
    return ParsePrimary(flags);
  }
  // OR is the loosest level and its operands come from ParseAnd, so "a OR b AND c" builds OR(a,
  // AND(b, c)).
  return ParseLogicalChain(flags, "OR", &TExpressionParser::ParseAnd, ecOr);
}

TTokenTree TExpressionParser::ParseAnd(std::uint8_t flags) {
  return ParseLogicalChain(flags, "AND", &TExpressionParser::ParseNot, ecAnd);
}

TTokenTree TExpressionParser::ParseLogicalChain(std::uint8_t flags, std::string_view keyword,
                                                TTokenTree (TExpressionParser::*operand)(std::uint8_t),
                                                std::uint8_t code) {
  // Only the first operand keeps pfStar.
  TTokenTree left = (this->*operand)(flags);
  int height = -1;  // measured once an operator follows
  while (TokenIsKeyword(keyword)) {
    CheckNotBareStar(*left);
    // Saving first names the operator node by the keyword's text and position.
    SavePosition();
    TTokenTree node = NewToken();
    NextToken();
    // Later operands lose pfStar, so a "*" after the keyword is refused by ParsePrimary.
    TTokenTree right = (this->*operand)(flags & ~pfStar);
    ExtendChain(left, std::move(node), std::move(right), code, fldBoolean, height);
  }
  return left;
}

TTokenTree TExpressionParser::ParseNot(std::uint8_t flags) {
  // NOT takes a whole comparison as its operand, so "NOT a = b" negates the comparison, not a.
  if (!TokenIsKeyword("NOT")) return ParseComparison(flags);
  SavePosition();
  TTokenTree node = NewToken();
  NextToken();
  TTokenTree operand = ParseComparison(flags & ~pfStar);
  node->Kind = tkUnary;
  node->Code = ecNot;
  SetBoolean(*node);
  node->Left = operand.release();
  node->Left->Parent = node.get();
  CheckHeight(*node);
  return node;
}

// No loop: at most one comparison per level, so in "a = b = c" the second '=' is left current for
// the caller.
TTokenTree TExpressionParser::ParseComparison(std::uint8_t flags) {
  TTokenTree left = ParseAdditive(flags);
  const std::uint8_t operandFlags = flags & ~pfStar;
  std::uint8_t code = 0;
  TTokenTree node;
  if (tokenType_ == '=') {
    CheckNotBareStar(*left);
    SavePosition();
    node = NewToken();
    code = ecEqual;
    NextToken();
  } else if (tokenType_ == '<' || tokenType_ == '>') {
    CheckNotBareStar(*left);
    const bool less = tokenType_ == '<';
    SavePosition();
    NextToken();
    // A second character that completes the operator gives "<=", ">=", "<>", or "><" as not-equal.
    if (tokenType_ == (less ? '>' : '<') || tokenType_ == '=') {
      code = tokenType_ == '=' ? (less ? ecLessEqual : ecGreaterEqual) : ecNotEqual;
      node = NewToken();
      NextToken();
    } else {
      code = less ? ecLess : ecGreater;
      node = NewToken();
      // The token after the operator is already current, so the name is cut from the saved start
      // to the end of the previous token: just the "<" or ">" read.
      node->Name = text_.substr(savedStart_, previousEnd_ - savedStart_);
    }
  } else if (TokenIsKeyword("NOT")) {
    CheckNotBareStar(*left);
    SavePosition();
    NextToken();
    // The keyword is checked before the flags, so a NOT followed by anything else reports a
    // missing expression rather than an invalid one.
    if (!TokenIsKeyword("LIKE") && !TokenIsKeyword("BETWEEN") && !TokenIsKeyword("IN")) RaiseExpected("expression");
    // Reported at the saved position, the NOT.
    if ((flags & pfPredicates) == 0) RaiseInvalidExpression(true);
    return ParsePredicate(std::move(left), operandFlags, true);
  } else if (TokenIsKeyword("LIKE") || TokenIsKeyword("BETWEEN") || TokenIsKeyword("IN") || TokenIsKeyword("IS")) {
    CheckNotBareStar(*left);
    if ((flags & pfPredicates) == 0) RaiseInvalidExpression();
    SavePosition();
    return ParsePredicate(std::move(left), operandFlags, false);
  } else {
    return left;
  }
  // The right operand comes from the additive level, so "a = b + 1" compares a with b + 1.
  TTokenTree right = ParseAdditive(operandFlags);
  TTokenTree result = MakeBinary(std::move(node), std::move(left), std::move(right), code, fldBoolean);
  CheckHeight(*result);
  return result;
}

// The current token is the predicate's keyword; the saved position is its
// start (the NOT of a negated predicate).
TTokenTree TExpressionParser::ParsePredicate(TTokenTree value, std::uint8_t flags, bool negated) {
  TTokenTree node;
  // IS [NOT] NULL becomes an ordinary equal or not-equal node against a null constant with an
  // empty name.
  if (TokenIsKeyword("IS")) {
    NextToken();
    std::uint8_t code = ecEqual;
    if (TokenIsKeyword("NOT")) {
      code = ecNotEqual;
      NextToken();
      if (!TokenIsKeyword("NULL")) RaiseExpected("NULL", true);
    } else if (!TokenIsKeyword("NULL")) {
      RaiseExpected("NULL or NOT", true);
    }
    node = NewToken();
    TTokenTree null = NewConstant("");
    null->IsNull = true;
    NextToken();
    TTokenTree result = MakeBinary(std::move(node), std::move(value), std::move(null), code, fldBoolean);
    CheckHeight(*result);
    return result;
  }
  // The other predicates keep the tested value as argument 0 and their operands as arguments 1 and
  // up.
  node = NewToken();
  node->Kind = tkPredicate;
  SetBoolean(*node);
  node->SetArgument(0, value.release());
  if (TokenIsKeyword("LIKE")) {
    node->Code = negated ? ecNotLike : ecLike;
    NextToken();
    node->SetArgument(1, ParseAdditive(flags).release());
    if (TokenIsKeyword("ESCAPE")) {
      NextToken();
      // The ESCAPE operand is a single primary, not an additive expression.
      node->SetArgument(2, ParsePrimary(flags).release());
    }
  } else if (TokenIsKeyword("BETWEEN")) {
    node->Code = negated ? ecNotBetween : ecBetween;
    NextToken();
    node->SetArgument(1, ParseAdditive(flags).release());
    // Bounds are parsed at the additive level, so this AND is not taken by ParseAnd. "x BETWEEN 1
    // AND 2 AND y" gives bounds 1 and 2, then an outer AND with y.
    ExpectKeyword("AND");
    NextToken();
    node->SetArgument(2, ParseAdditive(flags).release());
  } else {
    NextToken();
    SkipExpected('(');
    // IN followed by a SELECT is a subquery. Otherwise it is a list of one or more additive
    // expressions in arguments 1 to n; an empty "()" fails in ParseAdditive.
    if (TokenIsKeyword("SELECT")) {
      node->Code = negated ? ecNotInSubQuery : ecInSubQuery;
      node->SetArgument(1, ParseSubQuery(flags).release());
    } else {
      node->Code = negated ? ecNotInList : ecInList;
      do {
        // The current size is the next free index, so each item is appended.
        node->SetArgument(node->Arguments.size(), ParseAdditive(flags).release());
      } while (SkipIf(','));
    }
    SkipExpected(')');
  }
  // Parent links are set once every argument is in place; empty slots are skipped.
  for (TExpToken* argument : node->Arguments) {
    if (argument != nullptr) argument->Parent = node.get();
  }
  CheckHeight(*node);
  return node;
}

TTokenTree TExpressionParser::ParseSubQuery(std::uint8_t flags) {
  // Subqueries need both the flag and a current statement to attach to.
  TExpStatement* current = CurrentQuery != nullptr ? CurrentQuery->AsStatement() : nullptr;
  if ((flags & pfSubQueries) == 0 || current == nullptr) RaiseInvalidExpression();
  // Captured before the subquery advances the scanner, so the result token sits where the SELECT
  // began.
  const std::int32_t line = line_;
  const std::int32_t columnNumber = CurrentColumn();
  TExpStatement* subQuery = current->CreateSubQuery(owner_);
  TExpQuery* previous = CurrentQuery;
  // While the subquery parses, it is CurrentQuery, so the tokens it creates belong to it. The
  // outer query is restored on both the normal and the throwing path.
  CurrentQuery = subQuery;
  try {
    subQuery->ParseStatement(*this, current);
  } catch (...) {
    CurrentQuery = previous;
    throw;
  }
  CurrentQuery = previous;
  // Not built from the saved token: the subquery's statement text becomes the name.
  TTokenTree column = NewTokenTree();
  column->Kind = tkColumn;
  column->Query = subQuery;
  column->Name = subQuery->GetStatementText();
  column->Line = line;
  column->Column = columnNumber;
  return column;
}

TTokenTree TExpressionParser::ParseAdditive(std::uint8_t flags) {
  TTokenTree left = ParseMultiplicative(flags);
  int height = -1;  // measured once an operator follows
  for (;;) {
    std::uint8_t code;
    // '|' begins the two-character "||", which is parsed as ecAdd with the name "|". CheckIs
    // refuses a single '|'.
    if (tokenType_ == '+' || tokenType_ == '|') {
      code = ecAdd;
    } else if (tokenType_ == '-') {
      code = ecSubtract;
    } else {
      break;
    }
    CheckNotBareStar(*left);
    SavePosition();
    TTokenTree node;
    if (tokenType_ == '|') {
      NextToken();
      CheckIs('|');
      node = NewToken();
      node->Name = "|";
    } else {
      node = NewToken();
    }
    NextToken();
    TTokenTree right = ParseMultiplicative(flags & ~pfStar);
    // The result takes the left operand's DataType at parse time, so "1 + 2.5" is typed fldInteger
    // here.
    ExtendChain(left, std::move(node), std::move(right), code, left->DataType, height);
  }
  return left;
}

TTokenTree TExpressionParser::ParseMultiplicative(std::uint8_t flags) {
  TTokenTree left = ParseUnary(flags);
  int height = -1;  // measured once an operator follows
  for (;;) {
    std::uint8_t code;
    if (tokenType_ == '*') {
      code = ecMultiply;
    } else if (tokenType_ == '/') {
      code = ecDivide;
    } else if (TokenIsKeyword("MOD")) {
      code = ecMod;
    } else {
      break;
    }
    CheckNotBareStar(*left);
    SavePosition();
    TTokenTree node = NewToken();
    NextToken();
    TTokenTree right = ParseUnary(flags & ~pfStar);
    ExtendChain(left, std::move(node), std::move(right), code, left->DataType, height);
  }
  return left;
}

TTokenTree TExpressionParser::ParseUnary(std::uint8_t flags) {
  // One sign applies to a primary, so "-a * b" parses as (-a) * b. A second separate sign after it
  // reaches ParsePrimary and fails.
  if (tokenType_ != '-' && tokenType_ != '+') return ParsePrimary(flags);
  const char sign = static_cast<char>(tokenType_);
  SavePosition();
  TTokenTree node = NewToken();
  NextToken();
  // The start of the operand's first token. Example: "- x" gives the name "-x", since the blank
  // before x is not copied.
  const std::size_t operandStart = tokenStart_;
  TTokenTree operand = ParsePrimary(flags & ~pfStar);
  node->Kind = tkUnary;
  node->Code = sign == '-' ? ecNegate : ecPlusSign;
  node->DataType = operand->DataType;
  // The sign followed by the operand's text as written, so that the name
  // reads back as the same expression.
  node->Name = std::string(1, sign) + text_.substr(operandStart, previousEnd_ - operandStart);
  node->Left = operand.release();
  node->Left->Parent = node.get();
  CheckHeight(*node);
  return node;
}

TTokenTree TExpressionParser::ParsePrimary(std::uint8_t flags) {
  // Each '(' recurses through ParseExpression back into ParsePrimary, so every parenthesis level
  // adds one count. The 201st nested level fails.
  TNesting nesting(*this);
  switch (tokenType_) {
    case ttIdentifier: {
      // Order of lookup: built-in function, then custom function from the hooks, then column name.
      if (TTokenTree function = ParseFunction(flags)) return function;
      TExpCustomFunction custom;
      if (GetExpEngineHooks().FindCustomFunction(TokenText(), custom)) return ParseCustomFunction(custom, flags);
      return ParseColumn(flags);
    }
    case ttBracketName:
    case ttQuotedName: return ParseColumn(flags);
    case ttString: {
      SavePosition();
      TTokenTree constant = NewConstant(SavedTokenText());
      constant->DataType = fldString;
      // The text between the quotes goes straight into the value unless it
      // holds a doubled quote to collapse.
      const std::string_view body = std::string_view(text_).substr(tokenStart_ + 1, scanPos_ - tokenStart_ - 2);
      if (body.find('\'') == std::string_view::npos) {
        constant->SetText(body.data(), body.size());
        constant->IsNull = body.empty();
      } else {
        const std::string value = TokenString();
        constant->SetText(value.data(), value.size());
        constant->IsNull = value.empty();
      }
      NextToken();
      return constant;
    }
    case ttCharCode: {
      SavePosition();
      // The token's first character is dropped and leading zeros are stripped, with all zeros kept
      // as "0". Example: "00065" becomes "65", code 65. "256" fails the 255 limit and "1000" fails
      // on length.
      std::string digits = TokenText().substr(1);
      const std::size_t significant = digits.find_first_not_of('0');
      if (!digits.empty()) digits = significant == std::string::npos ? "0" : digits.substr(significant);
      std::int32_t code = -1;
      if (digits.empty() || digits.size() > 3 || !TryTextToInt32(digits, code) || code > 255) {
        RaiseExpected("character constant");
      }
      TTokenTree constant = NewConstant(SavedTokenText());
      const char character = static_cast<char>(code);
      constant->DataType = fldString;
      constant->SetText(&character, 1);
      NextToken();
      return constant;
    }
    case ttInteger:
    case ttFloat: return ParseNumber();
    case '(': {
      NextToken();
      // Parentheses reset pfStar and allow a full OR expression inside. No node marks them, since
      // the inner tree is returned as is.
      TTokenTree inner = ParseExpression(flags & ~pfStar);
      SkipExpected(')');
      return inner;
    }
    case '*': {
      if ((flags & pfStar) == 0) RaiseInvalidExpression();
      SavePosition();
      TTokenTree star = NewToken();
      star->Kind = tkColumn;
      star->ColumnName = "*";
      NextToken();
      return star;
    }
    case '?': {
      if ((flags & pfParameters) == 0) RaiseInvalidExpression();
      SavePosition();
      TTokenTree parameter = NewConstant(SavedTokenText());
      parameter->IsNull = true;
      // With an owner, each '?' is handed to it in order of appearance as a null constant.
      if (owner_ != nullptr) owner_->AddParameterToken(*parameter);
      NextToken();
      return parameter;
    }
    default: break;
  }
  // Every case either returns or raises, and RaiseExpected does not return.
  RaiseExpected("expression");
}

TTokenTree TExpressionParser::ParseNumber() {
  SavePosition();
  TTokenTree constant = NewConstant(TokenText());
  const std::string& text = constant->Name;
  std::int32_t integer = 0;
  std::int64_t large = 0;
  // Each try parses the text once and is its own check. An integer token is
  // digits only: nine of them always fit 32 bits.
  if (tokenType_ == ttInteger && text.size() <= 9) {
    // Nine digits are at most 999,999,999, below the 32-bit maximum of 2,147,483,647, so no
    // overflow check is needed. "3000000000" fails the 32-bit try and becomes fldLargeInt.
    for (const char digit : text) integer = integer * 10 + (digit - '0');
    constant->DataType = fldInteger;
    constant->DataSize = 4;
    constant->Set(integer);
  } else if (tokenType_ == ttInteger && TryTextToInt32(text, integer)) {
    constant->DataType = fldInteger;
    constant->DataSize = 4;
    constant->Set(integer);
  } else if (tokenType_ == ttInteger && TryTextToInt64(text, large)) {
    constant->DataType = fldLargeInt;
    constant->DataSize = 8;
    constant->Set(large);
  } else if (IsSqlFloatText(text)) {
    constant->DataType = fldFloat;
    constant->DataSize = 8;
    constant->Set(SqlStrToFloat(text));
  } else {
    RaiseExpected("numeric expression");
  }
  NextToken();
  return constant;
}

TTokenTree TExpressionParser::ParseColumn(std::uint8_t flags) {
  SavePosition();
  TTokenTree column = NewToken();
  column->Kind = tkColumn;
  // With a following '.', this first name becomes the table: it is reduced by ExtractFileBaseName
  // with the hooks' table data extension, and the second name becomes the column.
  column->ColumnName = Trimmed(TokenString());
  NextToken();
  if (tokenType_ == '.') {
    if ((flags & pfQualifiedNames) == 0) RaiseInvalidExpression();
    NextToken();
    std::string second;
    if (TokenIsName()) {
      second = Trimmed(TokenString());
    } else if (tokenType_ == '*' && (flags & pfStar) != 0) {
      second = "*";
    } else {
      RaiseExpected("identifier");
    }
    column->Name = SavedTokenText();
    column->TableName = ExtractFileBaseName(column->ColumnName, GetExpEngineHooks().TableDataExtension());
    column->ColumnName = second;
    NextToken();
  }
  // Names are kept whole or refused, never cut.
  if (column->ColumnName.size() > MaxShortStringLength || column->TableName.size() > MaxShortStringLength) {
    RaiseInvalidToken(*column);
  }
  return column;
}

TTokenTree TExpressionParser::ParseFilterExpression(std::string_view text) {
  SetText(text, 1, 1);
  NextToken();
  TTokenTree tree = ParseExpression(pfPredicates);
  // Text after the expression is refused. tokenStart_ short of the full text also catches an end
  // reached at a zero byte with text still after it.
  if (tokenType_ != ttEnd || tokenStart_ < text_.size()) RaiseInvalidExpression();
  return tree;
}

}  // namespace pictova::db
