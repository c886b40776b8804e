/*
 * Maps the dataset framework's record calls onto a cursor link: opening builds the cursor, then
 * field definitions, fields, the index key list and the buffer layout from it, and fetch, edit,
 * post, cancel and bookmark calls become cursor calls on record buffers. Each record buffer holds
 * the cursor's record, then eight bytes of information (a 4-byte record number at infoOffset_, the
 * bookmark flag at infoOffset_ + 4), then the bookmark. Which buffer field reads and writes use
 * depends on the dataset state, through GetActiveRecordBuffer. The base class keeps the list of
 * BLOB fields changed in the current record, which post, cancel and BLOB streams consult and
 * clear.
 */
#include "db/components/vellum_dataset.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "db/components/component_texts.h"
#include "db/components/database_error.h"
#include "db/components/vellum_engine.h"
#include "db/storage/engine_error.h"

namespace pictova::db {

namespace {

bool IsHidden(const TFieldDescriptor& descriptor) {
  // A field whose descriptor has a nonzero byte at the cursor-field offset gets no field
  // definition.
  return descriptor.Bytes[TFieldDescriptor::CursorFieldOffset] != 0;
}

}  // namespace

bool TVellumBaseDataSet::BlobModified(int fieldNo) const {
  // Linear search; each field number appears in the list at most once.
  return std::find(modifiedBlobs_.begin(), modifiedBlobs_.end(), fieldNo) != modifiedBlobs_.end();
}

void TVellumBaseDataSet::SetBlobModified(int fieldNo) {
  // Repeated writes to one field keep a single entry.
  if (!BlobModified(fieldNo)) modifiedBlobs_.push_back(fieldNo);
}

// Field definitions from descriptors.

void TVellumBaseDataSet::AddFieldDefFromDescriptor(const TFieldDefValues& values, int fieldNo) {
  // Types the framework cannot map get no definition, yet later definitions keep their own cursor
  // field numbers.
  if (values.DataType == ftUnknown) return;
  TFieldDef& def = FieldDefs().AddFieldDef();
  def.Name = values.Name;
  def.DataType = values.DataType;
  def.Size = values.Size;
  def.FieldNo = fieldNo;
  // An auto-increment field is never marked required, whatever the descriptor says.
  if (values.Required && values.DataType != ftAutoInc) def.Attributes |= faRequired;
}

void TVellumBaseDataSet::FieldDefsFromCursor(TCursorLink& cursor, bool tableNumbering) {
  // Descriptors are numbered from 1; tableNumbering picks the table's own field list instead of
  // the cursor's.
  const int count = tableNumbering ? cursor.TableFieldCount() : cursor.FieldCount();
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& descriptor = tableNumbering ? cursor.TableField(n) : cursor.Field(n);
    // Skipped fields leave gaps: with field 2 hidden, the definitions carry FieldNo 1 and 3.
    if (IsHidden(descriptor)) continue;
    AddFieldDefFromDescriptor(ReadFieldDescriptor(descriptor), n);
  }
}

// Opening and closing.

TVellumDataSet::~TVellumDataSet() {
  Close();
  copyLink_.SetDataSet(nullptr);
}

void TVellumDataSet::OpenCursor() {
  // The cursor must exist before the base class's open runs.
  cursor_ = CreateCursor();
  if (cursor_ == nullptr) DatabaseError(txtCreateCursorFailed);
  TVellumBaseDataSet::OpenCursor();
}

void TVellumDataSet::CloseCursor() {
  // The base close runs while the cursor still exists; the cursor goes last.
  TVellumBaseDataSet::CloseCursor();
  DestroyCursor();
}

void TVellumDataSet::DestroyCursor() {
  // A borrowed cursor (a statement's result) is its owner's to close.
  if (cursor_ != nullptr && cursor_->Owned()) cursor_->Close();
  cursor_.reset();
}

