/*
 * Provides the POSIX file helpers of the archive writer: path splitting and normalising,
 * existence, size and attribute queries, temp and swap files, free space, removable-drive checks
 * and wildcard search. ZaFindFiles splits a ';'-separated mask and passes each part to FindIn.
 * FindIn lists one folder in sorted order, matches names case-insensitively through ZaMatchPattern
 * and Match, and descends into subfolders after the folder's own files. Paths use '/';
 * ZaForwardSlashes and ZaStripDrive convert backslashes, drive letters and "//host/share" forms.
 */
#include "zip/file_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "zip/exceptions.h"

namespace pictova::zip {

namespace {

// The nearest existing folder at or above `path`.
std::string ExistingFolder(std::string path) {
  // Climbs one component at a time until stat succeeds; an existing non-folder yields its
  // containing path. Take "/a/b/c" where only /a exists: it tries "/a/b", then "/a", and returns
  // "/a".
  while (!path.empty()) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? path : ZaExtractFilePath(path);
    // The search starts before the last character, so a trailing slash is not taken as the
    // separator.
    std::size_t slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    if (slash == std::string::npos) return ".";
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return "/";
}

bool ReadFlag(const std::string& file) {
  std::ifstream in(file);
  int value = 0;
  // A missing file or a non-numeric content counts as false.
  return static_cast<bool>(in >> value) && value != 0;
}

std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Length in bytes of the UTF-8 character starting at s[i] (1 for a stray byte).
std::size_t CharLength(const std::string& s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // Lead bytes 0xxxxxxx, 110xxxxx, 1110xxxx and 11110xxx give 1 to 4 bytes; anything else counts
  // as 1.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  // A truncated or badly continued sequence counts as one byte, so malformed text is stepped
  // through byte by byte.
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

// '?' consumes one UTF-8 character and '*' any run of them; other characters compare byte by byte.
// "AB.TXT" matches "A*.T?T".
bool Match(const std::string& n, std::size_t ni, const std::string& p, std::size_t pi) {
  while (pi < p.size()) {
    if (p[pi] == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      // Runs of '*' collapse into one, and a trailing star matches whatever is left.
      if (pi == p.size()) return true;
      // Every character boundary from ni up to the end is tried, so a star can also match nothing.
      for (std::size_t k = ni; k <= n.size(); k += (k < n.size() ? CharLength(n, k) : 1)) {
        if (Match(n, k, p, pi)) return true;
      }
      return false;
    }
    if (ni >= n.size()) return false;
    if (p[pi] == '?') {
      ni += CharLength(n, ni);
      ++pi;
      continue;
    }
    if (n[ni] != p[pi]) return false;
    ++ni;
    ++pi;
  }
  // The pattern is used up, so the match holds only if the name is too.
  return ni == n.size();
}

// Symbolic links are never listed nor searched: what they lead to may lie
// anywhere.
void FindIn(const std::string& folder, const std::string& pattern, std::uint32_t attributes,
            std::vector<std::string>& list, bool recurse) {
  // An empty folder means the current folder. Otherwise the folder must end in '/', since paths
  // are built as folder + name.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::pair<std::string, unsigned char>> entries;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    // readdir may report a link as unknown. The lstat below then gives neither folder nor regular
    // file, so such entries are still skipped.
    if (name != "." && name != ".." && e->d_type != DT_LNK) entries.emplace_back(std::move(name), e->d_type);
  }
  ::closedir(dir);
  // Sorting makes the order bytewise by name and the same on every run.
  std::sort(entries.begin(), entries.end());
  const std::string upper_pattern = ZaUpperCase(pattern);
  std::vector<std::string> folders;
  for (const auto& [name, type] : entries) {
    // Some file systems leave the type unknown, so any such entry may still be a folder when
    // recursing.
    const bool maybe_folder = type == DT_DIR || type == DT_UNKNOWN;
    const bool matches = ZaMatchPattern(ZaUpperCase(name), upper_pattern);
    if (!matches && !(recurse && maybe_folder)) continue;
    const std::string path = folder + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    const std::uint32_t a = ZaAttributesOf(st, name);
    // Hidden means a leading dot. Hidden folders are skipped too, so they are not searched unless
    // faHidden is asked for.
    if ((a & faHidden) && !(attributes & faHidden)) continue;
    if (S_ISDIR(st.st_mode)) {
      if (recurse) folders.push_back(path + "/");
      continue;
    }
    // Only matching regular files are listed; folders never are.
    if (S_ISREG(st.st_mode) && matches) list.push_back(path);
  }
  // Each subfolder is searched depth-first with the same pattern, after all of this folder's
  // files.
  for (const std::string& sub : folders) FindIn(sub, pattern, attributes, list, recurse);
}

}  // namespace

std::string ZaSystemTempFolder() {
  const char* tmp = ::getenv("TMPDIR");
  // TMPDIR is used only if it is set, non-empty and an existing folder.
  if (tmp != nullptr && *tmp != '\0' && ZaDirectoryExists(tmp)) return tmp;
  return "/tmp";
}

int ZaCreateTempFile(const std::string& folder, std::string& name) {
  std::string dir = ZaDirectoryExists(folder) ? folder : ZaSystemTempFolder();
  // mkostemp replaces the six X's. A missing folder falls back to the system temp folder.
  std::string templ = ZaAddTrailingSlash(dir) + "VMSXXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  // name changes only on success; on failure -1 is returned and name keeps its old value.
  if (fd >= 0) name = buf.data();
  return fd;
}

int ZaCreateSwapFile(const std::string& folder, std::string& name) {
  const int fd = ZaCreateTempFile(folder, name);
  // The exception names the swap file as the folder plus "VMS".
  if (fd < 0) throw EZaVMSErrorOpenSwap(ZaAddTrailingSlash(folder) + "VMS");
  return fd;
}

bool ZaIsFullPath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool ZaDriveIsRemovable(const std::string& path) {
  struct stat st {};
  if (::stat(ExistingFolder(path).c_str(), &st) != 0) return false;
  char link[64];
  // The device's major:minor pair is taken from the nearest existing folder.
  std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(st.st_dev), minor(st.st_dev));
  // The device's folder is reached through the link; a partition's flag
  // lives with its whole disk, one folder up from where the link leads
  // (the system resolves ".." after a link from its target).
  const std::string dev = link;
  return ReadFlag(dev + "/removable") || ReadFlag(dev + "/../removable");
}

