#pragma once
// TCursorLink: the components' one road to the table cursor. Every cursor
// call the datasets and the table component make goes through here, so the
// rest of this library knows nothing of the cursor's own interface; a
// change of that interface is met in cursor_link.cpp alone.
//
// A link either owns its cursor (made on a database for a table, deleted
// with the link) or borrows one (a trigger's cursor, a statement's result
// table), which it never closes or deletes. Record buffers are the caller's
// and hold RecordSize bytes. Failures are the cursor's EVellumEngineError;
// navigation answers 8705, 8706 and 8709 as results.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/core/locale_id.h"
#include "db/core/string_routines.h"
#include "db/storage/field_descriptor.h"
#include "db/storage/index_descriptor.h"
#include "db/storage/table_definition.h"

namespace pictova::db {

class TCursorServices;
class TDataCursor;
class TDataDirectory;
class TFilter;

// Navigation answers.
inline constexpr int lnkOK = 0;
inline constexpr int lnkBeginning = 8705;
inline constexpr int lnkEnd = 8706;
inline constexpr int lnkNoCurrentRecord = 8709;
// The system fields' numbers in an index definition.
inline constexpr std::int16_t lnkRecordIDField = -1;
inline constexpr std::int16_t lnkRecordHashField = -2;

class TCursorLink {
 public:
  // A new, closed cursor of its own on `database` for `tableName`.
  TCursorLink(TDataDirectory& database, const std::string& tableName, bool exclusive, bool readOnly);
  // A cursor someone else owns.
  static std::unique_ptr<TCursorLink> Borrow(TDataCursor& cursor);
  // The cursor behind a storage call-back (a trigger's), or null.
  static std::unique_ptr<TCursorLink> BorrowServices(TCursorServices* services);
  ~TCursorLink();
  TCursorLink(const TCursorLink&) = delete;
  TCursorLink& operator=(const TCursorLink&) = delete;

  void Open();
  void Close();
  bool IsOpen() const;
  // A cursor of its own, not borrowed.
  bool Owned() const { return owned_; }
  // Whether the cursor may not write (set by Open for read-only files).
  bool ReadOnly() const;
  // A result table of the SQL engine belongs to its statement.
  bool IsResultTable() const;
  bool IsEngineCursor() const;
  std::string TableName() const;
  // Raises `code` (not 0) with the table's and database's names.
  void RaiseError(std::uint16_t code) const;

  // Fields and records. Positions count the cursor's fields from 1; table
  // field numbers count the table's.
  std::int32_t RecordSize() const;
  int FieldCount() const;
  const TFieldDescriptor& Field(int position);
  int TableFieldCount() const;
  const TFieldDescriptor& TableField(int number);
  int BlobFieldCount() const;
  void ClearRecord(std::uint8_t* record);
  void InitRecordDefaults(std::uint8_t* record);
  // True when the value is not null; `destination` may be null.
  bool GetField(int position, const std::uint8_t* record, void* destination);
  bool GetTableField(int number, const std::uint8_t* record, void* destination);
  // Null `value` writes NULL.
  void SetField(int position, std::uint8_t* record, const void* value);
  void SetTableField(int number, std::uint8_t* record, const void* value);

  // Navigation.
  void SetToBegin();
  void SetToEnd();
  int Next(std::uint8_t* record);
  int Prior(std::uint8_t* record);
  int Current(std::uint8_t* record, bool lock);
  int CloneCurrent(std::uint8_t* record);
  std::int32_t RecNo();
  bool SetToRecNo(std::int32_t number);
  std::int32_t RecordCount();
  std::int32_t TableRecordCount();
  std::int32_t BookmarkSize() const;
  void GetBookmark(std::uint8_t* bookmark);
  bool SetToBookmark(const std::uint8_t* bookmark);
  int CompareBookmarks(const std::uint8_t* left, const std::uint8_t* right);
  void Refresh();

