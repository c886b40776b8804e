// The lock file and its byte ranges: slots, offsets, exclusion between
// sessions and processes, OFD locks seen by the kernel, a lock file that
// cannot be written, the race to create it and one replaced behind the
// engine's back.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "db/core/os_layer.h"
#include "db/storage/error_codes.h"
#include "db/storage/tables/table_test_support.h"

extern char** environ;

namespace pictova::db::tables_test {
namespace {

using test::ScratchTest;

constexpr std::int64_t Top = 0xFFFFFFFFLL;
constexpr std::int64_t TransBase = Top - 65535;
constexpr std::int64_t TableBase = TransBase - 4096;

std::string Folder(const test::ScratchDir& dir) { return dir.path().string() + "/"; }

std::vector<std::string> SlotNames(const std::string& lockFile, std::int32_t& counter) {
  const std::vector<std::uint8_t> bytes = FileBytes(lockFile);
  std::vector<std::string> names;
  counter = GetHeaderInt32(bytes.data(), 0);
  const std::int32_t length = GetHeaderInt32(bytes.data(), 4);
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), 4 + static_cast<std::int64_t>(length));
  std::size_t at = 8;
  while (at < bytes.size()) {
    const std::size_t size = bytes[at];
    names.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 1), size);
    at += 1 + size;
  }
  return names;
}

std::uint64_t InodeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return static_cast<std::uint64_t>(info.st_ino);
}

// Ranges [start, end] that /proc/locks lists as OFD write locks on a file.
std::vector<std::pair<std::int64_t, std::int64_t>> OfdLocksOn(const std::string& path) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (const std::string& entry : test::ProcLocksOn(path)) {
    std::istringstream fields(entry);
    std::vector<std::string> tokens;
    for (std::string token; fields >> token;) tokens.push_back(token);
    if (tokens[0] != "OFDLCK" || tokens[2] != "WRITE") continue;
    ranges.emplace_back(std::stoll(tokens[5]), tokens[6] == "EOF" ? -1 : std::stoll(tokens[6]));
  }
  return ranges;
}

bool HasRange(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges, std::int64_t start,
              std::int64_t length) {
  for (const auto& range : ranges) {
    if (range.first == start && range.second == start + length - 1) return true;
  }
  return false;
}

// Counts the byte-range lock calls that go through.
class TCountingLayer : public TForwardingOSLayer {
 public:
  TCountingLayer() : TForwardingOSLayer(DefaultOSLayer()) {}
  bool LockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length) override {
    ++Locks;
    return target().LockFileRange(handle, offset, length);
  }
  int Locks = 0;
};

class LockSchemeTest : public ScratchTest {};

TEST_F(LockSchemeTest, NewLockFileListsTheDataFilesAndAppendsNewTables) {
  for (const char* name : {"Albums.dat", "Collections.dat", "Photos1.dat"}) {
    test::WriteFile(Path(name), "");
  }
  test::WriteFile(Path("notes.txt"), "");
  auto engine = MakeEngine();
  TDatabaseFixture db(*engine, Folder(dir_));
  EXPECT_FALSE(db.Database->ReadOnly);
  std::int32_t counter = 0;
  std::vector<std::string> names = SlotNames(Path("vellum.lck").string(), counter);
  EXPECT_EQ(counter, 1);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"Albums", "Collections", "Photos1"}));
  TDataDirectoryLocks& locks = *db.Database->Locks();
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(locks.GetTableLocks(names[i])->Slot(), static_cast<std::int32_t>(i + 1));
  }
  // Names compare trimmed (and, as file names, with their case).
  EXPECT_EQ(locks.GetTableLocks("  Albums ")->Slot(), locks.GetTableLocks("Albums")->Slot());

  TDataTableLocks* fourth = locks.GetTableLocks("Photos2");
  EXPECT_EQ(fourth->Slot(), 4);
  names = SlotNames(Path("vellum.lck").string(), counter);
  EXPECT_EQ(counter, 2);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[3], "Photos2");

  // Another session sees the new slot under the same number.
  TDatabaseFixture other(*engine, Folder(dir_));
  EXPECT_EQ(other.Database->Locks()->GetTableLocks("Photos2")->Slot(), 4);
}

TEST_F(LockSchemeTest, OffsetsFollowTheLockLayout) {
  auto engine = MakeEngine();
  TDatabaseFixture db(*engine, Folder(dir_));
  const TDataDirectoryLocks& locks = *db.Database->Locks();
  // The lock-file write lock covers 4294901760 to 4294967294.
  EXPECT_EQ(locks.LockFileBase(), 4294901760LL);
  EXPECT_EQ(locks.DatabaseTransBase(), TransBase - 4096);
  EXPECT_EQ(locks.TableTransOffset(3), TransBase - 3);
  EXPECT_EQ(locks.TableRegionBase(3), TableBase - 3 * 65535LL);
  EXPECT_EQ(locks.AllTablesWriteBase(), TableBase - 268431360LL);

  auto large = MakeEngine(0x8000, 3, true);
  test::ScratchDir other;
  TDatabaseFixture big(*large, other.path().string() + "/");
  EXPECT_EQ(big.Database->Locks()->LockFileBase(), 0x7FFFFFFFFFFFFFFFLL - 65535);
}

TEST_F(LockSchemeTest, LocksNearTheTopOfTheLargeOffsetRangeExcludeEachOther) {
  // With large-file support every range lies just below 2^63: the kernel
  // must take and refuse them as it does below 2^32.
  auto engine = MakeEngine(1, 1, true);
  TDatabaseFixture first(*engine, Folder(dir_));
  TDatabaseFixture second(*engine, Folder(dir_));
  first.Session->SetLockRetryCount(0);
  second.Session->SetLockRetryCount(0);
  TDataTable& mine = first.Create("Albums", PlainFields());
  AppendRow(mine, &first.Cursor, 1, "one", {});
  TDataTable& theirs = second.Open("Albums");

  mine.LockRecord(1);
  EXPECT_EQ(RaisedCode([&] { theirs.LockRecord(1); }), errRecordLock);
  EXPECT_EQ(RaisedCode([&] { theirs.LockTable(); }), errTableLock);
  mine.UnlockRecord(1);
  theirs.LockTable();
  EXPECT_EQ(RaisedCode([&] { mine.LockRecord(1); }), errRecordLock);
  theirs.UnlockTable();
  EXPECT_TRUE(mine.LockSemaphore(1024));
  EXPECT_FALSE(theirs.LockSemaphore(1024));
  EXPECT_TRUE(mine.UnlockSemaphore(1024));

  TDataTableLocks* reader = first.Database->Locks()->GetTableLocks("Albums");
  TDataTableLocks* writer = second.Database->Locks()->GetTableLocks("Albums");
  EXPECT_TRUE(reader->ReadLock());
  EXPECT_EQ(RaisedCode([&] { writer->WriteLock(true); }), errTableWriteLock);
  reader->ReadUnlock();
  EXPECT_TRUE(writer->WriteLock(true));
  writer->WriteUnlock(true);
  first.Database->StartTransaction();
  EXPECT_EQ(RaisedCode([&] { second.Database->StartTransaction(); }), errTransactionLock);
  first.Database->Rollback();
  second.Close(theirs);
  first.Close(mine);
}

