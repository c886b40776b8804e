#pragma once
// When the main window's commands may run: the catalogue conditions they
// test (read afresh from the editors) and each command's rule over them.
// The window recomputes every rule when a menu of its menu bar opens; a
// command without a rule is always enabled.
//
// Locks count as the photo editor counts them (TAlbum::PhotoLocked): a
// collection is locked when it or one above it is, a photo when it, its
// collection or its album is; commands that show photos or take them out
// of the program need them in reach.
//
// Main thread only (the catalogue belongs to it).

#include <cstdint>
#include <string_view>

namespace pictova::app {

class TAlbumManager;

struct TCommandState {
  // Current album.
  bool Album = false;
  bool AlbumLocked = false;
  std::int32_t AlbumPhotos = 0;
  std::int32_t AlbumStored = 0;
  std::int32_t AlbumModified = 0;    // counted from the photos' flags
  std::int32_t AlbumSelected = 0;    // selected photos over its collections
  std::int32_t AlbumOpenPhotos = 0;  // photos no lock keeps out of reach
  std::int32_t AlbumPosition = -1;   // in the album list
  std::int32_t AlbumCount = 0;
  std::int32_t AlbumCollections = 0;
  bool AnyAlbumModified = false;
  // Current collection.
  bool Collection = false;
  bool CollectionLocked = false;  // it or one above it
  std::int32_t CollectionPhotos = 0;
  std::int32_t CollectionSelected = 0;
  bool CollectionHasPreviousSibling = false;
  bool CollectionHasNextSibling = false;
  bool CollectionIsRoot = false;
  // Current photo.
  bool Photo = false;
  bool PhotoLocked = false;  // it, its collection or its album
  std::int32_t PhotoPosition = -1;
  // The preview holds a rubber-band region.
  bool PreviewSelection = false;

  bool OpenAlbum() const { return Album && !AlbumLocked; }
  bool LockedAlbum() const { return Album && AlbumLocked; }
  bool AlbumWithPhotos() const { return Album && AlbumPhotos > 0; }
  bool OpenAlbumWithPhotos() const { return OpenAlbum() && AlbumOpenPhotos > 0; }
  bool OpenCollection() const { return Collection && !CollectionLocked; }
  // Unlocked from the outside in: a collection while its album is open, a
  // photo while its collection is in reach.
  bool LockedCollection() const { return Collection && CollectionLocked && !AlbumLocked; }
  bool CollectionWithPhotos() const { return Collection && CollectionPhotos > 0; }
  bool OpenCollectionWithPhotos() const { return OpenCollection() && CollectionPhotos > 0; }
  bool Selection() const { return OpenCollectionWithPhotos() && CollectionSelected > 0; }
  bool OpenPhoto() const { return Photo && !PhotoLocked; }
  bool LockedPhoto() const { return Photo && PhotoLocked && !CollectionLocked && !AlbumLocked; }
};

// The conditions as the album, collection and photo editors hold them now.
// A manager without editors gives the empty state.
TCommandState ReadCommandState(const TAlbumManager& manager, bool preview_selection);

// True when the command's rule allows it in `state`; commands without a
// rule (and names that are not commands) are always enabled.
bool CommandEnabled(std::string_view action, const TCommandState& state);
// True when the command has a rule.
bool HasEnablingRule(std::string_view action);

}  // namespace pictova::app