std::int64_t ZaFreeSpace(const std::string& path) {
  if (!ZaIsFullPath(path)) return -1;
  struct statvfs sv {};
  if (::statvfs(ExistingFolder(path).c_str(), &sv) != 0) return -1;
  // The 128-bit product cannot overflow and is clamped to INT64_MAX. Relative paths and a failed
  // statvfs give -1.
  const unsigned __int128 bytes = static_cast<unsigned __int128>(sv.f_bavail) * sv.f_frsize;
  constexpr auto kMost = static_cast<unsigned __int128>(INT64_MAX);
  return bytes > kMost ? INT64_MAX : static_cast<std::int64_t>(bytes);
}

bool ZaDirectoryExists(const std::string& name) {
  // Empty names and names holding wildcards never count as folders.
  if (name.find_first_of("*?") != std::string::npos || name.empty()) return false;
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ZaFileExists(const std::string& name) {
  struct stat st {};
  // Anything that exists and is not a folder counts as a file; stat follows links.
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::uint32_t ZaAttributesOf(const struct stat& st, const std::string& name) {
  std::uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= faDirectory;
  if (S_ISREG(st.st_mode)) a |= faArchive;
  // A clear owner-write bit marks the file read-only, whoever the caller is.
  if ((st.st_mode & S_IWUSR) == 0) a |= faReadOnly;
  if (!name.empty() && name[0] == '.') a |= faHidden;
  return a;
}

std::uint32_t ZaFileAttributes(const std::string& name) {
  struct stat st {};
  // A failed stat gives 0.
  if (::stat(name.c_str(), &st) != 0) return 0;
  return ZaAttributesOf(st, ZaExtractFileName(name));
}

std::int64_t ZaFileSize(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return -1;
  return st.st_size;
}

bool ZaMatchPattern(const std::string& name, const std::string& pattern) {
  // "*.*" short-circuits, so it also matches names without a dot.
  if (pattern == "*" || pattern == "*.*") return true;
  // Only a..z are folded, so case is ignored for ASCII letters alone.
  return Match(ZaUpperCase(name), 0, ZaUpperCase(pattern), 0);
}

void ZaFindFiles(const std::string& mask, std::uint32_t attributes, std::vector<std::string>& list, bool recurse) {
  std::size_t start = 0;
  while (start <= mask.size()) {
    std::size_t end = mask.find(';', start);
    if (end == std::string::npos) end = mask.size();
    std::string one = Trim(mask.substr(start, end - start));
    start = end + 1;
    if (one.empty()) continue;
    FindIn(ZaExtractFilePath(one), ZaExtractFileName(one), attributes, list, recurse);
  }
}

std::string ZaShortPathName(const std::string& path) {
  std::string folder = ZaExtractFilePath(path);
  // The path is returned unchanged once its folder and the file are found to exist.
  if (!folder.empty() && !ZaDirectoryExists(folder)) throw EZaException("Path not found");
  if (!ZaFileExists(path)) throw EZaFileNotFound();
  return path;
}

std::string ZaStripDrive(const std::string& path) {
  // "C:/x" and "C:x" both give "x".
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    std::size_t n = 2;
    if (path.size() > 2 && path[2] == '/') n = 3;
    return path.substr(n);
  }
  if (path.rfind("//", 0) == 0) {
    // "//host/share/rest": drop up to the fourth slash.
    std::size_t pos = 1;
    // For "//h/s/rest" the first find stops after "h" and the second after "s", giving "rest".
    // Without that second slash the result is empty.
    for (int k = 0; k < 2 && pos != std::string::npos; ++k) pos = path.find('/', pos + 1);
    return pos == std::string::npos ? std::string() : path.substr(pos + 1);
  }
  return path;
}

std::string ZaStripLeadingDotDots(const std::string& path) {
  std::string p = path;
  while (p.rfind("../", 0) == 0) p.erase(0, 3);
  return p;
}

std::string ZaForwardSlashes(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

std::string ZaAddTrailingSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

int ZaPathKind(const std::string& text) {
  // 2 means rooted, 1 means it contains a separator, 0 means a bare name; both slash kinds count.
  if (!text.empty() && (text[0] == '/' || text[0] == '\\')) return 2;
  if (text.find_first_of("/\\") != std::string::npos) return 1;
  return 0;
}

int ZaPercentage(std::int64_t part, std::int64_t whole) {
  // Large sizes are scaled down by 256 with rounding so part*100 stays small. For 50,000,000 of
  // 100,000,000 this gives 195313 and 390625, and the result is 50.
  if (whole > 16384000) {
    part = (part + 128) >> 8;
    whole = (whole + 128) >> 8;
  }
  if (whole <= 0) return 0;
  if (part < whole) return static_cast<int>(part * 100 / whole);
  // A part at or above the whole gives 100.
  return 100;
}

std::string ZaThousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // For 1234567, commas go in at index 4 and then 1, giving "1,234,567".
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

std::string ZaExtractFilePath(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  // The trailing slash is kept, so folder + name rebuilds the path; with no slash the result is
  // empty.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ZaExtractFileName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ZaExtractFileExt(const std::string& path) {
  std::string name = ZaExtractFileName(path);
  std::size_t dot = name.find_last_of('.');
  // The extension includes the dot and is looked for only in the last component, so "a.b/c" gives
  // "".
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ZaChangeFileExt(const std::string& path, const std::string& ext) {
  std::string ext_now = ZaExtractFileExt(path);
  // The old extension, dot included, is cut off before ext is appended, so ext should bring its
  // own dot.
  return path.substr(0, path.size() - ext_now.size()) + ext;
}

std::string ZaExpandFileName(const std::string& name, const std::string& base) {
  std::string full = name;
  if (!ZaIsFullPath(full)) {
    std::string folder = base;
    if (folder.empty()) {
      char cwd[PATH_MAX];
      folder = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
    }
    // A relative name is resolved against base, or the current folder when base is empty.
    full = ZaAddTrailingSlash(folder) + full;
  }
  std::string out;
  std::size_t i = 0;
  while (i < full.size()) {
    std::size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    // Empty and "." parts are dropped while ".." is kept. "/a/./b//c/" becomes "/a/b/c/".
    if (!part.empty() && part != ".") out += "/" + part;
    i = j + 1;
  }
  // A trailing slash survives, and an empty result becomes "/".
  if (out.empty() || full.back() == '/') out.push_back('/');
  return out;
}

std::string ZaUpperCase(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    // Only ASCII letters change; UTF-8 bytes are left as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace pictova::zip
