// The cursor's table information, field values in record buffers, keys,
// searches, ranges, navigation and bookmarks.

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "cursor_test_access.h"
#include "cursor_test_support.h"
#include "db/core/calendar.h"
#include "db/core/field_types.h"
#include "db/core/md5.h"
#include "db/storage/error_codes.h"

namespace pictova::db::cursor_test {
namespace {

class CursorBasicsTest : public TCursorFixture {
 protected:
  // Key integer (primary), Name string(20), Group integer; secondary
  // indexes on Name and on Group (non-unique).
  TDataCursor& Numbers(int count, const std::string& table = "Numbers", bool exclusive = false) {
    CreateTable(table, {Field("Key", fldInteger), Field("Name", fldString, 0, 20), Field("Group", fldInteger)},
                {Index("", {{1}}, true), Index("ByName", {{2}}, false), Index("ByGroup", {{3}}, false)});
    TDataCursor& cursor = NewCursor(table, exclusive);
    cursor.Open();
    for (int key = 1; key <= count; ++key) Add(cursor, key * 10, "n" + std::to_string(key), key % 3);
    return cursor;
  }

  void Add(TDataCursor& cursor, std::int32_t key, const std::string& name, std::int32_t group) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, key);
    SetText(cursor, record, 2, name);
    SetInt(cursor, record, 3, group);
    cursor.AppendRecord(record.data(), true, true, false, false, false);
  }

  std::int32_t CurrentKey(TDataCursor& cursor) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
    EXPECT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
    return GetInt(cursor, record, 1);
  }
};

TEST_F(CursorBasicsTest, AClosedCursorReadsTheHeaderOfItsTable) {
  TTableOptions options;
  options.Description = "Photos of the summer";
  options.UserMajorVersion = 3;
  options.UserMinorVersion = 7;
  options.LastAutoIncValue = 41;
  options.IndexPageSize = 8190;
  options.BlobBlockSize = 1020;
  CreateTable("Info", {Field("Id", fldInteger)}, {}, options);
  TDataCursor& cursor = NewCursor("Info");
  EXPECT_EQ(cursor.GetTableDescription(), "Photos of the summer");
  EXPECT_EQ(cursor.GetUserMajorVersion(), 3);
  EXPECT_EQ(cursor.GetUserMinorVersion(), 7);
  EXPECT_EQ(cursor.GetLastAutoIncValue(), 41);
  EXPECT_EQ(cursor.GetIndexPageSize(), 8192u);
  EXPECT_EQ(cursor.GetBlobBlockSize(), 1024u);
  EXPECT_EQ(cursor.GetTableLocale(), 0u);
  EXPECT_FALSE(cursor.IsEncrypted());
  EXPECT_FALSE(cursor.IsOpen());
  TDataCursor& missing = NewCursor("Missing");
  EXPECT_EQ(RaisedCode([&] { missing.GetTableDescription(); }), errFileNotFound);
}

// Each field names where it comes from: table and field, cut to 100
// characters, and the table's folder.
TEST_F(CursorBasicsTest, FieldsNameTheirTableAndFolderAsOrigin) {
  const std::string table(45, 't');
  const std::string longField(60, 'f');
  CreateTable(table, {Field("Id", fldInteger), Field(longField, fldInteger)}, {});
  TDataCursor& cursor = NewCursor(table);
  cursor.Open();
  const std::string folder = database_->Directory();
  ASSERT_FALSE(folder.empty());
  const struct {
    int Number;
    std::string Origin;
  } cases[] = {{1, table + ".Id"}, {2, table + "." + longField.substr(0, 54)}};
  for (const auto& expected : cases) {
    const TFieldDescriptor& field = cursor.GetFieldDescriptor(expected.Number);
    EXPECT_EQ(field.GetText(TFieldDescriptor::OriginOffset, 100), expected.Origin);
    EXPECT_EQ(field.GetText(TFieldDescriptor::OriginDatabaseOffset, 100), folder.substr(0, 100));
  }
}

TEST_F(CursorBasicsTest, FieldValuesInARecordBuffer) {
  TFieldDescriptor fixed = Field("Fixed", fldString, fldstFixed, 6);
  TFieldDescriptor upper = Field("Upper", fldString, 0, 6);
  upper.SetCharCase(2);
  CreateTable("Values",
              {Field("Text", fldString, 0, 6), fixed, upper, Field("Flag", fldBoolean), Field("Data", fldBlob)});
  TDataCursor& cursor = NewCursor("Values");
  cursor.Open();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetText(cursor, record, 1, "");
  EXPECT_TRUE(IsNull(cursor, record, 1));
  SetText(cursor, record, 1, "ab  ");
  EXPECT_EQ(GetText(cursor, record, 1), "ab");
  SetText(cursor, record, 2, "ab  ");
  EXPECT_EQ(GetText(cursor, record, 2), "ab  ");
  SetText(cursor, record, 3, "abc");
  EXPECT_EQ(GetText(cursor, record, 3), "ABC");
  SetText(cursor, record, 1, "toolongtext");
  EXPECT_EQ(GetText(cursor, record, 1), "toolon");
  const std::uint16_t five = 5;
  cursor.SetFieldData(4, record.data(), &five);
  std::uint16_t flag = 0;
  bool isNull = true;
  cursor.GetFieldData(4, record.data(), isNull, &flag);
  EXPECT_EQ(flag, 1);
  std::uint8_t handle[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  cursor.GetFieldData(5, record.data(), isNull, handle);
  EXPECT_TRUE(isNull);
  EXPECT_EQ(handle[4], 9) << "a BLOB field gives 4 bytes";
  cursor.GetTableFieldData(-1, record.data(), isNull, nullptr);
  EXPECT_FALSE(isNull);
  EXPECT_EQ(RaisedCode([&] { cursor.FieldByNumber(6); }), errInvalidField);
  EXPECT_EQ(RaisedCode([&] { cursor.FieldByName("nothing"); }), errInvalidField);
  EXPECT_EQ(cursor.FieldByName("upper").Name(), "Upper");
  EXPECT_EQ(TCursorTestAccess::FindTableFieldByName(cursor, "recordid")->FieldNumber(), -1);
}

TEST_F(CursorBasicsTest, FixedSizeValuesFillExactlyTheirSlot) {
  // Every size a value may have, each field between two 2-byte neighbours
  // that must keep their bytes.
  const std::vector<TFieldDescriptor> fields{
      Field("Before", fldSmallInt),  Field("Small", fldSmallInt),  Field("Whole", fldInteger),
      Field("Large", fldLargeInt),   Field("Real", fldFloat),      Field("Day", fldDate),
      Field("At", fldTime),          Field("Stamp", fldTimestamp), Field("Raw", fldBytes, 0, 3),
      Field("Amount", fldBcd, 0, 4), Field("After", fldSmallInt)};
  CreateTable("Sizes", fields);
  TDataCursor& cursor = NewCursor("Sizes");
  cursor.Open();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  const std::int16_t edge = 0x5A5A;
  cursor.SetFieldData(1, record.data(), &edge);
  cursor.SetFieldData(11, record.data(), &edge);
  std::uint8_t pattern[64];
  for (std::size_t i = 0; i < sizeof pattern; ++i) pattern[i] = static_cast<std::uint8_t>(0xC1 + i);
  // Written from the last to the first, so that a value running past its
  // slot would show in the one written before it.
  for (int position = 10; position >= 2; --position) {
    SCOPED_TRACE(cursor.FieldByNumber(position).Name());
    ASSERT_LE(cursor.FieldByNumber(position).PhysicalSize(), sizeof pattern);
    cursor.SetFieldData(position, record.data(), nullptr);
    EXPECT_TRUE(IsNull(cursor, record, position));
    cursor.SetFieldData(position, record.data(), pattern);
  }
  for (int position = 2; position <= 10; ++position) {
    SCOPED_TRACE(cursor.FieldByNumber(position).Name());
    std::uint8_t back[64] = {};
    bool isNull = true;
    cursor.GetFieldData(position, record.data(), isNull, back);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(std::memcmp(back, pattern, cursor.FieldByNumber(position).PhysicalSize()), 0);
  }
  for (const int position : {1, 11}) {
    std::int16_t kept = 0;
    bool isNull = true;
    cursor.GetFieldData(position, record.data(), isNull, &kept);
    EXPECT_EQ(kept, edge);
  }
}

TEST_F(CursorBasicsTest, DefaultsAndConstraints) {
  TFieldDescriptor day = Field("Day", fldDate);
  day.SetDefaultValue("current_date");
  TFieldDescriptor count = Field("Count", fldInteger);
  count.SetRequired(true);
  count.SetMinValue("10");
  count.SetDefaultValue("12");
  TFieldDescriptor name = Field("Name", fldString, 0, 10);
  name.SetMaxValue("m");
  CreateTable("Checked", {day, count, name});
  TDataCursor& cursor = NewCursor("Checked");
  cursor.Open();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  std::int32_t dayNumber = 0;
  std::int32_t msecs = 0;
  SplitDateTime(CurrentDateTime(), dayNumber, msecs);
  EXPECT_EQ(GetInt(cursor, record, 1), dayNumber);
  EXPECT_EQ(GetInt(cursor, record, 2), 12);
  SetNull(cursor, record, 2);
  EXPECT_EQ(RaisedCode([&] { TCursorTestAccess::ValidateRecordConstraints(cursor, record.data()); }), errValueRequired);
  SetInt(cursor, record, 2, 9);
  EXPECT_EQ(RaisedCode([&] { TCursorTestAccess::ValidateRecordConstraints(cursor, record.data()); }), errBelowMinimum);
  SetInt(cursor, record, 2, 10);
  EXPECT_EQ(RaisedCode([&] { TCursorTestAccess::ValidateRecordConstraints(cursor, record.data()); }), 0u);
  SetText(cursor, record, 3, "x");
  EXPECT_EQ(RaisedCode([&] { cursor.AppendRecord(record.data(), true, true, false, false, false); }), errAboveMaximum);
  EXPECT_EQ(cursor.GetTableRecordCount(), 0);
}

TEST_F(CursorBasicsTest, TheRecordHashLeavesBlobsOut) {
  CreateTable("Hashed", {Field("Id", fldInteger), Field("Data", fldBlob)});
  TDataCursor& cursor = NewCursor("Hashed");
  cursor.Open();
  std::vector<std::uint8_t> a = NewRecord(cursor);
  SetInt(cursor, a, 1, 5);
  std::vector<std::uint8_t> b = a;
  const std::int32_t block = 77;
  cursor.SetFieldData(2, b.data(), &block);
  TMD5Digest hashA;
  TMD5Digest hashB;
  TCursorTestAccess::CalcRecordHash(cursor, a.data(), hashA);
  TCursorTestAccess::CalcRecordHash(cursor, b.data(), hashB);
  EXPECT_EQ(hashA, hashB);
  SetInt(cursor, b, 1, 6);
  TCursorTestAccess::CalcRecordHash(cursor, b.data(), hashB);
  EXPECT_NE(hashA, hashB);
}

// The hash is taken over the table record with every BLOB slot cleared,
// whatever the slots and the bytes before the fields hold.
TEST_F(CursorBasicsTest, TheRecordHashIsOverTheRecordWithBlobSlotsCleared) {
  CreateTable("Spans", {Field("Data", fldBlob), Field("Id", fldInteger), Field("Name", fldString, 0, 12),
                        Field("Thumb", fldBlob)});
  TDataCursor& cursor = NewCursor("Spans");
  cursor.Open();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 2, 41);
  SetText(cursor, record, 3, "harbour");
  const std::int32_t blocks[] = {9, 1234};
  cursor.SetFieldData(1, record.data(), &blocks[0]);
  cursor.SetFieldData(4, record.data(), &blocks[1]);
  for (std::size_t at = 0; at < RecordHeaderSize; ++at) record[at] = static_cast<std::uint8_t>(0xA5 ^ at);
  const std::size_t size = cursor.Table()->GetPhysicalRecordSize();
  std::vector<std::uint8_t> expected(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(size));
  for (int field : {1, 4}) {
    const TFieldDescriptor& blob = *cursor.Table()->GetFieldDef(field);
    std::fill_n(expected.begin() + blob.NullOffset(), blob.PhysicalSize() + 1u, std::uint8_t{0});
  }
  TMD5Digest want;
  MD5DigestBuffer(expected.data() + RecordHeaderSize, size - RecordHeaderSize, want);
  // Twice: the second finds the layout the first worked out.
  for (int round = 0; round < 2; ++round) {
    TMD5Digest got;
    TCursorTestAccess::CalcRecordHash(cursor, record.data(), got);
    EXPECT_EQ(got, want) << round;
  }
}

