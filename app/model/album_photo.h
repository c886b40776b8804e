#pragma once
// A photo of a collection: a reference to an image file with the details the
// user keeps, its thumbnail, its full image while loaded, and its undo
// history. The photo owns its images (shared with whoever draws them) and
// history; `Collection` points back at the collection that owns the photo.
//
// The display texts (file size, file date, dimensions) follow the fields
// they are made from through SetFileName, SetLoadedFileName, SetFileFacts
// and SetWidth; they are made when asked for, from the values those calls
// saw, so that a catalogue of a million photos does not keep three texts
// per photo. The details most photos leave empty cost a pointer each.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/album_object.h"
#include "app/model/album_photo_history.h"
#include "app/model/shared_text.h"

namespace pictova::imaging {
class TDibGraphic;
}

namespace pictova::app {

class TAlbumCollection;

// A photo's size as the catalogue keeps it: the whole number of KB (1 KB =
// 1000 bytes) nearest to the exact size, whether it was read from the file
// or from the table, so totals are the same after adding and after a
// restart.
double WholeKilobytes(double kilobytes);
double WholeKilobytesOfBytes(double bytes);

// The fields are laid out so that the small ones fill each other's gaps: a
// catalogue holds a million photos. Photos come from a pool of their own
// (block_pool.h).
class TAlbumPhoto : public TAlbumObject {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

  // The image was changed by an image operation and not saved; true exactly
  // while History is not empty (kept so by the image-operation code).
  bool Modified = false;
  // The image is kept in the photo table's Graphic column.
  bool IsStored = false;
  // A placeholder a loader thread is still adding: it has its Id, SortIndex
  // and collection, nothing else yet, and no row. Photo walks pass it by.
  bool Loading = false;

 private:
  bool has_size_text_ = false;
  std::int32_t text_height_ = 0;
  std::int32_t width_ = 0;

 public:
  std::int32_t AlbumId = 0;
  std::int32_t CollectionId = 0;
  std::int32_t Height = 0;
  std::int32_t Rating = 0;  // 1 to 5
  double FileSize = 0;      // whole KB (WholeKilobytes)
  TCompactText AudioFilename;
  TCompactText Author;
  TCompactText Footer;
  TCompactText Header;
  TCompactText Keywords;
  TSharedText Path;  // folder of the file, with a trailing "/"
  TDateTime Date = 0;
  TDateTime FileDate = 0;
  std::shared_ptr<imaging::TDibGraphic> Graphic;    // loaded on demand
  std::shared_ptr<imaging::TDibGraphic> Thumbnail;  // at most 103 x 70
  std::vector<TAlbumPhotoHistory> History;          // oldest first
  TAlbumCollection* Collection = nullptr;

  const std::string& FileName() const { return file_name_; }
  std::string FileSizeText() const;  // "#,##0 KB"; empty without a file name
  std::string FileDateText() const;  // "MM/DD/yyyy hh:mm AM/PM"; empty without a file name
  std::string SizeText() const;      // Width "x" Height; empty before SetWidth
  std::int32_t Width() const { return width_; }

  // For a new photo: sets the file name and, while FileDate or FileSize is
  // still zero, takes them from the file Path + name (Date follows FileDate);
  // then makes the texts. An empty name clears both texts. Throws
  // platform::EInOutError when the file must be read and cannot be.
  void SetFileName(const std::string& name);

  // For a photo read from its table: sets the file name and makes the texts
  // from the stored FileDate and FileSize. Never touches the file, so a
  // missing file cannot stop the catalogue from loading.
  void SetLoadedFileName(const std::string& name);

  // After the image was saved: the file's size and date, and their texts.
  void SetFileFacts(double file_size, TDateTime file_date);

  // Sets Width and SizeText (Height must be set first).
  void SetWidth(std::int32_t width);

  void DeleteHistoryEntry(std::size_t index);
  // Removes every entry, newest first; Modified is left to the caller.
  void ClearHistory();

 private:
  void MakeFileTexts();

  std::string file_name_;
  // What the texts are made from, as the setters saw it (and text_height_
  // and has_size_text_ above).
  double text_file_size_ = 0;
  TDateTime text_file_date_ = 0;
};

}  // namespace pictova::app
