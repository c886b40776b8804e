// Restoring tables from a backup file. Every item is bounds-checked as it is
// read; a section may only name its own table's files (the listed name plus
// the engine's extension, nothing with a folder in it). The files are
// restored under scratch names and the whole set is put in place only when
// every section was read, so a damaged or cut backup leaves the database as
// it was; notes make the same hold across a crash (backup_notes.h).

#include <cstring>

#include "db/core/path_names.h"
#include "db/storage/backup_file.h"
#include "db/storage/backup_notes.h"
#include "db/storage/data_directory.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_table.h"
#include "db/storage/table_rewrite.h"

namespace pictova::db {

namespace {

void CopyProgress(void* owner, const std::string& fileName, int percent) {
  static_cast<TDataDirectory*>(owner)->ReportCopyProgress(fileName, percent);
}

// Undoes the renames of a placing that failed, last first; false when one
// of them fails too (the placing note then finishes the placing later).
bool UndoMoves(TDataEngine& engine, bool inMemory, const std::vector<TPlacedMove>& moves) {
  bool undone = true;
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    undone = engine.RenameFile(it->To, inMemory, it->From) >= 0 && undone;
  }
  return undone;
}

}  // namespace

bool TDataDirectory::Restore(const std::string& fileName, const std::vector<std::string>& tables) {
  TDataEngine& engine = Engine();
  const std::string display = GetDisplayName();
  const bool inMemory = IsMemoryDatabase();
  const bool noted = !inMemory;
  std::vector<TRestoredTable> restored;
  bool staging = false;
  bool transLocked = false;
  bool writeLocked = false;
  const auto releaseLocks = [&] {
    if (writeLocked) {
      writeLocked = false;
      locks_->WriteUnlockAll();
    }
    if (transLocked) {
      transLocked = false;
      locks_->TransUnlockAll();
    }
  };
  try {
    CommitPending();
    Log("Restore of database " + display + " started at " + NowText());
    CheckWritable(display);
    locks_->TransLockAll();
    transLocked = true;
    {
      TEngineFile backup(engine);
      backup.SetFileName(fileName);
      backup.Exclusive = true;
      backup.ReadOnly = true;
      backup.Open();
      Log("Backup file " + fileName + " read");
      locks_->WriteLockAll();
      writeLocked = true;
      // What a restore or backup that died here left is put right first.
      if (noted) RecoverBackupNotes(engine, directory_, *locks_, true);

      TBackupReader reader(backup);
      std::uint8_t digest[16];
      reader.ReadBytes(digest, 16);
      if (std::memcmp(digest, engine.SignatureDigest().data(), 16) != 0 &&
          std::memcmp(digest, TDataEngine::DefaultSignatureDigest().data(), 16) != 0) {
        reader.RaiseInvalid();
      }
      reader.ReadInt64();
      reader.ReadDouble();
      reader.ReadShortText();
      const std::int32_t count = reader.ReadInt32();
      if (count < 0 || count > MaxBackupTables) reader.RaiseInvalid();
      std::vector<std::string> names;
      for (std::int32_t i = 0; i < count; ++i) {
        names.push_back(reader.ReadShortText());
        if (!IsBareTableFileName(names.back())) reader.RaiseInvalid();
      }
      std::vector<std::string> wanted;
      for (const std::string& table : tables) wanted.push_back(TrimBlanks(ShortTableName(table)));
      const auto isWanted = [&](const std::string& table) {
        for (const std::string& wantedName : wanted) {
          if (SameFileName(wantedName, table)) return true;
        }
        return false;
      };
      // The tables to restore are named before any file of theirs is
      // written.
      for (const std::string& name : names) {
        if (isWanted(name)) restored.push_back({name, 0});
      }
      if (noted && !restored.empty()) WriteRestoreNote(engine, directory_ + RestoreStagingNoteName, restored);
      staging = true;

      const int step = GetProgressPercentStep();
      std::size_t next = 0;
      for (const std::string& name : names) {
        struct TPart {
          const std::string* Extension;
          std::uint8_t Flag;
          const char* LogText;
          const char* ProgressText;
        };
        const TPart parts[] = {{&engine.TableDataExtension, rfData, " (data) ", " (data)"},
                               {&engine.TableIndexExtension, rfIndex, " (indexes) ", " (indexes)"},
                               {&engine.TableBlobExtension, rfBlob, " (BLOBs) ", " (BLOBs)"}};
        std::string table;
        TRestoredTable* entry = nullptr;
        std::int32_t blobFields = 0;
        for (const TPart& part : parts) {
          if (part.Flag == rfBlob && blobFields == 0) continue;
          const std::string sectionName = reader.ReadShortText();
          // Only the table's own files, in this database's folder: the data
          // file names the listed table, the index and BLOB files that
          // table.
          if (!IsBareTableFileName(sectionName)) reader.RaiseInvalid();
          if (part.Flag == rfData) {
            table = StripFileExtension(sectionName, engine.TableDataExtension);
            if (table.size() == sectionName.size() || !SameFileName(table, name)) {
              reader.RaiseInvalid();
            }
            if (isWanted(table)) {
              entry = &restored[next++];
              Log("Starting restore of table " + table);
            }
            blobFields = reader.ReadInt32();
            if (blobFields < 0 || blobFields > MaxBackupBlobFields) reader.RaiseInvalid();
          } else if (sectionName != table + *part.Extension) {
            reader.RaiseInvalid();
          }
          const std::int64_t length = reader.ReadInt64();
          if (length < 0 || length > engine.Limits().MaxFileSize) reader.RaiseInvalid();
          if (entry == nullptr) {
            backup.SkipInOpenFile(backup, length);
            continue;
          }
          // Restored under the name the table's notes and placing expect.
          TEngineFile target(engine);
          target.SetFileName(directory_ + entry->Name + *part.Extension + RestoreScratchSuffix);
          target.InMemory = inMemory;
          target.CreateNew();
          entry->Files |= part.Flag;
          Log("Restoring table " + table + part.LogText + std::to_string(length) + " bytes");
          progressText_ = table + part.ProgressText;
          target.CopyFromOpenFile(backup, length, step, CopyProgress, this);
          target.Flush();
          target.Close();
        }
        if (entry != nullptr) Log("Restore of table " + table + " completed");
      }
      backup.Close();
    }
    // Tables nobody uses are closed so their files can be replaced, and
    // what a rewriter that died left of them is put right before they go.
    CloseUnusedTables();
    if (noted) {
      for (const TRestoredTable& table : restored) RecoverTableRewrite(*this, table.Name);
    }
    // From here the placing cleans up after itself.
    staging = false;
    PlaceRestored(restored, noted);
    releaseLocks();
    Log("Restore of database " + display + " completed at " + NowText());
    return true;
  } catch (const std::exception& error) {
    try {
      if (staging) {
        RemoveRestoreScratch(engine, inMemory, directory_, restored);
        if (noted) engine.DeleteFile(directory_ + RestoreStagingNoteName, false);
      }
    } catch (const std::exception&) {
      // The staging note stays: the next opener removes what is left.
    }
    try {
      releaseLocks();
    } catch (const std::exception&) {
      // The restore's own error is the one reported.
    }
    Log("Error during restore of database " + display + " - " + error.what());
    return false;
  }
}

