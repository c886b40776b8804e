#pragma once
// The catalogue in memory: one album manager per process, made by the main
// window after the settings. It owns the album list (and through it every
// collection, photo and undo entry) and the message box the catalogue code
// reports through. Freeing it frees the albums first, then the box.
//
// No lock guards the catalogue: the GUI thread owns it; a loader thread
// fills only the placeholder photo handed to it.

#include <cstdint>
#include <memory>
#include <vector>

#include "app/model/album.h"

namespace pictova::platform {
class TMessageBox;
}

namespace pictova::app {

class TAlbumManager {
  // First member, so that it goes after the albums.
  std::unique_ptr<platform::TMessageBox> message_box_;

 public:
  explicit TAlbumManager(std::unique_ptr<platform::TMessageBox> message_box);
  ~TAlbumManager();
  TAlbumManager(const TAlbumManager&) = delete;
  TAlbumManager& operator=(const TAlbumManager&) = delete;

  platform::TMessageBox& MessageBox() { return *message_box_; }

  // True when some album's ModifiedCount (as of its last UpdateTotals) is above 0.
  bool AnyAlbumModified() const;
  // Photos over all albums.
  std::int32_t TotalPhotoCount() const;

  std::int32_t ProgressTotal = 0;  // steps of the running long operation
  std::int32_t ProgressCount = 0;  // steps done
  bool Closing = false;            // the user chose to save on exit
  std::vector<std::unique_ptr<TAlbum>> Albums;  // in SortIndex order
};

}  // namespace pictova::app
