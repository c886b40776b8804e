#include "app/model/album_manager.h"

#include "platform/message_box.h"

namespace pictova::app {

TAlbumManager::TAlbumManager(std::unique_ptr<platform::TMessageBox> message_box)
    : message_box_(std::move(message_box)) {}

TAlbumManager::~TAlbumManager() { Albums.clear(); }

bool TAlbumManager::AnyAlbumModified() const {
  for (const auto& album : Albums)
    if (album->ModifiedCount > 0) return true;
  return false;
}

std::int32_t TAlbumManager::TotalPhotoCount() const {
  std::int32_t count = 0;
  for (const auto& album : Albums) count += album->PhotoCount();
  return count;
}

}  // namespace pictova::app
