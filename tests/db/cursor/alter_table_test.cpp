// Restructuring tables: values follow their fields through added, dropped,
// widened, narrowed and retyped fields; what cannot be carried over goes
// only when the data-lost handler lets it, and otherwise the table stays as
// it was.

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/core/os_layer.h"
#include "db/core/records_bitmap.h"
#include "db/storage/error_codes.h"
#include "db/storage/index_file.h"
#include "db/storage/rollback_journal.h"

namespace pictova::db::cursor_test {
namespace {

namespace fs = std::filesystem;

struct TLossLog {
  // Each entry is the cause and the context the cursor reported, a field or index name in the
  // tests below, in the order asked.
  std::vector<std::pair<TDataLostCause, std::string>> Asked;
  // Answers: stop asking after this many questions (0: never), and clear
  // continue at this question (0: never).
  int StopAskingAfter = 0;
  int StopAt = 0;
};

// Handed to SetDataLostHandler with a TLossLog as owner. It only ever sets the two flags, so a
// question below both thresholds leaves the cursor's own values. With StopAt = 1, the first
// question already clears continueWork.
void OnLoss(void* owner, TDataLostCause cause, const std::string& context, bool& stopAsking, bool& continueWork) {
  auto& log = *static_cast<TLossLog*>(owner);
  log.Asked.emplace_back(cause, context);
  const int asked = static_cast<int>(log.Asked.size());
  if (log.StopAskingAfter != 0 && asked >= log.StopAskingAfter) stopAsking = true;
  if (log.StopAt != 0 && asked >= log.StopAt) continueWork = false;
}

// Collects each reported percent, so a test can check that the last one is 100.
void OnPercent(void* owner, int percent) { static_cast<std::vector<int>*>(owner)->push_back(percent); }

class AlterTableTest : public TCursorFixture {
 protected:
  // Id integer (primary), Name string(20), Code string(8), Photo BLOB.
  // Row i: Name "name<i>" (row 4: a 15-character name), Code "<i*11>",
  // Photo bytes; row 6 holds NULLs.
  TDataCursor& Table() {
    CreateTable("Items",
                {Field("Id", fldInteger), Field("Name", fldString, 0, 20), Field("Code", fldString, 0, 8),
                 Field("Photo", fldBlob)},
                {Index("", {{1}}, true)});
    TDataCursor& cursor = NewCursor("Items", true);
    cursor.Open();
    for (int id = 1; id <= 6; ++id) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id);
      if (id != 6) {
        // The 15-character name makes a narrowing of Name to 10 lose exactly one value, row 4's.
        SetText(cursor, record, 2, id == 4 ? "a-rather-long-n" : "name" + std::to_string(id));
        SetText(cursor, record, 3, std::to_string(id * 11));
        // Each BLOB is id*300 bytes of the byte id, so its size tells the row: row 5 holds 1500
        // bytes.
        PutBlob(cursor, record, 4, std::vector<std::uint8_t>(static_cast<std::size_t>(id * 300), std::uint8_t(id)));
      }
      cursor.AppendRecord(record.data(), false, true, false, false, false);
      // Releases the BLOB buffers PutBlob attached to the record buffer, after each append and
      // before the buffer goes out of scope.
      cursor.FreeRecordBlobs(record.data());
    }
    // Record ids taken before any change, so later tests can check that a rewrite keeps them.
    recordIDs_ = IDs(cursor);
    cursor.Close();
    return cursor;
  }

  // Maps each row's Id field to its record id, so two maps are equal only when every row kept its
  // record id.
  static std::map<std::int32_t, std::int32_t> IDs(TDataCursor& cursor) {
    std::map<std::int32_t, std::int32_t> ids;
    for (auto& record : ReadAll(cursor)) ids[GetInt(cursor, record, 1)] = TDataCursor::GetRecordID(record.data());
    return ids;
  }

  // The table's current definition (the cursor open).
  static TTableDefinition Current(TDataCursor& cursor) {
    // Slot 0 of Indexes is the primary index and slots 1 to SecondaryCount are the secondaries.
    // The text index is not filled in here.
    TTableDefinition definition;
    for (int i = 1; i <= cursor.GetFieldCount(); ++i) definition.Fields.push_back(cursor.FieldByNumber(i));
    definition.SecondaryCount = cursor.GetIndexCount();
    for (int i = 0; i <= definition.SecondaryCount; ++i) {
      definition.Indexes[static_cast<std::size_t>(i)] = cursor.GetIndexDefinition(i);
    }
    definition.Options.IndexPageSize = cursor.GetIndexPageSize();
    definition.Options.BlobBlockSize = cursor.GetBlobBlockSize();
    definition.Options.LastAutoIncValue = -1;
    return definition;
  }

