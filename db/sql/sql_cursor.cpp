/*
 * Wraps one TDataCursor for the SQL layer. The constructor creates the cursor and the destructor
 * deletes it unless the database has already freed it. Most members forward to it, and navigation
 * results become true only for crOK. Writes feed a growth count: Append and the bulk calls report
 * a record's size, WriteBlob its byte count, and Delete gives a record back while a limit is set.
 * GrewLimited throws TResultOutgrewMemory once the count passes the budget that LimitGrowth set.
 * Append, Modify and Cancel free every BLOB opened in the record whether or not the write throws.
 */
#include "db/sql/sql_cursor.h"

#include <cstring>

#include "db/core/expressions/exp_token.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/data_directory.h"
#include "db/storage/file_table.h"

namespace pictova::db {

namespace {

// What a stored row or BLOB takes beyond its bytes, about: index entries
// and the unused room of its blocks.
constexpr std::int64_t kWriteOverhead = 64;

}  // namespace

// Creates the cursor first so that the evaluation error code is in place before the table is
// named.
TSqlCursor::TSqlCursor(TDataDirectory& database, const std::string& tableName) {
  cursor_ = new TDataCursor(database);
  // What its expressions raise on reads after the statement ran (a live
  // result's computed fields and filters) is the statement's error.
  cursor_->SetEvaluationErrorCode(errSqlExecution);
  // If a constructor throws, its destructor never runs, so without this catch the new cursor would
  // leak when SetTableName fails.
  try {
    cursor_->SetTableName(tableName);
  } catch (...) {
    delete cursor_;
    throw;
  }
}

TSqlCursor::~TSqlCursor() {
  // A database being freed frees the cursors still registered with it, and
  // may do so before the statement that made them goes.
  if (TSafeObject::IsValidObject(cursor_)) delete cursor_;
}

TExpCursor* TSqlCursor::AsExpCursor() const { return cursor_; }

void TSqlCursor::SetDisplayName(const std::string& name) { cursor_->SetDisplayTableName(name); }

void TSqlCursor::SetOpenFlags(const TSqlOpenFlags& flags) {
  cursor_->ReadOnly = flags.ReadOnly;
  cursor_->Exclusive = flags.Exclusive;
  cursor_->EngineCursor = flags.EngineCursor;
  cursor_->ResultTable = flags.ResultTable;
  cursor_->TemporaryFiles = flags.TemporaryFiles;
  cursor_->Uncounted = flags.Uncounted;
  cursor_->AppendOnly = flags.AppendOnly;
}

void TSqlCursor::Open() { cursor_->Open(); }
void TSqlCursor::Close() { cursor_->Close(); }
bool TSqlCursor::IsOpen() const { return cursor_->IsOpen(); }
// Tells whether the database has already freed the cursor; the forwarding members use cursor_
// without this check.
bool TSqlCursor::IsAlive() const { return TSafeObject::IsValidObject(cursor_); }
TDataDirectory& TSqlCursor::Database() const { return cursor_->Directory(); }
// Returns false while no table is attached. Otherwise an exact match or a SameFileName match
// counts.
bool TSqlCursor::OnTable(const std::string& name) const {
  if (cursor_->Table() == nullptr) return false;
  // The name as the table gives it, as a load's statements mostly write it.
  const std::string& own = cursor_->Table()->TableName();
  return own == name || SameFileName(own, name);
}
bool TSqlCursor::AppendOnly() const { return cursor_->AppendOnly; }
TDataTable* TSqlCursor::Table() const { return cursor_->Table(); }

// False while no table is attached, so this never reads a null table.
bool TSqlCursor::TableInTransaction() const {
  return cursor_->Table() != nullptr && cursor_->Table()->IsInTransaction();
}

std::int32_t TSqlCursor::RecordSize() const { return cursor_->RecordBufferSize(); }
TLocaleID TSqlCursor::Locale() const { return cursor_->GetTableLocale(); }
std::uint32_t TSqlCursor::BlobBlockSize() const { return cursor_->GetBlobBlockSize(); }
// Widens the block count to 64 bits before multiplying. For example, 3,000,000 blocks of 4096
// bytes give 12,288,000,000, which 32 bits cannot hold.
std::int64_t TSqlCursor::BlobBytes() const {
  return std::int64_t{cursor_->GetBlobBlockCount()} * cursor_->GetBlobBlockSize();
}
int TSqlCursor::FieldCount() const { return cursor_->GetFieldCount(); }

const TFieldDescriptor& TSqlCursor::TableField(int fieldNumber) const {
  return cursor_->GetTableFieldDescriptor(fieldNumber);
}

int TSqlCursor::FieldNumberOf(const std::string& name) const { return cursor_->GetTableFieldNumber(name); }

// Static: a field counts as hidden when its descriptor's byte at CursorFieldOffset is nonzero.
bool TSqlCursor::IsHiddenField(const TFieldDescriptor& field) {
  return field.Bytes[TFieldDescriptor::CursorFieldOffset] != 0;
}

int TSqlCursor::SecondaryIndexCount() const { return cursor_->GetIndexCount(); }

const TIndexDescriptor& TSqlCursor::IndexDefinition(int number) const { return cursor_->GetIndexDefinition(number); }

bool TSqlCursor::HasDefaultPrimaryIndex() const { return cursor_->HasDefaultPrimaryIndex(); }

// Compares the requested index with index number. The third argument is always true, and exact is
// passed inverted as the fourth.
bool TSqlCursor::IndexMatches(const TIndexDescriptor& requested, int number, bool exact) const {
  return cursor_->IndexMatchesFields(requested, cursor_->GetIndexDefinition(number), true, !exact);
}

bool TSqlCursor::KeyFieldDescending(int number, int position) const {
  return TDataCursor::KeyFieldDescending(IndexDefinition(number), position);
}

void TSqlCursor::SwitchIndex(std::uint8_t number) { cursor_->SwitchIndex(number); }
void TSqlCursor::SetIndexName(const std::string& name) { cursor_->SetIndexName(name); }
std::uint8_t TSqlCursor::ActiveIndex() const { return cursor_->GetActiveIndex(); }

std::int32_t TSqlCursor::KeyLength() const { return cursor_->GetCurrentKeyLength(); }

bool TSqlCursor::PlainKeys() const { return cursor_->PlainKeyCompare(); }

void TSqlCursor::BuildKey(const std::uint8_t* record, std::uint8_t* key) const { cursor_->BuildKey(record, key); }

// Compares only the active index's current key length, so both buffers must hold at least that
// many bytes.
int TSqlCursor::CompareKeys(const std::uint8_t* left, const std::uint8_t* right) const {
  return cursor_->CompareKeys(left, right, cursor_->GetCurrentKeyLength());
}

// Passes 0 as the field count for both ends, and the first argument is always false.
void TSqlCursor::SetRange(const std::uint8_t* start, const std::uint8_t* end) {
  cursor_->SetRange(false, start, 0, end, 0);
}

// The same record bounds both ends, each limited to fieldCount fields.
void TSqlCursor::SetKeyRange(const std::uint8_t* record, int fieldCount) {
  cursor_->SetRange(false, record, fieldCount, record, fieldCount);
}

void TSqlCursor::ResetRange() {
  cursor_->ResetRange();
}

bool TSqlCursor::RangeActive() const { return cursor_->RangeActive(); }

// Copies at most slots.size() indexes into the fixed slots and counts every index but the first as
// secondary. For example, 3 indexes give 2 secondary, and an empty list gives 0 instead of -1.
std::uint32_t TSqlCursor::IndexPageSizeFor(const TSqlTableDefinition& definition) {
  TIndexSlots slots{};
  for (std::size_t i = 0; i < definition.Indexes.size() && i < slots.size(); ++i) slots[i] = definition.Indexes[i];
  const int secondary = definition.Indexes.empty() ? 0 : static_cast<int>(definition.Indexes.size()) - 1;
  return TDataCursor::CalcIndexPageSize(static_cast<int>(definition.Fields.size()), definition.Fields.data(), slots,
                                        secondary);
}

void TSqlCursor::SetToBegin() { cursor_->SetToBegin(); }
void TSqlCursor::SetToEnd() { cursor_->SetToEnd(); }
// These four move the cursor and fill record. They return true only when the cursor reports crOK,
// and any other result code reads as false.
bool TSqlCursor::Next(std::uint8_t* record) { return cursor_->GetNextRecord(record) == crOK; }
bool TSqlCursor::Prior(std::uint8_t* record) { return cursor_->GetPriorRecord(record) == crOK; }
bool TSqlCursor::First(std::uint8_t* record) { return cursor_->GetFirstRecord(record) == crOK; }
bool TSqlCursor::Last(std::uint8_t* record) { return cursor_->GetLastRecord(record) == crOK; }

// lock is passed on to the cursor's read of the current record.
bool TSqlCursor::Current(std::uint8_t* record, bool lock) { return cursor_->GetCurRecord(record, lock) == crOK; }

std::int32_t TSqlCursor::RecordCount() const { return cursor_->GetRecordCount(); }

std::int32_t TSqlCursor::TableRecordCount() const { return cursor_->GetTableRecordCount(); }
std::int32_t TSqlCursor::CurrentRecordNumber() const { return cursor_->GetCurrentRecordNumber(); }
void TSqlCursor::Refresh() { cursor_->Refresh(); }
void TSqlCursor::Reinitialize() { cursor_->Reinitialize(); }
void TSqlCursor::ReinitializeAtBegin() { cursor_->ReinitializeAtBegin(); }
void TSqlCursor::StoreFileCounters() { cursor_->StoreFileCounters(); }
void TSqlCursor::SetSuppressChangeCheck(bool suppress) { cursor_->SuppressChangeCheck = suppress; }

void TSqlCursor::InitRecord(std::uint8_t* record) { cursor_->InitRecordDefaults(record); }

// Passes a null destination, so only the null flag is read. isNull starts true in case the cursor
// leaves it unset.
bool TSqlCursor::IsNull(int fieldNumber, const std::uint8_t* record) const {
  bool isNull = true;
  cursor_->GetTableFieldData(fieldNumber, record, isNull, nullptr);
  return isNull;
}

// For a BLOB field, destination is never written because nullptr is passed; ReadBlob gives the
// contents. The result is true when the value is not null.
bool TSqlCursor::ReadField(int fieldNumber, const std::uint8_t* record, void* destination) const {
  bool isNull = true;
  const bool blob = cursor_->GetTableFieldDescriptor(fieldNumber).DataType() == fldBlob;
  cursor_->GetTableFieldData(fieldNumber, record, isNull, blob ? nullptr : destination);
  return !isNull;
}

void TSqlCursor::WriteField(int fieldNumber, std::uint8_t* record, const void* value) {
  cursor_->SetTableFieldData(fieldNumber, record, value);
}

// Temporarily points the token at fieldNumber so GetColumnValue reads that column. Source and
// FieldNumber are restored whether or not the read throws, so the token again describes its own
// column afterwards.
void TSqlCursor::ReadColumn(const std::uint8_t* record, TExpToken& token, int fieldNumber) const {
  TExpSource* source = token.Source;
  const std::int16_t number = token.FieldNumber;
  token.FieldNumber = static_cast<std::int16_t>(fieldNumber);
  try {
    cursor_->GetColumnValue(record, token);
  } catch (...) {
    token.Source = source;
    token.FieldNumber = number;
    throw;
  }
  token.Source = source;
  token.FieldNumber = number;
}

std::int32_t TSqlCursor::RecordID(const std::uint8_t* record) { return TDataCursor::GetRecordID(record); }
void TSqlCursor::SetRecordID(std::uint8_t* record, std::int32_t id) { TDataCursor::SetRecordID(record, id); }

// Copies hash.size() bytes from digest, so digest must hold at least that many.
void TSqlCursor::SetRecordHash(std::uint8_t* record, const std::uint8_t* digest) {
  TMD5Digest hash;
  std::memcpy(hash.data(), digest, hash.size());
  TDataCursor::SetRecordHash(record, hash);
}

void TSqlCursor::SetKeepRecordIDs(bool keep) { cursor_->KeepRecordIDs = keep; }

bool TSqlCursor::FindByKey(const std::uint8_t* record, std::uint8_t* found) {
  return cursor_->FindRecordByKey(record, found);
}

bool TSqlCursor::LookUpByKey(std::uint8_t index, const std::uint8_t* record, std::uint8_t* found) {
  return cursor_->LookUpRecordByKey(index, record, found);
}

bool TSqlCursor::PlaceOnRecord(const std::uint8_t* record) { return cursor_->PlaceOnRecord(record); }

std::int32_t TSqlCursor::RecordNumber(const std::uint8_t* record) { return TDataCursor::GetRecordNumberWord(record); }

bool TSqlCursor::LookUpAllByKey(const std::uint8_t* record, int fieldCount, std::int32_t most,
                                std::vector<std::uint8_t>& found) {
  return cursor_->LookUpRecordsByKey(record, fieldCount, most, found);
}

// Opening for read reports the size, and the vector gets exactly that many bytes. The read is
// skipped when size is 0, which gives an empty vector. The BLOB is freed on both the normal and
// the throwing path.
std::vector<std::uint8_t> TSqlCursor::ReadBlob(int fieldNumber, std::uint8_t* record) {
  std::int32_t size = 0;
  cursor_->OpenBlob(fieldNumber, record, true, bomRead, false, size);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  try {
    if (size > 0) cursor_->ReadBlob(fieldNumber, record, true, size, bytes.data(), 0);
  } catch (...) {
    cursor_->FreeBlob(fieldNumber, record, true);
    throw;
  }
  cursor_->FreeBlob(fieldNumber, record, true);
  return bytes;
}

// Opens for write, and when truncate is set, empties the BLOB before writing size bytes at offset
// 0. The BLOB stays open until Append, Modify or Cancel frees all BLOBs, and its size counts
// toward growth.
void TSqlCursor::WriteBlob(int fieldNumber, std::uint8_t* record, const void* bytes, std::int32_t size,
                           bool truncate) {
  std::int32_t current = 0;
  cursor_->OpenBlob(fieldNumber, record, true, bomWrite, false, current);
  if (truncate) cursor_->TruncateBlob(fieldNumber, record, true, 0);
  cursor_->WriteBlob(fieldNumber, record, true, size, bytes, 0);
  Grew(size);
}

// The BLOBs a write opened in the record go with the write: the engine
// writes row after row through one cursor, which holds few open BLOBs.
void TSqlCursor::Append(std::uint8_t* record, bool computeHash) {
  // A failed append frees the BLOBs too, so they do not stay open for the next row. Growth is
  // counted only after a successful append.
  try {
    cursor_->AppendRecord(record, false, computeHash, false, false, false);
  } catch (...) {
    cursor_->FreeAllBlobs(true);
    throw;
  }
  cursor_->FreeAllBlobs(true);
  Grew(RecordSize());
}
bool TSqlCursor::DeferKeys() { return cursor_->DeferKeys(); }
void TSqlCursor::PutDeferredKeys() { cursor_->PutDeferredKeys(); }
void TSqlCursor::DropDeferredKeys() { cursor_->DropDeferredKeys(); }
bool TSqlCursor::StartBulkFill() { return cursor_->StartBulkFill(); }
// Each bulk-appended row counts one record size toward growth.
void TSqlCursor::BulkAppend(const std::uint8_t* record, bool computeHash) {
  cursor_->BulkAppend(record, computeHash);
  Grew(RecordSize());
}
std::uint8_t* TSqlCursor::BulkRoom() { return cursor_->BulkRoom(); }
// Counts a full record as grown when the room is handed out, before the caller fills it.
std::uint8_t* TSqlCursor::BulkAppendRoom() {
  std::uint8_t* next = cursor_->BulkAppendRoom();
  Grew(RecordSize());
  return next;
}
void TSqlCursor::FinishBulkFill() { cursor_->FinishBulkFill(); }
void TSqlCursor::DropBulkFill() { cursor_->DropBulkFill(); }

// Frees the record's BLOBs whether or not the modify throws. A modified row adds nothing to the
// growth count.
void TSqlCursor::Modify(std::uint8_t* record) {
  try {
    cursor_->ModifyRecord(record, true, false, false);
  } catch (...) {
    cursor_->FreeAllBlobs(true);
    throw;
  }
  cursor_->FreeAllBlobs(true);
}
// Gives back RecordSize() plus kWriteOverhead only while a limit is set, mirroring GrewLimited.
// Deleting rows that existed before LimitGrowth can drive grown_ below zero.
void TSqlCursor::Delete(std::uint8_t* record) {
  cursor_->DeleteRecord(record, false);
  if (growthLimit_ > 0) grown_ -= RecordSize() + kWriteOverhead;
}

// Sets the budget and restarts the count from zero, so growth before this call never counts
// against it.
void TSqlCursor::LimitGrowth(std::int64_t bytes) {
  growthLimit_ = bytes;
  grown_ = 0;
}

// Each call adds bytes plus kWriteOverhead. For example, with a limit of 1000 and 200-byte
// records, each call adds 264. Three calls reach 792, and the fourth reaches 1056 and throws.
void TSqlCursor::GrewLimited(std::int64_t bytes) {
  grown_ += bytes + kWriteOverhead;
  if (grown_ > growthLimit_) throw TResultOutgrewMemory{};
}
// Drops the pending record and frees every BLOB opened in it.
void TSqlCursor::Cancel() {
  cursor_->CancelRecord();
  cursor_->FreeAllBlobs(true);
}

// Deletes row by row in natural order, starting from the beginning. afterRow runs after each
// deletion and may be empty. The buffer only receives each row; DeleteRecord gets nullptr. The
// active index is restored when the loop ends.
void TSqlCursor::EmptyTable(const std::function<void()>& afterRow) {
  std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize()), 0);
  const std::uint8_t active = cursor_->GetActiveIndex();
  cursor_->SwitchIndex(NaturalOrder);
  cursor_->SetToBegin();
  while (cursor_->GetNextRecord(record.data()) == crOK) {
    cursor_->DeleteRecord(nullptr, false);
    if (afterRow) afterRow();
  }
  cursor_->SwitchIndex(active);
}

