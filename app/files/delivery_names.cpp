/*
 * Gives each photo that is handed on a relative path of its own. NameFor and FolderOf cache their
 * answers by object pointer, so a second request returns the first answer. Each name goes through
 * Take, which keeps one case-folded set per folder, and every change is logged in renamed_ for
 * RenamedText. MakePlace then creates the folder part under a root once for each root and folder
 * pair.
 */
#include "app/files/delivery_names.h"

#include <cerrno>

#include "app/files/photo_files.h"
#include "app/model/album.h"
#include "app/model/album_collection.h"
#include "app/model/album_photo.h"
#include "app/string_utils.h"
#include "burner/wide_text.h"
#include "platform/os_error.h"

namespace pictova::app {

namespace {

// The key two names meet under: the case rule of the disc's readers.
std::u16string Key(const std::string& name) { return burner::UpperCase(burner::Utf8ToUtf16(name)); }

// "IMG_0001 (2).jpg" for a file, "Holiday (2)" for a folder; a name whose
// only dot leads it has no extension.
std::string Numbered(const std::string& name, int number, bool is_file) {
  const std::string tag = " (" + std::to_string(number) + ")";
  // A leading dot stays part of the name: ".profile" numbered 2 becomes ".profile (2)".
  const std::size_t dot = is_file ? name.rfind('.') : std::string::npos;
  std::string numbered =
      dot == std::string::npos || dot == 0 ? name + tag : name.substr(0, dot) + tag + name.substr(dot);
  if (numbered.size() > 255) throw platform::EInOutError(ENAMETOOLONG, numbered);
  return numbered;
}

}  // namespace

TDeliveryNames::TDeliveryNames(const TAlbum* album, TLayout layout) : album_(album), layout_(layout) {}

std::string TDeliveryNames::Take(const std::string& folder, const std::string& name, bool is_file) {
  std::set<std::u16string>& taken = taken_[folder];
  // Files and folders share one set per folder, so a photo named like a sibling folder is numbered
  // too.
  if (taken.insert(Key(name)).second) return name;
  // Numbers climb from 2 until a key is free: if "IMG (2).jpg" was given already, a second
  // "IMG.jpg" becomes "IMG (3).jpg".
  for (int number = 2;; ++number) {
    std::string numbered = Numbered(name, number, is_file);
    if (taken.insert(Key(numbered)).second) return numbered;
  }
}

const TAlbumCollection* TDeliveryNames::ParentOf(const TAlbumCollection& collection) const {
  if (album_ == nullptr || collection.ParentId == -1) return nullptr;
  // A collection that names itself as its parent is passed over, so it counts as a root one.
  for (const auto& c : album_->Collections)
    if (c->Id == collection.ParentId && c.get() != &collection) return c.get();
  return nullptr;
}

const std::string& TDeliveryNames::FolderOf(const TAlbumCollection* collection, std::size_t depth) {
  static const std::string kRoot;
  if (collection == nullptr) return kRoot;
  auto found = folders_.find(collection);
  if (found != folders_.end()) return found->second;
  // A parent chain longer than the album's list is a loop in broken data:
  // the collection is taken for a root one there.
  const bool looped = album_ == nullptr || depth > album_->Collections.size();
  // The parent's folder is resolved first, so ancestors take their names before their children do.
  const std::string parent = looped ? std::string() : FolderOf(ParentOf(*collection), depth + 1);
  const std::string own = SafeNameComponent(collection->Name);
  const std::string given = Take(parent, own, false);
  if (given != own) renamed_.push_back(collection->FolderPath + " as " + parent + given + "/");
  return folders_.emplace(collection, parent + given + "/").first->second;
}

std::string TDeliveryNames::NameFor(const TAlbumPhoto& photo) {
  auto found = names_.find(&photo);
  if (found != names_.end()) return found->second;
  // In dlFlat every photo shares the "" folder, so all file names meet in one set.
  const std::string folder = layout_ == dlTree ? FolderOf(photo.Collection) : std::string();
  const std::string own = SafeNameComponent(photo.FileName());
  const std::string given = Take(folder, own, true);
  if (given != own) renamed_.push_back(PhotoPlaceText(photo) + " as " + folder + given);
  return names_.emplace(&photo, folder + given).first->second;
}

std::string TDeliveryNames::MakePlace(const std::string& root, const TAlbumPhoto& photo) {
  const std::string name = NameFor(photo);
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string file = name.substr(folder.size());
  // The NUL between root and folder keeps pairs with different roots apart, since a path cannot
  // hold a NUL.
  auto made = made_.find(root + '\0' + folder);
  if (made == made_.end()) made = made_.emplace(root + '\0' + folder, MakeFolderInside(root, folder)).first;
  return made->second + file;
}

std::string TDeliveryNames::RenamedText() const {
  if (renamed_.empty()) return {};
  return "These photos and folders had names that others had taken, so they were renamed:" + NameList(renamed_);
}

}  // namespace pictova::app
