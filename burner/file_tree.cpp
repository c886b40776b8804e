/*
 * Holds the disc tree in memory: TFileTree owns every node, and each addition first looks the name
 * up in the parent's hashed index, then returns (or refreshes) a match or creates a node named
 * from the parent's ISO, Joliet and UDF name sets. A folder is a TDirNode plus a TFileNode entry
 * in its parent's child list, each pointing at the other. Node creation, refresh and Reset bump a
 * change counter, and a refusal for a full table sets a flag; the layout checks both.
 */
#include "burner/file_tree.h"

#include <ctime>

#include "burner/wide_text.h"

namespace pictova::burner {

namespace {

// The name a file is stored under on the Joliet side before any shortening:
// "." added when it has none, ";1" added when missing. Entries are found by it.
std::u16string LookupName(std::u16string_view long_name) {
  // So "readme" and "readme." share a look-up name, as do "a.txt" and "a.txt;1".
  std::u16string name(long_name);
  if (name.find(u'.') == std::u16string::npos) name += u'.';
  if (name.find(u";1") == std::u16string::npos) name += u";1";
  return name;
}

template <class Node, class Exact>
Node* Pick(const std::vector<Node*>& candidates, bool separate, Exact exact) {
  for (Node* n : candidates) {
    if (exact(n)) return n;
  }
  // No exact match: unless separate, the first entry of the same key in any case is taken, so
  // "Photo.jpg" finds an earlier "PHOTO.JPG".
  if (!separate && !candidates.empty()) return candidates.front();
  return nullptr;
}

}  // namespace

bool IsAcceptableName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c == 0 || c == u'/') return false;
  }
  return true;
}

std::vector<bool> CaseTwins(const std::vector<std::u16string>& keys) {
  std::vector<bool> twins(keys.size(), false);
  // The map holds views into keys, which outlive it. On a repeat both the first holder and the
  // repeat are flagged, so three equal keys flag all three.
  std::unordered_map<std::u16string_view, std::size_t> seen;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto [it, fresh] = seen.try_emplace(keys[i], i);
    if (!fresh) twins[i] = twins[it->second] = true;
  }
  return twins;
}

TFileTree::TFileTree() { Reset(); }

void TFileTree::Reset() {
  files_.clear();
  dirs_.clear();
  auto root = std::make_unique<TDirNode>();
  // The root is its own parent and has no entry.
  root->parent = root.get();
  root->iso_name = "ROOT_DIR";
  dirs_.push_back(std::move(root));
  overflowed_ = false;
  // Reset counts as a change so any earlier layout is seen as stale.
  ++changes_;
}

TFileNode* TFileTree::NewEntry(TDirNode* dir, const TFindData& find, bool is_dir) {
  auto node = std::make_unique<TFileNode>();
  TFileNode* n = node.get();
  n->long_name = find.long_name;
  // Disc names are made once, from the name sets of the folder the entry goes into; a later
  // refresh never renames.
  n->iso_name = MakeIsoName(find.long_name, is_dir, dir->names.iso);
  n->joliet_name = MakeJolietName(find.long_name, is_dir, dir->names.joliet);
  n->udf_name = MakeUdfName(find.long_name, is_dir, dir->names.udf);
  n->modified = find.last_write;
  n->size = is_dir ? 0 : find.size;
  n->attributes = find.attributes;
  // Appending at last_child keeps the child list in order of addition at constant cost.
  if (dir->last_child != nullptr) {
    dir->last_child->next = n;
  } else {
    dir->first_child = n;
  }
  dir->last_child = n;
  files_.push_back(std::move(node));
  ++changes_;
  return n;
}

void TFileTree::Refresh(TFileNode* node, const TFindData& find,
                        std::optional<std::uint32_t> absolute_extent, std::string source_path) {
  node->modified = find.last_write;
  node->size = find.size;
  node->attributes = find.attributes;
  node->source_path = std::move(source_path);
  node->absolute_extent = absolute_extent.has_value();
  node->extent = absolute_extent.value_or(0);
}

