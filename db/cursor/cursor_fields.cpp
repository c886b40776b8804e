// Field descriptors and record buffers: the cursor's field list, field
// look-up, reading and writing values in a record buffer, defaults,
// constraints, computed fields and the record hash.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "db/core/bcd.h"
#include "db/core/calendar.h"
#include "db/core/expressions/exp_evaluator.h"
#include "db/core/expressions/exp_token.h"
#include "db/core/locale_text.h"
#include "db/core/number_texts.h"
#include "db/core/os_system.h"
#include "db/core/sql_texts.h"
#include "db/cursor/cursor_internal.h"
#include "db/storage/data_directory.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"
#include "db/storage/field_sizes.h"

namespace pictova::db {

namespace {

// These two columns are read from fixed words of the record header, not from a null-flag slot.
bool IsSystemField(int fieldNumber) {
  return fieldNumber == RecordIDFieldNumber || fieldNumber == RecordHashFieldNumber;
}

bool IsBlobType(const TFieldDescriptor& field) { return field.DataType() == fldBlob; }

// A nonzero byte at CursorFieldOffset in the descriptor is what CalcRecordHash and HashesField
// treat as a hidden column.
bool IsHidden(const TFieldDescriptor& field) { return field.Bytes[TFieldDescriptor::CursorFieldOffset] != 0; }

// A field's default, minimum and maximum texts are kept in the descriptor.
bool HasConstraint(const TFieldDescriptor& field) {
  // A default alone is not a constraint: only Required, a minimum or a maximum makes one.
  return field.Required() || !field.MinValueView().empty() || !field.MaxValueView().empty();
}

std::int32_t TodayDayNumber() {
  std::int32_t day = 0;
  std::int32_t msecs = 0;
  SplitDateTime(CurrentDateTime(), day, msecs);
  return day;
}

std::int32_t NowMilliseconds() {
  std::int32_t day = 0;
  std::int32_t msecs = 0;
  SplitDateTime(CurrentDateTime(), day, msecs);
  return msecs;
}

std::int32_t DayNumberOf(TDateTime value) {
  std::int32_t day = 0;
  std::int32_t msecs = 0;
  SplitDateTime(value, day, msecs);
  return day;
}

std::int32_t MillisecondsOf(TDateTime value) {
  std::int32_t day = 0;
  std::int32_t msecs = 0;
  SplitDateTime(value, day, msecs);
  return msecs;
}

// Example: day 2 and msecs 500 give 2 * MSecsPerDay + 500.
double TimestampOf(std::int32_t day, std::int32_t msecs) {
  return static_cast<double>(day) * MSecsPerDay + static_cast<double>(msecs);
}

}  // namespace

// Record header.

std::int32_t TDataCursor::GetRecordNumberWord(const std::uint8_t* record) {
  return LoadInt32(record + RecordNumberWordOffset);
}

void TDataCursor::SetRecordNumberWord(std::uint8_t* record, std::int32_t number) {
  StoreInt32(record + RecordNumberWordOffset, number);
}

std::int32_t TDataCursor::GetRecordID(const std::uint8_t* record) { return LoadInt32(record + RecordIDWordOffset); }

void TDataCursor::SetRecordID(std::uint8_t* record, std::int32_t id) { StoreInt32(record + RecordIDWordOffset, id); }

void TDataCursor::GetRecordHash(const std::uint8_t* record, TMD5Digest& hash) {
  std::memcpy(hash.data(), record + RecordHashWordOffset, hash.size());
}

void TDataCursor::SetRecordHash(std::uint8_t* record, const TMD5Digest& hash) {
  std::memcpy(record + RecordHashWordOffset, hash.data(), hash.size());
}

// The same 16 hash bytes as the digest overload, read as four 32-bit words.
void TDataCursor::GetRecordHash(const std::uint8_t* record, std::uint32_t* words) {
  for (int i = 0; i < 4; ++i) words[i] = static_cast<std::uint32_t>(LoadInt32(record + RecordHashWordOffset + 4 * i));
}

void TDataCursor::SetRecordHash(std::uint8_t* record, const std::uint32_t* words) {
  for (int i = 0; i < 4; ++i) StoreInt32(record + RecordHashWordOffset + 4 * i, static_cast<std::int32_t>(words[i]));
}

// Field lists.

void TDataCursor::SetFieldFlags() {
  // Every flag is recomputed from scratch. The table pass can raise hasConstraints_, hasDefaults_
  // and hasAutoInc_ but never hasComputed_, which comes only from the cursor's own list.
  hasConstraints_ = false;
  hasDefaults_ = false;
  hasComputed_ = false;
  hasAutoInc_ = false;
  for (const auto& field : fields_) {
    if (HasConstraint(*field)) hasConstraints_ = true;
    if (!field->DefaultValueView().empty()) hasDefaults_ = true;
    if (field->Calculated()) hasComputed_ = true;
    if (field->DataType() == fldInteger && field->Subtype() == fldstAutoInc) hasAutoInc_ = true;
  }
  // Constraints and defaults belong to the table's fields even when the
  // cursor shows a subset of them.
  if (table_ != nullptr) {
    for (int n = 1; n <= table_->GetFieldCount(); ++n) {
      const TFieldDescriptor* field = table_->GetFieldDef(n);
      if (field == nullptr) continue;
      if (HasConstraint(*field)) hasConstraints_ = true;
      if (!field->DefaultValueView().empty()) hasDefaults_ = true;
      if (field->DataType() == fldInteger && field->Subtype() == fldstAutoInc) hasAutoInc_ = true;
    }
  }
}

// Copies each table definition, by 1-based position, into a descriptor the cursor owns, with a
// null expression beside each. Clearing layout_.Table makes the next RecordLayout call rebuild its
// cache.
void TDataCursor::LoadFieldDescriptors() {
  fields_.clear();
  layout_.Table = nullptr;
  expressions_.clear();
  const int count = table_->GetFieldCount();
  fields_.reserve(static_cast<std::size_t>(count));
  expressions_.reserve(static_cast<std::size_t>(count));
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor* source = table_->GetFieldDef(n);
    if (source == nullptr) Raise(errHeaderCorrupt);
    fields_.push_back(std::make_unique<TFieldDescriptor>(*source));
    expressions_.push_back(nullptr);
  }
  InitFieldOrigins();
  SetFieldFlags();
}

