#pragma once
// File names and places made from catalogue text. Album and collection
// names are the user's text: every path component made from one is
// sanitised, and every folder made from them is checked to stay inside the
// root it was meant for. A rename pattern can only give one file name in
// the photo's own folder.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/editor_dialogs.h"

namespace pictova::app {

class IPhotoData;
class TAlbumPhoto;

// One path component from a name: "/", NUL and other control characters
// become "_"; "", "." and ".." become "_", "_" and "__". Throws
// platform::EInOutError (ENAMETOOLONG) above 255 bytes: never cut silently.
std::string SafeNameComponent(std::string_view name);

// A collection's FolderPath ("Trip/Day 1/") as a relative folder whose
// every component is safe; "" for an empty path.
std::string SafeRelativeFolder(std::string_view folder_path);

// `root` (with or without a trailing "/") joined with the safe relative
// folder of `folder_path`, with a trailing "/". The folder is made (with
// its parents) and its real path must lie inside the real path of `root`
// (no symbolic link may lead out); else EInOutError (EPERM) and nothing
// is written. Real paths are looked up only when a folder on the way was
// there already as a link.
std::string MakeFolderInside(const std::string& root, std::string_view folder_path);

// The new base name (no extension) for the counter-th photo of a rename:
// the pattern with "%A" (album name), "%C" (collection name) and "%N" (the
// counter) replaced, spaces made "_" on request, upper or lower case on
// request (ASCII letters), then made one safe name component.
std::string RenamedBaseName(const TRenameValues& values, const std::string& album_name,
                            const std::string& collection_name, int counter);

// The extension of a file name with its dot ("" when there is none).
std::string FileExtension(const std::string& file_name);

// True when the photo's bytes are somewhere: its edited image, its stored
// image, or its file. A photo whose file is gone and that was never stored
// has none.
bool PhotoHasBytes(const TAlbumPhoto& photo);

// Writes the photo's bytes to `target`, replacing a file there safely:
// the edited image of a modified photo (by its image class, with the
// current time), else WriteSavedPhotoTo. A photo without bytes
// (PhotoHasBytes false) throws platform::EInOutError (ENOENT) and writes
// nothing: never an empty file. File errors throw; data errors are
// reported by `data` (false).
bool WritePhotoTo(const TAlbumPhoto& photo, IPhotoData& data, const std::string& target);
// The photo's saved bytes, its edits left out: the Graphic column of a
// stored photo, dated with the photo's file date from the catalogue (when
// it has one), else a copy of its file with the file's last-modified time.
// Errors as WritePhotoTo.
bool WriteSavedPhotoTo(const TAlbumPhoto& photo, IPhotoData& data, const std::string& target);

// A copy of the photo for a staging folder, which only this program reads
// and then removes: the file of an unedited photo that is not stored is
// linked in (a hard link: no bytes move), else copied with its time; other
// photos as WritePhotoTo. Nothing is flushed: a staged copy need not
// survive a crash. Errors as WritePhotoTo.
bool StagePhotoTo(const TAlbumPhoto& photo, IPhotoData& data, const std::string& target);

// The photo's place for messages: its collection's folder and file name.
std::string PhotoPlaceText(const TAlbumPhoto& photo);

// The photos a command left out because their bytes are nowhere, named in
// one message when the command ends.
class TMissingPhotos {
 public:
  // True (and the photo noted) when the photo has no bytes to hand on.
  bool Skip(const TAlbumPhoto& photo);
  bool Empty() const { return places_.empty(); }
  // "These photos were left out: ..." with one place a line; "" when none.
  std::string Text() const;

 private:
  std::vector<std::string> places_;
};

}  // namespace pictova::app