TEST_F(CursorBasicsTest, NavigationAtTheEnds) {
  TDataCursor& empty = Numbers(0);
  std::vector<std::uint8_t> record(static_cast<std::size_t>(empty.RecordBufferSize()));
  EXPECT_EQ(empty.GetNextRecord(record.data()), crEndOfTable);
  EXPECT_EQ(empty.GetCurRecord(record.data(), false), crNoCurrentRecord);
  for (int key = 1; key <= 5; ++key) Add(empty, key, "k", 0);
  TDataCursor& cursor = empty;
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), crOK);
  EXPECT_EQ(GetInt(cursor, record, 1), 1);
  cursor.SetToEnd();
  ASSERT_EQ(cursor.GetPriorRecord(record.data()), crOK);
  EXPECT_EQ(GetInt(cursor, record, 1), 5);
  EXPECT_EQ(cursor.GetNextRecord(record.data()), crEndOfTable);
  EXPECT_EQ(GetInt(cursor, record, 1), 0) << "the buffer is cleared";
  ASSERT_EQ(cursor.GetPriorRecord(record.data()), crOK);
  EXPECT_EQ(GetInt(cursor, record, 1), 5);
  cursor.SetToBegin();
  EXPECT_EQ(cursor.GetPriorRecord(record.data()), crBeginningOfTable);
}

// After SetToBegin the cursor stands before the first visible record: no
// current record to read, nothing before it, its first record next; the
// record number and ordinal of the first record whatever the order, range,
// filter or earlier change by another cursor.
TEST_F(CursorBasicsTest, SetToBeginStandsBeforeTheFirstVisibleRecord) {
  struct TCase {
    const char* Name;
    const char* Index;  // "" primary, "-" natural order
    int Low = 0;        // range over Group (index ByGroup) when High > 0
    int High = 0;
    const char* Filter;  // nullptr: none
    int Deleted = 0;     // key deleted by another cursor before
    int FirstKey = 0;    // 0: nothing visible
  };
  const TCase cases[] = {
      {"primary", "", 0, 0, nullptr, 0, 10},
      {"primary after a deletion", "", 0, 0, nullptr, 10, 20},
      {"names", "ByName", 0, 0, nullptr, 0, 10},
      {"names after a deletion", "ByName", 0, 0, nullptr, 10, 100},
      {"natural", "-", 0, 0, nullptr, 0, 10},
      {"natural after a deletion", "-", 0, 0, nullptr, 10, 20},
      {"group range", "ByGroup", 2, 2, nullptr, 0, 20},
      {"group range after a deletion", "ByGroup", 2, 2, nullptr, 20, 50},
      {"empty range", "ByGroup", 5, 6, nullptr, 0, 0},
      {"filtered", "", 0, 0, "Group = 0", 0, 30},
      {"filtered natural", "-", 0, 0, "Key > 60", 0, 70},
      {"filtered to nothing", "ByName", 0, 0, "Key > 1000", 0, 0},
      {"one row", "ByGroup", 0, 0, "Key = 50", 0, 50},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    const std::string table = "Begin" + std::to_string(&test - cases);
    TDataCursor& cursor = Numbers(11, table);
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
    std::string index = test.Index;
    if (index == "-") {
      cursor.SwitchIndex(NaturalOrder);
    } else {
      cursor.SetIndexName(index);
    }
    if (test.High > 0) {
      std::vector<std::uint8_t> low = NewRecord(cursor);
      SetInt(cursor, low, 3, test.Low);
      std::vector<std::uint8_t> high = NewRecord(cursor);
      SetInt(cursor, high, 3, test.High);
      cursor.SetRange(false, low.data(), 0, high.data(), 0);
    }
    TFilter* filter = nullptr;
    if (test.Filter != nullptr) {
      cursor.AddFilter(nullptr, test.Filter, filter, false, false, true, false, nullptr, false, nullptr);
      cursor.ActivateFilter(filter);
    }
    // Read once, so that the change below comes after the cursor's last look.
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), test.FirstKey == 0 && test.Deleted == 0 ? crEndOfTable : crOK);
    if (test.Deleted != 0) {
      TDataCursor& other = NewCursor(table);
      other.Open();
      std::vector<std::uint8_t> victim = NewRecord(other);
      SetInt(other, victim, 1, test.Deleted);
      ASSERT_TRUE(other.FindRecordByKey(victim.data(), victim.data()));
      other.DeleteRecord(victim.data(), true);
    }
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      cursor.SetToBegin();
      if (test.FirstKey == 0) {
        EXPECT_EQ(cursor.GetCurRecord(record.data(), false), crNoCurrentRecord);
        EXPECT_EQ(cursor.GetCurrentRecordNumber(), 0);
        EXPECT_EQ(cursor.GetNextRecord(record.data()), crEndOfTable);
        continue;
      }
      EXPECT_EQ(cursor.GetCurRecord(record.data(), false), crBeginningOfTable);
      EXPECT_EQ(GetInt(cursor, record, 1), 0) << "the buffer is cleared";
      // Numbers(11) appends keys 10, 20, ... as records 1, 2, ...
      EXPECT_EQ(cursor.GetCurrentRecordNumber(), test.FirstKey / 10);
      const std::int32_t recNo = cursor.GetRecNo();
      if (index == "-") {
        EXPECT_EQ(recNo, 0);
      } else if (test.Filter == nullptr) {
        EXPECT_EQ(recNo, 1);
      }
      if (round == 0) {
        EXPECT_EQ(cursor.GetPriorRecord(record.data()), crBeginningOfTable);
        EXPECT_EQ(cursor.GetCurRecord(record.data(), false), crBeginningOfTable);
      }
      ASSERT_EQ(cursor.GetNextRecord(record.data()), crOK);
      EXPECT_EQ(GetInt(cursor, record, 1), test.FirstKey);
      EXPECT_EQ(cursor.GetRecNo(), recNo);
      EXPECT_EQ(cursor.GetPriorRecord(record.data()), crBeginningOfTable);
    }
    if (filter != nullptr) cursor.DropFilter(filter);
  }
}

