/*
 * Turns the text of one PDF object into a TPdfValue tree by recursive descent. Parse looks at the
 * first non-blank character to choose a name, literal string, hex string, dictionary, array or
 * regular token, and calls itself for each dictionary value and array item with depth one greater,
 * so kMaxPdfNesting bounds the recursion. A number token gets a lookahead that turns "n g R" into
 * a reference and consumes nothing when the pattern does not match. Each helper takes the text and
 * a position that it advances past what it read, and any malformed or unterminated construct ends
 * in Invalid.
 */
#include "imaging/formats/pdf_object.h"

#include <charconv>
#include <cmath>

namespace pictova::imaging {

namespace {

// Every syntax failure in this file goes through here, so callers always see the same message.
[[noreturn]] void Invalid() { throw EPdfError("Invalid PDF stream: object not valid !"); }

// PDF white space counts NUL and form feed as well as the usual blanks.
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool IsDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}
// Regular characters are the ones that make up keywords, numbers and name bodies.
bool IsRegular(char c) { return !IsWhite(c) && !IsDelimiter(c); }

// -1 marks a non-hex character: hex strings reject it, while names keep a "#" sequence as written.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A comment runs from "%" to the end of the line and counts as a blank; the line end itself is
// then skipped as white on the next pass.
void SkipBlanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    if (IsWhite(text[pos])) {
      ++pos;
    } else if (text[pos] == '%') {
      while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') ++pos;
    } else {
      return;
    }
  }
}

// Empty when pos is on a blank or delimiter; pos stops at the first character that is not regular.
std::string RegularRun(std::string_view text, std::size_t& pos) {
  const std::size_t begin = pos;
  while (pos < text.size() && IsRegular(text[pos])) ++pos;
  return std::string(text.substr(begin, pos - begin));
}

// Only plain decimal forms pass: chars_format::fixed takes no exponent, so "1e3" fails, and the
// whole token must be used, so "12abc" fails and the caller reports Invalid.
bool ParseNumber(std::string_view token, double& value) {
  if (token.empty()) return false;
  const char* first = token.data() + (token[0] == '+' ? 1 : 0);
  const char* last = token.data() + token.size();
  // from_chars takes no leading "+" and wants a digit before a point.
  std::string fixed;
  // ".5" becomes "0.5" and "-.5" becomes "-0.5"; "+.5" has its plus skipped first and so becomes
  // "0.5".
  if (first < last && (*first == '.' || (*first == '-' && first + 1 < last && first[1] == '.'))) {
    const bool negative = *first == '-';
    fixed = negative ? "-0" : "0";
    fixed.append(first + (negative ? 1 : 0), last);
    first = fixed.data();
    last = fixed.data() + fixed.size();
  }
  const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
  return result.ec == std::errc() && result.ptr == last;
}

// A non-negative whole number small enough to be an object number.
bool IsInteger(const TPdfValue& v) {
  return v.kind == TPdfValue::pvNumber && v.number >= 0 && v.number < 9007199254740992.0 &&
         v.number == std::floor(v.number);
}

// Unescaped balanced parentheses nest and stay in the text; only the ")" that brings depth back to
// zero ends the string, so "(a(b)c)" gives "a(b)c".
std::string LiteralString(std::string_view text, std::size_t& pos) {
  std::string out;
  int depth = 1;
  ++pos;  // "("
  while (pos < text.size()) {
    const char c = text[pos++];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return out;
    } else if (c == '\\') {
      if (pos >= text.size()) break;
      const char e = text[pos++];
      switch (e) {
        case 'n':
          out.push_back('\n');
          continue;
        case 'r':
          out.push_back('\r');
          continue;
        case 't':
          out.push_back('\t');
          continue;
        case 'b':
          out.push_back('\b');
          continue;
        case 'f':
          out.push_back('\f');
          continue;
        // A backslash before CR, LF or CR LF continues the line and adds nothing.
        case '\r':
          if (pos < text.size() && text[pos] == '\n') ++pos;
          continue;
        case '\n':
          continue;
        default:
          break;
      }
      // One to three octal digits give one byte: "\101" gives 0x41, and "\777" keeps only the low
      // 8 bits.
      if (e >= '0' && e <= '7') {
        int v = e - '0';
        for (int i = 0; i < 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++i) {
          v = v * 8 + (text[pos++] - '0');
        }
        out.push_back(static_cast<char>(v & 0xFF));
        continue;
      }
      // Any other escaped character stands for itself, so "\(" gives "(" and "\\" gives "\".
      out.push_back(e);
      continue;
    }
    out.push_back(c);
  }
  // Reached only when the text ends before the closing parenthesis.
  Invalid();
}

