/*
 * Checks the settings' text conversions. StrToInt reads decimal, "$" or "0x" hex and surrounding
 * blanks, and refuses fractions, junk and empty text with EConvertError, where StrToIntDef returns
 * its fallback instead. StrToFloat reads "." decimals under any numeric locale. StringToColor
 * takes colour names in any letter case, or numbers.
 */
#include "app/delivery/convert_text.h"

#include <clocale>

#include "support/test_support.h"

namespace {

using namespace pictova::app;

TEST(ConvertText, WholeNumbers) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"2", true, 2},           {" 48 ", true, 48},
      {"-7", true, -7},         {"$FF", true, 255},
      {"0x10", true, 16},       {"2147483647", true, 2147483647},
      {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN},
      {"abc", false, 0},        {"", false, 0},
      {"4.5", false, 0},        {"12abc", false, 0},
      {"$FFFFFFFF", true, -1},
  };
  // Hex takes all 32 bits, so "$FFFFFFFF" reads as -1, while decimal "2147483648" is one past
  // INT32_MAX and is refused.
  for (const Case& c : cases) {
    if (c.ok) {
      EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    } else {
      EXPECT_THROW(StrToInt(c.text), EConvertError) << c.text;
      EXPECT_EQ(StrToIntDef(c.text, 2), 2) << c.text;
    }
  }
  try {
    StrToInt("4.5");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'4.5' is not a valid integer value");
  }
}

TEST(ConvertText, DecimalsIgnoreTheProcessLocale) {
  // A locale with "," as its decimal separator must not change the reading.
  const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_DOUBLE_EQ(StrToFloat("0.15"), 0.15);
  EXPECT_DOUBLE_EQ(StrToFloat(" 1.5 "), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloat("1.5e1"), 15.0);
  // Resets to "C" only when "de_DE.UTF-8" could be set; otherwise the locale was never changed.
  if (old != nullptr) std::setlocale(LC_NUMERIC, "C");
  for (const char* bad : {"", "0,15", "x", "1.5s", "nan", "inf"}) EXPECT_THROW(StrToFloat(bad), EConvertError) << bad;
  EXPECT_EQ(static_cast<int>(StrToFloat("0.15") * 1000), 150);
}

TEST(ConvertText, Colours) {
  EXPECT_EQ(StringToColor("clBlack"), 0x000000u);
  EXPECT_EQ(StringToColor("CLNAVY"), 0x000080u);
  EXPECT_EQ(StringToColor("clSkyBlue"), 0xA6CAF0u);
  // Numbers are 0x00BBGGRR as the settings keep them.
  EXPECT_EQ(StringToColor("$000000FF"), 0xFF0000u);
  // 16711680 is 0xFF0000, which as 0x00BBGGRR is pure blue and comes back as RGB 0x0000FF.
  EXPECT_EQ(StringToColor("16711680"), 0x0000FFu);
  EXPECT_THROW(StringToColor("clNoSuch"), EConvertError);
}

}  // namespace
