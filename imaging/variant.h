#pragma once
// TVariant: one parameter of an image operation (image_manager.h), as the
// menus and dialogs hand them over: nothing, a boolean, an integer, a real
// or a text (dialogs pass their edit fields' texts as they are).
//
// The conversions read a value as the type an operation needs and raise
// EVariantError when it cannot be read so. Texts are read in the program's
// fixed number format ("." for decimals), never the locale's; surrounding
// blanks are ignored. Nothing converts to 0, false or 0.0.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>

namespace pictova::imaging {

using TVariant = std::variant<std::monostate, bool, std::int64_t, double, std::string>;

class EVariantError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Integers: a real is rounded to the nearest integer (halves to even); a
// text holds an integer or a real; true is 1. EVariantError "Could not
// convert variant of type (String) into type (Integer)" (with the value's
// type) when it cannot be read, and "Arithmetic overflow converting variant
// of type (Double) into type (Integer)" outside the 32-bit range.
std::int32_t VariantToInt(const TVariant& value);
// Reals: texts that hold no finite number raise the conversion error.
double VariantToDouble(const TVariant& value);
// Booleans: numbers are true when not 0; texts are "true" or "false" in any
// case, or a number.
bool VariantToBool(const TVariant& value);

// The type name conversion errors give ("Empty", "Boolean", "Int64",
// "Double", "String").
const char* VariantTypeName(const TVariant& value);

// Parameter `index` of an operation's list; EVariantError "Variant array
// index out of bounds" when the list is shorter.
const TVariant& VariantParam(std::span<const TVariant> params, std::size_t index);

}  // namespace pictova::imaging
