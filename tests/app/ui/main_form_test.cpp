/*
 * Tests the program's main window from outside: start-up with its data-folder question, the
 * settings file it reads and writes, the catalogue it opens, and the widgets, menus and layout it
 * builds. MainFormTest points the start-up paths at a scratch tree and builds each window through
 * Make or MakeWith, which swap in recording message boxes and a scripted folder dialog and keep
 * raw pointers to them for the checks. LateCatalogueTest has the catalogue open only after the
 * first paint, and StartedFormTest starts from a settings file that already names a data folder.
 * One disabled test is the child half of a kill test: its parent spawns it and kills it once it
 * says "ready". The last tests run the built program itself, without a display and under an X
 * server of the test's own.
 */
#include "app/ui/main_form.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "app/data/vellum_catalogue_data.h"
#include "app/data_folder.h"
#include "app/editors/album_editor.h"
#include "app/model/album_manager.h"
#include "app/settings/settings_manager.h"
#include "app/start_up_paths.h"
#include "app/ui/collection_tree_view.h"
#include "app/ui/draw_grid.h"
#include "app/ui/image_list.h"
#include "app/ui/image_scroll_box.h"
#include "app/ui/panel.h"
#include "app/ui/photo_property_form.h"
#include "app/ui/settings_form.h"
#include "app/ui/splitter.h"
#include "app/ui/status_bar.h"
#include "app/ui/system_colors.h"
#include "app/ui/vanto_image_list.h"
#include "app/ui/vanto_panel.h"
#include "app/ui/xp_color_map.h"
#include "db/components/vellum_database.h"
#include "db/components/vellum_engine.h"
#include "db/components/vellum_session.h"
#include "imaging/formats/tiff_graphic.h"
#include "imaging/graphic_registry.h"
#include "platform/program_folder.h"
#include "platform/recording_message_box.h"
#include "platform/scripted_directory_dialog.h"
#include "support/modal_answerer.h"
#include "support/qt_app.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace {

namespace fs = std::filesystem;
using namespace pictova::app;
using namespace pictova::app::ui;
using pictova::platform::TMessageKind;
using pictova::platform::TRecordedMessage;
using pictova::platform::TRecordingMessageBox;
using pictova::platform::TScriptedDirectoryDialog;

class MainFormTest : public pictova::test::ScratchTest {
 protected:
  // Every test gets its own scratch tree. The application object is set up before any widget
  // exists, and the five start-up paths (program, config, temp, burn, share) all point inside that
  // tree.
  void SetUp() override {
    pictova::test::QtApp();
    fs::create_directory(Path("bin"));
    std::string app = Path("bin").string() + "/";
    std::string config = Path("config/Pictova!").string() + "/";
    fs::create_directories(config);
    // The paths go in the order program, config, temp, burn, share. All but the burn folder end
    // with a slash.
    SetStartUpPaths({app, config, Path("cache/Temp").string() + "/", Path("cache/Temp/Burn").string(),
                     Path("share/Pictova!").string() + "/"});
    // The default settings file lives in the config folder. A test may point settings_file_
    // elsewhere before calling Make (as the unwritable-file test does), because MakeWith reads the
    // field only when the window is made.
    settings_file_ = config + "Pictova!.ini";
  }
  // Clears the paths so that the next test never sees this test's scratch folders.
  void TearDown() override { ClearStartUpPaths(); }

  // Makes the window with recording boxes and a scripted folder dialog.
  std::unique_ptr<TMainForm> Make(std::deque<std::optional<std::string>> answers = {}) {
    // A scripted dialog answers from its queue, one entry per question in order. An empty optional
    // stands for the user cancelling.
    auto dialog = std::make_unique<TScriptedDirectoryDialog>();
    dialog->Answers = std::move(answers);
    // The raw pointer is taken before ownership moves into the window. It stays valid only as long
    // as that window lives.
    dialog_ = dialog.get();
    return MakeWith(std::move(dialog));
  }
  // The same with the window's own folder dialog, or the one given.
  std::unique_ptr<TMainForm> MakeWith(std::unique_ptr<pictova::platform::TDirectoryDialog> dialog = nullptr) {
    TMainFormServices s;
    auto te_message = std::make_unique<TRecordingMessageBox>();
    // Both message boxes are recorded through pointers kept here. te_message_ receives the
    // start-up and settings messages, and catalogue_box_ receives those about opening the
    // catalogue.
    te_message_ = te_message.get();
    s.TeMessage = std::move(te_message);
    auto catalogue_box = std::make_unique<TRecordingMessageBox>();
    catalogue_box_ = catalogue_box.get();
    s.CatalogueMessageBox = std::move(catalogue_box);
    s.DirectoryDialog = std::move(dialog);
    s.SettingsFileName = settings_file_;
    // These two fields are copied into the services when the window is made, so fixtures and tests
    // must set them before calling Make.
    s.CatalogueAfterFirstPaint = catalogue_after_first_paint_;
    s.RunDialog = run_dialog_;
    return std::make_unique<TMainForm>(std::move(s));
  }

  std::string settings_file_;
  // When empty, the window runs its edit dialogs in its own way. Set, it replaces the modal run
  // and returns the dialog's modal result.
  std::function<int(TEditForm&)> run_dialog_;
  // When true, the catalogue opens once the window first paints rather than while it is being
  // made.
  bool catalogue_after_first_paint_ = false;
  TRecordingMessageBox* catalogue_box_ = nullptr;
  TRecordingMessageBox* te_message_ = nullptr;
  TScriptedDirectoryDialog* dialog_ = nullptr;
};

// A single cancelled answer ends start-up. Only the "must be specified" error is recorded, never
// the "must be valid" one.
TEST_F(MainFormTest, CancelledFolderDialogEndsStartUpWithTheFirstMessageOnly) {
  auto form = Make({std::nullopt});
  EXPECT_FALSE(form->StartedUp());
  // The dialog was offered the data folder under the share path as its proposal.
  EXPECT_EQ(dialog_->Presets, std::vector<std::string>{Path("share/Pictova!/data").string()});
  EXPECT_EQ(te_message_->Messages,
            (std::vector<TRecordedMessage>{
                {TMessageKind::mkError,
                 "Data path must be specified for application to function.\r\nClosing down application."}}));
  EXPECT_EQ(form->AlbumManager(), nullptr);
  EXPECT_FALSE(form->isVisible());
  // The window is destroyed before the check, so anything it does on the way out is covered too:
  // the proposed folder and its parents were never created.
  form.reset();
  EXPECT_FALSE(fs::exists(Path("share")));
}

TEST_F(MainFormTest, TheFirstStartTakesTheProposedFolderFromTheRealDialogAndMakesIt) {
  // The window's own dialog, answered with Enter as a user would.
  std::string shown;
  // The answerer handles the window's modal folder dialog within 3000 ms. It records the proposed
  // text, checks the prompt label and presses Return in the line edit, just as a user accepting
  // the proposal would.
  pictova::test::TModalAnswerer answerer(
      [&](QDialog* dialog) {
        auto* box = dialog->findChild<QLineEdit*>();
        ASSERT_NE(box, nullptr);
        shown = box->text().toStdString();
        auto* prompt = dialog->findChild<QLabel*>(QStringLiteral("lblPrompt"));
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->text().toStdString(), kDataFolderPrompt);
        // The key event carries "\r" as its text alongside Key_Return, as a real keyboard would
        // send it.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(box, &enter);
      },
      3000);
  const std::string data = Path("share/Pictova!/data").string();
  {
    auto form = MakeWith();
    EXPECT_TRUE(answerer.Answered());
    // Unexpected gathers any dialog the answerer did not expect. The message after << is read only
    // when the expectation fails.
    EXPECT_TRUE(answerer.Unexpected.empty()) << answerer.Unexpected.front();
    EXPECT_EQ(shown, data);
    EXPECT_TRUE(form->StartedUp());
    EXPECT_TRUE(te_message_->Messages.empty());
    // None of share, its named folder or data existed before, so all three levels were created.
    EXPECT_TRUE(fs::is_directory(data));  // made with its parents
  }
  // The block has ended and the window is gone, so the settings were written by then. The folder
  // that was accepted is stored as DataPath on a line ending in LF.
  EXPECT_NE(pictova::test::ReadFile(settings_file_).find("DataPath=" + data + "\n"), std::string::npos);
}

// Each case reaches the "must be valid" message by its own route. The first gets a folder chosen
// under a regular file, which cannot be created. The second gets a stored DataPath in drive-letter
// form, with no scripted answer at all.
TEST_F(MainFormTest, AFolderThatCannotBeMadeEndsStartUpWithTheSecondMessageOnly) {
  pictova::test::WriteFile(Path("not-a-folder"), "");
  struct Case {
    const char* why;
    std::string settings;  // empty: no settings file
    std::deque<std::optional<std::string>> answers;
  } cases[] = {
      {"chosen under a file", "", {Path("not-a-folder/data").string()}},
      {"a drive that does not exist", "[General]\nDataPath=Q:\\Photos\\data\n", {}},
  };
  for (const auto& c : cases) {
    // The file is removed so that a case with empty settings truly starts without one, whatever
    // the previous case wrote.
    fs::remove(settings_file_);
    if (!c.settings.empty()) pictova::test::WriteFile(settings_file_, c.settings);
    auto form = Make(c.answers);
    EXPECT_FALSE(form->StartedUp()) << c.why;
    EXPECT_EQ(te_message_->Messages,
              (std::vector<TRecordedMessage>{
                  {TMessageKind::mkError, "Data path must be valid.\r\nClosing down application."}}))
        << c.why;
    EXPECT_EQ(form->AlbumManager(), nullptr) << c.why;
  }
}