TEST_F(CursorBasicsTest, RangesRecordNumbersAndCounts) {
  TDataCursor& cursor = Numbers(30);
  std::vector<std::uint8_t> low = NewRecord(cursor);
  SetInt(cursor, low, 1, 100);
  std::vector<std::uint8_t> high = NewRecord(cursor);
  SetInt(cursor, high, 1, 200);
  cursor.SetRange(false, low.data(), 0, high.data(), 0);
  EXPECT_EQ(cursor.GetRecordCount(), 11);
  ASSERT_TRUE(cursor.SetToRecNo(1));
  EXPECT_EQ(CurrentKey(cursor), 100);
  EXPECT_EQ(cursor.GetRecNo(), 1);
  ASSERT_TRUE(cursor.SetToRecNo(11));
  EXPECT_EQ(CurrentKey(cursor), 200);
  EXPECT_FALSE(cursor.SetToRecNo(12));
  const auto rows = ReadAll(cursor);
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(GetInt(cursor, rows.front(), 1), 100);
  EXPECT_EQ(GetInt(cursor, rows.back(), 1), 200);
  // A start above the end leaves nothing visible.
  cursor.SetRange(false, high.data(), 0, low.data(), 0);
  EXPECT_EQ(cursor.GetRecordCount(), 0);
  EXPECT_TRUE(ReadAll(cursor).empty());
  cursor.ResetRange();
  EXPECT_EQ(cursor.GetRecordCount(), 30);
}

TEST_F(CursorBasicsTest, NaturalOrderRecordNumbersAndReadAhead) {
  TDataCursor& cursor = Numbers(15);
  cursor.SwitchIndex(NaturalOrder);
  EXPECT_TRUE(cursor.SetToRecNo(13));
  EXPECT_EQ(cursor.GetCurrentRecordNumber(), 13);
  EXPECT_EQ(cursor.GetRecNo(), 0);
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
  cursor.DeleteRecord(record.data(), true);
  EXPECT_EQ(ReadAll(cursor).size(), 14u);
  ASSERT_TRUE(cursor.SetToRecNo(10));
  ASSERT_EQ(cursor.GetCurrentRecordNumber(), 10);
  EXPECT_EQ(cursor.GetReadAheadCount(8, rdForward), 5);
  std::uint8_t third[4];
  std::uint8_t seventh[4];
  std::int32_t three = 3;
  std::int32_t seven = 7;
  std::memcpy(third, &three, 4);
  std::memcpy(seventh, &seven, 4);
  EXPECT_EQ(cursor.CompareBookmarks(third, seventh), -1);
  EXPECT_FALSE(cursor.SetToRecNo(15));
}

// In index order a read-ahead window takes the records that follow in
// consecutive record numbers, up to the ceiling, the end of the leaf or a
// gap in the numbers, forward and backward.
TEST_F(CursorBasicsTest, IndexOrderReadAheadFollowsConsecutiveRecordNumbers) {
  TDataCursor& cursor = Numbers(12);
  // Record 13 lies between records 6 and 7 in key order.
  Add(cursor, 65, "between", 0);
  struct TCase {
    std::int32_t recNo;
    int direction;
    std::int32_t ceiling;
    std::int32_t count;
  };
  const TCase cases[] = {{1, rdForward, 10, 6},  {1, rdForward, 4, 4},   {8, rdForward, 10, 6},
                         {8, rdBackward, 10, 1}, {6, rdBackward, 10, 6}, {6, rdBackward, 3, 3},
                         {13, rdForward, 10, 1}, {7, rdForward, 10, 1},  {1, rdBackward, 10, 1}};
  for (const TCase& test : cases) {
    ASSERT_TRUE(cursor.SetToRecNo(test.recNo));
    EXPECT_EQ(cursor.GetReadAheadCount(test.ceiling, test.direction), test.count)
        << test.recNo << " " << test.direction << " " << test.ceiling;
  }
  ASSERT_TRUE(cursor.SetToRecNo(3));
  EXPECT_EQ(cursor.GetReadAheadSpan(10, 2, rdForward), 2);
}

TEST_F(CursorBasicsTest, AScanGoesOnAfterItsRecordWasDeletedByAnotherCursor) {
  TDataCursor& scanner = Numbers(6);
  TDataCursor& other = NewCursor("Numbers");
  other.Open();
  std::vector<std::uint8_t> record(static_cast<std::size_t>(scanner.RecordBufferSize()));
  scanner.SetToBegin();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(scanner.GetNextRecord(record.data()), crOK);
  ASSERT_EQ(GetInt(scanner, record, 1), 30);
  std::vector<std::uint8_t> victim = NewRecord(other);
  SetInt(other, victim, 1, 30);
  ASSERT_TRUE(other.FindRecordByKey(victim.data(), victim.data()));
  other.DeleteRecord(victim.data(), true);
  ASSERT_EQ(scanner.GetNextRecord(record.data()), crOK);
  EXPECT_EQ(GetInt(scanner, record, 1), 40);
  ASSERT_EQ(scanner.GetPriorRecord(record.data()), crOK);
  EXPECT_EQ(GetInt(scanner, record, 1), 20);
}

// A step forward hands out the record it stands on byte for byte as the
// current record (record number, trailing zeros), however the record was
// found: read ahead, pooled, changed by the walking cursor itself, or
// deleted ahead of the walk by another cursor.
TEST_F(CursorBasicsTest, AStepForwardHandsOutTheCurrentRecordWhole) {
  for (const bool exclusive : {false, true}) {
    for (const char* order : {"", "ByName", "ByGroup"}) {
      SCOPED_TRACE(std::string(exclusive ? "exclusive " : "shared ") + order);
      const std::string table = std::string("Walk") + (exclusive ? "Own" : "Shared") + order;
      TDataCursor& walker = Numbers(120, table, exclusive);
      TDataCursor* other = nullptr;
      if (!exclusive) {
        other = &NewCursor(table);
        other->Open();
      }
      walker.SetIndexName(order);
      walker.SetToBegin();
      std::vector<std::uint8_t> stepped(static_cast<std::size_t>(walker.RecordBufferSize()), 0xA5);
      std::vector<std::uint8_t> current(stepped.size());
      std::set<std::int32_t> seen;
      std::set<std::int32_t> deleted;
      for (int step = 0; walker.GetNextRecord(stepped.data()) == crOK; ++step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(walker.GetCurRecord(current.data(), false), crOK);
        ASSERT_EQ(stepped, current);
        const std::int32_t key = GetInt(walker, stepped, 1);
        EXPECT_TRUE(seen.insert(key).second) << key;
        EXPECT_EQ(deleted.count(key), 0U) << key;
        if (step % 7 == 3) {
          // The walker changes its own record, outside the order it walks.
          ASSERT_EQ(walker.GetCurRecord(current.data(), true), crOK);
          if (std::string(order) == "ByName") {
            SetInt(walker, current, 3, GetInt(walker, current, 3) + 1);
          } else {
            SetText(walker, current, 2, GetText(walker, current, 2) + "x");
          }
          walker.ModifyRecord(current.data(), true, true, false);
        }
        if (other != nullptr && step % 11 == 5) {
          // Another cursor deletes a record the walk has still to reach.
          std::vector<std::uint8_t> victim = NewRecord(*other);
          const std::int32_t gone = 1200 - step * 10;
          SetInt(*other, victim, 1, gone);
          if (seen.count(gone) == 0 && other->FindRecordByKey(victim.data(), victim.data())) {
            other->DeleteRecord(victim.data(), true);
            deleted.insert(gone);
          }
        }
        std::fill(stepped.begin(), stepped.end(), std::uint8_t{0xA5});
      }
      EXPECT_EQ(seen.size() + deleted.size(), 120U);
    }
  }
}

