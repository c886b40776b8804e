// Record writing: rejected and failed writes leave the table files as they
// were, deleted slots are taken again, auto-increment values and record
// IDs, and BLOB values of every size edge against a byte model, across
// closing and reopening the table.

#include <algorithm>
#include <cerrno>
#include <map>
#include <random>

#include "cursor_test_access.h"
#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/core/os_errors.h"
#include "db/core/os_layer.h"
#include "db/storage/blob_buffer.h"
#include "db/storage/data_file.h"
#include "db/storage/data_table.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_header.h"

namespace pictova::db::cursor_test {
namespace {

class RecordWritingTest : public TCursorFixture {
 protected:
  // Id, Grp, Name(13), kept by record ID and by Name then Grp descending
  // (a full-compression index): the shape of a sorted statement result.
  static TTableDefinition ResultDefinition() {
    const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Grp", fldInteger),
                                               Field("Name", fldString, 0, 13)};
    TTableDefinition definition{fields, {}, 1, {}};
    definition.Indexes[0] = Index("", {{RecordIDFieldNumber}}, true);
    definition.Indexes[1] = Index("ByName", {{3}, {2, true}}, false, icFull);
    return definition;
  }

  // A statement's result: exclusive, temporary, made and opened as the SQL
  // layer makes its own.
  TDataCursor& MakeResult(const std::string& name, const TTableDefinition& definition, TDataDirectory& database) {
    TDataCursor& cursor = NewCursor(name, true, &database);
    cursor.ResultTable = true;
    cursor.TemporaryFiles = true;
    cursor.CreateTable(definition, false);
    cursor.Open();
    return cursor;
  }

  // Id integer (primary), Name string(20) (secondary, unique), Photo BLOB.
  void CreatePhotos(std::uint8_t compression = 0) {
    TFieldDescriptor photo = Field("Photo", fldBlob, fldstGraphic);
    photo.SetCompressionLevel(compression);
    CreateTable("Photos", {Field("Id", fldInteger), Field("Name", fldString, 0, 20), photo},
                {Index("", {{1}}, true), Index("ByName", {{2}}, true)});
  }

  void Append(TDataCursor& cursor, std::int32_t id, const std::string& name,
              const std::vector<std::uint8_t>& blob = {}) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetText(cursor, record, 2, name);
    if (!blob.empty()) PutBlob(cursor, record, 3, blob);
    cursor.AppendRecord(record.data(), true, true, false, false, false);
    cursor.FreeRecordBlobs(record.data());
  }

  std::vector<std::vector<std::uint8_t>> TableFiles() {
    return {FileBytes(Folder() + "Photos.dat"), FileBytes(Folder() + "Photos.idx"), FileBytes(Folder() + "Photos.blb")};
  }
};

std::vector<std::uint8_t> Bytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::mt19937 random(seed);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// A write that keeps the record IDs it is given and changes one: the indexes
// keyed by the ID (the default primary one, and one ending in it) move the
// record, and an index over fields left alone keeps it.
TEST_F(RecordWritingTest, AWriteThatChangesARecordIDMovesItInTheIndexesKeyedByIt) {
  CreateTable("Ids", {Field("Grp", fldInteger), Field("Name", fldString, 0, 12)},
              {Index("", {{RecordIDFieldNumber}}, true), Index("ByGrpThenID", {{1}, {RecordIDFieldNumber}}, true),
               Index("ByName", {{2}}, false)});
  TDataCursor& cursor = NewCursor("Ids", true);
  cursor.Open();
  for (const char* name : {"a", "b", "c"}) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, 7);
    SetText(cursor, record, 2, name);
    cursor.AppendRecord(record.data(), false, true, false, false, false);
  }
  cursor.KeepRecordIDs = true;
  cursor.SetIndexName("ByName");
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetText(cursor, record, 2, "a");
  ASSERT_TRUE(cursor.FindRecordByKey(record.data(), record.data()));
  ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
  TDataCursor::SetRecordID(record.data(), 10);
  cursor.ModifyRecord(record.data(), true, false, false);
  cursor.KeepRecordIDs = false;
  for (const char* index : {"", "ByGrpThenID", "ByName"}) {
    SCOPED_TRACE(index);
    cursor.SetIndexName(index);
    std::vector<std::string> names;
    std::vector<std::int32_t> ids;
    for (const auto& row : ReadAll(cursor)) {
      names.push_back(GetText(cursor, row, 2));
      ids.push_back(TDataCursor::GetRecordID(row.data()));
    }
    if (std::string(index) == "ByName") {
      EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    } else {
      EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "a"}));
      EXPECT_EQ(ids, (std::vector<std::int32_t>{2, 3, 10}));
    }
  }
}

TEST_F(RecordWritingTest, RejectedAppendLeavesTheThreeFilesUnchanged) {
  CreatePhotos();
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  Append(cursor, 1, "one", Bytes(700, 1));
  Append(cursor, 2, "two", Bytes(30, 2));
  const auto before = TableFiles();

  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 3);
  SetText(cursor, record, 2, "two");
  PutBlob(cursor, record, 3, Bytes(2000, 3));
  EXPECT_EQ(RaisedCode([&] { cursor.AppendRecord(record.data(), true, true, false, false, false); }), errDuplicateKey);
  cursor.FreeAllBlobs(true);
  SetInt(cursor, record, 1, 2);
  SetText(cursor, record, 2, "three");
  EXPECT_EQ(RaisedCode([&] { cursor.AppendRecord(record.data(), true, true, false, false, false); }), errDuplicateKey);

  EXPECT_EQ(TableFiles(), before);
  EXPECT_EQ(cursor.GetTableRecordCount(), 2);
  EXPECT_EQ(ReadAll(cursor).size(), 2u);
}

// An exclusive table's first record needs no key look-up; every later one
// is checked against each unique index, also once the table was emptied.
TEST_F(RecordWritingTest, AnExclusiveTableChecksEveryKeyAfterItsFirstRecord) {
  CreatePhotos();
  TDataCursor& cursor = NewCursor("Photos", true);
  cursor.Open();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Append(cursor, 1, "one");
    const std::pair<std::int32_t, const char*> duplicates[] = {{1, "other"}, {2, "one"}};
    for (const auto& [id, name] : duplicates) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id);
      SetText(cursor, record, 2, name);
      EXPECT_EQ(RaisedCode([&] { cursor.AppendRecord(record.data(), true, true, false, false, false); }),
                errDuplicateKey);
    }
    Append(cursor, 2, "two");
    EXPECT_EQ(cursor.GetTableRecordCount(), 2);
    EXPECT_EQ(ReadAll(cursor).size(), 2u);
    cursor.EmptyTable();
  }
}

void FailingCompress(void*, const void*, std::uint32_t, int, std::vector<std::uint8_t>&) {
  throw std::runtime_error("no room");
}

TEST_F(RecordWritingTest, AppendFailingAfterItsKeysWereWrittenLeavesNothingBehind) {
  // The BLOB is compressed after the record's keys went into both indexes:
  // a failure there must take the keys and the slot back too.
  CreatePhotos(6);
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  Append(cursor, 1, "one", Bytes(1000, 1));
  const auto before = TableFiles();
  engine_->SetCompressEvent(nullptr, FailingCompress);
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 2);
  SetText(cursor, record, 2, "two");
  PutBlob(cursor, record, 3, Bytes(5000, 2));
  EXPECT_NE(RaisedCode([&] { cursor.AppendRecord(record.data(), true, true, false, false, false); }), 0u);
  cursor.FreeAllBlobs(true);
  engine_->SetCompressEvent(nullptr, nullptr);

  EXPECT_EQ(TableFiles(), before);
  EXPECT_EQ(cursor.GetTableRecordCount(), 1);
  cursor.SetIndexName("ByName");
  EXPECT_EQ(ReadAll(cursor).size(), 1u);
  // The table takes the same record afterwards.
  Append(cursor, 2, "two", Bytes(5000, 2));
  EXPECT_EQ(ReadAll(cursor).size(), 2u);
}

