// The second calling forms of the core routines (the argument orders and
// unsized buffers the upper layers use) give the results of the first ones.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/core/bcd.h"
#include "db/core/blowfish.h"
#include "db/core/calendar.h"
#include "db/core/field_convert.h"
#include "db/core/field_types.h"
#include "db/core/format_texts.h"
#include "db/core/index_keys.h"
#include "db/core/locale_string_list.h"
#include "db/core/md5.h"
#include "db/core/memory_blocks.h"
#include "db/core/os_layer.h"
#include "db/core/path_names.h"
#include "db/core/sql_texts.h"
#include "db/core/string_routines.h"
#include "db/core/text_routines.h"
#include "support/test_support.h"

namespace pictova::db {
namespace {

// Copies the bytes with memcpy, so a binary value can be read from a char buffer at any alignment.
template <class T>
T Load(const char* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

// Both argument orders convert the same string in place and must return the same result and leave
// the same bytes in the destination.
TEST(CallerForms, ConvertFieldValueInCursorOrder) {
  struct Case {
    const char* text;
    std::uint8_t type;
    std::size_t size;
    int scale;
    bool ok;
  };
  const Case cases[] = {
      {"2007-02-28", fldDate, 4, 0, true}, {"2007-02-30", fldDate, 4, 0, false}, {"12.345", fldBcd, 34, 2, true},
      {"TRUE", fldBoolean, 2, 0, true},    {"70000", fldSmallInt, 2, 0, true},   {"abcdefghi", fldString, 6, 0, true},
  };
  for (const Case& c : cases) {
    char first[64] = {}, second[64] = {};
    std::strcpy(first, c.text);
    std::strcpy(second, c.text);
    // The source size counts the terminating zero.
    const std::size_t size = std::strlen(c.text) + 1;
    EXPECT_EQ(ConvertFieldValue(fldString, size, c.type, c.size, c.scale, first), c.ok) << c.text;
    EXPECT_EQ(ConvertFieldValue(fldString, size, 0, second, c.scale, c.size, c.type), c.ok) << c.text;
    // Only the first c.size bytes, the destination size, are compared.
    EXPECT_EQ(std::memcmp(first, second, c.size), 0) << c.text;
  }
}

TEST(CallerForms, CurrencyToBcdWithTheValueFirst) {
  TBcd first{}, second{};
  CurrencyToBcd(2, first, -123456);
  CurrencyToBcd(2, -123456, second);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  // At scale 2 the value keeps only two decimals, so reading it back gives -123500, not -123456.
  EXPECT_EQ(BcdToCurrency(second), -123500);
}

TEST(CallerForms, ValueTextsOnUnsizedBuffers) {
  char buffer[ValueTextBufferSize] = "2007-01-02 10:30";
  // The unsized forms overwrite the text in the buffer with the binary value; here the first 8
  // bytes become a double timestamp.
  ASSERT_TRUE(ConvertSqlDateTimeText(buffer, fldTimestamp));
  TDateTime moment = 0;
  ASSERT_TRUE(TimestampToDateTime(Load<double>(buffer), moment));
  EXPECT_EQ(FormatSqlDateTime(tmf24Hour, moment), "2007-01-02 10:30");

  std::strcpy(buffer, "2007-13-02");
  EXPECT_FALSE(ConvertSqlDateTimeText(buffer, fldDate));
  // A date that fails to convert leaves the text in the buffer as it was.
  EXPECT_STREQ(buffer, "2007-13-02");

  std::strcpy(buffer, "05/11/2007");
  ASSERT_TRUE(ParseDateTimeFieldText(buffer, fldDate, "dd/mm/yyyy", "hh:nn"));
  EXPECT_EQ(Load<std::int32_t>(buffer), DayNumberOfDate(2007, 11, 5));
  ASSERT_TRUE(FormatDateTimeFieldText(buffer, fldDate, "yyyy.mm.dd", "hh:nn"));
  EXPECT_STREQ(buffer, "2007.11.05");

  std::strcpy(buffer, "not a date");
  EXPECT_FALSE(ParseDateTimeFieldText(buffer, fldDate, "dd/mm/yyyy", "hh:nn"));
  // A failed parse still writes DateDelta, the day number of the zero point, into the buffer.
  EXPECT_EQ(Load<std::int32_t>(buffer), DateDelta);

  std::strcpy(buffer, "-12,5");
  // The last argument is the decimal separator, so "-12,5" reads as -12.5 and formats back the
  // same way.
  ASSERT_TRUE(ParseNumberFieldText(buffer, fldFloat, 0, ','));
  EXPECT_EQ(Load<double>(buffer), -12.5);
  ASSERT_TRUE(FormatNumberFieldText(buffer, fldFloat, ','));
  EXPECT_STREQ(buffer, "-12,5");
}

TEST(CallerForms, TextsIntoCallerSizedDestinations) {
  const char* text = "a-b-c";
  // ReplacedLength gives the length after every replacement; the extra byte is for the terminator,
  // and the 'x' fill shows that the terminator was written.
  std::vector<char> destination(ReplacedLength("-", "--", text) + 1, 'x');
  EXPECT_TRUE(ReplaceAllText("-", "--", text, destination.data()));
  EXPECT_STREQ(destination.data(), "a--b--c");
  char repeated[16];
  // RepeatText takes no size, so the 16-byte array must already fit the six characters and the
  // terminator.
  EXPECT_TRUE(RepeatText("ab", 3, repeated));
  EXPECT_STREQ(repeated, "ababab");
}

TEST(CallerForms, DigestsInPlainArrays) {
  std::uint8_t digest[16];
  MD5DigestString("abc", digest);
  TMD5Digest expected;
  MD5DigestBuffer("abc", 3, expected);
  EXPECT_EQ(std::memcmp(digest, expected.data(), 16), 0);
  EXPECT_EQ(digest[0], 0x90);
  std::uint8_t other[16];
  MD5DigestBuffer("abd", 3, other);
  EXPECT_TRUE(SameDigest(digest, expected.data()));
  EXPECT_FALSE(SameDigest(digest, other));
}

TEST(CallerForms, BlowfishTakesAnyInitialisationVector) {
  const char key[] = "secret key";
  const char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  TBlowfishContext context;
  ASSERT_TRUE(BlowfishInit(context, key, sizeof key - 1, iv));
  EXPECT_EQ(std::memcmp(context.IV, iv, 8), 0);
  EXPECT_EQ(std::memcmp(context.Chain, iv, 8), 0);
}

TEST(CallerForms, TypedBlocksResize) {
  char* block = nullptr;
  int size = 0;
  ResizeBuffer(10, block, size, false);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 10);
  std::memset(block, 7, 10);
  ResizeBuffer(20, block, size, false);
  EXPECT_EQ(size, 20);
  EXPECT_EQ(block[9], 7);
  EXPECT_EQ(block[19], 0);
  ResizeBuffer(0, block, size, true);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(size, 0);
}

TEST(CallerForms, NamesAndSets) {
  EXPECT_STREQ(DriveDelimiter, ":");
  TCharSet set;
  set.set('z');
  // StringToCharSet replaces the set's contents, so the 'z' added before is gone.
  StringToCharSet("ab", set);
  EXPECT_EQ(CharSetToString(set), "ab");
}

TEST(CallerForms, FloatKeysWithTheDestinationFirst) {
  for (const double value : {-2.0, -0.0, 0.0, 1.5, 1e300}) {
    std::uint8_t first[8], second[8];
    EncodeFloatKey(value, first);
    EncodeFloatKey(second, value);
    EXPECT_EQ(std::memcmp(first, second, 8), 0) << value;
  }
}

TEST(CallerForms, StringListsComparedByReference) {
  TLocaleStringList a, b;
  a.Add("Alpha");
  b.Add("ALPHA");
  // The lists compare equal despite the different case of their items, and stop being equal once b
  // holds a second item.
  EXPECT_TRUE(SameLocaleStringLists(0, a, b));
  b.Add("beta");
  EXPECT_FALSE(SameLocaleStringLists(0, a, b));
}

class CallerFormFiles : public test::ScratchTest {};

TEST_F(CallerFormFiles, FileListsFillEngineStringLists) {
  test::WriteFile(Path("b.dat"), "x");
  test::WriteFile(Path("A.dat"), "x");
  test::WriteFile(Path("c.idx"), "x");
  TLocaleStringList list;
  list.SetSorted(true);
  list.Add("stale");
  // FillFileList drops the "stale" entry, keeps only the .dat names, and lists them without their
  // extension in sorted order.
  FillFileList(list, Path("*.dat").string(), false);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "A");
  EXPECT_EQ(list[1], "b");
}

}  // namespace
}  // namespace pictova::db
