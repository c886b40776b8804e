#pragma once
// TFieldDef and TFieldDefs: the dataset model's own description of a
// dataset's columns, from which its field objects are made when it opens.
// A dataset fills the list from its cursor (TDataSet::InitFieldDefs) when
// the list is out of date. The list owns its items.

#include <memory>
#include <string>
#include <vector>

#include "db/components/field_type.h"

namespace pictova::db {

class TDataSet;

// The names of a field list ("Name;Date"): separated by ";", blanks around
// each trimmed, empty ones left out.
std::vector<std::string> SplitFieldNames(const std::string& text);

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;
  int FieldNo = 0;
  int Precision = 0;
  TFieldAttributes Attributes = 0;
  bool InternalCalcField = false;
  bool Required() const { return (Attributes & faRequired) != 0; }
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* dataSet) : dataSet_(dataSet) {}

  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
  TFieldDef& AddFieldDef();
  void Add(const std::string& name, TFieldType type, int size, bool required, int fieldNo = 0);
  void Clear() { items_.clear(); }
  int IndexOf(const std::string& name) const;
  TFieldDef* Find(const std::string& name) const;

  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  // Brings the list up to date from the dataset when it is not.
  void Update();

 private:
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TFieldDef>> items_;
  bool updated_ = false;
};

}  // namespace pictova::db