  // Reads every file of the Items table except the lock file, so comparing two snapshots shows
  // whether a failed alter left each byte in place.
  std::map<std::string, std::vector<std::uint8_t>> TableFiles() {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(Folder())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("Items.") && !name.ends_with(".lck")) files[name] = FileBytes(entry.path().string());
    }
    return files;
  }

  std::map<std::int32_t, std::int32_t> recordIDs_;
};

TEST_F(AlterTableTest, ValuesFollowTheirFieldsThroughWidenedRetypedAddedAndDroppedFields) {
  TDataCursor& cursor = Table();
  cursor.Open();
  TTableDefinition definition = Current(cursor);
  cursor.Close();
  // Code (a string of digits) becomes an integer, Name widens to 40, Photo
  // is dropped, and a new Note field with a default comes first.
  TFieldDescriptor code = definition.Fields[2];
  // Codes are digits only, such as "33", so the change to integer loses nothing and no question
  // about Code is asked.
  code.SetDataType(fldInteger);
  code.SetDeclaredSize(0);
  TFieldDescriptor name = definition.Fields[1];
  name.SetDeclaredSize(40);
  TFieldDescriptor note = Field("Note", fldString, 0, 10);
  note.SetDefaultValue("none");
  // Note comes first, so Id becomes field 2, Name field 3 and Code field 4, which the checks below
  // use.
  definition.Fields = {note, definition.Fields[0], name, code};
  TLossLog log;
  // The second question sets stopAsking, which is why only two are logged although rows 1 to 5
  // each hold a Photo.
  log.StopAskingAfter = 2;
  std::vector<int> percents;
  cursor.SetDataLostHandler(&log, OnLoss);
  cursor.SetProgressHandler(&percents, OnPercent);
  // With false the backups are kept: the old data, index and BLOB files remain as .dbk, .ibk and
  // .bbk.
  cursor.AlterTable(definition, false);
  // AlterTable leaves the cursor closed, so it is reopened before reading.
  EXPECT_FALSE(cursor.IsOpen());
  // The dropped BLOB was asked about until the handler stopped the asking.
  ASSERT_EQ(log.Asked.size(), 2u);
  EXPECT_EQ(log.Asked[0], (std::pair<TDataLostCause, std::string>{dlFieldDeletion, "Photo"}));
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  for (const char* backup : {"Items.dbk", "Items.ibk", "Items.bbk"}) EXPECT_TRUE(fs::exists(Folder() + backup));

  cursor.Open();
  ASSERT_EQ(cursor.GetFieldCount(), 4);
  EXPECT_EQ(cursor.FieldByNumber(1).Name(), "Note");
  EXPECT_EQ(cursor.FieldByNumber(4).DataType(), fldInteger);
  const auto records = ReadAll(cursor);
  ASSERT_EQ(records.size(), 6u);
  for (auto record : records) {
    const std::int32_t id = GetInt(cursor, record, 2);
    // The new field takes its default "none" in every row, row 6 included.
    EXPECT_EQ(GetText(cursor, record, 1), "none");
    if (id == 6) {
      EXPECT_TRUE(IsNull(cursor, record, 3));
      EXPECT_TRUE(IsNull(cursor, record, 4));
      continue;
    }
    EXPECT_EQ(GetText(cursor, record, 3), id == 4 ? "a-rather-long-n" : "name" + std::to_string(id));
    EXPECT_EQ(GetInt(cursor, record, 4), id * 11);
    // The rewrite keeps each row's record id.
    EXPECT_EQ(TDataCursor::GetRecordID(record.data()), recordIDs_.at(id));
  }
}

