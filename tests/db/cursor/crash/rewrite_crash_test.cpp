// Whole-table rewrites cut short: a helper process optimises and alters
// Photos over and over and is killed (SIGKILL) at random moments, and the
// power goes at every change of one optimise. Each time the tables reopen
// whole with every committed row and BLOB, and nothing of the rewrite (work
// table, notes, journals) is left beside them.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "crash_layers.h"
#include "crash_workload.h"
#include "db/storage/tables/table_test_support.h"

namespace pictova::db::crash_test {
namespace {

namespace fs = std::filesystem;

using tables_test::EnvironmentValue;
using tables_test::SpawnSelf;
using tables_test::WaitFor;

constexpr int RowsSteps = 14;

// Photos' definition as it stands, with a default value for Name given or
// taken away: the record layout stays (the workload reads Name into a
// buffer of its width), yet the table is rewritten.
TTableDefinition Toggled(TDataCursor& cursor) {
  TTableDefinition definition;
  for (int i = 1; i <= cursor.GetFieldCount(); ++i) definition.Fields.push_back(cursor.FieldByNumber(i));
  TFieldDescriptor& name = definition.Fields[1];
  name.SetDefaultValue(name.DefaultValue().empty() ? "untitled" : "");
  definition.SecondaryCount = cursor.GetIndexCount();
  for (int i = 0; i <= definition.SecondaryCount; ++i) {
    definition.Indexes[static_cast<std::size_t>(i)] = cursor.GetIndexDefinition(i);
  }
  definition.Options.IndexPageSize = cursor.GetIndexPageSize();
  definition.Options.BlobBlockSize = cursor.GetBlobBlockSize();
  definition.Options.LastAutoIncValue = -1;
  return definition;
}

// Rewrite n of the helper: optimisations in two orders, with and without
// backups, and alterations that give Name a default and take it away.
void Rewrite(TDataDirectory& database, int n) {
  TDataCursor* cursor = new TDataCursor(database);
  cursor->SetTableName("Photos");
  cursor->Exclusive = true;
  try {
    if (n % 2 == 1) {
      cursor->OptimizeTable(n % 4 == 1 ? "ByName" : "", n % 3 == 0);
    } else {
      cursor->Open();
      TTableDefinition definition = Toggled(*cursor);
      cursor->Close();
      cursor->AlterTable(definition, n % 3 == 0);
    }
  } catch (...) {
    delete cursor;
    throw;
  }
  delete cursor;
}

bool RewriteUnderWay(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".jrw" || extension == ".jsw") return true;
  }
  return false;
}

// Runs `run` under a layer that cuts it short at change `cut`: the power
// gone, or that change failing with EIO. True when it failed.
bool RunCutShort(int cut, bool power, const std::function<void(TOSLayer&)>& run) {
  try {
    if (power) {
      TPowerLossLayer layer(cut, lpDropAll, static_cast<std::uint32_t>(cut));
      run(layer);
    } else {
      TFaultLayer layer({feWrite, feTruncate, feFlush, feCreate, feDelete, feRename}, cut, false);
      run(layer);
    }
  } catch (const std::exception&) {
    return true;
  }
  return false;
}

class RewriteCrashTest : public CrashFolderTest {};

TEST_F(RewriteCrashTest, RandomKillsDuringOptimizeAndAlterReopenWhole) {
  RunUpTo(RowsSteps);
  const TModel& model = history_.After(RowsSteps);
  const std::string asked = EnvironmentValue("PICTOVA_CRASH_ROUNDS");
  const int rounds = asked.empty() ? 16 : std::stoi(asked);
  std::mt19937 random(977);
  int midRewrite = 0;
  int rewritesDone = 0;
  for (int round = 1; round <= rounds; ++round) {
    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    const pid_t child = SpawnSelf("RewriteCrashChild.DISABLED_RewriteOverAndOver",
                                  {{"PICTOVA_CRASH_DIR", folder_}, {"PICTOVA_CRASH_FROM", std::to_string(round)}},
                                  channel[1]);
    close(channel[1]);
    ASSERT_GT(child, 0);
    int finished = -1;
    std::string pending;
    // The helper says 0 once its database is open.
    while (finished < 0 && tables_test::ReadNumberLines(channel[0], pending, [&](std::int32_t n) { finished = n; })) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (round % 4 == 0 ? 900000 : 150000)));
    kill(child, SIGKILL);
    while (tables_test::ReadNumberLines(channel[0], pending, [&](std::int32_t n) { finished = n; })) {
    }
    close(channel[0]);
    EXPECT_EQ(WaitFor(child), -SIGKILL) << "the helper ended before the kill";
    rewritesDone += std::max(finished, 0);
    if (RewriteUnderWay(folder_)) ++midRewrite;
    const std::string context = "round " + std::to_string(round);
    EXPECT_EQ(CheckFolder(folder_, {&model}, context), 0);
    EXPECT_EQ(StrayFiles(folder_), std::vector<std::string>{}) << context;
    if (HasFailure()) break;
  }
  RecordProperty("rewritesFinished", rewritesDone);
  RecordProperty("killedMidRewrite", midRewrite);
  EXPECT_GT(midRewrite, 0) << "no kill landed inside a rewrite";
}

