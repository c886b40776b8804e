/*
 * Writes a file so that the target appears only at Commit. Create opens an unnamed file in the
 * target's folder, or else a named temporary one beside it. Write appends to it, and Commit
 * flushes it and links or renames it over the target. Calls go Create, then Write any number of
 * times, then Commit; an object destroyed before Commit closes its handle and deletes a named
 * temporary file. Every failure goes through the raise callback with a message FileErrorText
 * builds from fixed texts.
 */
#include "db/cursor/staged_file.h"

#include <cerrno>
#include <stdexcept>

#include "db/core/os_errors.h"
#include "db/core/staged_names.h"

namespace pictova::db {

namespace {

// Fixed texts: the process's locale never reaches an engine message.
std::string CauseOf(bool writing, int osError) {
  switch (osError) {
    case ENOSPC:
    case EDQUOT: return "the disk is full";
    case EACCES:
    case EPERM: return "access denied";
    case EROFS: return "the file system is read-only";
    case ENOENT: return writing ? "the folder does not exist" : "the file does not exist";
    case ENOTDIR: return "a part of the path is not a folder";
    case EISDIR: return "it is a folder";
    case EWOULDBLOCK: return "the file is in use";
    case EIO: return "an input/output error occurred";
    case ELOOP: return "too many symbolic links";
    case ENAMETOOLONG: return "the name is too long";
    default: return "system error " + std::to_string(osError);
  }
}

}  // namespace

// For example, writing "a.tbl" with ENOSPC gives "Error writing the file 'a.tbl': the disk is
// full".
std::string FileErrorText(bool writing, const std::string& name, int osError) {
  return std::string(writing ? "Error writing the file '" : "Error reading the file '") + name +
         "': " + CauseOf(writing, osError);
}

TStagedFile::TStagedFile(std::string target, TRaise raise) : target_(std::move(target)), raise_(std::move(raise)) {
  // The folder holding the target: "data/a.tbl" gives "data", "a.tbl" gives "." and "/a.tbl" gives
  // "/", so the staged file is made in the target's own folder.
  const std::size_t slash = target_.find_last_of('/');
  folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target_.substr(0, slash);
}

TStagedFile::~TStagedFile() {
  if (handle_ == InvalidFileHandle) return;
  OSCloseFile(handle_);
  // An unnamed file disappears with its handle; only a named temporary file needs deleting.
  if (!unnamed_) OSDeleteFile(temp_, true);
}

void TStagedFile::Fail(int osError) {
  raise_(FileErrorText(true, target_, osError));
  // The raise call never returns; should it, nothing goes on silently.
  throw std::logic_error("a failed file operation was not raised");
}

void TStagedFile::Create() {
  // What writers that died left in the folder goes first.
  RemoveStagedLeftovers(folder_);
  handle_ = OSCreateUnnamedFile(folder_);
  if (handle_ != InvalidFileHandle) {
    unnamed_ = true;
    return;
  }
  // Only a name already taken (EEXIST) earns another try with a fresh name, up to 16 in all; any
  // other error ends the loop and is raised.
  for (int attempt = 0; attempt < 16 && handle_ == InvalidFileHandle; ++attempt) {
    temp_ = NewStagedTempName(target_);
    handle_ = OSCreateFile(temp_, true, false);
    if (handle_ == InvalidFileHandle && OSGetLastError() != EEXIST) break;
  }
  if (handle_ == InvalidFileHandle) Fail(OSGetLastError());
}

void TStagedFile::Write(const void* bytes, std::size_t count) {
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t written = OSWriteFile(handle_, from + done, static_cast<std::int64_t>(count - done));
    // A write that returns 0 would never advance `done`, so it is raised as EIO.
    if (written <= 0) Fail(written < 0 ? OSGetLastError() : EIO);
    done += static_cast<std::size_t>(written);
  }
}

void TStagedFile::Commit() {
  if (!OSFlushFile(handle_)) Fail(OSGetLastError());
  if (unnamed_) {
    if (OSLinkUnnamedFile(handle_, target_)) {
      // handle_ is cleared before the close so the destructor neither closes it again nor deletes
      // anything.
      const TFileHandle handle = handle_;
      handle_ = InvalidFileHandle;
      OSCloseFile(handle);
      return;
    }
    if (OSGetLastError() != EEXIST) Fail(OSGetLastError());
    // The target exists: the file is named beside it and renamed over it.
    bool named = false;
    // Linking under a fresh temporary name turns the unnamed file into a named one, so the rename
    // below can replace the existing target.
    for (int attempt = 0; attempt < 16 && !named; ++attempt) {
      temp_ = NewStagedTempName(target_);
      named = OSLinkUnnamedFile(handle_, temp_);
      if (!named && OSGetLastError() != EEXIST) Fail(OSGetLastError());
    }
    if (!named) Fail(EEXIST);
    unnamed_ = false;
  }
  // Renamed while still held: another writer's clean-up of leftovers in the
  // folder takes only files nobody holds.
  if (OSReplaceHeldFile(handle_, temp_, target_)) {
    const TFileHandle handle = handle_;
    handle_ = InvalidFileHandle;
    // Flushed and named: a failing close loses nothing.
    OSCloseFile(handle);
    return;
  }
  // EOPNOTSUPP means the rename of a held file is not available, so the file is closed and renamed
  // by name below; any other error discards the temporary file.
  if (OSGetLastError() != EOPNOTSUPP) {
    const int error = OSGetLastError();
    const TFileHandle handle = handle_;
    handle_ = InvalidFileHandle;
    OSCloseFile(handle);
    OSDeleteFile(temp_, true);
    Fail(error);
  }
  const TFileHandle handle = handle_;
  handle_ = InvalidFileHandle;
  // The close comes before the rename here, so when it fails the target is left as it was and the
  // temporary file is deleted.
  if (!OSCloseFile(handle)) {
    const int error = OSGetLastError();
    OSDeleteFile(temp_, true);
    Fail(error);
  }
  if (!OSReplaceFile(temp_, target_)) {
    const int error = OSGetLastError();
    OSDeleteFile(temp_, true);
    Fail(error);
  }
}

}  // namespace pictova::db
