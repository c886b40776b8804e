// Whole-table rewrites: the work table's files replace the table's, the old
// ones stay as backups when asked, and a rewrite stopped at any file change
// (nothing after it reaches the disk, as when the process is killed) leaves
// the old table or the new one whole at the next open, with no note, work
// file or half-moved file left over.

#include <cerrno>
#include <filesystem>
#include <set>

#include "db/core/os_layer.h"
#include "db/core/os_system.h"
#include "db/storage/table_rewrite.h"
#include "db/storage/tables/table_test_support.h"

namespace pictova::db::tables_test {
namespace {

namespace fs = std::filesystem;

// Lets the first `limit` file changes through and refuses every later one,
// as if the process had died there.
class TFreezeLayer : public TForwardingOSLayer {
 public:
  explicit TFreezeLayer(int limit) : TForwardingOSLayer(DefaultOSLayer()), limit_(limit) {}
  int Changes() const { return changes_; }

  TFileHandle CreateFile(const std::string& name, bool temporary, bool hidden) override {
    return Allow() ? target().CreateFile(name, temporary, hidden) : InvalidFileHandle;
  }
  bool DeleteFile(const std::string& name, bool temporary) override {
    return Allow() && target().DeleteFile(name, temporary);
  }
  bool RenameFile(const std::string& from, const std::string& to) override {
    return Allow() && target().RenameFile(from, to);
  }
  bool TruncateFile(TFileHandle handle) override { return Allow() && target().TruncateFile(handle); }
  bool FlushFile(TFileHandle handle) override { return Allow() && target().FlushFile(handle); }
  std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) override {
    return Allow() ? target().WriteFile(handle, buffer, count) : -1;
  }

 private:
  bool Allow() {
    ++changes_;
    if (limit_ < 0 || changes_ <= limit_) return true;
    OSSetLastError(EIO);
    return false;
  }
  int limit_;
  int changes_ = 0;
};

std::set<std::int32_t> Ids(const std::map<std::int32_t, TRow>& rows) {
  std::set<std::int32_t> ids;
  for (const auto& [id, row] : rows) ids.insert(id);
  return ids;
}

class TableRewriteTest : public test::ScratchTest {
 protected:
  void SetUp() override { engine_ = MakeEngine(3, 1); }
  std::string Folder() const { return dir_.path().string() + "/"; }

  // "Photos" with rows 1..4 (closed).
  void MakeOldTable(const std::string& folder) {
    TDatabaseFixture db(*engine_, folder);
    TDataTable& table = db.Create("Photos", PhotoFields());
    for (std::int32_t id = 1; id <= 4; ++id) AppendRow(table, &db.Cursor, id, "old", BlobFor(id, 700));
    db.Close(table);
  }

  // The rewrite of Photos into rows 10..12, committed with `keepBackup`.
  void Rewrite(TDataEngine& engine, const std::string& folder, bool keepBackup, const TFreezeLayer* layer = nullptr) {
    TDatabaseFixture db(engine, folder);
    TTableRewrite rewrite(*db.Database, "Photos", "Photos~1");
    TDataTable& work = db.Create("Photos~1", PhotoFields());
    for (std::int32_t id = 10; id <= 12; ++id) AppendRow(work, &db.Cursor, id, "new", BlobFor(id, 1500));
    db.Close(work);
    if (layer != nullptr) commitStart_ = layer->Changes();
    rewrite.Commit(keepBackup);
  }

  std::set<std::int32_t> ReadIds(const std::string& folder) {
    auto engine = MakeEngine(3, 1);
    TDatabaseFixture db(*engine, folder);
    TDataTable& table = db.Open("Photos");
    const auto rows = ReadRows(table, &db.Cursor);
    for (const auto& [id, row] : rows) EXPECT_EQ(row.Blob, BlobFor(id, id < 10 ? 700 : 1500)) << id;
    db.Close(table);
    return Ids(rows);
  }

  std::set<std::string> Files(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".lck")) continue;
      names.insert(name);
    }
    return names;
  }

  std::unique_ptr<TDataEngine> engine_;
  int commitStart_ = 0;
  const std::set<std::int32_t> old_{1, 2, 3, 4};
  const std::set<std::int32_t> new_{10, 11, 12};
};