// One cursor call, unlike EmptyTable's loop, so no per-row callback runs.
void TSqlCursor::EmptyExclusive() { cursor_->EmptyTable(); }
std::int64_t TSqlCursor::HeldMemory() const { return cursor_->HeldMemory(); }
void TSqlCursor::ReleaseSpareMemory() { cursor_->ReleaseSpareMemory(); }

namespace {

// Fills the index slots below TextIndex from the list and puts the text index in its own slot.
// Secondary count is the list size minus one, or 0 for an empty list.
TTableDefinition TableDefinitionOf(const TSqlTableDefinition& definition) {
  TTableDefinition table;
  table.Fields = definition.Fields;
  for (std::size_t i = 0; i < definition.Indexes.size() && i < TextIndex; ++i) {
    table.Indexes[i] = definition.Indexes[i];
  }
  table.Indexes[TextIndex] = definition.TextIndex;
  table.SecondaryCount = definition.Indexes.empty() ? 0 : static_cast<int>(definition.Indexes.size()) - 1;
  TTableOptions& options = table.Options;
  options.LocaleID = definition.Locale;
  options.UserMajorVersion = definition.UserMajorVersion;
  options.UserMinorVersion = definition.UserMinorVersion;
  options.LastAutoIncValue = definition.LastAutoIncValue;
  options.BlobBlockSize = definition.BlobBlockSize;
  // A nonzero page size is kept as given; 0 means it is computed from the fields and indexes.
  options.IndexPageSize =
      definition.IndexPageSize != 0 ? definition.IndexPageSize : TSqlCursor::IndexPageSizeFor(definition);
  options.Description = definition.Description;
  options.Encrypted = definition.Encrypted;
  options.Password = definition.Password;
  options.StopWords = definition.StopWords;
  options.SpaceChars = definition.SpaceChars;
  options.IncludeChars = definition.IncludeChars;
  return table;
}

}  // namespace

