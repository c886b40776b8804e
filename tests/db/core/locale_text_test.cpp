/*
 * Tests locale identifiers, locale-aware text comparison and locale-aware case mapping. With
 * locale 0, comparison is bytewise and case mapping changes ASCII letters only; with an installed
 * locale, both follow that locale's collation and case rules. Case mapping works in place and
 * never writes past the buffer it is given.
 */
#include "db/core/locale_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "db/core/locale_id.h"

namespace pictova::db {
namespace {

constexpr TLocaleID kEnglishUS = 0x0409;
constexpr TLocaleID kGerman = 0x0407;
constexpr TLocaleID kSwedish = 0x041D;
constexpr TLocaleID kTurkish = 0x041F;
constexpr TLocaleID kUnknown = 0x1234;

// A capacity of 0 calls the overload without a capacity, which keeps the result within the text's
// current length; a nonzero capacity lets the result grow up to that many bytes.
std::string Upper(TLocaleID locale, const char* text, std::size_t capacity = 0) {
  char buffer[64] = {};
  std::strcpy(buffer, text);
  if (capacity == 0) {
    UpperCaseLocale(locale, buffer);
  } else {
    UpperCaseLocale(locale, buffer, capacity);
  }
  return buffer;
}

std::string Lower(TLocaleID locale, const char* text) {
  char buffer[64] = {};
  std::strcpy(buffer, text);
  LowerCaseLocale(locale, buffer);
  return buffer;
}

TEST(LocaleIds, BuildAndTakeApartIds) {
  // The sub-language sits above the low 10 bits: 1 << 10 is 0x400, plus 7 gives 0x0407. The sort
  // id goes in from bit 16, giving 0x10407.
  EXPECT_EQ(MakeLanguageID(7, 1), 0x0407);
  EXPECT_EQ(MakeLocaleID(MakeLanguageID(7, 1), 1), 0x10407u);
  EXPECT_EQ(PrimaryLanguageOf(0x0407), 7);
  EXPECT_EQ(SubLanguageOf(0x0407), 1);
}

TEST(LocaleIds, InstalledLocalesAreThoseIcuServes) {
  EXPECT_TRUE(IsInstalledLocale(kEnglishUS));
  EXPECT_TRUE(IsInstalledLocale(kGerman));
  EXPECT_TRUE(IsInstalledLocale(MakeLocaleID(MakeLanguageID(7, 1), 1)));  // German phone book
  // Locale 0 means "no locale" and is never reported as installed.
  EXPECT_FALSE(IsInstalledLocale(0));
  EXPECT_FALSE(IsInstalledLocale(kUnknown));
  EXPECT_EQ(LocaleIcuName(kGerman), "de_DE");
  const auto locales = EnumerateInstalledLocales();
  const auto english = std::find_if(locales.begin(), locales.end(),
                                    [](const TInstalledLocale& l) { return l.Id == kEnglishUS; });
  ASSERT_NE(english, locales.end());
  EXPECT_EQ(english->Name, "English (United States)");
  EXPECT_EQ(english->Abbreviation, "ENU");
  EXPECT_GT(locales.size(), 50u);
  // Every enumerated locale must also be reported as installed, so the two functions agree.
  for (const TInstalledLocale& locale : locales) EXPECT_TRUE(IsInstalledLocale(locale.Id)) << locale.Name;
}

TEST(LocaleText, WithoutALocaleTextComparesBytes) {
  EXPECT_EQ(CompareTextLocale(0, "abc", "ABD", true, 0), -1);
  EXPECT_EQ(CompareTextLocale(0, "abc", "ABC", true, 0), 0);
  EXPECT_EQ(CompareTextLocale(0, "abc", "ABC", false, 0), 1);
  // The terminator is compared as a byte, so a string sorts before any longer string that begins
  // with it.
  EXPECT_EQ(CompareTextLocale(0, "ab", "abc", false, 0), -1);  // the terminator takes part
  EXPECT_EQ(CompareTextLocale(0, "abc", "ab", false, 0), 1);
  // The last argument limits the comparison, here to 2 bytes; 0 means no limit.
  EXPECT_EQ(CompareTextLocale(0, "abc", "abd", false, 2), 0);
  EXPECT_EQ(CompareTextLocale(0, "ab", "ab", false, 200), 0);  // stops at the shared terminator
  // Without a locale, a leading non-ASCII byte is above every ASCII letter.
  EXPECT_EQ(CompareTextLocale(0, "\xC3\xA9", "f", false, 0), 1);
  EXPECT_EQ(CompareCharsWithLocale(0, 'a', 'b'), -1);
  EXPECT_EQ(CompareCharsLocale(0, 'b', 'b'), 0);
}

TEST(LocaleText, ALocaleComparesThroughItsCollation) {
  EXPECT_EQ(CompareTextLocale(kGerman, "\xC3\xA4pfel", "Birne", false, 0), -1);  // Äpfel before Birne
  EXPECT_EQ(CompareTextLocale(kGerman, "caf\xC3\xA9", "cafe", false, 0), 0);    // accents ignored
  EXPECT_NE(CompareTextLocale(kGerman, "abc", "ABC", false, 0), 0);
  EXPECT_EQ(CompareTextLocale(kGerman, "abc", "ABC", true, 0), 0);
  EXPECT_EQ(CompareTextLocale(kGerman, "\xC3\xB6l", "zebra", false, 0), -1);   // öl before zebra
  EXPECT_EQ(CompareTextLocale(kSwedish, "\xC3\xB6l", "zebra", false, 0), 1);   // after z in Swedish
  // With a locale, the limit counts characters rather than bytes.
  EXPECT_EQ(CompareTextLocale(kGerman, "\xC3\xA4rger", "\xC3\xA4rgern", false, 5), 0);  // 5 characters
  EXPECT_EQ(CompareCharsWithLocale(kGerman, "\xC3\xA4", "a"), 0);
  EXPECT_EQ(CompareCharsWithLocale(kGerman, '\xE4', 'a'), 0);  // a lone byte is its Latin-1 character
  // An unknown locale makes comparison return -2 instead of an ordering.
  EXPECT_EQ(CompareTextLocale(kUnknown, "a", "a", false, 0), -2);
}

TEST(LocaleText, CaseMappingWithoutALocaleIsAsciiOnly) {
  EXPECT_EQ(Upper(0, "stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9"), "STRA\xC3\x9F" "E \xC3\xA9T\xC3\xA9");
  EXPECT_EQ(Lower(0, "ABC \xC3\x89"), "abc \xC3\x89");
}

TEST(LocaleText, CaseMappingThroughALocaleNeverGrowsPastTheBuffer) {
  EXPECT_EQ(Upper(0x040C, "\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");  // été -> ÉTÉ
  EXPECT_EQ(Upper(kGerman, "stra\xC3\x9F" "e"), "STRASSE");             // same length
  // Turkish dotted capital I takes two bytes where i takes one.
  EXPECT_EQ(Upper(kTurkish, "istanbul"), "iSTANBUL");
  EXPECT_EQ(Upper(kTurkish, "istanbul", 16), "\xC4\xB0STANBUL");
  EXPECT_EQ(Lower(kTurkish, "KIRMIZI"), "kIrmIzI");
  EXPECT_EQ(Lower(kEnglishUS, "\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
  char buffer[8] = {'A', 'B', 'C', 0, 'x', 'x', 'x', 'x'};
  // Text before the terminator is unchanged, and the bytes after it are not touched.
  UpperCaseLocale(kUnknown, buffer);  // a locale that cannot map leaves the text
  EXPECT_STREQ(buffer, "ABC");
  EXPECT_EQ(buffer[4], 'x');
}

}  // namespace
}  // namespace pictova::db
