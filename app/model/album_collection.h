#pragma once
// A collection (category) of an album. Collections of an album form a tree
// through ParentId (-1 for a root); the album keeps them in one flat list.
// The collection owns its photos.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/album_object.h"
#include "app/model/album_photo.h"

namespace pictova::app {

class TAlbumCollection : public TAlbumObject {
 public:
  bool Expanded = false;  // its tree node is expanded (never stored)
  std::int32_t AlbumId = 0;
  std::int32_t ModifiedCount = 0;  // as of the last UpdateTotals
  std::int32_t ParentId = 0;
  std::int32_t SelectedCount = 0;
  std::int32_t CurrentPhotoIndex = -1;  // photo last made current; -1 for none
  std::int32_t StoredCount = 0;
  // Names from the root collection down to this one, each followed by "/".
  std::string FolderPath;
  std::vector<std::unique_ptr<TAlbumPhoto>> Photos;  // in SortIndex order

  // Recounts ModifiedCount, SelectedCount and StoredCount over the photos;
  // returns the sum of FileSize (KB) over all photos.
  double UpdateTotals();

  // True when a photo's FileName equals `file_name` with ASCII letters
  // compared without case.
  bool PhotoNameExists(const std::string& file_name) const;
};

}  // namespace pictova::app