void TSqlCursor::CreateTable(const TSqlTableDefinition& definition) {
  cursor_->CreateTable(TableDefinitionOf(definition), false);
}

std::int32_t TSqlCursor::OptimizeTable(const std::string& indexName, bool noBackup) {
  return cursor_->OptimizeTable(indexName, noBackup);
}

void TSqlCursor::AlterTable(const TSqlTableDefinition& definition, bool noBackup) {
  cursor_->AlterTable(TableDefinitionOf(definition), noBackup);
}

bool TSqlCursor::RepairTable(bool verifyOnly, bool forceIndexRebuild) {
  return cursor_->RepairTable(verifyOnly, false, forceIndexRebuild);
}

void TSqlCursor::UpgradeTable() { cursor_->UpgradeTable(); }

namespace {

// The cursor's descriptors of the transfer's columns, copied so that the
// list stays valid while the cursor works.
std::vector<TFieldDescriptor> TransferFields(TDataCursor& cursor, const TSqlTextTransfer& transfer) {
  std::vector<TFieldDescriptor> fields;
  // Without a column list, every field is taken in position order from 1 to the field count.
  // Otherwise the fields are looked up by name in the order written.
  if (transfer.Columns.empty()) {
    for (int position = 1; position <= cursor.GetFieldCount(); ++position) {
      fields.push_back(cursor.GetFieldDescriptor(position));
    }
  } else {
    for (const std::string& name : transfer.Columns) fields.push_back(cursor.FieldByName(name));
  }
  return fields;
}

// The pointers point into fields, so that vector must outlive them and must not be resized. The
// export and import calls keep both as locals for that reason.
std::vector<const TFieldDescriptor*> Pointers(const std::vector<TFieldDescriptor>& fields) {
  std::vector<const TFieldDescriptor*> pointers;
  for (const TFieldDescriptor& field : fields) pointers.push_back(&field);
  return pointers;
}

}  // namespace

