// The dialogs the catalogue's editors open through the main window.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/model/album.h"
#include "app/model/album_photo.h"
#include "app/password_hash.h"
#include "app/ui/edit_album_form.h"
#include "app/ui/edit_collection_form.h"
#include "app/ui/edit_photo_form.h"
#include "app/ui/enter_password_form.h"
#include "app/ui/main_form.h"
#include "imaging/graphic_registry.h"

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


namespace {

// "All pictures" first, then one entry per registered format, from the
// registry's descriptions; formats sharing a description share an entry.
QString PictureFilter() {
  QStringList all;
  QList<QPair<QString, QStringList>> kinds;
  for (const imaging::TGraphicFormat& f : imaging::RegisteredGraphicFormats()) {
    const QString pattern = QStringLiteral("*.") + QString::fromStdString(f.extension).toLower();
    if (!all.contains(pattern)) all << pattern;
    const QString description = QString::fromStdString(f.description);
    auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == description; });
    if (kind == kinds.end())
      kinds.append({description, {pattern}});
    else if (!kind->second.contains(pattern))
      kind->second << pattern;
  }
  QStringList entries{QStringLiteral("All pictures (%1)").arg(all.join(QLatin1Char(' ')))};
  for (const auto& k : kinds) entries << QStringLiteral("%1 (%2)").arg(k.first, k.second.join(QLatin1Char(' ')));
  return entries.join(QStringLiteral(";;"));
}

}  // namespace

bool TMainForm::OpenPictures(std::vector<std::string>& files) {
  if (open_pictures_) return open_pictures_(files);
  // Name filters match without case, so "IMG_0001.JPG" shows as well.
  QFileDialog dialog(this, QStringLiteral("Open"));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilter(PictureFilter());
  // Where the last photos came from, else the user's pictures folder (or
  // home): never whatever folder the program happened to be started in.
  QString start = last_pictures_folder_;
  if (start.isEmpty()) start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!QFileInfo(start).isDir()) start = QDir::homePath();
  dialog.setDirectory(start);
  if (dialog.exec() != QDialog::Accepted) return false;
  last_pictures_folder_ = dialog.directory().absolutePath();
  files.clear();
  for (const QString& f : dialog.selectedFiles()) files.push_back(f.toStdString());
  return !files.empty();
}

}  // namespace pictova::app::ui
