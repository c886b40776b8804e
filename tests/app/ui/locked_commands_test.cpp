// A lock keeps photos inside: every command of the main window that shows
// photos or takes them out of the program, run against each kind of lock
// (none, album, collection, photo). Each command runs twice: once after a
// menu opened (its rule must have disabled it when nothing is in reach)
// and once as a toolbar or a shortcut would run it, whatever the rule; the
// photos that came out are read back from what the command produced
// (files, archive, mail, disc, slideshow, search results, clipboard,
// properties window and preview).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <set>

#include "app/delivery/delivery_commands.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/model/album.h"
#include "app/model/album_photo.h"
#include "app/start_up_paths.h"
#include "app/ui/burn_photos_form.h"
#include "app/ui/delivery_windows.h"
#include "app/ui/edit_album_form.h"
#include "app/ui/export_form.h"
#include "app/ui/image_scroll_box.h"
#include "app/ui/main_commands.h"
#include "app/ui/search_photo_form.h"
#include "app/ui/slide_show_form.h"
#include "burner/sim_drive.h"
#include "platform/mail_stand_ins.h"
#include "tests/burner/sim_fixture.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace pictova::app;
using namespace pictova::app::ui;
using TNames = std::set<std::string>;

// Answers the modal dialogs that open, one answer each in turn; the ones
// after the last answer (a status window) are left alone.
class TDialogAnswers {
 public:
  explicit TDialogAnswers(std::vector<std::function<void(QDialog*)>> answers) : answers_(std::move(answers)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }
  std::size_t Answered() const { return next_; }

 private:
  void Poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog == last_ || next_ >= answers_.size()) return;
    last_ = dialog;
    answers_[next_++](dialog);
  }
  std::vector<std::function<void(QDialog*)>> answers_;
  std::size_t next_ = 0;
  QPointer<QDialog> last_;
  QTimer timer_;
};

void Choose(QComboBox* box, const char* text) {
  ASSERT_NE(box, nullptr);
  const int index = box->findText(QString::fromLatin1(text));
  ASSERT_GE(index, 0) << text;
  box->setCurrentIndex(index);
}

// The names of the files below a folder.
TNames FilesUnder(const fs::path& folder) {
  TNames names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  return names;
}

// The names of the lines of a tool's output that end in a photo's name.
TNames PhotoNamesIn(const std::string& text) {
  TNames names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const std::size_t png = line.find(".png");
    if (png != std::string::npos) {
      line.resize(png + 4);
      const std::size_t cut = line.find_last_of("/: ");
      names.insert(cut == std::string::npos ? line : line.substr(cut + 1));
    }
    start = end + 1;
  }
  return names;
}

enum TLock { lkNone, lkAlbum, lkCollection, lkPhoto };
// What a command works on: the whole album, the current collection or the
// current photo.
enum TScope { scAlbum, scCollection, scPhoto };

const char* ChoiceText(TScope scope) { return scope == scAlbum ? "Selected Album" : "Selected Collection"; }

class LockedCommandsTest : public pictova::app::ui::test::TWindowFixture, public testing::WithParamInterface<TLock> {
 protected:
  // An album with "Open" (p0, p1) and "Shut" (s0, s1); Shut current, s0
  // the current photo; then the lock of the parameter, set through its
  // menu command; then every photo selected.
  void SetUp() override {
    PICTOVA_REQUIRE_TOOL("convert");
    PrepareFreshUser("cache/Pictova!");
    OpenWindowAnswering();
    ASSERT_FALSE(HasFatalFailure());
    form_->show();
    form_->findChild<QToolButton*>(QStringLiteral("tefxbtnAddAlbum"))->click();
    ASSERT_TRUE(Manager().CollectionEditor->AddCollection("Open", "", true));
    MakePictures(2, "40x20", {"gradient:red-blue"}, "p", ".png");
    ASSERT_FALSE(HasFatalFailure());
    AddChosenPhotos([this] { Run("actFileAddPhotoFromFile"); });
    ASSERT_TRUE(Manager().CollectionEditor->AddCollection("Shut", "", true));
    MakePictures(2, "40x20", {"gradient:green-white"}, "s", ".png");
    ASSERT_FALSE(HasFatalFailure());
    AddChosenPhotos([this] { Run("actFileAddPhotoFromFile"); });
    ASSERT_EQ(Manager().AlbumEditor->CurrentAlbum->PhotoCount(), 4);
    Manager().PhotoEditor->SelectPhoto(0, ssLeft);
    ASSERT_NE(Manager().PhotoEditor->CurrentPhoto, nullptr);

    // Locking without a password asks for one in the album dialog.
    const auto password = [](TEditForm& dialog) {
      auto& album = dynamic_cast<TEditAlbumForm&>(dialog);
      album.teedtPassword->setText(QStringLiteral("Pa55 w0rd-$ecret"));
      album.teedtConfirmPassword->setText(QStringLiteral("Pa55 w0rd-$ecret"));
      return true;
    };
    const char* lock = GetParam() == lkAlbum        ? "actFileLockAlbum"
                       : GetParam() == lkCollection ? "actFileLockCollection"
                       : GetParam() == lkPhoto      ? "actFileLockPhoto"
                                                    : nullptr;
    if (lock != nullptr) {
      answers_.push_back(password);
      Run(lock);
      ASSERT_TRUE(answers_.empty());
    }
    for (const auto& collection : Manager().AlbumEditor->CurrentAlbum->Collections)
      for (const auto& photo : collection->Photos) photo->Selected = true;
    catalogue_box_->Messages.clear();
  }

