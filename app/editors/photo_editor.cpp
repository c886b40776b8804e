/*
 * Edits the photos of the current collection and album: selection, preview, thumbnails, locks,
 * reordering, moving, deleting and searching. Its state is the shown list `Photos`,
 * `CurrentPhoto`, the selection range and an optional background thumbnail loader, and it reads
 * the current album and collection through the manager's album and collection editors. Walk
 * underlies every per-photo command: it marks the view busy, ticks progress once per step and
 * filters photos by selection and lock. Database writes go through `data_`, and their failures are
 * gathered by a TFailureCatcher and reported in one box. Lock checks decide whether the preview,
 * properties and thumbnails show anything.
 */
#include "app/editors/photo_editor.h"

#include <algorithm>
#include <unordered_map>

#include "app/catalogue_view.h"
#include "app/data/catalogue_data.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/failure_report.h"
#include "app/files/photo_files.h"
#include "app/loaders/photo_loader.h"
#include "app/loaders/thumbnail_loader.h"
#include "app/main_thread.h"
#include "app/model/album_manager.h"
#include "app/model/comparers.h"
#include "imaging/encrypt_transform.h"
#include "imaging/graphic_registry.h"
#include "imaging/image_manager.h"
#include "platform/file_system.h"
#include "platform/message_box.h"

