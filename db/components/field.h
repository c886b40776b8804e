#pragma once
// TField: one column of an open dataset, read and written in the record
// the dataset's state selects (the current record while browsing, the
// record being edited while editing). Values travel in the engine's own
// forms (field_types.h); the As... accessors convert between them and C++
// values. Conversions between types follow the engine's (field_convert.h).
//
// A field belongs to its dataset, which makes the fields when it opens and
// frees them when it closes. Failures: EDatabaseError for a value that does
// not convert or does not fit ("never cut silently"), and whatever the
// dataset raises for a write outside an editing state.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/components/field_defs.h"
#include "db/components/variant.h"
#include "db/core/calendar.h"

namespace pictova::db {

class TDataSet;

class TField {
 public:
  TField(TDataSet& dataSet, const TFieldDef& def);

  TDataSet& DataSet() const { return dataSet_; }
  const std::string& FieldName() const { return fieldName_; }
  int FieldNo() const { return fieldNo_; }
  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  // Bytes of the value in the engine's form.
  int DataSize() const { return dataSize_; }
  TFieldKind FieldKind() const { return fkData; }
  bool IsBlob() const;

  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  const std::string& DisplayLabel() const { return displayLabel_; }
  void SetDisplayLabel(const std::string& label) { displayLabel_ = label; }
  const std::string& DisplayName() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  const std::string& Origin() const { return origin_; }
  void SetOrigin(const std::string& origin) { origin_ = origin; }

  // The value in the engine's form (DataSize bytes); false when null.
  bool GetData(void* buffer) const;
  // Null writes NULL.
  void SetData(const void* buffer);

  bool IsNull() const;
  std::string AsString() const;
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  std::vector<std::uint8_t> AsBytes() const;
  // Null for a null value; else the kind that matches the field's type
  // (a BLOB's bytes as text, a byte field's as an array).
  TVariant AsVariant() const;

  void SetAsString(const std::string& value);
  void SetAsInteger(std::int32_t value) { SetAsLargeInt(value); }
  void SetAsLargeInt(std::int64_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsDateTime(TDateTime value);
  void SetAsBytes(const std::vector<std::uint8_t>& value);
  // Null and Unassigned clear the field.
  void SetAsVariant(const TVariant& value);
  void Clear() { SetData(nullptr); }

  // Runs before a value is written (may throw to refuse it) and after.
  std::function<void(TField& field, const void* value)> OnValidate;
  std::function<void(TField& field)> OnChange;
  void Validate(const void* value);
  void Change();

 private:
  std::uint8_t EngineCode() const;
  std::uint8_t EngineSubtype() const;
  // Reads the value converted to `code` into `buffer` (at least `size`
  // bytes); false when null. Raises when it does not convert.
  bool ReadAs(std::uint8_t code, std::size_t size, std::vector<std::uint8_t>& buffer) const;
  // Writes a value given in the engine form `code`, converting it.
  void WriteFrom(std::uint8_t code, std::vector<std::uint8_t> buffer);
  [[noreturn]] void InvalidValue() const;

  TDataSet& dataSet_;
  std::string fieldName_;
  int fieldNo_;
  TFieldType dataType_;
  int size_;
  int dataSize_;
  bool required_;
  bool readOnly_ = false;
  std::string displayLabel_;
  std::string origin_;
};

}  // namespace pictova::db