// With no settings file, choosing a folder and closing writes every known key with its default.
// The sections come out as SlideShow, Display, General, each followed by a blank line except the
// last, and every line ends in LF.
TEST_F(MainFormTest, AGoodFolderIsMadeAndTheEndWritesEverySettingWithItsDefault) {
  std::string data = Path("photos/catalogue/data").string();
  {
    auto form = Make({data});
    ASSERT_TRUE(form->StartedUp());
    EXPECT_TRUE(te_message_->Messages.empty());
    EXPECT_TRUE(fs::is_directory(data));
    ASSERT_NE(form->AlbumManager(), nullptr);
    EXPECT_TRUE(form->AlbumManager()->Albums.empty());
    form->show();
    QApplication::processEvents();
    // close() returns true because nothing was modified, so the confirmation question is never
    // put.
    EXPECT_TRUE(form->close());  // nothing modified: no question
    EXPECT_TRUE(te_message_->Messages.empty());
  }
  const std::string expected =
      "[SlideShow]\nBackgroundColor=clBlack\nDisplayTime=1.5\nEffect=[ FADE ] - SmoothDiagonal\n"
      "RepeatSlideShow=1\nResolution=1 [Best]\nRotation=Default\nTileCount=1\nTime=0.15\n\n"
      "[Display]\nCenterPhoto=0\nPreviewType=0\nThumbnailLayout=0\nThumbnailHeight=210\n\n"
      "[General]\nDataPath=" +
      data + "\nEmailSendersEmail=\nEmailSendersName=\n";
  // The keys inside a section are compared in the written order; Display, for example, has
  // ThumbnailLayout before ThumbnailHeight.
  EXPECT_EQ(pictova::test::ReadFile(settings_file_), expected);

  // A second, independent reader, Python's configparser, parses the same file. optionxform=str
  // keeps the case of the keys and interpolation=None reads the values literally. The script
  // prints the section names, then one "section:key=value;..." line per section.
  auto r = pictova::test::Python(
      "import configparser, sys\n"
      "c = configparser.ConfigParser(interpolation=None)\n"
      "c.optionxform = str\n"
      "c.read(sys.argv[1], encoding='utf-8')\n"
      "print(','.join(c.sections()))\n"
      "for s in c.sections():\n"
      "    print(s + ':' + ';'.join(k + '=' + v for k, v in c.items(s)))\n",
      {settings_file_});
  ASSERT_TRUE(r.ok()) << r.err;
  EXPECT_EQ(r.out,
            "SlideShow,Display,General\n"
            "SlideShow:BackgroundColor=clBlack;DisplayTime=1.5;Effect=[ FADE ] - SmoothDiagonal;"
            "RepeatSlideShow=1;Resolution=1 [Best];Rotation=Default;TileCount=1;Time=0.15\n"
            "Display:CenterPhoto=0;PreviewType=0;ThumbnailLayout=0;ThumbnailHeight=210\n"
            "General:DataPath=" +
                data + ";EmailSendersEmail=;EmailSendersName=\n");
}

// A file edited by hand has to survive an unchanged session byte for byte. It has CRLF endings, a
// comment line, an unknown key, a section and a key in lower case, no blank line before one
// section, and an unknown section holding a line that is not a key.
TEST_F(MainFormTest, ASettingsFileRoundTripsByteForByteKeepingUnknownLines) {
  const std::string original =
      "; written by hand\r\n"
      "[General]\r\n"
      "DataPath=" + Path("data").string() + "\r\n"
      "EmailSendersEmail=Ann\r\n"
      "EmailSendersName=ann@example.org\r\n"
      "LastAlbum=3\r\n"
      "\r\n"
      "[display]\r\n"
      "centerphoto=1\r\n"
      "PreviewType=2\r\n"
      "ThumbnailLayout=1\r\n"
      "ThumbnailHeight=200\r\n"
      "[SlideShow]\r\n"
      "BackgroundColor=clNavy\r\n"
      "DisplayTime=2.5\r\n"
      "Effect=[ SLIDE ] - Corner\r\n"
      "RepeatSlideShow=0\r\n"
      "Resolution=4\r\n"
      "Rotation=Rotate 180\r\n"
      "TileCount=3\r\n"
      "Time=1.05\r\n"
      "\r\n"
      "[Plugins]\r\n"
      "Something else entirely\r\n";
  pictova::test::WriteFile(settings_file_, original);
  {
    auto form = Make();
    ASSERT_TRUE(form->StartedUp());
    // Presets stays empty because the stored DataPath was used and the folder dialog was never
    // opened.
    EXPECT_TRUE(dialog_->Presets.empty());
    form->show();
    QApplication::processEvents();
    form->close();
  }
  // The window was closed and destroyed inside the block, so the end-of-session write has already
  // happened here.
  EXPECT_EQ(pictova::test::ReadFile(settings_file_), original);
}

// Four sessions run in a row. Each checks that the previous session's choices came back, then
// flips the centring, swaps the layout and picks the next zoom. For example, the first session
// starts unchecked, horizontal and at actual size, and leaves CenterPhoto=1, PreviewType=1 and
// ThumbnailLayout=1. The last session's choices are checked in the file only.
TEST_F(MainFormTest, ViewMenuChoicesAreWrittenOnExitAndComeBackAtTheNextStart) {
  pictova::test::WriteFile(settings_file_, "[General]\nDataPath=" + Path("data").string() + "\n");
  const char* const layouts[] = {"actViewThumbnailLayoutHorizontal", "actViewThumbnailLayoutVertical"};
  const struct {
    const char* zoom;
    int preview_type;
  } zooms[] = {{"actViewFitToHeight", 1}, {"actViewFitToPage", 2}, {"actViewFitToWidth", 3}, {"actViewActualSize", 0}};
  bool center = false;
  int layout = 0;
  const char* zoom = "actViewActualSize";
  for (const auto& z : zooms) {
    {
      auto form = Make();
      ASSERT_TRUE(form->StartedUp());
      // The previous run's choices are back.
      EXPECT_EQ(form->Action("actViewCenterPhoto")->isChecked(), center) << z.zoom;
      EXPECT_TRUE(form->Action(zoom)->isChecked()) << z.zoom;
      EXPECT_TRUE(form->Action(layouts[layout])->isChecked()) << z.zoom;
      // The preview scroll box follows the centre action, not only the action's check mark.
      EXPECT_EQ(form->findChild<TImageScrollBox*>("imgsbPreview")->Centered(), center) << z.zoom;
      center = !center;
      layout = 1 - layout;
      zoom = z.zoom;
      form->Action("actViewCenterPhoto")->trigger();
      form->Action(zoom)->trigger();
      form->Action(layouts[layout])->trigger();
    }
    const std::string text = pictova::test::ReadFile(settings_file_);
    // The loop runs after the block, because the choices reach the file only when the window is
    // destroyed.
    for (const std::string& line : {"CenterPhoto=" + std::to_string(int(center)),
                                    "PreviewType=" + std::to_string(z.preview_type),
                                    "ThumbnailLayout=" + std::to_string(layout)}) {
      // Newlines on both sides make this a whole-line match, so a value that merely begins with
      // the expected digits is not accepted.
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << text;
    }
  }
}

