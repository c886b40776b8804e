/*
 * Scans one block of delimited import text item by item. NextToken classifies the next item as a
 * value, a quoted value, a delimiter or a line end, and leaves its span between tokenStart_ and
 * scanPos_ for TokenText and TokenString to read. Line breaks outside a quoted value are counted
 * when the caller calls NextLine after consuming a CR or LF item. Line breaks inside a quoted
 * value wait in pendingLines_ until the next NextToken. SetLine must be called before scanning
 * each block, because it resets every position and the line count.
 */
#include "db/core/import_parser.h"

#include <algorithm>

#include "db/core/engine_error_hook.h"
#include "db/core/string_routines.h"

namespace pictova::db {

void TImportParser::SetLine(std::string_view text, std::int32_t firstLine) {
  // find gives npos when there is no zero byte, so min keeps the whole text; otherwise the block
  // ends just before its first zero byte.
  text_ = text.substr(0, std::min(text.size(), text.find('\0')));
  scanPos_ = tokenStart_ = quotedEnd_ = lineStart_ = 0;
  tokenType_ = itEnd;
  line_ = firstLine;
  pendingLines_ = 0;
  pendingLineStart_ = 0;
}

void TImportParser::NextLine() {
  ++line_;
  lineStart_ = scanPos_;
}

void TImportParser::SkipSpaces() {
  while (scanPos_ < text_.size() && text_[scanPos_] == ' ') ++scanPos_;
}

bool TImportParser::AtItemEnd(std::size_t position) const {
  if (position >= text_.size()) return true;
  const char c = text_[position];
  return c == '\r' || c == '\n' || c == Delimiter;
}

int TImportParser::NextToken() {
  if (pendingLines_ > 0) {
    line_ += pendingLines_;
    lineStart_ = pendingLineStart_;
    pendingLines_ = 0;
  }
  SkipSpaces();
  tokenStart_ = quotedEnd_ = scanPos_;
  if (scanPos_ >= text_.size()) {
    tokenType_ = itEnd;
    return tokenType_;
  }
  const char c = text_[scanPos_];
  if (c == '\'' || c == '"') {
    tokenType_ = c == '\'' ? itSingleQuoted : itDoubleQuoted;
    std::size_t position = scanPos_ + 1;
    std::int32_t lines = 0;
    std::size_t lineStart = 0;
    for (;;) {
      if (position >= text_.size()) {
        // Nothing is consumed, since scanPos_ still points at the opening quote, so the value can
        // be scanned again from there.
        if (MoreToCome) {
          tokenType_ = itIncomplete;
          return tokenType_;
        }
        scanPos_ = std::max(tokenStart_, position - 1);
        RaiseMissing(c);
      }
      const char inside = text_[position];
      // CR LF, a lone CR and a lone LF are one line break each.
      if (inside == '\n' || (inside == '\r' && (position + 1 >= text_.size() || text_[position + 1] != '\n'))) {
        ++lines;
        lineStart = position + 1;
      }
      if (inside == c) {
        // A doubled quote is part of the value: in 'it''s' both inner quotes are skipped, and the
        // final quote ends the value.
        if (position + 1 < text_.size() && text_[position + 1] == c) {
          position += 2;
          continue;
        }
        ++position;
        break;
      }
      ++position;
    }
    scanPos_ = quotedEnd_ = position;
    pendingLines_ = lines;
    pendingLineStart_ = lineStart;
    return tokenType_;
  }
  if (c == '\r' || c == '\n' || c == Delimiter) {
    // Cast through unsigned char so that a delimiter above 127 still gives a positive type and
    // never itIncomplete.
    tokenType_ = static_cast<unsigned char>(c);
    ++scanPos_;
    return tokenType_;
  }
  tokenType_ = itValue;
  while (!AtItemEnd(scanPos_)) ++scanPos_;
  return tokenType_;
}

std::string TImportParser::TokenText() const { return std::string(text_.substr(tokenStart_, scanPos_ - tokenStart_)); }

std::string TImportParser::TokenString() const {
  std::string_view body = text_.substr(tokenStart_, scanPos_ - tokenStart_);
  if ((tokenType_ == itSingleQuoted || tokenType_ == itDoubleQuoted) && body.size() >= 2) {
    return CollapseDoubledQuotes(tokenType_ == itSingleQuoted ? '\'' : '"', body.substr(1, body.size() - 2));
  }
  return CollapseDoubledQuotes('\0', body);
}

void TImportParser::RaiseError(std::string_view message) {
  RaiseTextError(ErrorCode, DatabaseName, TableName, message, ContextName, line_, CurrentColumn());
}

void TImportParser::RaiseMissing(char character) {
  const std::string c(1, character);
  // When the expected character's place holds the block's end or a line break, the message reports
  // it as missing; otherwise the message quotes the item that was found instead.
  const bool atEnd = tokenStart_ >= text_.size() || text_[tokenStart_] == '\r' || text_[tokenStart_] == '\n';
  if (atEnd) RaiseError("Missing " + c);
  RaiseError("Expected " + c + " but instead found " + TokenText());
}

void TImportParser::RaiseInvalidExpression() { RaiseError("Invalid expression " + TokenText() + " found "); }

}  // namespace pictova::db
