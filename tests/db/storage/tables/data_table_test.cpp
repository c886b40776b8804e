// Tables: record, table and semaphore locks, change detection, flushes, the
// order in which a commit journals, writes and flushes its files, and failed
// commits.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/core/os_errors.h"
#include "db/core/os_layer.h"
#include "db/storage/error_codes.h"
#include "db/storage/tables/table_test_support.h"

namespace pictova::db::tables_test {
namespace {

std::string NameOfHandle(TFileHandle handle) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(handle), error);
  return error ? std::string() : target.filename().string();
}

// Notes every write and flush by file name, and fails writes to files whose
// name ends as asked.
class TJournalLayer : public TForwardingOSLayer {
 public:
  TJournalLayer() : TForwardingOSLayer(DefaultOSLayer()) {}
  std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) override {
    const std::string name = NameOfHandle(handle);
    if (!FailSuffix.empty() && name.size() >= FailSuffix.size() &&
        name.compare(name.size() - FailSuffix.size(), FailSuffix.size(), FailSuffix) == 0) {
      OSSetLastError(EIO);
      return -1;
    }
    Events.push_back("write " + name);
    return target().WriteFile(handle, buffer, count);
  }
  bool FlushFile(TFileHandle handle) override {
    Events.push_back("flush " + NameOfHandle(handle));
    return target().FlushFile(handle);
  }
  bool DeleteFile(const std::string& name, bool temporary) override {
    Events.push_back("delete " + std::filesystem::path(name).filename().string());
    return target().DeleteFile(name, temporary);
  }
  bool LockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length) override {
    ++Locks;
    return target().LockFileRange(handle, offset, length);
  }
  std::vector<std::string> Events;
  std::string FailSuffix;
  int Locks = 0;
};

std::size_t FirstIndex(const std::vector<std::string>& events, const std::string& event) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i] == event) return i;
  }
  return events.size();
}

std::size_t LastIndex(const std::vector<std::string>& events, const std::string& event) {
  std::size_t found = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i] == event) found = i;
  }
  return found;
}

class DataTableTest : public test::ScratchTest {
 protected:
  void SetUp() override { engine_ = MakeEngine(3, 1); }
  std::string Folder() const { return dir_.path().string() + "/"; }
  std::unique_ptr<TDataEngine> engine_;
};

TEST_F(DataTableTest, RecordUnlocksInsideATransactionWaitForItsEnd) {
  TDatabaseFixture first(*engine_, Folder());
  first.Session->SetLockRetryCount(0);
  TDataTable& table = first.Create("Albums", PlainFields());
  AppendRow(table, &first.Cursor, 1, "one", {});
  TDatabaseFixture second(*engine_, Folder());
  second.Session->SetLockRetryCount(1);
  second.Session->SetLockWaitTime(1);
  TDataTable& other = second.Open("Albums");

  const std::vector<std::string> names = {"Albums"};
  first.Database->StartTransaction(&names);
  table.LockRecord(1);
  EXPECT_TRUE(table.IsRecordLocked(1));
  EXPECT_EQ(RaisedCode([&] { table.LockRecord(1); }), errRecordLock);
  EXPECT_EQ(RaisedCode([&] { table.LockRecord(0); }), errRecordLock);
  table.UnlockRecord(1);
  EXPECT_FALSE(table.IsRecordLocked(1));
  EXPECT_EQ(RaisedCode([&] { other.LockRecord(1); }), errRecordLock);
  // Taken again inside the transaction, the record needs no new range.
  table.LockRecord(1);
  table.UnlockRecord(1);
  first.Database->Commit(false, true);
  other.LockRecord(1);
  EXPECT_EQ(RaisedCode([&] { table.LockRecord(1); }), errRecordLock);
  other.UnlockRecord(1);
  EXPECT_EQ(RaisedCode([&] { other.UnlockRecord(1); }), errTableUnlock);
  second.Close(other);
  first.Close(table);
}

