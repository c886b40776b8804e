#pragma once
// TSqlCursor: the SQL engine's one road to a table cursor. Every call the
// engine makes on a TDataCursor goes through this class, and only
// sql_cursor.cpp includes the cursor's header, so a change of the cursor's
// interface is absorbed here.
//
// Ownership: a TSqlCursor owns its TDataCursor (made on a database with
// `new`, deleted, and thereby closed and unregistered, with the wrapper,
// unless the database freed it first). Fields are addressed by table field
// number (1-based; -1 the record ID, -2 the record hash); record buffers are
// RecordSize() bytes. Every failure is the cursor's engine error.
//
// What the cursor does not offer yet is done here with what it has: emptying
// a table deletes its records one by one. Filters are the cursor's own:
// conditions an index serves are answered from its keys. Rewrites of a whole
// table (optimise, alter) are the cursor's safe rewrites: the old files stay
// whole until the new ones are.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/core/expressions/exp_services.h"
#include "db/core/expressions/exp_tree.h"
#include "db/core/locale_id.h"
#include "db/core/string_routines.h"
#include "db/cursor/cursor_types.h"
#include "db/storage/field_descriptor.h"
#include "db/storage/index_descriptor.h"

namespace pictova::db {

class TDataCursor;
class TDataDirectory;
class TDataTable;
class TExpToken;
class TFilter;
using TSqlFilter = TFilter;

// Open settings of a cursor, set before Open.
struct TSqlOpenFlags {
  bool ReadOnly = false;
  bool Exclusive = false;
  // A cursor the engine itself works through (natural order on opening).
  bool EngineCursor = true;
  // The table is a statement's result.
  bool ResultTable = false;
  // The table's files carry the temporary extensions and go with it.
  bool TemporaryFiles = false;
  // The open does not count as a user of the table.
  bool Uncounted = false;
  // The cursor only appends: opened on the primary index, not in natural
  // order, so it must never serve a read.
  bool AppendOnly = false;
};

// The definition of a table: fields in order (numbered by position), the
// primary index first and then the secondary indexes, the text index (all
// zero: none), and the table options.
struct TSqlTableDefinition {
  std::vector<TFieldDescriptor> Fields;
  std::vector<TIndexDescriptor> Indexes;
  TIndexDescriptor TextIndex;
  TLocaleID Locale = 0;
  std::uint16_t UserMajorVersion = 1;
  std::uint16_t UserMinorVersion = 0;
  std::uint32_t BlobBlockSize = 512;
  // 0: the smallest size that holds the definition's keys.
  std::uint32_t IndexPageSize = 0;
  // -1: none.
  std::int32_t LastAutoIncValue = -1;
  std::string Description;
  bool Encrypted = false;
  std::string Password;
  // Text-index parameters: no stop words keeps the engine's, an empty set
  // the engine's space or include characters.
  std::optional<std::vector<std::string>> StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
};

// What EXPORT and IMPORT pass to the cursor: the file (a full path already
// checked to lie in an allowed folder) and the text's form.
struct TSqlTextTransfer {
  std::string FileName;
  char Delimiter = ',';
  bool WithHeaders = false;
  char DecimalSeparator = '.';
  std::string TimeFormat;
  std::string DateFormat;
  std::vector<std::string> Columns;
};

class TSqlCursor {
 public:
  // A new cursor on the database for the table (not opened).
  TSqlCursor(TDataDirectory& database, const std::string& tableName);
  ~TSqlCursor();
  TSqlCursor(const TSqlCursor&) = delete;
  TSqlCursor& operator=(const TSqlCursor&) = delete;

  TDataCursor* Cursor() const { return cursor_; }
  // The cursor as the expression language sees it.
  TExpCursor* AsExpCursor() const;

  void SetDisplayName(const std::string& name);
  void SetOpenFlags(const TSqlOpenFlags& flags);
  void Open();
  void Close();
  bool IsOpen() const;
  // False once the database freed the cursor (its session went first).
  bool IsAlive() const;
  TDataDirectory& Database() const;
  // Whether the open cursor's table is `name` (as the database compares
  // table names), and whether that table takes part in a transaction.
  bool OnTable(const std::string& name) const;
  bool TableInTransaction() const;
  // The open cursor's table (null when closed).
  TDataTable* Table() const;
  // Opened with TSqlOpenFlags::AppendOnly.
  bool AppendOnly() const;

