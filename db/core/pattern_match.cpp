/*
 * Two matchers for SQL-style patterns. MatchLikePattern walks zero-terminated texts forward with
 * one backtrack point, the last "%" passed; it steps by byte or UTF-8 character through
 * NextCharPos and compares through the locale when one is given. MatchWildcardPattern fills a
 * dynamic-programming table over suffixes of text and pattern, bottom row first, keeping only two
 * rows. Neither keeps state between calls.
 */
#include "db/core/pattern_match.h"

#include <vector>

#include "db/core/locale_text.h"

namespace pictova::db {

namespace {

std::string_view CharAt(TLocaleID locale, const char* position) {
  return std::string_view(position, static_cast<std::size_t>(NextCharPos(locale, position) - position));
}

bool SameChar(TLocaleID locale, const char* text, const char* pattern) {
  if (locale == 0) return *text == *pattern;
  return CompareCharsWithLocale(locale, CharAt(locale, text), CharAt(locale, pattern)) == 0;
}

// True when the pattern from here on holds only unescaped "%".
bool OnlyPercents(const char* pattern, char escape) {
  // An empty rest is not counted here; the caller's own checks settle the case where text and
  // pattern both end.
  if (*pattern == 0) return false;
  for (; *pattern != 0; ++pattern) {
    // An escape of "%" makes each "%" an escape, so no rest counts as only percents.
    if (*pattern != '%' || (escape != 0 && escape == '%')) return false;
  }
  return true;
}

}  // namespace

const char* NextCharPos(TLocaleID locale, const char* position) {
  if (*position == 0) return position;
  ++position;
  // With a locale, continuation bytes (10xxxxxx) are skipped so the position lands on the next
  // lead byte.
  if (locale != 0) {
    while ((static_cast<unsigned char>(*position) & 0xC0) == 0x80) ++position;
  }
  return position;
}

bool MatchLikePattern(TLocaleID locale, const char* text, const char* pattern, char escape) {
  const char* backtrackPattern = nullptr;
  const char* backtrackText = nullptr;
  for (;;) {
    if (OnlyPercents(pattern, escape)) return true;
    if (*text == 0 && *pattern != 0) {
      if (backtrackPattern == nullptr) return false;
      // When the text runs out with pattern left, the last "%" takes one more text character and
      // matching resumes from that "%", which arms the backtrack point again.
      pattern = backtrackPattern;
      text = NextCharPos(locale, backtrackText);
      backtrackPattern = nullptr;
      continue;
    }
    if (*text == 0 && *pattern == 0) return true;
    bool literal = false;
    if (escape != 0 && *pattern == escape) {
      pattern = NextCharPos(locale, pattern);
      literal = true;
    }
    if (!literal && *pattern == '%') {
      backtrackPattern = pattern;
      backtrackText = text;
      pattern = NextCharPos(locale, pattern);
      continue;
    }
    if ((!literal && *pattern == '_') || (*pattern != 0 && *text != 0 && SameChar(locale, text, pattern))) {
      text = NextCharPos(locale, text);
      pattern = NextCharPos(locale, pattern);
      continue;
    }
    // On a mismatch, "%c" against "abc" retries the "%" at "bc" and then at "c", where "c" matches
    // and both texts end.
    if (backtrackPattern == nullptr) return false;
    pattern = backtrackPattern;
    text = NextCharPos(locale, backtrackText);
    backtrackPattern = nullptr;
  }
}

bool MatchWildcardPattern(std::string_view text, std::string_view pattern, bool sqlMode, std::string_view escape,
                          bool caseSensitive) {
  const char wildcard = sqlMode ? '%' : '*';
  // The escape is a one-character text; any other text never equals a
  // pattern character.
  const bool hasEscape = escape.size() == 1;
  const char escapeChar = hasEscape ? escape[0] : 0;
  const auto same = [caseSensitive](char a, char b) {
    return caseSensitive ? a == b : AsciiUpper(a) == AsciiUpper(b);
  };
  const std::size_t n = text.size(), m = pattern.size();
  // onlyWildcards[j]: the pattern from j on is one or more wildcards, none
  // of them taken by the escape character.
  std::vector<char> onlyWildcards(m + 1, 0);
  for (std::size_t j = m; j-- > 0;) {
    // An escape as the last pattern character escapes nothing and is matched as itself.
    const bool escaped = hasEscape && pattern[j] == escapeChar && j + 1 < m;
    onlyWildcards[j] = !escaped && pattern[j] == wildcard && (j + 1 == m || onlyWildcards[j + 1]);
  }
  // Dynamic programming over suffixes: row i answers text[i..] against
  // pattern[j..] for every j; only the row below is needed.
  std::vector<char> below(m + 2, 0), row(m + 2, 0);
  for (std::size_t i = n + 1; i-- > 0;) {
    for (std::size_t j = m + 1; j-- > 0;) {
      bool match = false;
      if (j < m && onlyWildcards[j] && j + 1 == m) {
        match = true;  // the pattern is exactly the wildcard
      } else if (i == n) {
        match = j == m || onlyWildcards[j];
      } else if (j == m) {
        match = false;
      } else if (hasEscape && pattern[j] == escapeChar && j + 1 < m) {
        match = same(text[i], pattern[j + 1]) && below[j + 2];
      } else if (pattern[j] == wildcard) {
        // row[j + 1] lets the wildcard match nothing; below[j] lets it take text[i] and stay for
        // the next character.
        match = row[j + 1] || below[j];
      } else if (sqlMode && pattern[j] == '_') {
        match = below[j + 1];
      } else {
        match = same(text[i], pattern[j]) && below[j + 1];
      }
      row[j] = match;
    }
    // After the swap, `below` holds the row just filled, so at the end it is row 0: the whole text
    // against the whole pattern.
    std::swap(row, below);
  }
  return below[0] != 0;
}

}  // namespace pictova::db