// A long transaction holds many more record locks than a short one: each
// stays held until the commit, on disk and in memory alike, and the records
// between them stay free. Every 400th record is left out, so the held ones
// are a few dozen runs of adjacent records that the kernel keeps as one lock
// each (many more runs widen to the whole record range).
TEST_F(DataTableTest, ALongTransactionHoldsEveryRecordItUnlockedUntilItsEnd) {
  constexpr std::int32_t records = 20000;
  const auto skipped = [](std::int32_t record) { return record % 400 == 0; };
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "on disk");
    const std::string folder = inMemory ? "" : Folder();
    const std::string name = inMemory ? "Memory" : "Data";
    TDatabaseFixture first(*engine_, folder, name);
    TDataTable& table = first.Create("Photos", PlainFields());
    TDatabaseFixture second(*engine_, folder, name);
    second.Session->SetLockRetryCount(0);
    TDataTable& other = second.Open("Photos");
    const auto otherTakes = [&](std::int32_t record) {
      if (RaisedCode([&] { other.LockRecord(record); }) != 0) return false;
      other.UnlockRecord(record);
      return true;
    };

    first.Database->StartTransaction(nullptr);
    for (std::int32_t n = 1; n <= records; ++n) {
      if (skipped(n)) continue;
      table.LockRecord(n);
      table.UnlockRecord(n);
    }
    int wrong = 0;
    for (std::int32_t n = 1; n <= records; n += 7) wrong += otherTakes(n) == skipped(n) ? 0 : 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(otherTakes(records + 1));
    first.Database->Commit(false, true);
    for (std::int32_t n = 1; n <= records; n += 7) wrong += otherTakes(n) ? 0 : 1;
    EXPECT_EQ(wrong, 0);
    second.Close(other);
    first.Close(table);
  }
}

// Slots an append makes inside a transaction are seen by nobody else before
// the commit: their locks are kept cheaply, yet another session still cannot
// lock the table meanwhile, and a lock still held at the commit (a record
// being edited) holds against others afterwards, through a second
// transaction too.
TEST_F(DataTableTest, LocksOfSlotsMadeInATransactionHoldWhereOthersCouldSeeThem) {
  TDatabaseFixture first(*engine_, Folder());
  TDataTable& table = first.Create("Albums", PlainFields());
  AppendRow(table, &first.Cursor, 1, "one", {});
  TDatabaseFixture second(*engine_, Folder());
  second.Session->SetLockRetryCount(0);
  TDataTable& other = second.Open("Albums");
  const auto otherTakes = [&](std::int32_t record) {
    if (RaisedCode([&] { other.LockRecord(record); }) != 0) return false;
    other.UnlockRecord(record);
    return true;
  };

  const std::vector<std::string> names = {"Albums"};
  first.Database->StartTransaction(&names);
  for (std::int32_t n = 2; n <= 4; ++n) {
    table.LockNewRecord(n);
    table.UnlockRecord(n);
  }
  table.LockNewRecord(5);
  EXPECT_EQ(RaisedCode([&] { other.LockTable(); }), errTableLock);
  EXPECT_EQ(RaisedCode([&] { table.LockNewRecord(5); }), errRecordLock);
  first.Database->Commit(false, false);  // the transaction goes on
  EXPECT_FALSE(otherTakes(3));
  EXPECT_FALSE(otherTakes(5));
  first.Database->Commit(false, true);
  for (std::int32_t n = 2; n <= 4; ++n) EXPECT_TRUE(otherTakes(n)) << n;
  EXPECT_FALSE(otherTakes(5));
  table.UnlockRecord(5);
  EXPECT_TRUE(otherTakes(5));
  other.LockTable();
  other.UnlockTable();
  second.Close(other);
  first.Close(table);
}

