#include "db/sql/sql_cursor.h"

#include <algorithm>
#include <cstring>

#include "db/core/exp_evaluator.h"
#include "db/core/exp_folding.h"
#include "db/core/exp_token.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_table.h"

namespace pictova::db {

// A condition tested on every record read; the cursor's own filters take
// its place when the cursor offers them.
class TSqlFilter {
 public:
  TTokenTree Tree;
  bool Active = false;
  bool Chained = false;
  std::uint8_t Level = 0;
  std::int32_t Records = 0;
  std::int64_t Cost = 0;
};

namespace {

bool ReferencesAnyColumn(const TExpToken* tree) { return ReferencesColumn(tree); }

// Every constant linked to the expression it came from takes that
// expression's value for the current rows.
void ReevaluateLinkedConstants(TExpToken* node, TLocaleID locale, TExpColumnReader* reader) {
  if (node == nullptr) return;
  if (node->Kind == tkConstant && node->Origin != nullptr) {
    TTokenTree fresh = EvaluateToConstant(*node, *node->Origin, reader, locale);
    node->AssignValue(*fresh);
    return;
  }
  ReevaluateLinkedConstants(node->Left, locale, reader);
  ReevaluateLinkedConstants(node->Right, locale, reader);
  for (TExpToken* argument : node->Arguments) ReevaluateLinkedConstants(argument, locale, reader);
}

}  // namespace

TSqlCursor::TSqlCursor(TDataDirectory& database, const std::string& tableName) {
  cursor_ = new TDataCursor(database);
  try {
    cursor_->SetTableName(tableName);
  } catch (...) {
    delete cursor_;
    throw;
  }
}

TSqlCursor::~TSqlCursor() {
  filters_.clear();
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
}

void TSqlCursor::Open() {
  cursor_->Open();
  // A table the engine opens while its database is in a transaction over
  // all tables joins it, as every other table does: the statement's changes
  // are the transaction's, undone by its rollback. The database leaves
  // engine cursors' tables out of such a transaction.
  TDataDirectory& database = cursor_->Directory();
  TDataTable* table = cursor_->Table();
  if (cursor_->EngineCursor && table != nullptr && database.InTransaction() && !database.RestrictedTransaction() &&
      !table->IsInTransaction() && !table->IsReadOnly()) {
    table->StartTransaction();
  }
}
void TSqlCursor::Close() { cursor_->Close(); }
bool TSqlCursor::IsOpen() const { return cursor_->IsOpen(); }
TDataDirectory& TSqlCursor::Database() const { return cursor_->Directory(); }

std::int32_t TSqlCursor::RecordSize() const { return cursor_->RecordBufferSize(); }
TLocaleID TSqlCursor::Locale() const { return cursor_->GetTableLocale(); }
std::uint32_t TSqlCursor::BlobBlockSize() const { return cursor_->GetBlobBlockSize(); }
int TSqlCursor::FieldCount() const { return cursor_->GetFieldCount(); }

const TFieldDescriptor& TSqlCursor::TableField(int fieldNumber) const {
  return cursor_->GetTableFieldDescriptor(fieldNumber);
}

int TSqlCursor::FieldNumberOf(const std::string& name) const { return cursor_->GetTableFieldNumber(name); }

bool TSqlCursor::IsHiddenField(const TFieldDescriptor& field) {
  return field.Bytes[TFieldDescriptor::CursorFieldOffset] != 0;
}

int TSqlCursor::SecondaryIndexCount() const { return cursor_->GetIndexCount(); }

const TIndexDescriptor& TSqlCursor::IndexDefinition(int number) const { return cursor_->GetIndexDefinition(number); }

bool TSqlCursor::HasDefaultPrimaryIndex() const { return cursor_->HasDefaultPrimaryIndex(); }

bool TSqlCursor::IndexMatches(const TIndexDescriptor& requested, int number, bool exact) const {
  return cursor_->IndexMatchesFields(requested, cursor_->GetIndexDefinition(number), true, !exact);
}

void TSqlCursor::SwitchIndex(std::uint8_t number) { cursor_->SwitchIndex(number); }
void TSqlCursor::SetIndexName(const std::string& name) { cursor_->SetIndexName(name); }
std::uint8_t TSqlCursor::ActiveIndex() const { return cursor_->GetActiveIndex(); }

void TSqlCursor::SetRange(const std::uint8_t* start, const std::uint8_t* end) {
  filteredCount_ = -1;
  cursor_->SetRange(false, start, 0, end, 0);
}

void TSqlCursor::ResetRange() {
  filteredCount_ = -1;
  cursor_->ResetRange();
}

std::uint32_t TSqlCursor::IndexPageSizeFor(const TSqlTableDefinition& definition) {
  TIndexSlots slots{};
  for (std::size_t i = 0; i < definition.Indexes.size() && i < slots.size(); ++i) slots[i] = definition.Indexes[i];
  const int secondary = definition.Indexes.empty() ? 0 : static_cast<int>(definition.Indexes.size()) - 1;
  return TDataCursor::CalcIndexPageSize(static_cast<int>(definition.Fields.size()), definition.Fields.data(), slots,
                                        secondary);
}

void TSqlCursor::SetToBegin() { cursor_->SetToBegin(); }
void TSqlCursor::SetToEnd() { cursor_->SetToEnd(); }
bool TSqlCursor::Next(std::uint8_t* record) {
  while (cursor_->GetNextRecord(record) == crOK) {
    if (PassesFilters(record)) return true;
  }
  return false;
}

bool TSqlCursor::Prior(std::uint8_t* record) {
  while (cursor_->GetPriorRecord(record) == crOK) {
    if (PassesFilters(record)) return true;
  }
  return false;
}

bool TSqlCursor::Current(std::uint8_t* record, bool lock) { return cursor_->GetCurRecord(record, lock) == crOK; }

// Through active filters the records are counted by reading them; the
// cursor then stands at the beginning.
std::int32_t TSqlCursor::RecordCount() const {
  const bool filtered =
      std::any_of(filters_.begin(), filters_.end(), [](const auto& filter) { return filter->Active; });
  if (!filtered) return cursor_->GetRecordCount();
  if (filteredCount_ >= 0) return filteredCount_;
  auto& self = const_cast<TSqlCursor&>(*this);
  std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize()), 0);
  std::int32_t count = 0;
  self.SetToBegin();
  while (self.Next(record.data())) ++count;
  self.SetToBegin();
  filteredCount_ = count;
  return count;
}