  // Table facts (open cursor).
  std::int32_t RecordSize() const;
  TLocaleID Locale() const;
  std::uint32_t BlobBlockSize() const;
  // Bytes of the table's BLOB blocks.
  std::int64_t BlobBytes() const;
  int FieldCount() const;
  // The table's field descriptor by field number.
  const TFieldDescriptor& TableField(int fieldNumber) const;
  // Field number of a name (any case); 0 when the table has none.
  int FieldNumberOf(const std::string& name) const;
  static bool IsHiddenField(const TFieldDescriptor& field);

  // Indexes.
  int SecondaryIndexCount() const;
  const TIndexDescriptor& IndexDefinition(int number) const;
  bool HasDefaultPrimaryIndex() const;
  bool IndexMatches(const TIndexDescriptor& requested, int number, bool exact) const;
  // Whether index `number` keeps its key field at `position` descending.
  bool KeyFieldDescending(int number, int position) const;
  void SwitchIndex(std::uint8_t number);
  // "" is the primary index.
  void SetIndexName(const std::string& name);
  std::uint8_t ActiveIndex() const;
  // Keys on the active index: their length, a record's key (KeyLength()
  // bytes) and their order as the index sorts them (plain byte order when
  // PlainKeys).
  std::int32_t KeyLength() const;
  bool PlainKeys() const;
  void BuildKey(const std::uint8_t* record, std::uint8_t* key) const;
  int CompareKeys(const std::uint8_t* left, const std::uint8_t* right) const;
  // The records whose keys on the active index lie between the keys of the
  // two records (whole keys).
  void SetRange(const std::uint8_t* start, const std::uint8_t* end);
  void ResetRange();
  bool RangeActive() const;
  // The records whose first `fieldCount` key fields on the active index
  // equal those of the record.
  void SetKeyRange(const std::uint8_t* record, int fieldCount);
  static std::uint32_t IndexPageSizeFor(const TSqlTableDefinition& definition);

  // Navigation. The reads answer true with a record, false at the end.
  void SetToBegin();
  void SetToEnd();
  bool Next(std::uint8_t* record);
  bool Prior(std::uint8_t* record);
  // The first (last) record: SetToBegin (SetToEnd) and Next (Prior) in one.
  bool First(std::uint8_t* record);
  bool Last(std::uint8_t* record);
  bool Current(std::uint8_t* record, bool lock);
  std::int32_t RecordCount() const;
  std::int32_t CurrentRecordNumber() const;
  void Refresh();
  void Reinitialize();
  void ReinitializeAtBegin();
  void StoreFileCounters();
  // The engine walks and changes the table at once: its own writes are not
  // changes by others.
  void SetSuppressChangeCheck(bool suppress);

  // Values.
  void InitRecord(std::uint8_t* record);
  bool IsNull(int fieldNumber, const std::uint8_t* record) const;
  // Copies the stored value (a BLOB field: nothing); false when NULL.
  bool ReadField(int fieldNumber, const std::uint8_t* record, void* destination) const;
  // Null value: NULL.
  void WriteField(int fieldNumber, std::uint8_t* record, const void* value);
  // The field's value into the token (Data, DataSize, IsNull), BLOBs whole.
  // The token's Source is left as it was.
  void ReadColumn(const std::uint8_t* record, TExpToken& token, int fieldNumber) const;
  static std::int32_t RecordID(const std::uint8_t* record);
  static void SetRecordID(std::uint8_t* record, std::int32_t id);
  static void SetRecordHash(std::uint8_t* record, const std::uint8_t* digest);
  static std::uint8_t RecordFlag(const std::uint8_t* record) { return record[0]; }
  void SetKeepRecordIDs(bool keep);
  // The record with the record's key on the active index, into `found`.
  bool FindByKey(const std::uint8_t* record, std::uint8_t* found);
  // The record with the record's key on unique index `index`, into `found`,
  // without moving the cursor off its index or position (no filter on it).
  bool LookUpByKey(std::uint8_t index, const std::uint8_t* record, std::uint8_t* found);
  // In natural order: the cursor onto the record a look-up just copied into
  // `record`; false when that record is not there (deleted, or hidden by a
  // filter).
  bool PlaceOnRecord(const std::uint8_t* record);
  // The number of the record a fetch or look-up copied into `record`.
  static std::int32_t RecordNumber(const std::uint8_t* record);
  // Every record whose key on the active index starts with the record's
  // first `fieldCount` key fields, in index order, one after another into
  // `found`; false when more than `most` match or the cursor has a filter
  // or range on (see TDataCursor::LookUpRecordsByKey).
  bool LookUpAllByKey(const std::uint8_t* record, int fieldCount, std::int32_t most, std::vector<std::uint8_t>& found);

