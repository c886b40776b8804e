// The file an export writes: failures of the file system name the file and
// the cause and leave an existing file as it was; a process killed while
// exporting leaves at most a temporary file beside the target, which goes
// at the next export into that folder or the next open of a database there
// (but not one that another writer still holds).

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "cursor_test_support.h"
#include "db/core/field_types.h"
#include "db/core/os_errors.h"
#include "db/core/os_layer.h"
#include "db/core/staged_names.h"
#include "db/storage/error_codes.h"

namespace pictova::db::cursor_test {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 3000;

// A layer that fails one kind of call with an errno, has no unnamed files,
// or kills the process once the export's file is flushed.
class TExportFaults : public TForwardingOSLayer {
 public:
  TExportFaults() : TForwardingOSLayer(DefaultOSLayer()) {}
  int WriteError = 0;
  int FlushError = 0;
  bool NoUnnamedFiles = false;
  bool DieAfterFlush = false;
  bool DieAfterLink = false;

  TFileHandle CreateUnnamedFile(const std::string& folder) override {
    if (NoUnnamedFiles) {
      OSSetLastError(EOPNOTSUPP);
      return InvalidFileHandle;
    }
    return TForwardingOSLayer::CreateUnnamedFile(folder);
  }
  std::int64_t WriteFile(TFileHandle handle, const void* buffer, std::int64_t count) override {
    if (WriteError != 0) {
      OSSetLastError(WriteError);
      return -1;
    }
    return TForwardingOSLayer::WriteFile(handle, buffer, count);
  }
  // Killed once the file has a temporary name beside an existing target,
  // before it is renamed over it.
  bool LinkUnnamedFile(TFileHandle handle, const std::string& name) override {
    const bool linked = TForwardingOSLayer::LinkUnnamedFile(handle, name);
    if (linked && DieAfterLink) std::raise(SIGKILL);
    return linked;
  }
  bool FlushFile(TFileHandle handle) override {
    if (FlushError != 0) {
      OSSetLastError(FlushError);
      return false;
    }
    const bool flushed = TForwardingOSLayer::FlushFile(handle);
    if (DieAfterFlush) std::raise(SIGKILL);
    return flushed;
  }
};

class ExportFileTest : public TCursorFixture {
 protected:
  // A table of kRows rows (an export of several writes), or the cursor on
  // it in another database.
  TDataCursor& Rows(TDataDirectory* database = nullptr) {
    if (database == nullptr) {
      CreateTable("Rows", {Field("Id", fldInteger), Field("Name", fldString, 0, 40)}, {Index("", {{1}}, true)});
    }
    TDataCursor& cursor = NewCursor("Rows", false, database);
    cursor.Open();
    if (database != nullptr) return cursor;
    database_->StartTransaction(nullptr);
    for (int n = 1; n <= kRows; ++n) {
      std::vector<std::uint8_t> record = NewRecord(cursor);
      SetInt(cursor, record, 1, n);
      SetText(cursor, record, 2, "row number " + std::to_string(n));
      cursor.AppendRecord(record.data(), false, true, false, false, false);
    }
    database_->Commit(true, true);
    return cursor;
  }

  static std::int32_t Export(TDataCursor& cursor, const std::string& file) {
    const std::vector<const TFieldDescriptor*> columns{&cursor.FieldByNumber(1), &cursor.FieldByNumber(2)};
    return cursor.ExportTable(file, ',', false, true, '.', "hh:mm:ss", "yyyy-mm-dd", 1023, columns.data(), 2);
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder())) names.insert(entry.path().filename().string());
    return names;
  }

  std::string File(const std::string& name) const { return Folder() + name; }

  // Runs a child export into the folder that is killed (`environment` says
  // when) and answers the one file it left besides the old ones, `before`;
  // the old export stays as it was.
  std::string KilledExportLeft(const std::set<std::string>& before, std::map<std::string, std::string> environment) {
    environment["PICTOVA_EXPORT_FOLDER"] = Folder();
    const pid_t child = pictova::test::SpawnSelf("ExportFileChild.DISABLED_ExportAndDie", environment);
    EXPECT_GT(child, 0);
    if (child <= 0) return {};
    EXPECT_EQ(pictova::test::WaitFor(child), -SIGKILL);
    EXPECT_EQ(pictova::test::ReadFile(File("out.csv")), "the old export");
    std::vector<std::string> left;
    for (const std::string& name : Names()) {
      if (before.count(name) == 0) left.push_back(name);
    }
    EXPECT_EQ(left.size(), 1u);
    if (left.size() != 1) return {};
    EXPECT_EQ(left[0].rfind("out.csv.tmp", 0), 0u) << left[0];
    return left[0];
  }
};

