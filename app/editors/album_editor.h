#pragma once
// TAlbumEditor: the user's commands on albums (create, edit, delete, lock,
// unlock, select, move, sort), each written at once to the Albums table.
// Creating it makes sure the table exists and loads the whole catalogue.
//
// Every change goes through a copy: the album is copied, the copy changed
// and written, and only a successful write is copied back, so a failed
// write leaves the catalogue as it was. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

namespace pictova::app {

class IAlbumData;
class TAlbum;
class TAlbumManager;

// Who asked for the album dialog: an action (the Edit command), or an
// editor that needs the album to get a password first.
enum class TEditAlbumSender { esAction, esAlbumEditor, esCollectionEditor, esPhotoEditor };

inline constexpr const char* kConfirmDeleteText = "Are you sure you want to delete %s?";

class TAlbumEditor {
 public:
  explicit TAlbumEditor(TAlbumManager& manager);
  ~TAlbumEditor();

  TAlbum* CurrentAlbum = nullptr;
  IAlbumData& Data() { return *data_; }

  void CreateAlbum();
  bool AddAlbum(const std::string& name, const std::string& note, const std::string& password);
  void SaveOrder();
  static void CopyAlbum(const TAlbum& from, TAlbum& to);
  void DeleteAlbum();
  void EditAlbum(TEditAlbumSender sender);
  void LockAlbum();
  void SelectAlbum(int index);
  void MoveAlbum(int delta);
  void SortAlbums();
  void UnlockAlbum();

  // Writes the hash in place of a clear-text password an old catalogue
  // kept; false when a row could not be written.
  bool ProtectClearPasswords();

 private:
  // After the album's password changed: locked photos' thumbnails in memory
  // were scrambled with the old one, so they are read again when shown.
  static void ForgetLockedThumbnails(TAlbum& album);

  TAlbumManager& manager_;
  std::unique_ptr<IAlbumData> data_;
};

// "Are you sure you want to delete %s?" filled with `what`.
std::string ConfirmDeleteText(const std::string& what);

}  // namespace pictova::app
