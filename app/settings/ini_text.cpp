/*
 * Splits the bytes into lines that keep their own endings, then answers every read by scanning
 * those lines. Content, IsSection and IsKey classify one line at a time, and FindSection,
 * SectionEnd and FindKey build lookups from them. Writes change or insert single lines and set
 * modified_, which TIniFile uses to skip unchanged files. Because no byte is dropped, Text()
 * rebuilds the input exactly.
 */
#include "app/settings/ini_text.h"

#include <charconv>

#include "app/string_utils.h"

namespace pictova::app {

namespace {

// The UTF-8 byte order mark, which Content strips from the first line only.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Only spaces and tabs count as blanks; carriage returns and line feeds cannot occur inside a line
// because the constructor splits on them.
std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// Example: "a\r\nb\rc" gives {"a","\r\n"}, {"b","\r"}, {"c",""}, and newline_ becomes "\r\n".
// Empty input gives no lines, and newline_ stays "\n".
TIniText::TIniText(std::string_view bytes) {
  std::size_t pos = 0;
  bool ending_seen = false;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      lines_.push_back({std::string(bytes.substr(pos)), ""});
      break;
    }
    // A "\r" counts as a two-byte ending only when a "\n" follows it, so "\n\r" is two separate
    // endings.
    std::size_t len = (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? 2 : 1;
    lines_.push_back({std::string(bytes.substr(pos, end - pos)), std::string(bytes.substr(end, len))});
    if (!ending_seen) {
      newline_ = lines_.back().ending;
      ending_seen = true;
    }
    pos = end + len;
  }
}

std::string TIniText::Text() const {
  std::string out;
  for (const auto& line : lines_) {
    out += line.text;
    out += line.ending;
  }
  return out;
}

// The view points into lines_, so it stays valid only until lines_ is changed.
std::string_view TIniText::Content(std::size_t index) const {
  std::string_view s = lines_[index].text;
  if (index == 0 && s.substr(0, kBom.size()) == kBom) s.remove_prefix(kBom.size());
  return Trim(s);
}

// Text after the first "]" is ignored, so "[ A ] x" names section "A". A "[" with no "]" is
// neither a section nor a key.
bool TIniText::IsSection(std::size_t index, std::string_view& name) const {
  std::string_view s = Content(index);
  if (s.empty() || s.front() != '[') return false;
  std::size_t close = s.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(s.substr(1, close - 1));
  return true;
}

// The line splits at its first "=", so "a=b=c" gives key "a" with value "b=c". A line like " =x",
// with an empty name, is not a key.
bool TIniText::IsKey(std::size_t index, Key& key) const {
  std::string_view s = Content(index);
  if (s.empty() || s.front() == ';' || s.front() == '#' || s.front() == '[') return false;
  std::size_t eq = s.find('=');
  if (eq == std::string_view::npos) return false;
  key.name = Trim(s.substr(0, eq));
  key.value = Trim(s.substr(eq + 1));
  return !key.name.empty();
}

std::size_t TIniText::FindSection(std::string_view section) const {
  std::string_view name;
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (IsSection(i, name) && SameName(name, section)) return i;
  return lines_.size();
}

// A section runs up to the next header line or to the end of the text.
std::size_t TIniText::SectionEnd(std::size_t header) const {
  std::string_view name;
  std::size_t i = header + 1;
  while (i < lines_.size() && !IsSection(i, name)) ++i;
  return i;
}

// Only the lines of this section are searched. The not-found result is lines_.size(), not the
// section's end.
std::size_t TIniText::FindKey(std::size_t header, std::string_view key, Key& found) const {
  std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i)
    if (IsKey(i, found) && SameName(found.name, key)) return i;
  return lines_.size();
}

bool TIniText::SectionExists(std::string_view section) const { return FindSection(section) < lines_.size(); }

// Lines before the first header are never searched, because every lookup starts at a header.
std::string TIniText::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
  std::size_t header = FindSection(section);
  if (header == lines_.size()) return std::string(fallback);
  Key found;
  if (FindKey(header, key, found) == lines_.size()) return std::string(fallback);
  return std::string(found.value);
}

