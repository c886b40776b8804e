#pragma once
// Whether a text converts to a value of a type without error (literal
// typing in the parser, default and limit values of field definitions).
// None of them throws.
//
// The "local" forms are the engine's default locale forms: dates
// "yyyy-mm-dd", times "hh:mm" or "hh:mm:ss", optionally with AM or PM.

#include <string_view>

namespace pictova::db {

bool IsWordText(std::string_view text);      // 0 to 65535
bool IsSmallIntText(std::string_view text);  // -32768 to 32767
bool IsIntegerText(std::string_view text);   // 32-bit
bool IsLargeIntText(std::string_view text);  // 64-bit
bool IsSqlBooleanText(std::string_view text);
bool IsSqlFloatText(std::string_view text);
bool IsSqlCurrencyText(std::string_view text);
bool IsSqlDateText(std::string_view text);
bool IsSqlDateTimeText(std::string_view text);
bool IsSqlTimeText(std::string_view text);
bool IsLocalDateText(std::string_view text);
bool IsLocalDateTimeText(std::string_view text);
bool IsLocalTimeText(std::string_view text);

}  // namespace pictova::db
