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

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/components/cursor_link.h"
#include "db/components/dataset.h"
#include "db/components/vellum_field_defs.h"

namespace pictova::db {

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

  TProgressEvent OnAlterProgress, OnOptimizeProgress, OnExportProgress, OnImportProgress, OnIndexProgress;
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

 private:
  void ComputeLayout();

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
};

}  // namespace pictova::db