void TVellumDataSet::ComputeLayout() {
  // Example: a 100-byte record with a 12-byte bookmark puts the info area at 100 and the bookmark
  // at 108, making buffers 120 bytes.
  recordSize_ = cursor_->RecordSize();
  bookmarkSize_ = cursor_->BookmarkSize();
  infoOffset_ = recordSize_;
  bookmarkOffset_ = infoOffset_ + 8;
  bufferSize_ = static_cast<std::size_t>(bookmarkOffset_ + bookmarkSize_);
}

void TVellumDataSet::InternalOpen() {
  ComputeLayout();
  canModify_ = !cursor_->ReadOnly();
  // Marking the definitions stale makes Update read them again from this cursor instead of keeping
  // an earlier open's.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  ReadIndexInfo();
  CreateFields();
  hasComputedFields_ = false;
  // Set once here so SetFieldData can skip its calculated-field pass when no field is calculated.
  for (int n = 1; n <= cursor_->FieldCount(); ++n) hasComputedFields_ |= cursor_->Field(n).Calculated();
  // Labels and origins come after CreateFields, since both walk the created fields.
  ApplyDisplayLabels();
  ApplyFieldOrigins();
  // The old-value record is sized like an active buffer and zeroed until an edit or new record
  // fills it.
  oldRecord_.assign(bufferSize_, 0);
  AllocateKeyBuffers();
  AfterCursorOpen();
  cursor_->SetToBegin();
  // A filter set while closed takes effect only now, once the cursor exists.
  if (filtered_) {
    filtersActive_ = true;
    ActivateFilters();
  }
}

void TVellumDataSet::InternalClose() {
  // The copy went into the cursor that goes now.
  copyLink_.SetDataSet(nullptr);
  copySource_ = nullptr;
  // Filters belong to the cursor that goes with the dataset's close.
  if (cursor_ != nullptr) cursor_->DropFilter(0);
  expressionFilter_ = callbackFilter_ = 0;
  filtersActive_ = false;
  filterBuffer_ = nullptr;
  // Key buffers and suspended keys are emptied slot by slot; the vectors keep their slot count.
  for (std::size_t i = 0; i < keyBuffers_.size(); ++i) {
    keyBuffers_[i].clear();
    suspendedKeys_[i].clear();
  }
  searchRecord_.clear();
  oldRecord_.clear();
  DestroyFields();
  indexFields_.clear();
  canModify_ = false;
}

void TVellumDataSet::InitFieldDefs() {
  ClearFieldDefs();
  if (cursor_ != nullptr) FieldDefsFromCursor(*cursor_, false);
}

void TVellumDataSet::ClearFieldDefs() { FieldDefs().Clear(); }

void TVellumDataSet::SetAutoDisplayLabels(bool value) {
  if (value == autoDisplayLabels_) return;
  autoDisplayLabels_ = value;
  ApplyDisplayLabels();
}

void TVellumDataSet::ApplyDisplayLabels() {
  // Turning the option off leaves labels already set; only non-empty descriptions replace a label.
  if (cursor_ == nullptr || !autoDisplayLabels_) return;
  for (int i = 0; i < FieldCount(); ++i) {
    TField& field = Fields(i);
    const std::string description = cursor_->Field(field.FieldNo()).Description();
    if (!description.empty()) field.SetDisplayLabel(description);
  }
}

void TVellumDataSet::ApplyFieldOrigins() {
  if (cursor_ == nullptr) return;
  for (int i = 0; i < FieldCount(); ++i) {
    TField& field = Fields(i);
    // Origin text comes from the descriptor's origin area, at most 100 characters.
    field.SetOrigin(cursor_->Field(field.FieldNo()).GetText(TFieldDescriptor::OriginOffset, 100));
  }
}

void TVellumDataSet::ReadIndexInfo() {
  indexFields_.clear();
  // A result table has no active index, so it has no key fields.
  if (cursor_ == nullptr || cursor_->IsResultTable()) return;
  const TIndexDescriptor& index = cursor_->ActiveIndexDefinition();
  // At most MaxIndexKeyFields numbers are kept, even for a longer index.
  for (int i = 0; i < index.FieldCount() && i < MaxIndexKeyFields; ++i) indexFields_.push_back(index.FieldNumber(i));
}