TEST_F(RecordWritingTest, UniqueChecksOfInOrderAppendsSeeEveryOtherChangeOfTheIndex) {
  // Appends in key order answer their unique check from the last leaf when
  // it is unchanged: a key another cursor appended, a key appended in the
  // middle and the greatest key deleted must all still count.
  CreatePhotos();
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  TDataCursor& other = NewCursor("Photos");
  other.Open();
  database_->StartTransaction(nullptr);
  for (int id = 1; id <= 600; ++id) Append(cursor, id * 2, "n" + std::to_string(id));
  const auto refused = [&](std::int32_t id, const std::string& name) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetText(cursor, record, 2, name);
    return RaisedCode([&] { cursor.AppendRecord(record.data(), true, true, false, false, false); }) ==
           errDuplicateKey;
  };
  EXPECT_TRUE(refused(1200, "a"));
  EXPECT_TRUE(refused(2, "b"));
  Append(other, 1300, "c");
  EXPECT_TRUE(refused(1300, "d"));
  Append(cursor, 1302, "e");
  Append(other, 1301, "f");
  EXPECT_TRUE(refused(1302, "g"));
  EXPECT_TRUE(refused(1301, "h"));
  std::vector<std::uint8_t> probe = NewRecord(cursor);
  SetInt(cursor, probe, 1, 1302);
  std::vector<std::uint8_t> found(probe.size());
  ASSERT_TRUE(cursor.FindRecordByKey(probe.data(), found.data()));
  cursor.DeleteRecord(found.data(), true);
  Append(cursor, 1302, "i");
  EXPECT_TRUE(refused(1302, "j"));
  database_->Commit(true, true);
  EXPECT_TRUE(refused(1302, "k"));
  Append(cursor, 1304, "l");
  EXPECT_EQ(cursor.GetTableRecordCount(), 604);
  EXPECT_EQ(ReadAll(cursor).size(), 604u);
}

TEST_F(RecordWritingTest, AppendsWithoutRepositionCountEveryCursorsKeysInsideATransaction) {
  // Inside a transaction an append that does not settle the cursor anew
  // takes its range without a change check; the count it leaves must still
  // hold the keys another cursor of the session added in between, in the
  // order of a secondary index and in the primary one, before and after
  // the commit.
  CreatePhotos();
  TDataCursor& byName = NewCursor("Photos");
  byName.Open();
  byName.SetIndexName("ByName");
  TDataCursor& byId = NewCursor("Photos");
  byId.Open();
  const auto append = [&](TDataCursor& cursor, std::int32_t id) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetText(cursor, record, 2, "n" + std::to_string((id * 7919) % 1000));
    cursor.AppendRecord(record.data(), false, true, false, false, false);
  };
  database_->StartTransaction(nullptr);
  std::int32_t rows = 0;
  for (std::int32_t id = 1; id <= 900; ++id) {
    append(id % 3 == 0 ? byId : byName, id);
    ++rows;
    TDataCursor& writer = id % 3 == 0 ? byId : byName;
    ASSERT_EQ(writer.GetRecordCount(), rows) << id;
  }
  database_->Commit(true, true);
  append(byName, 901);
  EXPECT_EQ(byName.GetRecordCount(), 901);
  append(byId, 902);
  EXPECT_EQ(byId.GetRecordCount(), 902);
  const std::vector<std::vector<std::uint8_t>> ordered = ReadAll(byName);
  ASSERT_EQ(ordered.size(), 902u);
  for (std::size_t at = 1; at < ordered.size(); ++at) {
    EXPECT_LE(GetText(byName, ordered[at - 1], 2), GetText(byName, ordered[at], 2));
  }
}

TEST_F(RecordWritingTest, DeletedSlotsAreTakenAgainLastDeletedFirst) {
  CreatePhotos();
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  for (int id = 1; id <= 5; ++id) Append(cursor, id, "n" + std::to_string(id));
  ASSERT_EQ(cursor.GetPhysicalRecordCount(), 5);
  for (std::int32_t id : {2, 4}) {
    std::vector<std::uint8_t> probe = NewRecord(cursor);
    SetInt(cursor, probe, 1, id);
    std::vector<std::uint8_t> found(probe.size());
    ASSERT_TRUE(cursor.FindRecordByKey(probe.data(), found.data()));
    cursor.DeleteRecord(found.data(), true);
  }
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 6);
  SetText(cursor, record, 2, "six");
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  EXPECT_EQ(TDataCursor::GetRecordNumberWord(record.data()), 4);
  SetInt(cursor, record, 1, 7);
  SetText(cursor, record, 2, "seven");
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  EXPECT_EQ(TDataCursor::GetRecordNumberWord(record.data()), 2);
  SetInt(cursor, record, 1, 8);
  SetText(cursor, record, 2, "eight");
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  EXPECT_EQ(TDataCursor::GetRecordNumberWord(record.data()), 6);
  EXPECT_EQ(cursor.GetPhysicalRecordCount(), 6);
  EXPECT_EQ(cursor.GetTableRecordCount(), 6);
}

TEST_F(RecordWritingTest, AutoIncrementValuesAndTheirEnd) {
  TTableOptions options;
  options.LastAutoIncValue = 10;
  CreateTable("Counters", {Field("Id", fldInteger, fldstAutoInc), Field("Name", fldString, 0, 10)}, {}, options);
  TDataCursor& cursor = NewCursor("Counters");
  cursor.Open();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  EXPECT_EQ(GetInt(cursor,
                   std::vector<std::uint8_t>(TCursorTestAccess::GetCurrentRecordBuffer(cursor),
                                             TCursorTestAccess::GetCurrentRecordBuffer(cursor) + cursor.RecordBufferSize()),
                   1),
            11);
  record = NewRecord(cursor);
  SetInt(cursor, record, 1, 100);
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  EXPECT_EQ(cursor.GetLastAutoIncValue(), 100);
  EXPECT_EQ(session_->LastAutoIncValue, 100);
  record = NewRecord(cursor);
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  EXPECT_EQ(cursor.GetLastAutoIncValue(), 101);

  // An exhausted counter refuses instead of starting again at 1.
  record = NewRecord(cursor);
  SetInt(cursor, record, 1, 0x7FFFFFFF);
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  record = NewRecord(cursor);
  EXPECT_EQ(RaisedCode([&] { cursor.AppendRecord(record.data(), true, true, false, false, false); }), errTableFull);
  EXPECT_EQ(cursor.GetTableRecordCount(), 4);
}

TEST_F(RecordWritingTest, BlobValuesAtEverySizeEdgeEqualTheModelAcrossReopen) {
  CreatePhotos();
  const std::vector<std::size_t> sizes{0, 1, 494, 495, 988, 989, 1 << 20};
  std::vector<std::vector<std::uint8_t>> models;
  {
    TDataCursor& cursor = NewCursor("Photos");
    cursor.Open();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      models.push_back(Bytes(sizes[i], static_cast<std::uint32_t>(i) + 10));
      Append(cursor, static_cast<std::int32_t>(i) + 1, "b" + std::to_string(i), models.back());
    }
    EXPECT_EQ(TCursorTestAccess::BlobBlocksForSize(cursor, 494), 1);
    EXPECT_EQ(TCursorTestAccess::BlobBlocksForSize(cursor, 495), 2);
    // Writes at offsets into every value: inside, at the end and beyond it.
    std::mt19937 random(7);
    auto records = ReadAll(cursor);
    ASSERT_EQ(records.size(), sizes.size());
    cursor.SetToBegin();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      ASSERT_EQ(cursor.GetNextRecord(record.data()), crOK);
      ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
      std::vector<std::uint8_t>& model = models[i];
      std::int32_t size = 0;
      cursor.OpenBlob(3, record.data(), false, bomWrite, false, size);
      ASSERT_EQ(static_cast<std::size_t>(size), model.size());
      for (int write = 0; write < 3; ++write) {
        const std::size_t offset = model.empty() ? 0 : random() % (model.size() + 600);
        const std::vector<std::uint8_t> piece = Bytes(1 + random() % 700, static_cast<std::uint32_t>(write));
        cursor.WriteBlob(3, record.data(), false, static_cast<std::int32_t>(piece.size()), piece.data(),
                         static_cast<std::int32_t>(offset));
        if (model.size() < offset + piece.size()) model.resize(offset + piece.size(), 0);
        std::copy(piece.begin(), piece.end(), model.begin() + static_cast<std::ptrdiff_t>(offset));
      }
      if (i == 4) {
        cursor.TruncateBlob(3, record.data(), false, 3);
        model.resize(3);
      }
      cursor.ModifyRecord(record.data(), true, true, false);
      cursor.FreeBlob(3, record.data(), false);
    }
    // Truncated to nothing, a value gives its chain back and reads as NULL.
    cursor.SetToBegin();
    ASSERT_EQ(cursor.GetNextRecord(record.data()), crOK);
    ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
    std::int32_t size = 0;
    cursor.OpenBlob(3, record.data(), false, bomWrite, false, size);
    cursor.TruncateBlob(3, record.data(), false, 0);
    cursor.ModifyRecord(record.data(), true, true, false);
    cursor.FreeBlob(3, record.data(), false);
    models[0].clear();
    ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
    EXPECT_TRUE(IsNull(cursor, record, 3));
    Drop(cursor);
  }
  TDataCursor& reopened = NewCursor("Photos");
  reopened.Open();
  auto records = ReadAll(reopened);
  ASSERT_EQ(records.size(), sizes.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    EXPECT_EQ(TakeBlob(reopened, records[i], 3), models[i]);
  }
}

