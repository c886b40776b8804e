#pragma once
// An album: a list of collections (owned) with counts over their photos.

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

  // Runs UpdateTotals on every collection, sets the album's counts to their
  // sums and returns the sum of the collections' sizes (KB).
  double UpdateTotals();
};

}  // namespace pictova::app
