// Two sessions of one process on one table, without strict change
// detection. The reading session has the whole table in its buffers, so no
// block read ever misses; what the writing session commits must still show
// at the reader's next operation, with the position kept on the same key.

#include <map>

#include "cursor_test_support.h"
#include "db/core/field_types.h"

namespace pictova::db::cursor_test {
namespace {

class SessionChangesTest : public TCursorFixture {
 protected:
  // Table `name` with records 1 to 5 ("item1" ...), the reader on record 3.
  // The writer works in `database` (the fixture's own by default).
  void Prepare(const std::string& name, bool naturalOrder = false, TDataDirectory* database = nullptr) {
    CreateTable(name, {Field("Id", fldInteger), Field("Name", fldString, 0, 20), Field("Photo", fldBlob)},
                {Index("", {{1}}, true)}, {}, database);
    if (other_ == nullptr) other_ = &OpenDatabase(otherSession_, database != nullptr ? "Memory" : Folder());
    writer_ = &NewCursor(name, false, database);
    reader_ = &NewCursor(name, false, other_);
    writer_->Open();
    for (int id = 1; id <= 5; ++id) Append(id, "item" + std::to_string(id));
    reader_->Open();
    if (naturalOrder) reader_->SwitchIndex(NaturalOrder);
    ASSERT_EQ(ReadAll(*reader_).size(), 5u);
    ASSERT_EQ(reader_->GetRecordCount(), 5);
    readerRow_ = NewRecord(*reader_);
    reader_->SetToBegin();
    for (int step = 0; step < 3; ++step) ASSERT_EQ(reader_->GetNextRecord(readerRow_.data()), crOK);
    ASSERT_EQ(GetInt(*reader_, readerRow_, 1), 3);
  }

  void Append(std::int32_t id, const std::string& text) {
    std::vector<std::uint8_t> record = NewRecord(*writer_);
    SetInt(*writer_, record, 1, id);
    SetText(*writer_, record, 2, text);
    writer_->AppendRecord(record.data(), false, true, false, false, false);
  }

  // The writer's copy of record `id`, the writer standing on it.
  std::vector<std::uint8_t> WriterOn(std::int32_t id) {
    std::vector<std::uint8_t> record = NewRecord(*writer_);
    SetInt(*writer_, record, 1, id);
    EXPECT_TRUE(writer_->FindRecordByKey(record.data(), record.data()));
    EXPECT_EQ(writer_->GetCurRecord(record.data(), false), crOK);
    return record;
  }

  std::vector<std::int32_t> ReaderIds() {
    std::vector<std::int32_t> ids;
    for (const auto& row : ReadAll(*reader_)) ids.push_back(GetInt(*reader_, row, 1));
    return ids;
  }