TEST_F(RecordWritingTest, BlobOffsetsReadAndWriteAsAValueDoes) {
  CreatePhotos();
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 1);
  std::int32_t size = 0;
  cursor.OpenBlob(3, record.data(), false, bomWrite, false, size);
  // The slot holds the open BLOB's handle, negated.
  std::int32_t slot = 0;
  bool isNull = false;
  cursor.GetFieldData(3, record.data(), isNull, &slot);
  ASSERT_LT(slot, 0);
  EXPECT_TRUE(isNull) << "an open empty BLOB";
  int position = -1;
  EXPECT_TRUE(TCursorTestAccess::FindBlobBuffer(cursor, -slot, position));
  EXPECT_EQ(position, 0);
  EXPECT_FALSE(TCursorTestAccess::FindBlobBuffer(cursor, -slot + 1, position));
  EXPECT_EQ(&TCursorTestAccess::CheckBlobHandle(cursor, slot).Field->Bytes[0], &cursor.GetTableFieldDescriptor(3).Bytes[0]);
  EXPECT_EQ(RaisedCode([&] { TCursorTestAccess::CheckBlobHandle(cursor, -slot); }), errInvalidBlobHandle);
  const std::vector<std::uint8_t> ten(10, 7);
  cursor.WriteBlob(3, record.data(), false, 10, ten.data(), 100);
  EXPECT_EQ(cursor.GetBlobSize(3, record.data(), false), 110);
  cursor.GetFieldData(3, record.data(), isNull, &slot);
  EXPECT_FALSE(isNull);
  std::vector<std::uint8_t> out(200, 1);
  EXPECT_EQ(cursor.ReadBlob(3, record.data(), false, 200, out.data(), 0), 110);
  EXPECT_EQ(out[99], 0);
  EXPECT_EQ(out[100], 7);
  EXPECT_EQ(cursor.ReadBlob(3, record.data(), false, 5, out.data(), 110), 0);
  cursor.AppendRecord(record.data(), true, true, false, false, false);
  cursor.FreeBlob(3, record.data(), false);

  // A BLOB opened for reading is not changed by writes.
  ASSERT_EQ(cursor.GetCurRecord(record.data(), false), crOK);
  cursor.OpenBlob(3, record.data(), false, bomRead, false, size);
  cursor.WriteBlob(3, record.data(), false, 10, ten.data(), 0);
  EXPECT_EQ(cursor.GetBlobSize(3, record.data(), false), 110);
  cursor.FreeBlob(3, record.data(), false);
  EXPECT_EQ(RaisedCode([&] { cursor.GetBlobSize(3, record.data(), false); }), errInvalidBlobHandle);

  // At most 128 open at a time.
  std::vector<std::vector<std::uint8_t>> buffers(129, record);
  for (int i = 0; i < 128; ++i)
    cursor.OpenBlob(3, buffers[static_cast<std::size_t>(i)].data(), false, bomRead, false, size);
  EXPECT_EQ(RaisedCode([&] { cursor.OpenBlob(3, buffers[128].data(), false, bomRead, false, size); }), errTooManyBlobs);
  cursor.FreeAllBlobs(true);
}

TEST_F(RecordWritingTest, ChangingOnlyNonKeyFieldsLeavesTheIndexesAlone) {
  CreatePhotos();
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  Append(cursor, 1, "one");
  const std::vector<std::uint8_t> index = FileBytes(Folder() + "Photos.idx");
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), crOK);
  ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
  PutBlob(cursor, record, 3, Bytes(100, 1));
  cursor.ModifyRecord(record.data(), true, true, false);
  cursor.FreeBlob(3, record.data(), false);
  EXPECT_EQ(FileBytes(Folder() + "Photos.idx"), index);
}

TEST_F(RecordWritingTest, ChangedKeysInATransactionMoveTheirEntriesInEveryIndex) {
  CreatePhotos();
  TDataCursor& cursor = NewCursor("Photos");
  cursor.Open();
  std::map<std::int32_t, std::string> rows;
  database_->StartTransaction(nullptr);
  for (std::int32_t id = 1; id <= 40; ++id) {
    rows[id] = "name " + std::to_string(100 + id);
    Append(cursor, id, rows[id]);
  }
  database_->Commit(true, true);
  struct TChange {
    const char* What;
    std::int32_t Id;
    std::int32_t NewId;
    std::string NewName;
    bool SkipChecks;
    std::uint16_t Error;
  };
  const std::vector<TChange> changes{
      {"the name alone", 4, 4, "moved 4", false, 0},
      {"the id alone", 6, 106, rows[6], false, 0},
      {"both", 8, 108, "moved 8", false, 0},
      {"the id onto another's", 10, 12, rows[10], false, errDuplicateKey},
      {"the name onto another's", 14, 14, rows[16], false, errDuplicateKey},
      {"the id and name onto others'", 18, 20, rows[22], false, errDuplicateKey},
      {"the id, unchecked", 24, 124, rows[24], true, 0},
      {"both, unchecked", 26, 126, "moved 26", true, 0},
      {"the id back", 106, 6, rows[6], false, 0},
  };
  const auto expectRows = [&](TDataCursor& reader) {
    std::vector<std::pair<std::int32_t, std::string>> byId(rows.begin(), rows.end());
    std::vector<std::pair<std::int32_t, std::string>> byName = byId;
    std::sort(byName.begin(), byName.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [index, wanted] : {std::pair{"", byId}, std::pair{"ByName", byName}}) {
      reader.SetIndexName(index);
      std::vector<std::pair<std::int32_t, std::string>> shown;
      for (auto& record : ReadAll(reader)) shown.push_back({GetInt(reader, record, 1), GetText(reader, record, 2)});
      EXPECT_EQ(shown, wanted) << "index " << index;
    }
    reader.SetIndexName("");
    std::vector<std::uint8_t> probe = NewRecord(reader);
    std::vector<std::uint8_t> found(probe.size());
    for (const std::int32_t id : {4, 6, 8, 10, 12, 14, 18, 24, 26, 106, 108, 124, 126}) {
      SetInt(reader, probe, 1, id);
      const bool present = rows.count(id) != 0;
      ASSERT_EQ(reader.FindRecordByKey(probe.data(), found.data()), present) << id;
      if (present) {
        EXPECT_EQ(GetText(reader, found, 2), rows[id]) << id;
      }
    }
  };
  database_->StartTransaction(nullptr);
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.What);
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, change.Id);
    std::vector<std::uint8_t> edit(record.size());
    ASSERT_TRUE(cursor.FindRecordByKey(record.data(), edit.data()));
    ASSERT_EQ(cursor.GetCurRecord(edit.data(), true), crOK);
    SetInt(cursor, edit, 1, change.NewId);
    SetText(cursor, edit, 2, change.NewName);
    EXPECT_EQ(RaisedCode([&] { cursor.ModifyRecord(edit.data(), true, true, change.SkipChecks); }), change.Error);
    if (change.Error != 0) {
      cursor.CancelRecord();
    } else {
      rows.erase(change.Id);
      rows[change.NewId] = change.NewName;
    }
    expectRows(cursor);
    if (HasFailure()) return;
  }
  database_->Commit(true, true);
  Drop(cursor);
  TDataSession* session = nullptr;
  TDataDirectory& database = OpenDatabase(session, Folder());
  TDataCursor& reopened = NewCursor("Photos", false, &database);
  reopened.Open();
  expectRows(reopened);
  Drop(reopened);
  EXPECT_TRUE(NewCursor("Photos", true, &database).RepairTable(true, false, false));
}

}  // namespace
// A result table filled in one go puts its keys in at the end, in key
// order: every index then reads as appends one by one leave it, equal keys
// in the order their records came.
TEST_F(RecordWritingTest, DeferredKeysOfAResultTableGiveTheIndexesOfAppendsOneByOne) {
  const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Grp", fldInteger),
                                             Field("Name", fldString, 0, 12)};
  const std::vector<TIndexDescriptor> indexes{Index("", {{2, true}, {3}, {RecordIDFieldNumber}}, true, icFull),
                                              Index("ByName", {{3}}, false, icDuplicates)};
  std::vector<TDataCursor*> tables;
  TDataDirectory& memory = MemoryDatabase();
  for (const char* name : {"OneByOne", "Deferred"}) {
    CreateTable(name, fields, indexes, {}, &memory);
    TDataCursor& cursor = NewCursor(name, true, &memory);
    cursor.ResultTable = true;
    cursor.Open();
    tables.push_back(&cursor);
  }
  TDataCursor& oneByOne = *tables[0];
  TDataCursor& deferred = *tables[1];
  deferred.KeepRecordIDs = true;
  EXPECT_FALSE(deferred.DeferKeys());
  deferred.KeepRecordIDs = false;
  ASSERT_TRUE(deferred.DeferKeys());
  std::mt19937 random(7);
  for (std::int32_t id = 1; id <= 3000; ++id) {
    const auto group = static_cast<std::int32_t>(random() % 40);
    const std::string name = "n" + std::to_string(random() % 300);
    for (TDataCursor* cursor : tables) {
      std::vector<std::uint8_t> record = NewRecord(*cursor);
      SetInt(*cursor, record, 1, id);
      SetInt(*cursor, record, 2, group);
      SetText(*cursor, record, 3, name);
      cursor->AppendRecord(record.data(), false, true, false, false, false);
    }
  }
  deferred.PutDeferredKeys();
  for (const char* index : {"", "ByName"}) {
    for (TDataCursor* cursor : tables) cursor->SetIndexName(index);
    const auto expected = ReadAll(oneByOne);
    const auto got = ReadAll(deferred);
    ASSERT_EQ(got.size(), 3000u) << index;
    for (std::size_t at = 0; at < got.size(); ++at) {
      ASSERT_EQ(GetInt(deferred, got[at], 1), GetInt(oneByOne, expected[at], 1)) << index << " " << at;
      ASSERT_EQ(TDataCursor::GetRecordID(got[at].data()), TDataCursor::GetRecordID(expected[at].data()));
    }
  }
  // The keys are found as appended ones are, and a further append goes in
  // one by one.
  std::vector<std::uint8_t> found = NewRecord(deferred);
  deferred.SetIndexName("ByName");
  std::vector<std::uint8_t> key = NewRecord(deferred);
  SetText(deferred, key, 3, "n5");
  EXPECT_EQ(deferred.FindRecordByKey(key.data(), found.data()), oneByOne.FindRecordByKey(key.data(), found.data()));
  std::vector<std::uint8_t> record = NewRecord(deferred);
  SetInt(deferred, record, 1, 3001);
  SetText(deferred, record, 3, "zz");
  deferred.AppendRecord(record.data(), false, true, false, false, false);
  deferred.SetIndexName("");
  EXPECT_EQ(ReadAll(deferred).size(), 3001u);
}