TEST_F(LockSchemeTest, ReadersShareATableAndExcludeAWriter) {
  auto engine = MakeEngine(2, 1);
  TDatabaseFixture first(*engine, Folder(dir_));
  TDatabaseFixture second(*engine, Folder(dir_));
  TDatabaseFixture writer(*engine, Folder(dir_));
  TDataTableLocks* a = first.Database->Locks()->GetTableLocks("Albums");
  TDataTableLocks* b = second.Database->Locks()->GetTableLocks("Albums");
  TDataTableLocks* w = writer.Database->Locks()->GetTableLocks("Albums");
  EXPECT_TRUE(a->ReadLock());
  EXPECT_TRUE(b->ReadLock());
  EXPECT_EQ(RaisedCode([&] { w->WriteLock(true); }), errTableWriteLock);
  // A failed write lock gives back the transaction byte it took.
  EXPECT_EQ(w->HeldLocks(), 0);
  EXPECT_TRUE(w->TransLock());
  w->TransUnlock();
  a->ReadUnlock();
  EXPECT_EQ(RaisedCode([&] { w->WriteLock(true); }), errTableWriteLock);
  b->ReadUnlock();
  EXPECT_TRUE(w->WriteLock(true));
  EXPECT_EQ(w->HeldLocks(), tlWrite | tlTrans);
  // The writer's slot reads nothing more, and readers wait.
  EXPECT_FALSE(w->ReadLock());
  EXPECT_EQ(RaisedCode([&] { a->ReadLock(); }), errTableReadLock);
  w->WriteUnlock(true);
  EXPECT_EQ(w->HeldLocks(), 0);
  EXPECT_TRUE(a->ReadLock());
  a->ReadUnlock();
}

// A read or write lock keeps other writers out for as long as it is held:
// such a hold keeps one number from its start to its end, whichever call
// ends it, and the next hold gets another. The transaction byte alone keeps
// no writer out.
TEST_F(LockSchemeTest, EachHoldThatKeepsWritersOutHasANumberOfItsOwn) {
  auto engine = MakeEngine(1, 1);
  TDatabaseFixture first(*engine, Folder(dir_));
  TDataDirectoryLocks& locks = *first.Database->Locks();
  TDataTableLocks* albums = locks.GetTableLocks("Albums");
  EXPECT_EQ(albums->WritersKeptOutBy(), 0u);
  struct TStep {
    const char* Name;
    std::function<void()> Take;
    std::function<void()> Give;
  };
  const std::vector<TStep> steps = {
      {"read lock", [&] { albums->ReadLock(); }, [&] { albums->ReadUnlock(); }},
      {"read locks given back together", [&] { albums->ReadLock(); },
       [&] { TDataTableLocks::ReadUnlockAll(std::vector<TDataTableLocks*>{albums}); }},
      {"write lock", [&] { albums->WriteLock(true); }, [&] { albums->WriteUnlock(true); }},
      {"write lock of all tables", [&] { locks.WriteLockAll(); }, [&] { locks.WriteUnlockAll(); }},
      {"flag of the database's lock", [&] { albums->MarkHeld(tlWrite, true); },
       [&] { albums->MarkHeld(tlWrite, false); }},
      {"read lock, then write lock, given back in turn",
       [&] {
         albums->ReadLock();
         albums->MarkHeld(tlWrite, true);
         albums->ReadUnlock();
       },
       [&] { albums->MarkHeld(tlWrite, false); }},
  };
  std::vector<std::uint64_t> numbers;
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Take();
    const std::uint64_t number = albums->WritersKeptOutBy();
    EXPECT_NE(number, 0u);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), number), 0);
    numbers.push_back(number);
    // Another lock taken and given back inside the hold leaves it whole.
    albums->TransLock();
    albums->TransUnlock();
    EXPECT_EQ(albums->WritersKeptOutBy(), number);
    step.Give();
    EXPECT_EQ(albums->WritersKeptOutBy(), 0u);
  }
  albums->TransLock();
  EXPECT_EQ(albums->WritersKeptOutBy(), 0u);
  albums->TransUnlock();
}

TEST_F(LockSchemeTest, TransactionLocksExcludeEachOther) {
  auto engine = MakeEngine(1, 1);
  TDatabaseFixture first(*engine, Folder(dir_));
  TDatabaseFixture second(*engine, Folder(dir_));
  TDataTableLocks* albums = second.Database->Locks()->GetTableLocks("Albums");
  first.Database->Locks()->TransLockAll();
  EXPECT_EQ(RaisedCode([&] { albums->TransLock(); }), errTransactionLock);
  // A writer outside a transaction needs the table's transaction byte too.
  EXPECT_EQ(RaisedCode([&] { albums->WriteLock(true); }), errTableWriteLock);
  EXPECT_EQ(RaisedCode([&] { second.Database->Locks()->TransLockAll(); }), errTransactionLock);
  first.Database->Locks()->TransUnlockAll();
  EXPECT_TRUE(albums->ReadLock());
  // A commit over all tables waits for every reader.
  EXPECT_EQ(RaisedCode([&] { first.Database->Locks()->WriteLockAll(); }), errTransactionLock);
  albums->ReadUnlock();
  first.Database->Locks()->WriteLockAll();
  first.Database->Locks()->WriteUnlockAll();
}

TEST_F(LockSchemeTest, AWriteUnderTheDatabaseTransactionLockLeavesThatLockAlone) {
  auto engine = MakeEngine(1, 1);
  TDatabaseFixture first(*engine, Folder(dir_));
  first.Close(first.Create("Albums", PlainFields()));
  TDatabaseFixture second(*engine, Folder(dir_));
  TDataTableLocks* albums = first.Database->Locks()->GetTableLocks("Albums");
  first.Database->Locks()->TransLockAll();
  EXPECT_EQ(albums->HeldLocks(), tlTrans);
  // The flag stands for the database's lock: the writer takes only the
  // table's write lock, and gives back only that.
  EXPECT_FALSE(albums->WriteLock(true));
  albums->WriteUnlock(true);
  EXPECT_EQ(albums->HeldLocks(), tlTrans);
  EXPECT_EQ(RaisedCode([&] { second.Database->Locks()->GetTableLocks("Albums")->TransLock(); }), errTransactionLock);

  // A table that does not join the transaction (a result table's) writes
  // the same way.
  first.Database->Locks()->TransUnlockAll();
  first.Database->StartTransaction(nullptr);
  TDataTable* table = first.Database->OpenTable("Albums", "", true, false, false, true, false, false);
  EXPECT_FALSE(table->IsInTransaction());
  AppendRow(*table, &first.Cursor, 1, "one", {});
  EXPECT_EQ(RaisedCode([&] { second.Database->StartTransaction(nullptr); }), errTransactionLock);
  first.Database->Commit(true, true);
  first.Database->CloseTable(table, true, false, false, true);
  second.Database->StartTransaction(nullptr);
  second.Database->Rollback();
}

