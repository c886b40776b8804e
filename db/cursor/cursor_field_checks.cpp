// Checks of field and table definitions before a table is created or
// altered, the comparisons that decide what an alteration must rebuild, and
// the renumbering after one.

#include <algorithm>

#include "db/core/char_classes.h"
#include "db/cursor/cursor_internal.h"
#include "db/storage/data_engine.h"
#include "db/storage/error_codes.h"
#include "db/storage/field_sizes.h"

namespace pictova::db {

namespace {

// Upper bound for a table's record length: the stored fields, padded to a multiple of 8, must end
// below it.
constexpr std::int32_t MaxRecordLength = 65535;

// Accepts exactly the fourteen data types listed here. Any other code, including 0, makes
// ValidateFieldDefinitions refuse the field.
bool IsKnownType(std::uint8_t type) {
  switch (type) {
    case fldString:
    case fldDate:
    case fldBlob:
    case fldBoolean:
    case fldSmallInt:
    case fldInteger:
    case fldFloat:
    case fldBcd:
    case fldBytes:
    case fldTime:
    case fldTimestamp:
    case fldWord:
    case fldVarBytes:
    case fldLargeInt:
      return true;
    default:
      return false;
  }
}

// Only these three types carry a declared size. ValidateFieldDefinitions resets every other
// field's declared size to 0.
bool HasSize(std::uint8_t type) { return type == fldString || type == fldBytes || type == fldVarBytes; }

}  // namespace

// Checks each field in order and writes the trimmed name back into the descriptor. Each field is
// compared only with the fields before it, so the second of two equal names or numbers is the one
// reported. Stored fields are laid out one after another from RecordHeaderSize, each taking one
// null-flag byte plus its physical size; computed fields take no room here.
void TDataCursor::ValidateFieldDefinitions(bool assignOffsets, int count, bool allowComputed,
                                           TFieldDescriptor* fields) {
  std::int64_t offset = RecordHeaderSize;
  for (int i = 0; i < count; ++i) {
    TFieldDescriptor& field = fields[i];
    const std::string name = TrimText(field.Name());
    field.SetName(name);
    // A name is refused when it is empty, is one of the two system column names (compared with
    // SameText), does not start with an identifier character, or repeats an earlier name.
    bool badName =
        name.empty() || SameText(name, "RecordID") || SameText(name, "RecordHash") || !IsIdentStartChar(name[0]);
    for (int j = 0; j < i && !badName; ++j) badName = SameText(TrimText(fields[j].Name()), name);
    if (badName) Raise(errInvalidFieldName, name);

    // A type of 0 or an unknown type is refused, and so is a field number already used by an
    // earlier field.
    bool bad = field.DataType() == 0 || !IsKnownType(field.DataType());
    for (int j = 0; j < i && !bad; ++j) bad = fields[j].FieldNumber() == field.FieldNumber();
    if (HasSize(field.DataType())) {
      // Wide sized fields allow 1 to 256, the others 1 to 512; a declared size of 0 is refused.
      const int limit = field.Subtype() == fldstWide ? 256 : 512;
      if (field.DeclaredSize() == 0 || field.DeclaredSize() > limit) bad = true;
    } else {
      field.SetDeclaredSize(0);
    }
    // Only a BLOB may have a compression level, from 0 to 9; every other type must have 0.
    if (field.DataType() == fldBlob ? field.CompressionLevel() > 9 : field.CompressionLevel() != 0) bad = true;
    // ValidateTableDefinition passes false here, so a stored table has no computed fields;
    // SetFieldDefinitions passes true.
    if (field.Calculated() && !allowComputed) bad = true;
    if (bad) Raise(errInvalidFieldDefinition, name);

    if (!IsValidDefaultValueText(field.DefaultValue(), field.DataType()) ||
        !IsValidDefaultValueText(field.MinValue(), field.DataType()) ||
        !IsValidDefaultValueText(field.MaxValue(), field.DataType())) {
      Raise(errInvalidDefaultOrLimit, name);
    }

    // Scale is kept only for BCD. It is cleared before ComputeFieldPhysicalSize so that other
    // types are sized without it.
    if (field.DataType() != fldBcd) field.SetScale(0);
    ComputeFieldPhysicalSize(field);
    InitFieldPhysicalScale(field);
    if (!field.Calculated()) {
      // The 16-bit offset is clamped at 65535, but any offset that large also fails the
      // padded-length check below.
      if (assignOffsets) field.SetNullOffset(static_cast<std::uint16_t>(std::min<std::int64_t>(offset, 65535)));
      offset += field.PhysicalSize() + 1;
    }
  }
  // A record is padded to a multiple of 8 and must stay below 65535 bytes.
  if (((offset + 7) / 8) * 8 >= MaxRecordLength) Raise(errMaxRecordSize);
}

// Checks run cheapest first: password, locale, counts and page and block sizes, then the fields,
// then the indexes. Index validation comes last so it receives the fields with the sizes and
// offsets ValidateFieldDefinitions has just set. A LocaleID of 0 skips the locale check, and a
// password is measured after trimming (1 to 128 characters).
void TDataCursor::ValidateTableDefinition(TTableDefinition& definition) {
  const TTableOptions& options = definition.Options;
  if (options.Encrypted) {
    const std::string trimmed = TrimText(options.Password);
    if (trimmed.empty() || trimmed.size() > 128) Raise(errInvalidPassword);
  }
  if (options.LocaleID != 0 && !Engine().IsValidLocaleID(options.LocaleID)) Raise(errLocaleNotAvailable);
  const int fieldCount = definition.FieldCount();
  if (fieldCount < 1 || fieldCount > MaxFieldCount) Raise(errFieldLimits);
  if (options.IndexPageSize < 1024 || options.IndexPageSize > 16384) Raise(errIndexLimits);
  if (definition.SecondaryCount < 0 || definition.SecondaryCount > MaxSecondaryIndexes) Raise(errIndexLimits);
  if (options.BlobBlockSize < 64 || options.BlobBlockSize > 65536) Raise(errBlobFieldsOrBlockSize);
  TFieldDescriptor* fields = definition.Fields.data();
  const auto blobFields =
      std::count_if(fields, fields + fieldCount, [](const TFieldDescriptor& f) { return f.DataType() == fldBlob; });
  if (blobFields > MaxBlobFieldCount) Raise(errBlobFieldsOrBlockSize);
  ValidateFieldDefinitions(true, fieldCount, false, fields);
  ValidateIndexDefinitions(options.IndexPageSize, definition.SecondaryCount, definition.Indexes, fieldCount, fields);
}

// Returns 0 when the field's stored form and rules are unchanged, otherwise 1. The name is not
// compared, and the three texts are compared with SameText. A field that becomes auto-increment
// counts as changed even when every other attribute matches.
int TDataCursor::CompareFieldDescriptors(const TFieldDescriptor& current, const TFieldDescriptor& changed) {
  const bool gainsAutoInc = changed.Subtype() == fldstAutoInc && current.Subtype() != fldstAutoInc;
  const bool same =
      current.FieldNumber() == changed.FieldNumber() && current.DataType() == changed.DataType() &&
      current.PhysicalSize() == changed.PhysicalSize() && current.StoredScale() == changed.StoredScale() &&
      current.Required() == changed.Required() && current.CharCase() == changed.CharCase() &&
      current.CompressionLevel() == changed.CompressionLevel() &&
      SameText(current.DefaultValue(), changed.DefaultValue()) && SameText(current.MinValue(), changed.MinValue()) &&
      SameText(current.MaxValue(), changed.MaxValue());
  return same && !gainsAutoInc ? 0 : 1;
}

// True when the index's shape or flags differ, or any key field differs in number, position or
// direction. It is also true when a key field's definition differs from the table's current one.
// Keys end at the first zero number, and at most MaxIndexKeyFields are examined. A key naming a
// field missing from the new list raises.
bool TDataCursor::IndexNeedsRebuild(const TIndexDescriptor& current, const TIndexDescriptor& changed, int fieldCount,
                                    const TFieldDescriptor* fields) {
  bool rebuild = current.KeySize() != changed.KeySize() || current.FieldCount() != changed.FieldCount() ||
                 current.CaseInsensitive() != changed.CaseInsensitive() || current.Unique() != changed.Unique() ||
                 current.Compression() != changed.Compression();
  const int count = std::min<int>(changed.FieldCount(), MaxIndexKeyFields);
  for (int i = 0; i < count; ++i) {
    const std::int16_t number = changed.FieldNumber(i);
    if (number == 0) break;
    if (i >= current.FieldCount() || current.FieldNumber(i) != number ||
        current.FieldDescending(i) != changed.FieldDescending(i)) {
      rebuild = true;
    }
    if (number == RecordIDFieldNumber || number == RecordHashFieldNumber) continue;
    const TFieldDescriptor* newField = nullptr;
    for (int f = 0; f < fieldCount; ++f) {
      if (fields[f].FieldNumber() == number) newField = &fields[f];
    }
    if (newField == nullptr) Raise(errInvalidField, std::to_string(number));
    // A key field the table does not have yet, or a cursor with no table, forces a rebuild.
    const TFieldDescriptor* oldField = table_ != nullptr ? table_->FindFieldDefByNumber(number) : nullptr;
    if (oldField == nullptr || CompareFieldDescriptors(*oldField, *newField) != 0) rebuild = true;
  }
  return rebuild;
}

// After an alteration, field numbers are made equal to positions. Example: fields numbered 1, 3
// and 4 give the map 3→2 and 4→3, so an index on field 4 becomes an index on field 3. Index
// definitions are rewritten from the map first, then each field gets its position as its number.
void TDataCursor::RenumberFieldsAfterAlter() {
  const int count = table_->GetFieldCount();
  std::vector<std::pair<std::int16_t, std::int16_t>> map;
  for (int position = 1; position <= count; ++position) {
    map.emplace_back(table_->GetFieldDef(position)->FieldNumber(), static_cast<std::int16_t>(position));
  }
  const auto renumber = [&](int slot) {
    TIndexDescriptor descriptor = table_->GetIndexDef(slot);
    for (int i = 0; i < MaxIndexKeyFields; ++i) {
      const std::int16_t number = descriptor.FieldNumber(i);
      // Unused key slots are skipped. A number not found in the map is left as it is.
      if (number <= 0) continue;
      for (const auto& [from, to] : map) {
        if (from == number) {
          descriptor.SetFieldNumber(i, to);
          break;
        }
      }
    }
    table_->UpdateIndexDefText(slot, descriptor);
  };
  // Visits slots 0 through GetIndexCount, both included, and then the TextIndex slot.
  for (int slot = 0; slot <= table_->GetIndexCount(); ++slot) renumber(slot);
  renumber(TextIndex);
  for (int position = 1; position <= count; ++position) {
    TFieldDescriptor descriptor = *table_->GetFieldDef(position);
    descriptor.SetFieldNumber(static_cast<std::int16_t>(position));
    table_->SetFieldDef(position, descriptor);
  }
  // An open cursor reloads its copies, which otherwise still hold the old numbers.
  if (open_) LoadFieldDescriptors();
}

}  // namespace pictova::db
