/*
 * Recounts a collection's flags and total size over its photos, and looks up photo names without
 * regard to case.
 */
#include "app/model/album_collection.h"

#include "app/string_utils.h"

namespace pictova::app {

double TAlbumCollection::UpdateTotals() {
  ModifiedCount = 0;
  SelectedCount = 0;
  StoredCount = 0;
  double size = 0;
  for (const auto& photo : Photos) {
    if (photo->Modified) ++ModifiedCount;
    if (photo->Selected) ++SelectedCount;
    if (photo->IsStored) ++StoredCount;
    // FileSize is in KB, so the sum is in KB too.
    size += photo->FileSize;
  }
  return size;
}

bool TAlbumCollection::PhotoNameExists(const std::string& file_name) const {
  for (const auto& photo : Photos)
    if (CompareText(photo->FileName(), file_name) == 0) return true;
  return false;
}

}  // namespace pictova::app
