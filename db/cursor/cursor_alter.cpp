// Restructuring a table: new descriptors in place when only names and texts
// change, otherwise every record carried into a new table built beside the
// old one, which then replaces it whole. A value or record that cannot be
// carried over goes only when the data-lost handler lets it go.

#include <algorithm>
#include <cstring>

#include "db/core/field_convert.h"
#include "db/core/field_types.h"
#include "db/cursor/cursor_internal.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/data_table.h"
#include "db/storage/engine_error.h"
#include "db/storage/error_codes.h"
#include "db/storage/table_rewrite.h"

namespace pictova::db {

namespace {

// Rounds up to the next multiple of 8: 1000 stays 1000, while 1001 gives 1008 / 8 * 8 = 1008.
std::uint32_t RoundUpTo8(std::uint32_t value) { return (value + 7) / 8 * 8; }

// Whole sets are compared with the set type's own equality, so any character added or removed
// counts as a change.
bool SameCharSets(const TCharSet& a, const TCharSet& b) { return a == b; }

// The bytes that make a value of the type equal: a string up to its end.
bool SameValue(std::uint8_t type, const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
  // strncmp stops at the first NUL in either value, so bytes after a string's end are ignored:
  // "ab\0x" and "ab\0y" are the same value. At most `size` bytes are read.
  if (type == fldString) {
    return std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), size) == 0;
  }
  // Every other type is equal only when all `size` bytes match.
  return std::memcmp(a, b, size) == 0;
}

// What the data-lost questions decided so far.
struct TAlterAsk {
  // Set once the handler says not to ask again; later losses are then accepted without a question.
  bool StopAsking = false;
  // Set when the handler says to stop; it ends the copy loop and the rewrite is abandoned.
  bool Stopped = false;
};

}  // namespace

// After the checks and the rounding of both page sizes, the cursor is opened and one of three
// paths is taken: a full rewrite, a rebuild of only the indexes that differ, or an update of the
// stored texts.
void TDataCursor::AlterTable(const TTableDefinition& requested, bool noBackup) {
  directory_.CheckWritable(tableName_);
  CheckClosed();
  CheckExclusive();
  CheckWritable();
  TTableDefinition definition = requested;
  TTableOptions& options = definition.Options;
  // An index page size of 1020 becomes 1024, and a BLOB block size follows the same rule.
  options.IndexPageSize = RoundUpTo8(options.IndexPageSize);
  options.BlobBlockSize = RoundUpTo8(options.BlobBlockSize);
  Open();
  ThenClose(*this, [&] {
    // Natural order makes the rewrite's SetToBegin / GetNextRecord walk the records in slot order.
    SetActiveIndex(NaturalOrder);
    const int oldCount = table_->GetFieldCount();
    // New fields get numbers no old field has, so values follow numbers.
    std::int16_t nextNumber = 0;
    // The highest field number among old and new fields is found first. With old numbers 1 to 3
    // and a new definition holding 2, 3 and two zeros, the zeros become 4 and 5.
    for (int n = 1; n <= oldCount; ++n) nextNumber = std::max(nextNumber, table_->GetFieldDef(n)->FieldNumber());
    for (const TFieldDescriptor& field : definition.Fields) nextNumber = std::max(nextNumber, field.FieldNumber());
    for (TFieldDescriptor& field : definition.Fields) {
      if (field.FieldNumber() <= 0) field.SetFieldNumber(++nextNumber);
    }
    ValidateTableDefinition(definition);
    const TTableDefinition current = CurrentDefinition();
    // -1 asks to keep the table's current last auto-increment value.
    if (options.LastAutoIncValue == -1) options.LastAutoIncValue = table_->GetLastAutoIncValue();
    // Options left empty in the request keep the current table's values.
    if (!options.StopWords.has_value()) options.StopWords = current.Options.StopWords;
    if (options.SpaceChars.none()) options.SpaceChars = current.Options.SpaceChars;
    if (options.IncludeChars.none()) options.IncludeChars = current.Options.IncludeChars;

    // Any change of encryption, of the password of an encrypted table, of either page size, of the
    // locale or of the field count forces a rewrite. So does any field descriptor that differs at
    // its position.
    bool rewrite = options.Encrypted != current.Options.Encrypted ||
                   (options.Encrypted && options.Password != current.Options.Password) ||
                   options.IndexPageSize != current.Options.IndexPageSize ||
                   options.BlobBlockSize != current.Options.BlobBlockSize ||
                   options.LocaleID != current.Options.LocaleID || definition.FieldCount() != oldCount;
    for (int i = 0; !rewrite && i < oldCount; ++i) {
      rewrite = CompareFieldDescriptors(*table_->GetFieldDef(i + 1), definition.Fields[static_cast<std::size_t>(i)]) != 0;
    }
    // Indexes need work when the secondary count or the text-index parameters differ. Slots 0
    // through SecondaryCount are checked one by one only while neither case has been decided yet.
    bool indexes = definition.SecondaryCount != current.SecondaryCount ||
                   *options.StopWords != *current.Options.StopWords ||
                   !SameCharSets(options.SpaceChars, current.Options.SpaceChars) ||
                   !SameCharSets(options.IncludeChars, current.Options.IncludeChars);
    for (int slot = 0; !rewrite && !indexes && slot <= definition.SecondaryCount; ++slot) {
      indexes = IndexNeedsRebuild(table_->GetIndexDef(slot), definition.Indexes[static_cast<std::size_t>(slot)],
                                  definition.FieldCount(), definition.Fields.data());
    }
    // The text index is kept outside that slot range, so it is compared on its own.
    indexes = indexes || (!rewrite && IndexNeedsRebuild(table_->GetIndexDef(TextIndex), definition.Indexes[TextIndex],
                                                        definition.FieldCount(), definition.Fields.data()));

    // A memory database never gets a backup copy.
    const bool noBackups = noBackup || directory_.IsMemoryDatabase();
    if (rewrite) {
      AlterByRewrite(definition, noBackups);
    } else if (indexes) {
      AlterIndexes(definition, current, noBackups);
    } else {
      // Names, descriptions and texts only.
      WriteLocked([&] {
        // Only descriptors and texts change, so the records and keys stay as they are; the
        // definition is written under the write lock and flushed.
        UpdateDefinitionTexts(definition, oldCount);
        FlushTable(true, true, true, false);
      });
      DoProgress(100);
    }
  });
}