TEST_F(LockSchemeTest, RetryCountZeroMakesOneAttempt) {
  auto engine = MakeEngine(0, 50);
  TDatabaseFixture holder(*engine, Folder(dir_));
  TDatabaseFixture reader(*engine, Folder(dir_));
  TDataTableLocks* held = holder.Database->Locks()->GetTableLocks("Albums");
  TDataTableLocks* wanted = reader.Database->Locks()->GetTableLocks("Albums");
  held->WriteLock(false);
  TCountingLayer layer;
  {
    TScopedOSLayer scoped(layer);
    EXPECT_EQ(RaisedCode([&] { wanted->ReadLock(); }), errTableReadLock);
  }
  EXPECT_EQ(layer.Locks, 1);
  held->WriteUnlock(false);
}

TEST_F(LockSchemeTest, LocksAreOfdLocksTheKernelSees) {
  auto engine = MakeEngine();
  TDatabaseFixture db(*engine, Folder(dir_));
  TDataTable& table = db.Create("Albums", PlainFields());
  const std::int32_t slot = table.LockEntry()->Slot();
  const std::string lockFile = Path("vellum.lck").string();

  table.BeginWrite();
  auto ranges = OfdLocksOn(lockFile);
  EXPECT_TRUE(HasRange(ranges, TableBase - slot * 65535LL, 65535)) << "table write lock";
  EXPECT_TRUE(HasRange(ranges, TransBase - slot, 1)) << "table transaction byte";
  table.EndWrite();
  EXPECT_TRUE(OfdLocksOn(lockFile).empty());

  db.Database->Locks()->WriteLockFile();
  EXPECT_TRUE(HasRange(OfdLocksOn(lockFile), 4294901760LL, 65535));
  db.Database->Locks()->WriteUnlockFile();

  const std::string dataFile = Path("Albums.dat").string();
  AppendRow(table, &db.Cursor, 1, "one", {});
  table.LockRecord(1);
  EXPECT_TRUE(HasRange(OfdLocksOn(dataFile), Top - 1, 1));
  table.UnlockRecord(1);
  EXPECT_TRUE(OfdLocksOn(dataFile).empty());
  db.Close(table);
}

TEST_F(LockSchemeTest, AnOutsideProcessHoldingTheSlotMakesAWriteFailUntilReleased) {
  PICTOVA_REQUIRE_TOOL("python3");
  auto engine = MakeEngine(4, 2);
  TDatabaseFixture db(*engine, Folder(dir_));
  TDataTable& table = db.Create("Albums", PlainFields());
  const std::int32_t slot = table.LockEntry()->Slot();
  TOutsideHolder holder(Path("vellum.lck").string(), TableBase - slot * 65535LL, 65535);
  EXPECT_EQ(RaisedCode([&] { AppendRow(table, &db.Cursor, 1, "one", {}); }), errTableWriteLock);
  EXPECT_EQ(table.GetRecordCount(), 0);
  holder.Release();
  AppendRow(table, &db.Cursor, 1, "one", {});
  EXPECT_EQ(table.GetRecordCount(), 1);
  db.Close(table);
}

TEST_F(LockSchemeTest, ReadLockOnASlotHoldingTheWriteLockTakesNothing) {
  auto engine = MakeEngine();
  TDatabaseFixture db(*engine, Folder(dir_));
  TDataTableLocks* albums = db.Database->Locks()->GetTableLocks("Albums");
  albums->WriteLock(false);
  EXPECT_FALSE(albums->ReadLock());
  EXPECT_EQ(albums->HeldLocks(), tlWrite);
  albums->ReadUnlock();
  EXPECT_EQ(albums->HeldLocks(), tlWrite);
  albums->WriteUnlock(false);
}

TEST_F(LockSchemeTest, AReadOnlyLockFileDisablesLockingAndMakesTheDatabaseReadOnly) {
  {
    auto engine = MakeEngine();
    TDatabaseFixture db(*engine, Folder(dir_));
    db.Close(db.Create("Albums", PlainFields()));
  }
  ASSERT_EQ(::chmod(Path("vellum.lck").c_str(), 0444), 0);
  auto engine = MakeEngine(0, 0);
  TDatabaseFixture first(*engine, Folder(dir_));
  TDatabaseFixture second(*engine, Folder(dir_));
  EXPECT_TRUE(first.Database->ReadOnly);
  EXPECT_TRUE(first.Database->Locks()->LockingDisabled());
  TDataTableLocks* a = first.Database->Locks()->GetTableLocks("Albums");
  TDataTableLocks* b = second.Database->Locks()->GetTableLocks("Albums");
  EXPECT_TRUE(a->WriteLock(true));
  b->WriteLock(true);
  a->WriteUnlock(true);
  b->WriteUnlock(true);
  const std::vector<TFieldDescriptor> fields = PlainFields();
  TTableInfo info;
  EXPECT_EQ(RaisedCode([&] {
              first.Database->CreateTable("Other", "", false, info, 2, fields.data(), 0, nullptr, nullptr);
            }),
            errAccessDenied);
  EXPECT_EQ(RaisedCode([&] { first.Database->DeleteTable("Albums"); }), errAccessDenied);
  ::chmod(Path("vellum.lck").c_str(), 0644);
}

