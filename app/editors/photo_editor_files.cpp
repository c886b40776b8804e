// The photo editor's file commands and the publishing of loader results.

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/catalogue_columns.h"
#include "app/catalogue_view.h"
#include "app/data/catalogue_data.h"
#include "app/data/catalogue_statements.h"
#include "app/delivery/staging_folder.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/failure_report.h"
#include "app/editors/photo_editor.h"
#include "app/file_utils.h"
#include "app/files/delivery_names.h"
#include "app/files/photo_files.h"
#include "app/loaders/photo_loader.h"
#include "app/main_thread.h"
#include "app/model/album_manager.h"
#include "app/start_up_paths.h"
#include "app/string_utils.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/os_error.h"
#include "platform/visible_text.h"
#include "platform/wallpaper.h"

namespace pictova::app {

namespace {

// The same value is handed to every master loader this file starts, for adding and for backing up
// alike.
inline constexpr int kMaximumLoaders = 10;

// A message's list: the names sorted and made visible, each followed by a
// line break.
std::string NameLines(std::vector<std::string> names) {
  // The list is taken by value, so only this copy is sorted; the callers move their lists in.
  SortNames(names);
  std::string text;
  for (const std::string& name : names) text += platform::VisibleText(name) + "\r\n";
  return text;
}

// Only '/' counts as a separator: "a/b/c.jpg" gives "c.jpg", a path without '/' comes back whole,
// and one ending in '/' gives "".
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// One per StartLoader call. runs_ holds it strongly and the loader's callbacks weakly. Failures
// collect through the whole run for a single message in EndRun. Shrunk is a set, so each
// collection that lost placeholders is renumbered once, however many of its files failed.
struct TPhotoEditor::TLoaderRun {
  std::unique_ptr<TMasterPhotoLoader> Master;
  TFailureList Failures;
  std::set<TAlbumCollection*> Shrunk;  // collections that lost a placeholder
};

// ---- Adding.

void TPhotoEditor::AddPhotosFromFiles() {
  std::vector<std::string> files;
  TAlbumCollection* collection = manager_.CollectionEditor->CurrentCollection;
  // Without a current collection the file dialog is never opened.
  if (collection == nullptr) return;
  if (manager_.Dialogs().OpenPictures(files)) {
    AddFiles(std::move(files));
  } else {
    // A cancelled dialog still refreshes the collection's caption.
    manager_.CollectionEditor->RefreshCaption(collection);
  }
}

// Files are matched against the current collection by base name only: adding "x/a.jpg" when
// "a.jpg" is already there puts it among the clashes and does not load it.
void TPhotoEditor::AddFiles(std::vector<std::string> files) {
  TAlbum* album = manager_.AlbumEditor->CurrentAlbum;
  TAlbumCollection* collection = manager_.CollectionEditor->CurrentCollection;
  if (album == nullptr || collection == nullptr || Photos == nullptr) return;
  std::vector<std::string> clashes;
  std::vector<TLoaderFile> add;
  for (const std::string& file : files) {
    if (collection->PhotoNameExists(BaseName(file))) {
      clashes.push_back(BaseName(file));
    } else {
      add.push_back({file, -1});
    }
  }
  // Nothing is started when every file clashed; the caption refresh and the clash message below
  // still run.
  bool go = !add.empty();
  // Only the first file's path is tested, and the answer applies to all of them.
  if (go && IsCDROMDrive(add.front().Path)) {
    go = manager_.MessageBox().Confirm(
        "These photos reside on your CDROM.\r\nInorder to add them to your album you must have them on a local "
        "drive.\r\nWould you like to copy them to your local drive?");
    // When the folder dialog is cancelled after the confirmation, go stays true and the files are
    // added from where they are.
    std::string folder;
    if (go && manager_.Dialogs().SelectFolder(folder)) {
      // The folder gets a trailing '/' so that folder + name is a path: "/tmp/x" becomes
      // "/tmp/x/".
      if (folder.empty() || folder.back() != '/') folder += '/';
      std::filesystem::create_directories(folder);
      for (TLoaderFile& file : add) {
        const std::string copy = folder + BaseName(file.Path);
        CopyFileByStream(file.Path, copy);
        // From here on the loader reads the copy, not the file on the CD.
        file.Path = copy;
      }
    }
  }
  if (go) {
    // The files are sorted before Ids are given, so the k-th file after sorting gets first_id + k
    // and the k-th new placeholder.
    SortLoaderFiles(add);
    // Each published result ticks once, so the total is the number of files handed to the loader,
    // not the number of files chosen.
    manager_.ProgressTotal = static_cast<std::int32_t>(add.size());
    manager_.ProgressCount = 0;
    // Ids come from the table and from the catalogue, which also knows the
    // placeholders of loaders still running.
    std::int32_t highest = 0;
    // Placeholders of loaders still running already carry their Ids (set below), so they count
    // here even though their rows may not exist yet.
    for (const auto& c : album->Collections)
      for (const auto& photo : c->Photos) highest = std::max(highest, photo->Id);
    // With the table's NextId 40 and a highest Id of 45, the first Id is 46; with NextId 50 it is
    // 50.
    const std::int32_t first_id = std::max(data_->NextId(PhotoTableName(album->Id)), highest + 1);
    const int first = AddPlaceholders(static_cast<int>(add.size()));
    // With 12 photos before and 3 files, Photos[12..14] get Ids 46, 47 and 48. PublishAdded later
    // finds each one by that Id.
    for (std::size_t k = 0; k < add.size(); ++k) (*Photos)[static_cast<std::size_t>(first) + k]->Id = first_id + static_cast<std::int32_t>(k);
    manager_.View().ResetThumbnailGrid();
    manager_.View().Notify(nfRefreshThumbnails);
    // The loader gets the first index and the first Id, so its results map back to these
    // placeholders.
    StartLoader(std::make_unique<TMasterPhotoLoader>(*data_, *manager_.Host().MainThread, TLoaderMode::lmAdd,
                                                     kMaximumLoaders, first, first_id, std::move(add),
                                                     TLoaderTarget{album->Id, collection->Id}));
  }
  manager_.CollectionEditor->RefreshCaption(collection);
  if (!clashes.empty()) {
    manager_.MessageBox().Information("The following photo names already exist in collection: \r\n" +
                                      NameLines(std::move(clashes)));
  }
}

// Needs Photos and a current collection; AddFiles checks both before calling. It appends to the
// end of Photos and leaves Ids to the caller. With 12 photos and a count of 3, SortIndex runs 12,
// 13, 14 and the result is 12.
int TPhotoEditor::AddPlaceholders(int count) {
  TAlbumCollection* collection = manager_.CollectionEditor->CurrentCollection;
  const int first = static_cast<int>(Photos->size());
  for (int k = 0; k < count; ++k) {
    auto photo = std::make_unique<TAlbumPhoto>();
    // Loading keeps the placeholder out of every walk, of backups and of image operations until
    // its result arrives.
    photo->Loading = true;
    photo->SortIndex = first + k;
    photo->AlbumId = collection->AlbumId;
    photo->CollectionId = collection->Id;
    photo->Collection = collection;
    Photos->push_back(std::move(photo));
  }
  return first;
}

// ---- Backing up.

void TPhotoEditor::BackupPhotos() {
  TAlbum* album = manager_.AlbumEditor->CurrentAlbum;
  if (album == nullptr) return;
  std::vector<TLoaderFile> files;
  for (const auto& collection : album->Collections) {
    for (const auto& photo : collection->Photos) {
      const std::string file = photo->Path + photo->FileName();
      // Marked stored only once its row holds the bytes.
      if (!photo->IsStored && !photo->Loading && !photo->FileName().empty() && platform::IsRegularFile(file))
        files.push_back({file, photo->Id});
    }
  }
  // With nothing to back up, the loader is still started, with an empty list and a total of zero.
  manager_.ProgressCount = 0;
  manager_.ProgressTotal = static_cast<std::int32_t>(files.size());
  // Backup makes no placeholders, so both placeholder arguments are -1 and the target names only
  // the album.
  StartLoader(std::make_unique<TMasterPhotoLoader>(*data_, *manager_.Host().MainThread, TLoaderMode::lmBackup,
                                                   kMaximumLoaders, -1, -1, std::move(files),
                                                   TLoaderTarget{album->Id, 0}));
}

// ---- Loader runs.

void TPhotoEditor::StartLoader(std::unique_ptr<TMasterPhotoLoader> master) {
  auto run = std::make_shared<TLoaderRun>();
  run->Master = std::move(master);
  runs_.push_back(run);
  // The wait cursor stays on until the last run ends (see EndRun).
  manager_.View().SetWaitCursor(true);
  std::weak_ptr<TLoaderRun> weak = run;
  // The calls run on the main thread; a run the editor let go of is gone.
  run->Master->Start(
      [this, weak] {
        if (auto live = weak.lock()) PublishResults(live);
      },
      [this, weak] {
        if (auto live = weak.lock()) EndRun(live);
      });
}

void TPhotoEditor::PublishResults(const std::shared_ptr<TLoaderRun>& run) {
  // TakeResults hands over what has arrived since the last call. Each result ticks the progress
  // once, whether it succeeded or failed.
  for (TLoaderResult& result : run->Master->TakeResults()) {
    if (run->Master->Mode() == TLoaderMode::lmAdd) {
      PublishAdded(*run, result);
    } else {
      PublishBackup(*run, result);
    }
    manager_.View().Notify(nfProgressTick);
  }
}

void TPhotoEditor::PublishAdded(TLoaderRun& run, TLoaderResult& result) {
  // Album and photo are looked up afresh for each result. A placeholder that was deleted, or is no
  // longer Loading, is passed over without a failure being counted.
  TAlbum* album = manager_.FindAlbum(run.Master->Target().AlbumId);
  TPhotoPlace place = album != nullptr ? FindPhoto(*album, result.Id) : TPhotoPlace{};
  if (place.Photo == nullptr || !place.Photo->Loading) return;
  TAlbumPhoto& photo = *place.Photo;
  if (!result.Ok) {
    run.Failures.Add(BaseName(result.File), result.Error);
    // CurrentPhoto is cleared before the erase destroys the photo, so it cannot be left pointing
    // at it.
    if (CurrentPhoto == &photo) CurrentPhoto = nullptr;
    place.Collection->Photos.erase(place.Collection->Photos.begin() + static_cast<std::ptrdiff_t>(place.Index));
    // Renumbering waits for EndRun, once per collection.
    run.Shrunk.insert(place.Collection);
    return;
  }
  const TPhotoRow& row = result.Row;
  // Clearing Loading makes the photo visible to walks, backups and image operations.
  photo.Loading = false;
  photo.Path = row.Path;
  photo.FileDate = row.FileDate;
  photo.Date = row.Date;
  photo.FileSize = row.FileSize;
  photo.SetLoadedFileName(row.FileName);
  photo.Height = row.Height;
  photo.Name = row.FileName;
  photo.Rating = row.Rating;
  photo.SetWidth(row.Width);
  // The thumbnail is moved out of the result, which is why results are taken non-const.
  photo.Thumbnail = std::move(result.Thumbnail);
  // The placeholder may have moved meanwhile (a sort, another photo
  // deleted): its row follows it.
  if (photo.SortIndex != row.SortIndex || photo.CollectionId != row.CollectionId) data_->Update(photo);
}

void TPhotoEditor::PublishBackup(TLoaderRun& run, const TLoaderResult& result) {
  // A failed backup is only recorded; the photo stays unstored, so a later backup tries it again.
  if (!result.Ok) {
    run.Failures.Add(BaseName(result.File), result.Error);
    return;
  }
  TAlbum* album = manager_.FindAlbum(run.Master->Target().AlbumId);
  TPhotoPlace place = album != nullptr ? FindPhoto(*album, result.Id) : TPhotoPlace{};
  // IsStored keeps BackupPhotos from sending this photo again.
  if (place.Photo != nullptr) place.Photo->IsStored = true;
}

void TPhotoEditor::EndRun(const std::shared_ptr<TLoaderRun>& run) {
  // Join comes before the last PublishResults, so results that arrived after the final publish
  // callback are still taken.
  run->Master->Join();
  PublishResults(run);
  runs_.erase(std::find(runs_.begin(), runs_.end(), run));
  // Photos after a failed one moved up: SortIndex follows the list again.
  for (TAlbumCollection* collection : run->Shrunk) {
    RenumberPhotos(collection->Photos);
    manager_.CollectionEditor->RefreshCaption(collection);
  }
  TCatalogueView& view = manager_.View();
  view.Notify(nfRefreshThumbnails);
  view.Notify(nfRefreshStatus);
  // Other runs still going keep the wait cursor on.
  if (runs_.empty()) view.SetWaitCursor(false);
  // All of a run's failures go into one message, whose wording follows the run's mode.
  if (!run->Failures.Empty()) {
    const bool add = run->Master->Mode() == TLoaderMode::lmAdd;
    manager_.MessageBox().Error(run->Failures.Text(
        add ? "The following photos could not be added:" : "The following photos could not be backed up:",
        add ? "These photos could not be added:" : "These photos could not be backed up:"));
  }
}

void TPhotoEditor::FinishLoaders() {
  while (!runs_.empty()) EndRun(runs_.front());
}

void TPhotoEditor::WaitForLoaders() {
  StopThumbnails();
  // Results not yet taken are dropped unpublished.
  for (const auto& run : runs_) run->Master->Join();
  runs_.clear();
}

// ---- Renaming.

void TPhotoEditor::RenamePhotos() {
  TRenameValues values;
  // The lock check comes before the dialog, so a locked collection never shows it.
  if (RefuseLocked(TPhotoChoice::pcSelectedCollection)) return;
  if (!manager_.Dialogs().RenamePhotos("Rename Photos", values)) return;
  std::vector<std::string> clashes;
  std::vector<std::string> too_long;
  // Numbers follow walk order and are used up by every photo walked, even one that is skipped: the
  // third photo walked always gets 3.
  int counter = 1;
  if (Photos == nullptr || manager_.CollectionEditor->CurrentCollection == nullptr) return;
  // Any other choice renames every unlocked photo of the current collection, never the whole
  // album.
  const bool selected_only = values.Choice == TPhotoChoice::pcSelectedPhotosInCollection;
  TFailureCatcher failures(manager_);
  ForEachUnlockedPhoto(
      [&](TAlbumPhoto& photo) {
        // The name is taken before renaming, so a failure names the photo as it was.
        const std::string name = photo.FileName();
        RenameOnePhoto(photo, values, counter, clashes, too_long);
        failures.Check(name);
      },
      false, selected_only, true);
  failures.Report("The following photos could not be renamed:", "These photos could not be renamed:");
  if (!clashes.empty()) {
    manager_.MessageBox().Information("The following filenames already exist in collection: \r\n\r\n" +
                                      NameLines(std::move(clashes)));
  }
  if (!too_long.empty()) {
    manager_.MessageBox().Information(
        "The new names of the following photos are too long to be given whole; they keep their names: \r\n\r\n" +
        NameLines(std::move(too_long)));
  }
}

void TPhotoEditor::RenameOnePhoto(TAlbumPhoto& photo, const TRenameValues& values, int& counter,
                                  std::vector<std::string>& clashes, std::vector<std::string>& too_long) {
  TAlbum* album = manager_.AlbumEditor->CurrentAlbum;
  TAlbumCollection* collection = manager_.CollectionEditor->CurrentCollection;
  const std::string ext = FileExtension(photo.FileName());
  const int number = counter++;
  // A name is given whole or not at all: one too long for its column (or,
  // as a file name, for the disk) leaves the photo as it is.
  std::string base;
  try {
    // Only ENAMETOOLONG is caught; it leaves base empty, which sends the photo to too_long below.
    // Any other error is thrown on.
    base = RenamedBaseName(values, album != nullptr ? album->Name : std::string(), collection->Name, number);
  } catch (const platform::EInOutError& e) {
    if (e.ErrorCode() != ENAMETOOLONG) throw;
  }
  const std::string new_name = base + ext;
  if (base.empty() || (values.ApplyToName && base.size() > static_cast<std::size_t>(kPhotoCaptionSize)) ||
      (values.ApplyToFileName && new_name.size() > static_cast<std::size_t>(kPhotoFileNameSize))) {
    too_long.push_back(photo.FileName());
    return;
  }
  // For pcSelectedCollection the catalogue is not asked about a clash; only the rename on disk can
  // find one.
  bool clash = values.Choice != TPhotoChoice::pcSelectedCollection && collection->PhotoNameExists(new_name);
  bool renamed_file = false;
  if (!clash && values.ApplyToFileName) {
    const std::string old_file = photo.Path + photo.FileName();
    // Stored photos, missing files and unchanged names skip the disk rename, but their catalogue
    // file name still changes at the step below.
    if (!photo.IsStored && platform::IsRegularFile(old_file) && new_name != photo.FileName()) {
      try {
        // Never over another file: a name taken on disk is a clash too.
        platform::RenameNoReplace(old_file, photo.Path + new_name);
        renamed_file = true;
      } catch (const platform::EInOutError& e) {
        // Any error other than an existing target is shown, and the photo keeps both its names.
        if (e.ErrorCode() != EEXIST) {
          manager_.MessageBox().Error(e.what());
          return;
        }
        clash = true;
      }
    }
  }
  if (clash) {
    clashes.push_back(new_name);
    // Nothing of this photo changes when both its names were to change.
    if (values.ApplyToFileName && values.ApplyToName) return;
  }
  const std::string old_file_name = photo.FileName();
  const std::string old_name = photo.Name;
  // With a clash and only one name to change, the file name stays, while the caption still takes
  // base when ApplyToName is set.
  if (!clash && values.ApplyToFileName) photo.SetLoadedFileName(new_name);
  if (values.ApplyToName) photo.Name = base;
  // When the row cannot be updated, the names in memory and the file on disk are put back.
  if (data_->Update(photo)) return;
  // The row still holds the old names: the photo, and its file, go back.
  try {
    // The file is renamed back only when it was renamed here. If that fails, the error is shown
    // and the photo keeps its new names in memory.
    if (renamed_file) platform::RenameNoReplace(photo.Path + new_name, photo.Path + old_file_name);
    photo.SetLoadedFileName(old_file_name);
    photo.Name = old_name;
  } catch (const std::exception& e) {
    manager_.MessageBox().Error(e.what());
  }
}

// ---- Exporting, staging and the wallpaper.

void TPhotoEditor::ExportPhotos() {
  TExportValues values;
  // The album lock is checked before the dialog, and the chosen scope after it.
  if (RefuseLocked(TPhotoChoice::pcSelectedAlbum)) return;
  if (!manager_.Dialogs().ExportPhotos("Export Photos", values)) return;
  if (RefuseLocked(values.Choice)) return;
  // The temporary files of the copies made in the export folder are noted,
  // for the next start to remove should the program be killed; a program
  // that set no TempPath has nowhere to note them.
  std::optional<TStagingFolder> run;
  std::optional<TNoteTempFiles> noting;
  if (!TempPath().empty()) {
    run.emplace(TempPath(), "Export");
    noting.emplace(*run);
  }
  TDeliveryNames names(manager_.AlbumEditor->CurrentAlbum, TDeliveryNames::dlTree);
  TMissingPhotos missing;
  TFailureCatcher failures(manager_);
  // One photo that cannot be written stops none of the others.
  ForChoice(values.Choice, [&](TAlbumPhoto& photo) {
    // Missing photos are left out of the export and named in a message of their own.
    if (missing.Skip(photo)) return;
    try {
      // A false result is recorded with an empty reason, because the error has already been shown.
      if (ExportOnePhoto(photo, names.MakePlace(values.Folder, photo), values.OverrideExisting)) return;
      failures.Fail(PhotoPlaceText(photo), "");
    } catch (const std::exception& e) {
      failures.Fail(PhotoPlaceText(photo), e.what());
    }
  });
  if (!missing.Empty()) manager_.MessageBox().Error(missing.Text());
  failures.Report("The following photos could not be exported:", "These photos could not be exported:");
  if (!names.Renamed().empty()) manager_.MessageBox().Information(names.RenamedText());
}

// False (the error shown) when the photo could not be written.
bool TPhotoEditor::ExportOnePhoto(TAlbumPhoto& photo, const std::string& target, bool override_existing) {
  // An existing target without OverrideExisting counts as done, so that photo is not listed as
  // failed.
  if (platform::IsRegularFile(target) && !override_existing) return true;
  return WritePhotoTo(photo, *data_, target);
}

void TPhotoEditor::SetWallpaper(bool tiled) {
  // A locked current photo is refused with its message before anything is written.
  if (CurrentPhoto == nullptr || RefuseLockedPhoto()) return;
  TMissingPhotos missing;
  if (missing.Skip(*CurrentPhoto)) {
    manager_.MessageBox().Error(missing.Text());
    return;
  }
  try {
    const std::string folder = MakeFolderInside(UserDataPath(), "WallPapers/");
    const std::string target = folder + SafeNameComponent(CurrentPhoto->FileName());
    // If writing fails, the wallpaper is left as it was.
    if (!WritePhotoTo(*CurrentPhoto, *data_, target)) return;
    platform::SetDesktopWallpaper(target, tiled);
  } catch (const std::exception& e) {
    manager_.MessageBox().Error(e.what());
  }
}

}  // namespace pictova::app
