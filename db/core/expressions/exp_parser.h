#pragma once
// TExpressionParser: the scanner of the engine's SQL dialect and the parser
// of its expressions. The statement parser of the SQL engine drives the same
// object through its token operations and calls the grammar levels for every
// expression in a statement; a table filter is one call to
// ParseFilterExpression.
//
// The caller sets ErrorCode, DatabaseName, TableName, ContextName and
// CurrentQuery before parsing (a DatabaseName or ContextName left empty is
// asked of the owner when an error is raised). Every error is an engine error
// (RaiseEngineError) with ErrorCode, the line and column of the offending token and a message
// ending in " in " + ContextName. A grammar level returns the tree it built
// (the caller owns it); when it fails, the part built so far is freed before
// the error leaves. Parenthesised and nested phrases may go 200 levels
// deep and a tree may be MaxExpressionDepth high; beyond either the parse
// fails with "Expression nested too deeply".
//
// Positions: lines count from the line given to SetText, columns from the
// given column on the first line and from 1 after every line break (CR, LF
// or CR LF). The parser keeps its own copy of the text; one parser serves
// one thread at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_tree.h"

namespace pictova::db {

// Token types; any other character is its own type, by its code.
inline constexpr int ttEnd = 0;
inline constexpr int ttIdentifier = 1;
inline constexpr int ttBracketName = 2;
inline constexpr int ttString = 3;
inline constexpr int ttQuotedName = 4;
inline constexpr int ttCharCode = 5;
inline constexpr int ttInteger = 6;
inline constexpr int ttFloat = 7;

// Parser flags.
inline constexpr std::uint8_t pfAggregates = 1;
inline constexpr std::uint8_t pfStar = 2;
inline constexpr std::uint8_t pfPredicates = 4;
inline constexpr std::uint8_t pfParameters = 8;
inline constexpr std::uint8_t pfSubQueries = 16;
inline constexpr std::uint8_t pfQualifiedNames = 32;

inline constexpr char FilterContextName[] = "filter expression";
inline constexpr char StatementContextName[] = "SQL statement";

class TExpressionParser {
 public:
  explicit TExpressionParser(TExpParserOwner* owner);
  ~TExpressionParser();
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  TExpParserOwner* Owner() const { return owner_; }

  std::uint16_t ErrorCode = DefaultErrorCode;
  std::string DatabaseName;
  std::string TableName;
  std::string ContextName;
  TExpQuery* CurrentQuery = nullptr;

  static constexpr std::uint16_t DefaultErrorCode = 11949;

  // Scanner. The text ends at its first zero byte, if it holds one.
  void SetText(std::string_view text, std::int32_t firstLine, std::int32_t firstColumn);
  void ClearText();
  const std::string& GetText() const { return text_; }
  int NextToken();

  int TokenType() const { return tokenType_; }
  bool TokenIs(int typeOrCharacter) const { return tokenType_ == typeOrCharacter; }
  bool TokenIsName() const;
  bool TokenIsString() const { return tokenType_ == ttString; }
  bool TokenIsKeyword(std::string_view word) const;
  bool SkipIf(int typeOrCharacter);
  void CheckIs(char character);
  void SkipExpected(char character);
  void ExpectKeyword(std::string_view word);

  std::string TokenText() const;
  std::string TokenString() const;
  std::string SavedTokenText() const;

  void SavePosition();
  std::int32_t CurrentLine() const { return line_; }
  std::int32_t CurrentColumn() const;
  std::int32_t SavedLine() const { return savedLine_; }
  std::int32_t SavedColumn() const;
  void MarkStart() { spanStart_ = tokenStart_; }
  void MarkClauseStart() { clauseStart_ = tokenStart_; }
  std::string SpanText() const;
  std::size_t SpanLength() const { return previousEnd_ > spanStart_ ? previousEnd_ - spanStart_ : 0; }
  std::string ClauseText() const;
  // Where ClauseText lies in the text: its start and length.
  std::pair<std::size_t, std::size_t> ClauseSpan() const {
    return {clauseStart_, previousEnd_ > clauseStart_ ? previousEnd_ - clauseStart_ : 0};
  }

  // A token named by the saved token text, at the saved position, belonging
  // to the current query.
  TTokenTree NewToken() const;

