// Reads of a table opened shared read the records a walk reaches next under
// one read lock. What they show must stay whole and as fresh as that lock:
// another process's commit shows from the reader's next lock on, a change
// made in this process shows at the reader's next step.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cursor_test_access.h"
#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/core/os_layer.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_header.h"
#include "db/storage/filter.h"

namespace pictova::db::cursor_test {
namespace {

constexpr std::int32_t kRows = 2000;
// Rows the changes append, after every row there was in both walks.
constexpr std::int32_t kAppended = 10;

// Row `id` has the walk key (id * 769) mod 2000, a permutation, so an
// index walk meets the records scattered over the file; appended rows
// follow with keys from 2000 on. Check and Name both carry the row's
// version: a torn record shows as a mismatch.
std::int32_t KeyOf(std::int32_t id) { return id <= kRows ? (id * 769) % kRows : id - 1; }
std::string NameOf(std::int32_t id, std::int32_t version) {
  return "row " + std::to_string(id) + " v" + std::to_string(version);
}

// The positions of a walk the changes touch: two inside the first records
// a step reads ahead, two far beyond them.
struct TChangedRange {
  std::int32_t First;
  std::int32_t Count;
  bool Deleted;
};
const std::vector<TChangedRange> kChanges = {{50, 5, true}, {60, 5, false}, {1000, 10, true}, {1500, 10, false}};
constexpr std::int32_t kBeyondReadAhead = 500;

// Appends rows `first` through `last` at version 0.
void AppendRows(TDataCursor& writer, std::int32_t first, std::int32_t last) {
  std::vector<std::uint8_t> record = NewRecord(writer);
  for (std::int32_t id = first; id <= last; ++id) {
    writer.InitRecordDefaults(record.data());
    SetInt(writer, record, 1, id);
    SetInt(writer, record, 2, KeyOf(id));
    SetInt(writer, record, 3, id * 10);
    SetText(writer, record, 4, NameOf(id, 0));
    writer.AppendRecord(record.data(), false, true, false, false, false);
  }
}

// Fills the table through `writer` (closed) of `database`, in one
// transaction.
void CreateRows(TDataDirectory& database, TDataCursor& writer) {
  writer.Open();
  database.StartTransaction(nullptr);
  AppendRows(writer, 1, kRows);
  database.Commit(false, true);
}

// Appends rows, then deletes or changes (to version 1) the rows at the
// changed positions of a walk by Key (byKey) or by Id, through `writer`.
// (Appended first, the new rows take no slot a deletion freed: they follow
// in natural order too.)
void ChangeRows(TDataCursor& writer, bool byKey) {
  AppendRows(writer, kRows + 1, kRows + kAppended);
  writer.SetIndexName(byKey ? "ByKey" : "");
  std::vector<std::uint8_t> record = NewRecord(writer);
  for (const TChangedRange& range : kChanges) {
    for (std::int32_t at = range.First; at < range.First + range.Count; ++at) {
      writer.InitRecordDefaults(record.data());
      SetInt(writer, record, byKey ? 2 : 1, at);
      ASSERT_TRUE(writer.FindRecordByKey(record.data(), record.data()));
      ASSERT_EQ(writer.GetCurRecord(record.data(), false), crOK);
      if (range.Deleted) {
        writer.DeleteRecord(record.data(), true);
      } else {
        const std::int32_t id = GetInt(writer, record, 1);
        SetInt(writer, record, 3, id * 10 + 1);
        SetText(writer, record, 4, NameOf(id, 1));
        writer.ModifyRecord(record.data(), true, true, false);
      }
    }
  }
}

const TChangedRange* ChangeAt(std::int32_t position) {
  for (const TChangedRange& range : kChanges) {
    if (position >= range.First && position < range.First + range.Count) return &range;
  }
  return nullptr;
}

// Listed: by Key under a filter the walk follows through its list of keys
// (every row passes it; the threshold is raised so that the list is made).
enum class TWalk { ByKey, Listed, Filtered, Natural };
constexpr TWalk kWalks[] = {TWalk::ByKey, TWalk::Listed, TWalk::Filtered, TWalk::Natural};
const char* WalkName(TWalk walk) {
  switch (walk) {
    case TWalk::ByKey: return "index walk";
    case TWalk::Listed: return "listed index walk";
    case TWalk::Filtered: return "filtered natural walk";
    default: return "natural walk";
  }
}
bool InKeyOrder(TWalk walk) { return walk == TWalk::ByKey || walk == TWalk::Listed; }

class SharedReadsTest : public TCursorFixture {
 protected:
  void SetUp() override {
    TCursorFixture::SetUp();
    WaitForCommits();
    CreateTable("Rows",
                {Field("Id", fldInteger), Field("Key", fldInteger), Field("Check", fldInteger),
                 Field("Name", fldString, 0, 24)},
                {Index("", {{1}}, true), Index("ByKey", {{2}}, true)});
    TDataCursor& writer = NewCursor("Rows");
    CreateRows(*database_, writer);
    Drop(writer);
  }