// A forward walk over an exclusive table of the in-memory database, many
// of its blocks long, while the table changes between its steps: records
// ahead changed, deleted or appended, the table emptied (its memory given
// back or kept) and filled again. Each step hands out what the table holds
// then, never bytes a change replaced or memory a cut gave back.
TEST_F(CursorBasicsTest, AWalkOverAnExclusiveTableInMemorySeesEveryChangeBetweenItsSteps) {
  TDataDirectory& memory = MemoryDatabase();
  CreateTable("Walked", {Field("Key", fldInteger), Field("Name", fldString, 0, 20), Field("Group", fldInteger)},
              {Index("", {{1}}, true)}, {}, &memory);
  // The table is the walker's alone: it makes the changes itself, in key
  // order, and goes back to where it stood.
  TDataCursor& walker = NewCursor("Walked", true, &memory);
  walker.Open();
  std::map<std::int32_t, std::string> model;
  std::vector<std::uint8_t> record = NewRecord(walker);
  const auto add = [&](std::int32_t key, const std::string& name) {
    record = NewRecord(walker);
    SetInt(walker, record, 1, key);
    SetText(walker, record, 2, name);
    SetInt(walker, record, 3, key % 7);
    walker.AppendRecord(record.data(), false, true, false, false, false);
    model[key] = name;
  };
  const auto fill = [&](int round) {
    // Records of about 40 bytes: several blocks of memory, and records
    // that straddle two of them.
    for (std::int32_t key = 1; key <= 6000; ++key)
      add(key * 10, "r" + std::to_string(round) + "k" + std::to_string(key));
  };
  fill(0);
  std::mt19937 random(2026);
  std::vector<std::uint8_t> stepped = NewRecord(walker);
  std::vector<std::uint8_t> mark(static_cast<std::size_t>(walker.GetBookmarkSize()));
  for (const std::uint8_t order : {NaturalOrder, std::uint8_t{0}}) {
    SCOPED_TRACE(int(order));
    walker.SwitchIndex(order);
    walker.SetToBegin();
    // The record `change` gets (locked), found by its key `key` or the
    // first above it, if any.
    const auto aside = [&](std::int32_t key,
                           const std::function<void(std::map<std::int32_t, std::string>::iterator)>& change) {
      walker.GetBookmark(mark.data());
      walker.SwitchIndex(0);
      const auto found = model.lower_bound(key);
      if (found != model.end()) {
        record = NewRecord(walker);
        SetInt(walker, record, 1, found->first);
        ASSERT_TRUE(walker.FindRecordByKey(record.data(), record.data()));
        ASSERT_EQ(walker.GetCurRecord(record.data(), true), crOK);
        change(found);
      }
      walker.SwitchIndex(order);
      ASSERT_TRUE(walker.SetToBookmark(mark.data(), false, false));
    };
    std::int32_t last = std::numeric_limits<std::int32_t>::min();
    int refills = 0;
    int walked = 0;
    for (int step = 0;; ++step) {
      SCOPED_TRACE(step);
      const int code = walker.GetNextRecord(stepped.data());
      // Rows are appended in key order: both orders walk the keys upwards.
      const auto expected = model.upper_bound(last);
      if (expected == model.end()) {
        ASSERT_EQ(code, crEndOfTable);
        break;
      }
      ASSERT_EQ(code, crOK);
      ASSERT_EQ(GetInt(walker, stepped, 1), expected->first);
      ASSERT_EQ(GetText(walker, stepped, 2), expected->second);
      last = expected->first;
      ++walked;
      // Records a few steps ahead, likely within the walk's window.
      const std::int32_t ahead = last + 1 + static_cast<std::int32_t>(random() % 200);
      switch (random() % 16) {
        case 0:
        case 1:
        case 2:
          aside(ahead, [&](auto found) {
            found->second = "changed" + std::to_string(step);
            SetText(walker, record, 2, found->second);
            walker.ModifyRecord(record.data(), true, true, false);
          });
          break;
        case 3:
          // Appends take freed places: only key order keeps the model's.
          if (order == NaturalOrder) break;
          aside(ahead, [&](auto found) {
            walker.DeleteRecord(record.data(), true);
            model.erase(found);
          });
          break;
        case 4:
          walker.GetBookmark(mark.data());
          add(model.rbegin()->first + 10, "appended" + std::to_string(step));
          ASSERT_TRUE(walker.SetToBookmark(mark.data(), false, false));
          break;
        case 5:
          if (walked > 2500 && refills < 3) {
            // Emptied, its memory given back or kept, and filled anew, where
            // the walk's window lies past the first block of memory: the
            // walk starts again at the first new row.
            walker.EmptyTable();
            model.clear();
            if (refills % 2 == 0) walker.ReleaseSpareMemory();
            fill(++refills);
            walker.SetToBegin();
            last = std::numeric_limits<std::int32_t>::min();
            walked = 0;
          }
          break;
        default: break;
      }
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(refills, 3);
  }
}

TEST_F(CursorBasicsTest, BookmarksFollowTheirKey) {
  TDataCursor& cursor = Numbers(10);
  ASSERT_TRUE(cursor.SetToRecNo(5));
  std::vector<std::uint8_t> mark(static_cast<std::size_t>(cursor.GetBookmarkSize()));
  cursor.GetBookmark(mark.data());
  Add(cursor, 1, "before", 0);
  Add(cursor, 2, "before", 0);
  ASSERT_TRUE(cursor.SetToBookmark(mark.data(), false, false));
  EXPECT_EQ(CurrentKey(cursor), 50);
  EXPECT_EQ(cursor.GetRecNo(), 7);
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
  cursor.DeleteRecord(record.data(), true);
  cursor.SetToBegin();
  EXPECT_FALSE(cursor.SetToBookmark(mark.data(), false, false));
  EXPECT_EQ(CurrentKey(cursor), 60);
}

TEST_F(CursorBasicsTest, KeysAndSearches) {
  TDataCursor& cursor = Numbers(9);
  // Equal values of a non-unique index keep the order of their record IDs.
  cursor.SetIndexName("ByGroup");
  const auto rows = ReadAll(cursor);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(GetInt(cursor, rows[0], 1), 30);
  EXPECT_EQ(GetInt(cursor, rows[1], 1), 60);
  EXPECT_EQ(GetInt(cursor, rows[2], 1), 90);
  EXPECT_EQ(RaisedCode([&] { cursor.SetIndexName("Nothing"); }), errInvalidIndexName);
  EXPECT_EQ(cursor.GetActiveIndex(), 2);

  // A partial key of the first two characters finds the first key with
  // them.
  cursor.SetIndexName("ByName");
  Add(cursor, 1000, "xyz", 0);
  Add(cursor, 1001, "xya", 0);
  std::vector<std::uint8_t> values = NewRecord(cursor);
  SetText(cursor, values, 2, "xy");
  std::vector<std::uint8_t> found(values.size());
  EXPECT_TRUE(TCursorTestAccess::FindKeyInIndex(cursor, 1, values.data(), found.data(), 2, true, 0));
  EXPECT_EQ(GetText(cursor, found, 2), "xya");

  // Locate through the index of Group: the first match; nothing found
  // leaves the position alone.
  cursor.SetIndexName("");
  std::vector<std::uint8_t> group = NewRecord(cursor);
  SetInt(cursor, group, 3, 2);
  const std::int16_t field = 3;
  ASSERT_TRUE(cursor.Locate(1, &field, found.data(), 0, false, group.data()));
  EXPECT_EQ(GetInt(cursor, found, 1), 20);
  SetInt(cursor, group, 3, 7);
  EXPECT_FALSE(cursor.Locate(1, &field, found.data(), 0, false, group.data()));
  EXPECT_EQ(CurrentKey(cursor), 20);

  // Locate through an index: the name, case-sensitive.
  const std::int16_t nameField = 2;
  std::vector<std::uint8_t> name = NewRecord(cursor);
  SetText(cursor, name, 2, "n4");
  ASSERT_TRUE(cursor.Locate(1, &nameField, found.data(), 0, false, name.data()));
  EXPECT_EQ(GetInt(cursor, found, 1), 40);
  EXPECT_EQ(cursor.GetActiveIndex(), 0);
}

// A look-up on a unique index the cursor is not on reads the record and
// leaves the cursor's index and position alone; under a filter only the
// visible records are found.
TEST_F(CursorBasicsTest, ALookUpOnAnotherIndexLeavesThePositionAlone) {
  TDataCursor& cursor = Numbers(9);
  cursor.SetIndexName("ByName");
  cursor.SetToBegin();
  std::vector<std::uint8_t> row(static_cast<std::size_t>(cursor.RecordBufferSize()));
  ASSERT_EQ(cursor.GetNextRecord(row.data()), crOK);
  ASSERT_EQ(cursor.GetNextRecord(row.data()), crOK);
  const std::int32_t before = CurrentKey(cursor);
  std::vector<std::uint8_t> key = NewRecord(cursor);
  std::vector<std::uint8_t> found(key.size());
  for (const std::int32_t wanted : {10, 50, 90}) {
    SetInt(cursor, key, 1, wanted);
    ASSERT_TRUE(cursor.LookUpRecordByKey(0, key.data(), found.data()));
    EXPECT_EQ(GetInt(cursor, found, 1), wanted);
    EXPECT_EQ(GetText(cursor, found, 2), "n" + std::to_string(wanted / 10));
  }
  SetInt(cursor, key, 1, 55);
  EXPECT_FALSE(cursor.LookUpRecordByKey(0, key.data(), found.data()));
  EXPECT_EQ(cursor.GetActiveIndex(), 1);
  EXPECT_EQ(CurrentKey(cursor), before);
  ASSERT_EQ(cursor.GetNextRecord(row.data()), crOK);
  EXPECT_EQ(GetText(cursor, row, 2), "n3");
  // The cursor's own index still searches by its own key layout.
  std::vector<std::uint8_t> byName = NewRecord(cursor);
  SetText(cursor, byName, 2, "n7");
  ASSERT_TRUE(cursor.FindRecordByKey(byName.data(), found.data()));
  EXPECT_EQ(GetInt(cursor, found, 1), 70);
  SetInt(cursor, key, 1, 20);
  ASSERT_TRUE(cursor.LookUpRecordByKey(0, key.data(), found.data()));
  EXPECT_EQ(GetText(cursor, found, 2), "n2");
  EXPECT_EQ(CurrentKey(cursor), 70);

  TFilter* filter = nullptr;
  cursor.AddFilter(nullptr, "Group = 1", filter, false, false, true, false, nullptr, false, nullptr);
  cursor.ActivateFilter(filter);
  SetInt(cursor, key, 1, 40);
  ASSERT_TRUE(cursor.LookUpRecordByKey(0, key.data(), found.data()));
  EXPECT_EQ(GetInt(cursor, found, 1), 40);
  SetInt(cursor, key, 1, 30);
  EXPECT_FALSE(cursor.LookUpRecordByKey(0, key.data(), found.data()));
  EXPECT_EQ(cursor.GetActiveIndex(), 1);
  cursor.DropFilter(filter);
}

// A cursor placed on the record a look-up just copied out stands where a
// bookmark to it would: it reads that record, steps on from it, and edits
// or deletes it. When another cursor changed or deleted the record in
// between, the placement shows the change or finds the record gone.
TEST_F(CursorBasicsTest, PlacingOnALookedUpRecordStandsOnThatRecord) {
  TDataCursor& cursor = Numbers(9);
  TDataCursor& other = NewCursor("Numbers", false);
  other.Open();
  cursor.SwitchIndex(NaturalOrder);
  std::vector<std::uint8_t> key = NewRecord(cursor);
  std::vector<std::uint8_t> found(key.size());
  std::vector<std::uint8_t> row(static_cast<std::size_t>(cursor.RecordBufferSize()));
  const auto lookUp = [&](std::int32_t wanted) {
    SetInt(cursor, key, 1, wanted);
    return cursor.LookUpRecordByKey(0, key.data(), found.data());
  };
  // Changes by the other cursor: a new name, or the record gone.
  const auto change = [&](std::int32_t wanted, const char* name) {
    std::vector<std::uint8_t> probe = NewRecord(other);
    SetInt(other, probe, 1, wanted);
    std::vector<std::uint8_t> image(probe.size());
    ASSERT_TRUE(other.FindRecordByKey(probe.data(), image.data()));
    ASSERT_EQ(other.GetCurRecord(image.data(), true), crOK);
    if (name == nullptr) {
      other.DeleteRecord(image.data(), false);
      return;
    }
    SetText(other, image, 2, name);
    other.ModifyRecord(image.data(), true, false, false);
  };

  ASSERT_TRUE(lookUp(40));
  ASSERT_TRUE(cursor.PlaceOnRecord(found.data()));
  EXPECT_EQ(CurrentKey(cursor), 40);
  ASSERT_EQ(cursor.GetNextRecord(row.data()), crOK);
  EXPECT_EQ(GetInt(cursor, row, 1), 50);

  ASSERT_TRUE(lookUp(60));
  change(60, "renamed");
  ASSERT_TRUE(cursor.PlaceOnRecord(found.data()));
  ASSERT_EQ(cursor.GetCurRecord(row.data(), false), crOK);
  EXPECT_EQ(GetText(cursor, row, 2), "renamed");

  ASSERT_TRUE(lookUp(70));
  change(70, nullptr);
  EXPECT_FALSE(cursor.PlaceOnRecord(found.data()));

  ASSERT_TRUE(lookUp(20));
  ASSERT_TRUE(cursor.PlaceOnRecord(found.data()));
  ASSERT_EQ(cursor.GetCurRecord(found.data(), true), crOK);
  SetText(cursor, found, 2, "edited");
  cursor.ModifyRecord(found.data(), true, false, false);
  ASSERT_TRUE(lookUp(20));
  EXPECT_EQ(GetText(cursor, found, 2), "edited");

  ASSERT_TRUE(lookUp(30));
  ASSERT_TRUE(cursor.PlaceOnRecord(found.data()));
  cursor.DeleteRecord(found.data(), false);
  EXPECT_FALSE(lookUp(30));
  EXPECT_TRUE(lookUp(20));
  EXPECT_TRUE(lookUp(40));
  EXPECT_EQ(cursor.GetTableRecordCount(), 7);
}

// Inside transactions, look-ups on two unique indexes of one cursor, one
// after the other, each find their own records; after one index is replaced
// by another in its slot between transactions, look-ups there key by the new
// index's field.
TEST_F(CursorBasicsTest, LookUpsInTransactionsKeyByTheIndexAsItNowStands) {
  CreateTable("Unique", {Field("Key", fldInteger), Field("Name", fldString, 0, 20), Field("Group", fldInteger)},
              {Index("", {{1}}, true), Index("ByName", {{2}}, true)});
  TDataCursor& cursor = NewCursor("Unique", true);
  cursor.Open();
  for (int key = 1; key <= 9; ++key) Add(cursor, key * 10, "n" + std::to_string(key), 100 - key);
  std::vector<std::uint8_t> probe = NewRecord(cursor);
  std::vector<std::uint8_t> found(probe.size());
  const auto byKey = [&](std::int32_t key) {
    probe = NewRecord(cursor);
    SetInt(cursor, probe, 1, key);
    return cursor.LookUpRecordByKey(0, probe.data(), found.data()) ? GetText(cursor, found, 2) : std::string("-");
  };
  const auto bySlot1 = [&](const std::string& name, std::int32_t group) {
    probe = NewRecord(cursor);
    SetText(cursor, probe, 2, name);
    SetInt(cursor, probe, 3, group);
    return cursor.LookUpRecordByKey(1, probe.data(), found.data()) ? GetInt(cursor, found, 1) : -1;
  };
  database_->StartTransaction(nullptr);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(byKey(30), "n3");
    EXPECT_EQ(bySlot1("n7", 0), 70);
    EXPECT_EQ(byKey(70), "n7");
    EXPECT_EQ(bySlot1("n2", 0), 20);
    EXPECT_EQ(bySlot1("n0", 0), -1);
    EXPECT_EQ(byKey(35), "-");
  }
  database_->Commit(false, true);

  cursor.DeleteIndex("ByName");
  cursor.AddSecondaryIndex(Index("ByGroup", {{3}}, true), false);
  database_->StartTransaction(nullptr);
  EXPECT_EQ(bySlot1("n7", 93), 70);
  EXPECT_EQ(bySlot1("n7", 0), -1);
  EXPECT_EQ(byKey(40), "n4");
  EXPECT_EQ(bySlot1("", 96), 40);
  database_->Rollback();
}

