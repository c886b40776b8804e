#include "app/string_utils.h"

#include "support/test_support.h"

namespace {

using namespace pictova::app;

TEST(ReplaceAll, Cases) {
  struct Case {
    std::string text, token, replacement, expected;
  } cases[] = {
      {"a-b-c", "-", "+", "a+b+c"},                       // every occurrence
      {"%n and %n", "%n", "Photo", "Photo and Photo"},    // two in one text
      {"aXa", "a", "aa", "aaXaa"},                         // replacement holding the token: once per old occurrence
      {"aaa", "aa", "b", "ba"},                            // left to right, no overlap
      {"abc", "", "x", "abc"},                             // empty token changes nothing
      {"", "a", "b", ""},
      {"abc", "abc", "", ""},
      {"abab", "ab", "ab", "abab"},
      {"r\xC3\xA9sum\xC3\xA9", "\xC3\xA9", "e", "resume"},  // UTF-8 bytes
      {"no match", "zz", "y", "no match"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.token, c.replacement), c.expected) << c.text << " / " << c.token;
}

TEST(SplitString, Cases) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    char delimiter;
    V expected;
  } cases[] = {
      {"ann@example.org;bob@example.org", ';', {"ann@example.org", "bob@example.org"}},
      {";", ';', {""}},                  // the delimiter alone: one empty piece
      {"", ';', {}},                     // empty text: nothing
      {"a;", ';', {"a"}},                // trailing delimiter: no empty last piece
      {"a;;b", ';', {"a", "", "b"}},     // two in a row: empty piece between
      {";a", ';', {"", "a"}},
      {"abc", ';', {"abc"}},
      {"a;;", ';', {"a", ""}},
      {"x,y,z", ',', {"x", "y", "z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitString(c.text, c.delimiter), c.expected) << '"' << c.text << '"';
}

TEST(CompareText, FoldsAsciiLettersOnly) {
  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0},
      {"abc", "abd", -1},
      {"Zeta", "alpha", 1},
      {"ab", "abc", -1},
      {"", "", 0},
      {"_", "a", 1},                 // letters fold up: '_' (0x5F) after 'A' (0x41)
      {"\xC3\xA9", "\xC3\x89", 1},  // e-acute and E-acute stay different bytes
  };
  for (const auto& c : cases) {
    int r = CompareText(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(SortNames, LetterCaseAsideThenBytewise) {
  std::vector<std::string> names = {"two.jpg", "Day 1/b.png", "ONE.jpg", "b.jpg",
                                    "one.jpg", "day 1/a.png", "10.jpg",  "9.jpg"};
  SortNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"10.jpg", "9.jpg", "b.jpg", "day 1/a.png", "Day 1/b.png", "ONE.jpg",
                                             "one.jpg", "two.jpg"}));
}

}  // namespace
