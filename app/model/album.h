#pragma once
// An album: a list of collections (owned) with counts over their photos.
//
// Locks: a locked album keeps all its photos out of reach, a locked
// collection those of its own and of every collection below it, a locked
// photo itself. A photo out of reach is never shown, read or taken out of
// the program until the lock that holds it is undone.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/album_collection.h"
#include "app/model/album_object.h"

namespace pictova::app {

class TAlbum : public TAlbumObject {
 public:
  std::int32_t ModifiedCount = 0;  // as of the last UpdateTotals
  std::int32_t SelectedCount = 0;
  std::int32_t StoredCount = 0;
  std::string Password;  // empty when none
  std::vector<std::unique_ptr<TAlbumCollection>> Collections;  // in SortIndex order

  // Number of photos over all collections.
  std::int32_t PhotoCount() const;
  // Number of modified photos, counted now (ModifiedCount may be stale).
  std::int32_t ModifiedPhotoCount() const;

  // True when the collection or one above it in the tree is locked.
  bool CollectionLocked(const TAlbumCollection& collection) const;
  // True when the album, the photo's collection (or one above it) or the
  // photo itself is locked.
  bool PhotoLocked(const TAlbumPhoto& photo) const;

  // Runs UpdateTotals on every collection, sets the album's counts to their
  // sums and returns the sum of the collections' sizes (KB).
  double UpdateTotals();
};

}  // namespace pictova::app
