/*
 * Turns the catalogue's current album, collection and photo into a TCommandState snapshot, then
 * decides from it whether each main-window command is enabled. ReadCommandState reads the editors'
 * current objects and does all the counting once. CommandEnabled looks the action name up in a
 * table of name-to-predicate pairs. If the name is not there, a remaining "actPhoto" or "actLab"
 * name needs a selection, and any other name is enabled. HasEnablingRule runs the same two lookups
 * without a state. Names are matched exactly, so a name not spelled as in the table falls through
 * to the prefix test or to "enabled".
 */
#include "app/commands/command_rules.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/model/album_manager.h"

namespace pictova::app {

namespace {

using TRule = bool (*)(const TCommandState&);

// Each predicate wraps one of the state's tests so that it fits the plain function-pointer type
// TRule, which lets the rule table be constexpr.
bool IsOpenAlbum(const TCommandState& s) { return s.OpenAlbum(); }
bool IsLockedAlbum(const TCommandState& s) { return s.LockedAlbum(); }
bool IsOpenAlbumWithPhotos(const TCommandState& s) { return s.OpenAlbumWithPhotos(); }
bool IsOpenCollection(const TCommandState& s) { return s.OpenCollection(); }
bool IsLockedCollection(const TCommandState& s) { return s.LockedCollection(); }
bool IsCollectionWithPhotos(const TCommandState& s) { return s.CollectionWithPhotos(); }
bool IsOpenCollectionWithPhotos(const TCommandState& s) { return s.OpenCollectionWithPhotos(); }
bool IsSelection(const TCommandState& s) { return s.Selection(); }
// Tests only that a current photo exists, locked or not; actEditMovePhotos uses this.
bool IsPhoto(const TCommandState& s) { return s.Photo; }
bool IsOpenPhoto(const TCommandState& s) { return s.OpenPhoto(); }
bool IsLockedPhoto(const TCommandState& s) { return s.LockedPhoto(); }
// Saving counts modified photos of the current album only; saving everything reads
// AnyAlbumModified, which ReadCommandState fills even when the editors are missing.
bool CanSavePhotos(const TCommandState& s) { return s.Album && s.AlbumModified > 0; }
bool CanSaveAllPhotos(const TCommandState& s) { return s.AnyAlbumModified; }
// Backup is offered while some photo of the album is not yet stored: with 10 photos of which 10
// are stored, 10 < 10 fails and the command is off.
bool CanBackUp(const TCommandState& s) { return s.AlbumWithPhotos() && s.AlbumStored < s.AlbumPhotos; }
// Positions count from 0. The first album cannot move up, and with 3 albums the one at position 2
// fails 2 < 2, so it cannot move down.
bool CanMoveAlbumUp(const TCommandState& s) { return s.Album && s.AlbumPosition > 0; }
bool CanMoveAlbumDown(const TCommandState& s) { return s.Album && s.AlbumPosition < s.AlbumCount - 1; }
bool CanSortAlbums(const TCommandState& s) { return s.AlbumCount > 1; }
bool CanMoveCollectionUp(const TCommandState& s) { return s.Collection && s.CollectionHasPreviousSibling; }
bool CanMoveCollectionDown(const TCommandState& s) { return s.Collection && s.CollectionHasNextSibling; }
// Sorting collections by name and moving a collection under another both need a second collection
// in the album: with one collection, 1 > 1 fails.
bool CanChooseOtherCollection(const TCommandState& s) { return s.Collection && s.AlbumCollections > 1; }
bool CanMoveAsRoot(const TCommandState& s) { return s.Collection && !s.CollectionIsRoot; }
bool CanMovePhotoBackward(const TCommandState& s) { return s.Photo && s.PhotoPosition > 0; }
// With 4 photos the positions are 0 to 3, and 3 < 3 fails for the last one. PhotoPosition is an
// index into the photo editor's list, while CollectionPhotos counts the current collection.
bool CanMovePhotoForward(const TCommandState& s) { return s.Photo && s.PhotoPosition < s.CollectionPhotos - 1; }
bool CanSortPhotos(const TCommandState& s) { return s.Collection && s.CollectionPhotos > 1; }
// The region flag is not read from the catalogue: the caller passes it to ReadCommandState.
bool CanZoomToSelection(const TCommandState& s) { return s.OpenPhoto() && s.PreviewSelection; }
// Counts selected photos over every collection of the album, whereas IsSelection, used by the
// in-collection slideshow, looks only at the current collection.
bool CanShowSelectedPhotos(const TCommandState& s) { return s.OpenAlbumWithPhotos() && s.AlbumSelected > 0; }

// Each action name maps to its rule. A name found here is decided by its rule alone, even under
// the prefix fallback. For example, actPhotoCopyToClipboard needs only an open photo, not a
// selection.
constexpr std::pair<std::string_view, TRule> kRules[] = {
    {"actFileAddCollection", IsOpenAlbum},
    {"actFileAddPhotoFromFile", IsOpenCollection},
    {"actFileEditAlbum", IsOpenAlbum},
    {"actFileEditCollection", IsOpenCollection},
    {"actFileEditPhoto", IsOpenPhoto},
    {"actFileLockAlbum", IsOpenAlbum},
    {"actFileLockCollection", IsOpenCollection},
    {"actFileLockPhoto", IsOpenPhoto},
    {"actFileUnlockAlbum", IsLockedAlbum},
    {"actFileUnlockCollection", IsLockedCollection},
    {"actFileUnlockPhoto", IsLockedPhoto},
    {"actFileDeleteAlbum", IsOpenAlbum},
    {"actFileDeleteCollection", IsOpenCollection},
    {"actFileDeletePhoto", IsOpenPhoto},
    {"actFileSavePhotos", CanSavePhotos},
    {"actFileSaveAllPhotos", CanSaveAllPhotos},
    {"actFileBackupPhotos", CanBackUp},
    {"actFilePrint", IsOpenAlbum},

    {"actEditSearch", IsOpenAlbum},
    {"actEditSortAlbumsSortBackward", CanMoveAlbumUp},
    {"actEditSortAlbumsSortForward", CanMoveAlbumDown},
    {"actEditSortAlbumsByName", CanSortAlbums},
    {"actEditSortCollectionsSortBackward", CanMoveCollectionUp},
    {"actEditSortCollectionsSortForward", CanMoveCollectionDown},
    {"actEditSortCollectionsByName", CanChooseOtherCollection},
    {"actEditSortPhotosSortBackward", CanMovePhotoBackward},
    {"actEditSortPhotosSortForward", CanMovePhotoForward},
    {"actEditSortPhotosByDate", CanSortPhotos},
    {"actEditSortPhotosByFilename", CanSortPhotos},
    {"actEditSortPhotosByFileDate", CanSortPhotos},
    {"actEditSortPhotosByModifiedDate", CanSortPhotos},
    {"actEditSortPhotosByName", CanSortPhotos},
    {"actEditSortPhotosByRating", CanSortPhotos},
    {"actEditSortPhotosBySize", CanSortPhotos},
    {"actEditMoveCollectionAsRootCollection", CanMoveAsRoot},
    {"actEditMoveCollectionAsSubCollection", CanChooseOtherCollection},
    {"actEditMovePhotos", IsPhoto},

    {"actViewZoomToSelection", CanZoomToSelection},
    {"actViewRefreshThumbnails", IsCollectionWithPhotos},

    {"actPhotoCopyToClipboard", IsOpenPhoto},
    {"actPhotoSelectAll", IsCollectionWithPhotos},

    {"actToolsArchivePhotos", IsOpenAlbumWithPhotos},
    {"actToolsBurnPhotosToCDDVD", IsOpenAlbumWithPhotos},
    {"actToolsEmailPhotos", IsOpenAlbumWithPhotos},
    {"actToolsExportPhotos", IsOpenAlbumWithPhotos},
    {"actToolsRenamePhotos", IsOpenCollection},
    {"actToolsSetWallpaperCenter", IsOpenPhoto},
    {"actToolsSetWallpaperTiled", IsOpenPhoto},
    {"actToolsLaunchSlideshowSelectedAlbum", IsOpenAlbumWithPhotos},
    {"actToolsLaunchSlideshowSelectedCollection", IsOpenCollectionWithPhotos},
    {"actToolsLaunchSlideshowSelectedPhotos", CanShowSelectedPhotos},
    {"actToolsLaunchSlideshowSelectedPhotosInCollection", IsSelection},
};

// Every other Photo command and every Lab command needs a selection.
bool SelectionCommand(std::string_view action) {
  // Reached only for names that kRules lacks, because CommandEnabled and HasEnablingRule try the
  // table first.
  return action.starts_with("actLab") || action.starts_with("actPhoto");
}

// Linear scan that takes the first exact match. It returns the rule's address inside the static
// table, so the pointer stays valid for the program's life.
const TRule* FindRule(std::string_view action) {
  for (const auto& [name, rule] : kRules)
    if (name == action) return &rule;
  return nullptr;
}

// Counts the photos of one collection whose Selected flag is set, narrowed from count_if's
// difference type to the state's 32-bit counts.
std::int32_t SelectedIn(const TAlbumCollection& collection) {
  return static_cast<std::int32_t>(std::count_if(collection.Photos.begin(), collection.Photos.end(),
                                                 [](const auto& photo) { return photo->Selected; }));
}

}  // namespace

// These three fields are filled before the editor check, so the album-wide rules still work when
// an editor is absent.
TCommandState ReadCommandState(const TAlbumManager& manager, bool preview_selection) {
  TCommandState s;
  s.AlbumCount = static_cast<std::int32_t>(manager.Albums.size());
  s.AnyAlbumModified = manager.AnyAlbumModified();
  s.PreviewSelection = preview_selection;
  // If any one of the three editors is missing, the state keeps its defaults: no album, no
  // collection, no photo, and both positions at -1.
  if (!manager.AlbumEditor || !manager.CollectionEditor || !manager.PhotoEditor) return s;

  if (const TAlbum* album = manager.AlbumEditor->CurrentAlbum) {
    s.Album = true;
    s.AlbumLocked = album->IsLocked;
    s.AlbumPhotos = album->PhotoCount();
    s.AlbumModified = album->ModifiedPhotoCount();
    s.AlbumCollections = static_cast<std::int32_t>(album->Collections.size());
    // One pass over every collection's photos fills three counts: selected photos, stored photos,
    // and photos that album->PhotoLocked reports as unlocked.
    for (const auto& collection : album->Collections) {
      s.AlbumSelected += SelectedIn(*collection);
      for (const auto& photo : collection->Photos) {
        s.AlbumStored += photo->IsStored ? 1 : 0;
        s.AlbumOpenPhotos += album->PhotoLocked(*photo) ? 0 : 1;
      }
    }
    // The album's position is found by pointer identity in the manager's list.
    for (std::size_t i = 0; i < manager.Albums.size(); ++i)
      if (manager.Albums[i].get() == album) s.AlbumPosition = static_cast<std::int32_t>(i);
  }

  // The album is read again because the first if's variable is scoped to that if. It may be null
  // here, and the collection and photo locks below test for that.
  const TAlbum* album = manager.AlbumEditor->CurrentAlbum;
  TCollectionEditor& collections = *manager.CollectionEditor;
  if (const TAlbumCollection* collection = collections.CurrentCollection) {
    s.Collection = true;
    // With a current album, a collection counts as locked when the album is locked or
    // album->CollectionLocked says so; without an album, only the collection's own flag counts.
    s.CollectionLocked =
        album != nullptr ? album->IsLocked || album->CollectionLocked(*collection) : collection->IsLocked;
    s.CollectionPhotos = static_cast<std::int32_t>(collection->Photos.size());
    s.CollectionSelected = SelectedIn(*collection);
    // A collection that the tree has no node for leaves the three sibling flags false, so moving
    // it and making it a root stay off.
    if (const TCollectionTree::TNode* node = collections.NodeOf(collection)) {
      // The siblings are the parent's children, or the tree's roots for a top-level node. For
      // example, the middle one of three roots gets both a previous and a next sibling.
      const auto& siblings = node->Parent != nullptr ? node->Parent->Children : collections.Tree().Roots();
      const auto at = std::find(siblings.begin(), siblings.end(), node);
      s.CollectionHasPreviousSibling = at != siblings.end() && at != siblings.begin();
      s.CollectionHasNextSibling = at != siblings.end() && at + 1 != siblings.end();
      s.CollectionIsRoot = node->Parent == nullptr;
    }
  }

  const TPhotoEditor& photos = *manager.PhotoEditor;
  if (const TAlbumPhoto* photo = photos.CurrentPhoto) {
    s.Photo = true;
    // Combines the photo's own flag, the collection lock computed above, and the album lock. The
    // album is tested here too, because with no current collection CollectionLocked stays false.
    s.PhotoLocked = photo->IsLocked || s.CollectionLocked || (album != nullptr && album->IsLocked);
    // The position is found by identity in the editor's list. It stays -1 when the list is null or
    // does not hold the photo.
    if (photos.Photos != nullptr)
      for (std::size_t i = 0; i < photos.Photos->size(); ++i)
        if ((*photos.Photos)[i].get() == photo) s.PhotoPosition = static_cast<std::int32_t>(i);
  }
  return s;
}

bool HasEnablingRule(std::string_view action) {
  return FindRule(action) != nullptr || SelectionCommand(action);
}

// Checks the table first, then the prefix fallback, and otherwise enables the command.
bool CommandEnabled(std::string_view action, const TCommandState& state) {
  if (const TRule* rule = FindRule(action)) return (*rule)(state);
  if (SelectionCommand(action)) return state.Selection();
  return true;
}

}  // namespace pictova::app
