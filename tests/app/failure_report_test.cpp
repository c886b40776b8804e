#include "app/editors/failure_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/delivery/left_out_photos.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "platform/recording_message_box.h"

namespace {

using namespace pictova::app;
using pictova::platform::TMessageKind;
using pictova::platform::TRecordedMessage;
using pictova::platform::TRecordingMessageBox;

const char kHeading[] = "The following photos could not be added:";
const char kGroup[] = "These photos could not be added:";

// A reason several photos share is given once, with the photos under it;
// a reason of one photo goes with it; names are sorted and made visible.
TEST(FailureList, GivesASharedReasonOnceWithItsPhotosUnderIt) {
  const std::string locked = "The catalogue is read-only.";
  const struct {
    const char* why;
    std::vector<std::pair<std::string, std::string>> failures;
    std::string text;
  } cases[] = {
      {"one photo",
       {{"broken.jpg", "Invalid JPEG file structure"}},
       "The following photos could not be added:\r\nbroken.jpg: Invalid JPEG file structure."},
      {"every photo for one reason",
       {{"c.jpg", locked}, {"a.jpg", locked}, {"b.jpg", locked}},
       locked + " These photos could not be added:\r\na.jpg\r\nb.jpg\r\nc.jpg"},
      {"reasons of their own first, then each shared one",
       {{"z.jpg", "Error # 1\r\nsecond line:"},
        {"b.jpg", locked},
        {"y.jpg", "Disk full"},
        {"a.jpg", locked},
        {"m.jpg", "Not a picture!"},
        {"n.jpg", "Not a picture!"}},
       "The following photos could not be added:\r\ny.jpg: Disk full.\r\nz.jpg: Error # 1 second line.\r\n\r\n" +
           locked + " These photos could not be added:\r\na.jpg\r\nb.jpg\r\n\r\nNot a picture! " +
           "These photos could not be added:\r\nm.jpg\r\nn.jpg"},
      {"names that would break or turn the list",
       {{"two\nlines.jpg", locked}, {"photo\xE2\x80\xAEgpj.exe", locked}, {"x\ny.jpg", "Gone"}},
       "The following photos could not be added:\r\nx\\ny.jpg: Gone.\r\n\r\n" + locked +
           " These photos could not be added:\r\nphoto\\u202Egpj.exe\r\ntwo\\nlines.jpg"},
      {"no reason given", {{"a.jpg", ""}, {"b.jpg", ""}}, "These photos could not be added:\r\na.jpg\r\nb.jpg"},
  };
  for (const auto& c : cases) {
    TFailureList list;
    for (const auto& [name, reason] : c.failures) list.Add(name, reason);
    EXPECT_EQ(list.Text(kHeading, kGroup), c.text) << c.why;
  }
}

// While a catcher lives, the errors shown through the manager's box go with
// the item that met them, and one box names them all at the end; other
// messages reach the user at once.
TEST(FailureCatcher, NamesEveryItemOnceInOneBox) {
  auto owned = std::make_unique<TRecordingMessageBox>(true);
  TRecordingMessageBox& box = *owned;
  TAlbumManager manager(std::move(owned));
  {
    TFailureCatcher catcher(manager);
    for (const char* name : {"a", "b", "c"}) {
      manager.MessageBox().Error("read-only");
      manager.MessageBox().Error("what followed");
      EXPECT_TRUE(catcher.Check(name));
    }
    EXPECT_FALSE(catcher.Check("d"));  // met no error
    EXPECT_TRUE(manager.MessageBox().Confirm("Go on?"));
    manager.MessageBox().Information("Done.");
    catcher.Fail("e", "its own reason");
    EXPECT_EQ(box.Messages.size(), 2u);
    catcher.Report("The following could not be saved:", "These could not be saved:");
  }
  EXPECT_EQ(box.Messages, (std::vector<TRecordedMessage>{
                              {TMessageKind::mkConfirmation, "Go on?"},
                              {TMessageKind::mkInformation, "Done."},
                              {TMessageKind::mkError,
                               "The following could not be saved:\r\ne: its own reason.\r\n\r\nread-only. These could "
                               "not be saved:\r\na\r\nb\r\nc"},
                          }));
  // Gone with the catcher: errors reach the box again.
  manager.MessageBox().Error("later");
  EXPECT_EQ(box.Messages.back(), (TRecordedMessage{TMessageKind::mkError, "later"}));
}

// A locked photo's name cannot break or turn the list it is named in.
TEST(LeftOutPhotos, NamesLockedPhotosVisibly) {
  TAlbumPhoto odd, turned;
  odd.SetLoadedFileName("two\nlines.jpg");
  turned.SetLoadedFileName("photo\xE2\x80\xAEgpj.exe");
  TLeftOutPhotos left_out;
  left_out.NoteLocked(odd, false);
  left_out.NoteLocked(turned, false);
  TRecordingMessageBox box;
  left_out.Report(box);
  EXPECT_EQ(box.Messages, (std::vector<TRecordedMessage>{
                              {TMessageKind::mkInformation,
                               "These photos were left out: they are locked:\r\ntwo\\nlines.jpg\r\nphoto\\u202Egpj.exe"}}));
}

}  // namespace