// Export and import share the same column selection. The descriptor array and its count go to the
// cursor, with 0 passed before them.
std::int32_t TSqlCursor::ExportTable(const TSqlTextTransfer& transfer) {
  const std::vector<TFieldDescriptor> fields = TransferFields(*cursor_, transfer);
  const std::vector<const TFieldDescriptor*> pointers = Pointers(fields);
  return cursor_->ExportTable(transfer.FileName, transfer.Delimiter, true, transfer.WithHeaders,
                              transfer.DecimalSeparator, transfer.TimeFormat, transfer.DateFormat, 0, pointers.data(),
                              static_cast<int>(pointers.size()));
}

std::int32_t TSqlCursor::ImportTable(const TSqlTextTransfer& transfer) {
  const std::vector<TFieldDescriptor> fields = TransferFields(*cursor_, transfer);
  const std::vector<const TFieldDescriptor*> pointers = Pointers(fields);
  return cursor_->ImportTable(transfer.FileName, transfer.Delimiter, true, transfer.WithHeaders,
                              transfer.DecimalSeparator, transfer.TimeFormat, transfer.DateFormat, 0, pointers.data(),
                              static_cast<int>(pointers.size()));
}

void TSqlCursor::DeleteTable() { cursor_->DeleteTable(); }
void TSqlCursor::RenameTable(const std::string& newName) { cursor_->RenameTable(newName); }