// Example: "-$10" gives a negative sign and base 16, so s is "10", which parses to 16 and returns
// -16. Text such as "1.5", "--5" or a number beyond 64 bits gives `fallback`.
std::int32_t TIniText::ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const {
  std::string text = ReadString(section, key, "");
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  // The prefix is stripped here because from_chars does not accept "$" or "0x".
  if (!s.empty() && s.front() == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // A second sign is rejected here because from_chars would otherwise accept a "-".
  if (s.empty() || s.front() == '-' || s.front() == '+') return fallback;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (ec != std::errc() || end != s.data() + s.size()) return fallback;
  if (negative) value = -value;
  // Hexadecimal texts name the 32 bits, as "$FFFFFFFF" for -1.
  if (base == 16 && !negative && value > INT32_MAX && value <= INT64_C(0xFFFFFFFF))
    return std::int32_t(std::uint32_t(value));
  if (value < INT32_MIN || value > INT32_MAX) return fallback;
  return std::int32_t(value);
}

bool TIniText::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
  // `fallback` goes in as 1 or 0, so a missing key or text such as "true" reads as `fallback`,
  // while "2" reads as true.
  return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void TIniText::InsertLine(std::size_t at, std::string text) {
  // A last line without an ending gets one first, so the new line is not glued onto it. The new
  // line always ends with newline_.
  if (at > 0 && lines_[at - 1].ending.empty()) lines_[at - 1].ending = newline_;
  lines_.insert(lines_.begin() + std::ptrdiff_t(at), Line{std::move(text), newline_});
}

void TIniText::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string_view tsection = Trim(section), tkey = Trim(key);
  // A "]" in a section name or an "=" in a key would be cut at that character on reading, so the
  // name would not read back the same. A key starting with "[", ";" or "#" would not be read as a
  // key at all.
  if (tsection.empty() || HasLineBreak(section) || section.find(']') != std::string_view::npos)
    throw EIniFileError("Invalid settings section name \"" + std::string(section) + "\"");
  if (tkey.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos || tkey.front() == '[' ||
      tkey.front() == ';' || tkey.front() == '#')
    throw EIniFileError("Invalid settings key name \"" + std::string(key) + "\"");
  if (HasLineBreak(value))
    throw EIniFileError("The value of " + std::string(key) + " in [" + std::string(section) +
                        "] cannot be kept in the settings file: it holds a line break");
  // Surrounding blanks would be lost on reading; keep the value as it reads back.
  std::string_view tvalue = Trim(value);

  std::size_t header = FindSection(tsection);
  if (header == lines_.size()) {
    // Example: the text "x=1" becomes "x=1\n\n[General]\nk=v\n". An empty text becomes just
    // "[General]\nk=v\n".
    if (!lines_.empty()) {
      if (lines_.back().ending.empty()) lines_.back().ending = newline_;
      if (!Content(lines_.size() - 1).empty()) lines_.push_back({"", newline_});
    }
    std::string header_line(1, '[');
    header_line.append(tsection).append(1, ']');
    lines_.push_back({std::move(header_line), newline_});
    lines_.push_back({std::string(tkey) + "=" + std::string(tvalue), newline_});
    modified_ = true;
    return;
  }
  Key found;
  std::size_t at = FindKey(header, tkey, found);
  if (at < lines_.size()) {
    // An unchanged value leaves modified_ as it is, so UpdateFile does not rewrite the file.
    if (found.value == tvalue) return;
    // The file's own spelling of the name is kept, but blanks around "=" are dropped. The line's
    // ending is untouched.
    lines_[at].text = std::string(found.name) + "=" + std::string(tvalue);
    modified_ = true;
    return;
  }
  // If the section holds only blank or comment lines, the key goes right after the header. Any
  // other nonblank line, even one without "=", moves the insertion point below it.
  std::size_t insert_at = header + 1;
  std::size_t end = SectionEnd(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    std::string_view s = Content(i);
    if (!s.empty() && s.front() != ';' && s.front() != '#') insert_at = i + 1;
  }
  InsertLine(insert_at, std::string(tkey) + "=" + std::string(tvalue));
  modified_ = true;
}

void TIniText::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  // Written in decimal, including negative numbers, which ReadInteger reads back unchanged.
  WriteString(section, key, std::to_string(value));
}

void TIniText::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace pictova::app
