// A helper process commits rows with BLOBs, flushing each commit, and
// reports every row whose commit returned. It is killed with SIGKILL at
// random moments, over and over: afterwards the table opens, and every
// reported row is there with its BLOB.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "db/storage/tables/table_test_support.h"

namespace pictova::db::tables_test {
namespace {

constexpr int Rounds = 30;
constexpr int RoundStride = 100000;

std::size_t BlobSize(std::int32_t id) { return 100 + static_cast<std::size_t>(id % 5) * 700; }

// Reads whole lines of acknowledged ids; false at the end of the pipe.
bool ReadAcknowledged(int fd, std::string& pending, std::set<std::int32_t>& acknowledged) {
  return ReadNumberLines(fd, pending, [&](std::int32_t id) { acknowledged.insert(id); });
}

TEST(KillTest, AcknowledgedRowsSurviveSigkill) {
  test::ScratchDir dir;
  const std::string folder = dir.path().string() + "/";
  auto engine = MakeEngine();
  {
    TDatabaseFixture db(*engine, folder);
    db.Close(db.Create("Photos", PhotoFields()));
  }
  std::mt19937 random(7031);
  std::set<std::int32_t> acknowledged;
  for (int round = 1; round <= Rounds; ++round) {
    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    const pid_t child = SpawnSelf("KillChild.DISABLED_CommitRows",
                                  {{"PICTOVA_TABLES_DIR", folder}, {"PICTOVA_FIRST_ID", std::to_string(round * RoundStride)}},
                                  channel[1]);
    close(channel[1]);
    ASSERT_GT(child, 0);
    // Let a few commits through, then kill somewhere inside a later one.
    const std::size_t before = acknowledged.size();
    const std::size_t wanted = random() % 4;
    std::string pending;
    while (acknowledged.size() < before + wanted && ReadAcknowledged(channel[0], pending, acknowledged)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    kill(child, SIGKILL);
    while (ReadAcknowledged(channel[0], pending, acknowledged)) {
    }
    close(channel[0]);
    const int status = WaitFor(child);
    EXPECT_TRUE(status == -SIGKILL || status == 0) << "helper ended with " << status;

    TDatabaseFixture db(*engine, folder);
    TDataTable* table = nullptr;
    ASSERT_EQ(RaisedCode([&] { table = &db.Open("Photos"); }), 0u) << "round " << round;
    const auto rows = ReadRows(*table, &db.Cursor);
    for (std::int32_t id : acknowledged) {
      const auto found = rows.find(id);
      ASSERT_NE(found, rows.end()) << "acknowledged row " << id << " lost in round " << round;
      EXPECT_EQ(found->second.Blob, BlobFor(id, BlobSize(id))) << id;
    }
    EXPECT_GE(table->GetRecordCount(), static_cast<std::int32_t>(acknowledged.size()));
    db.Close(*table);
  }
  EXPECT_GT(acknowledged.size(), 0u);
}

// The helper: commits rows until killed, writing each acknowledged id to
// descriptor 3.
TEST(KillChild, DISABLED_CommitRows) {
  const std::string folder = EnvironmentValue("PICTOVA_TABLES_DIR");
  if (folder.empty()) GTEST_SKIP() << "started by KillTest only";
  const std::int32_t first = std::stoi(EnvironmentValue("PICTOVA_FIRST_ID"));
  auto engine = MakeEngine();
  TDatabaseFixture db(*engine, folder);
  TDataTable& table = db.Open("Photos");
  const std::vector<std::string> listed = {"Photos"};
  for (std::int32_t id = first; id < first + 2000; ++id) {
    db.Database->StartTransaction(id % 2 == 0 ? nullptr : &listed);
    AppendRow(table, &db.Cursor, id, "kept", BlobFor(id, BlobSize(id)));
    db.Database->Commit(true, true);
    const std::string line = std::to_string(id) + "\n";
    ASSERT_EQ(write(3, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  db.Close(table);
}

}  // namespace
}  // namespace pictova::db::tables_test
