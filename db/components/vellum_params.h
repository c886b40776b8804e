#pragma once
// TVellumParam and TVellumParams: the named values a query's SQL text
// refers to by a colon and a name. Every parameter of a list that shares a
// name (compared without case) shares one value and one type, held by the
// first of them (its reference), so setting a name once serves every place
// the name stands.
//
// The list also turns itself into the engine's positional parameters
// (BuildDescriptors: one descriptor per parameter in text order and one
// value buffer) and back (SetFromEngine, for custom-function arguments).
// A text value of up to 512 characters travels as a zero-terminated string,
// a longer one as a memo; an empty or all-blank text (not a fixed-character
// one) reaches the engine as NULL.
//
// The list owns its items; the owner component is only named. Not
// thread-safe: a list belongs to its query's thread. Failures:
// EDatabaseError with the fixed texts ("Parameter '%s' not found", "No
// parameter type for parameter '%s'", "Field '%s' is of an unknown type",
// "Field '%s' is of an unsupported type"), EVariantError for a value that
// does not convert.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/components/field_type.h"
#include "db/components/variant.h"
#include "db/sql/sql_statement.h"

namespace pictova::db {

class TComponent;
class TField;
class TStream;
class TMemoryStream;
class TVellumDataSet;
class TVellumParams;
struct TExpCustomFunctionParam;

class TVellumParam {
 public:
  explicit TVellumParam(TVellumParams& collection) : collection_(&collection) {}
  TVellumParam(const TVellumParam&) = delete;
  TVellumParam& operator=(const TVellumParam&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  std::string DisplayName() const { return name_; }
  // Type and value live in the first parameter of the same name.
  TFieldType DataType() const { return Reference().dataType_; }
  // Clears the value (to NULL).
  void SetDataType(TFieldType type);
  const TVariant& Value() const { return Reference().value_; }
  void SetValue(const TVariant& value);
  bool Bound() const { return bound_; }
  void SetBound(bool bound) { bound_ = bound; }
  // No value: never set, cleared, or Null.
  bool IsNull() const;
  void Clear();

  void SetAsString(const std::string& value) { SetTyped(ftString, TVariant::String(value)); }
  void SetAsInteger(std::int32_t value) { SetTyped(ftInteger, TVariant::Integer(value)); }
  void SetAsSmallInt(std::int32_t value) { SetTyped(ftSmallint, TVariant::Integer(value)); }
  void SetAsWord(std::int32_t value) { SetTyped(ftWord, TVariant::Integer(value)); }
  void SetAsBoolean(bool value) { SetTyped(ftBoolean, TVariant::Boolean(value)); }
  void SetAsFloat(double value) { SetTyped(ftFloat, TVariant::Double(value)); }
  void SetAsCurrency(double value);
  // Ten-thousandths.
  void SetAsBCD(std::int64_t scaled) { SetTyped(ftBCD, TVariant::Currency(scaled)); }
  void SetAsDate(TDateTime value) { SetTyped(ftDate, TVariant::Date(value)); }
  void SetAsTime(TDateTime value) { SetTyped(ftTime, TVariant::Date(value)); }
  void SetAsDateTime(TDateTime value) { SetTyped(ftDateTime, TVariant::Date(value)); }
  void SetAsLargeInt(std::int64_t value) { SetTyped(ftLargeint, TVariant::Int64(value)); }
  void SetAsMemo(const std::string& value) { SetTyped(ftMemo, TVariant::String(value)); }
  void SetAsBlob(const std::string& bytes) { SetTyped(ftBlob, TVariant::String(bytes)); }
  // The stream's whole content from its start, as a BLOB of `blobType`.
  void LoadFromStream(TStream& stream, TFieldType blobType);
  // The value's bytes (GetAsString) into `stream` from its start.
  void SaveToStream(TMemoryStream& stream) const;

  std::int32_t GetAsInteger() const;
  bool GetAsBoolean() const;
  double GetAsFloat() const;
  std::int64_t GetAsCurrency() const;
  std::int64_t GetAsLargeInt() const;
  TDateTime GetAsDateTime() const;
  // "True" or "False" for a boolean parameter.
  std::string GetAsString() const;

  // Type, value (or none), bound flag and name.
  void Assign(const TVellumParam& source);
  // Type, value and name of a dataset field; bound.
  void AssignField(const TField& field);
  // The value into a field of a dataset being edited.
  void AssignTo(TField& field) const;
  // A table's or a query's records as a table stream (their SaveToStream),
  // taken as a BLOB.
  void Assign(TVellumDataSet& source);
  // The value's bytes, a table stream, loaded into a table or a query
  // (their LoadFromStream).
  void AssignTo(TVellumDataSet& destination) const;
  bool IsEqual(const TVellumParam& other) const;

 private:
  friend class TVellumParams;
  TVellumParam& Reference() const;
  void SetTyped(TFieldType type, const TVariant& value);

  TVellumParams* collection_;
  mutable TVellumParam* reference_ = nullptr;
  TVariant value_;
  bool null_ = true;
  std::string name_;
  TFieldType dataType_ = ftUnknown;
  bool bound_ = false;
};

// What BuildDescriptors makes for one Execute: descriptors in parameter
// order, the value buffer they point into, and the BLOB copies the buffer
// refers to (kept alive with it).
struct TParamValues {
  std::vector<TParamDescriptor> Descriptors;
  std::vector<std::uint8_t> Buffer;
  std::vector<std::unique_ptr<std::string>> Blobs;
  int Count() const { return static_cast<int>(Descriptors.size()); }
};

// Where a script is being read: the next character (1-based), the current
// line and column, and where the current statement starts.
struct TScriptPosition {
  std::int32_t Next = 1;
  std::int32_t Line = 1;
  std::int32_t Column = 1;
  std::int32_t StartLine = 1;
  std::int32_t StartColumn = 1;
};

class TVellumParams {
 public:
  explicit TVellumParams(TComponent* owner = nullptr) : owner_(owner) {}
  TVellumParams(const TVellumParams&) = delete;
  TVellumParams& operator=(const TVellumParams&) = delete;