  // As from its menu: opening the menu sets the rules first.
  void Run(const char* action) {
    form_->Commands().UpdateAllActions();
    form_->Action(action)->trigger();
    QApplication::processEvents();
  }
  // As a toolbar button or a shortcut run before any menu opened.
  void RunAsIs(const char* action) {
    form_->Action(action)->setEnabled(true);
    form_->Action(action)->trigger();
    QApplication::processEvents();
  }
  bool EnabledByItsRule(const char* action) {
    form_->Commands().UpdateAllActions();
    return form_->Action(action)->isEnabled();
  }

  // The photos a scope holds, less those the lock keeps out of reach.
  TNames InReach(TScope scope) const {
    TNames all = scope == scAlbum        ? TNames{"p0.png", "p1.png", "s0.png", "s1.png"}
                 : scope == scCollection ? TNames{"s0.png", "s1.png"}
                                         : TNames{"s0.png"};
    const TNames locked = GetParam() == lkAlbum        ? TNames{"p0.png", "p1.png", "s0.png", "s1.png"}
                          : GetParam() == lkCollection ? TNames{"s0.png", "s1.png"}
                          : GetParam() == lkPhoto      ? TNames{"s0.png"}
                                                       : TNames{};
    for (const std::string& name : locked) all.erase(name);
    return all;
  }

 public:
  // ---- The commands, each run on `scope`; each answers what came out.

  TNames Export(TScope scope, const std::function<void(const char*)>& run) {
    const fs::path folder = Path("export" + std::to_string(++runs_));
    answers_.push_back([&](TEditForm& dialog) {
      auto& form = dynamic_cast<TExportForm&>(dialog);
      form.teedtSelectDirectory->setText(QString::fromStdString(folder.string()));
      Choose(form.tefxcbContents, ChoiceText(scope));
      return true;
    });
    run("actToolsExportPhotos");
    answers_.clear();
    return FilesUnder(folder);
  }

  TNames Archive(TScope scope, const std::function<void(const char*)>& run) {
    const std::string zip = Path("archive" + std::to_string(++runs_) + ".zip").string();
    TDialogAnswers answers({[&](QDialog* d) {
      d->findChild<QLineEdit*>("teedtZipArchiveName")->setText(QString::fromStdString(zip));
      Choose(d->findChild<QComboBox*>("tefxcbContents"), ChoiceText(scope));
      d->accept();
    }});
    run("actToolsArchivePhotos");
    if (!fs::exists(zip)) return {};
    const auto list = pictova::test::Run({"/usr/bin/unzip", "-Z1", zip});
    EXPECT_TRUE(list.ok()) << list.err;
    return PhotoNamesIn(list.out);
  }

  TNames Email(TScope scope, const std::function<void(const char*)>& run) {
    pictova::test::MailStandIns mail(Path("mail" + std::to_string(++runs_)));
    TDialogAnswers answers({[&](QDialog* d) {
      d->findChild<QLineEdit*>("teedtSendersEmail")->setText("ann@example.org");
      d->findChild<QLineEdit*>("teedtRecipientsEmail")->setText("bob@example.org");
      d->findChild<QCheckBox*>("tefxcbPreviewMessage")->setChecked(false);
      Choose(d->findChild<QComboBox*>("tefxAttachments"), ChoiceText(scope));
      d->accept();
    }});
    run("actToolsEmailPhotos");
    if (!mail.Ran("sendmail")) return {};
    const auto parsed = pictova::test::ParseMail(mail.Message());
    EXPECT_TRUE(parsed.ok()) << parsed.err;
    return PhotoNamesIn(parsed.out);
  }