// The power goes at changes spread over one optimise (every change of the
// swap itself): before the new data file takes the table's name the old
// table stands, after it the new one, and both hold the same rows.
TEST_F(RewriteCrashTest, PowerCutsDuringOptimizeLeaveTheOldOrTheNewTable) {
  RunUpTo(RowsSteps);
  const TModel& model = history_.After(RowsSteps);
  const auto snapshot = SnapshotFolder(folder_);
  const auto run = [&](TOSLayer& layer) {
    RunDatabaseUnder(layer, folder_, [](TDataDirectory& database) { Rewrite(database, 1); });
  };
  TCountingLayer counting;
  run(counting);
  const int changes = counting.Changes();
  ASSERT_GT(changes, 20);
  int swapStart = changes;
  for (int n : counting.DeletesOf(".jrw")) swapStart = std::min(swapStart, n);
  for (int cut = 1; cut <= changes; cut += cut + 12 < swapStart ? 7 : 1) {
    RestoreFolder(folder_, snapshot);
    TPowerLossLayer layer(cut, lpDropAll, static_cast<std::uint32_t>(cut));
    try {
      run(layer);
    } catch (const std::exception&) {
      // The power went.
    }
    const std::string context = "cut at change " + std::to_string(cut) + " of " + std::to_string(changes);
    EXPECT_EQ(CheckFolder(folder_, {&model}, context), 0);
    EXPECT_EQ(StrayFiles(folder_), std::vector<std::string>{}) << context;
    if (HasFailure()) return;
  }
}

