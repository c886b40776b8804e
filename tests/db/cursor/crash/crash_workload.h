#pragma once
// The workload the crash tests cut short, and the checks after each cut.
//
// Two tables in one folder: "Photos" (Id primary, Name in the non-unique
// index "ByName", Photo BLOB; small index pages and BLOB blocks, so a few
// rows split and merge pages and a BLOB spans many blocks) and "Albums"
// (Id primary, Title in "ByTitle"). Step n of the workload is one commit,
// the same in every process for the same n: a single change committed on
// its own (appending, growing or shrinking a BLOB in place, renaming,
// deleting), a burst of appends or deletes in a transaction of Photos (page
// splits and merges), or a transaction over both tables. TModel is what the
// tables hold after a number of steps.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/core/os_layer.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "support/test_support.h"

namespace pictova::db::crash_test {

inline constexpr int PhotosTable = 0;
inline constexpr int AlbumsTable = 1;

struct TRowModel {
  std::string Name;
  std::vector<std::uint8_t> Blob;
  bool operator==(const TRowModel&) const = default;
};
using TTableModel = std::map<std::int32_t, TRowModel>;

struct TModel {
  TTableModel Photos;
  TTableModel Albums;
  bool operator==(const TModel&) const = default;
};

enum TStepKind {
  skAppend,       // one row with a BLOB, committed on its own
  skGrowBlob,     // a BLOB rewritten larger, in place
  skMultiTable,   // a transaction over Photos and Albums
  skRename,       // a new Name: the secondary key moves
  skBurstAppend,  // many rows in a transaction of Photos: page splits
  skShrinkBlob,   // a BLOB rewritten smaller, in place
  skDelete,       // one row and its BLOB
  skBurstDelete,  // many rows in a transaction of Photos: page merges
};

enum TOpKind { okAppend, okSetBlob, okRename, okDelete };

struct TOp {
  int Table = PhotosTable;
  TOpKind Kind = okAppend;
  std::int32_t Id = 0;
  std::string Name;
  std::vector<std::uint8_t> Blob;
};

struct TStep {
  TStepKind Kind = skAppend;
  // Tables of the explicit transaction around the ops; empty: the single
  // op commits on its own.
  std::vector<std::string> Transaction;
  std::vector<TOp> Ops;
};

TStepKind KindOfStep(int n);
// Step n, made from what the tables hold before it.
TStep MakeStep(int n, const TModel& before);
void ApplyStep(const TStep& step, TModel& model);

// The models after 0, 1, 2 ... steps, made as far as asked.
class TModelHistory {
 public:
  const TModel& After(int steps);
  // The first step number from `from` on whose kind is `kind`.
  static int NextOfKind(int from, TStepKind kind);

 private:
  // A deque: references handed out stay valid as it grows.
  std::deque<TModel> models_{TModel{}};
};

// An engine with quick lock retries.
std::unique_ptr<TDataEngine> MakeCrashEngine();

// One session on the folder with a cursor on each table.
class TWorkloadDatabase {
 public:
  TWorkloadDatabase(TDataEngine& engine, const std::string& folder);
  ~TWorkloadDatabase();
  TWorkloadDatabase(const TWorkloadDatabase&) = delete;
  TWorkloadDatabase& operator=(const TWorkloadDatabase&) = delete;

  // Makes both tables (empty).
  void CreateTables();
  void OpenCursors();
  // Runs the step; a failure rolls back what it began and passes on.
  void Run(const TStep& step);

  TDataDirectory& Database() { return *database_; }
  TDataCursor& Cursor(int table) { return table == PhotosTable ? *photos_ : *albums_; }

 private:
  void Apply(const TOp& op);

  TDataEngine& engine_;
  TDataSession* session_ = nullptr;
  TDataDirectory* database_ = nullptr;
  TDataCursor* photos_ = nullptr;
  TDataCursor* albums_ = nullptr;
};

// Checks the open cursors' tables against the model: the engine's header
// checks pass, every index is a sound tree holding exactly the rows, and
// every row and BLOB reads back equal. Failures are added to the running
// test with `context`.
void CheckAgainst(TWorkloadDatabase& db, const TModel& model, const std::string& context);
// Which of the models the tables hold now (the first equal one), -1 when
// none; reads through the open cursors.
int MatchingModel(TWorkloadDatabase& db, const std::vector<const TModel*>& candidates);
// Opens the folder with a new engine (which rolls back what a crash left),
// finds which candidate the tables hold, checks the tables fully against
// it, and makes sure no journal or commit list is left. Returns the index
// of the candidate, -1 (with a failure added) when none matched.
int CheckFolder(const std::string& folder, const std::vector<const TModel*>& candidates,
                const std::string& context);

// The table files (data, index and BLOB files of both tables) as bytes.
std::map<std::string, std::vector<std::uint8_t>> TableFiles(const std::string& folder);
// Journals that still hold a commit, and commit lists, in the folder.
std::vector<std::string> LeftoverJournals(const std::string& folder);
// A journal whose header a commit of one table wiped: it stays for the next
// commit and holds nothing to put back.
bool IsWipedJournal(const std::filesystem::path& path);
// Makes the folder hold exactly the files of a snapshot.
void RestoreFolder(const std::string& folder, const std::map<std::string, std::vector<std::uint8_t>>& files);
std::map<std::string, std::vector<std::uint8_t>> SnapshotFolder(const std::string& folder);

// Runs `work` over the folder's database with a new engine under `layer`;
// a failure of the work is passed on.
void RunDatabaseUnder(TOSLayer& layer, const std::string& folder, const std::function<void(TDataDirectory&)>& work);
// Names in the folder other than the two tables' files, their backups, the
// lock file and wiped journals.
std::vector<std::string> StrayFiles(const std::string& folder);

// A scratch folder with both tables made, and the workload's models.
class CrashFolderTest : public test::ScratchTest {
 protected:
  void SetUp() override;
  // Runs steps from done_ up to (not including) `target` without flushing
  // to the disk (only what the process sees matters there).
  void RunUpTo(int target);
  // Runs step `step` with a new engine under `layer`, which stays until the
  // engine is gone: nothing the layer refuses reaches the disk, not even
  // from the engine's closing. A failure of the step is passed on.
  void RunStepUnder(TOSLayer& layer, int step);

  std::string folder_;
  TModelHistory history_;
  int done_ = 0;
};

}  // namespace pictova::db::crash_test
