// Eleven sessions on threads of this process and two other processes append
// rows with BLOBs to one table at once, each row in a transaction of its
// own: every row arrives once, with its BLOB intact.

#include <latch>
#include <thread>

#include "db/storage/tables/table_test_support.h"

namespace pictova::db::tables_test {
namespace {

constexpr int RowsPerWriter = 12;

// One writer's rows; writers alternate between transactions over all
// tables and over the photo table alone.
void WriteRows(TDataEngine& engine, const std::string& folder, int writer) {
  TDatabaseFixture db(engine, folder);
  TDataTable& table = db.Open("Photos");
  const std::vector<std::string> listed = {"Photos"};
  for (int i = 0; i < RowsPerWriter; ++i) {
    const std::int32_t id = writer * 1000 + i;
    db.Database->StartTransaction(writer % 2 == 0 ? nullptr : &listed);
    AppendRow(table, &db.Cursor, id, std::string("w").append(std::to_string(writer)), BlobFor(id, 200 + static_cast<std::size_t>(id % 7) * 300));
    db.Database->Commit(false, true);
  }
  db.Close(table);
}

TEST(ConcurrencyTest, SessionsAndProcessesAppendRowsAtOnce) {
  test::ScratchDir dir;
  const std::string folder = dir.path().string() + "/";
  auto engine = MakeEngine();
  {
    TDatabaseFixture db(*engine, folder);
    db.Close(db.Create("Photos", PhotoFields()));
  }
  std::vector<pid_t> processes;
  for (int writer : {101, 102}) {
    processes.push_back(SpawnSelf("ConcurrencyChild.DISABLED_AppendRows",
                                  {{"PICTOVA_TABLES_DIR", folder}, {"PICTOVA_WRITER", std::to_string(writer)}}));
  }
  std::vector<std::thread> threads;
  std::latch start(11);
  for (int writer = 1; writer <= 11; ++writer) {
    threads.emplace_back([&engine, &folder, &start, writer] {
      start.arrive_and_wait();
      WriteRows(*engine, folder, writer);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (pid_t pid : processes) EXPECT_EQ(WaitFor(pid), 0);

  TDatabaseFixture db(*engine, folder);
  TDataTable& table = db.Open("Photos");
  const auto rows = ReadRows(table, &db.Cursor);
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(13 * RowsPerWriter));
  EXPECT_EQ(table.GetRecordCount(), 13 * RowsPerWriter);
  EXPECT_EQ(table.GetRecordSlotCount(), 13 * RowsPerWriter);
  std::vector<int> writers;
  for (int writer = 1; writer <= 11; ++writer) writers.push_back(writer);
  writers.push_back(101);
  writers.push_back(102);
  for (int writer : writers) {
    for (int i = 0; i < RowsPerWriter; ++i) {
      const std::int32_t id = writer * 1000 + i;
      const auto found = rows.find(id);
      if (found == rows.end()) {
        ADD_FAILURE() << "row " << id << " is missing";
        continue;
      }
      EXPECT_EQ(found->second.Name, std::string("w").append(std::to_string(writer)));
      EXPECT_EQ(found->second.Blob, BlobFor(id, 200 + static_cast<std::size_t>(id % 7) * 300)) << id;
    }
  }
  db.Close(table);
}

// The other processes of the test above.
TEST(ConcurrencyChild, DISABLED_AppendRows) {
  const std::string folder = EnvironmentValue("PICTOVA_TABLES_DIR");
  if (folder.empty()) GTEST_SKIP() << "started by ConcurrencyTest only";
  auto engine = MakeEngine();
  WriteRows(*engine, folder, std::stoi(EnvironmentValue("PICTOVA_WRITER")));
}

}  // namespace
}  // namespace pictova::db::tables_test
