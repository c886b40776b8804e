// I/O errors at every point of a commit: each write, flush, create and
// delete of a step fails in turn (once, or from then on like a full disk).
// The error reaches the caller, the table files are byte for byte as the
// last commit left them, and the same session goes on: the step run again
// commits.

#include "crash_layers.h"
#include "crash_workload.h"
#include "db/storage/data_directory.h"
#include "db/storage/engine_error.h"

namespace pictova::db::crash_test {
namespace {

struct TFaultCase {
  const char* Name;
  std::vector<TFileEvent> Kinds;
  bool Persistent;
};

const TFaultCase FaultCases[] = {
    {"a write fails", {feWrite, feTruncate}, false},
    {"a flush fails", {feFlush}, false},
    {"a file cannot be made or removed", {feCreate, feDelete}, false},
    {"the disk is full from a write on", {feWrite, feTruncate, feCreate}, true},
};

class IOErrorTest : public CrashFolderTest {};

TEST_F(IOErrorTest, AFailedCommitReportsLeavesTheFilesAsCommittedAndTheSessionGoesOn) {
  const TStepKind kinds[] = {skAppend, skGrowBlob, skShrinkBlob, skMultiTable, skBurstAppend, skBurstDelete};
  for (const TStepKind kind : kinds) {
    const int step = TModelHistory::NextOfKind(done_, kind);
    RunUpTo(step);
    const auto snapshot = SnapshotFolder(folder_);
    const auto committed = TableFiles(folder_);
    const TModel& after = history_.After(step + 1);
    for (const TFaultCase& fault : FaultCases) {
      SCOPED_TRACE(std::string("step ") + std::to_string(step) + ", " + fault.Name);
      RestoreFolder(folder_, snapshot);
      TFaultLayer counting(fault.Kinds, 0, false);
      RunStepUnder(counting, step);
      const int count = counting.Counted();
      // A commit of one table makes and removes no file.
      if (count == 0 && fault.Kinds.front() == feCreate && kind != skMultiTable) continue;
      ASSERT_GT(count, 0);
      for (int failAt = 1; failAt <= count; ++failAt) {
        SCOPED_TRACE("failing change " + std::to_string(failAt) + " of " + std::to_string(count));
        RestoreFolder(folder_, snapshot);
        TFaultLayer layer(fault.Kinds, failAt, fault.Persistent);
        TScopedOSLayer scoped(layer);
        auto engine = MakeCrashEngine();
        TWorkloadDatabase db(*engine, folder_);
        db.OpenCursors();
        bool reported = false;
        try {
          db.Run(MakeStep(step, history_.After(step)));
        } catch (const EVellumEngineError&) {
          reported = true;
        }
        if (!reported) {
          // Only what follows the commit point may fail unseen: the commit
          // stands.
          CheckAgainst(db, after, "failure after the commit point");
          continue;
        }
        if (fault.Persistent) {
          // The disk has room again: the files are put back at the next
          // lock of each table.
          TFaultLayer healed({}, 0, false);
          TScopedOSLayer room(healed);
          CheckAgainst(db, history_.After(step), "after the disk has room again");
        }
        EXPECT_EQ(TableFiles(folder_), committed) << "the files differ from the last commit";
        EXPECT_EQ(LeftoverJournals(folder_), std::vector<std::string>{});
        // The same session commits the step after all.
        TFaultLayer healed({}, 0, false);
        TScopedOSLayer room(healed);
        db.Run(MakeStep(step, history_.After(step)));
        CheckAgainst(db, after, "the step again");
        if (HasFailure()) return;
      }
    }
    RestoreFolder(folder_, snapshot);
    RunUpTo(step + 1);
  }
}

// A disk whose flushes fail now and then, under commits that go on past
// their failures: each row and BLOB acknowledged is there, nothing of a
// failed commit is, and opened again every table verifies sound. A
// rollback puts back everything of the files, their lengths and headers
// included, also when one of its own flushes fails, or when the flush that
// failed was the one that would have retired its journal.
TEST_F(IOErrorTest, FlushesFailingAtRandomLoseNothingAcknowledgedAndLeaveSoundTables) {
  constexpr int kSteps = 60;
  for (const double rate : {0.3, 0.4, 0.5}) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE("rate " + std::to_string(rate) + ", seed " + std::to_string(seed));
      RestoreFolder(folder_, {});
      {
        auto engine = MakeCrashEngine();
        TWorkloadDatabase db(*engine, folder_);
        db.CreateTables();
      }
      TFlakyFlushLayer layer(rate, seed);
      TModel acknowledged;
      {
        TScopedOSLayer scoped(layer);
        auto engine = MakeCrashEngine();
        auto db = std::make_unique<TWorkloadDatabase>(*engine, folder_);
        db->OpenCursors();
        for (int n = 1; n <= kSteps; ++n) {
          // Appends, on their own or two in a transaction, and BLOBs of
          // acknowledged rows rewritten larger or smaller.
          TStep step;
          const auto blob = [&](int id, int size) {
            return std::vector<std::uint8_t>(static_cast<std::size_t>(size), static_cast<std::uint8_t>(id + n));
          };
          if (n % 4 == 0 && !acknowledged.Photos.empty()) {
            const std::int32_t id = std::next(acknowledged.Photos.begin(), n % acknowledged.Photos.size())->first;
            step.Ops.push_back({PhotosTable, okSetBlob, id, "", blob(id, n % 8 == 0 ? 2000 + n : 100)});
          } else {
            step.Ops.push_back({PhotosTable, okAppend, 2 * n, "photo " + std::to_string(n), blob(2 * n, 300 + 37 * n)});
            if (n % 5 == 0) {
              step.Transaction = {"Photos"};
              step.Ops.push_back({PhotosTable, okAppend, 2 * n + 1, "pair of " + std::to_string(n), blob(n, 500)});
            }
          }
          try {
            db->Run(step);
            ApplyStep(step, acknowledged);
          } catch (const EVellumEngineError&) {
            // The disk failed this one: it leaves nothing.
          }
        }
        // The session closes on the same disk: its closing flushes may
        // fail too.
        db.reset();
      }
      ASSERT_GT(layer.Failed(), 0);
      CheckFolder(folder_, {&acknowledged}, "opened again");
      TFaultLayer quick({}, 0, false);
      TScopedOSLayer scoped(quick);
      auto engine = MakeCrashEngine();
      TWorkloadDatabase db(*engine, folder_);
      for (const char* table : {"Photos", "Albums"}) {
        SCOPED_TRACE(table);
        TDataCursor cursor(db.Database());
        cursor.SetTableName(table);
        cursor.Exclusive = true;
        std::vector<std::string> findings;
        cursor.SetLogHandler(&findings, [](void* owner, const std::string& line) {
          static_cast<std::vector<std::string>*>(owner)->push_back(line);
        });
        EXPECT_TRUE(cursor.RepairTable(true, false, false)) << ::testing::PrintToString(findings);
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace pictova::db::crash_test
