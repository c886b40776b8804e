#pragma once
// The two pattern matchers: SQL LIKE for expressions, and the wildcard
// matcher for table and file names. Neither throws; both run in time
// proportional to text length x pattern length at worst.

#include <string_view>

#include "db/core/locale_id.h"

namespace pictova::db {

// SQL LIKE on zero-terminated texts: "%" matches any run of characters
// (also none), "_" one character, and the escape character (0 for none)
// makes the next pattern character literal. Matching is case-sensitive.
// Without a locale characters are bytes compared bytewise; with one they are
// UTF-8 characters compared through the locale (accents ignored). A pattern
// whose rest is only unescaped "%" matches the rest of any text, so 'a'
// LIKE 'a%%' and '' LIKE '%%' are true.
bool MatchLikePattern(TLocaleID locale, const char* text, const char* pattern, char escape);

// The next character position: one byte without a locale, one UTF-8
// character with one; a position on the terminating zero stays.
const char* NextCharPos(TLocaleID locale, const char* position);

// Wildcard matching of names: the wildcard is "*" (sqlMode false) or "%"
// (sqlMode true, where "_" also matches one character); `escape`, when it
// is one character, makes the next pattern character literal (an empty or
// longer text means no escape).
// Characters are bytes, compared exactly or, without caseSensitive, with
// ASCII letters folded. A pattern rest of only wildcards matches any rest
// of the text, the empty one included.
bool MatchWildcardPattern(std::string_view text, std::string_view pattern, bool sqlMode, std::string_view escape,
                          bool caseSensitive);

}  // namespace pictova::db
