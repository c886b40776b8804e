// "Archive Photos" after its dialog.

#include <cerrno>
#include <filesystem>
#include <map>
#include <utility>

#include "app/catalogue_view.h"
#include "app/data/catalogue_data.h"
#include "app/delivery/delivery_commands.h"
#include "app/delivery/left_out_photos.h"
#include "app/editors/photo_editor.h"
#include "app/file_utils.h"
#include "app/files/photo_files.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "app/start_up_paths.h"
#include "app/string_utils.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/os_error.h"
#include "zip/exceptions.h"
#include "zip/zipper.h"

namespace pictova::app {

namespace {

// Ends the busy state and removes the staging tree however the command ends.
class TStagingScope {
 public:
  TStagingScope(TAlbumManager& manager, std::string folder) : manager_(manager), folder_(std::move(folder)) {
    DeleteDirectory(folder_);
    platform::MakePrivateFolder(folder_);
    manager_.View().SetBusy(true);
  }
  ~TStagingScope() {
    manager_.View().SetBusy(false);
    try {
      DeleteDirectory(folder_);
    } catch (...) {
      // A tree left behind is removed by the next command that stages here.
    }
  }

 private:
  TAlbumManager& manager_;
  std::string folder_;
};

}  // namespace

void ArchivePhotos(TAlbumManager& manager, const TArchiveValues& values, const zip::TZaDiskPrompt& prompt) {
  if (manager.PhotoEditor->RefuseLocked(values.Choice)) return;
  const std::string staging = TempPath() + "Archive/";
  const std::string archive = TrimText(values.ArchiveName);
  TStagingScope scope(manager, staging);

  // A cancelled request for a further disk means the archive did not fit.
  bool no_further_disk = false;
  zip::TZaZipper zipper;
  zipper.SetDiskPrompt([&](zip::TZaDiskRequest request, const std::string& caption, const std::string& text) {
    const bool ok = prompt && prompt(request, caption, text);
    if (request == zip::drBlankDisk) no_further_disk = !ok;
    return ok;
  });
  zipper.SetBaseDirectory(staging);
  zipper.SetCompressionMethodToUse(values.CompressionMethod);
  zipper.SetDeflationOption(values.Deflation);
  // The password as typed, whole: the dialog compared it whole.
  if (!values.Password.empty()) zipper.SetPassword(values.Password);
  if (values.ReplaceFiles) zipper.SetStoreOptions(zipper.StoreOptions() | zip::soReplace);
  // The archive is made (or opened) with the first photo staged: a choice
  // with nothing to archive leaves no file behind.
  bool opened = false;
  auto open_archive = [&] {
    if (opened) return;
    const std::filesystem::path parent = std::filesystem::path(archive).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    zipper.SetFileName(archive);
    opened = true;
  };

  TPhotoEditor& editor = *manager.PhotoEditor;
  TLeftOutPhotos left_out;
  // Entries already in the archive stay as they are unless "Replace Files".
  std::vector<std::string> kept;
  // Each collection's folder is made and checked once, not once per photo.
  std::map<const TAlbumCollection*, std::string> folders;
  editor.ForChoice(
      values.Choice,
      [&](TAlbumPhoto& photo) {
        if (left_out.SkipMissing(photo)) return;
        auto [place, fresh] = folders.try_emplace(photo.Collection);
        if (fresh) place->second = editor.StageFolder(staging, photo);
        const std::string target = place->second + SafeNameComponent(photo.FileName());
        if (!WritePhotoTo(photo, editor.Data(), target)) return;
        open_archive();
        const int before = zipper.Count();
        zipper.AddMatchingFiles(target.substr(staging.size()), 0);
        if (!values.ReplaceFiles && zipper.Count() == before) kept.push_back(PhotoPlaceText(photo));
      },
      [&](TAlbumPhoto& photo, bool scope_locked) { left_out.NoteLocked(photo, scope_locked); });
  if (!opened) {
    left_out.ReportNothingLeft(manager.MessageBox(), "No archive was written: there is no photo to put in it.");
    return;
  }
  try {
    zipper.SaveArchive();
  } catch (const zip::EZaUserAbort&) {
    if (!no_further_disk) throw;
    throw platform::EInOutError(
        ENOSPC, "There is not enough space on the disk for the archive \"" + archive + "\", so it was not saved.",
        std::string());
  }
  left_out.Report(manager.MessageBox());
  if (!kept.empty()) {
    manager.MessageBox().Information(
        "These photos are already in the archive and were left as they were (tick \"Replace Files\" "
        "to replace them):" +
        NameList(std::move(kept)));
  }
}

}  // namespace pictova::app
