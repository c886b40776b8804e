// Backups and restores cut short: a helper process killed (SIGKILL) at
// every rename and every flush, and the process's writes stopped (all kept,
// or what was not flushed lost) at every change of one backup and of one
// restore of both tables. The next open finds the old tables or the
// restored ones, both whole, and the old backup file or the new one; no
// scratch file, set-aside file or note is left.

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "crash_layers.h"
#include "crash_workload.h"
#include "db/storage/tables/table_test_support.h"

namespace pictova::db::crash_test {
namespace {

namespace fs = std::filesystem;

constexpr int BackedUpSteps = 8;
constexpr int LaterSteps = 14;
// Where the backup file keeps the time it was made.
constexpr std::size_t BackupTimeOffset = 24;

const std::vector<std::string> BothTables{"Photos", "Albums"};

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A backup's bytes without the time it was made.
std::vector<std::uint8_t> Timeless(std::vector<std::uint8_t> bytes) {
  if (bytes.size() >= BackupTimeOffset + 8) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(BackupTimeOffset), 8, std::uint8_t{0});
  }
  return bytes;
}

class BackupCrashTest : public CrashFolderTest {
 protected:
  // The backup is made after the first steps; the tables then go on.
  void SetUp() override {
    CrashFolderTest::SetUp();
    RunUpTo(BackedUpSteps);
    TFaultLayer quick({}, 0, false);
    ASSERT_TRUE(Run(quick, false, "first"));
    first_ = test::ReadBytes(BackupFile());
    RunUpTo(LaterSteps);
    snapshot_ = SnapshotFolder(folder_);
  }

  std::string BackupFile() const { return (backups_.path() / "tables.vbk").string(); }

  // Both folders as they were before the backup or restore.
  void Reset() {
    RestoreFolder(folder_, snapshot_);
    for (const auto& entry : fs::directory_iterator(backups_.path())) fs::remove(entry.path());
    test::WriteBytes(BackupFile(), first_);
  }

  // Runs a backup or restore under the layer; true when it reported
  // success.
  bool Run(TOSLayer& layer, bool restore, const std::string& description = "second") {
    bool done = false;
    try {
      RunDatabaseUnder(layer, folder_, [&](TDataDirectory& database) {
        done = restore ? database.Restore(BackupFile(), BothTables)
                       : database.Backup(BackupFile(), description, 0, BothTables);
      });
    } catch (const std::exception&) {
      // The power went.
    }
    return done;
  }

  // Runs one whole backup or restore, counting its changes; keeps the new
  // backup's bytes (without their time).
  void Count(bool restore, TCountingLayer& counting) {
    Reset();
    ASSERT_TRUE(Run(counting, restore));
    second_ = Timeless(test::ReadBytes(BackupFile()));
  }

  // Opens the database (which puts right what was cut short) and checks
  // both folders; true when they hold the new state (the restored tables,
  // the new backup file).
  bool CheckAfter(bool restore, const std::string& context) {
    const TModel& backedUp = history_.After(BackedUpSteps);
    const TModel& later = history_.After(LaterSteps);
    const int match = CheckFolder(folder_, {&later, &backedUp}, context);
    if (!restore) EXPECT_EQ(match, 0) << context;
    EXPECT_EQ(StrayFiles(folder_), std::vector<std::string>{}) << context;
    EXPECT_EQ(FolderNames(backups_.path()), std::vector<std::string>{"tables.vbk"}) << context;
    const std::vector<std::uint8_t> now = test::ReadBytes(BackupFile());
    if (restore) {
      EXPECT_EQ(now, first_) << context;
      return match == 1;
    }
    if (Timeless(now) == second_) return true;
    EXPECT_EQ(now, first_) << context << ": neither the old backup nor the new one";
    return false;
  }

  test::ScratchDir backups_;
  std::vector<std::uint8_t> first_;
  std::vector<std::uint8_t> second_;
  std::map<std::string, std::vector<std::uint8_t>> snapshot_;
};

