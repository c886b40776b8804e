// Backups of sets of tables: writing a backup file and reading its
// description. The file is written under a scratch name in the backup's
// folder, flushed, and only then renamed over the old one, so a failed or
// killed backup leaves the old backup file whole and never spoils it; a
// note in the database's folder lets the next opener remove the scratch
// file of a backup that died (backup_notes.h).

#include <cstring>

#include "db/core/calendar.h"
#include "db/core/format_texts.h"
#include "db/core/os_layer.h"
#include "db/storage/backup_file.h"
#include "db/storage/backup_notes.h"
#include "db/storage/data_directory.h"
#include "db/storage/error_codes.h"

namespace pictova::db {

namespace {

void CopyProgress(void* owner, const std::string& fileName, int percent) {
  static_cast<TDataDirectory*>(owner)->ReportCopyProgress(fileName, percent);
}

std::string FolderOfPath(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string FileNamePart(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Gives the flushed copy the backup's name in one step: the name holds the
// old backup or the new one at every moment.
void PlaceFile(TDataEngine& engine, const std::string& temporary, const std::string& target) {
  if (!OSReplaceFile(temporary, target)) engine.RaiseError(engine.NoteOSError(), target);
}

}  // namespace

std::string TDataDirectory::NowText() const { return FormatDateTimeText("yyyy/mm/dd hh:nn:ss", CurrentDateTime()); }

bool TDataDirectory::Backup(const std::string& fileName, const std::string& description, int compressionLevel,
                            const std::vector<std::string>& tables) {
  TDataEngine& engine = Engine();
  const std::string display = GetDisplayName();
  std::string temporary;
  bool transLocked = false;
  // The in-memory database, and one this process may not write, keep no
  // note: a crash there may leave the scratch file.
  const bool noted = !IsMemoryDatabase() && !ReadOnly && !directory_.empty();
  bool scratchNoted = false;
  try {
    CommitPending();
    Log("Backup of database " + display + " started at " + NowText());
    if (compressionLevel < 0 || compressionLevel > 9) engine.RaiseError(errCompress);
    locks_->TransLockAll();
    transLocked = true;

    // The scratch file is named in the database's folder before it exists
    // (what a backup that died there left goes first).
    if (noted) RemoveBackupScratch(engine, directory_);
    const std::string scratch = engine.MakeUniqueFileName(FolderOfPath(fileName), BackupScratchSuffix, false);
    if (noted) {
      WriteBackupNote(engine, directory_, scratch);
      scratchNoted = true;
    }
    temporary = scratch;
    TEngineFile backup(engine);
    backup.SetFileName(temporary);
    backup.CreateNew();
    Log("Backup file " + fileName + " created");
    TBackupWriter writer(backup);
    std::vector<std::string> names;
    for (const std::string& table : tables) names.push_back(ShortTableName(table));
    writer.WriteBytes(engine.SignatureDigest().data(), 16);
    writer.WriteInt64(BackupEngineVersion);
    writer.WriteDouble(CurrentDateTime());
    writer.WriteShortText(description);
    writer.WriteInt32(static_cast<std::int32_t>(names.size()));
    for (const std::string& name : names) writer.WriteShortText(name);

    const int step = GetProgressPercentStep();
    for (const std::string& name : names) {
      Log("Starting backup of table " + name);
      TDataTable* table = OpenTable(name, "", true, false, false, false, false, false);
      try {
        struct TPart {
          TBufferedFile* File;
          const char* LogText;
          const char* ProgressText;
        };
        const TPart parts[] = {{&table->DataFile(), " (data) ", " (data)"},
                               {&table->IndexFile(), " (index) ", " (indexes)"},
                               {&table->BlobFile(), " (BLOBs) ", " (BLOBs)"}};
        const bool hasBlobs = table->GetBlobFieldCount() > 0;
        for (const TPart& part : parts) {
          if (part.File == &table->BlobFile() && !hasBlobs) continue;
          // The length is the file's own, so the section always matches
          // the copy that follows it.
          const std::int64_t length = part.File->GetSize();
          writer.WriteShortText(FileNamePart(part.File->FileName()));
          if (part.File == &table->DataFile()) writer.WriteInt32(table->GetBlobFieldCount());
          writer.WriteInt64(length);
          Log("Backing up table " + name + part.LogText + std::to_string(length) + " bytes");
          progressText_ = name + part.ProgressText;
          part.File->CopyToOpenFile(backup, compressionLevel, step, CopyProgress, this);
        }
        Log("Backup of table " + name + " completed");
      } catch (...) {
        CloseTable(table, true, false, false, false);
        throw;
      }
      CloseTable(table, true, false, false, false);
    }
    backup.Flush();
    backup.Close();
    PlaceFile(engine, temporary, fileName);
    temporary.clear();
    if (scratchNoted) engine.DeleteFile(directory_ + BackupNoteName, false);
    transLocked = false;
    locks_->TransUnlockAll();
    Log("Backup of database " + display + " completed at " + NowText());
    return true;
  } catch (const std::exception& error) {
    // The note goes with its scratch file; one left names it for the next
    // opener.
    if (!temporary.empty() && engine.DeleteFile(temporary, false) >= 0 && scratchNoted) {
      engine.DeleteFile(directory_ + BackupNoteName, false);
    }
    if (transLocked) {
      try {
        locks_->TransUnlockAll();
      } catch (const std::exception&) {
        // The backup's own error is the one reported.
      }
    }
    Log("Error during backup of database " + display + " - " + error.what());
    return false;
  }
}

bool TDataDirectory::GetBackupInfo(const std::string& fileName, std::string& description, double& backupTime,
                                   std::vector<std::string>& tables) {
  tables.clear();
  try {
    TEngineFile backup(Engine());
    backup.SetFileName(fileName);
    backup.Exclusive = true;
    backup.ReadOnly = true;
    backup.Open();
    TBackupReader reader(backup);
    std::uint8_t digest[16];
    reader.ReadBytes(digest, 16);
    if (std::memcmp(digest, Engine().SignatureDigest().data(), 16) != 0 &&
        std::memcmp(digest, TDataEngine::DefaultSignatureDigest().data(), 16) != 0) {
      reader.RaiseInvalid();
    }
    reader.ReadInt64();
    backupTime = reader.ReadDouble();
    description = reader.ReadShortText();
    const std::int32_t count = reader.ReadInt32();
    if (count < 0 || count > MaxBackupTables) reader.RaiseInvalid();
    for (std::int32_t i = 0; i < count; ++i) tables.push_back(reader.ReadShortText());
    return true;
  } catch (const std::exception&) {
    tables.clear();
    return false;
  }
}

}  // namespace pictova::db
