// The scanning half of TExpressionParser: tokens, their texts and
// positions, and the parser's error messages.
#include <algorithm>
#include <array>
#include <utility>

#include "db/core/char_classes.h"
#include "db/core/engine_error_hook.h"
#include "db/core/expressions/exp_parser.h"
#include "db/core/path_names.h"
#include "db/core/recycled_objects.h"
#include "db/core/string_routines.h"

namespace pictova::db {

namespace {

// Control characters and the space count as blanks; NUL does not.
bool IsBlank(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 1 && b <= 32;
}

// The characters an identifier goes on with, looked up by byte: the scanner
// tests every character of every name and keyword.
constexpr auto kIdentContinues = [] {
  // Built at compile time with one entry per byte value, true where IsIdentChar or
  // IsIdentExtraChar accepts it.
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    table[static_cast<std::size_t>(b)] = IsIdentChar(c) || IsIdentExtraChar(c);
  }
  return table;
}();

// Indexes by the unsigned byte, so characters above 127 never give a negative index.
bool ContinuesIdent(char c) { return kIdentContinues[static_cast<unsigned char>(c)]; }

}  // namespace

TExpressionParser::TExpressionParser(TExpParserOwner* owner) : owner_(owner) {}

// Hands the text buffer back to TKeptCapacity so its memory can be reused.
TExpressionParser::~TExpressionParser() { TKeptCapacity<std::string>::Give(text_); }

// NextToken must follow, since the current token is ttEnd until then. firstLine and firstColumn
// give the position of the text's first character, so errors in a text cut from a larger statement
// report positions within that statement.
void TExpressionParser::SetText(std::string_view text, std::int32_t firstLine, std::int32_t firstColumn) {
  // A statement is parsed by a parser of its own: a text that does not fit
  // takes the memory the last parser on this thread left (a text within
  // the parser's own never does).
  if (text.size() > text_.capacity()) TKeptCapacity<std::string>::Take(text_);
  text_.assign(text.data(), text.size());
  // Scanning stops at the first NUL. find returns npos when there is none, and the min then keeps
  // the full size.
  textEnd_ = std::min(text_.size(), text_.find('\0'));
  scanPos_ = tokenStart_ = savedStart_ = quotedEnd_ = spanStart_ = clauseStart_ = previousEnd_ = 0;
  lineStart_ = savedLineStart_ = 0;
  tokenType_ = ttEnd;
  line_ = savedLine_ = firstLine;
  columnOrigin_ = savedColumnOrigin_ = firstColumn;
}

void TExpressionParser::ClearText() { SetText({}, 1, 1); }

// Reads past the end as NUL, so lookahead such as Peek(1) == '\n' needs no bounds check.
char TExpressionParser::Peek(std::size_t offset) const {
  const std::size_t position = scanPos_ + offset;
  return position < textEnd_ ? text_[position] : '\0';
}

bool TExpressionParser::AtLineBreak(std::size_t position) const {
  return position < textEnd_ && (text_[position] == '\r' || text_[position] == '\n');
}

// Columns count from lineStart_, and the origin returns to 1 because firstColumn applies only to
// the first line. With firstColumn 10, position 3 of line one is column 13, and the first
// character after a break is column 1.
void TExpressionParser::NewLine(std::size_t after) {
  ++line_;
  lineStart_ = after;
  columnOrigin_ = 1;
}

void TExpressionParser::SkipBlanksAndComments() {
  while (scanPos_ < textEnd_) {
    const char c = text_[scanPos_];
    if (c == '\r' || c == '\n') {
      // CR LF counts as one line break, and so does a CR or LF alone.
      scanPos_ += (c == '\r' && Peek(1) == '\n') ? 2 : 1;
      NewLine(scanPos_);
    } else if (IsBlank(c)) {
      ++scanPos_;
    } else if (c == '-' && Peek(1) == '-') {
      while (scanPos_ < textEnd_ && !AtLineBreak(scanPos_)) ++scanPos_;
    } else if (c == '/' && Peek(1) == '*') {
      // A block comment may span lines, which are counted as it goes. A -- comment stops before
      // its line break, which the next pass of the loop counts.
      scanPos_ += 2;
      for (;;) {
        // An unclosed block comment puts the current token at the end of the text, so the error
        // reads Missing /.
        if (scanPos_ >= textEnd_) {
          tokenStart_ = quotedEnd_ = scanPos_;
          tokenType_ = ttEnd;
          RaiseMissing('/');
        }
        const char d = text_[scanPos_];
        if (d == '*' && Peek(1) == '/') {
          scanPos_ += 2;
          break;
        }
        if (d == '\r' || d == '\n') {
          scanPos_ += (d == '\r' && Peek(1) == '\n') ? 2 : 1;
          NewLine(scanPos_);
        } else {
          ++scanPos_;
        }
      }
    } else {
      break;
    }
  }
}