  // Writing. Append and Modify leave the cursor on the written record and
  // store the record's BLOBs; CancelEdit gives up an edit's record lock;
  // Delete removes the current record.
  void Append(std::uint8_t* record);
  void Modify(std::uint8_t* record);
  void CancelEdit();
  void Delete(std::uint8_t* record);

  // Indexes.
  void SetIndexName(const std::string& name);
  int SecondaryIndexCount();
  const TIndexDescriptor& IndexDefinition(int number);
  const TIndexDescriptor& ActiveIndexDefinition();

  // Keys and ranges of the active index. A key holds KeyBufferSize bytes;
  // a field count of 0 stands for every key field.
  static std::size_t KeyBufferSize();
  void BuildKey(const std::uint8_t* record, std::uint8_t* key);
  // A null key leaves that side of the range open.
  void SetRange(const std::uint8_t* startKey, int startFieldCount, const std::uint8_t* endKey, int endFieldCount);
  void ResetRange();
  bool RangeActive() const;
  // The first visible record whose leading key fields equal the key
  // record's (`values`, a record buffer), or with `nearest` the first not
  // below it; copied into `out`. A miss without `nearest` leaves the
  // position as it was.
  bool FindKey(const std::uint8_t* values, int fieldCount, bool nearest, std::uint8_t* out);
  // The first visible record whose fields (table field numbers) equal the
  // key record's; `partialLength` > 0 compares only that many characters
  // of the last one (a string). `out` may be `values`.
  bool Locate(const std::vector<std::int16_t>& fieldNumbers, const std::uint8_t* values, std::int32_t partialLength,
              bool caseInsensitive, std::uint8_t* out);
  // The table field number a cursor field's values come from; 0 for a
  // computed field or none of that name.
  int SourceFieldNumber(const std::string& name);

  // Filters. Handles are the link's (0: none; 0 given to Drop, Activate or
  // Deactivate means every filter of the link). An expression filter is
  // the cursor's own, made from the filter text (a faulty text is the
  // cursor's error and nothing is kept); conditions an index serves are
  // answered from its keys. A callback filter is asked about each record
  // the link reads while it is active. The link's navigation, counts, key
  // searches and locates see only the records every active filter accepts
  // (record numbers still count every record under a callback filter).
  using TRecordFilter = std::function<bool(const std::uint8_t* record)>;
  int AddExpressionFilter(const std::string& text, bool noPartialCompare, bool caseInsensitive);
  int AddCallbackFilter(TRecordFilter accept);
  void DropFilter(int handle);
  void ActivateFilter(int handle);
  void DeactivateFilter(int handle);
  // A callback filter is active (the link reads past the records it hides).
  bool Filtering() const;
  // Seconds the last activation took.
  double FilterActivationTime() const { return activationTime_; }

  // BLOBs of a record buffer: reading a whole value, writing one (the
  // record's next write stores it), and giving back what a record opened.
  std::int32_t ReadBlob(int field, std::uint8_t* record, bool tableField, std::vector<std::uint8_t>& bytes);
  void WriteBlob(int field, std::uint8_t* record, const std::vector<std::uint8_t>& bytes);
  void OpenRecordBlobs(std::uint8_t* record, bool tableField);
  void DiscardRecordBlobs(std::uint8_t* record);

  // A BLOB held open across calls (a stream's): opened for reading or
  // writing (answers its size), read and written at an offset, truncated,
  // sized and given back. A value written stays in memory until the
  // record is written; giving back an unwritten change drops it.
  std::int32_t OpenBlob(int field, std::uint8_t* record, bool tableField, bool write);
  std::int32_t ReadBlobAt(int field, std::uint8_t* record, bool tableField, std::int32_t offset, std::int32_t count,
                          void* destination);
  void WriteBlobAt(int field, std::uint8_t* record, bool tableField, std::int32_t offset, std::int32_t count,
                   const void* source);
  void TruncateBlob(int field, std::uint8_t* record, bool tableField, std::int32_t size);
  std::int32_t BlobSize(int field, std::uint8_t* record, bool tableField);
  void FreeBlob(int field, std::uint8_t* record, bool tableField);