// Computed fields are placed after the table's stored record. Example: with tableRecordSize_ 100,
// a computed field of size 8 gets null offset 100, and recordSize_ becomes 109.
void TDataCursor::InitFieldOrigins() {
  recordSize_ = tableRecordSize_;
  const std::string_view folder = directory_.Directory();
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    TFieldDescriptor& field = *fields_[i];
    if (field.Calculated()) {
      if (static_cast<std::int64_t>(recordSize_) + field.PhysicalSize() + 1 > 65535) Raise(errMaxRecordSize);
      field.SetNullOffset(recordSize_);
      recordSize_ = static_cast<std::uint16_t>(recordSize_ + field.PhysicalSize() + 1);
      continue;
    }
    // Result tables keep the origins they already have, except that a non-engine cursor sets the
    // origin number.
    if (ResultTable) {
      if (!EngineCursor) field.SetInt16(TFieldDescriptor::OriginFieldOffset, field.FieldNumber());
      continue;
    }
    field.SetInt16(TFieldDescriptor::OriginFieldOffset, field.FieldNumber());
    field.SetOrigin(tableName_, field.NameView(), folder);
  }
}

void TDataCursor::FreeFieldDescriptors() {
  fields_.clear();
  layout_.Table = nullptr;
  expressions_.clear();
  recordSize_ = 0;
  tableRecordSize_ = 0;
  hasConstraints_ = false;
  hasDefaults_ = false;
  hasComputed_ = false;
  hasAutoInc_ = false;
}