// Inside strings and quoted names a doubled closing character stands for one and does not end the
// token, so 'it''s' is one token; in a bracket name the first ] ends it. A line break or the end
// of the text before the closing character raises.
void TExpressionParser::ScanQuoted(char closing, int type) {
  tokenType_ = type;
  std::size_t position = tokenStart_ + 1;
  for (;;) {
    if (position >= textEnd_ || AtLineBreak(position)) {
      // The reported text runs from the opening character up to the
      // character before the last one scanned.
      scanPos_ = std::max(tokenStart_, position - 1);
      quotedEnd_ = scanPos_;
      RaiseMissing(closing);
    }
    const char c = text_[position];
    if (c == closing) {
      if (type != ttBracketName && position + 1 < textEnd_ && text_[position + 1] == closing) {
        position += 2;
        continue;
      }
      ++position;
      break;
    }
    ++position;
  }
  scanPos_ = quotedEnd_ = position;
}

// A number may start with '.' or with digits. A '.' or E after the digits makes it ttFloat, and a
// sign continues it only right after E. So 12 is ttInteger, 1.5e-3 and .5 are ttFloat, and 2-3
// ends at the '-' with 2.
void TExpressionParser::ScanNumber() {
  std::size_t position = scanPos_;
  auto isExponent = [](char c) { return c == 'E' || c == 'e'; };
  auto signAfterExponent = [&](std::size_t p) {
    return (text_[p] == '+' || text_[p] == '-') && p > tokenStart_ && isExponent(text_[p - 1]);
  };
  if (text_[position] == '.') {
    tokenType_ = ttFloat;
    ++position;
    while (position < textEnd_ &&
           (IsDigitChar(text_[position]) || isExponent(text_[position]) || signAfterExponent(position))) {
      ++position;
    }
  } else {
    tokenType_ = ttInteger;
    while (position < textEnd_ && IsDigitChar(text_[position])) ++position;
    if (position < textEnd_ && (text_[position] == '.' || isExponent(text_[position]))) {
      tokenType_ = ttFloat;
      while (position < textEnd_ && (IsDigitChar(text_[position]) || text_[position] == '.' ||
                                     isExponent(text_[position]) || signAfterExponent(position))) {
        ++position;
      }
    }
  }
  scanPos_ = quotedEnd_ = position;
}

int TExpressionParser::NextToken() {
  // This is the end of the previous token before any blanks or comments, so SpanText and
  // ClauseText leave trailing blanks and comments out.
  previousEnd_ = scanPos_;
  SkipBlanksAndComments();
  tokenStart_ = quotedEnd_ = scanPos_;
  if (scanPos_ >= textEnd_) {
    tokenType_ = ttEnd;
    return tokenType_;
  }
  const char c = text_[scanPos_];
  if (IsIdentStartChar(c)) {
    tokenType_ = ttIdentifier;
    ++scanPos_;
    while (scanPos_ < textEnd_ && ContinuesIdent(text_[scanPos_])) ++scanPos_;
    quotedEnd_ = scanPos_;
  } else if (c == '[') {
    ScanQuoted(']', ttBracketName);
  } else if (c == '\'') {
    ScanQuoted('\'', ttString);
  } else if (c == '"') {
    ScanQuoted('"', ttQuotedName);
  } else if (c == '#') {
    // A # with its digits, such as #13, forms one ttCharCode token.
    tokenType_ = ttCharCode;
    ++scanPos_;
    while (scanPos_ < textEnd_ && IsDigitChar(text_[scanPos_])) ++scanPos_;
    quotedEnd_ = scanPos_;
  } else if (IsDigitChar(c) || (c == '.' && IsDigitChar(Peek(1)))) {
    ScanNumber();
  } else {
    // Any other character is a token by itself, with its unsigned byte value as the type, which is
    // why callers compare tokenType_ against character literals such as '('.
    tokenType_ = static_cast<unsigned char>(c);
    ++scanPos_;
    quotedEnd_ = scanPos_;
  }
  return tokenType_;
}

bool TExpressionParser::TokenIsName() const {
  return tokenType_ == ttIdentifier || tokenType_ == ttBracketName || tokenType_ == ttQuotedName;
}

bool TExpressionParser::TokenIsKeyword(std::string_view word) const {
  // Only a bare identifier of exactly the word's length can match, so a keyword in brackets or
  // quotes, or a prefix of one, never does.
  if (tokenType_ != ttIdentifier || scanPos_ - tokenStart_ != word.size()) return false;
  const char* text = text_.data() + tokenStart_;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char a = text[i];
    const char b = word[i];
    if (a == b) continue;
    // Otherwise only the two cases of one ASCII letter match: they differ
    // in the bit 0x20 alone.
    if ((a ^ b) != 0x20) return false;
    // '@' and '`' also differ only in bit 0x20, but '@' is not a letter, so they do not match.
    const char upper = static_cast<char>(a & ~0x20);
    if (upper < 'A' || upper > 'Z') return false;
  }
  return true;
}

// Consumes the current token only if its type equals the argument, which may be a tt constant or a
// character.
bool TExpressionParser::SkipIf(int typeOrCharacter) {
  if (tokenType_ != typeOrCharacter) return false;
  NextToken();
  return true;
}

void TExpressionParser::CheckIs(char character) {
  if (tokenType_ != static_cast<unsigned char>(character)) RaiseMissing(character);
}

