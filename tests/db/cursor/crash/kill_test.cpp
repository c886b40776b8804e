// A helper process runs the workload and is killed in the middle of a
// commit: at the points of a table, and at random moments, over and over.
// After each kill the tables hold the last acknowledged state or the next
// one, whole: they open, pass the engine's checks, every index holds
// exactly the rows and every row and BLOB reads back equal. A session that
// stays open across the kills sees the same, putting back what the killed
// writer left before it reads.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "crash_layers.h"
#include "crash_workload.h"
#include "db/storage/tables/table_test_support.h"

namespace pictova::db::crash_test {
namespace {

using tables_test::EnvironmentValue;
using pictova::test::SpawnSelf;
using pictova::test::WaitFor;

struct TKillCase {
  const char* Name;
  TFileEvent Event;
  const char* Suffix;
  int Occurrence;
  bool Before;
  TStepKind Kind;
};

// The n-th change of that kind to a file ending so, counted from the start
// of a step of that kind.
const TKillCase KillCases[] = {
    {"after the journal write", feFlush, ".jnl", 1, false, skGrowBlob},
    {"after the BLOB file write (BLOB growing in place)", feWrite, ".blb", 1, false, skGrowBlob},
    {"after the BLOB file write (BLOB shrinking in place)", feWrite, ".blb", 1, false, skShrinkBlob},
    {"after the BLOB file write (new row)", feWrite, ".blb", 2, false, skAppend},
    {"after the data file write (new row)", feWrite, ".dat", 2, false, skAppend},
    {"after the data file write (deleted row)", feWrite, ".dat", 2, false, skDelete},
    {"between two index page writes (renamed row)", feWrite, ".idx", 2, true, skRename},
    {"between two index page writes (pages splitting)", feWrite, ".idx", 2, true, skBurstAppend},
    {"between two index page writes (pages merging)", feWrite, ".idx", 2, true, skBurstDelete},
    {"before the journal is wiped", feWrite, ".jnl", 2, true, skGrowBlob},
    {"before the wiped journal is flushed", feFlush, ".jnl", 2, true, skGrowBlob},
    {"after the commit list is written (two tables)", feFlush, ".jcl", 1, false, skMultiTable},
    {"after the first table's journal write (two tables)", feFlush, ".jnl", 1, false, skMultiTable},
    {"after the BLOB file write (two tables)", feWrite, ".blb", 1, false, skMultiTable},
    {"between the two tables' writes", feFlush, ".jnl", 2, false, skMultiTable},
    {"between two index page writes (two tables)", feWrite, "Photos.idx", 2, true, skMultiTable},
    {"before the commit list is removed (two tables)", feDelete, ".jcl", 1, true, skMultiTable},
    {"after the commit list is removed (two tables)", feDelete, ".jcl", 1, false, skMultiTable},
    {"before the journal is removed (two tables)", feDelete, ".jnl", 2, true, skMultiTable},
};

// Reads whole lines of acknowledged step numbers; false at the end of the
// pipe.
bool ReadAcknowledged(int fd, std::string& pending, int& lastStep) {
  return tables_test::ReadNumberLines(fd, pending, [&](std::int32_t step) { lastStep = step; });
}

class CrashKillTest : public CrashFolderTest {
 protected:
  // Starts the helper on the folder from step `done`; the environment says
  // where it kills itself (nothing: it runs until killed).
  pid_t Spawn(int done, std::map<std::string, std::string> environment, int channel) {
    environment["PICTOVA_CRASH_DIR"] = folder_;
    environment["PICTOVA_CRASH_FROM"] = std::to_string(done);
    return SpawnSelf("CrashKillChild.DISABLED_RunWorkload", environment, channel);
  }

  // After a kill: the number of steps the tables hold, checked through the
  // long-lived session and through a new engine.
  int CheckAfterKill(int acknowledged, const std::string& context) {
    const TModel& last = history_.After(acknowledged);
    const TModel& next = history_.After(acknowledged + 1);
    if (watcher_) {
      const int seen = MatchingModel(*watcher_, {&last, &next});
      EXPECT_GE(seen, 0) << context << ": the open session reads neither state";
      if (seen >= 0) CheckAgainst(*watcher_, seen == 0 ? last : next, context + " (open session)");
    }
    const int found = CheckFolder(folder_, {&last, &next}, context);
    return acknowledged + std::max(found, 0);
  }

  void OpenWatcher() {
    watcherEngine_ = MakeCrashEngine();
    watcher_ = std::make_unique<TWorkloadDatabase>(*watcherEngine_, folder_);
    watcher_->OpenCursors();
  }

