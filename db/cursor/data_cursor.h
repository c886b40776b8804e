#pragma once
// TDataCursor: the engine's open view of one physical table. It reads the
// table in the order of one index (or in natural order), searches keys and
// key ranges, reads and writes records and BLOBs under the table's locks,
// keeps every index up to date, and creates, deletes and renames tables and
// their indexes. The SQL engine, the database components and the storage
// layer's call-backs (TCursorServices) all work through it.
//
// Ownership: a cursor is made with `new` on a database (TDataDirectory) and
// registers with it; deleting the cursor closes it and unregisters it, and a
// database deletes the cursors still registered when it is freed, so a
// cursor must not outlive its database nor live anywhere but on the heap.
// The physical table (TDataTable) is shared by every cursor on it and is
// released through the database. The cursor owns its record buffers, its
// copy of the field descriptors, its position, its open BLOBs and its
// text-index parameters. Handler objects and computed-field expressions are
// the caller's and must outlive their use.
//
// Parts: the walk over an index's B-tree is TIndexTree (index_tree.h), the
// records it shows are TVisibleRecords (visible_records.h); every append,
// change and delete runs through one write bracket (cursor_write.cpp), and
// buffer pins are the table's (TTablePin), safe across dropped buffers.
// Tables are made from a TTableDefinition. What no other layer calls is
// private; tests reach it through tests/db/cursor/cursor_test_access.h.
//
// For the SQL engine, the whole of what a query needs of a table:
// - a condition: AddFilter with a filter text, or with a prepared tree
//   (`tree`, freed with the filter when `ownsTree`), then ActivateFilter;
//   conditions an index serves are answered from its keys without reading
//   data records, the rest record by record with the same result. DropFilter
//   ends it; ReapplyFilter re-evaluates a correlated one.
// - the count of visible records (range and active filters): GetRecordCount.
// - key access on the active index (SetIndexName / SetActiveIndex): SeekKey
//   (nearest key at or after the values of the first fields of a record),
//   FindRecordByKey (exact), SetRange / ResetRange (a key range, counted by
//   GetRecordCount), then SetToBegin and GetNextRecord.
// - whole-table work: OptimizeTable, CopyTable (the visible records of an
//   open cursor), EmptyTable and AlterTable, with progress ending at 100 and
//   data-loss questions through the handlers set before the call.
//
// Threads: one thread uses a cursor at a time (its owner). Between sessions
// and processes the table's read, write and record locks in the lock file
// and the tables' change counters keep cursors apart.
//
// Failures: every failure is an EVellumEngineError raised through
// TDataEngine::RaiseError with the table's display name and the database's
// display name as context; navigation answers 8705, 8706 and 8709 as
// results (cursor_types.h). A failed open leaves the cursor closed. A failed
// append, change or delete leaves the table as it was: outside a user
// transaction each write runs in a transaction of its own table.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/core/expressions/exp_services.h"
#include "db/core/locale_id.h"
#include "db/core/locale_string_list.h"
#include "db/core/md5.h"
#include "db/core/records_bitmap.h"
#include "db/core/safe_object.h"
#include "db/core/string_routines.h"
#include "db/cursor/active_index.h"
#include "db/cursor/cursor_types.h"
#include "db/cursor/lookup_memory.h"
#include "db/cursor/visible_records.h"
#include "db/storage/block_copy.h"
#include "db/storage/block_memory.h"
#include "db/storage/cursor_services.h"
#include "db/storage/data_locale.h"
#include "db/storage/error_codes.h"
#include "db/storage/field_descriptor.h"
#include "db/storage/filter.h"
#include "db/storage/filter_conditions.h"
#include "db/storage/index_descriptor.h"
#include "db/storage/kept_window.h"
#include "db/storage/table_contents.h"
#include "db/storage/table_definition.h"

