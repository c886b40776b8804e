/*
 * Implements the table dataset: property setters that need a closed table and mark definitions
 * stale, cursor opening that chooses the index, reading field and index definitions, key searches
 * and ranges, and table operations. Definitions are read from the open cursor, from the one being
 * opened (opening_), or from a temporary cursor that is closed when the reading method returns.
 * Index definitions refresh on demand through the Updater set in the constructor, and they need
 * the own field definitions filled first. Table operations and transfers hold a TDatabaseUse for
 * their whole run.
 */
#include "db/components/vellum_table.h"

#include "db/components/component_texts.h"
#include "db/components/database_error.h"
#include "db/components/vellum_database.h"

namespace pictova::db {

TVellumTable::TVellumTable(TComponent* owner)
    : TVellumDBDataSet(owner), vellumFieldDefs_(this) {
  // Update() on the index definitions calls back into UpdateIndexDefs, so the definitions are read
  // from the table only when they are stale.
  indexDefs_.Updater = [this] { UpdateIndexDefs(); };
  AnnounceToOwner();
}

TVellumTable::~TVellumTable() { Close(); }

// Properties.

void TVellumTable::SetTableName(const std::string& name) {
  const std::string value = ToForwardSlashes(name);
  if (value == tableName_) return;
  CheckInactive();
  // Example: "C:\data\orders" becomes "C:/data/orders", and the last slash splits it into
  // DatabaseName "C:/data/" and table name "orders"; a name with no slash leaves DatabaseName
  // unchanged.
  const std::size_t slash = value.rfind('/');
  if (slash != std::string::npos) {
    SetDatabaseName(value.substr(0, slash + 1));
    tableName_ = value.substr(slash + 1);
  } else {
    tableName_ = value;
  }
  // A new table makes the definitions read from the old one stale.
  PropertyChanged();
}

void TVellumTable::SetExclusive(bool exclusive) {
  if (exclusive == exclusive_) return;
  CheckInactive();
  exclusive_ = exclusive;
}

void TVellumTable::SetReadOnly(bool readOnly) {
  if (readOnly == readOnly_) return;
  CheckInactive();
  readOnly_ = readOnly;
}

bool TVellumTable::GetCanModify() { return TVellumDBDataSet::GetCanModify() && !readOnly_; }

void TVellumTable::PropertyChanged() {
  // Both the dataset model's field definitions and the index definitions are marked stale, so the
  // next Update reads them again.
  TDataSet::FieldDefs().SetUpdated(false);
  indexDefs_.SetUpdated(false);
}

TDataDirectory& TVellumTable::DatabaseDirectory() {
  TDataDirectory* directory = Database() != nullptr ? Database()->DataDirectory() : nullptr;
  // A missing database, or one without a data directory, is reported as txtDatabaseClosed before
  // any dereference.
  if (directory == nullptr) DatabaseError(txtDatabaseClosed);
  return *directory;
}

std::unique_ptr<TCursorLink> TVellumTable::OpenTableCursor(bool exclusive, bool open) {
  // The cursor always carries the table's readOnly_ setting; the caller chooses exclusive, and
  // definition reads and transfers pass false.
  auto link = std::make_unique<TCursorLink>(DatabaseDirectory(), tableName_, exclusive, readOnly_);
  if (open) link->Open();
  return link;
}

// Opening.

std::unique_ptr<TCursorLink> TVellumTable::CreateCursor() {
  if (tableName_.empty()) DatabaseError(txtMissingTableName);
  // The definitions are marked stale so that resolving the index name below reads them from this
  // newly opened cursor.
  indexDefs_.SetUpdated(false);
  std::unique_ptr<TCursorLink> link = OpenTableCursor(exclusive_, true);
  // A table whose files cannot be written opens read-only.
  readOnly_ = link->ReadOnly();
  // cursor_ is not yet set, so opening_ lets CurrentLink hand this cursor to UpdateIndexDefs
  // instead of opening a second cursor on the table. opening_ is cleared on both the error path
  // and the normal path, so it never points at a destroyed link.
  opening_ = link.get();
  try {
    // With IndexFieldNames set, the field list is mapped to the name of a matching index; an empty
    // text sets no index name.
    const std::string name = ResolveIndexName(indexText_, byFieldNames_);
    if (!name.empty()) link->SetIndexName(name);
  } catch (...) {
    opening_ = nullptr;
    throw;
  }
  opening_ = nullptr;
  return link;
}

void TVellumTable::AfterCursorOpen() {
  ResolveIndexName(indexText_, byFieldNames_);
  CheckMasterRange();
}

// Definitions.

void TVellumTable::InitFieldDefs() {
  TDatabaseUse use(*this, duFieldDefs);
  if (tableName_.empty()) DatabaseError(txtMissingTableName);
  std::unique_ptr<TCursorLink> temporary;
  TCursorLink* link = CurrentLink();
  // With no open or opening cursor, a temporary non-exclusive cursor is opened; the unique_ptr
  // closes it when the method returns, also on error.
  if (link == nullptr) {
    temporary = OpenTableCursor(false, true);
    link = temporary.get();
  }
  // Both lists are emptied before refilling, so reading the definitions again does not duplicate
  // fields.
  ClearFieldDefs();
  FieldDefsFromCursor(*link, false);
}

void TVellumTable::ClearFieldDefs() {
  TVellumDBDataSet::ClearFieldDefs();
  // The own definitions are emptied together with the model's so the two stay in step.
  vellumFieldDefs_.Clear();
}

void TVellumTable::AddFieldDefFromDescriptor(const TFieldDefValues& values, int fieldNo) {
  TVellumDBDataSet::AddFieldDefFromDescriptor(values, fieldNo);
  // A field of unknown type gets a model entry from the base call but none in the own list, so the
  // own list can be shorter. Example: if field 2 of 3 is unknown, the own list holds FieldNo 1 and
  // 3.
  if (values.DataType == ftUnknown) return;
  TVellumFieldDef& def = vellumFieldDefs_.AddFieldDef();
  def.SetFieldNo(fieldNo);
  def.SetName(values.Name);
  def.SetDataType(values.DataType);
  try {
    def.SetSize(values.Size);
  } catch (const EDatabaseError&) {
    // The table holds what it holds: the size is kept as read.
  }
  // The other attributes are copied even when the size was refused.
  def.SetRequired(values.Required);
  def.SetDefaultValue(values.DefaultValue);
  def.SetMinValue(values.MinValue);
  def.SetMaxValue(values.MaxValue);
  def.SetDescription(values.Description);
  def.SetCharCase(values.CharCase);
  def.SetCompression(values.Compression);
}

void TVellumTable::UpdateIndexDefs() {
  // The flag is cleared by PropertyChanged and by CreateCursor.
  if (indexDefs_.Updated()) return;
  TDatabaseUse use(*this, duIndexDefs);
  // Field definitions come first because ReadIndexDescriptor maps each index's fields through
  // vellumFieldDefs_.
  TDataSet::FieldDefs().Update();
  std::unique_ptr<TCursorLink> temporary;
  TCursorLink* link = CurrentLink();
  if (link == nullptr) {
    temporary = OpenTableCursor(false, true);
    link = temporary.get();
  }
  indexDefs_.Clear();
  // Number 0 is the primary index, so the bound is inclusive: with 2 secondary indexes, numbers 0,
  // 1 and 2 are read.
  for (int number = 0; number <= link->SecondaryIndexCount(); ++number) {
    const TIndexDefValues values = ReadIndexDescriptor(link->IndexDefinition(number), number == 0, vellumFieldDefs_);
    TVellumIndexDef& def = indexDefs_.Add(values.Name, values.Fields, values.Options, values.DescFields);
    def.SetCompression(values.Compression);
  }
  // The flag is set only after every index was read; if a read throws, the definitions stay stale
  // and the next Update tries again.
  indexDefs_.SetUpdated(true);
}

std::string TVellumTable::ResolveIndexName(const std::string& text, bool byFieldNames) {
  if (text.empty()) return {};
  indexDefs_.Update();
  // A field list is replaced by the name of the index found for it; otherwise the text already is
  // the index name.
  return byFieldNames ? indexDefs_.FindIndexForFields(text).Name() : text;
}

void TVellumTable::SetIndex(const std::string& text, bool byFieldNames) {
  if (Active()) CheckBrowseMode();
  if (text == indexText_ && byFieldNames == byFieldNames_) return;
  if (Active()) {
    // The cursor switches before the stored text changes, so a text that cannot be resolved leaves
    // IndexName and IndexFieldNames as they were.
    SwitchToIndex(ResolveIndexName(text, byFieldNames));
    CheckMasterRange();
  }
  indexText_ = text;
  byFieldNames_ = byFieldNames;
  // Resync refreshes the shown records in the new index order.
  if (Active()) Resync();
}

// Keys and ranges.

bool TVellumTable::FindKey(const std::vector<TVariant>& values) {
  CheckBrowseMode();
  SetKeyFields(kbSearch, values);
  // The search key is filled from the values, and only an exact match counts; FindNearest passes
  // true to accept the nearest key.
  return GotoKeyBuffer(false);
}

void TVellumTable::FindNearest(const std::vector<TVariant>& values) {
  CheckBrowseMode();
  SetKeyFields(kbSearch, values);
  GotoKeyBuffer(true);
}

void TVellumTable::ApplyRange() {
  CheckBrowseMode();
  // The table moves to the first record only when the base call returns true.
  if (TVellumDBDataSet::ApplyRange()) First();
}

void TVellumTable::CancelRange() {
  CheckBrowseMode();
  // The cursor is set to the current record before the range is dropped, and Resync runs only if
  // ResetRange returns true.
  UpdateCursorPos();
  if (ResetRange()) Resync();
}

void TVellumTable::SetRange(const std::vector<TVariant>& startValues, const std::vector<TVariant>& endValues) {
  CheckBrowseMode();
  SetKeyFields(kbRangeStart, startValues);
  SetKeyFields(kbRangeEnd, endValues);
  ApplyRange();
}

// Table operations.

bool TVellumTable::Exists() {
  // An open table exists; without a name there is nothing to look for.
  if (Active()) return true;
  if (tableName_.empty()) return false;
  TDatabaseUse use(*this, duTableOperation);
  // Unlike DatabaseDirectory, a missing database or directory gives false instead of an error.
  TDataDirectory* directory = Database() != nullptr ? Database()->DataDirectory() : nullptr;
  return directory != nullptr && TCursorLink::TableExists(*directory, tableName_);
}

void TVellumTable::CreateTable(TLocaleID locale, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                               bool encrypted, const std::string& password, const std::string& description,
                               std::uint32_t indexPageSize, std::uint32_t blobBlockSize,
                               std::int32_t lastAutoIncValue, const std::string& textIndexFields,
                               const std::vector<std::string>* stopWords, const std::string& spaceChars,
                               const std::string& includeChars) {
  CheckInactive();
  // With no own field definitions, they are copied from the model's FieldDefs, so either list can
  // describe the new table.
  if (vellumFieldDefs_.Count() == 0) {
    TFieldDefs& own = TDataSet::FieldDefs();
    for (int i = 0; i < own.Count(); ++i) vellumFieldDefs_.AddFieldDef().Assign(own.Items(i));
  }
  TDatabaseUse use(*this, duTableOperation);

  TTableDefinition table;
  for (int i = 0; i < vellumFieldDefs_.Count(); ++i) {
    TVellumFieldDef& def = vellumFieldDefs_.Items(i);
    // Field numbers are rewritten as 1..n in list order.
    def.SetFieldNo(i + 1);
    table.Fields.push_back(BuildFieldDescriptor(def, i + 1));
  }

  // The primary index goes first.
  for (int i = 1; i < indexDefs_.Count(); ++i) {
    if ((indexDefs_.Items(i).Options() & ixPrimary) == 0) continue;
    if ((indexDefs_.Items(0).Options() & ixPrimary) != 0) DatabaseError(txtOnePrimaryIndex);
    indexDefs_.MoveToFront(i);
    break;
  }
  // The text index always takes TextIndexSlot, whatever textIndexFields holds.
  table.Indexes[TextIndexSlot] =
      BuildIndexDescriptor(TextIndexName, textIndexFields, 0, {}, icFull, vellumFieldDefs_);
  const int count = indexDefs_.Count();
  const bool userPrimary = count > 0 && (indexDefs_.Items(0).Options() & ixPrimary) != 0;
  // A user primary index takes slot 0; otherwise user indexes start at slot 1. Example: three
  // indexes with a primary fill slots 0-2 and SecondaryCount is 2; three without one fill slots
  // 1-3 and SecondaryCount is 3.
  const int first = userPrimary ? 0 : 1;
  for (int i = 0; i < count && first + i < TextIndexSlot; ++i) {
    const TVellumIndexDef& def = indexDefs_.Items(i);
    table.Indexes[static_cast<std::size_t>(first + i)] =
        BuildIndexDescriptor(def.Name(), def.Fields(), def.Options(), def.DescFields(), def.Compression(),
                             vellumFieldDefs_);
  }
  table.SecondaryCount = userPrimary ? count - 1 : count;

  TTableOptions& options = table.Options;
  options.LocaleID = locale;
  options.UserMajorVersion = userMajorVersion;
  options.UserMinorVersion = userMinorVersion;
  options.Encrypted = encrypted;
  options.Password = password;
  options.Description = description;
  options.IndexPageSize = indexPageSize;
  options.BlobBlockSize = blobBlockSize;
  options.LastAutoIncValue = lastAutoIncValue;
  // A null stopWords leaves the stop words of the new TTableOptions as they are.
  if (stopWords != nullptr) options.StopWords = *stopWords;
  options.SpaceChars = StringToCharSet(spaceChars);
  options.IncludeChars = StringToCharSet(includeChars);
  TCursorLink::CreateTable(DatabaseDirectory(), tableName_, table);
}

void TVellumTable::DeleteTable() {
  CheckInactive();
  TDatabaseUse use(*this, duTableOperation);
  TCursorLink::DeleteTable(DatabaseDirectory(), tableName_);
}

// Transfers.

template <class Work>
auto TVellumTable::WithTableCursor(Work&& work) {
  TDatabaseUse use(*this, duTableOperation);
  // An open cursor is used as it is; otherwise the name is checked and a temporary non-exclusive
  // cursor serves the work and is closed at scope end. The return type is deduced from work, so
  // both returns yield one type.
  if (cursor_ != nullptr) return work(*cursor_);
  if (tableName_.empty()) DatabaseError(txtMissingTableName);
  const std::unique_ptr<TCursorLink> temporary = OpenTableCursor(false, true);
  return work(*temporary);
}

std::int32_t TVellumTable::ImportTable(const std::string& fileName, char delimiter, bool readHeaders,
                                       const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                                       const std::string& timeFormat, char decimalSeparator) {
  return WithTableCursor([&](TCursorLink& cursor) {
    return ImportFromTextFile(cursor, fileName, delimiter, readHeaders, fieldNames, dateFormat, timeFormat,
                              decimalSeparator);
  });
}

std::int32_t TVellumTable::ExportTable(const std::string& fileName, char delimiter, bool writeHeaders,
                                       const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                                       const std::string& timeFormat, char decimalSeparator) {
  return WithTableCursor([&](TCursorLink& cursor) {
    return ExportToTextFile(cursor, fileName, delimiter, writeHeaders, fieldNames, dateFormat, timeFormat,
                            decimalSeparator);
  });
}

void TVellumTable::LoadFromStream(TStream& stream) {
  WithTableCursor([&](TCursorLink& cursor) { LoadFromStreamData(cursor, stream); });
}

void TVellumTable::SaveToStream(TStream& stream) {
  WithTableCursor([&](TCursorLink& cursor) { SaveToStreamData(cursor, stream); });
}

}  // namespace pictova::db