// Look-ups in key order, as a sweep by key makes them, while another
// cursor changes the leaves they land in: keys put in and taken out next to
// the one looked up, bursts that split the leaf, runs taken out that empty
// leaves, and writes refused as duplicates (whose changes are undone), with
// look-ups back before the sweep's leaf between. Each look-up finds what the
// table holds, inside a transaction and outside.
TEST_F(CursorBasicsTest, LookUpsInKeyOrderFindWhatTheTableHoldsWhileItsLeavesChange) {
  // Small pages: the sweep crosses many leaves.
  TTableOptions options;
  options.IndexPageSize = 1024;
  CreateTable("Sweep", {Field("Key", fldInteger), Field("Name", fldString, 0, 20), Field("Group", fldInteger)},
              {Index("", {{1}}, true)}, options);
  TDataCursor& cursor = NewCursor("Sweep", false);
  cursor.Open();
  TDataCursor& other = NewCursor("Sweep", false);
  other.Open();
  std::map<std::int32_t, std::string> model;
  database_->StartTransaction(nullptr);
  for (std::int32_t key = 2; key <= 1200; key += 2) {
    Add(cursor, key, "k" + std::to_string(key), 0);
    model[key] = "k" + std::to_string(key);
  }
  database_->Commit(false, true);
  std::vector<std::uint8_t> probe = NewRecord(cursor);
  std::vector<std::uint8_t> found(probe.size());
  const auto expectLookUp = [&](std::int32_t key) {
    SetInt(cursor, probe, 1, key);
    const bool present = cursor.LookUpRecordByKey(0, probe.data(), found.data());
    const auto it = model.find(key);
    ASSERT_EQ(present, it != model.end()) << key;
    if (present) EXPECT_EQ(GetText(cursor, found, 2), it->second) << key;
  };
  const auto insert = [&](std::int32_t key, const std::string& name) {
    if (model.count(key) != 0) return;
    Add(other, key, name, 1);
    model[key] = name;
  };
  const auto erase = [&](std::int32_t key) {
    if (model.count(key) == 0) return;
    std::vector<std::uint8_t> wanted = NewRecord(other);
    SetInt(other, wanted, 1, key);
    std::vector<std::uint8_t> image(wanted.size());
    ASSERT_TRUE(other.FindRecordByKey(wanted.data(), image.data()));
    ASSERT_EQ(other.GetCurRecord(image.data(), true), crOK);
    other.DeleteRecord(image.data(), false);
    model.erase(key);
  };
  std::uint32_t seed = 7;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 100; };
  // Outside a transaction each change is a commit of its own: a shorter
  // sweep.
  for (const bool inTransaction : {true, false}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "outside");
    if (inTransaction) database_->StartTransaction(nullptr);
    for (std::int32_t key = 1; key <= (inTransaction ? 1300 : 150); ++key) {
      expectLookUp(key);
      const std::uint32_t pick = next();
      if (pick < 10) {
        insert(key + 1, "new " + std::to_string(key + 1));
      } else if (pick < 20) {
        erase(key + 2);
      } else if (pick < 22) {
        for (std::int32_t more = key + 3; more < key + 200; more += 2) insert(more, "burst " + std::to_string(more));
      } else if (pick < 24) {
        for (std::int32_t gone = key + 1; gone < key + 300; ++gone) erase(gone);
      } else if (pick < 28 && model.count(key) != 0) {
        std::vector<std::uint8_t> twin = NewRecord(other);
        SetInt(other, twin, 1, key);
        SetText(other, twin, 2, "twin");
        EXPECT_THROW(other.AppendRecord(twin.data(), true, true, false, false, false), EVellumEngineError);
      }
      expectLookUp(key);
      expectLookUp(key + 1);
      // A look back, before the leaf of the sweep, and on again.
      expectLookUp(key - 1 - static_cast<std::int32_t>(next()));
      expectLookUp(key + 1);
      if (HasFatalFailure()) return;
    }
    if (inTransaction) database_->Commit(false, true);
  }
}