// A settings file that cannot be read is named with the reason, what to do
// about it and that the program closes; it is never replaced, and no
// folder is asked for.
TEST_F(MainFormTest, AnUnreadableSettingsFileIsReportedAndLeftAlone) {
  // Three kinds of unreadable file: a directory, a FIFO and a 2 MiB file of semicolons (2 << 20 =
  // 2,097,152 bytes). untouched() confirms afterwards that the file has the same kind, or the same
  // size, as before.
  const struct {
    const char* why;
    std::function<void()> make;
    std::function<bool()> untouched;
  } cases[] = {
      {"a folder", [&] { fs::create_directory(settings_file_); }, [&] { return fs::is_directory(settings_file_); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(settings_file_.c_str(), 0600), 0); },
       [&] { return fs::is_fifo(settings_file_); }},
      {"a file too large to be settings",
       [&] { pictova::test::WriteFile(settings_file_, std::string(std::size_t{2} << 20, ';')); },
       [&] { return fs::file_size(settings_file_) == std::size_t{2} << 20; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // remove_all is needed because a previous case may have left a directory at this path.
    fs::remove_all(settings_file_);
    c.make();
    // A folder answer is queued on purpose. The empty Presets and the missing data folder show
    // that the dialog was never opened.
    auto form = Make({Path("data").string()});
    EXPECT_FALSE(form->StartedUp());
    EXPECT_TRUE(dialog_->Presets.empty());
    ASSERT_EQ(te_message_->Messages.size(), 1u);
    const std::string& text = te_message_->Messages[0].Text;
    EXPECT_EQ(te_message_->Messages[0].Kind, TMessageKind::mkError);
    // rfind with position 0 tests only whether the text starts with this phrase.
    EXPECT_EQ(text.rfind("Cannot read the settings file", 0), 0u) << text;
    EXPECT_NE(text.find(settings_file_), std::string::npos) << text;
    // The message has to end with exactly the advice constant, taken from the end of the text by
    // its length.
    EXPECT_EQ(text.substr(text.size() - std::string(kSettingsUnreadableAdvice).size()), kSettingsUnreadableAdvice);
    EXPECT_NE(text.find("Move it away or replace it"), std::string::npos);
    EXPECT_EQ(form->AlbumManager(), nullptr);
    form.reset();
    // Checked after the window is destroyed, so the end-of-session settings write did not replace
    // the unreadable file.
    EXPECT_TRUE(c.untouched());
    EXPECT_FALSE(fs::exists(Path("data")));
  }
}

// Environment variables through which the parent test tells its spawned child which step to take
// and which scratch root to use.
constexpr char kChildStep[] = "PICTOVA_TEST_SETTINGS_STEP";
constexpr char kChildRoot[] = "PICTOVA_TEST_SETTINGS_ROOT";

// The child's side: starts as the program does in the parent's folders,
// chooses the data folder and adds an album ("folder"), or confirms the
// settings dialog with a new sender ("dialog"), says "ready" on descriptor
// 3 and waits to be killed.
TEST(MainFormChild, DISABLED_ChangesItsSettingsAndWaitsToBeKilled) {
  // The DISABLED_ prefix keeps the child out of normal runs. Without both variables it skips, so
  // running it by hand does nothing.
  const char* step = std::getenv(kChildStep);
  const char* root = std::getenv(kChildRoot);
  if (step == nullptr || root == nullptr) GTEST_SKIP() << "run by its parent test";
  pictova::test::QtApp();
  const fs::path base = root;
  // Sets up the same folder layout as MainFormTest::SetUp, rooted at the parent's scratch folder,
  // so the parent reads the very settings file the child writes.
  SetStartUpPaths({(base / "bin").string() + "/", (base / "config/Pictova!").string() + "/",
                   (base / "cache/Temp").string() + "/", (base / "cache/Temp/Burn").string(),
                   (base / "share/Pictova!").string() + "/"});
  TMainFormServices s;
  s.TeMessage = std::make_unique<TRecordingMessageBox>();
  s.CatalogueMessageBox = std::make_unique<TRecordingMessageBox>();
  auto dialog = std::make_unique<TScriptedDirectoryDialog>();
  // The folder is chosen during start-up from this single scripted answer. The "folder" step then
  // adds an album to that catalogue.
  dialog->Answers = {(base / "mydata").string()};
  s.DirectoryDialog = std::move(dialog);
  s.SettingsFileName = (base / "config/Pictova!/Pictova!.ini").string();
  // Stands in for the modal run of the preferences dialog: it types a new sender name, clicks OK
  // and returns the modal result that the click set.
  s.RunDialog = [](TEditForm& f) {
    dynamic_cast<TSettingsForm&>(f).teedtSendersName->setText(QStringLiteral("Killed Ann"));
    f.tebtnOKClick();
    return f.ModalResult();
  };
  TMainForm form(std::move(s));
  ASSERT_TRUE(form.StartedUp());
  if (std::string(step) == "folder") {
    ASSERT_TRUE(form.AlbumManager()->AlbumEditor->AddAlbum("Trip", "", ""));
  } else {
    form.Action("actEditPreferences")->trigger();
  }
  // Descriptor 3 is the pipe's write end, handed over by the parent. "ready" is written only after
  // the chosen step has finished, so whatever reaches the file by then was written during the step
  // itself.
  ASSERT_EQ(::write(3, "ready\n", 6), 6);
  // The child waits here until SIGKILL, so no end-of-session code ever runs. Anything found in the
  // file was written when the choice was made.
  for (;;) ::pause();
}

// A session killed right after the data folder was chosen, or after the
// settings dialog was confirmed, leaves that choice in the settings file:
// the next start asks for nothing and shows the catalogue it left.
TEST_F(MainFormTest, SettingsChosenInAKilledSessionAreThereAtTheNextStart) {
  // In the "folder" case there is no settings file, so the child asks and gets "mydata". In the
  // "dialog" case the folder is already stored and only the preferences change.
  const std::string data = Path("mydata").string();
  const struct {
    const char* step;
    std::string before;  // the settings file the child starts with ("": none)
    std::string line;    // a line the file holds after the kill
  } cases[] = {
      {"folder", "", "DataPath=" + data},
      {"dialog", "[General]\nDataPath=" + data + "\n", "EmailSendersEmail=Killed Ann"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    fs::remove(settings_file_);
    if (!c.before.empty()) pictova::test::WriteFile(settings_file_, c.before);
    int fds[2];
    // Both pipe ends close on exec. The write end goes to SpawnSelf and reaches the child as
    // descriptor 3.
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t child = pictova::test::SpawnSelf("MainFormChild.DISABLED_ChangesItsSettingsAndWaitsToBeKilled",
                                                 {{kChildStep, c.step}, {kChildRoot, dir_.path().string()}}, fds[1]);
    ::close(fds[1]);
    std::string said;
    char ch = 0;
    while (said.find('\n') == std::string::npos && ::read(fds[0], &ch, 1) == 1) said += ch;
    ::close(fds[0]);
    ASSERT_EQ(said, "ready\n");
    ::kill(child, SIGKILL);
    // The expectation shows that WaitFor reports a child killed by a signal as the negative signal
    // number.
    EXPECT_EQ(pictova::test::WaitFor(child), -SIGKILL);
    const std::string text = pictova::test::ReadFile(settings_file_);
    // A newline is put in front of the text so that a match on the file's first line also counts
    // as a whole line.
    EXPECT_NE(("\n" + text).find("\n" + c.line + "\n"), std::string::npos) << text;

    // The parent now starts on the file the killed child left. Empty Presets shows that no folder
    // was asked for.
    auto form = Make();
    ASSERT_TRUE(form->StartedUp());
    EXPECT_TRUE(dialog_->Presets.empty());
    if (std::string(c.step) == "folder") {
      ASSERT_EQ(form->AlbumManager()->Albums.size(), 1u);
      EXPECT_EQ(form->AlbumManager()->Albums[0]->Name, "Trip");
    } else {
      EXPECT_EQ(form->SettingsManager()->General().SendersName, "Killed Ann");
    }
  }
}

// A settings file that cannot be written (here: its folder is gone) is
// named with the reason when the data folder was chosen and when the
// settings dialog was confirmed; the program goes on all the same.
TEST_F(MainFormTest, ASettingsFileThatCannotBeWrittenIsNamedAndTheProgramGoesOn) {
  // The settings file's folder does not exist, and nothing in the test creates it.
  settings_file_ = Path("gone/Pictova!.ini").string();
  // Every edit dialog is confirmed with OK and left unchanged, so each confirmation tries to write
  // the settings.
  run_dialog_ = [](TEditForm& f) {
    f.tebtnOKClick();
    return f.ModalResult();
  };
  // Three writes fail in turn: choosing the data folder at start-up, the preferences dialog and
  // the slideshow settings dialog. Each leaves an error that starts with the file and the system's
  // reason and ends with what was lost.
  auto form = Make({Path("data").string()});
  ASSERT_TRUE(form->StartedUp());
  ASSERT_NE(form->AlbumManager(), nullptr);
  form->Action("actEditPreferences")->trigger();
  form->Action("actToolsSlideshowSettings")->trigger();
  // The first failure loses the data folder choice. The two dialog confirmations lose the other
  // settings.
  const char* const consequences[] = {kDataFolderNotKeptText, kSettingsNotKeptText, kSettingsNotKeptText};
  ASSERT_EQ(te_message_->Messages.size(), std::size(consequences));
  for (std::size_t i = 0; i < std::size(consequences); ++i) {
    const std::string& text = te_message_->Messages[i].Text;
    EXPECT_EQ(te_message_->Messages[i].Kind, TMessageKind::mkError);
    EXPECT_EQ(
        text.rfind("The settings could not be written to \"" + settings_file_ + "\": No such file or directory", 0), 0u)
        << text;
    EXPECT_EQ(text.substr(text.size() - std::strlen(consequences[i])), consequences[i]) << text;
  }
  // The program keeps working after the failed writes: an album can still be added.
  EXPECT_TRUE(form->AlbumManager()->AlbumEditor->AddAlbum("Trip", "", ""));
  form.reset();
  // Destroying the window writes once more, and it does not create the missing folder either.
  EXPECT_FALSE(fs::exists(Path("gone")));
}

// The program opens the catalogue once its window first painted.
class LateCatalogueTest : public MainFormTest {
 protected:
  // The settings already name a data folder, so start-up asks nothing. The flag is set before any
  // test calls Make.
  void SetUp() override {
    MainFormTest::SetUp();
    pictova::test::WriteFile(settings_file_, "[General]\nDataPath=" + Path("data").string() + "\n");
    catalogue_after_first_paint_ = true;
  }
  // The window is destroyed while the start-up paths are still set, and before the base class
  // clears them.
  void TearDown() override {
    form_.reset();
    MainFormTest::TearDown();
  }
  // A non-null album manager is the sign used throughout that the catalogue is open.
  bool Opened() const { return form_->AlbumManager() != nullptr; }
  bool OpenedSoon() {
    // Pumps events until the catalogue is open or 5000 ms have passed, and reports which of the
    // two happened.
    return pictova::test::PumpUntil([&] { return Opened(); }, std::chrono::milliseconds(5000));
  }
  // The status texts, album rows and collection nodes.
  std::vector<std::string> Shown() {
    // Builds a fingerprint of what the user sees: every status panel's text, then the album grid's
    // row count, then the number of top-level collection nodes. Two starts can then be compared as
    // a whole.
    std::vector<std::string> all;
    auto* status = form_->findChild<TStatusBar*>(QStringLiteral("scstbMain"));
    for (int i = 0; i < status->PanelCount(); ++i) all.push_back(status->Panel(i).Text.toStdString());
    all.push_back(std::to_string(form_->findChild<TDrawGrid*>(QStringLiteral("tedgAlbums"))->RowCount()));
    all.push_back(
        std::to_string(form_->findChild<QTreeWidget*>(QStringLiteral("tetvCollectionBrowser"))->topLevelItemCount()));
    return all;
  }
  std::unique_ptr<TMainForm> form_;
};

// On the first start nothing is opened or created before the window shows, and Albums.dat appears
// only once the catalogue opens. On the second start, once with a late opening and once with an
// immediate one, the same catalogue must look the same.
TEST_F(LateCatalogueTest, TheCatalogueOpensOnceTheWindowPaintedAndLooksAsIfOpenedBefore) {
  form_ = Make();
  ASSERT_TRUE(form_->StartedUp());
  EXPECT_FALSE(Opened());
  EXPECT_FALSE(fs::exists(Path("data/Albums.dat")));
  EXPECT_EQ(form_->findChild<TDrawGrid*>(QStringLiteral("tedgAlbums"))->RowCount(), 0);
  form_->show();
  ASSERT_TRUE(OpenedSoon());
  EXPECT_TRUE(fs::exists(Path("data/Albums.dat")));
  EXPECT_TRUE(catalogue_box_->Messages.empty());
  EXPECT_TRUE(te_message_->Messages.empty());
  ASSERT_TRUE(form_->AlbumManager()->AlbumEditor->AddAlbum("Holidays", "", ""));

  // Started again on that catalogue, with and without waiting for the
  // paint: the same panes and status texts once it is open.
  form_.reset();
  form_ = Make();
  form_->show();
  ASSERT_TRUE(OpenedSoon());
  // One more event pass after the opening, so that the panes and the status bar have caught up
  // before the fingerprint is taken.
  QApplication::processEvents();
  const auto late = Shown();
  form_.reset();
  // The flag is read by Make, so it changes before the next window is made.
  catalogue_after_first_paint_ = false;
  form_ = Make();
  form_->show();
  QApplication::processEvents();
  EXPECT_EQ(Shown(), late);
  EXPECT_EQ(form_->AlbumManager()->Albums.size(), 1u);
}

// Notes whether the catalogue was open when an input reached a widget.
class TInputWitness : public QObject {
 public:
  // Installs itself as an event filter on the widget, so it sees the widget's events before the
  // widget handles them.
  TInputWitness(QWidget* widget, std::function<bool()> opened) : opened_(std::move(opened)) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
      ++Inputs;
      // The flag is ANDed, so a single input that arrived while the catalogue was closed keeps it
      // false for good.
      OpenAtEveryInput = OpenAtEveryInput && opened_();
    }
    // Returns false so that the event still goes on to the widget.
    return false;
  }
  int Inputs = 0;
  bool OpenAtEveryInput = true;

 private:
  std::function<bool()> opened_;
};

