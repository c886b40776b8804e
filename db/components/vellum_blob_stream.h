#pragma once
// TVellumBlobStream: a stream over one BLOB field of a dataset's current
// record, through the cursor's BLOB operations. A read stream on a browsed
// record opens the value and gives it back when the stream goes; a write
// stream (only while the record is being edited or inserted) starts from
// an empty value, and what it writes stays with the record until the
// record is posted or cancelled: a cancel leaves the stored value as it
// was.
//
// The field and its dataset must outlive the stream; a stream lives for
// one read or write of one field. Failures: "Field '%s' cannot be
// modified" and "Table is not in edit or insert mode" when a write stream
// is not allowed, "Invalid class typecast" for a field of another kind of
// dataset, and the cursor's engine errors.

#include <cstdint>

#include "db/components/stream.h"

namespace pictova::db {

class TField;
class TVellumBaseDataSet;

enum TBlobStreamMode : std::uint8_t { bmRead, bmWrite, bmReadWrite };

class TVellumBlobStream : public TStream {
 public:
  TVellumBlobStream(TField& field, TBlobStreamMode mode);
  ~TVellumBlobStream() override;
  TVellumBlobStream(const TVellumBlobStream&) = delete;
  TVellumBlobStream& operator=(const TVellumBlobStream&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // No bounds are applied; reads beyond the end answer 0.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t size) override;
  // Cuts the value at the position.
  void Truncate();

 private:
  // The cursor's 32-bit position, or a refusal for one beyond it.
  std::int32_t CursorOffset(std::int64_t value) const;

  TField& field_;
  TVellumBaseDataSet* dataSet_ = nullptr;
  std::uint8_t* record_ = nullptr;
  int fieldNo_ = 0;
  bool tableNumbering_ = false;
  bool writable_ = false;
  bool opened_ = false;
  bool modified_ = false;
  std::int64_t position_ = 0;
};

}  // namespace pictova::db
