// LIKE and wildcard patterns from SQL text and table names, with texts to
// match and case mapping through a locale.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "db/core/locale_text.h"
#include "db/core/pattern_match.h"

using namespace pictova::db;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const char escape = static_cast<char>(data[0]);
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  // The first byte is the escape character, and the rest splits at its first newline into text and
  // pattern, so "ab\nc%" gives text "ab" and pattern "c%"; with no newline the pattern is empty.
  const std::size_t cut = input.find('\n');
  std::string text = input.substr(0, cut);
  std::string pattern = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  // The LIKE matcher works on zero-terminated texts.
  const std::string zText = text.substr(0, text.find('\0'));
  const std::string zPattern = pattern.substr(0, pattern.find('\0'));
  for (const TLocaleID locale : {TLocaleID{0}, TLocaleID{0x0407}}) {
    MatchLikePattern(locale, zText.c_str(), zPattern.c_str(), escape);
    CompareTextLocale(locale, zText.c_str(), zPattern.c_str(), (escape & 1) != 0, static_cast<unsigned char>(escape) % 8);
    std::vector<char> buffer(zText.begin(), zText.end());
    // The buffer is sized for the text, its terminator and 0 to 3 spare zero bytes chosen by the
    // escape byte: upper-casing gets the length, while lower-casing finds the end by the zero.
    buffer.resize(zText.size() + 1 + static_cast<unsigned char>(escape) % 4, 0);
    UpperCaseLocale(locale, buffer.data(), buffer.size());
    LowerCaseLocale(locale, buffer.data());
  }
  const std::string escapeText(1, escape);
  // The wildcard matcher takes the uncut strings, embedded zeros included.
  MatchWildcardPattern(text, pattern, false, "", false);
  MatchWildcardPattern(text, pattern, true, escapeText, true);
  return 0;
}
