/*
 * Carries out the album commands on manager_.Albums, the list the view shows, and writes each
 * change through data_ before the album in memory takes it. The constructor loads the catalogue,
 * hashes any clear-text passwords and sizes the album list. SelectAlbum hands the chosen album's
 * collections to the collection editor and has it rebuild its tree. Each album's SortIndex is kept
 * equal to its position in Albums: SaveOrder renumbers and writes every album after a delete, move
 * or sort, and MoveAlbum and the lock commands read SortIndex back as a position.
 */
#include "app/editors/album_editor.h"

#include <algorithm>

#include "app/catalogue_view.h"
#include "app/data/catalogue_data.h"
#include "app/editor_dialogs.h"
#include "app/editors/collection_editor.h"
#include "app/editors/failure_report.h"
#include "app/editors/photo_editor.h"
#include "app/model/album_manager.h"
#include "app/model/comparers.h"
#include "app/password_hash.h"
#include "platform/message_box.h"

namespace pictova::app {

// Splices `what` in place of the first "%s", the two characters being skipped after it; with
// "album" the question ends "delete album?".
std::string ConfirmDeleteText(const std::string& what) {
  const std::string text = kConfirmDeleteText;
  const std::size_t at = text.find("%s");
  return text.substr(0, at) + what + text.substr(at + 2);
}

TAlbumEditor::TAlbumEditor(TAlbumManager& manager)
    : manager_(manager), data_(manager.Host().Data->MakeAlbumData(manager)) {
  // ProtectClearPasswords walks manager_.Albums, so it runs only after the catalogue has been
  // loaded.
  data_->LoadAll();
  ProtectClearPasswords();
  // No album is current until SelectAlbum picks one.
  CurrentAlbum = nullptr;
  manager_.View().SetAlbumRowCount(static_cast<int>(manager_.Albums.size()));
}

TAlbumEditor::~TAlbumEditor() = default;

bool TAlbumEditor::ProtectClearPasswords() {
  bool all = true;
  for (const auto& album : manager_.Albums) {
    // Empty passwords and ones already hashed are left alone, so running this again rewrites
    // nothing.
    if (album->Password.empty() || IsPasswordHash(album->Password)) continue;
    TAlbum copy;
    CopyAlbum(*album, copy);
    copy.Password = HashCataloguePassword(album->Password);
    // The hash is written from a copy; when the write fails, the album in memory keeps its clear
    // text and the result becomes false, but the loop still tries the remaining albums.
    if (data_->Update(copy)) {
      CopyAlbum(copy, *album);
    } else {
      all = false;
    }
  }
  return all;
}

void TAlbumEditor::CreateAlbum() {
  TAlbumDialogValues values;
  if (!manager_.Dialogs().EditAlbum("Create Album", nullptr, false, values)) return;
  AddAlbum(values.Name, values.Note, values.Password.value_or(""));
}

bool TAlbumEditor::AddAlbum(const std::string& name, const std::string& note, const std::string& password) {
  auto album = std::make_unique<TAlbum>();
  album->IsLocked = false;
  album->LastModified = Now();
  album->Name = name;
  album->Note = note;
  album->Password = HashCataloguePassword(password);
  // The new album goes last, so its SortIndex is the current count: with 3 albums it gets 3, the
  // index it has after push_back.
  album->SortIndex = static_cast<std::int32_t>(manager_.Albums.size());
  std::int32_t id = 0;
  // A failed insert drops the new album and leaves the list, row count and selection unchanged.
  if (!data_->Insert(*album, id)) return false;
  album->Id = id;
  manager_.Albums.push_back(std::move(album));
  manager_.View().SetAlbumRowCount(static_cast<int>(manager_.Albums.size()));
  SelectAlbum(static_cast<int>(manager_.Albums.size()) - 1);
  return true;
}

void TAlbumEditor::SaveOrder() {
  TFailureCatcher failures(manager_);
  // SortIndex is set in memory even when its write fails; the failing albums' names are gathered
  // and shown in one report at the end.
  for (std::size_t i = 0; i < manager_.Albums.size(); ++i) {
    manager_.Albums[i]->SortIndex = static_cast<std::int32_t>(i);
    if (!data_->Update(*manager_.Albums[i])) failures.Check(manager_.Albums[i]->Name);
  }
  failures.Report("The new order of the following albums could not be saved:",
                  "The new order of these albums could not be saved:");
}

// Only the stored fields are copied, never Collections, so copying an edited copy back keeps the
// album's collections in place.
void TAlbumEditor::CopyAlbum(const TAlbum& from, TAlbum& to) {
  to.Id = from.Id;
  to.IsLocked = from.IsLocked;
  to.Selected = from.Selected;
  to.LastModified = from.LastModified;
  to.Name = from.Name;
  to.Note = from.Note;
  to.Password = from.Password;
  to.SortIndex = from.SortIndex;
}

void TAlbumEditor::DeleteAlbum() {
  if (CurrentAlbum == nullptr) return;
  // What must go first is said before asking: a Yes would change nothing.
  if (!CurrentAlbum->Collections.empty()) {
    manager_.MessageBox().Information("Delete Collections first.");
    return;
  }
  if (!manager_.MessageBox().Confirm(ConfirmDeleteText("album"))) return;
  // A failed delete leaves the album in the list and still current.
  if (!data_->Delete(*CurrentAlbum)) return;
  auto& albums = manager_.Albums;
  const auto it = std::find_if(albums.begin(), albums.end(), [&](const auto& a) { return a.get() == CurrentAlbum; });
  const int position = static_cast<int>(it - albums.begin());
  // The album that follows takes the deleted one's place after the erase; deleting the last one
  // selects the one before it. With 4 albums, position 3 gives 2 and position 1 gives 1; with a
  // single album it gives -1, which SelectAlbum treats as no selection.
  const int next = position == static_cast<int>(albums.size()) - 1 ? static_cast<int>(albums.size()) - 2 : position;
  // The collection editor lets go of the album's collections before the album is erased with them.
  manager_.CollectionEditor->SetCollections(nullptr);
  CurrentAlbum = nullptr;
  albums.erase(it);
  // The erase shifts the later albums down, so SortIndex is renumbered to match positions again.
  SaveOrder();
  manager_.View().SetAlbumRowCount(static_cast<int>(albums.size()));
  SelectAlbum(next);
}

// Resetting the thumbnail is enough; only locked photos are affected.
void TAlbumEditor::ForgetLockedThumbnails(TAlbum& album) {
  for (const auto& collection : album.Collections)
    for (const auto& photo : collection->Photos)
      if (photo->IsLocked) photo->Thumbnail.reset();
}

void TAlbumEditor::EditAlbum(TEditAlbumSender sender) {
  if (CurrentAlbum == nullptr) return;
  TAlbumDialogValues values;
  if (!manager_.Dialogs().EditAlbum("Edit Album", CurrentAlbum, sender != TEditAlbumSender::esAction, values)) return;
  TAlbum copy;
  CopyAlbum(*CurrentAlbum, copy);
  // A dialog that returns no password keeps the stored hash unchanged.
  if (values.Password) copy.Password = HashCataloguePassword(*values.Password);
  // The album ends up locked only when asked by the album editor with a password set; from any
  // other sender it is written unlocked.
  copy.IsLocked = sender == TEditAlbumSender::esAlbumEditor && !copy.Password.empty();
  copy.LastModified = Now();
  copy.Name = values.Name;
  copy.Note = values.Note;
  if (!data_->Update(copy)) return;
  // Both sides are hashes here, so a change is seen by comparing them before the copy-back.
  const bool password_changed = copy.Password != CurrentAlbum->Password;
  CopyAlbum(copy, *CurrentAlbum);
  if (password_changed) ForgetLockedThumbnails(*CurrentAlbum);
  manager_.View().RepaintAlbums();
}

void TAlbumEditor::LockAlbum() {
  if (CurrentAlbum == nullptr) return;
  if (!CurrentAlbum->Password.empty()) {
    TAlbum copy;
    CopyAlbum(*CurrentAlbum, copy);
    copy.IsLocked = true;
    if (data_->Update(copy)) {
      CopyAlbum(copy, *CurrentAlbum);
      SelectAlbum(CurrentAlbum->SortIndex);
    }
  } else {
    // Without a password the album dialog is opened as the album editor, so entering a password
    // there writes the album locked.
    EditAlbum(TEditAlbumSender::esAlbumEditor);
  }
  // Selecting the album again rebuilds the collection tree, which stays empty while the album is
  // locked.
  if (CurrentAlbum != nullptr) SelectAlbum(CurrentAlbum->SortIndex);
}

void TAlbumEditor::UnlockAlbum() {
  if (CurrentAlbum == nullptr) return;
  // Nothing changes unless the password dialog succeeds.
  if (!manager_.Dialogs().EnterPassword("Enter Password", *CurrentAlbum)) return;
  TAlbum copy;
  CopyAlbum(*CurrentAlbum, copy);
  copy.IsLocked = false;
  if (!data_->Update(copy)) return;
  CopyAlbum(copy, *CurrentAlbum);
  SelectAlbum(CurrentAlbum->SortIndex);
}

void TAlbumEditor::SelectAlbum(int index) {
  auto& albums = manager_.Albums;
  // An index out of range changes nothing while there are albums; only an empty list clears the
  // selection and the collection tree.
  if (albums.empty() || index < 0 || index >= static_cast<int>(albums.size())) {
    if (albums.empty()) {
      CurrentAlbum = nullptr;
      manager_.CollectionEditor->SetCollections(nullptr);
      manager_.CollectionEditor->RebuildTree();
    }
  } else {
    if (CurrentAlbum != nullptr) CurrentAlbum->Selected = false;
    CurrentAlbum = albums[static_cast<std::size_t>(index)].get();
    CurrentAlbum->Selected = true;
    manager_.View().Notify(nfRefreshStatus);
    // The collections are handed over before RebuildTree, which reads them.
    manager_.CollectionEditor->SetCollections(&CurrentAlbum->Collections);
    manager_.CollectionEditor->RebuildTree();
    manager_.View().ResetThumbnailGrid();
  }
  manager_.View().RepaintAlbums();
}

void TAlbumEditor::MoveAlbum(int delta) {
  if (CurrentAlbum == nullptr) return;
  auto& albums = manager_.Albums;
  // SortIndex serves as the position in Albums, which SaveOrder keeps true.
  const int from = CurrentAlbum->SortIndex;
  const int to = from + delta;
  // Both ends must lie within the list: with 3 albums, moving index 0 by -1 or index 2 by +1 does
  // nothing.
  if (from < 0 || to < 0 || from >= static_cast<int>(albums.size()) || to >= static_cast<int>(albums.size())) return;
  auto moved = std::move(albums[static_cast<std::size_t>(from)]);
  albums.erase(albums.begin() + from);
  albums.insert(albums.begin() + to, std::move(moved));
  SaveOrder();
  manager_.View().RepaintAlbums();
}

void TAlbumEditor::SortAlbums() {
  // std::sort is not stable, so albums whose names compare equal may end up in any order.
  std::sort(manager_.Albums.begin(), manager_.Albums.end(),
            [](const auto& a, const auto& b) { return CompareByName(*a, *b) < 0; });
  SaveOrder();
  manager_.View().RepaintAlbums();
}

}  // namespace pictova::app
