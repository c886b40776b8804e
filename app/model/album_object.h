#pragma once
// What albums, collections and photos share. Plain data: the editors change
// it, the main window draws from it. Not thread-safe (see album_manager.h).

#include <cstdint>
#include <string>

#include "app/date_time.h"
#include "app/model/compact_text.h"

namespace pictova::app {

class TAlbumObject {
 public:
  bool IsLocked = false;
  // Album: it is the current album; collection: the current collection;
  // photo: it is selected in the thumbnail strip.
  bool Selected = false;
  std::int32_t Id = 0;
  // Position among its siblings (collections: absolute position in the tree).
  std::int32_t SortIndex = 0;
  // Album or collection name; a photo's caption.
  std::string Name;
  TCompactText Note;
  // Time of the last edit of an album or collection; photos keep it zero.
  TDateTime LastModified = 0;
};

}  // namespace pictova::app
