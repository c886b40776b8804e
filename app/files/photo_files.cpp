/*
 * Turns catalogue names into path components and folders, and writes photos' bytes to files.
 * SafeNameComponent is the base: SafeRelativeFolder applies it to each component, MakeFolderInside
 * builds the result under a root and checks links on the way, and RenamedBaseName ends with it.
 * PhotoHasBytes and the write functions share one order of sources: the edited image of a modified
 * photo, then the stored image, then the photo's own file. TMissingPhotos uses PhotoHasBytes to
 * note photos that have none.
 */
#include "app/files/photo_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "app/data/catalogue_data.h"
#include "app/date_time.h"
#include "app/model/album_collection.h"
#include "app/model/album_photo.h"
#include "app/string_utils.h"
#include "imaging/dib_graphic.h"
#include "platform/file_system.h"
#include "platform/os_error.h"

namespace pictova::app {

namespace {

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) platform::ThrowLastError(path);
  return resolved;
}

}  // namespace

std::string SafeNameComponent(std::string_view name) {
  std::string safe;
  safe.reserve(name.size());
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are kept, so UTF-8 names pass through; each replacement swaps one byte
    // for one, so the length check below sees the name's own size.
    safe += (c == '/' || byte < 0x20 || byte == 0x7f) ? '_' : c;
  }
  if (safe.empty() || safe == ".") return "_";
  if (safe == "..") return "__";
  if (safe.size() > 255) throw platform::EInOutError(ENAMETOOLONG, safe);
  return safe;
}

std::string SafeRelativeFolder(std::string_view folder_path) {
  std::string folder;
  std::size_t start = 0;
  while (start < folder_path.size()) {
    std::size_t end = folder_path.find('/', start);
    if (end == std::string_view::npos) end = folder_path.size();
    // Empty components are dropped, so "Trip//Day 1/" gives "Trip/Day 1/", and ".." becomes "__/".
    if (end > start) folder += SafeNameComponent(folder_path.substr(start, end - start)) + "/";
    start = end + 1;
  }
  return folder;
}

std::string MakeFolderInside(const std::string& root, std::string_view folder_path) {
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string relative = SafeRelativeFolder(folder_path);
  std::error_code error;
  // The root itself may be missing and is made with its parents; only the folders below it are
  // checked for links.
  std::filesystem::create_directories(base, error);
  if (error) throw platform::EInOutError(error.value(), base);
  // The folders below the root are made one by one. One made here is a
  // real folder; one that was there already is looked at once, and only a
  // link among them needs real paths compared (a link may lead out): before
  // anything is made through it.
  std::string folder = base;
  std::string real_root;
  for (std::size_t start = 0; start < relative.size();) {
    const std::size_t end = relative.find('/', start);
    folder.push_back('/');
    folder.append(relative, start, end - start);
    start = end + 1;
    if (::mkdir(folder.c_str(), 0777) == 0) continue;
    const int err = errno;
    struct stat st {};
    // lstat, not stat, so a link is seen as a link rather than as its target.
    if (err != EEXIST || ::lstat(folder.c_str(), &st) != 0) throw platform::EInOutError(err, folder);
    if (S_ISDIR(st.st_mode)) continue;
    if (!S_ISLNK(st.st_mode)) throw platform::EInOutError(ENOTDIR, folder);
    if (real_root.empty()) real_root = RealPath(base);
    const std::string real_folder = RealPath(folder);
    // The "/" appended to the real root stops "/data/root2" from passing as inside "/data/root"; a
    // real root of "/" contains everything.
    if (real_folder != real_root && real_folder.rfind(real_root == "/" ? real_root : real_root + "/", 0) != 0) {
      throw platform::EInOutError(EPERM, "The folder lies outside " + base, folder + "/");
    }
  }
  return folder + "/";
}

std::string RenamedBaseName(const TRenameValues& values, const std::string& album_name,
                            const std::string& collection_name, int counter) {
  std::string name = ReplaceAll(values.Pattern, "%A", album_name);
  name = ReplaceAll(name, "%C", collection_name);
  name = ReplaceAll(name, "%N", std::to_string(counter));
  if (values.ReplaceSpaces) name = ReplaceAll(name, " ", "_");
  if (values.Case == TRenameCase::rcUpper) {
    name = AnsiUpperCase(name);
  } else if (values.Case == TRenameCase::rcLower) {
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The final pass turns any "/" that a name or the pattern brought in into "_", so the result is
  // one component.
  return SafeNameComponent(name);
}

std::string FileExtension(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  // Only the last dot counts: "archive.tar.gz" gives ".gz".
  return dot == std::string::npos ? std::string() : file_name.substr(dot);
}

namespace {

bool OwnFileExists(const TAlbumPhoto& photo) {
  const std::string file = photo.Path + photo.FileName();
  struct stat st;
  // stat follows links, so a link to a regular file counts; a folder or an empty file name does
  // not.
  return !photo.FileName().empty() && ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool PhotoHasBytes(const TAlbumPhoto& photo) {
  return (photo.Modified && photo.Graphic) || photo.IsStored || OwnFileExists(photo);
}

bool WritePhotoTo(const TAlbumPhoto& photo, IPhotoData& data, const std::string& target) {
  if (photo.Modified && photo.Graphic) {
    photo.Graphic->SaveToFile(target);
    return true;
  }
  return WriteSavedPhotoTo(photo, data, target);
}

bool WriteSavedPhotoTo(const TAlbumPhoto& photo, IPhotoData& data, const std::string& target) {
  if (photo.IsStored) {
    if (!data.ExtractGraphic(photo, target)) return false;
    // A file date of 0 leaves the extracted file with the time it was written.
    if (photo.FileDate != 0) platform::SetFileModifiedTime(target, FileTimeFromDateTime(photo.FileDate));
    return true;
  }
  if (!OwnFileExists(photo)) throw platform::EInOutError(ENOENT, photo.Path + photo.FileName());
  const std::string source = photo.Path + photo.FileName();
  // The source's time is read before the copy and set on the target after it, so the copy keeps
  // the original's date.
  const timespec modified = platform::FileModifiedTime(source);
  platform::CopyFileSafely(source, target);
  platform::SetFileModifiedTime(target, modified);
  return true;
}

bool StagePhotoTo(const TAlbumPhoto& photo, IPhotoData& data, const std::string& target) {
  if ((photo.Modified && photo.Graphic) || photo.IsStored) return WritePhotoTo(photo, data, target);
  if (!OwnFileExists(photo)) throw platform::EInOutError(ENOENT, photo.Path + photo.FileName());
  const std::string source = photo.Path + photo.FileName();
  // A file on another file system, or one the system will not link, is copied.
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // An existing target is an error and is never overwritten; any other failure falls through to a
  // copy.
  if (errno == EEXIST) platform::ThrowLastError(target);
  const timespec modified = platform::FileModifiedTime(source);
  platform::CopyFileContents(source, target);
  platform::SetFileModifiedTime(target, modified);
  return true;
}

std::string PhotoPlaceText(const TAlbumPhoto& photo) {
  // A photo without a collection is named by its file name alone.
  return (photo.Collection != nullptr ? photo.Collection->FolderPath : std::string()) + photo.FileName();
}

bool TMissingPhotos::Skip(const TAlbumPhoto& photo) {
  if (PhotoHasBytes(photo)) return false;
  places_.push_back(PhotoPlaceText(photo));
  return true;
}

std::string TMissingPhotos::Text() const {
  if (places_.empty()) return {};
  return "These photos were left out: their files are gone and they were never stored in the catalogue:" +
         NameList(places_);
}

}  // namespace pictova::app
