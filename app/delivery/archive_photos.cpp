// "Archive Photos" after its dialog.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <utility>

#include "app/catalogue_view.h"
#include "app/data/catalogue_data.h"
#include "app/delivery/delivery_commands.h"
#include "app/delivery/left_out_photos.h"
#include "app/delivery/staging_folder.h"
#include "app/editors/album_editor.h"
#include "app/editors/photo_editor.h"
#include "app/files/delivery_names.h"
#include "app/files/photo_files.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "app/start_up_paths.h"
#include "app/string_utils.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/os_error.h"
#include "zip/exceptions.h"
#include "zip/media.h"
#include "zip/zipper.h"

namespace pictova::app {

namespace {

// Ends the busy state however the command ends.
class TBusyScope {
 public:
  explicit TBusyScope(TAlbumManager& manager) : manager_(manager) { manager_.View().SetBusy(true); }
  ~TBusyScope() { manager_.View().SetBusy(false); }

 private:
  TAlbumManager& manager_;
};

// A new archive is written under a temporary name beside it and renamed
// into place once saved: until then nothing lies under the archive's name,
// so a killed run leaves no empty or partial file that reads as a broken
// archive. The temporary name is one platform::CreateFileBeside would give
// (never ending in ".zip"), noted in the run's staging lock file before the
// zip writer makes it, so the next start removes it after a kill.
class TNewArchiveName {
 public:
  TNewArchiveName(const std::string& archive, TStagingFolder& run)
      : final_(platform::FollowFileLinks(archive)), temp_(final_ + ".tmp" + platform::RandomSuffix()) {
    run.NoteTempFile(temp_);
  }
  ~TNewArchiveName() {
    if (made_ && !placed_) ::unlink(temp_.c_str());
  }
  const std::string& Temp() const { return temp_; }
  // The zip writer made the temporary file.
  void Made() { made_ = true; }
  // Renames the saved archive into place; a file that appeared under the
  // archive's name meanwhile is never replaced (EEXIST).
  void Place() {
    platform::RenameNoReplace(temp_, final_);
    placed_ = true;
  }

 private:
  std::string final_;
  std::string temp_;
  bool made_ = false;
  bool placed_ = false;
};

struct TStagedPhoto {
  std::string Relative;  // to the staging folder
  std::string Place;     // for messages
};

}  // namespace

void ArchivePhotos(TAlbumManager& manager, const TArchiveValues& values, const zip::TZaDiskPrompt& prompt,
                   const TArchiveProgress& progress) {
  if (manager.PhotoEditor->RefuseLocked(values.Choice)) return;
  const std::string archive = TrimText(values.ArchiveName);
  TBusyScope busy(manager);
  TStagingFolder staging(TempPath(), "Archive");
  // The copies and the zip writer's work files (an entry too large to wait
  // in memory, a spanned save's work stream) lie side by side in the run's
  // folder: they go with it, also after a kill, and no work file lies in
  // the tree the entries are taken from.
  const std::string base = staging.Path() + "Photos/";
  const std::string work = staging.Path() + "Work/";

  TPhotoEditor& editor = *manager.PhotoEditor;
  TLeftOutPhotos left_out;
  std::vector<TStagedPhoto> staged;
  TDeliveryNames names(manager.AlbumEditor->CurrentAlbum, TDeliveryNames::dlTree);
  editor.ForChoice(
      values.Choice,
      [&](TAlbumPhoto& photo) {
        if (left_out.SkipMissing(photo)) return;
        const std::string target = names.MakePlace(base, photo);
        if (StagePhotoTo(photo, editor.Data(), target)) staged.push_back({target.substr(base.size()), PhotoPlaceText(photo)});
      },
      [&](TAlbumPhoto& photo, bool scope_locked) { left_out.NoteLocked(photo, scope_locked); });
  // Nothing to archive: no archive is written or touched.
  if (staged.empty()) {
    left_out.ReportNothingLeft(manager.MessageBox(), "No archive was written: there is no photo to put in it.");
    return;
  }

  // A cancelled request for a further disk means the archive did not fit.
  bool no_further_disk = false;
  zip::TZaZipper zipper;
  zipper.SetDiskPrompt([&](zip::TZaDiskRequest request, const std::string& caption, const std::string& text) {
    const bool ok = prompt && prompt(request, caption, text);
    if (request == zip::drBlankDisk) no_further_disk = !ok;
    return ok;
  });
  if (progress) zipper.SetOnArchiveSaveProgress([&](zip::TObject*, std::uint8_t percent, bool&) { progress(percent); });
  zipper.SetBaseDirectory(base);
  platform::MakePrivateFolder(work);
  zipper.SetTempDirectory(work);
  zipper.SetCompressionMethodToUse(values.CompressionMethod);
  zipper.SetDeflationOption(values.Deflation);
  // The password as typed, whole: the dialog compared it whole.
  if (!values.Password.empty()) zipper.SetPassword(values.Password);
  if (values.ReplaceFiles) zipper.SetStoreOptions(zipper.StoreOptions() | zip::soReplace);

  const std::filesystem::path parent = std::filesystem::path(archive).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  // An existing archive is opened and added to (the zip writer rewrites it
  // safely). A new one on a removable disk keeps its name from the start:
  // its spans are named after it and leave the drive as they are written.
  struct stat st {};
  const bool is_new = ::stat(archive.c_str(), &st) != 0 && errno == ENOENT;
  // Every temporary file the save makes beside the archive is noted too.
  TNoteTempFiles noting(staging);
  std::unique_ptr<TNewArchiveName> fresh;
  if (is_new && !zip::ZaMedia().IsRemovable(archive)) {
    fresh = std::make_unique<TNewArchiveName>(archive, staging);
    // The temporary name tells the zip writer nothing of the kind.
    zipper.SetArchiveType(zip::atZip);
    zipper.SetForceType(true);
  }
  zipper.SetFileName(fresh ? fresh->Temp() : archive);
  if (fresh) fresh->Made();

  // Entries already in the archive stay as they are unless "Replace Files".
  std::vector<std::string> kept;
  for (const TStagedPhoto& photo : staged) {
    const int before = zipper.Count();
    zipper.AddMatchingFiles(photo.Relative, 0);
    if (!values.ReplaceFiles && zipper.Count() == before) kept.push_back(photo.Place);
  }
  try {
    zipper.SaveArchive();
  } catch (const zip::EZaUserAbort&) {
    if (!no_further_disk) throw;
    throw platform::EInOutError(
        ENOSPC, "There is not enough space on the disk for the archive \"" + archive + "\", so it was not saved.",
        std::string());
  }
  if (fresh) fresh->Place();
  left_out.Report(manager.MessageBox());
  if (!names.Renamed().empty()) manager.MessageBox().Information(names.RenamedText());
  if (!kept.empty()) {
    manager.MessageBox().Information(
        "These photos are already in the archive and were left as they were (tick \"Replace Files\" "
        "to replace them):" +
        NameList(std::move(kept)));
  }
}

}  // namespace pictova::app