  // The table emptied and filled again as created.
  void Refill() {
    TDataCursor& eraser = NewCursor("Rows", true);
    eraser.Open();
    eraser.EmptyTable();
    Drop(eraser);
    TDataCursor& writer = NewCursor("Rows");
    CreateRows(*database_, writer);
    Drop(writer);
  }

  // A shared reader freshly opened, walking by Key, or in natural order
  // under a filter no index serves, or in plain natural order, standing on
  // its first record. The pool lets go of every record first, so that the
  // walk's first step reads (and reads ahead) before any change.
  TDataCursor& StartReader(TWalk walk, std::vector<std::uint8_t>& row) {
    TDataCursor& reader = NewCursor("Rows");
    reader.Open();
    if (InKeyOrder(walk)) {
      reader.SetIndexName("ByKey");
    } else {
      reader.SwitchIndex(NaturalOrder);
    }
    if (walk == TWalk::Listed) engine_->TableFilterIndexThreshhold = 100;
    if (walk == TWalk::Filtered || walk == TWalk::Listed) {
      TFilter* filter = nullptr;
      reader.AddFilter(nullptr, "Check > 0", filter, false, false, false, false, nullptr, false, nullptr);
      reader.ActivateFilter(filter);
      EXPECT_EQ(TCursorTestAccess::UsingKeyList(reader), walk == TWalk::Listed);
    }
    TCursorTestAccess::DiscardBuffers(reader);
    row = NewRecord(reader);
    reader.SetToBegin();
    EXPECT_EQ(reader.GetNextRecord(row.data()), crOK);
    return reader;
  }

  // Walks on to the end. Every row must be whole and in order; a row at a
  // changed position is shown as changed, unless `lenientNear` and the
  // position lies within the first records read ahead (read under the lock
  // before the change).
  void ReadOnAndCheck(TDataCursor& reader, std::vector<std::uint8_t>& row, bool byKey, bool lenientNear) {
    std::int32_t last = -1;
    std::int32_t rows = 0;
    std::int32_t farRows = 0;
    for (int code = crOK; code == crOK; code = reader.GetNextRecord(row.data())) {
      const std::int32_t id = GetInt(reader, row, 1);
      const std::int32_t check = GetInt(reader, row, 3);
      const std::int32_t version = check % 10;
      ASSERT_EQ(check / 10, id);
      ASSERT_EQ(GetInt(reader, row, 2), KeyOf(id));
      ASSERT_EQ(GetText(reader, row, 4), NameOf(id, version)) << "torn record";
      const std::int32_t position = byKey ? KeyOf(id) : id;
      ASSERT_GT(position, last);
      last = position;
      ++rows;
      if (position >= kBeyondReadAhead) ++farRows;
      const TChangedRange* change = ChangeAt(position);
      if (lenientNear && position < kBeyondReadAhead) continue;
      ASSERT_FALSE(change != nullptr && change->Deleted) << "deleted row " << id << " shown";
      EXPECT_EQ(version, change != nullptr ? 1 : 0) << "row " << id;
    }
    std::int32_t farDeleted = 0;
    std::int32_t nearDeleted = 0;
    for (const TChangedRange& range : kChanges) {
      if (range.Deleted) (range.First >= kBeyondReadAhead ? farDeleted : nearDeleted) += range.Count;
    }
    const std::int32_t farWanted = kRows + kAppended - (byKey ? kBeyondReadAhead : kBeyondReadAhead - 1) - farDeleted;
    EXPECT_EQ(farRows, farWanted);
    EXPECT_LE(rows, kRows + kAppended);
    EXPECT_GE(rows, kRows + kAppended - farDeleted - nearDeleted);
    if (!lenientNear) {
      EXPECT_EQ(rows, kRows + kAppended - farDeleted - nearDeleted);
    }
  }
};

// Counts what reads of a table's files cost: the byte-range locks taken
// (reads take them only on the lock file), the headers of the data file
// read (a change check each) and the bytes of blocks read from the data and
// index files.
class TReadCostLayer : public TForwardingOSLayer {
 public:
  TReadCostLayer() : TForwardingOSLayer(DefaultOSLayer()) {}
  TFileHandle OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary, bool hidden) override {
    return Noted(target().OpenFile(name, readOnly, exclusive, temporary, hidden), name);
  }
  TFileHandle CreateFile(const std::string& name, bool temporary, bool hidden) override {
    return Noted(target().CreateFile(name, temporary, hidden), name);
  }
  std::int64_t SeekFile(TFileHandle handle, std::int64_t distance, int method) override {
    const std::int64_t position = target().SeekFile(handle, distance, method);
    files_[handle].Position = position;
    return position;
  }
  std::int64_t ReadFile(TFileHandle handle, void* buffer, std::int64_t count) override {
    const std::int64_t read = target().ReadFile(handle, buffer, count);
    TFile& file = files_[handle];
    const bool table = file.Name.ends_with(".dat") || file.Name.ends_with(".idx");
    if (read > 0 && table) {
      if (file.Position == 0 && file.Name.ends_with(".dat")) {
        ++Cost.DataHeaderReads;
      } else if (file.Position >= static_cast<std::int64_t>(FileHeaderSize)) {
        Cost.BlockBytes += read;
      }
    }
    if (read > 0) file.Position += read;
    return read;
  }
  bool LockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length) override {
    const bool taken = target().LockFileRange(handle, offset, length);
    if (taken) ++Cost.Locks;
    return taken;
  }

