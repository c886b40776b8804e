#pragma once
// TBlobBuffer: the in-memory copy of one open BLOB value that a cursor reads
// or edits. The cursor creates, fills and frees it (at most 128 per cursor)
// and decides which blocks the value occupies; this object only holds the
// bytes, a saved copy for cancelling an edit, and the compression of the
// value by its field's BLOB compression level through the engine's hooks.
//
// The field descriptor must outlive the buffer. Compress and Decompress
// raise 15001 / 15002; running out of memory throws std::bad_alloc.

#include <cstdint>
#include <vector>

#include "db/core/safe_object.h"
#include "db/storage/field_descriptor.h"

namespace pictova::db {

class TCursorServices;
class TDataEngine;

class TBlobBuffer : public TSafeObject {
 public:
  explicit TBlobBuffer(TCursorServices* cursor);

  // When the size changes: modified, the data grows with zeros or shrinks.
  void SetSize(std::int32_t size);
  // Puts `count` bytes at `offset` (both at least 0), growing the data to
  // their end as SetSize does; only the bytes between the old end and
  // `offset` are filled with zeros.
  void Write(std::int32_t offset, std::int32_t count, const void* source);
  std::int32_t Size() const { return static_cast<std::int32_t>(data_.size()); }
  std::uint8_t* Data() { return data_.data(); }
  const std::uint8_t* Data() const { return data_.data(); }
  void AddRef() { ++openCount_; }
  // Never below 0.
  void Release() {
    if (openCount_ > 0) --openCount_;
  }
  std::uint16_t OpenCount() const { return openCount_; }
  // The saved copy := the data.
  void SaveOriginal() { saved_ = data_; }
  const std::vector<std::uint8_t>& Original() const { return saved_; }
  // With a compression level above 0 and data present, the data is replaced
  // by its compressed (decompressed) form.
  void Compress(TDataEngine& engine);
  void Decompress(TDataEngine& engine);

  TCursorServices* Cursor() const { return cursor_; }

  bool Modified = false;
  std::int32_t BlobID = 0;
  const TFieldDescriptor* Field = nullptr;
  std::int32_t FirstBlock = 0;
  std::int32_t RecordNumber = 0;
  std::uint8_t OpenMode = 0;
  bool CursorFlag = false;
  bool Temporary = false;

 private:
  TCursorServices* cursor_;
  std::vector<std::uint8_t> data_;
  std::vector<std::uint8_t> saved_;
  std::uint16_t openCount_ = 0;
};

}  // namespace pictova::db