// Every restored file in place, or none: from the placing note on the new
// tables are the database's (a crash finishes the placing at the next
// open); a failure before the note, or one whose renames can all be
// undone, leaves the old tables and no scratch file.
void TDataDirectory::PlaceRestored(const std::vector<TRestoredTable>& restored, bool noted) {
  TDataEngine& engine = Engine();
  const bool inMemory = IsMemoryDatabase();
  const std::string staging = directory_ + RestoreStagingNoteName;
  const std::string placing = directory_ + RestorePlacingNoteName;
  const auto remove = [&](const std::string& name) {
    if (engine.FileExists(name, inMemory)) {
      const std::int32_t result = engine.DeleteFile(name, inMemory);
      if (result < 0) engine.RaiseError(static_cast<std::uint16_t>(-result), name);
    }
  };
  if (restored.empty()) return;
  std::vector<TPlacedMove> moves;
  try {
    // Set-aside names left by someone else would read as this placing's.
    RemoveRestoreAsides(engine, inMemory, directory_, restored);
    if (noted) WriteRestoreNote(engine, placing, restored);
    PlaceRestoredTables(engine, inMemory, directory_, restored, moves);
  } catch (...) {
    if (UndoMoves(engine, inMemory, moves)) {
      // Back to staging, then to nothing.
      try {
        if (noted) remove(placing);
        RemoveRestoreScratch(engine, inMemory, directory_, restored);
        if (noted) remove(staging);
      } catch (const std::exception&) {
        // What is left, the next opener removes.
      }
    }
    throw;
  }
  // Done: the rest is tidying, which the next opener finishes when it
  // fails here.
  try {
    RemoveRestoreAsides(engine, inMemory, directory_, restored);
    if (noted) {
      remove(staging);
      remove(placing);
    }
  } catch (const std::exception&) {
    // The placing note stays and is finished at the next open.
  }
}

}  // namespace pictova::db