// Each input is sent straight to the album grid of a window that was never shown, so no paint has
// opened the catalogue. The witness requires the catalogue to be open by the time it sees the
// event.
TEST_F(LateCatalogueTest, UserInputBeforeTheCatalogueOpensWaitsForIt) {
  struct Input {
    const char* name;
    std::function<void(QWidget*)> send;
  } inputs[] = {
      {"mouse press",
       [](QWidget* to) {
         QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
         QApplication::sendEvent(to, &press);
       }},
      {"key press",
       [](QWidget* to) {
         QKeyEvent key(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
         QApplication::sendEvent(to, &key);
       }},
  };
  for (const auto& input : inputs) {
    form_.reset();
    form_ = Make();
    // Checked before sending the input, so any opening that follows can only be caused by the
    // input.
    ASSERT_FALSE(Opened()) << input.name;
    auto* albums = form_->findChild<TDrawGrid*>(QStringLiteral("tedgAlbums"));
    TInputWitness witness(albums, [this] { return Opened(); });
    input.send(albums);
    EXPECT_EQ(witness.Inputs, 1) << input.name;
    EXPECT_TRUE(witness.OpenAtEveryInput) << input.name;
    // Opening the catalogue because of the input must not produce any catalogue message.
    EXPECT_TRUE(catalogue_box_->Messages.empty()) << input.name;
  }
}

// The program's photo property window is made with the catalogue; the
// command that shows it, fired before, makes it first.
TEST_F(LateCatalogueTest, ThePhotoPropertyWindowComesWithTheCatalogueOrItsCommand) {
  // The class has no meta-object of its own: findChild would answer any widget.
  const auto properties = [this]() -> TPhotoPropertyForm* {
    // Only the window's direct children are searched, and each is tested by dynamic_cast.
    for (QObject* child : form_->children())
      if (auto* form = dynamic_cast<TPhotoPropertyForm*>(child)) return form;
    return nullptr;
  };
  form_ = Make();
  // With a late catalogue, this call makes nothing yet. The property window is created together
  // with the catalogue, once the window has painted.
  form_->CreatePhotoPropertyFormWithCatalogue();
  EXPECT_EQ(properties(), nullptr);
  form_->show();
  ASSERT_TRUE(OpenedSoon());
  ASSERT_NE(properties(), nullptr);
  // Asking for the form again returns the same object, not a second window.
  EXPECT_EQ(properties(), &form_->CreatePhotoPropertyForm());
  EXPECT_FALSE(properties()->isVisible());

  form_.reset();
  form_ = Make();
  form_->CreatePhotoPropertyFormWithCatalogue();
  // Text sent before the property window exists is kept. It appears once the show/hide command
  // creates the window.
  form_->ShowPhotoProperties("Width: 40", "", "");
  form_->show();
  ASSERT_FALSE(Opened());
  QAction* show_hide = form_->Action("actViewShowHidePhotoProperites");
  // The command works before the catalogue opens: it creates the property window and shows it.
  show_hide->trigger();
  ASSERT_NE(properties(), nullptr);
  EXPECT_TRUE(properties()->isVisible());
  EXPECT_EQ(properties()->memProperties->toPlainText().toStdString(), "Width: 40");
  show_hide->trigger();
  EXPECT_FALSE(properties()->isVisible());
  EXPECT_EQ(properties(), &form_->CreatePhotoPropertyForm());

  // Made at once where the catalogue does not wait (the tests' windows).
  form_.reset();
  // With an immediate catalogue, the same call creates the property window at once.
  catalogue_after_first_paint_ = false;
  form_ = Make();
  form_->CreatePhotoPropertyFormWithCatalogue();
  EXPECT_NE(properties(), nullptr);
}

TEST_F(LateCatalogueTest, AnErrorOpeningTheCatalogueIsStillShown) {
  // An album table that is not one: the same report as when the catalogue
  // opens while the window is made.
  fs::create_directories(Path("data"));
  // 4096 bytes of 'x' where the album table should be, so opening the catalogue fails with an
  // error.
  pictova::test::WriteFile(Path("data/Albums.dat").string(), std::string(4096, 'x'));
  form_ = Make();
  ASSERT_TRUE(form_->StartedUp());
  // Before the window shows, the catalogue has not been tried, so nothing has been reported.
  EXPECT_TRUE(catalogue_box_->Messages.empty());
  form_->show();
  ASSERT_TRUE(OpenedSoon());
  const auto late = catalogue_box_->Messages;
  ASSERT_FALSE(late.empty());
  EXPECT_EQ(late[0].Kind, TMessageKind::mkError);
  form_.reset();
  catalogue_after_first_paint_ = false;
  form_ = Make();
  // Opening while the window is made reports exactly the same messages as opening after the paint.
  EXPECT_EQ(catalogue_box_->Messages, late);
}

// A catalogue whose lock file is damaged while another program (here
// another session) has it open cannot be opened: one box says so and that
// the program closes down. The window is not shown, or, when the catalogue
// opens after the first paint, closes itself; no other box follows, and the
// settings file is written as at every end.
TEST_F(LateCatalogueTest, ACatalogueThatCannotBeOpenedClosesTheProgramAndTheSettingsAreWritten) {
  // A second session opens the database in the data folder and keeps it open. Its lock file is
  // then overwritten, so the window's own attempt to open the catalogue fails while the other
  // holder is still present.
  const std::string data = Path("data").string();
  const std::string lock_file = data + "/vellum.lck";
  fs::create_directories(data);
  pictova::db::TVellumSession holding(nullptr);
  holding.SetSessionName("Holding");
  pictova::db::TVellumDatabase held(&holding);
  held.SetSessionName("Holding");
  held.SetDatabaseName("Held");
  held.SetDirectory(data);
  held.Open();
  pictova::test::WriteFile(lock_file, "damaged");
  // The same failure is checked with a late opening and with an opening during construction. With
  // the late opening the window closes itself after the paint; with the immediate one, start-up
  // fails and the window is never shown.
  for (const bool after_first_paint : {true, false}) {
    SCOPED_TRACE(after_first_paint ? "opened after the first paint" : "opened while the window is made");
    // Rewritten each round, because the previous round's end overwrote the file.
    pictova::test::WriteFile(settings_file_, "[General]\nDataPath=" + data + "\n");
    catalogue_after_first_paint_ = after_first_paint;
    form_ = Make();
    if (after_first_paint) {
      ASSERT_TRUE(form_->StartedUp());
      form_->show();
      ASSERT_TRUE(OpenedSoon());
      // The window hides itself after the failed opening, which can take some event passes, so the
      // check waits up to 5000 ms.
      EXPECT_TRUE(pictova::test::PumpUntil([&] { return !form_->isVisible(); }, std::chrono::milliseconds(5000)));
    } else {
      EXPECT_FALSE(form_->StartedUp());
      EXPECT_FALSE(form_->isVisible());
    }
    EXPECT_TRUE(form_->CatalogueUnavailable());
    EXPECT_EQ(catalogue_box_->Messages,
              (std::vector<TRecordedMessage>{{TMessageKind::mkError, CatalogueUnavailableText(data, lock_file)}}));
    EXPECT_TRUE(te_message_->Messages.empty());
    // The album manager exists but has no album editor, since the catalogue behind it never
    // opened.
    EXPECT_EQ(form_->AlbumManager()->AlbumEditor, nullptr);
    form_.reset();
    // Read after the window is destroyed, so this is the end-of-session write that every session
    // performs.
    const std::string text = pictova::test::ReadFile(settings_file_);
    for (const std::string& line :
         {std::string("[SlideShow]"), std::string("[Display]"), std::string("[General]"), "DataPath=" + data})
      EXPECT_NE(("\n" + text).find("\n" + line + "\n"), std::string::npos) << line << " in\n" << text;
    // The damaged lock file is left exactly as the test wrote it.
    EXPECT_EQ(pictova::test::ReadFile(lock_file), "damaged");
    EXPECT_FALSE(fs::exists(Path("data/Albums.dat")));
    // The next round is a start of its own.
    if (pictova::db::TVellumDatabase* kept = pictova::db::GetDefaultSession().FindDatabase(data)) kept->Close();
  }
}

class StartedFormTest : public MainFormTest {
 protected:
  // extra_ is appended after the General section. Fixtures derived from this one set it in their
  // constructor, which runs before SetUp.
  void SetUp() override {
    MainFormTest::SetUp();
    pictova::test::WriteFile(settings_file_, "[General]\nDataPath=" + Path("data").string() + "\n" + extra_);
  }
  // Shows the window and runs one event pass, so that layout and the first paint are done before
  // any geometry is checked.
  void Start() {
    form_ = Make();
    ASSERT_TRUE(form_->StartedUp());
    form_->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    form_.reset();
    MainFormTest::TearDown();
  }
  template <typename T = QWidget>
  T* Find(const char* name) {
    return form_->findChild<T*>(QString::fromLatin1(name));
  }
  // Geometry relative to the window's client area.
  QRect At(const char* name) {
    QWidget* w = Find(name);
    return QRect(w->mapTo(form_.get(), QPoint(0, 0)), w->size());
  }
  std::string extra_;
  std::unique_ptr<TMainForm> form_;
};

TEST_F(StartedFormTest, CompositionNamesKindsAndSizes) {
  Start();
  // The title has to match the expected caption exactly.
  EXPECT_EQ(form_->windowTitle(), "Pictova! v1.0");
  EXPECT_EQ(form_->size(), QSize(1016, 766));

  // Every named component, by kind.
  EXPECT_NE(Find<QMenuBar>("actmmbMain"), nullptr);
  EXPECT_NE(Find<QToolBar>("tetlbMain"), nullptr);
  EXPECT_NE(Find<QToolBar>("tetbPreviewToolBar"), nullptr);
  for (const char* name : {"pnlToolbar_Main", "pnlBrowserView", "pnlMain", "pnlHeader", "pnlFooter",
                           "pnlMain_StatusBar"})
    EXPECT_NE(Find<TPanel>(name), nullptr) << name;
  for (const char* name : {"vntpnlAlbums", "vntpnlBrowser", "vntpnlThumbnails", "vntpnlPreview"})
    EXPECT_NE(Find<TVantoPanel>(name), nullptr) << name;
  for (const char* name : {"tedgAlbums", "tedgThumbnails"}) EXPECT_NE(Find<TDrawGrid>(name), nullptr) << name;
  for (const char* name : {"scspltAlbums_Browser", "scsplBrowserView_Main", "scsplPreview_Thumbnails"})
    EXPECT_NE(Find<TSplitter>(name), nullptr) << name;
  EXPECT_NE(Find<QStackedWidget>("tenbBrowser"), nullptr);
  EXPECT_NE(Find<TCollectionTreeView>("tetvCollectionBrowser"), nullptr);
  EXPECT_NE(Find<TImageScrollBox>("imgsbPreview"), nullptr);
  EXPECT_NE(Find<TStatusBar>("scstbMain"), nullptr);
  EXPECT_NE(form_->findChild<TXPColorMap*>("xpcmMain"), nullptr);
  EXPECT_NE(form_->findChild<QObject*>("actmanMain"), nullptr);
  struct Theme {
    const char* name;
    const char* property;
    QVariant value;
  } themes[] = {
      {"TeThemeList", "Themes", QStringList{"Pictova", "PictovaStyle2"}},
      {"TeThemeEngine", "SkinVersion", QString("5.12")},
      {"TeThemeEngine", "ThemeIndex", 0},
      {"TeThemeLink", "ThemeIndex", 1},
      {"TeForm", "ThemeIndex", 0},
  };
  // Each theme object is found by name and checked through a dynamic Qt property.
  for (const auto& t : themes) {
    QObject* o = form_->findChild<QObject*>(t.name);
    ASSERT_NE(o, nullptr) << t.name;
    EXPECT_EQ(o->property(t.property), t.value) << t.name << "." << t.property;
  }
  EXPECT_NE(form_->findChild<TVantoImageList*>("vntilAlbums"), nullptr);
  EXPECT_NE(form_->findChild<TVantoImageList*>("vntilThumbnails"), nullptr);
  for (const char* name : {"ilCollections", "ilMenu", "ilToolBar"})
    EXPECT_NE(form_->findChild<TImageList*>(name), nullptr) << name;
  struct Button {
    const char* name;
    const char* text;
  } buttons[] = {{"tefxbtnAddAlbum", "+"},      {"tefxbtnDeleteAlbum", "-"}, {"tefxbtnAddCollection", "+"},
                 {"tefxbtnRemoveCollection", "-"}, {"tefxButton1", "<"},       {"tefxButton2", ">"}};
  // Each small pane button has the expected one-character caption, is 16 by 16 and is visible.
  for (const auto& b : buttons) {
    auto* button = Find<QToolButton>(b.name);
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->text(), b.text) << b.name;
    EXPECT_EQ(button->size(), QSize(16, 16)) << b.name;
    EXPECT_TRUE(button->isVisible()) << b.name;
  }

  // Places and sizes in the 1016 x 766 client area.
  struct Place {
    const char* name;
    QRect rect;
  } places[] = {
      {"actmmbMain", {0, 0, 1016, 24}},
      {"tetlbMain", {0, 24, 1016, 57}},
      {"pnlToolbar_Main", {0, 81, 1016, 3}},
      {"scstbMain", {0, 747, 1016, 19}},
      {"pnlMain_StatusBar", {0, 744, 1016, 3}},
      {"pnlBrowserView", {0, 84, 177, 660}},
      {"scsplBrowserView_Main", {177, 84, 8, 660}},
      {"pnlMain", {185, 84, 831, 660}},
      {"vntpnlAlbums", {0, 84, 177, 313}},
      {"scspltAlbums_Browser", {0, 397, 177, 8}},
      {"vntpnlBrowser", {0, 405, 177, 339}},
      {"vntpnlThumbnails", {185, 534, 831, 210}},
      {"scsplPreview_Thumbnails", {185, 526, 831, 8}},
      {"vntpnlPreview", {185, 84, 831, 442}},
  };
  // The rectangles add up. Vertically: menu 0–24, toolbar to 81, a 3-pixel panel to 84, the middle
  // 660 pixels to 744, another 3-pixel panel to 747 and the status bar to 766. On the left, 313 +
  // 8 + 339 = 660. On the right, 442 + 8 + 210 = 660. Horizontally, 177 + 8 = 185, and 185 + 831 =
  // 1016.
  for (const auto& p : places) EXPECT_EQ(At(p.name), p.rect) << p.name;
  EXPECT_EQ(Find("tetbPreviewToolBar")->height(), 33);
  // QRect::bottom() is top + height - 1, so the preview toolbar ends one row above the pane's last
  // row, which is the frame.
  EXPECT_EQ(At("tetbPreviewToolBar").bottom(), At("vntpnlPreview").bottom() - 1);  // inside the 1-pixel frame
  EXPECT_FALSE(Find("pnlHeader")->isVisible());
  EXPECT_FALSE(Find("pnlFooter")->isVisible());
  // The preview pane's layout still records a height for the two hidden panels.
  auto& preview_layout = Find<TVantoPanel>("vntpnlPreview")->Layout();
  EXPECT_EQ(preview_layout.Size(Find("pnlHeader")), 18);  // the height they take once shown
  EXPECT_EQ(preview_layout.Size(Find("pnlFooter")), 18);

  // Pane bars: headers and footers.
  struct Bars {
    const char* name;
    const char* caption;
    int footer;
  } bars[] = {{"vntpnlAlbums", "  Albums", 21},
              {"vntpnlBrowser", "  Collections", 21},
              {"vntpnlThumbnails", "  Thumbnails", 21},
              {"vntpnlPreview", "", 0}};
  for (const auto& b : bars) {
    auto* pane = Find<TVantoPanel>(b.name);
    EXPECT_EQ(pane->Header().Caption(), b.caption) << b.name;
    // Every pane has a 17-pixel header bar. The footers are 21 pixels, except on the preview pane,
    // whose footer takes no height.
    EXPECT_EQ(pane->HeaderBar().height(), 17) << b.name;
    EXPECT_EQ(pane->FooterBar().height(), b.footer) << b.name;
  }
  auto* preview = Find<TVantoPanel>("vntpnlPreview");
  EXPECT_EQ(preview->Header().Alignment(), taCenter);
  // The preview footer has a height of 45 but is hidden, which is why its footer bar measured 0
  // above.
  EXPECT_EQ(preview->Footer().Height(), 45);
  EXPECT_FALSE(preview->Footer().Visible());

  // Grids as the view set-up leaves them.
  auto* albums = Find<TDrawGrid>("tedgAlbums");
  EXPECT_EQ(albums->ColCount(), 1);
  EXPECT_EQ(albums->DefaultRowHeight(), 103);
  EXPECT_EQ(albums->ScrollBars(), ssVertical);
  auto* thumbs = Find<TDrawGrid>("tedgThumbnails");
  EXPECT_EQ(thumbs->DefaultColWidth(), 129);
  EXPECT_EQ(thumbs->DefaultRowHeight(), 154);
  EXPECT_EQ(thumbs->ScrollBars(), ssNone);
  EXPECT_EQ(thumbs->ColCount(), 0);
  EXPECT_EQ(thumbs->RowCount(), 0);
  auto* tree = Find<QTreeWidget>("tetvCollectionBrowser");
  EXPECT_EQ(tree->indentation(), 19);
  EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(Find<QStackedWidget>("tenbBrowser")->count(), 1);
  EXPECT_EQ(Find<QStackedWidget>("tenbBrowser")->widget(0)->objectName(), "Categories");

  // Status bar: seven panels, emptied at start-up.
  auto* status = Find<TStatusBar>("scstbMain");
  // The first panel holds a gauge 100 pixels wide, and the third is 15 pixels wide. Every text is
  // empty after start-up.
  ASSERT_EQ(status->PanelCount(), 7);
  EXPECT_TRUE(status->Panel(0).Gauge);
  EXPECT_EQ(status->Panel(0).Width, 100);
  EXPECT_EQ(status->Panel(2).Width, 15);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(status->Panel(i).Text, "") << i;

  // Artwork by name.
  auto* art = form_->findChild<TVantoImageList*>("vntilAlbums");
  for (const char* name : {"Album", "HotAlbum", "Lock", "HorzShadow", "VertShadow", "Modified"})
    EXPECT_GE(art->IndexOfName(name), 0) << name;
  // The lock artwork is drawn transparent and the album artwork is not.
  EXPECT_TRUE(art->Images()[art->IndexOfName("Lock")].Trasnparent());
  EXPECT_FALSE(art->Images()[art->IndexOfName("Album")].Trasnparent());
  auto* thumb_art = form_->findChild<TVantoImageList*>("vntilThumbnails");
  // The fourth, and last, of the thumbnail images is the blank photo.
  ASSERT_EQ(thumb_art->Images().Count(), 4);
  EXPECT_EQ(thumb_art->Images()[3].Name(), "Blank Photo");
  EXPECT_TRUE(thumb_art->Images()[3].Trasnparent());
  EXPECT_EQ(form_->findChild<TImageList*>("ilCollections")->Count(), 7);

  // The screenshot people look at.
  fs::path shot = pictova::test::TestOutputDir() / "main_window.png";
  // The grab is saved as a file in the test output folder. An outside image tool then confirms the
  // saved size independently of Qt.
  ASSERT_TRUE(form_->grab().save(QString::fromStdString(shot.string())));
  PICTOVA_REQUIRE_TOOL("identify");
  auto r = pictova::test::Run({"identify", "-format", "%wx%h", shot.string()});
  ASSERT_TRUE(r.ok()) << r.err;
  EXPECT_EQ(r.out, "1016x766");
}