// Creates the lock file (as a racing process would) just before the
// engine's own one is renamed into place.
class TRaceLayer : public TForwardingOSLayer {
 public:
  explicit TRaceLayer(std::string lockFile) : TForwardingOSLayer(DefaultOSLayer()), lockFile_(std::move(lockFile)) {}
  bool RenameFile(const std::string& oldName, const std::string& newName) override {
    if (newName == lockFile_ && !raced_) {
      raced_ = true;
      // The other process's file: one slot, "Winner".
      std::ofstream out(lockFile_, std::ios::binary);
      const unsigned char bytes[] = {7, 0, 0, 0, 11, 0, 0, 0, 6, 'W', 'i', 'n', 'n', 'e', 'r'};
      out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    return target().RenameFile(oldName, newName);
  }

 private:
  std::string lockFile_;
  bool raced_ = false;
};

TEST_F(LockSchemeTest, LosingTheRaceToCreateTheLockFileKeepsLocking) {
  auto engine = MakeEngine(0, 0);
  TRaceLayer layer(Path("vellum.lck").string());
  std::unique_ptr<TDatabaseFixture> db;
  {
    TScopedOSLayer scoped(layer);
    db = std::make_unique<TDatabaseFixture>(*engine, Folder(dir_));
  }
  EXPECT_FALSE(db->Database->ReadOnly);
  EXPECT_FALSE(db->Database->Locks()->LockingDisabled());
  EXPECT_EQ(db->Database->Locks()->GetTableLocks("Winner")->Slot(), 1);
  EXPECT_EQ(db->Database->Locks()->CachedChangeCount(), 7);
  // No stray temporary file is left behind.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
  // And it locks: a second session is kept out.
  TDatabaseFixture other(*engine, Folder(dir_));
  db->Database->Locks()->GetTableLocks("Winner")->WriteLock(false);
  EXPECT_EQ(RaisedCode([&] { other.Database->Locks()->GetTableLocks("Winner")->ReadLock(); }), errTableReadLock);
  db->Database->Locks()->GetTableLocks("Winner")->WriteUnlock(false);
}

TEST_F(LockSchemeTest, ALockFileReplacedBehindTheEnginesBackIsNoticed) {
  test::WriteFile(Path("Albums.dat"), "");
  test::WriteFile(Path("Photos.dat"), "");
  auto first = MakeEngine(2, 1);
  TDatabaseFixture old(*first, Folder(dir_));
  TDataTableLocks* oldPhotos = old.Database->Locks()->GetTableLocks("Photos");
  const std::uint64_t oldInode = InodeOf(Path("vellum.lck").string());

  // Someone removes the lock file; a process opening the database now
  // makes a new one, with slots in its own order.
  ASSERT_EQ(::unlink(Path("vellum.lck").c_str()), 0);
  test::WriteFile(Path("Zebra.dat"), "");
  auto second = MakeEngine(2, 1);
  TDatabaseFixture fresh(*second, Folder(dir_));
  const std::uint64_t newInode = InodeOf(Path("vellum.lck").string());
  ASSERT_NE(oldInode, newInode);
  TDataTableLocks* freshPhotos = fresh.Database->Locks()->GetTableLocks("Photos");
  freshPhotos->WriteLock(false);

  // The old session moves to the file in use and is kept out.
  EXPECT_EQ(RaisedCode([&] { oldPhotos->ReadLock(); }), errTableReadLock);
  EXPECT_EQ(oldPhotos->Slot(), freshPhotos->Slot());
  freshPhotos->WriteUnlock(false);
  EXPECT_TRUE(oldPhotos->ReadLock());
  const std::int64_t region = old.Database->Locks()->TableRegionBase(oldPhotos->Slot());
  bool lockedOnNewFile = false;
  for (const auto& range : OfdLocksOn(Path("vellum.lck").string())) {
    lockedOnNewFile = lockedOnNewFile || (range.first >= region && range.second < region + 65535);
  }
  EXPECT_TRUE(lockedOnNewFile);
  oldPhotos->ReadUnlock();

  // With the file gone and nobody to make it, the old session makes it.
  ASSERT_EQ(::unlink(Path("vellum.lck").c_str()), 0);
  EXPECT_TRUE(oldPhotos->ReadLock());
  oldPhotos->ReadUnlock();
  EXPECT_TRUE(std::filesystem::exists(Path("vellum.lck")));
}

TEST_F(LockSchemeTest, AKnownTableIsAnsweredWithoutTheLockFileAndFollowsAReplacedOne) {
  test::WriteFile(Path("Photos.dat"), "");
  TCountingLayer layer;
  TScopedOSLayer scoped(layer);
  auto first = MakeEngine(2, 1);
  TDatabaseFixture old(*first, Folder(dir_));
  TDataDirectoryLocks& locks = *old.Database->Locks();
  TDataTableLocks* photos = locks.GetTableLocks("Photos");
  ASSERT_EQ(photos->Slot(), 1);
  const int before = layer.Locks;
  EXPECT_EQ(locks.GetTableLocks(" Photos "), photos);
  EXPECT_EQ(layer.Locks, before);

  // Another lock file is renamed over it, with the table in its second slot.
  std::vector<std::uint8_t> image(8);
  for (const std::string name : {"Albums", "Photos"}) {
    image.push_back(static_cast<std::uint8_t>(name.size()));
    image.insert(image.end(), name.begin(), name.end());
  }
  SetHeaderInt32(image.data(), 0, 7);
  SetHeaderInt32(image.data(), 4, static_cast<std::int32_t>(image.size() - 4));
  test::WriteBytes(Path("other.tmp"), image);
  std::filesystem::rename(Path("other.tmp"), Path("vellum.lck"));
  auto second = MakeEngine(2, 1);
  TDatabaseFixture fresh(*second, Folder(dir_));
  TDataTableLocks* freshPhotos = fresh.Database->Locks()->GetTableLocks("Photos");
  ASSERT_EQ(freshPhotos->Slot(), 2);
  freshPhotos->WriteLock(false);

  // The old session's first lock moves to the file in use and takes the
  // table's slot there, not the number it had in the old file.
  EXPECT_EQ(RaisedCode([&] { photos->ReadLock(); }), errTableReadLock);
  EXPECT_EQ(photos->Slot(), 2);
  EXPECT_EQ(locks.GetTableLocks("Photos"), photos);
  freshPhotos->WriteUnlock(false);
  ASSERT_TRUE(photos->ReadLock());
  const std::int64_t region = locks.TableRegionBase(photos->Slot());
  bool lockedOnNewFile = false;
  for (const auto& range : OfdLocksOn(Path("vellum.lck").string())) {
    lockedOnNewFile = lockedOnNewFile || (range.first >= region && range.second < region + 65535);
  }
  EXPECT_TRUE(lockedOnNewFile);
  photos->ReadUnlock();
}

// Counts the look-ups of a name's identity, and may make every open file's
// last status change look a minute older than it is, as for a lock file
// nobody touched for long: its unchanged link state then stands for its name.
class TAgingLayer : public TForwardingOSLayer {
 public:
  explicit TAgingLayer(bool aged) : TForwardingOSLayer(DefaultOSLayer()), aged_(aged) {}
  bool GetFileIdentity(const std::string& name, TFileIdentity& identity) override {
    ++NameLookups;
    return target().GetFileIdentity(name, identity);
  }
  bool GetHandleLinkState(TFileHandle handle, TFileLinkState& state) override {
    if (!target().GetHandleLinkState(handle, state)) return false;
    if (aged_) state.changeSeconds -= 60;
    return true;
  }
  int NameLookups = 0;