  // Whole-table transfers of the link's visible records (export, save) or
  // into its table (import, load); see the cursor for the formats. Each
  // reports whole percentages to `progress` (ending at 100); an exception
  // from it ends the transfer as a failure. Export answers the records
  // written, import those appended.
  using TProgress = std::function<void(int percent)>;
  std::int32_t ExportTable(const std::string& fileName, char delimiter, bool withHeaders,
                           const std::vector<const TFieldDescriptor*>& fields, const std::string& dateFormat,
                           const std::string& timeFormat, char decimalSeparator, const TProgress& progress);
  // A null entry of `fields` skips its column; with headers the file's
  // first line names the columns instead.
  std::int32_t ImportTable(const std::string& fileName, char delimiter, bool withHeaders,
                           const std::vector<const TFieldDescriptor*>& fields, const std::string& dateFormat,
                           const std::string& timeFormat, char decimalSeparator, const TProgress& progress);
  void SaveToStream(std::vector<std::uint8_t>& block, const TProgress& progress);
  void LoadFromStream(const std::vector<std::uint8_t>& block, const TProgress& progress);
  // Replaces every record of `target`'s table (open exclusively) by this
  // link's visible records, record IDs and hashes kept; `progress` hears
  // of the records arriving.
  void CopyTo(TCursorLink& target, const TProgress& progress);
  bool FieldExists(const std::string& name) const;
  // 9985 for a name the cursor does not have.
  const TFieldDescriptor& FieldByName(const std::string& name);
  // Any filter of the link (an expression or a callback) is active.
  bool HasActiveFilter() const;

  // A transaction of the link's table alone, started only when its
  // database runs none (then true); the caller ends it with
  // CommitOwnTransaction or RollbackOwnTransaction (which also puts the
  // cursor back on what the table then holds).
  bool StartOwnTransaction();
  void CommitOwnTransaction();
  void RollbackOwnTransaction();

  // Tables of a database.
  static bool TableExists(TDataDirectory& database, const std::string& tableName);
  static void CreateTable(TDataDirectory& database, const std::string& tableName, const TTableDefinition& table);
  static void DeleteTable(TDataDirectory& database, const std::string& tableName);

 private:
  struct TLinkFilter {
    int Handle = 0;
    TRecordFilter Accept;
    // An expression filter: the cursor's, which hides records itself.
    TFilter* CursorFilter = nullptr;
    bool Active = false;
  };

  TCursorLink() = default;
  bool Accepted(const std::uint8_t* record);
  bool SameFieldValues(const std::vector<std::int16_t>& fieldNumbers, const std::uint8_t* record,
                       const std::uint8_t* values, std::int32_t partialLength, bool caseInsensitive);
  TLinkFilter* FindFilter(int handle);
  // Runs a transfer with `progress` as the cursor's progress handler.
  template <class Work>
  auto WithProgress(TDataCursor& cursor, const TProgress& progress, Work&& work);
  // Runs a transfer that reads the visible records with the link's active
  // callback filters lent to the cursor, whose own reads then hide what
  // they hide.
  template <class Work>
  auto WithCallbackFilters(Work&& work);
  static bool AcceptForCursor(void* owner, std::int32_t recordSize, const std::uint8_t* record,
                              std::int32_t recordNumber);

  TDataCursor* cursor_ = nullptr;
  bool owned_ = false;
  std::vector<TLinkFilter> filters_;
  int nextFilter_ = 1;
  double activationTime_ = 0;
  // Set by SetRange, cleared by ResetRange and by a change of index.
  bool rangeActive_ = false;
};

}  // namespace pictova::db