// A temporary result table filled in one go gets the records, record IDs,
// hashes and index orders that appends one by one give, on disk and in
// memory, whatever the bytes the hashes leave out hold; a duplicate key
// among kept record IDs fails the fill.
TEST_F(RecordWritingTest, BulkFilledResultTableEqualsAppendsOneByOne) {
  // The record's fields end 7 bytes before its 8-byte rounded end.
  const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Grp", fldInteger),
                                             Field("Name", fldString, 0, 13)};
  TTableDefinition definition{fields, {}, 1, {}};
  definition.Indexes[0] = Index("", {{2, true}, {3}, {RecordIDFieldNumber}}, true, icFull);
  definition.Indexes[1] = Index("ByName", {{3}}, false, icDuplicates);
  const auto makeResult = [&](const std::string& name, TDataDirectory& database) -> TDataCursor& {
    return MakeResult(name, definition, database);
  };
  for (TDataDirectory* database : {database_, &MemoryDatabase()}) {
    TDataCursor& oneByOne = makeResult("OneByOne", *database);
    TDataCursor& bulk = makeResult("Bulk", *database);
    ASSERT_TRUE(bulk.StartBulkFill());
    std::mt19937 random(11);
    for (std::int32_t id = 1; id <= 3000; ++id) {
      std::vector<std::uint8_t> record = NewRecord(bulk);
      SetInt(bulk, record, 1, id);
      SetInt(bulk, record, 2, static_cast<std::int32_t>(random() % 40));
      if (id % 7 != 0) SetText(bulk, record, 3, "n" + std::to_string(random() % 300));
      if (id % 5 == 0) record[static_cast<std::size_t>(bulk.GetRecordSize()) - 3] = static_cast<std::uint8_t>(id);
      oneByOne.AppendRecord(record.data(), false, true, false, false, false);
      bulk.BulkAppend(record.data(), true);
    }
    bulk.FinishBulkFill();
    EXPECT_EQ(bulk.GetRecordCount(), 3000);
    for (const char* index : {"", "ByName"}) {
      oneByOne.SetIndexName(index);
      bulk.SetIndexName(index);
      EXPECT_EQ(ReadAll(bulk), ReadAll(oneByOne)) << index;
    }
    oneByOne.SwitchIndex(NaturalOrder);
    bulk.SwitchIndex(NaturalOrder);
    EXPECT_EQ(ReadAll(bulk), ReadAll(oneByOne));
    // The table is an ordinary one from here on: further records are
    // appended one by one.
    EXPECT_FALSE(bulk.StartBulkFill());
    std::vector<std::uint8_t> record = NewRecord(bulk);
    SetInt(bulk, record, 1, 3001);
    bulk.AppendRecord(record.data(), false, true, false, false, false);
    bulk.SetIndexName("");
    EXPECT_EQ(ReadAll(bulk).size(), 3001u);

    TDataCursor& kept = makeResult("Kept", *database);
    kept.KeepRecordIDs = true;
    ASSERT_TRUE(kept.StartBulkFill());
    // Rising IDs up to the duplicate, which ends them.
    for (const std::int32_t id : {40, 41, 42, 42}) {
      std::vector<std::uint8_t> same = NewRecord(kept);
      SetInt(kept, same, 1, 5);
      TDataCursor::SetRecordID(same.data(), id);
      kept.BulkAppend(same.data(), true);
    }
    EXPECT_EQ(RaisedCode([&] { kept.FinishBulkFill(); }), errDuplicateKey);
    // Temporary files go with their cursors.
    for (TDataCursor* cursor : {&oneByOne, &bulk, &kept}) Drop(*cursor);
  }
}

// A bulk fill counts its records and gives or keeps their record IDs as
// appends one by one do, however many records its last batch of eight
// holds: its record count, its last record ID (rising from where the
// table's stood, or kept out of order) and its records.
TEST_F(RecordWritingTest, BulkFillCountsAndRecordIDsAsAppendsOneByOne) {
  const TTableDefinition definition = ResultDefinition();
  struct TCase {
    std::int32_t Rows;
    bool KeepIDs;
    std::int32_t LastID;
  };
  std::vector<TCase> cases;
  for (const std::int32_t rows : {0, 1, 7, 8, 9, 16, 17, 23}) {
    for (const bool keep : {false, true}) {
      for (const std::int32_t last : {0, 1000}) cases.push_back({rows, keep, last});
    }
  }
  int made = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Rows << " rows, kept IDs " << c.KeepIDs << ", last ID " << c.LastID);
    TDataCursor& oneByOne = MakeResult("OneByOne" + std::to_string(++made), definition, *database_);
    TDataCursor& bulk = MakeResult("Bulk" + std::to_string(made), definition, *database_);
    for (TDataCursor* cursor : {&oneByOne, &bulk}) {
      cursor->Table()->SetNextRecordID(c.LastID);
      cursor->KeepRecordIDs = c.KeepIDs;
    }
    ASSERT_TRUE(bulk.StartBulkFill());
    for (std::int32_t row = 0; row < c.Rows; ++row) {
      std::vector<std::uint8_t> record = NewRecord(bulk);
      SetInt(bulk, record, 1, row);
      SetText(bulk, record, 3, "n" + std::to_string(row % 5));
      // Kept IDs fall and rise again, all different.
      if (c.KeepIDs) TDataCursor::SetRecordID(record.data(), 1 + (row * 37) % 101);
      oneByOne.AppendRecord(record.data(), false, true, false, false, false);
      bulk.BulkAppend(record.data(), true);
    }
    bulk.FinishBulkFill();
    EXPECT_EQ(bulk.GetTableRecordCount(), c.Rows);
    EXPECT_EQ(bulk.GetTableRecordCount(), oneByOne.GetTableRecordCount());
    EXPECT_EQ(bulk.Table()->GetNextRecordID(), oneByOne.Table()->GetNextRecordID());
    oneByOne.SwitchIndex(NaturalOrder);
    bulk.SwitchIndex(NaturalOrder);
    EXPECT_EQ(ReadAll(bulk), ReadAll(oneByOne));
    for (TDataCursor* cursor : {&oneByOne, &bulk}) Drop(*cursor);
  }
}

// Fails every write to a data file (".dat") while armed.
class TDataWriteFaults : public TSuffixWatchingOSLayer {
 public:
  TDataWriteFaults() : TSuffixWatchingOSLayer(".dat") {}
  bool Armed = false;

  std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) override {
    if (Armed && Watched(handle)) {
      OSSetLastError(EIO);
      return -1;
    }
    return target().WriteFile(handle, buffer, count);
  }
};

