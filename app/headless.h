#pragma once
// A view and dialogs for running the catalogue without windows (helper
// programs, benchmarks): notifications go nowhere and every dialog is
// cancelled.

#include "app/catalogue_view.h"
#include "app/editor_dialogs.h"

namespace pictova::app {

class TSilentCatalogueView : public TCatalogueView {
 public:
  void Notify(TNotification) override {}
};

class TCancelledDialogs : public TEditorDialogs {
 public:
  bool EditAlbum(const std::string&, const TAlbum*, bool, TAlbumDialogValues&) override { return false; }
  bool EditCollection(const std::string&, const TAlbumCollection*, TCollectionDialogValues&) override { return false; }
  bool EnterPassword(const std::string&, const TAlbum&) override { return false; }
  bool SelectCollection(const std::string&, const TCollectionTree&, int&) override { return false; }
  bool EditPhoto(const std::string&, const TAlbumPhoto&, TPhotoDialogValues&) override { return false; }
  bool RenamePhotos(const std::string&, TRenameValues&) override { return false; }
  bool ExportPhotos(const std::string&, TExportValues&) override { return false; }
  bool OpenPictures(std::vector<std::string>&) override { return false; }
  bool SelectFolder(std::string&) override { return false; }
};

}  // namespace pictova::app