  TNames Burn(TScope scope, const std::function<void(const char*)>& run) {
    const std::string image = Path("disc" + std::to_string(++runs_) + ".img").string();
    auto drive = std::make_shared<pictova::burner::TSimDrive>(pictova::burner::TSimMedium::kCdR, image);
    auto bus = std::make_shared<pictova::burner::TSimScsiBus>();
    pictova::platform::ScsiDriveInfo info;
    info.path = "simulated";
    bus->Add(drive, info);
    form_->Commands().Delivery.BurnPhotos = [bus](TMainForm& form) {
      BurnPhotosCommand(&form, *form.AlbumManager(), bus);
    };
    TDialogAnswers answers({[&](QDialog* d) {
      auto* burn = dynamic_cast<TBurnPhotosForm*>(d);
      burn->Burner().SetTimings(pictova::burner::testing::FastTimings());
      Choose(d->findChild<QComboBox*>("tecbPhotosToProcess"), ChoiceText(scope));
      d->findChild<QLineEdit*>("teedtVolumeLabel")->setText("LOCKS");
      d->accept();
    }});
    run("actToolsBurnPhotosToCDDVD");
    form_->Commands().Delivery.BurnPhotos = StandardDeliveryCommands().BurnPhotos;
    if (drive->Sessions().empty()) return {};
    const auto list = pictova::test::Run({"/usr/bin/isoinfo", "-J", "-f", "-i", image});
    EXPECT_TRUE(list.ok()) << list.err;
    return PhotoNamesIn(list.out);
  }

  TNames Print(TScope scope, const std::function<void(const char*)>& run) {
    // The printer dialog is turned down: the photos are the ones the job
    // would print, in the walk the job takes.
    bool reached = false;
    TPhotoChoice choice = TPhotoChoice::pcSelectedAlbum;
    TDialogAnswers answers({[&](QDialog* d) {
                              Choose(d->findChild<QComboBox*>("tefxcbContents"), ChoiceText(scope));
                              choice =
                                  scope == scAlbum ? TPhotoChoice::pcSelectedAlbum : TPhotoChoice::pcSelectedCollection;
                              d->accept();
                            },
                            [&](QDialog* d) {
                              reached = true;
                              d->reject();
                            }});
    run("actFilePrint");
    TNames names;
    if (reached)
      for (TAlbumPhoto* photo : ChosenPhotos(Manager(), choice)) names.insert(photo->FileName());
    return names;
  }

  TNames SlideShow(const char* action, const std::function<void(const char*)>& run) {
    TNames names;
    TDialogAnswers answers({[&](QDialog* d) {
      if (auto* show = dynamic_cast<TSlideShowForm*>(d))
        for (TAlbumPhoto* photo : show->Photos()) names.insert(photo->FileName());
      d->reject();
    }});
    run(action);
    return names;
  }

  TNames Search(TScope scope, const std::function<void(const char*)>& run) {
    TNames names;
    answers_.push_back([&](TEditForm& dialog) {
      auto& search = dynamic_cast<TSearchPhotoForm&>(dialog);
      search.teedtTextToFind->setText(QStringLiteral(".png"));
      search.tefxcbCaption->setChecked(true);
      for (QRadioButton* where : search.terbWhere)
        if (where->text() == QString::fromLatin1(ChoiceText(scope))) where->setChecked(true);
      search.FindClick();
      for (const std::string& name : PhotoNamesIn(search.tememResults->toPlainText().toStdString())) names.insert(name);
      return false;
    });
    run("actEditSearch");
    answers_.clear();
    return names;
  }

  TNames Wallpaper(const std::function<void(const char*)>& run) {
    // No desktop to hand it to: the copy made for it is what came out.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string kept = desktop != nullptr ? desktop : "";
    ::unsetenv("XDG_CURRENT_DESKTOP");
    const fs::path folder = fs::path(UserDataPath()) / "WallPapers";
    fs::remove_all(folder);
    run("actToolsSetWallpaperTiled");
    if (desktop != nullptr) ::setenv("XDG_CURRENT_DESKTOP", kept.c_str(), 1);
    return FilesUnder(folder);
  }

  TNames Clipboard(const std::function<void(const char*)>& run) {
    QApplication::clipboard()->clear();
    run("actPhotoCopyToClipboard");
    const QImage copied = QApplication::clipboard()->image();
    return copied.isNull() ? TNames{} : TNames{"s0.png"};
  }

