// The cursor's own roads of a value into another field type (restructuring
// a table, loading a table stream) take the engine's checked conversion: a
// number, or a number's text, that the new type cannot hold is a value that
// does not convert, asked about as a loss by ALTER and refused by a stream
// load (11312), never kept as its low bits.

#include <cstring>
#include <limits>

#include "cursor_test_support.h"
#include "db/core/field_types.h"

namespace pictova::db::cursor_test {
namespace {

struct TCase {
  std::uint8_t From;
  std::string Value;  // a text for a string field, else a 32-bit integer
  std::uint8_t To;
  bool Kept;
  std::int64_t Stored = 0;  // when kept
};

std::string TypeName(std::uint8_t type) {
  switch (type) {
    case fldString: return "string";
    case fldSmallInt: return "smallint";
    case fldWord: return "word";
    case fldInteger: return "integer";
    default: return "largeint";
  }
}

const TCase kCases[] = {
    {fldString, "7", fldSmallInt, true, 7},
    {fldString, "-32768", fldSmallInt, true, -32768},
    {fldString, "70000", fldSmallInt, false},
    {fldString, "-40000", fldSmallInt, false},
    {fldString, "65535", fldWord, true, 65535},
    {fldString, "-1", fldWord, false},
    {fldString, "65536", fldWord, false},
    {fldString, "3000000000", fldInteger, false},
    {fldString, "99999999999999999999", fldLargeInt, false},
    {fldString, "-9223372036854775808", fldLargeInt, true, std::numeric_limits<std::int64_t>::min()},
    {fldString, "abc", fldSmallInt, false},
    {fldInteger, "32767", fldSmallInt, true, 32767},
    {fldInteger, "70000", fldSmallInt, false},
    {fldInteger, "-1", fldWord, false},
    {fldInteger, "65536", fldWord, false},
    {fldInteger, "-7", fldLargeInt, true, -7},
};

// The tables live in the in-memory database: the roads are the same, and
// no flush per table.
class ValueConversionTest : public TCursorFixture {
 protected:
  void SetUp() override {
    TCursorFixture::SetUp();
    memory_ = &MemoryDatabase();
  }

  // A table (Id, V of the case's source type) holding one record.
  TDataCursor& Source(const TCase& c, const std::string& name) {
    CreateTable(name, {Field("Id", fldInteger), Field("V", c.From, 0, c.From == fldString ? 24 : 0)},
                {Index("", {{1}}, true)}, {}, memory_);
    TDataCursor& cursor = NewCursor(name, true, memory_);
    cursor.Open();
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, 1);
    if (c.From == fldString) {
      SetText(cursor, record, 2, c.Value);
    } else {
      SetInt(cursor, record, 2, std::stoi(c.Value));
    }
    cursor.AppendRecord(record.data(), false, true, false, false, false);
    return cursor;
  }

  // V of the cursor's one record, read as its integer type holds it.
  static std::int64_t Stored(TDataCursor& cursor) {
    const std::vector<std::vector<std::uint8_t>> records = ReadAll(cursor);
    EXPECT_EQ(records.size(), 1u);
    if (records.empty()) return 0;
    std::uint8_t bytes[8] = {};
    bool isNull = true;
    cursor.GetFieldData(2, records[0].data(), isNull, bytes);
    EXPECT_FALSE(isNull);
    switch (cursor.FieldByNumber(2).DataType()) {
      case fldSmallInt: return Load<std::int16_t>(bytes);
      case fldWord: return Load<std::uint16_t>(bytes);
      case fldInteger: return Load<std::int32_t>(bytes);
      default: return Load<std::int64_t>(bytes);
    }
  }

  template <class T>
  static T Load(const std::uint8_t* bytes) {
    T value{};
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  TDataDirectory* memory_ = nullptr;
};

void StopAtFirstLoss(void* owner, TDataLostCause cause, const std::string&, bool&, bool& continueWork) {
  static_cast<std::vector<TDataLostCause>*>(owner)->push_back(cause);
  continueWork = false;
}

TEST_F(ValueConversionTest, AlterTableAsksAboutAValueTheNewTypeCannotHold) {
  int table = 0;
  for (const TCase& c : kCases) {
    SCOPED_TRACE(TypeName(c.From) + " " + c.Value + " to " + TypeName(c.To));
    TDataCursor& cursor = Source(c, "ConvertedT" + std::to_string(++table));
    TTableDefinition definition;
    definition.Fields = {cursor.FieldByNumber(1), cursor.FieldByNumber(2)};
    definition.Fields[1].SetDataType(c.To);
    definition.Fields[1].SetDeclaredSize(0);
    definition.Indexes[0] = cursor.GetIndexDefinition(0);
    definition.Options.LastAutoIncValue = -1;
    cursor.Close();
    std::vector<TDataLostCause> losses;
    cursor.SetDataLostHandler(&losses, StopAtFirstLoss);
    cursor.AlterTable(definition, true);
    cursor.Open();
    if (c.Kept) {
      EXPECT_TRUE(losses.empty());
      EXPECT_EQ(cursor.FieldByNumber(2).DataType(), c.To);
      EXPECT_EQ(Stored(cursor), c.Stored);
    } else {
      EXPECT_EQ(losses, std::vector<TDataLostCause>{dlFieldConversion});
      EXPECT_EQ(cursor.FieldByNumber(2).DataType(), c.From);
    }
    Drop(cursor);
  }
}

TEST_F(ValueConversionTest, AStreamLoadRefusesAValueItsFieldCannotHold) {
  int table = 0;
  for (const TCase& c : kCases) {
    SCOPED_TRACE(TypeName(c.From) + " " + c.Value + " to " + TypeName(c.To));
    const std::string name = std::to_string(++table);
    TDataCursor& source = Source(c, "StreamedT" + name);
    std::vector<std::uint8_t> block;
    source.SaveToStream(block, false, 0);
    CreateTable("StreamedU" + name, {Field("Id", fldInteger), Field("V", c.To)}, {Index("", {{1}}, true)}, {}, memory_);
    TDataCursor& target = NewCursor("StreamedU" + name, true, memory_);
    target.Open();
    const std::uint32_t code =
        RaisedCode([&] { target.LoadFromStream(block.data(), static_cast<std::int64_t>(block.size()), 0, false, 0); });
    if (c.Kept) {
      EXPECT_EQ(code, 0u);
      EXPECT_EQ(Stored(target), c.Stored);
    } else {
      EXPECT_EQ(code, 11312u);
      EXPECT_TRUE(ReadAll(target).empty());
    }
    Drop(source);
    Drop(target);
  }
}

}  // namespace
}  // namespace pictova::db::cursor_test
