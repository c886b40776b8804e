// The power goes at every change of a commit's files in turn: what was
// written since each file's last flush is dropped, all of it, none of it or
// sector by sector at random. SIGKILL keeps the page cache and cannot show
// a missing or misplaced flush; this can. Before the commit point the
// tables then hold the state before the commit, after it the state after,
// whole and checked as after a kill.

#include "crash_layers.h"
#include "crash_workload.h"
#include "support/test_support.h"

namespace pictova::db::crash_test {
namespace {

class PowerLossTest : public CrashFolderTest {
 protected:
  void RunCut(TOSLayer& layer, int step) {
    try {
      RunStepUnder(layer, step);
    } catch (const std::exception&) {
      // The power went.
    }
  }
};

TEST_F(PowerLossTest, EveryCutLeavesTheStateBeforeOrAfterTheCommitPoint) {
  const TStepKind kinds[] = {skGrowBlob, skMultiTable, skRename, skBurstAppend, skShrinkBlob, skDelete, skBurstDelete};
  for (const TStepKind kind : kinds) {
    const int step = TModelHistory::NextOfKind(done_, kind);
    RunUpTo(step);
    const auto snapshot = SnapshotFolder(folder_);
    SCOPED_TRACE("step " + std::to_string(step));

    TCountingLayer counting;
    RunStepUnder(counting, step);
    const int changes = counting.Changes();
    // The commit point: removing the commit list, or wiping the table's
    // journal (its last write) and flushing that. Cut between the two, the
    // wipe may or may not be there: either state, whole.
    const std::vector<int> listRemovals = counting.DeletesOf(".jcl");
    const std::vector<int> journalWrites = counting.ChangesOf(feWrite, ".jnl");
    ASSERT_TRUE(!listRemovals.empty() || !journalWrites.empty());
    // A wipe's cut may land before or after its flush; a list's removal is
    // one change.
    const bool wiped = listRemovals.empty();
    const int commitPoint = wiped ? journalWrites.back() : listRemovals.front();
    const int lastBefore = wiped ? commitPoint + 1 : commitPoint;
    const int firstAfter = wiped ? commitPoint : commitPoint + 1;

    const TModel& before = history_.After(step);
    const TModel& after = history_.After(step + 1);
    for (int cut = 1; cut <= changes; ++cut) {
      std::vector<const TModel*> expected;
      if (cut <= lastBefore) expected.push_back(&before);
      if (cut >= firstAfter) expected.push_back(&after);
      for (const TLossPolicy policy : {lpDropAll, lpRandomSectors, lpKeepAll}) {
        RestoreFolder(folder_, snapshot);
        TPowerLossLayer layer(cut, policy, static_cast<std::uint32_t>(cut * 31 + step));
        RunCut(layer, step);
        ASSERT_TRUE(layer.PowerLost());
        const std::string context = "cut at change " + std::to_string(cut) + " of " + std::to_string(changes) +
                                    ", policy " + std::to_string(policy);
        CheckFolder(folder_, expected, context);
        if (HasFailure()) return;
      }
    }
    RestoreFolder(folder_, snapshot);
    RunUpTo(step + 1);
  }
}

}  // namespace
}  // namespace pictova::db::crash_test
