/*
 * Escapes control, direction and invalid bytes in outside text, and cuts text on UTF-8 boundaries.
 * VisibleText walks the text with CharacterAt, copies valid printable characters and writes the
 * others out through WrittenOut and AppendByte; CutOnCharacter uses CharacterAt to see whether its
 * cut splits a character.
 */
#include "platform/visible_text.h"

#include <cstdint>

namespace pictova::platform {

namespace {

const char kHex[] = "0123456789ABCDEF";

// Length of the well-formed UTF-8 character at `at` (with its code point),
// 0 when the bytes there are not one.
std::size_t CharacterAt(std::string_view text, std::size_t at, std::uint32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[at + k]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  std::uint32_t lowest = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  // Leads C0 and C1 could only start overlong two-byte forms, and F5 to FF no character at all, so
  // they fall to the else branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(k) & 0x3Fu);
  }
  // Rejects overlong forms, code points past U+10FFFF and surrogates: C3 A9 decodes to 0xE9 with
  // length 2, while E0 80 80 decodes to 0, below 0x800, and fails.
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool WrittenOut(std::uint32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F || code == 0x2028 ||
         code == 0x2029 || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void AppendByte(std::string& out, std::uint8_t byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

}  // namespace

std::string VisibleText(std::string_view text, bool keep_line_breaks) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::uint32_t code = 0;
    const std::size_t length = CharacterAt(text, at, code);
    if (length == 0) {
      // Only the one bad byte is written out, so a valid character right after it is still found.
      AppendByte(out, static_cast<std::uint8_t>(text[at]));
      ++at;
      continue;
    }
    if (code < 0x20 || code == 0x7F) {
      const bool pair = code == '\r' && at + 1 < text.size() && text[at + 1] == '\n';
      // A lone "\r" is still written out; only "\n" and the "\r\n" pair stay line breaks.
      if (keep_line_breaks && (code == '\n' || pair)) {
        out.append(text.substr(at, pair ? 2 : 1));
        at += pair ? 2 : 1;
        continue;
      }
      if (code == '\n') {
        out += "\\n";
      } else if (code == '\r') {
        out += "\\r";
      } else if (code == '\t') {
        out += "\\t";
      } else {
        AppendByte(out, static_cast<std::uint8_t>(code));
      }
    } else if (WrittenOut(code)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 15];
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::string_view CutOnCharacter(std::string_view text, std::size_t most_bytes) {
  if (text.size() <= most_bytes) return text;
  std::size_t end = most_bytes;
  // Back over the continuation bytes of a character the cut would split;
  // a stray continuation byte (no character) may be cut anywhere.
  std::size_t start = end;
  while (start > 0 && end - start < 3 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
  std::uint32_t code = 0;
  // For "a" followed by C3 A9, cut to 2 bytes: start is 1, the character there is 2 bytes long,
  // more than the 1 byte kept, so the cut moves back to 1.
  if (start < end && CharacterAt(text, start, code) > end - start) end = start;
  return text.substr(0, end);
}

}  // namespace pictova::platform
