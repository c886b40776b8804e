// Backups and restores cut short: a helper process killed (SIGKILL) at
// every rename and every flush, and the process's writes stopped (all kept,
// or what was not flushed lost) at every change of one backup and of one
// restore of both tables. The next open finds the old tables or the
// restored ones, both whole, and the old backup file or the new one; no
// scratch file, set-aside file or note is left.

#include <signal.h>

#include <algorithm>
#include <filesystem>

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
  std::string BackupFile() const { return (backups_.path() / "tables.vbk").string(); }

  // Runs a backup or restore under the layer; true when it reported
  // success.
  bool Run(TOSLayer& layer, bool restore, const std::string& description = "") {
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

  test::ScratchDir backups_;
};

// Kills a helper restoring (or backing up) at each rename and flush, just
// before it and just after it.
TEST_F(BackupCrashTest, KillsAtEveryRenameAndFlushLeaveOldOrNewWhole) {
  RunUpTo(BackedUpSteps);
  const TModel& backedUp = history_.After(BackedUpSteps);
  TFaultLayer quick({}, 0, false);
  ASSERT_TRUE(Run(quick, false, "first"));
  const std::vector<std::uint8_t> first = test::ReadBytes(BackupFile());
  RunUpTo(LaterSteps);
  const TModel& later = history_.After(LaterSteps);
  const auto snapshot = SnapshotFolder(folder_);
  for (const bool restore : {true, false}) {
    RestoreFolder(folder_, snapshot);
    test::WriteBytes(BackupFile(), first);
    TCountingLayer counting;
    ASSERT_TRUE(Run(counting, restore, "second"));
    const std::vector<std::uint8_t> second = Timeless(test::ReadBytes(BackupFile()));
    for (const TFileEvent event : {feRename, feFlush}) {
      const int count = static_cast<int>(counting.ChangesOf(event, "").size());
      ASSERT_GT(count, 0);
      for (int occurrence = 1; occurrence <= count; ++occurrence) {
        for (const bool before : {true, false}) {
          RestoreFolder(folder_, snapshot);
          for (const auto& entry : fs::directory_iterator(backups_.path())) fs::remove(entry.path());
          test::WriteBytes(BackupFile(), first);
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
          const int match = CheckFolder(folder_, {&later, &backedUp}, context);
          EXPECT_EQ(match, restore ? std::max(match, 0) : 0) << context;
          EXPECT_EQ(StrayFiles(folder_), std::vector<std::string>{}) << context;
          EXPECT_EQ(FolderNames(backups_.path()), std::vector<std::string>{"tables.vbk"}) << context;
          const std::vector<std::uint8_t> now = test::ReadBytes(BackupFile());
          if (!restore && Timeless(now) != second) EXPECT_EQ(now, first) << context;
          if (restore) EXPECT_EQ(now, first) << context;
          if (HasFailure()) return;
        }
      }
    }
  }
}

TEST_F(BackupCrashTest, RestoresCutShortLeaveTheOldTablesOrTheRestoredOnes) {
  RunUpTo(BackedUpSteps);
  const TModel& backedUp = history_.After(BackedUpSteps);
  TFaultLayer quick({}, 0, false);
  ASSERT_TRUE(Run(quick, false, "first"));
  RunUpTo(LaterSteps);
  const TModel& later = history_.After(LaterSteps);
  const auto snapshot = SnapshotFolder(folder_);

  TCountingLayer counting;
  ASSERT_TRUE(Run(counting, true));
  EXPECT_EQ(CheckFolder(folder_, {&backedUp}, "a whole restore"), 0);
  const int changes = counting.Changes();
  ASSERT_GT(changes, 10);
  int restored = 0;
  for (const TLossPolicy policy : {lpKeepAll, lpDropAll}) {
    for (int cut = 1; cut <= changes; ++cut) {
      RestoreFolder(folder_, snapshot);
      TPowerLossLayer layer(cut, policy, static_cast<std::uint32_t>(cut));
      Run(layer, true);
      const std::string context = std::string(policy == lpKeepAll ? "killed" : "power cut") + " at change " +
                                  std::to_string(cut) + " of " + std::to_string(changes);
      const int match = CheckFolder(folder_, {&later, &backedUp}, context);
      EXPECT_GE(match, 0);
      if (match == 1) ++restored;
      EXPECT_EQ(StrayFiles(folder_), std::vector<std::string>{}) << context;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(restored, 0) << "no cut came after the commit point";
}

TEST_F(BackupCrashTest, BackupsCutShortLeaveTheOldBackupOrTheNewOne) {
  RunUpTo(BackedUpSteps);
  TFaultLayer quick({}, 0, false);
  ASSERT_TRUE(Run(quick, false, "first"));
  const std::vector<std::uint8_t> first = test::ReadBytes(BackupFile());
  RunUpTo(LaterSteps);
  const TModel& later = history_.After(LaterSteps);
  const auto snapshot = SnapshotFolder(folder_);

  TCountingLayer counting;
  ASSERT_TRUE(Run(counting, false, "second"));
  const std::vector<std::uint8_t> second = Timeless(test::ReadBytes(BackupFile()));
  ASSERT_NE(Timeless(first), second);
  const int changes = counting.Changes();
  ASSERT_GT(changes, 3);
  int replaced = 0;
  for (const TLossPolicy policy : {lpKeepAll, lpDropAll}) {
    for (int cut = 1; cut <= changes; ++cut) {
      RestoreFolder(folder_, snapshot);
      for (const auto& entry : fs::directory_iterator(backups_.path())) fs::remove(entry.path());
      test::WriteBytes(BackupFile(), first);
      TPowerLossLayer layer(cut, policy, static_cast<std::uint32_t>(cut));
      Run(layer, false, "second");
      const std::string context = std::string(policy == lpKeepAll ? "killed" : "power cut") + " at change " +
                                  std::to_string(cut) + " of " + std::to_string(changes);
      // Opening the database puts right what the backup left.
      EXPECT_EQ(CheckFolder(folder_, {&later}, context), 0);
      EXPECT_EQ(StrayFiles(folder_), std::vector<std::string>{}) << context;
      EXPECT_EQ(FolderNames(backups_.path()), std::vector<std::string>{"tables.vbk"}) << context;
      const std::vector<std::uint8_t> now = test::ReadBytes(BackupFile());
      if (Timeless(now) == second) {
        ++replaced;
      } else {
        EXPECT_EQ(now, first) << context << ": neither the old backup nor the new one";
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(replaced, 0) << "no cut came after the backup took its name";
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
