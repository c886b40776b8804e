// The texts of the cursor's errors, defaults of every field type, open BLOB
// handles, record locks held by an edit, searches on another index and on
// descending and case-insensitive keys, and copies of records.

#include "cursor_test_access.h"
#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/storage/error_codes.h"

namespace pictova::db::cursor_test {
namespace {

// Numbers gives the tests a table whose B values repeat every five rows, so non-unique and
// composite keys have duplicates to order.
class CursorServicesTest : public TCursorFixture {
 protected:
  // A integer (primary), B integer, S string(10): A = 1..count,
  // B = (A mod 5) * 10, S = the letter after 'a' + A, then "x".
  TDataCursor& Numbers(int count, const std::vector<TIndexDescriptor>& secondary) {
    // The unique primary on field 1 goes first because CreateTable fills index slots in list
    // order, so slot 0 is the primary and the given secondaries take slots 1, 2 and onward.
    std::vector<TIndexDescriptor> indexes{Index("", {{1}}, true)};
    indexes.insert(indexes.end(), secondary.begin(), secondary.end());
    CreateTable("Numbers", {Field("A", fldInteger), Field("B", fldInteger), Field("S", fldString, 0, 10)}, indexes);
    TDataCursor& cursor = NewCursor("Numbers");
    cursor.Open();
    // With count 10, A=3 gives B=30 and S="dx", A=8 gives B=30 and S="ix", and A=5 and A=10 give
    // B=0.
    for (int a = 1; a <= count; ++a) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, a);
      SetInt(cursor, record, 2, (a % 5) * 10);
      SetText(cursor, record, 3, std::string(1, static_cast<char>('a' + a)) + "x");
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    return cursor;
  }
};

// Other exception types pass through. An empty result cannot tell a raise with empty text from no
// raise at all.
std::string RaisedText(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVellumEngineError& error) {
    return error.ErrorText();
  }
  return "";
}

TEST_F(CursorServicesTest, ErrorsNameTheTableTheIndexAndTheField) {
  // With one row (A=1, S="bx"), the first buffer repeats A=1 and the second repeats S="bx" under a
  // new A=2, so each trips a different unique index.
  TDataCursor& cursor = Numbers(1, {Index("ByS", {{3}}, true)});
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 1);
  SetText(cursor, record, 3, "new");
  std::vector<std::uint8_t> sameS = NewRecord(cursor);
  SetInt(cursor, sameS, 1, 2);
  SetText(cursor, sameS, 3, "bx");
  // A second, unopened cursor on the same table name, used only to try creating a table that
  // already exists.
  TDataCursor& other = NewCursor("Numbers");
  // The table has 3 fields, so 7 is out of range. SetTableName is refused because the cursor is
  // open, and CheckExclusive fails because NewCursor defaults to non-exclusive.
  const std::vector<std::pair<std::function<void()>, std::string>> cases{
      {[&] { cursor.AppendRecord(record.data(), false, true, false, false, false); },
       "Duplicate key found in the index 'Primary' of the table 'Numbers'"},
      {[&] { cursor.AppendRecord(sameS.data(), false, true, false, false, false); },
       "Duplicate key found in the index 'ByS' of the table 'Numbers'"},
      {[&] { cursor.FieldByNumber(7); }, "Invalid field number or name '7' specified for the table 'Numbers'"},
      {[&] { cursor.FieldByName("Zz"); }, "Invalid field number or name 'Zz' specified for the table 'Numbers'"},
      {[&] { cursor.SetIndexName("Zz"); }, "Invalid secondary index name 'Zz' specified for the table 'Numbers'"},
      {[&] { cursor.SetTableName("Other"); }, "The table 'Numbers' is already in use"},
      {[&] { cursor.CheckExclusive(); }, "The table 'Numbers' must be opened exclusively"},
      {[&] { cursor.RaiseError(errTableFull); }, "The table 'Numbers' is full and cannot contain any more data"},
      {[&] { cursor.RaiseError(0); }, ""},
      {[&] { other.CreateTable(TTableDefinition{{cursor.FieldByNumber(1)}, {}, 0, {}}, false); },
       "The table 'Numbers' already exists"},
  };
  // An empty expected text also passes when the action raises nothing, since RaisedText returns ""
  // for both.
  for (const auto& [action, text] : cases) EXPECT_EQ(RaisedText(action), text);
  // None of the refused appends added a row.
  EXPECT_EQ(cursor.GetTableRecordCount(), 1);

  TDataCursor& created = NewCursor("Created");
  const TFieldDescriptor field = Field("A", fldInteger);
  TIndexSlots slots{};
  // The table has a single field, so field number 3 in the primary slot is out of range.
  slots[0] = Index("", {{3}}, true);
  EXPECT_EQ(RaisedText([&] { created.CreateTable(TTableDefinition{{field}, slots, 0, {}}, false); }),
            "Invalid field number '3' specified in the index 'Primary' for the table 'Created'");
  // Emptying slot 0 leaves the integer field A in the text-index slot as the bad entry, which the
  // error names 'Sys Text'.
  slots[0] = TIndexDescriptor();
  slots[TextIndex] = Index("", {{1}}, false);
  EXPECT_EQ(RaisedText([&] { created.CreateTable(TTableDefinition{{field}, slots, 0, {}}, false); }),
            "Invalid field 'A' specified for the index 'Sys Text' in the table 'Created'");
}

