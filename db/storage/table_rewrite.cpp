#include "db/storage/table_rewrite.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <vector>

#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/engine_file.h"
#include "db/storage/error_codes.h"
#include "db/storage/lock_scheme.h"
#include "db/storage/note_file.h"
#include "db/storage/rollback_journal.h"

namespace pictova::db {

namespace {

constexpr TNoteSignature NoteSignature = {'V', 'L', 'M', 'R', 'W', 'R', 'T', '1'};

// Flags of a note.
constexpr std::uint8_t nfKeepBackup = 1;
constexpr std::uint8_t nfWorkHasBlob = 2;

struct TNote {
  std::string WorkName;
  std::uint8_t Flags = 0;
};

// The three files of a table, the data file last: it decides whether a
// table exists, so it leaves last and arrives last.
struct TFileKind {
  std::string Extension;
  std::string Backup;
};

std::array<TFileKind, 3> FileKinds(const TDataEngine& engine) {
  return {TFileKind{engine.TableIndexExtension, engine.TableIndexBackupExtension},
          TFileKind{engine.TableBlobExtension, engine.TableBlobBackupExtension},
          TFileKind{engine.TableDataExtension, engine.TableDataBackupExtension}};
}

constexpr std::size_t BlobKind = 1;
constexpr std::size_t DataKind = 2;

class TFiles {
 public:
  TFiles(TDataDirectory& database) : engine_(database.Engine()), memory_(database.IsMemoryDatabase()) {}

  bool Exists(const std::string& name) const { return engine_.FileExists(name, memory_); }
  void Move(const std::string& from, const std::string& to) {
    const std::int32_t result = engine_.RenameFile(from, memory_, to);
    if (result < 0) engine_.RaiseError(static_cast<std::uint16_t>(-result), from);
  }
  void Remove(const std::string& name) {
    if (!Exists(name)) return;
    const std::int32_t result = engine_.DeleteFile(name, memory_);
    if (result < 0) engine_.RaiseError(static_cast<std::uint16_t>(-result), name);
  }
  // Makes a file's contents durable before anything names it.
  void Sync(const std::string& name) {
    if (memory_ || !Exists(name)) return;
    TEngineFile file(engine_);
    file.SetFileName(name);
    file.ReadOnly = true;
    file.Open();
    try {
      file.Flush();
    } catch (...) {
      file.Close();
      throw;
    }
    file.Close();
  }

  void WriteNote(const std::string& path, const TNote& note) {
    std::vector<std::uint8_t> payload(2 + note.WorkName.size());
    payload[0] = note.Flags;
    payload[1] = static_cast<std::uint8_t>(note.WorkName.size());
    std::copy(note.WorkName.begin(), note.WorkName.end(), payload.begin() + 2);
    WriteNoteFile(engine_, path, NoteSignature, payload);
  }

  // False for a note cut short before it was whole (it then stood for
  // nothing yet) or that is no note at all.
  bool ReadNote(const std::string& path, TNote& note) {
    std::vector<std::uint8_t> payload;
    if (!ReadNoteFile(engine_, path, NoteSignature, 2 + 255, payload) || payload.size() < 2) return false;
    note.Flags = payload[0];
    const std::size_t length = payload[1];
    if (2 + length != payload.size() || length == 0) return false;
    note.WorkName.assign(reinterpret_cast<const char*>(payload.data() + 2), length);
    // A work table lies beside the table: a name that reaches elsewhere is
    // no note of ours.
    return note.WorkName.find_first_of(std::string("/\\\0", 3)) == std::string::npos && note.WorkName != "." &&
           note.WorkName != "..";
  }

 private:
  TDataEngine& engine_;
  bool memory_;
};

// Undoes the moves made so far, last first; a second failure is dropped,
// so the first one is the one reported.
struct TMoves {
  TFiles& Files;
  std::vector<std::pair<std::string, std::string>> Done;

