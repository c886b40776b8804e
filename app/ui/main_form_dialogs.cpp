// The dialogs the catalogue's editors open through the main window.
#include "app/model/album.h"
#include "app/model/album_photo.h"
#include "app/password_hash.h"
#include "app/ui/edit_album_form.h"
#include "app/ui/edit_collection_form.h"
#include "app/ui/edit_photo_form.h"
#include "app/ui/enter_password_form.h"
#include "app/ui/main_form.h"

namespace pictova::app::ui {

int TMainForm::RunDialog(TEditForm& dialog) { return run_dialog_(dialog); }

bool TMainForm::EditAlbum(const std::string& caption, const TAlbum* album, bool focus_password,
                          TAlbumDialogValues& values) {
  TEditAlbumForm form(nullptr, this);
  form.Init(!focus_password, caption, album);
  if (RunDialog(form) != mrOk) return false;
  values.Name = form.Name();
  values.Note = form.Note();
  values.Password = form.Password();
  return true;
}

bool TMainForm::EditCollection(const std::string& caption, const TAlbumCollection* collection,
                               TCollectionDialogValues& values) {
  TEditCollectionForm form(nullptr, this);
  form.Init(caption, collection);
  if (RunDialog(form) != mrOk) return false;
  values.Name = form.Name();
  values.Note = form.Note();
  // An existing collection stays where it is.
  if (collection == nullptr) values.AsRoot = form.AsRoot();
  return true;
}

bool TMainForm::EnterPassword(const std::string& caption, const TAlbum& album) {
  TEnterPasswordForm form(nullptr, this);
  form.Verify = VerifyCataloguePassword;
  form.Init(caption, album.Password);
  return RunDialog(form) == mrOk;
}

bool TMainForm::EditPhoto(const std::string& caption, const TAlbumPhoto& photo, TPhotoDialogValues& values) {
  TEditPhotoForm form(nullptr, this);
  form.Init(caption, photo);
  if (RunDialog(form) != mrOk) return false;
  values.Name = form.Caption();
  values.Note = form.Note();
  values.Keywords = form.Keywords();
  values.Author = form.Author();
  values.Header = form.Header();
  values.Footer = form.Footer();
  values.Date = form.Date();
  // With no rating chosen the photo keeps the one it has.
  if (std::optional<int> rating = form.Rating()) values.Rating = *rating;
  return true;
}

// The commands that open these dialogs come with the window's commands;
// until then they are cancelled.
bool TMainForm::SelectCollection(const std::string&, const TCollectionTree&, int&) { return false; }
bool TMainForm::RenamePhotos(const std::string&, TRenameValues&) { return false; }
bool TMainForm::ExportPhotos(const std::string&, TExportValues&) { return false; }
bool TMainForm::OpenPictures(std::vector<std::string>&) { return false; }
bool TMainForm::SelectFolder(std::string&) { return false; }

}  // namespace pictova::app::ui