// Field numbers are reset to the fields' positions (1, 2, ...). Each index's field numbers are
// taken from its current stored definition, so only names and texts of the first `fieldCount`
// fields and of the indexes change. Options are stored last.
void TDataCursor::UpdateDefinitionTexts(const TTableDefinition& definition, int fieldCount) {
  for (int i = 0; i < fieldCount; ++i) {
    TFieldDescriptor field = definition.Fields[static_cast<std::size_t>(i)];
    field.SetFieldNumber(static_cast<std::int16_t>(i + 1));
    SetTableFieldDescriptor(i + 1, field);
  }
  for (int slot = 0; slot <= definition.SecondaryCount; ++slot) {
    TIndexDescriptor index = definition.Indexes[static_cast<std::size_t>(slot)];
    for (int k = 0; k < index.FieldCount(); ++k) index.SetFieldNumber(k, table_->GetIndexDef(slot).FieldNumber(k));
    UpdateIndexDefText(slot, index);
  }
  table_->SetTableInfo(definition.Options, nullptr);
}

// Frees the index tree when it has a root, then records root 0, which marks the index as having no
// pages.
void TDataCursor::FreeIndexPages(int number) {
  TActiveIndexKeeper keeper(*this);
  ForceActiveIndex(static_cast<std::uint8_t>(number));
  // The keeper is made before the index is forced, so that the tree is freed through the index
  // being dropped.
  const std::int32_t root = table_->GetIndexRootPage(number);
  if (root != 0) FreeIndexTree(root);
  table_->SetIndexRootPage(number, 0);
}