// The descriptors are validated as copies, with offsets left as given and computed fields allowed.
// The record size is checked before any member changes, so a refused list leaves the cursor as it
// was. Expression trees are kept only for computed fields.
void TDataCursor::SetFieldDefinitions(int count, const TFieldDescriptor* descriptors, TExpToken* const* expressions) {
  std::vector<TFieldDescriptor> checked(descriptors, descriptors + count);
  ValidateFieldDefinitions(false, count, true, checked.data());
  std::vector<std::unique_ptr<TFieldDescriptor>> list;
  std::vector<TExpToken*> trees;
  std::int64_t size = tableRecordSize_;
  for (int i = 0; i < count; ++i) {
    list.push_back(std::make_unique<TFieldDescriptor>(checked[static_cast<std::size_t>(i)]));
    TExpToken* tree = expressions != nullptr ? expressions[i] : nullptr;
    trees.push_back(checked[static_cast<std::size_t>(i)].Calculated() ? tree : nullptr);
    if (checked[static_cast<std::size_t>(i)].Calculated())
      size += checked[static_cast<std::size_t>(i)].PhysicalSize() + 1;
  }
  if (size > 65535) Raise(errMaxRecordSize);
  fields_ = std::move(list);
  expressions_ = std::move(trees);
  recordSize_ = tableRecordSize_;
  for (auto& field : fields_) {
    if (!field->Calculated()) continue;
    field->SetNullOffset(recordSize_);
    recordSize_ = static_cast<std::uint16_t>(recordSize_ + field->PhysicalSize() + 1);
  }
  SetFieldFlags();
  // Clearing both record numbers stops earlier record buffers from being taken as current.
  knownRecord_.Number = 0;
  lookedUp_.Number = 0;
  // Only an open cursor has record buffers to resize to the new record size.
  if (open_) {
    current_.resize(recordSize_, 0);
    editImage_.resize(recordSize_, 0);
    newImage_.resize(recordSize_, 0);
    spare_.resize(recordSize_, 0);
  }
}

// Look-up.

// Out of line: the field look-ups that raise it stay free of its frame.
[[gnu::noinline]] void TDataCursor::RaiseNoFieldAt(int position) const {
  Raise(errInvalidField, std::to_string(position));
}

// Linear search over the cursor's list by field number; raises when nothing matches.
TFieldDescriptor& TDataCursor::FindCursorFieldByNumber(int fieldNumber) {
  for (auto& field : fields_) {
    if (field->FieldNumber() == fieldNumber) return *field;
  }
  Raise(errInvalidField, std::to_string(fieldNumber));
}

// In UpgradeMode, stored fields are found by field number with FindFieldDefByNumber; otherwise the
// number is used as a position with GetFieldDef. Returns null when no table is open.
const TFieldDescriptor* TDataCursor::TableField(int fieldNumber) {
  if (table_ == nullptr) return nullptr;
  if (UpgradeMode && !IsSystemField(fieldNumber)) return table_->FindFieldDefByNumber(fieldNumber);
  return table_->GetFieldDef(fieldNumber);
}

const TFieldDescriptor& TDataCursor::GetTableFieldDescriptor(int fieldNumber) {
  const TFieldDescriptor* field = TableField(fieldNumber);
  if (field == nullptr) Raise(errInvalidField, std::to_string(fieldNumber));
  return *field;
}

TFieldDescriptor& TDataCursor::FieldByName(const std::string& name) {
  for (auto& field : fields_) {
    if (SameText(field->Name(), name)) return *field;
  }
  Raise(errInvalidField, name);
}

bool TDataCursor::FieldExists(const std::string& name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& field) { return SameText(field->Name(), name); });
}

// Only the first field with that name is considered. A computed field, or one with origin 0,
// yields null.
const TFieldDescriptor* TDataCursor::GetSourceFieldByName(const std::string& name) {
  for (auto& field : fields_) {
    if (!SameText(field->Name(), name)) continue;
    if (field->Calculated()) return nullptr;
    const int origin = field->GetInt16(TFieldDescriptor::OriginFieldOffset);
    return origin == 0 ? nullptr : TableField(origin);
  }
  return nullptr;
}

const TFieldDescriptor* TDataCursor::FindTableFieldByName(const std::string& name) {
  return table_ != nullptr ? table_->FindFieldDefByName(name) : nullptr;
}

int TDataCursor::GetTableFieldNumber(const std::string& name) {
  return table_ != nullptr ? table_->GetFieldNumber(name) : 0;
}

void TDataCursor::SetTableFieldDescriptor(int fieldNumber, const TFieldDescriptor& descriptor) {
  table_->SetFieldDef(fieldNumber, descriptor);
  // The table's layout changed, so the cached hash gaps and BLOB slots are dropped.
  layout_.Table = nullptr;
}

// Values.

std::uint8_t* TDataCursor::FieldSlot(const TFieldDescriptor& field, std::uint8_t* record) const {
  // A slot is one null-flag byte at NullOffset, followed by the value's bytes.
  return record + field.NullOffset();
}

const std::uint8_t* TDataCursor::FieldSlot(const TFieldDescriptor& field, const std::uint8_t* record) const {
  return record + field.NullOffset();
}

