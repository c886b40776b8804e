#pragma once
// Small file services over POSIX calls. Paths are UTF-8 with "/" delimiters.
// Every call throws EInOutError (platform/os_error.h) on failure unless it
// says otherwise; nothing here keeps state between calls.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace pictova::platform {

// Reads a whole file into `out`. Returns false, leaving `out` empty, when the
// file does not exist; a file larger than `max_bytes` is an error (EFBIG),
// and so is anything but a regular file (EINVAL), which is never opened.
bool ReadWholeFile(const std::string& path, std::string& out, std::size_t max_bytes);

// Eight random characters from 0-9 and a-z: what keeps the name of one
// temporary file or run's folder apart from another's.
std::string RandomSuffix();

// Replaces the file's content without ever leaving it half-written: writes a
// new file (O_EXCL) in the same folder, fsyncs it, renames it over `path` and
// fsyncs the folder. An existing file's permission bits are kept. When
// `path` is a symbolic link, the file it leads to is rewritten and the link
// stays (FollowFileLinks).
void WriteFileSafely(const std::string& path, std::string_view bytes);

// The name a rewrite of `path` must replace: while the last component is a
// symbolic link, its target (relative targets taken from the link's folder),
// so that renaming a new file over it keeps the link. `path` itself when it
// is no link or does not exist; a dangling link gives the name it points to.
// More than 40 links in a row raise EInOutError (ELOOP).
std::string FollowFileLinks(const std::string& path);

// Creates a new, empty file beside `path` (same folder, `path` + ".tmp" and
// a random suffix): O_EXCL, read-write, close-on-exec, mode 0666 less the
// umask like any new user file. Returns its descriptor (the caller closes
// it) and puts its name into `temp`. The name is announced to the calling
// thread's TTempFileWatch scopes before the file is made.
int CreateFileBeside(const std::string& path, std::string& temp);

// True when the last component of `path` is a name CreateFileBeside gives:
// anything, then ".tmp" and eight characters from 0-9 and a-z.
bool IsTempFileName(const std::string& path);

// While one lives, every temporary file the calling thread is about to make
// beside a file (CreateFileBeside, and so every safe rewrite here) is
// announced to `note` first, innermost scope first, then to the scopes
// around it: a run that may be killed writes the names down where its next
// start finds them. A `note` that throws stops the file from being made.
// Scopes end in the reverse order of their making, on the thread that made
// them.
class TTempFileWatch {
 public:
  explicit TTempFileWatch(std::function<void(const std::string&)> note);
  ~TTempFileWatch();
  TTempFileWatch(const TTempFileWatch&) = delete;
  TTempFileWatch& operator=(const TTempFileWatch&) = delete;

  // Tells the calling thread's scopes of `temp`.
  static void Announce(const std::string& temp);

 private:
  std::function<void(const std::string&)> note_;
  TTempFileWatch* outer_;
};

// Copies every byte of `source` into `destination`, created or emptied. A
// destination that is the source itself (under any name) is refused with
// EInOutError (EINVAL) and left as it was.
void CopyFileContents(const std::string& source, const std::string& destination);

// Copies `source` over `destination` the safe way: into a new file beside
// it, flushed, then renamed over it (a reader sees the old or the new file,
// never part of one; a failure leaves the old file). Refuses a destination
// that is the source itself (EINVAL).
void CopyFileSafely(const std::string& source, const std::string& destination);

// Replaces the file `path` by `bytes` (new file beside it, flushed, renamed
// over it), then runs `then`. When `then` throws, the old file is put back
// and the exception goes on; a kill at any moment leaves `path` whole, old
// or new (a leftover copy of the old file may stay beside it, named
// `path` + ".old" and a suffix). `path` must exist.
void ReplaceFileThen(const std::string& path, std::string_view bytes, const std::function<void()>& then);

// Renames a file without ever replacing another: renameat2 with
// RENAME_NOREPLACE (a hard link and unlink where the file system lacks it).
// An existing `new_path` is refused with EInOutError (EEXIST) and both files
// stay as they were. The folders are synced afterwards.
void RenameNoReplace(const std::string& old_path, const std::string& new_path);

// The folder part of `path`: "." for a bare name, "/" for a file in the
// root. A text operation; it never fails.
std::string FolderOf(const std::string& path);

// True when `path` names a regular file (after symbolic links). Never
// throws: a path that cannot be examined is simply not there.
bool IsRegularFile(const std::string& path);

// The size of a file (not a folder: EISDIR).
std::uint64_t FileSizeInBytes(const std::string& path);
timespec FileModifiedTime(const std::string& path);
// Sets a file's last-modified time (its access time too); symbolic links
// are followed.
void SetFileModifiedTime(const std::string& path, const timespec& time);

// Creates `folder` and its missing parents. The folder itself must end up a
// real folder (not a symbolic link) owned by this user with mode 0700; a
// folder found owned by someone else is refused with EACCES.
void MakePrivateFolder(const std::string& folder);

// True when `path` lies on a CD or DVD file system (ISO 9660 or UDF).
// False when the path cannot be examined.
bool IsOnOpticalDisc(const std::string& path);

}  // namespace pictova::platform
