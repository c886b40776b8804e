#pragma once
// What makes a backup and a restore survive a crash of the process that runs
// them: notes in the database's folder (note_file.h) and the one routine
// that puts restored files in place, run by the restore itself and by
// whoever finds its note after a crash.
//
// Backup: the backup is written to a scratch file beside its target, under
// a backup note that names that file; the flushed file then replaces the
// target in one rename. The target is the old backup or the new one, whole,
// at every moment; the note lets the next opener remove the scratch file.
//
// Restore: a staging note names the tables to restore before any of their
// files is written; each file is restored to its table's file name with
// RestoreScratchSuffix. Once all are written and flushed, a placing note
// naming them (and which files each has) is made durable: that is the
// commit point. Then each table's old files (its rollback journal
// included) take their names with RestoreAsideSuffix and the restored files
// their names, the data file last; the set-aside files go, then the note.
// After a crash the placing note finishes the placing (the new tables, all
// of them); a staging note alone removes the scratch files (the old tables,
// untouched). The in-memory database keeps nothing across a crash: it
// places without notes.
//
// Recovery runs only under the database transaction lock and the
// all-tables write lock, which a live backup or restore holds from start to
// end. Failures raise EVellumEngineError with the file's name, except in
// RecoverBackupNotes, which never raises (in doubt a note stays for the
// next opener).

#include <cstdint>
#include <string>
#include <vector>

namespace pictova::db {

class TDataEngine;
class TDataDirectoryLocks;

inline constexpr char RestoreStagingNoteName[] = "restore.jrs";
inline constexpr char RestorePlacingNoteName[] = "restore.jrp";
inline constexpr char BackupNoteName[] = "backup.jbk";
inline constexpr char RestoreScratchSuffix[] = ".rs~";
inline constexpr char RestoreAsideSuffix[] = ".old~";
inline constexpr char BackupScratchSuffix[] = ".bk~";

// Files of a restored table that the backup held, by bit.
inline constexpr std::uint8_t rfData = 1;
inline constexpr std::uint8_t rfIndex = 2;
inline constexpr std::uint8_t rfBlob = 4;

struct TRestoredTable {
  std::string Name;
  std::uint8_t Files = 0;
};

void WriteRestoreNote(TDataEngine& engine, const std::string& path, const std::vector<TRestoredTable>& tables);
// False for no whole note.
bool ReadRestoreNote(TDataEngine& engine, const std::string& path, std::vector<TRestoredTable>& tables);

// A rename made while placing, for undoing it.
struct TPlacedMove {
  std::string From;
  std::string To;
};

// Sets each table's old files aside and moves its restored files in,
// skipping what an earlier run already did; `moves` receives each rename.
void PlaceRestoredTables(TDataEngine& engine, bool inMemory, const std::string& folder,
                         const std::vector<TRestoredTable>& tables, std::vector<TPlacedMove>& moves);
// Removes the set-aside files of the tables.
void RemoveRestoreAsides(TDataEngine& engine, bool inMemory, const std::string& folder,
                         const std::vector<TRestoredTable>& tables);
// Removes the scratch files of the tables.
void RemoveRestoreScratch(TDataEngine& engine, bool inMemory, const std::string& folder,
                          const std::vector<TRestoredTable>& tables);

void WriteBackupNote(TDataEngine& engine, const std::string& folder, const std::string& scratchPath);
// Removes the scratch file a backup note names, and the note; the caller
// holds the database transaction lock.
void RemoveBackupScratch(TDataEngine& engine, const std::string& folder);

// Puts right what a backup or restore that died left in the folder (ends in
// "/"), when no live one holds the database. `locksHeld`: the caller holds
// both locks itself. Never raises.
void RecoverBackupNotes(TDataEngine& engine, const std::string& folder, TDataDirectoryLocks& locks, bool locksHeld);

}  // namespace pictova::db
