#include "app/model/album_manager.h"

#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "platform/message_box.h"

namespace pictova::app {

TAlbumManager::TAlbumManager(std::unique_ptr<platform::TMessageBox> message_box)
    : message_box_(std::move(message_box)) {}

TAlbumManager::TAlbumManager(std::unique_ptr<platform::TMessageBox> message_box, const TCatalogueHost& host)
    : message_box_(std::move(message_box)), host_(host) {
  // Once, before any change meets it one write at a time.
  if (host_.Data != nullptr) {
    const TCatalogueState state = host_.Data->CatalogueState(host_.DataPath);
    if (!state.Text.empty()) message_box_->Error(state.Text);
    // Every load would only fail, each with a box of its own, and no table
    // may be made: the program closes down instead.
    if (state.Access == TCatalogueAccess::caUnavailable) {
      unavailable_ = true;
      return;
    }
  }
  PhotoEditor = std::make_unique<TPhotoEditor>(*this);
  CollectionEditor = std::make_unique<TCollectionEditor>(*this);
  AlbumEditor = std::make_unique<TAlbumEditor>(*this);
}

TAlbumManager::~TAlbumManager() {
  // Loader threads fill photos of these albums: they end first.
  if (PhotoEditor) PhotoEditor->WaitForLoaders();
  Albums.clear();
  AlbumEditor.reset();
  CollectionEditor.reset();
  PhotoEditor.reset();
}

bool TAlbumManager::AnyAlbumModified() const {
  // From the photos themselves: an album's ModifiedCount is only as fresh
  // as its last UpdateTotals, which runs for the current album alone.
  for (const auto& album : Albums)
    if (album->ModifiedPhotoCount() > 0) return true;
  return false;
}

std::int32_t TAlbumManager::TotalPhotoCount() const {
  std::int32_t count = 0;
  for (const auto& album : Albums) count += album->PhotoCount();
  return count;
}

TAlbum* TAlbumManager::FindAlbum(std::int32_t id) const {
  for (const auto& album : Albums)
    if (album->Id == id) return album.get();
  return nullptr;
}

}  // namespace pictova::app
