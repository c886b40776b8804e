/*
 * Holds a BLOB field's bytes in memory for a cursor. SetSize and Write grow the buffer,
 * zero-filling any gap, and set Modified when the size changes. Compress and Decompress, through
 * the engine, swap in the packed or plain form when the field's compression level is nonzero.
 */
#include "db/storage/blob_buffer.h"

#include <cstring>

#include "db/storage/data_engine.h"

namespace pictova::db {

TBlobBuffer::TBlobBuffer(TCursorServices* cursor) : cursor_(cursor) {}

void TBlobBuffer::SetSize(std::int32_t size) {
  if (size < 0) size = 0;
  if (size == Size()) return;
  Modified = true;
  data_.resize(static_cast<std::size_t>(size), 0);
}

void TBlobBuffer::Write(std::int32_t offset, std::int32_t count, const void* source) {
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  const auto at = static_cast<std::size_t>(offset);
  const auto length = static_cast<std::size_t>(count);
  const std::size_t size = data_.size();
  if (at + length <= size) {
    if (length > 0) std::memcpy(data_.data() + at, bytes, length);
    return;
  }
  Modified = true;
  // What lies within the old data is copied over it, the rest appended.
  const std::size_t inside = at < size ? size - at : 0;
  if (inside > 0) std::memcpy(data_.data() + at, bytes, inside);
  if (at > size) data_.resize(at, 0);
  data_.insert(data_.end(), bytes + inside, bytes + length);
}

void TBlobBuffer::Compress(TDataEngine& engine) {
  // With no field, a compression level of 0 or no data, nothing is packed and the bytes stay as
  // they are.
  if (Field == nullptr || Field->CompressionLevel() == 0 || data_.empty()) return;
  std::vector<std::uint8_t> packed;
  engine.Compress(data_.data(), static_cast<std::uint32_t>(data_.size()), Field->CompressionLevel(), packed);
  data_.swap(packed);
}

void TBlobBuffer::Decompress(TDataEngine& engine) {
  if (Field == nullptr || Field->CompressionLevel() == 0 || data_.empty()) return;
  std::vector<std::uint8_t> plain;
  engine.Decompress(data_.data(), static_cast<std::uint32_t>(data_.size()), plain);
  data_.swap(plain);
}

}  // namespace pictova::db
