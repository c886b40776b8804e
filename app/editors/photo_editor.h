#pragma once
// TPhotoEditor: the user's commands on photos. Catalogue commands (delete,
// move, sort, lock, unlock, edit details, search), selection and the
// current photo, thumbnails, and the file commands (add from files, back
// up, rename, export, wallpaper). Adding and backing up run on loader
// threads (photo_loader.h); their results are published here on the main
// thread, one progress tick per file.
//
// Ids: a new photo's Id is taken on the main thread when its placeholder
// is made, from the larger of the table's and the catalogue's highest Id,
// so adding again while loaders run cannot give an Id twice.
//
// Image operations (photo_editor_images.cpp) change the selected photos'
// images in memory, each change with an undo entry; a changed photo stays
// Modified until it is saved or every change is undone.
//
// Locks: the walks that hand photos to a command (ForEachUnlockedPhoto,
// ForChoice) pass by every photo the album's, a collection's or its own
// lock keeps out of reach (TAlbum::PhotoLocked); a locked photo is never
// shown, and the photos of a locked collection not even named. Commands
// refuse a locked scope with a message (RefuseLocked) before they start.
//
// Main thread only. Destroying the editor waits for running loaders.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/editor_dialogs.h"
#include "app/editors/image_dispatcher.h"

namespace pictova::imaging {
class TDibGraphic;
}

namespace pictova::app {

class IPhotoData;
class TAlbum;
class TAlbumCollection;
class TAlbumManager;
class TAlbumPhoto;
class TMasterPhotoLoader;
class TThumbnailLoader;
struct TLoaderResult;
struct TThumbnailResult;

using TPhotoList = std::vector<std::unique_ptr<TAlbumPhoto>>;

// The keys and buttons of a thumbnail click.
enum TShiftFlag : unsigned { ssLeft = 1, ssShift = 2, ssCtrl = 4 };

// Which fields a search looks in, in the order they are tested.
struct TSearchValues {
  std::string Text;
  bool Author = false, Caption = false, Date = false, Footer = false, Header = false, Keywords = false, Note = false,
       Rating = false;
  TPhotoChoice Choice = TPhotoChoice::pcSelectedCollection;
};

inline constexpr const char* kAlbumLockedText = "The album is locked: unlock it first.";
inline constexpr const char* kCollectionLockedText = "The collection is locked: unlock it first.";
inline constexpr const char* kPhotoLockedText = "The photo is locked: unlock it first.";

class TPhotoEditor {
 public:
  using TPhotoCallback = std::function<void(TAlbumPhoto& photo)>;
  // A photo a walk passed by because a lock keeps it out of reach;
  // `scope_locked` when the lock is its collection's (or one above it)
  // rather than its own.
  using TLockedCallback = std::function<void(TAlbumPhoto& photo, bool scope_locked)>;

  explicit TPhotoEditor(TAlbumManager& manager);
  ~TPhotoEditor();

  int RangeAnchor = 0;
  int RangeEnd = 0;
  TAlbumPhoto* CurrentPhoto = nullptr;
  TPhotoList* Photos = nullptr;  // the current collection's (not owned)
  IPhotoData& Data() { return *data_; }

  // ---- Walks: visit photos (loading placeholders never), one progress
  // tick per photo walked.
  void ForEachUnlockedPhoto(const TPhotoCallback& callback, bool whole_album, bool selected_only, bool forward);
  void ForEachPhoto(const TPhotoCallback& callback, bool whole_album, bool selected_only, bool forward);
  // The walk of a dialog choice; false (nothing walked) when it needs a
  // collection and there is none, or when a lock keeps its scope out of
  // reach (LockedChoiceText). `locked` (when given) hears of each photo of
  // the choice passed by for a lock.
  bool ForChoice(TPhotoChoice choice, const TPhotoCallback& callback, const TLockedCallback& locked = {});