  struct TCost {
    std::int64_t Locks = 0;
    std::int64_t DataHeaderReads = 0;
    std::int64_t BlockBytes = 0;
  };
  TCost Cost;

 private:
  struct TFile {
    std::string Name;
    std::int64_t Position = 0;
  };
  TFileHandle Noted(TFileHandle handle, const std::string& name) {
    if (handle != InvalidFileHandle) files_[handle] = {name, 0};
    return handle;
  }
  std::map<TFileHandle, TFile> files_;
};

// The reads the filter benchmarks time, over a table of kRows rows: a range
// an index serves walked, a range no index serves walked, and the records
// of a condition no index serves counted. Each round moves the ranges on;
// `asCreated` checks the rows found against the table as created.
void FilterRounds(TDataCursor& cursor, std::int32_t round, bool asCreated = true) {
  std::vector<std::uint8_t> row = NewRecord(cursor);
  const std::int32_t low = (round * 389) % (kRows - 200);
  for (const char* column : {"Key", "Check"}) {
    // Key holds 0 .. kRows - 1, Check ten times the Id (1 .. kRows).
    const bool byCheck = std::string(column) == "Check";
    const std::int32_t first = byCheck ? (low + 1) * 10 : low;
    const std::int32_t end = byCheck ? (low + 201) * 10 : low + 200;
    const std::string text =
        std::string(column) + " >= " + std::to_string(first) + " AND " + column + " < " + std::to_string(end);
    TFilter* filter = nullptr;
    cursor.AddFilter(nullptr, text.c_str(), filter, false, false, false, false, nullptr, false, nullptr);
    cursor.ActivateFilter(filter);
    cursor.SetToBegin();
    std::int32_t rows = 0;
    while (cursor.GetNextRecord(row.data()) == crOK) ++rows;
    if (asCreated) EXPECT_EQ(rows, 200);
    cursor.DropFilter(filter);
  }
  const std::string text = "Check > " + std::to_string(low * 10);
  TFilter* filter = nullptr;
  cursor.AddFilter(nullptr, text.c_str(), filter, false, false, false, false, nullptr, false, nullptr);
  cursor.ActivateFilter(filter);
  if (asCreated) EXPECT_EQ(cursor.GetRecordCount(), kRows - low);
  cursor.DropFilter(filter);
}

// A table nobody changes keeps what its reads pooled in either mode: a
// warm shared reader reads no more blocks than an exclusive one, round for
// round, and pays besides only a few locks, each with one header check (no
// check that finds no change lets the pool go). A commit of another session
// is read again at the next round, as it must.
TEST_F(SharedReadsTest, ASharedReaderOfAnUnchangedTableReadsWhatAnExclusiveOneReads) {
  constexpr std::int32_t kRounds = 5;
  TReadCostLayer layer;
  TScopedOSLayer scoped(layer);
  std::vector<TReadCostLayer::TCost> costs[2];
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    TDataCursor& reader = NewCursor("Rows", exclusive);
    reader.Open();
    FilterRounds(reader, 0);
    for (std::int32_t round = 1; round <= kRounds; ++round) {
      layer.Cost = {};
      FilterRounds(reader, round);
      costs[exclusive ? 0 : 1].push_back(layer.Cost);
    }
    if (!exclusive) {
      TDataSession* session = nullptr;
      TDataCursor& writer = NewCursor("Rows", false, &OpenDatabase(session, Folder()));
      writer.Open();
      ASSERT_NO_FATAL_FAILURE(ChangeRows(writer, false));
      Drop(writer);
      layer.Cost = {};
      FilterRounds(reader, kRounds, false);
      EXPECT_GT(layer.Cost.BlockBytes, costs[1].back().BlockBytes);
    }
    Drop(reader);
  }
  for (std::int32_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    const TReadCostLayer::TCost& exclusive = costs[0][static_cast<std::size_t>(round)];
    const TReadCostLayer::TCost& shared = costs[1][static_cast<std::size_t>(round)];
    EXPECT_EQ(exclusive.Locks, 0);
    EXPECT_EQ(exclusive.DataHeaderReads, 0);
    EXPECT_LE(shared.BlockBytes, exclusive.BlockBytes);
    EXPECT_GE(shared.Locks, 1);
    EXPECT_LE(shared.Locks, 8);
    EXPECT_EQ(shared.DataHeaderReads, shared.Locks);
  }
}

