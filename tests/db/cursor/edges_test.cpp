// Results at the edges: navigation on an empty table, at both ends and
// around a deleted current record, in index and in natural order; Locate
// without an index; key-size limits of an added index; the order of the
// table definition checks; and the cursor's small services.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cursor_test_access.h"
#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/storage/data_file.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_header.h"
#include "db/storage/index_file.h"

namespace pictova::db::cursor_test {
namespace {

class EdgesTest : public TCursorFixture {
 protected:
  // A (primary), B integer without an index, records A = 1..count with
  // B = 10 * A.
  TDataCursor& Numbers(int count, bool exclusive = false) {
    // The table is created on every call, so each test calls Numbers at most once. exclusive is
    // passed through to NewCursor.
    CreateTable("Numbers", {Field("A", fldInteger), Field("B", fldInteger)}, {Index("", {{1}}, true)});
    TDataCursor& cursor = NewCursor("Numbers", exclusive);
    cursor.Open();
    for (int a = 1; a <= count; ++a) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, a);
      SetInt(cursor, record, 2, 10 * a);
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    return cursor;
  }
};

// Walk matches Call by name. Code is the expected result: Begin and End must give 0, and for
// Delete both Code and A are ignored.
struct TStep {
  std::string Call;
  int Code;
  std::int32_t A;  // the record's A when the code is 0
};

// Runs navigation calls and checks each result and record.
void Walk(TDataCursor& cursor, const std::vector<TStep>& steps) {
  // One buffer serves every step, so each failing read is checked to have cleared what the step
  // before it left there.
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const TStep& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + " " + step.Call);
    int code = 0;
    if (step.Call == "Begin") {
      cursor.SetToBegin();
    } else if (step.Call == "End") {
      cursor.SetToEnd();
    } else if (step.Call == "Next") {
      code = cursor.GetNextRecord(record.data());
    } else if (step.Call == "Prior") {
      code = cursor.GetPriorRecord(record.data());
    } else if (step.Call == "Cur") {
      code = cursor.GetCurRecord(record.data(), false);
    } else if (step.Call == "Clone") {
      code = cursor.CloneCurRecord(record.data());
    } else if (step.Call == "Delete") {
      // Delete reads the current record to get the buffer DeleteRecord needs, then skips all
      // checks.
      ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
      cursor.DeleteRecord(record.data(), true);
      continue;
    } else {
      // FAIL returns from Walk only, so the remaining steps are not run.
      FAIL() << "unknown call";
    }
    EXPECT_EQ(code, step.Code);
    // Begin and End fill no buffer, so A is compared only after reads.
    if (step.Code == crOK && step.Call != "Begin" && step.Call != "End") {
      EXPECT_EQ(GetInt(cursor, record, 1), step.A);
    }
    // Every read except Clone must zero the whole buffer when it returns any code other than crOK.
    if (step.Code != crOK && step.Call != "Clone") {
      EXPECT_EQ(record, std::vector<std::uint8_t>(record.size(), 0)) << "the buffer is cleared";
    }
  }
}

TEST_F(EdgesTest, AnEmptyTableAnswersTheEndCodes) {
  TDataCursor& cursor = Numbers(0);
  // Both orders must answer alike on an empty table.
  for (std::uint8_t order : {PrimaryIndex, NaturalOrder}) {
    SCOPED_TRACE(static_cast<int>(order));
    cursor.SwitchIndex(order);
    // Here Cur answers crNoCurrentRecord even after Begin or End. A table with records answers
    // crBeginningOfTable or crEndOfTable instead, as the next test shows.
    Walk(cursor, {{"Next", crEndOfTable, 0},
                  {"Prior", crBeginningOfTable, 0},
                  {"Cur", crNoCurrentRecord, 0},
                  {"Clone", crNoCurrentRecord, 0},
                  {"Begin", 0, 0},
                  {"Cur", crNoCurrentRecord, 0},
                  {"End", 0, 0},
                  {"Cur", crNoCurrentRecord, 0}});
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    EXPECT_EQ(cursor.GetRecNo(), 0);
    EXPECT_EQ(cursor.GetCurrentRecordNumber(), 0);
    EXPECT_FALSE(cursor.SetToRecNo(1));
  }
}