  TComponent* Owner() const { return owner_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // The item's reference (the first parameter of its name).
  TVellumParam& Items(int index) const;
  // The item itself.
  TVellumParam& Item(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  TVellumParam& Add(const std::string& name);
  void Clear();
  TVellumParam* FindParam(const std::string& name) const;
  TVellumParam& ParamByName(const std::string& name) const;
  // Each item of `source` sets the item of the same name here, if any.
  void AssignValues(const TVellumParams& source);
  // Takes over the items of `source`, which is left empty.
  void TakeItems(TVellumParams& source);
  bool IsEqual(const TVellumParams& other) const;

  // Cuts the next statement of `text` from `position` into `statementText`
  // with every parameter reference replaced by "?". With `addParams` the
  // list is cleared and gets one parameter per named reference, in text
  // order. Answers how many references (named or not) became "?" and, in
  // `unnamed`, where the first reference without a name stands (line 0 when
  // there is none).
  int ParseSQL(const std::string& text, TScriptPosition& position, std::string& statementText, bool addParams,
               std::int32_t* unnamedLine = nullptr, std::int32_t* unnamedColumn = nullptr);
  // The engine's form of the values, one descriptor per item in order.
  TParamValues BuildDescriptors() const;
  // The list from custom-function arguments: cleared, then one parameter
  // per argument with its name, type and value.
  void SetFromEngine(const std::vector<TExpCustomFunctionParam>& params, const std::uint8_t* values);

 private:
  friend class TVellumParam;
  void Changed();

  TComponent* owner_;
  std::vector<std::unique_ptr<TVellumParam>> items_;
};

}  // namespace pictova::db