TEST_F(AlterTableTest, ALossyNarrowingFailsWithoutAHandlerAndLeavesTheTableAsItWas) {
  TDataCursor& cursor = Table();
  cursor.Open();
  TTableDefinition definition = Current(cursor);
  cursor.Close();
  definition.Fields[1].SetDeclaredSize(10);  // "a-rather-long-n" does not fit
  const auto before = TableFiles();
  // Without a handler, a value that does not fit raises errInvalidFieldDefinition, and the
  // snapshot shows every file unchanged.
  EXPECT_EQ(RaisedCode([&] { cursor.AlterTable(definition, false); }), errInvalidFieldDefinition);
  EXPECT_EQ(TableFiles(), before);

  // A handler that stops the run: the same.
  TLossLog stop;
  stop.StopAt = 1;
  cursor.SetDataLostHandler(&stop, OnLoss);
  // StopAt = 1 clears continueWork at the first question, which is about Name. AlterTable then
  // returns without raising and still changes nothing.
  cursor.AlterTable(definition, false);
  EXPECT_EQ(stop.Asked, (std::vector<std::pair<TDataLostCause, std::string>>{{dlFieldConversion, "Name"}}));
  EXPECT_EQ(TableFiles(), before);

  // A handler that lets the value go: only that value goes.
  TLossLog accept;
  cursor.SetDataLostHandler(&accept, OnLoss);
  // An empty TLossLog answers without touching the flags, so the run goes on and only row 4's Name
  // becomes null. With true, no .dbk backup is kept.
  cursor.AlterTable(definition, true);
  EXPECT_EQ(accept.Asked.size(), 1u);
  EXPECT_FALSE(fs::exists(Folder() + "Items.dbk"));
  cursor.Open();
  for (auto record : ReadAll(cursor)) {
    const std::int32_t id = GetInt(cursor, record, 1);
    if (id == 4) {
      EXPECT_TRUE(IsNull(cursor, record, 2));
    } else if (id != 6) {
      EXPECT_EQ(GetText(cursor, record, 2), "name" + std::to_string(id));
      // The other rows keep their names, and their BLOB sizes, id*300, still match their rows.
      EXPECT_EQ(TakeBlob(cursor, record, 4).size(), static_cast<std::size_t>(id * 300));
    }
  }
}

TEST_F(AlterTableTest, ConversionsThatLoseValuesAreAskedAbout) {
  struct TCase {
    const char* Name;
    std::uint8_t Type;
    std::uint16_t Size;
    int Losses;
  };
  // Codes are "11" ... "55": all fit an integer and a small integer; a
  // string(2) holds them all; a boolean holds none of them whole.
  const TCase cases[] = {
      {"to integer", fldInteger, 0, 0},
      {"to small integer", fldSmallInt, 0, 0},
      {"to string(2)", fldString, 2, 0},
      {"to string(1)", fldString, 1, 5},
      {"to boolean", fldBoolean, 0, 5},
  };
  TDataCursor& cursor = Table();
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    cursor.Open();
    TTableDefinition definition = Current(cursor);
    cursor.Close();
    // Field index 2 is Code, the third field.
    definition.Fields[2].SetDataType(test.Type);
    definition.Fields[2].SetDeclaredSize(test.Size);
    TLossLog stop;
    stop.StopAt = 1;
    cursor.SetDataLostHandler(&stop, OnLoss);
    // StopAt = 1 ends the run at the first loss. A lossy case therefore logs one question and
    // leaves Code a string, while a lossless one logs none and changes the type.
    cursor.AlterTable(definition, true);
    EXPECT_EQ(static_cast<int>(stop.Asked.size()), std::min(test.Losses, 1));
    cursor.Open();
    EXPECT_EQ(cursor.FieldByNumber(3).DataType(), test.Losses == 0 ? test.Type : fldString);
    cursor.Close();
    // Each lossless case turns Code back into string(8), so the next case starts from the same
    // texts. The loop after the cases checks that every value survived the round trips, e.g. "55"
    // to 55 and back to "55".
    if (test.Losses == 0) {
      // Back to the string it was.
      cursor.Open();
      definition = Current(cursor);
      cursor.Close();
      definition.Fields[2].SetDataType(fldString);
      definition.Fields[2].SetDeclaredSize(8);
      cursor.AlterTable(definition, true);
    }
  }
  cursor.Open();
  for (auto record : ReadAll(cursor)) {
    const std::int32_t id = GetInt(cursor, record, 1);
    if (id != 6) {
      EXPECT_EQ(GetText(cursor, record, 3), std::to_string(id * 11));
    }
  }
}

TEST_F(AlterTableTest, UniqueIndexOverDuplicatesAndRequiredOverNullsAskPerRecord) {
  TDataCursor& cursor = Table();
  cursor.Open();
  // Two rows share a Name.
  std::vector<std::uint8_t> record = NewRecord(cursor);
  // Row 7 repeats row 2's name "name2" and, like row 6, has no Code or Photo.
  SetInt(cursor, record, 1, 7);
  SetText(cursor, record, 2, "name2");
  cursor.AppendRecord(record.data(), false, true, false, false, false);
  TTableDefinition definition = Current(cursor);
  cursor.Close();
  definition.Indexes[1] = Index("ByName", {{2}}, true);
  definition.SecondaryCount = 1;
  const auto before = TableFiles();
  // Without a handler, the unique ByName index over a duplicate raises errDuplicateKey and the
  // files stay as they were.
  EXPECT_EQ(RaisedCode([&] { cursor.AlterTable(definition, false); }), errDuplicateKey);
  EXPECT_EQ(TableFiles(), before);

  // Requiring Name adds a validity failure for row 6, whose Name is null; the log shows it asked
  // before the key violation of row 7.
  definition.Fields[1].SetRequired(true);
  TLossLog log;
  cursor.SetDataLostHandler(&log, OnLoss);
  // An empty log lets both rows go, so the table keeps 5 of its 7 rows and gains the index.
  cursor.AlterTable(definition, false);
  // Row 6 has no Name, row 7 repeats one.
  ASSERT_EQ(log.Asked.size(), 2u);
  EXPECT_EQ(log.Asked[0], (std::pair<TDataLostCause, std::string>{dlValidityCheckFail, "Name"}));
  EXPECT_EQ(log.Asked[1], (std::pair<TDataLostCause, std::string>{dlKeyViolation, "ByName"}));
  cursor.Open();
  EXPECT_TRUE(cursor.IndexExists("ByName"));
  EXPECT_EQ(ReadAll(cursor).size(), 5u);
}

