/*
 * Collects, during a walk over photos, those a hand-on command left out, and puts them to the user
 * either after photos went (Report, up to two boxes) or as the single message when none went
 * (ReportNothingLeft); missing photos are held by TMissingPhotos, locked ones as texts.
 */
#include "app/delivery/left_out_photos.h"

#include "app/model/album_collection.h"
#include "app/model/album_photo.h"
#include "platform/message_box.h"
#include "platform/visible_text.h"

namespace pictova::app {

void TLeftOutPhotos::NoteLocked(const TAlbumPhoto& photo, bool scope_locked) {
  if (!scope_locked || photo.Collection == nullptr) {
    locked_.push_back(PhotoPlaceText(photo));
  } else if (collections_.insert(photo.Collection).second) {
    locked_.push_back(photo.Collection->FolderPath + " (the photos of a locked collection)");
  }
}

std::string TLeftOutPhotos::LockedText() const {
  if (locked_.empty()) return {};
  std::string text = "These photos were left out: they are locked:";
  for (const std::string& place : locked_) text += "\r\n" + platform::VisibleText(place);
  return text;
}

void TLeftOutPhotos::Report(platform::TMessageBox& box) const {
  if (!missing_.Empty()) box.Error(missing_.Text());
  if (!locked_.empty()) box.Information(LockedText());
}

void TLeftOutPhotos::ReportNothingLeft(platform::TMessageBox& box, const std::string& nothing) const {
  // A further list follows an empty line, so that its heading is read as one.
  std::string text = nothing;
  std::string gap;
  for (const std::string& part : {missing_.Text(), LockedText()}) {
    if (part.empty()) continue;
    text += gap + "\r\n" + part;
    gap = "\r\n";
  }
  // The error kind wins as soon as any photo was missing, even beside locked ones.
  box.Show(missing_.Empty() ? platform::TMessageKind::mkInformation : platform::TMessageKind::mkError, text);
}

}  // namespace pictova::app
