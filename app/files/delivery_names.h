#pragma once
// The names photos get when a command hands them on: in a tree with a
// folder a collection (archive, disc, export) or side by side (a message's
// attachments). Every photo gets a name of its own:
//
// - A collection's folder is its own name made one safe path component
//   (SafeNameComponent), so "a/b" is the folder "a_b", never a inside b.
// - A folder or file name that meets one given before in the same folder
//   is numbered: "Holiday (2)", "IMG_0001 (2).jpg". Names meet when they
//   are equal letter case aside (disc readers, zip readers on systems
//   without case and mail clients take "IMG_0001.jpg" and "img_0001.JPG"
//   for one name), folders and files alike.
// - Names that meet none keep the photo's and collection's own names.
//
// Names are given in the order they are asked for, so the same walk gives
// the same names. Main thread; the album must outlive the object.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace pictova::app {

class TAlbum;
class TAlbumCollection;
class TAlbumPhoto;

class TDeliveryNames {
 public:
  enum TLayout { dlTree, dlFlat };
  // `album` holds the photos' collections and their parents (null: every
  // collection is taken for a root one).
  TDeliveryNames(const TAlbum* album, TLayout layout);

  // The photo's path below the root: its collection's folders and its file
  // name (dlTree), or its file name alone (dlFlat). The same photo asked
  // again gets the same name. EInOutError (ENAMETOOLONG) for a name longer
  // than 255 bytes.
  std::string NameFor(const TAlbumPhoto& photo);
  // NameFor joined to `root`, its folder made there (MakeFolderInside, once
  // a folder): the path to write the photo to.
  std::string MakePlace(const std::string& root, const TAlbumPhoto& photo);

  // Each photo and folder that could not keep its own name, as "<its place>
  // as <its new place>"; empty when none.
  const std::vector<std::string>& Renamed() const { return renamed_; }
  // "These photos and folders had names that others had taken, so they
  // were renamed:" with the list; "" when none.
  std::string RenamedText() const;

 private:
  // `name` in `folder` (a path below the root, "" or ending in "/"), or it
  // numbered when it meets a name given there before.
  std::string Take(const std::string& folder, const std::string& name, bool is_file);
  const std::string& FolderOf(const TAlbumCollection* collection, std::size_t depth = 0);
  const TAlbumCollection* ParentOf(const TAlbumCollection& collection) const;

  const TAlbum* album_;
  TLayout layout_;
  // Per folder below the root, the names given there, case folded.
  std::map<std::string, std::set<std::u16string>> taken_;
  std::map<const TAlbumCollection*, std::string> folders_;
  std::map<const TAlbumPhoto*, std::string> names_;
  std::map<std::string, std::string> made_;  // folder below the root -> made under the root
  std::vector<std::string> renamed_;
};

}  // namespace pictova::app
