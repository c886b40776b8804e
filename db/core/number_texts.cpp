/*
 * Converts texts to 32- and 64-bit integers, doubles and TCurrency values counted in 1/10,000
 * units, and turns doubles and currency back into short texts. Integer texts go through
 * ParseInteger, which reads decimal or '$'-prefixed hexadecimal for a given bit width. Float and
 * currency texts share SplitDecimalText, which yields a sign, the bare digit string, the count of
 * fraction digits and an exponent. Each converter then places the decimal point itself from those
 * parts, so both share one syntax.
 */
#include "db/core/number_texts.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace pictova::db {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only spaces count as blanks; a tab or newline stays in the text and makes it no number.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

enum TIntegerParse { ipNumber, ipNoNumber, ipTooLarge };

// Parses the integer syntax into a magnitude; `bits` is the width. A text
// of the syntax whose value the width cannot hold is ipTooLarge.
TIntegerParse ParseInteger(std::string_view text, int bits, std::int64_t& result) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return ipNoNumber;
  // The 64-bit case is taken apart because shifting a 64-bit one left by 64 is undefined.
  const std::uint64_t unsignedMax = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  std::uint64_t magnitude = 0;
  bool tooLarge = false;
  if (text[i] == '$') {
    ++i;
    if (i >= text.size()) return ipNoNumber;
    for (; i < text.size(); ++i) {
      const int digit = HexDigitValue(text[i]);
      if (digit < 0) return ipNoNumber;
      // Overflow is only noted, not returned, so a later non-hex character still makes the text
      // ipNoNumber. For 32 bits, "$100000000" meets 0x10000000 > 0x0FFFFFFF at its ninth digit.
      if (magnitude > (unsignedMax >> 4)) tooLarge = true;
      magnitude = (magnitude << 4) | static_cast<std::uint64_t>(digit);
    }
    if (tooLarge) return ipTooLarge;
    // Hexadecimal texts give the bit pattern of the width.
    std::uint64_t pattern = negative ? (0 - magnitude) & unsignedMax : magnitude;
    // For 32 bits, "$FFFFFFFF" has its top bit set and becomes -1, as does "-$1", whose pattern (0
    // - 1) & 0xFFFFFFFF is the same.
    if (bits < 64 && (pattern >> (bits - 1)) != 0) pattern |= ~unsignedMax;  // sign-extend
    result = static_cast<std::int64_t>(pattern);
    return ipNumber;
  }
  const std::uint64_t positiveMax = unsignedMax >> 1;
  // A negative text may reach one past the positive maximum: for 32 bits the limit is 2147483648,
  // so tenthOfLimit is 214748364 and lastDigitLimit 8, and "-2147483649" is too large at its last
  // digit.
  const std::uint64_t limit = negative ? positiveMax + 1 : positiveMax;
  // One division for the whole text rather than one per digit.
  const std::uint64_t tenthOfLimit = limit / 10;
  const std::uint64_t lastDigitLimit = limit % 10;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return ipNoNumber;
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > tenthOfLimit || (magnitude == tenthOfLimit && digit > lastDigitLimit)) tooLarge = true;
    magnitude = magnitude * 10 + digit;
  }
  if (tooLarge) return ipTooLarge;
  // Negating in unsigned arithmetic lets the 64-bit minimum, magnitude 2^63, come out without
  // signed overflow.
  result = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return ipNumber;
}

// The float syntax split into its parts; false when the text is not one.
struct TDecimalText {
  bool negative = false;
  std::string digits;      // every mantissa digit, point removed
  int fractionDigits = 0;  // how many of them stood after the point
  long exponent = 0;       // clamped to +-100000
};

bool SplitDecimalText(std::string_view text, TDecimalText& out) {
  text = TrimBlanks(text);
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
  bool point = false;
  // At most one point is taken, so "5." and ".5" pass, while "." alone leaves no digits and fails.
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      out.digits += c;
      if (point) ++out.fractionDigits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (out.digits.empty()) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    if (i >= text.size()) return false;
    long exponent = 0;
    for (; i < text.size(); ++i) {
      if (!IsDigit(text[i])) return false;
      // The exponent grows only while below 100000, so it stays under a million and cannot
      // overflow; its later digits are still checked.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    out.exponent = negativeExponent ? -exponent : exponent;
  }
  // Anything left after the number, such as the "x" of "1x", rejects the text.
  return i == text.size();
}

}  // namespace

bool TryTextToInt32(std::string_view text, std::int32_t& value) {
  std::int64_t wide = 0;
  if (ParseInteger(text, 32, wide) != ipNumber) return false;
  // ParseInteger has already held the value to 32 bits, hex patterns sign-extended, so the
  // narrowing cast keeps it whole.
  value = static_cast<std::int32_t>(wide);
  return true;
}

bool TryTextToInt64(std::string_view text, std::int64_t& value) { return ParseInteger(text, 64, value) == ipNumber; }

bool HasIntegerSyntax(std::string_view text) {
  std::int64_t value = 0;
  // A syntactically whole integer too large for 64 bits still counts as integer syntax here.
  return ParseInteger(text, 64, value) != ipNoNumber;
}

bool HasFloatSyntax(std::string_view text) {
  TDecimalText parts;
  return SplitDecimalText(text, parts);
}

