/*
 * Holds one entry's bytes in a room until a write or resize would pass the memory limit, then
 * copies them to a swap file and sends every later call there. Read, Seek and Size use the file
 * once it exists and memory otherwise. Clear and the destructor remove the file; Clear also
 * returns the stream to memory and keeps the room's block.
 */
#include "zip/spill_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "zip/exceptions.h"
#include "zip/file_utils.h"

namespace pictova::zip {

TZaSpillStream::TZaSpillStream(const std::string& swap_folder, std::int64_t memory_limit)
    : swap_folder_(swap_folder), limit_(memory_limit) {}

TZaSpillStream::~TZaSpillStream() { DropFile(); }

void TZaSpillStream::DropFile() {
  file_.reset();
  if (!file_name_.empty()) ::unlink(file_name_.c_str());
  file_name_.clear();
}

void TZaSpillStream::Spill() {
  std::string name;
  const int fd = ZaCreateSwapFile(swap_folder_, name);
  file_name_ = name;
  file_ = std::make_unique<TFileStream>(fd, name);
  // The file takes over the memory's contents and position; size_ and pos_ are zeroed, but the
  // room keeps its block for reuse after Clear.
  file_->WriteBuffer(memory_.Data(), size_);
  file_->SetPosition(pos_);
  size_ = pos_ = 0;
}

std::int64_t TZaSpillStream::Read(void* buffer, std::int64_t count) {
  return file_ ? file_->Read(buffer, count) : ReadBytes(memory_.Data(), size_, pos_, buffer, count);
}

std::int64_t TZaSpillStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // The test runs before any byte is copied, so one write never lands partly in memory and partly
  // in the file.
  if (!file_ && pos_ + count > limit_) Spill();
  if (file_) return file_->Write(buffer, count);
  const std::int64_t end = pos_ + count;
  if (end > size_) {
    // The bytes written now are not zeroed first; only a gap a seek left
    // past the end is.
    std::uint8_t* data = memory_.Reserve(static_cast<std::size_t>(end), static_cast<std::size_t>(size_));
    // Example: with size_ 10 and pos_ 15 after a seek, writing 5 bytes gives end 20, zeroes bytes
    // 10 to 14 and sets size_ to 20.
    if (pos_ > size_) std::memset(data + size_, 0, static_cast<std::size_t>(pos_ - size_));
    size_ = end;
  }
  std::memcpy(memory_.Data() + pos_, buffer, static_cast<std::size_t>(count));
  pos_ = end;
  return count;
}

std::int64_t TZaSpillStream::Seek(std::int64_t offset, int origin) {
  return file_ ? file_->Seek(offset, origin) : MovePosition(pos_, offset, origin);
}

void TZaSpillStream::SetSize(std::int64_t size) {
  if (!file_ && size > limit_) Spill();
  if (file_) {
    file_->SetSize(size);
    return;
  }
  if (size > size_) {
    // New room reads as zeros.
    std::uint8_t* data = memory_.Reserve(static_cast<std::size_t>(size), static_cast<std::size_t>(size_));
    std::memset(data + size_, 0, static_cast<std::size_t>(size - size_));
  }
  size_ = size;
  pos_ = std::min(pos_, size);
}

std::int64_t TZaSpillStream::Size() { return file_ ? file_->Size() : size_; }

void TZaSpillStream::Clear() {
  DropFile();
  size_ = pos_ = 0;
}

void TZaSpillStream::CopyTo(TStream& dest) {
  if (!file_) {
    dest.WriteBuffer(memory_.Data(), size_);
    return;
  }
  // The file is rewound because its position is wherever the last call left it.
  file_->SetPosition(0);
  dest.CopyFrom(*file_, file_->Size());
}

}  // namespace pictova::zip
