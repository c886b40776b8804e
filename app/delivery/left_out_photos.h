#pragma once
// The photos a command that hands photos on (archive, e-mail, burn) passed
// by, named to the user when it ends: those whose bytes are nowhere
// (TMissingPhotos) and those a lock keeps out of reach. A photo locked
// itself is named by its place; the photos of a locked collection are never
// named, the collection stands for them by its folder. Main thread only.

#include <set>
#include <string>
#include <vector>

#include "app/files/photo_files.h"

namespace pictova::platform {
class TMessageBox;
}

namespace pictova::app {

class TAlbumCollection;

class TLeftOutPhotos {
 public:
  // True (and the photo noted) when the photo has no bytes to hand on.
  bool SkipMissing(const TAlbumPhoto& photo) { return missing_.Skip(photo); }
  // A photo the walk passed by for a lock (TPhotoEditor::TLockedCallback).
  void NoteLocked(const TAlbumPhoto& photo, bool scope_locked);

  // After photos were handed on: the missing ones in an error, the locked
  // ones in an information.
  void Report(platform::TMessageBox& box) const;
  // When none was handed on, one message: `nothing` (what was not done and
  // why) followed by every photo left out; an error when photos were
  // missing, else an information.
  void ReportNothingLeft(platform::TMessageBox& box, const std::string& nothing) const;

 private:
  std::string LockedText() const;

  TMissingPhotos missing_;
  std::vector<std::string> locked_;
  std::set<const TAlbumCollection*> collections_;
};

}  // namespace pictova::app
