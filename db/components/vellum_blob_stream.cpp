/*
 * Streams the bytes of one BLOB field of the dataset's active record through the cursor link's
 * offset-based BLOB calls. The constructor resolves the record buffer and link, checks whether
 * writing is allowed, and opens the stored value unless the record already holds a changed one; a
 * write stream also cuts the value to zero. Every later call fetches the link again and answers 0
 * or does nothing when the stream never opened or no link is there, while position_ is kept here
 * and passed as a 32-bit offset. The destructor marks the change on the dataset, frees an
 * unchanged value and notifies the field.
 */
#include "db/components/vellum_blob_stream.h"

#include <limits>

#include "db/components/component_texts.h"
#include "db/components/cursor_link.h"
#include "db/components/database_error.h"
#include "db/components/field.h"
#include "db/components/vellum_dataset.h"
#include "db/components/vellum_record.h"

namespace pictova::db {

TVellumBlobStream::TVellumBlobStream(TField& field, TBlobStreamMode mode) : field_(field), fieldNo_(field.FieldNo()) {
  dataSet_ = dynamic_cast<TVellumBaseDataSet*>(&field.DataSet());
  if (dataSet_ == nullptr) DatabaseError(txtInvalidTypecast);
  // With no active record buffer (an empty browse, say) the stream stays unopened: no mode check
  // runs, reads and writes answer 0 and the destructor does nothing.
  if (!dataSet_->GetActiveRecordBuffer(record_)) return;
  const TDataSetState state = dataSet_->State();
  const bool aside = state == dsFilter || state == dsOldValue;
  const bool editing = state == dsEdit || state == dsInsert || state == dsSetKey;
  bool tableNumbering = false;
  TCursorLink* link = dataSet_->BlobLink(tableNumbering);
  // The numbering chosen here is the one every later call passes; later calls take only the link
  // afresh and drop the numbering they get back.
  tableNumbering_ = tableNumbering;
  if (mode != bmRead) {
    if (field.ReadOnly()) DatabaseErrorFmt(txtFieldReadOnly, {field.DisplayName()});
    // The engine's record of a trigger keeps its BLOBs as they are.
    if (dynamic_cast<TVellumRecordDataSet*>(dataSet_) != nullptr)
      DatabaseErrorFmt(txtFieldReadOnly, {field.DisplayName()});
    if (!editing) DatabaseError(txtNotInEditMode);
    writable_ = true;
  }
  // A value already changed in the record is used as it is; filter and old-value views always open
  // the stored one.
  if (aside || !dataSet_->BlobModified(fieldNo_)) {
    if (link != nullptr) link->OpenBlob(fieldNo_, record_, tableNumbering_, writable_);
  }
  opened_ = true;
  if (mode == bmWrite && link != nullptr) {
    link->TruncateBlob(fieldNo_, record_, tableNumbering_, 0);
    modified_ = true;
  }
}

TVellumBlobStream::~TVellumBlobStream() {
  if (!opened_) return;
  const TDataSetState state = dataSet_->State();
  try {
    // Marking the field before the check below keeps a value this stream changed open for the
    // record's post or cancel.
    if (modified_) dataSet_->SetBlobModified(fieldNo_);
    // A changed value stays open: the record's post or cancel deals with it.
    if (state == dsFilter || state == dsOldValue || !dataSet_->BlobModified(fieldNo_)) {
      bool tableNumbering = false;
      if (TCursorLink* link = dataSet_->BlobLink(tableNumbering))
        link->FreeBlob(fieldNo_, record_, tableNumbering_);
    }
    if (modified_) dataSet_->FieldChanged(field_);
  } catch (...) {
    // A stream's end reports nothing; the record's post or cancel meets
    // whatever went wrong here.
  }
}

std::int32_t TVellumBlobStream::CursorOffset(std::int64_t value) const {
  // Example: a position of 2147483648 is refused with the too-large message naming the field, as
  // is any negative one.
  if (value < 0 || value > std::numeric_limits<std::int32_t>::max())
    DatabaseErrorFmt(txtBlobTooLarge, {field_.DisplayName()});
  return static_cast<std::int32_t>(value);
}

std::int64_t TVellumBlobStream::Read(void* buffer, std::int64_t count) {
  bool tableNumbering = false;
  TCursorLink* link = opened_ ? dataSet_->BlobLink(tableNumbering) : nullptr;
  if (link == nullptr || count <= 0) return 0;
  // A position outside the cursor's 32-bit range reads nothing rather than raising.
  if (position_ < 0 || position_ > std::numeric_limits<std::int32_t>::max()) return 0;
  // Larger requests are capped at the 32-bit maximum; the cursor's count, not the request,
  // advances the position.
  const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
  const std::int32_t got =
      link->ReadBlobAt(fieldNo_, record_, tableNumbering_, static_cast<std::int32_t>(position_), wanted, buffer);
  position_ += got;
  return got;
}

std::int64_t TVellumBlobStream::Write(const void* buffer, std::int64_t count) {
  bool tableNumbering = false;
  TCursorLink* link = opened_ ? dataSet_->BlobLink(tableNumbering) : nullptr;
  // A read stream writes nothing and says so.
  if (link == nullptr || !writable_ || count <= 0) return 0;
  // Raises before writing when the end of the write would pass the 32-bit range; on success the
  // whole count is reported written.
  CursorOffset(position_ + count);
  link->WriteBlobAt(fieldNo_, record_, tableNumbering_, static_cast<std::int32_t>(position_),
                    static_cast<std::int32_t>(count), buffer);
  position_ += count;
  modified_ = true;
  return count;
}

std::int64_t TVellumBlobStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  position_ = SeekTarget(position_, offset, origin);
  return position_;
}

std::int64_t TVellumBlobStream::Size() {
  bool tableNumbering = false;
  TCursorLink* link = opened_ ? dataSet_->BlobLink(tableNumbering) : nullptr;
  return link != nullptr ? link->BlobSize(fieldNo_, record_, tableNumbering_) : 0;
}

void TVellumBlobStream::SetSize(std::int64_t size) {
  bool tableNumbering = false;
  TCursorLink* link = opened_ ? dataSet_->BlobLink(tableNumbering) : nullptr;
  if (link == nullptr || !writable_) return;
  const std::int32_t target = CursorOffset(size);
  const std::int32_t current = link->BlobSize(fieldNo_, record_, tableNumbering_);
  if (target == current) return;
  // Growing is a zero-length write at the target offset; shrinking truncates there.
  if (target > current) {
    link->WriteBlobAt(fieldNo_, record_, tableNumbering_, target, 0, nullptr);
  } else {
    link->TruncateBlob(fieldNo_, record_, tableNumbering_, target);
  }
  modified_ = true;
}

void TVellumBlobStream::Truncate() {
  bool tableNumbering = false;
  TCursorLink* link = opened_ ? dataSet_->BlobLink(tableNumbering) : nullptr;
  if (link == nullptr || !writable_) return;
  link->TruncateBlob(fieldNo_, record_, tableNumbering_, CursorOffset(position_));
  modified_ = true;
}

}  // namespace pictova::db