  // BLOBs of a record buffer (by table field number).
  std::vector<std::uint8_t> ReadBlob(int fieldNumber, std::uint8_t* record);
  void WriteBlob(int fieldNumber, std::uint8_t* record, const void* bytes, std::int32_t size, bool truncate);

  // Writing. BLOBs opened in the record are released with the write.
  // Without `computeHash` the record keeps the hash it carries.
  void Append(std::uint8_t* record, bool computeHash = true);
  // A result filled in one go: its appends' keys go into its indexes at
  // once at the end (see TDataCursor::DeferKeys); false where it cannot.
  bool DeferKeys();
  void PutDeferredKeys();
  void DropDeferredKeys();
  // A result filled in one go, straight into fresh blocks, its indexes
  // built at the end (see TDataCursor::StartBulkFill); false where it
  // cannot. Only BulkAppend writes to the table until the fill is finished
  // or dropped.
  bool StartBulkFill();
  void BulkAppend(const std::uint8_t* record, bool computeHash = true);
  // A record made in place of the copy BulkAppend would make (see
  // TDataCursor::BulkRoom); BulkAppendRoom gives the next one.
  std::uint8_t* BulkRoom();
  std::uint8_t* BulkAppendRoom();
  void FinishBulkFill();
  void DropBulkFill();
  void Modify(std::uint8_t* record);
  void Delete(std::uint8_t* record);
  // A result held in memory counts what its rows and BLOBs take from here
  // on; a write that takes the count past `bytes` (0: no limit) throws
  // TResultOutgrewMemory once it is done, the table left whole.
  void LimitGrowth(std::int64_t bytes);
  void Cancel();
  // Deletes every record; `afterRow` runs after each one.
  void EmptyTable(const std::function<void()>& afterRow = {});
  // Empties a table opened exclusively at once: its files are cut back.
  void EmptyExclusive();
  // The memory a table of the in-memory database holds (see
  // TDataCursor::HeldMemory), and giving back what its rows do not need.
  std::int64_t HeldMemory() const;
  void ReleaseSpareMemory();

  // Table operations on a closed cursor: creating the table the definition
  // describes (left closed), deleting and renaming it.
  void CreateTable(const TSqlTableDefinition& definition);
  void DeleteTable();
  void RenameTable(const std::string& newName);
  // The open table's definition and options (no text-index parameters).
  TSqlTableDefinition ReadDefinition() const;
  // Whole-table rewrites on a closed cursor with Exclusive set; the old
  // files stay under the backup extensions unless `noBackup`.
  // OptimizeTable writes the records in the order of the index ("" the
  // primary index) and answers their number. AlterTable gives the table the
  // definition: a field continues the table's field whose number it
  // carries, a number no field has makes a new field; values that cannot be
  // carried over go only when the data-lost handler lets them (dropped
  // columns aside), else the table stays as it was. No stop words and empty
  // character sets keep the table's text-index parameters, LAST AUTOINC -1
  // its counter.
  std::int32_t OptimizeTable(const std::string& indexName, bool noBackup);
  void AlterTable(const TSqlTableDefinition& definition, bool noBackup);
  // Checks the table's files (closed cursor, Exclusive set), fixing what it
  // finds unless `verifyOnly`; findings go to the log handler. True when
  // the table was sound.
  bool RepairTable(bool verifyOnly, bool forceIndexRebuild);
  void UpgradeTable();
  // Delimited text of an open cursor's visible records (export, never over
  // an existing file) or appended from such a file (import); the number of
  // records. The columns are the named fields in order (9985 for a name the
  // table lacks), every field when none are named.
  std::int32_t ExportTable(const TSqlTextTransfer& transfer);
  std::int32_t ImportTable(const TSqlTextTransfer& transfer);
  // Index changes on a table opened exclusively. A unique index over
  // duplicate keys asks the data-lost handler; without one it is refused
  // and the table keeps every record.
  bool IndexExists(const std::string& name) const;
  // With `dropDuplicates` a unique index keeps one record of each key.
  void AddSecondaryIndex(const TIndexDescriptor& descriptor, bool dropDuplicates = false);
  // "" is the primary index.
  void DeleteIndex(const std::string& name);
  // Handlers of long table operations (null: none).
  void SetProgressHandler(void* owner, TCursorProgressEvent handler);
  void SetDataLostHandler(void* owner, TCursorDataLostEvent handler);
  void SetRepairProgressHandler(void* owner, TCursorRepairProgressEvent handler);
  void SetLogHandler(void* owner, TCursorLogEvent handler);
  // A field list of the cursor's own: `expressions` per field, null for
  // stored fields (the trees stay the caller's).
  void SetFieldDefinitions(const std::vector<TFieldDescriptor>& fields, const std::vector<TExpToken*>& expressions);