TEST_F(CursorServicesTest, DefaultsOfEveryType) {
  // Builds a field that carries its default as text. A size is given only for the string fields;
  // the others keep 0.
  const auto withDefault = [](const std::string& name, std::uint8_t type, const std::string& text,
                              std::uint16_t size = 0) {
    TFieldDescriptor field = Field(name, type, 0, size);
    field.SetDefaultValue(text);
    return field;
  };
  CreateTable("Defaults",
              {withDefault("S", fldString, "abc", 10), withDefault("G", fldString, "current_guid", 40),
               withDefault("D", fldDate, "2020-02-03"), withDefault("T", fldTime, "10:30"),
               withDefault("PM", fldTime, "2:05 PM"), withDefault("TS", fldTimestamp, "2020-02-03 10:30"),
               withDefault("Flag", fldBoolean, "TRUE"), withDefault("Small", fldSmallInt, "-3"),
               withDefault("Int", fldInteger, "42"), withDefault("Word", fldWord, "7"),
               withDefault("Large", fldLargeInt, "12345678901"), withDefault("Float", fldFloat, "1.5")});
  TDataCursor& cursor = NewCursor("Defaults");
  cursor.Open();
  // NewRecord applies the defaults, so every value below comes from the text given at table
  // creation, with no row written.
  std::vector<std::uint8_t> record = NewRecord(cursor);
  EXPECT_EQ(GetText(cursor, record, 1), "abc");
  // The "current_guid" default yields a fresh GUID in braces, 38 characters including them, so
  // only its shape is checked.
  const std::string guid = GetText(cursor, record, 2);
  ASSERT_EQ(guid.size(), 38u) << guid;
  EXPECT_EQ(guid.front(), '{');
  EXPECT_EQ(guid.back(), '}');
  // 2020-02-03 is day 737,458 counted from 1 January of year 1.
  EXPECT_EQ(GetInt(cursor, record, 3), 737458);
  // Times are milliseconds since midnight: 10:30 is 630 minutes, or 37,800,000 ms. "2:05 PM" is
  // read as 14:05, or 50,700,000 ms.
  EXPECT_EQ(GetInt(cursor, record, 4), (10 * 60 + 30) * 60000);
  EXPECT_EQ(GetInt(cursor, record, 5), (14 * 60 + 5) * 60000);
  bool isNull = true;
  double stamp = 0;
  // A timestamp is read as a double: the date's day count times 86,400,000 plus the time's
  // milliseconds.
  cursor.GetFieldData(6, record.data(), isNull, &stamp);
  EXPECT_EQ(stamp, 737458.0 * 86400000.0 + (10 * 60 + 30) * 60000.0);
  // A boolean is read into 16 bits, with TRUE giving 1. The following fields are read into their
  // own widths; 12345678901 needs the 64-bit one.
  std::uint16_t flag = 0;
  cursor.GetFieldData(7, record.data(), isNull, &flag);
  EXPECT_EQ(flag, 1);
  std::int16_t small = 0;
  cursor.GetFieldData(8, record.data(), isNull, &small);
  EXPECT_EQ(small, -3);
  EXPECT_EQ(GetInt(cursor, record, 9), 42);
  std::uint16_t word = 0;
  cursor.GetFieldData(10, record.data(), isNull, &word);
  EXPECT_EQ(word, 7);
  std::int64_t large = 0;
  cursor.GetFieldData(11, record.data(), isNull, &large);
  EXPECT_EQ(large, 12345678901);
  double number = 0;
  cursor.GetFieldData(12, record.data(), isNull, &number);
  EXPECT_EQ(number, 1.5);
}

