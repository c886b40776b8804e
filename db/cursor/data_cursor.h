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
#include <memory>
#include <string>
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
#include "db/cursor/visible_records.h"
#include "db/storage/cursor_services.h"
#include "db/storage/data_locale.h"
#include "db/storage/field_descriptor.h"
#include "db/storage/index_descriptor.h"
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
class TRecord;

class TDataCursor : public TSafeObject,
                    public TCursorServices,
                    public TExpCursor,
                    public TExpSource,
                    public TExpColumnReader {
 public:
  explicit TDataCursor(TDataDirectory& directory);
  ~TDataCursor() override;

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
  // Set by the SQL engine while it walks and changes the same table.
  bool SuppressChangeCheck = false;

  void StoreFileCounters();
  void Reinitialize();
  void Refresh();

  // Checks (display name as context).
  void CheckExclusive();

  // Table and header information; the ones marked "closed too" read the
  // data file's header when the cursor is closed.
  std::int32_t GetRecordSize() const;
  int GetFieldCount() const;
  int GetBlobFieldCount() const;
  std::int32_t GetTableRecordCount() const;
  std::int32_t GetPhysicalRecordCount() const;
  std::int32_t GetIndexPageCount() const;
  std::int32_t GetBlobBlockCount() const;
  std::int32_t GetLastAutoIncValue() override;  // closed too
  std::uint32_t GetBlobBlockSize();             // closed too
  std::uint32_t GetBlobBlockDataSize();
  std::uint32_t GetIndexPageSize();  // closed too
  std::uint32_t GetIndexPageDataSize();
  TLocaleID GetTableLocale();           // closed too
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
  TFieldDescriptor& FieldByNumber(int position);
  TFieldDescriptor& GetFieldDescriptor(int position);
  TFieldDescriptor& GetTableFieldDescriptor(int fieldNumber);
  TFieldDescriptor& FieldByName(const std::string& name);
  bool FieldExists(const std::string& name) const;
  TFieldDescriptor* GetSourceFieldByName(const std::string& name);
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

  // ---- Index keys and key search ----------------------------------------

  int GetIndexCount();
  bool HasDefaultPrimaryIndex();
  const TIndexDescriptor& GetIndexDefinition(int number);
  bool IndexExists(const std::string& name);
  bool IndexMatchesFields(const TIndexDescriptor& requested, const TIndexDescriptor& index, bool compareDescending,
                          bool allowLonger);
  static std::uint32_t CalcIndexPageSize(int fieldCount, const TFieldDescriptor* fields, const TIndexSlots& indexes,
                                         int secondaryCount);

  std::uint8_t GetActiveIndex() const { return active_.Number; }
  void SetActiveIndex(std::uint8_t number);
  void SwitchIndex(std::uint8_t number);
  void SetIndexName(const std::string& name);
  std::int32_t GetBookmarkSize() const;

  void BuildKey(const std::uint8_t* record, std::uint8_t* key);
  int CompareKeys(const void* left, const void* right, std::int32_t length) override;
  std::int32_t GetCurrentKeyLength() override { return active_.KeyLength; }

  bool FindRecordByKey(const std::uint8_t* record, std::uint8_t* out);
  bool SeekKey(const std::uint8_t* record, int fieldCount);
  bool Locate(int count, const std::int16_t* fieldNumbers, std::uint8_t* out, std::int32_t partialLength,
              bool caseInsensitive, const std::uint8_t* values);

  // Ranges. With `keyIsBuffer` the sources are key buffers, else records.
  void SetRange(bool keyIsBuffer, const std::uint8_t* start, int startFieldCount, const std::uint8_t* end,
                int endFieldCount);
  void ResetRange();

  // ---- Navigation, record numbers and bookmarks -------------------------

  void SetToBegin();
  void SetToEnd();
  int GetNextRecord(std::uint8_t* out);
  int GetPriorRecord(std::uint8_t* out);
  int GetCurRecord(std::uint8_t* out, bool lock);
  int CloneCurRecord(std::uint8_t* out);
  bool SetToRecNo(std::int32_t number);
  std::int32_t GetRecNo();
  std::int32_t GetRecordCount() override;
  std::int32_t GetCurrentRecordNumber() const;
  void GetBookmark(std::uint8_t* destination);
  bool SetToBookmark(const std::uint8_t* bookmark, bool keepEnds, bool insideBracket);
  int CompareBookmarks(const std::uint8_t* left, const std::uint8_t* right);
  std::int32_t GetReadAheadCount(std::int32_t ceiling, int direction) override;
  std::int32_t GetBlobReadAheadCount(std::int32_t ceiling) override;

  // ---- Record writing and record locks ----------------------------------

  void AppendRecord(std::uint8_t* record, bool reposition, bool computeHash, bool skipUniqueChecks, bool keepAutoInc,
                    bool keepNumberWord);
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
  void EndOperation();
  void ReadLockTable();
  void CheckForChanges();
  bool CountersChanged();
  void WriteLockTable();
  void WriteUnlockTable();
  void FlushTable(bool force, bool dataChanged, bool indexChanged, bool blobChanged);
  void CheckWritable();
  void CheckClosed();
  void CommitPendingTransaction();
  // The 512-byte data header and the text of the table's password (open or
  // closed). 12036 for a file that is no table of this engine, 12035 for an
  // older format, 10498 for an encrypted table without a known password.
  void GetDataHeader(std::uint8_t* header, std::string& password);
  void DoRepairProgress(const std::string& message, int percent);
  void DoProgress(int percent);
  void DoDataLost(TDataLostCause cause, const std::string& context, bool& stopAsking, bool& continueWork);
  bool HasDataLostHandler() const { return dataLost_ != nullptr; }
  // Forwarding to the table and database.
  void RenameTableFiles(TDataDirectory& target, bool toBackup, const std::string& newName);
  void BackupIndexFile(TDataDirectory& target);
  void RestoreIndexFile(TDataDirectory& source, bool keepCurrent, bool deleteBackup);
  void DiscardBuffers();
  std::uint8_t* GetCurrentRecordBuffer() { return current_.data(); }
  TFieldDescriptor& FindCursorFieldByNumber(int fieldNumber);
  TFieldDescriptor* FindTableFieldByName(const std::string& name);
  void SetTableFieldDescriptor(int fieldNumber, const TFieldDescriptor& descriptor);
  void ValidateRecordConstraints(const std::uint8_t* record);
  void ComputeFields(std::uint8_t* record);
  void CalcRecordHash(const std::uint8_t* record, TMD5Digest& hash);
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
  void PadKeyLow(std::uint8_t* key, std::int32_t length);
  void PadKeyHigh(std::uint8_t* key, std::int32_t length);
  bool FindKeyInIndex(std::uint8_t indexNumber, const std::uint8_t* values, std::uint8_t* out,
                      std::int32_t partialLength, bool nearest, int fieldCount);
  bool PositionOnKey(const std::uint8_t* key, bool nearest, bool settle);
  void ClearRange();
  void CalcRangePositions();
  bool RangeActive() const { return rangeActive_; }
  // Sets the record numbers of the leaf's entries from `entry` on, up to the
  // last key not above `endKey`, following the leaf chain. `leaf` is a
  // free-standing page; `changed` is set when a read met a table change.
  void MarkLeafRangeRecords(TPage& leaf, TRecordsBitmap& bitmap, bool& changed, std::int32_t& entry,
                            const std::uint8_t* endKey);
  void SetTableRecordCount(std::int32_t count);
  void IncTableRecordCount();
  void DecTableRecordCount();
  void MoveBy(std::int32_t count);
  void ReadCurrentRecord(int direction);
  void ReadRecordByNumber(std::int32_t number);
  void GoFirst();
  void GoLast();
  void SkipInvisible(int mode);
  void Resettle();
  void SetEmptyPosition();
  bool AtBeginning() const { return atBeginning_; }
  bool AtEnd() const { return atEnd_; }
  // Visible records (range and filters).
  bool IsRecordVisible(std::int32_t recordNumber, const std::uint8_t* record);
  void RecheckRecordFilters(std::int32_t recordNumber, const std::uint8_t* record);
  void ClearRecordFromFilters(std::int32_t recordNumber);
  void UpdateBitmapNavigation();
  void CombineFilterBitmaps();
  void AssignAutoIncValues(std::uint8_t* record, bool afterWrite);
  void AssignRecordID(std::uint8_t* record, bool afterWrite);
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
  // FreeBlobBlock puts a pinned block at the head of the chain.
  std::int32_t NewBlobBlock(TBlock*& block);
  void FreeBlobBlock(TBlock& block);
  void InsertKey(const std::uint8_t* key, std::int32_t recordNumber);
  void DeleteKey(const std::uint8_t* key);
  void UpdateKey(const std::uint8_t* oldKey, const std::uint8_t* newKey, std::int32_t recordNumber);
  bool KeyExists(const std::uint8_t* key);
  [[noreturn]] void RaiseDuplicateKey();
  void FreeIndexTree(std::int32_t page);
  bool KeyPointsToRecord(const std::uint8_t* key, std::int32_t recordNumber);
  bool VerifyIndexSubtree(std::int32_t page, const std::uint8_t* firstKey, std::int64_t expectedCount);
  // The head of the free page chain (or a new page), cleared for the key
  // layout of `indexNumber` and pinned; returns its number. NewParamPage
  // does the same for the text-index parameter chain. FreeIndexPage puts a
  // pinned page at the head of the chain. Pins go back through the table.
  std::int32_t NewIndexPage(TPage*& page, std::uint8_t indexNumber);
  std::int32_t NewParamPage(TPage*& page);
  void FreeIndexPage(TPage& page);
  void DeleteIndexAt(int number, bool rebuildPrimary, bool remove);
  void RebuildPrimaryIndex();
  void RemoveDuplicateRecord(std::uint8_t* record, int indexNumber);
  bool IsTextIndexedField(int fieldNumber);
  struct TOpenBlob;
  struct TPositionSnapshot;
  class TPinnedPage;
  class TPinnedRecord;
  class TPinnedBlock;
  class TImplicitTransaction;
  class TActiveIndexKeeper;
  class TIndexTree;
  struct TTableChanged {};

  // Errors (the public RaiseError without its no-op for 0).
  [[noreturn]] void Raise(std::uint16_t code, const std::string& field = {}, const std::string& index = {}) const;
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

  // Fields.
  TFieldDescriptor* TableField(int fieldNumber);
  void WriteFieldValue(const TFieldDescriptor& field, std::uint8_t* record, const void* value, bool blobSign);
  std::uint8_t* FieldSlot(const TFieldDescriptor& field, std::uint8_t* record) const;
  const std::uint8_t* FieldSlot(const TFieldDescriptor& field, const std::uint8_t* record) const;
  bool FieldIsNull(const TFieldDescriptor& field, const std::uint8_t* record) const;
  void ReadColumn(const TFieldDescriptor& field, const std::uint8_t* record, TExpToken& column);

  // Keys.
  void LoadActiveIndex(std::uint8_t number);
  void BuildKeyFor(const TActiveIndex& index, const std::uint8_t* record, std::uint8_t* key);
  std::int32_t PartialKeyLength(int fieldCount, std::int32_t partialLength) const;
  void PadKey(std::uint8_t* key, std::int32_t length, bool high);
  std::uint8_t LowestChar() const;
  std::uint8_t HighestChar() const;

  // Pages of the active index.
  // Pins a page of the active index; throws TTableChanged when the read
  // found the table changed.
  TPage* FetchPage(std::int32_t number);
  template <class Work>
  auto Retrying(Work work) -> decltype(work());
  // Bracket and restart around a whole operation.
  template <class Work>
  auto Operation(Work work) -> decltype(work());
  void RecoverFromChange();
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
  bool InsideRange(const std::uint8_t* key);
  bool MoveInIndex(std::int32_t count);
  bool ReloadCurrentPage();
  void CopyCurrentRecordOut(std::uint8_t* out);
  void ApplyRangeAndFilters();
  bool FetchRecord(std::int32_t number, int direction, std::uint8_t* destination);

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
  void CheckUniqueKeys(const std::uint8_t* record, const std::uint8_t* previous);
  void CheckBlobSlots(const std::uint8_t* record);
  bool SameBlobStamps(const std::uint8_t* a, const std::uint8_t* b);
  void RepositionAfterWrite(std::int32_t recordNumber, const std::uint8_t* record);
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
  TFieldDescriptor& BlobField(int field, bool tableField);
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

  // Text index.
  void AddRecordWords(const std::uint8_t* record);
  bool UpdateRecordWords(const std::uint8_t* newRecord, const std::uint8_t* oldRecord);
  void DeleteRecordWords(const std::uint8_t* record);
  void FieldText(const TFieldDescriptor& field, const std::uint8_t* record, bool saved, bool& present,
                 std::string& text);
  void TextWords(const TFieldDescriptor& field, const std::string& text, TLocaleStringList& words);
  void BuildTextKey(int fieldNumber, const std::string& word, std::int32_t recordID, std::uint8_t* key);
  bool HasTextIndex();
  void PrepareTextMatch(std::int16_t fieldNumber, std::string_view text, std::string_view searchText,
                        TLocaleStringList& searchWords, TLocaleStringList& words);

  TDataDirectory& directory_;
  TDataTable* table_ = nullptr;
  std::string tableName_;
  std::string displayName_;
  std::int32_t dataCounter_ = 0;
  std::int32_t indexCounter_ = 0;
  std::int32_t blobCounter_ = 0;
  bool open_ = false;
  bool noLocking_ = false;
  int operationDepth_ = 0;
  // The record locked by an edit under pessimistic locking (0: none).
  std::int32_t editLocked_ = 0;

  // Record buffers.
  std::vector<std::uint8_t> current_;
  std::vector<std::uint8_t> editImage_;
  std::vector<std::uint8_t> newImage_;
  std::vector<std::uint8_t> spare_;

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
  // A free-standing page for searches that may not change the position.
  std::unique_ptr<TPage> scratch_;
  std::int32_t entry_ = 0;
  // The walk over the active index's tree.
  std::unique_ptr<TIndexTree> tree_;
  std::int32_t physical_ = 0;
  bool atBeginning_ = false;
  bool atEnd_ = false;
  // Set when a re-settle found the current record gone and stands on the
  // one after it.
  bool aheadAfterResettle_ = false;

  // Active index.
  TActiveIndex active_;

  // Range.
  std::int32_t rangeFirst_ = 0;
  std::int32_t rangeLast_ = 0;
  TKeyBuffer rangeStart_{};
  TKeyBuffer rangeEnd_{};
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

  // Locale.
  TLocaleID locale_ = 0;
  TLocaleSortTable sortTable_{};

  // Bookmark of the current position.
  TKeyBuffer bookmark_{};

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
};

}  // namespace pictova::db
