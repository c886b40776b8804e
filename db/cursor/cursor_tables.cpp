// Table creation, deletion and renaming, adding and deleting indexes, and
// the rebuild of the primary index.

#include <algorithm>

#include "db/core/path_names.h"
#include "db/cursor/cursor_internal.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"
#include "db/storage/field_sizes.h"
#include "db/storage/file_header.h"

namespace pictova::db {

namespace {

// Rounds up by integer division, so 1000 with step 8 stays 1000 and 1001 becomes 1008; a value
// already on a multiple is unchanged and 0 stays 0.
std::uint32_t RoundUpToMultiple(std::uint32_t value, std::uint32_t step) { return (value + step - 1) / step * step; }

// Index field numbers follow the fields to their positions.
void NumberFieldsByPosition(int fieldCount, TFieldDescriptor* fields, TIndexSlots& indexes, int secondaryCount) {
  // Pairs each field's current number with its position from 1, so fields numbered 5, 2 and 9 map
  // to 1, 2 and 3, and an index key on field 9 becomes a key on field 3.
  std::vector<std::pair<std::int16_t, std::int16_t>> map;
  for (int i = 0; i < fieldCount; ++i) map.emplace_back(fields[i].FieldNumber(), static_cast<std::int16_t>(i + 1));
  const auto renumber = [&](TIndexDescriptor& index) {
    for (int k = 0; k < MaxIndexKeyFields; ++k) {
      const std::int16_t number = index.FieldNumber(k);
      // Unused key slots hold 0 or less and keep their value.
      if (number <= 0) continue;
      // The first pair with the old number wins; a key number that matches no field is left as it
      // stands.
      for (const auto& [from, to] : map) {
        if (from == number) {
          index.SetFieldNumber(k, to);
          break;
        }
      }
    }
  };
  // Every slot from 0 through secondaryCount, inclusive, is renumbered, then the text index slot
  // on its own.
  for (int slot = 0; slot <= secondaryCount; ++slot) renumber(indexes[static_cast<std::size_t>(slot)]);
  renumber(indexes[TextIndex]);
  // The map already holds the old numbers, so the fields can take their positions last without
  // upsetting the lookups above.
  for (int i = 0; i < fieldCount; ++i) fields[i].SetFieldNumber(static_cast<std::int16_t>(i + 1));
}

}  // namespace

// Navigation is refreshed after each load, so every index switch in this file goes through here
// and leaves the cursor consistent with the new active index.
void TDataCursor::ForceActiveIndex(std::uint8_t number) {
  LoadActiveIndex(number);
  UpdateBitmapNavigation();
}

// Creating, deleting, renaming.

void TDataCursor::CreateTable(const TTableDefinition& definition, bool replace) {
  // Only a result table that is not an engine cursor skips the directory's writability check.
  if (!(ResultTable && !EngineCursor)) directory_.CheckWritable(tableName_);
  CheckClosed();
  // The caller's definition stays untouched; numbering and rounding work on this copy.
  TTableDefinition checked = definition;
  TTableOptions& options = checked.Options;
  // Both sizes go up to a multiple of 8, for example 4090 to 4096.
  options.IndexPageSize = RoundUpToMultiple(options.IndexPageSize, 8);
  options.BlobBlockSize = RoundUpToMultiple(options.BlobBlockSize, 8);
  // Fields given without numbers are numbered by their positions.
  for (int i = 0; i < checked.FieldCount(); ++i) {
    TFieldDescriptor& field = checked.Fields[static_cast<std::size_t>(i)];
    // A field keeps a number it was given; only 0 is replaced by its position.
    if (field.FieldNumber() == 0) field.SetFieldNumber(static_cast<std::int16_t>(i + 1));
  }
  // Validation sees the numbers the index definitions refer to; only after it passes are fields
  // and index keys moved to their positions.
  ValidateTableDefinition(checked);
  NumberFieldsByPosition(checked.FieldCount(), checked.Fields.data(), checked.Indexes, checked.SecondaryCount);
  // A description over 100 characters is refused as an invalid definition naming "Description".
  if (options.Description.size() > 100) Raise(errInvalidFieldDefinition, "Description");
  // An existing table is refused unless replace is asked for.
  if (directory_.TableExists(tableName_, false, TemporaryFiles) && !replace) Raise(errTableExists);
  // From here the cursor holds an open table, so every path below must reach the Close that
  // follows.
  table_ = directory_.CreateTable(tableName_, displayName_, TemporaryFiles, options, checked.FieldCount(),
                                  checked.Fields.data(), checked.SecondaryCount, checked.Indexes.data(),
                                  &checked.Indexes[TextIndex]);
  open_ = true;
  // The failure is kept rather than left to propagate, so Close runs whether or not the text setup
  // succeeded; it is rethrown afterwards.
  std::exception_ptr failure;
  try {
    locale_ = table_->GetLocaleID();
    Engine().GetLocaleSortTable(locale_, sortTable_);
    TLocaleStringList words;
    words.SetLocale(locale_);
    words.SetSorted(true);
    // The stop-word list is sorted in the table's locale and ignores duplicate words.
    words.SetDuplicates(dupIgnore);
    TCharSet include;
    TCharSet space;
    // Engine defaults come first. A given stop-word list replaces them even when empty, which
    // leaves no stop words; the character sets replace the defaults only when they hold at least
    // one character.
    TDataEngine::GetDefaultTextIndexParams(words, include, space);
    if (options.StopWords.has_value()) {
      words.Clear();
      for (const std::string& word : *options.StopWords) words.Add(word);
    }
    if (options.SpaceChars.any()) space = options.SpaceChars;
    if (options.IncludeChars.any()) include = options.IncludeChars;
    textParamsLoaded_ = true;
    SetTextIndexParams(&words, space, include);
  } catch (...) {
    failure = std::current_exception();
  }
  // Closed on success and on failure alike.
  Close(true);
  if (failure) std::rethrow_exception(failure);
}

// The data header is read first: if that read fails, the files are not deleted.
void TDataCursor::DeleteTable() {
  directory_.CheckWritable(tableName_);
  CheckClosed();
  std::uint8_t header[FileHeaderSize];
  std::string password;
  GetDataHeader(header, password);
  directory_.DeleteTable(tableName_);
}

void TDataCursor::RenameTable(const std::string& newName) {
  directory_.CheckWritable(tableName_);
  CheckClosed();
  // The new name is trimmed and loses the data extension; an empty base or one over 60 characters
  // is refused, naming it and the database.
  const std::string base = ExtractFileBaseName(TrimText(newName), Engine().TableDataExtension);
  if (base.empty() || base.size() > 60) {
    TEngineErrorContext context;
    context.TableName = base;
    context.DatabaseName = directory_.GetDisplayName();
    Engine().RaiseError(errInvalidTableFile, std::move(context));
  }
  std::uint8_t header[FileHeaderSize];
  std::string password;
  GetDataHeader(header, password);
  // The cursor takes the new name only after the directory's rename returns, so a failed rename
  // leaves it naming the table that still exists.
  directory_.RenameTable(tableName_, directory_, false, base);
  tableName_ = base;
}

// Index changes.

void TDataCursor::CheckIndexKeySize(TIndexDescriptor& descriptor, bool primary) {
  // Each key field counts its key size plus one byte; fields of key sizes 10 and 4 give 16, a
  // non-unique index adds 4 for the record ID to make 20.
  const std::string name = primary ? "Primary" : TrimText(descriptor.Name());
  int count = 0;
  // A key field number that names no field, or names a BLOB field, is refused; count comes back as
  // the number of key fields and becomes the descriptor's field count.
  const std::int32_t length = KeyFieldsLength(descriptor, count, [&](std::int16_t number) {
    const TFieldDescriptor* field = TableField(number);
    if (field == nullptr) Raise(errInvalidIndexField, std::to_string(number), name);
    if (field->DataType() == fldBlob) Raise(errInvalidIndexFieldName, field->Name(), name);
    return static_cast<std::int32_t>(FieldKeySize(*field)) + 1;
  });
  const bool unique = primary || descriptor.Unique();
  // The record ID of a non-unique key counts against the limits.
  const std::int32_t total = length + (unique ? 0 : 4);
  // The key must also fit a third of a page's data area: if the page size less its header were
  // 3000 bytes, no key could pass 1000.
  const std::int32_t third = (static_cast<std::int32_t>(table_->GetIndexPageSize()) - IndexPageHeaderSize) / 3;
  // An index with no key fields gives length 0 and is refused like an oversized one.
  if (length == 0 || total > MaxKeySize || total > third) Raise(errInvalidKeySize, {}, name);
  descriptor.SetFieldCount(static_cast<std::uint8_t>(count));
  descriptor.SetKeySize(static_cast<std::uint16_t>(total));
  // A primary index is always marked unique, whatever the descriptor said.
  if (primary) descriptor.SetUnique(true);
}

// The trailing option is not used; both entry points lead to AddIndex.
void TDataCursor::AddPrimaryIndex(TIndexDescriptor descriptor, bool removeDuplicatesSilently, std::uint8_t) {
  AddIndex(descriptor, true, removeDuplicatesSilently);
}

void TDataCursor::AddSecondaryIndex(TIndexDescriptor descriptor, bool removeDuplicatesSilently, std::uint8_t) {
  AddIndex(descriptor, false, removeDuplicatesSilently);
}

void TDataCursor::AddIndex(TIndexDescriptor descriptor, bool primary, bool removeDuplicatesSilently) {
  directory_.CheckWritable(tableName_);
  CheckExclusive();
  CheckWritable();
  CheckIndexKeySize(descriptor, primary);
  // A primary index can be added only while the table has none of its own.
  if (primary && !table_->HasNoPrimaryIndex()) Raise(errPrimaryIndexExists);
  // A pending transaction is committed first, so the implicit transaction below holds only the
  // index build.
  CommitPendingTransaction();
  const std::uint8_t previous = active_.Number;
  // The index file is backed up before any change; the restore after the transaction is told
  // whether the build completed.
  table_->BackupIndexFile(directory_);
  bool completed = true;
  std::exception_ptr refusal;
  {
    TImplicitTransaction transaction(*this);
    try {
      if (primary) {
        // The default primary index's keys give way to the new ones.
        ForceActiveIndex(PrimaryIndex);
        // The old primary tree's pages are freed and its root cleared before the new definition
        // goes in, so no old key survives under the new index.
        const std::int32_t root = table_->GetIndexRootPage(PrimaryIndex);
        if (root != 0) FreeIndexTree(root);
        table_->SetIndexRootPage(PrimaryIndex, 0);
        table_->AddPrimaryIndexDef(descriptor);
      } else {
        table_->AddSecondaryIndexDef(descriptor);
      }
      // A new secondary index takes the number equal to the index count after its definition is
      // added.
      const std::uint8_t number = primary ? PrimaryIndex : static_cast<std::uint8_t>(table_->GetIndexCount());
      const bool unique = primary || table_->GetIndexDef(number).Unique();
      const std::int32_t slots = table_->GetRecordSlotCount();
      const int step = std::max(GetProgressStep(), 1);
      int reported = 0;
      bool stopAsking = false;
      bool continueWork = true;
      std::vector<std::uint8_t> record(recordSize_, 0);
      TKeyBuffer key{};
      // Every record slot from 1 is visited, deleted ones included; a table with no records skips
      // the loop entirely.
      for (std::int32_t slot = 1; slot <= slots && table_->GetRecordCount() > 0; ++slot) {
        if (!FetchRecord(slot, rdForward, record.data())) Raise(errRecordBuffersCorrupt);
        if (record[0] != rsDeleted) {
          try {
            // Made active again for each record, since removing a duplicate makes the other
            // indexes active in turn.
            ForceActiveIndex(number);
            BuildKey(record.data(), key.data());
            // Only a unique index looks for an existing key: a duplicate is removed at once when
            // asked to, otherwise raised and handled just below.
            if (unique && KeyExists(key.data())) {
              if (removeDuplicatesSilently) {
                RemoveDuplicateRecord(record.data(), number);
              } else {
                RaiseDuplicateKey();
              }
            } else {
              InsertKey(key.data(), slot);
            }
          } catch (const EVellumEngineError& error) {
            // With a handler, it is asked until it answers to stop asking; from then on its last
            // answer to go on or stop applies to every later duplicate, and going on removes the
            // record.
            if (error.ErrorCode() == errDuplicateKey) {
              if (!HasDataLostHandler()) {
                // Without anyone to ask, no record is given up: the build
                // stops and the table stays as it was.
                refusal = std::current_exception();
                continueWork = false;
              } else {
                if (!stopAsking) DoDataLost(dlKeyViolation, error.Context().IndexName, stopAsking, continueWork);
                if (continueWork) RemoveDuplicateRecord(record.data(), number);
              }
            } else if (!stopAsking) {
              // Another engine error leaves the record without a key in the new index and asks the
              // handler, unless it has stopped being asked.
              DoDataLost(dlUnknown, std::string(), stopAsking, continueWork);
            }
          } catch (const std::exception&) {
            // Any other exception also goes to the handler, and the build goes on with the next
            // slot unless it answers to stop.
            DoDataLost(dlUnknown, std::string(), stopAsking, continueWork);
          }
        }
        // Percent of slots visited: slot 50 of 200 gives 25; it is reported only once it passes
        // the last report by the step, which is at least 1.
        const int percent = static_cast<int>(static_cast<std::int64_t>(slot) * 100 / slots);
        if (percent >= reported + step) {
          reported = percent;
          DoProgress(percent);
        }
        if (!continueWork) break;
      }
      // The last report is always 100, even when the build stopped early.
      if (reported < 100) DoProgress(100);
      // A stopped build is not committed, so the transaction drops all its changes.
      completed = continueWork;
      if (completed) {
        // The BLOB file is flushed only for a table with BLOB fields.
        FlushTable(true, true, true, table_->GetBlobFieldCount() > 0);
        transaction.Commit();
      }
    } catch (...) {
      // The transaction drops the changes; the index file comes back.
      completed = false;
      refusal = std::current_exception();
    }
  }
  if (completed) {
    table_->RestoreIndexFile(directory_, true, true);
  } else {
    table_->RestoreIndexFile(directory_, false, true);
    table_->DiscardBuffers(false, true, true);
  }
  // Counters, range, active index and filters are rebuilt on both paths; the previous index is
  // kept if it is natural order or still in range, otherwise the primary index.
  StoreFileCounters();
  ClearRange();
  ForceActiveIndex(previous <= table_->GetIndexCount() || previous == NaturalOrder ? previous : PrimaryIndex);
  Operation([&] { ApplyRangeAndFilters(); });
  SetToBegin();
  // A refusal is rethrown only after the cursor is back in a usable state.
  if (refusal) std::rethrow_exception(refusal);
}

// The index being built has no key for this record yet, so its bit marks it as skipped: index 3
// gives mask 8.
void TDataCursor::RemoveDuplicateRecord(std::uint8_t* record, int indexNumber) {
  RemoveRecordOutside(record, std::uint32_t{1} << indexNumber);
}

// Deletes the record's keys from each index whose bit in keyless is clear, lowers the record
// count, then frees the record's words, BLOBs and slot, found by the record number word.
void TDataCursor::RemoveRecordOutside(std::uint8_t* record, std::uint32_t keyless) {
  TActiveIndexKeeper keeper(*this);
  const std::int32_t number = GetRecordNumberWord(record);
  TKeyBuffer key{};
  for (int index = 0; index <= table_->GetIndexCount(); ++index) {
    if ((keyless & (std::uint32_t{1} << index)) != 0) continue;
    ForceActiveIndex(static_cast<std::uint8_t>(index));
    BuildKey(record, key.data());
    DeleteKey(key.data());
  }
  DecTableRecordCount();
  TPinnedRecord slot(*this);
  if (!slot.Fetch(number, rdNone, false)) Raise(errRecordBuffersCorrupt);
  ReleaseRecordWordsAndBlobs(slot->Data(), number);
  FreeRecordSlot(*slot);
  slot->SetDirty(true);
}

// Names are compared trimmed, by SameText; the first index that matches is deleted, and a name
// that matches none is refused.
void TDataCursor::DeleteIndex(const std::string& name) {
  CheckExclusive();
  CheckWritable();
  const std::string wanted = TrimText(name);
  int found = -1;
  for (int number = 0; number <= table_->GetIndexCount() && found < 0; ++number) {
    if (SameText(TrimText(table_->GetIndexDef(number).Name()), wanted)) found = number;
  }
  if (found < 0) Raise(errInvalidIndexName, {}, wanted);
  DropIndexes([&] { DeleteIndexAt(found, true, true); });
}

void TDataCursor::DeleteAllIndexes() {
  CheckExclusive();
  CheckWritable();
  // Runs from the highest index number down to 0, rebuilding the primary index when it is deleted.
  DropIndexes([&] {
    for (int number = table_->GetIndexCount(); number >= 0; --number) DeleteIndexAt(number, true, true);
  });
}

// Runs `drop` in a transaction of the table and flushes, then reads the
// table by its primary index from the start.
template <class Drop>
void TDataCursor::DropIndexes(Drop&& drop) {
  // A pending transaction is committed and the range cleared first; after the drop commits, the
  // cursor reads by the primary index from the start.
  CommitPendingTransaction();
  ClearRange();
  {
    TImplicitTransaction transaction(*this);
    drop();
    FlushTable(true, true, true, false);
    transaction.Commit();
  }
  StoreFileCounters();
  ForceActiveIndex(PrimaryIndex);
  Operation([&] { ApplyRangeAndFilters(); });
  SetToBegin();
}

// The default primary index has no tree of its own to free; any other index's tree is freed and
// its root cleared before its definition goes.
void TDataCursor::DeleteIndexAt(int number, bool rebuildPrimary, bool remove) {
  const std::uint8_t previous = active_.Number;
  const bool defaultPrimary = number == PrimaryIndex && table_->HasNoPrimaryIndex();
  if (!defaultPrimary) {
    ForceActiveIndex(static_cast<std::uint8_t>(number));
    const std::int32_t root = table_->GetIndexRootPage(number);
    if (root != 0) FreeIndexTree(root);
    table_->SetIndexRootPage(number, 0);
  }
  table_->DeleteIndexDef(number, remove);
  // Only deleting a primary index of the table's own, with rebuildPrimary set, leads to a rebuild.
  if (number == PrimaryIndex && !defaultPrimary && rebuildPrimary) {
    ForceActiveIndex(PrimaryIndex);
    RebuildPrimaryIndex();
  }
  // The previous index stays active if it is natural order or still in range, otherwise the
  // primary index takes its place.
  const bool stillThere = previous == NaturalOrder || previous <= table_->GetIndexCount();
  ForceActiveIndex(stillThere ? previous : PrimaryIndex);
}

// The record count is reset and recounted from the slots not deleted, and each gets a primary key
// pointing at its slot; DeleteIndexAt frees the old tree before calling this.
void TDataCursor::RebuildPrimaryIndex() {
  TActiveIndexKeeper keeper(*this);
  ForceActiveIndex(PrimaryIndex);
  table_->SetRecordCount(0);
  const std::int32_t slots = table_->GetRecordSlotCount();
  std::vector<std::uint8_t> record(recordSize_, 0);
  TKeyBuffer key{};
  for (std::int32_t slot = 1; slot <= slots; ++slot) {
    if (!FetchRecord(slot, rdForward, record.data())) Raise(errRecordBuffersCorrupt);
    if (record[0] == rsDeleted) continue;
    table_->IncRecordCount();
    BuildKey(record.data(), key.data());
    InsertKey(key.data(), slot);
  }
}

// Under the write lock the primary index goes back to the default and is rebuilt, the text index
// definition is reset and its parameters reread and marked changed; flushing is skipped for a
// read-only cursor.
void TDataCursor::ResetIndexDefinitions() {
  WriteLockTable();
  try {
    table_->SetIndexDef(PrimaryIndex, DefaultPrimaryIndexDescriptor());
    RebuildPrimaryIndex();
    TIndexDescriptor text;
    text.SetName(TextIndexName);
    text.SetKeySize(TextKeySize);
    text.SetCompression(icFull);
    text.SetNoKeyStats(true);
    table_->SetIndexDef(TextIndex, text);
    LoadTextIndexParams();
    textParamsChanged_ = true;
    if (!ReadOnly) FlushTable(true, true, true, false);
  } catch (...) {
    // An unlock failure is swallowed here, so the original exception is the one rethrown.
    try {
      WriteUnlockTable();
    } catch (const std::exception&) {
      // The rebuild's own failure is the one reported.
    }
    throw;
  }
  WriteUnlockTable();
}

}  // namespace pictova::db