std::string HexString(std::string_view text, std::size_t& pos) {
  std::string out;
  ++pos;  // "<"
  int high = -1;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (c == '>') {
      // An odd final digit counts as if followed by 0, so "<ABC>" gives the bytes 0xAB and 0xC0.
      if (high >= 0) out.push_back(static_cast<char>(high << 4));
      return out;
    }
    if (IsWhite(c)) continue;
    const int d = HexDigit(c);
    if (d < 0) Invalid();
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<char>((high << 4) | d));
      high = -1;
    }
  }
  Invalid();
}

// Reads regular characters only, so the name stops at the next blank or delimiter; "#" with two
// hex digits after it is one byte, e.g. "/A#20B" gives "A B".
std::string Name(std::string_view text, std::size_t& pos) {
  ++pos;  // "/"
  const std::string raw = RegularRun(text, pos);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '#' && i + 2 < raw.size() && HexDigit(raw[i + 1]) >= 0 && HexDigit(raw[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2])));
      i += 2;
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

TPdfValue Parse(std::string_view text, std::size_t& pos, int depth);

// After a non-negative integer: "n g R" makes a reference.
bool TryReference(std::string_view text, std::size_t& pos, const TPdfValue& first, TPdfValue& out) {
  if (!IsInteger(first)) return false;
  std::size_t at = pos;
  SkipBlanks(text, at);
  // The generation must start with a digit, so "1 -2 R" is not a reference.
  if (at >= text.size() || !(text[at] >= '0' && text[at] <= '9')) return false;
  const std::string generation = RegularRun(text, at);
  double g = 0;
  if (!ParseNumber(generation, g)) return false;
  SkipBlanks(text, at);
  // "R" must stand alone: in "1 0 Rx" the next token is not the keyword.
  if (at >= text.size() || text[at] != 'R' || (at + 1 < text.size() && IsRegular(text[at + 1]))) return false;
  out.kind = TPdfValue::pvReference;
  // The generation is checked but not kept; only the object number goes into the value.
  out.object = static_cast<std::int64_t>(first.number);
  pos = at + 1;
  return true;
}

TPdfValue Parse(std::string_view text, std::size_t& pos, int depth) {
  if (depth > kMaxPdfNesting) throw EPdfError("Invalid PDF stream: dictionaries nested too deeply !");
  SkipBlanks(text, pos);
  if (pos >= text.size()) Invalid();
  TPdfValue value;
  const char c = text[pos];
  if (c == '/') {
    value.kind = TPdfValue::pvName;
    value.text = Name(text, pos);
  } else if (c == '(') {
    value.kind = TPdfValue::pvString;
    value.text = LiteralString(text, pos);
  } else if (c == '<' && pos + 1 < text.size() && text[pos + 1] == '<') {
    value.kind = TPdfValue::pvDictionary;
    pos += 2;
    while (true) {
      SkipBlanks(text, pos);
      if (pos + 1 < text.size() && text[pos] == '>' && text[pos + 1] == '>') {
        pos += 2;
        break;
      }
      // Every key must be a name; a value without a key, or text that ends before ">>", is
      // Invalid.
      if (pos >= text.size() || text[pos] != '/') Invalid();
      std::string key = Name(text, pos);
      // Repeated keys are all kept in order, and Find returns the first of them.
      value.entries.push_back({std::move(key), Parse(text, pos, depth + 1)});
    }
  } else if (c == '<') {
    value.kind = TPdfValue::pvString;
    value.text = HexString(text, pos);
  } else if (c == '[') {
    value.kind = TPdfValue::pvArray;
    ++pos;
    while (true) {
      SkipBlanks(text, pos);
      if (pos >= text.size()) Invalid();
      if (text[pos] == ']') {
        ++pos;
        break;
      }
      value.items.push_back(Parse(text, pos, depth + 1));
    }
  } else if (IsRegular(c)) {
    const std::string token = RegularRun(text, pos);
    if (token == "true" || token == "false") {
      value.kind = TPdfValue::pvBoolean;
      value.boolean = token == "true";
    } else if (token == "null") {
      value.kind = TPdfValue::pvNull;
    } else if (ParseNumber(token, value.number)) {
      value.kind = TPdfValue::pvNumber;
      TPdfValue reference;
      if (TryReference(text, pos, value, reference)) return reference;
    } else {
      Invalid();
    }
  } else {
    Invalid();
  }
  return value;
}

}  // namespace

// A linear search in entry order, so the first of duplicate keys wins.
const TPdfValue* TPdfValue::Find(std::string_view key) const {
  for (const auto& [name, value] : entries) {
    if (name == key) return &value;
  }
  return nullptr;
}

TPdfValue ParsePdfValue(std::string_view text, std::size_t& pos) { return Parse(text, pos, 0); }

// The first "obj" in the text is taken, so reading starts just after "n 0 obj"; parsing ends after
// that one value and leaves any stream bytes unread.
TPdfValue ParsePdfObjectBody(std::string_view object) {
  std::size_t pos = object.find("obj");
  if (pos == std::string_view::npos) Invalid();
  pos += 3;
  return ParsePdfValue(object, pos);
}

}  // namespace pictova::imaging