bool TryTextToFloat(std::string_view text, double& value) {
  TDecimalText parts;
  if (!SplitDecimalText(text, parts)) return false;
  std::string normal = parts.negative ? "-" : "";
  normal += parts.digits;
  normal += 'e';
  // "12.5e3" has digits "125", one fraction digit and exponent 3, so from_chars reads "125e2",
  // which is 12500.
  normal += std::to_string(parts.exponent - parts.fractionDigits);
  double result = 0;
  const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), result);
  if (error == std::errc::result_out_of_range) {
    // Too small for a double reads as zero; too large is no number.
    std::size_t firstNonZero = parts.digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos) {
      result = 0;
    } else {
      // The count of places before the point decides the case: "1e400" gives 1 - 0 + 400 > 0 and
      // fails, while "1e-400" gives -399 and reads as zero with its sign.
      const long magnitude = static_cast<long>(parts.digits.size() - firstNonZero) -
                             parts.fractionDigits + parts.exponent;
      if (magnitude > 0) return false;
      result = 0;
    }
    value = parts.negative ? -result : result;
    return true;
  }
  if (error != std::errc() || end != normal.data() + normal.size()) return false;
  value = result;
  return true;
}

std::string FloatToShortestText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  char buffer[64];
  // Scientific with 14 fraction digits gives 15 significant digits, e.g. 0.1 as
  // "1.00000000000000e-01", whose trailing zeros are then dropped.
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  if (error != std::errc()) return "0";
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  std::size_t i = 0;
  const bool negative = scientific[0] == '-';
  if (negative) ++i;
  std::string digits;
  for (; i < scientific.size() && scientific[i] != 'e'; ++i) {
    if (scientific[i] != '.') digits += scientific[i];
  }
  const int exponent = std::atoi(std::string(scientific.substr(i + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string text = negative ? "-" : "";
  // Exponents of 15 or more, or below -5, keep E notation: 1e20 gives "1E20", 1.5e-7 gives
  // "1.5E-7".
  if (exponent >= 15 || exponent < -5) {
    text += digits[0];
    if (digits.size() > 1) {
      text += '.';
      text.append(digits, 1, std::string::npos);
    }
    text += 'E';
    text += std::to_string(exponent);
  } else if (exponent >= 0) {
    // 1234.5 has digits "12345" and exponent 3, so four integer digits give "1234.5"; 100 has
    // digits "1" and is padded to "100".
    const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integerDigits) {
      text += digits;
      text.append(integerDigits - digits.size(), '0');
    } else {
      text.append(digits, 0, integerDigits);
      text += '.';
      text.append(digits, integerDigits, std::string::npos);
    }
  } else {
    // 0.00125 has digits "125" and exponent -3, so two zeros follow the point: "0.00125".
    text += "0.";
    text.append(static_cast<std::size_t>(-exponent - 1), '0');
    text += digits;
  }
  return text;
}

bool TryTextToCurrency(std::string_view text, TCurrency& value) {
  TDecimalText parts;
  if (!SplitDecimalText(text, parts)) return false;
  // The value is digits x 10^shift in units of 1/10,000.
  const long shift = parts.exponent - parts.fractionDigits + 4;
  const std::string& digits = parts.digits;
  const long length = static_cast<long>(digits.size());
  // "1.23456" has six digits and shift -1, so five are kept (12345) and the dropped 6 rounds them
  // up to 12346; kept is negative when every digit falls below the unit, leaving zero.
  const long kept = length + (shift < 0 ? shift : 0);
  unsigned __int128 magnitude = 0;
  // Stopping at 2^64 keeps each value below 10 * 2^64 + 9, well inside 128 bits.
  const unsigned __int128 cap = static_cast<unsigned __int128>(1) << 64;
  for (long k = 0; k < kept; ++k) {
    magnitude = magnitude * 10 + static_cast<unsigned>(digits[static_cast<std::size_t>(k)] - '0');
    if (magnitude >= cap) return false;
  }
  if (shift > 0) {
    // An all-zero mantissa skips the scaling, so "0e99999" reads as 0 instead of overflowing.
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    if (!zero) {
      for (long k = 0; k < shift; ++k) {
        magnitude *= 10;
        if (magnitude >= cap) return false;
      }
    }
  } else if (shift < 0 && kept >= 0) {
    // Round the dropped digits half to even.
    const int first = digits[static_cast<std::size_t>(kept)] - '0';
    bool restNonZero = false;
    for (long k = kept + 1; k < length; ++k) restNonZero |= digits[static_cast<std::size_t>(k)] != '0';
    // "0.00015" keeps 1 and drops a lone 5; 1 is odd, so it becomes 2, while "0.00005" stays 0.
    if (first > 5 || (first == 5 && (restNonZero || (magnitude & 1) != 0))) ++magnitude;
  }
  const unsigned __int128 positiveLimit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max());
  // A negative value may reach 2^63 units, the 64-bit minimum.
  if (magnitude > positiveLimit + (parts.negative ? 1 : 0)) return false;
  const auto bits = static_cast<std::uint64_t>(magnitude);
  value = parts.negative ? static_cast<std::int64_t>(0 - bits) : static_cast<std::int64_t>(bits);
  return true;
}

std::string CurrencyToShortestText(TCurrency value) {
  const bool negative = value < 0;
  // Unsigned negation takes the 64-bit minimum too; 12500 units give "1.25", 10005 give "1.0005".
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 10000);
  std::uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    char digits[5] = {static_cast<char>('0' + fraction / 1000), static_cast<char>('0' + fraction / 100 % 10),
                      static_cast<char>('0' + fraction / 10 % 10), static_cast<char>('0' + fraction % 10), 0};
    int used = 4;
    while (digits[used - 1] == '0') --used;
    text += '.';
    text.append(digits, static_cast<std::size_t>(used));
  }
  return text;
}

}  // namespace pictova::db