// The kernel's locks on a file, of every process (from /proc/locks).
int KernelLocksOn(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  char identity[64];
  std::snprintf(identity, sizeof identity, " %02x:%02x:%llu ", major(info.st_dev), minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  int count = 0;
  for (std::string line; std::getline(locks, line);) count += line.find(identity) != std::string::npos ? 1 : 0;
  return count;
}

// Another process tries to lock each record of PICTOVA_RECORDS ("n:1" when
// it must get the lock, "n:0" when it must not) at once, without retries.
void ExpectOtherProcessLocks(const std::string& folder, const std::string& records) {
  const pid_t child =
      SpawnSelf("DataTableChild.DISABLED_LocksRecords", {{"PICTOVA_TABLES_DIR", folder}, {"PICTOVA_RECORDS", records}});
  EXPECT_EQ(WaitFor(child), 0) << records;
}

TEST(DataTableChild, DISABLED_LocksRecords) {
  const std::string folder = EnvironmentValue("PICTOVA_TABLES_DIR");
  if (folder.empty()) GTEST_SKIP() << "started by DataTableTest only";
  auto engine = MakeEngine(0, 1);
  TDatabaseFixture db(*engine, folder);
  db.Session->SetLockRetryCount(0);
  TDataTable& table = db.Open("Photos");
  std::istringstream records(EnvironmentValue("PICTOVA_RECORDS"));
  for (std::string item; std::getline(records, item, ',');) {
    const std::int32_t record = std::stoi(item.substr(0, item.find(':')));
    const bool free = item.back() == '1';
    const int code = RaisedCode([&] { table.LockRecord(record); });
    EXPECT_EQ(code, free ? 0 : errRecordLock) << "record " << record;
    if (code == 0) table.UnlockRecord(record);
  }
  db.Close(table);
}

// A transaction that locks many scattered records, as one updating every
// other row does, holds them through a few kernel locks of the file (the
// kernel walks them all at each request), and still keeps every one of them
// from other processes and sessions until it ends; a record still locked at
// the end stays held.
TEST_F(DataTableTest, ManyScatteredRecordLocksHoldAgainstOthersThroughFewKernelLocks) {
  constexpr std::int32_t records = 4000;
  constexpr std::int32_t edited = 10;
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TDatabaseFixture first(*engine_, Folder());
    TDataTable& table = commit ? first.Create("Photos", PlainFields()) : first.Open("Photos");
    TDatabaseFixture second(*engine_, Folder());
    second.Session->SetLockRetryCount(0);
    TDataTable& other = second.Open("Photos");

    first.Database->StartTransaction(nullptr);
    for (std::int32_t n = 2; n <= records; n += 2) {
      table.LockRecord(n);
      if (n != edited) table.UnlockRecord(n);
    }
    EXPECT_LE(KernelLocksOn(Folder() + "Photos.dat"), 8);
    ExpectOtherProcessLocks(Folder(), "2:0,10:0,3998:0,4000:0");
    for (const std::int32_t n : {2, edited, records})
      EXPECT_EQ(RaisedCode([&] { other.LockRecord(n); }), errRecordLock);
    // The session's own locks keep their rules.
    EXPECT_EQ(RaisedCode([&] { table.LockRecord(edited); }), errRecordLock);
    table.LockRecord(records + 2);
    table.UnlockRecord(records + 2);

    if (commit) {
      first.Database->Commit(false, true);
    } else {
      first.Database->Rollback();
    }
    ExpectOtherProcessLocks(Folder(), "2:1,3:1,10:0,3998:1,4000:1," + std::to_string(records + 2) + ":1");
    EXPECT_EQ(RaisedCode([&] { other.LockRecord(edited); }), errRecordLock);
    other.LockRecord(2);
    other.UnlockRecord(2);
    table.UnlockRecord(edited);
    ExpectOtherProcessLocks(Folder(), "10:1");
    EXPECT_LE(KernelLocksOn(Folder() + "Photos.dat"), 4);
    second.Close(other);
    first.Close(table);
  }
}

// A transaction of a few hundred scattered edits widens as well: the
// kernel's walk over its locks would otherwise cost more than the edits.
TEST_F(DataTableTest, AFewHundredScatteredRecordLocksAreHeldThroughFewKernelLocks) {
  TDatabaseFixture first(*engine_, Folder());
  TDataTable& table = first.Create("Photos", PlainFields());
  first.Database->StartTransaction(nullptr);
  for (std::int32_t n = 2; n <= 400; n += 2) {
    table.LockRecord(n);
    table.UnlockRecord(n);
  }
  EXPECT_LE(KernelLocksOn(Folder() + "Photos.dat"), 8);
  ExpectOtherProcessLocks(Folder(), "2:0,3:0,400:0");
  first.Database->Commit(false, true);
  ExpectOtherProcessLocks(Folder(), "2:1,400:1");
  first.Close(table);
}