bool TDataCursor::FieldIsNull(const TFieldDescriptor& field, const std::uint8_t* record) const {
  // The header columns always hold a value.
  if (IsSystemField(field.FieldNumber())) return false;
  return FieldSlot(field, record)[0] == 0;
}

namespace {

// Copies 4 bytes for RecordID or a BLOB handle, 16 for the hash, and PhysicalSize bytes otherwise.
// A null destination reports only the null flag.
void ReadFieldValue(const TFieldDescriptor& field, const std::uint8_t* record, bool& isNull, void* destination) {
  if (field.FieldNumber() == RecordIDFieldNumber || field.FieldNumber() == RecordHashFieldNumber) {
    isNull = false;
    if (destination == nullptr) return;
    if (field.FieldNumber() == RecordIDFieldNumber) {
      std::memcpy(destination, record + RecordIDWordOffset, 4);
    } else {
      std::memcpy(destination, record + RecordHashWordOffset, 16);
    }
    return;
  }
  const std::uint8_t* slot = record + field.NullOffset();
  isNull = slot[0] == 0;
  if (destination == nullptr) return;
  std::memcpy(destination, slot + 1, IsBlobType(field) ? 4 : field.PhysicalSize());
}

}  // namespace

void TDataCursor::GetFieldData(int position, const std::uint8_t* record, bool& isNull, void* destination) {
  ReadFieldValue(GetFieldDescriptor(position), record, isNull, destination);
}

void TDataCursor::GetTableFieldData(int fieldNumber, const std::uint8_t* record, bool& isNull, void* destination) {
  ReadFieldValue(GetTableFieldDescriptor(fieldNumber), record, isNull, destination);
}

namespace {

// A text value into its slot: at most size - 1 bytes of it, zeros after.
// Out of line, so that a number's write needs no stack frame.
[[gnu::noinline]] void WriteTextValue(const TFieldDescriptor& field, TLocaleID locale, std::uint8_t* slot,
                                      const void* value) {
  // Example: size 6 and text "ab  " in a non-fixed field copy at most 5 bytes, trim to "ab" and
  // set the flag to 1. An all-blank text trims to nothing and is stored as null.
  std::uint8_t* data = slot + 1;
  const std::size_t size = field.PhysicalSize();
  const char* text = static_cast<const char*>(value);
  std::size_t length = size > 0 ? ::strnlen(text, size - 1) : 0;
  std::memcpy(data, text, length);
  std::memset(data + length, 0, size - length);
  if (field.Subtype() != fldstFixed) {
    while (length > 0 && data[length - 1] == ' ') data[--length] = 0;
  }
  // CharCase 1 lowers the text and 2 uppers it, using the cursor's locale.
  if (field.CharCase() == 1) LowerCaseLocale(locale, reinterpret_cast<char*>(data), size);
  if (field.CharCase() == 2) UpperCaseLocale(locale, reinterpret_cast<char*>(data), size);
  slot[0] = data[0] != 0 ? 1 : 0;
}

}  // namespace

void TDataCursor::WriteFieldValue(const TFieldDescriptor& field, std::uint8_t* record, const void* value,
                                  bool blobSign) {
  std::uint8_t* slot = FieldSlot(field, record);
  std::uint8_t* data = slot + 1;
  const std::size_t size = field.PhysicalSize();
  // A null value clears the data bytes (4 for a BLOB handle) and the flag.
  if (value == nullptr) {
    std::memset(data, 0, IsBlobType(field) ? 4 : size);
    slot[0] = 0;
    return;
  }
  switch (field.DataType()) {
    case fldString: WriteTextValue(field, locale_, slot, value); return;
    case fldBlob: {
      std::memcpy(data, value, 4);
      const std::int32_t handle = LoadInt32(data);
      // A positive handle is present and 0 is null. A negative handle is null when blobSign is set
      // and present otherwise.
      slot[0] = handle > 0 ? 1 : handle == 0 ? 0 : (blobSign ? 0 : 1);
      return;
    }
    case fldBoolean: {
      std::uint16_t flag;
      std::memcpy(&flag, value, sizeof flag);
      // The flag is normalized before it is stored, so any value the caller passes is kept in the
      // one normalized form.
      flag = NormalizeBoolean(flag);
      std::memcpy(data, &flag, sizeof flag);
      slot[0] = 1;
      return;
    }
    default:
      // Numbers, dates and times: copies of their common sizes need no call.
      switch (size) {
        case 2: std::memcpy(data, value, 2); break;
        case 4: std::memcpy(data, value, 4); break;
        case 8: std::memcpy(data, value, 8); break;
        default: std::memcpy(data, value, size); break;
      }
      slot[0] = 1;
      return;
  }
}

