// TVellumTable's master link: the range of the active index that the
// master's current record selects, kept up to date as the master moves,
// opens and closes, and as the table's index changes.

#include "db/components/component_texts.h"
#include "db/components/database_error.h"
#include "db/components/vellum_query.h"
#include "db/components/vellum_table.h"

namespace pictova::db {

// Ignored while the table is closed; otherwise an active master applies its range and an inactive
// one lifts it.
void TVellumTable::TMasterLink::ActiveChanged() {
  if (!table_.Active()) return;
  if (Active()) {
    table_.MasterChanged();
  } else {
    table_.MasterDisabled();
  }
}

void TVellumTable::TMasterLink::RecordChanged() {
  if (Active() && table_.Active()) table_.MasterChanged();
}

void TVellumTable::TMasterLink::CheckBrowseMode() {
  if (table_.Active()) table_.CheckBrowseMode();
}

// Follows tables' master sources and queries' data sources to refuse any chain that leads back
// here, this table as its own master included; the walk stops at any other kind of dataset and
// runs even when the master is unchanged.
void TVellumTable::SetMasterSource(TDataSet* master) {
  for (TDataSet* step = master; step != nullptr;) {
    if (step == this) DatabaseError(txtCircularDataLink);
    if (auto* table = dynamic_cast<TVellumTable*>(step)) {
      step = table->MasterSource();
    } else if (auto* query = dynamic_cast<TVellumQuery*>(step)) {
      step = query->DataSource();
    } else {
      step = nullptr;
    }
  }
  if (master == MasterSource()) return;
  masterLink_.SetDataSet(master);
  if (Active()) {
    if (masterLink_.Active()) {
      MasterChanged();
    } else {
      MasterDisabled();
    }
  }
}

void TVellumTable::SetMasterFields(const std::string& names) {
  if (names == masterFields_) return;
  masterFields_ = names;
  if (!Active()) return;
  // An empty field list lifts the range just as an inactive master does.
  if (masterLink_.Active() && !SplitFieldNames(names).empty()) {
    MasterChanged();
  } else {
    MasterDisabled();
  }
}

// One value per name in masterFields_, in order, read from the master's current record; empty
// without an active master or with no names.
std::vector<TVariant> TVellumTable::MasterValues() {
  std::vector<TVariant> values;
  TDataSet* master = masterLink_.DataSet();
  if (master == nullptr || !masterLink_.Active()) return values;
  for (const std::string& name : SplitFieldNames(masterFields_))
    values.push_back(master->FieldByName(name).AsVariant());
  return values;
}

// Reapplies the range without moving to the first record, and changes nothing when there are no
// values.
void TVellumTable::CheckMasterRange() {
  const std::vector<TVariant> values = MasterValues();
  if (values.empty()) return;
  SetRangeFromValues(values);
  TVellumDBDataSet::ApplyRange();
}

// CheckBrowseMode runs before the range moves; the table goes to First only when ApplyRange
// answers true.
void TVellumTable::MasterChanged() {
  CheckBrowseMode();
  const std::vector<TVariant> values = MasterValues();
  if (values.empty()) {
    MasterDisabled();
    return;
  }
  SetRangeFromValues(values);
  if (TVellumDBDataSet::ApplyRange()) First();
}

// The cursor position is updated before ResetRange, and Resync runs only when ResetRange answers
// true.
void TVellumTable::MasterDisabled() {
  CheckBrowseMode();
  UpdateCursorPos();
  if (ResetRange()) Resync();
}

// The i-th master value goes into the i-th index field before the base handler runs, so a new
// record starts inside the master's range.
void TVellumTable::DoOnNewRecord() {
  const std::vector<TVariant> values = MasterValues();
  for (std::size_t i = 0; i < values.size(); ++i) SetIndexFieldValue(static_cast<int>(i), values[i]);
  TVellumDBDataSet::DoOnNewRecord();
}

// Detaches the master link and its field list, keeping both for RestoreFilters, which reattaches
// them and clears the saved copies.
void TVellumTable::SuspendFilters() {
  TVellumDBDataSet::SuspendFilters();
  suspendedMaster_ = masterLink_.DataSet();
  suspendedFields_ = masterFields_;
  masterLink_.SetDataSet(nullptr);
  masterFields_.clear();
}

void TVellumTable::RestoreFilters() {
  TVellumDBDataSet::RestoreFilters();
  masterLink_.SetDataSet(suspendedMaster_);
  masterFields_ = suspendedFields_;
  suspendedMaster_ = nullptr;
  suspendedFields_.clear();
}

}  // namespace pictova::db