// TIFF custom tag 0 supplies the preview's annotations. A plain DIB has no such tag, so showing it
// clears them, and the clear-preview notification empties both the annotations and the image.
TEST_F(StartedFormTest, ThePreviewShowsThePhotosAnnotationsAndClearsThem) {
  Start();
  auto* view = Find<TImageScrollBox>("imgsbPreview");
  ASSERT_NE(view, nullptr);
  pictova::imaging::TTiffGraphic noted;
  noted.NewImage(40, 30, pictova::imaging::ifColor24, nullptr, 0, 0);
  noted.CustomTags[0].Value = "Scratch on the left";
  form_->SetPreviewImage(noted);
  EXPECT_EQ(view->Annotations(), "Scratch on the left");
  pictova::imaging::TDibGraphic plain;
  plain.NewImage(40, 30, pictova::imaging::ifColor24, nullptr, 0, 0);
  form_->SetPreviewImage(plain);
  EXPECT_EQ(view->Annotations(), "");
  form_->SetPreviewImage(noted);
  form_->Notify(nfClearPreview);
  EXPECT_EQ(view->Annotations(), "");
  EXPECT_TRUE(view->Image().IsEmpty());
}

// Runs without Start(), so the window is never shown. The sizes must already be laid out when
// construction ends.
TEST_F(StartedFormTest, PanesHaveTheirSizesBeforeTheWindowIsFirstShown) {
  form_ = Make();
  ASSERT_TRUE(form_->StartedUp());
  ASSERT_FALSE(form_->isVisible());
  struct Place {
    const char* name;
    QSize size;
  } places[] = {
      {"actmmbMain", {1016, 24}},        {"tetlbMain", {1016, 57}},     {"scstbMain", {1016, 19}},
      {"pnlBrowserView", {177, 660}},    {"vntpnlAlbums", {177, 313}},  {"vntpnlBrowser", {177, 339}},
      {"vntpnlThumbnails", {831, 210}},  {"vntpnlPreview", {831, 442}}, {"scsplBrowserView_Main", {8, 660}},
      {"tetbPreviewToolBar", {829, 33}},
  };
  for (const auto& p : places) EXPECT_EQ(Find(p.name)->size(), p.size) << p.name;
  EXPECT_EQ(Find("tefxbtnAddAlbum")->size(), QSize(16, 16));
  EXPECT_GT(Find("tetvCollectionBrowser")->height(), 200);
  // The album grid's one column is as wide as the grid.
  auto* albums = Find<TDrawGrid>("tedgAlbums");
  EXPECT_EQ(albums->DefaultColWidth(), albums->width());
  // 175 is the pane's 177 less 2 pixels of frame, and the single column takes all of it.
  EXPECT_EQ(albums->width(), 175);  // inside the pane's 1-pixel frame
}