TFileNode* TFileTree::AddFileEntry(TDirNode* dir, const TFindData& find,
                                   std::optional<std::uint32_t> absolute_extent,
                                   std::string source_path, bool separate) {
  if (dir == nullptr || !IsAcceptableName(find.long_name)) return nullptr;
  const std::u16string lookup = LookupName(find.long_name);
  const std::u16string key = UpperCase(lookup);
  // operator[] creates an empty candidate list for a new key; the new node is appended to it, but
  // a refusal leaves it empty.
  auto& candidates = dir->file_index[key];
  TFileNode* found = Pick(candidates, separate, [&](TFileNode* n) {
    return LookupName(n->long_name) == lookup;
  });
  if (found != nullptr) {
    // Without replace_file the existing entry is returned unchanged and nothing counts as a
    // change.
    if (replace_file) {
      Refresh(found, find, absolute_extent, std::move(source_path));
      ++changes_;
    }
    return found;
  }
  if (files_.size() >= kMaxFileNodes) {
    overflowed_ = true;
    return nullptr;
  }
  TFileNode* n = NewEntry(dir, find, false);
  Refresh(n, find, absolute_extent, std::move(source_path));
  // Strips a directory attribute the caller may have passed, since this entry is a file.
  n->attributes &= ~kAttrDirectory;
  candidates.push_back(n);
  return n;
}

TDirNode* TFileTree::AddDirEntry(TDirNode* parent, const TFindData& find, bool separate) {
  if (parent == nullptr || !IsAcceptableName(find.long_name)) return nullptr;
  const std::u16string key = UpperCase(find.long_name);
  auto& candidates = parent->dir_index[key];
  TDirNode* found = Pick(candidates, separate, [&](TDirNode* d) {
    return d->entry->long_name == find.long_name;
  });
  if (found != nullptr) return found;
  // A folder needs both a folder node and an entry, so both tables must have room.
  if (dirs_.size() >= kMaxDirNodes || files_.size() >= kMaxFileNodes) {
    overflowed_ = true;
    return nullptr;
  }
  TFindData dir_find = find;
  dir_find.attributes |= kAttrDirectory;
  TFileNode* entry = NewEntry(parent, dir_find, true);
  auto node = std::make_unique<TDirNode>();
  TDirNode* d = node.get();
  d->parent = parent;
  d->entry = entry;
  d->joliet_name = entry->joliet_name;
  d->iso_name = entry->iso_name;
  entry->directory = d;
  dirs_.push_back(std::move(node));
  candidates.push_back(d);
  return d;
}

TDirNode* TFileTree::FindDirByPath(std::u16string_view path) const {
  TDirNode* dir = root();
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find_first_of(u"/\\", pos);
    if (end == std::u16string_view::npos) end = path.size();
    const std::u16string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    auto it = dir->dir_index.find(UpperCase(part));
    // An empty list can be left behind by a refused AddDirEntry, so it counts as not found.
    if (it == dir->dir_index.end() || it->second.empty()) return nullptr;
    TDirNode* next = it->second.front();
    for (TDirNode* d : it->second) {
      if (d->entry->long_name == part) {
        next = d;
        break;
      }
    }
    dir = next;
  }
  return dir;
}

TDirNode* TFileTree::CreateDirPath(TDirNode* start, std::u16string_view relative) {
  TDirNode* dir = start;
  std::size_t pos = 0;
  // Every folder created by one call gets the same current timestamp.
  const TDiscTime now = DiscTimeFromUnix(static_cast<std::int64_t>(std::time(nullptr)));
  while (dir != nullptr && pos < relative.size()) {
    std::size_t end = relative.find_first_of(u"/\\", pos);
    if (end == std::u16string_view::npos) end = relative.size();
    const std::u16string_view part = relative.substr(pos, end - pos);
    pos = end + 1;
    // Empty parts from doubled separators and "." are skipped; ".." is refused by AddDirEntry,
    // whose nullptr ends the loop.
    if (part.empty() || part == u".") continue;
    TFindData find;
    find.attributes = kAttrDirectory;
    find.last_write = now;
    find.long_name = std::u16string(part);
    dir = AddDirEntry(dir, find);
  }
  return dir;
}

}  // namespace pictova::burner