TEST_F(ExportFileTest, FileSystemFailuresNameTheFileAndTheCauseAndKeepTheOldFile) {
  TDataCursor& cursor = Rows();
  pictova::test::WriteFile(File("out.csv"), "the old export");
  fs::create_directories(File("folder.csv"));
  const std::set<std::string> before = Names();
  struct TCase {
    const char* Name;
    int WriteError;
    int FlushError;
    bool NoUnnamedFiles;
    std::string File;
    std::string Cause;
  };
  const std::vector<TCase> cases{
      {"the disk fills up", ENOSPC, 0, false, File("out.csv"), "the disk is full"},
      {"the disk fills up, named temporary file", ENOSPC, 0, true, File("out.csv"), "the disk is full"},
      {"the quota runs out", EDQUOT, 0, false, File("out.csv"), "the disk is full"},
      {"the flush fails", 0, EIO, false, File("out.csv"), "an input/output error occurred"},
      {"the flush fails, named temporary file", 0, EIO, true, File("out.csv"), "an input/output error occurred"},
      {"the target is a folder", 0, 0, false, File("folder.csv"), "it is a folder"},
      {"the folder is missing", 0, 0, false, File("missing/out.csv"), "the folder does not exist"},
      {"the folder is missing, named temporary file", 0, 0, true, File("missing/out.csv"), "the folder does not exist"},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    TExportFaults faults;
    faults.WriteError = test.WriteError;
    faults.FlushError = test.FlushError;
    faults.NoUnnamedFiles = test.NoUnnamedFiles;
    try {
      TScopedOSLayer layer(faults);
      Export(cursor, test.File);
      ADD_FAILURE() << "the export went through";
    } catch (const EVellumEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), errExport);
      EXPECT_EQ(error.Context().MessageText, "Error writing the file '" + test.File + "': " + test.Cause);
      EXPECT_NE(std::string(error.what()).find(test.File), std::string::npos) << error.what();
    }
    EXPECT_EQ(pictova::test::ReadFile(File("out.csv")), "the old export");
    EXPECT_EQ(Names(), before);
  }
  EXPECT_EQ(Export(cursor, File("out.csv")), kRows);
}

// The child's side: exports into the folder it is given and is killed
// once the complete file is flushed, before it has its name (or, asked,
// once it has a temporary name).
class ExportFileChild : public TCursorFixture {};

