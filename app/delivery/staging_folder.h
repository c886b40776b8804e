#pragma once
// The private folder one run of a command stages its copies in, under
// TempPath: "<kind>-<pid>-<random>/", held by an open-file-description
// write lock on the lock file "<kind>-<pid>-<random>.lock" beside it. The
// lock file is made (and locked) before the folder and removed after it, so
// a staging folder whose lock no live process holds was left by a run that
// was killed: RemoveStaleStaging() clears those at start-up, and never a
// folder another running program (or this one) still uses.
//
// The lock file is also the run's note of the temporary files it makes in
// the user's folders (a new archive, the safe rewrite of a file there):
// each name is written into it before the file is made, so that the
// temporary files of a killed run go at the next start with its staging
// folder. A note survives the death of the process, not a power cut.
//
// Main thread; the object owns the lock's descriptor.

#include <sys/types.h>

#include <string>

#include "platform/file_system.h"

namespace pictova::app {

class TStagingFolder {
 public:
  // Makes and locks "<root><kind>-<pid>-<random>.lock", then the folder
  // beside it (both private to this user). EInOutError on failure.
  TStagingFolder(const std::string& root, const std::string& kind);
  // Removes the temporary files it noted that are still there, the
  // folder, then its lock file. Failures are left to the next start's
  // RemoveStaleStaging.
  ~TStagingFolder();
  TStagingFolder(const TStagingFolder&) = delete;
  TStagingFolder& operator=(const TStagingFolder&) = delete;

  // The folder, with a trailing "/".
  const std::string& Path() const { return folder_; }

  // Notes the temporary file `temp` (a name platform::CreateFileBeside
  // gives, platform::IsTempFileName) before it is made, for the next start
  // to remove should this run be killed; the object removes those still
  // there when it goes. Names inside the folder go with it and are not
  // noted; a relative name is noted from the current folder. EInOutError when the note cannot be written (EINVAL for a name
  // that is no temporary file's): the file must not be made then.
  void NoteTempFile(const std::string& temp);

 private:
  std::string folder_;
  std::string lock_file_;
  int lock_fd_ = -1;
  off_t noted_end_ = 0;
};

// Notes, while it lives, every temporary file the calling thread makes
// beside a file (platform::TTempFileWatch) in `run`.
class TNoteTempFiles {
 public:
  explicit TNoteTempFiles(TStagingFolder& run);

 private:
  platform::TTempFileWatch watch_;
};

// Removes, under TempPath, every staging folder (with its lock file and the
// temporary files it noted) whose lock no live process holds, and the
// shared staging folders "Archive/" and "Mail/" of earlier versions.
// Failures are left for the next start.
void RemoveStaleStaging();

}  // namespace pictova::app
