// I/O errors at every point of a commit: each write, flush, create and
// delete of a step fails in turn (once, or from then on like a full disk).
// The error reaches the caller, the table files are byte for byte as the
// last commit left them, and the same session goes on: the step run again
// commits.

#include "crash_layers.h"
#include "crash_workload.h"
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

}  // namespace
}  // namespace pictova::db::crash_test
