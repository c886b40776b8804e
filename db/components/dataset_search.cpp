// TVellumDataSet's filters, key buffers, ranges and searches: the Filter,
// Filtered and OnFilterRecord properties turned into the cursor link's
// filters, the six key buffers through which keys and ranges are entered,
// and the locate, lookup and find operations.

#include <charconv>
#include <cstring>

#include "db/components/component_texts.h"
#include "db/components/database_error.h"
#include "db/components/field.h"
#include "db/components/vellum_dataset.h"

namespace pictova::db {

namespace {

// LocateRecord refuses a field list longer than this, as well as an empty one.
constexpr std::size_t kMaxLocateFields = 128;

}  // namespace

// Filters.

void TVellumDataSet::SetFilterData(const std::string& text, TFilterOptions options) {
  // The cursor's filter is rebuilt only while the dataset is open and filtered. Otherwise the text
  // and options are only stored, for ActivateFilters to use later. When neither the text nor the
  // options changed, no new filter is made, but First still runs.
  if (Active() && filtered_) {
    CheckBrowseMode();
    if (text != filter_ || options != filterOptions_) {
      // Made before anything changes, so that a refused text leaves the
      // old filter in place.
      const int filter = text.empty() ? 0 : CreateExpressionFilter(text, options);
      // Zeroed before installing, so a failed install leaves 0 rather than the old filter's time.
      filterTime_ = 0;
      InstallFilter(expressionFilter_, filter);
      if (cursor_ != nullptr) filterTime_ = cursor_->FilterActivationTime();
    }
  }
  filter_ = text;
  filterOptions_ = options;
  // Moves to the first record that passes the new filter.
  if (Active() && filtered_) First();
}

// On a closed dataset only the flag changes; the filters are built when they are activated later.
void TVellumDataSet::SetFiltered(bool filtered) {
  if (!Active()) {
    filtered_ = filtered;
    return;
  }
  CheckBrowseMode();
  if (filtered != filtered_) {
    filtered_ = filtered;
    // filtersActive_ follows filtered_, so a later SetFiltersActive sees no change to make.
    filtersActive_ = filtered;
    try {
      if (filtered) {
        ActivateFilters();
      } else {
        DeactivateFilters();
      }
    } catch (...) {
      // Both flags drop and the cursor's filters are deactivated before rethrowing, so a failed
      // activation does not leave the dataset half filtered.
      filtered_ = filtersActive_ = false;
      DeactivateFilters();
      throw;
    }
  }
  // Runs whenever the dataset is open, even when the value did not change.
  First();
}

// A null handler gives filter id 0, which removes the callback filter from the cursor. While
// closed or unfiltered, the handler is only stored.
void TVellumDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!Active() || !filtered_) {
    onFilterRecord_ = std::move(handler);
    return;
  }
  CheckBrowseMode();
  onFilterRecord_ = std::move(handler);
  const int filter = onFilterRecord_ ? CreateCallbackFilter() : 0;
  filterTime_ = 0;
  InstallFilter(callbackFilter_, filter);
  if (cursor_ != nullptr) filterTime_ = cursor_->FilterActivationTime();
  First();
}

// Lets the cursor apply the filters without setting Filtered. FindRecord uses this for a temporary
// scan, and the position is not reset here.
void TVellumDataSet::SetFiltersActive(bool active) {
  if (!Active()) return;
  CheckBrowseMode();
  if (active == filtersActive_) return;
  filtersActive_ = active;
  if (active) {
    ActivateFilters();
  } else {
    DeactivateFilters();
  }
}

int TVellumDataSet::CreateExpressionFilter(const std::string& text, TFilterOptions options) {
  if (cursor_ == nullptr) return 0;
  // The two option bits become the cursor's no-partial-compare and case-insensitive flags.
  return cursor_->AddExpressionFilter(text, (options & foNoPartialCompare) != 0, (options & foCaseInsensitive) != 0);
}

