/*
 * Walks a local folder tree depth-first with an explicit stack of frames and adds what it finds to
 * a TFileTree. ListFolder reads one folder into name-sorted lists of subfolders and regular files,
 * flagging entries that differ from another of the same list only in case. AddDirectoryTree enters
 * each subfolder of the top frame in turn, and adds the folder's mask-matching files only once all
 * of them are done. Each frame keeps its folder's device and inode, so a subfolder already on the
 * stack is not entered again.
 */
#include "burner/directory_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "burner/wide_text.h"

namespace pictova::burner {

namespace {

// One examined entry: the wide name is what sorting, matching and the tree use, while the raw
// bytes are kept for building paths on disk.
struct TListedEntry {
  std::string name;  // bytes as the file system returned them
  std::u16string wide;
  bool is_dir = false;
  bool separate = false;  // another entry of this listing differs only in case
  std::uint64_t size = 0;
  TDiscTime modified;
  dev_t device = 0;
  ino_t inode = 0;
};

struct TListing {
  std::vector<TListedEntry> dirs;
  std::vector<TListedEntry> files;
};

// Upper-cased keys give case twins: for "a.txt" and "A.TXT" both entries get `separate`, so the
// tree keeps two entries with distinct disc names.
void MarkCaseTwins(std::vector<TListedEntry>& entries) {
  std::vector<std::u16string> keys;
  keys.reserve(entries.size());
  for (const TListedEntry& e : entries) keys.push_back(UpperCase(e.wide));
  const std::vector<bool> twins = CaseTwins(keys);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].separate = twins[i];
}

bool ListFolder(const std::string& path, TListing* out) {
  // The folder is opened as a descriptor so fstatat can examine each name relative to it;
  // fdopendir takes the descriptor over and closedir closes it, so only the failure branch closes
  // it by hand.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Flag 0 follows symbolic links, so a link to a folder is listed as a folder; an entry whose
    // examination fails is dropped.
    if (::fstatat(fd, name.c_str(), &st, 0) != 0) continue;
    TListedEntry entry;
    entry.name = name;
    entry.wide = Utf8ToUtf16(name);
    entry.modified = DiscTimeFromUnix(st.st_mtim.tv_sec);
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    // Anything that is neither folder nor regular file is left out of both lists.
    if (S_ISDIR(st.st_mode)) {
      entry.is_dir = true;
      out->dirs.push_back(std::move(entry));
    } else if (S_ISREG(st.st_mode)) {
      entry.size = static_cast<std::uint64_t>(st.st_size);
      out->files.push_back(std::move(entry));
    }
  }
  ::closedir(dir);
  auto by_name = [](const TListedEntry& a, const TListedEntry& b) {
    return CompareNames(a.wide, b.wide) < 0;
  };
  std::sort(out->dirs.begin(), out->dirs.end(), by_name);
  std::sort(out->files.begin(), out->files.end(), by_name);
  MarkCaseTwins(out->dirs);
  MarkCaseTwins(out->files);
  return true;
}

TFindData FindDataOf(const TListedEntry& e) {
  TFindData find;
  // A leading dot marks the entry hidden; readdir never returns an empty name, so name[0] exists.
  find.attributes = (e.is_dir ? kAttrDirectory : 0) | (e.name[0] == '.' ? kAttrHidden : 0);
  find.last_write = e.modified;
  find.size = e.size;
  find.long_name = e.wide;
  return find;
}

// Avoids a doubled "/" when the folder is "/" itself.
std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// After a mismatch following a "*", the star swallows one more name character and matching
// resumes: for "ab.c" against "*.c" the star covers "", then "a", then "ab" before ".c" matches.
// Trailing stars match nothing.
bool MatchFrom(std::u16string_view name, std::u16string_view mask) {
  // Iterative wildcard match with one backtrack point: linear in practice.
  std::size_t n = 0, m = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || UpperChar(mask[m]) == UpperChar(name[n]))) {
      ++n, ++m;
    } else if (m < mask.size() && mask[m] == u'*') {
      star = m++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

// One folder being walked: its subfolders are entered one by one, and its
// files are added once the last subfolder is done.
struct TFrame {
  TDirNode* node;
  std::string path;
  TListing listing;
  std::size_t next_dir = 0;
  dev_t device;
  ino_t inode;
};

}  // namespace

bool MatchesMask(std::u16string_view name, std::u16string_view mask) {
  if (MatchFrom(name, mask)) return true;
  // Only a name with no dot at all gets the second try, as "README.", which lets "*.*" take it.
  if (name.find(u'.') != std::u16string_view::npos) return false;
  std::u16string dotted(name);
  dotted += u'.';
  return MatchFrom(dotted, mask);
}

TDirNode* AddDirectoryTree(TFileTree& tree, TDirNode* destination, std::string source,
                           bool keep_source_path, bool recursive, std::u16string_view mask) {
  if (destination == nullptr) return nullptr;
  // Drops one trailing "/" but leaves "/" itself alone.
  if (source.size() > 1 && source.back() == '/') source.pop_back();
  if (keep_source_path && source.size() > 2) {
    std::string relative = source;
    while (!relative.empty() && relative.front() == '/') relative.erase(relative.begin());
    if (!relative.empty()) {
      destination = tree.CreateDirPath(destination, Utf8ToUtf16(relative));
      if (destination == nullptr) return nullptr;
    }
  }
  struct stat st {};
  // A missing source or one that is not a folder adds nothing, yet the destination, possibly just
  // created, is still returned.
  if (::stat(source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return destination;

  std::vector<TFrame> stack;
  // A folder that cannot be listed gets no frame, so its node stays empty; without recursion the
  // subfolder list is cleared, so no subfolder is ever entered.
  auto push = [&](TDirNode* node, std::string path, dev_t dev, ino_t ino) {
    TFrame frame{node, std::move(path), {}, 0, dev, ino};
    if (!ListFolder(frame.path, &frame.listing)) return;
    if (!recursive) frame.listing.dirs.clear();
    stack.push_back(std::move(frame));
  };
  push(destination, source, st.st_dev, st.st_ino);
  while (!stack.empty()) {
    // top and sub refer into the stack; both are read before push, which may reallocate the
    // vector, and the loop continues right after it.
    TFrame& top = stack.back();
    if (top.next_dir < top.listing.dirs.size()) {
      const TListedEntry& sub = top.listing.dirs[top.next_dir++];
      // Device and inode compared against every folder on the stack catch a link back into its own
      // chain.
      const bool loops = std::any_of(stack.begin(), stack.end(), [&](const TFrame& f) {
        return f.device == sub.device && f.inode == sub.inode;
      });
      if (loops) continue;
      TDirNode* node = tree.AddDirEntry(top.node, FindDataOf(sub), sub.separate);
      // A folder the tree refuses (bad name or full table) is skipped with everything below it.
      if (node == nullptr) continue;
      std::string path = Join(top.path, sub.name);
      push(node, std::move(path), sub.device, sub.inode);
      continue;
    }
    for (const TListedEntry& file : top.listing.files) {
      if (!MatchesMask(file.wide, mask)) continue;
      tree.AddFileEntry(top.node, FindDataOf(file), std::nullopt, Join(top.path, file.name),
                        file.separate);
    }
    stack.pop_back();
  }
  return destination;
}

}  // namespace pictova::burner
