// Restoring tables from a backup file. Every item is bounds-checked as it is
// read; a section may only name its own table's files (the listed name plus
// the engine's extension, nothing with a folder in it). The files are
// restored under temporary names and the whole set is put in place only
// when every section was read, so a damaged or cut backup leaves the
// database as it was.

#include <cstring>

#include "db/core/path_names.h"
#include "db/storage/backup_file.h"
#include "db/storage/data_directory.h"
#include "db/storage/error_codes.h"
#include "db/storage/file_table.h"
#include "db/storage/rollback_journal.h"

namespace pictova::db {

namespace {

void CopyProgress(void* owner, const std::string& fileName, int percent) {
  static_cast<TDataDirectory*>(owner)->ReportCopyProgress(fileName, percent);
}

struct TStagedFile {
  std::string Temporary;
  std::string Target;
  std::string Aside;
  bool Placed = false;
};

void RaiseIfFailed(TDataEngine& engine, std::int32_t result, const std::string& name) {
  if (result < 0) engine.RaiseError(static_cast<std::uint16_t>(-result), name);
}

// Puts every restored file in place, or none: files of the same names are
// set aside first (which fails while anyone holds them open) and deleted
// only when all new files are in place. The rollback journals of the old
// tables go before the new files come: they would put old bytes into them.
void PlaceStagedFiles(TDataEngine& engine, bool inMemory, const std::string& folder,
                      std::vector<TStagedFile>& staged, const std::vector<std::string>& journals) {
  try {
    for (TStagedFile& file : staged) {
      if (!engine.FileExists(file.Target, inMemory)) continue;
      file.Aside = engine.MakeUniqueFileName(folder, ".old~", inMemory);
      const std::int32_t result = engine.RenameFile(file.Target, inMemory, file.Aside);
      if (result < 0) {
        file.Aside.clear();
        RaiseIfFailed(engine, result, file.Target);
      }
    }
    for (const std::string& journal : journals) {
      if (engine.FileExists(journal, inMemory)) RaiseIfFailed(engine, engine.DeleteFile(journal, inMemory), journal);
    }
    for (TStagedFile& file : staged) {
      RaiseIfFailed(engine, engine.RenameFile(file.Temporary, inMemory, file.Target), file.Target);
      file.Placed = true;
    }
  } catch (...) {
    for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
      if (it->Placed) {
        engine.RenameFile(it->Target, inMemory, it->Temporary);
        it->Placed = false;
      }
      if (!it->Aside.empty()) {
        engine.RenameFile(it->Aside, inMemory, it->Target);
        it->Aside.clear();
      }
    }
    throw;
  }
  for (TStagedFile& file : staged) {
    if (!file.Aside.empty()) engine.DeleteFile(file.Aside, inMemory);
  }
}

}  // namespace

bool TDataDirectory::Restore(const std::string& fileName, const std::vector<std::string>& tables) {
  TDataEngine& engine = Engine();
  const std::string display = GetDisplayName();
  const bool inMemory = IsMemoryDatabase();
  std::vector<TStagedFile> staged;
  std::vector<std::string> journals;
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

      const int step = GetProgressPercentStep();
      for (const std::string& name : names) {
        struct TPart {
          const std::string* Extension;
          const char* LogText;
          const char* ProgressText;
        };
        const TPart parts[] = {{&engine.TableDataExtension, " (data) ", " (data)"},
                               {&engine.TableIndexExtension, " (indexes) ", " (indexes)"},
                               {&engine.TableBlobExtension, " (BLOBs) ", " (BLOBs)"}};
        std::string table;
        bool listed = false;
        std::int32_t blobFields = 0;
        for (const TPart& part : parts) {
          if (part.Extension == &engine.TableBlobExtension && blobFields == 0) continue;
          const std::string sectionName = reader.ReadShortText();
          // Only the table's own files, in this database's folder: the data
          // file names the listed table, the index and BLOB files that
          // table.
          if (!IsBareTableFileName(sectionName)) reader.RaiseInvalid();
          if (part.Extension == &engine.TableDataExtension) {
            table = StripFileExtension(sectionName, engine.TableDataExtension);
            if (table.size() == sectionName.size() || !SameFileName(table, name)) {
              reader.RaiseInvalid();
            }
            for (const std::string& wantedName : wanted) {
              listed = listed || SameFileName(wantedName, table);
            }
            if (listed) {
              Log("Starting restore of table " + table);
              if (!inMemory) journals.push_back(directory_ + table + JournalExtension);
            }
            blobFields = reader.ReadInt32();
            if (blobFields < 0 || blobFields > MaxBackupBlobFields) reader.RaiseInvalid();
          } else if (sectionName != table + *part.Extension) {
            reader.RaiseInvalid();
          }
          const std::int64_t length = reader.ReadInt64();
          if (length < 0 || length > engine.Limits().MaxFileSize) reader.RaiseInvalid();
          if (!listed) {
            backup.SkipInOpenFile(backup, length);
            continue;
          }
          TStagedFile file;
          file.Temporary = engine.MakeUniqueFileName(directory_, ".rs~", inMemory);
          file.Target = directory_ + sectionName;
          TEngineFile target(engine);
          target.SetFileName(file.Temporary);
          target.InMemory = inMemory;
          target.CreateNew();
          staged.push_back(file);
          Log("Restoring table " + table + part.LogText + std::to_string(length) + " bytes");
          progressText_ = table + part.ProgressText;
          target.CopyFromOpenFile(backup, length, step, CopyProgress, this);
          target.Flush();
          target.Close();
        }
        if (listed) Log("Restore of table " + table + " completed");
      }
      backup.Close();
    }
    // Tables nobody uses are closed so their files can be replaced.
    CloseUnusedTables();
    PlaceStagedFiles(engine, inMemory, directory_, staged, journals);
    staged.clear();
    releaseLocks();
    Log("Restore of database " + display + " completed at " + NowText());
    return true;
  } catch (const std::exception& error) {
    for (const TStagedFile& file : staged) engine.DeleteFile(file.Temporary, inMemory);
    try {
      releaseLocks();
    } catch (const std::exception&) {
      // The restore's own error is the one reported.
    }
    Log("Error during restore of database " + display + " - " + error.what());
    return false;
  }
}

}  // namespace pictova::db
