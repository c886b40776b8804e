#pragma once
// TVellumTable: the dataset over one table of a database. It opens a table
// cursor on its database, keeps the table's field and index definitions,
// chooses the active index by name or by field list, follows a master
// dataset by range, and runs the table operations: whether the table
// exists, creating it from the field and index definitions, deleting it,
// and the transfers of TVellumDataSet (on the open cursor, or on one
// opened for them while the table is closed).
//
// Master link: with MasterSource and MasterFields set, the table shows the
// range of its active index whose leading fields equal the master's fields
// of those names (";" between names), for the master's current record;
// the range follows the master and is kept when the index changes, and a
// new record takes the master's values. The master must outlive the link
// or be unlinked first.
//
// FieldDefs() and IndexDefs() are the table's own definitions (filled by
// the application before CreateTable, or read from the table); they hide
// the dataset model's FieldDefs of TDataSet, which the fields are made from.
//
// Failures: "Missing table name", "Only one primary index allowed per
// table", "Cannot perform this operation on an open dataset", "No index for
// fields '%s'", "Circular data links are not allowed" (EDatabaseError); the
// engine's errors for a missing or existing table, locks and files
// (EVellumEngineError).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/components/vellum_db_dataset.h"
#include "db/components/vellum_field_defs.h"

namespace pictova::db {

class TVellumTable : public TVellumDBDataSet {
 public:
  explicit TVellumTable(TComponent* owner);
  ~TVellumTable() override;

  static std::string EngineVersion() { return "4.23 Build 2"; }
  const std::string& TableName() const { return tableName_; }
  // "\" becomes "/"; a name with a folder part sets DatabaseName to the
  // folder (with its trailing "/") and keeps the file part.
  void SetTableName(const std::string& name);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  std::string IndexName() const { return byFieldNames_ ? std::string() : indexText_; }
  void SetIndexName(const std::string& name) { SetIndex(name, false); }
  std::string IndexFieldNames() const { return byFieldNames_ ? indexText_ : std::string(); }
  void SetIndexFieldNames(const std::string& names) { SetIndex(names, !names.empty()); }

  TVellumFieldDefs& FieldDefs() { return vellumFieldDefs_; }
  TVellumIndexDefs& IndexDefs() { return indexDefs_; }

  bool Exists();
  void CreateTable(TLocaleID locale, std::uint16_t userMajorVersion, std::uint16_t userMinorVersion,
                   bool encrypted, const std::string& password, const std::string& description,
                   std::uint32_t indexPageSize, std::uint32_t blobBlockSize, std::int32_t lastAutoIncValue,
                   const std::string& textIndexFields, const std::vector<std::string>* stopWords,
                   const std::string& spaceChars, const std::string& includeChars);
  void DeleteTable();

  // Keys and ranges of the active index. SetKey and the range calls put
  // the table into the set-key state, where the index fields take the key;
  // Post (or the next move) keeps it. KeyFieldCount says how many leading
  // index fields the key being entered uses (0: all).
  void SetKey() { SetKeyBuffer(kbSearch, true); }
  void EditKey() { SetKeyBuffer(kbSearch, false); }
  bool GotoKey() { return GotoKeyBuffer(false); }
  void GotoNearest() { GotoKeyBuffer(true); }
  bool FindKey(const std::vector<TVariant>& values);
  void FindNearest(const std::vector<TVariant>& values);
  using TVellumDBDataSet::KeyFieldCount;
  using TVellumDBDataSet::SetKeyFieldCount;
  void SetRangeStart() { SetKeyBuffer(kbRangeStart, true); }
  void SetRangeEnd() { SetKeyBuffer(kbRangeEnd, true); }
  void EditRangeStart() { SetKeyBuffer(kbRangeStart, false); }
  void EditRangeEnd() { SetKeyBuffer(kbRangeEnd, false); }
  // Sets the range entered on the cursor and moves to its first record.
  void ApplyRange();
  void CancelRange();
  // Start and end keys of a range from index field values, applied.
  void SetRange(const std::vector<TVariant>& startValues, const std::vector<TVariant>& endValues);

  void InitFieldDefs() override;

  TDataSet* MasterSource() const { return masterLink_.DataSet(); }
  void SetMasterSource(TDataSet* master);
  const std::string& MasterFields() const { return masterFields_; }
  void SetMasterFields(const std::string& names);

  std::int32_t ImportTable(const std::string& fileName, char delimiter, bool readHeaders,
                           const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                           const std::string& timeFormat, char decimalSeparator) override;
  std::int32_t ExportTable(const std::string& fileName, char delimiter, bool writeHeaders,
                           const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                           const std::string& timeFormat, char decimalSeparator) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

 protected:
  std::unique_ptr<TCursorLink> CreateCursor() override;
  void AfterCursorOpen() override;
  void ClearFieldDefs() override;
  void AddFieldDefFromDescriptor(const TFieldDefValues& values, int fieldNo) override;
  bool GetCanModify() override;
  void PropertyChanged() override;
  void DoOnNewRecord() override;
  void SuspendFilters() override;
  void RestoreFilters() override;

 private:
  class TMasterLink : public TDataLink {
   public:
    explicit TMasterLink(TVellumTable& table) : table_(table) {}

   protected:
    void ActiveChanged() override;
    void RecordChanged() override;
    void CheckBrowseMode() override;

   private:
    TVellumTable& table_;
  };

  // The master's values of MasterFields; empty when the link is not
  // active or names no field.
  std::vector<TVariant> MasterValues();
  void CheckMasterRange();
  void MasterChanged();
  void MasterDisabled();
  // Runs a table operation on the open cursor, or on one opened for it.
  template <class Work>
  auto WithTableCursor(Work&& work);
  std::unique_ptr<TCursorLink> OpenTableCursor(bool exclusive, bool open);
  void UpdateIndexDefs();
  std::string ResolveIndexName(const std::string& text, bool byFieldNames);
  void SetIndex(const std::string& text, bool byFieldNames);
  TDataDirectory& DatabaseDirectory();
  // The cursor definitions are read from: the open one, the one being
  // opened, or null (then a temporary one is opened).
  TCursorLink* CurrentLink() const { return cursor_ != nullptr ? cursor_.get() : opening_; }

  std::string tableName_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  std::string indexText_;
  bool byFieldNames_ = false;
  TVellumFieldDefs vellumFieldDefs_;
  TVellumIndexDefs indexDefs_;
  TCursorLink* opening_ = nullptr;
  TMasterLink masterLink_{*this};
  std::string masterFields_;
  // The link's master and fields while filters are suspended.
  TDataSet* suspendedMaster_ = nullptr;
  std::string suspendedFields_;
};

}  // namespace pictova::db
