#pragma once
// TTableRewrite: replaces a table's three files with those of a new table
// built beside it in the same folder (optimize, alter, repair, upgrade), so
// that a failure or a kill at any moment leaves either the old table or the
// new one, whole, never a mixture and never neither.
//
// While the work table is built, a rewrite note beside the table (the
// table's name with RewriteNoteExtension) names it: whoever finds the note
// of a dead rewriter deletes the half-built work table. To swap, the new
// files are flushed to disk, a swap note naming them is written and made
// durable, the old files take their backup names (".dbk", ".ibk", ".bbk"
// by default) and the new files the table's names, the data file last:
// from that rename on the new table is the table. A swap note found by the
// next one to open the table puts the old files back when the new data
// file had not moved yet, and finishes the swap when it had. Backups stay
// unless the rewrite is told otherwise; they are removed only after the
// swap.
//
// The rewriter holds the table's write lock in the lock file from start to
// end; recovery runs only under that lock, so it never meets a live
// rewriter's files. The in-memory database keeps nothing across a crash:
// there the rewrite is plain renames.
//
// Failures raise EVellumEngineError (the file errors of the engine, 11013
// for a table still in use or already being rewritten in this process, 12036 for a note that is no note of this
// engine). A rewrite that fails before the swap, or that is destroyed
// without Commit, deletes the work table and leaves the table as it was.

#include <cstdint>
#include <string>

namespace pictova::db {

class TDataDirectory;
class TDataTableLocks;

inline constexpr char RewriteNoteExtension[] = ".jrw";
inline constexpr char SwapNoteExtension[] = ".jsw";

class TTableRewrite {
 public:
  // Takes the table's write lock and notes the work table (not made yet).
  TTableRewrite(TDataDirectory& database, std::string tableName, std::string workName);
  ~TTableRewrite();
  TTableRewrite(const TTableRewrite&) = delete;
  TTableRewrite& operator=(const TTableRewrite&) = delete;

  // Both tables are closed: the work table's files become the table's.
  void Commit(bool keepBackup);
  // Deletes the work table's files (and the note).
  void Abandon();
  bool Committed() const { return committed_; }

 private:
  bool InMemory() const;
  void Unregister();
  [[noreturn]] void RaiseBusy();
  void SwapInMemory(bool keepBackup);

  TDataDirectory& database_;
  std::string tableName_;
  std::string workName_;
  TDataTableLocks* locks_ = nullptr;
  bool locked_ = false;
  bool noted_ = false;
  bool committed_ = false;
  bool live_ = false;
};

// Puts right what a rewriter that died left of the table's rewrite: the
// old table back, or the swap finished, and no half-built work table. Does
// nothing while another rewriter holds the table. True when it found notes.
bool RecoverTableRewrite(TDataDirectory& database, const std::string& tableName);

}  // namespace pictova::db