  void Move(const std::string& from, const std::string& to) {
    Files.Move(from, to);
    Done.emplace_back(from, to);
  }
  void Undo() {
    for (auto it = Done.rbegin(); it != Done.rend(); ++it) {
      try {
        Files.Move(it->second, it->first);
      } catch (const std::exception&) {
        // The swap note still describes what is left to put back.
      }
    }
    Done.clear();
  }
  // The table's files take their backup names, then the work table's files
  // take the table's; both paths are folder and name, without extension.
  void SwapIn(const std::string& table, const std::string& work, const std::array<TFileKind, 3>& kinds) {
    for (const TFileKind& kind : kinds) {
      if (Files.Exists(table + kind.Extension)) Move(table + kind.Extension, table + kind.Backup);
    }
    for (const TFileKind& kind : kinds) {
      if (Files.Exists(work + kind.Extension)) Move(work + kind.Extension, table + kind.Extension);
    }
  }
};

// The work table's files and the journal its writes may have left.
void RemoveWorkFiles(TFiles& files, const std::string& folder, const std::string& workName,
                     const std::array<TFileKind, 3>& kinds) {
  for (const TFileKind& kind : kinds) files.Remove(folder + workName + kind.Extension);
  files.Remove(folder + workName + JournalExtension);
}

void RecoverNotes(TDataDirectory& database, const std::string& tableName);
bool HasNotes(TDataDirectory& database, const std::string& tableName);

// Rewrites under way in this process, by folder and table: closing the
// table object on the way may give back the lock-file lock that keeps other
// sessions' recovery away, so the process keeps its own list too.
std::mutex liveMutex;
std::set<std::string>& LiveRewrites() {
  static std::set<std::string> live;
  return live;
}
// Table names compare without ASCII case, as the database compares them.
std::string LiveKey(TDataDirectory& database, const std::string& tableName) {
  std::string key = database.Directory() + "\n" + tableName;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}
bool IsLive(TDataDirectory& database, const std::string& tableName) {
  const std::lock_guard<std::mutex> guard(liveMutex);
  return LiveRewrites().count(LiveKey(database, tableName)) != 0;
}

}  // namespace

TTableRewrite::TTableRewrite(TDataDirectory& database, std::string tableName, std::string workName)
    : database_(database), tableName_(std::move(tableName)), workName_(std::move(workName)) {
  if (InMemory()) return;
  TDataDirectoryLocks* locks = database_.Locks();
  if (locks != nullptr && !locks->LockingDisabled() && !locks->HoldsAllTablesWrite()) {
    locks_ = locks->GetTableLocks(tableName_);
    if (!locks_->Holds(tlWrite)) {
      locks_->WriteLock(false);
      locked_ = true;
    }
  }
  try {
    if (HasNotes(database_, tableName_)) RecoverNotes(database_, tableName_);

    TFiles files(database_);
    TNote note;
    note.WorkName = workName_;
    {
      const std::lock_guard<std::mutex> guard(liveMutex);
      if (!LiveRewrites().insert(LiveKey(database_, tableName_)).second) RaiseBusy();
    }
    live_ = true;
    files.WriteNote(database_.Directory() + tableName_ + RewriteNoteExtension, note);
    noted_ = true;
  } catch (...) {
    Unregister();
    if (locked_) {
      try {
        locks_->WriteUnlock(false);
      } catch (const std::exception&) {
        // The note's own error is the one reported.
      }
    }
    throw;
  }
}

void TTableRewrite::Unregister() {
  if (!live_) return;
  const std::lock_guard<std::mutex> guard(liveMutex);
  LiveRewrites().erase(LiveKey(database_, tableName_));
  live_ = false;
}

void TTableRewrite::RaiseBusy() {
  TEngineErrorContext context;
  context.TableName = tableName_;
  context.DatabaseName = database_.GetDisplayName();
  database_.Engine().RaiseError(errAccessDenied, std::move(context));
}

TTableRewrite::~TTableRewrite() {
  if (!committed_) {
    try {
      Abandon();
    } catch (const std::exception&) {
      // A note left behind makes the next opener remove the work table.
    }
  }
  Unregister();
  if (locked_) {
    try {
      locks_->WriteUnlock(false);
    } catch (const std::exception&) {
      // Released with the lock file's handle at the latest.
    }
  }
}

bool TTableRewrite::InMemory() const { return database_.IsMemoryDatabase(); }

void TTableRewrite::Abandon() {
  TFiles files(database_);
  const std::string folder = database_.Directory();
  RemoveWorkFiles(files, folder, workName_, FileKinds(database_.Engine()));
  if (noted_) files.Remove(folder + tableName_ + RewriteNoteExtension);
  noted_ = false;
}

void TTableRewrite::SwapInMemory(bool keepBackup) {
  TFiles files(database_);
  const std::string folder = database_.Directory();
  const auto kinds = FileKinds(database_.Engine());
  for (const TFileKind& kind : kinds) files.Remove(folder + tableName_ + kind.Backup);
  TMoves moves{files, {}};
  try {
    moves.SwapIn(folder + tableName_, folder + workName_, kinds);
  } catch (...) {
    moves.Undo();
    throw;
  }
  committed_ = true;
  if (!keepBackup) {
    for (const TFileKind& kind : kinds) files.Remove(folder + tableName_ + kind.Backup);
  }
}

void TTableRewrite::Commit(bool keepBackup) {
  database_.ReleaseTable(tableName_);
  database_.ReleaseTable(workName_);
  // Closing the table object may have given the table's lock back.
  if (locked_ && !locks_->Holds(tlWrite)) locks_->WriteLock(false);
  if (InMemory()) {
    SwapInMemory(keepBackup);
    return;
  }
  TFiles files(database_);
  const std::string folder = database_.Directory();
  const auto kinds = FileKinds(database_.Engine());
  const std::string work = folder + workName_;
  const std::string table = folder + tableName_;
  if (!files.Exists(work + kinds[DataKind].Extension)) database_.Engine().RaiseError(errFileNotFound, workName_);
  for (const TFileKind& kind : kinds) files.Sync(work + kind.Extension);
  // Backups of an earlier rewrite give way before the note exists: from
  // then on every backup file is one this swap made.
  for (const TFileKind& kind : kinds) files.Remove(table + kind.Backup);
  TNote note;
  note.WorkName = workName_;
  note.Flags = static_cast<std::uint8_t>((keepBackup ? nfKeepBackup : 0) |
                                         (files.Exists(work + kinds[BlobKind].Extension) ? nfWorkHasBlob : 0));
  const std::string swapNote = table + SwapNoteExtension;
  files.WriteNote(swapNote, note);
  files.Remove(table + RewriteNoteExtension);
  noted_ = false;
  TMoves moves{files, {}};
  try {
    // The new data file's arrival is the commit point.
    moves.SwapIn(table, work, kinds);
  } catch (...) {
    moves.Undo();
    try {
      files.Remove(swapNote);
    } catch (const std::exception&) {
      // Left for the next opener, who finds the old table whole.
    }
    throw;
  }
  committed_ = true;
  // Done: what is left is tidying, which the next opener finishes when
  // it fails here.
  try {
    if (!keepBackup) {
      for (const TFileKind& kind : kinds) files.Remove(table + kind.Backup);
    }
    files.Remove(swapNote);
  } catch (const std::exception&) {
    // The swap note stays and is finished at the next open.
  }
}

namespace {

// What a dead rewriter left, put right; the caller holds the write lock.
void RecoverNotes(TDataDirectory& database, const std::string& tableName) {
  TFiles files(database);
  const std::string table = database.Directory() + tableName;
  const std::string swapNote = table + SwapNoteExtension;
  const std::string rewriteNote = table + RewriteNoteExtension;
  const auto kinds = FileKinds(database.Engine());
  const std::string folder = database.Directory();
  {
    TNote note;
    if (files.Exists(swapNote) && files.ReadNote(swapNote, note)) {
      const std::string work = folder + note.WorkName;
      if (files.Exists(work + kinds[DataKind].Extension)) {
        // Before the commit point: the old files go back.
        for (std::size_t k = 0; k < kinds.size(); ++k) {
          const bool workHas = k != BlobKind || (note.Flags & nfWorkHasBlob) != 0;
          const std::string current = table + kinds[k].Extension;
          if (workHas && !files.Exists(work + kinds[k].Extension) && files.Exists(current)) {
            files.Move(current, work + kinds[k].Extension);
          }
          if (!files.Exists(current) && files.Exists(table + kinds[k].Backup)) {
            files.Move(table + kinds[k].Backup, current);
          }
        }
        RemoveWorkFiles(files, folder, note.WorkName, kinds);
      } else {
        // After it: the new files are the table; the rest of them move in.
        for (std::size_t k = 0; k < kinds.size(); ++k) {
          const std::string from = work + kinds[k].Extension;
          if (!files.Exists(from)) continue;
          const std::string current = table + kinds[k].Extension;
          if (files.Exists(current)) {
            files.Remove(table + kinds[k].Backup);
            files.Move(current, table + kinds[k].Backup);
          }
          files.Move(from, current);
        }
        if ((note.Flags & nfKeepBackup) == 0) {
          for (const TFileKind& kind : kinds) files.Remove(table + kind.Backup);
        }
      }
    }
    files.Remove(swapNote);
    if (files.Exists(rewriteNote)) {
      if (files.ReadNote(rewriteNote, note)) RemoveWorkFiles(files, folder, note.WorkName, kinds);
      files.Remove(rewriteNote);
    }
  }
}

bool HasNotes(TDataDirectory& database, const std::string& tableName) {
  TFiles files(database);
  const std::string table = database.Directory() + tableName;
  return files.Exists(table + SwapNoteExtension) || files.Exists(table + RewriteNoteExtension);
}

}  // namespace

bool RecoverTableRewrite(TDataDirectory& database, const std::string& tableName) {
  if (database.IsMemoryDatabase() || database.ReadOnly) return false;
  if (!HasNotes(database, tableName) || IsLive(database, tableName)) return false;
  // Only under the table's write lock, which a live rewriter holds.
  TDataDirectoryLocks* locks = database.Locks();
  TDataTableLocks* slot = nullptr;
  bool locked = false;
  if (locks != nullptr && !locks->LockingDisabled() && !locks->HoldsAllTablesWrite()) {
    slot = locks->GetTableLocks(tableName);
    if (slot->Holds(tlWrite)) return false;
    if (!slot->TryWriteLock()) return false;
    locked = true;
  }
  try {
    RecoverNotes(database, tableName);
  } catch (...) {
    if (locked) {
      try {
        slot->WriteUnlock(false);
      } catch (const std::exception&) {
        // The recovery's own error is the one reported.
      }
    }
    throw;
  }
  if (locked) slot->WriteUnlock(false);
  return true;
}

}  // namespace pictova::db