TEST_F(EdgesTest, EndsAndADeletedCurrentRecordInIndexOrder) {
  // From 4, Delete leaves the cursor on 5, and Prior passes the deleted 4 to return 3. Deleting 3
  // leaves the cursor on 5 again, and Next returns 5 itself, not the record after it. Deleting 5
  // leaves the cursor past the end, and Prior then returns 2. Records 1 and 2 remain.
  TDataCursor& cursor = Numbers(5);
  Walk(cursor, {// Before the first and after the last record.
                {"Begin", 0, 0},
                {"Cur", crBeginningOfTable, 0},
                {"Prior", crBeginningOfTable, 0},
                {"Next", crOK, 1},
                {"End", 0, 0},
                {"Cur", crEndOfTable, 0},
                {"Next", crEndOfTable, 0},
                {"Prior", crOK, 5},
                {"Prior", crOK, 4},
                // A deleted record gives way to the next one, which the next
                // step forward does not pass over.
                {"Delete", 0, 0},
                {"Cur", crOK, 5},
                {"Prior", crOK, 3},
                {"Delete", 0, 0},
                {"Next", crOK, 5},
                // The last record deleted: past the end, and the one before
                // it is the last now.
                {"Delete", 0, 0},
                {"Cur", crEndOfTable, 0},
                {"Prior", crOK, 2}});
  EXPECT_EQ(cursor.GetRecordCount(), 2);
}

