#pragma once
// TDataSet: the dataset model's record view over a cursor that a derived
// class supplies through the protected hooks below. It keeps one current
// record (the active buffer), the Bof/Eof flags, the state (browse, edit,
// insert ...), the fields made from the field definitions, and the events
// around opening, scrolling and editing.
//
// Moves go through the cursor from the active record: after anything that
// moved the cursor elsewhere (a fetch that ran off an end, a search), the
// cursor is put back on the active record by its bookmark before the next
// relative move, edit, post or delete.
//
// Ownership: the dataset owns its record buffers (made by AllocRecordBuffer,
// given back to FreeRecordBuffer), its field definitions and its fields.
// Derived classes close the dataset in their own destructor (Close needs
// their hooks). Not thread-safe: one thread at a time. Failures:
// EDatabaseError for misuse (a closed or read-only dataset, a write outside
// an editing state, a required field left empty) and whatever the hooks
// raise; a failed open leaves the dataset closed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/components/component.h"
#include "db/components/field.h"
#include "db/components/field_defs.h"

namespace pictova::db {

enum TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue,
  dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};
enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

using TRecordBuffer = std::uint8_t*;
using TBookmark = std::vector<std::uint8_t>;
using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;

// TDataLink: something that follows a dataset (a detail query following
// its master): told when the dataset opens or closes, when its current
// record changes as a whole, and when it checks browse mode. A link leaves
// its dataset when either goes.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  bool Active() const;

 protected:
  virtual void ActiveChanged() {}
  virtual void RecordChanged() {}
  virtual void CheckBrowseMode() {}

 private:
  friend class TDataSet;
  TDataSet* dataSet_ = nullptr;
};

class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return !hasRecord_; }
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }

  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  std::int32_t RecordCount() { return GetRecordCount(); }
  std::int32_t RecNo() { return GetRecNo(); }
  void SetRecNo(std::int32_t number) { SetRecNoHook(number); }
  void Refresh();

  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark) { return false; }
  // Null stands for no bookmark: 0 when both are null, 1 when only the
  // first is.
  virtual int CompareBookmarks(const TBookmark* left, const TBookmark* right);

  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Posts or cancels a pending edit (posting when something changed).
  void CheckBrowseMode();

  TFieldDefs& FieldDefs() { return fieldDefs_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index) const { return *fields_.at(static_cast<std::size_t>(index)); }
  TField* FindField(const std::string& name) const;
  TField& FieldByName(const std::string& name) const;

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnNewRecord;

  // Field access for TField (the record the state selects).
  virtual bool GetFieldData(TField& field, void* buffer) = 0;
  virtual void SetFieldData(TField& field, const void* buffer) = 0;
  // A BLOB field's whole value of the active record: its size, the bytes
  // in `bytes` (grown to fit, never shrunk).
  virtual std::int32_t GetBlobFieldData(int fieldNo, std::vector<std::uint8_t>& bytes) = 0;
  virtual void SetBlobFieldData(TField& field, const std::vector<std::uint8_t>& bytes) = 0;
  // Fills the field definitions from the cursor (called by FieldDefs().Update()).
  virtual void InitFieldDefs() = 0;

 protected:
  // Opening and closing: OpenCursor runs InternalOpen, CloseCursor
  // InternalClose; derived classes wrap them to make or free their cursor.
  virtual void OpenCursor();
  virtual void CloseCursor();
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;

  // Record buffers of RecordBufferSize bytes.
  virtual std::size_t RecordBufferSize() const = 0;
  virtual TRecordBuffer AllocRecordBuffer();
  virtual void FreeRecordBuffer(TRecordBuffer& buffer);
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalEdit() {}
  virtual void InternalPost() = 0;
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  virtual void InternalGotoBookmark(const std::uint8_t* bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, std::uint8_t* data) = 0;
  virtual std::int32_t BookmarkSize() const = 0;
  virtual std::int32_t GetRecordCount() { return -1; }
  virtual std::int32_t GetRecNo() { return -1; }
  virtual void SetRecNoHook(std::int32_t /*number*/) {}
  virtual bool GetCanModify() { return true; }
  virtual void DoOnNewRecord();
  virtual void DoBeforeClose();
  // Post (commit) or Cancel in the set-key state: the key entered is kept
  // or given up, and the dataset browses again.
  virtual void PostKeyState(bool commit);

  // The record buffer field access works on in the current state.
  virtual bool GetActiveRecordBuffer(TRecordBuffer& buffer) = 0;

  TRecordBuffer ActiveBuffer() const { return active_; }
  void SetState(TDataSetState state) { state_ = state; }
  void SetModified(bool modified) { modified_ = modified; }
  // A field's value changed: marks the record modified, runs OnChange.
  void FieldChanged(TField& field);
  // The cursor no longer stands on the active record.
  void CursorPosChanged() { cursorOnActive_ = false; }
  // Puts the cursor back on the active record when it left it.
  void UpdateCursorPos();
  // Reads the cursor's record (or its neighbour) into the active buffer.
  void Resync();
  // Frees and re-makes the record buffers (their size changed), keeping
  // nothing of their content.
  void ReallocateBuffers();
  void CheckActive() const;
  void CheckInactive() const;
  void CheckCanModify();

  // Fields.
  bool DefaultFields() const { return defaultFields_; }
  void CreateFields();
  void DestroyFields();
  // Before a post: "Field '%s' must have a value" for an empty required
  // field.
  virtual void CheckRequiredFields();
  // The record an insert replaced, and whether there was one.
  TRecordBuffer SavedBuffer() const { return saved_; }
  bool SavedHadRecord() const { return savedHasRecord_; }

  static void RunEvent(const TDataSetNotifyEvent& event, TDataSet& dataSet) {
    if (event) event(dataSet);
  }
  // AfterScroll, then the links hear of the new record.
  void DoAfterScroll();
  // The links hear that the record changed as a whole.
  void NotifyRecordChanged();

 private:
  friend class TDataLink;
  void NotifyActiveChanged();
  void OpenWithEvents();
  void CloseWithEvents();
  void AllocateBuffers();
  void FreeBuffers();
  void ReadFirstRecord();

  TDataSetState state_ = dsInactive;
  TFieldDefs fieldDefs_;
  std::vector<std::unique_ptr<TField>> fields_;
  bool defaultFields_ = true;
  TRecordBuffer active_ = nullptr;
  TRecordBuffer temp_ = nullptr;
  // The active record before an insert, put back by Cancel.
  TRecordBuffer saved_ = nullptr;
  bool hasRecord_ = false;
  bool savedHasRecord_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool savedBof_ = true;
  bool savedEof_ = true;
  bool modified_ = false;
  bool cursorOnActive_ = false;
  std::vector<TDataLink*> dataLinks_;
};

}  // namespace pictova::db