void TDataCursor::SetFieldData(int position, std::uint8_t* record, const void* value, bool writeComputed,
                               bool blobSign) {
  // A stored field of a cursor without computed fields, nearly every value
  // a caller sets, ends in the value's write without a stack frame.
  if (!UpgradeMode && !hasComputed_ && position >= 1 && position <= static_cast<int>(fields_.size())) {
    const TFieldDescriptor& field = *fields_[static_cast<std::size_t>(position - 1)];
    if (!IsSystemField(field.FieldNumber()) && !field.Calculated()) {
      return WriteFieldValue(field, record, value, blobSign);
    }
  }
  SetFieldDataInFull(position, record, value, writeComputed, blobSign);
}

// System columns are ignored. A computed field is written only when writeComputed is set, and then
// nothing is recomputed. A stored field's write is followed by recomputing every computed field.
[[gnu::noinline]] void TDataCursor::SetFieldDataInFull(int position, std::uint8_t* record, const void* value,
                                                       bool writeComputed, bool blobSign) {
  const TFieldDescriptor& field = GetFieldDescriptor(position);
  if (IsSystemField(field.FieldNumber())) return;
  if (field.Calculated()) {
    if (writeComputed) WriteFieldValue(field, record, value, blobSign);
    return;
  }
  WriteFieldValue(field, record, value, blobSign);
  if (hasComputed_) ComputeFields(record);
}

// The SQL engine stores every value of every inserted or changed row here:
// the look-up goes straight to the table's list, and computed fields are
// only visited when there are some.
void TDataCursor::SetTableFieldData(int fieldNumber, std::uint8_t* record, const void* value, bool blobSign) {
  // The field is looked up by table field number, not cursor position. System and computed fields
  // are skipped without an error.
  const TFieldDescriptor* field = TableField(fieldNumber);
  if (field == nullptr) Raise(errInvalidField, std::to_string(fieldNumber));
  if (IsSystemField(field->FieldNumber()) || field->Calculated()) return;
  WriteFieldValue(*field, record, value, blobSign);
  if (hasComputed_) ComputeFields(record);
}

void TDataCursor::ClearRecord(std::uint8_t* record) { std::memset(record, 0, recordSize_); }