TEST_F(ExportFileChild, DISABLED_ExportAndDie) {
  const char* folder = std::getenv("PICTOVA_EXPORT_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << "started by ExportFileTest only";
  TDataSession* session = nullptr;
  TDataDirectory& database = OpenDatabase(session, folder);
  TDataCursor& cursor = NewCursor("Rows", false, &database);
  cursor.Open();
  TExportFaults faults;
  faults.NoUnnamedFiles = std::getenv("PICTOVA_EXPORT_NAMED") != nullptr;
  faults.DieAfterLink = std::getenv("PICTOVA_EXPORT_DIE_AFTER_LINK") != nullptr;
  faults.DieAfterFlush = !faults.DieAfterLink;
  TScopedOSLayer layer(faults);
  const std::vector<const TFieldDescriptor*> columns{&cursor.FieldByNumber(1), &cursor.FieldByNumber(2)};
  cursor.ExportTable(std::string(folder) + "out.csv", ',', false, true, '.', "hh:mm:ss", "yyyy-mm-dd", 1023,
                     columns.data(), 2);
  ADD_FAILURE() << "the export ended without being killed";
}

TEST_F(ExportFileTest, AKilledExportLeavesTheOldFileAndNothingBesideIt) {
  TDataCursor& cursor = Rows();
  pictova::test::WriteFile(File("out.csv"), "the old export");
  const std::set<std::string> before = Names();
  const pid_t child =
      pictova::test::SpawnSelf("ExportFileChild.DISABLED_ExportAndDie", {{"PICTOVA_EXPORT_FOLDER", Folder()}});
  ASSERT_GT(child, 0);
  EXPECT_EQ(pictova::test::WaitFor(child), -SIGKILL);
  EXPECT_EQ(pictova::test::ReadFile(File("out.csv")), "the old export");
  EXPECT_EQ(Names(), before);
  EXPECT_EQ(Export(cursor, File("out.csv")), kRows);
}

TEST_F(ExportFileTest, WithoutUnnamedFilesTheNextExportRemovesWhatAKilledOneLeft) {
  TDataCursor& cursor = Rows();
  pictova::test::WriteFile(File("out.csv"), "the old export");
  const std::set<std::string> before = Names();
  ASSERT_FALSE(KilledExportLeft(before, {{"PICTOVA_EXPORT_NAMED", "1"}}).empty());

  // Another writer's temporary file is held while it writes: it stays. So
  // do names that only look alike. What another target's writer left goes
  // too.
  const TFileHandle held = OSCreateFile(File("out.csv.tmp0123abcd"), true, false);
  ASSERT_NE(held, InvalidFileHandle);
  for (const char* name : {"out.csv.tmp0123abcX", "out.csv.tmp0123abc", ".tmp0123abcd", "out.csv.TMP0123abcd"}) {
    pictova::test::WriteFile(File(name), "not ours");
  }
  pictova::test::WriteFile(File("other.csv.tmp0123abcd"), "another target's");

  TExportFaults faults;
  faults.NoUnnamedFiles = true;
  {
    TScopedOSLayer layer(faults);
    EXPECT_EQ(Export(cursor, File("out.csv")), kRows);
  }
  OSCloseFile(held);
  EXPECT_EQ(pictova::test::ReadFile(File("out.csv")).substr(0, 9), "Id,Name\r\n");
  std::set<std::string> expected = before;
  expected.insert(
      {"out.csv.tmp0123abcd", "out.csv.tmp0123abcX", "out.csv.tmp0123abc", ".tmp0123abcd", "out.csv.TMP0123abcd"});
  EXPECT_EQ(Names(), expected);
}

// Killed between naming the whole file beside the old one and renaming it
// over it, an export leaves the old file and a temporary one of full size:
// the next export into the folder, of any name, removes it, and so does the
// next open of a database in the folder.
TEST_F(ExportFileTest, AFileAKilledExportNamedBesideItsTargetGoesAtTheNextExportOrOpen) {
  TDataCursor& cursor = Rows();
  pictova::test::WriteFile(File("out.csv"), "the old export");
  const std::set<std::string> before = Names();
  for (const bool byExport : {true, false}) {
    SCOPED_TRACE(byExport ? "the next export" : "the next open");
    const std::string left = KilledExportLeft(before, {{"PICTOVA_EXPORT_DIE_AFTER_LINK", "1"}});
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(pictova::test::ReadFile(File(left)).substr(0, 9), "Id,Name\r\n") << "the whole export";
    if (byExport) {
      EXPECT_EQ(Export(cursor, File("other.csv")), kRows);
      EXPECT_EQ(Names().count(left), 0u);
      fs::remove(File("other.csv"));
    } else {
      TDataSession* session = nullptr;
      OpenDatabase(session, Folder());
      EXPECT_EQ(Names(), before);
    }
  }
}

// Another export's clean-up of leftovers in the folder, run at each step
// of this export's naming of its file: once the file has a temporary name,
// before a handle is closed and before a rename.
class TCleanUpMeanwhile : public TExportFaults {
 public:
  explicit TCleanUpMeanwhile(std::string folder) : folder_(std::move(folder)) {}
  int CleanUps = 0;

  TFileHandle CreateFile(const std::string& name, bool temporary, bool hidden) override {
    const TFileHandle handle = TExportFaults::CreateFile(name, temporary, hidden);
    CleanUp();
    return handle;
  }
  bool LinkUnnamedFile(TFileHandle handle, const std::string& name) override {
    const bool linked = TExportFaults::LinkUnnamedFile(handle, name);
    CleanUp();
    return linked;
  }
  bool CloseFile(TFileHandle handle) override {
    CleanUp();
    return TExportFaults::CloseFile(handle);
  }
  bool ReplaceFile(const std::string& oldName, const std::string& newName) override {
    CleanUp();
    return TExportFaults::ReplaceFile(oldName, newName);
  }

 private:
  void CleanUp() {
    // The clean-up's own calls come through here too.
    if (busy_) return;
    busy_ = true;
    RemoveStagedLeftovers(folder_);
    ++CleanUps;
    busy_ = false;
  }

  std::string folder_;
  bool busy_ = false;
};

// An export's staged file is held until it has its name: another export's
// clean-up in the folder, at any moment, leaves it alone.
TEST_F(ExportFileTest, AnotherExportsCleanUpNeverTakesALiveExportsFile) {
  TDataCursor& cursor = Rows();
  struct TCase {
    const char* Name;
    bool NoUnnamedFiles;
    bool TargetExists;
  };
  const std::vector<TCase> cases{{"over an existing file", false, true},
                                 {"over an existing file, named temporary file", true, true},
                                 {"a new file, named temporary file", true, false},
                                 {"a new file", false, false}};
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.Name);
    fs::remove(File("out.csv"));
    if (test.TargetExists) pictova::test::WriteFile(File("out.csv"), "the old export");
    std::set<std::string> expected = Names();
    expected.insert("out.csv");
    TCleanUpMeanwhile faults(Folder());
    faults.NoUnnamedFiles = test.NoUnnamedFiles;
    {
      TScopedOSLayer layer(faults);
      EXPECT_EQ(RaisedCode([&] { EXPECT_EQ(Export(cursor, File("out.csv")), kRows); }), 0u);
    }
    EXPECT_GT(faults.CleanUps, 0);
    EXPECT_EQ(pictova::test::ReadFile(File("out.csv")).substr(0, 9), "Id,Name\r\n");
    EXPECT_EQ(Names(), expected);
  }
}

