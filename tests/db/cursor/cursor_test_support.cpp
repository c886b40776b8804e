/*
 * Builds the field and index descriptors that the cursor tests declare tables with, runs the
 * fixture's engine, sessions and cursors, and reads and writes field values in caller-owned record
 * buffers. SetUp activates the engine and opens the default session and database. NewCursor and
 * OpenDatabase record what they make, so TearDown can delete the cursors still held first, then
 * free the sessions, then deactivate the engine. CreateTable works through a throwaway cursor that
 * is dropped right after, so new tables start closed. The value helpers work on byte vectors sized
 * by the cursor's RecordBufferSize, through its SetFieldData and GetFieldData.
 */
#include "cursor_test_support.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "db/core/field_types.h"

namespace pictova::db::cursor_test {

TFieldDescriptor Field(const std::string& name, std::uint8_t type, std::uint8_t subtype, std::uint16_t size) {
  TFieldDescriptor field;
  field.SetName(name);
  field.SetDataType(type);
  field.SetSubtype(subtype);
  field.SetDeclaredSize(size);
  return field;
}

// Key fields take the list's order, with index 0 as the first key field. The count is cast to 8
// bits.
TIndexDescriptor Index(const std::string& name, const std::vector<TKeyField>& fields, bool unique,
                       std::uint8_t compression, bool caseInsensitive) {
  TIndexDescriptor index;
  index.SetName(name);
  index.SetUnique(unique);
  index.SetCompression(compression);
  index.SetCaseInsensitive(caseInsensitive);
  index.SetFieldCount(static_cast<std::uint8_t>(fields.size()));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    index.SetFieldNumber(static_cast<int>(i), fields[i].Number);
    index.SetFieldDescending(static_cast<int>(i), fields[i].Descending);
  }
  return index;
}

// Other exception types pass through. A return of 0 cannot tell an action that raised nothing from
// one that raised code 0.
std::uint32_t RaisedCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVellumEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

void TCursorFixture::SetUp() {
  engine_ = std::make_unique<TDataEngine>();
  // With 20 tries and a wait of 1 each, a table lock conflict in a test fails fast instead of
  // stalling. WaitForCommits raises the retry counts to 5000 when a wait is wanted.
  engine_->TableReadLockRetryCount = 20;
  engine_->TableWriteLockRetryCount = 20;
  engine_->TableTransLockRetryCount = 20;
  engine_->TableReadLockWaitTime = 1;
  engine_->TableWriteLockWaitTime = 1;
  engine_->TableTransLockWaitTime = 1;
  // The engine must be active before any session is created.
  engine_->Activate("vellum.lck");
  database_ = &OpenDatabase(session_, Folder());
}

void TCursorFixture::TearDown() {
  // Cursors go newest first and before their sessions are freed. The engine is deactivated only
  // after both steps.
  while (!cursors_.empty()) {
    delete cursors_.back();
    cursors_.pop_back();
  }
  for (TDataSession* session : sessions_) engine_->FreeSession(session);
  sessions_.clear();
  engine_->Deactivate();
  engine_.reset();
}

TDataDirectory& TCursorFixture::OpenDatabase(TDataSession*& session, const std::string& folder) {
  session = engine_->CreateSession();
  // Two tries per record lock, so a conflicting edit comes back as errRecordLock almost at once.
  session->SetLockRetryCount(2);
  session->SetLockWaitTime(1);
  sessions_.push_back(session);
  // "Memory" is a reserved name that opens the in-memory directory with an empty path. Any other
  // value is taken as a folder on disk, and Folder() ends in "/".
  if (folder == "Memory") return *session->OpenDirectory("Memory", "", false);
  return *session->OpenDirectory("Data", folder, false);
}

TDataDirectory& TCursorFixture::MemoryDatabase() {
  TDataSession* session = nullptr;
  return OpenDatabase(session, "Memory");
}

// Falls back to the fixture's own database. The exclusive flag is set but the cursor is not
// opened, so callers choose when to Open.
TDataCursor& TCursorFixture::NewCursor(const std::string& table, bool exclusive, TDataDirectory* database) {
  auto* cursor = new TDataCursor(database != nullptr ? *database : *database_);
  cursors_.push_back(cursor);
  cursor->SetTableName(table);
  cursor->Exclusive = exclusive;
  return *cursor;
}

void TCursorFixture::Drop(TDataCursor& cursor) {
  const auto it = std::find(cursors_.begin(), cursors_.end(), &cursor);
  // On failure the ASSERT returns early and the cursor is neither erased nor deleted.
  ASSERT_NE(it, cursors_.end());
  cursors_.erase(it);
  delete &cursor;
}