std::int32_t TSqlCursor::TableRecordCount() const { return cursor_->GetTableRecordCount(); }
std::int32_t TSqlCursor::CurrentRecordNumber() const { return cursor_->GetCurrentRecordNumber(); }
void TSqlCursor::Refresh() { cursor_->Refresh(); }
void TSqlCursor::Reinitialize() { cursor_->Reinitialize(); }
void TSqlCursor::StoreFileCounters() { cursor_->StoreFileCounters(); }
void TSqlCursor::SetSuppressChangeCheck(bool suppress) { cursor_->SuppressChangeCheck = suppress; }

void TSqlCursor::InitRecord(std::uint8_t* record) { cursor_->InitRecordDefaults(record); }

bool TSqlCursor::IsNull(int fieldNumber, const std::uint8_t* record) const {
  bool isNull = true;
  cursor_->GetTableFieldData(fieldNumber, record, isNull, nullptr);
  return isNull;
}

bool TSqlCursor::ReadField(int fieldNumber, const std::uint8_t* record, void* destination) const {
  bool isNull = true;
  const bool blob = cursor_->GetTableFieldDescriptor(fieldNumber).DataType() == fldBlob;
  cursor_->GetTableFieldData(fieldNumber, record, isNull, blob ? nullptr : destination);
  return !isNull;
}

void TSqlCursor::WriteField(int fieldNumber, std::uint8_t* record, const void* value) {
  cursor_->SetTableFieldData(fieldNumber, record, value);
}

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

void TSqlCursor::SetRecordHash(std::uint8_t* record, const std::uint8_t* digest) {
  TMD5Digest hash;
  std::memcpy(hash.data(), digest, hash.size());
  TDataCursor::SetRecordHash(record, hash);
}

void TSqlCursor::SetKeepRecordIDs(bool keep) { cursor_->KeepRecordIDs = keep; }

bool TSqlCursor::FindByKey(const std::uint8_t* record, std::uint8_t* found) {
  return cursor_->FindRecordByKey(record, found);
}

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

void TSqlCursor::WriteBlob(int fieldNumber, std::uint8_t* record, const void* bytes, std::int32_t size,
                           bool truncate) {
  std::int32_t current = 0;
  cursor_->OpenBlob(fieldNumber, record, true, bomWrite, false, current);
  if (truncate) cursor_->TruncateBlob(fieldNumber, record, true, 0);
  cursor_->WriteBlob(fieldNumber, record, true, size, bytes, 0);
}

// The BLOBs a write opened in the record go with the write: the engine
// writes row after row through one cursor, which holds few open BLOBs.
void TSqlCursor::Append(std::uint8_t* record, bool computeHash) {
  filteredCount_ = -1;
  try {
    cursor_->AppendRecord(record, false, computeHash, false, false, false);
  } catch (...) {
    cursor_->FreeAllBlobs(true);
    throw;
  }
  cursor_->FreeAllBlobs(true);
}
void TSqlCursor::Modify(std::uint8_t* record) {
  filteredCount_ = -1;
  try {
    cursor_->ModifyRecord(record, true, false, false);
  } catch (...) {
    cursor_->FreeAllBlobs(true);
    throw;
  }
  cursor_->FreeAllBlobs(true);
}
void TSqlCursor::Delete(std::uint8_t* record) {
  filteredCount_ = -1;
  cursor_->DeleteRecord(record, false);
}
void TSqlCursor::Cancel() {
  cursor_->CancelRecord();
  cursor_->FreeAllBlobs(true);
}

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