void TVellumDataSet::SwitchToIndex(const std::string& indexName) {
  ResetRange();
  UpdateCursorPos();
  cursor_->SetIndexName(indexName);
  indexFields_.clear();
  try {
    // Layout and buffers are rebuilt because the cursor's sizes are read again after the switch;
    // if that fails the dataset is forced inactive and its cursor closed before the error goes on.
    ComputeLayout();
    oldRecord_.assign(bufferSize_, 0);
    ReallocateBuffers();
  } catch (...) {
    SetState(dsInactive);
    CloseCursor();
    throw;
  }
  // Key fields are read only once the buffers are rebuilt; after a failure indexFields_ stays
  // empty.
  ReadIndexInfo();
}

// Fetching.

TGetResult TVellumDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  if (cursor_ == nullptr) return grError;
  int code = 0;
  std::exception_ptr failure;
  // Errors are caught so BOF and EOF can still be answered; an engine error gives its own code,
  // any other exception a fixed code, and the exception itself is kept for doCheck.
  try {
    switch (mode) {
      case gmCurrent: code = cursor_->Current(buffer, false); break;
      case gmNext: code = cursor_->Next(buffer); break;
      case gmPrior: code = cursor_->Prior(buffer); break;
    }
  } catch (const std::exception& error) {
    const auto* engineError = dynamic_cast<const EVellumEngineError*>(&error);
    code = engineError != nullptr ? static_cast<int>(engineError->ErrorCode()) : 11047;
    failure = std::current_exception();
  }
  std::int32_t recordNumber = 0;
  std::memcpy(&recordNumber, buffer + infoOffset_, 4);
  // On success the buffer gets the record number and bookmark and is marked current.
  if (code == lnkOK) {
    SetBookmarkFlag(buffer, bfCurrent);
    recordNumber = cursor_->RecNo();
    std::memcpy(buffer + infoOffset_, &recordNumber, 4);
    cursor_->GetBookmark(buffer + bookmarkOffset_);
    return grOK;
  }
  // No current record updates the number but is neither BOF nor EOF: it falls through to the error
  // handling.
  if (code == lnkBeginning || code == lnkEnd || code == lnkNoCurrentRecord) {
    recordNumber = cursor_->RecNo();
    std::memcpy(buffer + infoOffset_, &recordNumber, 4);
    if (code == lnkBeginning) return grBOF;
    if (code == lnkEnd) return grEOF;
  }
  if (doCheck) {
    // Rethrowing keeps the original exception; otherwise the cursor raises for the code.
    if (failure) std::rethrow_exception(failure);
    cursor_->RaiseError(static_cast<std::uint16_t>(code));
  }
  return grError;
}

void TVellumDataSet::InternalFirst() { cursor_->SetToBegin(); }
void TVellumDataSet::InternalLast() { cursor_->SetToEnd(); }

