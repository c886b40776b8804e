/*
 * Checks MatchLikePattern and MatchWildcardPattern in two ways: against fixed cases, and against
 * thousands of seeded random cases whose answers come from sqlite3 or Python's fnmatch. Each
 * random test builds one script or one stdin for a single run of the outside tool. It then reads
 * back one answer per case, in the order the cases were generated, so the case vector and the
 * output lines must stay in step. Every mismatch is counted, but only the first ten are reported.
 */
#include "db/core/pattern_match.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace pictova::db {
namespace {

// Reorders its arguments into MatchLikePattern's (locale, text, pattern, escape) order. Escape 0
// serves as "no escape character", and locale 0 as "no locale".
bool Like(const char* text, const char* pattern, char escape = 0, TLocaleID locale = 0) {
  return MatchLikePattern(locale, text, pattern, escape);
}

TEST(MatchLikePattern, MatchesAsSqlLike) {
  EXPECT_TRUE(Like("abc", "a%"));
  EXPECT_TRUE(Like("abc", "%c"));
  EXPECT_TRUE(Like("abc", "a_c"));
  EXPECT_TRUE(Like("abc", "%b%"));
  EXPECT_FALSE(Like("abc", "a_"));
  EXPECT_TRUE(Like("", "%"));
  EXPECT_FALSE(Like("", "_"));
  // With no locale, case counts: "ABC" does not match "abc".
  EXPECT_FALSE(Like("ABC", "abc"));
  EXPECT_TRUE(Like("a%b", "a!%b", '!'));
  EXPECT_FALSE(Like("axb", "a!%b", '!'));
  EXPECT_TRUE(Like("a_b", "a\\_b", '\\'));
  // An escape with nothing after it matches nothing, not even the text it follows.
  EXPECT_FALSE(Like("a", "a!", '!'));
  // The literal pieces recur in the text ("iss" twice, "i" often), so the matcher must try later
  // starting points for each piece.
  EXPECT_TRUE(Like("mississippi", "%iss%ppi"));
  EXPECT_FALSE(Like("mississippi", "%iss%ppx"));
}

// A trailing run of unescaped % signs matches an empty remainder, however many there are.
TEST(MatchLikePattern, ARestOfOnlyPercentSignsMatchesTheEndOfTheText) {
  EXPECT_TRUE(Like("a", "a%%"));
  EXPECT_TRUE(Like("", "%%"));
  EXPECT_TRUE(Like("abc", "abc%%%"));
  EXPECT_FALSE(Like("a", "a%!%", '!'));  // the last % is escaped
  EXPECT_FALSE(Like("a", "a%%", '%'));   // with % as escape, %% is a literal %
}

TEST(MatchLikePattern, ALocaleMatchesWholeCharactersThroughItsCollation) {
  constexpr TLocaleID kFrench = 0x040C;
  // Under the locale, each two-byte sequence counts as one character, so "_t_" matches the
  // five-byte text as three characters.
  EXPECT_TRUE(Like("\xC3\xA9t\xC3\xA9", "_t_", 0, kFrench));
  EXPECT_FALSE(Like("\xC3\xA9t\xC3\xA9", "_t_", 0, 0));  // without one, _ is one byte
  EXPECT_TRUE(Like("\xC3\xA9t\xC3\xA9", "et%", 0, kFrench));  // accents ignored
  EXPECT_FALSE(Like("Ete", "et%", 0, kFrench));                // case counts
}

// Per these cases, the third argument switches to SQL wildcards (% and _), the fourth is the
// escape as a string, and the fifth, when true, makes case count.
TEST(MatchWildcardPattern, MatchesNames) {
  EXPECT_TRUE(MatchWildcardPattern("customer", "cust*", false, "", false));
  EXPECT_TRUE(MatchWildcardPattern("customer", "CUST*", false, "", false));
  EXPECT_FALSE(MatchWildcardPattern("customer", "CUST*", false, "", true));
  EXPECT_TRUE(MatchWildcardPattern("customer", "*", false, "", false));
  // Outside SQL mode, ? is an ordinary character: it matches only a literal ?.
  EXPECT_FALSE(MatchWildcardPattern("customer", "cust?mer", false, "", false));
  EXPECT_TRUE(MatchWildcardPattern("cust?mer", "cust?mer", false, "", false));
  EXPECT_TRUE(MatchWildcardPattern("customer", "cust_mer", true, "", false));
  EXPECT_TRUE(MatchWildcardPattern("customer", "%mer", true, "", false));
  EXPECT_FALSE(MatchWildcardPattern("customer", "cust%x", true, "", false));
  EXPECT_TRUE(MatchWildcardPattern("50%", "50!%", true, "!", false));
  EXPECT_FALSE(MatchWildcardPattern("500", "50!%", true, "!", false));
  // A two-character escape string gives no escape, so % stays a wildcard and matches the trailing
  // "5".
  EXPECT_TRUE(MatchWildcardPattern("50!5", "50!%", true, "!!", false));  // no one-character escape
  EXPECT_TRUE(MatchWildcardPattern("", "*", false, "", false));
  EXPECT_TRUE(MatchWildcardPattern("", "**", false, "", false));
  EXPECT_TRUE(MatchWildcardPattern("ab", "ab**", false, "", false));
  EXPECT_TRUE(MatchWildcardPattern("", "", false, "", false));
  // An empty pattern matches only empty text.
  EXPECT_FALSE(MatchWildcardPattern("a", "", false, "", false));
}

// 255 'a's against 60 repetitions of "*a". A matcher that retried every split at each star would
// need combinatorially many steps before rejecting the trailing "b".
TEST(MatchWildcardPattern, PathologicalPatternsStayFast) {
  const std::string text(255, 'a');
  std::string pattern;
  for (int i = 0; i < 60; ++i) pattern += "*a";
  EXPECT_FALSE(MatchWildcardPattern(text, pattern + "b", false, "", true));
  EXPECT_TRUE(MatchWildcardPattern(text, pattern, false, "", true));
  EXPECT_FALSE(Like(text.c_str(), "%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%a%b"));
}

// The length is drawn from 0..maxLength, and each character from alphabet.
std::string RandomWord(std::mt19937& random, const std::string& alphabet, int maxLength) {
  std::string word(random() % (maxLength + 1), ' ');
  for (char& c : word) c = alphabet[random() % alphabet.size()];
  return word;
}

// Builds an SQL string literal, doubling quotes: a'b becomes 'a''b'.
std::string SqlQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// Patterns whose escapes are always followed by a character, so every
// matcher reads them the same way.
std::string RandomPattern(std::mt19937& random, const std::string& alphabet, int maxLength, char escape) {
  std::string pattern = RandomWord(random, alphabet, maxLength);
  // A word ending in the escape gets one of the first two alphabet characters appended ('a' or 'b'
  // for the alphabets used here).
  if (escape != 0 && !pattern.empty() && pattern.back() == escape) pattern += alphabet[random() % 2];
  return pattern;
}

TEST(MatchLikePattern, AgreesWithSqliteOnRandomInputs) {
  PICTOVA_REQUIRE_TOOL("sqlite3");
  // A fixed seed makes a failure reproduce on every run.
  std::mt19937 random(3104);
  struct TCase {
    std::string text, pattern;
    bool escaped;
  };
  std::vector<TCase> cases;
  // Makes SQLite's LIKE case-sensitive, the way MatchLikePattern behaves with no locale; the
  // alphabet's 'A' exercises this.
  std::string script = "PRAGMA case_sensitive_like = ON;\n";
  for (int i = 0; i < 3000; ++i) {
    // Every third case adds '!' to both the pattern alphabet and the ESCAPE clause.
    const bool escaped = i % 3 == 0;
    TCase c{RandomWord(random, "abA", 7), RandomPattern(random, escaped ? "ab%_!A" : "ab%_A", 6, escaped ? '!' : 0),
            escaped};
    script += "SELECT " + SqlQuote(c.text) + " LIKE " + SqlQuote(c.pattern) + (escaped ? " ESCAPE '!'" : "") + ";\n";
    cases.push_back(c);
  }
  const test::RunResult sqlite = test::Run({"sqlite3", ":memory:"}, script);
  ASSERT_TRUE(sqlite.ok()) << sqlite.err;
  std::istringstream lines(sqlite.out);
  int failures = 0;
  for (const TCase& c : cases) {
    std::string line;
    // A missing line means sqlite3 printed fewer answers than there are cases.
    ASSERT_TRUE(std::getline(lines, line));
    const bool ours = Like(c.text.c_str(), c.pattern.c_str(), c.escaped ? '!' : 0);
    // ++failures runs only on a mismatch, so it counts every mismatch while the report stops after
    // ten.
    if (ours != (line == "1") && ++failures <= 10) {
      ADD_FAILURE() << "'" << c.text << "' LIKE '" << c.pattern << "': sqlite3 says " << line;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(MatchWildcardPattern, AgreesWithPythonFnmatchAndSqliteOnRandomInputs) {
  PICTOVA_REQUIRE_TOOL("sqlite3");
  std::mt19937 random(3105);
  std::vector<std::pair<std::string, std::string>> names;
  std::string pythonInput;
  for (int i = 0; i < 3000; ++i) {
    // The patterns use only '*' as a special character, with no '?' or '['. For such patterns
    // fnmatch and the wildcard matcher, which treats ? literally, have the same rules. The
    // alphabets hold no tab or newline, so the separators below stay unambiguous.
    names.emplace_back(RandomWord(random, "abAB.", 7), RandomWord(random, "abAB.*", 6));
    pythonInput += names.back().first + "\t" + names.back().second + "\n";
  }
  const test::RunResult python = test::Python(
      "import sys, fnmatch\n"
      "for line in sys.stdin.read().splitlines():\n"
      "    name, pattern = line.split('\\t')\n"
      "    print(int(fnmatch.fnmatchcase(name, pattern)), int(fnmatch.fnmatchcase(name.lower(), pattern.lower())))\n",
      {}, pythonInput);
  ASSERT_TRUE(python.ok()) << python.err;
  std::istringstream pythonLines(python.out);
  int failures = 0;
  for (const auto& [name, pattern] : names) {
    int exact = 0, folded = 0;
    // Reads the two flags for each name, in the same order the names were written.
    pythonLines >> exact >> folded;
    const bool oursExact = MatchWildcardPattern(name, pattern, false, "", true);
    const bool oursFolded = MatchWildcardPattern(name, pattern, false, "", false);
    if ((oursExact != (exact == 1) || oursFolded != (folded == 1)) && ++failures <= 10) {
      ADD_FAILURE() << name << " against " << pattern << ": fnmatch says " << exact << folded;
    }
  }
  EXPECT_EQ(failures, 0);

  // SQL mode without case is SQLite's own LIKE.
  std::vector<std::pair<std::string, std::string>> sqlCases;
  std::string script;
  for (int i = 0; i < 2000; ++i) {
    sqlCases.emplace_back(RandomWord(random, "abAB", 7), RandomPattern(random, "abAB%_!", 6, '!'));
    script += "SELECT " + SqlQuote(sqlCases.back().first) + " LIKE " + SqlQuote(sqlCases.back().second) +
              " ESCAPE '!';\n";
  }
  const test::RunResult sqlite = test::Run({"sqlite3", ":memory:"}, script);
  ASSERT_TRUE(sqlite.ok()) << sqlite.err;
  std::istringstream sqliteLines(sqlite.out);
  failures = 0;
  for (const auto& [text, pattern] : sqlCases) {
    std::string line;
    ASSERT_TRUE(std::getline(sqliteLines, line));
    if (MatchWildcardPattern(text, pattern, true, "!", false) != (line == "1") && ++failures <= 10) {
      ADD_FAILURE() << text << " LIKE " << pattern << ": sqlite3 says " << line;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace pictova::db