void TDataCursor::AlterIndexes(const TTableDefinition& definition, const TTableDefinition& current, bool noBackup) {
  const TTableOptions& options = definition.Options;
  const int oldCount = current.SecondaryCount;
  const int newCount = definition.SecondaryCount;
  const int fieldCount = definition.FieldCount();
  // A pending transaction is committed first, so that the implicit transaction below holds only
  // this rebuild.
  CommitPendingTransaction();
  bool completed = false;
  std::exception_ptr failure;
  {
    TImplicitTransaction transaction(*this);
    try {
      // Index n to build: bit n.
      std::uint32_t marked = 0;
      // Slots past the new count are dropped from the highest one down, their pages freed first.
      for (int slot = oldCount; slot > newCount; --slot) {
        FreeIndexPages(slot);
        table_->DeleteIndexDef(slot, true);
      }
      // An unchanged existing slot keeps its tree. A changed one is freed and redefined, and a new
      // one is only defined; both are marked.
      for (int slot = 0; slot <= newCount; ++slot) {
        const TIndexDescriptor& wanted = definition.Indexes[static_cast<std::size_t>(slot)];
        if (slot <= oldCount) {
          if (!IndexNeedsRebuild(table_->GetIndexDef(slot), wanted, fieldCount, definition.Fields.data())) continue;
          FreeIndexPages(slot);
        }
        table_->SetIndexDef(slot, wanted);
        marked |= std::uint32_t{1} << slot;
      }
      table_->SetIndexCount(newCount);
      const TIndexDescriptor& text = definition.Indexes[TextIndex];
      // The text index is rebuilt when its stop words, its character sets or its own definition
      // differ.
      const bool textMarked =
          *options.StopWords != *current.Options.StopWords ||
          !SameCharSets(options.SpaceChars, current.Options.SpaceChars) ||
          !SameCharSets(options.IncludeChars, current.Options.IncludeChars) ||
          IndexNeedsRebuild(table_->GetIndexDef(TextIndex), text, fieldCount, definition.Fields.data());
      if (textMarked) {
        FreeIndexPages(TextIndex);
        table_->SetIndexDef(TextIndex, text);
        // Stop words go in sorted by the cursor's locale, and repeated words are ignored.
        TLocaleStringList words;
        words.SetLocale(locale_);
        words.SetSorted(true);
        words.SetDuplicates(dupIgnore);
        for (const std::string& word : *options.StopWords) words.Add(word);
        SetTextIndexParams(&words, options.SpaceChars, options.IncludeChars);
      }

      const std::int32_t slots = table_->GetRecordSlotCount();
      const bool asking = HasDataLostHandler();
      bool stopAsking = false;
      bool continueWork = true;
      int reported = 0;
      std::vector<std::uint8_t> record(recordSize_, 0);
      TKeyBuffer key{};
      // Runs `work` for each marked slot, with that index forced active so that BuildKey,
      // KeyExists and InsertKey act on it.
      const auto each = [&](auto&& work) {
        for (int slot = 0; slot <= newCount; ++slot) {
          if ((marked & (std::uint32_t{1} << slot)) == 0) continue;
          ForceActiveIndex(static_cast<std::uint8_t>(slot));
          work(slot);
        }
      };
      // Slots are numbered from 1. Nothing is read when no index is to be built, and the loop ends
      // as soon as the handler says stop.
      for (std::int32_t slot = 1; (marked != 0 || textMarked) && slot <= slots && continueWork; ++slot) {
        if (!FetchRecord(slot, rdForward, record.data())) Raise(errRecordBuffersCorrupt);
        // Deleted slots get no keys but still count toward progress.
        if (record[0] != rsDeleted) {
          try {
            // Every unique key is tested before any goes in: a record
            // given up has a key in no index being built.
            each([&](int index) {
              if (index != PrimaryIndex && !table_->GetIndexDef(index).Unique()) return;
              BuildKey(record.data(), key.data());
              if (KeyExists(key.data())) RaiseDuplicateKey();
            });
            each([&](int) {
              BuildKey(record.data(), key.data());
              InsertKey(key.data(), slot);
            });
            if (textMarked && HasTextIndex()) IndexRecordWords(record.data());
          } catch (const EVellumEngineError& error) {
            // A failure other than a duplicate key is asked about as an unknown loss, unless
            // asking has stopped; the record is not removed.
            if (error.ErrorCode() != errDuplicateKey) {
              if (!stopAsking) DoDataLost(dlUnknown, std::string(), stopAsking, continueWork);
            } else if (!asking) {
              // Without anyone to ask no record is given up: the table
              // stays as it was.
              throw;
            } else {
              if (!stopAsking) DoDataLost(dlKeyViolation, error.Context().IndexName, stopAsking, continueWork);
              // The record is removed only when the run goes on. The mask tells which indexes are
              // being built.
              if (continueWork) RemoveRecordOutside(record.data(), marked);
            }
          } catch (const std::exception&) {
            DoDataLost(dlUnknown, std::string(), stopAsking, continueWork);
          }
        }
        // Progress is counted over all slots, deleted ones included.
        StepProgress(slot, slots, reported);
      }
      DoProgress(100);
      // A stop asked for by the handler counts as not completed: nothing is committed.
      completed = continueWork;
      if (completed) {
        // The definition texts are written only after every key went in, inside the same
        // transaction.
        UpdateDefinitionTexts(definition, fieldCount);
        if (textParamsChanged_) WriteTextIndexParams();
        FlushTable(true, true, true, false);
        // Until the commit the index file is as it was: that is the copy
        // kept beside the table, in place of an older one.
        if (!noBackup) table_->BackupIndexFile(directory_);
        transaction.Commit();
      }
    } catch (...) {
      // Any exception, including a rethrown duplicate key, is kept and thrown again only after the
      // cleanup below.
      completed = false;
      failure = std::current_exception();
    }
  }
  if (!completed) {
    // Rolled back, the transaction never reached the files (a failed
    // commit's journal put them back), nor an older backup.
    textParamsLoaded_ = false;
    textParamsChanged_ = false;
    table_->DiscardBuffers(false, true, true);
  }
  // File counters are stored whether the rebuild completed or not.
  StoreFileCounters();
  if (failure) std::rethrow_exception(failure);
}

