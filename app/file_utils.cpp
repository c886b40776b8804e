/*
 * Thin wrappers over the platform layer. DeleteDirectory screens out missing folders and adds the
 * trailing "/" before calling DeleteDirectoryRecursive. That worker refuses an all-slash path and
 * has DeleteTreeInside delete only within the temp and burn folders.
 */
#include "app/file_utils.h"

#include <sys/stat.h>

#include <cerrno>

#include "app/start_up_paths.h"
#include "platform/delete_tree.h"
#include "platform/file_system.h"

namespace pictova::app {

void DeleteDirectory(const std::string& folder) {
  struct stat st;
  // Only a missing path ends the call quietly; if lstat fails for any other reason the call goes
  // on, so the worker reports the error.
  if (::lstat(folder.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return;
  DeleteDirectoryRecursive(folder.empty() || folder.back() == '/' ? folder : folder + "/");
}

void DeleteDirectoryRecursive(const std::string& folder) {
  if (!folder.empty() && folder.find_first_not_of('/') == std::string::npos) return;
  platform::DeleteTreeInside(folder, {TempPath(), BurnPath()});
}

void CopyFileByStream(const std::string& source, const std::string& destination) {
  platform::CopyFileContents(source, destination);
}

double FileSizeOf(const std::string& path) { return double(platform::FileSizeInBytes(path)); }

bool IsCDROMDrive(const std::string& path) { return platform::IsOnOpticalDisc(path); }

}  // namespace pictova::app
