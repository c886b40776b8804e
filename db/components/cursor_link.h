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

  // BLOBs of a record buffer: reading a whole value, writing one (the
  // record's next write stores it), and giving back what a record opened.
  std::int32_t ReadBlob(int field, std::uint8_t* record, bool tableField, std::vector<std::uint8_t>& bytes);
  void WriteBlob(int field, std::uint8_t* record, const std::vector<std::uint8_t>& bytes);
  void OpenRecordBlobs(std::uint8_t* record, bool tableField);
  void DiscardRecordBlobs(std::uint8_t* record);

  // Tables of a database.
  static bool TableExists(TDataDirectory& database, const std::string& tableName);
  static void CreateTable(TDataDirectory& database, const std::string& tableName, const TTableDefinition& table);
  static void DeleteTable(TDataDirectory& database, const std::string& tableName);

 private:
  TCursorLink() = default;
  TDataCursor* cursor_ = nullptr;
  bool owned_ = false;
};

}  // namespace pictova::db