// A walk through the index of an exclusive table sees the records its own
// cursor added without moving, on the page it stands on and on a page
// ahead.
TEST_F(EdgesTest, AnIndexWalkSeesRecordsAddedWithoutMovingIt) {
  // Odd values of A from 1 to 3999 make 2000 records.
  TDataCursor& cursor = Numbers(0, true);
  std::vector<std::uint8_t> record = NewRecord(cursor);
  // Enough for several leaves.
  for (int a = 1; a <= 4000; a += 2) {
    SetInt(cursor, record, 1, a);
    SetInt(cursor, record, 2, 10 * a);
    cursor.AppendRecord(record.data(), false, true, false, false, false);
  }
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), crOK);
  // After Begin, two Nexts leave the cursor on 3.
  ASSERT_EQ(cursor.GetNextRecord(record.data()), crOK);
  EXPECT_EQ(GetInt(cursor, record, 1), 3);
  // 4 sorts right after 3, beside the current record; 3002 sorts between 3001 and 3003, many
  // records ahead.
  for (const int a : {4, 3002}) {
    std::vector<std::uint8_t> added = NewRecord(cursor);
    SetInt(cursor, added, 1, a);
    SetInt(cursor, added, 2, 10 * a);
    cursor.AppendRecord(added.data(), false, true, false, false, false);
  }
  std::vector<std::int32_t> seen;
  while (cursor.GetNextRecord(record.data()) == crOK) seen.push_back(GetInt(cursor, record, 1));
  // The expected list is 4, then the odd values 5 to 3999 with 3002 after 3001, which is 1 + 1998
  // + 1 = 2000 values.
  std::vector<std::int32_t> expected{4};
  for (int a = 5; a <= 4000; a += 2) {
    expected.push_back(a);
    if (a == 3001) expected.push_back(3002);
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(EdgesTest, EndsAndADeletedCurrentRecordInNaturalOrder) {
  TDataCursor& cursor = Numbers(5);
  cursor.SwitchIndex(NaturalOrder);
  // In natural order, deleting 3 leaves the cursor on 4, and deleting 4 is followed by Next
  // returning 5. Deleting 5 leaves the cursor past the end. After that, Prior returns 2, both
  // directly and after End.
  Walk(cursor, {{"Begin", 0, 0},
                {"Cur", crBeginningOfTable, 0},
                {"Prior", crBeginningOfTable, 0},
                {"Next", crOK, 1},
                {"Next", crOK, 2},
                {"Next", crOK, 3},
                {"Delete", 0, 0},
                {"Cur", crOK, 4},
                {"Prior", crOK, 2},
                {"Next", crOK, 4},
                {"Delete", 0, 0},
                {"Next", crOK, 5},
                {"Delete", 0, 0},
                {"Cur", crEndOfTable, 0},
                {"Next", crEndOfTable, 0},
                {"Prior", crOK, 2},
                {"End", 0, 0},
                {"Cur", crEndOfTable, 0},
                {"Prior", crOK, 2}});
  EXPECT_EQ(cursor.GetRecordCount(), 2);
  EXPECT_EQ(cursor.GetRecNo(), 0);
}

TEST_F(EdgesTest, LocateWithoutAnIndexTestsTheRecordsInTheActiveOrder) {
  // Records were appended in order of A, so each record number equals A.
  TDataCursor& cursor = Numbers(6);
  const std::int16_t fieldB = 2;
  std::vector<std::uint8_t> values = NewRecord(cursor);
  std::vector<std::uint8_t> found(values.size());
  SetInt(cursor, values, 2, 40);
  // fieldB is passed as a one-element array of field numbers, and only B of values is compared.
  ASSERT_TRUE(cursor.Locate(1, &fieldB, found.data(), 0, false, values.data()));
  EXPECT_EQ(GetInt(cursor, found, 1), 4);
  EXPECT_EQ(cursor.GetRecNo(), 4);
  // Nothing matches: the position stays where it was.
  SetInt(cursor, values, 2, 45);
  EXPECT_FALSE(cursor.Locate(1, &fieldB, found.data(), 0, false, values.data()));
  EXPECT_EQ(cursor.GetRecNo(), 4);
  std::vector<std::uint8_t> record(values.size());
  ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
  EXPECT_EQ(GetInt(cursor, record, 1), 4);
  // A field count of 0 finds nothing.
  EXPECT_FALSE(cursor.Locate(0, &fieldB, found.data(), 0, false, values.data())) << "no fields";
}

TEST_F(EdgesTest, AnAddedIndexKeepsItsKeyWithinAThirdOfAPage) {
  // Strings of 512 characters take 514 key bytes; (4096 - 13) / 3 = 1361.
  std::vector<TFieldDescriptor> fields{Field("S1", fldString, 0, 512), Field("S2", fldString, 0, 512),
                                       Field("S3", fldString, 0, 331), Field("S4", fldString, 0, 327),
                                       Field("S5", fldString, 0, 328)};
  CreateTable("Wide", fields);
  TDataCursor& cursor = NewCursor("Wide", true);
  cursor.Open();
  // Last is the third key field after S1 and S2; a Code of 0 means the index is added.
  struct TCase {
    std::int16_t Last;
    bool Unique;
    std::uint32_t Code;
  };
  // K3u is 514 + 514 + 333 = 1361, exactly the limit, and K5u is 1358. K5n is refused while K4n,
  // at 1357, passes, so a non-unique key takes four bytes more: 1358 + 4 = 1362 is too many, and
  // 1357 + 4 = 1361 fits. K3n, at 1361 + 4, is refused.
  for (const TCase& test : {TCase{3, true, 0}, TCase{5, true, 0}, TCase{5, false, errInvalidKeySize},
                            TCase{4, false, 0}, TCase{3, false, errInvalidKeySize}}) {
    const std::string name = "K" + std::to_string(test.Last) + (test.Unique ? "u" : "n");
    SCOPED_TRACE(name);
    EXPECT_EQ(RaisedCode([&] { cursor.AddSecondaryIndex(Index(name, {{1}, {2}, {test.Last}}, test.Unique), false); }),
              test.Code);
  }
  const std::uint32_t before = cursor.GetIndexCount();
  // An index of no fields is refused with the same code and leaves the index count as it was.
  EXPECT_EQ(RaisedCode([&] { cursor.AddSecondaryIndex(Index("None", {}, true), false); }), errInvalidKeySize);
  EXPECT_EQ(static_cast<std::uint32_t>(cursor.GetIndexCount()), before);
  try {
    cursor.AddSecondaryIndex(Index("TooLong", {{1}, {2}, {5}}, false), false);
    ADD_FAILURE() << "no error";
  } catch (const EVellumEngineError& error) {
    // The error's context names both the index and the table.
    EXPECT_EQ(error.Context().IndexName, "TooLong");
    EXPECT_EQ(error.Context().TableName, "Wide");
  }
}

TEST_F(EdgesTest, TableDefinitionsAreCheckedInOrder) {
  TDataCursor& cursor = NewCursor("Checked");
  const TFieldDescriptor one = Field("A", fldInteger);
  struct TCase {
    std::string Name;
    int FieldCount;
    TTableOptions Options;
    int Secondary;
    std::uint32_t Code;
  };
  TTableOptions encrypted;
  encrypted.Encrypted = true;
  encrypted.Password = "   ";
  TTableOptions longPassword;
  longPassword.Encrypted = true;
  longPassword.Password = std::string(129, 'p');
  TTableOptions locale;
  locale.LocaleID = 999999;
  TTableOptions smallPage;
  smallPage.IndexPageSize = 1016;
  TTableOptions bigPage;
  bigPage.IndexPageSize = 16385;
  TTableOptions smallBlock;
  smallBlock.BlobBlockSize = 57;  // rounded up to 64 first
  TTableOptions bigBlock;
  bigBlock.BlobBlockSize = 65537;
  // A blank password is refused even when the field count is 0, and so is an unknown locale, so
  // both are checked before the field count. Three blanks count as blank. Page sizes must lie
  // between 1024 and 16384, and 31 secondary indexes are too many.
  const std::vector<TCase> cases{
      {"blank password before the field count", 0, encrypted, 0, errInvalidPassword},
      {"password of 129 characters", 1, longPassword, 0, errInvalidPassword},
      {"unknown locale before the field count", 0, locale, 0, errLocaleNotAvailable},
      {"no fields", 0, {}, 0, errFieldLimits},
      {"page below 1024", 1, smallPage, 0, errIndexLimits},
      {"page above 16384", 1, bigPage, 0, errIndexLimits},
      {"31 secondary indexes", 1, {}, 31, errIndexLimits},
      {"block of 57 bytes", 1, smallBlock, 0, 0},
      {"block above 65536", 1, bigBlock, 0, errBlobFieldsOrBlockSize},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    // Each case starts from empty index slots, with Secondary as the count.
    TIndexSlots slots{};
    EXPECT_EQ(RaisedCode([&] {
                TTableDefinition definition{{}, slots, test.Secondary, test.Options};
                if (test.FieldCount > 0) definition.Fields.push_back(one);
                cursor.CreateTable(definition, true);
              }),
              test.Code);
  }
  // Only the case with a 57-byte block creates the table, so the block size reported is 57 rounded
  // up to 64.
  EXPECT_EQ(cursor.GetBlobBlockSize(), 64u);
}

TEST_F(EdgesTest, SmallServicesOfTheCursor) {
  TDataCursor& cursor = Numbers(1);
  EXPECT_FALSE(cursor.IsRemote());
  // RaiseError(0) throws nothing.
  EXPECT_EQ(RaisedCode([&] { cursor.RaiseError(0); }), 0u);
  try {
    cursor.RaiseError(errTableInUse);
    ADD_FAILURE() << "no error";
  } catch (const EVellumEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), errTableInUse);
    // The context carries the cursor's table name.
    EXPECT_EQ(error.Context().TableName, "Numbers");
  }
  // The result is the sign of the comparison, not the difference: (-1, -8) gives 1, not 7.
  EXPECT_EQ(TCursorTestAccess::CompareIntegers(3, 7), -1);
  EXPECT_EQ(TCursorTestAccess::CompareIntegers(7, 7), 0);
  EXPECT_EQ(TCursorTestAccess::CompareIntegers(-1, -8), 1);

  // A read-only cursor writes nothing.
  TDataCursor& reader = NewCursor("Numbers");
  // ReadOnly is set before Open.
  reader.ReadOnly = true;
  reader.Open();
  std::vector<std::uint8_t> record = NewRecord(reader);
  SetInt(reader, record, 1, 2);
  EXPECT_EQ(RaisedCode([&] { reader.AppendRecord(record.data(), true, true, false, false, false); }),
            errAccessDenied);
  reader.SetToBegin();
  ASSERT_EQ(reader.GetNextRecord(record.data()), crOK);
  EXPECT_EQ(RaisedCode([&] { reader.ModifyRecord(record.data(), true, true, false); }), errAccessDenied);
  EXPECT_EQ(RaisedCode([&] { reader.DeleteRecord(record.data(), true); }), errAccessDenied);
  // The first cursor still counts one record after all three refusals.
  EXPECT_EQ(cursor.GetTableRecordCount(), 1);
}