int TVellumDataSet::CreateCallbackFilter() {
  if (cursor_ == nullptr) return 0;
  // The lambda captures this, so every record the cursor tests goes to FilterRecordCallback.
  return cursor_->AddCallbackFilter([this](const std::uint8_t* record) { return FilterRecordCallback(record); });
}

// slot is expressionFilter_ or callbackFilter_, and 0 means no filter. The old id is dropped from
// the cursor before the new one is stored. The new one is activated only while some filtering is
// on, and with no cursor only the id is stored.
void TVellumDataSet::InstallFilter(int& slot, int filter) {
  if (cursor_ == nullptr) {
    slot = filter;
    return;
  }
  if (filtered_ || filtersActive_) CursorPosChanged();
  if (slot != 0) cursor_->DropFilter(slot);
  slot = filter;
  if ((filtered_ || filtersActive_) && filter != 0) cursor_->ActivateFilter(filter);
}

// Builds fresh filters from filter_ and onFilterRecord_, and InstallFilter drops any ids left from
// earlier. filterTime_ adds the cursor's activation time after each step.
void TVellumDataSet::ActivateFilters() {
  filterTime_ = 0;
  if (cursor_ == nullptr) return;
  if (!filter_.empty()) InstallFilter(expressionFilter_, CreateExpressionFilter(filter_, filterOptions_));
  filterTime_ += cursor_->FilterActivationTime();
  if (onFilterRecord_) InstallFilter(callbackFilter_, CreateCallbackFilter());
  filterTime_ += cursor_->FilterActivationTime();
}

// Only deactivates the filters, so their ids stay in the slots until InstallFilter replaces them.
void TVellumDataSet::DeactivateFilters() {
  if (cursor_ == nullptr) return;
  CursorPosChanged();
  if (callbackFilter_ != 0) cursor_->DeactivateFilter(callbackFilter_);
  if (expressionFilter_ != 0) cursor_->DeactivateFilter(expressionFilter_);
}

// Records are accepted by default, and when no handler is set. Pointing filterBuffer_ at the
// tested record under dsFilter makes field reads inside the handler see that record. Both are
// restored afterwards.
bool TVellumDataSet::FilterRecordCallback(const std::uint8_t* record) {
  bool accept = true;
  if (!onFilterRecord_) return accept;
  std::uint8_t* saved = filterBuffer_;
  filterBuffer_ = const_cast<std::uint8_t*>(record);
  const TDataSetState state = State();
  SetState(dsFilter);
  try {
    onFilterRecord_(*this, accept);
  } catch (const std::exception& error) {
    // The scan goes on; the application hears of the failure.
    HandleApplicationException(error);
  }
  SetState(state);
  filterBuffer_ = saved;
  return accept;
}

void TVellumDataSet::SuspendFilters() {
  // Pairs with RestoreFilters, which puts these values back; the cursor's filters are neither
  // dropped nor deactivated here.
  savedFilters_ = {filtered_, filtersActive_, filter_, filterOptions_, expressionFilter_, callbackFilter_, filterTime_};
  // The cursor keeps the filters; the dataset forgets them until restored.
  expressionFilter_ = callbackFilter_ = 0;
  filterTime_ = 0;
  filtersActive_ = false;
  filtered_ = false;
  filter_.clear();
  filterOptions_ = 0;
  for (std::size_t i = 0; i < keyBuffers_.size(); ++i) {
    suspendedKeys_[i] = keyBuffers_[i];
    // Zeroing clears each buffer's flag byte, so no key or range counts as entered while
    // suspended.
    std::fill(keyBuffers_[i].begin(), keyBuffers_[i].end(), 0);
  }
}

