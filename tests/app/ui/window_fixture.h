#pragma once
// The main window on a fresh user's real catalogue, for the window tests:
// the user's folders and settings, message boxes that record what they
// showed, and photos added through the window's own command.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/album_manager.h"
#include "app/ui/main_form.h"
#include "platform/recording_message_box.h"
#include "support/test_support.h"

namespace pictova::app::ui::test {

class TWindowFixture : public pictova::test::ScratchTest {
 protected:
  // Folders and settings of a user who has never run the program, with the
  // catalogue in "data" and `temp` (a folder below the scratch folder) for
  // the program's temporary files.
  void PrepareFreshUser(const std::string& temp);
  // The window on that catalogue: its dialogs go to `runDialog`, the
  // open-pictures dialog gives chosen_. With `skinnedBoxAnswers` the skinned
  // message box answers as a user who accepts.
  void OpenWindow(bool skinnedBoxAnswers, std::function<int(TEditForm&)> runDialog);
  // OpenWindow, the skinned box answering as a user who accepts, with the
  // dialogs answered in turn from answers_: an answer fills its dialog and
  // returns true for OK (the dialog's check then runs) or false for
  // Cancel; a dialog with no answer left is cancelled.
  void OpenWindowAnswering();
  // ImageMagick draws `count` pictures into "photos", one `convert` source
  // (e.g. "gradient:red-white") each in turn; they become chosen_.
  void MakePictures(int count, const std::string& size, const std::vector<std::string>& sources,
                    const std::string& prefix, const std::string& extension);
  // File > Add Photos with chosen_, waiting for the loaders.
  void AddChosenPhotos(const std::function<void()>& trigger);
  void TearDown() override;
  TAlbumManager& Manager() { return *form_->AlbumManager(); }

  // The window's own open-pictures dialog instead of chosen_.
  bool real_open_pictures_ = false;
  std::deque<std::function<bool(TEditForm&)>> answers_;
  std::string config_;
  std::vector<std::string> chosen_;
  platform::TRecordingMessageBox* te_message_ = nullptr;
  platform::TRecordingMessageBox* catalogue_box_ = nullptr;
  std::unique_ptr<TMainForm> form_;
};

}  // namespace pictova::app::ui::test
