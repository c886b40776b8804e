// The scanner that cuts the next statement out of a query's script and
// finds its parameter references (TVellumParams::ParseSQL).

#include "db/components/vellum_params.h"

namespace pictova::db {

namespace {

// Bytes that may appear in an unquoted parameter name; bytes 128 to 254 count as name characters
// but 255 does not, and a name stops at the first other byte.
bool IsNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         (c >= 128 && c <= 254) || c == '!' || c == '$' || c == '@';
}

// Walks the script from position.Next, appending statement text to out_ and keeping position's
// line and column current as it goes.
class TScanner {
 public:
  // Next is 1-based; a value below 1 starts at the first character.
  TScanner(const std::string& text, TScriptPosition& position, std::string& out)
      : text_(text), position_(position), out_(out), i_(static_cast<std::size_t>(std::max(position.Next, 1) - 1)) {}
  // Writing Next back on destruction leaves it at the 1-based index of the first unread character,
  // so the next ParseSQL call resumes there.
  ~TScanner() { position_.Next = static_cast<std::int32_t>(i_ + 1); }

  bool AtEnd() const { return i_ >= text_.size(); }
  // Answers 0 past the end, so look-ahead tests such as Peek(1) == '-' need no bounds check.
  unsigned char Peek(std::size_t ahead = 0) const {
    return i_ + ahead < text_.size() ? static_cast<unsigned char>(text_[i_ + ahead]) : 0;
  }
  std::int32_t Line() const { return position_.Line; }
  std::int32_t Column() const { return position_.Column; }

  // Moves past one character, copying it unless told not to; a line feed,
  // a carriage return or both in a row end a line.
  void Step(bool copy = true) {
    const char c = text_[i_++];
    if (copy) out_.push_back(c);
    // A CR LF pair is consumed as one step and counts one line, so line numbers agree for CR, LF
    // and CR LF endings.
    if (c == '\r' && Peek() == '\n') {
      if (copy) out_.push_back('\n');
      ++i_;
    }
    if (c == '\r' || c == '\n') {
      ++position_.Line;
      position_.Column = 1;
    } else {
      ++position_.Column;
    }
  }

  void CopyBlanksAndComments() {
    for (;;) {
      if (AtEnd()) return;
      if (Peek() <= 32) {
        Step();
      } else if (Peek() == '-' && Peek(1) == '-') {
        while (!AtEnd() && Peek() != '\r' && Peek() != '\n') Step();
      } else if (Peek() == '/' && Peek(1) == '*') {
        Step();
        Step();
        while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/')) Step();
        if (!AtEnd()) {
          Step();
          Step();
        }
      } else {
        return;
      }
    }
  }

  // Copies a quoted run including both quotes; a doubled quote is copied and the run goes on, so
  // 'it''s' stays one literal and a ':' inside never counts as a reference.
  void CopyQuoted(unsigned char quote) {
    Step();
    while (!AtEnd()) {
      if (Peek() == quote) {
        Step();
        if (Peek() != quote) return;
      }
      Step();
    }
  }

  // Copies from '[' through the next ']' (or to the end), so a ':' inside brackets is not a
  // reference.
  void CopyBracketed() {
    while (!AtEnd() && Peek() != ']') Step();
    if (!AtEnd()) Step();
  }

  // The name after ":" (which is consumed, as the name is, uncopied).
  std::string ReadReferenceName() {
    // Inside "..." a doubled quote gives one quote, while ']' always ends a bracketed name; an
    // unquoted name is the run of name bytes and may be empty.
    Step(false);
    std::string name;
    if (Peek() == '"' || Peek() == '[') {
      const unsigned char close = Peek() == '"' ? '"' : ']';
      Step(false);
      while (!AtEnd()) {
        if (Peek() == close) {
          Step(false);
          if (close != '"' || Peek() != '"') break;
        }
        name.push_back(static_cast<char>(Peek()));
        Step(false);
      }
      return name;
    }
    while (!AtEnd() && IsNameChar(Peek())) {
      name.push_back(static_cast<char>(Peek()));
      Step(false);
    }
    return name;
  }

  void Skip() { Step(false); }
  void Emit(char c) { out_.push_back(c); }

 private:
  const std::string& text_;
  TScriptPosition& position_;
  std::string& out_;
  std::size_t i_;
};

}  // namespace

// Example: "select * from t where id = :id; next" yields "select * from t where id = ? " (the
// blank after ';' included), returns 1 and, with addParams, adds id; the ';' itself is not copied.
int TVellumParams::ParseSQL(const std::string& text, TScriptPosition& position, std::string& statementText,
                            bool addParams, std::int32_t* unnamedLine, std::int32_t* unnamedColumn) {
  if (addParams) Clear();
  statementText.clear();
  if (unnamedLine != nullptr) *unnamedLine = 0;
  if (unnamedColumn != nullptr) *unnamedColumn = 0;
  // The start is where scanning begins, before any leading blanks are copied.
  position.StartLine = position.Line;
  position.StartColumn = position.Column;
  int references = 0;
  TScanner scanner(text, position, statementText);
  while (!scanner.AtEnd()) {
    scanner.CopyBlanksAndComments();
    if (scanner.AtEnd()) break;
    const unsigned char c = scanner.Peek();
    if (c == '\'' || c == '"') {
      scanner.CopyQuoted(c);
    } else if (c == '[') {
      scanner.CopyBracketed();
    } else if (c == ':') {
      // Taken before the ':' is consumed, so an unnamed reference is reported at its colon.
      const std::int32_t line = scanner.Line();
      const std::int32_t column = scanner.Column();
      const std::string name = scanner.ReadReferenceName();
      scanner.Emit('?');
      ++references;
      if (name.empty()) {
        // Only the first unnamed reference is reported, and its column is stored only together
        // with its line.
        if (unnamedLine != nullptr && *unnamedLine == 0) {
          *unnamedLine = line;
          if (unnamedColumn != nullptr) *unnamedColumn = column;
        }
      } else if (addParams) {
        Add(name);
      }
    } else if (c == ';') {
      scanner.Skip();
      // Blanks and comments after the ';' go into this statement's text, so the next call starts
      // at the next statement's real text.
      scanner.CopyBlanksAndComments();
      break;
    } else {
      scanner.Step();
    }
  }
  // Counts named and unnamed references alike; names are added only when addParams is set.
  return references;
}

}  // namespace pictova::db