void TVellumDataSet::RestoreFilters() {
  expressionFilter_ = savedFilters_.ExpressionFilter;
  callbackFilter_ = savedFilters_.CallbackFilter;
  filtersActive_ = savedFilters_.FiltersActive;
  filterTime_ = savedFilters_.Time;
  filter_ = savedFilters_.Filter;
  filterOptions_ = savedFilters_.Options;
  filtered_ = savedFilters_.Filtered;
  for (std::size_t i = 0; i < keyBuffers_.size(); ++i) keyBuffers_[i] = suspendedKeys_[i];
  // The applied copies are cleared so that ApplyRange finds a difference and sends the restored
  // range to the cursor again, unless the restored range buffers are all zero too.
  std::fill(keyBuffers_[kbAppliedStart].begin(), keyBuffers_[kbAppliedStart].end(), 0);
  std::fill(keyBuffers_[kbAppliedEnd].begin(), keyBuffers_[kbAppliedEnd].end(), 0);
  ApplyRange();
}

// Filtered is turned off first, so the following setters only store their values and rebuild no
// cursor filter. The range is reset only when the cursor has one active.
void TVellumDataSet::ClearFilters() {
  SetFiltered(false);
  SetFiltersActive(false);
  SetOnFilterRecord(nullptr);
  SetFilter({});
  SetFilterOptions(0);
  ResetRange();
}

// Index fields and key buffers.

TField& TVellumDataSet::IndexFieldAt(int position) {
  // position indexes indexFields_, which holds field numbers, and the dataset field with that
  // FieldNo is returned. When none matches, the error names the link's record id or hash field,
  // the cursor's table field, or an empty name when there is no cursor.
  if (position < 0 || position >= static_cast<int>(indexFields_.size())) DatabaseError(txtFieldIndexOutOfRange);
  const std::int16_t number = indexFields_[static_cast<std::size_t>(position)];
  for (int i = 0; i < FieldCount(); ++i) {
    if (Fields(i).FieldNo() == number) return Fields(i);
  }
  std::string name = number == lnkRecordIDField     ? "RecordID"
                     : number == lnkRecordHashField ? "RecordHash"
                     : cursor_ != nullptr          ? cursor_->TableField(number).Name()
                                                   : std::string();
  DatabaseErrorFmt(txtCannotAccessIndexField, {name});
}

void TVellumDataSet::SetIndexFieldValue(int position, const TVariant& value) {
  IndexFieldAt(position).SetAsVariant(value);
}

// Each buffer has an 8-byte header followed by a record image, so a 120-byte record gives 128-byte
// buffers. Byte 0 of the header flags an entered key, and bytes 4 to 7 hold the key field count.
void TVellumDataSet::AllocateKeyBuffers() {
  const std::size_t size = 8 + static_cast<std::size_t>(recordSize_);
  for (std::size_t i = 0; i < keyBuffers_.size(); ++i) {
    keyBuffers_[i].assign(size, 0);
    suspendedKeys_[i].assign(size, 0);
    InitKeyBuffer(keyBuffers_[i]);
  }
  currentKey_ = kbSearch;
}

void TVellumDataSet::InitKeyBuffer(TKeyBuffer& buffer) {
  std::fill(buffer.begin(), buffer.end(), 0);
  // Only the part after the header gets the cursor's empty record.
  if (cursor_ != nullptr && buffer.size() > 8) cursor_->ClearRecord(buffer.data() + 8);
}

std::int32_t TVellumDataSet::KeyCount(const TKeyBuffer& buffer) {
  std::int32_t count = 0;
  // Read in native byte order, and a buffer shorter than the header gives 0.
  if (buffer.size() >= 8) std::memcpy(&count, buffer.data() + 4, 4);
  return count;
}

void TVellumDataSet::SetKeyCount(TKeyBuffer& buffer, std::int32_t count) {
  if (buffer.size() >= 8) std::memcpy(buffer.data() + 4, &count, 4);
}

int TVellumDataSet::KeyFieldCount() const { return KeyCount(keyBuffers_[static_cast<std::size_t>(currentKey_)]); }

void TVellumDataSet::SetKeyFieldCount(int count) {
  SetKeyCount(keyBuffers_[static_cast<std::size_t>(currentKey_)], count);
}

