#pragma once
// Text comparison and case mapping through a locale id.
//
// Locale 0 compares bytes and maps case for ASCII letters only, so UTF-8
// text is never corrupted. Any other id goes through ICU: comparison is the
// locale's collation with accents ignored and case significant unless asked
// otherwise (ICU primary strength, plus the case level when case counts);
// case mapping is the locale's full mapping. A "character" under a locale is
// one UTF-8 sequence. Comparison results are -1, 0 or 1, and -2 when the
// locale cannot compare (an id that is not installed); callers treat every
// negative result as "less than". Nothing here throws or keeps shared state:
// collators are cached per thread.

#include <cstddef>
#include <string_view>

#include "db/core/locale_id.h"

namespace pictova::db {

// Two single characters. For the byte form under a locale, a byte of 128 or
// more stands for the Latin-1 character of that number.
int CompareCharsWithLocale(TLocaleID locale, char left, char right);
// Two characters given as their UTF-8 sequences.
int CompareCharsWithLocale(TLocaleID locale, std::string_view left, std::string_view right);
int CompareCharsLocale(TLocaleID locale, char left, char right);

// Compares two zero-terminated texts; count 0 means the whole texts,
// otherwise the first count characters of each (bytes for locale 0). Without
// a locale the terminating zero takes part, so a shorter text sorts first;
// the comparison never reads past a terminator both texts share.
int CompareTextLocale(TLocaleID locale, const char* left, const char* right, bool caseInsensitive,
                      std::size_t count);

// In place on a zero-terminated text. The result never grows past the
// text's own length; a mapping that would (German sharp s to "SS") keeps
// those characters as they are. Bytes freed by a shorter result are zeroed.
void UpperCaseLocale(TLocaleID locale, char* text);
void LowerCaseLocale(TLocaleID locale, char* text);
// The same where the buffer holds `capacity` bytes: the mapped text may grow
// up to capacity - 1 bytes.
void UpperCaseLocale(TLocaleID locale, char* text, std::size_t capacity);
void LowerCaseLocale(TLocaleID locale, char* text, std::size_t capacity);

// ASCII-only case helpers of locale 0.
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace pictova::db