// Integer keys across the sign and byte boundaries, absent ones and NULL
// are looked up again and again: the answers from what the cursor
// remembers are those of the first search.
TEST_F(CursorBasicsTest, RepeatedLookUpsOfIntegerKeysFindTheirOwnRecords) {
  TDataCursor& cursor = Numbers(0, "Extremes", true);
  const std::int32_t present[] = {INT32_MIN, -256, -1, 0, 1, 255, 256, 65536, 16777216, INT32_MAX};
  const std::int32_t absent[] = {INT32_MIN + 1, -255, -2, 2, 257, 16777215, INT32_MAX - 1};
  for (const std::int32_t key : present) Add(cursor, key, "k" + std::to_string(key), 1);
  std::vector<std::uint8_t> key = NewRecord(cursor);
  std::vector<std::uint8_t> found(key.size());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (const std::int32_t wanted : present) {
      SetInt(cursor, key, 1, wanted);
      ASSERT_TRUE(cursor.LookUpRecordByKey(0, key.data(), found.data())) << wanted;
      EXPECT_EQ(GetText(cursor, found, 2), "k" + std::to_string(wanted));
    }
    for (const std::int32_t missing : absent) {
      SetInt(cursor, key, 1, missing);
      EXPECT_FALSE(cursor.LookUpRecordByKey(0, key.data(), found.data())) << missing;
    }
    SetNull(cursor, key, 1);
    EXPECT_FALSE(cursor.LookUpRecordByKey(0, key.data(), found.data()));
  }
}

// Look-ups repeated after each kind of change (a value, a key, a deletion,
// an addition, inside a transaction and after its rollback) find what a
// read of the whole table shows, whether the changes come from the looking
// cursor itself (the table to itself or shared), another cursor of its
// session or a cursor of another session. A shared table's look-ups run
// under a held read lock, as a statement's run holds it: only then may the
// cursor answer from what it remembers.
TEST_F(CursorBasicsTest, RepeatedLookUpsFollowEveryChangeOfTheTable) {
  enum class TWriter { ItselfAlone, Itself, SameSession, OtherSession };
  TDataSession* otherSession = nullptr;
  TDataDirectory& other = OpenDatabase(otherSession, Folder());
  for (const TWriter kind : {TWriter::ItselfAlone, TWriter::Itself, TWriter::SameSession, TWriter::OtherSession}) {
    const std::string table = "Numbers" + std::to_string(static_cast<int>(kind));
    SCOPED_TRACE(table);
    CreateTable(table, {Field("Key", fldInteger), Field("Name", fldString, 0, 20), Field("Group", fldInteger)},
                {Index("", {{1}}, true), Index("ByName", {{2}}, false)});
    TDataCursor& looker = NewCursor(table, kind == TWriter::ItselfAlone);
    looker.Open();
    TDataDirectory& writerDatabase = kind == TWriter::OtherSession ? other : *database_;
    const bool itself = kind == TWriter::ItselfAlone || kind == TWriter::Itself;
    TDataCursor& writer = itself ? looker : NewCursor(table, false, &writerDatabase);
    if (&writer != &looker) writer.Open();
    for (int key = 1; key <= 10; ++key) Add(writer, key * 10, "n" + std::to_string(key), key % 3);
    std::vector<std::int32_t> wanted{10, 20, 30, 55, 90, 100};
    // Another session's changes inside its transaction stay its own: the
    // looker answers from the table as committed, as it read it last.
    std::map<std::int32_t, std::string> committed;
    const auto check = [&](const char* step, bool uncommitted = false) {
      SCOPED_TRACE(step);
      std::map<std::int32_t, std::string> names;
      if (uncommitted && kind == TWriter::OtherSession) {
        names = committed;
      } else {
        for (const auto& row : ReadAll(writer)) {
          names[GetInt(writer, row, 1)] = GetText(writer, row, 2) + "/" + std::to_string(GetInt(writer, row, 3));
        }
        committed = names;
      }
      std::vector<std::uint8_t> key = NewRecord(looker);
      std::vector<std::uint8_t> found(key.size());
      TDataTable& lookedIn = *looker.Table();
      const bool held = lookedIn.HoldReads();
      if (held) lookedIn.BeginRead();
      for (int round = 0; round < 2; ++round) {
        for (const std::int32_t one : wanted) {
          SetInt(looker, key, 1, one);
          const auto name = names.find(one);
          // No early return: the held read lock is let go below.
          const bool got = looker.LookUpRecordByKey(0, key.data(), found.data());
          EXPECT_EQ(got, name != names.end()) << one;
          if (got && name != names.end()) {
            EXPECT_EQ(GetText(looker, found, 2) + "/" + std::to_string(GetInt(looker, found, 3)), name->second) << one;
          }
        }
      }
      if (held) lookedIn.ReleaseReadHold();
    };
    const auto change = [&](std::int32_t key, std::int32_t newKey, const char* name) {
      std::vector<std::uint8_t> record = NewRecord(writer);
      SetInt(writer, record, 1, key);
      ASSERT_TRUE(writer.FindRecordByKey(record.data(), record.data()));
      if (name == nullptr) {
        writer.DeleteRecord(record.data(), true);
        return;
      }
      SetInt(writer, record, 1, newKey);
      SetText(writer, record, 2, name);
      writer.ModifyRecord(record.data(), true, true, false);
    };
    check("first look-ups");
    change(20, 20, "renamed");
    check("a changed value");
    change(30, 0, nullptr);
    check("a deleted record");
    change(90, 55, "moved");
    check("a changed key");
    Add(writer, 30, "again", 0);
    check("an added record");
    writerDatabase.StartTransaction(nullptr);
    change(10, 0, nullptr);
    change(55, 90, "back");
    check("inside a transaction", true);
    writerDatabase.Rollback();
    check("rolled back");
    // More keys than the cursor remembers: the ones past its limit are
    // searched each time (whoever writes, this asks nothing new).
    if (kind == TWriter::ItselfAlone) {
      for (int key = 1; key <= 1200; ++key) {
        Add(writer, 1000 + key, "m" + std::to_string(key), 0);
        wanted.push_back(1000 + key);
      }
      check("many keys");
      change(1600, 0, nullptr);
      change(1100, 1100, "changed");
      check("many keys, changed");
    }
    if (&writer != &looker) Drop(writer);
    Drop(looker);
  }
}

