// One user transaction that changes many rows of a table that already holds
// committed ones: appends, updates and deletes with memo values, enough of
// them that every buffer pool lets its clean blocks go or grows and the
// index pages split again and again, read back through fresh cursors along
// the way. The commit keeps all of it and the rollback none, in this
// session and on disk as another session reads it, with sound headers and
// index trees.

#include <filesystem>
#include <map>
#include <set>

#include "cursor_test_access.h"
#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/storage/data_table.h"
#include "db/storage/rollback_journal.h"

namespace pictova::db::cursor_test {
namespace {

struct TNote {
  std::string Name;
  std::string Memo;
  bool operator==(const TNote&) const = default;
};
using TNotes = std::map<std::int32_t, TNote>;

// Missing, or wiped by the commit that kept it for the next.
bool JournalHoldsNoCommit(const std::string& path) {
  return !std::filesystem::exists(path) || pictova::test::JournalHeaderWiped(path);
}

enum TEnd { teCommit, teRollback, teCommitMidwayThenRollback };

constexpr std::int32_t kCommitted = 40;
constexpr std::int32_t kLast = 700;

std::string NameFor(std::int32_t id, int version) {
  // Few distinct names: the non-unique index holds long runs of equal keys.
  return (version == 0 ? "note" : "renamed") + std::to_string((id * 7) % 23);
}

std::string MemoFor(std::int32_t id, int version) {
  // Empty (NULL), within one block, and over several blocks of 512 bytes.
  const std::size_t size = static_cast<std::size_t>((id * 37 + version * 101) % 1800);
  if (size % 5 == 0) return {};
  std::string memo(size, ' ');
  for (std::size_t i = 0; i < size; ++i) memo[i] = static_cast<char>('a' + (id + version + i) % 26);
  return memo;
}

class LongTransactionTest : public TCursorFixture, public ::testing::WithParamInterface<TEnd> {
 protected:
  void SetUp() override {
    TCursorFixture::SetUp();
    // Small pools: the transaction outgrows each of them many times over.
    engine_->MaxTableDataBufferSize = 8 * 1024;
    engine_->MaxTableIndexBufferSize = 8 * 1024;
    engine_->MaxTableBlobBufferSize = 8 * 1024;
    TTableOptions options;
    options.IndexPageSize = 1024;
    options.BlobBlockSize = 512;
    CreateTable("Notes", {Field("Id", fldInteger), Field("Name", fldString, 0, 20), Field("Note", fldBlob, fldstMemo)},
                {Index("", {{1}}, true), Index("ByName", {{2}}, false)}, options);
  }

  void Append(TDataCursor& cursor, std::int32_t id, TNotes& model) {
    const TNote note{NameFor(id, 0), MemoFor(id, 0)};
    std::vector<std::uint8_t> record = NewRecord(cursor);
    SetInt(cursor, record, 1, id);
    SetText(cursor, record, 2, note.Name);
    if (!note.Memo.empty()) PutBlob(cursor, record, 3, {note.Memo.begin(), note.Memo.end()});
    cursor.AppendRecord(record.data(), true, true, false, false, false);
    cursor.FreeRecordBlobs(record.data());
    model[id] = note;
  }

  bool Find(TDataCursor& cursor, std::int32_t id, std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> probe = NewRecord(cursor);
    SetInt(cursor, probe, 1, id);
    record.assign(probe.size(), 0);
    return cursor.FindRecordByKey(probe.data(), record.data());
  }

  void Update(TDataCursor& cursor, std::int32_t id, TNotes& model) {
    std::vector<std::uint8_t> record;
    ASSERT_TRUE(Find(cursor, id, record)) << id;
    ASSERT_EQ(cursor.GetCurRecord(record.data(), true), crOK);
    const TNote note{NameFor(id, 1), MemoFor(id, 1)};
    SetText(cursor, record, 2, note.Name);
    std::int32_t size = 0;
    cursor.OpenBlob(3, record.data(), false, bomWrite, false, size);
    cursor.TruncateBlob(3, record.data(), false, 0);
    if (!note.Memo.empty()) {
      cursor.WriteBlob(3, record.data(), false, static_cast<std::int32_t>(note.Memo.size()), note.Memo.data(), 0);
    }
    cursor.ModifyRecord(record.data(), true, true, false);
    cursor.FreeBlob(3, record.data(), false);
    model[id] = note;
  }

  void Delete(TDataCursor& cursor, std::int32_t id, TNotes& model) {
    std::vector<std::uint8_t> record;
    ASSERT_TRUE(Find(cursor, id, record)) << id;
    cursor.DeleteRecord(record.data(), true);
    model.erase(id);
  }