  int runs_ = 0;
};

bool IsLockText(const std::string& text) {
  return text == kAlbumLockedText || text == kCollectionLockedText || text == kPhotoLockedText;
}

TEST_P(LockedCommandsTest, NoCommandShowsOrTakesOutWhatALockKeeps) {
  for (const char* tool : {"unzip", "isoinfo"}) PICTOVA_REQUIRE_TOOL(tool);
  using TRun = std::function<void(const char*)>;
  using TCommand = std::function<TNames(LockedCommandsTest&, TScope, const TRun&)>;
  struct TCase {
    const char* action;
    TScope scope;  // what it works on in this run
    TScope menu;   // what its rule looks at
    TCommand command;
  };
  // The commands with a choice of photos run on the album and on the
  // collection; the others have their own scope.
  std::vector<TCase> cases;
  const std::pair<const char*, TCommand> choosing[] = {
      {"actToolsExportPhotos", &LockedCommandsTest::Export}, {"actToolsArchivePhotos", &LockedCommandsTest::Archive},
      {"actToolsEmailPhotos", &LockedCommandsTest::Email},   {"actToolsBurnPhotosToCDDVD", &LockedCommandsTest::Burn},
      {"actFilePrint", &LockedCommandsTest::Print},          {"actEditSearch", &LockedCommandsTest::Search}};
  for (const auto& [action, command] : choosing)
    for (TScope scope : {scAlbum, scCollection}) cases.push_back({action, scope, scAlbum, command});
  const std::pair<const char*, TScope> shows[] = {{"actToolsLaunchSlideshowSelectedAlbum", scAlbum},
                                                  {"actToolsLaunchSlideshowSelectedPhotos", scAlbum},
                                                  {"actToolsLaunchSlideshowSelectedCollection", scCollection},
                                                  {"actToolsLaunchSlideshowSelectedPhotosInCollection", scCollection}};
  for (const auto& [action, scope] : shows)
    cases.push_back({action, scope, scope, [action = action](LockedCommandsTest& t, TScope, const TRun& run) {
                       return t.SlideShow(action, run);
                     }});
  cases.push_back({"actToolsSetWallpaperTiled", scPhoto, scPhoto,
                   [](LockedCommandsTest& t, TScope, const TRun& run) { return t.Wallpaper(run); }});
  cases.push_back({"actPhotoCopyToClipboard", scPhoto, scPhoto,
                   [](LockedCommandsTest& t, TScope, const TRun& run) { return t.Clipboard(run); }});
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.scope == scAlbum        ? " on the album"
                                          : c.scope == scCollection ? " on the collection"
                                                                    : " on the photo"));
    // Its rule lets it run exactly when something is in reach.
    EXPECT_EQ(EnabledByItsRule(c.action), !InReach(c.menu).empty());
    // Run from the menu, and whatever the rule says.
    if (EnabledByItsRule(c.action)) {
      EXPECT_EQ(c.command(*this, c.scope, [this](const char* a) { Run(a); }), InReach(c.scope));
    }
    catalogue_box_->Messages.clear();
    EXPECT_EQ(c.command(*this, c.scope, [this](const char* a) { RunAsIs(a); }), InReach(c.scope));
    // A refusal says why.
    if (GetParam() != lkNone && c.scope != scPhoto && InReach(c.scope).empty()) {
      ASSERT_FALSE(catalogue_box_->Messages.empty());
      EXPECT_TRUE(IsLockText(catalogue_box_->Messages.back().Text)) << catalogue_box_->Messages.back().Text;
    }
  }
  // Nothing of a photo out of reach shows in the preview or the properties
  // window.
  const TNames shown =
      form_->findChild<TImageScrollBox*>("imgsbPreview")->Image().IsEmpty() ? TNames{} : TNames{"s0.png"};
  EXPECT_EQ(shown, InReach(scPhoto));
  EXPECT_EQ(form_->PhotoPropertiesText().find("s0.png") != std::string::npos, !InReach(scPhoto).empty())
      << form_->PhotoPropertiesText();
}

std::string LockName(const testing::TestParamInfo<TLock>& info) {
  static const char* const kNames[] = {"NoLock", "LockedAlbum", "LockedCollection", "LockedPhoto"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(EachLock, LockedCommandsTest, testing::Values(lkNone, lkAlbum, lkCollection, lkPhoto),
                         LockName);

}  // namespace
