#pragma once
// Numbers and colours read from texts the user typed or a settings file
// holds, as the platform's conversions read them, whatever the process
// locale: "." is the decimal separator. A text that is no such value raises
// EConvertError with the platform's message.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pictova::app {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A whole number, decimal or "$"-hexadecimal, spaces around it allowed:
// "'%s' is not a valid integer value" otherwise (also when out of range).
std::int32_t StrToInt(std::string_view text);
// The number, or `fallback` when the text is not one.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);
// A decimal number such as "0.15" or "1.5e1": "'%s' is not a valid floating
// point value" otherwise.
double StrToFloat(std::string_view text);

// A colour as the settings keep it: one of the names clBlack, clMaroon,
// clGreen, clOlive, clNavy, clPurple, clTeal, clGray, clSilver, clRed,
// clLime, clYellow, clBlue, clFuchsia, clAqua, clWhite, clMoneyGreen,
// clSkyBlue, clCream, clMedGray (any letter case), or a number read as
// StrToInt reads it, 0x00BBGGRR. Answers 0x00RRGGBB.
std::uint32_t StringToColor(std::string_view text);

}  // namespace pictova::app