void TSqlCursor::CreateTable(const TSqlTableDefinition& definition) {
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
  options.IndexPageSize = definition.IndexPageSize != 0 ? definition.IndexPageSize : IndexPageSizeFor(definition);
  options.Description = definition.Description;
  options.Encrypted = definition.Encrypted;
  options.Password = definition.Password;
  options.StopWords = definition.StopWords;
  options.SpaceChars = definition.SpaceChars;
  options.IncludeChars = definition.IncludeChars;
  cursor_->CreateTable(table, false);
}

void TSqlCursor::DeleteTable() { cursor_->DeleteTable(); }
void TSqlCursor::RenameTable(const std::string& newName) { cursor_->RenameTable(newName); }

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
  filteredCount_ = -1;
  cursor_->AddSecondaryIndex(descriptor, dropDuplicates);
}
void TSqlCursor::DeleteIndex(const std::string& name) { cursor_->DeleteIndex(name); }

void TSqlCursor::SetProgressHandler(void* owner, TCursorProgressEvent handler) {
  cursor_->SetProgressHandler(owner, handler);
}
void TSqlCursor::SetDataLostHandler(void* owner, TCursorDataLostEvent handler) {
  cursor_->SetDataLostHandler(owner, handler);
}

bool TSqlCursor::StartBatch() {
  TDataDirectory& directory = cursor_->Directory();
  if (directory.InTransaction()) return false;
  const std::vector<std::string> tables{cursor_->GetTableName()};
  directory.StartTransaction(&tables);
  return directory.InTransaction();
}

void TSqlCursor::CommitBatch() { cursor_->Directory().Commit(false, true); }
void TSqlCursor::RollbackBatch() { cursor_->Directory().Rollback(); }

TSqlFilter* TSqlCursor::AddFilter(TTokenTree tree, bool computeCosts, bool chained) {
  auto filter = std::make_unique<TSqlFilter>();
  filter->Chained = chained;
  filter->Level = GetFilterOptimizeLevel(*tree, computeCosts);
  filter->Records = tree->EstimatedRecords;
  filter->Cost = tree->EstimatedCost;
  filter->Tree = std::move(tree);
  filters_.push_back(std::move(filter));
  return filters_.back().get();
}

void TSqlCursor::ActivateFilter(TSqlFilter* filter) {
  filteredCount_ = -1;
  for (auto& held : filters_) {
    if (filter == nullptr || held.get() == filter) held->Active = true;
  }
}

void TSqlCursor::ReapplyFilter(TSqlFilter* filter, TLocaleID locale, TExpColumnReader* reader) {
  filteredCount_ = -1;
  ReevaluateLinkedConstants(filter->Tree.get(), locale, reader);
}

void TSqlCursor::DropFilter(TSqlFilter* filter) {
  filteredCount_ = -1;
  if (filter == nullptr) {
    filters_.clear();
    return;
  }
  filters_.erase(std::remove_if(filters_.begin(), filters_.end(), [&](const auto& held) { return held.get() == filter; }),
                 filters_.end());
}

std::uint8_t TSqlCursor::FilterLevel(const TSqlFilter* filter) const { return filter->Level; }
std::int32_t TSqlCursor::FilterRecords(const TSqlFilter* filter) const { return filter->Records; }
std::int64_t TSqlCursor::FilterCost(const TSqlFilter* filter) const { return filter->Cost; }
bool TSqlCursor::FilterRewritten(const TSqlFilter* /*filter*/) const { return false; }

// Without an optimiser every condition on a column costs a scan of the
// table; a condition on no column is answered at once.
std::uint8_t TSqlCursor::GetFilterOptimizeLevel(TExpToken& tree, bool /*computeCosts*/) {
  const std::int32_t records = cursor_->GetPhysicalRecordCount();
  tree.EstimatedRecords = records;
  tree.EstimatedCost = static_cast<std::int64_t>(records) * cursor_->GetRecordSize();
  tree.OptimizeLevel = ReferencesAnyColumn(&tree) ? 0 : 2;
  return tree.OptimizeLevel;
}

std::uint8_t TSqlCursor::CombineOptimizeLevels(std::uint8_t left, std::uint8_t right) {
  if (left == 0 && right == 0) return 0;
  if (left == 2 && right == 2) return 2;
  return 1;
}

bool TSqlCursor::PassesFilters(const std::uint8_t* record) {
  for (auto& filter : filters_) {
    if (!filter->Active) continue;
    EvaluateExpression(*filter->Tree, record, cursor_->GetTableLocale(), cursor_);
    if (filter->Tree->IsNull || !IsTrueValue(*filter->Tree)) return false;
  }
  return true;
}

void TSqlCursor::SetFieldDefinitions(const std::vector<TFieldDescriptor>& fields,
                                     const std::vector<TExpToken*>& expressions) {
  cursor_->SetFieldDefinitions(static_cast<int>(fields.size()), fields.data(), expressions.data());
}

}  // namespace pictova::db