TEST_F(CursorServicesTest, OpenBlobHandlesAreSharedAndCheckedAndRecordBlobsOpenTogether) {
  CreateTable("Blobs", {Field("A", fldInteger), Field("X", fldBlob), Field("Memo", fldBlob, fldstMemo)});
  TDataCursor& cursor = NewCursor("Blobs");
  cursor.Open();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 1);
  PutBlob(cursor, record, 2, std::vector<std::uint8_t>(600, 1));
  PutBlob(cursor, record, 3, std::vector<std::uint8_t>(10, 'a'));
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  // PutBlob leaves each BLOB open for writing. FreeAllBlobs drops those handles so the counts
  // below start from 0.
  cursor.FreeAllBlobs(true);
  ASSERT_EQ(TCursorTestAccess::OpenBlobCount(cursor), 0);

  std::vector<std::uint8_t> current = NewRecord(cursor);
  ASSERT_EQ(cursor.GetCurRecord(current.data(), false), crOK);
  // Reading the row back and opening its BLOBs together gives one handle per BLOB field, two here.
  cursor.OpenRecordBlobs(current.data(), false);
  EXPECT_EQ(TCursorTestAccess::OpenBlobCount(cursor), 2);
  EXPECT_EQ(cursor.GetBlobSize(2, current.data(), false), 600);
  EXPECT_EQ(cursor.GetBlobSize(3, current.data(), false), 10);
  // Releasing closes both handles but keeps the values, so field 2 is still not null.
  TCursorTestAccess::ReleaseRecordBlobs(cursor, current.data(), false);
  EXPECT_EQ(TCursorTestAccess::OpenBlobCount(cursor), 0);
  EXPECT_FALSE(IsNull(cursor, current, 2));

  // Opening a slot again shares its BLOB until the last free.
  std::int32_t size = 0;
  cursor.OpenBlob(2, current.data(), false, bomRead, false, size);
  // A copy of the buffer taken while the handle is open. After the last free it can neither reopen
  // nor read the BLOB.
  const std::vector<std::uint8_t> stale = current;
  // A second open of the same field counts as one handle and takes two frees to close.
  cursor.OpenBlob(2, current.data(), false, bomRead, false, size);
  EXPECT_EQ(TCursorTestAccess::OpenBlobCount(cursor), 1);
  cursor.FreeBlob(2, current.data(), false);
  EXPECT_EQ(TCursorTestAccess::OpenBlobCount(cursor), 1);
  cursor.FreeBlob(2, current.data(), false);
  EXPECT_EQ(TCursorTestAccess::OpenBlobCount(cursor), 0);
  std::vector<std::uint8_t> copy = stale;
  EXPECT_EQ(RaisedCode([&] { cursor.OpenBlob(2, copy.data(), false, bomRead, false, size); }),
            errInvalidBlobOffset);
  std::uint8_t byte = 0;
  EXPECT_EQ(RaisedCode([&] { cursor.ReadBlob(2, copy.data(), false, 1, &byte, 0); }), errInvalidBlobHandle);
  // GetBlobSize needs an open handle: it worked while open above and raises once the last free has
  // closed it.
  EXPECT_EQ(RaisedCode([&] { cursor.GetBlobSize(2, current.data(), false); }), errInvalidBlobHandle);
}