 private:
  bool aged_;
};

TEST_F(LockSchemeTest, EveryWayOfPuttingAnotherLockFileInPlaceIsNoticed) {
  namespace fs = std::filesystem;
  struct TWay {
    const char* name;
    void (*change)(const fs::path& folder);
  };
  const TWay ways[] = {
      {"deleted", [](const fs::path& folder) { ASSERT_EQ(::unlink((folder / "vellum.lck").c_str()), 0); }},
      {"renamed away", [](const fs::path& folder) { fs::rename(folder / "vellum.lck", folder / "moved.lck"); }},
      {"replaced by a copy renamed over it",
       [](const fs::path& folder) {
         test::WriteBytes(folder / "copy.tmp", FileBytes((folder / "vellum.lck").string()));
         fs::rename(folder / "copy.tmp", folder / "vellum.lck");
       }},
      {"linked under another name and deleted",
       [](const fs::path& folder) {
         ASSERT_EQ(::link((folder / "vellum.lck").c_str(), (folder / "kept.lck").c_str()), 0);
         ASSERT_EQ(::unlink((folder / "vellum.lck").c_str()), 0);
       }},
  };
  // One case at a time: a failed assertion ends only its own case.
  const auto check = [](const TWay& way, bool aged) {
    SCOPED_TRACE(std::string(way.name) + (aged ? ", settled" : ", recent"));
    test::ScratchDir dir;
    const std::string folder = dir.path().string() + "/";
    test::WriteFile(dir.path() / "Photos.dat", "");
    TAgingLayer layer(aged);
    TScopedOSLayer scoped(layer);
    auto first = MakeEngine(2, 1);
    TDatabaseFixture old(*first, folder);
    TDataTableLocks* oldPhotos = old.Database->Locks()->GetTableLocks("Photos");
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(oldPhotos->ReadLock());
      oldPhotos->ReadUnlock();
    }
    // A settled lock file is known by its open handle alone.
    const int lookups = layer.NameLookups;
    ASSERT_TRUE(oldPhotos->ReadLock());
    oldPhotos->ReadUnlock();
    if (aged) {
      EXPECT_EQ(layer.NameLookups, lookups);
    }

    way.change(dir.path());
    auto second = MakeEngine(2, 1);
    TDatabaseFixture fresh(*second, folder);
    TDataTableLocks* freshPhotos = fresh.Database->Locks()->GetTableLocks("Photos");
    freshPhotos->WriteLock(false);
    EXPECT_EQ(RaisedCode([&] { oldPhotos->ReadLock(); }), errTableReadLock);
    freshPhotos->WriteUnlock(false);
    ASSERT_TRUE(oldPhotos->ReadLock());
    const std::int64_t region = old.Database->Locks()->TableRegionBase(oldPhotos->Slot());
    bool lockedOnNewFile = false;
    for (const auto& range : OfdLocksOn(folder + "vellum.lck")) {
      lockedOnNewFile = lockedOnNewFile || (range.first >= region && range.second < region + 65535);
    }
    EXPECT_TRUE(lockedOnNewFile);
    oldPhotos->ReadUnlock();
  };
  for (const bool aged : {true, false}) {
    for (const TWay& way : ways) check(way, aged);
  }
}

TEST_F(LockSchemeTest, The4097thTableIsRefused) {
  std::vector<std::uint8_t> bytes(8);
  for (int i = 0; i < 4096; ++i) {
    std::string name = "T";
    name += std::to_string(i);
    bytes.push_back(static_cast<std::uint8_t>(name.size()));
    bytes.insert(bytes.end(), name.begin(), name.end());
  }
  SetHeaderInt32(bytes.data(), 0, 9);
  SetHeaderInt32(bytes.data(), 4, static_cast<std::int32_t>(bytes.size() - 4));
  test::WriteBytes(Path("vellum.lck"), bytes);
  auto engine = MakeEngine();
  TDatabaseFixture db(*engine, Folder(dir_));
  EXPECT_EQ(db.Database->Locks()->GetTableLocks("T4095")->Slot(), 4096);
  EXPECT_EQ(RaisedCode([&] { db.Database->Locks()->GetTableLocks("Extra"); }), errDatabaseFull);
}

TEST_F(LockSchemeTest, InMemoryDatabasesLockBetweenSessions) {
  auto engine = MakeEngine(1, 1);
  TDataSession* one = engine->CreateSession();
  TDataSession* two = engine->CreateSession();
  TDataDirectory* a = one->OpenDirectory("Memory", "", false);
  TDataDirectory* b = two->OpenDirectory("Memory", "", false);
  EXPECT_TRUE(a->IsMemoryDatabase());
  EXPECT_FALSE(a->ReadOnly);
  TDataTableLocks* albumsA = a->Locks()->GetTableLocks("Albums");
  TDataTableLocks* albumsB = b->Locks()->GetTableLocks("Albums");
  EXPECT_EQ(albumsA->Slot(), albumsB->Slot());
  albumsA->WriteLock(true);
  EXPECT_EQ(RaisedCode([&] { albumsB->ReadLock(); }), errTableReadLock);
  albumsA->WriteUnlock(true);
  EXPECT_TRUE(albumsB->ReadLock());
  albumsB->ReadUnlock();
  engine->FreeSession(one);
  engine->FreeSession(two);
}

// Counts the byte-range releases that reach the platform, one by one and
// together.
class TReleaseCountingLayer : public TForwardingOSLayer {
 public:
  TReleaseCountingLayer() : TForwardingOSLayer(DefaultOSLayer()) {}
  bool UnlockFileRange(TFileHandle handle, std::int64_t offset, std::int64_t length) override {
    ++Single;
    return target().UnlockFileRange(handle, offset, length);
  }
  bool UnlockFileRangesTogether(TFileHandle handle, std::span<const TFileRange> ranges) override {
    const bool done = target().UnlockFileRangesTogether(handle, ranges);
    Together += done ? 1 : 0;
    return done;
  }
  int Single = 0;
  int Together = 0;
};

