#pragma once
// TVellumFieldDefs and TVellumIndexDefs: a table component's description of
// its table's fields and indexes, filled from the open table or by the
// application before it creates a table; the size checks of a definition;
// and the conversions between a definition and the engine's 768-byte
// field and index descriptors.
//
// The collections own their items. Failures: EDatabaseError with the texts
// of component_texts.h ("Invalid field size", "Field '%s' not found" ...);
// a definition whose name or texts do not fit a descriptor raises the
// engine's error for an invalid field (never cut). A failed Add leaves the
// collection as it was.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/components/field_defs.h"
#include "db/components/field_type.h"
#include "db/storage/field_descriptor.h"
#include "db/storage/index_descriptor.h"

namespace pictova::db {

class TVellumFieldDefs;
class TVellumIndexDefs;

// Raises "Invalid field size" unless the size suits the type: 1-512 for
// string and byte types, 0-32 for BCD, 0 for every other type.
void CheckFieldSize(TFieldType type, int size);

class TVellumFieldDef {
 public:
  explicit TVellumFieldDef(TVellumFieldDefs& collection) : collection_(collection) {}

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int fieldNo) { fieldNo_ = fieldNo; }
  TFieldType DataType() const { return dataType_; }
  // Also sets Size to the type's default size.
  void SetDataType(TFieldType type);
  int Size() const { return size_; }
  // Checked (CheckFieldSize) once a type is set and the size is not 0.
  void SetSize(int size);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes attributes) { attributes_ = attributes; }
  bool Required() const { return (attributes_ & faRequired) != 0; }
  void SetRequired(bool required);
  const std::string& DefaultValue() const { return defaultValue_; }
  void SetDefaultValue(const std::string& value) { defaultValue_ = value; }
  const std::string& MinValue() const { return minValue_; }
  void SetMinValue(const std::string& value) { minValue_ = value; }
  const std::string& MaxValue() const { return maxValue_; }
  void SetMaxValue(const std::string& value) { maxValue_ = value; }
  const std::string& Description() const { return description_; }
  void SetDescription(const std::string& value) { description_ = value; }
  TFieldCharCase CharCase() const { return charCase_; }
  void SetCharCase(TFieldCharCase value) { charCase_ = value; }
  std::uint8_t Compression() const { return compression_; }
  void SetCompression(std::uint8_t value) { compression_ = value; }

  void Assign(const TVellumFieldDef& source);
  void Assign(const TFieldDef& source);
  // Into a field definition of the dataset model.
  void AssignTo(TFieldDef& destination) const;

 private:
  TVellumFieldDefs& collection_;
  std::string name_;
  int fieldNo_ = 0;
  int size_ = 0;
  TFieldType dataType_ = ftUnknown;
  TFieldAttributes attributes_ = 0;
  std::string defaultValue_;
  std::string minValue_;
  std::string maxValue_;
  std::string description_;
  TFieldCharCase charCase_ = fcNoChange;
  std::uint8_t compression_ = 0;
};

class TVellumFieldDefs {
 public:
  // `dataSet` is the table whose definitions these are (may be null).
  explicit TVellumFieldDefs(TDataSet* dataSet) : dataSet_(dataSet) {}

  int Count() const { return static_cast<int>(items_.size()); }
  TVellumFieldDef& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  TVellumFieldDef& AddFieldDef();
  TVellumFieldDef& Add(int fieldNo, const std::string& name, TFieldType type, int size, bool required,
                       const std::string& defaultValue = {}, const std::string& minValue = {},
                       const std::string& maxValue = {}, const std::string& description = {},
                       TFieldCharCase charCase = fcNoChange, std::uint8_t compression = 0);
  int IndexOf(const std::string& name) const;
  TVellumFieldDef& Find(const std::string& name) const;
  void Clear() { items_.clear(); }
  // Copies the "updated" flag into the dataset's own field definitions and
  // brings those up to date.
  void Update();
  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }

 private:
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TVellumFieldDef>> items_;
  bool updated_ = false;
};

class TVellumIndexDef {
 public:
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  // "<Primary>" for an unnamed primary index.
  std::string DisplayName() const;
  // Empty while ixExpression is set.
  std::string Fields() const;
  void SetFields(const std::string& fields);
  const std::string& DescFields() const { return descFields_; }
  void SetDescFields(const std::string& fields);
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions options);
  std::uint8_t Compression() const { return compression_; }
  void SetCompression(std::uint8_t compression) { compression_ = compression; }
  void Assign(const TVellumIndexDef& source);

 private:
  std::string name_;
  std::string fields_;
  std::string descFields_;
  TIndexOptions options_ = 0;
  std::uint8_t compression_ = icNone;
};

class TVellumIndexDefs {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TVellumIndexDef& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  TVellumIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options,
                       const std::string& descFields = {}, std::uint8_t compression = icNone);
  TVellumIndexDef& Find(const std::string& name) const;
  TVellumIndexDef* FindByName(const std::string& name) const;
  // The first index usable for the fields (";"-separated): equal field
  // lists first, then one that starts with them; never a descending or
  // expression index. Null when none.
  TVellumIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive);
  // The same, raising "No index for fields '%s'" when none.
  TVellumIndexDef& FindIndexForFields(const std::string& fields);
  void Clear() { items_.clear(); }
  // Puts `first` in front, the others after it in their order.
  void MoveToFront(int index);
  // Brings the list up to date from its table.
  void Update();
  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  // What Update runs (the table's reading of its index definitions).
  std::function<void()> Updater;

 private:
  std::vector<std::unique_ptr<TVellumIndexDef>> items_;
  bool updated_ = false;
};

// Descriptor conversions.
struct TFieldDefValues {
  int FieldNo = 0;
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  bool Required = false;
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  TFieldCharCase CharCase = fcNoChange;
  std::uint8_t Compression = 0;
};
TFieldDefValues ReadFieldDescriptor(const TFieldDescriptor& descriptor);
TFieldDescriptor BuildFieldDescriptor(const TVellumFieldDef& def, int fieldNo);

struct TIndexDefValues {
  std::string Name;
  std::string Fields;
  std::string DescFields;
  TIndexOptions Options = 0;
  std::uint8_t Compression = icNone;
};
// Key field names come from `fieldDefs` by field number.
TIndexDefValues ReadIndexDescriptor(const TIndexDescriptor& descriptor, bool primary,
                                    const TVellumFieldDefs& fieldDefs);
TIndexDescriptor BuildIndexDescriptor(const std::string& name, const std::string& fields, TIndexOptions options,
                                      const std::string& descFields, std::uint8_t compression,
                                      const TVellumFieldDefs& fieldDefs);

}  // namespace pictova::db