// Runs the changer in another process to its end: ChangeRows by "Key" or
// "Id", ReplaceRows ("Replace"), MoveRows ("Move") or TouchLastRow
// ("Touch").
void RunChanger(const std::string& folder, const char* by) {
  const pid_t changer =
      pictova::test::SpawnSelf("SharedReadsChild.DISABLED_ChangeRows",
                               {{"PICTOVA_SHARED_READS_TABLES", folder}, {"PICTOVA_SHARED_READS_BY", by}});
  ASSERT_GT(changer, 0);
  int status = 0;
  ASSERT_EQ(waitpid(changer, &status, 0), changer);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SharedReadsTest, AnotherProcesssCommitShowsFromTheReadersNextLock) {
  for (const TWalk walk : kWalks) {
    SCOPED_TRACE(WalkName(walk));
    const bool byKey = InKeyOrder(walk);
    std::vector<std::uint8_t> row;
    TDataCursor& reader = StartReader(walk, row);
    ASSERT_NO_FATAL_FAILURE(RunChanger(Folder(), byKey ? "Key" : "Id"));
    ASSERT_NO_FATAL_FAILURE(ReadOnAndCheck(reader, row, byKey, true));
    // A new walk takes the lock at its first read: every change shows.
    reader.SetToBegin();
    ASSERT_EQ(reader.GetNextRecord(row.data()), crOK);
    ASSERT_NO_FATAL_FAILURE(ReadOnAndCheck(reader, row, byKey, false));
    Drop(reader);
    // The next walk kind starts from the table as created.
    Refill();
  }
}

TEST_F(SharedReadsTest, ChangesOfThisProcessShowAtTheReadersNextStep) {
  for (const bool otherSession : {false, true}) {
    for (const TWalk walk : kWalks) {
      SCOPED_TRACE(std::string(otherSession ? "other session, " : "same session, ") + WalkName(walk));
      const bool byKey = InKeyOrder(walk);
      std::vector<std::uint8_t> row;
      TDataCursor& reader = StartReader(walk, row);
      TDataSession* session = nullptr;
      TDataDirectory* database = otherSession ? &OpenDatabase(session, Folder()) : nullptr;
      TDataCursor& writer = NewCursor("Rows", false, database);
      writer.Open();
      ASSERT_NO_FATAL_FAILURE(ChangeRows(writer, byKey));
      ASSERT_NO_FATAL_FAILURE(ReadOnAndCheck(reader, row, byKey, false));
      Drop(reader);
      Drop(writer);
      Refill();
    }
  }
}

TEST_F(SharedReadsTest, StepsWithinTheReadAheadTakeNoLockAndAMissStillDoes) {
  for (const TWalk walk : kWalks) {
    SCOPED_TRACE(WalkName(walk));
    std::vector<std::uint8_t> row;
    TDataCursor& reader = StartReader(walk, row);
    // Another session's write lock keeps every reader out; a reader that
    // needs the lock fails at once.
    TDataSession* session = nullptr;
    TDataCursor& holder = NewCursor("Rows", false, &OpenDatabase(session, Folder()));
    holder.Open();
    TCursorTestAccess::WriteLockTable(holder);
    engine_->TableReadLockRetryCount = 0;
    for (std::int32_t step = 1; step <= 20; ++step) {
      ASSERT_EQ(reader.GetNextRecord(row.data()), crOK) << "step " << step;
      ASSERT_EQ(GetText(reader, row, 4), NameOf(GetInt(reader, row, 1), 0));
    }
    // A record past the read-ahead is read under the lock.
    const std::uint32_t code = RaisedCode([&] {
      for (std::int32_t step = 0; step < kRows; ++step) reader.GetNextRecord(row.data());
    });
    EXPECT_EQ(code, errTableReadLock);
    TCursorTestAccess::WriteUnlockTable(holder);
    WaitForCommits();
    ASSERT_EQ(ReadAll(reader).size(), static_cast<std::size_t>(kRows));
    Drop(reader);
    Drop(holder);
  }
}

