#include "app/model/album_photo.h"

#include <cmath>
#include <string>

#include "app/file_utils.h"
#include "platform/file_system.h"

namespace pictova::app {

double WholeKilobytes(double kilobytes) { return std::round(kilobytes); }

double WholeKilobytesOfBytes(double bytes) { return WholeKilobytes(bytes / 1000); }

void TAlbumPhoto::SetFileName(const std::string& name) {
  file_name_ = name;
  if (name.empty()) {
    MakeFileTexts();
    return;
  }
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
  if (file_name_.empty()) {
    file_size_text_.clear();
    file_date_text_.clear();
    return;
  }
  file_size_text_ = FormatThousands(FileSize) + " KB";
  file_date_text_ = FormatFileDateText(FileDate);
}

void TAlbumPhoto::SetWidth(std::int32_t width) {
  width_ = width;
  size_text_ = std::to_string(width_) + "x" + std::to_string(Height);
}

void TAlbumPhoto::DeleteHistoryEntry(std::size_t index) {
  if (index < History.size()) History.erase(History.begin() + std::ptrdiff_t(index));
}

void TAlbumPhoto::ClearHistory() {
  while (!History.empty()) History.pop_back();
}

}  // namespace pictova::app
