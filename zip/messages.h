#pragma once
// The writer's table of numbered message texts. Exceptions of the EZa family
// carry the number as their error code; callers tell failures apart by it.

#include <cstdint>
#include <string>

namespace pictova::zip {

// Text of a numbered message; `fallback` when the table holds no such code.
std::string ZaErrorText(std::int32_t code, const std::string& fallback = {});

// Replaces the printf-style placeholders (%d, %s, %3.3d) of a table text in
// order with the given values, locale-independently.
std::string ZaFormat(const std::string& text, const std::string& a, const std::string& b = {});

}  // namespace pictova::zip