TEST_F(AlterTableTest, RenamingAFieldUpdatesTheDescriptorsInPlace) {
  TDataCursor& cursor = Table();
  cursor.Open();
  TTableDefinition definition = Current(cursor);
  cursor.Close();
  definition.Fields[1].SetName("Title");
  definition.Fields[1].SetDescription("What the photo shows");
  // A rename and a new description alone leave no .dbk backup although backups were asked for, and
  // the record ids stay the same.
  cursor.AlterTable(definition, false);
  EXPECT_FALSE(fs::exists(Folder() + "Items.dbk"));
  cursor.Open();
  EXPECT_EQ(cursor.FieldByNumber(2).Name(), "Title");
  EXPECT_EQ(cursor.FieldByNumber(2).Description(), "What the photo shows");
  EXPECT_EQ(IDs(cursor), recordIDs_);
}

TEST_F(AlterTableTest, InTheMemoryDatabaseNoBackupsAreKept) {
  TDataDirectory& memory = MemoryDatabase();
  CreateTable("Items", {Field("Id", fldInteger), Field("Name", fldString, 0, 20)}, {Index("", {{1}}, true)}, {},
              &memory);
  TDataCursor& cursor = NewCursor("Items", true, &memory);
  cursor.Open();
  std::vector<std::uint8_t> record = NewRecord(cursor);
  SetInt(cursor, record, 1, 1);
  SetText(cursor, record, 2, "one");
  cursor.AppendRecord(record.data(), false, true, false, false, false);
  TTableDefinition definition = Current(cursor);
  cursor.Close();
  definition.Fields[1].SetDeclaredSize(30);
  // Backups are asked for, yet the memory database's engine keeps no .dbk beside Items.dat.
  cursor.AlterTable(definition, false);
  cursor.Open();
  const auto records = ReadAll(cursor);
  ASSERT_EQ(records.size(), 1u);
  // GetText takes a non-const record, while ReadAll's result is const here.
  EXPECT_EQ(GetText(cursor, const_cast<std::vector<std::uint8_t>&>(records[0]), 2), "one");
  cursor.Close();
  EXPECT_TRUE(memory.Engine().FileExists(memory.Directory() + "Items.dat", true));
  EXPECT_FALSE(memory.Engine().FileExists(memory.Directory() + "Items.dbk", true));
}

// Writes through the OS layer past the files' first 512 bytes (their
// headers), summed by the file's extension, and the names of the files
// made.
class TWriteCounter : public TForwardingOSLayer {
 public:
  TWriteCounter() : TForwardingOSLayer(DefaultOSLayer()) {}
  std::map<std::string, std::int64_t> Written;
  std::vector<std::string> Created;

  // Keeps each handle's position after every successful seek, because WriteFile is given no
  // offset.
  std::int64_t SeekFile(TFileHandle handle, std::int64_t distance, int method) override {
    const std::int64_t position = target().SeekFile(handle, distance, method);
    if (position >= 0) positions_[handle] = position;
    return position;
  }

  TFileHandle OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary, bool hidden) override {
    // Note keeps the name of each valid handle, so that writes can be summed by extension.
    return Note(target().OpenFile(name, readOnly, exclusive, temporary, hidden), name);
  }
  TFileHandle CreateFile(const std::string& name, bool temporary, bool hidden) override {
    // The name is recorded before the call, so a creation that fails is listed too.
    Created.push_back(fs::path(name).filename().string());
    return Note(target().CreateFile(name, temporary, hidden), name);
  }
  bool CloseFile(TFileHandle handle) override {
    names_.erase(handle);
    return target().CloseFile(handle);
  }
  std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) override {
    const std::int64_t done = target().WriteFile(handle, buffer, count);
    // A failed or empty write changes neither the sums nor the tracked position.
    if (done <= 0) return done;
    std::int64_t& position = positions_[handle];
    const std::int64_t end = position + done;
    // Only the part past offset 512 counts: 100 bytes written at 460 add 560 - 512 = 48, and 300
    // bytes at 0 add nothing.
    if (end > 512)
      Written[fs::path(names_[handle]).extension().string()] += end - std::max<std::int64_t>(position, 512);
    // The tracked position moves past the written bytes.
    position = end;
    return done;
  }

 private:
  TFileHandle Note(TFileHandle handle, const std::string& name) {
    if (handle != InvalidFileHandle) names_[handle] = name;
    return handle;
  }
  std::map<TFileHandle, std::string> names_;
  std::map<TFileHandle, std::int64_t> positions_;
};