// Reads indexes 0 through GetIndexCount() inclusive, so the list is one longer than the secondary
// count. TableDefinitionOf subtracts that one again.
TSqlTableDefinition TSqlCursor::ReadDefinition() const {
  TSqlTableDefinition definition;
  for (int position = 1; position <= cursor_->GetFieldCount(); ++position) {
    definition.Fields.push_back(cursor_->GetFieldDescriptor(position));
  }
  for (int number = 0; number <= cursor_->GetIndexCount(); ++number) {
    definition.Indexes.push_back(cursor_->GetIndexDefinition(number));
  }
  definition.TextIndex = cursor_->GetIndexDefinition(TextIndex);
  definition.Locale = cursor_->GetTableLocale();
  definition.UserMajorVersion = cursor_->GetUserMajorVersion();
  definition.UserMinorVersion = cursor_->GetUserMinorVersion();
  definition.BlobBlockSize = cursor_->GetBlobBlockSize();
  definition.IndexPageSize = cursor_->GetIndexPageSize();
  definition.LastAutoIncValue = cursor_->GetLastAutoIncValue();
  definition.Description = cursor_->GetTableDescription();
  definition.Encrypted = cursor_->IsEncrypted();
  definition.Password = cursor_->GetTablePassword();
  return definition;
}