void TCursorFixture::CreateTable(const std::string& table, const std::vector<TFieldDescriptor>& fields,
                                 const std::vector<TIndexDescriptor>& indexes, const TTableOptions& options,
                                 TDataDirectory* database, const TIndexDescriptor* textIndex) {
  TDataCursor& cursor = NewCursor(table, false, database);
  // The third member gets indexes.size() - 1, or 0 when the list is empty. A list holding only a
  // primary also gives 0.
  TTableDefinition definition{fields, {}, indexes.empty() ? 0 : static_cast<int>(indexes.size()) - 1, options};
  // Slot i takes list entry i, so the first descriptor becomes the primary in slot 0.
  for (std::size_t i = 0; i < indexes.size(); ++i) definition.Indexes[i] = indexes[i];
  // The text index goes to the reserved TextIndex slot and replaces whatever the list put there.
  if (textIndex != nullptr) definition.Indexes[TextIndex] = *textIndex;
  cursor.CreateTable(definition, false);
  Drop(cursor);
}

std::vector<std::uint8_t> NewRecord(TDataCursor& cursor) {
  // The buffer is zero-filled before the defaults are applied, so fields without a default start
  // as zero bytes.
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()), 0);
  cursor.InitRecordDefaults(record.data());
  return record;
}

void SetInt(TDataCursor& cursor, std::vector<std::uint8_t>& record, int field, std::int32_t value) {
  cursor.SetFieldData(field, record.data(), &value);
}

std::int32_t GetInt(TDataCursor& cursor, const std::vector<std::uint8_t>& record, int field) {
  bool isNull = true;
  std::int32_t value = 0;
  cursor.GetFieldData(field, record.data(), isNull, &value);
  // A null field reads as 0, so GetInt cannot tell null from zero; tests use IsNull for that.
  return isNull ? 0 : value;
}

void SetText(TDataCursor& cursor, std::vector<std::uint8_t>& record, int field, const std::string& value) {
  cursor.SetFieldData(field, record.data(), value.c_str());
}

std::string GetText(TDataCursor& cursor, const std::vector<std::uint8_t>& record, int field) {
  bool isNull = true;
  // One byte more than the field's physical size, all zero, so the text is terminated even when
  // the field is full.
  std::vector<char> value(cursor.FieldByNumber(field).PhysicalSize() + 1u, 0);
  cursor.GetFieldData(field, record.data(), isNull, value.data());
  return isNull ? std::string() : std::string(value.data());
}

void SetNull(TDataCursor& cursor, std::vector<std::uint8_t>& record, int field) {
  // A null value pointer makes the field null.
  cursor.SetFieldData(field, record.data(), nullptr);
}

bool IsNull(TDataCursor& cursor, const std::vector<std::uint8_t>& record, int field) {
  bool isNull = true;
  // A null destination asks only for the null state.
  cursor.GetFieldData(field, record.data(), isNull, nullptr);
  return isNull;
}

void PutBlob(TDataCursor& cursor, std::vector<std::uint8_t>& record, int field,
             const std::vector<std::uint8_t>& bytes) {
  std::int32_t size = 0;
  // The BLOB is opened for writing and cut to 0 bytes so that an older, longer value leaves no
  // tail, then written from offset 0. The handle stays open afterwards.
  cursor.OpenBlob(field, record.data(), false, bomWrite, false, size);
  cursor.TruncateBlob(field, record.data(), false, 0);
  cursor.WriteBlob(field, record.data(), false, static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
}

std::vector<std::uint8_t> TakeBlob(TDataCursor& cursor, std::vector<std::uint8_t>& record, int field) {
  std::int32_t size = 0;
  // The open reports the current size, which sizes the vector. A read happens only for a non-empty
  // value, and the handle is freed either way.
  cursor.OpenBlob(field, record.data(), false, bomRead, false, size);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0) cursor.ReadBlob(field, record.data(), false, size, bytes.data(), 0);
  cursor.FreeBlob(field, record.data(), false);
  return bytes;
}

std::vector<std::vector<std::uint8_t>> ReadAll(TDataCursor& cursor) {
  std::vector<std::vector<std::uint8_t>> records;
  // Restarts from the beginning, so any earlier position is lost. One buffer is reused for every
  // record; push_back stores a copy of each. The loop stops at the first result other than crOK.
  cursor.SetToBegin();
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor.RecordBufferSize()), 0);
  while (cursor.GetNextRecord(record.data()) == crOK) records.push_back(record);
  return records;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty vector.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace pictova::db::cursor_test