// Zeros the whole buffer, then parses each non-empty, non-BLOB default into a 1024-byte scratch
// value and writes it through SetTableFieldData. That write also recomputes computed fields after
// each default. CURRENT_GUID, CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP take the current
// value instead of the text.
void TDataCursor::InitRecordDefaults(std::uint8_t* record) {
  ClearRecord(record);
  if (!hasDefaults_) return;
  const int count = table_->GetFieldCount();
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& field = GetTableFieldDescriptor(n);
    const std::string text = field.DefaultValue();
    if (text.empty() || IsBlobType(field)) continue;
    std::uint8_t value[1024] = {};
    switch (field.DataType()) {
      case fldString: {
        const std::string chosen = SameText(text, "CURRENT_GUID") ? CreateGuidString() : text;
        std::memcpy(value, chosen.data(), std::min<std::size_t>(chosen.size(), sizeof value - 1));
        break;
      }
      case fldDate: {
        const std::int32_t day = SameText(text, "CURRENT_DATE") ? TodayDayNumber() : DayNumberOf(SqlStrToDate(text));
        std::memcpy(value, &day, sizeof day);
        break;
      }
      case fldTime: {
        const std::int32_t msecs =
            SameText(text, "CURRENT_TIME") ? NowMilliseconds() : MillisecondsOf(SqlStrToTime(text));
        std::memcpy(value, &msecs, sizeof msecs);
        break;
      }
      case fldTimestamp: {
        double stamp;
        if (SameText(text, "CURRENT_TIMESTAMP")) {
          stamp = DateTimeToTimestamp(CurrentDateTime());
        } else if (SameText(text, "CURRENT_DATE")) {
          stamp = TimestampOf(TodayDayNumber(), 0);
        } else if (SameText(text, "CURRENT_TIME")) {
          // CURRENT_TIME in a timestamp takes the day number DateDelta with the current
          // milliseconds.
          stamp = TimestampOf(DateDelta, NowMilliseconds());
        } else {
          stamp = DateTimeToTimestamp(SqlStrToDateTime(text));
        }
        std::memcpy(value, &stamp, sizeof stamp);
        break;
      }
      case fldBoolean: {
        const std::uint16_t flag = SqlStrToBoolean(text) ? 1 : 0;
        std::memcpy(value, &flag, sizeof flag);
        break;
      }
      case fldSmallInt:
      case fldInteger:
      case fldWord: {
        std::int32_t number = 0;
        // SmallInt and Word defaults are parsed as 32-bit numbers and stored as their low 16 bits.
        // A text that is not an integer raises.
        if (!TryTextToInt32(TrimText(text), number)) Raise(errInvalidDefaultOrLimit, field.Name());
        if (field.DataType() == fldInteger) {
          std::memcpy(value, &number, sizeof number);
        } else {
          const auto narrow = static_cast<std::uint16_t>(number);
          std::memcpy(value, &narrow, sizeof narrow);
        }
        break;
      }
      case fldLargeInt: {
        std::int64_t number = 0;
        if (!TryTextToInt64(TrimText(text), number)) Raise(errInvalidDefaultOrLimit, field.Name());
        std::memcpy(value, &number, sizeof number);
        break;
      }
      case fldFloat: {
        const double number = SqlStrToFloat(text);
        std::memcpy(value, &number, sizeof number);
        break;
      }
      case fldBcd: {
        TBcd bcd{};
        CurrencyToBcd(field.StoredScale(), bcd, SqlStrToCurr(text));
        std::memcpy(value, &bcd, sizeof bcd);
        break;
      }
      default: break;
    }
    SetTableFieldData(n, record, value);
  }
}

namespace {

// -1, 0 or 1 of a field value against a limit text; 0 for types that are
// never limited.
int CompareWithLimit(const TFieldDescriptor& field, const std::uint8_t* data, bool isNull, const std::string& limit,
                     TLocaleID locale) {
  // Uses only <, so values that are neither less nor greater, NaN included, give 0.
  const auto sign = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
  switch (field.DataType()) {
    case fldString: {
      const char* text = isNull ? "" : reinterpret_cast<const char*>(data);
      const int result = CompareTextLocale(locale, text, limit.c_str(), false, 0);
      return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
    case fldDate: {
      std::int32_t day;
      std::memcpy(&day, data, sizeof day);
      return sign(day, DayNumberOf(SqlStrToDate(limit)));
    }
    case fldTime: {
      std::int32_t msecs;
      std::memcpy(&msecs, data, sizeof msecs);
      return sign(msecs, MillisecondsOf(SqlStrToTime(limit)));
    }
    case fldTimestamp: {
      double stamp;
      std::memcpy(&stamp, data, sizeof stamp);
      return sign(stamp, DateTimeToTimestamp(SqlStrToDateTime(limit)));
    }
    case fldBoolean: {
      // Keys sort false before true, and so do the limits.
      std::uint16_t flag;
      std::memcpy(&flag, data, sizeof flag);
      return sign(NormalizeBoolean(flag), static_cast<std::uint16_t>(SqlStrToBoolean(limit) ? 1 : 0));
    }
    case fldSmallInt: {
      std::int16_t v;
      std::memcpy(&v, data, sizeof v);
      return sign(static_cast<double>(v), SqlStrToFloat(limit));
    }
    case fldWord: {
      std::uint16_t v;
      std::memcpy(&v, data, sizeof v);
      return sign(static_cast<double>(v), SqlStrToFloat(limit));
    }
    case fldInteger: {
      std::int32_t v;
      std::memcpy(&v, data, sizeof v);
      return sign(static_cast<double>(v), SqlStrToFloat(limit));
    }
    case fldLargeInt: {
      std::int64_t v;
      std::memcpy(&v, data, sizeof v);
      std::int64_t whole = 0;
      // An integer limit is compared exactly. Example: 9007199254740993 against "9007199254740992"
      // gives 1, where doubles would round both to the same value and give 0. Other limit texts
      // fall back to long double.
      if (TryTextToInt64(TrimText(limit), whole)) return sign(v, whole);
      return sign(static_cast<long double>(v), static_cast<long double>(SqlStrToFloat(limit)));
    }
    case fldFloat: {
      double v;
      std::memcpy(&v, data, sizeof v);
      return sign(v, SqlStrToFloat(limit));
    }
    case fldBcd: {
      TBcd bcd;
      std::memcpy(&bcd, data, sizeof bcd);
      return sign(BcdToCurrency(bcd), SqlStrToCurr(limit));
    }
    default: return 0;
  }
}

}  // namespace

// Checks every table field, not just those the cursor shows. Required is tested before the limits.
// A null string still goes through the limits as empty text, so a minimum can refuse it; other
// null values skip the limits.
void TDataCursor::ValidateRecordConstraints(const std::uint8_t* record) {
  const int count = table_->GetFieldCount();
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& field = GetTableFieldDescriptor(n);
    if (!HasConstraint(field)) continue;
    const bool isNull = FieldIsNull(field, record);
    if (field.Required() && isNull) Raise(errValueRequired, field.Name());
    if (isNull && field.DataType() != fldString) continue;
    const std::uint8_t* data = FieldSlot(field, record) + 1;
    const std::string minimum = field.MinValue();
    if (!minimum.empty() && CompareWithLimit(field, data, isNull, minimum, locale_) < 0) {
      Raise(errBelowMinimum, field.Name());
    }
    const std::string maximum = field.MaxValue();
    if (!maximum.empty() && CompareWithLimit(field, data, isNull, maximum, locale_) > 0) {
      Raise(errAboveMaximum, field.Name());
    }
  }
}