bool TSqlCursor::IndexExists(const std::string& name) const { return cursor_->IndexExists(name); }
void TSqlCursor::AddSecondaryIndex(const TIndexDescriptor& descriptor, bool dropDuplicates) {
  cursor_->AddSecondaryIndex(descriptor, dropDuplicates);
}
void TSqlCursor::DeleteIndex(const std::string& name) { cursor_->DeleteIndex(name); }

void TSqlCursor::SetProgressHandler(void* owner, TCursorProgressEvent handler) {
  cursor_->SetProgressHandler(owner, handler);
}
void TSqlCursor::SetDataLostHandler(void* owner, TCursorDataLostEvent handler) {
  cursor_->SetDataLostHandler(owner, handler);
}
void TSqlCursor::SetRepairProgressHandler(void* owner, TCursorRepairProgressEvent handler) {
  cursor_->SetRepairProgressHandler(owner, handler);
}
void TSqlCursor::SetLogHandler(void* owner, TCursorLogEvent handler) { cursor_->SetLogHandler(owner, handler); }

// Returns false when the database is already in a transaction, so the caller never commits one it
// did not start. With a table open, only that table joins; otherwise the table name does. The
// result is whether a transaction is now active.
bool TSqlCursor::StartBatch() {
  TDataDirectory& directory = cursor_->Directory();
  if (directory.InTransaction()) return false;
  if (cursor_->Table() != nullptr) {
    directory.StartTableTransaction(*cursor_->Table());
  } else {
    const std::vector<std::string> tables{cursor_->GetTableName()};
    directory.StartTransaction(&tables);
  }
  return directory.InTransaction();
}

