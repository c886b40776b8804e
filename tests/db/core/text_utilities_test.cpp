/*
 * Checks the small text helpers the engine builds on: turning table names into file names and
 * tidying path delimiters, substring and splitting routines on std::string, in-place routines on
 * zero-terminated char buffers, the scanner's character classes, the words used in query plans,
 * and the byte scrambler. Each test calls a routine directly with literal input and compares the
 * whole result. The expected values therefore record the edge cases: empty input, counts past the
 * end and buffers too small for the result. Positions count from 1, and 0 means not found.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "db/core/char_classes.h"
#include "db/core/path_names.h"
#include "db/core/plan_words.h"
#include "db/core/scramble.h"
#include "db/core/string_routines.h"
#include "db/core/text_routines.h"

namespace pictova::db {
namespace {

TEST(PathNames, TableNamesBecomeFileNames) {
  // The given extension is swapped whatever its case, and spaces are trimmed. Any other extension,
  // and any dot in a folder name, is treated as part of the name, so "sales.2007" gains ".dat"
  // after it.
  EXPECT_EQ(ApplyFileExtension("orders", ".dat", ".idx"), "orders.idx");
  EXPECT_EQ(ApplyFileExtension("orders.dat", ".dat", ".idx"), "orders.idx");
  EXPECT_EQ(ApplyFileExtension("ORDERS.DAT", ".dat", ".blb"), "ORDERS.blb");
  EXPECT_EQ(ApplyFileExtension("sales.2007", ".dat", ".dat"), "sales.2007.dat");
  EXPECT_EQ(ApplyFileExtension("  orders  ", ".dat", ".dat"), "orders.dat");
  EXPECT_EQ(ApplyFileExtension("data.dir/orders", ".dat", ".dat"), "data.dir/orders.dat");
  // A dot in a folder name is never taken as an extension. An empty extension removes whatever
  // extension the name has, and a different extension is kept.
  EXPECT_EQ(StripFileExtension("c:\\data.dir\\orders", ".dat"), "c:\\data.dir\\orders");
  EXPECT_EQ(StripFileExtension("/data.dir/orders", ""), "/data.dir/orders");
  EXPECT_EQ(StripFileExtension("orders.DAT", ".dat"), "orders");
  EXPECT_EQ(StripFileExtension("orders.idx", ".dat"), "orders.idx");
  EXPECT_EQ(StripFileExtension("orders.idx", ""), "orders");
  EXPECT_EQ(ExtractFileBaseName("/home/pictova/data/Photos1.dat", ".dat"), "Photos1");
  EXPECT_EQ(ExtractFileBaseName("data\\Albums.dat", ".dat"), "Albums");
  EXPECT_EQ(ExtractFileBaseName("Albums", ".dat"), "Albums");
  // A drive prefix such as "c:" counts as a path, so only the name after it is kept.
  EXPECT_EQ(ExtractFileBaseName("c:Albums.dat", ".dat"), "Albums");
}

TEST(PathNames, DelimitersAndDatabaseNames) {
  EXPECT_EQ(NormalizePathDelimiters("data\\photos\\2007"), "data/photos/2007");
  // Spaces are trimmed and the delimiter added is the one the path already uses. In the mixed case
  // shown that is a forward slash, and an empty path gets nothing.
  EXPECT_EQ(AppendPathBackslash(" /tmp "), "/tmp/");
  EXPECT_EQ(AppendPathBackslash("/tmp/"), "/tmp/");
  EXPECT_EQ(AppendPathBackslash(""), "");
  EXPECT_EQ(AppendPathBackslash("c:\\data"), "c:\\data\\");  // a path keeps its own style
  EXPECT_EQ(AppendPathBackslash("c:\\data/photos"), "c:\\data/photos/");
  // The singular form removes one trailing delimiter after trimming spaces and the plural removes
  // all of them, but a lone "/" stays.
  EXPECT_EQ(RemoveTrailingBackslash("/data// "), "/data/");
  EXPECT_EQ(RemoveTrailingBackslashes("/data/\\/ "), "/data");
  EXPECT_EQ(RemoveTrailingBackslashes("/"), "/");
  EXPECT_EQ(RemoveLeadingBackslash("\\\\Memory"), "\\Memory");
  EXPECT_EQ(RemoveLeadingBackslashes("\\\\Memory"), "Memory");
  EXPECT_EQ(TrimBackslashes(" \\Memory\\ "), "Memory");
  EXPECT_EQ(TrimBackslashes("/home/data/"), "/home/data");  // an absolute path stays absolute
  EXPECT_TRUE(ContainsPathDelimiter("/home/data"));
  EXPECT_TRUE(ContainsPathDelimiter("c:\\data"));
  // A drive prefix on its own counts as containing a delimiter.
  EXPECT_TRUE(ContainsPathDelimiter("c:"));
  EXPECT_FALSE(ContainsPathDelimiter("Catalogue"));
  // The memory database name matches regardless of case and of spaces or delimiters at either end,
  // but not when other characters are added.
  EXPECT_TRUE(IsMemoryDatabaseName("\\memory\\"));
  EXPECT_TRUE(IsMemoryDatabaseName(" /MEMORY "));
  EXPECT_FALSE(IsMemoryDatabaseName("Memory1"));
  // The comparison ignores case and its result is only -1, 0 or 1; a prefix sorts before the
  // longer text.
  EXPECT_EQ(CompareShortText("orders", "ORDERS"), 0);
  EXPECT_EQ(CompareShortText("order", "ORDERS"), -1);
  EXPECT_EQ(CompareShortText("b", "A"), 1);
  EXPECT_STREQ(PathDelimiter, "/");
  EXPECT_STREQ(ExtensionDelimiter, ".");
}

TEST(StringRoutines, ShortAndLongStrings) {
  EXPECT_EQ(RepeatString("ab", 3), "ababab");
  EXPECT_EQ(RepeatString("ab", 0), "");
  EXPECT_EQ(LeftString("abcdef", 2), "ab");
  EXPECT_EQ(RightString("abcdef", 2), "ef");
  EXPECT_EQ(RightString("ab", 5), "ab");
  // MidString counts from 1 and clips at the end, and a start past the end gives an empty string.
  EXPECT_EQ(MidString("abcdef", 2, 3), "bcd");
  EXPECT_EQ(MidString("abcdef", 5, 10), "ef");
  EXPECT_EQ(MidString("abcdef", 9, 1), "");
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
  EXPECT_EQ(StringPos("cd", "abcdcd"), 3);
  EXPECT_EQ(StringPos("x", "abc"), 0);
  EXPECT_EQ(LastPos("cd", "abcdcd"), 5);
  EXPECT_EQ(LastPos("x", "abc"), 0);
  std::string text = "head,rest,more";
  std::string head;
  // SplitFirst moves the text before the first separator into head and keeps the rest. With no
  // separator the whole text moves and the text is left empty.
  SplitFirst(text, ",", head);
  EXPECT_EQ(head, "head");
  EXPECT_EQ(text, "rest,more");
  text = "single";
  SplitFirst(text, ",", head);
  EXPECT_EQ(head, "single");
  EXPECT_EQ(text, "");
  std::vector<std::string> list = {"stale"};
  // The list's old contents are replaced. Empty fields in the middle are kept, but a trailing
  // empty field is not.
  SplitToStringList("a,,b", ",", list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
  SplitToStringList("a,b,", ",", list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  // Every CR and LF is dropped wherever it stands, and other whitespace is kept.
  for (const auto& [input, kept] : std::vector<std::pair<std::string, std::string>>{
           {"a\r\nb\nc\r", "abc"}, {"\n\ra b\r\n", "a b"}, {"no breaks", "no breaks"}, {"\r\n\n", ""}, {"", ""}}) {
    EXPECT_EQ(RemoveLineBreaks(input), kept) << input;
  }
  // Pairs of the given quote collapse to one and other quotes stay doubled. With a backtick, the
  // case below shows both single and double quote pairs collapsing.
  EXPECT_EQ(CollapseDoubledQuotes('\'', "it''s ''''"), "it's ''");
  EXPECT_EQ(CollapseDoubledQuotes('"', "say \"\"hi\"\" ''"), "say \"hi\" ''");
  EXPECT_EQ(CollapseDoubledQuotes('`', "a''b\"\"c"), "a'b\"c");
  // Each character is kept once, and the string lists them in byte order, so the tab comes before
  // the space.
  EXPECT_EQ(CharSetToString(StringToCharSet("cabba \t")), "\t abc");
  std::vector<void*> source = {nullptr, &list, &text};
  source.reserve(40);
  std::vector<void*> copy;
  // The pointers are copied as they are, null included, and the copy gets at least the source's
  // capacity.
  CopyListPointers(copy, source);
  EXPECT_EQ(copy, source);
  EXPECT_GE(copy.capacity(), 40u);
}

TEST(TextRoutines, ZeroTerminatedTexts) {
  char text[32] = "abcdef";
  LeftText(text, 4);
  EXPECT_STREQ(text, "abcd");
  RightText(text, 2);
  EXPECT_STREQ(text, "cd");
  char destination[8];
  // The destination size includes the terminator, so 8 bytes hold at most 7 characters. A count of
  // 0 still writes the text once.
  EXPECT_TRUE(RepeatText("ab", 3, destination, sizeof destination));
  EXPECT_STREQ(destination, "ababab");
  EXPECT_TRUE(RepeatText("ab", 0, destination, sizeof destination));
  EXPECT_STREQ(destination, "ab");
  EXPECT_FALSE(RepeatText("ab", 1000000, destination, sizeof destination));  // cut, never overrun
  EXPECT_STREQ(destination, "abababa");
  EXPECT_EQ(TextPos("cd", "abcdcd"), 3);
  EXPECT_EQ(TextPos("", "abc"), 0);
  // Matches do not overlap: "aaaaa" holds two "aa", and the last "a" is left over.
  EXPECT_EQ(CountOccurrences("aa", "aaaaa"), 2);
  EXPECT_EQ(CountOccurrences("", "aaa"), 0);
  // The predicted length is 5 - 2*2 + 2*1 = 3 for the two replacements of "aa" by "b".
  EXPECT_EQ(ReplacedLength("aa", "b", "aaaaa"), 3u);
  char replaced[32];
  EXPECT_TRUE(ReplaceAllText("aa", "b", "aaaaa", replaced, sizeof replaced));
  EXPECT_STREQ(replaced, "bba");
  EXPECT_TRUE(ReplaceAllText("x", "x", "axb", replaced, sizeof replaced));
  EXPECT_STREQ(replaced, "axb");
  // Replacing each of the four "a" with "long" needs 16 characters. The 8-byte buffer gets the
  // first 7, and the call returns false.
  EXPECT_FALSE(ReplaceAllText("a", "long", "aaaa", replaced, 8));
  EXPECT_STREQ(replaced, "longlon");
  std::strcpy(text, "xxabcxx");
  TrimLeadingChars(text, 'x');
  EXPECT_STREQ(text, "abcxx");
  StripTrailingChars(text, 'x');
  EXPECT_STREQ(text, "abc");
  std::strcpy(text, "  a b  ");
  TrimCharsBoth(text, ' ');
  EXPECT_STREQ(text, "a b");
  std::strcpy(text, "xxx");
  TrimCharsBoth(text, 'x');
  EXPECT_STREQ(text, "");
}

TEST(CharClasses, ScannerCharacters) {
  // Of the high bytes tested, 0x80 and 0xFE start an identifier and 0xFF does not. The char is
  // printed as an int because it may not be printable.
  for (const char c : std::string("Az_\x80\xFE")) EXPECT_TRUE(IsIdentStartChar(c)) << int(c);
  for (const char c : std::string("09 \xFF!")) EXPECT_FALSE(IsIdentStartChar(c)) << int(c);
  EXPECT_TRUE(IsIdentChar('7'));
  EXPECT_TRUE(IsDigitChar('0'));
  EXPECT_FALSE(IsDigitChar('a'));
  for (const char c : std::string("!$@")) EXPECT_TRUE(IsIdentExtraChar(c));
  EXPECT_FALSE(IsIdentExtraChar('#'));
  // Parentheses, quotes, percent, underscore and letters are not operator characters.
  for (const char c : std::string("*+,-./:;<=>\\`")) EXPECT_TRUE(IsOperatorChar(c)) << c;
  for (const char c : std::string("()'\"%_a")) EXPECT_FALSE(IsOperatorChar(c)) << c;
}

TEST(PlanWords, NameLevelsJoinsAndSetOperations) {
  // A value outside a word table gives an empty text rather than failing.
  EXPECT_EQ(OptimizationLevelText(0), "UN-OPTIMIZED");
  EXPECT_EQ(OptimizationLevelText(1), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(OptimizationLevelText(2), "OPTIMIZED");
  EXPECT_EQ(OptimizationLevelText(3), "");
  EXPECT_EQ(JoinTypeText(0), "CARTESIAN JOIN");
  EXPECT_EQ(JoinTypeText(1), "INNER JOIN");
  EXPECT_EQ(JoinTypeText(2), "LEFT OUTER JOIN");
  EXPECT_EQ(JoinTypeText(-1), "");
  // Both ends of the range 0 to 7 give an empty text.
  const char* operations[] = {"", "UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL", ""};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(SetOperationText(i), operations[i]);
}

TEST(Scramble, XorsWithTwoCountersAndUndoesItself) {
  std::uint8_t bytes[3] = {0, 0, 0};
  // Each byte is XORed with a counter rising from the first seed and one falling from the second:
  // the second byte gets 0x11 ^ 0x02. The same call again restores the bytes.
  ScrambleBuffer(bytes, 3, 0x10, 0x03);
  EXPECT_EQ(bytes[0], 0x10 ^ 0x03);
  EXPECT_EQ(bytes[1], 0x11 ^ 0x02);
  EXPECT_EQ(bytes[2], 0x12 ^ 0x01);
  ScrambleBuffer(bytes, 3, 0x10, 0x03);
  EXPECT_EQ(bytes[0] | bytes[1] | bytes[2], 0);
  std::uint8_t wrap[2] = {0, 0};
  // 0xFF rises to 0x00 and 0x00 falls to 0xFF, so the second byte becomes 0x00 ^ 0xFF.
  ScrambleBuffer(wrap, 2, 0xFF, 0x00);
  EXPECT_EQ(wrap[1], 0x00 ^ 0xFF);  // both counters wrap within 8 bits
  // With a length of 0 nothing is touched; the call only has to return.
  ScrambleBuffer(wrap, 0, 1, 2);
}

}  // namespace
}  // namespace pictova::db