TEST_F(LockSchemeTest, ReadLocksGivenBackTogetherNeverReleaseAnotherSessionsLock) {
  for (const char* name : {"Albums.dat", "Pics.dat", "Tags.dat"}) test::WriteFile(Path(name), "");
  // Whether another session of this process holds the middle table's read
  // lock (on the same descriptor) while the outer two are given back.
  for (const bool middleHeld : {false, true}) {
    SCOPED_TRACE(middleHeld ? "middle held by another session" : "nothing between");
    TReleaseCountingLayer layer;
    TScopedOSLayer scoped(layer);
    auto engine = MakeEngine(2, 1);
    TDatabaseFixture mine(*engine, Folder(dir_));
    TDatabaseFixture other(*engine, Folder(dir_));
    auto elsewhere = MakeEngine(2, 1);
    TDatabaseFixture outside(*elsewhere, Folder(dir_));
    TDataDirectoryLocks& locks = *mine.Database->Locks();
    TDataTableLocks* albums = locks.GetTableLocks("Albums");
    TDataTableLocks* pics = locks.GetTableLocks("Pics");
    TDataTableLocks* tags = locks.GetTableLocks("Tags");
    TDataTableLocks* otherPics = other.Database->Locks()->GetTableLocks("Pics");
    ASSERT_LT(locks.TableRegionBase(tags->Slot()), locks.TableRegionBase(pics->Slot()));
    ASSERT_LT(locks.TableRegionBase(pics->Slot()), locks.TableRegionBase(albums->Slot()));

    ASSERT_TRUE(albums->ReadLock());
    ASSERT_TRUE(tags->ReadLock());
    if (middleHeld) {
      ASSERT_TRUE(otherPics->ReadLock());
    }
    layer.Single = 0;
    TDataTableLocks::ReadUnlockAll({tags, pics, albums});
    EXPECT_FALSE(albums->Holds(tlRead));
    EXPECT_FALSE(tags->Holds(tlRead));
    EXPECT_FALSE(locks.HoldsAnyLock());
    EXPECT_EQ(layer.Together, middleHeld ? 0 : 1);
    EXPECT_EQ(layer.Single, middleHeld ? 2 : 0);

    // The outer tables are free for a writer elsewhere; the middle one only
    // when nobody reads it.
    for (const char* name : {"Albums", "Tags"}) {
      TDataTableLocks* writer = outside.Database->Locks()->GetTableLocks(name);
      EXPECT_TRUE(writer->TryWriteLock()) << name;
      writer->WriteUnlock(false);
    }
    TDataTableLocks* picsWriter = outside.Database->Locks()->GetTableLocks("Pics");
    EXPECT_EQ(picsWriter->TryWriteLock(), !middleHeld);
    picsWriter->WriteUnlock(false);
    const std::int64_t region = locks.TableRegionBase(pics->Slot());
    bool middleLocked = false;
    for (const auto& range : OfdLocksOn(Path("vellum.lck").string())) {
      middleLocked = middleLocked || (range.first >= region && range.second < region + 65535);
    }
    EXPECT_EQ(middleLocked, middleHeld);
    otherPics->ReadUnlock();
  }
}

// ---- A damaged lock file.

// A database folder with the tables Albums and Photos, closed again: its
// lock file lists both.
void MakeTwoTables(const std::string& folder) {
  auto engine = MakeEngine();
  TDatabaseFixture db(*engine, folder);
  db.Close(db.Create("Albums", PlainFields()));
  db.Close(db.Create("Photos", PlainFields()));
}

std::vector<std::uint8_t> WithInt32(std::vector<std::uint8_t> bytes, std::size_t at, std::int32_t value) {
  SetHeaderInt32(bytes.data(), at, value);
  return bytes;
}

// The text of the error that names a damaged lock file.
std::string DamagedLockFileError(const std::string& lockFile, const std::string& database) {
  return "Vellum Engine Error # 10231 The lock file '" + lockFile + "' of the database '" + database +
         "' is damaged; close every program that uses the database: the next one to open it rebuilds the lock "
         "file (if not, delete it)";
}

// The lock file's slots hold every table again, and the database writes.
void ExpectWorkingDatabase(TDataEngine& engine, const std::string& folder,
                           std::vector<std::string> tables = {"Albums", "Photos"}) {
  TDatabaseFixture db(engine, folder);
  EXPECT_FALSE(db.Database->ReadOnly);
  EXPECT_FALSE(db.Database->Locks()->LockingDisabled());
  EXPECT_FALSE(db.Database->Locks()->LockFileDamaged());
  ASSERT_GE(FileBytes(folder + "vellum.lck").size(), 8u);
  std::int32_t counter = 0;
  std::vector<std::string> names = SlotNames(folder + "vellum.lck", counter);
  std::sort(names.begin(), names.end());
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(names, tables);
  TDataTable& table = db.Open("Albums");
  const std::int32_t before = table.GetRecordCount();
  AppendRow(table, &db.Cursor, before + 1, "one more", {});
  EXPECT_EQ(table.GetRecordCount(), before + 1);
  db.Close(table);
}

void CreateClosed(TDataDirectory& database, const std::string& name) {
  const std::vector<TFieldDescriptor> fields = PlainFields();
  TTableInfo info;
  TDataTable* created = database.CreateTable(name, "", false, info, 2, fields.data(), 0, nullptr, nullptr);
  database.CloseTable(created, true, false, false, false);
}

// The database opens read-only and every change names the damaged lock
// file and what to do about it.
void ExpectDamagedLockFileNamed(TDataDirectory& database, const std::string& lockFile) {
  EXPECT_TRUE(database.ReadOnly);
  EXPECT_TRUE(database.Locks()->LockFileDamaged());
  EXPECT_EQ(test_util::RaisedText([&] { CreateClosed(database, "Other"); }),
            DamagedLockFileError(lockFile, database.GetDisplayName()));
  EXPECT_EQ(RaisedCode([&] { database.DeleteTable("Albums"); }), errLockFileDamaged);
}

TEST_F(LockSchemeTest, ADamagedLockFileNobodyHasOpenIsRebuilt) {
  const std::string folder = Folder(dir_);
  const std::string lockFile = Path("vellum.lck").string();
  MakeTwoTables(folder);
  const std::vector<std::uint8_t> whole = FileBytes(lockFile);
  ASSERT_EQ(whole.size(), 8u + 7 + 7);
  std::vector<std::uint8_t> garbage(64);
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 151 + 89);
  std::vector<std::uint8_t> runOn = whole;
  runOn[8 + 7] = 200;  // the second name runs past the block
  const struct {
    const char* damage;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"cut in the counter", {whole.begin(), whole.begin() + 3}},
      {"cut in the length", {whole.begin(), whole.begin() + 6}},
      {"cut in the names", {whole.begin(), whole.end() - 3}},
      {"garbage", garbage},
      {"length below its own 4 bytes", WithInt32(whole, 4, 3)},
      {"negative length", WithInt32(whole, 4, -8)},
      {"length beyond the file", WithInt32(whole, 4, 0x7FFFFFFF)},
      {"a name running past the block", runOn},
  };
  auto engine = MakeEngine();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    test::WriteBytes(lockFile, c.bytes);
    ExpectWorkingDatabase(*engine, folder);
  }
}

// What cannot be rebuilt is named in the error, and left as it is.
TEST_F(LockSchemeTest, ALockFileThatCannotBeRebuiltIsNamedInTheError) {
  const std::string folder = Folder(dir_);
  const std::string lockFile = Path("vellum.lck").string();
  MakeTwoTables(folder);
  const struct {
    const char* what;
    std::function<void()> make;
    std::function<bool()> kept;
  } cases[] = {
      {"a folder", [&] { std::filesystem::create_directory(lockFile); },
       [&] { return std::filesystem::is_directory(lockFile); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0); },
       [&] { return std::filesystem::is_fifo(lockFile); }},
      {"a damaged file nobody may write",
       [&] {
         test::WriteFile(lockFile, "damaged");
         ASSERT_EQ(::chmod(lockFile.c_str(), 0444), 0);
       },
       [&] { return test::ReadFile(lockFile) == "damaged"; }},
  };
  auto engine = MakeEngine();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(lockFile);
    c.make();
    {
      TDatabaseFixture db(*engine, folder);
      ExpectDamagedLockFileNamed(*db.Database, lockFile);
      // Writes through a cursor say the same.
      TDataTable& table = db.Open("Albums");
      EXPECT_TRUE(table.IsReadOnly());
      db.Close(table);
    }
    EXPECT_TRUE(c.kept());
    // Once it is gone, the database works again.
    ::chmod(lockFile.c_str(), 0644);
    std::filesystem::remove(lockFile);
    ExpectWorkingDatabase(*engine, folder);
  }
}

