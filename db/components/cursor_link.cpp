// The only place of the components that calls the table cursor.

#include "db/components/cursor_link.h"

#include "db/core/field_types.h"
#include "db/core/locale_string_list.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/data_directory.h"

namespace pictova::db {

TCursorLink::TCursorLink(TDataDirectory& database, const std::string& tableName, bool exclusive, bool readOnly)
    : cursor_(new TDataCursor(database)), owned_(true) {
  try {
    cursor_->SetTableName(tableName);
  } catch (...) {
    delete cursor_;
    throw;
  }
  cursor_->Exclusive = exclusive;
  cursor_->ReadOnly = readOnly;
}

std::unique_ptr<TCursorLink> TCursorLink::Borrow(TDataCursor& cursor) {
  std::unique_ptr<TCursorLink> link(new TCursorLink());
  link->cursor_ = &cursor;
  return link;
}

std::unique_ptr<TCursorLink> TCursorLink::BorrowServices(TCursorServices* services) {
  auto* cursor = dynamic_cast<TDataCursor*>(services);
  return cursor != nullptr ? Borrow(*cursor) : nullptr;
}

TCursorLink::~TCursorLink() {
  if (owned_) delete cursor_;
}

void TCursorLink::Open() { cursor_->Open(); }
void TCursorLink::Close() { cursor_->Close(); }
bool TCursorLink::IsOpen() const { return cursor_->IsOpen(); }
bool TCursorLink::ReadOnly() const { return cursor_->ReadOnly; }
bool TCursorLink::IsResultTable() const { return cursor_->ResultTable; }
bool TCursorLink::IsEngineCursor() const { return cursor_->EngineCursor; }
std::string TCursorLink::TableName() const { return cursor_->GetDisplayTableName(); }

void TCursorLink::RaiseError(std::uint16_t code) const { cursor_->RaiseError(code); }

std::int32_t TCursorLink::RecordSize() const { return cursor_->RecordBufferSize(); }
int TCursorLink::FieldCount() const { return cursor_->IsOpen() ? static_cast<int>(cursor_->GetFieldCount()) : 0; }
const TFieldDescriptor& TCursorLink::Field(int position) { return cursor_->GetFieldDescriptor(position); }
int TCursorLink::TableFieldCount() const { return cursor_->GetFieldCount(); }
const TFieldDescriptor& TCursorLink::TableField(int number) { return cursor_->GetTableFieldDescriptor(number); }
int TCursorLink::BlobFieldCount() const { return cursor_->GetBlobFieldCount(); }
void TCursorLink::ClearRecord(std::uint8_t* record) { cursor_->ClearRecord(record); }
void TCursorLink::InitRecordDefaults(std::uint8_t* record) { cursor_->InitRecordDefaults(record); }

bool TCursorLink::GetField(int position, const std::uint8_t* record, void* destination) {
  bool isNull = true;
  cursor_->GetFieldData(position, record, isNull, destination);
  return !isNull;
}

bool TCursorLink::GetTableField(int number, const std::uint8_t* record, void* destination) {
  bool isNull = true;
  cursor_->GetTableFieldData(number, record, isNull, destination);
  return !isNull;
}

void TCursorLink::SetField(int position, std::uint8_t* record, const void* value) {
  cursor_->SetFieldData(position, record, value, false, false);
}

void TCursorLink::SetTableField(int number, std::uint8_t* record, const void* value) {
  cursor_->SetTableFieldData(number, record, value, false);
}

void TCursorLink::SetToBegin() { cursor_->SetToBegin(); }
void TCursorLink::SetToEnd() { cursor_->SetToEnd(); }
int TCursorLink::Next(std::uint8_t* record) { return cursor_->GetNextRecord(record); }
int TCursorLink::Prior(std::uint8_t* record) { return cursor_->GetPriorRecord(record); }
int TCursorLink::Current(std::uint8_t* record, bool lock) { return cursor_->GetCurRecord(record, lock); }
int TCursorLink::CloneCurrent(std::uint8_t* record) { return cursor_->CloneCurRecord(record); }
std::int32_t TCursorLink::RecNo() { return cursor_->GetRecNo(); }
bool TCursorLink::SetToRecNo(std::int32_t number) { return cursor_->SetToRecNo(number); }
std::int32_t TCursorLink::RecordCount() { return cursor_->GetRecordCount(); }
std::int32_t TCursorLink::TableRecordCount() { return cursor_->GetTableRecordCount(); }
std::int32_t TCursorLink::BookmarkSize() const { return cursor_->GetBookmarkSize(); }
void TCursorLink::GetBookmark(std::uint8_t* bookmark) { cursor_->GetBookmark(bookmark); }
bool TCursorLink::SetToBookmark(const std::uint8_t* bookmark) { return cursor_->SetToBookmark(bookmark, false, false); }

int TCursorLink::CompareBookmarks(const std::uint8_t* left, const std::uint8_t* right) {
  return cursor_->CompareBookmarks(left, right);
}

void TCursorLink::Refresh() { cursor_->Refresh(); }

void TCursorLink::Append(std::uint8_t* record) {
  cursor_->AppendRecord(record, true, true, false, false, false);
  if (cursor_->GetBlobFieldCount() > 0) {
    cursor_->StoreBlobHandles(record, true);
    cursor_->FreeAllBlobs(true);
  }
}

void TCursorLink::Modify(std::uint8_t* record) {
  cursor_->ModifyRecord(record, true, true, false);
  if (cursor_->GetBlobFieldCount() > 0) {
    cursor_->StoreBlobHandles(record, true);
    cursor_->FreeAllBlobs(true);
  }
}

void TCursorLink::CancelEdit() { cursor_->CancelRecord(); }
void TCursorLink::Delete(std::uint8_t* record) { cursor_->DeleteRecord(record, true); }

void TCursorLink::SetIndexName(const std::string& name) { cursor_->SetIndexName(name); }
int TCursorLink::SecondaryIndexCount() { return cursor_->GetIndexCount(); }
const TIndexDescriptor& TCursorLink::IndexDefinition(int number) { return cursor_->GetIndexDefinition(number); }

const TIndexDescriptor& TCursorLink::ActiveIndexDefinition() {
  return cursor_->GetIndexDefinition(cursor_->GetActiveIndex());
}

std::int32_t TCursorLink::ReadBlob(int field, std::uint8_t* record, bool tableField,
                                   std::vector<std::uint8_t>& bytes) {
  std::int32_t size = 0;
  cursor_->OpenBlob(field, record, tableField, bomRead, false, size);
  try {
    if (size > 0) {
      if (bytes.size() < static_cast<std::size_t>(size)) bytes.resize(static_cast<std::size_t>(size));
      cursor_->ReadBlob(field, record, tableField, size, bytes.data(), 0);
    }
  } catch (...) {
    cursor_->FreeBlob(field, record, tableField);
    throw;
  }
  cursor_->FreeBlob(field, record, tableField);
  return size;
}

void TCursorLink::WriteBlob(int field, std::uint8_t* record, const std::vector<std::uint8_t>& bytes) {
  std::int32_t size = 0;
  cursor_->OpenBlob(field, record, false, bomWrite, false, size);
  cursor_->TruncateBlob(field, record, false, 0);
  if (!bytes.empty())
    cursor_->WriteBlob(field, record, false, static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
}

void TCursorLink::OpenRecordBlobs(std::uint8_t* record, bool tableField) {
  cursor_->OpenRecordBlobs(record, tableField);
}

void TCursorLink::DiscardRecordBlobs(std::uint8_t* record) {
  if (cursor_->GetBlobFieldCount() == 0) return;
  cursor_->FreeRecordBlobs(record);
  // Values written but never stored go too: the record is given up.
  cursor_->FreeAllBlobs(true);
}

bool TCursorLink::TableExists(TDataDirectory& database, const std::string& tableName) {
  return database.TableExists(tableName, false, false);
}

void TCursorLink::CreateTable(TDataDirectory& database, const std::string& tableName,
                              const TTableDefinition& table) {
  // Cursors live on the heap only (they register with their database).
  const std::unique_ptr<TDataCursor> cursor(new TDataCursor(database));
  cursor->SetTableName(tableName);
  cursor->Exclusive = true;
  cursor->CreateTable(table, false);
}

void TCursorLink::DeleteTable(TDataDirectory& database, const std::string& tableName) {
  const std::unique_ptr<TDataCursor> cursor(new TDataCursor(database));
  cursor->SetTableName(tableName);
  cursor->Exclusive = true;
  cursor->DeleteTable();
}

}  // namespace pictova::db