void TDataCursor::AlterByRewrite(const TTableDefinition& definition, bool noBackup) {
  const int oldCount = table_->GetFieldCount();
  // Old field position -> new position (0: dropped).
  std::vector<int> target(static_cast<std::size_t>(oldCount + 1), 0);
  for (int n = 1; n <= oldCount; ++n) {
    const std::int16_t number = table_->GetFieldDef(n)->FieldNumber();
    for (int p = 0; p < definition.FieldCount(); ++p) {
      if (definition.Fields[static_cast<std::size_t>(p)].FieldNumber() == number) target[static_cast<std::size_t>(n)] = p + 1;
    }
  }
  const std::string workName = FreeWorkTableName();
  TTableRewrite rewrite(directory_, tableName_, workName);
  // Unique keys and checks are tested on every append here; the savepoint
  // of each keeps a refused append from leaving anything behind, and the
  // new table is flushed once it is whole.
  auto work = OpenWorkTable(directory_, workName, definition);
  // Record IDs are copied from the old records, not assigned anew.
  work->KeepRecordIDs = true;

  const bool asking = dataLost_ != nullptr;
  TAlterAsk ask;
  // Asks about one loss; false when the whole run is to stop. Without a
  // handler nothing is lost silently: the run fails with `code`.
  const auto accept = [&](TDataLostCause cause, const std::string& context, std::uint16_t code,
                          const std::string& field, const std::string& index) {
    if (!asking) {
      if (cause == dlFieldDeletion) return true;
      Raise(code, field, index);
    }
    if (ask.StopAsking) return true;
    bool continueWork = true;
    DoDataLost(cause, context, ask.StopAsking, continueWork);
    if (!continueWork) ask.Stopped = true;
    return continueWork;
  };

  // Each buffer has its own table's record size, since the two layouts differ.
  std::vector<std::uint8_t> from(static_cast<std::size_t>(recordSize_), 0);
  std::vector<std::uint8_t> to(static_cast<std::size_t>(work->recordSize_), 0);
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> value;
  std::vector<std::uint8_t> back;
  const std::int64_t total = GetRecordCount();
  std::int64_t done = 0;
  int reported = 0;
  SetToBegin();
  while (!ask.Stopped && GetNextRecord(from.data()) == crOK) {
    // Fields that get no value from the old record keep the new table's defaults.
    work->InitRecordDefaults(to.data());
    SetRecordID(to.data(), GetRecordID(from.data()));
    for (int n = 1; n <= oldCount && !ask.Stopped; ++n) {
      const TFieldDescriptor& field = GetTableFieldDescriptor(n);
      const int p = target[static_cast<std::size_t>(n)];
      if (p == 0) {
        accept(dlFieldDeletion, field.Name(), errInvalidField, field.Name(), {});
        continue;
      }
      // A null value stays null in the new field.
      if (FieldIsNull(field, from.data())) {
        work->SetTableFieldData(p, to.data(), nullptr);
        continue;
      }
      const TFieldDescriptor& into = work->GetTableFieldDescriptor(p);
      // A BLOB moves only into a BLOB field, read whole and written into the cleared new field; an
      // empty value is only opened.
      if (field.DataType() == fldBlob) {
        if (into.DataType() != fldBlob) {
          accept(dlFieldConversion, field.Name(), errInvalidFieldDefinition, into.Name(), {});
          continue;
        }
        ReadBlobValue(field, from.data(), bytes);
        work->SetTableFieldData(p, to.data(), nullptr);
        std::int32_t size = 0;
        work->OpenBlob(p, to.data(), true, bomWrite, false, size);
        if (!bytes.empty()) work->WriteBlob(p, to.data(), true, static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
        continue;
      }
      const std::size_t oldSize = field.PhysicalSize();
      const std::size_t newSize = into.PhysicalSize();
      // Conversion works in place in `value`, so it gets room for the larger of both sizes, at
      // least 64 bytes, plus one. For sizes 10 and 200 that is 201 bytes.
      const std::size_t room = std::max<std::size_t>({oldSize, newSize, 64}) + 1;
      value.assign(room, 0);
      bool isNull = false;
      GetTableFieldData(n, from.data(), isNull, value.data());
      // The old bytes are kept for the round-trip comparison below.
      const std::vector<std::uint8_t> original(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(oldSize));
      bool converted =
          into.DataType() != fldBlob && ConvertFieldValueChecked(field.DataType(), oldSize, into.DataType(), newSize,
                                                                 into.Scale(), value.data()) == cvConverted;
      // A value the new field cannot hold whole (a cut string, lost digits
      // or bits) is a loss too: converting it back must give it again.
      if (converted && !(field.DataType() == into.DataType() && oldSize == newSize && field.Scale() == into.Scale()) &&
          (field.DataType() != fldString || into.DataType() == fldString)) {
        back.assign(room, 0);
        std::memcpy(back.data(), value.data(), newSize);
        converted = ConvertFieldValueChecked(into.DataType(), newSize, field.DataType(), oldSize, field.Scale(),
                                             back.data()) == cvConverted &&
                    SameValue(field.DataType(), back.data(), original.data(), oldSize);
      }
      // A refused conversion leaves the new field at its default.
      if (!converted) {
        accept(dlFieldConversion, field.Name(), errInvalidFieldDefinition, into.Name(), {});
        continue;
      }
      work->SetTableFieldData(p, to.data(), value.data());
    }
    if (ask.Stopped) break;
    try {
      // The record's own savepoint undoes a refused append; its BLOBs are freed and, without a
      // handler, the error ends the rewrite.
      work->AppendRecord(to.data(), false, true, false, true, false);
    } catch (const EVellumEngineError& error) {
      work->FreeRecordBlobs(to.data());
      const std::uint32_t code = error.ErrorCode();
      if (!asking) throw;
      // Duplicate keys, range or required-value failures and other errors are each reported with
      // their own cause.
      if (code == errDuplicateKey) {
        accept(dlKeyViolation, error.ErrorIndexName(), 0, {}, {});
      } else if (code == errBelowMinimum || code == errAboveMaximum || code == errValueRequired) {
        accept(dlValidityCheckFail, error.ErrorFieldName(), 0, {}, {});
      } else {
        accept(dlUnknown, {}, 0, {}, {});
      }
    }
    // The BLOB buffers of both records are released after each record, whether the append
    // succeeded or not.
    work->FreeRecordBlobs(to.data());
    FreeRecordBlobs(from.data());
    StepProgress(++done, total, reported);
  }
  if (ask.Stopped) {
    // The work table goes with the rewrite; the table stays as it was.
    work->Close();
    return;
  }
  // The new table takes over the counters and the requested last auto-increment value before it is
  // closed.
  HandOverCounters(*work, definition.Options.LastAutoIncValue);
  work->Close();
  // The work cursor is released and this cursor closed before the commit, which swaps the new
  // table in and keeps a backup unless `noBackup` is set.
  work.reset();
  DoProgress(100);
  Close();
  rewrite.Commit(!noBackup);
}

}  // namespace pictova::db
