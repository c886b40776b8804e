/*
 * Checks the field size helpers on descriptors that Field builds, so every test sees them as
 * ComputeFieldPhysicalSize leaves them. A table pins the physical size and the value size for each
 * type. Further tests pin where items sit in the descriptor's raw bytes, which default texts are
 * accepted for each type, and how the integer and cursor key comparisons order their inputs.
 */
#include <gtest/gtest.h>

#include "db/core/field_types.h"
#include "db/storage/field_sizes.h"
#include "storage_test_util.h"

namespace pictova::db {
namespace {

// Type, subtype and declared size are set before ComputeFieldPhysicalSize runs, because the
// physical size is derived from all three; e.g. a string declared as 20 comes out as 21.
TFieldDescriptor Field(std::uint8_t type, std::uint8_t subtype = 0, std::uint16_t size = 0) {
  TFieldDescriptor descriptor;
  descriptor.SetDataType(type);
  descriptor.SetSubtype(subtype);
  descriptor.SetDeclaredSize(size);
  ComputeFieldPhysicalSize(descriptor);
  return descriptor;
}

TEST(FieldSizes, PhysicalAndValueSizesByType) {
  struct TCase {
    std::uint8_t type, subtype;
    std::uint16_t declared;
    std::uint16_t physical;
    std::uint32_t valueSize;
  };
  // Each row gives type, subtype, declared size, expected physical size and expected value size.
  // The wide string shows that the subtype matters: declared as 20, it takes 41 rather than 21.
  // Type 99 matches none of the field constants, keeps its declared 12 and has a value size of 0.
  const TCase cases[] = {
      {fldString, 0, 20, 21, 513},       {fldString, fldstWide, 20, 41, 256}, {fldString, fldstGuid, 38, 39, 39},
      {fldDate, 0, 0, 4, 4},             {fldInteger, 0, 0, 4, 4},            {fldTime, 0, 0, 4, 4},
      {fldBlob, fldstGraphic, 0, 8, 513}, {fldBoolean, 0, 0, 2, 2},           {fldSmallInt, 0, 0, 2, 2},
      {fldWord, 0, 0, 2, 2},             {fldFloat, 0, 0, 8, 8},              {fldTimestamp, 0, 0, 8, 8},
      {fldLargeInt, 0, 0, 8, 8},         {fldBcd, fldstMoney, 0, 34, 34},     {fldBytes, 0, 16, 16, 513},
      {fldVarBytes, 0, 40, 40, 513},     {99, 0, 12, 12, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    const TFieldDescriptor descriptor = Field(c.type, c.subtype, c.declared);
    EXPECT_EQ(descriptor.PhysicalSize(), c.physical);
    EXPECT_EQ(GetTypeValueSize(c.type, c.subtype), c.valueSize);
  }
  // The key size need not equal the physical size: a BCD field keys on 8 bytes, less than the 34
  // the table gives a money BCD, while a string declared as 20 keys on its physical 21.
  EXPECT_EQ(FieldKeySize(Field(fldBcd)), 8u);
  EXPECT_EQ(FieldKeySize(Field(fldString, 0, 20)), 21u);
}

TEST(FieldSizes, DescriptorItemsSitAtTheirOffsets) {
  TFieldDescriptor descriptor = Field(fldBcd, fldstMoney, 0);
  descriptor.SetScale(4);
  // The scale is checked at byte 171 only after this call copies it into the raw bytes.
  InitFieldPhysicalScale(descriptor);
  EXPECT_EQ(descriptor.Bytes[164], fldBcd);
  EXPECT_EQ(descriptor.Bytes[165], fldstMoney);
  EXPECT_EQ(descriptor.Bytes[169], 34);
  EXPECT_EQ(descriptor.Bytes[171], 4);
  // The name is stored with its length first at byte 2, so "Caption" puts 7 there and 'C' at byte
  // 3; a 61-character name is refused and leaves the stored name unchanged.
  EXPECT_TRUE(descriptor.SetName("Caption"));
  EXPECT_EQ(descriptor.Bytes[2], 7);
  EXPECT_EQ(descriptor.Bytes[3], 'C');
  EXPECT_FALSE(descriptor.SetName(std::string(61, 'n')));
  EXPECT_EQ(descriptor.Name(), "Caption");
}

TEST(FieldSizes, DefaultAndLimitTexts) {
  struct TCase {
    const char* text;
    std::uint8_t type;
    bool valid;
  };
  // Empty text is valid even for a blob, but no other blob default is. String and byte fields take
  // any text. Timestamp keywords match regardless of case, CURRENT_TIME is refused for a date, and
  // dates are checked for a real day of the month. Integer texts are checked against the type's
  // range: 32768 overflows a small int and -1 a word.
  const TCase cases[] = {
      {"", fldBlob, true},
      {"anything", fldString, true},
      {"anything", fldBytes, true},
      {"x", fldBlob, false},
      {"current_timestamp", fldTimestamp, true},
      {"CURRENT_TIME", fldTimestamp, true},
      {"CURRENT_DATE", fldTimestamp, true},
      {"CURRENT_TIME", fldTime, true},
      {"CURRENT_TIME", fldDate, false},
      {"CURRENT_DATE", fldDate, true},
      {"2007-05-31", fldDate, true},
      {"2007-02-31", fldDate, false},
      {"13:45", fldTime, true},
      {"2007-05-31 13:45", fldTimestamp, true},
      {"TRUE", fldBoolean, true},
      {"maybe", fldBoolean, false},
      {"32767", fldSmallInt, true},
      {"32768", fldSmallInt, false},
      {"65535", fldWord, true},
      {"-1", fldWord, false},
      {"2147483648", fldInteger, false},
      {"9223372036854775807", fldLargeInt, true},
      {"1.5E3", fldFloat, true},
      {"12.34", fldBcd, true},
      {"x", 99, true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsValidDefaultValueText(c.text, c.type), c.valid) << c.text << " / " << static_cast<int>(c.type);
  }
}

TEST(FieldSizes, ListComparisons) {
  EXPECT_EQ(CompareIntegers(-5, 3), -1);
  EXPECT_EQ(CompareIntegers(3, 3), 0);
  // Comparing the largest and smallest 32-bit ints must give 1, the result that a plain
  // subtraction would overflow and get wrong.
  EXPECT_EQ(CompareIntegers(2147483647, -2147483647 - 1), 1);
  test_util::TTestCursor cursor;
  // With a key length of 2, only the first two bytes are compared, so "ab1" and "ab2" count as
  // equal.
  cursor.KeyLength = 2;
  EXPECT_EQ(CompareCursorFieldCallback(cursor, "ab1", "ab2"), 0);
  EXPECT_EQ(CompareCursorFieldCallback(cursor, "ac", "ab"), 1);
}

}  // namespace
}  // namespace pictova::db
