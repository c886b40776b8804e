/*
 * Runs the dataset's state machine over a derived class's cursor hooks. Opening makes three record
 * buffers (active, temp and saved); navigation fetches into temp and swaps it with active; editing
 * moves the state between browse, edit and insert with their events. An insert copies the active
 * record into saved, so Cancel can restore it with its Bof and Eof flags. Whenever a fetch may
 * have left the cursor elsewhere, cursorOnActive_ is cleared and UpdateCursorPos moves the cursor
 * back before the next relative move, edit or delete. Each notification to the data links loops
 * over a copy of the link list.
 */
#include "db/components/dataset.h"

#include <cstring>
#include <utility>

#include "db/components/component_texts.h"
#include "db/components/database_error.h"

namespace pictova::db {

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fieldDefs_(this) {}

TDataSet::~TDataSet() {
  // Each link is detached first; otherwise a link's own destructor would later erase itself from
  // this destroyed vector.
  for (TDataLink* link : dataLinks_) link->dataSet_ = nullptr;
  // Derived classes closed already; only memory is left.
  FreeBuffers();
}

// Data links.

TDataLink::~TDataLink() { SetDataSet(nullptr); }

void TDataLink::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  // The link leaves the old dataset's list before joining the new one, so it is in at most one
  // list; a null dataset only detaches it.
  if (dataSet_ != nullptr) std::erase(dataSet_->dataLinks_, this);
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) dataSet_->dataLinks_.push_back(this);
}

bool TDataLink::Active() const { return dataSet_ != nullptr && dataSet_->Active(); }

void TDataSet::NotifyActiveChanged() {
  // The loop runs over a copy because a link's handler may call SetDataSet, which changes
  // dataLinks_ during the loop.
  for (TDataLink* link : std::vector<TDataLink*>(dataLinks_)) link->ActiveChanged();
}

void TDataSet::NotifyRecordChanged() {
  for (TDataLink* link : std::vector<TDataLink*>(dataLinks_)) link->RecordChanged();
}

void TDataSet::DoAfterScroll() {
  RunEvent(AfterScroll, *this);
  NotifyRecordChanged();
}

// Opening and closing.

void TDataSet::SetActive(bool active) {
  if (active == Active()) return;
  if (active) {
    OpenWithEvents();
  } else {
    CloseWithEvents();
  }
}

void TDataSet::OpenWithEvents() {
  RunEvent(BeforeOpen, *this);
  // dsOpening already counts as Active inside the hooks. On any exception the state goes back to
  // inactive and the cursor and buffers are released before the rethrow.
  state_ = dsOpening;
  try {
    OpenCursor();
    AllocateBuffers();
  } catch (...) {
    state_ = dsInactive;
    CloseCursor();
    FreeBuffers();
    throw;
  }
  state_ = dsBrowse;
  modified_ = false;
  // ReadFirstRecord needs the buffers, so it runs only after allocation; opening runs AfterScroll
  // but not BeforeScroll.
  ReadFirstRecord();
  RunEvent(AfterOpen, *this);
  RunEvent(AfterScroll, *this);
  NotifyActiveChanged();
}

void TDataSet::CloseWithEvents() {
  // A pending edit or key entry is cancelled, never posted, before BeforeClose runs.
  DoBeforeClose();
  state_ = dsInactive;
  hasRecord_ = false;
  bof_ = eof_ = true;
  cursorOnActive_ = false;
  CloseCursor();
  FreeBuffers();
  RunEvent(AfterClose, *this);
  NotifyActiveChanged();
}

void TDataSet::OpenCursor() { InternalOpen(); }

void TDataSet::CloseCursor() {
  if (IsCursorOpen()) InternalClose();
}

void TDataSet::DoBeforeClose() {
  if (state_ == dsEdit || state_ == dsInsert || state_ == dsSetKey) Cancel();
  RunEvent(BeforeClose, *this);
}

void TDataSet::DoOnNewRecord() { RunEvent(OnNewRecord, *this); }

void TDataSet::PostKeyState(bool /*commit*/) {
  state_ = dsBrowse;
  modified_ = false;
}

// Buffers.

TRecordBuffer TDataSet::AllocRecordBuffer() {
  const std::size_t size = RecordBufferSize();
  // A size of 0 still gets one byte, so each buffer is a distinct non-null pointer that
  // FreeBuffers can tell apart.
  auto* buffer = new std::uint8_t[size > 0 ? size : 1];
  std::memset(buffer, 0, size > 0 ? size : 1);
  return buffer;
}

void TDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TDataSet::AllocateBuffers() {
  // Any earlier buffers are freed first, so a reallocation does not leak.
  FreeBuffers();
  active_ = AllocRecordBuffer();
  temp_ = AllocRecordBuffer();
  saved_ = AllocRecordBuffer();
}

void TDataSet::FreeBuffers() {
  // A derived class that hands out a buffer of its own gives the same
  // pointer more than once.
  if (saved_ != nullptr && saved_ != active_ && saved_ != temp_) FreeRecordBuffer(saved_);
  if (temp_ != nullptr && temp_ != active_) FreeRecordBuffer(temp_);
  if (active_ != nullptr) FreeRecordBuffer(active_);
  active_ = temp_ = saved_ = nullptr;
}

