// Two processes on one table: while one appends rows in transactions, the
// other reads the table again and again and must only ever find whole
// transactions, whatever the writer skips inside a transaction (its own
// write lock, the record locks of the slots it makes).

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cursor_test_support.h"
#include "db/core/field_types.h"

namespace pictova::db::cursor_test {
namespace {

constexpr int kBatches = 150;
constexpr int kBatchRows = 10;

pid_t SpawnWriter(const std::string& folder) {
  return pictova::test::SpawnSelf("ProcessesChild.DISABLED_AppendBatches", {{"PICTOVA_CURSOR_TABLES", folder}});
}

class ProcessesTest : public TCursorFixture {
 protected:
  void SetUp() override {
    TCursorFixture::SetUp();
    // A commit flushes three files; readers wait for it rather than fail.
    engine_->TableReadLockRetryCount = 5000;
    engine_->TableWriteLockRetryCount = 5000;
    engine_->TableTransLockRetryCount = 5000;
  }
};

TEST_F(ProcessesTest, AReaderInAnotherProcessSeesWholeTransactionsOnly) {
  CreateTable("Rows", {Field("Id", fldInteger), Field("Name", fldString, 0, 20)}, {Index("", {{1}}, true)});
  // Each read takes the table's read lock and looks for changes first.
  session_->SetStrictChangeDetection(true);
  TDataCursor& reader = NewCursor("Rows");
  reader.Open();
  const pid_t writer = SpawnWriter(Folder());
  ASSERT_GT(writer, 0);
  std::vector<std::uint8_t> record = NewRecord(reader);
  int status = 0;
  int partial = 0;
  int reads = 0;
  for (bool running = true; running;) {
    running = waitpid(writer, &status, WNOHANG) == 0;
    std::int32_t rows = 0;
    bool ordered = true;
    reader.SetToBegin();
    while (reader.GetNextRecord(record.data()) == crOK) {
      ++rows;
      ordered = ordered && GetInt(reader, record, 1) == rows;
    }
    ++reads;
    if (rows % kBatchRows != 0 || !ordered) ++partial;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(partial, 0) << "of " << reads << " reads";
  reader.SetToBegin();
  EXPECT_EQ(reader.GetRecordCount(), kBatches * kBatchRows);
}

// The writer, started by the test above.
class ProcessesChild : public TCursorFixture {};

TEST_F(ProcessesChild, DISABLED_AppendBatches) {
  const char* folder = std::getenv("PICTOVA_CURSOR_TABLES");
  if (folder == nullptr) GTEST_SKIP() << "started by ProcessesTest only";
  engine_->TableWriteLockRetryCount = 5000;
  engine_->TableTransLockRetryCount = 5000;
  TDataSession* session = nullptr;
  TDataDirectory& database = OpenDatabase(session, folder);
  TDataCursor& writer = NewCursor("Rows", false, &database);
  writer.Open();
  const std::vector<std::string> listed = {"Rows"};
  std::vector<std::uint8_t> record = NewRecord(writer);
  std::int32_t id = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    database.StartTransaction(batch % 2 == 0 ? nullptr : &listed);
    for (int row = 0; row < kBatchRows; ++row) {
      writer.InitRecordDefaults(record.data());
      SetInt(writer, record, 1, ++id);
      SetText(writer, record, 2, "row " + std::to_string(id));
      writer.AppendRecord(record.data(), false, true, false, false, false);
    }
    database.Commit(batch % 3 == 0, true);
  }
}

}  // namespace
}  // namespace pictova::db::cursor_test