  // ---- Locks.
  // True when a lock keeps the photo out of reach (TAlbum::PhotoLocked of
  // its album).
  bool PhotoLocked(const TAlbumPhoto& photo) const;
  // Why a command on `choice` may not run now: kAlbumLockedText while the
  // current album is locked; for the two collection choices
  // kCollectionLockedText while the current collection (or one above it)
  // is; "" when it may run.
  std::string LockedChoiceText(TPhotoChoice choice) const;
  // Shows LockedChoiceText(choice) when there is one; true when it did.
  bool RefuseLocked(TPhotoChoice choice);
  // Shows kPhotoLockedText when the current photo is out of reach; true
  // when it did (false also without a current photo).
  bool RefuseLockedPhoto();

  // ---- Selection and the current photo.
  void ShowCurrentPhoto(int index);
  void SelectPhoto(int index, unsigned shift);
  void SelectPhotoRange(int first, int last, bool spare_current, bool value);
  void ClearSelections();

  // ---- Thumbnails.
  void RefreshThumbnails();
  void LoadOneThumbnail(TAlbumPhoto& photo);

  // ---- Catalogue commands. Those that work through many photos (and the
  // file commands below) name the photos they could not handle once, at
  // their end, grouped by reason (TFailureCatcher).
  void DeletePhotos();
  void MovePhotos();
  void MovePhoto(int delta);
  void SortByFileName();
  void SortByDate();
  void SortByFileDate();
  void SortByModifiedDate();
  void SortByRating();
  void SortBySize();
  void SortByName();
  void RenumberPhotos(TPhotoList& photos);
  void LockPhotos();
  void UnlockPhotos();
  void EditPhotoDetails();
  void ShowPhotoProperties();
  // The result lines of a search.
  std::vector<std::string> SearchPhotos(const TSearchValues& values);
  static bool MatchSearchPhoto(const TAlbumPhoto& photo, const TSearchValues& values);

  // ---- File commands.
  void AddPhotosFromFiles();
  // Adds the files as new photos of the current collection (the part of
  // AddPhotosFromFiles after the dialogs).
  void AddFiles(std::vector<std::string> files);
  int AddPlaceholders(int count);
  void BackupPhotos();
  void RenamePhotos();
  // Copies the chosen photos into the dialog's folder, a folder a
  // collection, each under a name of its own (TDeliveryNames).
  void ExportPhotos();
  void SetWallpaper(bool tiled);

  // ---- Image operations and undo.
  // True when there is a current photo in reach, with its image loaded:
  // what the preview of an operation and the red-eye dialog start from.
  bool CurrentPhotoEditable() const;
  // The command path of every Photo and Lab operation: the before-and-after
  // preview on the current photo; on OK the operation on every selected
  // unlocked photo of the current collection, each with an undo entry.
  // Caption and category are the command's, for the record only. Nothing
  // happens without an editable current photo. A photo whose image cannot
  // be read is left out and named afterwards. An operation that fails
  // raises its error; the photos done before keep their changes, the
  // failing one is left as it was.
  void ApplyImageOperation(std::span<const imaging::TVariant> args, const std::string& caption,
                           const std::string& category, TImageOperationMethod operation,
                           TImageDispatcher& dispatcher);
  // Runs the operation on one photo's image: undo entry, new image, sizes,
  // thumbnail; the preview follows when `refresh_preview`.
  void ApplyToPhoto(std::span<const imaging::TVariant> args, bool refresh_preview, TAlbumPhoto& photo,
                    TImageOperationMethod operation, TImageDispatcher& dispatcher);
  // Puts `image` in place of the photo's image as one undoable change (the
  // red-eye dialog's result): undo entry, image, sizes, thumbnail, preview.
  void ReplacePhotoImage(TAlbumPhoto& photo, const imaging::TDibGraphic& image);
  // Appends an undo entry with copies of the photo's image and thumbnail;
  // the photo becomes Modified.
  void PushHistory(TAlbumPhoto& photo);
  // Undo (false): every selected photo of the current collection goes back
  // to before its newest change. Undo All (true): back to the image as it
  // was loaded, with the whole history dropped, so the photo is unmodified.
  void Undo(bool all);
  // Restores entry `index` of the photo's history and drops it; Undo All
  // passes 0 and `drop_newer`, which drops every later entry too. Nothing
  // when there is no such entry.
  void UndoOnePhoto(std::size_t index, TAlbumPhoto& photo, bool drop_newer = false);
  // Removes entry `index`; the photo is unmodified once none is left.
  static void DropHistoryEntry(std::size_t index, TAlbumPhoto& photo);
  // Saves every modified photo of the current album, or of every album.
  // Stored photos go into their Graphic column, the others over their
  // files. True when every save succeeded; otherwise the photos not saved
  // are named in one message with their reasons, stay modified, and a close that was waiting
  // for the save (Closing) is called off. Only a fully successful save
  // while Closing sends nfCloseWindow.
  bool SaveChanges(bool all_albums);