// The computing_ guard makes a call made while expressions are being evaluated return at once.
// Computed fields are evaluated in list order. A null or BLOB-like result, or a BLOB field, is
// written as null. Other values copy the smallest of 64 bytes, the field's physical size and the
// result's DataSize; a negative DataSize copies nothing.
void TDataCursor::ComputeFields(std::uint8_t* record) {
  if (!hasComputed_ || computing_) return;
  computing_ = true;
  try {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const TFieldDescriptor& field = *fields_[i];
      TExpToken* tree = expressions_[i];
      if (!field.Calculated() || tree == nullptr) continue;
      EvaluateExpression(*tree, record, locale_, this);
      if (tree->IsNull || tree->IsBlobLike() || IsBlobType(field)) {
        WriteFieldValue(field, record, nullptr, false);
        continue;
      }
      if (field.DataType() == fldString) {
        WriteFieldValue(field, record, tree->Text(), false);
        continue;
      }
      std::uint8_t value[64] = {};
      std::memcpy(value, tree->Data,
                  std::min<std::size_t>(
                      {sizeof value, field.PhysicalSize(), static_cast<std::size_t>(std::max(tree->DataSize, 0))}));
      WriteFieldValue(field, record, value, false);
    }
  } catch (const EMathError& error) {
    // A value computed as a record is read fails the read as the owner's
    // own error, not as the arithmetic's.
    computing_ = false;
    RaiseEvaluationError(error.what());
  } catch (...) {
    // The guard is reset on every way out, or later calls would never compute again.
    computing_ = false;
    throw;
  }
  computing_ = false;
}

// Digests the stored record after the header. Computed fields lie at or beyond tableRecordSize_,
// so they never enter the hash. A table with no BLOB fields, outside a result table, is digested
// in place.
void TDataCursor::CalcRecordHash(const std::uint8_t* record, TMD5Digest& hash) {
  const std::size_t length = tableRecordSize_ > RecordHeaderSize ? tableRecordSize_ - RecordHeaderSize : 0;
  if (table_->GetBlobFieldCount() == 0 && !ResultTable) {
    MD5DigestBuffer(record + RecordHeaderSize, length, hash);
    return;
  }
  // BLOB handles and hidden columns never change the hash.
  // Hidden columns are rare: one pass tells whether any field must be
  // looked up among them.
  const bool anyHidden = std::any_of(fields_.begin(), fields_.end(),
                                     [](const auto& shown) { return !shown->Calculated() && IsHidden(*shown); });
  if (!anyHidden && !UpgradeMode) {
    // Without hidden columns the excluded bytes follow from the table's
    // layout alone: they are found once, then read as zeros in place.
    MD5DigestWithZeros(record + RecordHeaderSize, length, RecordHeaderSize, RecordLayout().HashGaps, hash);
    return;
  }
  // Slow path: only the hashed fields' slots are copied into a zeroed image, so hidden columns and
  // BLOB handles read as zeros.
  std::vector<std::uint8_t>& copy = hashImage_;
  copy.assign(tableRecordSize_, 0);
  const int count = table_->GetFieldCount();
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& field = GetTableFieldDescriptor(n);
    if (!HashesField(field, anyHidden)) continue;
    std::memcpy(copy.data() + field.NullOffset(), record + field.NullOffset(), field.PhysicalSize() + 1u);
  }
  MD5DigestBuffer(copy.data() + RecordHeaderSize, length, hash);
}