// 40 bytes of no lock file, written over the lock file in place (the file
// stays the one the holders have open).
void DamageInPlace(const std::string& lockFile) {
  const std::uint64_t inode = InodeOf(lockFile);
  std::mt19937 draw(40);
  std::string bytes(40, '\0');
  for (char& byte : bytes) byte = static_cast<char>(draw());
  std::ofstream(lockFile, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_EQ(InodeOf(lockFile), inode);
}

// The BLOB of a writer's row: sizes from within one block to several.
std::vector<std::uint8_t> WriterBlob(std::int32_t id) {
  return BlobFor(id, 100 + static_cast<std::size_t>(id % 5) * 400);
}

// Someone who has the database open: another session of this process, or
// another process.
struct THolder {
  const char* What;
  std::function<void(TDataEngine&, const std::string&)> Start;
  std::function<void()> Stop;
};

// While another session or process has a damaged lock file open, nothing
// coordinates the opens (one of them may be writing this moment): every
// open of a table is refused, and so is every change, each naming the lock
// file, which is left as it is. Once nobody has it open, it is rebuilt.
TEST_F(LockSchemeTest, ADamagedLockFileInUseElsewhereRefusesEveryOpenNamingIt) {
  const std::string folder = Folder(dir_);
  const std::string lockFile = Path("vellum.lck").string();
  const std::string display = dir_.path().string();
  MakeTwoTables(folder);
  auto engine = MakeEngine();
  {
    // A table the lock file has no slot for (a new table is made
    // exclusively).
    TDatabaseFixture db(*engine, folder);
    CreateClosed(*db.Database, "Tags");
  }

  std::optional<TDatabaseFixture> session;
  TDataTable* sessionTable = nullptr;
  int channel[2] = {-1, -1};
  pid_t child = -1;
  const THolder holders[] = {
      {"another session",
       [&](TDataEngine& holderEngine, const std::string& at) {
         session.emplace(holderEngine, at);
         sessionTable = &session->Open("Albums");
       },
       [&] {
         session->Close(*sessionTable);
         session.reset();
       }},
      {"another process",
       [&](TDataEngine&, const std::string& at) {
         ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
         child = SpawnSelf("LockSchemeChild.DISABLED_HoldsTheDatabaseOpen", {{"PICTOVA_TABLES_DIR", at}}, channel[1]);
         ::close(channel[1]);
         ASSERT_GT(child, 0);
         char ready = 0;
         ASSERT_EQ(::read(channel[0], &ready, 1), 1);
       },
       [&] {
         ::close(channel[0]);  // the helper ends
         EXPECT_EQ(WaitFor(child), 0);
       }},
  };
  const struct {
    const char* What;
    std::function<void(TDataDirectory&)> Act;
  } refused[] = {
      {"open a table", [](TDataDirectory& db) { db.OpenTable("Albums", "", true, false, false, false, false, false); }},
      {"open a table exclusively",
       [](TDataDirectory& db) { db.OpenTable("Albums", "", true, false, false, false, false, true); }},
      {"open a table for the engine's own work",
       [](TDataDirectory& db) { db.OpenTable("Photos", "", false, true, false, false, false, false); }},
      {"create a table", [](TDataDirectory& db) { CreateClosed(db, "Other"); }},
      {"delete a table", [](TDataDirectory& db) { db.DeleteTable("Photos"); }},
      {"rename a table", [](TDataDirectory& db) { db.RenameTable("Photos", db, false, "Pictures"); }},
      {"let go of a table", [](TDataDirectory& db) { db.ReleaseTable("Photos"); }},
  };
  for (const THolder& holder : holders) {
    SCOPED_TRACE(holder.What);
    holder.Start(*engine, folder);
    if (HasFatalFailure()) return;
    DamageInPlace(lockFile);
    const std::string damaged = test::ReadFile(lockFile);
    {
      TDatabaseFixture late(*engine, folder);
      EXPECT_TRUE(late.Database->ReadOnly);
      for (const auto& c : refused) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(test_util::RaisedText([&] { c.Act(*late.Database); }), DamagedLockFileError(lockFile, display));
      }
      EXPECT_TRUE(late.Database->OpenTables().empty());
      std::vector<std::string> log;
      late.Database->SetLogHandler(&log, [](void* owner, const std::string& text) {
        static_cast<std::vector<std::string>*>(owner)->push_back(text);
      });
      EXPECT_FALSE(late.Database->Backup(folder + "photos.bak", "", 0, {"Albums"}));
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back(),
                "Error during backup of database " + display + " - " + DamagedLockFileError(lockFile, display));
      EXPECT_FALSE(std::filesystem::exists(folder + "photos.bak"));
    }
    if (session) {
      // A session that had the database open before meets the damage when
      // it needs the slot list: it names it too.
      EXPECT_EQ(test_util::RaisedText([&] { session->Open("Tags"); }), DamagedLockFileError(lockFile, display));
    }
    EXPECT_EQ(test::ReadFile(lockFile), damaged);
    holder.Stop();
    ExpectWorkingDatabase(*engine, folder, {"Albums", "Photos", "Tags"});
  }
}

// A lock file replaced by a damaged one behind the back of a session that
// has the database open: the locks the session cannot have for that name
// the lock file; once the next open has rebuilt it, they are had again.
TEST_F(LockSchemeTest, ALockFileReplacedByADamagedOneIsNamedUntilRebuilt) {
  const std::string folder = Folder(dir_);
  const std::string lockFile = Path("vellum.lck").string();
  const std::string display = dir_.path().string();
  MakeTwoTables(folder);
  auto engine = MakeEngine(2, 1);
  TDatabaseFixture db(*engine, folder);
  TDataDirectoryLocks& locks = *db.Database->Locks();
  TDataTableLocks* albums = locks.GetTableLocks("Albums");
  test::WriteFile(Path("replacement"), "damaged");
  std::filesystem::rename(Path("replacement"), lockFile);
  const struct {
    const char* What;
    std::function<void()> Lock;
  } locking[] = {
      {"a table read lock", [&] { albums->ReadLock(); }},
      {"a table write lock", [&] { albums->WriteLock(true); }},
      {"a table transaction lock", [&] { albums->TransLock(); }},
      {"the database transaction lock", [&] { locks.TransLockAll(); }},
      {"the all-tables write lock", [&] { locks.WriteLockAll(); }},
  };
  for (const auto& c : locking) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(test_util::RaisedText(c.Lock), DamagedLockFileError(lockFile, display));
    EXPECT_FALSE(locks.HoldsAnyLock());
  }
  {
    TDatabaseFixture next(*engine, folder);
    EXPECT_FALSE(next.Database->ReadOnly);
  }
  EXPECT_TRUE(albums->ReadLock());
  albums->ReadUnlock();
}