TEST_F(SharedReadsTest, ChangesOfThisSessionShowAfterThePoolLetsTheirBlocksGo) {
  // More records than the pool holds: written at the commit, they are let
  // go before the reader comes to them.
  constexpr std::int32_t kTouched = 600;
  for (const TWalk walk : kWalks) {
    SCOPED_TRACE(WalkName(walk));
    std::vector<std::uint8_t> row;
    TDataCursor& reader = StartReader(walk, row);
    TDataCursor& writer = NewCursor("Rows");
    writer.Open();
    std::vector<std::uint8_t> record = NewRecord(writer);
    database_->StartTransaction(nullptr);
    for (std::int32_t id = 1; id <= kTouched; ++id) {
      writer.InitRecordDefaults(record.data());
      SetInt(writer, record, 1, id);
      ASSERT_TRUE(writer.FindRecordByKey(record.data(), record.data()));
      ASSERT_EQ(writer.GetCurRecord(record.data(), false), crOK);
      SetInt(writer, record, 3, id * 10 + 1);
      SetText(writer, record, 4, NameOf(id, 1));
      writer.ModifyRecord(record.data(), true, true, false);
    }
    database_->Commit(false, true);
    std::int32_t rows = 1;
    while (reader.GetNextRecord(row.data()) == crOK) {
      ++rows;
      const std::int32_t id = GetInt(reader, row, 1);
      ASSERT_EQ(GetText(reader, row, 4), NameOf(id, id <= kTouched ? 1 : 0)) << "row " << id;
    }
    EXPECT_EQ(rows, kRows);
    Drop(reader);
    Drop(writer);
    Refill();
  }
}

// Look-ups one after another in a transaction read the records after them
// into the cursor at once, and changes take their records from that read.
// Rows another process or another session changes between two such
// transactions are looked up and changed as that change left them.
TEST_F(SharedReadsTest, LookUpsWalkingTheFileSeeChangesMadeBetweenTransactions) {
  // Around the rows ChangeRows by Id deletes (1000 on) and changes (1500
  // on).
  std::vector<std::int32_t> walked;
  for (const std::int32_t first : {990, 1490}) {
    for (std::int32_t id = first; id <= first + 30; ++id) walked.push_back(id);
  }
  for (const bool otherProcess : {true, false}) {
    SCOPED_TRACE(otherProcess ? "another process" : "another session");
    TDataCursor& writer = NewCursor("Rows");
    writer.Open();
    std::vector<std::uint8_t> record = NewRecord(writer);
    const auto lookUp = [&](std::int32_t id) {
      writer.InitRecordDefaults(record.data());
      SetInt(writer, record, 1, id);
      return writer.FindRecordByKey(record.data(), record.data());
    };
    TCursorTestAccess::DiscardBuffers(writer);
    const std::uint64_t readsBefore = writer.Table()->DataFile().Stats().DiskReads;
    database_->StartTransaction(nullptr);
    for (const std::int32_t id : walked) {
      ASSERT_TRUE(lookUp(id)) << id;
      ASSERT_EQ(GetText(writer, record, 4), NameOf(id, 0));
    }
    database_->Commit(false, true);
    // Two reads for each stretch: the first look-up's, then the rest.
    EXPECT_LE(writer.Table()->DataFile().Stats().DiskReads - readsBefore, 4u);
    if (otherProcess) {
      ASSERT_NO_FATAL_FAILURE(RunChanger(Folder(), "Id"));
    } else {
      TDataSession* session = nullptr;
      TDataCursor& changer = NewCursor("Rows", false, &OpenDatabase(session, Folder()));
      changer.Open();
      ASSERT_NO_FATAL_FAILURE(ChangeRows(changer, false));
      Drop(changer);
    }
    // Each row found is changed once more (Check up by 2), from what the
    // look-up read; the walk starts among the rows the first one read last.
    std::vector<std::int32_t> again(walked.begin() + 41, walked.end());
    again.insert(again.end(), walked.begin(), walked.begin() + 41);
    database_->StartTransaction(nullptr);
    for (const std::int32_t id : again) {
      const TChangedRange* change = ChangeAt(id);
      const bool deleted = change != nullptr && change->Deleted;
      ASSERT_EQ(lookUp(id), !deleted) << id;
      if (deleted) continue;
      ASSERT_EQ(writer.GetCurRecord(record.data(), true), crOK);
      const std::int32_t version = change != nullptr ? 1 : 0;
      ASSERT_EQ(GetText(writer, record, 4), NameOf(id, version)) << id;
      ASSERT_EQ(GetInt(writer, record, 3), id * 10 + version) << id;
      SetInt(writer, record, 3, id * 10 + version + 2);
      writer.ModifyRecord(record.data(), true, true, false);
    }
    database_->Commit(false, true);
    Drop(writer);
    TDataCursor& reader = NewCursor("Rows");
    reader.Open();
    std::vector<std::uint8_t> row = NewRecord(reader);
    for (const std::int32_t id : walked) {
      const TChangedRange* change = ChangeAt(id);
      if (change != nullptr && change->Deleted) continue;
      reader.InitRecordDefaults(row.data());
      SetInt(reader, row, 1, id);
      ASSERT_TRUE(reader.FindRecordByKey(row.data(), row.data())) << id;
      const std::int32_t version = change != nullptr ? 1 : 0;
      EXPECT_EQ(GetText(reader, row, 4), NameOf(id, version)) << id;
      EXPECT_EQ(GetInt(reader, row, 3), id * 10 + version + 2) << id;
    }
    Drop(reader);
    Refill();
  }
}

