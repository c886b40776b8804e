#include "db/storage/blob_buffer.h"

#include "db/storage/data_engine.h"

namespace pictova::db {

TBlobBuffer::TBlobBuffer(TCursorServices* cursor) : cursor_(cursor) {}

void TBlobBuffer::SetSize(std::int32_t size) {
  if (size < 0) size = 0;
  if (size == Size()) return;
  Modified = true;
  data_.resize(static_cast<std::size_t>(size), 0);
}

void TBlobBuffer::Compress(TDataEngine& engine) {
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