TEST_F(TableRewriteTest, CommitReplacesTheFilesAndKeepsBackupsWhenAsked) {
  for (const bool keep : {true, false}) {
    const std::string folder = Folder() + (keep ? "keep/" : "drop/");
    fs::create_directories(folder);
    MakeOldTable(folder);
    Rewrite(*engine_, folder, keep);
    EXPECT_EQ(ReadIds(folder), new_);
    std::set<std::string> expected{"Photos.dat", "Photos.idx", "Photos.blb"};
    if (keep) expected.insert({"Photos.dbk", "Photos.ibk", "Photos.bbk"});
    EXPECT_EQ(Files(folder), expected) << keep;
  }
}

TEST_F(TableRewriteTest, ARewriteNotCommittedLeavesTheTableAsItWas) {
  MakeOldTable(Folder());
  {
    TDatabaseFixture db(*engine_, Folder());
    TTableRewrite rewrite(*db.Database, "Photos", "Photos~1");
    TDataTable& work = db.Create("Photos~1", PhotoFields());
    AppendRow(work, &db.Cursor, 10, "new", BlobFor(10, 1500));
    db.Close(work);
  }
  EXPECT_EQ(ReadIds(Folder()), old_);
  EXPECT_EQ(Files(Folder()), (std::set<std::string>{"Photos.dat", "Photos.idx", "Photos.blb"}));
}

TEST_F(TableRewriteTest, ATableInUseIsNotReplaced) {
  MakeOldTable(Folder());
  {
    TDatabaseFixture db(*engine_, Folder());
    TDataTable& table = db.Open("Photos");
    TTableRewrite rewrite(*db.Database, "Photos", "Photos~1");
    EXPECT_EQ(RaisedCode([&] { TTableRewrite second(*db.Database, "photos", "Photos~2"); }), 11013);
    db.Close(db.Create("Photos~1", PhotoFields()));
    EXPECT_EQ(RaisedCode([&] { rewrite.Commit(true); }), 11013);
    db.Close(table);
    rewrite.Commit(true);
  }
  EXPECT_EQ(ReadIds(Folder()), std::set<std::int32_t>{});
}

// Stopped at every file change of building and swapping: the next open
// finds the old table before the new data file took the table's name and
// the new one from then on, and tidies everything else away.
TEST_F(TableRewriteTest, StoppedAtAnyChangeTheTableIsOldOrNewAndWhole) {
  int total = 0;
  {
    const std::string folder = Folder() + "count/";
    fs::create_directories(folder);
    MakeOldTable(folder);
    TFreezeLayer counting(-1);
    TScopedOSLayer scoped(counting);
    auto engine = MakeEngine(3, 1);
    Rewrite(*engine, folder, true, &counting);
    total = counting.Changes();
  }
  ASSERT_GT(total, 10);
  bool sawOld = false;
  bool sawNew = false;
  // Building the work table is sampled; the swap is tried at every change.
  for (int limit = 0; limit <= total; limit += limit < commitStart_ ? 5 : 1) {
    const std::string folder = Folder() + std::to_string(limit) + "/";
    fs::create_directories(folder);
    MakeOldTable(folder);
    {
      TFreezeLayer frozen(limit);
      TScopedOSLayer scoped(frozen);
      try {
        auto engine = MakeEngine(3, 1);
        Rewrite(*engine, folder, true);
      } catch (const std::exception&) {
        // The process "died" here.
      }
    }
    const std::set<std::int32_t> ids = ReadIds(folder);
    EXPECT_TRUE(ids == old_ || ids == new_) << "stopped after change " << limit;
    sawOld = sawOld || ids == old_;
    sawNew = sawNew || ids == new_;
    for (const std::string& name : Files(folder)) {
      EXPECT_TRUE(name.starts_with("Photos.")) << name << " left after change " << limit;
      EXPECT_FALSE(name.ends_with(".jrw") || name.ends_with(".jsw") || name.ends_with(".jnl"))
          << name << " left after change " << limit;
    }
    if (ids == new_) {
      EXPECT_TRUE(fs::exists(folder + "Photos.dbk")) << limit;
    }
  }
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawNew);
}

}  // namespace
}  // namespace pictova::db::tables_test
