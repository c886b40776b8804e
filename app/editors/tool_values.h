#pragma once
// What the photo tool dialogs and value prompts read from their text boxes:
// whole numbers and real numbers in the program's fixed format ("." for
// decimals, no thousands separators) whatever the process locale, and the
// checks that keep a dialog open while its input cannot be used.
//
// Check texts hold one message per fault, each followed by the line break
// its dialog uses; "" means the input is acceptable.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pictova::app {

// A whole number: optional sign and decimal digits, blanks around it
// ignored; nothing else, and nothing outside 32 bits.
std::optional<std::int32_t> ReadInteger(std::string_view text);
// A real number: optional sign, digits with an optional "." part (".5" and
// "5." too) and an optional exponent; blanks around it ignored. Finite only.
std::optional<double> ReadReal(std::string_view text);
// The conversion error a prompt reports for text that is not a real number.
std::string NotARealNumberText(std::string_view text);

// "%s must contain a integer value." filled with `name`.
std::string MustContainIntegerText(const std::string& name);

// Crop: Left, Top, Right, Bottom in that order. Every box must hold a whole
// number (an empty box is refused too: the crop needs all four); each
// message ends with "\n\r".
std::string CropErrors(const std::array<std::string, 4>& texts);

// Resize: both boxes whole numbers; with `interpolated`, a filter and a
// destination format chosen. Each message ends with "\r\n".
std::string ResizeErrors(const std::string& width, const std::string& height, bool interpolated, bool filter_chosen,
                         bool format_chosen);

// The other side of a resize that keeps the aspect ratio: typed x 100 / from
// x to / 100, each division rounded toward zero. Nothing when `typed` is
// not a whole number or `from` is 0.
std::optional<std::int32_t> AspectSize(const std::string& typed, std::int32_t from, std::int32_t to);

}  // namespace pictova::app