// A bulk fill whose records' write fails part way leaves the counters an
// append of each record would: every record up to the failing one counted
// and given its ID, the failing one counted before its slot was written.
TEST_F(RecordWritingTest, BulkFillFailingInsideABatchCountsTheRecordsPlaced) {
  TDataWriteFaults faults;
  TScopedOSLayer scoped(faults);
  TDataCursor& cursor = MakeResult("Failing", ResultDefinition(), *database_);
  ASSERT_TRUE(cursor.StartBulkFill());
  faults.Armed = true;
  std::int32_t appended = 0;
  const std::uint32_t code = RaisedCode([&] {
    // More than the writer holds in memory: some write must happen.
    for (; appended < 100000; ++appended) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, appended);
      cursor.BulkAppend(record.data(), true);
    }
  });
  faults.Armed = false;
  EXPECT_EQ(code, errWriteError);
  ASSERT_LT(appended, 100000);
  TDataTable& table = *cursor.Table();
  const std::int32_t slots = table.DataFile().GetBlockCount();
  EXPECT_EQ(table.GetRecordCount(), slots + 1);
  EXPECT_EQ(table.GetNextRecordID(), slots + 1);
  cursor.DropBulkFill();
  Drop(cursor);
}

}  // namespace pictova::db::cursor_test

namespace pictova::db::cursor_test {
namespace {

// The blocks of a table file after its header area, as they lie on disk.
std::vector<std::uint8_t> FileBlocks(TBufferedFile& file) {
  const std::int64_t start = file.GetHeaderAreaSize();
  const std::int64_t size = file.GetSize();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(size - start, 0)));
  file.Seek(0, start);
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

// A digest of a file's blocks (FNV-1a).
std::uint64_t Digest(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const std::uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001b3u;
  return hash;
}

// Fills an emptied result in one go: Id rising from 1, Grp drawn from a
// generator seeded with the row count, and the rest of each row as `rest`
// makes it (from the same generator).
void FillRows(TDataCursor& cursor, std::int32_t rows,
              const std::function<void(std::vector<std::uint8_t>&, std::int32_t, std::mt19937&)>& rest) {
  ASSERT_TRUE(cursor.StartBulkFill());
  std::mt19937 random(static_cast<std::uint32_t>(rows));
  for (std::int32_t id = 1; id <= rows; ++id) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetInt(cursor, record, 2, static_cast<std::int32_t>(random() % 40));
    rest(record, id, random);
    cursor.BulkAppend(record.data(), true);
  }
  cursor.FinishBulkFill();
}

// Rows of known values: Id, Grp, Name (none in every ninth row) and, when
// `wide`, Step (falling with ties), Lot (rising with ties) and names in
// both cases.
void FillKnownRows(TDataCursor& cursor, std::int32_t rows, bool wide) {
  FillRows(cursor, rows, [&](std::vector<std::uint8_t>& record, std::int32_t id, std::mt19937& random) {
    if (wide) {
      SetInt(cursor, record, 4, (rows - id) / 7);
      SetInt(cursor, record, 5, id / 7);
    }
    if (id % 9 != 0) SetText(cursor, record, 3, (wide && id % 2 != 0 ? "N" : "n") + std::to_string(random() % 300));
  });
}

// A result filled again and again in its own cursor (emptied between the
// fills, its build memory kept) writes the very record blocks and index
// pages a cursor filled once writes, for results of no, one, a few and
// many rows in any order of sizes.
TEST_F(RecordWritingTest, RefilledResultWritesTheBlocksOfAFreshFill) {
  const TTableDefinition definition = ResultDefinition();
  int made = 0;
  const auto makeResult = [&](TDataDirectory& database) -> TDataCursor& {
    return MakeResult("Result" + std::to_string(++made), definition, database);
  };
  for (TDataDirectory* database : {database_, &MemoryDatabase()}) {
    TDataCursor& refilled = makeResult(*database);
    for (const std::int32_t rows : {3000, 0, 1, 7, 20, 600, 2, 3000, 5}) {
      // Emptied once, a new result is in the state a refill starts from.
      refilled.EmptyTable();
      FillKnownRows(refilled, rows, false);
      TDataCursor& fresh = makeResult(*database);
      fresh.EmptyTable();
      FillKnownRows(fresh, rows, false);
      ASSERT_EQ(refilled.GetRecordCount(), rows);
      EXPECT_EQ(FileBlocks(refilled.Table()->IndexFile()), FileBlocks(fresh.Table()->IndexFile())) << rows;
      EXPECT_EQ(FileBlocks(refilled.Table()->DataFile()), FileBlocks(fresh.Table()->DataFile())) << rows;
      for (const char* index : {"", "ByName"}) {
        refilled.SetIndexName(index);
        fresh.SetIndexName(index);
        EXPECT_EQ(ReadAll(refilled), ReadAll(fresh)) << rows << " " << index;
      }
      refilled.SetIndexName("");
      Drop(fresh);
    }
    Drop(refilled);
  }
}

// A fill of a result in memory makes its record blocks in the memory
// file's own bytes: the files then hold the very bytes the same fill writes
// to a table on disk, for records that cross the memory file's pieces or
// not, records nearly as large as a piece, several index page sizes, a ciphered
// table and refills of a used result (its pieces past the end hold the
// last fill's bytes).
TEST_F(RecordWritingTest, BulkFillInMemoryHoldsTheBytesOfAFillOnDisk) {
  struct TCase {
    std::uint16_t NameLength;
    int Names;
    std::uint32_t PageSize;
    std::int32_t Rows;
    bool Encrypted;
  };
  const TCase cases[] = {
      {13, 1, 4096, 9000, false}, {13, 1, 1024, 3, false},    {200, 1, 2048, 2500, false}, {500, 4, 4096, 400, false},
      {500, 20, 8192, 30, false}, {500, 125, 4096, 7, false}, {13, 1, 4096, 9000, true},   {500, 4, 4096, 400, true},
  };
  int made = 0;
  for (const TCase& test : cases) {
    SCOPED_TRACE(std::to_string(test.NameLength) + " x " + std::to_string(test.Names) + ", " +
                 std::to_string(test.Rows) + (test.Encrypted ? " ciphered" : ""));
    std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Grp", fldInteger)};
    for (int name = 0; name < test.Names; ++name) {
      fields.push_back(Field("Name" + std::to_string(name), fldString, 0, test.NameLength));
    }
    TTableDefinition definition{fields, {}, 1, {}};
    definition.Options.IndexPageSize = test.PageSize;
    definition.Options.Encrypted = test.Encrypted;
    definition.Options.Password = test.Encrypted ? "secret" : "";
    definition.Indexes[0] = Index("", {{RecordIDFieldNumber}}, true);
    definition.Indexes[1] = Index("ByGrp", {{2}, {1}}, false, icFull);
    const auto fill = [&](TDataCursor& cursor, std::int32_t rows) {
      FillRows(cursor, rows, [&](std::vector<std::uint8_t>& record, std::int32_t id, std::mt19937& random) {
        for (int name = 0; name < test.Names; ++name) {
          const std::size_t length = random() % test.NameLength;
          SetText(cursor, record, 3 + name, std::string(length, static_cast<char>('a' + (id + name) % 26)));
        }
      });
    };
    std::vector<TDataCursor*> results;
    for (TDataDirectory* database : {database_, &MemoryDatabase()}) {
      TDataCursor& cursor = MakeResult("Same" + std::to_string(++made), definition, *database);
      cursor.EmptyTable();
      fill(cursor, test.Rows);
      results.push_back(&cursor);
    }
    TDataCursor& disk = *results[0];
    TDataCursor& memory = *results[1];
    for (const std::int32_t rows : {test.Rows, test.Rows / 3, test.Rows}) {
      for (TDataCursor* cursor : results) {
        cursor->EmptyTable();
        fill(*cursor, rows);
      }
      ASSERT_EQ(memory.GetRecordCount(), rows);
      EXPECT_EQ(memory.Table()->DataFile().GetSize(), disk.Table()->DataFile().GetSize());
      EXPECT_TRUE(FileBlocks(memory.Table()->DataFile()) == FileBlocks(disk.Table()->DataFile())) << rows;
      EXPECT_TRUE(FileBlocks(memory.Table()->IndexFile()) == FileBlocks(disk.Table()->IndexFile())) << rows;
      for (const char* index : {"", "ByGrp"}) {
        disk.SetIndexName(index);
        memory.SetIndexName(index);
        EXPECT_TRUE(ReadAll(memory) == ReadAll(disk)) << rows << " " << index;
      }
    }
    for (TDataCursor* cursor : results) Drop(*cursor);
  }
}

