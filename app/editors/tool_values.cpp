/*
 * Parses the dialogs' text boxes into numbers and builds their check messages from those parses.
 * ReadInteger and ReadReal trim blanks, drop one leading "+" and pass the rest to std::from_chars,
 * which does not depend on the locale. CropErrors, ResizeErrors and AspectSize all judge their
 * inputs through ReadInteger.
 */
#include "app/editors/tool_values.h"

#include <charconv>
#include <cmath>

namespace pictova::app {

namespace {

// Only space, tab, CR and LF count as blanks; an all-blank text trims to empty, and both readers
// then refuse it.
std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::int32_t> ReadInteger(std::string_view text) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // from_chars takes a "-" but no "+" or blanks, so after the strip the text must start with a
  // digit, or with a "-" that has more after it.
  if (text.empty() || (text.front() == '-' ? text.size() == 1 : !IsDigit(text.front()))) return std::nullopt;
  std::int32_t value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // An out-of-range value such as "3000000000" sets ec, and trailing text such as "12a" leaves ptr
  // short of the end; both give nothing.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> ReadReal(std::string_view text) {
  text = Trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Plain decimal notation only: from_chars would take "inf" and "nan".
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  // digits counts both sides of the ".", so "." alone or "-e5" is refused while "5." and ".5"
  // pass; an exponent needs at least one digit, so "1e" and "1e+" are refused.
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size() || !IsDigit(text[i])) return std::nullopt;
    while (i < text.size() && IsDigit(text[i])) ++i;
  }
  if (i != text.size()) return std::nullopt;
  // from_chars reads "5." and ".5" but not a leading "-."; it gets the text
  // without its sign.
  const bool negative = text.front() == '-';
  std::string_view number = negative ? text.substr(1) : text;
  double value = 0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  // The sign is applied after the parse, so "-0" yields negative zero.
  return negative ? -value : value;
}

std::string NotARealNumberText(std::string_view text) {
  std::string message(1, '\'');
  message.append(text);
  message.append("' is not a valid floating point value");
  return message;
}

std::string MustContainIntegerText(const std::string& name) {
  std::string message = name;
  message.append(" must contain a integer value.");
  return message;
}

std::string CropErrors(const std::array<std::string, 4>& texts) {
  static const char* const kNames[4] = {"Left", "Top", "Right", "Bottom"};
  std::string errors;
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (!ReadInteger(texts[i])) errors += MustContainIntegerText(kNames[i]) + "\n\r";
  return errors;
}

std::string ResizeErrors(const std::string& width, const std::string& height, bool interpolated, bool filter_chosen,
                         bool format_chosen) {
  std::string errors;
  // Width and height share one message, whichever of them fails.
  if (!ReadInteger(width) || !ReadInteger(height)) errors += MustContainIntegerText("Width && Height") + "\r\n";
  if (interpolated) {
    if (!filter_chosen) errors += "Filter must contain a value.\r\n";
    if (!format_chosen) errors += "Destination Format must contain a value.\r\n";
  }
  return errors;
}

std::optional<std::int32_t> AspectSize(const std::string& typed, std::int32_t from, std::int32_t to) {
  const std::optional<std::int32_t> value = ReadInteger(typed);
  if (!value || from == 0) return std::nullopt;
  // The 64-bit product keeps value x 100 from overflowing 32 bits; typed "333", from 1000 and to
  // 750 give 33300 / 1000 = 33, then 33 x 750 = 24750, then / 100 = 247.
  const std::int64_t size = static_cast<std::int64_t>(*value) * 100 / from * to / 100;
  if (size < INT32_MIN || size > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(size);
}

}  // namespace pictova::app