// Two processes keep writing one table through sessions they opened before
// its lock file was damaged in place. Every session opened meanwhile, to
// read or to write, is refused naming the lock file (none meets a commit
// half done); the writers lose nothing, and once they have gone the lock
// file is rebuilt.
TEST_F(LockSchemeTest, ADamagedLockFileWhileTwoProcessesWriteRefusesEveryNewcomerAndLosesNothing) {
  const std::string folder = Folder(dir_);
  const std::string lockFile = Path("vellum.lck").string();
  const std::string display = dir_.path().string();
  auto engine = MakeEngine();
  {
    TDatabaseFixture db(*engine, folder);
    db.Close(db.Create("Photos", PhotoFields()));
  }
  struct TWriter {
    int Number = 0;
    int Channel = -1;
    pid_t Pid = -1;
    std::vector<std::int32_t> Committed;
    std::thread Listener;
  };
  std::mutex mutex;
  std::condition_variable changed;
  TWriter writers[2];
  for (int i = 0; i < 2; ++i) {
    TWriter& writer = writers[i];
    writer.Number = i + 1;
    int channel[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel), 0);
    writer.Pid =
        SpawnSelf("LockSchemeChild.DISABLED_WritesUntilTold",
                  {{"PICTOVA_TABLES_DIR", folder}, {"PICTOVA_WRITER", std::to_string(writer.Number)}}, channel[1]);
    ::close(channel[1]);
    writer.Channel = channel[0];
    ASSERT_GT(writer.Pid, 0);
    writer.Listener = std::thread([&mutex, &changed, &writer] {
      std::string pending;
      while (ReadNumberLines(writer.Channel, pending, [&](std::int32_t id) {
        const std::lock_guard guard(mutex);
        writer.Committed.push_back(id);
        changed.notify_all();
      })) {
      }
    });
  }
  const auto committedAtLeast = [&](std::size_t counts[2]) {
    std::unique_lock guard(mutex);
    return changed.wait_for(guard, std::chrono::seconds(60), [&] {
      return writers[0].Committed.size() >= counts[0] && writers[1].Committed.size() >= counts[1];
    });
  };
  std::size_t started[2] = {3, 3};
  ASSERT_TRUE(committedAtLeast(started));

  DamageInPlace(lockFile);
  std::size_t atDamage[2];
  {
    const std::lock_guard guard(mutex);
    for (int i = 0; i < 2; ++i) atDamage[i] = writers[i].Committed.size() + 1;
  }
  auto newcomers = MakeEngine();
  for (int attempt = 0; attempt < 6; ++attempt) {
    const bool writing = attempt % 2 == 1;
    SCOPED_TRACE(std::string(writing ? "writing" : "reading") + " newcomer " + std::to_string(attempt));
    TDatabaseFixture late(*newcomers, folder);
    EXPECT_EQ(test_util::RaisedText([&] {
                TDataTable& table = late.Open("Photos");
                if (writing) {
                  AppendRow(table, &late.Cursor, 900000 + attempt, "late", BlobFor(attempt, 700));
                } else {
                  ReadRows(table, &late.Cursor);
                }
                late.Close(table);
              }),
              DamagedLockFileError(lockFile, display));
  }
  // The writers went on meanwhile.
  EXPECT_TRUE(committedAtLeast(atDamage));

  for (TWriter& writer : writers) ::shutdown(writer.Channel, SHUT_WR);
  std::map<std::int32_t, std::string> expected;
  for (TWriter& writer : writers) {
    writer.Listener.join();
    ::close(writer.Channel);
    EXPECT_EQ(WaitFor(writer.Pid), 0);
    for (std::int32_t id : writer.Committed) expected[id] = std::string("w").append(std::to_string(writer.Number));
  }

  TDatabaseFixture db(*newcomers, folder);
  EXPECT_FALSE(db.Database->ReadOnly);
  EXPECT_FALSE(db.Database->Locks()->LockFileDamaged());
  TDataTable& table = db.Open("Photos");
  const auto rows = ReadRows(table, &db.Cursor);
  EXPECT_EQ(rows.size(), expected.size());
  for (const auto& [id, name] : expected) {
    const auto found = rows.find(id);
    if (found == rows.end()) {
      ADD_FAILURE() << "row " << id << " is missing";
      continue;
    }
    EXPECT_EQ(found->second.Name, name);
    EXPECT_EQ(found->second.Blob, WriterBlob(id)) << id;
  }
  db.Close(table);
}

// Appends rows to Photos of PICTOVA_TABLES_DIR through one session, each in
// a transaction of its own (over all tables and over Photos alone in turn),
// and says each committed Id on descriptor 3, until the other end of that
// descriptor stops writing.
TEST(LockSchemeChild, DISABLED_WritesUntilTold) {
  const std::string folder = EnvironmentValue("PICTOVA_TABLES_DIR");
  if (folder.empty()) GTEST_SKIP() << "started by LockSchemeTest only";
  const int writer = std::stoi(EnvironmentValue("PICTOVA_WRITER"));
  auto engine = MakeEngine();
  TDatabaseFixture db(*engine, folder);
  ASSERT_FALSE(db.Database->ReadOnly);
  TDataTable& table = db.Open("Photos");
  const std::vector<std::string> listed = {"Photos"};
  for (std::int32_t i = 0;; ++i) {
    pollfd told{3, POLLIN, 0};
    if (::poll(&told, 1, 0) != 0) break;
    const std::int32_t id = writer * 100000 + i;
    db.Database->StartTransaction(i % 2 == 0 ? nullptr : &listed);
    AppendRow(table, &db.Cursor, id, std::string("w").append(std::to_string(writer)), WriterBlob(id));
    db.Database->Commit(false, true);
    const std::string line = std::to_string(id) + "\n";
    ASSERT_EQ(::write(3, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  db.Close(table);
}

// Opens the database of PICTOVA_TABLES_DIR, says so on descriptor 3 and
// keeps it open until that descriptor's other end is closed.
TEST(LockSchemeChild, DISABLED_HoldsTheDatabaseOpen) {
  const std::string folder = EnvironmentValue("PICTOVA_TABLES_DIR");
  if (folder.empty()) GTEST_SKIP() << "started by LockSchemeTest only";
  auto engine = MakeEngine();
  TDatabaseFixture db(*engine, folder);
  ASSERT_FALSE(db.Database->ReadOnly);
  ASSERT_EQ(::write(3, "1", 1), 1);
  char byte = 0;
  while (::read(3, &byte, 1) > 0) {
  }
}

}  // namespace
}  // namespace pictova::db::tables_test