void TVellumDataSet::InternalInitRecord(TRecordBuffer buffer) {
  ClearBlobsModified();
  // The whole buffer, info and bookmark included, is zeroed before the cursor's defaults are
  // applied.
  std::memset(buffer, 0, bufferSize_);
  cursor_->InitRecordDefaults(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TVellumDataSet::DoOnNewRecord() {
  TRecordBuffer saved = SavedBuffer();
  // Copying needs the record shown before the insert to be a stored record, not another insert.
  if (copyOnAppend_ && SavedHadRecord() && GetBookmarkFlag(saved) == bfCurrent) {
    InternalSetToRecord(saved);
    CursorPosChanged();
    cursor_->CloneCurrent(ActiveBuffer());
    // The new record and the old-value record both take the copied values.
    std::memcpy(oldRecord_.data(), ActiveBuffer(), static_cast<std::size_t>(recordSize_));
  } else {
    cursor_->ClearRecord(oldRecord_.data());
  }
  TVellumBaseDataSet::DoOnNewRecord();
}

// Counts and positions.

std::int32_t TVellumDataSet::GetVisibleRecordCount() {
  CheckActive();
  return cursor_ != nullptr ? cursor_->RecordCount() : 0;
}

std::int32_t TVellumDataSet::GetRecordCount() {
  CheckActive();
  if (cursor_ == nullptr) return 0;
  // With filtered counts off, a filtered view and a live result of the SQL
  // engine answer the whole table's count.
  if (!TVellumEngine::Current().FilterRecordCounts() &&
      (cursor_->HasActiveFilter() || (cursor_->IsResultTable() && cursor_->IsEngineCursor()) || LiveResult()))
    return cursor_->TableRecordCount();
  // Filters of the link are counted by reading, which moves the cursor.
  if (cursor_->Filtering()) CursorPosChanged();
  return cursor_->RecordCount();
}

std::int32_t TVellumDataSet::GetRecNo() {
  CheckActive();
  TRecordBuffer buffer = nullptr;
  if (!GetActiveRecordBuffer(buffer)) return 0;
  std::int32_t number = 0;
  // The number is the one GetRecord stored; 0 when there is no record.
  std::memcpy(&number, buffer + infoOffset_, 4);
  return number;
}

void TVellumDataSet::SetRecNoHook(std::int32_t number) {
  CheckBrowseMode();
  // Asking for the current number fires no scroll events.
  if (number == GetRecNo()) return;
  RunEvent(BeforeScroll, *this);
  cursor_->SetToRecNo(number);
  Resync();
  DoAfterScroll();
}

// Editing.

void TVellumDataSet::InternalEdit() {
  ClearBlobsModified();
  const int code = cursor_->Current(ActiveBuffer(), true);
  // The record is fetched again (with true as the second argument, unlike a plain fetch) and
  // copied as the old value before any error is raised.
  std::memcpy(oldRecord_.data(), ActiveBuffer(), static_cast<std::size_t>(recordSize_));
  if (code != lnkOK) cursor_->RaiseError(static_cast<std::uint16_t>(code));
}

void TVellumDataSet::InternalPost() {
  // Edit modifies the stored record; any other state appends.
  if (State() == dsEdit) {
    cursor_->Modify(ActiveBuffer());
  } else {
    cursor_->Append(ActiveBuffer());
  }
  // Cleared only after the cursor accepted the record; a failed post keeps the marks.
  ClearBlobsModified();
}

void TVellumDataSet::InternalCancel() {
  if (State() == dsEdit) cursor_->CancelEdit();
  // What streams and whole-value writes put into the record's BLOBs is
  // dropped with it; the stored values stay as they were.
  cursor_->DiscardRecordBlobs(ActiveBuffer());
  ClearBlobsModified();
}

void TVellumDataSet::InternalDelete() {
  // Cancelling first drops pending BLOB writes of the record before it is deleted.
  InternalCancel();
  cursor_->Delete(ActiveBuffer());
}

void TVellumDataSet::InternalRefresh() {
  // A copied dataset refreshes by copying again from its source.
  if (CopySource() != nullptr) {
    CopyFromSource();
  } else {
    cursor_->Refresh();
  }
}

// Bookmarks.

void TVellumDataSet::InternalGotoBookmark(const std::uint8_t* bookmark) { cursor_->SetToBookmark(bookmark); }

void TVellumDataSet::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(buffer + bookmarkOffset_); }

TBookmarkFlag TVellumDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  // The flag is the byte after the 4-byte record number.
  return static_cast<TBookmarkFlag>(buffer[infoOffset_ + 4]);
}

void TVellumDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { buffer[infoOffset_ + 4] = flag; }

void TVellumDataSet::GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) {
  std::memcpy(data, buffer + bookmarkOffset_, static_cast<std::size_t>(bookmarkSize_));
}

int TVellumDataSet::CompareBookmarks(const TBookmark* left, const TBookmark* right) {
  if (left == nullptr || right == nullptr || cursor_ == nullptr) return TDataSet::CompareBookmarks(left, right);
  const int order = cursor_->CompareBookmarks(left->data(), right->data());
  // A cursor answer of 2 is reported as 0; other answers pass through.
  return order == 2 ? 0 : order;
}