  TDataSession* otherSession_ = nullptr;
  TDataDirectory* other_ = nullptr;
  TDataCursor* writer_ = nullptr;
  TDataCursor* reader_ = nullptr;
  std::vector<std::uint8_t> readerRow_;
};

enum TFirstLook { flFirst, flCurrent, flNext, flPrior };

// No record: the move reports the end it met.
constexpr std::int32_t None = -1;

struct TChangeCase {
  const char* Name;
  std::function<void()> Change;
  std::vector<std::int32_t> Ids;  // what the reader reads afterwards
  std::int32_t CurrentId;
  const char* CurrentName;
  std::int32_t RecNo;
  std::int32_t NextId;
  std::int32_t PriorId;
};

// Each change, and each first operation of the reader after it. The record
// count and number are answers about the position, so they are looked at
// after that operation.
TEST_F(SessionChangesTest, TheOtherSessionsCommitsShowAtTheNextOperation) {
  const auto deleteRecord = [this](std::int32_t id) {
    std::vector<std::uint8_t> record = WriterOn(id);
    writer_->DeleteRecord(record.data(), true);
  };
  const std::vector<TChangeCase> cases = {
      {"append after", [&] { Append(6, "item6"); }, {1, 2, 3, 4, 5, 6}, 3, "item3", 3, 4, 2},
      {"append before", [&] { Append(0, "item0"); }, {0, 1, 2, 3, 4, 5}, 3, "item3", 4, 4, 2},
      {"modify the reader's record",
       [&] {
         std::vector<std::uint8_t> record = WriterOn(3);
         SetText(*writer_, record, 2, "changed");
         writer_->ModifyRecord(record.data(), true, true, false);
       },
       {1, 2, 3, 4, 5}, 3, "changed", 3, 4, 2},
      // Re-settled on the key that is gone: the record after it.
      {"delete the reader's record", [&] { deleteRecord(3); }, {1, 2, 4, 5}, 4, "item4", 3, 4, 2},
      {"delete every record",
       [&] {
         for (int id = 1; id <= 5; ++id) deleteRecord(id);
       },
       {}, None, "", 0, None, None},
  };
  const auto expectRecord = [&](int code, const std::vector<std::uint8_t>& row, std::int32_t id, int endCode) {
    if (id == None) {
      EXPECT_EQ(code, endCode);
    } else {
      ASSERT_EQ(code, crOK);
      EXPECT_EQ(GetInt(*reader_, row, 1), id);
    }
  };
  int table = 0;
  for (const TChangeCase& change : cases) {
    for (const TFirstLook look : {flFirst, flCurrent, flNext, flPrior}) {
      SCOPED_TRACE(std::string(change.Name) + ", first look " + std::to_string(look));
      Prepare("Items" + std::to_string(++table));
      change.Change();
      std::vector<std::uint8_t> row = NewRecord(*reader_);
      switch (look) {
        case flFirst:
          reader_->SetToBegin();
          expectRecord(reader_->GetNextRecord(row.data()), row, change.Ids.empty() ? None : change.Ids.front(),
                       crEndOfTable);
          break;
        case flCurrent:
          expectRecord(reader_->GetCurRecord(row.data(), false), row, change.CurrentId, crNoCurrentRecord);
          if (change.CurrentId != None) {
            EXPECT_EQ(GetText(*reader_, row, 2), change.CurrentName);
          }
          EXPECT_EQ(reader_->GetRecNo(), change.RecNo);
          break;
        case flNext:
          expectRecord(reader_->GetNextRecord(row.data()), row, change.NextId, crEndOfTable);
          break;
        case flPrior:
          expectRecord(reader_->GetPriorRecord(row.data()), row, change.PriorId, crBeginningOfTable);
          break;
      }
      EXPECT_EQ(reader_->GetRecordCount(), static_cast<std::int32_t>(change.Ids.size()));
      EXPECT_EQ(ReaderIds(), change.Ids);
      Drop(*reader_);
      Drop(*writer_);
    }
  }
}

TEST_F(SessionChangesTest, InNaturalOrderTheReaderGoesOnFromItsRecord) {
  Prepare("Items", true);
  Append(6, "item6");
  std::vector<std::uint8_t> row = NewRecord(*reader_);
  for (std::int32_t id : {4, 5, 6}) {
    ASSERT_EQ(reader_->GetNextRecord(row.data()), crOK);
    EXPECT_EQ(GetInt(*reader_, row, 1), id);
  }
  EXPECT_EQ(reader_->GetNextRecord(row.data()), crEndOfTable);
}

TEST_F(SessionChangesTest, AChangeOfOnlyABlobShows) {
  Prepare("Items");
  std::vector<std::uint8_t> seen = NewRecord(*reader_);
  ASSERT_EQ(reader_->GetCurRecord(seen.data(), false), crOK);
  EXPECT_TRUE(TakeBlob(*reader_, seen, 3).empty());

  std::vector<std::uint8_t> record = WriterOn(3);
  PutBlob(*writer_, record, 3, std::vector<std::uint8_t>(700, 5));
  writer_->ModifyRecord(record.data(), true, true, false);
  writer_->FreeBlob(3, record.data(), false);

  ASSERT_EQ(reader_->GetCurRecord(seen.data(), false), crOK);
  EXPECT_EQ(TakeBlob(*reader_, seen, 3), std::vector<std::uint8_t>(700, 5));
}

// Each session goes on seeing its own changes, and the other session's,
// turn by turn.
TEST_F(SessionChangesTest, BothSessionsWritingInTurnSeeEachOther) {
  Prepare("Items");
  std::vector<std::uint8_t> record = NewRecord(*reader_);
  SetInt(*reader_, record, 1, 7);
  reader_->AppendRecord(record.data(), false, true, false, false, false);
  EXPECT_EQ(reader_->GetRecordCount(), 6);
  std::vector<std::uint8_t> row = WriterOn(7);
  EXPECT_EQ(writer_->GetRecordCount(), 6);
  Append(8, "item8");
  EXPECT_EQ(writer_->GetRecordCount(), 7);
  ASSERT_EQ(reader_->GetCurRecord(record.data(), false), crOK);
  EXPECT_EQ(GetInt(*reader_, record, 1), 7);
  EXPECT_EQ(reader_->GetRecordCount(), 7);
  EXPECT_EQ(ReaderIds(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 7, 8}));
  EXPECT_EQ(GetInt(*writer_, row, 1), 7);
}

TEST_F(SessionChangesTest, TheInMemoryDatabaseToo) {
  Prepare("Items", false, &MemoryDatabase());
  std::vector<std::uint8_t> record = WriterOn(3);
  SetText(*writer_, record, 2, "changed");
  writer_->ModifyRecord(record.data(), true, true, false);
  Append(6, "item6");
  std::vector<std::uint8_t> row = NewRecord(*reader_);
  ASSERT_EQ(reader_->GetCurRecord(row.data(), false), crOK);
  EXPECT_EQ(GetText(*reader_, row, 2), "changed");
  EXPECT_EQ(reader_->GetRecordCount(), 6);
}

// With strict change detection the read lock at each operation already
// brings the table up to date; nothing changes there.
TEST_F(SessionChangesTest, AStrictReaderSeesTheSame) {
  Prepare("Items");
  otherSession_->SetStrictChangeDetection(true);
  Append(0, "item0");
  std::vector<std::uint8_t> row = NewRecord(*reader_);
  ASSERT_EQ(reader_->GetCurRecord(row.data(), false), crOK);
  EXPECT_EQ(GetInt(*reader_, row, 1), 3);
  EXPECT_EQ(reader_->GetRecNo(), 4);
  EXPECT_EQ(reader_->GetRecordCount(), 6);
  ASSERT_EQ(reader_->GetNextRecord(row.data()), crOK);
  EXPECT_EQ(GetInt(*reader_, row, 1), 4);
}

// Two sessions take turns, each updating every other row of a table in one
// transaction of its own over pools far smaller than the table: each keeps
// clean pages and records beside its changes. What the one commits must be
// what the other reads and changes next, never a block its pool kept from
// before; nothing either commits is lost to the other's flush.
TEST_F(SessionChangesTest, TransactionsInTurnOverSmallPoolsReadWhatTheOtherCommitted) {
  engine_->MaxTableDataBufferSize = 2 * 1024;
  engine_->MaxTableIndexBufferSize = 4 * 1024;
  TTableOptions options;
  options.IndexPageSize = 1024;
  CreateTable("Turns", {Field("Id", fldInteger), Field("Name", fldString, 0, 20)},
              {Index("", {{1}}, true), Index("ByName", {{2}}, false)}, options);
  TDataDirectory& other = OpenDatabase(otherSession_, Folder());
  TDataDirectory* databases[] = {database_, &other};
  TDataCursor* cursors[] = {&NewCursor("Turns"), &NewCursor("Turns", false, &other)};
  for (TDataCursor* cursor : cursors) cursor->Open();
  constexpr std::int32_t kRows = 600;
  std::map<std::int32_t, std::string> model;
  database_->StartTransaction();
  for (std::int32_t id = 1; id <= kRows; ++id) {
    std::vector<std::uint8_t> record = NewRecord(*cursors[0]);
    SetInt(*cursors[0], record, 1, id);
    model[id] = "first" + std::to_string((id * 37) % kRows);
    SetText(*cursors[0], record, 2, model[id]);
    cursors[0]->AppendRecord(record.data(), false, true, false, false, false);
  }
  database_->Commit(true, true);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TDataCursor& cursor = *cursors[round % 2];
    databases[round % 2]->StartTransaction();
    // Every row is read (what the other committed), every other one changed.
    for (std::int32_t id = 1; id <= kRows; ++id) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, id);
      ASSERT_TRUE(cursor.FindRecordByKey(record.data(), record.data())) << id;
      ASSERT_EQ(GetText(cursor, record, 2), model[id]) << id;
      if ((id + round) % 2 != 0) continue;
      ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
      model[id] = "r" + std::to_string(round) + "-" + std::to_string((id * 53) % kRows);
      SetText(cursor, record, 2, model[id]);
      cursor.ModifyRecord(record.data(), true, false, false);
    }
    databases[round % 2]->Commit(true, true);
  }
  for (TDataCursor* cursor : cursors) {
    std::map<std::int32_t, std::string> rows;
    for (const auto& row : ReadAll(*cursor)) rows[GetInt(*cursor, row, 1)] = GetText(*cursor, row, 2);
    EXPECT_TRUE(rows == model);
    cursor->SetIndexName("ByName");
    std::string previous;
    std::size_t count = 0;
    for (const auto& row : ReadAll(*cursor)) {
      const std::string name = GetText(*cursor, row, 2);
      EXPECT_LE(previous, name);
      EXPECT_EQ(model[GetInt(*cursor, row, 1)], name);
      previous = name;
      ++count;
    }
    EXPECT_EQ(count, model.size());
  }
}

}  // namespace
}  // namespace pictova::db::cursor_test