// Changes the Name of the last row only, outside every range
// and filter of the walks below.
void TouchLastRow(TDataCursor& writer) {
  std::vector<std::uint8_t> record = NewRecord(writer);
  writer.InitRecordDefaults(record.data());
  SetInt(writer, record, 1, kRows);
  ASSERT_TRUE(writer.FindRecordByKey(record.data(), record.data()));
  ASSERT_EQ(writer.GetCurRecord(record.data(), false), crOK);
  SetText(writer, record, 4, NameOf(kRows, 1));
  writer.ModifyRecord(record.data(), true, true, false);
}

// A reader standing before its first row (or after its last) stays there
// when another process's or session's commit makes it settle again, also
// under a filter whose first row shown lies deep inside the index: the
// next step shows that row, and the walk every row once.
TEST_F(SharedReadsTest, AWalkFromEitherEndShowsEveryRowAfterAnotherCommit) {
  // Check 5010 .. 7000: the rows of Id 501 to 700.
  constexpr std::int32_t kShown = 200;
  const char* const kFilter = "Check >= 5010 AND Check < 7010";
  for (const bool otherProcess : {true, false}) {
    for (const bool forward : {true, false}) {
      for (const bool byKey : {false, true}) {
        SCOPED_TRACE(std::string(otherProcess ? "another process" : "another session") +
                     (forward ? ", forward" : ", backward") + (byKey ? ", by Key" : ", by Id"));
        TDataCursor& reader = NewCursor("Rows");
        reader.Open();
        if (byKey) reader.SetIndexName("ByKey");
        TFilter* filter = nullptr;
        reader.AddFilter(nullptr, kFilter, filter, false, false, false, false, nullptr, false, nullptr);
        reader.ActivateFilter(filter);
        std::vector<std::uint8_t> row = NewRecord(reader);
        const auto toEnd = [&] { forward ? reader.SetToBegin() : reader.SetToEnd(); };
        const auto walk = [&] {
          std::vector<std::int32_t> ids;
          while ((forward ? reader.GetNextRecord(row.data()) : reader.GetPriorRecord(row.data())) == crOK) {
            ids.push_back(GetInt(reader, row, 1));
          }
          return ids;
        };
        toEnd();
        const std::vector<std::int32_t> before = walk();
        ASSERT_EQ(before.size(), static_cast<std::size_t>(kShown));
        if (otherProcess) {
          // The reader meets the commit at its next lock, inside the
          // operation that goes to the end.
          ASSERT_NO_FATAL_FAILURE(RunChanger(Folder(), "Touch"));
          toEnd();
        } else {
          // This process's commit shows at the start of the next step.
          toEnd();
          TDataSession* session = nullptr;
          TDataCursor& writer = NewCursor("Rows", false, &OpenDatabase(session, Folder()));
          writer.Open();
          ASSERT_NO_FATAL_FAILURE(TouchLastRow(writer));
          Drop(writer);
        }
        EXPECT_EQ(walk(), before);
        Drop(reader);
      }
    }
  }
}

// The rows that take the place of every row in ReplaceRows.
constexpr std::int32_t kReplacingFirst = 5001;
constexpr std::int32_t kReplacing = 300;

// Deletes every row, then appends the replacing rows (in the slots the
// deletions freed), through `writer`.
void ReplaceRows(TDataCursor& writer) {
  writer.SwitchIndex(NaturalOrder);
  std::vector<std::uint8_t> record = NewRecord(writer);
  while (writer.GetFirstRecord(record.data()) == crOK) writer.DeleteRecord(record.data(), true);
  AppendRows(writer, kReplacingFirst, kReplacingFirst + kReplacing - 1);
}

