/*
 * Implements the one-record dataset that TVellumRecord wraps. Attach closes the dataset, points it
 * at the caller's cursor link and two buffers, then opens it again, so fields are rebuilt from the
 * new cursor. GetRecord models three positions: 0 before the record, 1 on it, 2 after it. Reads
 * take the old buffer in the old-value state and the current buffer otherwise, while writes go
 * only to the current buffer.
 */
#include "db/components/vellum_record.h"

#include "db/components/component_texts.h"
#include "db/components/database_error.h"

namespace pictova::db {

TVellumRecordDataSet::TVellumRecordDataSet() : TVellumBaseDataSet(nullptr) {}

TVellumRecordDataSet::~TVellumRecordDataSet() { Close(); }

void TVellumRecordDataSet::Attach(TCursorLink& cursor, std::int32_t recordNumber, bool tableNumbering,
                                  std::uint8_t* oldBuffer, std::uint8_t* currentBuffer) {
  // Closing first destroys the fields of any earlier attachment before the buffers and cursor are
  // replaced; Open then creates fields for the new ones.
  Close();
  link_ = &cursor;
  recordNumber_ = recordNumber;
  tableNumbering_ = tableNumbering;
  old_ = oldBuffer;
  current_ = currentBuffer;
  Open();
}

std::size_t TVellumRecordDataSet::RecordBufferSize() const {
  return link_ != nullptr ? static_cast<std::size_t>(link_->RecordSize()) : 0;
}

void TVellumRecordDataSet::InitFieldDefs() {
  FieldDefs().Clear();
  if (link_ != nullptr) FieldDefsFromCursor(*link_, tableNumbering_);
}

void TVellumRecordDataSet::InternalOpen() {
  // Marking the definitions as not updated makes Update build them again for the newly attached
  // cursor.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  CreateFields();
  position_ = 0;
}

void TVellumRecordDataSet::InternalClose() { DestroyFields(); }

// Positions are clamped to 0..2. Starting at 0, gmNext gives 1 (grOK) and again 2 (grEOF); gmPrior
// from 2 gives 1 (grOK) and from 1 gives 0 (grBOF).
TGetResult TVellumRecordDataSet::GetRecord(TRecordBuffer, TGetMode mode, bool) {
  if (link_ == nullptr) return grError;
  switch (mode) {
    case gmCurrent: return position_ == 1 ? grOK : position_ > 1 ? grEOF : grBOF;
    case gmNext:
      position_ = std::min(position_ + 1, 2);
      return position_ == 1 ? grOK : grEOF;
    case gmPrior:
      position_ = std::max(position_ - 1, 0);
      return position_ < 1 ? grBOF : grOK;
  }
  return grError;
}

bool TVellumRecordDataSet::GetActiveRecordBuffer(TRecordBuffer& buffer) {
  // A null buffer makes the read report no data rather than dereference it.
  buffer = State() == dsOldValue ? old_ : current_;
  return buffer != nullptr;
}

bool TVellumRecordDataSet::GetFieldData(TField& field, void* buffer) {
  TRecordBuffer record = nullptr;
  if (link_ == nullptr || !GetActiveRecordBuffer(record)) return false;
  return tableNumbering_ ? link_->GetTableField(field.FieldNo(), record, buffer)
                         : link_->GetField(field.FieldNo(), record, buffer);
}

void TVellumRecordDataSet::SetFieldData(TField& field, const void* buffer) {
  if (State() != dsEdit && State() != dsInsert && State() != dsSetKey) DatabaseError(txtNotInEditMode);
  // Fields without a positive number are not written to the buffer, yet FieldChanged still runs
  // for them.
  if (field.FieldNo() > 0) {
    if (tableNumbering_) {
      link_->SetTableField(field.FieldNo(), current_, buffer);
    } else {
      link_->SetField(field.FieldNo(), current_, buffer);
    }
  }
  FieldChanged(field);
}

std::int32_t TVellumRecordDataSet::GetBlobFieldData(int fieldNo, std::vector<std::uint8_t>& bytes) {
  TRecordBuffer record = nullptr;
  if (link_ == nullptr || !GetActiveRecordBuffer(record)) return 0;
  return link_->ReadBlob(fieldNo, record, tableNumbering_, bytes);
}

void TVellumRecordDataSet::SetBlobFieldData(TField& field, const std::vector<std::uint8_t>&) {
  DatabaseErrorFmt(txtFieldReadOnly, {field.DisplayName()});
}

// The saved state is restored on both paths, so an exception from reader never leaves the dataset
// showing old values.
void TVellumRecordDataSet::ReadOldValues(const std::function<void()>& reader) {
  const TDataSetState saved = State();
  SetState(dsOldValue);
  try {
    reader();
  } catch (...) {
    SetState(saved);
    throw;
  }
  SetState(saved);
}

void TVellumRecord::Attach(TCursorLink& cursor, std::int32_t recordNumber, bool tableNumbering,
                           std::uint8_t* oldBuffer, std::uint8_t* currentBuffer) {
  dataSet_.Attach(cursor, recordNumber, tableNumbering, oldBuffer, currentBuffer);
}

void TVellumRecord::Edit() { dataSet_.Edit(); }

void TVellumRecord::EndEdit() {
  // An unmodified edit is cancelled rather than posted, so nothing is written back for it.
  if (dataSet_.State() != dsEdit) return;
  if (dataSet_.Modified()) {
    dataSet_.Post();
  } else {
    dataSet_.Cancel();
  }
}

}  // namespace pictova::db