// A repair mends a copy and swaps it in, the original's files becoming the
// backups. Cut short at every change of one repair (the power gone, or one
// change failing with EIO), the folder reopens with the original under the
// table's names and no backups, or with the repaired table and the original
// whole as the backups; never a copy left beside them.
TEST_F(RewriteCrashTest, RepairsCutShortLeaveTheOriginalOrTheRepairedTable) {
  RunUpTo(RowsSteps);
  const TModel& model = history_.After(RowsSteps);
  const auto snapshot = SnapshotFolder(folder_);
  const auto run = [&](TOSLayer& layer) {
    RunDatabaseUnder(layer, folder_, [](TDataDirectory& database) {
      TDataCursor* cursor = new TDataCursor(database);
      cursor->SetTableName("Photos");
      cursor->Exclusive = true;
      try {
        EXPECT_TRUE(cursor->RepairTable(false, false, false));
      } catch (...) {
        delete cursor;
        throw;
      }
      delete cursor;
    });
  };
  const auto read = [&](const std::string& name) {
    const auto files = SnapshotFolder(folder_);
    const auto found = files.find(name);
    return found == files.end() ? std::vector<std::uint8_t>{} : found->second;
  };
  const std::vector<std::uint8_t>& original = snapshot.at("Photos.dat");
  TCountingLayer counting;
  run(counting);
  const int changes = counting.Changes();
  ASSERT_GT(changes, 10);
  EXPECT_EQ(read("Photos.dbk"), original) << "a finished repair keeps the original as the backup";

  int originals = 0;
  int repaired = 0;
  for (int cut = 1; cut <= changes; ++cut) {
    for (const bool power : {true, false}) {
      RestoreFolder(folder_, snapshot);
      const bool failed = RunCutShort(cut, power, run);
      const std::string context = std::string(power ? "power cut" : "failure") + " at change " + std::to_string(cut) +
                                  " of " + std::to_string(changes);
      if (!power && failed) {
        for (const char* name : {"Photos.dat", "Photos.idx", "Photos.blb"}) {
          EXPECT_EQ(read(name), snapshot.at(name)) << context << ": a failed repair leaves " << name << " as it was";
        }
        EXPECT_TRUE(read("Photos.dbk").empty()) << context;
      }
      EXPECT_EQ(CheckFolder(folder_, {&model}, context), 0);
      EXPECT_EQ(StrayFiles(folder_), std::vector<std::string>{}) << context;
      const bool swapped = !read("Photos.dbk").empty();
      ++(swapped ? repaired : originals);
      if (swapped) {
        EXPECT_EQ(read("Photos.dbk"), original) << context;
        EXPECT_EQ(read("Photos.ibk"), snapshot.at("Photos.idx")) << context;
        EXPECT_EQ(read("Photos.bbk"), snapshot.at("Photos.blb")) << context;
      } else {
        EXPECT_EQ(read("Photos.dat"), original) << context;
        EXPECT_TRUE(read("Photos.ibk").empty() && read("Photos.bbk").empty()) << context;
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(originals, 0);
  EXPECT_GT(repaired, 0);
}

// Photos with a second index on Name, descending: an index change alone.
void AddNameDownIndex(TDataDirectory& database) {
  TDataCursor* cursor = new TDataCursor(database);
  cursor->SetTableName("Photos");
  cursor->Exclusive = true;
  try {
    cursor->Open();
    TTableDefinition definition = Toggled(*cursor);
    definition.Fields[1] = cursor->FieldByNumber(2);
    cursor->Close();
    TIndexDescriptor down;
    down.SetName("ByNameDown");
    down.SetFieldCount(1);
    down.SetFieldNumber(0, 2);
    down.SetFieldDescending(0, true);
    definition.Indexes[static_cast<std::size_t>(++definition.SecondaryCount)] = down;
    cursor->AlterTable(definition, false);
  } catch (...) {
    delete cursor;
    throw;
  }
  delete cursor;
}

// An index change builds the new index in a transaction of the table.
// Cut short at every change (the power gone, or one change failing with
// EIO), the folder reopens with the old indexes or with the new ones, both
// over the same rows; the records and BLOBs are never written, and the
// backup of the index file exists only beside the new one.
TEST_F(RewriteCrashTest, IndexChangesCutShortLeaveTheOldOrTheNewIndexes) {
  RunUpTo(RowsSteps);
  const TModel& model = history_.After(RowsSteps);
  const auto snapshot = SnapshotFolder(folder_);
  const auto run = [&](TOSLayer& layer) { RunDatabaseUnder(layer, folder_, AddNameDownIndex); };
  const auto read = [&](const std::string& name) {
    const auto files = SnapshotFolder(folder_);
    const auto found = files.find(name);
    return found == files.end() ? std::vector<std::uint8_t>{} : found->second;
  };
  const auto body = [](std::vector<std::uint8_t> bytes) {
    bytes.erase(bytes.begin(),
                bytes.begin() + std::min<std::ptrdiff_t>(512, static_cast<std::ptrdiff_t>(bytes.size())));
    return bytes;
  };
  const auto indexCount = [&] {
    auto engine = MakeCrashEngine();
    TDataSession* session = engine->CreateSession();
    TDataDirectory* database = session->OpenDirectory("Data", folder_, false);
    int count = 0;
    {
      TDataCursor cursor(*database);
      cursor.SetTableName("Photos");
      cursor.Open();
      count = cursor.GetIndexCount();
      cursor.Close();
    }
    engine->FreeSession(session);
    return count;
  };
  TCountingLayer counting;
  run(counting);
  const int changes = counting.Changes();
  ASSERT_GT(changes, 3);
  EXPECT_EQ(read("Photos.ibk"), snapshot.at("Photos.idx"));
  EXPECT_EQ(indexCount(), 2);

  int olds = 0;
  int news = 0;
  for (int cut = 1; cut <= changes; ++cut) {
    for (const bool power : {true, false}) {
      RestoreFolder(folder_, snapshot);
      RunCutShort(cut, power, run);
      const std::string context = std::string(power ? "power cut" : "failure") + " at change " + std::to_string(cut) +
                                  " of " + std::to_string(changes);
      EXPECT_EQ(CheckFolder(folder_, {&model}, context), 0);
      EXPECT_EQ(StrayFiles(folder_), std::vector<std::string>{}) << context;
      EXPECT_EQ(body(read("Photos.dat")), body(snapshot.at("Photos.dat"))) << context << ": records written";
      EXPECT_EQ(read("Photos.blb"), snapshot.at("Photos.blb")) << context << ": BLOBs written";
      const int count = indexCount();
      EXPECT_TRUE(count == 1 || count == 2) << context;
      ++(count == 2 ? news : olds);
      if (count == 1) {
        EXPECT_EQ(read("Photos.idx"), snapshot.at("Photos.idx")) << context;
      } else {
        EXPECT_EQ(read("Photos.ibk"), snapshot.at("Photos.idx")) << context;
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(olds, 0);
  EXPECT_GT(news, 0);
}

// The helper: rewrites Photos until killed, writing 0 when its database is
// open and then the number of each finished rewrite to descriptor 3.
TEST(RewriteCrashChild, DISABLED_RewriteOverAndOver) {
  const std::string folder = EnvironmentValue("PICTOVA_CRASH_DIR");
  if (folder.empty()) GTEST_SKIP() << "started by RewriteCrashTest only";
  const int from = std::stoi(EnvironmentValue("PICTOVA_CRASH_FROM"));
  auto engine = MakeCrashEngine();
  TDataSession* session = engine->CreateSession();
  TDataDirectory* database = session->OpenDirectory("Data", folder, false);
  const auto say = [](int n) {
    const std::string line = std::to_string(n) + "\n";
    ASSERT_EQ(write(3, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  };
  say(0);
  for (int n = 1; n < 100000; ++n) {
    Rewrite(*database, from + n);
    say(n);
  }
}

}  // namespace
}  // namespace pictova::db::crash_test
