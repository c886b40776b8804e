#pragma once
// TVellumBaseDataSet and TVellumDataSet: the dataset model over an engine
// cursor. TVellumDataSet owns the cursor (through a TCursorLink) from open
// to close and maps every record hook of TDataSet onto a cursor call.
//
// Record buffer of one row (BufferSize bytes):
//   0                 the cursor's record (RecordSize bytes)
//   info offset       record number (4 bytes), bookmark flag (1 byte)
//   info offset + 8   the cursor's bookmark of the record
// The old-record buffer keeps the record as it was when an edit began.
//
// The cursor itself comes from the derived class (CreateCursor); a result
// table's cursor belongs to its statement and is not freed here. Failures:
// "Error creating table handle" when no cursor is made, "Table is not in
// edit or insert mode" and "Field '%s' cannot be modified" for writes the
// state does not allow, and the cursor's engine errors.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/components/cursor_link.h"
#include "db/components/dataset.h"
#include "db/components/stream.h"
#include "db/components/variant.h"
#include "db/components/vellum_field_defs.h"

namespace pictova::db {

// A set of filter options, one bit each.
using TFilterOptions = std::uint8_t;
inline constexpr TFilterOptions foCaseInsensitive = 1;
inline constexpr TFilterOptions foNoPartialCompare = 2;
// A set of locate options, one bit each.
using TLocateOptions = std::uint8_t;
inline constexpr TLocateOptions loCaseInsensitive = 1;
inline constexpr TLocateOptions loPartialKey = 2;

using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;

// Events of long table operations (a statement's or a cursor's).
using TProgressEvent = std::function<void(TDataSet& sender, int percentDone)>;
using TSteppedProgressEvent = std::function<void(TDataSet& sender, const std::string& step, int percentDone)>;
using TLogEvent = std::function<void(TDataSet& sender, const std::string& logMessage)>;
// `cause` is one of the data-loss causes (dlUnknown 0 ... dlFieldConversion 4).
using TDataLostEvent = std::function<void(TDataSet& sender, std::uint8_t cause, const std::string& contextInfo,
                                          bool& continueWork, bool& stopAsking)>;

class TVellumBaseDataSet : public TDataSet {
 public:
  explicit TVellumBaseDataSet(TComponent* owner) : TDataSet(owner) {}
  // The cursor while open (null when closed).
  TCursorLink* Cursor() const { return cursor_.get(); }
  // The link BLOB streams work through (null when none), and whether it
  // numbers fields as the table does.
  virtual TCursorLink* BlobLink(bool& tableNumbering) {
    tableNumbering = false;
    return cursor_.get();
  }
  // A BLOB field written through a stream in the current edit.
  bool BlobModified(int fieldNo) const;

 protected:
  friend class TVellumBlobStream;
  void SetBlobModified(int fieldNo);
  void ClearBlobsModified() { modifiedBlobs_.clear(); }

  // Adds a dataset field definition for a descriptor's values (nothing for
  // an unknown type).
  virtual void AddFieldDefFromDescriptor(const TFieldDefValues& values, int fieldNo);
  // The field definitions of the cursor's visible fields, by position.
  void FieldDefsFromCursor(TCursorLink& cursor, bool tableNumbering);

  std::unique_ptr<TCursorLink> cursor_;

 private:
  std::vector<int> modifiedBlobs_;
};

class TVellumDataSet : public TVellumBaseDataSet {
 public:
  explicit TVellumDataSet(TComponent* owner) : TVellumBaseDataSet(owner) {}
  ~TVellumDataSet() override;

  bool AutoDisplayLabels() const { return autoDisplayLabels_; }
  void SetAutoDisplayLabels(bool value);
  bool CopyOnAppend() const { return copyOnAppend_; }
  void SetCopyOnAppend(bool value) { copyOnAppend_ = value; }