// While another session holds a record, a transaction's scattered locks
// stay each its own: the other session keeps its record, and records nobody
// locked stay free.
TEST_F(DataTableTest, ScatteredRecordLocksStayExactWhileAnotherSessionHoldsARecord) {
  TDatabaseFixture first(*engine_, Folder());
  TDataTable& table = first.Create("Photos", PlainFields());
  TDatabaseFixture second(*engine_, Folder());
  second.Session->SetLockRetryCount(0);
  TDataTable& other = second.Open("Photos");
  first.Session->SetLockRetryCount(0);
  other.LockRecord(3);
  first.Database->StartTransaction(nullptr);
  for (std::int32_t n = 2; n <= 4000; n += 2) {
    table.LockRecord(n);
    table.UnlockRecord(n);
  }
  EXPECT_EQ(RaisedCode([&] { table.LockRecord(3); }), errRecordLock);
  ExpectOtherProcessLocks(Folder(), "2:0,3:0,5:1,4000:0,4001:1");
  first.Database->Commit(false, true);
  ExpectOtherProcessLocks(Folder(), "2:1,3:0,4000:1");
  other.UnlockRecord(3);
  second.Close(other);
  first.Close(table);
}

TEST_F(DataTableTest, TableLocksAndSemaphores) {
  TDatabaseFixture db(*engine_, Folder());
  db.Session->SetLockRetryCount(0);
  TDataTable& table = db.Create("Albums", PlainFields());
  AppendRow(table, &db.Cursor, 1, "one", {});
  table.LockRecord(1);
  EXPECT_EQ(RaisedCode([&] { table.LockTable(); }), errTableLock);
  table.UnlockRecord(1);
  table.LockTable();
  EXPECT_TRUE(table.IsTableLocked());
  EXPECT_EQ(RaisedCode([&] { table.LockTable(); }), errTableLock);
  // With the table locked, record locks are not needed.
  EXPECT_FALSE(table.LockRecord(1));
  TDatabaseFixture other(*engine_, Folder());
  other.Session->SetLockRetryCount(0);
  TDataTable& second = other.Open("Albums");
  EXPECT_EQ(RaisedCode([&] { second.LockRecord(1); }), errRecordLock);
  table.UnlockTable();
  EXPECT_EQ(RaisedCode([&] { table.UnlockTable(); }), errTableUnlock);
  second.LockRecord(1);
  second.UnlockRecord(1);

  TJournalLayer layer;
  {
    TScopedOSLayer scoped(layer);
    EXPECT_FALSE(table.LockSemaphore(0));
    EXPECT_FALSE(table.LockSemaphore(1025));
    EXPECT_FALSE(table.UnlockSemaphore(0));
  }
  EXPECT_EQ(layer.Locks, 0);
  EXPECT_TRUE(table.LockSemaphore(1024));
  EXPECT_FALSE(second.LockSemaphore(1024));
  EXPECT_TRUE(table.UnlockSemaphore(1024));
  EXPECT_TRUE(second.LockSemaphore(1024));
  other.Close(second);
  EXPECT_TRUE(table.LockSemaphore(1024)) << "closing a table frees its semaphores";
  db.Close(table);
}

TEST_F(DataTableTest, ChangesOfAnotherSessionAreNoticedByTheChangeCounter) {
  TDatabaseFixture writer(*engine_, Folder());
  TDataTable& table = writer.Create("Photos", PhotoFields());
  AppendRow(table, &writer.Cursor, 1, "one", BlobFor(1, 900));
  TDatabaseFixture reader(*engine_, Folder());
  TDataTable& seen = reader.Open("Photos");
  EXPECT_EQ(ReadRows(seen, &reader.Cursor).size(), 1u);

  AppendRow(table, &writer.Cursor, 2, "two", BlobFor(2, 900));
  EXPECT_EQ(seen.GetRecordCount(), 1);
  EXPECT_TRUE(seen.BeginRead());
  EXPECT_EQ(seen.GetRecordCount(), 2);
  const auto rows = ReadRows(seen, &reader.Cursor);
  seen.EndRead();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at(2).Blob, BlobFor(2, 900));
  EXPECT_FALSE(seen.BeginRead()) << "nothing changed since";
  seen.EndRead();

  // Writing index pages alone still raises the data header's counter.
  const std::int32_t before = table.GetDataChangeCount();
  table.BeginWrite();
  TPage* page = nullptr;
  ASSERT_TRUE(table.GetIndexPage(&writer.Cursor, 0, table.GetFreeIndexPage(), page));
  page->SetPageType(ptRootLeaf);
  table.ReleaseIndexPage(page);
  table.FlushBuffers(false, false, false, false, false);
  table.EndWrite();
  EXPECT_GT(table.GetDataChangeCount(), before);
  EXPECT_TRUE(seen.BeginRead());
  EXPECT_EQ(seen.GetIndexPageCount(), 1);
  seen.EndRead();
  reader.Close(seen);
  writer.Close(table);
}

