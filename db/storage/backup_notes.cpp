#include "db/storage/backup_notes.h"

#include <array>

#include "db/storage/backup_file.h"
#include "db/storage/data_engine.h"
#include "db/storage/engine_settings.h"
#include "db/storage/error_codes.h"
#include "db/storage/lock_scheme.h"
#include "db/storage/note_file.h"
#include "db/storage/rollback_journal.h"

namespace pictova::db {

namespace {

constexpr TNoteSignature RestoreSignature = {'V', 'L', 'M', 'R', 'S', 'T', 'R', '1'};
constexpr TNoteSignature BackupSignature = {'V', 'L', 'M', 'B', 'K', 'U', 'P', '1'};
constexpr std::size_t MaxBackupNotePath = 4096;

// A table's files in the order they are placed: the journal first (it
// must never meet the new files) and the data file last (it decides
// whether the table exists). The journal is never restored, only set aside.
struct TKind {
  std::string Extension;
  std::uint8_t Flag;
};

std::array<TKind, 4> Kinds(const TDataEngine& engine) {
  return {TKind{JournalExtension, 0}, TKind{engine.TableIndexExtension, rfIndex},
          TKind{engine.TableBlobExtension, rfBlob}, TKind{engine.TableDataExtension, rfData}};
}

void RaiseIfFailed(TDataEngine& engine, std::int32_t result, const std::string& name) {
  if (result < 0) engine.RaiseError(static_cast<std::uint16_t>(-result), name);
}

void Move(TDataEngine& engine, bool inMemory, const std::string& from, const std::string& to,
          std::vector<TPlacedMove>& moves) {
  RaiseIfFailed(engine, engine.RenameFile(from, inMemory, to), from);
  moves.push_back({from, to});
}

void Remove(TDataEngine& engine, bool inMemory, const std::string& name) {
  if (engine.FileExists(name, inMemory)) RaiseIfFailed(engine, engine.DeleteFile(name, inMemory), name);
}

// The bare name of a table, as a backup may name it: nothing that reaches
// out of the folder.
bool IsBareName(const std::string& name) { return IsBareTableFileName(name); }

}  // namespace

void WriteRestoreNote(TDataEngine& engine, const std::string& path, const std::vector<TRestoredTable>& tables) {
  std::vector<std::uint8_t> payload;
  const auto count = static_cast<std::uint16_t>(tables.size());
  payload.push_back(static_cast<std::uint8_t>(count & 0xFF));
  payload.push_back(static_cast<std::uint8_t>(count >> 8));
  for (const TRestoredTable& table : tables) {
    payload.push_back(table.Files);
    payload.push_back(static_cast<std::uint8_t>(table.Name.size()));
    payload.insert(payload.end(), table.Name.begin(), table.Name.end());
  }
  WriteNoteFile(engine, path, RestoreSignature, payload);
}

bool ReadRestoreNote(TDataEngine& engine, const std::string& path, std::vector<TRestoredTable>& tables) {
  tables.clear();
  std::vector<std::uint8_t> payload;
  constexpr std::size_t MaxPayload = 2 + static_cast<std::size_t>(MaxBackupTables) * (2 + 255);
  if (!ReadNoteFile(engine, path, RestoreSignature, MaxPayload, payload) || payload.size() < 2) return false;
  const std::size_t count = payload[0] | (static_cast<std::size_t>(payload[1]) << 8);
  std::size_t at = 2;
  for (std::size_t i = 0; i < count; ++i) {
    if (at + 2 > payload.size()) return false;
    TRestoredTable table;
    table.Files = payload[at];
    const std::size_t length = payload[at + 1];
    at += 2;
    if (at + length > payload.size()) return false;
    table.Name.assign(reinterpret_cast<const char*>(payload.data() + at), length);
    at += length;
    if (!IsBareName(table.Name)) return false;
    tables.push_back(std::move(table));
  }
  return at == payload.size();
}

void PlaceRestoredTables(TDataEngine& engine, bool inMemory, const std::string& folder,
                         const std::vector<TRestoredTable>& tables, std::vector<TPlacedMove>& moves) {
  const auto kinds = Kinds(engine);
  for (const TRestoredTable& table : tables) {
    for (const TKind& kind : kinds) {
      const std::string target = folder + table.Name + kind.Extension;
      const std::string scratch = target + RestoreScratchSuffix;
      const bool restored = (table.Files & kind.Flag) != 0;
      // A restored file no longer under its scratch name is in place.
      if (restored && !engine.FileExists(scratch, inMemory)) continue;
      if (engine.FileExists(target, inMemory)) {
        const std::string aside = target + RestoreAsideSuffix;
        // Set aside already, and something new under the name since: not
        // ours to decide.
        if (engine.FileExists(aside, inMemory)) engine.RaiseError(errAccessDenied, target);
        Move(engine, inMemory, target, aside, moves);
      }
      if (restored) Move(engine, inMemory, scratch, target, moves);
    }
  }
}

void RemoveRestoreAsides(TDataEngine& engine, bool inMemory, const std::string& folder,
                         const std::vector<TRestoredTable>& tables) {
  for (const TRestoredTable& table : tables) {
    for (const TKind& kind : Kinds(engine)) {
      Remove(engine, inMemory, folder + table.Name + kind.Extension + RestoreAsideSuffix);
    }
  }
}

void RemoveRestoreScratch(TDataEngine& engine, bool inMemory, const std::string& folder,
                          const std::vector<TRestoredTable>& tables) {
  for (const TRestoredTable& table : tables) {
    for (const TKind& kind : Kinds(engine)) {
      if (kind.Flag != 0) Remove(engine, inMemory, folder + table.Name + kind.Extension + RestoreScratchSuffix);
    }
  }
}

void WriteBackupNote(TDataEngine& engine, const std::string& folder, const std::string& scratchPath) {
  WriteNoteFile(engine, folder + BackupNoteName, BackupSignature,
                std::vector<std::uint8_t>(scratchPath.begin(), scratchPath.end()));
}

void RemoveBackupScratch(TDataEngine& engine, const std::string& folder) {
  const std::string note = folder + BackupNoteName;
  if (!engine.FileExists(note, false)) return;
  std::vector<std::uint8_t> path;
  if (ReadNoteFile(engine, note, BackupSignature, MaxBackupNotePath, path)) {
    const std::string scratch(path.begin(), path.end());
    // Only a scratch file of a backup: a note is no licence to remove
    // anything else.
    if (scratch.ends_with(BackupScratchSuffix)) Remove(engine, false, scratch);
  }
  Remove(engine, false, note);
}

void RecoverBackupNotes(TDataEngine& engine, const std::string& folder, TDataDirectoryLocks& locks, bool locksHeld) {
  const std::string staging = folder + RestoreStagingNoteName;
  const std::string placing = folder + RestorePlacingNoteName;
  const std::string backup = folder + BackupNoteName;
  if (!engine.FileExists(staging, false) && !engine.FileExists(placing, false) && !engine.FileExists(backup, false)) {
    return;
  }
  // One attempt at each lock: a live backup or restore holds them.
  bool transLocked = locksHeld;
  bool writeLocked = locksHeld;
  if (!locksHeld) {
    transLocked = locks.LockRange(0, 0, locks.DatabaseTransBase(), TEngineLimits::TableSlotCount);
    writeLocked = transLocked && locks.LockRange(0, 0, locks.AllTablesWriteBase(), TEngineLimits::AllTablesWriteLength);
  }
  try {
    if (writeLocked) {
      std::vector<TRestoredTable> tables;
      if (engine.FileExists(placing, false) && ReadRestoreNote(engine, placing, tables)) {
        std::vector<TPlacedMove> moves;
        PlaceRestoredTables(engine, false, folder, tables, moves);
        RemoveRestoreAsides(engine, false, folder, tables);
      } else if (engine.FileExists(staging, false) && ReadRestoreNote(engine, staging, tables)) {
        RemoveRestoreScratch(engine, false, folder, tables);
      }
      // The staging note goes before the placing note: a placing note
      // without its staging note still finishes, never the other way round.
      Remove(engine, false, staging);
      Remove(engine, false, placing);
      RemoveBackupScratch(engine, folder);
    }
  } catch (const std::exception&) {
    // The notes stay for the next opener.
  }
  if (!locksHeld) {
    if (writeLocked) locks.UnlockRange(locks.AllTablesWriteBase(), TEngineLimits::AllTablesWriteLength);
    if (transLocked) locks.UnlockRange(locks.DatabaseTransBase(), TEngineLimits::TableSlotCount);
  }
}

}  // namespace pictova::db