// A damaged lock file is named in every refusal it causes. While another
// session has it open, the cursor's open is refused, to read as to write:
// one of them may be writing the table this moment. Where nobody has it
// open but it cannot be rebuilt (nobody may write it), the cursor reads,
// and its writes name it.
TEST_F(EdgesTest, ACursorInADatabaseWithADamagedLockFileNamesIt) {
  // Numbers is created with one record and its cursor dropped before the lock file is overwritten
  // with text that is not a lock file.
  Drop(Numbers(1));
  const std::string lockFile = Folder() + "vellum.lck";
  std::ofstream(lockFile, std::ios::binary | std::ios::trunc) << "damaged";
  TDataSession* other = nullptr;
  TDataDirectory& inUse = OpenDatabase(other, Folder());
  // A damaged lock file makes the directory read-only.
  ASSERT_TRUE(inUse.ReadOnly);
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "to read" : "to write");
    TDataCursor& cursor = NewCursor("Numbers", false, &inUse);
    cursor.ReadOnly = readOnly;
    try {
      cursor.Open();
      ADD_FAILURE() << "the cursor opened";
    } catch (const EVellumEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), errLockFileDamaged);
      // The error's TableName carries the lock file's path, not the table's name.
      EXPECT_EQ(error.Context().TableName, lockFile);
    }
  }

  // A fresh folder holds copies of the table files and a damaged lock file that its owner may only
  // read, so nobody can rebuild it.
  const std::string copy = Folder() + "copy/";
  std::filesystem::create_directory(copy);
  for (const char* file : {"Numbers.dat", "Numbers.idx"}) std::filesystem::copy_file(Folder() + file, copy + file);
  std::ofstream(copy + "vellum.lck", std::ios::binary) << "damaged";
  std::filesystem::permissions(copy + "vellum.lck", std::filesystem::perms::owner_read);
  TDataSession* third = nullptr;
  TDataDirectory& damaged = OpenDatabase(third, copy);
  ASSERT_TRUE(damaged.ReadOnly);
  TDataCursor& writer = NewCursor("Numbers", false, &damaged);
  // Here Open succeeds for writing, and only the writes themselves fail.
  writer.Open();
  std::vector<std::uint8_t> record = NewRecord(writer);
  SetInt(writer, record, 1, 2);
  EXPECT_EQ(RaisedCode([&] { writer.AppendRecord(record.data(), true, true, false, false, false); }),
            errLockFileDamaged);
  writer.SetToBegin();
  ASSERT_EQ(writer.GetNextRecord(record.data()), crOK);
  EXPECT_EQ(RaisedCode([&] { writer.DeleteRecord(record.data(), true); }), errLockFileDamaged);
}