// A key found again on the leaf the cursor stood on reads the leaf as it
// is now: a leaf changed since (by the cursor itself or another one) is
// copied again, an unchanged one serves as the cursor copied it.
TEST_F(CursorBasicsTest, AKeyFoundAgainOnItsLeafSeesTheLeafAsItIsNow) {
  int tables = 0;
  for (const bool exclusive : {false, true}) {
    for (const bool itself : {true, false}) {
      // An exclusive table has the one cursor.
      if (exclusive && !itself) continue;
      SCOPED_TRACE(std::string(exclusive ? "exclusive, " : "shared, ") + (itself ? "itself" : "another cursor"));
      TDataCursor& cursor = Numbers(4, "Again" + std::to_string(tables++), exclusive);
      TDataCursor& writer = itself ? cursor : NewCursor(cursor.GetTableName(), exclusive);
      if (!itself) writer.Open();
      std::vector<std::uint8_t> record = NewRecord(cursor);
      const auto find = [&](std::int32_t key) {
        SetInt(cursor, record, 1, key);
        EXPECT_TRUE(cursor.FindRecordByKey(record.data(), record.data())) << key;
        return GetInt(cursor, record, 1);
      };
      const auto next = [&](bool forward) {
        EXPECT_EQ(forward ? cursor.GetNextRecord(record.data()) : cursor.GetPriorRecord(record.data()), crOK);
        return GetInt(cursor, record, 1);
      };
      EXPECT_EQ(find(20), 20);
      Add(writer, 15, "before", 0);
      EXPECT_EQ(find(20), 20);
      EXPECT_EQ(next(false), 15);
      std::vector<std::uint8_t> gone = NewRecord(writer);
      SetInt(writer, gone, 1, 10);
      ASSERT_TRUE(writer.FindRecordByKey(gone.data(), gone.data()));
      writer.DeleteRecord(gone.data(), true);
      EXPECT_EQ(find(30), 30);
      EXPECT_EQ(next(false), 20);
      EXPECT_EQ(find(30), 30);
      EXPECT_EQ(next(true), 40);
      EXPECT_EQ(find(15), 15);
      EXPECT_EQ(next(true), 20);
      if (!itself) Drop(writer);
      Drop(cursor);
    }
  }
}

// Keys of three to nine bytes (strings of two to eight characters under a
// unique index, compared as plain bytes) over trees of several levels:
// exact finds, look-ups and the nearest key agree with a sorted model for
// keys present, absent and beyond either end.
TEST_F(CursorBasicsTest, ShortKeysOfEveryLengthAreFoundInTheirOrder) {
  for (std::uint16_t size = 2; size <= 8; ++size) {
    const std::string table = "Short" + std::to_string(size);
    SCOPED_TRACE(table);
    CreateTable(table, {Field("S", fldString, 0, size)}, {Index("", {{1}}, true)});
    TDataCursor& cursor = NewCursor(table, true);
    cursor.Open();
    std::mt19937 random(size);
    const auto text = [&] {
      std::string made(1 + random() % size, ' ');
      for (char& c : made) c = static_cast<char>('A' + random() % 58);
      return made;
    };
    std::set<std::string> model;
    database_->StartTransaction(nullptr);
    for (int added = 0; added < 2000; ++added) {
      const std::string one = text();
      if (!model.insert(one).second) continue;
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetText(cursor, record, 1, one);
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    database_->Commit(false, true);
    std::vector<std::string> probes{"A", std::string(size, 'z'), *model.begin(), *model.rbegin()};
    for (int probe = 0; probe < 200; ++probe) {
      probes.push_back(text());
      probes.push_back(*std::next(model.begin(), static_cast<std::ptrdiff_t>(random() % model.size())));
    }
    std::vector<std::uint8_t> key = NewRecord(cursor);
    std::vector<std::uint8_t> found(key.size());
    for (const std::string& probe : probes) {
      SCOPED_TRACE(probe);
      SetText(cursor, key, 1, probe);
      const bool present = model.count(probe) > 0;
      ASSERT_EQ(cursor.FindRecordByKey(key.data(), found.data()), present);
      if (present) EXPECT_EQ(GetText(cursor, found, 1), probe);
      ASSERT_EQ(cursor.LookUpRecordByKey(0, key.data(), found.data()), present);
      if (present) EXPECT_EQ(GetText(cursor, found, 1), probe);
      EXPECT_EQ(cursor.SeekKey(key.data(), 0), present);
      const auto nearest = model.lower_bound(probe);
      ASSERT_EQ(cursor.GetCurRecord(found.data(), false), crOK);
      EXPECT_EQ(GetText(cursor, found, 1), nearest == model.end() ? *model.rbegin() : *nearest);
    }
    Drop(cursor);
  }
}

TEST_F(CursorBasicsTest, DescendingKeysAndNulls) {
  CreateTable("Desc", {Field("A", fldInteger), Field("B", fldInteger)},
              {Index("", {{1}}, true), Index("Down", {{2, true}}, false)});
  TDataCursor& cursor = NewCursor("Desc");
  cursor.Open();
  for (int a = 1; a <= 4; ++a) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, a);
    if (a != 2) SetInt(cursor, record, 2, a * 10);
    cursor.AppendRecord(record.data(), true, true, false, false, false);
  }
  std::vector<std::uint8_t> small = NewRecord(cursor);
  SetInt(cursor, small, 1, 1);
  SetInt(cursor, small, 2, 1);
  std::vector<std::uint8_t> big = NewRecord(cursor);
  SetInt(cursor, big, 1, 2);
  SetInt(cursor, big, 2, 2);
  TKeyBuffer keyA{};
  TKeyBuffer keyB{};
  cursor.SetIndexName("Down");
  cursor.BuildKey(small.data(), keyA.data());
  cursor.BuildKey(big.data(), keyB.data());
  EXPECT_EQ(cursor.CompareKeys(keyA.data(), keyB.data(), 5), 1);
  cursor.SetIndexName("");
  cursor.BuildKey(small.data(), keyA.data());
  cursor.BuildKey(big.data(), keyB.data());
  EXPECT_EQ(cursor.CompareKeys(keyA.data(), keyB.data(), 5), -1);
  // The NULL sorts last in the descending index.
  cursor.SetIndexName("Down");
  const auto rows = ReadAll(cursor);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(GetInt(cursor, rows[0], 1), 4);
  EXPECT_EQ(GetInt(cursor, rows[3], 1), 2);
}