// A fill dropped half-way leaves the result in memory as it leaves one on
// disk: the blocks written by then, and none made past them; the result
// then fills again as a fresh one. A result that may not grow fails its
// fill before its file takes memory for the block.
TEST_F(RecordWritingTest, DroppedOrRefusedBulkFillInMemoryLeavesWhatAFillOnDiskLeaves) {
  const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Name", fldString, 0, 300)};
  TTableDefinition definition{fields, {}, 0, {}};
  definition.Indexes[0] = Index("", {{RecordIDFieldNumber}}, true);
  const auto append = [](TDataCursor& cursor, std::int32_t from, std::int32_t to) {
    for (std::int32_t id = from; id <= to; ++id) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id);
      SetText(cursor, record, 2, std::string(static_cast<std::size_t>(id % 290), 'x'));
      cursor.BulkAppend(record.data(), true);
    }
  };
  int made = 0;
  for (const std::int32_t rows : {1, 150, 5000}) {
    std::vector<TDataCursor*> results;
    for (TDataDirectory* database : {database_, &MemoryDatabase()}) {
      TDataCursor& cursor = MakeResult("Dropped" + std::to_string(++made), definition, *database);
      cursor.EmptyTable();
      ASSERT_TRUE(cursor.StartBulkFill());
      append(cursor, 1, rows);
      cursor.DropBulkFill();
      results.push_back(&cursor);
    }
    TDataCursor& disk = *results[0];
    TDataCursor& memory = *results[1];
    EXPECT_EQ(memory.Table()->DataFile().GetSize(), disk.Table()->DataFile().GetSize()) << rows;
    EXPECT_TRUE(FileBlocks(memory.Table()->DataFile()) == FileBlocks(disk.Table()->DataFile())) << rows;
    for (TDataCursor* cursor : results) {
      cursor->EmptyTable();
      ASSERT_TRUE(cursor->StartBulkFill());
      append(*cursor, 1, 300);
      cursor->FinishBulkFill();
    }
    EXPECT_TRUE(FileBlocks(memory.Table()->DataFile()) == FileBlocks(disk.Table()->DataFile())) << rows;
    EXPECT_TRUE(ReadAll(memory) == ReadAll(disk)) << rows;
    for (TDataCursor* cursor : results) Drop(*cursor);
  }

  TDataCursor& full = MakeResult("Full", definition, MemoryDatabase());
  full.EmptyTable();
  TDataFile& file = full.Table()->DataFile();
  const std::int64_t held = file.UnderlyingFile()->HeldMemory();
  const std::int64_t size = file.GetSize();
  ASSERT_TRUE(full.StartBulkFill());
  // The header counts as many records as a table may hold.
  SetHeaderInt32(file.Header(), datahdr::NextRecordNumber, engine_->Limits().MaxRecordCount + 1);
  EXPECT_EQ(RaisedCode([&] {
              append(full, 1, 3);
              full.FinishBulkFill();
            }),
            errTableFull);
  full.DropBulkFill();
  EXPECT_EQ(file.GetSize(), size);
  EXPECT_EQ(file.UnderlyingFile()->HeldMemory(), held);
  SetHeaderInt32(file.Header(), datahdr::NextRecordNumber, 1);
  Drop(full);
}

// A result cursor that moves on to tables of other index page sizes keeps
// its build memory (the last build's blocks among it): the pages it writes
// there are still those of a fresh cursor's fill.
TEST_F(RecordWritingTest, ResultOfAnotherPageSizeWritesTheBlocksOfAFreshFill) {
  const auto definitionWith = [&](std::uint32_t pageSize) {
    TTableDefinition definition = ResultDefinition();
    definition.Options.IndexPageSize = pageSize;
    return definition;
  };
  int made = 0;
  const auto create = [&](TDataCursor& cursor, std::uint32_t pageSize) {
    cursor.SetTableName("Result" + std::to_string(++made));
    cursor.ResultTable = true;
    cursor.TemporaryFiles = true;
    cursor.CreateTable(definitionWith(pageSize), false);
    cursor.Open();
    cursor.EmptyTable();
  };
  const auto fill = [](TDataCursor& cursor, std::int32_t rows) {
    ASSERT_TRUE(cursor.StartBulkFill());
    for (std::int32_t id = 1; id <= rows; ++id) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id);
      SetInt(cursor, record, 2, id % 40);
      SetText(cursor, record, 3, "n" + std::to_string(id * 7919 % 300));
      cursor.BulkAppend(record.data(), true);
    }
    cursor.FinishBulkFill();
  };
  for (TDataDirectory* database : {database_, &MemoryDatabase()}) {
    TDataCursor& moving = NewCursor("Start", true, database);
    create(moving, 4096);
    fill(moving, 3000);
    for (const std::uint32_t pageSize : {2048u, 8192u, 4096u, 1024u}) {
      moving.Close();
      create(moving, pageSize);
      fill(moving, 400);
      TDataCursor& fresh = NewCursor("Fresh", true, database);
      create(fresh, pageSize);
      fill(fresh, 400);
      EXPECT_EQ(FileBlocks(moving.Table()->IndexFile()), FileBlocks(fresh.Table()->IndexFile())) << pageSize;
      EXPECT_EQ(FileBlocks(moving.Table()->DataFile()), FileBlocks(fresh.Table()->DataFile())) << pageSize;
      Drop(fresh);
    }
    Drop(moving);
  }
}

// The record blocks and index pages a bulk fill writes are those of the
// fills before (checked against their digests), for leaves of every kind
// of compression, keys that arrive in order or not, a single leaf, levels
// of several pages and trees of several levels.
TEST_F(RecordWritingTest, BulkFillWritesTheKnownBlocks) {
  struct TCase {
    std::uint8_t Compression;
    std::uint32_t PageSize;
    std::int32_t Rows;
    std::uint64_t IndexDigest;
    std::uint64_t DataDigest;
  };
  const TCase cases[] = {
      {icNone, 4096, 20, 0x17da1adaff32c924u, 0xf414c20c7594091cu},
      {icDuplicates, 4096, 20, 0xe0fd409021dc824cu, 0xf414c20c7594091cu},
      {icTrailing, 4096, 20, 0xd0046bd4f67ab2ffu, 0xf414c20c7594091cu},
      {icFull, 4096, 20, 0x69468c5a596c89cdu, 0xf414c20c7594091cu},
      {icNone, 1024, 3000, 0x92c02a30fe4a12d6u, 0x9d43f472d8138025u},
      {icDuplicates, 1024, 3000, 0x309d4f86301ff7f2u, 0x9d43f472d8138025u},
      {icTrailing, 1024, 3000, 0xd0a738546deb2d5bu, 0x9d43f472d8138025u},
      {icFull, 1024, 3000, 0x323ae2ab93df85eau, 0x9d43f472d8138025u},
      {icFull, 8192, 700, 0x0e8a04013b6153d8u, 0x9da05a598a61b120u},
  };
  int made = 0;
  for (const TCase& test : cases) {
    const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Grp", fldInteger),
                                               Field("Name", fldString, 0, 13)};
    TTableDefinition definition{fields, {}, 2, {}};
    definition.Options.IndexPageSize = test.PageSize;
    definition.Indexes[0] = Index("", {{RecordIDFieldNumber}}, true, test.Compression);
    definition.Indexes[1] = Index("ByName", {{3}, {2, true}}, false, test.Compression);
    definition.Indexes[2] = Index("ByGrp", {{2}}, false, test.Compression);
    TDataCursor& cursor = MakeResult("Known" + std::to_string(++made), definition, *database_);
    cursor.EmptyTable();
    FillKnownRows(cursor, test.Rows, false);
    ASSERT_EQ(cursor.GetRecordCount(), test.Rows);
    EXPECT_EQ(Digest(FileBlocks(cursor.Table()->IndexFile())), test.IndexDigest) << made;
    EXPECT_EQ(Digest(FileBlocks(cursor.Table()->DataFile())), test.DataDigest) << made;
    Drop(cursor);
  }
}