  // ---- Loaders.
  bool LoadersRunning() const { return !runs_.empty(); }
  // The current collection's missing thumbnails are still on their way
  // (RefreshThumbnails reads them on a thread of their own).
  bool ThumbnailsLoading() const;
  // Stops the thumbnail reading; what has not arrived stays missing.
  void StopThumbnails();
  // Waits until every loader has ended and publishes what they did.
  void FinishLoaders();
  // Waits until every loader has ended and forgets their results (the
  // catalogue is closing).
  void WaitForLoaders();

 private:
  struct TLoaderRun;
  using TSortOrder = int (*)(const TAlbumPhoto&, const TAlbumPhoto&);

  void Walk(const TPhotoCallback& callback, bool whole_album, bool selected_only, bool forward, bool unlocked_only,
            const TLockedCallback& locked = {});
  void Sort(TSortOrder order);
  void StartLoader(std::unique_ptr<TMasterPhotoLoader> master);
  void PublishResults(const std::shared_ptr<TLoaderRun>& run);
  void EndRun(const std::shared_ptr<TLoaderRun>& run);
  void PublishAdded(TLoaderRun& run, TLoaderResult& result);
  void PublishBackup(TLoaderRun& run, const TLoaderResult& result);
  void PublishThumbnails(TAlbumCollection& collection, std::vector<TThumbnailResult>& batch);
  bool LoadGraphic(TAlbumPhoto& photo);
  void ShowEditedImage(const TAlbumPhoto& photo);
  void InstallImage(TAlbumPhoto& photo, std::unique_ptr<imaging::TDibGraphic> image);
  const std::string& AlbumPassword() const;
  TAlbum* AlbumOf(const TAlbumPhoto& photo) const;
  // The current collection's photos are out of reach.
  bool CurrentCollectionLocked() const;
  void LockOnePhoto(TAlbumPhoto& photo);
  void UnlockOnePhoto(TAlbumPhoto& photo);
  void RenameOnePhoto(TAlbumPhoto& photo, const TRenameValues& values, int& counter, std::vector<std::string>& clashes,
                      std::vector<std::string>& too_long);
  // False (the error shown) when the photo could not be written.
  bool ExportOnePhoto(TAlbumPhoto& photo, const std::string& target, bool override_existing);

  TAlbumManager& manager_;
  std::unique_ptr<IPhotoData> data_;
  std::vector<std::shared_ptr<TLoaderRun>> runs_;
  std::unique_ptr<TThumbnailLoader> thumbnails_;
};

// Album, collection and photo of a placeholder or photo found by Id in an
// album; nullptr members when there is none.
struct TPhotoPlace {
  TAlbumCollection* Collection = nullptr;
  TAlbumPhoto* Photo = nullptr;
  std::size_t Index = 0;
};
TPhotoPlace FindPhoto(TAlbum& album, std::int32_t photo_id);

// The photo-lock scramble of a thumbnail with the album's stored password
// text as the seed; applying it twice gives back the thumbnail.
void ScrambleThumbnail(imaging::TDibGraphic& image, const std::string& album_password);

}  // namespace pictova::app