TEST_F(StartedFormTest, SkinColoursAreThoseOfTheColourManager) {
  Start();
  auto* pane = Find<TVantoPanel>("vntpnlAlbums");
  EXPECT_EQ(pane->Color(), SkinWindowColor);
  EXPECT_EQ(pane->BevelHighlightColor(), SkinBorderColor);
  EXPECT_EQ(pane->BevelShadowColor(), SkinBorderColor);
  EXPECT_EQ(pane->Header().BevelShadowColor(), SkinBorderColor);
  EXPECT_EQ(pane->Footer().BevelHighlightColor(), SkinBorderColor);
  EXPECT_EQ(pane->HeaderToFooterColorLeft(), SkinBorderColor);
  EXPECT_EQ(Find<TPanel>("pnlMain")->Color(), SkinFaceColor);
  auto* splitter = Find<TSplitter>("scsplBrowserView_Main");
  EXPECT_EQ(splitter->Color, SkinFaceColor);
  EXPECT_EQ(splitter->ArrowColor, SkinShadowColor);
  EXPECT_EQ(splitter->DotHighlight, SkinWindowColor);
  auto* status = Find<TStatusBar>("scstbMain");
  EXPECT_EQ(status->Color, SkinFaceColor);
  EXPECT_EQ(status->HighlightColor, SkinWindowColor);
  EXPECT_EQ(status->ShadowColor, SkinBorderColor);
  EXPECT_EQ(status->Panel(6).Color, SkinFaceColor);
  EXPECT_EQ(Find<TDrawGrid>("tedgThumbnails")->Color(), SkinWindowColor);
  auto* map = form_->findChild<TXPColorMap*>("xpcmMain");
  EXPECT_EQ(map->Color, SkinFaceColor);
  EXPECT_EQ(map->BtnFrameColor, SkinAccentColor);
  EXPECT_EQ(map->SelectedColor, SkinSelectedColor);
  // The colour map's highlight and unused colours are this fixed light shade rather than a skin
  // colour.
  EXPECT_EQ(map->HighlightColor, QColor(247, 246, 238));
  EXPECT_EQ(map->UnusedColor, QColor(247, 246, 238));
  // The painted window shows them.
  QImage shot = form_->grab().toImage();
  // The pixel sampled at the centre of the separator panel and of the album grid shows that the
  // painted window really uses the skin colours.
  EXPECT_EQ(QColor(shot.pixel(At("pnlToolbar_Main").center())), SkinFaceColor);
  QRect grid = At("tedgAlbums");
  EXPECT_EQ(QColor(shot.pixel(grid.center())), SkinWindowColor);
}

TEST_F(StartedFormTest, MenusActionsAndToolbars) {
  Start();
  QStringList menus;
  for (QAction* a : Find<QMenuBar>("actmmbMain")->actions()) menus << a->text();
  EXPECT_EQ(menus, QStringList({"&File", "&Edit", "&View", "&Photo", "&Lab", "&Tools", "&Help"}));

  struct Named {
    const char* name;
    const char* text;
  } samples[] = {
      {"actFileCreateAlbum", "&Create Album..."},
      {"actFileAddPhotoFromFile", "&From File..."},
      {"actFileLockCollection", "&Category"},
      {"actFileBackupPhotos", "&Backup Album Photos Into Database"},
      {"actEditSortPhotosBySize", "By &Size (KB)"},
      {"actEditMoveCollectionAsSubCollection", "A&s SubCategory..."},
      {"actViewShowHidePhotoProperites", "P&hoto Properties"},
      {"actPhotoRotate90CCW", "9&0\xC2\xB0 CCW"},
      {"actPhotoRotateFlipVertical", "F&lip Vertical"},
      {"actLabEdgesManHildreth", "&Man Hildreth"},
      {"actLabRedEyeReduction", "&Red Eye Reduction"},
      {"actToolsBurnPhotosToCDDVD", "&Burn Photos to CD/DVD..."},
      {"actToolsSetWallpaperCenter", "&Stretch"},
      {"actToolsLaunchSlideshowSelectedPhotosInCollection", "Sele&cted Photos In Collection"},
      {"actHelpHomepage", "H&omepage"},
  };
  for (const auto& s : samples) {
    QAction* a = form_->Action(s.name);
    ASSERT_NE(a, nullptr) << s.name;
    EXPECT_EQ(a->text(), QString::fromUtf8(s.text)) << s.name;
  }
  // The action manager owns 140 actions in all.
  EXPECT_EQ(form_->findChild<QObject*>("actmanMain")->findChildren<QAction*>().size(), 140);
  // The scanner commands exist but are hidden.
  EXPECT_FALSE(form_->Action("actFileAddPhotoFromScanner")->isVisible());
  EXPECT_FALSE(form_->Action("actFileSelectScanner")->isVisible());
  // Action() returns null for a name it does not know.
  EXPECT_EQ(form_->Action("actNoSuchAction"), nullptr);

  // Self-checking groups: one checked each after start-up (defaults).
  EXPECT_TRUE(form_->Action("actViewThumbnailLayoutHorizontal")->isChecked());
  EXPECT_TRUE(form_->Action("actViewActualSize")->isChecked());
  EXPECT_TRUE(form_->Action("actViewMouseModeDefault")->isChecked());
  EXPECT_FALSE(form_->Action("actViewCenterPhoto")->isChecked());
  // Zoom actions form an exclusive group, so checking "fit to page" unchecks "actual size".
  form_->Action("actViewFitToPage")->trigger();
  EXPECT_FALSE(form_->Action("actViewActualSize")->isChecked());
  for (const char* name : {"actViewShowHideThumbnailPane", "actViewShowHideBrowserPane", "actViewShowHidePreviewPane",
                           "actViewShowHidePreviewToolbar", "actViewShowHideMainToolbar"})
    EXPECT_TRUE(form_->Action(name)->isChecked()) << name;
  EXPECT_FALSE(form_->Action("actViewShowHidePhotoHeader")->isChecked());

  QStringList captions, hints;
  for (QToolButton* b : Find<QToolBar>("tetlbMain")->findChildren<QToolButton*>()) {
    // Buttons without captions and Qt's own overflow button are skipped.
    if (b->text().isEmpty() || b->objectName() == "qt_toolbar_ext_button") continue;
    captions << b->text();
    hints << b->toolTip();
    EXPECT_EQ(b->height(), 53) << b->text().toStdString();
    // 56 to 78 wide, unless the caption needs more in the font at hand.
    EXPECT_GE(b->width(), 56) << b->text().toStdString();
    // The upper limit rises to the button's size hint whenever a caption in the current font needs
    // more than 78 pixels.
    EXPECT_LE(b->width(), std::max(78, b->sizeHint().width())) << b->text().toStdString();
  }
  EXPECT_EQ(captions, QStringList({"Create", "Add Collection", "Add Photos", "Print", "Search", "Preferences", "Undo",
                                   "Save", "DB Store", "Archive", "Burn CD/DVD", "Email", "Export", "Rename",
                                   "Slideshow"}));
  EXPECT_EQ(hints.first(), "Create Album");
  EXPECT_EQ(hints.last(), "Launch Slideshow For Selected Photos In Collection");

  QStringList preview_hints;
  for (QToolButton* b : Find<QToolBar>("tetbPreviewToolBar")->findChildren<QToolButton*>()) {
    if (b->objectName() == "qt_toolbar_ext_button") continue;
    preview_hints << b->toolTip();
    // Every preview toolbar button is 33 by 29.
    EXPECT_EQ(b->size(), QSize(33, 29));
  }
  EXPECT_EQ(preview_hints, QStringList({"Default Mouse Mode", "Drag Mouse Mode", "Select Mouse Mode", "Zoom Out",
                                        "Zoom In", "Zoom To Selection", QString::fromUtf8("Rotate 90\xC2\xB0 CW"),
                                        QString::fromUtf8("Rotate 90\xC2\xB0 CCW"), "Red Eye Reduction"}));
}

