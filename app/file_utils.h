#pragma once
// File helpers of the editors: staging folders, copies and sizes. Failures
// throw platform::EInOutError carrying the system's text; callers let them
// reach the message loop.

#include <string>

namespace pictova::app {

// Deletes `folder` with all its files and subfolders. A folder that does
// not exist is left alone without error. Otherwise DeleteDirectoryRecursive
// does the work.
void DeleteDirectory(const std::string& folder);

// The worker of DeleteDirectory, for a folder given with a trailing "/" (one
// is tolerated missing). The root folder "/" is never deleted: the call
// returns without touching it. Only TempPath, BurnPath and folders inside
// them may be deleted; anything else is refused (EInOutError, EPERM) before
// anything is touched. Symbolic links inside the tree are removed, never
// followed. Read-only files and folders go too.
void DeleteDirectoryRecursive(const std::string& folder);

// Copies the whole content of `source` into `destination`, created or emptied.
void CopyFileByStream(const std::string& source, const std::string& destination);

// The file's size in bytes, as a floating value. Read-only files (on a disc,
// say) are measured like any other.
double FileSizeOf(const std::string& path);

// True when `path` lies on a CD or DVD.
bool IsCDROMDrive(const std::string& path);

}  // namespace pictova::app