class IndexRebuildTest : public AlterTableTest {
 protected:
  // Id (primary), Name (in the text index), Code (in ByCode), Photo; 120
  // rows, so that the records and BLOBs are far larger than a header.
  TDataCursor& Album(const std::string& table) {
    // The text index covers field 2, Name, and is passed to CreateTable separately from the
    // primary and ByCode indexes.
    TIndexDescriptor text;
    text.SetFieldCount(1);
    text.SetFieldNumber(0, 2);
    CreateTable(table,
                {Field("Id", fldInteger), Field("Name", fldString, 0, 30), Field("Code", fldString, 0, 8),
                 Field("Photo", fldBlob)},
                {Index("", {{1}}, true), Index("ByCode", {{3}}, false)}, {}, nullptr, &text);
    TDataCursor& cursor = NewCursor(table, true);
    cursor.Open();
    // The 120 appends run in one transaction committed at the end.
    database_->StartTransaction(nullptr);
    for (int id = 1; id <= 120; ++id) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id);
      // Even ids get "photo of a cat <id>" and odd ids "the dog <id>", which the text searches
      // below use to tell them apart.
      std::string name = id % 2 == 0 ? "photo of a cat " : "the dog ";
      name += std::to_string(id);
      std::string code = "c";
      // Codes fall as ids rise, from "c999" for id 1 to "c880" for id 120.
      code += std::to_string(1000 - id);
      SetText(cursor, record, 2, name);
      SetText(cursor, record, 3, code);
      PutBlob(cursor, record, 4, std::vector<std::uint8_t>(700, static_cast<std::uint8_t>(id)));
      cursor.AppendRecord(record.data(), false, true, false, false, false);
      cursor.FreeRecordBlobs(record.data());
    }
    database_->Commit(true, true);
    return cursor;
  }

  static TTableDefinition Definition(TDataCursor& cursor) {
    TTableDefinition definition = Current(cursor);
    // Current leaves the text index out, so its TextIndex slot is filled from the cursor to keep
    // it in the definition.
    definition.Indexes[TextIndex] = cursor.GetIndexDefinition(TextIndex);
    return definition;
  }

  std::vector<std::string> Findings(TDataCursor& cursor) {
    std::vector<std::string> log;
    cursor.SetLogHandler(&log, [](void* owner, const std::string& text) {
      static_cast<std::vector<std::string>*>(owner)->push_back(text);
    });
    // The repair run reports through the log handler, which is removed again afterwards.
    const bool sound = cursor.RepairTable(true, false, false);
    cursor.SetLogHandler(nullptr, nullptr);
    std::vector<std::string> findings;
    // The first and last lines are left out, and everything between counts as a finding. An
    // unsound table with no findings yields "not sound", so an empty result means the table
    // passed.
    for (std::size_t i = 1; i + 1 < log.size(); ++i) findings.push_back(log[i]);
    if (!sound && findings.empty()) findings.push_back("not sound");
    return findings;
  }

  // The ids of the records whose Name holds every word of `search`, found
  // through the text index.
  static std::set<std::int32_t> Searched(TDataCursor& cursor, const std::string& search) {
    // The bitmap marks record numbers, not ids, so each record number is mapped to its row's Id.
    std::map<std::int32_t, std::int32_t> idOf;
    for (const auto& record : ReadAll(cursor))
      idOf[TDataCursor::GetRecordNumberWord(record.data())] = GetInt(cursor, record, 1);
    TRecordsBitmap bitmap;
    EXPECT_TRUE(cursor.MarkTextSearchRecords(2, search, bitmap));
    std::set<std::int32_t> ids;
    // Record numbers run from 1 to RecordCount.
    for (std::int32_t number = 1; number <= bitmap.RecordCount(); ++number) {
      if (bitmap.GetBit(number)) ids.insert(idOf[number]);
    }
    return ids;
  }
};