bool TVellumDataSet::BookmarkValid(const TBookmark& bookmark) {
  // A bookmark of another size is refused without touching the cursor; the probe moves the cursor,
  // so its position is marked changed first.
  if (cursor_ == nullptr || bookmark.size() != static_cast<std::size_t>(bookmarkSize_)) return false;
  CursorPosChanged();
  return cursor_->SetToBookmark(bookmark.data());
}

// Field data.

bool TVellumDataSet::GetActiveRecordBuffer(TRecordBuffer& buffer) {
  switch (State()) {
    // Old values come from the copy taken at edit or new record.
    case dsOldValue: buffer = oldRecord_.data(); return !oldRecord_.empty();
    case dsEdit:
    case dsInsert:
    case dsNewValue: buffer = ActiveBuffer(); return buffer != nullptr;
    case dsBrowse:
    case dsBlockRead:
    case dsInactive:
      // An empty browse has no buffer to read.
      if (IsEmpty()) return false;
      buffer = ActiveBuffer();
      return buffer != nullptr;
    case dsSetKey:
      // A key buffer of 8 bytes or fewer gives no record.
      if (keyBuffers_[static_cast<std::size_t>(currentKey_)].size() <= 8) return false;
      buffer = KeyRecord(currentKey_);
      return true;
    case dsFilter:
    // Filter and calculation passes read whatever filterBuffer_ points at.
    case dsCalcFields: buffer = filterBuffer_; return buffer != nullptr;
    default: return false;
  }
}

bool TVellumDataSet::GetFieldData(TField& field, void* buffer) {
  TRecordBuffer record = nullptr;
  if (cursor_ == nullptr || !GetActiveRecordBuffer(record)) return false;
  return cursor_->GetField(field.FieldNo(), record, buffer);
}

void TVellumDataSet::SetFieldData(TField& field, const void* buffer) {
  const TDataSetState state = State();
  if (state == dsSetKey || state == dsFilter) {
    // A key being entered, or the record a search fills.
    TRecordBuffer record = nullptr;
    if (cursor_ == nullptr || !GetActiveRecordBuffer(record)) DatabaseError(txtNotInEditMode);
    cursor_->SetField(field.FieldNo(), record, buffer);
    if (state == dsSetKey) FieldChanged(field);
    return;
  }
  // All other writes need edit, insert or new-value state and a writable field, and the value is
  // validated before it is stored.
  if (state != dsEdit && state != dsInsert && state != dsNewValue) DatabaseError(txtNotInEditMode);
  if (field.ReadOnly()) DatabaseErrorFmt(txtFieldReadOnly, {field.DisplayName()});
  field.Validate(buffer);
  cursor_->SetField(field.FieldNo(), ActiveBuffer(), buffer);
  // New values are stored without change notifications.
  if (state == dsNewValue) return;
  FieldChanged(field);
  if (!hasComputedFields_) return;
  // Any change also notifies every field the cursor marks calculated.
  for (int i = 0; i < FieldCount(); ++i) {
    TField& other = Fields(i);
    if (cursor_->Field(other.FieldNo()).Calculated()) FieldChanged(other);
  }
}

std::int32_t TVellumDataSet::GetBlobFieldData(int fieldNo, std::vector<std::uint8_t>& bytes) {
  TRecordBuffer record = nullptr;
  if (cursor_ == nullptr || !GetActiveRecordBuffer(record)) return 0;
  // Reads the whole value in cursor numbering; 0 with no record.
  return cursor_->ReadBlob(fieldNo, record, false, bytes);
}

void TVellumDataSet::SetBlobFieldData(TField& field, const std::vector<std::uint8_t>& bytes) {
  if (State() != dsEdit && State() != dsInsert) DatabaseError(txtNotInEditMode);
  if (field.ReadOnly()) DatabaseErrorFmt(txtFieldReadOnly, {field.DisplayName()});
  cursor_->WriteBlob(field.FieldNo(), ActiveBuffer(), bytes);
  // Marking the field makes a later BLOB stream use the record's changed value instead of opening
  // the stored one.
  SetBlobModified(field.FieldNo());
  FieldChanged(field);
}

}  // namespace pictova::db