// A menu's entries as shown: text, or "-" for a separator, and "|" after
// the text of a sub-menu.
QStringList Entries(const QMenu* menu) {
  // For example, the File menu's "Add Photos" entry, which opens a sub-menu, reads "Add &Photos|".
  QStringList out;
  for (const QAction* a : menu->actions())
    out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->menu() != nullptr ? "|" : ""));
  return out;
}

TEST_F(StartedFormTest, SubMenusAreInPlaceWhenTheirMenuOpensAndTheirCommandsWorkBefore) {
  Start();
  // Alt+F reaches the menu bar only through the active window, so the test waits until the window
  // is active.
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  // A command of a sub-menu runs before any menu opened.
  form_->Action("actViewShowHideMainToolbar")->trigger();
  EXPECT_TRUE(Find<QToolBar>("tetlbMain")->isHidden());
  form_->Action("actViewShowHideMainToolbar")->trigger();
  EXPECT_FALSE(Find<QToolBar>("tetlbMain")->isHidden());

  // Alt+F opens the File menu, its sub-menus in place.
  auto* bar = Find<QMenuBar>("actmmbMain");
  QMenu* file = bar->actions().front()->menu();
  QTest::keyClick(form_.get(), Qt::Key_F, Qt::AltModifier);
  ASSERT_TRUE(file->isVisible());
  EXPECT_EQ(Entries(file), QStringList({"&Create Album...",
                                        "&Add Collection...",
                                        "Add &Photos|",
                                        "-",
                                        "E&dit Album...",
                                        "Ed&it Collection...",
                                        "Edi&t Photo",
                                        "-",
                                        "L&ock|",
                                        "&Unlock|",
                                        "-",
                                        "De&lete Album",
                                        "D&elete Collection...",
                                        "Delete P&hoto",
                                        "-",
                                        "&Save Album Photo Changes",
                                        "Sa&ve All Album Photo Changes",
                                        "&Backup Album Photos Into Database",
                                        "-",
                                        "Pri&nt",
                                        "P&rint Setup...",
                                        "Select Scanner...",
                                        "-",
                                        "E&xit"}));
  // Index 2 of the File menu is the "Add &Photos" sub-menu.
  QMenu* add = file->actions().at(2)->menu();
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->actions(),
            QList<QAction*>({form_->Action("actFileAddPhotoFromFile"), form_->Action("actFileAddPhotoFromScanner")}));
  EXPECT_EQ(add->title(), "Add &Photos");
  // Sub-menus wear the menus' colours.
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Highlight, QPalette::HighlightedText})
    EXPECT_EQ(add->palette().color(role), file->palette().color(role)) << role;
  // Sub-menus share their parent menu's palette, and both use this light background.
  EXPECT_EQ(add->palette().color(QPalette::Window), QColor(247, 246, 238));
  file->hide();

  // Two levels down, each made as its parent opens.
  QMenu* lab = bar->actions().at(4)->menu();
  // Emitting aboutToShow builds the Lab sub-menus without showing anything on screen.
  emit lab->aboutToShow();
  EXPECT_EQ(Entries(lab), QStringList({"&Color Adjustments|", "&Blur|", "E&dges|", "E&mboss|", "&Sharpen|", "&Effects|",
                                       "-", "&Red Eye Reduction"}));
  QMenu* colors = lab->actions().front()->menu();
  emit colors->aboutToShow();
  EXPECT_EQ(Entries(colors), QStringList({"&Brightness|", "C&ontrast|", "&Convert To Gray", "&Gamma", "&Negative"}));
  EXPECT_EQ(colors->actions().front()->menu()->actions(),
            QList<QAction*>({form_->Action("actLabColorAdjustmentsBrightnessDecrease"),
                             form_->Action("actLabColorAdjustmentsBrightnessIncrease")}));
  // Opening again makes nothing new.
  emit lab->aboutToShow();
  // Six Lab sub-menus plus the two under Color Adjustments give 8. A second build would have added
  // more, and the other Lab sub-menus have not been opened.
  EXPECT_EQ(lab->findChildren<QMenu*>().size(), 8);
}

TEST_F(StartedFormTest, HidingThePreviewLetsTheStripFillAndShowingItRestoresTheHeight) {
  Start();
  QAction* preview = form_->Action("actViewShowHidePreviewPane");
  QAction* thumbs = form_->Action("actViewShowHideThumbnailPane");
  auto* splitter = Find("scsplPreview_Thumbnails");

  // With the preview hidden, the strip fills the whole 660-pixel middle. The stored height stays
  // 210, because filling is not a choice to remember.
  preview->trigger();  // hide
  QApplication::processEvents();
  EXPECT_FALSE(Find("vntpnlPreview")->isVisible());
  EXPECT_FALSE(splitter->isVisible());
  EXPECT_EQ(At("vntpnlThumbnails"), QRect(185, 84, 831, 660));  // the whole middle
  EXPECT_EQ(form_->SettingsManager()->Display().ThumbnailHeight, 210);

  // Showing the strip again while the preview is hidden must not bring the splitter back.
  thumbs->trigger();  // hide the strip too, then show it again while the preview is hidden
  EXPECT_FALSE(Find("vntpnlThumbnails")->isVisible());
  thumbs->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(splitter->isVisible());

  preview->trigger();  // show
  QApplication::processEvents();
  EXPECT_TRUE(splitter->isVisible());
  // The strip returns to its height, with 534 = 84 + 442 + 8.
  EXPECT_EQ(At("vntpnlThumbnails"), QRect(185, 534, 831, 210));

  thumbs->trigger();  // hiding the strip hides the splitter above it
  QApplication::processEvents();
  EXPECT_FALSE(splitter->isVisible());
  // With the strip hidden, the preview takes the full 660-pixel middle.
  EXPECT_EQ(At("vntpnlPreview"), QRect(185, 84, 831, 660));
}

TEST_F(StartedFormTest, OtherPanesAndToolbarsShowAndHide) {
  Start();
  form_->Action("actViewShowHideBrowserPane")->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(Find("pnlBrowserView")->isVisible());
  EXPECT_FALSE(Find("scsplBrowserView_Main")->isVisible());
  // With the browser and its splitter hidden, the main panel starts at the window's left edge.
  EXPECT_EQ(At("pnlMain").left(), 0);
  form_->Action("actViewShowHideBrowserPane")->trigger();
  QApplication::processEvents();
  // The splitter has to come back to the right of the browser, not to some other side.
  EXPECT_EQ(At("scsplBrowserView_Main"), QRect(177, 84, 8, 660));  // right of the browser again

  form_->Action("actViewShowHideMainToolbar")->trigger();
  form_->Action("actViewShowHidePreviewToolbar")->trigger();
  EXPECT_FALSE(Find("tetlbMain")->isVisible());
  EXPECT_FALSE(Find("tetbPreviewToolBar")->isVisible());
  form_->Action("actViewShowHidePhotoHeader")->trigger();
  form_->Action("actViewShowHidePhotoFooter")->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(Find("pnlHeader")->isVisible());
  EXPECT_TRUE(Find("pnlFooter")->isVisible());
  // The photo header sits one pixel below the pane's top for the frame, plus 17 pixels for the
  // header bar.
  EXPECT_EQ(At("pnlHeader").top(), At("vntpnlPreview").top() + 1 + 17);  // under the frame and the header bar
}