  // A temporary result's writes gathered into one transaction of this
  // table alone, committed without a flush at the end (one commit instead
  // of one per record). False, and nothing started, when the database is in
  // a transaction already. No index may be added or deleted meanwhile.
  bool StartBatch();
  void CommitBatch();
  void RollbackBatch();

  // Filters: a folded condition tree on this table's columns (values of
  // other tables stand in it as constants linked to the expressions they
  // came from). The cursor owns the filter and its tree; a new filter is
  // inactive. A chained filter is tested only on the records the filters
  // before it let through. Navigation and RecordCount see only the records
  // that pass every active filter.
  TSqlFilter* AddFilter(TTokenTree tree, bool computeCosts, bool chained);
  void ActivateFilter(TSqlFilter* filter);
  // Evaluates the linked constants again with the reader and tests anew.
  void ReapplyFilter(TSqlFilter* filter, TLocaleID locale, TExpColumnReader* reader);
  // Null: every filter.
  void DropFilter(TSqlFilter* filter);
  bool HasFilters() const;
  bool HoldsFilter(const TSqlFilter* filter) const;
  // Every filter but the listed ones goes.
  void DropFiltersExcept(const std::vector<TSqlFilter*>& kept);
  // The filter's optimisation level (0 un-optimised, 1 partially, 2 fully),
  // the records it covers and its estimated cost in bytes read, and whether
  // the optimiser reordered its conditions.
  std::uint8_t FilterLevel(const TSqlFilter* filter) const;
  std::int32_t FilterRecords(const TSqlFilter* filter) const;
  std::int64_t FilterCost(const TSqlFilter* filter) const;
  bool FilterRewritten(const TSqlFilter* filter) const;
  // The level a tree would reach as a filter (its nodes are annotated).
  std::uint8_t GetFilterOptimizeLevel(TExpToken& tree, bool computeCosts);
  // The level of an AND of two conditions.
  static std::uint8_t CombineOptimizeLevels(std::uint8_t left, std::uint8_t right);
  // Records of the table, filters and ranges aside.
  std::int32_t TableRecordCount() const;

 private:
  void Grew(std::int64_t bytes) {
    if (growthLimit_ > 0) GrewLimited(bytes);
  }
  void GrewLimited(std::int64_t bytes);
  TDataCursor* cursor_ = nullptr;
  std::int64_t growthLimit_ = 0;
  std::int64_t grown_ = 0;
};

// Thrown by a write that took a result past its memory limit; not an
// engine error: the statement catches it and moves its result to disk.
struct TResultOutgrewMemory {};

// Holds the table read across each step of a long scan of the cursor's
// table (the next statement still sees other processes' commits): one lock
// and change check per step instead of one per record read.
class TSqlScanSteps {
 public:
  TSqlScanSteps(TSqlCursor& cursor, std::int32_t records);
  ~TSqlScanSteps();
  TSqlScanSteps(const TSqlScanSteps&) = delete;
  TSqlScanSteps& operator=(const TSqlScanSteps&) = delete;
  // Before each record is read.
  void Next();
  // Ends the open step.
  void End();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace pictova::db
