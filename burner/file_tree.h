#pragma once
// The disc's content in memory: folders (TDirNode) and their entries
// (TFileNode, one per file and one per subfolder), in order of creation.
//
// The tree owns every node; node pointers stay valid until Reset(). Entries
// of a folder form a singly linked list in order of addition. Each folder
// keeps hashed indexes of its entries and of the names given on the disc, so
// adding a name costs constant time however large the folder.
//
// An entry is found again by its name ignoring case (a second addition of the
// same name leaves the first entry, or refreshes it when replace_file is on).
// Names that differ only in case and come from one listing of one source
// folder are all kept, as separate entries with distinct disc names.
//
// Tables are bounded (200,000 entries, 65,000 folders); an addition beyond
// them is refused (nullptr) and remembered, so that the layout can report it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "burner/disc_names.h"
#include "burner/disc_time.h"

namespace pictova::burner {

constexpr std::uint32_t kAttrHidden = 0x02;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::size_t kMaxFileNodes = 200000;
constexpr std::size_t kMaxDirNodes = 65000;

// What a listing (or a previous session) tells about one entry.
struct TFindData {
  std::uint32_t attributes = 0;  // kAttrHidden, kAttrDirectory
  TDiscTime last_write;
  std::uint64_t size = 0;
  std::u16string long_name;
};

struct TDirNode;

struct TFileNode {
  std::string iso_name;           // "NAME.EXT;1" for a file, "NAME" for a folder
  std::u16string joliet_name;     // "." (when missing) and ";1" added for a file
  std::u16string long_name;       // the name as found
  std::u16string udf_name;        // file identifier in the UDF directory
  std::string source_path;        // file on disk; empty for imported entries
  TDiscTime modified;
  std::uint64_t size = 0;
  // Relative to the file data area, or an absolute sector when
  // absolute_extent is set (files of a previous session).
  std::uint32_t extent = 0;
  bool absolute_extent = false;
  std::uint32_t attributes = 0;
  TFileNode* next = nullptr;
  TDirNode* directory = nullptr;  // set for a subfolder's entry
  std::uint32_t udf_entry_sector = 0;

  bool IsDirectory() const { return directory != nullptr; }
};

struct TDirNode {
  TDirNode* parent = nullptr;   // the root is its own parent
  TFileNode* entry = nullptr;   // the entry standing for it in its parent; none for the root
  std::u16string joliet_name;   // empty for the root
  std::string iso_name;         // "ROOT_DIR" for the root (never written)
  std::uint32_t iso_size = 0;   // bytes
  std::uint32_t joliet_size = 0;
  std::uint32_t iso_extent = 0;     // relative to the ISO directory area
  std::uint32_t joliet_extent = 0;  // relative to the Joliet directory area
  std::uint16_t path_table_number = 1;
  TFileNode* first_child = nullptr;
  TFileNode* last_child = nullptr;

  // UDF placement.
  std::uint32_t udf_link_count = 0;
  std::uint64_t udf_identifier_size = 0;
  std::uint32_t udf_entry_sector = 0;
  std::uint32_t udf_identifier_sector = 0;

  // Indexes: entries by their upper-cased look-up name; names given on disc.
  std::unordered_map<std::u16string, std::vector<TFileNode*>> file_index;
  std::unordered_map<std::u16string, std::vector<TDirNode*>> dir_index;
  TDirNames names;
};

class TFileTree {
 public:
  TFileTree();
  TFileTree(const TFileTree&) = delete;
  TFileTree& operator=(const TFileTree&) = delete;

  // Frees every node and creates a new root.
  void Reset();

  TDirNode* root() const { return dirs_.front().get(); }
  const std::vector<std::unique_ptr<TFileNode>>& files() const { return files_; }
  const std::vector<std::unique_ptr<TDirNode>>& dirs() const { return dirs_; }

  // When set, a file added under a name already present refreshes that entry
  // (size, date, source, attributes) and loses an imported extent.
  bool replace_file = false;

  // Adds (or finds) a file entry. `absolute_extent` marks a file of a
  // previous session; `source_path` is its file on disk otherwise. With
  // `separate`, only an entry of exactly this name is taken as the same.
  TFileNode* AddFileEntry(TDirNode* dir, const TFindData& find,
                          std::optional<std::uint32_t> absolute_extent, std::string source_path,
                          bool separate = false);

  // Adds (or finds: folders of one name merge) a subfolder of `parent`.
  TDirNode* AddDirEntry(TDirNode* parent, const TFindData& find, bool separate = false);

  // "/" or "\" separated path from the root; "", "/" and "\" give the root.
  TDirNode* FindDirByPath(std::u16string_view path) const;

  // Makes sure each folder of `relative` exists below `start`; returns the
  // last one, or nullptr when a component cannot be a folder name ("..").
  TDirNode* CreateDirPath(TDirNode* start, std::u16string_view relative);

  // Counts every change that invalidates a layout (node created or refreshed).
  std::uint64_t change_count() const { return changes_; }
  // True when an addition was refused because a table was full.
  bool overflowed() const { return overflowed_; }

 private:
  TFileNode* NewEntry(TDirNode* dir, const TFindData& find, bool is_dir);
  static void Refresh(TFileNode* node, const TFindData& find,
                      std::optional<std::uint32_t> absolute_extent, std::string source_path);

  std::vector<std::unique_ptr<TFileNode>> files_;
  std::vector<std::unique_ptr<TDirNode>> dirs_;
  std::uint64_t changes_ = 0;
  bool overflowed_ = false;
};

// True when a long name can stand for an entry: not empty, not "." or "..",
// no "/" and no NUL.
bool IsAcceptableName(std::u16string_view name);

// For the entries of one listing (a folder's files, or its subfolders), given
// by their names' look-up keys (UpperCase): true for each entry whose key
// another entry shares, i.e. whose name differs from another's only in
// letter case. Such entries are added with `separate`, so all are kept.
std::vector<bool> CaseTwins(const std::vector<std::u16string>& keys);

}  // namespace pictova::burner