// Large fills save most leaves straight from their keys: their index pages
// are still those the fills before wrote (checked against their digests),
// for every leaf compression, unique and non-unique keys, descending and
// case-insensitive parts, keys of several parts arriving in order, with
// ties or unordered, one leaf and trees of three levels and more.
TEST_F(RecordWritingTest, LargeBulkFillWritesTheKnownIndexPages) {
  struct TCase {
    std::uint8_t Compression;
    std::uint32_t PageSize;
    std::int32_t Rows;
    std::uint64_t IndexDigest;
  };
  const TCase cases[] = {
      {icNone, 1024, 15, 0x481ea87f476e7767u},        {icDuplicates, 1024, 15, 0x0e81d111dc7ea1a4u},
      {icTrailing, 1024, 15, 0x9086143ee41c9c17u},    {icFull, 1024, 15, 0x62e962e1dcea33d9u},
      {icNone, 1024, 30000, 0xbb1a0fb27b48cf64u},     {icDuplicates, 1024, 30000, 0x139df19bbc4b4e02u},
      {icTrailing, 1024, 30000, 0xd08f1cb0132ab43eu}, {icFull, 1024, 30000, 0xbac4ebda34cff73au},
      {icFull, 4096, 40000, 0x07f3afbc8a3c7ebfu},     {icNone, 4096, 40000, 0xf549084cc2c7a778u},
  };
  const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Grp", fldInteger),
                                             Field("Name", fldString, 0, 13), Field("Step", fldInteger),
                                             Field("Lot", fldInteger)};
  int made = 0;
  for (const TCase& test : cases) {
    TTableDefinition definition{fields, {}, 6, {}};
    definition.Options.IndexPageSize = test.PageSize;
    // In order (unique, two parts), with ties, descending, unordered.
    definition.Indexes[0] = Index("", {{1}, {RecordIDFieldNumber}}, true, test.Compression);
    definition.Indexes[1] = Index("ByLot", {{5}}, false, test.Compression);
    definition.Indexes[2] = Index("ByIdDown", {{1, true}}, false, test.Compression);
    definition.Indexes[3] = Index("ByStepDown", {{4, true}, {1}}, true, test.Compression);
    definition.Indexes[4] = Index("ByName", {{3}, {2, true}}, false, test.Compression, true);
    definition.Indexes[5] = Index("ByGrp", {{2}}, false, test.Compression);
    definition.Indexes[6] = Index("ByStep", {{4}}, false, test.Compression);
    for (TDataDirectory* database : {database_, &MemoryDatabase()}) {
      TDataCursor& cursor = MakeResult("Large" + std::to_string(++made), definition, *database);
      cursor.EmptyTable();
      FillKnownRows(cursor, test.Rows, true);
      ASSERT_EQ(cursor.GetRecordCount(), test.Rows);
      EXPECT_EQ(Digest(FileBlocks(cursor.Table()->IndexFile())), test.IndexDigest)
          << int{test.Compression} << " " << test.PageSize << " " << test.Rows;
      Drop(cursor);
    }
  }
}

// Keys that rise for a long while and then fall once (second, last, at and
// around the edges of a leaf's worth, inside) give the index orders appends
// one by one give, for unique and non-unique keys of every leaf kind; a
// unique key repeated among rising ones fails the fill wherever it comes.
TEST_F(RecordWritingTest, BulkFillKeysRisingUntilOneFallsGiveTheOrderOfAppends) {
  constexpr std::int32_t Rows = 2000;
  const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Num", fldInteger),
                                             Field("Name", fldString, 0, 13)};
  const auto fill = [&](TDataCursor& cursor, std::int32_t falls, std::int32_t repeats, TDataCursor* oneByOne) {
    ASSERT_TRUE(cursor.StartBulkFill());
    for (std::int32_t id = 1; id <= Rows; ++id) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id);
      // The falling key lands among the earlier ones, not below them all.
      std::int32_t num = id == falls ? id - 3 : 2 * id;
      if (id == repeats) num = 2 * (id - 1);
      SetInt(cursor, record, 2, num);
      SetText(cursor, record, 3, "n" + std::to_string(id % 37));
      if (oneByOne != nullptr) oneByOne->AppendRecord(record.data(), false, true, false, false, false);
      cursor.BulkAppend(record.data(), true);
    }
    cursor.FinishBulkFill();
  };
  int made = 0;
  for (const std::uint8_t compression : {icNone, icDuplicates, icTrailing, icFull}) {
    TTableDefinition definition{fields, {}, 1, {}};
    definition.Options.IndexPageSize = 1024;
    definition.Indexes[0] = Index("", {{2}, {RecordIDFieldNumber}}, true, compression);
    definition.Indexes[1] = Index("ByNum", {{2}}, false, compression);
    for (const std::int32_t falls : {0, 2, 168, 169, 170, 171, 202, 203, 204, 1000, Rows}) {
      TDataCursor& oneByOne = MakeResult("OneByOne" + std::to_string(++made), definition, *database_);
      TDataCursor& bulk = MakeResult("Bulk" + std::to_string(made), definition, *database_);
      fill(bulk, falls, 0, &oneByOne);
      ASSERT_EQ(bulk.GetRecordCount(), Rows);
      for (const char* index : {"", "ByNum"}) {
        oneByOne.SetIndexName(index);
        bulk.SetIndexName(index);
        EXPECT_EQ(ReadAll(bulk), ReadAll(oneByOne)) << int{compression} << " " << falls << " " << index;
      }
      Drop(oneByOne);
      Drop(bulk);
    }
    definition.Indexes[1] = Index("UniqueNum", {{2}}, true, compression);
    for (const std::int32_t repeats : {2, 169, 1000, Rows}) {
      TDataCursor& bulk = MakeResult("Repeats" + std::to_string(++made), definition, *database_);
      EXPECT_EQ(RaisedCode([&] { fill(bulk, 0, repeats, nullptr); }), errDuplicateKey)
          << int{compression} << " " << repeats;
      Drop(bulk);
    }
  }
}

// A statement's own result in the in-memory database, run after run as a
// statement runs it: emptied when it holds rows, then filled one append at
// a time in a transaction of its own, committed or rolled back. After each
// run it reads as a result made fresh and filled by the same run (record
// IDs, record numbers, hashes, both indexes), a rolled-back run as an
// empty one, for fills of no, one, a few and many rows.
TEST_F(RecordWritingTest, ResultRefilledInItsOwnTransactionsReadsAsAFreshOne) {
  const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Name", fldString, 0, 13)};
  TTableDefinition definition{fields, {}, 1, {}};
  definition.Indexes[0] = Index("", {{RecordIDFieldNumber}}, true);
  definition.Indexes[1] = Index("ByName", {{2}, {1}}, false, icFull);
  TDataDirectory& database = MemoryDatabase();
  int made = 0;
  const auto makeResult = [&]() -> TDataCursor& {
    return MakeResult("Own" + std::to_string(++made), definition, database);
  };
  const auto run = [&](TDataCursor& cursor, std::int32_t rows, bool commit) {
    if (cursor.GetTableRecordCount() > 0) cursor.EmptyTable();
    database.StartTableTransaction(*cursor.Table());
    ASSERT_TRUE(database.InTransaction());
    for (std::int32_t id = 1; id <= rows; ++id) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id * 7);
      SetText(cursor, record, 2, "n" + std::to_string((id * 37) % 11));
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    if (commit) {
      database.Commit(false, true);
    } else {
      database.Rollback();
    }
    ASSERT_FALSE(database.InTransaction());
    // The cursor learns of a rollback as a statement's reader does.
    cursor.Reinitialize();
  };
  TDataCursor& reused = makeResult();
  struct TStep {
    std::int32_t Rows;
    bool Commit;
  };
  const TStep steps[] = {{1, true},   {0, true},  {1, true}, {5, false},    {5, true},
                         {300, true}, {1, false}, {0, true}, {2000, false}, {2, true}};
  for (const TStep step : steps) {
    run(reused, step.Rows, step.Commit);
    TDataCursor& fresh = makeResult();
    run(fresh, step.Commit ? step.Rows : 0, true);
    ASSERT_EQ(reused.GetTableRecordCount(), fresh.GetTableRecordCount()) << step.Rows;
    ASSERT_EQ(reused.GetRecordCount(), fresh.GetRecordCount()) << step.Rows;
    EXPECT_EQ(reused.GetPhysicalRecordCount(), fresh.GetPhysicalRecordCount()) << step.Rows;
    for (const char* index : {"", "ByName"}) {
      reused.SetIndexName(index);
      fresh.SetIndexName(index);
      EXPECT_EQ(ReadAll(reused), ReadAll(fresh)) << step.Rows << " " << index;
    }
    reused.SetIndexName("");
    Drop(fresh);
    // Between some of the runs a flush: what the files did not get yet
    // reaches them, the headers read from them are the ones in memory, and
    // a later rollback must not go back to what they hold then.
    if (step.Commit && step.Rows < 2) continue;
    reused.Table()->FlushBuffers(false, false, false, false, false);
    TBufferedFile* files[] = {&reused.Table()->DataFile(), &reused.Table()->IndexFile()};
    for (TBufferedFile* file : files) {
      std::vector<std::uint8_t> stored(FileHeaderSize);
      file->Seek(0, 0);
      ASSERT_EQ(file->Read(stored.data(), FileHeaderSize), FileHeaderSize);
      std::vector<std::uint8_t> held(file->Header(), file->Header() + FileHeaderSize);
      stored[file->GetPendingChangeOffset()] = 0;
      held[file->GetPendingChangeOffset()] = 0;
      EXPECT_EQ(stored, held) << step.Rows;
    }
  }
  Drop(reused);
}