namespace pictova::app {

namespace {

// Only ASCII letters are folded; other bytes, including those of multibyte characters, stay as
// they are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Pads one digit with a leading zero: 5 gives "05", while 12 stays "12".
std::string TwoDigits(int value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return digits;
}

}  // namespace

void ScrambleThumbnail(imaging::TDibGraphic& image, const std::string& album_password) {
  // Works in place, with the image as both source and destination, seeded from the album password.
  // Both LockOnePhoto and UnlockOnePhoto run it on the thumbnail in memory.
  imaging::TEncryptTransform scramble;
  scramble.Seed = imaging::TImageManager::PasswordSeed(album_password);
  scramble.ApplyOnDest(image, image);
}

TPhotoPlace FindPhoto(TAlbum& album, std::int32_t photo_id) {
  // Collections are searched in order and the first photo with the id wins. The index is its
  // position in that collection's list, and a default TPhotoPlace means no collection holds it.
  for (const auto& collection : album.Collections) {
    for (std::size_t i = 0; i < collection->Photos.size(); ++i) {
      if (collection->Photos[i]->Id == photo_id) return {collection.get(), collection->Photos[i].get(), i};
    }
  }
  return {};
}

TPhotoEditor::TPhotoEditor(TAlbumManager& manager)
    : manager_(manager), data_(manager.Host().Data->MakePhotoData(manager)) {}

TPhotoEditor::~TPhotoEditor() { WaitForLoaders(); }

const std::string& TPhotoEditor::AlbumPassword() const {
  // A static empty string keeps the returned reference valid when no album is current.
  static const std::string kNone;
  TAlbum* album = manager_.AlbumEditor ? manager_.AlbumEditor->CurrentAlbum : nullptr;
  return album != nullptr ? album->Password : kNone;
}

// ---- Walks.

void TPhotoEditor::Walk(const TPhotoCallback& callback, bool whole_album, bool selected_only, bool forward,
                        bool unlocked_only, const TLockedCallback& locked) {
  TCatalogueView& view = manager_.View();
  view.SetBusy(true);
  // The guard clears the busy state on every exit, including the early returns below and an
  // exception thrown by a callback.
  struct TBusy {
    TCatalogueView& view;
    ~TBusy() { view.SetBusy(false); }
  } busy{view};
  manager_.ProgressCount = 0;
  TAlbum* album = manager_.AlbumEditor->CurrentAlbum;
  // Each list with whether a lock above its photos keeps them out of reach.
  std::vector<std::pair<TPhotoList*, bool>> lists;
  if (whole_album) {
    // Each list carries a lock flag: whole-album walks set it when the album or that collection is
    // locked, and the shown list takes CurrentCollectionLocked.
    if (album == nullptr) return;
    manager_.ProgressTotal = album->PhotoCount();
    for (const auto& collection : album->Collections)
      lists.emplace_back(&collection->Photos, album->IsLocked || album->CollectionLocked(*collection));
  } else {
    if (Photos == nullptr) return;
    manager_.ProgressTotal = static_cast<std::int32_t>(Photos->size());
    lists.emplace_back(Photos, CurrentCollectionLocked());
  }
  for (const auto& [list, list_locked] : lists) {
    // The count is taken once. The index check below skips positions beyond a list that the
    // callback shrank, and a backward walk keeps the remaining lower indices valid after an erase:
    // with 5 photos, erasing index 4 still leaves index 3 next.
    const int count = static_cast<int>(list->size());
    for (int step = 0; step < count; ++step) {
      const int i = forward ? step : count - 1 - step;
      if (i < static_cast<int>(list->size())) {
        TAlbumPhoto& photo = *(*list)[static_cast<std::size_t>(i)];
        // Photos still loading are skipped entirely, and the locked callback does not hear of them
        // either.
        const bool chosen = !photo.Loading && (photo.Selected || !selected_only);
        const bool out_of_reach = unlocked_only && (list_locked || photo.IsLocked);
        if (chosen && !out_of_reach) {
          callback(photo);
        } else if (chosen && locked) {
          locked(photo, list_locked);
        }
      }
      // Every step ticks, skipped photos included, so progress advances once per index stepped.
      view.Notify(nfProgressTick);
    }
  }
}

void TPhotoEditor::ForEachUnlockedPhoto(const TPhotoCallback& callback, bool whole_album, bool selected_only,
                                        bool forward) {
  Walk(callback, whole_album, selected_only, forward, true);
}

void TPhotoEditor::ForEachPhoto(const TPhotoCallback& callback, bool whole_album, bool selected_only, bool forward) {
  Walk(callback, whole_album, selected_only, forward, false);
}

bool TPhotoEditor::ForChoice(TPhotoChoice choice, const TPhotoCallback& callback, const TLockedCallback& locked) {
  // pcSelectedAlbum walks all photos of the album, pcSelectedPhotos its selected ones,
  // pcSelectedCollection all photos of the current collection, and pcSelectedPhotosInCollection
  // its selected ones.
  const bool whole_album = choice == TPhotoChoice::pcSelectedAlbum || choice == TPhotoChoice::pcSelectedPhotos;
  const bool selected_only = choice == TPhotoChoice::pcSelectedPhotos || choice == TPhotoChoice::pcSelectedPhotosInCollection;
  if (whole_album ? manager_.AlbumEditor->CurrentAlbum == nullptr : manager_.CollectionEditor->CurrentCollection == nullptr)
    return false;
  // A locked choice is refused silently here, whereas RefuseLocked also tells the user. The walk
  // is always forward and reaches unlocked photos only.
  if (!LockedChoiceText(choice).empty()) return false;
  Walk(callback, whole_album, selected_only, true, true, locked);
  return true;
}

// ---- Locks.

TAlbum* TPhotoEditor::AlbumOf(const TAlbumPhoto& photo) const {
  // The collection's album id is preferred over the photo's own, and the current album is the
  // fallback when no album is found by id.
  const std::int32_t id = photo.Collection != nullptr ? photo.Collection->AlbumId : photo.AlbumId;
  if (TAlbum* album = manager_.FindAlbum(id)) return album;
  return manager_.AlbumEditor != nullptr ? manager_.AlbumEditor->CurrentAlbum : nullptr;
}

bool TPhotoEditor::PhotoLocked(const TAlbumPhoto& photo) const {
  const TAlbum* album = AlbumOf(photo);
  // The album decides when it is known; otherwise only the photo's own flag counts.
  return album != nullptr ? album->PhotoLocked(photo) : photo.IsLocked;
}

bool TPhotoEditor::CurrentCollectionLocked() const {
  const TAlbum* album = manager_.AlbumEditor != nullptr ? manager_.AlbumEditor->CurrentAlbum : nullptr;
  const TAlbumCollection* collection =
      manager_.CollectionEditor != nullptr ? manager_.CollectionEditor->CurrentCollection : nullptr;
  // Without a current album nothing counts as locked, even when a collection is current.
  if (album == nullptr) return false;
  return album->IsLocked || (collection != nullptr && album->CollectionLocked(*collection));
}

std::string TPhotoEditor::LockedChoiceText(TPhotoChoice choice) const {
  const TAlbum* album = manager_.AlbumEditor->CurrentAlbum;
  // An album lock is checked first. A locked collection blocks only the two collection choices, so
  // album-wide choices still walk, with that collection's photos handed to the locked callback.
  if (album != nullptr && album->IsLocked) return kAlbumLockedText;
  const bool collection_choice =
      choice == TPhotoChoice::pcSelectedCollection || choice == TPhotoChoice::pcSelectedPhotosInCollection;
  if (collection_choice && CurrentCollectionLocked()) return kCollectionLockedText;
  return {};
}

bool TPhotoEditor::RefuseLocked(TPhotoChoice choice) {
  const std::string text = LockedChoiceText(choice);
  if (text.empty()) return false;
  manager_.MessageBox().Information(text);
  return true;
}

bool TPhotoEditor::RefuseLockedPhoto() {
  if (CurrentPhoto == nullptr || !PhotoLocked(*CurrentPhoto)) return false;
  manager_.MessageBox().Information(kPhotoLockedText);
  return true;
}

// ---- Selection and the current photo.

bool TPhotoEditor::LoadGraphic(TAlbumPhoto& photo) {
  try {
    // The graphic type is chosen from the file name before any data is read.
    auto graphic = std::shared_ptr<imaging::TDibGraphic>(imaging::CreateGraphicForFile(photo.FileName()));
    if (photo.IsStored) {
      photo.Graphic = graphic;
      // Stored photos are read from the catalogue's blob with the album password; on failure the
      // graphic is dropped, so no half-read image stays attached.
      if (!data_->LoadBlob(photo, "Graphic", AlbumPassword())) {
        photo.Graphic.reset();
        return false;
      }
      return true;
    }
    const std::string file = photo.Path + photo.FileName();
    // A missing or unreadable file shows the photo as missing.
    if (!platform::IsRegularFile(file)) return false;
    graphic->LoadFromFile(file);
    photo.Graphic = graphic;
    return true;
  } catch (const std::exception&) {
    photo.Graphic.reset();
    return false;
  }
}

void TPhotoEditor::ShowCurrentPhoto(int index) {
  TCatalogueView& view = manager_.View();
  // A negative or out-of-range index, or no list at all, clears the current photo, so
  // ShowCurrentPhoto(-1) empties the preview.
  CurrentPhoto = (index >= 0 && Photos != nullptr && index < static_cast<int>(Photos->size()))
                     ? (*Photos)[static_cast<std::size_t>(index)].get()
                     : nullptr;
  // The photos of a locked collection are not shown, not even by name.
  if (CurrentPhoto != nullptr && CurrentCollectionLocked()) CurrentPhoto = nullptr;
  // A locked photo still shows its name as the caption, but its image and properties stay hidden.
  if (CurrentPhoto == nullptr || PhotoLocked(*CurrentPhoto)) {
    view.SetPreviewCaption(CurrentPhoto == nullptr ? std::string() : CurrentPhoto->Name);
    view.Notify(nfClearPreview);
    ShowPhotoProperties();
    return;
  }
  if (!CurrentPhoto->Graphic && !LoadGraphic(*CurrentPhoto)) {
    view.SetPreviewCaption(CurrentPhoto->Name);
    view.Notify(nfClearPreview);
    return;
  }
  // The photo that is shown also becomes selected.
  CurrentPhoto->Selected = true;
  view.SetPreviewImage(*CurrentPhoto->Graphic);
  view.SetPreviewCaption(CurrentPhoto->Name);
  view.Notify(nfRepaintPreview);
  ShowPhotoProperties();
}

void TPhotoEditor::SelectPhoto(int index, unsigned shift) {
  if (Photos == nullptr || index < 0 || index >= static_cast<int>(Photos->size())) return;
  if (CurrentCollectionLocked()) return;
  TCatalogueView& view = manager_.View();
  // The shift state is compared exactly, so a click with Ctrl and Shift together matches none of
  // the three; it keeps the range, clears the selection and reselects the old range.
  const bool left_alone = shift == ssLeft;
  const bool with_ctrl = shift == (ssLeft | ssCtrl);
  const bool with_shift = shift == (ssLeft | ssShift);
  if (left_alone || with_ctrl) {
    RangeAnchor = RangeEnd = index;
  } else if (with_shift) {
    RangeEnd = index;
  }
  // Every click except Ctrl-click clears the selection first, which is how Ctrl-click adds to it.
  if (!with_ctrl) SelectPhotoRange(0, static_cast<int>(Photos->size()) - 1, false, false);
  if (left_alone) {
    // The previous photo's unmodified graphic is released to free memory; a modified one is kept
    // because its edits live only there.
    if (CurrentPhoto != nullptr && CurrentPhoto->Graphic && !CurrentPhoto->Modified) CurrentPhoto->Graphic.reset();
    CurrentPhoto = (*Photos)[static_cast<std::size_t>(RangeAnchor)].get();
    if (manager_.CollectionEditor->CurrentCollection != nullptr)
      manager_.CollectionEditor->CurrentCollection->CurrentPhotoIndex = RangeAnchor;
    view.SetPreviewCaption(CurrentPhoto->Name.empty() ? CurrentPhoto->FileName() : CurrentPhoto->Name);
    if (PhotoLocked(*CurrentPhoto)) {
      view.Notify(nfClearPreview);
    } else {
      // An unmodified photo is reloaded fresh, while a modified one keeps the graphic holding its
      // edits.
      if (!CurrentPhoto->Modified) {
        CurrentPhoto->Graphic.reset();
        LoadGraphic(*CurrentPhoto);
      }
      if (CurrentPhoto->Graphic) view.SetPreviewImage(*CurrentPhoto->Graphic);
      view.Notify(CurrentPhoto->Graphic ? nfRepaintPreview : nfClearPreview);
    }
  }
  // With the anchor at 2 and a Shift-click at 5, photos 2 to 5 are selected. Clicking backwards
  // also works, because SelectPhotoRange swaps the ends.
  SelectPhotoRange(RangeAnchor, RangeEnd, false, true);
  view.Notify(nfRefreshStatus);
  ShowPhotoProperties();
}

void TPhotoEditor::SelectPhotoRange(int first, int last, bool spare_current, bool value) {
  if (Photos == nullptr || Photos->empty()) return;
  // The ends are ordered and then clamped: (7, -3) over 5 photos selects 0 to 4.
  if (first > last) std::swap(first, last);
  first = std::max(first, 0);
  last = std::min(last, static_cast<int>(Photos->size()) - 1);
  for (int i = first; i <= last; ++i) {
    TAlbumPhoto& photo = *(*Photos)[static_cast<std::size_t>(i)];
    if (spare_current && &photo == CurrentPhoto) continue;
    photo.Selected = value;
  }
  manager_.View().Notify(nfRefreshThumbnails);
  manager_.View().Notify(nfRefreshStatus);
}

void TPhotoEditor::ClearSelections() {
  // Only the selected, unlocked photos of the shown list are reached.
  ForEachUnlockedPhoto([](TAlbumPhoto& photo) { photo.Selected = false; }, false, true, true);
  ShowCurrentPhoto(-1);
  if (TAlbumCollection* collection = manager_.CollectionEditor->CurrentCollection) collection->CurrentPhotoIndex = -1;
  manager_.View().Notify(nfRefreshStatus);
}

// ---- Thumbnails.

void TPhotoEditor::RefreshThumbnails() {
  if (Photos == nullptr) return;
  // The running loader is stopped before the grid is reset, so it cannot fill cards of the old
  // grid.
  StopThumbnails();
  manager_.View().ResetThumbnailGrid();
  TAlbumCollection* collection = manager_.CollectionEditor->CurrentCollection;
  std::vector<TThumbnailRequest> requests;
  // A locked collection asks for no thumbnails, so its cards stay blank.
  if (collection != nullptr && !collection->IsLocked) {
    ForEachPhoto(
        [&](TAlbumPhoto& photo) {
          // The current photo is shown as the walk passes it.
          if (photo.SortIndex == collection->CurrentPhotoIndex) ShowCurrentPhoto(photo.SortIndex);
          if (photo.Thumbnail) return;
          requests.push_back({photo.Id, photo.FileName(), photo.Path + photo.FileName(), photo.IsStored, photo.IsLocked});
        },
        false, false, true);
  }
  data_->CloseThumbnailQuery();
  TMainThreadQueue* main_thread = manager_.Host().MainThread;
  // Requests are made only when a collection exists and is unlocked, so past this point
  // `collection` is not null, which the callback below relies on.
  if (requests.empty()) return;
  if (main_thread == nullptr) {
    // No event loop to publish into: read them here, one after another.
    for (const auto& photo : *Photos) {
      if (photo->Thumbnail || (!photo->IsStored && !platform::IsRegularFile(photo->Path + photo->FileName()))) continue;
      try {
        // A photo whose graphic cannot be created is skipped and keeps no thumbnail.
        photo->Thumbnail = std::shared_ptr<imaging::TDibGraphic>(imaging::CreateGraphicForFile(photo->FileName()));
      } catch (const std::exception&) {
        continue;
      }
      if (!data_->LoadBlob(*photo, "Thumbnail", AlbumPassword())) photo->Thumbnail.reset();
    }
    data_->CloseThumbnailQuery();
    return;
  }
  // The strip shows blank cards at once; the thumbnails fill them as they
  // arrive, read by a thread of their own.
  thumbnails_ = std::make_unique<TThumbnailLoader>(
      *data_, *main_thread, collection->AlbumId, collection->Id, std::move(requests), AlbumPassword(),
      [this, collection](std::vector<TThumbnailResult>& batch, bool, const std::string& error) {
        PublishThumbnails(*collection, batch);
        if (!error.empty()) manager_.MessageBox().Error(error);
      });
}

void TPhotoEditor::PublishThumbnails(TAlbumCollection& collection, std::vector<TThumbnailResult>& batch) {
  // Batches of another collection than the one shown are dropped: its
  // reading was stopped when the collection changed.
  if (batch.empty() || manager_.CollectionEditor->CurrentCollection != &collection || Photos != &collection.Photos)
    return;
  // Indexing by id makes each result a single lookup; ids no longer in the collection, such as
  // deleted or moved photos, are skipped.
  std::unordered_map<std::int32_t, TAlbumPhoto*> by_id;
  by_id.reserve(collection.Photos.size());
  for (const auto& photo : collection.Photos) by_id.emplace(photo->Id, photo.get());
  for (TThumbnailResult& result : batch) {
    auto it = by_id.find(result.Id);
    if (it == by_id.end()) continue;
    TAlbumPhoto& photo = *it->second;
    // A photo given a thumbnail, locked or unlocked meanwhile keeps what it has.
    if (photo.Thumbnail || photo.IsLocked != result.IsLocked) continue;
    photo.Thumbnail = std::move(result.Thumbnail);
  }
  manager_.View().ThumbnailsArrived();
}

bool TPhotoEditor::ThumbnailsLoading() const { return thumbnails_ != nullptr && thumbnails_->Busy(); }

void TPhotoEditor::StopThumbnails() { thumbnails_.reset(); }

void TPhotoEditor::LoadOneThumbnail(TAlbumPhoto& photo) {
  TAlbumCollection* collection = manager_.CollectionEditor->CurrentCollection;
  // Does what RefreshThumbnails does for one photo, synchronously, including showing it when it is
  // the current photo.
  if (collection != nullptr && photo.SortIndex == collection->CurrentPhotoIndex) ShowCurrentPhoto(photo.SortIndex);
  if (photo.Thumbnail) return;
  if (!photo.IsStored && !platform::IsRegularFile(photo.Path + photo.FileName())) return;
  try {
    photo.Thumbnail = std::shared_ptr<imaging::TDibGraphic>(imaging::CreateGraphicForFile(photo.FileName()));
  } catch (const std::exception&) {
    return;
  }
  if (!data_->LoadBlob(photo, "Thumbnail", AlbumPassword())) photo.Thumbnail.reset();
}

// ---- Catalogue commands.

void TPhotoEditor::DeletePhotos() {
  if (Photos == nullptr) return;
  if (!manager_.MessageBox().Confirm(ConfirmDeleteText("photo"))) return;
  // The current photo may be erased during the walk, so it is cleared first to avoid a dangling
  // pointer.
  CurrentPhoto = nullptr;
  TPhotoList& photos = *Photos;
  {
    // The inner scope makes this catcher report and give the box back before RenumberPhotos opens
    // its own.
    TFailureCatcher failures(manager_);
    // The walk runs backward over selected, unlocked photos, so erasing one keeps the indices
    // still to come valid.
    ForEachUnlockedPhoto(
        [&](TAlbumPhoto& photo) {
          // A photo whose row could not be deleted stays in the list.
          if (!data_->Delete(photo)) {
            failures.Check(PhotoPlaceText(photo));
            return;
          }
          photos.erase(std::find_if(photos.begin(), photos.end(), [&](const auto& p) { return p.get() == &photo; }));
        },
        false, true, false);
    failures.Report("The following photos could not be deleted:", "These photos could not be deleted:");
  }
  RenumberPhotos(photos);
  manager_.View().ResetThumbnailGrid();
  ShowCurrentPhoto(-1);
  TAlbumCollection* collection = manager_.CollectionEditor->CurrentCollection;
  if (collection != nullptr) {
    collection->CurrentPhotoIndex = -1;
    manager_.CollectionEditor->RefreshCaption(collection);
  }
}

void TPhotoEditor::RenumberPhotos(TPhotoList& photos) {
  TFailureCatcher failures(manager_);
  for (std::size_t i = 0; i < photos.size(); ++i) {
    // Only the rows whose place changed are written.
    if (photos[i]->SortIndex == static_cast<std::int32_t>(i)) continue;
    photos[i]->SortIndex = static_cast<std::int32_t>(i);
    if (!data_->Update(*photos[i])) failures.Check(PhotoPlaceText(*photos[i]));
  }
  failures.Report("The new order of the following photos could not be saved:",
                  "The new order of these photos could not be saved:");
}

void TPhotoEditor::MovePhotos() {
  TCollectionEditor& collections = *manager_.CollectionEditor;
  TAlbumCollection* current = collections.CurrentCollection;
  if (Photos == nullptr || current == nullptr || collections.Collections() == nullptr) return;
  TCollectionTree choice;
  collections.BuildTree(choice, *collections.Collections());
  // The dialog starts on the current collection's node; on return `index` holds the chosen one.
  int index = collections.Tree().IndexOf(collections.NodeOf(current));
  if (!manager_.Dialogs().SelectCollection("Select Collection", choice, index)) return;
  TCollectionTree::TNode* chosen = collections.Tree().NodeAt(index);
  if (chosen == nullptr) return;
  TAlbumCollection* target = chosen->Collection;
  TPhotoList& photos = *Photos;
  TFailureCatcher failures(manager_);
  // The walk runs backward because moved photos are erased from the shown list as it goes.
  ForEachUnlockedPhoto(
      [&](TAlbumPhoto& photo) {
        // The row first: a photo whose row cannot be moved stays where it is.
        const std::int32_t old_collection = photo.CollectionId;
        photo.CollectionId = target->Id;
        if (!data_->Update(photo)) {
          photo.CollectionId = old_collection;
          failures.Check(PhotoPlaceText(photo));
          return;
        }
        photo.Selected = false;
        photo.Collection = target;
        const auto it = std::find_if(photos.begin(), photos.end(), [&](const auto& p) { return p.get() == &photo; });
        // Ownership passes to the target's list at its end; the renumbering below gives the photo
        // its SortIndex there.
        std::unique_ptr<TAlbumPhoto> moved = std::move(*it);
        photos.erase(it);
        target->Photos.push_back(std::move(moved));
      },
      false, true, false);
  failures.Report("The following photos could not be moved:", "These photos could not be moved:");
  RenumberPhotos(photos);
  // When the target is the current collection, its list was already renumbered.
  if (target != current) RenumberPhotos(target->Photos);
  manager_.View().ResetThumbnailGrid();
  ShowCurrentPhoto(-1);
  current->CurrentPhotoIndex = -1;
  collections.RefreshCaption(current);
  collections.RefreshCaption(target);
  manager_.View().Notify(nfRefreshStatus);
  manager_.MessageBox().Information("Moving photos is complete!");
}

void TPhotoEditor::MovePhoto(int delta) {
  if (Photos == nullptr || CurrentPhoto == nullptr) return;
  TPhotoList& photos = *Photos;
  // SortIndex is used as the list position, which RenumberPhotos keeps true. With delta -1 at 3,
  // the neighbour at 2 gets 3, the two swap and the current photo gets 2.
  const int from = CurrentPhoto->SortIndex;
  const int to = from + delta;
  if (from < 0 || to < 0 || from >= static_cast<int>(photos.size()) || to >= static_cast<int>(photos.size())) return;
  TAlbumPhoto& neighbour = *photos[static_cast<std::size_t>(to)];
  neighbour.SortIndex = from;
  data_->Update(neighbour);
  std::swap(photos[static_cast<std::size_t>(from)], photos[static_cast<std::size_t>(to)]);
  CurrentPhoto->SortIndex = to;
  data_->Update(*CurrentPhoto);
  manager_.View().Notify(nfRefreshThumbnails);
}

void TPhotoEditor::Sort(TSortOrder order) {
  if (Photos == nullptr) return;
  // The comparers return a negative value for "before"; std::sort is not stable, so photos with
  // equal keys may change order. Only rows whose place changed are then written.
  std::sort(Photos->begin(), Photos->end(), [order](const auto& a, const auto& b) { return order(*a, *b) < 0; });
  RenumberPhotos(*Photos);
  manager_.View().Notify(nfRefreshThumbnails);
}

void TPhotoEditor::SortByFileName() { Sort(CompareByFileName); }
void TPhotoEditor::SortByDate() { Sort(CompareByDate); }
void TPhotoEditor::SortByFileDate() { Sort(CompareByFileDate); }
void TPhotoEditor::SortByModifiedDate() { Sort(CompareByLastModified); }
void TPhotoEditor::SortByRating() { Sort(CompareByRating); }
void TPhotoEditor::SortBySize() { Sort(CompareBySize); }
void TPhotoEditor::SortByName() { Sort([](const TAlbumPhoto& a, const TAlbumPhoto& b) { return CompareByName(a, b); }); }

void TPhotoEditor::LockOnePhoto(TAlbumPhoto& photo) {
  // The flag is set before Update because the row is written from the photo; on failure it is
  // rolled back so memory matches the row.
  photo.IsLocked = true;
  if (!data_->Update(photo)) {
    photo.IsLocked = false;
    return;
  }
  // The row keeps the plain thumbnail; only the one in memory is scrambled.
  if (photo.Thumbnail && !photo.Thumbnail->IsEmpty()) ScrambleThumbnail(*photo.Thumbnail, AlbumPassword());
}

void TPhotoEditor::UnlockOnePhoto(TAlbumPhoto& photo) {
  // An already unlocked photo returns before its thumbnail is transformed.
  if (!photo.IsLocked) return;
  photo.IsLocked = false;
  if (!data_->Update(photo)) {
    photo.IsLocked = true;
    return;
  }
  if (photo.Thumbnail && !photo.Thumbnail->IsEmpty()) ScrambleThumbnail(*photo.Thumbnail, AlbumPassword());
}

void TPhotoEditor::LockPhotos() {
  TAlbum* album = manager_.AlbumEditor->CurrentAlbum;
  if (album == nullptr) return;
  // Without a password the user is offered the album editor; the check is repeated because the
  // user may leave it unset.
  if (album->Password.empty()) manager_.AlbumEditor->EditAlbum(TEditAlbumSender::esPhotoEditor);
  if (album->Password.empty()) return;
  ForEachUnlockedPhoto([this](TAlbumPhoto& photo) { LockOnePhoto(photo); }, false, true, true);
  if (TAlbumCollection* collection = manager_.CollectionEditor->CurrentCollection)
    ShowCurrentPhoto(collection->CurrentPhotoIndex);
}

void TPhotoEditor::UnlockPhotos() {
  TAlbum* album = manager_.AlbumEditor->CurrentAlbum;
  if (album == nullptr) return;
  if (!manager_.Dialogs().EnterPassword("Enter Password", *album)) return;
  // ForEachPhoto is used because the photos to unlock are exactly the locked ones that
  // ForEachUnlockedPhoto would skip.
  ForEachPhoto([this](TAlbumPhoto& photo) { UnlockOnePhoto(photo); }, false, true, true);
  if (TAlbumCollection* collection = manager_.CollectionEditor->CurrentCollection)
    ShowCurrentPhoto(collection->CurrentPhotoIndex);
}

void TPhotoEditor::EditPhotoDetails() {
  if (CurrentPhoto == nullptr) return;
  // The fields are copied into `values`, so a cancelled dialog leaves the photo unchanged.
  TPhotoDialogValues values;
  values.Name = CurrentPhoto->Name;
  values.Note = CurrentPhoto->Note;
  values.Keywords = CurrentPhoto->Keywords;
  values.Author = CurrentPhoto->Author;
  values.Header = CurrentPhoto->Header;
  values.Footer = CurrentPhoto->Footer;
  values.Date = CurrentPhoto->Date;
  values.Rating = CurrentPhoto->Rating;
  if (!manager_.Dialogs().EditPhoto("Edit Photo", *CurrentPhoto, values)) return;
  CurrentPhoto->Name = values.Name;
  CurrentPhoto->Note = values.Note;
  CurrentPhoto->Keywords = values.Keywords;
  CurrentPhoto->Author = values.Author;
  CurrentPhoto->Header = values.Header;
  CurrentPhoto->Footer = values.Footer;
  CurrentPhoto->Date = values.Date;
  CurrentPhoto->Rating = values.Rating;
  data_->Update(*CurrentPhoto);
  manager_.View().SetPreviewCaption(CurrentPhoto->Name);
  ShowPhotoProperties();
}

void TPhotoEditor::ShowPhotoProperties() {
  // Nothing of a photo out of reach shows: the window is emptied.
  if (CurrentPhoto == nullptr || PhotoLocked(*CurrentPhoto)) {
    manager_.View().ShowPhotoProperties("", "", "");
    return;
  }
  const TAlbumPhoto& p = *CurrentPhoto;
  const std::string text = " Name: " + p.Name + "\r\n Size: " + p.SizeText() + "\r\n Note: " + p.Note +
                           "\r\n\r\n FileName: " + p.FileName() + "\r\n FileSize: " + p.FileSizeText() +
                           "\r\n FileDate: " + p.FileDateText();
  manager_.View().ShowPhotoProperties(text, p.Header, p.Footer);
}

bool TPhotoEditor::MatchSearchPhoto(const TAlbumPhoto& photo, const TSearchValues& values) {
  // The match is a case-insensitive substring test on ASCII; an empty search text matches nothing.
  const std::string text = Lower(values.Text);
  if (text.empty()) return false;
  const auto has = [&](const std::string& field) { return Lower(field).find(text) != std::string::npos; };
  if (values.Author && has(photo.Author)) return true;
  if (values.Caption && has(photo.Name)) return true;
  if (values.Date) {
    const TDateTimeParts d = DecodeDateTime(photo.Date);
    // The date is matched as MM/DD/YYYY text: month 3, day 5 gives "03/05/" followed by the year,
    // so searching "03/05" finds it.
    if (has(TwoDigits(d.Month) + "/" + TwoDigits(d.Day) + "/" + std::to_string(d.Year))) return true;
  }
  if (values.Footer && has(photo.Footer)) return true;
  if (values.Header && has(photo.Header)) return true;
  if (values.Keywords && has(photo.Keywords)) return true;
  if (values.Note && has(photo.Note)) return true;
  // The rating is matched as text, so "4" also matches 14.
  if (values.Rating && has(std::to_string(photo.Rating))) return true;
  return false;
}

std::vector<std::string> TPhotoEditor::SearchPhotos(const TSearchValues& values) {
  std::vector<std::string> lines;
  // A locked choice is announced and gives an empty result.
  if (RefuseLocked(values.Choice)) return lines;
  ForChoice(values.Choice, [&](TAlbumPhoto& photo) {
    if (!MatchSearchPhoto(photo, values)) return;
    std::string folder = photo.Collection != nullptr ? photo.Collection->FolderPath : std::string();
    // The last character of FolderPath is dropped before it is shown.
    if (!folder.empty()) folder.pop_back();
    lines.push_back("Collection: " + folder + " - Photo: " + photo.FileName());
  });
  return lines;
}

}  // namespace pictova::app