// An exclusive cursor may keep what its last descent and its last read
// found while its table's files show no change since; a shared one looks
// again every time. Both take the same random steps over equal tables
// (0, 1, 2, some, and more than one index leaf holds): ends, moves both ways, their own appends, edits
// and deletions, other orders, ranges, filters and rolled-back
// transactions. Every answer, record and record number must agree at
// every step.
TEST_F(CursorBasicsTest, AnExclusiveCursorAnswersAsASharedOneAtEveryStep) {
  for (const int rows : {0, 1, 2, 40, 400}) {
    SCOPED_TRACE(rows);
    TDataCursor& shared = Numbers(rows, "Shared" + std::to_string(rows));
    TDataCursor& own = Numbers(rows, "Own" + std::to_string(rows), true);
    TDataCursor* const both[] = {&shared, &own};
    std::vector<std::uint8_t> records[2];
    for (auto& record : records) record.assign(static_cast<std::size_t>(shared.RecordBufferSize()), 0);
    std::mt19937 random(static_cast<unsigned>(rows) + 7);
    std::map<int, TFilter*> filters;
    const char* const orders[] = {"", "ByName", "ByGroup", "-"};
    const char* order = "";
    bool inTransaction = false;
    for (int step = 0; step < 600; ++step) {
      const unsigned action = random() % 18;
      SCOPED_TRACE("step " + std::to_string(step) + " action " + std::to_string(action));
      // A transaction over both tables, rolled back later.
      if (action == 16 && !inTransaction) database_->StartTransaction(nullptr);
      if (action == 17 && inTransaction) {
        database_->Rollback();
        // A rollback resettles a shared and an exclusive cursor on records
        // of their own choosing: both start over from the beginning.
        for (TDataCursor* cursor : both) {
          cursor->Reinitialize();
          cursor->SetToBegin();
        }
      }
      if (action >= 16) inTransaction = action == 16;
      int codes[2] = {crOK, crOK};
      for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        TDataCursor& cursor = *both[side];
        std::vector<std::uint8_t>& record = records[side];
        int& code = codes[side];
        try {
          switch (action) {
            case 0:
            case 1: cursor.SetToBegin(); break;
            case 2: cursor.SetToEnd(); break;
            case 3:
            case 4:
            case 5: code = cursor.GetNextRecord(record.data()); break;
            case 6: code = cursor.GetPriorRecord(record.data()); break;
            case 7:
              code = step % 2 == 0 ? cursor.GetFirstRecord(record.data()) : cursor.GetLastRecord(record.data());
              break;
            case 8: code = cursor.GetCurRecord(record.data(), false); break;
            case 9: {
              // A new first key in the primary order, its group in the range;
              // the cursor stays where it stood every other time.
              std::vector<std::uint8_t> added = NewRecord(cursor);
              SetInt(cursor, added, 1, -step);
              SetText(cursor, added, 2, "a" + std::to_string(step));
              SetInt(cursor, added, 3, 1);
              cursor.AppendRecord(added.data(), step % 2 == 0, true, false, false, false);
              break;
            }
            case 10:
            case 11:
              // The current record renamed, or moved to another group.
              code = cursor.GetCurRecord(record.data(), false);
              if (code == crOK) code = cursor.GetCurRecord(record.data(), true);
              if (code != crOK) break;
              if (action == 10) {
                SetText(cursor, record, 2, "m" + std::to_string(step));
              } else {
                SetInt(cursor, record, 3, step % 3);
              }
              cursor.ModifyRecord(record.data(), true, true, false);
              code = cursor.GetCurRecord(record.data(), false);
              break;
            case 12:
              code = cursor.GetCurRecord(record.data(), false);
              if (code == crOK) cursor.DeleteRecord(record.data(), true);
              break;
            case 13:
              if (side == 0) order = orders[(step / 13) % 4];
              if (std::string(order) == "-") {
                cursor.SwitchIndex(NaturalOrder);
              } else {
                cursor.SetIndexName(order);
              }
              break;
            case 14:
              if (std::string(order) == "ByGroup" && step % 3 != 0) {
                std::vector<std::uint8_t> low = NewRecord(cursor);
                SetInt(cursor, low, 3, 1);
                std::vector<std::uint8_t> high = NewRecord(cursor);
                SetInt(cursor, high, 3, 1 + step % 2);
                cursor.SetRange(false, low.data(), 0, high.data(), 0);
              } else if (cursor.RangeActive()) {
                cursor.ResetRange();
              }
              break;
            case 15:
              if (filters.count(side) == 0) {
                TFilter* filter = nullptr;
                cursor.AddFilter(nullptr, step % 2 == 0 ? "Group = 2" : "Key > 150", filter, false, false, true, false,
                                 nullptr, false, nullptr);
                cursor.ActivateFilter(filter);
                filters[side] = filter;
              } else {
                cursor.DropFilter(filters[side]);
                filters.erase(side);
              }
              cursor.SetToBegin();
              break;
          }
        } catch (const std::exception& e) {
          FAIL() << e.what();
        }
      }
      ASSERT_EQ(codes[0], codes[1]);
      if (codes[0] == crOK) {
        EXPECT_EQ(GetInt(shared, records[0], 1), GetInt(own, records[1], 1));
        EXPECT_EQ(GetText(shared, records[0], 2), GetText(own, records[1], 2));
        EXPECT_EQ(GetInt(shared, records[0], 3), GetInt(own, records[1], 3));
      }
      ASSERT_EQ(shared.GetCurrentRecordNumber(), own.GetCurrentRecordNumber());
      ASSERT_EQ(shared.GetRecordCount(), own.GetRecordCount());
      ASSERT_EQ(shared.GetRecNo(), own.GetRecNo());
    }
    if (inTransaction) database_->Commit(true, true);
    EXPECT_EQ(ReadAll(shared).size(), ReadAll(own).size());
    for (auto& [side, filter] : filters) both[side]->DropFilter(filter);
  }
}

// A cursor's own writes, moves and filter changes are no change by someone
// else: the edit that follows them, with the buffer the caller holds, goes
// through under either lock protocol and in every order.
TEST_F(CursorBasicsTest, AnEditFollowsTheCursorsOwnChanges) {
  // Found by a scan, which works in every order.
  const auto onKey = [](TDataCursor& cursor, std::vector<std::uint8_t>& record, std::int32_t key) {
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == crOK) {
      if (GetInt(cursor, record, 1) == key) return;
    }
    FAIL() << "no record " << key;
  };
  struct TCase {
    const char* Name;
    std::function<void(TDataCursor&, std::vector<std::uint8_t>&)> Before;
  };
  const std::vector<TCase> cases{
      {"its own change",
       [&](TDataCursor& cursor, std::vector<std::uint8_t>& record) {
         onKey(cursor, record, 30);
         ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
         SetText(cursor, record, 2, "first");
         cursor.ModifyRecord(record.data(), true, true, false);
       }},
      {"its own deletion and a move",
       [&](TDataCursor& cursor, std::vector<std::uint8_t>& record) {
         onKey(cursor, record, 30);
         cursor.DeleteRecord(record.data(), true);
         ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
         ASSERT_EQ(cursor.GetNextRecord(record.data()), crOK);
       }},
      {"a dropped filter",
       [&](TDataCursor& cursor, std::vector<std::uint8_t>& record) {
         TFilter* filter = nullptr;
         cursor.AddFilter(nullptr, "Key > 20", filter, false, false, true, false, nullptr, false, nullptr);
         cursor.ActivateFilter(filter);
         onKey(cursor, record, 30);
         cursor.DropFilter(filter);
       }},
  };
  int tables = 0;
  for (const TLockProtocol protocol : {lpOptimistic, lpPessimistic}) {
    for (const std::uint8_t order : {std::uint8_t{PrimaryIndex}, std::uint8_t{NaturalOrder}, std::uint8_t{1}}) {
      for (const TCase& one : cases) {
        SCOPED_TRACE(std::string("after ") + one.Name + ", protocol " + std::to_string(protocol) + ", order " +
                     std::to_string(order));
        session_->SetLockProtocol(protocol);
        TDataCursor& cursor = Numbers(6, "Edits" + std::to_string(tables++));
        cursor.SwitchIndex(order);
        std::vector<std::uint8_t> record = NewRecord(cursor);
        one.Before(cursor, record);
        const std::int32_t key = GetInt(cursor, record, 1);
        int code = -1;
        EXPECT_EQ(RaisedCode([&] { code = cursor.GetCurRecord(record.data(), true); }), 0u);
        ASSERT_EQ(code, crOK);
        EXPECT_EQ(GetInt(cursor, record, 1), key);
        SetText(cursor, record, 2, "second");
        EXPECT_EQ(RaisedCode([&] { cursor.ModifyRecord(record.data(), true, true, false); }), 0u);
        ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
        EXPECT_EQ(GetInt(cursor, record, 1), key);
        EXPECT_EQ(GetText(cursor, record, 2), "second");
        Drop(cursor);
      }
    }
  }
}

// A cursor standing on a record that a rollback took away settles on one
// that is left and counts what is left; one that has the table to itself
// does as a shared one.
TEST_F(CursorBasicsTest, ACursorSettlesAfterTheRollbackOfItsOwnAppends) {
  int tables = 0;
  for (const std::uint8_t order : {std::uint8_t{PrimaryIndex}, std::uint8_t{NaturalOrder}, std::uint8_t{1}}) {
    std::vector<std::pair<int, std::int32_t>> seen;
    for (const bool exclusive : {false, true}) {
      SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + ", order " + std::to_string(order));
      const std::string table = "Rolled" + std::to_string(tables++);
      CreateTable(table, {Field("Key", fldInteger), Field("Name", fldString, 0, 20), Field("Group", fldInteger)},
                  {Index("", {{1}}, true), Index("ByName", {{2}}, false)});
      TDataCursor& cursor = NewCursor(table, exclusive);
      cursor.Open();
      cursor.SwitchIndex(order);
      for (int key = 1; key <= 3; ++key) Add(cursor, key * 10, "n" + std::to_string(key), 0);
      database_->StartTransaction(nullptr);
      for (int key = 4; key <= 40; ++key) Add(cursor, key * 10, "n" + std::to_string(key), 0);
      database_->Rollback();
      // The count asked first, before any step takes the rollback in.
      EXPECT_EQ(cursor.GetRecordCount(), 3);
      std::vector<std::uint8_t> record = NewRecord(cursor);
      int code = -1;
      EXPECT_EQ(RaisedCode([&] { code = cursor.GetCurRecord(record.data(), false); }), 0u);
      ASSERT_TRUE(code == crOK || code == crEndOfTable || code == crNoCurrentRecord) << code;
      seen.emplace_back(code, code == crOK ? GetInt(cursor, record, 1) : 0);
      if (code == crOK) {
        EXPECT_LE(seen.back().second, 30);
      }
      EXPECT_EQ(ReadAll(cursor).size(), 3u);
      Drop(cursor);
    }
    EXPECT_EQ(seen[1], seen[0]) << "order " << int{order};
  }
}

}  // namespace
}  // namespace pictova::db::cursor_test