  // What a fresh cursor of the database reads: every row with its memo in
  // the order asked for, the secondary index in order of names, both index
  // trees sound, and outside a transaction the engine's header checks.
  void CheckTable(TDataDirectory& database, const TNotes& expected, bool naturalOrder, const std::string& context) {
    SCOPED_TRACE(context);
    TDataCursor& cursor = NewCursor("Notes", false, &database);
    cursor.EngineCursor = naturalOrder;
    cursor.Open();
    TNotes rows;
    for (std::vector<std::uint8_t>& record : ReadAll(cursor)) {
      const std::vector<std::uint8_t> memo = TakeBlob(cursor, record, 3);
      const std::int32_t id = GetInt(cursor, record, 1);
      EXPECT_TRUE(rows.emplace(id, TNote{GetText(cursor, record, 2), {memo.begin(), memo.end()}}).second)
          << "row " << id << " read twice";
    }
    EXPECT_EQ(rows.size(), expected.size());
    EXPECT_TRUE(rows == expected) << "rows differ from the model";
    EXPECT_EQ(cursor.GetTableRecordCount(), static_cast<std::int32_t>(expected.size()));

    cursor.SetIndexName("ByName");
    std::multiset<std::pair<std::string, std::int32_t>> walked;
    std::string previous;
    bool ordered = true;
    for (const std::vector<std::uint8_t>& record : ReadAll(cursor)) {
      const std::string name = GetText(cursor, record, 2);
      ordered = ordered && previous <= name;
      previous = name;
      walked.emplace(name, GetInt(cursor, record, 1));
    }
    std::multiset<std::pair<std::string, std::int32_t>> names;
    for (const auto& [id, note] : expected) names.emplace(note.Name, id);
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(walked == names) << "secondary index differs from the model";

    for (std::uint8_t number = 0; number <= 1; ++number) {
      cursor.SetIndexName(number == 0 ? "" : "ByName");
      const std::int32_t root = cursor.Table()->GetIndexRootPage(number);
      EXPECT_TRUE(TCursorTestAccess::VerifyIndexSubtree(cursor, root, nullptr,
                                                        static_cast<std::int64_t>(expected.size())))
          << "index " << int{number};
    }
    // The header checks hold the headers against the files on disk: only
    // once nothing waits to be written.
    if (database.InTransaction()) {
      Drop(cursor);
      return;
    }
    EXPECT_EQ(FileHeaderFaults(cursor), "");
    Drop(cursor);
  }
};

TEST_P(LongTransactionTest, ManyChangesOverCommittedRowsCommitOrRollBackWhole) {
  const TEnd end = GetParam();
  TNotes model;
  TDataCursor& first = NewCursor("Notes");
  first.Open();
  for (std::int32_t id = 1; id <= kCommitted; ++id) Append(first, id, model);
  const TNotes committed = model;
  // The table is closed when the transaction opens it again, as between
  // two statements: it has written nothing since.
  Drop(first);

  database_->StartTransaction();
  TDataCursor& writer = NewCursor("Notes");
  writer.Open();
  for (std::int32_t id = kCommitted + 1; id <= kLast; ++id) {
    Append(writer, id, model);
    // A cursor opened now starts at the first, long evicted record and
    // reads ahead over blocks that exist only in memory.
    if (id % 150 == 0) CheckTable(*database_, model, id % 300 == 0, "after appending " + std::to_string(id));
    if (HasFatalFailure()) return;
  }
  TNotes midway = committed;
  if (end == teCommitMidwayThenRollback) {
    database_->Commit(true, false);
    ASSERT_TRUE(database_->InTransaction());
    midway = model;
  }
  for (std::int32_t id = 3; id <= kLast; id += 3) Update(writer, id, model);
  CheckTable(*database_, model, false, "after the updates");
  for (std::int32_t id = 7; id <= kLast; id += 7) Delete(writer, id, model);
  CheckTable(*database_, model, true, "after the deletes");
  if (HasFatalFailure()) return;

  TNotes expected = end == teCommit ? model : end == teRollback ? committed : midway;
  if (end == teCommit) {
    database_->Commit(true, true);
  } else {
    database_->Rollback();
  }
  EXPECT_FALSE(database_->InTransaction());
  EXPECT_TRUE(JournalHoldsNoCommit(Folder() + "Notes" + JournalExtension));
  CheckTable(*database_, expected, false, "in the session, index order");
  CheckTable(*database_, expected, true, "in the session, natural order");
  // The writer goes on from there.
  Append(writer, kLast + 1, expected);
  Drop(writer);

  TDataSession* other = nullptr;
  TDataDirectory& reader = OpenDatabase(other, Folder());
  CheckTable(reader, expected, false, "from another session");
}

INSTANTIATE_TEST_SUITE_P(Ends, LongTransactionTest,
                         ::testing::Values(teCommit, teRollback, teCommitMidwayThenRollback),
                         [](const ::testing::TestParamInfo<TEnd>& info) {
                           switch (info.param) {
                             case teCommit: return "Commit";
                             case teRollback: return "Rollback";
                             default: return "CommitMidwayThenRollback";
                           }
                         });

}  // namespace
}  // namespace pictova::db::cursor_test