// Changes of indexes alone build the changed indexes from the records and
// leave the records and BLOBs where they are: nothing past the data and
// BLOB files' headers is written (the data header takes a new change
// counter), and no work table is made; the old index file stays as the backup unless none
// is wanted.
TEST_F(IndexRebuildTest, IndexChangesRebuildOnlyTheIndexes) {
  struct TChange {
    const char* Name;
    std::function<void(TTableDefinition&)> Apply;
    bool NoBackup;
  };
  const TChange changes[] = {
      {"adding a secondary index",
       [](TTableDefinition& d) {
         // Name first, then Id as a second key part with its flag set.
         d.Indexes[2] = Index("ByName", {{2}, {1, true}}, true);
         d.SecondaryCount = 2;
       },
       false},
      {"dropping a secondary index", [](TTableDefinition& d) { d.SecondaryCount = 0; }, true},
      {"a primary index on another field", [](TTableDefinition& d) { d.Indexes[0] = Index("", {{3}}, true); }, false},
      {"a secondary index made unique and descending",
       [](TTableDefinition& d) {
         d.Indexes[1] = Index("ByCode", {{3, true}}, true);
       },
       false},
      {"other stop words", [](TTableDefinition& d) { d.Options.StopWords = std::vector<std::string>{"CAT"}; }, false},
      {"the text index over Code too",
       [](TTableDefinition& d) {
         d.Indexes[TextIndex].SetFieldCount(2);
         d.Indexes[TextIndex].SetFieldNumber(1, 3);
       },
       true},
  };
  int number = 0;
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.Name);
    // Each change gets its own table, so one change's result does not carry into the next.
    const std::string table = "Album" + std::to_string(++number);
    TDataCursor& cursor = Album(table);
    const auto ids = IDs(cursor);
    TTableDefinition definition = Definition(cursor);
    change.Apply(definition);
    // ByCode's root page, taken before closing; 0 when there is no secondary index.
    const std::int32_t codeRoot = cursor.GetIndexCount() >= 1 ? cursor.Table()->GetIndexRootPage(1) : 0;
    const std::int64_t pageSize = cursor.GetIndexPageSize();
    cursor.Close();
    // Cuts page n out of the index file. Pages are numbered from 1 and follow the header area, so
    // page 3 starts at IndexHeaderAreaSize + 2 * pageSize.
    const auto page = [&](std::int32_t n) {
      const std::vector<std::uint8_t> bytes = FileBytes(Folder() + table + ".idx");
      const auto at = static_cast<std::size_t>(IndexHeaderAreaSize + (n - 1) * pageSize);
      return std::vector<std::uint8_t>(
          bytes.begin() + static_cast<std::ptrdiff_t>(at),
          bytes.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(pageSize)));
    };
    const std::vector<std::uint8_t> codePage = page(codeRoot);
    const std::vector<std::uint8_t> oldIndexFile = FileBytes(Folder() + table + ".idx");
    {
      // The counter is installed only around AlterTable, so the snapshots and checks outside it
      // are not counted.
      TWriteCounter counter;
      TScopedOSLayer scoped(counter);
      cursor.AlterTable(definition, change.NoBackup);
      // Nothing past the first 512 bytes of the .dat and .blb files shows that the records and
      // BLOBs were not rewritten, while the index file must be.
      EXPECT_EQ(counter.Written[".dat"], 0) << "the data file's header alone";
      EXPECT_EQ(counter.Written[".blb"], 0);
      EXPECT_GT(counter.Written[".idx"], 0);
      // Only the index backup and the journal may be created, so no work table is made.
      for (const std::string& made : counter.Created) {
        EXPECT_TRUE(made == table + ".ibk" || made == table + JournalExtension) << made;
      }
    }
    EXPECT_EQ(fs::exists(Folder() + table + ".ibk"), !change.NoBackup);
    if (!change.NoBackup) {
      // The backup is the old index file byte for byte.
      EXPECT_EQ(FileBytes(Folder() + table + ".ibk"), oldIndexFile);
    }
    EXPECT_FALSE(fs::exists(Folder() + table + ".dbk"));
    // The repair run finds nothing, so the rebuilt indexes agree with the records.
    EXPECT_EQ(Findings(cursor), std::vector<std::string>{});
    cursor.Open();
    EXPECT_EQ(IDs(cursor), ids);
    EXPECT_EQ(Definition(cursor).SecondaryCount, definition.SecondaryCount);
    // Every index, the primary at slot 0 included, must reach all 120 rows.
    for (int slot = 0; slot <= definition.SecondaryCount; ++slot) {
      cursor.SetActiveIndex(static_cast<std::uint8_t>(slot));
      EXPECT_EQ(ReadAll(cursor).size(), 120u) << "index " << slot;
    }
    cursor.SetActiveIndex(0);
    if (std::string(change.Name) == "other stop words") {
      // The text index alone was built again: ByCode's page is as it was.
      EXPECT_EQ(page(codeRoot), codePage);
      std::set<std::int32_t> odd;
      std::set<std::int32_t> even;
      for (std::int32_t id = 1; id <= 120; ++id) (id % 2 == 0 ? even : odd).insert(id);
      // With CAT as the only stop word, "the" can be found, and it starts only the odd rows'
      // names.
      EXPECT_EQ(Searched(cursor, "the"), odd) << "no longer a stop word";
      EXPECT_EQ(Searched(cursor, "dog"), odd);
    } else {
      std::set<std::int32_t> odd;
      // "dog" must find exactly the odd ids 1, 3, ..., 119.
      for (std::int32_t id = 1; id <= 120; id += 2) odd.insert(id);
      EXPECT_EQ(Searched(cursor, "dog"), odd);
    }
    Drop(cursor);
    // Once one change has failed, the later ones are not run.
    if (HasFailure()) return;
  }
}