TEST_F(SharedReadsTest, AfterTheNextLockNothingReadBeforeAnotherProcesssCommitShows) {
  for (const TWalk walk : kWalks) {
    SCOPED_TRACE(WalkName(walk));
    const bool byKey = InKeyOrder(walk);
    std::vector<std::uint8_t> row;
    TDataCursor& reader = StartReader(walk, row);
    ASSERT_NO_FATAL_FAILURE(RunChanger(Folder(), byKey ? "Key" : "Id"));
    // The lock taken again finds the commit: the records read ahead under
    // the last one go with it.
    reader.Refresh();
    ASSERT_NO_FATAL_FAILURE(ReadOnAndCheck(reader, row, byKey, false));
    Drop(reader);
    Refill();
  }
}

TEST_F(SharedReadsTest, RowsReplacedByAnotherProcessShowWholeAtTheNextWalk) {
  for (const TWalk walk : kWalks) {
    SCOPED_TRACE(WalkName(walk));
    std::vector<std::uint8_t> row;
    TDataCursor& reader = StartReader(walk, row);
    ASSERT_NO_FATAL_FAILURE(RunChanger(Folder(), "Replace"));
    reader.Refresh();
    const std::vector<std::vector<std::uint8_t>> rows = ReadAll(reader);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kReplacing));
    std::vector<bool> seen(kReplacing, false);
    for (std::vector<std::uint8_t> read : rows) {
      const std::int32_t id = GetInt(reader, read, 1);
      ASSERT_GE(id, kReplacingFirst);
      ASSERT_LT(id, kReplacingFirst + kReplacing);
      EXPECT_EQ(GetText(reader, read, 4), NameOf(id, 0));
      EXPECT_EQ(GetInt(reader, read, 3), id * 10);
      seen[static_cast<std::size_t>(id - kReplacingFirst)] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kReplacing);
    Drop(reader);
    Refill();
  }
}

// The rows at Key kMovedFirst on that MoveRows moves past every key, to
// kMovedBase + their old key.
constexpr std::int32_t kMovedFirst = 1000;
constexpr std::int32_t kMoved = 10;
constexpr std::int32_t kMovedBase = 3000;

void MoveRows(TDataCursor& writer) {
  writer.SetIndexName("ByKey");
  std::vector<std::uint8_t> record = NewRecord(writer);
  for (std::int32_t key = kMovedFirst; key < kMovedFirst + kMoved; ++key) {
    writer.InitRecordDefaults(record.data());
    SetInt(writer, record, 2, key);
    ASSERT_TRUE(writer.FindRecordByKey(record.data(), record.data()));
    ASSERT_EQ(writer.GetCurRecord(record.data(), false), crOK);
    SetInt(writer, record, 2, kMovedBase + key);
    writer.ModifyRecord(record.data(), true, true, false);
  }
}

// A walk in key order whose next records were read before another process
// moved some of them in the index shows each row once, in order, whole, at
// its new place: the records read after the commit are read afresh.
TEST_F(SharedReadsTest, RowsMovedByAnotherProcessShowOnceAtTheirNewPlace) {
  for (const TWalk walk : {TWalk::ByKey, TWalk::Listed}) {
    SCOPED_TRACE(WalkName(walk));
    std::vector<std::uint8_t> row;
    TDataCursor& reader = StartReader(walk, row);
    ASSERT_NO_FATAL_FAILURE(RunChanger(Folder(), "Move"));
    std::vector<bool> seen(kRows + 1, false);
    std::int32_t last = -1;
    std::int32_t rows = 0;
    for (int code = crOK; code == crOK; code = reader.GetNextRecord(row.data())) {
      const std::int32_t id = GetInt(reader, row, 1);
      const std::int32_t key = GetInt(reader, row, 2);
      ASSERT_GE(id, 1);
      ASSERT_LE(id, kRows);
      ASSERT_EQ(GetInt(reader, row, 3), id * 10);
      ASSERT_EQ(GetText(reader, row, 4), NameOf(id, 0)) << "torn record";
      ASSERT_GT(key, last);
      last = key;
      ASSERT_FALSE(seen[static_cast<std::size_t>(id)]) << "row " << id << " shown twice";
      seen[static_cast<std::size_t>(id)] = true;
      const std::int32_t old = KeyOf(id);
      const bool moved = old >= kMovedFirst && old < kMovedFirst + kMoved;
      EXPECT_EQ(key, moved ? kMovedBase + old : old) << "row " << id;
      ++rows;
    }
    EXPECT_EQ(rows, kRows);
    Drop(reader);
    Refill();
  }
}

// The changer, started by the tests above: one committed transaction.
class SharedReadsChild : public TCursorFixture {};

