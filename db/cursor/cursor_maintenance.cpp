// Whole-table maintenance: optimising (the records rewritten in an index's
// order into new files that replace the old ones whole), copying a table,
// emptying it, and the table options.

#include <algorithm>
#include <cstring>

#include "db/core/path_names.h"
#include "db/cursor/bulk_table_builder.h"
#include "db/cursor/cursor_internal.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_session.h"
#include "db/storage/data_table.h"
#include "db/storage/error_codes.h"
#include "db/storage/table_rewrite.h"

namespace pictova::db {

namespace {

// Deleter for the work-table cursor, matching the function-pointer type that OpenWorkTable returns
// in its unique_ptr.
void DeleteCursor(TDataCursor* cursor) { delete cursor; }

// Used by CopyTable to tell the memory directory, opened by that name, from a path on disk.
bool IsMemoryName(const std::string& name) { return SameText(TrimText(name), "Memory"); }

}  // namespace

// Rebuilds the open table's layout (fields, index slots, options and full-text parameters) so that
// OptimizeTable and CopyTable can create a work table shaped like this one.
TTableDefinition TDataCursor::CurrentDefinition() {
  TTableDefinition definition;
  const int fieldCount = table_->GetFieldCount();
  for (int n = 1; n <= fieldCount; ++n) definition.Fields.push_back(*table_->GetFieldDef(n));
  definition.SecondaryCount = table_->GetIndexCount();
  // Slot 0 holds the primary index, and slots 1 to SecondaryCount hold the secondaries. With two
  // secondaries, slots 0, 1 and 2 are copied.
  for (int slot = 0; slot <= definition.SecondaryCount; ++slot) {
    definition.Indexes[static_cast<std::size_t>(slot)] = table_->GetIndexDef(slot);
  }
  // The text index slot is read on its own because the loop covers only slots 0 to SecondaryCount.
  definition.Indexes[TextIndex] = table_->GetIndexDef(TextIndex);
  TTableOptions& options = definition.Options;
  options.LocaleID = table_->GetLocaleID();
  options.UserMajorVersion = table_->GetUserMajorVersion();
  options.UserMinorVersion = table_->GetUserMinorVersion();
  options.LastAutoIncValue = table_->GetLastAutoIncValue();
  options.BlobBlockSize = table_->GetBlobBlockSize();
  options.IndexPageSize = table_->GetIndexPageSize();
  options.Description = table_->GetDescription();
  options.Encrypted = table_->IsEncrypted();
  options.Password = table_->GetPasswordText();
  // Stop words and character sets come from the cursor's full-text parameters, which are loaded on
  // first use.
  if (!textParamsLoaded_) LoadTextIndexParams();
  std::vector<std::string> words;
  for (int i = 0; i < stopWords_.Count(); ++i) words.push_back(stopWords_[i]);
  options.StopWords = std::move(words);
  options.SpaceChars = spaceChars_;
  options.IncludeChars = includeChars_;
  return definition;
}

// Draws temporary names until one has no existing table. The file name's data extension is
// stripped, so the result is a bare table name.
std::string TDataCursor::FreeWorkTableName() const {
  for (;;) {
    const std::string name =
        ExtractFileBaseName(directory_.MakeTempTableName(), Engine().TableDataExtension);
    if (!directory_.TableExists(name, false, false)) return name;
  }
}

// Creates the table from the definition and opens a cursor on it in natural order. Exclusive is
// set before CreateTable and Open, and the other flags are set before Open. The caller owns the
// returned cursor.
std::unique_ptr<TDataCursor, void (*)(TDataCursor*)> TDataCursor::OpenWorkTable(
    TDataDirectory& database, const std::string& name, const TTableDefinition& definition) {
  std::unique_ptr<TDataCursor, void (*)(TDataCursor*)> work(new TDataCursor(database), DeleteCursor);
  work->SetTableName(name);
  work->SetDisplayTableName(GetDisplayTableName());
  work->Exclusive = true;
  work->CreateTable(definition, true);
  work->KeepRecordIDs = true;
  work->NoTriggers = true;
  work->workTable_ = true;
  work->Open();
  work->SetActiveIndex(NaturalOrder);
  return work;
}

// Takes the larger of each pair so that counters never move back. For example, a work auto-inc of
// 40 and a source value of 57 leave 57. The headers are marked changed under the write lock so
// that the next flush writes them.
void TDataCursor::HandOverCounters(TDataCursor& work, std::int32_t lastAutoInc) {
  work.WriteLockTable();
  work.table_->SetLastAutoIncValue(std::max(work.table_->GetLastAutoIncValue(), lastAutoInc));
  work.table_->SetNextRecordID(std::max(work.table_->GetNextRecordID(), table_->GetNextRecordID()));
  work.table_->MarkHeadersChanged(true, false, false);
  work.WriteUnlockTable();
}

// Reports only when the percentage has risen by at least one step and is still below 100; callers
// report 100 themselves. With total 400, a step of 10 and reported 0, done 40 gives 10 and reports
// it, while done 60 gives 15 and stays silent. A total of zero or less returns before the
// division.
void TDataCursor::StepProgress(std::int64_t done, std::int64_t total, int& reported) {
  if (total <= 0) return;
  const int percent = static_cast<int>(std::min<std::int64_t>(100, done * 100 / total));
  // The step is at least 1, even if GetProgressStep gives 0 or less.
  const int step = std::max(1, GetProgressStep());
  if (percent >= reported + step && percent < 100) {
    reported = percent;
    DoProgress(percent);
  }
}

// Needs the target's layout to match the source's, since the record is copied raw. Each stored
// blob then gets a fresh chain in the target, filled from the source value.
void TDataCursor::CopyRecordInto(TDataCursor& target, std::uint8_t* from, std::uint8_t* to) {
  std::memcpy(to, from, static_cast<std::size_t>(tableRecordSize_));
  std::vector<std::uint8_t> bytes;
  const int count = table_->GetFieldCount();
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& field = GetTableFieldDescriptor(n);
    if (field.DataType() != fldBlob || field.Calculated()) continue;
    const bool isNull = FieldIsNull(field, from);
    // The slot names the source's blocks: the target gets its own chain.
    target.SetTableFieldData(n, to, nullptr);
    if (isNull) continue;
    ReadBlobValue(field, from, bytes);
    std::int32_t size = 0;
    // A non-null but empty blob is opened in the target with nothing written to it.
    target.OpenBlob(n, to, true, bomWrite, false, size);
    if (!bytes.empty()) target.WriteBlob(n, to, true, static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
  }
}

// Reads every record in the order of the named index into a fresh work table, then lets the
// rewrite swap the work files in for the table's own. It keeps a backup unless noBackup is set,
// and returns the number of records copied.
std::int32_t TDataCursor::OptimizeTable(const std::string& indexName, bool noBackup) {
  // All checks run before Open, because the table's files are replaced at the end.
  directory_.CheckWritable(tableName_);
  CheckClosed();
  CheckExclusive();
  CheckWritable();
  std::int32_t written = 0;
  Open();
  ThenClose(*this, [&] {
    // The index is set before the read loop so that SetToBegin and GetNextRecord follow its order.
    SetIndexName(indexName);
    const TTableDefinition definition = CurrentDefinition();
    const std::string workName = FreeWorkTableName();
    TTableRewrite rewrite(directory_, tableName_, workName);
    {
      // The work cursor lives only in this block, so it is destroyed before this table closes and
      // the rewrite commits.
      auto work = OpenWorkTable(directory_, workName, definition);
      std::vector<std::uint8_t> from(static_cast<std::size_t>(recordSize_), 0);
      std::vector<std::uint8_t> to(static_cast<std::size_t>(work->recordSize_), 0);
      const std::int64_t total = GetRecordCount();
      int reported = 0;
      std::unique_ptr<TBulkTableBuilder> bulk;
      // The bulk builder is used only when Serves accepts the work table and record total;
      // otherwise records are appended one at a time.
      if (TBulkTableBuilder::Serves(*work, total)) bulk = std::make_unique<TBulkTableBuilder>(*this, *work);
      SetToBegin();
      while (GetNextRecord(from.data()) == crOK) {
        if (bulk) {
          bulk->Add(from.data());
        } else {
          CopyRecordInto(*work, from.data(), to.data());
          work->AppendRecord(to.data(), false, false, true, true, false);
          work->FreeRecordBlobs(to.data());
        }
        // The source record's blob memory is released each pass, whichever path was taken.
        FreeRecordBlobs(from.data());
        ++written;
        StepProgress(written, total, reported);
      }
      HandOverCounters(*work, table_->GetLastAutoIncValue());
      // After the counters, so that the builder's flush writes them too.
      if (bulk) bulk->Finish();
      work->Close();
    }
    DoProgress(100);
    // This table is closed before Commit, so its files are no longer held open when they are
    // replaced.
    Close();
    rewrite.Commit(!noBackup);
  });
  return written;
}

// Copies the records into a new table named tableName. An empty destination means this directory,
// "Memory" means the memory directory, and anything else is opened as a path.
void TDataCursor::CopyTable(const std::string& destination, const std::string& tableName, std::uint8_t,
                            bool copyIndexes) {
  directory_.CheckWritable(tableName_);
  // The source must be open.
  if (!open_) Raise(errTableInUse);
  TDataSession& session = *GetSession();
  TDataDirectory* target = &directory_;
  bool opened = false;
  const std::string trimmed = TrimText(destination);
  // opened records that this call opened the directory, so only then is it closed at the end.
  if (!trimmed.empty()) {
    target = IsMemoryName(trimmed) ? session.OpenDirectory("Memory", "", false)
                                   : session.OpenDirectory("", trimmed, false);
    opened = true;
  }
  // A field counts as hidden when a cursor field with its number has a non-zero byte at
  // CursorFieldOffset.
  const auto HiddenInCursor = [&](int fieldNumber) {
    return std::any_of(fields_.begin(), fields_.end(), [&](const auto& shown) {
      return shown->FieldNumber() == fieldNumber && shown->Bytes[TFieldDescriptor::CursorFieldOffset] != 0;
    });
  };
  // The failure is held so that the directory is closed before it is rethrown.
  std::exception_ptr failure;
  try {
    TTableDefinition definition = CurrentDefinition();
    // Hidden columns of a result table and computed values stay behind.
    std::vector<TFieldDescriptor> fields;
    // Each kept field is a copy. Clearing the calculated flag and the 4-byte expression reference
    // makes the target store plain values.
    for (TFieldDescriptor field : definition.Fields) {
      if (HiddenInCursor(field.FieldNumber())) continue;
      field.SetCalculated(false);
      std::memset(field.Bytes + TFieldDescriptor::ExpressionRefOffset, 0, 4);
      fields.push_back(field);
    }
    // Only when no field was dropped can records be copied raw.
    const bool sameLayout = fields.size() == definition.Fields.size();
    definition.Fields = std::move(fields);
    const int fieldCount = definition.FieldCount();
    // An index fits when each of its fields is the record ID, the record hash, or a number from 1
    // to fieldCount. With 5 fields left, an index on field 7 does not fit.
    const auto fits = [&](const TIndexDescriptor& index) {
      for (int k = 0; k < index.FieldCount(); ++k) {
        const std::int16_t number = index.FieldNumber(k);
        if (number != RecordIDFieldNumber && number != RecordHashFieldNumber && (number < 1 || number > fieldCount)) {
          return false;
        }
      }
      return true;
    };
    if (copyIndexes) {
      // Fitting secondaries are moved down, and the freed slots are reset. If slots 1 to 3 hold
      // indexes and slot 2 does not fit, slot 3 moves to 2, slot 3 is cleared, and SecondaryCount
      // becomes 2.
      int kept = 0;
      for (int slot = 1; slot <= definition.SecondaryCount; ++slot) {
        const TIndexDescriptor& index = definition.Indexes[static_cast<std::size_t>(slot)];
        if (fits(index)) definition.Indexes[static_cast<std::size_t>(++kept)] = index;
      }
      for (int slot = kept + 1; slot <= definition.SecondaryCount; ++slot) {
        definition.Indexes[static_cast<std::size_t>(slot)] = TIndexDescriptor();
      }
      definition.SecondaryCount = kept;
      // A primary index that no longer fits is replaced by the default one.
      if (!fits(definition.Indexes[0])) definition.Indexes[0] = DefaultPrimaryIndexDescriptor();
    } else {
      // Every slot, the text index's included, is reset, and only the default primary index is
      // left.
      definition.Indexes = TIndexSlots{};
      definition.Indexes[0] = DefaultPrimaryIndexDescriptor();
      definition.SecondaryCount = 0;
    }
    auto work = OpenWorkTable(*target, tableName, definition);
    // A table others may see at once: its writes are journaled.
    work->workTable_ = false;
    std::vector<std::uint8_t> from(static_cast<std::size_t>(recordSize_), 0);
    std::vector<std::uint8_t> to(static_cast<std::size_t>(work->recordSize_), 0);
    const std::int64_t total = GetRecordCount();
    std::int64_t done = 0;
    int reported = 0;
    SetToBegin();
    while (GetNextRecord(from.data()) == crOK) {
      if (sameLayout) {
        CopyRecordInto(*work, from.data(), to.data());
      } else {
        // The target starts from its defaults, and only the header bytes after the first are taken
        // from the source.
        work->InitRecordDefaults(to.data());
        std::memcpy(to.data() + 1, from.data() + 1, RecordHeaderSize - 1);
        std::vector<std::uint8_t> value;
        // position is the target's field number, counting kept fields only. With field 2 hidden,
        // source fields 1, 3 and 4 become 1, 2 and 3.
        int position = 0;
        for (int n = 1; n <= table_->GetFieldCount(); ++n) {
          const TFieldDescriptor& field = GetTableFieldDescriptor(n);
          if (HiddenInCursor(n)) continue;
          ++position;
          bool isNull = false;
          if (field.DataType() == fldBlob) {
            isNull = FieldIsNull(field, from.data());
            work->SetTableFieldData(position, to.data(), nullptr);
            if (isNull) continue;
            ReadBlobValue(field, from.data(), value);
            std::int32_t size = 0;
            work->OpenBlob(position, to.data(), true, bomWrite, false, size);
            if (!value.empty()) {
              work->WriteBlob(position, to.data(), true, static_cast<std::int32_t>(value.size()), value.data(), 0);
            }
            continue;
          }
          // The zeroed buffer holds one byte more than the field's physical size.
          value.assign(field.PhysicalSize() + 1u, 0);
          GetTableFieldData(n, from.data(), isNull, value.data());
          work->SetTableFieldData(position, to.data(), isNull ? nullptr : value.data());
        }
      }
      work->AppendRecord(to.data(), false, false, true, true, false);
      work->FreeRecordBlobs(to.data());
      FreeRecordBlobs(from.data());
      StepProgress(++done, total, reported);
    }
    HandOverCounters(*work, table_->GetLastAutoIncValue());
    work->Close();
    DoProgress(100);
  } catch (...) {
    failure = std::current_exception();
  }
  // The opened directory is closed whether the copy succeeded or failed.
  if (opened) session.CloseDirectory(target);
  if (failure) std::rethrow_exception(failure);
}

void TDataCursor::EmptyTable() {
  directory_.CheckWritable(tableName_);
  if (!open_) Raise(errTableInUse);
  CheckExclusive();
  CheckWritable();
  if (!textParamsLoaded_) LoadTextIndexParams();
  // Blob storage is freed before the table itself is emptied.
  FreeAllBlobs(true);
  WriteLocked([&] {
    table_->Empty();
    // Only this cursor reads a statement's own result: the emptied headers
    // wait in memory, marked, for the next flush, which the next
    // transaction's start makes anyway as its starting point.
    if (table_->BuffersServeCommits() && !table_->IsInTransaction()) return;
    // Otherwise all parts of the table are flushed at once.
    FlushTable(true, true, true, true);
  });
  textParamsChanged_ = true;
  // In an index without a filter's bitmap the emptied table's range holds
  // no key: the position is the empty one (its range positions and count
  // all 0), which recomputing what shows and stepping to the beginning
  // would find after two descents each.
  if (active_.Number != NaturalOrder && active_.Number != OpeningIndex && !visible_.BitmapNavigation) {
    // The shortcut is taken only when the table has no records and the active index has no root
    // page; otherwise control falls through to the full recompute.
    const bool empty = Operation([&] {
      if (table_->GetRecordCount() != 0 || table_->GetIndexRootPage(active_.Number) != 0) return false;
      visible_.KeyList.Clear();
      SetEmptyPosition();
      ReadCurrentRecord(rdForward);
      return true;
    });
    if (empty) return;
  }
  RecomputeVisible(true, nullptr);
  SetToBegin();
}

// Returns 0 when closed. Otherwise it adds the table's file memory, the capacity of each bulk key
// list's entries, and the order list's capacity times 4 bytes.
std::int64_t TDataCursor::HeldMemory() const {
  if (!open_ || table_ == nullptr) return 0;
  std::int64_t bytes = table_->HeldFileMemory();
  if (bulkMemory_) {
    for (const TBulkKeyList& keys : bulkMemory_->Keys) bytes += static_cast<std::int64_t>(keys.Entries.capacity());
    bytes += static_cast<std::int64_t>(bulkMemory_->Order.capacity() * sizeof(std::uint32_t));
  }
  return bytes;
}

void TDataCursor::ReleaseSpareMemory() {
  if (!open_) return;
  // Bulk memory is dropped only while no bulk fill is under way.
  if (!bulkFill_) bulkMemory_.reset();
  table_->ReleaseSpareFileMemory();
}

void TDataCursor::EmptyIndexFile() {
  if (!open_) Raise(errTableInUse);
  // The index file is emptied under the table's write lock.
  WriteLocked([&] { table_->EmptyIndexFile(); });
}

void TDataCursor::SetTableInfo(const TTableOptions& options) {
  if (!open_) Raise(errTableInUse);
  WriteLocked([&] {
    table_->SetTableInfo(options, nullptr);
    // New options are flushed at once with the first two flush flags set and the other two
    // cleared.
    FlushTable(true, true, false, false);
  });
}

}  // namespace pictova::db