namespace pictova::db {

class TBlobBuffer;
class TBlock;
class TDataDirectory;
class TDataEngine;
class TDataSession;
class TDataTable;
class TExpToken;
class TPage;
class TProgressSteps;
class TRecord;

class TDataCursor : public TSafeObject,
                    public TCursorServices,
                    public TFilterCursor,
                    public TExpCursor,
                    public TExpSource,
                    public TExpColumnReader {
 public:
  explicit TDataCursor(TDataDirectory& directory);
  ~TDataCursor() override;
  // A cursor is large (its key buffers lie within it): it lives in block
  // memory, where a statement made for each use takes the piece the last
  // one's cursor gave back instead of a fresh one from the heap.
  static void* operator new(std::size_t size) { return AllocateBlockMemory(size); }
  static void operator delete(void* memory, std::size_t size) { FreeBlockMemory(memory, size); }

  // ---- Cursor object and table opening ----------------------------------

  // 10031 while open. The name is kept without folder and data-file
  // extension; a name of more than 60 characters is refused (12036).
  void SetTableName(const std::string& name);
  void SetDisplayTableName(const std::string& name);
  std::string GetDisplayTableName() const;
  void Open();
  // Releases the table (freed when no other cursor uses it and
  // `freeTable`). Nothing when closed.
  void Close(bool freeTable = true);
  bool IsOpen() const { return open_; }
  TDataDirectory& Directory() const { return directory_; }
  TDataTable* Table() const { return table_; }
  TDataEngine& Engine() const;
  // True when the session is a database server's; this system opens local
  // sessions only.
  bool IsRemote();
  // Raises `code` with the table's display name and the database's display
  // name as context; nothing for code 0.
  void RaiseError(std::uint16_t code) const;

  // Open flags, set by the caller before Open (ReadOnly is also set by Open
  // for a table that could only be opened for reading).
  bool Exclusive = false;
  bool ReadOnly = false;
  bool ResultTable = false;
  bool EngineCursor = false;
  bool TemporaryFiles = false;
  bool Uncounted = false;
  bool KeepFreeList = false;
  bool OpenOnly = false;
  bool UpgradeMode = false;
  bool KeepRecordIDs = false;
  bool NoTriggers = false;
  // The caller only appends through an engine cursor: it opens on the
  // primary index, which each append's unique check works in, instead of
  // in natural order.
  bool AppendOnly = false;
  // Set by the SQL engine while it walks and changes the same table.
  bool SuppressChangeCheck = false;

  void StoreFileCounters();
  void Reinitialize();
  // Reinitialize and SetToBegin in one: the position the table's change
  // left is not looked for again only to be given up for the first record.
  void ReinitializeAtBegin();
  void Refresh();

  // Checks (display name as context).
  void CheckExclusive();

  // Table and header information; the ones marked "closed too" read the
  // data file's header when the cursor is closed.
  std::int32_t GetRecordSize() const;
  int GetFieldCount() const;
  // The cursor's own fields: fewer than the table's when a statement's live
  // result shows some columns only.
  int GetCursorFieldCount() const { return static_cast<int>(fields_.size()); }
  int GetBlobFieldCount() const;
  std::int32_t GetTableRecordCount() const;
  std::int32_t GetPhysicalRecordCount() const override;
  std::int32_t GetIndexPageCount() const;
  std::int32_t GetBlobBlockCount() const;
  std::int32_t GetLastAutoIncValue() override;  // closed too
  std::uint32_t GetBlobBlockSize();             // closed too
  std::uint32_t GetBlobBlockDataSize();
  std::uint32_t GetIndexPageSize();  // closed too
  std::uint32_t GetIndexPageDataSize();
  TLocaleID GetTableLocale() override;  // closed too
  std::uint16_t GetUserMajorVersion();  // closed too
  std::uint16_t GetUserMinorVersion();  // closed too
  std::string GetTableDescription();    // closed too
  double GetLastUpdated();              // closed too
  bool IsEncrypted();                   // closed too
  std::string GetTablePassword();       // closed too
  int GetProgressStep();

  // Handlers.
  void SetRepairProgressHandler(void* owner, TCursorRepairProgressEvent handler);
  void SetLogHandler(void* owner, TCursorLogEvent handler);
  void SetProgressHandler(void* owner, TCursorProgressEvent handler);
  void SetDataLostHandler(void* owner, TCursorDataLostEvent handler);
  void DoLog(const std::string& text) override;

  // Text-index parameters of the table (loaded once; written at close when
  // changed).
  const TLocaleStringList& GetStopWords();
  void GetSpaceChars(TCharSet& chars);
  void GetIncludeChars(TCharSet& chars);
  // Null stop words: an empty list.
  void SetTextIndexParams(const TLocaleStringList* stopWords, const TCharSet& spaceChars, const TCharSet& includeChars);

  // ---- Field descriptors and record buffers -----------------------------

  static std::uint8_t GetRecordFlag(const std::uint8_t* record) { return record[0]; }
  static std::int32_t GetRecordNumberWord(const std::uint8_t* record);
  static void SetRecordNumberWord(std::uint8_t* record, std::int32_t number);
  static std::int32_t GetRecordID(const std::uint8_t* record);
  static void SetRecordID(std::uint8_t* record, std::int32_t id);
  static void GetRecordHash(const std::uint8_t* record, TMD5Digest& hash);
  static void SetRecordHash(std::uint8_t* record, const TMD5Digest& hash);
  // The hash as four little-endian 32-bit words.
  static void GetRecordHash(const std::uint8_t* record, std::uint32_t* words);
  static void SetRecordHash(std::uint8_t* record, const std::uint32_t* words);
  // Bytes of the cursor's record buffers: the table's record plus the
  // slots of computed fields.
  std::int32_t RecordBufferSize() const { return recordSize_; }

  // Field look-up (9985 when there is no such field).
  // Inline: every field a caller sets or reads in a record starts here.
  TFieldDescriptor& FieldByNumber(int position) {
    if (position < 1 || position > static_cast<int>(fields_.size())) [[unlikely]]
      RaiseNoFieldAt(position);
    return *fields_[static_cast<std::size_t>(position - 1)];
  }
  TFieldDescriptor& GetFieldDescriptor(int position) {
    return UpgradeMode ? FindCursorFieldByNumber(position) : FieldByNumber(position);
  }
  const TFieldDescriptor& GetTableFieldDescriptor(int fieldNumber) override;
  TFieldDescriptor& FieldByName(const std::string& name);
  bool FieldExists(const std::string& name) const;
  const TFieldDescriptor* GetSourceFieldByName(const std::string& name);
  int GetTableFieldNumber(const std::string& name);

  // Field values. A destination receives 4 bytes for a BLOB field (its
  // first handle word), else the physical size; a null value or
  // destination writes nothing there.
  void GetFieldData(int position, const std::uint8_t* record, bool& isNull, void* destination);
  void GetTableFieldData(int fieldNumber, const std::uint8_t* record, bool& isNull, void* destination);
  // A null value makes the field NULL.
  void SetFieldData(int position, std::uint8_t* record, const void* value, bool writeComputed = false,
                    bool blobSign = false);
  void SetTableFieldData(int fieldNumber, std::uint8_t* record, const void* value, bool blobSign = false);
  void ClearRecord(std::uint8_t* record);
  void InitRecordDefaults(std::uint8_t* record);

  // Field lists. `expressions` holds the expression of each computed field
  // (null for the others); the trees stay the caller's.
  void SetFieldDefinitions(int count, const TFieldDescriptor* descriptors, TExpToken* const* expressions = nullptr);
  // The engine error that an arithmetic error of the cursor's expressions
  // (computed fields, filters) becomes wherever it is met, reads included:
  // the table's filter error 10051 unless its owner names another (the SQL
  // engine's cursors raise its execution error 11950, as the statement
  // does). The message is the arithmetic error's text.
  void SetEvaluationErrorCode(std::uint16_t code) { evaluationErrorCode_ = code; }

  // ---- Index keys and key search ----------------------------------------

  int GetIndexCount();
  bool HasDefaultPrimaryIndex();
  const TIndexDescriptor& GetIndexDefinition(int number);
  bool IndexExists(const std::string& name);
  bool IndexMatchesFields(const TIndexDescriptor& requested, const TIndexDescriptor& index, bool compareDescending,
                          bool allowLonger);
  static std::uint32_t CalcIndexPageSize(int fieldCount, const TFieldDescriptor* fields, const TIndexSlots& indexes,
                                         int secondaryCount);
  // The order of an index's key field: its own descending flag where the
  // index names descending fields; an index flagged descending as a whole
  // with none named has every field descending.
  static bool KeyFieldDescending(const TIndexDescriptor& index, int position);

  std::uint8_t GetActiveIndex() const { return active_.Number; }
  void SetActiveIndex(std::uint8_t number);
  void SwitchIndex(std::uint8_t number);
  void SetIndexName(const std::string& name);
  std::int32_t GetBookmarkSize() const;

  void BuildKey(const std::uint8_t* record, std::uint8_t* key);
  int CompareKeys(const void* left, const void* right, std::int32_t length) override;
  std::int32_t GetCurrentKeyLength() override { return active_.KeyLength; }
  // Whether keys of the active index compare as plain bytes.
  bool PlainKeyCompare() const { return active_.PlainCompare; }

  bool FindRecordByKey(const std::uint8_t* record, std::uint8_t* out);
  // The record with the record's key on unique index `indexNumber`, into
  // `out`; with no filter active (nor a range on that index) the cursor
  // keeps its active index, range and position.
  bool LookUpRecordByKey(std::uint8_t indexNumber, const std::uint8_t* record, std::uint8_t* out);
  // Every record whose key on the active index starts with the record's
  // first `fieldCount` key fields, in index order, one after another into
  // `out` (a record's worth each), under one read of the table; neither
  // position nor range moves. False, `out` empty, when more than `most`
  // match, the index is a text index, or a filter or range is on: the
  // caller then walks a key range.
  bool LookUpRecordsByKey(const std::uint8_t* record, int fieldCount, std::int32_t most,
                          std::vector<std::uint8_t>& out);
  bool SeekKey(const std::uint8_t* record, int fieldCount);
  bool Locate(int count, const std::int16_t* fieldNumbers, std::uint8_t* out, std::int32_t partialLength,
              bool caseInsensitive, const std::uint8_t* values);

  // Ranges. With `keyIsBuffer` the sources are key buffers, else records.
  void SetRange(bool keyIsBuffer, const std::uint8_t* start, int startFieldCount, const std::uint8_t* end,
                int endFieldCount);
  void ResetRange();
  bool RangeActive() const { return rangeActive_; }

  // ---- Navigation, record numbers and bookmarks -------------------------

  void SetToBegin();
  void SetToEnd();
  int GetNextRecord(std::uint8_t* out);
  int GetPriorRecord(std::uint8_t* out);
  // The first (last) visible record: SetToBegin (SetToEnd) and one step,
  // without positioning on the crack first.
  int GetFirstRecord(std::uint8_t* out);
  int GetLastRecord(std::uint8_t* out);
  int GetCurRecord(std::uint8_t* out, bool lock);
  int CloneCurRecord(std::uint8_t* out);
  bool SetToRecNo(std::int32_t number);
  std::int32_t GetRecNo();
  std::int32_t GetRecordCount() override;
  std::int32_t GetCurrentRecordNumber() const;
  void GetBookmark(std::uint8_t* destination);
  bool SetToBookmark(const std::uint8_t* bookmark, bool keepEnds, bool insideBracket);
  // In natural order, the cursor on the record `image` holds as
  // LookUpRecordByKey copied it out (its record number word names it), as
  // SetToBookmark to it would place it: false when it no longer shows.
  bool PlaceOnRecord(const std::uint8_t* image);
  int CompareBookmarks(const std::uint8_t* left, const std::uint8_t* right);
  std::int32_t GetReadAheadCount(std::int32_t ceiling, int direction) override;
  std::int32_t GetReadAheadSpan(std::int32_t ceiling, std::int32_t span, int direction) override;
  bool NextReadAheadWanted(std::int32_t& record, std::int32_t last) override;
  std::int32_t GetBlobReadAheadCount(std::int32_t ceiling) override;

  // ---- Record writing and record locks ----------------------------------

  void AppendRecord(std::uint8_t* record, bool reposition, bool computeHash, bool skipUniqueChecks, bool keepAutoInc,
                    bool keepNumberWord);
  // A result table filled in one go: the keys of the records appended from
  // here on are gathered instead of put into the indexes one by one, and
  // PutDeferredKeys puts each index's in at once, in key order (equal keys
  // in the order their records came), which leaves the indexes the keys
  // appending one by one gives. Only a result table that takes its record
  // IDs from its counter, and whose unique indexes all end in the record
  // ID, defers (its keys are new without a look); false, nothing deferred,
  // elsewhere. Until the keys are put in, the cursor is only appended to;
  // DropDeferredKeys forgets them when the appends are undone.
  bool DeferKeys();
  void PutDeferredKeys();
  void DropDeferredKeys();
  // An empty temporary result table held exclusively, without BLOB fields,
  // text index, auto-increment, value checks, filters or triggers, is
  // filled in one go: BulkAppend lays each record (record ID and hash as
  // AppendRecord gives them) straight into the next data block, and
  // FinishBulkFill builds every index once from its sorted keys (a
  // duplicate key fails it) and leaves the table as the appends would.
  // StartBulkFill answers false, and starts nothing, elsewhere. Meanwhile
  // the cursor is only appended to. DropBulkFill forgets the fill after a
  // failure; rolling back the transaction it ran in then gives back the
  // table's counts, and the next fill writes over the blocks left beyond
  // them.
  bool StartBulkFill();
  void BulkAppend(const std::uint8_t* record, bool computeHash);
  // Where BulkAppend would copy the next record to have its hash computed,
  // for a record made there instead; BulkAppendRoom then takes it as
  // BulkAppend would, and gives the room of the record after it. Good
  // until the next bulk call.
  std::uint8_t* BulkRoom();
  std::uint8_t* BulkAppendRoom();
  void FinishBulkFill();
  void DropBulkFill();
  void ModifyRecord(std::uint8_t* record, bool unlockAfter, bool reposition, bool skipUniqueChecks);
  void CancelRecord();
  void DeleteRecord(std::uint8_t* record, bool reposition);
  void LockRecord(std::int32_t recordNumber);
  void UnlockRecord(std::int32_t recordNumber);
  // False (nothing pinned) when the read found the table changed by another
  // session. With `putNumber` an active record carries its own number in
  // bytes 1-4 (not with KeepFreeList).
  bool GetRecordBuffer(std::int32_t recordNumber, bool readAhead, bool putNumber, TRecord*& buffer, int direction);
  void ReleaseRecordBuffer(TRecord* buffer);

  // ---- BLOB access -------------------------------------------------------

  // Each takes a field (cursor position, or table field number with
  // `tableField`) and the record buffer holding its slot.
  void OpenBlob(int field, std::uint8_t* record, bool tableField, std::uint8_t mode, bool temporary,
                std::int32_t& size);
  std::int32_t ReadBlob(int field, std::uint8_t* record, bool tableField, std::int32_t count, void* destination,
                        std::int32_t offset);
  void WriteBlob(int field, std::uint8_t* record, bool tableField, std::int32_t count, const void* source,
                 std::int32_t offset);
  void TruncateBlob(int field, std::uint8_t* record, bool tableField, std::int32_t size);
  std::int32_t GetBlobSize(int field, std::uint8_t* record, bool tableField);
  void FreeBlob(int field, std::uint8_t* record, bool tableField);
  void FreeRecordBlobs(std::uint8_t* record);
  void FreeAllBlobs(bool all);
  void OpenRecordBlobs(std::uint8_t* record, bool tableField);
  void StoreBlobHandles(std::uint8_t* record, bool tableField);
  // Blocks of the BLOB file, pinned until released. GetBlobBlock is false
  // (nothing pinned) when the read found the table changed; `announced` is
  // the number of blocks of the chain still to be read, for read-ahead.
  bool GetBlobBlock(std::int32_t number, bool readAhead, std::int32_t announced, TBlock*& block);
  void ReleaseBlobBlock(TBlock* block);

  // ---- Table creation, deletion, renaming and index changes -------------

  // Makes the table the definition describes (checked and numbered on a
  // copy) and leaves the cursor closed; 9217 when the table exists and not
  // `replace`.
  void CreateTable(const TTableDefinition& definition, bool replace);
  void DeleteTable();
  void RenameTable(const std::string& newName);
  // `compression` is meant for a database server; a local table packs the
  // index by the descriptor's own compression.
  void AddPrimaryIndex(TIndexDescriptor descriptor, bool removeDuplicatesSilently, std::uint8_t compression = 0);
  void AddSecondaryIndex(TIndexDescriptor descriptor, bool removeDuplicatesSilently, std::uint8_t compression = 0);
  void DeleteIndex(const std::string& name);
  void DeleteAllIndexes();

  // ---- Text index (words of string and memo fields) ---------------------

  void ExtractTextWords(const TFieldDescriptor& field, bool search, TLocaleStringList& words, std::size_t length,
                        const char* text);
  bool TextSearch(std::int16_t fieldNumber, std::string_view columnName, std::string_view text,
                  std::string_view searchText) override;
  std::int32_t TextOccurs(std::int16_t fieldNumber, std::string_view columnName, std::string_view text,
                          std::string_view searchText) override;

  // ---- Import and export of delimited text -------------------------------

  // `fields` are the cursor's fields to write, in column order (export), or
  // the field of each column, a null entry skipping its column (import;
  // with headers the first line names the columns instead). Dates, times
  // and numbers go through the formats and the decimal separator. Export
  // answers the records written; the file takes its name only once it is
  // whole, replacing an existing one (a link at the name is replaced, not
  // followed). Import answers the records appended (those before a failure
  // stay). Failures of the file itself (11310 or 11309) name the file and
  // the cause. `progress` and `reserved` serve a database server.
  std::int32_t ExportTable(const std::string& fileName, char delimiter, bool progress, bool withHeaders,
                           char decimalSeparator, const std::string& timeFormat, const std::string& dateFormat,
                           std::int32_t reserved, const TFieldDescriptor* const* fields, int fieldCount);
  std::int32_t ImportTable(const std::string& fileName, char delimiter, bool progress, bool withHeaders,
                           char decimalSeparator, const std::string& timeFormat, const std::string& dateFormat,
                           std::int32_t reserved, const TFieldDescriptor* const* fields, int fieldCount);

  // ---- Table streams -------------------------------------------------------

  // The cursor's visible records in its order, with its field definitions,
  // as one block: mode 0 values only, mode 1 (copy) with each record's
  // number word, ID, hash and flag.
  void SaveToStream(std::vector<std::uint8_t>& out, bool progress, std::uint8_t mode);
  // Appends the block's records; fields are matched by name and converted.
  // A damaged block (11312, or 9985 for a field the table lacks) is refused
  // before any record is appended. Copy mode keeps record IDs and hashes.
  void LoadFromStream(const std::uint8_t* buffer, std::int64_t length, std::int32_t reserved, bool progress,
                      std::uint8_t mode);
  // The linked cursor: an open cursor on another table that holds a copy
  // of this cursor's visible records (null: none). It is the caller's and
  // must stay open while linked; Close forgets it.
  void SetLinkedCursor(TDataCursor* linked) { linked_ = linked; }
  TDataCursor* LinkedCursor() const { return linked_; }
  // Replaces every record of the linked cursor's table by this cursor's
  // visible records, with their record IDs and hashes (copy mode), and
  // reinitialises the linked cursor. Progress is this cursor's.
  void CopyToLinkedCursor();

  // ---- Verification, repair and upgrade ----------------------------------

  // Checks the table's files record by record and, unless `verifyOnly`,
  // fixes what it finds; every finding is logged (SetLogHandler) and the
  // work reported (SetRepairProgressHandler). True when the table was
  // sound. The cursor must be closed (10031) and Exclusive (10253); repair
  // needs it writable (11013). `serverFirst` and `serverSecond` serve a
  // database server.
  bool RepairTable(bool verifyOnly, bool upgrading, bool forceIndexRebuild, std::uint8_t serverFirst = 0,
                   std::uint8_t serverSecond = 0);
  // The BLOB chain from `firstBlock` of a record's BLOB field with the
  // field's owner stamp: true when sound. Findings are logged; repair cuts
  // a chain where it breaks (`firstBlock` 0 when nothing of it is left).
  // With `bytes`, a sound chain's stored bytes are put there.
  bool CheckBlobChain(bool verifyOnly, std::int32_t& firstBlock, bool upgrading, std::int32_t recordID,
                      std::int32_t slot, std::int32_t owner, std::vector<std::uint8_t>* bytes = nullptr);
  // Brings a table of an older format version to the current one. A table
  // already at the current version, or at a later one, is only logged. The
  // older versions' record, index and BLOB layouts are not known to this
  // engine: such a table is refused with 12035 and left as it is. The
  // cursor must be closed, Exclusive and writable, as for repair.
  void UpgradeTable(std::uint8_t serverFirst = 0, std::uint8_t serverSecond = 0);
  // An older table's default, minimum or maximum text in today's form:
  // DATE, TIME and NOW become their CURRENT_ names, dates, times, floats
  // and currency values written in the process's formats become SQL texts;
  // anything else stays.
  static void ConvertOldConstraintText(const std::string& text, std::uint8_t dataType, std::string& converted);

  // ---- Filters ----------------------------------------------------------

  // Makes a filter (inactive) from a filter text (null: none), a prepared
  // tree of the SQL engine (null: none) or else a record callback, puts it
  // in the list and hands it out. A text is parsed and checked against the
  // cursor's fields, comparisons are turned column-first, and constants are
  // folded with the two options (no prefix compare for a trailing "*";
  // texts compared without case). A prepared tree is used as it stands and
  // freed with the filter when `ownsTree`. 9482 for a 65th filter, 10051
  // for a text that is no boolean expression or when nothing is given.
  void AddFilter(void* owner, const char* expression, TFilter*& filter, bool noPartialCompare, bool caseInsensitive,
                 bool computeCosts, bool chained, TFilterCallback callback, bool ownsTree, TExpToken* tree);
  // Null: every filter. 10050 for a filter not in the list. Each recomputes
  // the visible records and re-settles the position.
  void DropFilter(TFilter* filter);
  void ActivateFilter(TFilter* filter);
  void DeactivateFilter(TFilter* filter);
  // Evaluates the filter's constants folded from another table's values
  // again through that table's reader (correlated sub-queries), then the
  // filter.
  void ReapplyFilter(TFilter* filter, TExpColumnReader* reader);
  bool HasActiveCallbackFilter() const;
  // Seconds the last activation took.
  double LastFilterDuration() const { return visible_.LastActivationSeconds; }
  int FilterCount() const { return static_cast<int>(visible_.Filters.size()); }
  bool HoldsFilter(const TFilter* filter) const { return FindFilter(filter) < visible_.Filters.size(); }
  // Drops every filter but those listed, recomputing the visible records
  // once (not at all when none goes).
  void DropFiltersExcept(const std::vector<TFilter*>& kept);
  // The table's contents now, when they can vouch at a later read that a
  // filter's records are still the ones it marked: false inside a
  // transaction (its changes wait with the counters unmoved), without the
  // table's lock or with another session's write not yet taken in.
  bool ContentsForKeeping(TTableContents& contents);

  // Record by record (the filter walk's fallback): tests the set bits
  // (mode fmCandidates) or every record, clearing failing and deleted ones.
  void FilterBitmapRecords(TRecordsBitmap& bitmap, TExpToken* tree, TFilterCallback callback, void* owner,
                           std::uint8_t mode) override;
  // Whether an expression reads one of the cursor's computed fields.
  bool ReadsComputedField(const TExpToken* tree) const;
  // Clears the bits of empty record slots, from the primary index.
  void ClearDeletedRecords(TRecordsBitmap& bitmap) override;
  // A long scan of the records this cursor delivers (GetNextRecord and the
  // like) held inside one table read per step of max(1, records div the
  // engine's TableMaxReadLockCount) records: the read lock and the change
  // check come with the step, not with every record read. Inside another
  // read of the cursor it adds nothing. Not for a scan that writes.
  class TScanSteps {
   public:
    TScanSteps(TDataCursor& cursor, std::int32_t records);
    ~TScanSteps();
    TScanSteps(const TScanSteps&) = delete;
    TScanSteps& operator=(const TScanSteps&) = delete;
    // Before each record is read: a new step begins when none is open.
    void Next();
    // The open step ends (at the end of the scan, or before work that
    // must see the table anew).
    void End();

   private:
    TDataCursor& cursor_;
    std::int32_t step_ = 1;
    std::int32_t left_ = 0;
    bool open_ = false;
  };

  bool TestFilterRecord(const std::uint8_t* record, std::int32_t recordNumber, TFilterCallback callback, void* owner,
                        TExpToken* tree, TRecordsBitmap& bitmap) override;
  // The column's value of the record into the node (BLOBs and memos whole).
  void ReadFilterColumn(const std::uint8_t* record, TExpToken& column);
  TExpColumnReader& FilterColumnReader() override { return *this; }

  // ---- Filter optimiser and key ranges -----------------------------------

  // Levels: olUnoptimized, olPartial, olFull. Annotates every node with its
  // level and, with `computeCosts`, its estimated record count and cost in
  // bytes read; the active index is the same afterwards.
  std::uint8_t GetFilterOptimizeLevel(TExpToken* tree, bool computeCosts) override;
  static std::uint8_t CombineOptimizeLevels(std::uint8_t left, std::uint8_t right);
  static std::uint8_t CombineOrOptimizeLevels(std::uint8_t left, std::uint8_t right);
  // Moves the cheapest condition of each AND chain first; true when the
  // tree changed.
  bool OrderConditionsByCost(TExpToken* tree, bool useCosts) override;
  bool SelectIndexForField(std::int16_t fieldNumber, bool caseInsensitive, bool anyCase) override;
  // On entry `startKey` holds the constant's key on the active index (null
  // byte 1 and the field's key bytes; all zero for NULL, `valueIsNull`);
  // on exit the range of keys that meet the comparison (`code`: ecEqual ...
  // ecLessEqual, ecBetween, ecNotBetween with the high bound's key in
  // `endKey`). `partialLength` counts the characters of a prefix; the range
  // keeps to the active index's key length.
  void BuildRangeKeys(std::uint8_t code, std::uint8_t dataType, bool exclusiveParts, bool valueIsNull,
                      std::uint8_t* endKey, std::uint8_t* startKey, std::int32_t partialLength,
                      std::int32_t fieldKeySize) override;
  void PadKeyLow(std::uint8_t* key, std::int32_t length) override;
  void PadKeyHigh(std::uint8_t* key, std::int32_t length) override;
  // Estimated records of a comparison of the column with the constant (null:
  // NULL) through the active index.
  std::int32_t CountConditionRecords(std::uint8_t code, const TExpToken& column, std::int32_t partialLength,
                                     const TExpToken* constant);
  std::int32_t CountTextSearchRecords(std::int16_t fieldNumber, const std::string& columnName, std::size_t length,
                                      const char* searchText);
  // Keys of the active index from start to end, both included.
  std::int32_t CountKeyRange(const std::uint8_t* startKey, const std::uint8_t* endKey);
  void MarkKeyRangeRecords(const std::uint8_t* startKey, const std::uint8_t* endKey, TRecordsBitmap& bitmap) override;
  // The records whose text in the field TEXTSEARCH finds for the search
  // text, answered from the text index into a bitmap over the record slots
  // (by the rules of TextSearch). False, with the bitmap untouched, when
  // the field is not text-indexed.
  bool MarkTextSearchRecords(std::int16_t fieldNumber, const std::string& searchText,
                             TRecordsBitmap& bitmap) override;
  std::uint8_t ActiveIndexNumber() const override { return active_.Number; }
  void RestoreActiveIndex(std::uint8_t number) override { SetActiveIndex(number); }
  bool ActiveIndexCaseInsensitive() const override { return active_.CaseInsensitive; }

  // ---- Table maintenance -------------------------------------------------

  // On a closed cursor with Exclusive set: rewrites the table in the order
  // of the index (name; "" the primary index) into new files that replace
  // the old ones whole (kept under the backup extensions unless
  // `noBackup`); record IDs, hashes and BLOBs stay. The number of records.
  std::int32_t OptimizeTable(const std::string& indexName, bool noBackup);
  // Copies the visible records (of an open cursor) into a new table of the
  // destination database (a folder, "Memory", or "" for this one).
  void CopyTable(const std::string& destination, const std::string& tableName, std::uint8_t reserved,
                 bool copyIndexes);
  // Deletes every record, key and BLOB (exclusive open).
  void EmptyTable();
  void EmptyIndexFile();
  // The memory an open table of the in-memory database holds in its files
  // and the cursor in the working memory of its last bulk fill, and giving
  // back what neither needs for the rows it holds now (an emptied table
  // keeps its memory to be filled again until then).
  std::int64_t HeldMemory() const;
  void ReleaseSpareMemory();
  void SetTableInfo(const TTableOptions& options);
  // The 512-byte data header and the text of the table's password (open or
  // closed). A closed table of an older format (versions 1 to 5) gives its
  // header converted into the current form. 12036 for a file that is no
  // table of this engine, 12035 for a format version known but not read
  // (0), 8961 for an older header that cannot be read, 10498 for an
  // encrypted table without a known password.
  void GetDataHeader(std::uint8_t* header, std::string& password);
  // Gives a closed table (Exclusive set) the new definition, keeping its
  // records: a rewrite into new files when the record layout or the storage
  // options change, a rebuild of the changed indexes, or new descriptors in
  // place. A field continues the existing field whose number its
  // descriptor carries; a number no field has (or 0) makes a new field.
  // Values that cannot be carried over (a dropped field, a value the new
  // type or size cannot hold, a record that breaks a unique index or a
  // check) go only when the data-lost handler lets them, asked once per
  // value or record until it sets stop-asking; a handler that clears
  // continue stops the run and the table stays as it was. Without a handler
  // dropped fields go, and any other loss fails the alteration (10000 for a
  // value, 9729 to 9732 for a record) with the table as it was. Index and
  // text-index changes rewrite the table too; the old files stay as backups
  // unless `noBackup` (never in the in-memory database).
  void AlterTable(const TTableDefinition& definition, bool noBackup);

  // ---- Storage-layer and expression call-backs ---------------------------

  bool ReadLockAndCheckChanges() override;
  TDataSession* GetSession() override;
  std::string GetTableName() override { return tableName_; }
  bool IsSourceTable() const override { return false; }
  TExpCursor* SourceCursor() override { return this; }
  std::string SourceTableName() override { return tableName_; }
  bool GetColumnValue(const void* recordBuffer, TExpToken& column) override;

 private:
  friend class TCursorTestAccess;

  // ---- Parts of the cursor for its own operations ----------------------

  bool NoLocking() const { return noLocking_; }
  // Operation brackets and change detection.
  void BeginOperation();
  // BeginOperation telling whether it was the outermost and found the table
  // unchanged: no other session's writes, and its change counters at the
  // cursor's own.
  bool BeginCheckedOperation();
  bool StartOperation();
  void EndOperation();
  void ReadLockTable();
  // Whether the table was found unchanged: no other session's writes, and
  // its change counters at the cursor's own.
  bool CheckForChanges();
  bool CountersChanged();
  void WriteLockTable();
  void WriteUnlockTable();
  void FlushTable(bool force, bool dataChanged, bool indexChanged, bool blobChanged);
  void CheckWritable();
  void CheckClosed();
  void CommitPendingTransaction();
  void DoRepairProgress(const std::string& message, int percent);
  void DoProgress(int percent);
  void DoDataLost(TDataLostCause cause, const std::string& context, bool& stopAsking, bool& continueWork);
  bool HasDataLostHandler() const { return dataLost_ != nullptr; }
  // Forwarding to the table and database.
  void RenameTableFiles(TDataDirectory& target, bool toBackup, const std::string& newName);
  void BackupIndexFile(TDataDirectory& target);
  void RestoreIndexFile(TDataDirectory& source, bool keepCurrent, bool deleteBackup);
  void DiscardBuffers();
  std::uint8_t* GetCurrentRecordBuffer() {
    knownRecord_.Number = 0;
    return current_.data();
  }
  TFieldDescriptor& FindCursorFieldByNumber(int fieldNumber);
  [[noreturn]] void RaiseNoFieldAt(int position) const;
  // SetFieldData's every case; SetFieldData itself takes the common one.
  void SetFieldDataInFull(int position, std::uint8_t* record, const void* value, bool writeComputed, bool blobSign);
  const TFieldDescriptor* FindTableFieldByName(const std::string& name);
  void SetTableFieldDescriptor(int fieldNumber, const TFieldDescriptor& descriptor);
  void ValidateRecordConstraints(const std::uint8_t* record);
  void ComputeFields(std::uint8_t* record);
  void CalcRecordHash(const std::uint8_t* record, TMD5Digest& hash);
  // Whether the field's slot counts in the record hash (neither BLOB nor
  // hidden), and the bytes after the header that no such slot covers (as
  // offset and length): the hash is taken over the record with them
  // cleared. `anyHidden` false tells that no field is hidden.
  bool HashesField(const TFieldDescriptor& field, bool anyHidden = true) const;
  // The byte spans a record's hash leaves out, into `ranges` (its storage
  // kept); without `anyHidden` no column is taken for hidden.
  void UnhashedRanges(std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges, bool anyHidden = true);
  struct TRecordLayout;
  // Valid only outside UpgradeMode, where table fields are found by position.
  const TRecordLayout& RecordLayout();
  void InitFieldOrigins();
  // The table's descriptors into the cursor's list (done by Open), and
  // freeing the list (done by Close).
  void LoadFieldDescriptors();
  void FreeFieldDescriptors();
  // Definition checks before a table is created or altered. They write the
  // checked values (trimmed names, sizes, offsets, key lengths) back into
  // the descriptors.
  void ValidateTableDefinition(TTableDefinition& definition);
  void ValidateFieldDefinitions(bool assignOffsets, int count, bool allowComputed, TFieldDescriptor* fields);
  static int CompareFieldDescriptors(const TFieldDescriptor& current, const TFieldDescriptor& changed);
  bool IndexNeedsRebuild(const TIndexDescriptor& current, const TIndexDescriptor& changed, int fieldCount,
                         const TFieldDescriptor* fields);
  void RenumberFieldsAfterAlter();
  void SetIndexCount(int count);
  void SetIndexDefinition(int number, const TIndexDescriptor& descriptor);
  void UpdateIndexDefText(int number, const TIndexDescriptor& descriptor);
  bool IsUniqueIndex(int number);
  bool FindIndexForFields(int count, const std::int16_t* fieldNumbers, std::uint8_t& indexNumber,
                          bool compareDescending, bool caseInsensitive);
  void ValidateIndexDefinitions(std::uint32_t pageSize, int secondaryCount, TIndexSlots& indexes, int fieldCount,
                                const TFieldDescriptor* fields);
  std::int32_t GetKeyLength() const { return active_.KeyLength; }
  bool CompareWithCurrentKey(const std::uint8_t* key, std::int32_t length);
  static int CompareIntegers(std::int32_t a, std::int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
  // The key of the current entry of the current leaf copy (null without).
  const std::uint8_t* GetCurrentKey() const;
  bool FindKeyInIndex(std::uint8_t indexNumber, const std::uint8_t* values, std::uint8_t* out,
                      std::int32_t partialLength, bool nearest, int fieldCount);
  bool PositionOnKey(const std::uint8_t* key, bool nearest, bool settle);
  void ClearRange();
  void CalcRangePositions();
  void SetTableRecordCount(std::int32_t count);
  void IncTableRecordCount();
  void DecTableRecordCount();
  void MoveBy(std::int32_t count);
  void ReadCurrentRecord(int direction);
  bool ReadPooledCurrent(std::int32_t number);
  // The page copy's check just made (ReloadCurrentPage and the like): the
  // copy's stamp, the file's mark, and whether other writers were kept out
  // then.
  void NoteReloaded();
  // Whether the page copy still shows the file as it is: its stamps and the
  // file's mark still match that check, and for a shared table the lock
  // held at the check has not been let go since (only this process writes
  // an exclusive one).
  bool CopyTrusted() const;
  void ReadCurrentInline(int direction);
  // The end of a step: the record stood on read, invisible ones passed in
  // the step's direction, and copied out (zeros past the end).
  int ReadStep(std::uint8_t* out, bool forward);
  void ReadRecordByNumber(std::int32_t number);
  void GoFirst();
  void GoLast();
  bool SkipInvisible(int mode);
  // SkipInvisible's walk past the records that do not show; `firstHidden`:
  // the record stood on was just tested and does not show.
  bool SkipInvisibleWalk(int mode, bool firstHidden);
  void Resettle();
  void SetEmptyPosition();
  bool AtBeginning() const { return atBeginning_; }
  bool AtEnd() const { return atEnd_; }
  // Visible records (range and filters).
  bool IsRecordVisible(std::int32_t recordNumber, const std::uint8_t* record);
  void RecheckRecordFilters(std::int32_t recordNumber, const std::uint8_t* record);
  void ClearRecordFromFilters(std::int32_t recordNumber);
  void UpdateBitmapNavigation();
  void EvaluateFilter(TFilter& filter);
  void EvaluateAllFilters();
  void CombineFilterBitmaps();
  void BuildFilterKeyList();
  // Whether reading the active index's leaves gives the key list cheaper
  // than reading the `marked` records.
  bool KeyListFromLeaves(std::int32_t marked);
  void SortFilterKeyList();
  void UpdateFilterKeyList(std::int32_t recordNumber, const std::uint8_t* newRecord, const std::uint8_t* oldRecord);
  void RemoveFromFilterKeyList(const std::uint8_t* record);
  // The range bitmap of the active range (index order with bitmap
  // navigation only).
  void ComputeRangeBits();
  bool RangeBitsInUse() const;
  // Re-settles after the filter list or an active flag changed; `evaluate`
  // computes that filter (null: all) first.
  void RecomputeVisible(bool evaluate, TFilter* filter);
  std::size_t FindFilter(const TFilter* filter) const;
  TTokenTree CompileFilterText(const char* text);
  TTokenTree LocateCondition(int count, const std::int16_t* fieldNumbers, std::int32_t partialLength,
                             bool caseInsensitive, const std::uint8_t* values);
  // Whether navigation in the active index follows the filter key list.
  bool UsingKeyList() const;
  // Positions on the listed key; false (nothing changed) when the index no
  // longer holds it.
  bool PositionOnListedKey(std::int32_t position);
  bool KeyListPositionOnKey(const std::uint8_t* key, bool nearest, bool& past);
  bool KeyListMove(std::int32_t count);
  // Stands on the listed key without looking it up in the index: the
  // record is read by its number next (ReadListedRecord), its leaf and
  // ordinal only looked up when asked for.
  void StandOnListedKey(std::int32_t position);
  // Reads the record of an unplaced position into the current record; a
  // record gone or holding another key makes the list stale (TTableChanged).
  void ReadListedRecord(std::int32_t number, int direction);
  // Optimiser steps.
  void NodeLevel(TExpToken& node, bool computeCosts);
  std::int64_t KeyCost(std::int32_t count) const;
  std::int32_t ShapeCount(const TConditionShape& shape, const TFieldDescriptor& field);
  void LiveRecords(TRecordsBitmap& bitmap);
  void StepKey(std::uint8_t* key, std::int32_t length, bool above, std::uint8_t dataType);
  // Record copies of maintenance: the value of each field of `from` into
  // the new record (BLOBs whole), record ID and hash kept. Used by optimize
  // and copy, whose target has the source's record layout.
  void CopyRecordInto(TDataCursor& target, std::uint8_t* from, std::uint8_t* to);
  // Maintenance: the open table's definition as CreateTable takes it (text
  // parameters and options included); a free table name for a work table
  // beside this one; a work cursor on a new table made from `definition`,
  // open in natural order with record IDs kept and no triggers; and the
  // next record ID and auto-increment value handed over to it.
  TTableDefinition CurrentDefinition();
  std::string FreeWorkTableName() const;
  std::unique_ptr<TDataCursor, void (*)(TDataCursor*)> OpenWorkTable(TDataDirectory& database,
                                                                    const std::string& name,
                                                                    const TTableDefinition& definition);
  void HandOverCounters(TDataCursor& work, std::int32_t lastAutoInc);
  // Runs `work` under the table's write lock, given back in every case;
  // the file counters are taken afterwards.
  template <class Work>
  void WriteLocked(Work&& work);
  void AlterByRewrite(const TTableDefinition& definition, bool noBackup);
  // The indexes that changed built anew from the records, the rest kept,
  // in one transaction of the table and with the index file backed up
  // beside it: the records and BLOBs stay where they are.
  void AlterIndexes(const TTableDefinition& definition, const TTableDefinition& current, bool noBackup);
  // The definition's names, texts and table options in place.
  void UpdateDefinitionTexts(const TTableDefinition& definition, int fieldCount);
  // Frees the pages of an index's tree; its root becomes 0.
  void FreeIndexPages(int number);
  // Reports Trunc(done / total x 100) when it reached the next progress
  // step since `reported`.
  void StepProgress(std::int64_t done, std::int64_t total, int& reported);
  void AssignAutoIncValues(std::uint8_t* record, bool afterWrite);
  // The header's last auto-increment value raised to the record's values;
  // answers it.
  std::int32_t RaiseAutoIncCounter(const std::uint8_t* record);
  void AssignRecordID(std::uint8_t* record, bool afterWrite);
  // The header's last record ID and auto-increment value raised to the
  // highest values the live records hold, when they may lie below them
  // (the table's CountersNeedCheck); 9479 when a live record holds the
  // largest record ID and the append needs a fresh one.
  void CheckCountersAgainstRecords();
  // The highest value of a field (a table field number, or RecordID) the
  // live records hold, from the last key of an index led by that field:
  // false when no index is, or its last key does not lead to a live record.
  bool HighestFromIndex(std::int16_t fieldNumber, std::int32_t& highest);
  // The same against a last record ID kept elsewhere (a bulk fill's batch
  // holds it in hand).
  void AssignRecordIDFrom(std::int32_t& last, std::uint8_t* record, bool afterWrite) const;
  // Record slots of the data file. NewRecordSlot takes the head of the free
  // list (or a new slot) and returns it pinned, its own number in bytes 1-4;
  // FreeRecordSlot puts a pinned slot at the head of the list. The pins of
  // these and of GetRecordBuffer go back through ReleaseRecordBuffer.
  TRecord* NewRecordSlot();
  void FreeRecordSlot(TRecord& slot);
  void ReleaseRecordBlobs(std::uint8_t* record, bool tableField);
  void AssignBlobOwners(std::uint8_t* record, bool tableField);
  // Writes back the changed BLOBs whose handles the record holds; true when
  // any was written.
  bool WriteModifiedBlobs(std::uint8_t* record);
  std::int32_t GetBlobOwner(int field, const std::uint8_t* record, bool tableField);
  void SetBlobOwner(int field, std::uint8_t* record, bool tableField, std::int32_t stamp);
  std::int32_t BlobBlocksForSize(std::int64_t count);
  int OpenBlobCount() const { return static_cast<int>(blobs_.size()); }
  // Whether `handle` is one of the cursor's open BLOBs, and its place in the
  // list of open BLOBs.
  bool FindBlobBuffer(std::int32_t handle, int& position);
  // The open BLOB of a slot value (a negated handle); 10030 for any other.
  TBlobBuffer& CheckBlobHandle(std::int32_t slotValue);
  // The head of the free block chain (or a new block), cleared and pinned;
  // 8963 when the head is not a free block. FreeBlobBlock puts a pinned
  // block at the head of the chain, marked free (MarkBlobBlockFree).
  std::int32_t NewBlobBlock(TBlock*& block);
  void FreeBlobBlock(TBlock& block);
  static void MarkBlobBlockFree(TBlock& block);
  static bool IsFreeBlobBlock(const TBlock& block);
  // IsFreeBlobBlock where the BLOB file's free blocks carry the mark; in a
  // file of an earlier build, one that links back to none.
  bool IsTakableBlobBlock(const TBlock& block);
  void InsertKey(const std::uint8_t* key, std::int32_t recordNumber);
  void DeferKey(std::size_t index, const std::uint8_t* key, std::int32_t recordNumber);
  // Puts the deferred keys in (the caller holds the write bracket).
  void InsertDeferredKeys();
  void DeleteKey(const std::uint8_t* key);
  void UpdateKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t recordNumber);
  bool KeyExists(const std::uint8_t* key);
  [[noreturn]] void RaiseDuplicateKey();
  void FreeIndexTree(std::int32_t page);
  bool KeyPointsToRecord(const std::uint8_t* key, std::int32_t recordNumber);
  bool VerifyIndexSubtree(std::int32_t page, const std::uint8_t* firstKey, std::int64_t expectedCount);
  // The head of the free page chain (or a new page), cleared for the key
  // layout of `indexNumber` and pinned; returns its number; 8965 when the
  // head is not a free page (it has entries or an index points to it).
  // NewParamPage
  // does the same for the text-index parameter chain. FreeIndexPage puts a
  // pinned page at the head of the chain. Pins go back through the table.
  std::int32_t NewIndexPage(TPage*& page, std::uint8_t indexNumber);
  std::int32_t NewParamPage(TPage*& page);
  void FreeIndexPage(TPage& page);
  void DeleteIndexAt(int number, bool rebuildPrimary, bool remove);
  void RebuildPrimaryIndex();
  void RemoveDuplicateRecord(std::uint8_t* record, int indexNumber);
  // Removes a record whose keys are in every index but those of the bits
  // of `keyless` (index n: bit n).
  void RemoveRecordOutside(std::uint8_t* record, std::uint32_t keyless);
  bool IsTextIndexedField(int fieldNumber);
  struct TOpenBlob;
  struct TPositionSnapshot;
  class TPinnedPage;
  class TPinnedRecord;
  class TPinnedBlock;
  class TImplicitTransaction;
  class TWriteUndo;
  class TWriteSavepoint;
  class TActiveIndexKeeper;
  class TKeptLayoutSwap;
  class TScanReadAhead;
  struct TReadAheadWindow {
    std::int32_t Count = 1;
    std::int32_t Span = 1;
  };
  TReadAheadWindow ReadAheadWindow(std::int32_t ceiling, std::int32_t span, int direction, bool counting);
  class TIndexTree;
  class TBulkTableBuilder;
  struct TBulkMemory;
  struct TTableChanged {};

  // Errors (the public RaiseError without its no-op for 0).
  [[noreturn]] void Raise(std::uint16_t code, const std::string& field = {}, const std::string& index = {}) const;
  // An error whose message carries a text of its own (import, export,
  // streams).
  [[noreturn]] void RaiseWithText(std::uint16_t code, const std::string& text, const std::string& field = {}) const;
  // An arithmetic error of an expression, as SetEvaluationErrorCode says.
  [[noreturn]] void RaiseEvaluationError(const std::string& message) const;
  // Verification and repair.
  struct TRepairState;
  void LogRecordFinding(const TRepairState& state, const std::string& piece, std::int32_t slot,
                        std::int32_t recordID);
  void RepairOpenTable(TRepairState& state);
  bool RepairInPlace(TRepairState& state);
  bool repairingCopy_ = false;
  // While a verification or repair walks the records: the BLOB blocks their
  // values hold, which CheckBlobChain marks.
  std::vector<bool>* heldBlobBlocks_ = nullptr;
  // Rewrites the table in a flushed copy beside it (`rewrite` works on the
  // copy through an exclusive cursor and answers the result), then swaps the
  // copy in through a table rewrite, the old files kept under the backup
  // extensions: a failure or a crash leaves the old table or the new one.
  bool RewriteThroughCopy(const std::function<bool(TDataCursor& work)>& rewrite);
  void CheckRecordSlots(TRepairState& state);
  // The head of the free page chain must be a free page: a live one would
  // be handed out and overwritten.
  void CheckIndexFreeHead(TRepairState& state);
  // Gives the auto-increment values the pass set aside (at the largest, or
  // held by an earlier record) values past every other one.
  void RenumberAutoIncValues(TRepairState& state);
  // The free-block chain of the BLOB file must reach no block a value holds
  // (the next value written would take it); repair links it anew from the
  // blocks no value holds.
  void CheckBlobFreeChain(TRepairState& state);
  // A BLOB field's compression level that its stored values do not bear
  // out fails every read of the field (a level outside 0 to 9, or one above
  // 0 over values stored as they are) or hands compressed values out as
  // they are stored (0 over values that are all compressed): reported, and
  // in repair set to what the values bear out. False when any was found.
  // Without `readValues` only a level outside 0 to 9 is found.
  bool CheckBlobCompressionLevels(TRepairState& state, bool readValues);
  // By table field number, the level the stored values of each BLOB field
  // bear out where the field's own level is not one: 0 for values stored as
  // they are, 6 for compressed ones. Values that do not read say nothing.
  std::map<int, std::uint8_t> BorneOutCompressionLevels(bool readValues);
  // The first `count` stored bytes of a value, from its first block; false
  // when that block is not the value's or holds fewer.
  bool ReadBlobHead(std::int32_t first, std::int32_t owner, std::uint8_t* bytes, std::int32_t count);
  void CheckIndexTrees(TRepairState& state);
  void RebuildIndexes(TRepairState& state);
  void CheckHeaderCounters(TRepairState& state);
  void LoadStreamRecords(const std::uint8_t* buffer, std::int64_t length, bool copyMode, bool checkOnly,
                         TProgressSteps& progress);
  std::int32_t ImportLines(const std::string& fileName, char delimiter, bool withHeaders, char decimalSeparator,
                           const std::string& timeFormat, const std::string& dateFormat,
                           const TFieldDescriptor* const* fields, int fieldCount);
  std::string IndexDisplayName(int number);

  // Opening.
  std::string CheckedTableName(const std::string& name) const;
  void SetFieldFlags();
  void AllocateRecordBuffers();
  void LoadTextIndexParams();
  void WriteTextIndexParams();
  // The table options and last update that the data header of the closed
  // table holds (read anew each time).
  struct TClosedHeader {
    TTableOptions Options;
    double LastUpdated = 0;
  };
  TClosedHeader ReadClosedHeader();
  // Up to `size` bytes from the start of the closed table's data file: how
  // many it holds.
  std::int64_t ReadClosedDataFileStart(std::uint8_t* buffer, std::int64_t size);
  // Raises 12035 for a known format version other than the current one,
  // 12036 for an unknown one.
  [[noreturn]] void RaiseTableVersion(std::uint8_t version);

  // Fields.
  const TFieldDescriptor* TableField(int fieldNumber);
  void WriteFieldValue(const TFieldDescriptor& field, std::uint8_t* record, const void* value, bool blobSign);
  std::uint8_t* FieldSlot(const TFieldDescriptor& field, std::uint8_t* record) const;
  const std::uint8_t* FieldSlot(const TFieldDescriptor& field, const std::uint8_t* record) const;
  bool FieldIsNull(const TFieldDescriptor& field, const std::uint8_t* record) const;
  void ReadColumn(const TFieldDescriptor& field, const std::uint8_t* record, TExpToken& column);

  // Keys.
  void LoadActiveIndex(std::uint8_t number);
  // The table's name of the active index; empty in natural order.
  std::string_view ActiveIndexName();
  // What a layout built now is built from.
  TLayoutStamp LayoutStampNow() const;
  // The kept layout of index `number` into `into`, if one stands.
  bool TakeKeptLayout(std::uint8_t number, TActiveIndex& into) const;
  // Keeps `layout`, built under `stamp`.
  void KeepLayout(const TActiveIndex& layout, const TLayoutStamp& stamp);
  // LoadActiveIndex's layout of index `number`, built in `index`.
  void BuildLayout(TActiveIndex& index, std::uint8_t number);
  // SetActiveIndex back to `number`, active when the layout loads stood at
  // `loads`, within a scope where no index definition changes (all ones:
  // loaded anew).
  void RestoreActiveIndex(std::uint8_t number, std::uint64_t loads);
  void BuildKeyFor(const TActiveIndex& index, const std::uint8_t* record, std::uint8_t* key);
  std::int32_t PartialKeyLength(int fieldCount, std::int32_t partialLength) const;
  void PadKey(std::uint8_t* key, std::int32_t length, bool high);
  std::uint8_t LowestChar() const;
  std::uint8_t HighestChar() const;

  // Pages of the active index.
  // Pins a page of the active index; throws TTableChanged when the read
  // found the table changed.
  TPage* FetchPage(std::int32_t number);
  // The scratch page, made on first use.
  TPage& Scratch();
  template <class Work>
  auto Retrying(Work work) -> decltype(work());
  // Bracket and restart around a whole operation.
  template <class Work>
  auto Operation(Work work) -> decltype(work());
  // Operation's restarts and closing bracket, once its BeginOperation (or
  // BeginCheckedOperation) is made.
  template <class Work>
  auto FinishOperation(Work work) -> decltype(work());
  // The work inside the operation under way, or in a bracket of its own.
  template <class Work>
  auto Bracketed(Work work) -> decltype(work());
  // Takes the table's state anew after a change; `settle`: the cursor then
  // finds its place again (else its caller places it).
  void RecoverFromChange(bool settle = true);
  // EndOperation while another error is on its way out: that error is the
  // one reported.
  void EndOperationAfterFailure();

  // Position.
  TPositionSnapshot SavePosition();
  void RestorePosition(const TPositionSnapshot& saved);
  void SyncNaturalBitmap();
  void StorePosition(const TPage& leaf, std::int32_t entry, std::int32_t ordinal);
  void GoToEnd(bool last);
  bool EntryVisible(const TPage& leaf, std::int32_t entry);
  // Whether an entry that shows lies beyond `entry` of `leaf` in a
  // direction, within the range; the walk moves `leaf`, a copy of its own.
  bool EntryShowsBeyond(TPage& leaf, std::int32_t entry, std::int32_t ordinal, bool forward);
  bool InsideRange(const std::uint8_t* key);
  bool MoveInIndex(std::int32_t count);
  bool StepWithinLeaf();
  // The read StepWithinLeaf's step onto an entry ends with, when its record
  // is pooled: false when the general read must take it (or go on).
  bool ReadSteppedRecord(std::uint8_t* out);
  // Whether the position is the known first entry (TKnownFirst).
  bool StandsOnKnownFirst() const;
  // The active index's key count (TKnownKeyCount).
  std::int32_t ActiveKeyCount();
  std::int32_t KnownKeyCount() const;
  bool ReloadCurrentPage();
  void CopyCurrentRecordOut(std::uint8_t* out);
  void ApplyRangeAndFilters();
  bool FetchRecord(std::int32_t number, int direction, std::uint8_t* destination);
  // A look-up's record `number`, read again once if its first read failed;
  // TTableChanged when it cannot be read.
  void FetchLookedUp(std::int32_t number, std::uint8_t* destination);
  // A key's records (LookUpRecordsByKey) into `out`, one after another,
  // each read once: once the pool is full, those it does not hold are
  // copied straight from the file rather than pushing out what the pool
  // holds (a join probing many keys would leave nothing else in it, and
  // pay a buffer's load for each).
  void FetchKeyRecords(const std::vector<std::int32_t>& numbers, std::uint8_t* out);
  // After a miss of a table not held exclusively, whose read took the
  // table's read lock and checked its header: the records the walk reads
  // next in the direction, wherever they lie, are read into the pool under
  // that same lock, so that the following steps find them there instead of
  // each taking the lock and re-reading the header again. They are as fresh
  // as the lock they were read under, as every pooled block is.
  void ReadScatteredAhead(int direction);
  // Up to `most` records the walk reads after the current one in the
  // direction, as far as the position tells without moving, into `ahead`;
  // their count. An index walk reads the few leaves after its own into the
  // pool for them.
  std::int32_t RecordsAhead(bool forward, std::int32_t most, std::int32_t* ahead);
  bool KeptWindowHoldsAhead(std::int32_t most);
  // After a miss of record `number` in a walk in index order whose next
  // records lie scattered: the record and those the walk reads next, all
  // that the pool does not hold, read together into the cursor's kept
  // records (TKeptRecords) under one lock and change check. A walk that
  // goes on where its last batch ended takes larger batches.
  enum class TKeptRead { NotScattered, Changed, Kept };
  TKeptRead KeepRecordsAhead(std::int32_t number, int direction);
  // After a miss of record `number` read on its own (a look-up) inside a
  // transaction, shortly after or before the last such miss: look-ups that
  // walk the file take the records around it in the walk's direction into
  // the cursor's kept window under one lock and change check, instead of
  // one read each. The window stays good until a write reaches the file,
  // which a transaction's writes do only at its commit.
  TKeptRead ReadLookUpWindow(std::int32_t number);
  // Record `number` into the pool from the copy the cursor keeps of it
  // (kept window or kept records) when the pool does not hold it and the
  // copy is current, instead of from another read of the file: a write
  // that pins the record it just looked up.
  void PoolKeptRecord(std::int32_t number);
  // A fetched record's bytes (its slot's data) into `destination`.
  void CopyFetched(const std::uint8_t* data, std::int32_t number, std::uint8_t* destination);
  // The record's data where a read finds it without a disk read: its
  // pooled buffer, else the data file's kept read window or the cursor's
  // kept records; null otherwise.
  const std::uint8_t* PooledOrKeptRecord(std::int32_t number);
  // GetCurrentRecordNumber for the read path, inline in its own file.
  std::int32_t CurrentRecordNumber() const;

  // Writing.
  template <class Lock, class Work, class AfterFailure>
  void WriteBracket(Lock&& lock, Work&& work, AfterFailure&& afterFailure);
  bool WriteRecordBlobs(TRecord& slot);
  void AppendOnce(std::uint8_t* record, bool reposition, bool computeHash, bool skipUniqueChecks, bool keepAutoInc,
                  bool keepNumberWord);
  void ModifyOnce(std::uint8_t* record, bool unlockAfter, bool reposition, bool skipUniqueChecks);
  void DeleteOnce(std::uint8_t* record, bool reposition);
  bool FireErrorEvent(int kind, const std::exception& error, const std::uint8_t* record, std::int32_t recordNumber);
  void FireTrigger(int kind, const std::uint8_t* oldRecord, const std::uint8_t* newRecord, std::int32_t recordNumber);
  // `freshID`: the record carries a record ID just taken from the table's
  // counter, above every ID the table holds.
  // True when `primaryKey` (if given) was filled with the record's primary
  // key on the way, and `previousKey` (if given, with `previous`) with the
  // previous image's.
  // Whether every field of index `index`'s key holds the same bytes in the
  // two records, so that their keys on it are alike (false tells nothing):
  // a change that leaves an index's fields alone needs neither its layout
  // nor its keys.
  bool SameKeyFields(int index, const std::uint8_t* record, const std::uint8_t* other);
  bool CheckUniqueKeys(const std::uint8_t* record, const std::uint8_t* previous, bool freshID = false,
                       std::uint8_t* primaryKey = nullptr, std::uint8_t* previousKey = nullptr);
  void CheckBlobSlots(const std::uint8_t* record);
  bool SameBlobStamps(const std::uint8_t* a, const std::uint8_t* b);
  // After a record was written: the record tested against range and
  // filters, the key list patched, the range counted, and with
  // `reposition` the position re-settled.
  void RepositionAfterWrite(std::int32_t recordNumber, const std::uint8_t* record, const std::uint8_t* oldRecord,
                            bool reposition);
  void LockNewRecord(std::int32_t recordNumber);
  // Locks (pessimistic) and checks the current record when an edit begins.
  void BeginEdit(const std::uint8_t* callerRecord);

  // BLOBs.
  // Calls `visit(field)` for each BLOB field of the table in turn while it
  // answers true; false when one answered false.
  template <class Visit>
  bool ForEachBlobField(Visit&& visit);
  template <class Visit>
  void ForEachOpenBlobOf(std::uint8_t* record, bool modifiedOnly, Visit&& visit);
  const TFieldDescriptor& BlobField(int field, bool tableField);
  TOpenBlob* FindBlob(std::int32_t handle);
  // The open BLOB a record's slot names by a negative handle; none for a
  // stored value (>= 0) or a damaged slot that no handle can be.
  TOpenBlob* FindBlobOfSlot(std::int32_t slotValue);
  TOpenBlob& OpenBlobOf(std::int32_t slotValue);
  TOpenBlob& OpenedBlob(int field, std::uint8_t* record, bool tableField);
  void StoreBlobHandle(const TFieldDescriptor& field, std::uint8_t* record, const TOpenBlob& blob);
  bool LoadBlob(TOpenBlob& blob);
  void WriteBlobChain(TOpenBlob& blob);
  void FreeBlobChain(std::int32_t first, std::int32_t stamp);
  void ReleaseBlob(TOpenBlob& blob, std::uint8_t* slot);
  void EraseBlob(std::int32_t handle);
  // A whole BLOB value of a record, opened or not.
  void ReadBlobValue(const TFieldDescriptor& field, const std::uint8_t* record, std::vector<std::uint8_t>& bytes);

  // Table changes.
  void AddIndex(TIndexDescriptor descriptor, bool primary, bool removeDuplicatesSilently);
  void ResetIndexDefinitions();
  template <class Drop>
  void DropIndexes(Drop&& drop);
  // Loads an index's state even when it is the active one (its definition
  // changed).
  void ForceActiveIndex(std::uint8_t number);
  void CheckIndexKeySize(TIndexDescriptor& descriptor, bool primary);
  void ReleaseRecordWordsAndBlobs(std::uint8_t* record, std::int32_t recordNumber);

  // Text index. The record hooks work on every text-indexed field of a
  // record; the word operations on one field's text, with the text index
  // active.
  void AddRecordWords(const std::uint8_t* record);
  bool UpdateRecordWords(const std::uint8_t* newRecord, const std::uint8_t* oldRecord);
  void DeleteRecordWords(const std::uint8_t* record);
  // True when every word of the record is in the text index.
  bool CheckRecordWords(const std::uint8_t* record);
  // True when one of the first live records holds a word the text index
  // keeps (values that do not read say nothing).
  bool FirstRecordsHoldWords();
  void IndexRecordWords(const std::uint8_t* record);
  void AddTextWords(int fieldNumber, const TFieldDescriptor& field, std::int32_t recordNumber, std::int32_t recordID,
                    std::size_t length, const char* text);
  bool UpdateTextWords(int fieldNumber, const TFieldDescriptor& field, std::int32_t recordNumber,
                       std::int32_t oldRecordID, std::int32_t newRecordID, std::size_t oldLength, const char* oldText,
                       std::size_t newLength, const char* newText);
  void DeleteTextWords(int fieldNumber, const TFieldDescriptor& field, std::int32_t recordID, std::size_t length,
                       const char* text);
  bool CheckTextWords(int fieldNumber, const TFieldDescriptor& field, std::int32_t recordNumber,
                      std::int32_t recordID, std::size_t length, const char* text);
  template <class Visit>
  bool ForEachTextField(Visit&& visit);
  bool HasModifiedMemo(const TFieldDescriptor& field, const std::uint8_t* record);
  bool IsStopWord(const std::string& word) const;
  std::int16_t TextKeyFieldNumber(std::int16_t fieldNumber) const;
  void SearchWords(const TFieldDescriptor& field, std::string_view searchText, TLocaleStringList& searchWords);
  template <class Visit>
  void ForEachPrefixMatch(const TLocaleStringList& words, const std::string& prefix, Visit&& visit);
  void MarkTextWordRecords(int keyField, const std::string& word, bool prefix, TRecordsBitmap& bitmap);
  bool MarkTextSearchFromIndex(std::int16_t fieldNumber, std::string_view searchText, TRecordsBitmap& bitmap);
  void FieldText(const TFieldDescriptor& field, const std::uint8_t* record, bool saved, bool& present,
                 std::string& text);
  void TextWords(const TFieldDescriptor& field, const std::string& text, TLocaleStringList& words);
  void BuildTextKey(int fieldNumber, const std::string& word, std::int32_t recordID, std::uint8_t* key);
  bool HasTextIndex();
  void PrepareTextMatch(std::int16_t fieldNumber, std::string_view text, std::string_view searchText,
                        TLocaleStringList& searchWords, TLocaleStringList& words);

  TDataDirectory& directory_;
  TDataTable* table_ = nullptr;
  TDataCursor* linked_ = nullptr;
  std::string tableName_;
  std::string displayName_;
  std::int32_t dataCounter_ = 0;
  std::int32_t indexCounter_ = 0;
  std::int32_t blobCounter_ = 0;
  std::uint32_t undoCounter_ = 0;
  bool open_ = false;
  bool noLocking_ = false;
  // The window of this cursor's last forward read of records, kept whole
  // (TKeptWindow): FetchRecord looks there for every record.
  TKeptWindow keptWindow_;
  // The scattered records of an index walk this cursor read last
  // (KeepRecordsAhead), how many the next batch takes, the record the walk
  // reads after them, and room for the numbers looked up.
  TKeptRecords keptRecords_;
  std::int32_t keptRecordsBatch_ = 0;
  std::int32_t keptRecordsNext_ = 0;
  std::vector<std::int32_t> recordsAhead_;
  // KeepRecordsAhead's records with their places in the walk, and the walk
  // order and places it hands to the kept records (memory of the last),
  // and room for sorting them.
  std::vector<std::pair<std::int32_t, std::uint32_t>> walkPlaces_;
  std::vector<std::pair<std::int32_t, std::uint32_t>> walkPlacesSpare_;
  std::vector<std::int32_t> walk_;
  std::vector<std::uint32_t> places_;
  // The record of the last look-up that missed pool and kept copies
  // (ReadLookUpWindow).
  std::int32_t lookUpMiss_ = 0;
  // Set while Open stands on the first record: a statement that only
  // appends or looks up never steps on, so nothing is read ahead for it.
  bool opening_ = false;
  // A work table of a whole-table rewrite: nobody else sees it and it is
  // flushed to disk before it replaces anything, so its writes need no
  // journal.
  bool workTable_ = false;
  int operationDepth_ = 0;
  // The record locked by an edit under pessimistic locking (0: none).
  std::int32_t editLocked_ = 0;

  // Record buffers.
  std::vector<std::uint8_t> current_;
  std::vector<std::uint8_t> editImage_;
  std::vector<std::uint8_t> newImage_;
  std::vector<std::uint8_t> spare_;
  // The current record as a write found it (TWriteUndo).
  std::vector<std::uint8_t> undoImage_;
  // The image a record's hash is taken over when fields are left out of it.
  std::vector<std::uint8_t> hashImage_;
  // What each write needs of the table's record layout, found once per
  // table, record size and field count (see RecordLayout).
  struct TRecordLayout {
    const TDataTable* Table = nullptr;
    std::uint16_t Size = 0;
    int FieldCount = 0;
    // The byte spans a hash leaves out when no column is hidden.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> HashGaps;
    // The offsets of the BLOB fields' slots.
    std::vector<std::uint32_t> BlobSlots;
  };
  TRecordLayout layout_;

  // Handlers.
  void* repairProgressOwner_ = nullptr;
  TCursorRepairProgressEvent repairProgress_ = nullptr;
  void* logOwner_ = nullptr;
  TCursorLogEvent log_ = nullptr;
  void* progressOwner_ = nullptr;
  TCursorProgressEvent progress_ = nullptr;
  void* dataLostOwner_ = nullptr;
  TCursorDataLostEvent dataLost_ = nullptr;

  // Position.
  std::int32_t ordinal_ = 0;
  std::unique_ptr<TPage> page_;
  // The index whose leaf page_ copies. A switch of the active index that
  // does not settle again (a record write visiting each index, an index
  // build) leaves page_ a leaf of another tree: its sibling links and its
  // layout are not the active index's, and nothing may follow them.
  std::uint8_t positionIndex_ = NaturalOrder;
  // The change stamps of the pool's page and of page_ when ReloadCurrentPage
  // last copied one into the other (stamps are never 0).
  std::uint64_t reloadedFrom_ = 0;
  std::uint64_t reloadedCopy_ = 0;
  // The index file's mark as of that check.
  TPoolMark reloadedMark_;
  // The hold that kept other writers out of a shared table then, 0 for
  // none (see CopyTrusted).
  std::uint64_t reloadedHold_ = 0;
  // The change stamps of the leaf StorePosition last copied into page_ and
  // of page_ after the copy: a position stored on that leaf again, while
  // both stand, finds the copy as it would make it (look-ups one after
  // another on one leaf).
  std::uint64_t storedFrom_ = 0;
  std::uint64_t storedCopy_ = 0;
  // The change stamp of page_ as SetEmptyPosition last cleared it (0: not
  // cleared since): a page still at that stamp needs no clearing again.
  std::uint64_t clearedCopy_ = 0;
  // The first entry of an index walked without range or bitmap, as the
  // last descent to it left page_ and the index file: while the copy, the
  // entry and the file's stamp and pool stand, the position is that entry
  // and a new descent would find it again (exclusive tables only).
  struct TKnownFirst {
    bool Known = false;
    std::uint8_t Index = NaturalOrder;
    std::int32_t Entry = 0;
    std::uint64_t Copy = 0;
    TPoolMark Mark;
  };
  TKnownFirst knownFirst_;
  // The active index's key count as its root page last gave it, with the
  // root's number and the index file's stamp and pool then: while they
  // stand no page changed, so the count stands (exclusive tables only).
  struct TKnownKeyCount {
    bool Known = false;
    std::uint8_t Index = NaturalOrder;
    std::int32_t Root = 0;
    std::int32_t Count = 0;
    TPoolMark Mark;
  };
  TKnownKeyCount knownKeyCount_;
  // The record current_ holds as last fetched whole, and the data file's
  // stamp and pool then: while they stand the file holds the same bytes, so
  // reading that record again would copy what is already there (exclusive
  // tables without computed fields only; 0: none).
  struct TKnownRecord {
    std::int32_t Number = 0;
    TPoolMark Mark;
  };
  TKnownRecord knownRecord_;
  // The record the last look-up by key copied out, and the data file's
  // stamp and pool then (PlaceOnRecord).
  TKnownRecord lookedUp_;
  // A free-standing page for searches that may not change the position,
  // made at the first such search of an open (Scratch).
  std::unique_ptr<TPage> scratch_;
  std::int32_t entry_ = 0;
  // The walk over the active index's tree.
  std::unique_ptr<TIndexTree> tree_;
  // LookUpRecordsByKey's record numbers, kept for its next call.
  std::vector<std::int32_t> keyRecordNumbers_;
  // FetchKeyRecords' copies, kept for its next call.
  std::vector<TBlockCopy> keyRecordCopies_;
  // Where look-ups on unique indexes led (LookUpRecordByKey): the record
  // number for an index and key, 0 for none. It answers only while no other
  // session or process can write the table and the table is in the state
  // it was filled in; it then saves the index descent, whose leaf a small
  // index pool has often let go between two runs of a statement.
  struct TLookUpStamp {
    TTableContents Contents;
    std::uint64_t IndexPool = 0;
    std::int32_t IndexPages = 0;
    bool operator==(const TLookUpStamp&) const = default;
  };
  TLookUpStamp lookUpStamp_;
  TLookUpMemory lookUps_;
  // The key layout of the index last looked up in while the remembered
  // look-ups held: a remembered key is answered without switching to it.
  TActiveIndex lookUpLayout_;
  bool lookUpLayoutKept_ = false;
  // While the remembered look-ups do not hold (inside a transaction): what
  // that layout was made under, which keeps it standing for look-ups in the
  // same index.
  TLayoutStamp lookUpLayoutStamp_;
  // When that layout's key is one 32-bit integer field alone: the field's
  // offset in a record, its key then built as one word; -1 otherwise.
  std::int32_t lookUpWordSlot_ = -1;
  // Whether the remembered look-ups can answer now; forgets them when the
  // table is not as they were made in. `checked`: the operation's own
  // check has just found the table unchanged (BeginCheckedOperation).
  bool LookUpsUsable(bool checked);
  void ForgetLookUps();
  std::int32_t physical_ = 0;
  bool atBeginning_ = false;
  bool atEnd_ = false;
  // Set when a re-settle found the current record gone and stands on the
  // one after it.
  bool aheadAfterResettle_ = false;
  // Set while the position stands on a listed key (unplacedKey_, record
  // physical_) that was not looked up in the index: page_, entry_ and
  // ordinal_ then describe an older position.
  bool unplaced_ = false;
  // Not zeroed: read only while unplaced_, and filled before it is set.
  TKeyBuffer unplacedKey_;
  // The record read for an unplaced position, checked before it is taken.
  std::vector<std::uint8_t> listed_;

  // Active index, and the layout the next one is built in (see
  // LoadActiveIndex).
  TActiveIndex active_;
  TActiveIndex spareIndex_;
  // Layouts swapped in so far, and whether the spare holds a whole one
  // (the layout the last swap took out): a scope that switched indexes
  // swaps its first one back in rather than loading it again.
  std::uint64_t layoutLoads_ = 0;
  bool spareWhole_ = false;
  // Layouts built since the descriptors last changed: a write walks every
  // index of its table, and a statement's look-up and write switch to the
  // primary index each, so each layout is built once and copied after.
  std::unique_ptr<TKeptLayouts> keptLayouts_;

  // Range.
  std::int32_t rangeFirst_ = 0;
  std::int32_t rangeLast_ = 0;
  // Not zeroed: read only while rangeActive_, and SetRange fills both
  // before it sets it.
  TKeyBuffer rangeStart_;
  TKeyBuffer rangeEnd_;
  bool rangeActive_ = false;

  // Visible records: the home of the range's count and the filters.
  TVisibleRecords visible_;

  // Fields.
  std::vector<std::unique_ptr<TFieldDescriptor>> fields_;
  std::vector<TExpToken*> expressions_;
  std::uint16_t recordSize_ = 0;
  std::uint16_t tableRecordSize_ = 0;
  bool hasConstraints_ = false;
  bool hasDefaults_ = false;
  bool hasComputed_ = false;
  bool hasAutoInc_ = false;
  bool computing_ = false;
  std::uint16_t evaluationErrorCode_ = errFilterError;

  // Locale.
  TLocaleID locale_ = 0;
  TLocaleSortTable sortTable_{};

  // Text-index parameters.
  TLocaleStringList stopWords_;
  TCharSet spaceChars_;
  TCharSet includeChars_;
  bool textParamsChanged_ = false;
  bool textParamsLoaded_ = false;

  // Open BLOBs.
  std::vector<std::unique_ptr<TOpenBlob>> blobs_;
  std::int32_t nextBlobHandle_ = 0;
  std::int32_t blobBlocksAhead_ = 0;

  // A record-by-record scan under way: read-ahead follows its bitmap.
  const TRecordsBitmap* scanBits_ = nullptr;
  std::int32_t scanRecord_ = 0;
  // Keys gathered while deferring: per index, each key (the index's key
  // length) followed by its record's slot number.
  struct TDeferredKeys {
    std::int32_t KeyLength = 0;
    std::vector<std::uint8_t> Entries;
  };
  std::vector<TDeferredKeys> deferredKeys_;
  bool deferringKeys_ = false;
  // The builder of the fill under way, bulkMemory_'s.
  TBulkTableBuilder* bulkFill_ = nullptr;
  std::unique_ptr<TBulkMemory> bulkMemory_;
  void PutBulkBatch();
  // The bitmap whose records the last read-ahead window wants (null: all).
  const TRecordsBitmap* readAheadBits_ = nullptr;
};

}  // namespace pictova::db
