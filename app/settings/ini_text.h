#pragma once
// The settings file's text: sections in square brackets and key=value lines.
//
// Reading: section and key names match without regard to ASCII case; the
// first section and the first key of a name win; names and values are
// trimmed of blanks; lines starting with ";" or "#", lines without "=" and
// lines before the first section are kept but never read.
// Writing: a changed key's line is rewritten in place as key=value (the
// key spelled as in the file, the line ending kept); a new key goes after
// the last line of its section that is neither blank nor a comment; a new
// section goes at the end, after a blank line. Every other byte is kept, so
// a text read and written without changes comes out byte for byte the same.
// New lines take the line ending of the text ("\n" for an empty one).
//
// Any bytes parse; nothing is interpreted beyond the rules above.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pictova::app {

class EIniFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIniText {
 public:
  TIniText() = default;
  explicit TIniText(std::string_view bytes);

  std::string Text() const;
  bool Modified() const { return modified_; }
  void ClearModified() { modified_ = false; }

  bool SectionExists(std::string_view section) const;
  // The value, or `fallback` when the section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
  // Decimal with an optional sign, or hexadecimal after "$" or "0x";
  // anything else (or out of range) gives `fallback`.
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t fallback) const;
  // An integer; any nonzero number reads as true.
  bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

  // Throws EIniFileError for a value with a line break or a name that the
  // file could not carry (empty, with a line break, "=" in a key, "]" in a section).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  // Written as 1 or 0.
  void WriteBool(std::string_view section, std::string_view key, bool value);

 private:
  struct Line {
    std::string text;    // without its line ending
    std::string ending;  // "\n", "\r\n", "\r" or "" for a last line without one
  };
  struct Key {
    std::string_view name;
    std::string_view value;
  };

  std::string_view Content(std::size_t index) const;
  bool IsSection(std::size_t index, std::string_view& name) const;
  bool IsKey(std::size_t index, Key& key) const;
  // Index of the section's header line, or lines_.size().
  std::size_t FindSection(std::string_view section) const;
  // End (exclusive) of the section starting at header `index`.
  std::size_t SectionEnd(std::size_t header) const;
  std::size_t FindKey(std::size_t header, std::string_view key, Key& found) const;
  void InsertLine(std::size_t at, std::string text);

  std::vector<Line> lines_;
  std::string newline_ = "\n";
  bool modified_ = false;
};

}  // namespace pictova::app
