#pragma once
// TVellumRecord: the record a trigger or write-error event receives: a
// dataset (TVellumRecordDataSet) over exactly one record buffer that
// belongs to the engine, with the record's previous values readable in the
// old-value state. A before-trigger edits the record in place, so that its
// changes are what the engine writes.
//
// The buffers and the cursor link are the caller's and must outlive the
// attachment. Fields are addressed by table field number (or by cursor
// position when asked). Writing a BLOB field is refused.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "db/components/vellum_dataset.h"

namespace pictova::db {

class TVellumRecordDataSet : public TVellumBaseDataSet {
 public:
  TVellumRecordDataSet();
  ~TVellumRecordDataSet() override;

  void Attach(TCursorLink& cursor, std::int32_t recordNumber, bool tableNumbering, std::uint8_t* oldBuffer,
              std::uint8_t* currentBuffer);

  bool GetFieldData(TField& field, void* buffer) override;
  void SetFieldData(TField& field, const void* buffer) override;
  std::int32_t GetBlobFieldData(int fieldNo, std::vector<std::uint8_t>& bytes) override;
  void SetBlobFieldData(TField& field, const std::vector<std::uint8_t>& bytes) override;
  void InitFieldDefs() override;
  TCursorLink* BlobLink(bool& tableNumbering) override {
    tableNumbering = tableNumbering_;
    return link_;
  }
  // Runs `reader` with the fields showing the record's previous values.
  void ReadOldValues(const std::function<void()>& reader);

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return link_ != nullptr; }
  std::size_t RecordBufferSize() const override;
  TRecordBuffer AllocRecordBuffer() override { return current_; }
  void FreeRecordBuffer(TRecordBuffer& buffer) override { buffer = nullptr; }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalFirst() override { position_ = 0; }
  void InternalLast() override { position_ = 2; }
  void InternalInitRecord(TRecordBuffer) override {}
  void InternalPost() override {}
  void InternalDelete() override {}
  void InternalGotoBookmark(const std::uint8_t*) override {}
  void InternalSetToRecord(TRecordBuffer) override {}
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer) override { return bfCurrent; }
  void SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) override {}
  void GetBookmarkData(TRecordBuffer, std::uint8_t*) override {}
  std::int32_t BookmarkSize() const override { return 0; }
  std::int32_t GetRecordCount() override { return 1; }
  std::int32_t GetRecNo() override { return recordNumber_; }
  bool GetCanModify() override { return true; }
  bool GetActiveRecordBuffer(TRecordBuffer& buffer) override;
  // The engine checks the written record itself.
  void CheckRequiredFields() override {}

 private:
  TCursorLink* link_ = nullptr;
  bool tableNumbering_ = true;
  std::int32_t recordNumber_ = 0;
  std::uint8_t* current_ = nullptr;
  std::uint8_t* old_ = nullptr;
  int position_ = 0;
};

class TVellumRecord {
 public:
  TVellumRecord() = default;
  TVellumRecord(const TVellumRecord&) = delete;
  TVellumRecord& operator=(const TVellumRecord&) = delete;

  // Shows the record (re-opening the dataset when it was open).
  void Attach(TCursorLink& cursor, std::int32_t recordNumber, bool tableNumbering, std::uint8_t* oldBuffer,
              std::uint8_t* currentBuffer);
  void Edit();
  // Posts a changed record, else cancels; nothing unless editing.
  void EndEdit();
  bool IsEditing() const { return dataSet_.State() == dsEdit; }
  TVellumRecordDataSet& DataSet() { return dataSet_; }
  TField& FieldByName(const std::string& name) { return dataSet_.FieldByName(name); }
  void ReadOldValues(const std::function<void()>& reader) { dataSet_.ReadOldValues(reader); }

 private:
  TVellumRecordDataSet dataSet_;
};

}  // namespace pictova::db
