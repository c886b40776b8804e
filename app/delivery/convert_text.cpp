/*
 * Parses whole numbers, decimal numbers and colour settings from text without the process locale.
 * StrToInt and StrToIntDef share ParseInt and differ only in failing by exception or by fallback.
 * StringToColor looks up its name table first and otherwise reads the text through StrToInt, so a
 * bad colour raises the integer message.
 */
#include "app/delivery/convert_text.h"

#include <charconv>
#include <cmath>

#include "app/string_utils.h"

namespace pictova::app {

namespace {

// Strips only space characters; a tab or newline around the number makes it invalid.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool ParseInt(std::string_view text, std::int32_t& value) {
  text = Trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  std::uint64_t magnitude = 0;
  // from_chars reads an unsigned value with no sign of its own, so a second sign such as "--5"
  // fails here; hexadecimal digits may be upper or lower case.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // Hexadecimal texts may give the full 32 bits, as colours do.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
  if (magnitude > limit) return false;
  // Negation is done in unsigned arithmetic: "-2147483648" gives magnitude 0x80000000, which stays
  // 0x80000000 and reads back as INT32_MIN; "$FFFFFFFF" reads as -1.
  const auto bits = static_cast<std::uint32_t>(negative ? 0u - static_cast<std::uint32_t>(magnitude)
                                                        : static_cast<std::uint32_t>(magnitude));
  value = static_cast<std::int32_t>(bits);
  return true;
}

}  // namespace

std::int32_t StrToInt(std::string_view text) {
  std::int32_t value = 0;
  if (!ParseInt(text, value)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
  std::int32_t value = 0;
  return ParseInt(text, value) ? value : fallback;
}

double StrToFloat(std::string_view text) {
  const std::string_view trimmed = Trimmed(text);
  std::string_view digits = trimmed;
  // from_chars rejects a leading '+', so it is dropped here; the message still quotes the text as
  // given.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars also reads "inf" and "nan", which isfinite turns away; a value too large for a
  // double comes back as an out-of-range error.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return value;
}

std::uint32_t StringToColor(std::string_view text) {
  struct TNamedColor {
    const char* Name;
    std::uint32_t Rgb;
  };
  static const TNamedColor kColors[] = {
      {"clBlack", 0x000000},      {"clMaroon", 0x800000},  {"clGreen", 0x008000}, {"clOlive", 0x808000},
      {"clNavy", 0x000080},       {"clPurple", 0x800080},  {"clTeal", 0x008080},  {"clGray", 0x808080},
      {"clSilver", 0xC0C0C0},     {"clRed", 0xFF0000},     {"clLime", 0x00FF00},  {"clYellow", 0xFFFF00},
      {"clBlue", 0x0000FF},       {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF},  {"clWhite", 0xFFFFFF},
      {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xA6CAF0}, {"clCream", 0xFFFBF0}, {"clMedGray", 0xA4A0A0},
  };
  for (const TNamedColor& c : kColors)
    if (CompareText(text, c.Name) == 0) return c.Rgb;
  // Swaps the low and high bytes: "$0000FF" gives 0xFF0000. Anything above the low 24 bits is
  // dropped.
  const auto bgr = static_cast<std::uint32_t>(StrToInt(text));
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

}  // namespace pictova::app