TEST_F(DataTableTest, ACommitJournalsFirstAndFlushesEveryFileBeforeItsCommitPoint) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Photos", PhotoFields());
  AppendRow(table, &db.Cursor, 1, "one", BlobFor(1, 2000));
  const std::vector<std::string> names = {"Photos"};
  db.Database->StartTransaction(&names);
  AppendRow(table, &db.Cursor, 2, "two", BlobFor(2, 2000));
  table.BeginWrite();
  TPage* page = nullptr;
  ASSERT_TRUE(table.GetIndexPage(&db.Cursor, 0, table.GetFreeIndexPage(), page));
  page->SetPageType(ptRootLeaf);
  table.ReleaseIndexPage(page);
  table.EndWrite();
  TJournalLayer layer;
  {
    TScopedOSLayer scoped(layer);
    db.Database->Commit(true, true);
  }
  const auto& events = layer.Events;
  const std::size_t journalFlush = FirstIndex(events, "flush Photos.jnl");
  // The commit point: the journal's header wiped, and flushed.
  const std::size_t wiped = LastIndex(events, "write Photos.jnl");
  ASSERT_LT(wiped, events.size());
  EXPECT_LT(FirstIndex(events, "write Photos.jnl"), journalFlush);
  EXPECT_LT(journalFlush, wiped);
  EXPECT_EQ(LastIndex(events, "flush Photos.jnl"), wiped + 1);
  // Nothing of the table changes before the journal is durable; the first
  // change is the data header with its new counter.
  std::size_t firstTableWrite = events.size();
  for (const char* file : {"write Photos.blb", "write Photos.dat", "write Photos.idx"}) {
    firstTableWrite = std::min(firstTableWrite, FirstIndex(events, file));
  }
  EXPECT_LT(journalFlush, firstTableWrite);
  EXPECT_EQ(firstTableWrite, FirstIndex(events, "write Photos.dat"));
  // BLOB blocks, then records, then index pages.
  EXPECT_LT(FirstIndex(events, "write Photos.blb"), LastIndex(events, "write Photos.dat"));
  EXPECT_LT(LastIndex(events, "write Photos.blb"), FirstIndex(events, "write Photos.idx"));
  // Every changed file is flushed after its last write and before the
  // journal is wiped.
  for (const std::string file : {"Photos.blb", "Photos.dat", "Photos.idx"}) {
    EXPECT_LT(LastIndex(events, "write " + file), LastIndex(events, "flush " + file)) << file;
    EXPECT_LT(LastIndex(events, "flush " + file), wiped) << file;
  }
  EXPECT_TRUE(JournalHoldsNoCommit(Path("Photos.jnl").string()));
  EXPECT_EQ(ReadRows(table, &db.Cursor).at(2).Blob, BlobFor(2, 2000));
  db.Close(table);
}

TEST_F(DataTableTest, AFailedCommitDropsItsChangesAndEndsTheTransaction) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Photos", PhotoFields());
  AppendRow(table, &db.Cursor, 1, "one", BlobFor(1, 700));
  const std::vector<std::uint8_t> committedData = FileBytes(Path("Photos.dat").string());
  db.Database->StartTransaction(nullptr);
  AppendRow(table, &db.Cursor, 2, "two", BlobFor(2, 700));
  EXPECT_EQ(table.GetRecordCount(), 2);
  TJournalLayer layer;
  layer.FailSuffix = ".dat";
  {
    TScopedOSLayer scoped(layer);
    EXPECT_EQ(RaisedCode([&] { db.Database->Commit(true, true); }), errWriteError);
  }
  // Nothing of the failed commit looks committed, in memory or on disk.
  EXPECT_FALSE(db.Database->InTransaction());
  EXPECT_FALSE(table.IsInTransaction());
  EXPECT_EQ(table.GetRecordCount(), 1);
  EXPECT_EQ(FileBytes(Path("Photos.dat").string()), committedData);
  const auto rows = ReadRows(table, &db.Cursor);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.at(1).Blob, BlobFor(1, 700));
  // The transaction's locks are gone: another session starts one at once.
  TDatabaseFixture other(*engine_, Folder());
  other.Database->StartTransaction(nullptr);
  other.Database->Rollback();
  // And the table goes on working.
  db.Database->StartTransaction(nullptr);
  AppendRow(table, &db.Cursor, 2, "two", BlobFor(2, 700));
  db.Database->Commit(true, true);
  EXPECT_EQ(ReadRows(table, &db.Cursor).size(), 2u);
  db.Close(table);
}