// A damaged index file whose secondary root is the primary's leaf: once that
// page is cached with the primary's short keys, walking the secondary index
// must report the damage rather than compare keys past the page's entries.
TEST_F(EdgesTest, AnIndexPageOfAnotherIndexIsReportedNotRead) {
  CreateTable("Mixed", {Field("A", fldInteger), Field("S", fldString, 0, 200)},
              {Index("", {{1}}, true), Index("ByS", {{2}}, true)});
  constexpr int kRows = 60;
  {
    TDataCursor& cursor = NewCursor("Mixed");
    cursor.Open();
    for (int a = 1; a <= kRows; ++a) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, a);
      // Each S is 150 copies of one character, different for every row, so ByS's unique keys never
      // collide, and 60 such keys fill more than one page, giving ByS a node as its root.
      SetText(cursor, record, 2, std::string(150, static_cast<char>('A' + a)));
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    Drop(cursor);
  }
  // ByS's first child := the primary's root (two roots on one page are
  // refused at the open).
  const std::vector<std::uint8_t> data = FileBytes(Folder() + "Mixed.dat");
  std::int32_t pageSize = 0;
  // The index page size is read from the data file's header.
  std::memcpy(&pageSize, data.data() + datahdr::IndexPageSize, 4);
  const std::string path = Folder() + "Mixed.idx";
  std::vector<std::uint8_t> bytes = FileBytes(path);
  std::int32_t roots[2] = {};
  // RootPages holds one 32-bit root page number per index: roots[0] is the primary's and roots[1]
  // is ByS's.
  std::memcpy(roots, bytes.data() + indexhdr::RootPages, 8);
  std::uint16_t keySize = 0;
  // FileHeaderSize plus one TIndexDescriptor::Size skips the primary's descriptor, so this reads
  // ByS's key size.
  std::memcpy(&keySize, bytes.data() + FileHeaderSize + TIndexDescriptor::Size + TIndexDescriptor::KeySizeOffset, 2);
  // Pages are numbered from 1 after the header area, so page n begins at IndexHeaderAreaSize + (n
  // - 1) * pageSize.
  const std::size_t root = static_cast<std::size_t>(IndexHeaderAreaSize) + static_cast<std::size_t>(roots[1] - 1) * pageSize;
  ASSERT_EQ(bytes[root], 0) << "ByS's root is a node";
  // The first child pointer is taken to follow the 13 bytes at the start of the page and one key;
  // the primary root's page number is written there.
  std::memcpy(bytes.data() + root + 13 + keySize, &roots[0], 4);
  test::WriteBytes(path, bytes);

  TDataCursor& cursor = NewCursor("Mixed");
  cursor.Open();
  // The walk in primary order is unaffected and caches the primary's root page with its short
  // integer keys.
  EXPECT_EQ(ReadAll(cursor).size(), static_cast<std::size_t>(kRows));
  // Switching to ByS leads to that cached page as a child, which must raise errPageBuffersCorrupt.
  EXPECT_EQ(RaisedCode([&] {
              cursor.SetIndexName("ByS");
              ReadAll(cursor);
            }),
            errPageBuffersCorrupt);
}

}  // namespace
}  // namespace pictova::db::cursor_test
