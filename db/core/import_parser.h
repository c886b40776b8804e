#pragma once
// TImportParser: the scanner behind importing delimited text into a table.
// It cuts a block of text into values, delimiters and line ends and reports
// errors with the line and column of the offending item; the importing
// cursor decides what each item means.
//
// The block is the caller's and must stay alive while it is scanned; it ends
// at its end or at its first zero byte. Blanks (character 32 only) before an
// item are skipped; a value in single or double quotes may hold the
// delimiter and its own quote doubled, but no line break. Every error is an
// engine error (RaiseEngineError) with ErrorCode, DatabaseName, TableName,
// the current line, the column of the current item and a message ending in
// " in " + ContextName, cut to 255 characters.

#include <cstdint>
#include <string>
#include <string_view>

namespace pictova::db {

class TExpCursor;

// Item types; the delimiter, CR (13) and LF (10) are items of their own, by
// their character code.
inline constexpr int itEnd = 0;
inline constexpr int itValue = 1;
inline constexpr int itSingleQuoted = 3;
inline constexpr int itDoubleQuoted = 4;

inline constexpr char ImportContextName[] = "import data";

class TImportParser {
 public:
  explicit TImportParser(TExpCursor* cursor) : Cursor(cursor) {}
  TImportParser(const TImportParser&) = delete;
  TImportParser& operator=(const TImportParser&) = delete;

  TExpCursor* Cursor;
  char Delimiter = ',';
  std::uint16_t ErrorCode = 11309;
  std::string DatabaseName;
  std::string TableName;
  std::string ContextName = ImportContextName;

  // Starts scanning a block: all positions at its start, line 1.
  void SetLine(std::string_view text);
  // Counts a line; the caller calls it after consuming a line end.
  void NextLine();
  void SkipSpaces();
  int NextToken();
  int TokenType() const { return tokenType_; }
  bool TokenIs(int type) const { return tokenType_ == type; }
  std::string TokenText() const;
  std::string TokenString() const;
  std::int32_t CurrentLine() const { return line_; }
  std::int32_t CurrentColumn() const { return static_cast<std::int32_t>(tokenStart_ - lineStart_) + 1; }

  [[noreturn]] void RaiseMissing(char character);
  [[noreturn]] void RaiseInvalidExpression();
  [[noreturn]] void RaiseError(std::string_view message);

 private:
  bool AtItemEnd(std::size_t position) const;

  std::string_view text_;
  std::size_t scanPos_ = 0;
  std::size_t tokenStart_ = 0;
  int tokenType_ = itEnd;
  std::size_t quotedEnd_ = 0;
  std::int32_t line_ = 1;
  std::size_t lineStart_ = 0;
};

}  // namespace pictova::db
