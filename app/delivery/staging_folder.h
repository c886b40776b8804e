#pragma once
// The private folder one run of a command stages its copies in, under
// TempPath: "<kind>-<pid>-<random>/", held by an open-file-description
// write lock on the lock file "<kind>-<pid>-<random>.lock" beside it. The
// lock file is made (and locked) before the folder and removed after it, so
// a staging folder whose lock no live process holds was left by a run that
// was killed: RemoveStaleStaging() clears those at start-up, and never a
// folder another running program (or this one) still uses.
//
// Main thread; the object owns the lock's descriptor.

#include <string>

namespace pictova::app {

class TStagingFolder {
 public:
  // Makes and locks "<root><kind>-<pid>-<random>.lock", then the folder
  // beside it (both private to this user). EInOutError on failure.
  TStagingFolder(const std::string& root, const std::string& kind);
  // Removes the folder, then its lock file. Failures are left to the next
  // start's RemoveStaleStaging.
  ~TStagingFolder();
  TStagingFolder(const TStagingFolder&) = delete;
  TStagingFolder& operator=(const TStagingFolder&) = delete;

  // The folder, with a trailing "/".
  const std::string& Path() const { return folder_; }

 private:
  std::string folder_;
  std::string lock_file_;
  int lock_fd_ = -1;
};

// Removes, under TempPath, every staging folder (with its lock file) whose
// lock no live process holds, and the shared staging folders "Archive/" and
// "Mail/" of earlier versions. Failures are left for the next start.
void RemoveStaleStaging();

}  // namespace pictova::app