void TExpressionParser::SkipExpected(char character) {
  CheckIs(character);
  NextToken();
}

// Only checks; the caller consumes the keyword.
void TExpressionParser::ExpectKeyword(std::string_view word) {
  if (!TokenIsKeyword(word)) RaiseExpected(word);
}

// The raw text as written, quotes included.
std::string TExpressionParser::TokenText() const { return text_.substr(tokenStart_, scanPos_ - tokenStart_); }

std::string TExpressionParser::TokenString() const {
  // A name written bare holds no quote to collapse.
  if (tokenType_ == ttIdentifier) return TokenText();
  // Strings and quoted names lose their enclosing characters, and only string literals pass their
  // quote character for collapsing doubled quotes.
  const bool quoted = tokenType_ == ttBracketName || tokenType_ == ttString || tokenType_ == ttQuotedName;
  std::string_view body = std::string_view(text_).substr(tokenStart_, scanPos_ - tokenStart_);
  if (quoted && body.size() >= 2) body = body.substr(1, body.size() - 2);
  return CollapseDoubledQuotes(tokenType_ == ttString ? '\'' : '\0', body);
}

// Runs from the saved token's start to the end of the current token, so it spans several tokens
// once more are read. Saved at a in a + b and read through b, it gives a + b.
std::string TExpressionParser::SavedTokenText() const {
  return scanPos_ > savedStart_ ? text_.substr(savedStart_, scanPos_ - savedStart_) : std::string();
}

// The line start and column origin are saved too, so SavedColumn stays correct after the scanner
// moves to later lines.
void TExpressionParser::SavePosition() {
  savedStart_ = tokenStart_;
  savedLine_ = line_;
  savedLineStart_ = lineStart_;
  savedColumnOrigin_ = columnOrigin_;
}

std::int32_t TExpressionParser::ColumnOf(std::size_t position, std::size_t lineStart, std::int32_t origin) const {
  return static_cast<std::int32_t>(position - lineStart) + origin;
}

std::int32_t TExpressionParser::CurrentColumn() const { return ColumnOf(tokenStart_, lineStart_, columnOrigin_); }

std::int32_t TExpressionParser::SavedColumn() const {
  return ColumnOf(savedStart_, savedLineStart_, savedColumnOrigin_);
}

std::string TExpressionParser::SpanText() const {
  return previousEnd_ > spanStart_ ? text_.substr(spanStart_, previousEnd_ - spanStart_) : std::string();
}

// Like SpanText, but from clauseStart_ and with line breaks removed.
std::string TExpressionParser::ClauseText() const {
  if (previousEnd_ <= clauseStart_) return {};
  return RemoveLineBreaks(std::string_view(text_).substr(clauseStart_, previousEnd_ - clauseStart_));
}

TTokenTree TExpressionParser::NewToken() const { return NewNamedToken(SavedTokenText()); }

// The token takes the saved position, not the current one, so SavePosition must come first to
// place the token at the start of its construct.
TTokenTree TExpressionParser::NewNamedToken(std::string name) const {
  TTokenTree token = NewTokenTree();
  token->Name = std::move(name);
  token->Line = savedLine_;
  token->Column = SavedColumn();
  token->Query = CurrentQuery;
  return token;
}

// An empty DatabaseName or ContextName is filled from the owner when there is one.
void TExpressionParser::RaiseAt(std::string_view message, std::int32_t line, std::int32_t column) {
  const bool ask = owner_ != nullptr;
  RaiseTextError(ErrorCode, DatabaseName.empty() && ask ? owner_->ErrorDatabaseName() : DatabaseName, TableName,
                 message, ContextName.empty() && ask ? owner_->ErrorContextName() : ContextName, line, column);
}

void TExpressionParser::RaiseMissing(char character) {
  const std::string c(1, character);
  // At the end of the text the message reads Missing followed by the character; otherwise it names
  // the token found instead.
  if (tokenType_ == ttEnd) RaiseAt("Missing " + c, line_, CurrentColumn());
  RaiseAt("Expected " + c + " but instead found " + TokenText(), line_, CurrentColumn());
}

// With atSavedPosition the error is reported at the start of the saved construct instead of at the
// current token.
void TExpressionParser::RaiseExpected(std::string_view what, bool atSavedPosition) {
  const std::string message = "Expected " + std::string(what) + " but instead found " + TokenText();
  if (atSavedPosition) RaiseAt(message, savedLine_, SavedColumn());
  RaiseAt(message, line_, CurrentColumn());
}

void TExpressionParser::RaiseInvalidExpression(bool atSavedPosition) {
  const std::string message = "Invalid expression " + TokenText() + " found ";
  if (atSavedPosition) RaiseAt(message, savedLine_, SavedColumn());
  RaiseAt(message, line_, CurrentColumn());
}

// Uses the position recorded in the token itself, so the error can point at a token after the
// scanner has moved past it.
void TExpressionParser::RaiseInvalidToken(const TExpToken& token) {
  RaiseAt("Invalid expression " + token.Name + " found ", token.Line, token.Column);
}

}  // namespace pictova::db
