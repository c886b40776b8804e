/*
 * Deletes a folder tree only when the folder is one of the given absolute roots or lies below one.
 * DeleteTreeInside splits the paths into components, refuses "..", takes the first root that
 * prefixes the target, opens that root by path, then descends each remaining component with openat
 * and O_NOFOLLOW. EmptyFolder removes the contents recursively through descriptors before the
 * target is unlinked from its parent. Fd owns each descriptor, so every exit, a throw included,
 * closes it.
 */
#include "platform/delete_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/os_error.h"

namespace pictova::platform {

namespace {

// Owns one descriptor, with -1 meaning none; copying is not possible because a move constructor is
// declared.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    // Swapping hands the old descriptor to the source object, which closes it when destroyed: "dir
    // = Fd()" closes it at the end of the statement.
    std::swap(fd_, o.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Empty and "." parts are dropped, so "/a//./b/" gives {"a","b"}; the leading slash is lost and
  // is checked separately.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// The components of `folder` below `root`, or nothing when it is not inside.
std::optional<std::vector<std::string>> RelativeTo(const std::vector<std::string>& folder,
                                                   const std::vector<std::string>& root) {
  // Folder {"a","b","c"} under root {"a","b"} gives {"c"}; equal lists give an empty vector, which
  // means the root itself.
  if (folder.size() < root.size()) return std::nullopt;
  for (std::size_t i = 0; i < root.size(); ++i)
    if (folder[i] != root[i]) return std::nullopt;
  return std::vector<std::string>(folder.begin() + std::ptrdiff_t(root.size()), folder.end());
}

Fd OpenFolderAt(int parent, const std::string& name, const std::string& shown) {
  // With O_NOFOLLOW a symbolic link at name fails to open instead of opening its target.
  Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) ThrowLastError(shown);
  return fd;
}

// Empties the folder open as `dir` (shown in errors as `shown`).
void EmptyFolder(int dir, const std::string& shown) {
  struct stat st;
  if (::fstat(dir, &st) != 0) ThrowLastError(shown);
  // Owner write and search are added when either is missing, keeping the other mode bits; fchmod
  // fails, and this throws, when the folder is not this user's.
  if ((st.st_mode & S_IWUSR) == 0 || (st.st_mode & S_IXUSR) == 0) {
    if (::fchmod(dir, (st.st_mode & 07777) | S_IRWXU) != 0) ThrowLastError(shown);
  }
  // closedir closes the stream's descriptor, so a duplicate is listed and dir stays open for the
  // unlinkat calls below.
  int listing = ::dup(dir);
  if (listing < 0) ThrowLastError(shown);
  DIR* d = ::fdopendir(listing);
  if (d == nullptr) {
    ::close(listing);
    ThrowLastError(shown);
  }
  std::vector<std::pair<std::string, bool>> entries;  // name, is a real folder
  // readdir returns null both at the end and on failure; errno is cleared before each call to tell
  // them apart.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // The listing tells the kind (a link is a link, never a folder); only a
    // file system that does not is asked. A folder is opened without
    // following a link, so one swapped in meanwhile is refused.
    bool is_folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat est;
      if (::fstatat(dir, name.c_str(), &est, AT_SYMLINK_NOFOLLOW) != 0) {
        int err = errno;
        ::closedir(d);
        throw EInOutError(err, shown + "/" + name);
      }
      is_folder = S_ISDIR(est.st_mode);
    }
    // Entries are collected first and deleted only after the listing is closed, so the removals do
    // not disturb the walk.
    entries.emplace_back(name, is_folder);
    errno = 0;
  }
  int read_error = errno;
  ::closedir(d);
  if (read_error != 0) throw EInOutError(read_error, shown);
  for (const auto& [name, is_folder] : entries) {
    std::string child = shown + "/" + name;
    if (is_folder) {
      Fd sub = OpenFolderAt(dir, name, child);
      EmptyFolder(sub.get(), child);
      // A subfolder is removed only after its own contents are gone.
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) ThrowLastError(child);
    } else if (::unlinkat(dir, name.c_str(), 0) != 0) {
      ThrowLastError(child);
    }
  }
}

}  // namespace

void DeleteTreeInside(const std::string& folder, const std::vector<std::string>& roots) {
  std::vector<std::string> target = Components(folder);
  bool absolute = !folder.empty() && folder.front() == '/';
  for (const auto& part : target)
    if (part == "..") throw EInOutError(EPERM, "Refusing to delete a folder given with \"..\"", folder);
  for (const auto& root : roots) {
    // A relative folder, or a root that is empty or relative, never matches, so a relative folder
    // ends in the refusal below.
    if (root.empty() || root.front() != '/' || !absolute) continue;
    std::vector<std::string> root_parts = Components(root);
    auto rel = RelativeTo(target, root_parts);
    if (!rel) continue;

    // Components {"a","b"} give "/a/b/".
    std::string root_path = "/";
    for (const auto& p : root_parts) root_path += p + "/";
    // The root itself is ours and may be reached through links; below it nothing is followed.
    Fd dir(::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
      // A missing root means there is nothing to delete.
      if (errno == ENOENT) return;
      ThrowLastError(root_path);
    }
    if (rel->empty()) {
      EmptyFolder(dir.get(), folder);
      dir = Fd();
      if (::rmdir(root_path.c_str()) != 0) ThrowLastError(folder);
      return;
    }
    std::string shown = root_path;
    // Every component but the last is opened in turn without following links; shown collects the
    // path for error messages.
    for (std::size_t i = 0; i + 1 < rel->size(); ++i) {
      shown += (*rel)[i];
      Fd next(::openat(dir.get(), (*rel)[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.get() < 0) {
        if (errno == ENOENT) return;
        ThrowLastError(shown);
      }
      dir = std::move(next);
      shown += "/";
    }
    const std::string& leaf = rel->back();
    Fd target_dir(::openat(dir.get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (target_dir.get() < 0) {
      if (errno == ENOENT) return;
      ThrowLastError(folder);
    }
    EmptyFolder(target_dir.get(), folder);
    target_dir = Fd();
    // Removed through the parent descriptor, and the parent is synced so the removal reaches the
    // disk.
    if (::unlinkat(dir.get(), leaf.c_str(), AT_REMOVEDIR) != 0) ThrowLastError(folder);
    if (::fsync(dir.get()) != 0) ThrowLastError(shown);
    return;
  }
  // Reached when no root contains the folder.
  throw EInOutError(EPERM, "Refusing to delete a folder outside the staging folders", folder);
}

}  // namespace pictova::platform