// The chosen buffer is copied to kbSaved first, so PostKeyBuffer(false) can undo the edit.
// Modified starts from the buffer's flag byte, so an already entered key counts as modified.
void TVellumDataSet::SetKeyBuffer(int number, bool clear) {
  CheckBrowseMode();
  currentKey_ = number;
  TKeyBuffer& buffer = keyBuffers_[static_cast<std::size_t>(number)];
  keyBuffers_[kbSaved] = buffer;
  if (clear) InitKeyBuffer(buffer);
  SetState(dsSetKey);
  SetModified(!buffer.empty() && buffer[0] != 0);
  NotifyRecordChanged();
}

// Committing stores Modified as the flag byte, while cancelling restores the copy taken by
// SetKeyBuffer. Either way the dataset returns to dsBrowse.
void TVellumDataSet::PostKeyBuffer(bool commit) {
  TKeyBuffer& buffer = keyBuffers_[static_cast<std::size_t>(currentKey_)];
  if (commit) {
    if (!buffer.empty()) buffer[0] = Modified() ? 1 : 0;
  } else {
    buffer = keyBuffers_[kbSaved];
  }
  SetState(dsBrowse);
  SetModified(false);
  NotifyRecordChanged();
}

// Value i goes to index field i, and the count stored is the number of values. On success the
// state is restored but currentKey_ stays on number; on failure the buffer and the previous key
// are restored before rethrowing.
void TVellumDataSet::SetKeyFields(int number, const std::vector<TVariant>& values) {
  const TDataSetState state = State();
  const int previous = currentKey_;
  SetKeyBuffer(number, true);
  try {
    for (std::size_t i = 0; i < values.size(); ++i) SetIndexFieldValue(static_cast<int>(i), values[i]);
    TKeyBuffer& buffer = keyBuffers_[static_cast<std::size_t>(number)];
    SetKeyCount(buffer, static_cast<std::int32_t>(values.size()));
    buffer[0] = Modified() ? 1 : 0;
  } catch (...) {
    PostKeyBuffer(false);
    currentKey_ = previous;
    throw;
  }
  SetState(state);
  SetModified(false);
}

// The start buffer is always flagged and then copied to the end buffer, so values {5} give a range
// from key 5 to key 5. currentKey_ is restored on both paths, but a failure leaves the start
// buffer partly filled.
void TVellumDataSet::SetRangeFromValues(const std::vector<TVariant>& values) {
  const TDataSetState state = State();
  const int previous = currentKey_;
  currentKey_ = kbRangeStart;
  SetState(dsSetKey);
  try {
    TKeyBuffer& start = keyBuffers_[kbRangeStart];
    InitKeyBuffer(start);
    start[0] = 1;
    for (std::size_t i = 0; i < values.size(); ++i) SetIndexFieldValue(static_cast<int>(i), values[i]);
    SetKeyCount(start, static_cast<std::int32_t>(values.size()));
    keyBuffers_[kbRangeEnd] = start;
  } catch (...) {
    SetState(state);
    currentKey_ = previous;
    throw;
  }
  SetState(state);
  SetModified(false);
  currentKey_ = previous;
}

