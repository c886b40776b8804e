#include "zip/spill_stream.h"

#include <unistd.h>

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
  const int fd = ZaCreateTempFile(swap_folder_, name);
  if (fd < 0) throw EZaVMSErrorOpenSwap(name.empty() ? ZaAddTrailingSlash(swap_folder_) + "VMS" : name);
  file_name_ = name;
  file_ = std::make_unique<TFileStream>(fd, name);
  const std::vector<std::uint8_t>& held = memory_.Data();
  file_->WriteBuffer(held.data(), static_cast<std::int64_t>(held.size()));
  file_->SetPosition(memory_.Position());
  // The memory goes back now: the entry is large and the file holds it.
  memory_.Release();
}

std::int64_t TZaSpillStream::Read(void* buffer, std::int64_t count) {
  return file_ ? file_->Read(buffer, count) : memory_.Read(buffer, count);
}

std::int64_t TZaSpillStream::Write(const void* buffer, std::int64_t count) {
  if (!file_ && count > 0 && memory_.Position() + count > limit_) Spill();
  return file_ ? file_->Write(buffer, count) : memory_.Write(buffer, count);
}

std::int64_t TZaSpillStream::Seek(std::int64_t offset, int origin) {
  return file_ ? file_->Seek(offset, origin) : memory_.Seek(offset, origin);
}

void TZaSpillStream::SetSize(std::int64_t size) {
  if (!file_ && size > limit_) Spill();
  if (file_) {
    file_->SetSize(size);
  } else {
    memory_.SetSize(size);
  }
}

std::int64_t TZaSpillStream::Size() { return file_ ? file_->Size() : memory_.Size(); }

void TZaSpillStream::Clear() {
  DropFile();
  memory_.SetSize(0);
}

void TZaSpillStream::CopyTo(TStream& dest) {
  if (!file_) {
    const std::vector<std::uint8_t>& held = memory_.Data();
    dest.WriteBuffer(held.data(), static_cast<std::int64_t>(held.size()));
    return;
  }
  file_->SetPosition(0);
  dest.CopyFrom(*file_, file_->Size());
}

}  // namespace pictova::zip