// A build the data-lost handler stops leaves every file of the table as it
// was and no backup beside it.
TEST_F(IndexRebuildTest, AStoppedIndexBuildLeavesTheTableAsItWas) {
  TDataCursor& cursor = Album("Album");
  std::vector<std::uint8_t> record = NewRecord(cursor);
  // Id 500 gets Code "c990", the same as id 10 (1000 - 10), so a unique ByCode meets one
  // duplicate.
  SetInt(cursor, record, 1, 500);
  SetText(cursor, record, 3, "c990");
  cursor.AppendRecord(record.data(), false, true, false, false, false);
  TTableDefinition definition = Definition(cursor);
  cursor.Close();
  definition.Indexes[1] = Index("ByCode", {{3}}, true);
  // The table's files, a journal (which may stay, wiped) left out.
  const auto files = [&] {
    std::map<std::string, std::vector<std::uint8_t>> found;
    for (const auto& entry : fs::directory_iterator(Folder())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("Album.") && !name.ends_with(JournalExtension))
        found[name] = FileBytes(entry.path().string());
    }
    return found;
  };
  const auto before = files();
  TLossLog log;
  log.StopAt = 1;
  cursor.SetDataLostHandler(&log, OnLoss);
  // StopAt = 1 ends the build at that duplicate, and every file compares equal to the snapshot.
  cursor.AlterTable(definition, false);
  ASSERT_EQ(log.Asked.size(), 1u);
  EXPECT_EQ(log.Asked[0], (std::pair<TDataLostCause, std::string>{dlKeyViolation, "ByCode"}));
  EXPECT_EQ(files(), before);
  // Let go, the handler gives up the later duplicate and the build completes.
  log = TLossLog{};
  cursor.SetDataLostHandler(&log, OnLoss);
  cursor.AlterTable(definition, true);
  EXPECT_EQ(log.Asked.size(), 1u);
  EXPECT_EQ(Findings(cursor), std::vector<std::string>{});
  cursor.Open();
  // 120 of the 121 rows remain.
  EXPECT_EQ(ReadAll(cursor).size(), 120u);
}

// Flushes to the disk through the OS layer.
class TFlushCounter : public TForwardingOSLayer {
 public:
  TFlushCounter() : TForwardingOSLayer(DefaultOSLayer()) {}
  int Flushes = 0;
  // Every flush through the layer is counted, whatever the file.
  bool FlushFile(TFileHandle handle) override {
    ++Flushes;
    return target().FlushFile(handle);
  }
};

// The new table of a rewrite is written as OPTIMIZE writes its own: flushed
// once it is whole, not record by record. A record the new table refuses
// (a duplicate of a unique key, given up by the handler) leaves nothing in
// it all the same.
TEST_F(IndexRebuildTest, ARewriteFlushesItsNewTableOnceNotPerRecord) {
  // Counts only the flushes made during `work`, with the counter installed just for that call.
  const auto flushes = [&](const std::function<void()>& work) {
    TFlushCounter counter;
    TScopedOSLayer scoped(counter);
    work();
    return counter.Flushes;
  };
  TDataCursor& cursor = Album("Album");
  TTableDefinition definition = Definition(cursor);
  cursor.Close();
  // An OPTIMIZE of the same table gives the number of flushes the alter is measured against.
  const int optimize = flushes([&] { cursor.OptimizeTable("", true); });
  // Wider names and a unique index over Code, which rows 1 and 2 now share.
  cursor.Open();
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()));
  std::vector<std::uint8_t> probe = NewRecord(cursor);
  SetInt(cursor, probe, 1, 2);
  // Row 2 is found by its key through the probe and read again with GetCurRecord before it is
  // changed.
  ASSERT_TRUE(cursor.FindRecordByKey(probe.data(), record.data()));
  ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
  // Row 2 takes "c999", row 1's code, so the new unique ByCode meets one duplicate.
  SetText(cursor, record, 3, "c999");
  cursor.ModifyRecord(record.data(), true, false, false);
  cursor.Close();
  definition.Fields[1].SetDeclaredSize(40);
  definition.Indexes[1] = Index("ByCode", {{3}}, true);
  TLossLog log;
  cursor.SetDataLostHandler(&log, OnLoss);
  const int alter = flushes([&] { cursor.AlterTable(definition, true); });
  EXPECT_EQ(log.Asked.size(), 1u);
  // The alter may flush at most six times more than OPTIMIZE, a bound that a flush per record of
  // 120 rows would break.
  EXPECT_LE(alter, optimize + 6) << "OPTIMIZE flushed " << optimize << " times";
  EXPECT_EQ(Findings(cursor), std::vector<std::string>{});
  cursor.Open();
  // One row of the duplicate pair is given up, leaving 119, and the stored record count agrees.
  EXPECT_EQ(ReadAll(cursor).size(), 119u);
  EXPECT_EQ(cursor.GetTableRecordCount(), 119);
}