// A result read right after its bulk fill, in every direction and order,
// first backward or first forward, reads as the same rows appended one by
// one to a fresh result; every record block and index page its pools hold
// then is what a read of the file gives.
TEST_F(RecordWritingTest, ResultReadRightAfterItsFillReadsAsAppendsInEveryDirection) {
  const TTableDefinition definition = ResultDefinition();
  TDataDirectory& database = MemoryDatabase();
  int made = 0;
  const auto makeResult = [&]() -> TDataCursor& {
    TDataCursor& cursor = NewCursor("Read" + std::to_string(++made), true, &database);
    cursor.ResultTable = true;
    cursor.TemporaryFiles = true;
    cursor.CreateTable(definition, false);
    cursor.Open();
    return cursor;
  };
  const auto rowOf = [](TDataCursor& cursor, std::int32_t id) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetInt(cursor, record, 2, id * 31 % 40);
    SetText(cursor, record, 3, "n" + std::to_string(id * 7919 % 300));
    return record;
  };
  const auto readBackward = [](TDataCursor& cursor) {
    std::vector<std::vector<std::uint8_t>> records;
    cursor.SetToEnd();
    std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()), 0);
    while (cursor.GetPriorRecord(record.data()) == crOK) records.insert(records.begin(), record);
    return records;
  };
  // Each record block pooled loads as the file's bytes of it load.
  const auto expectPoolIsFile = [](TDataCursor& cursor, std::int32_t rows) {
    TBufferedFile& file = cursor.Table()->DataFile();
    const std::int64_t blockSize = file.GetBlockSize();
    std::vector<std::uint8_t> image(static_cast<std::size_t>(blockSize));
    TRecord loaded(file);
    for (std::int32_t number = 1; number <= file.GetBlockCount(); ++number) {
      const TBuffer* pooled = file.PeekBuffer(number);
      if (pooled == nullptr) continue;
      EXPECT_FALSE(pooled->Dirty()) << rows << " " << number;
      EXPECT_FALSE(pooled->Pinned()) << rows << " " << number;
      file.Seek(0, file.GetHeaderAreaSize() + (number - 1) * blockSize);
      ASSERT_EQ(file.Read(image.data(), blockSize), blockSize);
      loaded.LoadFromBuffer(image.data());
      EXPECT_TRUE(pooled->SameAs(loaded)) << rows << " " << number;
    }
    EXPECT_LE(file.BufferCount(), file.Capacity()) << rows;
    // An index page pooled holds what a load of the file's page gives, and
    // saves as the file holds it.
    TBufferedFile& pages = cursor.Table()->IndexFile();
    const std::int64_t pageSize = pages.GetBlockSize();
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(pageSize));
    std::vector<std::uint8_t> saved(static_cast<std::size_t>(pageSize));
    TPage read(pages);
    int pooledPages = 0;
    for (std::int32_t number = 1; number <= pages.GetBlockCount(); ++number) {
      TBuffer* pooled = pages.PeekBuffer(number);
      if (pooled == nullptr) continue;
      ++pooledPages;
      EXPECT_FALSE(pooled->Dirty()) << rows << " " << number;
      EXPECT_FALSE(pooled->Pinned()) << rows << " " << number;
      pages.Seek(0, pages.GetHeaderAreaSize() + (number - 1) * pageSize);
      ASSERT_EQ(pages.Read(stored.data(), pageSize), pageSize);
      const auto& page = static_cast<const TPage&>(*pooled);
      read.ClearForLoad(page.MatchesIndex(0) ? 0 : 1);
      read.LoadFromBuffer(stored.data());
      ASSERT_EQ(page.GetPageType(), read.GetPageType()) << rows << " " << number;
      ASSERT_EQ(page.GetKeyCount(), read.GetKeyCount()) << rows << " " << number;
      EXPECT_EQ(page.GetPrevPage(), read.GetPrevPage()) << rows << " " << number;
      EXPECT_EQ(page.GetNextPage(), read.GetNextPage()) << rows << " " << number;
      EXPECT_EQ(page.GetUsedSize(), read.GetUsedSize()) << rows << " " << number;
      EXPECT_EQ(page.GetSubtreeKeyCount(), read.GetSubtreeKeyCount()) << rows << " " << number;
      for (std::int32_t entry = 1; entry <= page.GetKeyCount(); ++entry) {
        ASSERT_EQ(0, std::memcmp(page.GetEntryKey(entry), read.GetEntryKey(entry), page.KeySize()))
            << rows << " " << number << " " << entry;
        ASSERT_EQ(page.GetEntryPointer(entry), read.GetEntryPointer(entry)) << rows << " " << number;
        ASSERT_EQ(page.GetEntryKeyCount(entry), read.GetEntryKeyCount(entry)) << rows << " " << number;
        ASSERT_EQ(page.GetEntryL(entry), read.GetEntryL(entry)) << rows << " " << number;
        ASSERT_EQ(page.GetEntryT(entry), read.GetEntryT(entry)) << rows << " " << number;
      }
      std::fill(saved.begin(), saved.end(), std::uint8_t{0});
      pooled->SaveToBuffer(saved.data());
      EXPECT_EQ(saved, stored) << rows << " " << number;
    }
    // A small result's pages are all there to be read.
    if (rows > 0 && rows <= 20) EXPECT_EQ(pooledPages, pages.GetBlockCount()) << rows;
    EXPECT_LE(pages.BufferCount(), pages.Capacity()) << rows;
  };
  TDataCursor& refilled = makeResult();
  for (const std::int32_t rows : {0, 1, 20, 600, 3000, 20, 1, 0}) {
    TDataCursor& fresh = makeResult();
    for (std::int32_t id = 1; id <= rows; ++id) {
      std::vector<std::uint8_t> record = rowOf(fresh, id);
      fresh.AppendRecord(record.data(), false, true, false, false, false);
    }
    for (const bool backwardFirst : {true, false}) {
      refilled.SetIndexName("");
      refilled.EmptyTable();
      ASSERT_TRUE(refilled.StartBulkFill());
      for (std::int32_t id = 1; id <= rows; ++id) refilled.BulkAppend(rowOf(refilled, id).data(), true);
      refilled.FinishBulkFill();
      ASSERT_EQ(refilled.GetRecordCount(), rows);
      expectPoolIsFile(refilled, rows);
      for (const char* index : {"", "ByName", "natural"}) {
        if (std::string(index) == "natural") {
          refilled.SwitchIndex(NaturalOrder);
          fresh.SwitchIndex(NaturalOrder);
        } else {
          refilled.SetIndexName(index);
          fresh.SetIndexName(index);
        }
        const auto expected = ReadAll(fresh);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(rows));
        if (backwardFirst) EXPECT_EQ(readBackward(refilled), expected) << rows << " " << index;
        EXPECT_EQ(ReadAll(refilled), expected) << rows << " " << index;
        EXPECT_EQ(readBackward(refilled), expected) << rows << " " << index;
      }
    }
    Drop(fresh);
  }
  Drop(refilled);
}

// A result's index on keys of a few bytes (a unique integer, its sign
// included), filled in no order, reads in the order appends give it, for
// a single leaf and for levels of several pages.
TEST_F(RecordWritingTest, BulkFillOfShortKeysInAnyOrderReadsAsAppends) {
  const std::vector<TFieldDescriptor> fields{Field("Id", fldInteger), Field("Name", fldString, 0, 13)};
  TTableDefinition definition{fields, {}, 1, {}};
  definition.Indexes[0] = Index("", {{RecordIDFieldNumber}}, true);
  definition.Indexes[1] = Index("ById", {{1}}, true, icFull);
  int made = 0;
  const auto rowOf = [](TDataCursor& cursor, std::int32_t n) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, n * 7919 % 2003 - 1000);
    SetText(cursor, record, 2, "n" + std::to_string(n % 300));
    return record;
  };
  for (const std::int32_t rows : {2, 20, 1500}) {
    TDataCursor& bulk = MakeResult("Short" + std::to_string(++made), definition, *database_);
    bulk.EmptyTable();
    ASSERT_TRUE(bulk.StartBulkFill());
    for (std::int32_t n = 1; n <= rows; ++n) bulk.BulkAppend(rowOf(bulk, n).data(), true);
    bulk.FinishBulkFill();
    TDataCursor& appended = MakeResult("Short" + std::to_string(++made), definition, *database_);
    for (std::int32_t n = 1; n <= rows; ++n) {
      std::vector<std::uint8_t> record = rowOf(appended, n);
      appended.AppendRecord(record.data(), false, true, false, false, false);
    }
    for (const char* index : {"", "ById"}) {
      bulk.SetIndexName(index);
      appended.SetIndexName(index);
      const auto expected = ReadAll(appended);
      ASSERT_EQ(expected.size(), static_cast<std::size_t>(rows));
      EXPECT_EQ(ReadAll(bulk), expected) << rows << " " << index;
    }
    Drop(bulk);
    Drop(appended);
  }
}

}  // namespace
}  // namespace pictova::db::cursor_test
