#pragma once
// TImportParser: the scanner behind importing delimited text into a table.
// It cuts a block of text into values, delimiters and line ends and reports
// errors with the line and column of the offending item; the importing
// cursor decides what each item means.
//
// The block is the caller's and must stay alive while it is scanned; it ends
// at its end or at its first zero byte. Blanks (character 32 only) before an
// item are skipped; a value in single or double quotes may hold the
// delimiter, line breaks (counted as lines) and its own quote doubled. A
// block that is one piece of a longer text is scanned with MoreToCome set:
// a quoted value that runs into its end is then the item itIncomplete
// (nothing of it taken) instead of an error. Every error is an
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
// A quoted value cut by the end of a block with more text to come.
inline constexpr int itIncomplete = -1;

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
  bool MoreToCome = false;

  // Starts scanning a block: all positions at its start, its first line
  // numbered `firstLine`.
  void SetLine(std::string_view text, std::int32_t firstLine = 1);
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
  // Where the next item begins, from the start of the block, and the
  // length of the block scanned.
  std::size_t ScanPosition() const { return scanPos_; }
  std::size_t TextLength() const { return text_.size(); }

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
  // Line breaks inside the last quoted value, counted when the next item
  // is scanned (the value's own position stays on its first line).
  std::int32_t pendingLines_ = 0;
  std::size_t pendingLineStart_ = 0;
};

}  // namespace pictova::db