// How many compressions may still succeed; -1 turns the failure off. The counter is global because
// the compress event is registered with a null owner.
int compressionsLeft = -1;

// Fails once, when compressionsLeft runs out.
void CompressOrFail(void*, const void* data, std::uint32_t size, int, std::vector<std::uint8_t>& out) {
  // The decrement comes after the test: with 2, the first two calls pass and the third throws. The
  // count is then -1, so later calls pass.
  if (compressionsLeft >= 0 && compressionsLeft-- == 0) throw std::runtime_error("no room");
  // Otherwise the data is stored as it is, so Uncompress only has to copy it back.
  out.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
}

void Uncompress(void*, const void* data, std::uint32_t size, std::vector<std::uint8_t>& out) {
  out.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
}

// A record whose append into the new table fails after its slot and keys
// went in (its memo's compression fails) and which the handler gives up
// leaves nothing of itself there.
TEST_F(AlterTableTest, ARecordGivenUpPartWayLeavesNothingInTheNewTable) {
  TFieldDescriptor memo = Field("Memo", fldBlob, fldstMemo);
  memo.SetCompressionLevel(6);
  CreateTable("Items", {Field("Id", fldInteger), Field("Name", fldString, 0, 20), memo},
              {Index("", {{1}}, true), Index("ByName", {{2}}, false)});
  engine_->SetCompressEvent(nullptr, CompressOrFail);
  engine_->SetDecompressEvent(nullptr, Uncompress);
  TDataCursor& cursor = NewCursor("Items", true);
  cursor.Open();
  for (int id = 1; id <= 5; ++id) {
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetText(cursor, record, 2, "name" + std::to_string(id));
    PutBlob(cursor, record, 3, std::vector<std::uint8_t>(2000, static_cast<std::uint8_t>('a' + id)));
    cursor.AppendRecord(record.data(), false, true, false, false, false);
    cursor.FreeRecordBlobs(record.data());
  }
  TTableDefinition definition = Current(cursor);
  cursor.Close();
  // Widening Name makes the alter write the records into a new table, compressing each memo again.
  definition.Fields[1].SetDeclaredSize(30);
  TLossLog log;
  cursor.SetDataLostHandler(&log, OnLoss);
  // Two memos compress and the third throws, so row 3's append fails after its slot and keys went
  // in.
  compressionsLeft = 2;
  cursor.AlterTable(definition, true);
  compressionsLeft = -1;
  ASSERT_EQ(log.Asked.size(), 1u);
  // A failure thrown from the compress event is reported with the cause dlUnknown.
  EXPECT_EQ(log.Asked[0].first, dlUnknown);
  std::vector<std::string> findings;
  cursor.SetLogHandler(&findings, [](void* owner, const std::string& text) {
    static_cast<std::vector<std::string>*>(owner)->push_back(text);
  });
  // The repair run finds the table sound and logs only two lines, so nothing of row 3 is left in
  // the data or the indexes.
  EXPECT_TRUE(cursor.RepairTable(true, false, false));
  EXPECT_EQ(findings.size(), 2u) << (findings.size() > 1 ? findings[1] : "");
  cursor.Open();
  EXPECT_EQ(cursor.GetTableRecordCount(), 4);
  std::vector<std::int32_t> ids;
  for (auto& record : ReadAll(cursor)) {
    ids.push_back(GetInt(cursor, record, 1));
    EXPECT_EQ(TakeBlob(cursor, record, 3).size(), 2000u);
  }
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 4, 5}));
  // Reading through ByName checks that the secondary index holds no entry for row 3 either.
  cursor.SetIndexName("ByName");
  EXPECT_EQ(ReadAll(cursor).size(), 4u);
}

}  // namespace
}  // namespace pictova::db::cursor_test
