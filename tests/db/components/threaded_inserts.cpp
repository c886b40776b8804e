// Loader threads and other processes inserting photo rows with their
// thumbnails into one table at once: every row arrives exactly once and
// every thumbnail comes back with its digest. Built as a suite of its own
// so that the thread sanitizer's build runs it.

#include <filesystem>
#include <map>
#include <thread>

#include "components_test_support.h"
#include "db/components/stream.h"
#include "db/components/vellum_blob_stream.h"
#include "db/components/vellum_engine.h"
#include "photo_inserts.h"

namespace pictova::db::components_test {
namespace {

constexpr int kThreads = 11;
constexpr int kRows = 200;
constexpr int kProcesses = 2;

class ThreadedInsertsTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    // Thirty-three writers take turns at one table's transaction lock:
    // the engine's own patient waits, not the short ones of the other tests.
    TVellumEngine& engine = GetGlobalEngine();
    engine.SetTableReadLockRetryCount(0x8000);
    engine.SetTableWriteLockRetryCount(0x8000);
    engine.SetTableTransLockRetryCount(0x8000);
    EnsureTable(Folder(), "Photos1");
  }
};

TEST_F(ThreadedInsertsTest, PhotoRowsFromThreadsAndProcessesArriveOnceWithTheirThumbnails) {
  const std::string start = Path("start").string();
  std::vector<pictova::test::RunResult> results(kProcesses);
  std::vector<std::thread> processes;
  for (int p = 0; p < kProcesses; ++p) {
    processes.emplace_back([&, p] {
      results[static_cast<std::size_t>(p)] =
          pictova::test::Run({PICTOVA_PHOTO_WRITER, Folder(), std::to_string(10000 * (p + 1) + 1),
                              std::to_string(kRows), std::to_string(kThreads), start});
    });
  }
  pictova::test::WriteFile(start, "go");
  const std::vector<std::string> failures = InsertPhotosInThreads(Folder(), 1, kRows, kThreads);
  for (std::thread& process : processes) process.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first: " << failures.front();
  for (const pictova::test::RunResult& result : results) {
    EXPECT_TRUE(result.ok()) << result.err << " (exit " << result.exit_code << ", signal " << result.signal << ")";
  }

  std::map<int, std::string> expected;
  for (int p = 0; p <= kProcesses; ++p) {
    const int first = p == 0 ? 1 : 10000 * p + 1;
    for (int id = first; id < first + kRows; ++id)
      expected[id] = DigestText(ThumbnailBytes(id, kConcurrencyThumbnailSize));
  }
  TVellumQuery query(nullptr);
  query.SetDatabaseName(Folder());
  query.SQL().Add("select Id, Caption, Thumbnail from Photos1 order by Id");
  query.Open();
  std::map<int, std::string> found;
  int rows = 0;
  for (; !query.Eof(); query.Next()) {
    ++rows;
    const int id = query.FieldByName("Id").AsInteger();
    EXPECT_EQ(query.FieldByName("Caption").AsString(), "P" + std::to_string(id));
    TVellumBlobStream stream(query.FieldByName("Thumbnail"), bmRead);
    EXPECT_TRUE(found.emplace(id, DigestText(stream.ReadAll())).second) << "Id " << id << " twice";
  }
  EXPECT_EQ(rows, (kProcesses + 1) * kRows);
  EXPECT_EQ(found, expected);
  const std::vector<std::string> lines = ReadInOtherProcess(Folder(), "Photos1");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "rows " + std::to_string((kProcesses + 1) * kRows));
}

}  // namespace
}  // namespace pictova::db::components_test