// BLOB handles are never hashed. When anyHidden is set, a field is also left out if a stored
// cursor field with its number is hidden.
bool TDataCursor::HashesField(const TFieldDescriptor& field, bool anyHidden) const {
  if (IsBlobType(field)) return false;
  return !anyHidden || std::none_of(fields_.begin(), fields_.end(), [&](const auto& shown) {
    return shown->FieldNumber() == field.FieldNumber() && !shown->Calculated() && IsHidden(*shown);
  });
}

// The cache is valid while the table, record size and field count all match. Table is cleared
// first so that a throw midway leaves the cache invalid. Passing false to UnhashedRanges makes it
// compute the ranges rather than read this cache.
const TDataCursor::TRecordLayout& TDataCursor::RecordLayout() {
  const int count = table_->GetFieldCount();
  if (layout_.Table == table_ && layout_.Size == tableRecordSize_ && layout_.FieldCount == count) return layout_;
  layout_.Table = nullptr;
  UnhashedRanges(layout_.HashGaps, false);
  layout_.BlobSlots.clear();
  ForEachBlobField([&](const TFieldDescriptor& field) {
    layout_.BlobSlots.push_back(field.NullOffset());
    return true;
  });
  layout_.Table = table_;
  layout_.Size = tableRecordSize_;
  layout_.FieldCount = count;
  return layout_;
}

// Yields (start, length) pairs for bytes after the header that no hashed slot covers. Example:
// with a header ending at 8, a 30-byte record, slots covering 8 to 19 and 25 to 29, and a BLOB
// slot at 20 to 24, the result is the single pair (20, 5).
void TDataCursor::UnhashedRanges(std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges, bool anyHidden) {
  // Without hidden columns the ranges follow from the layout alone, which
  // keeps them: a result's every fill asks.
  if (anyHidden && std::none_of(fields_.begin(), fields_.end(),
                                [](const auto& shown) { return !shown->Calculated() && IsHidden(*shown); })) {
    const auto& gaps = RecordLayout().HashGaps;
    ranges.assign(gaps.begin(), gaps.end());
    return;
  }
  ranges.clear();
  if (tableRecordSize_ <= RecordHeaderSize) return;
  std::vector<bool> covered(static_cast<std::size_t>(tableRecordSize_), false);
  const int count = table_->GetFieldCount();
  for (int n = 1; n <= count; ++n) {
    const TFieldDescriptor& field = GetTableFieldDescriptor(n);
    if (!HashesField(field, anyHidden)) continue;
    // A slot's end is clamped to the record size.
    const std::size_t end = std::min<std::size_t>(field.NullOffset() + field.PhysicalSize() + 1u, covered.size());
    for (std::size_t at = field.NullOffset(); at < end; ++at) covered[at] = true;
  }
  for (std::size_t at = RecordHeaderSize; at < covered.size();) {
    if (covered[at]) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < covered.size() && !covered[at]) ++at;
    ranges.emplace_back(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(at - start));
  }
}

// The column reader of computed fields and filters.

bool TDataCursor::GetColumnValue(const void* recordBuffer, TExpToken& column) {
  // An unset source is set to this cursor. A computed cursor field with the column's number wins
  // (the last such match); otherwise the table field of that number is read. Always returns true.
  if (column.Source == nullptr) column.Source = this;
  const auto* record = static_cast<const std::uint8_t*>(recordBuffer);
  const TFieldDescriptor* field = nullptr;
  for (const auto& shown : fields_) {
    if (shown->FieldNumber() == column.FieldNumber && shown->Calculated()) field = shown.get();
  }
  if (field == nullptr) field = &GetTableFieldDescriptor(column.FieldNumber);
  ReadColumn(*field, record, column);
  return true;
}

}  // namespace pictova::db