  // Grammar levels: each expects the first token of its phrase to be
  // current and leaves the first token after it current.
  TTokenTree ParseExpression(std::uint8_t flags);
  TTokenTree ParseAnd(std::uint8_t flags);
  TTokenTree ParseNot(std::uint8_t flags);
  TTokenTree ParseComparison(std::uint8_t flags);
  TTokenTree ParseAdditive(std::uint8_t flags);
  TTokenTree ParseMultiplicative(std::uint8_t flags);
  TTokenTree ParseUnary(std::uint8_t flags);
  TTokenTree ParsePrimary(std::uint8_t flags);
  // Reads a type name (with its length, precision and scale) into the
  // token's DataType, SubType, DataSize, Scale and arguments 1 and 2. An
  // unknown word answers false when optional, else raises the Expected error
  // for "SQL data type".
  bool ParseDataType(TExpToken& token, std::uint8_t flags, bool optional);

  // A table filter: the whole text is one expression parsed with
  // pfPredicates; text after it is an error.
  TTokenTree ParseFilterExpression(std::string_view text);

  [[noreturn]] void RaiseMissing(char character);
  [[noreturn]] void RaiseExpected(std::string_view what, bool atSavedPosition = false);
  [[noreturn]] void RaiseInvalidExpression(bool atSavedPosition = false);
  // "Invalid expression <name> found  in ..." at a token already built.
  [[noreturn]] void RaiseInvalidToken(const TExpToken& token);
  [[noreturn]] void RaiseAt(std::string_view message, std::int32_t line, std::int32_t column);

 private:
  struct TNesting;

  char Peek(std::size_t offset = 0) const;
  bool AtLineBreak(std::size_t position) const;
  void NewLine(std::size_t after);
  void SkipBlanksAndComments();
  void ScanQuoted(char closing, int type);
  void ScanNumber();
  std::int32_t ColumnOf(std::size_t position, std::size_t lineStart, std::int32_t origin) const;

  TTokenTree MakeBinary(TTokenTree node, TTokenTree left, TTokenTree right, std::uint8_t code, std::uint8_t dataType);
  void CheckNotBareStar(const TExpToken& left);
  // Operands that `operand` parses, joined left-deep by the keyword's
  // boolean operator (OR, AND).
  TTokenTree ParseLogicalChain(std::uint8_t flags, std::string_view keyword,
                               TTokenTree (TExpressionParser::*operand)(std::uint8_t), std::uint8_t code);
  void ExtendChain(TTokenTree& chain, TTokenTree node, TTokenTree right, std::uint8_t code, std::uint8_t dataType,
                   int& height);
  void CheckHeight(const TExpToken& root);
  TTokenTree ParseColumn(std::uint8_t flags);
  TTokenTree ParseNumber();
  TTokenTree ParseFunction(std::uint8_t flags);
  TTokenTree ParseCustomFunction(const TExpCustomFunction& function, std::uint8_t flags);
  TTokenTree ParseCase(TTokenTree caseToken, std::uint8_t flags);
  TTokenTree ParsePredicate(TTokenTree value, std::uint8_t flags, bool negated);
  TTokenTree ParseSubQuery(std::uint8_t flags);
  void SkipWordOrComma(std::string_view word, std::string_view what);
  TTokenTree NewConstant(std::string name) const;
  // NewToken with the name given.
  TTokenTree NewNamedToken(std::string name) const;

  TExpParserOwner* owner_;
  std::string text_;
  std::size_t textEnd_ = 0;  // end of the scanned text (first zero byte)
  std::size_t scanPos_ = 0;
  std::size_t tokenStart_ = 0;
  std::size_t savedStart_ = 0;
  int tokenType_ = ttEnd;
  std::size_t quotedEnd_ = 0;
  std::size_t spanStart_ = 0;
  std::size_t clauseStart_ = 0;
  std::size_t previousEnd_ = 0;
  std::int32_t line_ = 1;
  std::size_t lineStart_ = 0;
  std::int32_t savedLine_ = 1;
  std::size_t savedLineStart_ = 0;
  std::int32_t columnOrigin_ = 1;
  std::int32_t savedColumnOrigin_ = 1;
  int nesting_ = 0;
};

}  // namespace pictova::db
