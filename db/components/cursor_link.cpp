// The only place of the components that calls the table cursor.

#include "db/components/cursor_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "db/components/database_error.h"
#include "db/core/field_types.h"
#include "db/core/locale_string_list.h"
#include "db/core/locale_text.h"
#include "db/cursor/data_cursor.h"
#include "db/storage/data_directory.h"

namespace pictova::db {

// Makes a closed cursor of its own for the table. Exclusive and ReadOnly are set only once the
// table name has been accepted, and nothing is opened until Open is called.
TCursorLink::TCursorLink(TDataDirectory& database, const std::string& tableName, bool exclusive, bool readOnly)
    : cursor_(new TDataCursor(database)), owned_(true) {
  try {
    cursor_->SetTableName(tableName);
  } catch (...) {
    // The cursor was already allocated in the member initializer, and a destructor never runs for
    // an object whose constructor throws. So the cursor is deleted here before the error is passed
    // on, or it would leak.
    delete cursor_;
    throw;
  }
  cursor_->Exclusive = exclusive;
  cursor_->ReadOnly = readOnly;
}

std::unique_ptr<TCursorLink> TCursorLink::Borrow(TDataCursor& cursor) {
  // The private default constructor leaves owned_ false, so the destructor never deletes this
  // cursor. The caller must keep the cursor alive for as long as the link is used.
  std::unique_ptr<TCursorLink> link(new TCursorLink());
  link->cursor_ = &cursor;
  return link;
}

std::unique_ptr<TCursorLink> TCursorLink::BorrowServices(TCursorServices* services) {
  // The dynamic_cast yields null when `services` is null or is not a TDataCursor, and then no link
  // is made.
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
// A closed cursor answers 0 here without being asked for its field list.
int TCursorLink::FieldCount() const { return cursor_->IsOpen() ? cursor_->GetCursorFieldCount() : 0; }
const TFieldDescriptor& TCursorLink::Field(int position) { return cursor_->GetFieldDescriptor(position); }
int TCursorLink::TableFieldCount() const { return cursor_->GetFieldCount(); }
const TFieldDescriptor& TCursorLink::TableField(int number) { return cursor_->GetTableFieldDescriptor(number); }
int TCursorLink::BlobFieldCount() const { return cursor_->GetBlobFieldCount(); }
void TCursorLink::ClearRecord(std::uint8_t* record) { cursor_->ClearRecord(record); }
void TCursorLink::InitRecordDefaults(std::uint8_t* record) { cursor_->InitRecordDefaults(record); }

bool TCursorLink::GetField(int position, const std::uint8_t* record, void* destination) {
  // isNull starts out true and the cursor reports whether the value is null. The negation is
  // returned, so true means a value is present.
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
// The cursor's reads already skip what its expression filters hide. This loop also reads past
// records that an active callback filter rejects, until one is accepted or the cursor answers
// anything but lnkOK. Example: from record 1, with records 2 and 3 rejected, it reads 2 and 3 and
// returns on 4. With no callback filter active it reads once.
int TCursorLink::Next(std::uint8_t* record) {
  for (;;) {
    const int code = cursor_->GetNextRecord(record);
    if (code != lnkOK || Accepted(record)) return code;
  }
}

// Mirrors Next backward: it stops at the first accepted record or at any answer other than lnkOK,
// such as lnkBeginning.
int TCursorLink::Prior(std::uint8_t* record) {
  for (;;) {
    const int code = cursor_->GetPriorRecord(record);
    if (code != lnkOK || Accepted(record)) return code;
  }
}

int TCursorLink::Current(std::uint8_t* record, bool lock) {
  // With `lock` the record is returned even if a callback filter would hide it. Without it, a
  // hidden current record answers lnkNoCurrentRecord, as if there were no position.
  const int code = cursor_->GetCurRecord(record, lock);
  // A record locked for an edit is the dataset's own; it is not asked again.
  if (code == lnkOK && !lock && !Accepted(record)) return lnkNoCurrentRecord;
  return code;
}
int TCursorLink::CloneCurrent(std::uint8_t* record) { return cursor_->CloneCurRecord(record); }
std::int32_t TCursorLink::RecNo() { return cursor_->GetRecNo(); }
bool TCursorLink::SetToRecNo(std::int32_t number) { return cursor_->SetToRecNo(number); }
std::int32_t TCursorLink::RecordCount() {
  // With no callback filter active, the cursor's own count stands and no record is read.
  if (!Filtering()) return cursor_->GetRecordCount();
  // Counted by reading; the position comes back to the record it was on.
  std::vector<std::uint8_t> record(static_cast<std::size_t>(RecordSize()), 0);
  // The buffer holds at least one byte, so data() stays usable even if the cursor reports a
  // bookmark size of 0.
  std::vector<std::uint8_t> bookmark(static_cast<std::size_t>(std::max(BookmarkSize(), 1)), 0);
  // The cursor is asked directly rather than through Current, so a current record hidden by a
  // callback filter still counts as a position to return to.
  const bool onRecord = cursor_->GetCurRecord(record.data(), false) == lnkOK;
  if (onRecord) cursor_->GetBookmark(bookmark.data());
  std::int32_t count = 0;
  // Starting before the first record lets the first Next read record one. Each accepted record
  // adds one to the count.
  cursor_->SetToBegin();
  while (Next(record.data()) == lnkOK) ++count;
  if (onRecord) {
    cursor_->SetToBookmark(bookmark.data(), false, false);
  } else {
    // With no record to return to, the cursor is put back at the beginning rather than left past
    // the end, where the counting loop stopped.
    cursor_->SetToBegin();
  }
  return count;
}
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
  // After the record is written, tables with BLOB fields store the BLOB handles held in the record
  // buffer and then free all BLOBs the cursor holds. Tables without BLOB fields skip both calls.
  if (cursor_->GetBlobFieldCount() > 0) {
    cursor_->StoreBlobHandles(record, true);
    cursor_->FreeAllBlobs(true);
  }
}

void TCursorLink::Modify(std::uint8_t* record) {
  cursor_->ModifyRecord(record, true, true, false);
  // Same BLOB follow-up as Append, done after the record is modified.
  if (cursor_->GetBlobFieldCount() > 0) {
    cursor_->StoreBlobHandles(record, true);
    cursor_->FreeAllBlobs(true);
  }
}

void TCursorLink::CancelEdit() { cursor_->CancelRecord(); }
void TCursorLink::Delete(std::uint8_t* record) { cursor_->DeleteRecord(record, true); }

void TCursorLink::SetIndexName(const std::string& name) {
  cursor_->SetIndexName(name);
  // A range belongs to the index it was set on.
  rangeActive_ = false;
}
int TCursorLink::SecondaryIndexCount() { return cursor_->GetIndexCount(); }
const TIndexDescriptor& TCursorLink::IndexDefinition(int number) { return cursor_->GetIndexDefinition(number); }

const TIndexDescriptor& TCursorLink::ActiveIndexDefinition() {
  // Looks up the definition by the number of the cursor's active index.
  return cursor_->GetIndexDefinition(cursor_->GetActiveIndex());
}

// Keys, ranges and searches.

std::size_t TCursorLink::KeyBufferSize() { return pictova::db::KeyBufferSize; }

void TCursorLink::BuildKey(const std::uint8_t* record, std::uint8_t* key) { cursor_->BuildKey(record, key); }

void TCursorLink::SetRange(const std::uint8_t* startKey, int startFieldCount, const std::uint8_t* endKey,
                           int endFieldCount) {
  cursor_->SetRange(true, startKey, startFieldCount, endKey, endFieldCount);
  // The flag is kept by the link itself, so RangeActive reflects only SetRange, ResetRange and
  // SetIndexName calls made through this link.
  rangeActive_ = true;
}

void TCursorLink::ResetRange() {
  cursor_->ResetRange();
  rangeActive_ = false;
}

bool TCursorLink::RangeActive() const { return rangeActive_; }

bool TCursorLink::FindKey(const std::uint8_t* values, int fieldCount, bool /*nearest*/, std::uint8_t* out) {
  // The sought values are copied (RecordSize bytes of a record buffer) before `out` is filled by
  // reads, so they stay intact even when `out` and `values` share a buffer.
  const std::vector<std::uint8_t> key(values, values + RecordSize());
  const TIndexDescriptor& index = ActiveIndexDefinition();
  const int indexFields = index.FieldCount();
  // A fieldCount of 0 or less means every index field, and larger counts are clipped. Example: for
  // a 3-field index, 2 gives count 2 and SeekKey gets 2; 5 gives count 3 and SeekKey gets 0, which
  // means the whole key.
  const int count = fieldCount > 0 ? std::min(fieldCount, indexFields) : indexFields;
  std::vector<std::int16_t> fields;
  // These are the table field numbers of the leading key fields; system fields, numbered below 1,
  // are later skipped by SameFieldValues.
  for (int i = 0; i < count; ++i) fields.push_back(index.FieldNumber(i));
  // The cursor stands on the first key not below the one sought (on the
  // last record past the end); equal keys follow each other, so the first
  // visible record from there answers whether the key is there.
  cursor_->SeekKey(key.data(), count < indexFields ? count : 0);
  int code = cursor_->GetCurRecord(out, false);
  // When the record the seek landed on is hidden by a callback filter, the next visible record is
  // taken, and the field comparison below decides whether it matches.
  if (code == lnkOK && !Accepted(out)) code = Next(out);
  if (code != lnkOK) return false;
  // Compares the leading key fields under the index's case rule, with a partialLength of 0, so
  // strings are compared whole.
  const bool found = SameFieldValues(fields, out, key.data(), 0, index.CaseInsensitive());
  return found;
}

bool TCursorLink::Locate(const std::vector<std::int16_t>& fieldNumbers, const std::uint8_t* values,
                         std::int32_t partialLength, bool caseInsensitive, std::uint8_t* out) {
  // The copy keeps the sought values readable while `out`, which may be the same buffer as
  // `values`, is overwritten by the reads below.
  const std::vector<std::uint8_t> key(values, values + RecordSize());
  const bool found = cursor_->Locate(static_cast<int>(fieldNumbers.size()), fieldNumbers.data(), out, partialLength,
                                     caseInsensitive, key.data());
  // The cursor's Locate answer stands when it found nothing, when no callback filter is active, or
  // when the match it found is visible.
  if (!found || !Filtering() || Accepted(out)) return found;
  // The first match is hidden: the visible records are read in order.
  cursor_->SetToBegin();
  // The scan starts at the beginning, not at the hidden match. A miss leaves the cursor where Next
  // stopped.
  while (Next(out) == lnkOK) {
    if (SameFieldValues(fieldNumbers, out, key.data(), partialLength, caseInsensitive)) return true;
  }
  return false;
}

// Both buffers' fields are read through GetTableField. A null on one side only is a mismatch, and
// nulls on both sides are equal. Strings are compared under the table's locale and every other
// type byte by byte. Numbers below 1 (system fields) are skipped.
bool TCursorLink::SameFieldValues(const std::vector<std::int16_t>& fieldNumbers, const std::uint8_t* record,
                                  const std::uint8_t* values, std::int32_t partialLength, bool caseInsensitive) {
  for (std::size_t i = 0; i < fieldNumbers.size(); ++i) {
    const int number = fieldNumbers[i];
    if (number < 1) continue;
    const TFieldDescriptor& field = cursor_->GetTableFieldDescriptor(number);
    // The zero-filled, 8-byte-larger buffers keep a string's terminator inside the buffer,
    // including at the cut below. Example: PhysicalSize 20 with partialLength 30 cuts at index 20,
    // still within the 28 bytes.
    std::vector<char> left(field.PhysicalSize() + 8u, 0);
    std::vector<char> right(field.PhysicalSize() + 8u, 0);
    const bool leftPresent = GetTableField(number, record, left.data());
    const bool rightPresent = GetTableField(number, values, right.data());
    if (leftPresent != rightPresent) return false;
    if (!leftPresent) continue;
    if (field.DataType() == fldString) {
      // Only the last field is shortened. Example: with partialLength 3, "Smithers" and "Smith"
      // both become "Smi" and match.
      if (i + 1 == fieldNumbers.size() && partialLength > 0) {
        left[static_cast<std::size_t>(std::min<std::int32_t>(partialLength, field.PhysicalSize()))] = 0;
        right[static_cast<std::size_t>(std::min<std::int32_t>(partialLength, field.PhysicalSize()))] = 0;
      }
      if (CompareTextLocale(cursor_->GetTableLocale(), left.data(), right.data(), caseInsensitive, 0) != 0)
        return false;
      continue;
    }
    // Booleans are compared on 2 bytes, every other non-string type on its physical size.
    const std::size_t size = field.DataType() == fldBoolean ? 2 : field.PhysicalSize();
    if (std::memcmp(left.data(), right.data(), size) != 0) return false;
  }
  return true;
}

int TCursorLink::SourceFieldNumber(const std::string& name) {
  const TFieldDescriptor* field = cursor_->GetSourceFieldByName(name);
  // Answers 0 when the cursor has no source field of that name.
  return field != nullptr ? field->FieldNumber() : 0;
}

// Filters.

int TCursorLink::AddExpressionFilter(const std::string& text, bool noPartialCompare, bool caseInsensitive) {
  // The cursor parses and checks the text against its fields (a faulty text
  // is its error, raised before anything is kept) and answers what an
  // index serves from its keys.
  TFilter* made = nullptr;
  cursor_->AddFilter(this, text.c_str(), made, noPartialCompare, caseInsensitive, true, false, nullptr, true, nullptr);
  TLinkFilter filter;
  // Handles count up from 1 and are never reused, so 0 never names a filter and stays free to mean
  // every filter. A new filter starts inactive.
  filter.Handle = nextFilter_++;
  filter.CursorFilter = made;
  filters_.push_back(std::move(filter));
  return filters_.back().Handle;
}

int TCursorLink::AddCallbackFilter(TRecordFilter accept) {
  TLinkFilter filter;
  filter.Handle = nextFilter_++;
  // A callback filter has no cursor filter. Only Accepted consults it, and it starts inactive.
  filter.Accept = std::move(accept);
  filters_.push_back(std::move(filter));
  return filters_.back().Handle;
}

TCursorLink::TLinkFilter* TCursorLink::FindFilter(int handle) {
  for (TLinkFilter& filter : filters_) {
    if (filter.Handle == handle) return &filter;
  }
  // An unknown handle answers null.
  return nullptr;
}

void TCursorLink::DropFilter(int handle) {
  // Only the link's own filters: a borrowed cursor may carry its owner's.
  for (const TLinkFilter& filter : filters_) {
    // Handle 0 takes every expression filter of the link off the cursor. Callback filters have
    // nothing on the cursor to drop. An unknown handle drops nothing.
    if ((handle == 0 || filter.Handle == handle) && filter.CursorFilter != nullptr) {
      cursor_->DropFilter(filter.CursorFilter);
    }
  }
  if (handle == 0) {
    filters_.clear();
    return;
  }
  std::erase_if(filters_, [&](const TLinkFilter& filter) { return filter.Handle == handle; });
}

void TCursorLink::ActivateFilter(int handle) {
  // When any expression filter was activated, the reported time is the sum of the cursor's own
  // durations. Otherwise it is the wall time of this loop, which only sets flags. An unknown
  // handle activates nothing but still records the elapsed time.
  const auto start = std::chrono::steady_clock::now();
  double cursorTime = 0;
  bool cursorActivated = false;
  for (TLinkFilter& filter : filters_) {
    if (handle != 0 && filter.Handle != handle) continue;
    filter.Active = true;
    if (filter.CursorFilter != nullptr) {
      cursor_->ActivateFilter(filter.CursorFilter);
      cursorTime += cursor_->LastFilterDuration();
      cursorActivated = true;
    }
  }
  activationTime_ = cursorActivated
                        ? cursorTime
                        : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void TCursorLink::DeactivateFilter(int handle) {
  for (TLinkFilter& filter : filters_) {
    if (handle != 0 && filter.Handle != handle) continue;
    // The cursor is asked to deactivate only filters that are active, and the flag is then cleared
    // for every filter matched.
    if (filter.Active && filter.CursorFilter != nullptr) cursor_->DeactivateFilter(filter.CursorFilter);
    filter.Active = false;
  }
}

// The link reads past records only for its callback filters; the cursor's
// own filters hide records from every read already.
bool TCursorLink::Filtering() const {
  for (const TLinkFilter& filter : filters_) {
    if (filter.Active && filter.CursorFilter == nullptr) return true;
  }
  return false;
}

bool TCursorLink::Accepted(const std::uint8_t* record) {
  for (const TLinkFilter& filter : filters_) {
    // Every active callback filter must accept the record, and the first rejection ends the check.
    // Expression filters are skipped because the cursor has hidden their records already. With
    // none active the answer is true.
    if (filter.Active && filter.CursorFilter == nullptr && !filter.Accept(record)) return false;
  }
  return true;
}

std::int32_t TCursorLink::ReadBlob(int field, std::uint8_t* record, bool tableField,
                                   std::vector<std::uint8_t>& bytes) {
  std::int32_t size = 0;
  cursor_->OpenBlob(field, record, tableField, bomRead, false, size);
  try {
    if (size > 0) {
      // The vector is only ever grown, so it may hold more than `size` bytes; the returned size
      // tells how many are valid. A size of 0 reads nothing.
      if (bytes.size() < static_cast<std::size_t>(size)) bytes.resize(static_cast<std::size_t>(size));
      cursor_->ReadBlob(field, record, tableField, size, bytes.data(), 0);
    }
  } catch (...) {
    // The opened BLOB is given back on the failing path as well as the normal one.
    cursor_->FreeBlob(field, record, tableField);
    throw;
  }
  cursor_->FreeBlob(field, record, tableField);
  return size;
}

void TCursorLink::WriteBlob(int field, std::uint8_t* record, const std::vector<std::uint8_t>& bytes) {
  std::int32_t size = 0;
  cursor_->OpenBlob(field, record, false, bomWrite, false, size);
  // Truncating to 0 first means a shorter new value leaves no old tail behind, and an empty vector
  // leaves an empty value. The BLOB is not freed here, so the record's next Append or Modify
  // stores it.
  cursor_->TruncateBlob(field, record, false, 0);
  if (!bytes.empty())
    cursor_->WriteBlob(field, record, false, static_cast<std::int32_t>(bytes.size()), bytes.data(), 0);
}

void TCursorLink::OpenRecordBlobs(std::uint8_t* record, bool tableField) {
  cursor_->OpenRecordBlobs(record, tableField);
}

void TCursorLink::DiscardRecordBlobs(std::uint8_t* record) {
  // Tables without BLOB fields have nothing to give back, so both cursor calls are skipped.
  if (cursor_->GetBlobFieldCount() == 0) return;
  cursor_->FreeRecordBlobs(record);
  // Values written but never stored go too: the record is given up.
  cursor_->FreeAllBlobs(true);
}

std::int32_t TCursorLink::OpenBlob(int field, std::uint8_t* record, bool tableField, bool write) {
  std::int32_t size = 0;
  cursor_->OpenBlob(field, record, tableField, write ? bomWrite : bomRead, false, size);
  return size;
}

std::int32_t TCursorLink::ReadBlobAt(int field, std::uint8_t* record, bool tableField, std::int32_t offset,
                                     std::int32_t count, void* destination) {
  return cursor_->ReadBlob(field, record, tableField, count, destination, offset);
}

void TCursorLink::WriteBlobAt(int field, std::uint8_t* record, bool tableField, std::int32_t offset,
                              std::int32_t count, const void* source) {
  cursor_->WriteBlob(field, record, tableField, count, source, offset);
}

void TCursorLink::TruncateBlob(int field, std::uint8_t* record, bool tableField, std::int32_t size) {
  cursor_->TruncateBlob(field, record, tableField, size);
}

std::int32_t TCursorLink::BlobSize(int field, std::uint8_t* record, bool tableField) {
  return cursor_->GetBlobSize(field, record, tableField);
}

void TCursorLink::FreeBlob(int field, std::uint8_t* record, bool tableField) {
  cursor_->FreeBlob(field, record, tableField);
}

// Whole-table transfers.

namespace {

// The owner pointer is the TProgress that WithProgress handed to the cursor; it is cast back and
// called with the percentage.
void ForwardProgress(void* owner, int percent) { (*static_cast<const TCursorLink::TProgress*>(owner))(percent); }

}  // namespace

// The handler is connected only for a non-empty `progress`. TDisconnect clears it on every exit,
// including an exception from `work`, so the cursor never keeps a pointer to `progress` past the
// call. The const_cast only fits the cursor's untyped owner pointer; ForwardProgress calls it
// through a const pointer.
template <class Work>
auto TCursorLink::WithProgress(TDataCursor& cursor, const TProgress& progress, Work&& work) {
  struct TDisconnect {
    TDataCursor& Cursor;
    ~TDisconnect() { Cursor.SetProgressHandler(nullptr, nullptr); }
  } disconnect{cursor};
  if (progress) cursor.SetProgressHandler(const_cast<TProgress*>(&progress), ForwardProgress);
  return work();
}

bool TCursorLink::AcceptForCursor(void* owner, std::int32_t /*recordSize*/, const std::uint8_t* record,
                                  std::int32_t /*recordNumber*/) {
  // The cursor hands back the link passed to AddFilter as `owner`; record size and number are not
  // used.
  return static_cast<TCursorLink*>(owner)->Accepted(record);
}

template <class Work>
auto TCursorLink::WithCallbackFilters(Work&& work) {
  // With no active callback filter, the work runs as it is and no cursor filter is made.
  if (!Filtering()) return work();
  TFilter* lent = nullptr;
  cursor_->AddFilter(this, nullptr, lent, false, false, true, true, AcceptForCursor, false, nullptr);
  // A destructor that threw while an exception was already leaving `work` would end the program,
  // so a failed drop is swallowed.
  struct TTakeBack {
    TDataCursor& Cursor;
    TFilter* Filter;
    ~TTakeBack() {
      try {
        Cursor.DropFilter(Filter);
      } catch (const std::exception&) {
        // The transfer's own outcome is what counts; the filter goes with
        // the cursor at the latest.
      }
    }
  } takeBack{*cursor_, lent};
  // TTakeBack exists before activation, so the lent filter is dropped even when activation itself
  // throws.
  cursor_->ActivateFilter(lent);
  return work();
}

std::int32_t TCursorLink::ExportTable(const std::string& fileName, char delimiter, bool withHeaders,
                                      const std::vector<const TFieldDescriptor*>& fields, const std::string& dateFormat,
                                      const std::string& timeFormat, char decimalSeparator, const TProgress& progress) {
  // The callback filters are lent outermost, so the cursor's export reads only the visible records
  // while progress is reported. The bool tells the cursor whether to report at all.
  return WithCallbackFilters([&] {
    return WithProgress(*cursor_, progress, [&] {
      return cursor_->ExportTable(fileName, delimiter, static_cast<bool>(progress), withHeaders, decimalSeparator,
                                  timeFormat, dateFormat, 0, fields.data(), static_cast<int>(fields.size()));
    });
  });
}

std::int32_t TCursorLink::ImportTable(const std::string& fileName, char delimiter, bool withHeaders,
                                      const std::vector<const TFieldDescriptor*>& fields, const std::string& dateFormat,
                                      const std::string& timeFormat, char decimalSeparator, const TProgress& progress) {
  // An import adds records to the table and reads none, so no callback filters are lent.
  return WithProgress(*cursor_, progress, [&] {
    return cursor_->ImportTable(fileName, delimiter, static_cast<bool>(progress), withHeaders, decimalSeparator,
                                timeFormat, dateFormat, 0, fields.data(), static_cast<int>(fields.size()));
  });
}

void TCursorLink::SaveToStream(std::vector<std::uint8_t>& block, const TProgress& progress) {
  // Saving reads the link's visible records, so its callback filters are lent for the save.
  WithCallbackFilters(
      [&] { WithProgress(*cursor_, progress, [&] { cursor_->SaveToStream(block, static_cast<bool>(progress), 0); }); });
}

void TCursorLink::LoadFromStream(const std::vector<std::uint8_t>& block, const TProgress& progress) {
  // Loading writes into the table, so only progress is connected.
  WithProgress(*cursor_, progress, [&] {
    cursor_->LoadFromStream(block.data(), static_cast<std::int64_t>(block.size()), 0, static_cast<bool>(progress), 0);
  });
}

void TCursorLink::CopyTo(TCursorLink& target, const TProgress& progress) {
  // The cursor keeps its linked cursor only for the copy: the target's
  // cursor may go before this one.
  struct TUnlink {
    TDataCursor& Cursor;
    ~TUnlink() { Cursor.SetLinkedCursor(nullptr); }
  } unlink{*cursor_};
  cursor_->SetLinkedCursor(target.cursor_);
  // Progress goes to the target's cursor, which receives the records, while this link's callback
  // filters are lent to its own cursor, which reads them.
  WithCallbackFilters([&] { WithProgress(*target.cursor_, progress, [&] { cursor_->CopyToLinkedCursor(); }); });
}

bool TCursorLink::FieldExists(const std::string& name) const { return cursor_->FieldExists(name); }

const TFieldDescriptor& TCursorLink::FieldByName(const std::string& name) { return cursor_->FieldByName(name); }

bool TCursorLink::HasActiveFilter() const {
  // Unlike Filtering, this counts expression filters as well as callback filters.
  return std::any_of(filters_.begin(), filters_.end(), [](const TLinkFilter& filter) { return filter.Active; });
}

bool TCursorLink::StartOwnTransaction() {
  TDataDirectory& database = cursor_->Directory();
  // No transaction is started when the database already runs one, is read-only, or the cursor has
  // no table; the false answer tells the caller not to end one.
  if (database.InTransaction() || database.ReadOnly || cursor_->Table() == nullptr) return false;
  database.StartTableTransaction(*cursor_->Table());
  return true;
}

void TCursorLink::CommitOwnTransaction() { cursor_->Directory().Commit(false, true); }

void TCursorLink::RollbackOwnTransaction() {
  cursor_->Directory().Rollback();
  // After the rollback the cursor is reinitialized, so it reflects what the table holds again.
  cursor_->Reinitialize();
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
  // Same temporary, exclusive cursor as CreateTable, here used to delete the table.
  const std::unique_ptr<TDataCursor> cursor(new TDataCursor(database));
  cursor->SetTableName(tableName);
  cursor->Exclusive = true;
  cursor->DeleteTable();
}

}  // namespace pictova::db
