/*
 * Counts and lock checks over an album's collections and their photos; UpdateTotals must run for
 * the stored counts to be current.
 */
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

bool TAlbum::CollectionLocked(const TAlbumCollection& collection) const {
  const TAlbumCollection* at = &collection;
  // A parent chain longer than the list is a loop in broken data: stop there.
  for (std::size_t steps = 0; at != nullptr && steps <= Collections.size(); ++steps) {
    if (at->IsLocked) return true;
    if (at->ParentId == -1) return false;
    const TAlbumCollection* parent = nullptr;
    for (const auto& c : Collections)
      if (c->Id == at->ParentId && c.get() != at) parent = c.get();
    at = parent;
  }
  return false;
}

bool TAlbum::PhotoLocked(const TAlbumPhoto& photo) const {
  // The album's own lock is checked first, then the photo's, then its collection's chain.
  return IsLocked || photo.IsLocked || (photo.Collection != nullptr && CollectionLocked(*photo.Collection));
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