void TDataSet::ReallocateBuffers() {
  AllocateBuffers();
  hasRecord_ = false;
  cursorOnActive_ = false;
}

// Navigation.

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(txtDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(txtDataSetOpen);
}

void TDataSet::ReadFirstRecord() {
  InternalFirst();
  // The first record is read forward from the start. bof_ is set even when a record exists, and
  // eof_ only when the dataset is empty.
  hasRecord_ = GetRecord(active_, gmNext, true) == grOK;
  cursorOnActive_ = hasRecord_;
  bof_ = true;
  eof_ = !hasRecord_;
}

void TDataSet::First() {
  CheckBrowseMode();
  RunEvent(BeforeScroll, *this);
  ReadFirstRecord();
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  RunEvent(BeforeScroll, *this);
  InternalLast();
  // This mirrors ReadFirstRecord: it reads backwards from the end, so eof_ is always set and bof_
  // only when there is no record.
  hasRecord_ = GetRecord(active_, gmPrior, true) == grOK;
  cursorOnActive_ = hasRecord_;
  eof_ = true;
  bof_ = !hasRecord_;
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  // An empty dataset, a zero distance or a move past an end already reached moves nothing and runs
  // no scroll events; the result counts the records moved, negative when moving backwards.
  if (!hasRecord_ || distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_)) return 0;
  RunEvent(BeforeScroll, *this);
  bof_ = eof_ = false;
  int moved = 0;
  while (distance != 0) {
    // Each step first puts the cursor back on the active record if an earlier fetch left it
    // elsewhere.
    UpdateCursorPos();
    const bool forward = distance > 0;
    // The record is read into temp_, so a failed fetch leaves active_ untouched, and the swap
    // avoids a copy. With two records after the current one, MoveBy(3) swaps twice, sets eof_ and
    // returns 2.
    if (GetRecord(temp_, forward ? gmNext : gmPrior, true) != grOK) {
      cursorOnActive_ = false;
      (forward ? eof_ : bof_) = true;
      break;
    }
    std::swap(active_, temp_);
    cursorOnActive_ = true;
    distance += forward ? -1 : 1;
    moved += forward ? 1 : -1;
  }
  DoAfterScroll();
  return moved;
}

void TDataSet::UpdateCursorPos() {
  // Only a record fetched from the cursor (flag bfCurrent) can be found again; nothing is needed
  // when the cursor already stands on the record.
  if (cursorOnActive_ || !hasRecord_ || GetBookmarkFlag(active_) != bfCurrent) return;
  InternalSetToRecord(active_);
  cursorOnActive_ = true;
}

void TDataSet::Resync() {
  if (!IsCursorOpen()) return;
  // The view tries the cursor's own record, then the next one, then the prior one, so after a
  // delete it lands on a neighbour. If all three fail, the dataset counts as empty with both Bof
  // and Eof set.
  TGetResult result = GetRecord(active_, gmCurrent, false);
  if (result != grOK) result = GetRecord(active_, gmNext, false);
  if (result != grOK) result = GetRecord(active_, gmPrior, false);
  hasRecord_ = result == grOK;
  cursorOnActive_ = hasRecord_;
  bof_ = eof_ = !hasRecord_;
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  InternalRefresh();
  Resync();
  NotifyRecordChanged();
}

// Bookmarks.