TEST_F(CursorServicesTest, AnEditHoldsItsRecordLockUntilItEnds) {
  CreateTable("Locked", {Field("A", fldInteger)}, {Index("", {{1}}, true)});
  TDataSession* otherSession = nullptr;
  // A second session with its own database on the same folder, so the two cursors contend for the
  // row separately.
  TDataDirectory& otherDatabase = OpenDatabase(otherSession, Folder());
  TDataCursor& cursor = NewCursor("Locked");
  cursor.Open();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 1);
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  TDataCursor& other = NewCursor("Locked", false, &otherDatabase);
  other.Open();
  std::vector<std::uint8_t> seen = NewRecord(other);
  other.SetToBegin();
  ASSERT_EQ(other.GetNextRecord(seen.data()), crOK);
  // Reading the current record with the lock flag set starts an edit. When otherEdits succeeds,
  // the other cursor holds the row until it cancels.
  const auto otherEdits = [&] { other.GetCurRecord(seen.data(), true); };

  ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
  // The first read takes no lock; the second starts an edit and locks the row.
  ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
  EXPECT_EQ(RaisedCode(otherEdits), errRecordLock);
  // CancelRecord ends the edit and frees the lock, so the other cursor's edit then succeeds and is
  // cancelled in turn.
  cursor.CancelRecord();
  EXPECT_EQ(RaisedCode(otherEdits), 0u);
  other.CancelRecord();

  ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
  cursor.Close();
  EXPECT_EQ(RaisedCode(otherEdits), 0u) << "closing ends the edit";
  // A change written without unlock-after keeps the record locked.
  SetInt(other, seen, 1, 5);
  // The other cursor writes A=5 without unlocking. The reopened first cursor sees 5, yet cannot
  // lock the row until the other cursor cancels.
  other.ModifyRecord(seen.data(), false, true, false);
  cursor.Open();
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), crOK);
  EXPECT_EQ(GetInt(cursor, record, 1), 5);
  EXPECT_EQ(RaisedCode([&] { cursor.GetCurRecord(record.data(), true); }), errRecordLock);
  other.CancelRecord();
  EXPECT_EQ(RaisedCode([&] { cursor.GetCurRecord(record.data(), true); }), 0u);
  cursor.CancelRecord();
}

TEST_F(CursorServicesTest, SearchesOnOtherDescendingAndCaseInsensitiveIndexes) {
  // Slot 1 is Down (B descending, non-unique), slot 2 is Folded (S, unique, case-insensitive) and
  // slot 3 is Both (B, then A descending, unique).
  TDataCursor& cursor = Numbers(10, {Index("Down", {{2, true}}, false), Index("Folded", {{3}}, true, 0, true),
                                     Index("Both", {{2}, {1, true}}, true)});
  std::vector<std::uint8_t> low = NewRecord(cursor);
  std::vector<std::uint8_t> high = NewRecord(cursor);
  std::vector<std::uint8_t> found = NewRecord(cursor);
  std::vector<std::uint8_t> values = NewRecord(cursor);

  // A range on a descending key runs from the larger value down.
  cursor.SetIndexName("Down");
  SetInt(cursor, low, 2, 30);
  SetInt(cursor, high, 2, 10);
  // Each bound compares one key field. In Down's order 30 comes before 10, so low holds 30. B in
  // {30, 20, 10} matches A = 3, 8, 2, 7, 1, 6: six rows.
  cursor.SetRange(false, low.data(), 1, high.data(), 1);
  EXPECT_EQ(cursor.GetRecordCount(), 6);
  auto rows = ReadAll(cursor);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(GetInt(cursor, rows.front(), 2), 30);
  EXPECT_EQ(GetInt(cursor, rows.back(), 2), 10);
  // Switching the index drops the range.
  cursor.SwitchIndex(PrimaryIndex);
  EXPECT_FALSE(TCursorTestAccess::RangeActive(cursor));
  EXPECT_EQ(cursor.GetRecordCount(), 10);

  // A search on another index ends on the record in the active order.
  SetInt(cursor, values, 2, 30);
  // Slot 3 is Both, searched on its first key field only. B=30 matches A=8 and A=3, and the
  // descending A puts 8 first; in primary order that row is record number 8.
  ASSERT_TRUE(TCursorTestAccess::FindKeyInIndex(cursor, 3, values.data(), found.data(), 0, false, 1));
  EXPECT_EQ(cursor.GetActiveIndex(), PrimaryIndex);
  EXPECT_EQ(GetInt(cursor, found, 1), 8) << "the largest A first under its descending field";
  EXPECT_EQ(cursor.GetRecNo(), 8);
  SetInt(cursor, values, 2, 35);
  // No row has B=35, so the search fails and the primary index stays active.
  EXPECT_FALSE(TCursorTestAccess::FindKeyInIndex(cursor, 3, values.data(), found.data(), 0, false, 1));
  EXPECT_EQ(cursor.GetActiveIndex(), PrimaryIndex);

  // Case-folded keys find and refuse whatever the case.
  cursor.SetIndexName("Folded");
  // "DX" finds the row stored as "dx", which is A=3.
  SetText(cursor, values, 3, "DX");
  ASSERT_TRUE(cursor.FindRecordByKey(values.data(), found.data()));
  EXPECT_EQ(GetInt(cursor, found, 1), 3);
  // A=50 clashes with no primary key, so the refusal comes from Folded treating "DX" as equal to
  // "dx".
  SetInt(cursor, values, 1, 50);
  EXPECT_EQ(RaisedCode([&] { cursor.AppendRecord(values.data(), false, true, false, false, false); }),
            errDuplicateKey);
  // Whole string keys bound a range: "ex" lies above "e".
  SetText(cursor, low, 3, "c");
  SetText(cursor, high, 3, "e");
  // A key field count of 0 compares whole strings: "bx" lies below "c", leaving cx and dx.
  cursor.SetRange(false, low.data(), 0, high.data(), 0);
  rows = ReadAll(cursor);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(GetText(cursor, rows[0], 3), "cx");
  EXPECT_EQ(GetText(cursor, rows[1], 3), "dx");
}