  std::unique_ptr<TDataEngine> watcherEngine_;
  std::unique_ptr<TWorkloadDatabase> watcher_;
};

TEST_F(CrashKillTest, EveryKillPointLeavesTheLastOrTheNextCommit) {
  OpenWatcher();
  int done = 0;
  for (const TKillCase& kill : KillCases) {
    SCOPED_TRACE(kill.Name);
    const int target = TModelHistory::NextOfKind(done, kill.Kind);
    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    const pid_t child = Spawn(done,
                              {{"PICTOVA_CRASH_TARGET", std::to_string(target)},
                               {"PICTOVA_CRASH_EVENT", std::to_string(kill.Event)},
                               {"PICTOVA_CRASH_SUFFIX", kill.Suffix},
                               {"PICTOVA_CRASH_OCCURRENCE", std::to_string(kill.Occurrence)},
                               {"PICTOVA_CRASH_BEFORE", kill.Before ? "1" : "0"}},
                              channel[1]);
    close(channel[1]);
    ASSERT_GT(child, 0);
    int lastStep = done - 1;
    std::string pending;
    while (ReadAcknowledged(channel[0], pending, lastStep)) {
    }
    close(channel[0]);
    EXPECT_EQ(WaitFor(child), -SIGKILL) << "the kill point was never reached";
    EXPECT_EQ(lastStep, target - 1) << "the helper died in another step";
    done = CheckAfterKill(lastStep + 1, kill.Name);
    if (HasFailure()) break;
  }
}

TEST_F(CrashKillTest, RandomKillsNeverLoseAnAcknowledgedCommit) {
  // CI runs a few rounds; PICTOVA_CRASH_ROUNDS asks for the long run.
  const std::string asked = EnvironmentValue("PICTOVA_CRASH_ROUNDS");
  const int rounds = asked.empty() ? 20 : std::stoi(asked);
  std::mt19937 random(4211);
  int done = 0;
  int killedInCommit = 0;
  int killedWithJournal = 0;
  for (int round = 1; round <= rounds; ++round) {
    // Every fifth round a session keeps the tables open across the kill.
    if (round % 5 == 0) {
      OpenWatcher();
    } else {
      watcher_.reset();
      watcherEngine_.reset();
    }
    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    const pid_t child = Spawn(done, {}, channel[1]);
    close(channel[1]);
    ASSERT_GT(child, 0);
    // Let a few commits through, then kill somewhere inside a later one.
    int lastStep = done - 1;
    std::string pending;
    const int wanted = done + static_cast<int>(random() % 3);
    while (lastStep + 1 < wanted && ReadAcknowledged(channel[0], pending, lastStep)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    kill(child, SIGKILL);
    while (ReadAcknowledged(channel[0], pending, lastStep)) {
    }
    close(channel[0]);
    EXPECT_EQ(WaitFor(child), -SIGKILL);
    if (!LeftoverJournals(folder_).empty()) ++killedWithJournal;
    const int before = lastStep + 1;
    done = CheckAfterKill(before, "round " + std::to_string(round));
    if (done > before) ++killedInCommit;
    if (HasFailure()) break;
  }
  EXPECT_GT(done, 0);
  RecordProperty("steps", done);
  RecordProperty("killedAfterTheCommitPoint", killedInCommit);
  RecordProperty("killedWithAJournalOnDisk", killedWithJournal);
}

// The helper: runs the workload from PICTOVA_CRASH_FROM, writing each
// finished step's number to descriptor 3, until killed.
TEST(CrashKillChild, DISABLED_RunWorkload) {
  const std::string folder = EnvironmentValue("PICTOVA_CRASH_DIR");
  if (folder.empty()) GTEST_SKIP() << "started by CrashKillTest only";
  const int from = std::stoi(EnvironmentValue("PICTOVA_CRASH_FROM"));
  const std::string target = EnvironmentValue("PICTOVA_CRASH_TARGET");
  std::unique_ptr<TKillLayer> layer;
  std::unique_ptr<TScopedOSLayer> scoped;
  if (!target.empty()) {
    layer = std::make_unique<TKillLayer>(static_cast<TFileEvent>(std::stoi(EnvironmentValue("PICTOVA_CRASH_EVENT"))),
                                         EnvironmentValue("PICTOVA_CRASH_SUFFIX"),
                                         std::stoi(EnvironmentValue("PICTOVA_CRASH_OCCURRENCE")),
                                         EnvironmentValue("PICTOVA_CRASH_BEFORE") == "1");
    scoped = std::make_unique<TScopedOSLayer>(*layer);
  }
  auto engine = MakeCrashEngine();
  TWorkloadDatabase db(*engine, folder);
  db.OpenCursors();
  TModelHistory history;
  for (int n = from; n < from + 1000; ++n) {
    if (!target.empty() && n == std::stoi(target)) layer->Arm();
    db.Run(MakeStep(n, history.After(n)));
    const std::string line = std::to_string(n) + "\n";
    ASSERT_EQ(write(3, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
}

}  // namespace
}  // namespace pictova::db::crash_test