void TSqlCursor::CommitBatch() { cursor_->Directory().Commit(false, true); }
void TSqlCursor::RollbackBatch() { cursor_->Directory().Rollback(); }

// Returns whatever filter the cursor hands back through its out parameter, or nullptr if it sets
// none.
TSqlFilter* TSqlCursor::AddFilter(TTokenTree tree, bool computeCosts, bool chained) {
  // The cursor owns the tree from here on, also when it refuses the filter.
  TFilter* filter = nullptr;
  cursor_->AddFilter(this, nullptr, filter, false, false, computeCosts, chained, nullptr, true, tree.release());
  return filter;
}

void TSqlCursor::ActivateFilter(TSqlFilter* filter) { cursor_->ActivateFilter(filter); }

// The locale argument is ignored; only the reader goes to the cursor.
void TSqlCursor::ReapplyFilter(TSqlFilter* filter, TLocaleID /*locale*/, TExpColumnReader* reader) {
  cursor_->ReapplyFilter(filter, reader);
}

// A null filter with no filters present returns at once. Otherwise, including null with filters
// present, the call goes to the cursor.
void TSqlCursor::DropFilter(TSqlFilter* filter) {
  if (filter == nullptr && cursor_->FilterCount() == 0) return;
  cursor_->DropFilter(filter);
}

bool TSqlCursor::HasFilters() const { return cursor_->FilterCount() > 0; }
bool TSqlCursor::HoldsFilter(const TSqlFilter* filter) const { return cursor_->HoldsFilter(filter); }
void TSqlCursor::DropFiltersExcept(const std::vector<TSqlFilter*>& kept) { cursor_->DropFiltersExcept(kept); }
// These four read the filter itself, not the cursor.
std::uint8_t TSqlCursor::FilterLevel(const TSqlFilter* filter) const { return filter->OptimizeLevel(); }
std::int32_t TSqlCursor::FilterRecords(const TSqlFilter* filter) const { return filter->EstimatedRecords(); }
std::int64_t TSqlCursor::FilterCost(const TSqlFilter* filter) const { return filter->EstimatedCost(); }
bool TSqlCursor::FilterRewritten(const TSqlFilter* filter) const { return filter->Reordered(); }

std::uint8_t TSqlCursor::GetFilterOptimizeLevel(TExpToken& tree, bool computeCosts) {
  return cursor_->GetFilterOptimizeLevel(&tree, computeCosts);
}

std::uint8_t TSqlCursor::CombineOptimizeLevels(std::uint8_t left, std::uint8_t right) {
  return TDataCursor::CombineOptimizeLevels(left, right);
}

// expressions is read in parallel with fields, and the count comes from fields, so expressions
// needs at least as many entries.
void TSqlCursor::SetFieldDefinitions(const std::vector<TFieldDescriptor>& fields,
                                     const std::vector<TExpToken*>& expressions) {
  cursor_->SetFieldDefinitions(static_cast<int>(fields.size()), fields.data(), expressions.data());
}

// Holds the cursor's scan-step object, so TSqlScanSteps exposes only a pointer to this type.
struct TSqlScanSteps::TImpl {
  TImpl(TDataCursor& cursor, std::int32_t records) : steps(cursor, records) {}
  TDataCursor::TScanSteps steps;
};

// Builds the steps over the wrapper's TDataCursor; Next and End forward to them.
TSqlScanSteps::TSqlScanSteps(TSqlCursor& cursor, std::int32_t records)
    : impl_(std::make_unique<TImpl>(*cursor.Cursor(), records)) {}
TSqlScanSteps::~TSqlScanSteps() = default;
void TSqlScanSteps::Next() { impl_->steps.Next(); }
void TSqlScanSteps::End() { impl_->steps.End(); }

}  // namespace pictova::db