// Nothing reaches the cursor when both range buffers equal their applied copies. An unflagged side
// passes a null key, which leaves that end of the range open. The applied copies are updated only
// after the cursor accepted the range, and the result is true only when a range was sent.
bool TVellumDataSet::ApplyRange() {
  if (cursor_ == nullptr) return false;
  if (keyBuffers_[kbRangeStart] == keyBuffers_[kbAppliedStart] &&
      keyBuffers_[kbRangeEnd] == keyBuffers_[kbAppliedEnd])
    return false;
  const std::size_t keySize = TCursorLink::KeyBufferSize();
  std::vector<std::uint8_t> startKey(keySize, 0);
  std::vector<std::uint8_t> endKey(keySize, 0);
  const TKeyBuffer& start = keyBuffers_[kbRangeStart];
  const TKeyBuffer& end = keyBuffers_[kbRangeEnd];
  const bool hasStart = start[0] != 0;
  const bool hasEnd = end[0] != 0;
  if (hasStart) cursor_->BuildKey(start.data() + 8, startKey.data());
  if (hasEnd) cursor_->BuildKey(end.data() + 8, endKey.data());
  CursorPosChanged();
  cursor_->SetRange(hasStart ? startKey.data() : nullptr, KeyCount(start), hasEnd ? endKey.data() : nullptr,
                    KeyCount(end));
  keyBuffers_[kbAppliedStart] = start;
  keyBuffers_[kbAppliedEnd] = end;
  return true;
}

// The range buffers keep their keys, but the applied copies are cleared, so the next ApplyRange
// sends the range even when it is unchanged.
bool TVellumDataSet::ResetRange() {
  if (cursor_ == nullptr || !cursor_->RangeActive()) return false;
  CursorPosChanged();
  cursor_->ResetRange();
  InitKeyBuffer(keyBuffers_[kbAppliedStart]);
  InitKeyBuffer(keyBuffers_[kbAppliedEnd]);
  return true;
}

// Searches with the kbSearch buffer and its key count. With nearest set the dataset moves even
// when no exact match exists, yet the result still reports only an exact match. With neither, no
// resync or AfterScroll takes place.
bool TVellumDataSet::GotoKeyBuffer(bool nearest) {
  CheckBrowseMode();
  RunEvent(BeforeScroll, *this);
  CursorPosChanged();
  TKeyBuffer& key = keyBuffers_[kbSearch];
  std::vector<std::uint8_t> found(static_cast<std::size_t>(recordSize_), 0);
  const bool exact = cursor_->FindKey(key.data() + 8, KeyCount(key), nearest, found.data());
  if (exact || nearest) {
    Resync();
    DoAfterScroll();
  }
  return exact;
}

// Search.

std::vector<TField*> TVellumDataSet::FieldList(const std::string& names) {
  // Each name returned by SplitFieldNames is resolved with FieldByName, so no names give an empty
  // list.
  std::vector<TField*> fields;
  for (const std::string& name : SplitFieldNames(names)) fields.push_back(&FieldByName(name));
  return fields;
}

// The search record lives in searchRecord_, with filterBuffer_ pointing at it under dsFilter so
// the field setters write into it. It is passed to the cursor both as the key and as the output
// record. Neither resync nor scroll events happen here.
bool TVellumDataSet::LocateRecord(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<TField*> fields = FieldList(keyFields);
  if (fields.empty()) DatabaseError(txtNoLocateFields);
  if (fields.size() > kMaxLocateFields) DatabaseError(txtTooManyLocateFields);
  searchRecord_.assign(static_cast<std::size_t>(recordSize_), 0);
  std::uint8_t* saved = filterBuffer_;
  filterBuffer_ = searchRecord_.data();
  const TDataSetState state = State();
  SetState(dsFilter);
  bool found = false;
  try {
    cursor_->ClearRecord(searchRecord_.data());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      TField& field = *fields[i];
      // An array gives field i its item i, and a missing item counts as Null. A scalar is given to
      // every field, so two key fields with the value 5 both search for 5.
      const TVariant& value = keyValues.IsArray()
                                  ? (i < keyValues.Items().size() ? keyValues.Items()[i] : TVariant::Null())
                                  : keyValues;
      if (field.IsBlob()) DatabaseErrorFmt(txtBlobLocateField, {field.FieldName()});
      // A missing value clears the field to null. Large integers go straight through SetAsLargeInt
      // from the variant's int64.
      if (value.IsMissing()) {
        field.Clear();
      } else if (field.DataType() == ftLargeint) {
        field.SetAsLargeInt(value.AsInt64());
      } else {
        field.SetAsVariant(value);
      }
    }
    // Partial matching uses only the last field, and only when it holds a string: a last value
    // "Sm" gives a partial length of 2. Any other case gives 0.
    std::int32_t partialLength = 0;
    TField& last = *fields.back();
    if ((options & loPartialKey) != 0 && IsStringFieldType(last.DataType()))
      partialLength = static_cast<std::int32_t>(last.AsString().size());
    std::vector<std::int16_t> numbers;
    for (TField* field : fields) {
      const int number = cursor_->SourceFieldNumber(field->FieldName());
      // A cursor field number of 0 means the cursor has no field of that name.
      if (number == 0) DatabaseErrorFmt(txtFieldNotFound, {field->FieldName()});
      numbers.push_back(static_cast<std::int16_t>(number));
    }
    found = cursor_->Locate(numbers, searchRecord_.data(), partialLength, (options & loCaseInsensitive) != 0,
                            searchRecord_.data());
  } catch (...) {
    // The state and filterBuffer_ are restored before rethrowing, the same as on the normal path.
    SetState(state);
    filterBuffer_ = saved;
    throw;
  }
  SetState(state);
  filterBuffer_ = saved;
  return found;
}

