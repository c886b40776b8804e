/*
 * Builds the window tests' world: PrepareFreshUser lays out the user's folders, start-up paths and
 * settings file, then OpenWindow starts the main form on them with recording message boxes and a
 * dialog runner. MakePictures and AddChosenPhotos feed pictures through the window. chosen_ is
 * shared between them: MakePictures fills it and the stubbed open-pictures dialog hands it back.
 * TearDown destroys the form before the start-up paths are cleared.
 */
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "app/editors/photo_editor.h"
#include "app/model/album_manager.h"
#include "app/start_up_paths.h"
#include "app/ui/edit_form.h"
#include "imaging/formats/register_formats.h"
#include "support/qt_app.h"

namespace pictova::app::ui::test {

namespace fs = std::filesystem;

void TWindowFixture::PrepareFreshUser(const std::string& temp) {
  pictova::test::QtApp();
  pictova::imaging::RegisterImageFormats();  // once a process
  // config_ and the temporary folder end in a slash, so later names are appended straight on, as
  // in config_ + "Pictova!.ini".
  config_ = Path("config/Pictova!").string() + "/";
  fs::create_directories(config_);
  fs::create_directories(Path("bin"));
  const std::string tempFolder = Path(temp).string() + "/";
  fs::create_directories(tempFolder + "Burn");
  SetStartUpPaths({Path("bin").string() + "/", config_, tempFolder, tempFolder + "Burn",
                   Path("share/Pictova!").string() + "/"});
  pictova::test::WriteFile(config_ + "Pictova!.ini", "[General]\nDataPath=" + Path("data").string() + "\n");
}

void TWindowFixture::OpenWindow(bool skinnedBoxAnswers, std::function<int(TEditForm&)> runDialog) {
  TMainFormServices s;
  auto te = std::make_unique<platform::TRecordingMessageBox>(skinnedBoxAnswers);
  // These raw pointers stay valid only while form_ lives, because the services move ownership of
  // both boxes into the form.
  te_message_ = te.get();
  s.TeMessage = std::move(te);
  auto box = std::make_unique<platform::TRecordingMessageBox>(true);
  catalogue_box_ = box.get();
  s.CatalogueMessageBox = std::move(box);
  s.SettingsFileName = config_ + "Pictova!.ini";
  s.RunDialog = std::move(runDialog);
  if (!real_open_pictures_)
    s.OpenPictures = [this](std::vector<std::string>& files) {
      files = chosen_;
      return !files.empty();
    };
  form_ = std::make_unique<TMainForm>(std::move(s));
  ASSERT_TRUE(form_->StartedUp());
}

void TWindowFixture::OpenWindowAnswering() {
  OpenWindow(true, [this](TEditForm& dialog) {
    if (answers_.empty()) return int(mrCancel);
    auto answer = std::move(answers_.front());
    answers_.pop_front();
    // A false answer cancels without pressing OK; otherwise OK runs and the dialog's own
    // ModalResult is returned.
    if (!answer(dialog)) return int(mrCancel);
    dialog.tebtnOKClick();
    return dialog.ModalResult();
  });
}

void TWindowFixture::MakePictures(int count, const std::string& size, const std::vector<std::string>& sources,
                                  const std::string& prefix, const std::string& extension) {
  chosen_.clear();
  fs::create_directories(Path("photos"));
  for (int i = 0; i < count; ++i) {
    const std::string path = Path("photos/" + prefix + std::to_string(i) + extension).string();
    // Sources are used in turn: with three sources, picture 4 takes sources[1]. sources must not
    // be empty, or the modulo divides by zero.
    const std::string& source = sources[static_cast<std::size_t>(i) % sources.size()];
    auto r = pictova::test::Run({"/usr/bin/convert", "-size", size, source, path});
    ASSERT_TRUE(r.ok()) << r.err;
    chosen_.push_back(path);
  }
}

void TWindowFixture::AddChosenPhotos(const std::function<void()>& trigger) {
  trigger();
  ASSERT_TRUE(pictova::test::PumpUntil([&] { return !Manager().PhotoEditor->LoadersRunning(); },
                                       std::chrono::milliseconds(10000)));
  // Handles the events still queued once the loaders have stopped.
  QApplication::processEvents();
}

void TWindowFixture::TearDown() {
  form_.reset();
  ClearStartUpPaths();
}

}  // namespace pictova::app::ui::test