  // Filters: the text (an expression over the fields), its options, the
  // record event, and whether they restrict the rows seen.
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& text) { SetFilterData(text, filterOptions_); }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  void SetFilterOptions(TFilterOptions options) { SetFilterData(filter_, options); }
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool filtered);
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  void SetOnFilterRecord(TFilterRecordEvent handler);
  // Seconds the cursor spent activating the dataset's filters.
  double FilterTime() const { return filterTime_; }

  // Search. Key fields are names separated by ";"; several values come as
  // a variant array.
  bool Locate(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options);
  // The result fields' values of the first record that matches (one value
  // or an array), Null when none; the position stays.
  TVariant Lookup(const std::string& keyFields, const TVariant& keyValues, const std::string& resultFields);
  // The first, last, next or prior record that the filters accept, also
  // when the dataset is not filtered.
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }

  TProgressEvent OnAlterProgress, OnOptimizeProgress, OnExportProgress, OnImportProgress, OnIndexProgress;
  TProgressEvent OnCopyProgress, OnLoadFromStreamProgress, OnSaveToStreamProgress;

  // Whole-table transfers (the table and query components make them):
  // delimited text out of the visible records and into the table, and the
  // engine's table stream out of and into a stream. `fieldNames` null
  // means every field (export and import without headers); with headers
  // the file's first line names the import's columns. Each reports to its
  // progress event, ending at 100. A failed or cancelled transfer (an
  // exception from a progress event cancels) leaves its target as it was:
  // the file or the stream untouched, the table without any of the
  // records (unless a transaction of the caller's own was running: its
  // rollback then takes them). Export and import answer the records
  // written and appended.
  virtual std::int32_t ImportTable(const std::string& fileName, char delimiter, bool readHeaders,
                                   const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                                   const std::string& timeFormat, char decimalSeparator) = 0;
  virtual std::int32_t ExportTable(const std::string& fileName, char delimiter, bool writeHeaders,
                                   const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                                   const std::string& timeFormat, char decimalSeparator) = 0;
  virtual void LoadFromStream(TStream& stream) = 0;
  // Replaces the stream's content (only once the save went through).
  virtual void SaveToStream(TStream& stream) = 0;

  // Linked-copy mode: the dataset's cursor (its table open exclusively)
  // holds a copy of the source's visible records, made at once and again
  // at every Refresh (OnCopyProgress). Null, or the source closing, ends
  // it.
  void SetCopySource(TVellumDataSet* source);
  TVellumDataSet* CopySource() const { return copyLink_.DataSet() != nullptr ? copySource_ : nullptr; }
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TDataLostEvent OnDataLost;

  bool GetFieldData(TField& field, void* buffer) override;
  void SetFieldData(TField& field, const void* buffer) override;
  std::int32_t GetBlobFieldData(int fieldNo, std::vector<std::uint8_t>& bytes) override;
  void SetBlobFieldData(TField& field, const std::vector<std::uint8_t>& bytes) override;
  void InitFieldDefs() override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark* left, const TBookmark* right) override;

 protected:
  virtual std::unique_ptr<TCursorLink> CreateCursor() { return nullptr; }
  virtual void DestroyCursor();
  virtual std::int32_t GetVisibleRecordCount();
  virtual void ClearFieldDefs();
  virtual void AfterCursorOpen() {}
  virtual void ApplyDisplayLabels();
  virtual void ApplyFieldOrigins();
  // Whether the cursor is a live SQL result: a table's own cursor that the
  // statement's WHERE filters (counted as the table when filtered counts
  // are off).
  virtual bool LiveResult() const { return false; }

  void OpenCursor() override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  std::size_t RecordBufferSize() const override { return bufferSize_; }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void InternalGotoBookmark(const std::uint8_t* bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) override;
  std::int32_t BookmarkSize() const override { return bookmarkSize_; }
  std::int32_t GetRecordCount() override;
  std::int32_t GetRecNo() override;
  void SetRecNoHook(std::int32_t number) override;
  bool GetCanModify() override { return canModify_; }
  void DoOnNewRecord() override;
  bool GetActiveRecordBuffer(TRecordBuffer& buffer) override;

  // The active index's key fields (field numbers; -1 RecordID, -2
  // RecordHash), read at open and when the index changes.
  void ReadIndexInfo();
  const std::vector<std::int16_t>& IndexFields() const { return indexFields_; }
  // Moves the cursor to another index (empty: the primary one) and makes
  // the buffers fit its bookmarks.
  void SwitchToIndex(const std::string& indexName);
  // The dataset's field for a key field of the active index.
  TField& IndexFieldAt(int position);
  void SetIndexFieldValue(int position, const TVariant& value);

  // Key buffers: 0 the search key, 1 and 2 the range start and end being
  // entered, 3 and 4 the range last applied, 5 the copy kept for a cancel.
  enum : int { kbSearch = 0, kbRangeStart = 1, kbRangeEnd = 2, kbAppliedStart = 3, kbAppliedEnd = 4, kbSaved = 5 };
  // Enters the set-key state on the numbered buffer (cleared when asked).
  void SetKeyBuffer(int number, bool clear);
  // Leaves the set-key state keeping (commit) or dropping the key entered.
  void PostKeyBuffer(bool commit);
  // Range start and end both become the key of these index field values.
  void SetRangeFromValues(const std::vector<TVariant>& values);
  // True when the cursor's range changed.
  bool ApplyRange();
  bool ResetRange();
  // How many leading index fields the current key buffer uses (0: all).
  int KeyFieldCount() const;
  void SetKeyFieldCount(int count);
  // Sets buffer `number` from values in one go (the set-key state left as
  // it was).
  void SetKeyFields(int number, const std::vector<TVariant>& values);
  // Searches the active index for key buffer 0: true when an equal key was
  // found; with `nearest` the dataset moves to the first key not below it.
  bool GotoKeyBuffer(bool nearest);
  virtual void SuspendFilters();
  virtual void RestoreFilters();
  void ClearFilters();
  void SetFiltersActive(bool active);

  void PostKeyState(bool commit) override { PostKeyBuffer(commit); }

  // The transfers on a cursor: the dataset's own, or one opened for them.
  std::int32_t ImportFromTextFile(TCursorLink& cursor, const std::string& fileName, char delimiter, bool readHeaders,
                                  const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                                  const std::string& timeFormat, char decimalSeparator);
  std::int32_t ExportToTextFile(TCursorLink& cursor, const std::string& fileName, char delimiter, bool writeHeaders,
                                const std::vector<std::string>* fieldNames, const std::string& dateFormat,
                                const std::string& timeFormat, char decimalSeparator);
  void LoadFromStreamData(TCursorLink& cursor, TStream& stream);
  void SaveToStreamData(TCursorLink& cursor, TStream& stream);

 private:
  using TKeyBuffer = std::vector<std::uint8_t>;
  struct TSavedFilters {
    bool Filtered = false;
    bool FiltersActive = false;
    std::string Filter;
    TFilterOptions Options = 0;
    int ExpressionFilter = 0;
    int CallbackFilter = 0;
    double Time = 0;
  };

  // Follows the copy source: its closing ends linked-copy mode.
  class TCopyLink : public TDataLink {
   public:
    explicit TCopyLink(TVellumDataSet& dataSet) : dataSet_(dataSet) {}

   protected:
    void ActiveChanged() override;

   private:
    TVellumDataSet& dataSet_;
  };

  void ComputeLayout();
  // Fills the table from `block` or the file, all or nothing (see
  // ImportTable), with the position and buffers brought up to date.
  template <class Work>
  auto AppendAllOrNothing(TCursorLink& cursor, Work&& work);
  void CopyFromSource();
  static TCursorLink::TProgress Adapter(TVellumDataSet& dataSet, const TProgressEvent& event);
  // Filters.
  void SetFilterData(const std::string& text, TFilterOptions options);
  int CreateExpressionFilter(const std::string& text, TFilterOptions options);
  int CreateCallbackFilter();
  void InstallFilter(int& slot, int filter);
  void ActivateFilters();
  void DeactivateFilters();
  bool FilterRecordCallback(const std::uint8_t* record);
  // Keys.
  void AllocateKeyBuffers();
  void InitKeyBuffer(TKeyBuffer& buffer);
  std::uint8_t* KeyRecord(int number) { return keyBuffers_[static_cast<std::size_t>(number)].data() + 8; }
  static std::int32_t KeyCount(const TKeyBuffer& buffer);
  static void SetKeyCount(TKeyBuffer& buffer, std::int32_t count);
  // Search.
  bool LocateRecord(const std::string& keyFields, const TVariant& keyValues, TLocateOptions options);
  bool FindRecord(bool restart, bool forward);
  std::vector<TField*> FieldList(const std::string& names);

  std::int32_t recordSize_ = 0;
  std::int32_t infoOffset_ = 0;
  std::int32_t bookmarkOffset_ = 0;
  std::size_t bufferSize_ = 0;
  std::int32_t bookmarkSize_ = 0;
  bool canModify_ = false;
  bool hasComputedFields_ = false;
  std::vector<std::uint8_t> oldRecord_;
  std::vector<std::int16_t> indexFields_;
  bool autoDisplayLabels_ = false;
  bool copyOnAppend_ = false;

  std::string filter_;
  TFilterOptions filterOptions_ = 0;
  bool filtered_ = false;
  bool filtersActive_ = false;
  TFilterRecordEvent onFilterRecord_;
  int expressionFilter_ = 0;
  int callbackFilter_ = 0;
  double filterTime_ = 0;
  // The record field access reads in the filter and calculation states.
  std::uint8_t* filterBuffer_ = nullptr;
  TSavedFilters savedFilters_;

  TCopyLink copyLink_{*this};
  TVellumDataSet* copySource_ = nullptr;

  std::array<TKeyBuffer, 6> keyBuffers_;
  std::array<TKeyBuffer, 6> suspendedKeys_;
  int currentKey_ = kbSearch;
  // The record a locate or lookup fills and reads.
  std::vector<std::uint8_t> searchRecord_;
};

}  // namespace pictova::db