TEST_F(DataTableTest, AFailedFlushOutsideATransactionLeavesTheTableAsCommitted) {
  TDatabaseFixture db(*engine_, Folder());
  TDataTable& table = db.Create("Photos", PhotoFields());
  AppendRow(table, &db.Cursor, 1, "one", BlobFor(1, 700));
  const std::vector<std::uint8_t> committedData = FileBytes(Path("Photos.dat").string());
  const std::vector<std::uint8_t> committedBlobs = FileBytes(Path("Photos.blb").string());
  TJournalLayer layer;
  layer.FailSuffix = ".dat";
  {
    TScopedOSLayer scoped(layer);
    EXPECT_EQ(RaisedCode([&] { AppendRow(table, &db.Cursor, 2, "two", BlobFor(2, 700)); }), errWriteError);
  }
  // Nothing of the change reached the files (the first write failed), and
  // it is gone from memory too. The journal, which could not be rolled
  // back while the data file refused writes, goes at the next lock.
  EXPECT_EQ(FileBytes(Path("Photos.dat").string()), committedData);
  EXPECT_EQ(FileBytes(Path("Photos.blb").string()), committedBlobs);
  EXPECT_EQ(table.GetRecordCount(), 1);
  AppendRow(table, &db.Cursor, 3, "three", BlobFor(3, 700));
  EXPECT_TRUE(JournalHoldsNoCommit(Path("Photos.jnl").string()));
  db.Close(table);
  TDataTable& reopened = db.Open("Photos");
  const auto rows = ReadRows(reopened, &db.Cursor);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at(3).Blob, BlobFor(3, 700));
  db.Close(reopened);
}

// A statement's own result lives in the in-memory database, opened
// exclusively and temporary: its commits may leave the rows in the table's
// buffers, yet every row reads back after a commit (also one that outgrew
// the buffer limits), and a later rollback returns to the last commit.
TEST_F(DataTableTest, APrivateMemoryTableKeepsItsCommitsThroughLaterRollbacks) {
  TDatabaseFixture db(*engine_, "", "Memory");
  db.Close(db.Create("Result", PhotoFields()));
  TDataTable& table = *db.Database->OpenTable("Result", "", true, false, false, false, true, true);
  const std::vector<std::string> names = {"Result"};
  const auto expectRows = [&](std::int32_t count) {
    const auto rows = ReadRows(table, &db.Cursor);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
    for (std::int32_t id = 1; id <= count; ++id) {
      ASSERT_EQ(rows.count(id), 1u) << id;
      EXPECT_EQ(rows.at(id).Name, "row " + std::to_string(id));
      EXPECT_EQ(rows.at(id).Blob, BlobFor(id, 700)) << id;
    }
    EXPECT_EQ(table.GetRecordCount(), count);
  };
  const auto append = [&](std::int32_t from, std::int32_t to) {
    for (std::int32_t id = from; id <= to; ++id)
      AppendRow(table, &db.Cursor, id, "row " + std::to_string(id), BlobFor(id, 700));
  };

  // Far more BLOB blocks and records than the buffers may keep outside a
  // transaction.
  db.Database->StartTransaction(&names);
  append(1, 300);
  db.Database->Commit(false, true);
  expectRows(300);

  db.Database->StartTransaction(&names);
  append(301, 310);
  db.Database->Rollback();
  expectRows(300);

  db.Database->StartTransaction(&names);
  append(301, 302);
  db.Database->Commit(false, false);  // the transaction goes on
  append(303, 303);
  db.Database->Rollback();
  expectRows(302);

  append(303, 303);  // outside a transaction
  expectRows(303);
  db.Close(table);
}

}  // namespace
}  // namespace pictova::db::tables_test