TEST_F(StartedFormTest, DraggingTheSplitterResizesTheStripAndIsRemembered) {
  Start();
  auto* splitter = Find<TSplitter>("scsplPreview_Thumbnails");
  // The press lands 4 pixels into the 8-pixel splitter. Moving up by 55 grows the strip below it
  // by 55.
  QPoint inside(100, 4);
  QPoint global = splitter->mapToGlobal(inside);
  QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(splitter, &press);
  QMouseEvent move(QEvent::MouseMove, inside - QPoint(0, 55), global - QPoint(0, 55), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(splitter, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(splitter, &release);
  QApplication::processEvents();
  EXPECT_EQ(Find("vntpnlThumbnails")->height(), kDefaultThumbnailHeight + 55);
  // The dragged height is stored in the display settings straight away.
  EXPECT_EQ(form_->SettingsManager()->Display().ThumbnailHeight, kDefaultThumbnailHeight + 55);
}

class DisplaySettingsFormTest : public StartedFormTest {
 protected:
  DisplaySettingsFormTest() {
    // The constructor runs before SetUp, which appends these lines to the settings file.
    extra_ = "[Display]\nPreviewType=7\nCenterPhoto=1\nThumbnailLayout=1\nThumbnailHeight=230\n";
  }
};

TEST_F(DisplaySettingsFormTest, TheViewStartsFromTheDisplaySettings) {
  Start();
  EXPECT_TRUE(form_->Action("actViewFitToWidth")->isChecked());  // any PreviewType above 2
  EXPECT_TRUE(form_->Action("actViewCenterPhoto")->isChecked());
  EXPECT_TRUE(form_->Action("actViewThumbnailLayoutVertical")->isChecked());
  EXPECT_EQ(Find("vntpnlThumbnails")->height(), 230);

  // Hiding the preview lets the strip fill the middle; showing it again
  // brings back the height the strip had.
  QAction* preview = form_->Action("actViewShowHidePreviewPane");
  preview->trigger();
  QApplication::processEvents();
  // With the preview hidden, the strip fills the whole 660-pixel middle.
  EXPECT_EQ(Find("vntpnlThumbnails")->height(), 660);
  preview->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Find("vntpnlThumbnails")->height(), 230);
  EXPECT_EQ(form_->SettingsManager()->Display().ThumbnailHeight, 230);
}

// The thumbnail heights the settings accept are those the splitter can
// give the pane in the window as it opens, with the preview still showing;
// any other stored height starts the pane at the default.
TEST_F(StartedFormTest, TheStripStartsAtAHeightThatLeavesThePreviewShowing) {
  // The lower and upper limits are accepted as they are. INT_MAX, one over the limit and a
  // negative number all start the strip at the default.
  const struct {
    std::string stored;
    int height;
  } cases[] = {{std::to_string(kMinThumbnailHeight), kMinThumbnailHeight},
               {std::to_string(kMaxThumbnailHeight), kMaxThumbnailHeight},
               {"2147483647", kDefaultThumbnailHeight},
               {std::to_string(kMaxThumbnailHeight + 1), kDefaultThumbnailHeight},
               {"-40", kDefaultThumbnailHeight}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Overwrites the file that SetUp wrote, and the file each previous case left behind.
    pictova::test::WriteFile(settings_file_, "[General]\nDataPath=" + Path("data").string() +
                                                 "\n[Display]\nThumbnailHeight=" + c.stored + "\n");
    Start();
    EXPECT_EQ(Find("vntpnlThumbnails")->height(), c.height);
    EXPECT_TRUE(Find("scsplPreview_Thumbnails")->isVisible());
    EXPECT_GE(Find("vntpnlPreview")->height(), Find<TSplitter>("scsplPreview_Thumbnails")->MinSize);
    EXPECT_EQ(Find<TSplitter>("scsplPreview_Thumbnails")->MinSize, kMinThumbnailHeight);
    // Destroying the window writes the height actually used, so a rejected value is replaced in
    // the file.
    form_.reset();
    EXPECT_NE(pictova::test::ReadFile(settings_file_).find("ThumbnailHeight=" + std::to_string(c.height) + "\n"),
              std::string::npos);
  }
}

TEST_F(StartedFormTest, TheViewRegistersStandardGraphicsOnlyWhileNoClassHasTheExtension) {
  using namespace pictova::imaging;
  // With the registry empty, starting the window registers the four standard formats in this
  // order.
  ClearGraphicClassRegistry();
  Start();
  auto formats = RegisteredGraphicFormats();
  ASSERT_EQ(formats.size(), 4u);
  const char* expected[][3] = {{"BMP", "Bitmap file", "TBitmapGraphic"},
                               {"ICO", "Windows icon", "TIconGraphic"},
                               {"WMF", "Windows meta file", "TMetaFileGraphic"},
                               {"EMF", "Enhanced meta file", "TMetaFileGraphic"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(formats[i].extension, expected[i][0]);
    EXPECT_EQ(formats[i].description, expected[i][1]);
    EXPECT_STREQ(formats[i].graphic_class->name, expected[i][2]);
  }

  // Static, because the registry keeps the class's address: the checks below compare against
  // &other.
  static const TGraphicClass other{"TOtherBitmap", nullptr};
  ClearGraphicClassRegistry();
  RegisterGraphicClass("BMP", "Other bitmap", other);
  RegisterGraphicClass("WMF", "Other meta file", other);
  // BMP and WMF are already taken by the other class and keep it. Of the standard formats only ICO
  // is added, which leaves three entries.
  form_->RegisterStandardGraphics();
  formats = RegisteredGraphicFormats();
  ASSERT_EQ(formats.size(), 3u);
  EXPECT_EQ(formats[0].graphic_class, &other);
  EXPECT_EQ(formats[1].graphic_class, &other);
  EXPECT_EQ(formats[2].extension, "ICO");
  // Empties the registry so that later tests do not meet these registrations.
  ClearGraphicClassRegistry();
}

TEST_F(StartedFormTest, BusyDisablesTreeGridAndMenuBar) {
  Start();
  // Busy disables the collection tree, the album grid and the menu bar. The thumbnail grid stays
  // enabled.
  form_->SetBusy(true);
  for (const char* name : {"tetvCollectionBrowser", "tedgAlbums", "actmmbMain"})
    EXPECT_FALSE(Find(name)->isEnabled()) << name;
  EXPECT_TRUE(Find("tedgThumbnails")->isEnabled());
  form_->SetBusy(false);
  for (const char* name : {"tetvCollectionBrowser", "tedgAlbums", "actmmbMain"})
    EXPECT_TRUE(Find(name)->isEnabled()) << name;
}

TEST_F(StartedFormTest, ClosingAsksOnlyWhenPhotosAreModified) {
  Start();
  TAlbumManager& manager = *form_->AlbumManager();
  // A modified photo is placed in a collection of an album by hand, without any recount of the
  // album's totals.
  auto album = std::make_unique<TAlbum>();
  auto collection = std::make_unique<TAlbumCollection>();
  auto photo = std::make_unique<TAlbumPhoto>();
  photo->Modified = true;
  collection->Photos.push_back(std::move(photo));
  album->Collections.push_back(std::move(collection));
  manager.Albums.push_back(std::move(album));

  const TRecordedMessage question{TMessageKind::mkConfirmation,
                                  "Changes have been made to photos would you like to save them?"};
  // The photos' own flags count, not the album totals of the last recount.
  te_message_->Answers = {false};
  EXPECT_TRUE(form_->close());  // No: closes at once
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(manager.Closing);
  EXPECT_EQ(te_message_->Messages, std::vector<TRecordedMessage>{question});

  form_->show();
  QApplication::processEvents();
  te_message_->Messages.clear();
  te_message_->Answers = {true};
  // With Yes, closing is refused while the photos are saved, and the album manager's Closing flag
  // is set.
  EXPECT_FALSE(form_->close());  // Yes: stays open while saving
  EXPECT_TRUE(form_->isVisible());
  EXPECT_TRUE(manager.Closing);
  EXPECT_EQ(te_message_->Messages, std::vector<TRecordedMessage>{question});
  // The end of saving closes the window without asking again, even though
  // the counts were not refreshed.
  EXPECT_TRUE(form_->close());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(te_message_->Messages.size(), 1u);
}

TEST(Program, WithoutADisplayItExplainsInsteadOfCrashing) {
  std::string program = pictova::platform::ExecutableFolder() + "pictova";
  // env -u removes every variable that would give Qt a display, then runs the built program.
  auto r = pictova::test::Run({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", program});
  // A plain exit with code 1, not a signal, along with an explanation that names two ways to run
  // without a display.
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.err.find("No display found"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("QT_QPA_PLATFORM=offscreen"), std::string::npos);
  EXPECT_NE(r.err.find("xvfb-run"), std::string::npos);
}

// A plain scratch fixture: the program runs as a separate process and sets its own paths.
class ProgramTest : public pictova::test::ScratchTest {};

TEST_F(ProgramTest, TheWindowSystemShowsTheCaptionAsItIs) {
  PICTOVA_REQUIRE_TOOL("Xvfb");
  PICTOVA_REQUIRE_TOOL("xwininfo");
  // A server of the test's own, ready before the program starts: other
  // servers may come and go on the machine meanwhile.
  pictova::test::TXServer x_server;
  ASSERT_TRUE(x_server.Started()) << x_server.Error();
  // A copy of the program in a folder of its own, with its settings file.
  fs::create_directory(Path("bin"));
  fs::copy_file(pictova::platform::ExecutableFolder() + "pictova", Path("bin/pictova"));
  // The settings file is placed next to the copied program and names a data folder, so start-up
  // asks nothing.
  pictova::test::WriteFile(Path("bin/Pictova!.ini"), "[General]\nDataPath=" + Path("data").string() + "\n");
  // Starts the program, waits for the main window's caption (the window
  // may exist a moment before it has it), prints the window tree, ends the
  // program. The program's own messages go with a failure's report.
  const std::string script =
      "\"$1\" & pid=$!\n"
      "for i in $(seq 600); do\n"
      "  tree=$(xwininfo -root -tree)\n"
      "  case \"$tree\" in *'Pictova! v1.0'*) break;; esac\n"
      "  sleep 0.05\n"
      "done\n"
      "printf '%s\\n' \"$tree\"\n"
      "kill $pid; wait $pid\n";
  // The Qt platform and Wayland variables are removed and DISPLAY points at the test's server. The
  // cache goes into the scratch tree.
  auto r = pictova::test::Run({"env", "-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=" + x_server.Display(),
                               "XDG_CACHE_HOME=" + Path("cache").string(), "sh", "-c", script, "sh",
                               Path("bin/pictova").string()});
  ASSERT_NE(r.out.find("Pictova! v1.0"), std::string::npos) << r.out << r.err;
  // The window tree prints each window name in quotes followed by a colon, so this matches the
  // caption exactly, with nothing added to it.
  EXPECT_NE(r.out.find("\"Pictova! v1.0\": "), std::string::npos) << r.out;
}

}  // namespace
