/*
 * Gives photos pooled storage and keeps their display texts in step with their file facts.
 * operator new and delete send objects of exactly TAlbumPhoto's size to one shared pool, and any
 * other size, such as a derived type, to the global heap. Each setter stores its value first, then
 * MakeFileTexts copies FileSize and FileDate into the text fields, which the text getters format
 * only when asked.
 */
#include "app/model/album_photo.h"

#include <cmath>
#include <string>

#include "app/file_utils.h"
#include "app/model/block_pool.h"
#include "platform/file_system.h"

namespace pictova::app {

namespace {

// Never freed: photos may go after the static objects do.
TBlockPool& Photos() {
  static TBlockPool& pool = *new TBlockPool(sizeof(TAlbumPhoto));
  return pool;
}

}  // namespace

void* TAlbumPhoto::operator new(std::size_t size) {
  // A class derived from TAlbumPhoto asks for more bytes than a pool block holds, so it goes to
  // the heap.
  return size == sizeof(TAlbumPhoto) ? Photos().Allocate() : ::operator new(size);
}

void TAlbumPhoto::operator delete(void* block, std::size_t size) noexcept {
  // The sized delete gets the same size new got, so each block goes back to where it came from.
  if (size == sizeof(TAlbumPhoto)) {
    Photos().Free(block);
  } else {
    ::operator delete(block);
  }
}

// std::round takes halves away from zero: 1499 bytes give 1.499 and then 1 KB, while 1500 bytes
// give 1.5 and then 2 KB.
double WholeKilobytes(double kilobytes) { return std::round(kilobytes); }

double WholeKilobytesOfBytes(double bytes) { return WholeKilobytes(bytes / 1000); }

void TAlbumPhoto::SetFileName(const std::string& name) {
  file_name_ = name;
  if (name.empty()) {
    MakeFileTexts();
    return;
  }
  // Zero means not yet known, so a date or size set before this call is kept and the file is not
  // read for it.
  if (FileDate == 0) {
    FileDate = DateTimeFromFileTime(platform::FileModifiedTime(Path + name));
    Date = FileDate;
  }
  if (FileSize == 0) FileSize = WholeKilobytesOfBytes(FileSizeOf(Path + name));
  MakeFileTexts();
}

void TAlbumPhoto::SetLoadedFileName(const std::string& name) {
  file_name_ = name;
  MakeFileTexts();
}

void TAlbumPhoto::SetFileFacts(double file_size, TDateTime file_date) {
  FileSize = file_size;
  FileDate = file_date;
  MakeFileTexts();
}

void TAlbumPhoto::MakeFileTexts() {
  text_file_size_ = FileSize;
  text_file_date_ = FileDate;
}

std::string TAlbumPhoto::FileSizeText() const {
  return file_name_.empty() ? std::string() : FormatThousands(text_file_size_) + " KB";
}

std::string TAlbumPhoto::FileDateText() const {
  return file_name_.empty() ? std::string() : FormatFileDateText(text_file_date_);
}

std::string TAlbumPhoto::SizeText() const {
  // The height shown is the one SetWidth saw, so a later change of Height shows only after
  // SetWidth runs again.
  return has_size_text_ ? std::to_string(width_) + "x" + std::to_string(text_height_) : std::string();
}

void TAlbumPhoto::SetWidth(std::int32_t width) {
  width_ = width;
  text_height_ = Height;
  has_size_text_ = true;
}

void TAlbumPhoto::DeleteHistoryEntry(std::size_t index) {
  // An index past the end is ignored.
  if (index < History.size()) History.erase(History.begin() + std::ptrdiff_t(index));
}

void TAlbumPhoto::ClearHistory() {
  while (!History.empty()) History.pop_back();
}

}  // namespace pictova::app