// Two exports into one folder at once, over and over: each goes through.
TEST_F(ExportFileTest, TwoExportsIntoOneFolderAtOnceBothGoThrough) {
  Rows();
  constexpr int kRounds = 40;
  std::vector<std::thread> threads;
  std::vector<int> failures(2, 0);
  std::vector<TDataCursor*> cursors;
  for (int n = 0; n < 2; ++n) {
    TDataSession* session = nullptr;
    cursors.push_back(&Rows(&OpenDatabase(session, Folder())));
    pictova::test::WriteFile(File("out" + std::to_string(n) + ".csv"), "the old export");
  }
  for (int n = 0; n < 2; ++n) {
    threads.emplace_back([&, n] {
      const std::string target = File("out" + std::to_string(n) + ".csv");
      for (int round = 0; round < kRounds; ++round) {
        if (RaisedCode([&] { Export(*cursors[static_cast<std::size_t>(n)], target); }) != 0) {
          ++failures[static_cast<std::size_t>(n)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, (std::vector<int>{0, 0}));
  for (const std::string& name : Names()) EXPECT_FALSE(IsStagedTempName(name)) << name;
}

// The engine's own files are never an export's target: replacing one would
// lose a table (or its journal, or the database's locks).
TEST_F(ExportFileTest, TheEnginesOwnFilesAreNeverReplaced) {
  TDataCursor& cursor = Rows();
  CreateTable("Other", {Field("Id", fldInteger)});
  for (const char* name : {"Other.dat", "Other.IDX", "Other.blb", "Other.dbk", "Other.ibk", "Other.bbk", "Other.dup",
                           "Other.iup", "Other.bup", "Other.jnl", "Other.jcl", "vellum.lck", "new.dat"}) {
    SCOPED_TRACE(name);
    const bool existed = fs::exists(File(name));
    const std::vector<std::uint8_t> before = existed ? FileBytes(File(name)) : std::vector<std::uint8_t>{};
    try {
      Export(cursor, File(name));
      ADD_FAILURE() << "exported over the engine's file";
    } catch (const EVellumEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), errExport);
      EXPECT_EQ(error.Context().MessageText, "The file '" + File(name) + "' is one of the database engine's files");
    }
    EXPECT_EQ(fs::exists(File(name)), existed);
    if (existed) EXPECT_EQ(FileBytes(File(name)), before);
  }
  TDataCursor& other = NewCursor("Other");
  EXPECT_NO_THROW(other.Open());
  EXPECT_EQ(Export(cursor, File("Other.csv")), kRows);
}

}  // namespace
}  // namespace pictova::db::cursor_test