bool TVellumDataSet::Locate(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  // BeforeScroll runs even when nothing is found, but AfterScroll runs only after a find. The
  // result is false when the resynced dataset is empty.
  RunEvent(BeforeScroll, *this);
  const bool found = LocateRecord(keyFields, keyValues, options);
  if (!found) return false;
  Resync();
  DoAfterScroll();
  return !IsEmpty();
}

// Runs LocateRecord with no options and without resync or scroll events. The result fields are
// read from the record the cursor wrote into searchRecord_. One field gives a plain value, several
// give an array, and no match gives Null.
TVariant TVellumDataSet::Lookup(const std::string& keyFields, const TVariant& keyValues,
                                const std::string& resultFields) {
  TVariant result = TVariant::Null();
  if (!LocateRecord(keyFields, keyValues, 0)) return result;
  const std::vector<TField*> fields = FieldList(resultFields);
  std::uint8_t* saved = filterBuffer_;
  filterBuffer_ = searchRecord_.data();
  SetState(dsCalcFields);
  try {
    if (fields.size() == 1) {
      result = fields[0]->AsVariant();
    } else {
      std::vector<TVariant> values;
      for (TField* field : fields) values.push_back(field->AsVariant());
      result = TVariant::Array(std::move(values));
    }
  } catch (...) {
    // Restores dsBrowse rather than a saved state, since LocateRecord already required browse
    // mode.
    SetState(dsBrowse);
    filterBuffer_ = saved;
    throw;
  }
  SetState(dsBrowse);
  filterBuffer_ = saved;
  return result;
}

// Steps once from the current record, or from the start or end when restart is set. When Filtered
// is off, the filters are switched on just for this step and off again on both paths. It counts as
// found only when the cursor returns lnkOK and the resynced dataset is not empty.
bool TVellumDataSet::FindRecord(bool restart, bool forward) {
  CheckBrowseMode();
  RunEvent(BeforeScroll, *this);
  bool found = false;
  CursorPosChanged();
  UpdateCursorPos();
  const bool temporary = !filtered_;
  if (temporary) SetFiltersActive(true);
  std::vector<std::uint8_t> record(static_cast<std::size_t>(recordSize_), 0);
  try {
    int code = 0;
    if (forward) {
      if (restart) cursor_->SetToBegin();
      code = cursor_->Next(record.data());
    } else {
      if (restart) cursor_->SetToEnd();
      code = cursor_->Prior(record.data());
    }
    if (code == lnkOK) {
      Resync();
      found = !IsEmpty();
    }
  } catch (...) {
    if (temporary) SetFiltersActive(false);
    throw;
  }
  if (temporary) SetFiltersActive(false);
  if (found) DoAfterScroll();
  return found;
}

}  // namespace pictova::db