TEST_F(CursorServicesTest, ACopiedRecordTakesANewAutoIncrementValue) {
  // The first append supplies only B=7 and leaves Id to the auto-increment.
  CreateTable("Copies", {Field("Id", fldInteger, fldstAutoInc), Field("B", fldInteger)}, {Index("", {{1}}, true)});
  TDataCursor& cursor = NewCursor("Copies");
  cursor.Open();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 2, 7);
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  std::vector<std::uint8_t> copy = NewRecord(cursor);
  // The clone keeps B but clears the auto-increment Id, so the appended copy takes the next value,
  // 2, and does not clash on the primary key.
  ASSERT_EQ(cursor.CloneCurRecord(copy.data()), crOK);
  EXPECT_TRUE(IsNull(cursor, copy, 1));
  EXPECT_EQ(GetInt(cursor, copy, 2), 7);
  cursor.AppendRecord(copy.data(), true, true, false, false, false);
  const auto rows = ReadAll(cursor);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(GetInt(cursor, rows[1], 1), 2);
  EXPECT_EQ(GetInt(cursor, rows[1], 2), 7);
}

TEST_F(CursorServicesTest, ATableWithoutUserIndexesSurvivesDeletingThem) {
  CreateTable("Plain", {Field("A", fldInteger)});
  TDataCursor& cursor = NewCursor("Plain", true);
  cursor.Open();
  // Appended in the order 3, 2, 1, so reading back in that order shows the rows follow insertion
  // and not A.
  for (int a = 3; a >= 1; --a) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, a);
    cursor.AppendRecord(record.data(), false, true, false, false, false);
  }
  // The unnamed default primary survives both deletions: appends still work, and after reopening
  // all four rows come back with 9 last.
  cursor.DeleteIndex("");
  EXPECT_TRUE(cursor.HasDefaultPrimaryIndex());
  cursor.DeleteAllIndexes();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 9);
  cursor.AppendRecord(record.data(), false, true, false, false, false);
  cursor.Close();
  cursor.Open();
  const auto rows = ReadAll(cursor);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(GetInt(cursor, rows.front(), 1), 3);
  EXPECT_EQ(GetInt(cursor, rows.back(), 1), 9);
}

}  // namespace
}  // namespace pictova::db::cursor_test
