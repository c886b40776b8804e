// "Archive Photos" after its dialog.

#include <filesystem>

#include "app/catalogue_view.h"
#include "app/data/catalogue_data.h"
#include "app/delivery/delivery_commands.h"
#include "app/editors/photo_editor.h"
#include "app/file_utils.h"
#include "app/files/photo_files.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "app/start_up_paths.h"
#include "platform/file_system.h"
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

void ArchivePhotos(TAlbumManager& manager, const TArchiveValues& values) {
  if (manager.PhotoEditor->RefuseLocked(values.Choice)) return;
  const std::string staging = TempPath() + "Archive/";
  const std::string archive = TrimText(values.ArchiveName);
  const std::filesystem::path parent = std::filesystem::path(archive).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
  TStagingScope scope(manager, staging);

  zip::TZaZipper zipper;
  zipper.SetBaseDirectory(staging);
  zipper.SetFileName(archive);
  zipper.SetCompressionMethodToUse(values.CompressionMethod);
  zipper.SetDeflationOption(values.Deflation);
  // The password as typed, whole: the dialog compared it whole.
  if (!values.Password.empty()) zipper.SetPassword(values.Password);
  if (values.ReplaceFiles) zipper.SetStoreOptions(zipper.StoreOptions() | zip::soReplace);

  TPhotoEditor& editor = *manager.PhotoEditor;
  editor.ForChoice(values.Choice, [&](TAlbumPhoto& photo) {
    const std::string folder = editor.StageFolder(staging, photo);
    const std::string target = folder + SafeNameComponent(photo.FileName());
    if (!WritePhotoTo(photo, editor.Data(), target)) return;
    zipper.AddMatchingFiles(target.substr(staging.size()), 0);
  });
  zipper.SaveArchive();
}

}  // namespace pictova::app