// Reads of the BLOB file, and the bytes they bring.
class TBlobReadLayer : public TForwardingOSLayer {
 public:
  TBlobReadLayer() : TForwardingOSLayer(DefaultOSLayer()) {}
  TFileHandle OpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary, bool hidden) override {
    const TFileHandle handle = target().OpenFile(name, readOnly, exclusive, temporary, hidden);
    if (name.ends_with(".blb")) blob_files_.push_back(handle);
    return handle;
  }
  std::int64_t ReadFile(TFileHandle handle, void* buffer, std::int64_t count) override {
    const std::int64_t read = target().ReadFile(handle, buffer, count);
    if (read > 0 && std::find(blob_files_.begin(), blob_files_.end(), handle) != blob_files_.end()) ++Reads;
    return read;
  }
  std::int64_t Reads = 0;

 private:
  std::vector<TFileHandle> blob_files_;
};

// A shared reader reads a BLOB's first block, which tells its size, and
// the rest of its chain in one read, not a read per block; what another
// session writes shows at the next read.
TEST_F(SharedReadsTest, ABlobsChainComesInTwoReadsAndStaysFresh) {
  TBlobReadLayer layer;
  TScopedOSLayer scoped(layer);
  // Blocks of 512 bytes, as the catalogue's tables have: about ten a BLOB.
  TTableOptions options;
  options.BlobBlockSize = 512;
  CreateTable("Blobs", {Field("Id", fldInteger), Field("Data", fldBlob)}, {Index("", {{1}}, true)}, options);
  const auto content = [](int id, int version) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(4000 + 100 * id));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + id + version);
    return bytes;
  };
  TDataCursor& writer = NewCursor("Blobs");
  writer.Open();
  for (int id = 1; id <= 3; ++id) {
    std::vector<std::uint8_t> record = NewRecord(writer);
    SetInt(writer, record, 1, id);
    PutBlob(writer, record, 2, content(id, 0));
    writer.AppendRecord(record.data(), false, true, false, false, false);
    writer.FreeRecordBlobs(record.data());
  }
  TDataCursor& reader = NewCursor("Blobs", false);
  reader.Open();
  TCursorTestAccess::DiscardBuffers(reader);
  std::vector<std::vector<std::uint8_t>> rows = ReadAll(reader);
  ASSERT_EQ(rows.size(), 3u);
  for (int id = 1; id <= 3; ++id) {
    layer.Reads = 0;
    EXPECT_EQ(TakeBlob(reader, rows[static_cast<std::size_t>(id - 1)], 2), content(id, 0)) << id;
    EXPECT_GE(layer.Reads, 1) << id;
    EXPECT_LE(layer.Reads, 2) << id;
  }
  // Another session rewrites the second BLOB: the reader's next read of it
  // shows the new bytes, not the blocks it read before.
  TDataSession* session = nullptr;
  TDataCursor& other = NewCursor("Blobs", false, &OpenDatabase(session, Folder()));
  other.Open();
  std::vector<std::uint8_t> record = NewRecord(other);
  SetInt(other, record, 1, 2);
  ASSERT_TRUE(other.FindRecordByKey(record.data(), record.data()));
  ASSERT_EQ(other.GetCurRecord(record.data(), false), crOK);
  PutBlob(other, record, 2, content(2, 1));
  other.ModifyRecord(record.data(), true, true, false);
  other.FreeRecordBlobs(record.data());
  Drop(other);
  rows = ReadAll(reader);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(TakeBlob(reader, rows[1], 2), content(2, 1));
  EXPECT_EQ(TakeBlob(reader, rows[0], 2), content(1, 0));
  Drop(reader);
  Drop(writer);
}

TEST_F(SharedReadsChild, DISABLED_ChangeRows) {
  const char* folder = std::getenv("PICTOVA_SHARED_READS_TABLES");
  const char* by = std::getenv("PICTOVA_SHARED_READS_BY");
  if (folder == nullptr || by == nullptr) GTEST_SKIP() << "started by SharedReadsTest only";
  WaitForCommits();
  TDataSession* session = nullptr;
  TDataDirectory& database = OpenDatabase(session, folder);
  TDataCursor& writer = NewCursor("Rows", false, &database);
  writer.Open();
  database.StartTransaction(nullptr);
  if (std::string(by) == "Replace") {
    ASSERT_NO_FATAL_FAILURE(ReplaceRows(writer));
  } else if (std::string(by) == "Move") {
    ASSERT_NO_FATAL_FAILURE(MoveRows(writer));
  } else if (std::string(by) == "Touch") {
    ASSERT_NO_FATAL_FAILURE(TouchLastRow(writer));
  } else {
    ASSERT_NO_FATAL_FAILURE(ChangeRows(writer, std::string(by) == "Key"));
  }
  database.Commit(true, true);
}

}  // namespace
}  // namespace pictova::db::cursor_test
