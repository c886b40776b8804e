/*
 * Splits field-name lists and keeps a dataset's list of owned field definitions, which it fills on
 * demand through the dataset's InitFieldDefs and searches by name.
 */
#include "db/components/field_defs.h"

#include <algorithm>

#include "db/components/component_texts.h"
#include "db/components/database_error.h"
#include "db/components/dataset.h"

namespace pictova::db {

// Cuts at each ';' and trims spaces only, not tabs, so "Name; ;Date;" gives Name and Date, and
// empty text gives an empty list.
std::vector<std::string> SplitFieldNames(const std::string& text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    const std::string name = text.substr(start, end - start);
    const std::size_t first = name.find_first_not_of(' ');
    if (first != std::string::npos) names.push_back(name.substr(first, name.find_last_not_of(' ') - first + 1));
    start = end + 1;
  }
  return names;
}

TFieldDef& TFieldDefs::AddFieldDef() {
  items_.push_back(std::make_unique<TFieldDef>());
  return *items_.back();
}

void TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required, int fieldNo) {
  if (name.empty()) DatabaseError(txtFieldNameMissing);
  TFieldDef& def = AddFieldDef();
  def.Name = name;
  def.DataType = type;
  def.Size = size;
  // Count already includes the new definition, so an unnumbered field gets its 1-based position:
  // the third one added gets 3.
  def.FieldNo = fieldNo != 0 ? fieldNo : Count();
  if (required) def.Attributes |= faRequired;
}

int TFieldDefs::IndexOf(const std::string& name) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // When names repeat, the first match under SameText wins.
    if (SameText(items_[i]->Name, name)) return static_cast<int>(i);
  }
  return -1;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
  const int index = IndexOf(name);
  if (index < 0) DatabaseErrorFmt(txtFieldNotFound, {name});
  return items_[static_cast<std::size_t>(index)].get();
}

void TFieldDefs::Update() {
  // updated_ is set only after InitFieldDefs returns, so a fill that throws is tried again on the
  // next call; with no dataset nothing is marked.
  if (updated_ || dataSet_ == nullptr) return;
  dataSet_->InitFieldDefs();
  updated_ = true;
}

}  // namespace pictova::db