TBookmark TDataSet::GetBookmark() {
  TBookmark bookmark;
  // An empty bookmark means none. It is returned when no fetched record is current, for example
  // during an insert, whose flag is bfInserted.
  if ((state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && hasRecord_ &&
      GetBookmarkFlag(active_) == bfCurrent) {
    bookmark.resize(static_cast<std::size_t>(BookmarkSize()));
    GetBookmarkData(active_, bookmark.data());
  }
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark is ignored without posting or cancelling a pending edit.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  RunEvent(BeforeScroll, *this);
  InternalGotoBookmark(bookmark.data());
  Resync();
  DoAfterScroll();
}

int TDataSet::CompareBookmarks(const TBookmark* left, const TBookmark* right) {
  // A null bookmark sorts after any real one. Otherwise only the shorter length is compared, so a
  // bookmark that is a prefix of the other compares as 0.
  if (left == nullptr) return right == nullptr ? 0 : 1;
  if (right == nullptr) return -1;
  const int order = std::memcmp(left->data(), right->data(), std::min(left->size(), right->size()));
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Editing.

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(txtDataSetReadOnly);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  // Links push their pending changes first. Then an unchanged edit or insert is cancelled rather
  // than posted, and a key entry is always committed.
  for (TDataLink* link : std::vector<TDataLink*>(dataLinks_)) link->CheckBrowseMode();
  if (state_ == dsEdit || state_ == dsInsert) {
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
  } else if (state_ == dsSetKey) {
    Post();
  }
}

void TDataSet::Edit() {
  // Edit does nothing while already editing; on an empty dataset it starts an insert instead.
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (!hasRecord_) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  RunEvent(BeforeEdit, *this);
  UpdateCursorPos();
  InternalEdit();
  state_ = dsEdit;
  modified_ = false;
  RunEvent(AfterEdit, *this);
}

void TDataSet::Insert() {
  CheckBrowseMode();
  CheckCanModify();
  RunEvent(BeforeInsert, *this);
  RunEvent(BeforeScroll, *this);
  // The replaced record and its Bof and Eof flags are saved for Cancel; the copy is skipped when
  // saved_ and active_ are one buffer.
  if (saved_ != active_) std::memcpy(saved_, active_, RecordBufferSize());
  savedHasRecord_ = hasRecord_;
  savedBof_ = bof_;
  savedEof_ = eof_;
  InternalInitRecord(active_);
  SetBookmarkFlag(active_, bfInserted);
  hasRecord_ = true;
  // The new record is not in the cursor, so the cursor is not treated as standing on it.
  cursorOnActive_ = false;
  state_ = dsInsert;
  modified_ = false;
  try {
    // An exception from OnNewRecord undoes the insert before it propagates.
    DoOnNewRecord();
  } catch (...) {
    Cancel();
    throw;
  }
  RunEvent(AfterInsert, *this);
  RunEvent(AfterScroll, *this);
}

void TDataSet::Append() { Insert(); }

void TDataSet::Post() {
  // Outside edit and insert, Post only commits a key entry; in browse state it raises
  // EDatabaseError with txtNotEditing.
  if (state_ != dsEdit && state_ != dsInsert) {
    CheckActive();
    if (state_ != dsSetKey) DatabaseError(txtNotEditing);
    PostKeyState(true);
    return;
  }
  RunEvent(BeforePost, *this);
  // Required fields are checked after BeforePost, so that event may still fill them; a failure
  // leaves the dataset in its editing state.
  CheckRequiredFields();
  InternalPost();
  state_ = dsBrowse;
  modified_ = false;
  // The posted record is re-read through the cursor, so active_ holds what was stored.
  Resync();
  RunEvent(AfterPost, *this);
  NotifyRecordChanged();
}

void TDataSet::Cancel() {
  if (state_ == dsSetKey) {
    PostKeyState(false);
    return;
  }
  if (state_ != dsEdit && state_ != dsInsert) return;
  RunEvent(BeforeCancel, *this);
  const bool inserting = state_ == dsInsert;
  InternalCancel();
  state_ = dsBrowse;
  modified_ = false;
  if (inserting) {
    // An insert never reached the cursor, so the saved record and flags are copied back; an edit
    // is re-read from the cursor instead.
    if (saved_ != active_) std::memcpy(active_, saved_, RecordBufferSize());
    hasRecord_ = savedHasRecord_;
    bof_ = savedBof_;
    eof_ = savedEof_;
    cursorOnActive_ = false;
  } else {
    UpdateCursorPos();
    Resync();
  }
  RunEvent(AfterCancel, *this);
  NotifyRecordChanged();
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting an unposted insert or a key entry only cancels it.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  // Emptiness is checked before CheckBrowseMode, which may post or cancel a pending edit.
  if (!hasRecord_) DatabaseError(txtDataSetEmpty);
  CheckBrowseMode();
  CheckCanModify();
  RunEvent(BeforeDelete, *this);
  RunEvent(BeforeScroll, *this);
  UpdateCursorPos();
  InternalDelete();
  state_ = dsBrowse;
  // The view then shows a neighbouring record, or marks the dataset empty when none is left.
  Resync();
  RunEvent(AfterDelete, *this);
  DoAfterScroll();
}

void TDataSet::FieldChanged(TField& field) {
  // Changes in other states still run OnChange but do not mark the record modified.
  if (state_ == dsEdit || state_ == dsInsert || state_ == dsSetKey) modified_ = true;
  field.Change();
}

// Fields.

void TDataSet::CreateFields() {
  fields_.clear();
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    const TFieldDef& def = fieldDefs_.Items(i);
    // Definitions of unknown type get no field, so a field's index can differ from its
    // definition's index.
    if (def.DataType == ftUnknown) continue;
    fields_.push_back(std::make_unique<TField>(*this, def));
  }
}

void TDataSet::DestroyFields() { fields_.clear(); }

TField* TDataSet::FindField(const std::string& name) const {
  for (const auto& field : fields_) {
    // Names match without regard to ASCII case; when two names differ only in case, the earlier
    // field wins.
    if (SameText(field->FieldName(), name)) return field.get();
  }
  return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseErrorFmt(txtFieldNotFound, {name});
  return *field;
}

void TDataSet::CheckRequiredFields() {
  for (const auto& field : fields_) {
    // Read-only and auto-increment fields are exempt from the check.
    if (field->Required() && !field->ReadOnly() && field->DataType() != ftAutoInc && field->IsNull())
      DatabaseErrorFmt(txtFieldRequired, {field->DisplayName()});
  }
}

}  // namespace pictova::db