// Kills a helper restoring (or backing up) at each rename and flush, just
// before it and just after it.
TEST_F(BackupCrashTest, KillsAtEveryRenameAndFlushLeaveOldOrNewWhole) {
  for (const bool restore : {true, false}) {
    TCountingLayer counting;
    Count(restore, counting);
    for (const TFileEvent event : {feRename, feFlush}) {
      const int count = static_cast<int>(counting.ChangesOf(event, "").size());
      ASSERT_GT(count, 0);
      for (int occurrence = 1; occurrence <= count; ++occurrence) {
        for (const bool before : {true, false}) {
          Reset();
          const std::string context = std::string(restore ? "restore" : "backup") + " killed " +
                                      (before ? "before " : "after ") + (event == feRename ? "rename " : "flush ") +
                                      std::to_string(occurrence) + " of " + std::to_string(count);
          const pid_t child = test::SpawnSelf("BackupCrashChild.DISABLED_BackupOrRestore",
                                              {{"PICTOVA_CRASH_DIR", folder_},
                                               {"PICTOVA_CRASH_BACKUP", BackupFile()},
                                               {"PICTOVA_CRASH_RESTORE", restore ? "1" : "0"},
                                               {"PICTOVA_CRASH_EVENT", std::to_string(event)},
                                               {"PICTOVA_CRASH_OCCURRENCE", std::to_string(occurrence)},
                                               {"PICTOVA_CRASH_BEFORE", before ? "1" : "0"}});
          ASSERT_GT(child, 0);
          EXPECT_EQ(test::WaitFor(child), -SIGKILL) << context << ": the kill point was never reached";
          CheckAfter(restore, context);
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Stops every change after the n-th (keeping what was written, as a kill
// does, or dropping what was not flushed, as a power cut does), for every
// n of one backup and of one restore.
TEST_F(BackupCrashTest, CutsAtEveryChangeLeaveOldOrNewWhole) {
  for (const bool restore : {true, false}) {
    TCountingLayer counting;
    Count(restore, counting);
    const int changes = counting.Changes();
    ASSERT_GT(changes, 3);
    int newFound = 0;
    for (const TLossPolicy policy : {lpKeepAll, lpDropAll}) {
      for (int cut = 1; cut <= changes; ++cut) {
        Reset();
        TPowerLossLayer layer(cut, policy, static_cast<std::uint32_t>(cut));
        Run(layer, restore);
        const std::string context = std::string(restore ? "restore " : "backup ") +
                                    (policy == lpKeepAll ? "stopped" : "power cut") + " at change " +
                                    std::to_string(cut) + " of " + std::to_string(changes);
        if (CheckAfter(restore, context)) ++newFound;
        if (HasFailure()) return;
      }
    }
    EXPECT_GT(newFound, 0) << "no cut came after the commit point";
  }
}

// The helper: one backup or restore of the folder's tables, killed where
// the environment says.
TEST(BackupCrashChild, DISABLED_BackupOrRestore) {
  const std::string folder = tables_test::EnvironmentValue("PICTOVA_CRASH_DIR");
  if (folder.empty()) GTEST_SKIP() << "started by BackupCrashTest only";
  TKillLayer layer(static_cast<TFileEvent>(std::stoi(tables_test::EnvironmentValue("PICTOVA_CRASH_EVENT"))), "",
                   std::stoi(tables_test::EnvironmentValue("PICTOVA_CRASH_OCCURRENCE")),
                   tables_test::EnvironmentValue("PICTOVA_CRASH_BEFORE") == "1");
  const std::string backup = tables_test::EnvironmentValue("PICTOVA_CRASH_BACKUP");
  const bool restore = tables_test::EnvironmentValue("PICTOVA_CRASH_RESTORE") == "1";
  RunDatabaseUnder(layer, folder, [&](TDataDirectory& database) {
    layer.Arm();
    if (restore) {
      database.Restore(backup, BothTables);
    } else {
      database.Backup(backup, "second", 0, BothTables);
    }
  });
}

}  // namespace
}  // namespace pictova::db::crash_test
