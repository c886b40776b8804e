#include "app/model/album.h"

namespace pictova::app {

std::int32_t TAlbum::PhotoCount() const {
  std::int32_t count = 0;
  for (const auto& collection : Collections) count += std::int32_t(collection->Photos.size());
  return count;
}

std::int32_t TAlbum::ModifiedPhotoCount() const {
  std::int32_t count = 0;
  for (const auto& collection : Collections)
    for (const auto& photo : collection->Photos) count += photo->Modified ? 1 : 0;
  return count;
}

double TAlbum::UpdateTotals() {
  ModifiedCount = 0;
  SelectedCount = 0;
  StoredCount = 0;
  double size = 0;
  for (const auto& collection : Collections) {
    size += collection->UpdateTotals();
    ModifiedCount += collection->ModifiedCount;
    SelectedCount += collection->SelectedCount;
    StoredCount += collection->StoredCount;
  }
  return size;
}

}  // namespace pictova::app
