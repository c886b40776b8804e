#pragma once
// What the SQL benchmarks share: field descriptors made by name and type,
// keyed tables, parameter values in a statement's layout, and counting a
// result's rows.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/core/expressions/exp_token.h"
#include "db/core/field_types.h"
#include "db/cursor/data_cursor.h"
#include "db/sql/sql_statement.h"
#include "db/storage/data_directory.h"

namespace pictova::bench {

inline db::TFieldDescriptor Field(const char* name, std::uint8_t type, std::uint8_t subtype = 0,
                                  std::uint16_t size = 0) {
  db::TFieldDescriptor field;
  field.SetName(name);
  field.SetDataType(type);
  field.SetSubtype(subtype);
  field.SetDeclaredSize(size);
  return field;
}

// Parameter values in the statement's layout.
class TParams {
 public:
  void Int(std::int32_t value) { Add(db::fldInteger, 0, &value, 4); }
  void Text(const std::string& value) { Add(db::fldString, 0, value.c_str(), value.size() + 1); }
  void Blob(const std::vector<std::uint8_t>& value) {
    db::TExpBlobReference reference{static_cast<std::uint32_t>(value.size()),
                                    reinterpret_cast<const char*>(value.data())};
    Add(db::fldBlob, db::fldstGraphic, &reference, sizeof reference);
  }
  void Clear() {
    data_.clear();
    descriptors_.clear();
  }
  db::TDataCursor* Execute(db::TQueryStatement& statement) {
    db::TDataCursor* cursor = nullptr;
    std::string plan;
    data_.push_back(0);
    statement.Execute(cursor, static_cast<int>(descriptors_.size()), false, false, false, plan, false, data_.data(),
                      1023, descriptors_.data());
    return cursor;
  }

 private:
  void Add(std::uint8_t type, std::uint8_t subtype, const void* value, std::size_t size) {
    db::TParamDescriptor descriptor;
    descriptor.DataType = type;
    descriptor.SubType = subtype;
    descriptor.Size = static_cast<std::uint16_t>(type == db::fldBlob ? 0 : size);
    descriptor.Offset = static_cast<std::uint16_t>(data_.size());
    data_.push_back(1);
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    data_.insert(data_.end(), bytes, bytes + size);
    descriptors_.push_back(descriptor);
  }
  std::vector<std::uint8_t> data_;
  std::vector<db::TParamDescriptor> descriptors_;
};

// A table whose first field is its unique primary key, with one secondary
// index (name, field number) on each named field.
inline void CreateKeyedTable(db::TDataDirectory& database, const char* name,
                             const std::vector<db::TFieldDescriptor>& fields,
                             const std::vector<std::pair<const char*, int>>& indexes) {
  db::TIndexSlots slots{};
  slots[0].SetUnique(true);
  slots[0].SetFieldCount(1);
  slots[0].SetFieldNumber(0, 1);
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    slots[i + 1].SetName(indexes[i].first);
    slots[i + 1].SetFieldCount(1);
    slots[i + 1].SetFieldNumber(0, static_cast<std::int16_t>(indexes[i].second));
  }
  db::TDataCursor cursor(database);
  cursor.SetTableName(name);
  cursor.CreateTable(db::TTableDefinition{fields, slots, static_cast<int>(indexes.size())}, true);
}

// The rows of a result, read from its first; -1 without a result.
inline std::int32_t CountRows(db::TDataCursor* cursor) {
  if (cursor == nullptr) return -1;
  std::vector<std::uint8_t> record(static_cast<std::size_t>(cursor->RecordBufferSize()));
  cursor->SetToBegin();
  std::int32_t rows = 0;
  while (cursor->GetNextRecord(record.data()) == db::crOK) ++rows;
  return rows;
}

}  // namespace pictova::bench
