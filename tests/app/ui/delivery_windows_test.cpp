// The windows of the commands that take photos out of the program: burning
// to the simulated drive (the disc read back by isoinfo, xorriso and 7z),
// the slideshow's frames under manually driven ticks, printing to a PDF
// measured from pdftoppm's rendering, and the dialogs' rules.

#include "app/ui/delivery_windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "app/catalogue_fixture.h"
#include "app/delivery/convert_text.h"
#include "app/delivery/delivery_commands.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/files/photo_files.h"
#include "app/model/album_collection.h"
#include "app/model/album_photo.h"
#include "app/settings/ini_file.h"
#include "app/settings/slide_show_settings.h"
#include "app/start_up_paths.h"
#include "app/string_utils.h"
#include "app/ui/burn_photos_form.h"
#include "app/ui/delivery_forms.h"
#include "app/ui/slide_show_form.h"
#include "burner/sim_drive.h"
#include "platform/file_system.h"
#include "platform/mail_stand_ins.h"
#include "platform/os_error.h"
#include "support/modal_answerer.h"
#include "support/qt_app.h"
#include "tests/burner/sim_fixture.h"
#include "transitions/effect_scheduler.h"
#include "transitions/kfx_image.h"
#include "zip/file_utils.h"
#include "zip/media.h"

namespace pictova::app_test {
namespace {

namespace fs = std::filesystem;
using pictova::test::ReadFile;
using pictova::test::WriteFile;
using namespace pictova::app::ui;

pictova::test::RunResult Tool(const std::vector<std::string>& argv) { return pictova::test::Run(argv); }

// Keeps a picture of the dialog for people to look at.
void Snapshot(QWidget& widget, const char* name) {
  widget.adjustSize();
  const QImage image = widget.grab().toImage();
  EXPECT_FALSE(image.isNull());
  fs::create_directories(pictova::test::TestOutputDir());
  image.save(QString::fromStdString((pictova::test::TestOutputDir() / name).string()));
}

// Two collections of one album: "Day 1" with a red 40 x 30 and a blue
// 20 x 40 photo, "Night" with a green 30 x 30 one; every photo selected.
class DeliveryWindowsTest : public CatalogueFixture {
 protected:
  void SetUp() override {
    pictova::test::QtApp();
    fs::create_directories(Path("p"));
    MakeImage(Path("p/red.png").string(), 40, 30, "xc:red");
    MakeImage(Path("p/blue.png").string(), 20, 40, "xc:blue");
    MakeImage(Path("p/green.png").string(), 30, 30, "xc:lime");
    OpenTwoCollections({Path("p/red.png").string(), Path("p/blue.png").string()}, "Night",
                       {Path("p/green.png").string()});
  }
};

// ---- Burning.

class BurnWindowsTest : public DeliveryWindowsTest {
 protected:
  void SetUp() override {
    DeliveryWindowsTest::SetUp();
    drive_ = std::make_shared<burner::TSimDrive>(burner::TSimMedium::kCdR, Path("disc.img").string());
    bus_ = std::make_shared<burner::TSimScsiBus>();
    platform::ScsiDriveInfo info;
    info.path = "simulated";
    bus_->Add(drive_, info);
  }
  // The burn dialog on the simulated drive alone (no system drives), as
  // after OK with `choice`.
  std::unique_ptr<TBurnPhotosForm> Form(int choice_index, bool import_session) {
    auto form = std::make_unique<TBurnPhotosForm>(nullptr, "Burn Photos", manager_->MessageBox(), bus_,
                                                  std::make_shared<burner::TSimScsiBus>());
    burner::TBurnTimings timings = burner::testing::FastTimings();
    timings.write_tries = 3;
    form->Burner().SetTimings(timings);
    form->findChild<QComboBox*>("tecbPhotosToProcess")->setCurrentIndex(choice_index);
    form->findChild<QCheckBox*>("tecbImportSession")->setChecked(import_session);
    form->findChild<QLineEdit*>("teedtVolumeLabel")->setText("TRIP");
    return form;
  }

  // The burn dialog without any writer: the disc image file is chosen.
  std::unique_ptr<TBurnPhotosForm> ImageForm(bool import_session) {
    auto form = std::make_unique<TBurnPhotosForm>(nullptr, "Burn Photos", manager_->MessageBox(), nullptr,
                                                  std::make_shared<burner::TSimScsiBus>());
    form->Burner().SetTimings(burner::testing::FastTimings());
    form->findChild<QComboBox*>("tecbPhotosToProcess")->setCurrentIndex(0);
    form->findChild<QCheckBox*>("tecbImportSession")->setChecked(import_session);
    form->findChild<QLineEdit*>("teedtDiscImageFile")->setText(QString::fromStdString(Path("out/new.iso").string()));
    return form;
  }
  // out/old.iso as xorriso makes it, holding /old/keep.txt.
  std::string OldImage() {
    fs::create_directories(Path("src/old"));
    fs::create_directories(Path("out"));
    WriteFile(Path("src/old/keep.txt"), "kept\n");
    const std::string image = Path("out/old.iso").string();
    const auto made =
        Tool({"xorriso", "-outdev", image, "-joliet", "on", "-map", Path("src").string(), "/", "-commit"});
    EXPECT_TRUE(made.ok()) << made.err;
    return image;
  }

  std::shared_ptr<burner::TSimDrive> drive_;
  std::shared_ptr<burner::TSimScsiBus> bus_;
};

TEST_F(BurnWindowsTest, TheDialogListsTheDriveAndItsSpeeds) {
  auto form = Form(0, false);
  auto* drives = form->findChild<QComboBox*>("tecbBurnDrive");
  // The drive, then the disc image file that needs no writer.
  ASSERT_EQ(drives->count(), 2);
  EXPECT_NE(drives->itemText(0).toStdString().find("SIMULATED DRIVE"), std::string::npos);
  EXPECT_EQ(drives->itemText(1).toStdString(), kDiscImageDriveText);
  EXPECT_EQ(drives->currentIndex(), 0);
  auto* speeds = form->findChild<QComboBox*>("tecbWriteDriveSpeeds");
  ASSERT_GT(speeds->count(), 2);
  EXPECT_EQ(speeds->itemText(0), "Max");
  // The drive's slowest step answers every smaller request: listed once.
  EXPECT_EQ(speeds->itemText(1), "10x (1,764 KB/S)");
  EXPECT_EQ(speeds->itemText(speeds->count() - 1), "40x (7,056 KB/S)");
  for (int a = 1; a < speeds->count(); ++a)
    for (int b = a + 1; b < speeds->count(); ++b) EXPECT_NE(speeds->itemText(a), speeds->itemText(b));
  EXPECT_EQ(SpeedOfEntry("Max"), 0);
  EXPECT_EQ(SpeedOfEntry("8x (1,412 KB/S)"), 1412);
  EXPECT_EQ(form->findChild<QLineEdit*>("teedtCacheSize")->text(), "2");
  EXPECT_EQ(form->Choice(), TPhotoChoice::pcSelectedAlbum);
  // A label longer than the UDF bridge holds is refused, not cut.
  form->findChild<QLineEdit*>("teedtVolumeLabel")->setText("SUMMER HOLIDAY 2024");
  EXPECT_EQ(form->GetErrors(), "Volume Label must not be longer than 15 characters.\n\r");
  form->findChild<QLineEdit*>("teedtVolumeLabel")->setText("TRIP");
  EXPECT_EQ(form->GetErrors(), "");
  Snapshot(*form, "burn_form.png");
}

TEST_F(BurnWindowsTest, BurnedDiscsHoldTheCollectionTreeAndASecondSessionKeepsTheFirst) {
  PICTOVA_REQUIRE_TOOL("isoinfo");
  PICTOVA_REQUIRE_TOOL("xorriso");
  PICTOVA_REQUIRE_TOOL("7z");
  {
    auto form = Form(0, false);  // Selected Album
    BurnStagedPhotos(*form, *manager_);
  }
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text, "The disc has been written.");
  EXPECT_FALSE(fs::exists(BurnPath()));
  const std::string disc = Path("disc.img").string();
  const auto joliet = Tool({"isoinfo", "-J", "-f", "-i", disc});
  EXPECT_NE(joliet.out.find("/Day 1/red.png"), std::string::npos) << joliet.out;
  EXPECT_NE(joliet.out.find("/Day 1/blue.png"), std::string::npos);
  EXPECT_NE(joliet.out.find("/Night/green.png"), std::string::npos);
  const auto xorriso = Tool({"xorriso", "-indev", disc, "-find", "/", "-type", "f"});
  EXPECT_NE(xorriso.out.find("/Night/green.png"), std::string::npos) << xorriso.out << xorriso.err;
  const auto udf = Tool({"7z", "x", "-tudf", "-o" + Path("udf").string(), disc});
  ASSERT_TRUE(udf.ok()) << udf.out << udf.err;
  EXPECT_EQ(ReadFile(Path("udf/Day 1/red.png")), ReadFile(Path("p/red.png")));
  EXPECT_EQ(ReadFile(Path("udf/Night/green.png")), ReadFile(Path("p/green.png")));

  // The second burn adds only this choice, over the imported first session.
  fs::copy_file(Path("p/green.png"), Path("p/green2.png"));
  manager_->PhotoEditor->AddFiles({Path("p/green2.png").string()});
  RunLoaders();
  for (auto& photo : night_->Photos) photo->Selected = photo->FileName() == "green2.png";
  {
    auto form = Form(3, true);  // Selected Photos In Collection
    BurnStagedPhotos(*form, *manager_);
  }
  ASSERT_EQ(box_->Messages.size(), 2u);
  EXPECT_EQ(box_->Messages[1].Text, "The disc has been written.");
  const auto sessions = drive_->Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  const std::string start = std::to_string(sessions[1].start);
  const auto second = Tool({"isoinfo", "-J", "-f", "-T", start, "-i", disc});
  EXPECT_NE(second.out.find("/Day 1/red.png"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("/Night/green2.png"), std::string::npos);
  EXPECT_EQ(Tool({"isoinfo", "-J", "-T", start, "-x", "/Day 1/red.png;1", "-i", disc}).out,
            ReadFile(Path("p/red.png")));
}

// The disc's records carry each photo's file time, not the time of the
// burn: 7z reads them from the ISO 9660 records and from the UDF file
// entries (what it opens a bridge disc as), isoinfo the Joliet dates.
TEST_F(BurnWindowsTest, DiscRecordsCarryThePhotosFileTimes) {
  PICTOVA_REQUIRE_TOOL("7z");
  PICTOVA_REQUIRE_TOOL("isoinfo");
  pictova::test::SetModifiedTime(Path("p/red.png"), pictova::test::LocalTime(2019, 7, 14, 9, 8, 6));
  {
    auto form = Form(0, false);
    BurnStagedPhotos(*form, *manager_);
  }
  ASSERT_EQ(box_->Messages.size(), 1u);
  for (const char* type : {"-tiso", "-tudf"}) {
    const auto listed = Tool({"7z", "l", "-slt", type, Path("disc.img").string()});
    ASSERT_TRUE(listed.ok()) << listed.err;
    const std::size_t at = listed.out.find("Path = Day 1/red.png\n");
    ASSERT_NE(at, std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.compare(listed.out.find("Modified = ", at), 30, "Modified = 2019-07-14 09:08:06"), 0)
        << type << "\n"
        << listed.out.substr(at, 200);
  }
  const auto dates = Tool({"isoinfo", "-l", "-J", "-i", Path("disc.img").string()});
  EXPECT_NE(dates.out.find("Jul 14 2019"), std::string::npos) << dates.out;
}

// Without any writer the dialog still offers the disc image file: OK
// without a file name is refused; with one, the burn writes an image that
// xorriso reads, and a file already there is replaced only by a whole image,
// once the user said so.
TEST_F(BurnWindowsTest, WithoutAWriterTheDiscGoesIntoAnImageFile) {
  PICTOVA_REQUIRE_TOOL("xorriso");
  auto form = ImageForm(false);
  auto* drives = form->findChild<QComboBox*>("tecbBurnDrive");
  ASSERT_EQ(drives->count(), 1);
  EXPECT_EQ(drives->itemText(0).toStdString(), kDiscImageDriveText);
  EXPECT_EQ(drives->currentIndex(), 0);
  form->findChild<QLineEdit*>("teedtDiscImageFile")->setText("");
  EXPECT_EQ(form->GetErrors(), "Disc Image File must contain a value.\n\r");
  const std::string image = Path("out/photos.iso").string();
  fs::create_directories(Path("out"));
  pictova::test::WriteFile(image, "an older file");
  form->findChild<QLineEdit*>("teedtDiscImageFile")->setText(QString::fromStdString(image));
  EXPECT_EQ(form->GetErrors(), "");
  box_->Answers = {true};
  BurnStagedPhotos(*form, *manager_);
  ASSERT_EQ(box_->Messages.size(), 2u);
  EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkConfirmation);
  EXPECT_EQ(box_->Messages[0].Text, "The file " + image + " already exists.\r\nDo you want to replace it?");
  EXPECT_EQ(box_->Messages[1].Text, "The disc image " + image + " has been written.");
  const auto files = Tool({"xorriso", "-indev", image, "-find", "/", "-type", "f"});
  EXPECT_NE(files.out.find("/Day 1/red.png"), std::string::npos) << files.out << files.err;
  EXPECT_NE(files.out.find("/Night/green.png"), std::string::npos);
  // The dialog's private file goes with it.
  form.reset();
  EXPECT_TRUE(fs::is_empty(Path("cache/Temp")) ||
              std::none_of(fs::directory_iterator(Path("cache/Temp")), fs::directory_iterator(),
                           [](const fs::directory_entry& e) {
                             return e.path().filename().string().rfind("disc-image-", 0) == 0;
                           }));
}

// With "Import Session:" an existing disc image is the disc the new session
// goes onto: it keeps every file it held and shows the new photos too.
TEST_F(BurnWindowsTest, AnExistingDiscImageTakesANewSessionWithImportSession) {
  PICTOVA_REQUIRE_TOOL("xorriso");
  PICTOVA_REQUIRE_TOOL("isoinfo");
  const std::string image = OldImage();
  auto form = ImageForm(true);
  form->findChild<QLineEdit*>("teedtDiscImageFile")->setText(QString::fromStdString(image));
  form->accept();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  BurnStagedPhotos(*form, *manager_);
  ASSERT_EQ(box_->Messages.size(), 1u) << box_->Messages[0].Text;
  EXPECT_EQ(box_->Messages[0].Text, "The disc image " + image + " has been written.");
  const auto files = Tool({"xorriso", "-indev", image, "-find", "/", "-type", "f"});
  ASSERT_TRUE(files.ok()) << files.err;
  EXPECT_NE(files.out.find("/old/keep.txt"), std::string::npos) << files.out;
  EXPECT_NE(files.out.find("/Day 1/red.png"), std::string::npos) << files.out;
  EXPECT_NE(files.out.find("/Night/green.png"), std::string::npos) << files.out;
  const auto listed = Tool({"isoinfo", "-J", "-f", "-i", image});
  EXPECT_NE(listed.out.find("/old/keep.txt"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("/Day 1/blue.png"), std::string::npos) << listed.out;
  EXPECT_EQ(Tool({"isoinfo", "-J", "-x", "/old/keep.txt;1", "-i", image}).out, "kept\n");
  EXPECT_EQ(Tool({"isoinfo", "-J", "-x", "/Day 1/red.png;1", "-i", image}).out, ReadFile(Path("p/red.png")));
}

// A disc image cut short is a damaged disc: adding a session to it stops
// with the burner's reason and writes nothing, and the file stays as it was.
TEST_F(BurnWindowsTest, ACutDiscImageStopsTheBurnWithTheReason) {
  const std::string image = Path("out/new.iso").string();
  fs::create_directories(Path("out"));
  {
    auto form = ImageForm(false);
    BurnStagedPhotos(*form, *manager_);
  }
  ASSERT_EQ(box_->Messages.size(), 1u);
  ASSERT_EQ(box_->Messages[0].Text, "The disc image " + image + " has been written.");
  fs::resize_file(image, 40 * 2048);
  const std::string cut = ReadFile(image);
  box_->Messages.clear();
  auto form = ImageForm(true);
  form->accept();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  BurnStagedPhotos(*form, *manager_);
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkError);
  EXPECT_EQ(box_->Messages[0].Text,
            "The disc could not be written.\r\nThe previous session's volume runs past the end of the data recorded "
            "on the disc: the disc or disc image is damaged or cut short.");
  EXPECT_EQ(ReadFile(image), cut);
  EXPECT_FALSE(fs::exists(BurnPath()));
}

// Replacing a file asks first, as any "Save As" does: on OK, and again at
// the write when OK was not asked; "No" keeps the dialog open, or ends the
// command with nothing written. A disc image the new session goes onto is
// not replaced, so nothing is asked.
TEST_F(BurnWindowsTest, ReplacingAnExistingFileAsksFirst) {
  PICTOVA_REQUIRE_TOOL("xorriso");
  const std::string disc_image = OldImage();
  const std::string other = Path("out/notes.iso").string();
  pictova::test::WriteFile(other, "not a disc image");
  struct Case {
    const char* what;
    std::string file;
    bool import;
    const char* question;  // "" when nothing is asked
  };
  const std::string replace = " already exists.\r\nDo you want to replace it?";
  const Case cases[] = {
      {"disc image, no session import", disc_image, false,
       " already exists (tick \"Import Session:\" to add the photos to it as a new session).\r\nDo you want to "
       "replace it?"},
      {"another file, no session import", other, false, " already exists.\r\nDo you want to replace it?"},
      {"another file, session import", other, true, " already exists.\r\nDo you want to replace it?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = ReadFile(c.file);
    const std::string question = (c.file == disc_image ? "The disc image " : "The file ") + c.file + c.question;
    // "No" on OK: the dialog stays open and asks again on the next OK.
    auto form = ImageForm(c.import);
    form->findChild<QLineEdit*>("teedtDiscImageFile")->setText(QString::fromStdString(c.file));
    box_->Messages.clear();
    box_->Answers = {false};
    form->accept();
    EXPECT_NE(form->result(), QDialog::Accepted);
    ASSERT_EQ(box_->Messages.size(), 1u);
    EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkConfirmation);
    EXPECT_EQ(box_->Messages[0].Text, question);
    // "No" at the write: nothing is written, nothing more is said.
    box_->Messages.clear();
    box_->Answers = {false};
    BurnStagedPhotos(*form, *manager_);
    ASSERT_EQ(box_->Messages.size(), 1u);
    EXPECT_EQ(box_->Messages[0].Text, question);
    EXPECT_EQ(ReadFile(c.file), before);
    EXPECT_FALSE(fs::exists(BurnPath()));
  }
  // "Yes" on OK is the answer for that name: the write asks no more.
  auto form = ImageForm(false);
  form->findChild<QLineEdit*>("teedtDiscImageFile")->setText(QString::fromStdString(other));
  box_->Messages.clear();
  box_->Answers = {true};
  form->accept();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  BurnStagedPhotos(*form, *manager_);
  ASSERT_EQ(box_->Messages.size(), 2u);
  EXPECT_EQ(box_->Messages[1].Text, "The disc image " + other + " has been written.");
  const auto files = Tool({"xorriso", "-indev", other, "-find", "/", "-type", "f"});
  EXPECT_NE(files.out.find("/Night/green.png"), std::string::npos) << files.out << files.err;
}

// A previous session that cannot be read stops the burn before anything is
// written, with the burner's reason: a new session would hide its files.
TEST_F(BurnWindowsTest, AnUnreadablePreviousSessionStopsTheBurn) {
  {
    auto form = Form(0, false);
    BurnStagedPhotos(*form, *manager_);
  }
  ASSERT_EQ(drive_->Sessions().size(), 1u);
  box_->Messages.clear();
  drive_->InjectSense(0x28, 0x03, 0x11, 0x00, -1);  // READ (10): unrecovered read error
  {
    auto form = Form(0, true);
    BurnStagedPhotos(*form, *manager_);
  }
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkError);
  EXPECT_EQ(box_->Messages[0].Text.rfind("The disc could not be written.\r\nSector ", 0), 0u) << box_->Messages[0].Text;
  EXPECT_EQ(drive_->Sessions().size(), 1u);
  EXPECT_FALSE(fs::exists(BurnPath()));
}

TEST_F(BurnWindowsTest, AFailedBurnIsReportedAsAFailureAndTheStagingGoes) {
  drive_->InjectSense(0x2A, 0x03, 0x0C, 0x00, -1);  // every write fails
  {
    auto form = Form(0, false);
    BurnStagedPhotos(*form, *manager_);
  }
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkError);
  EXPECT_EQ(box_->Messages[0].Text.rfind("The disc could not be written.", 0), 0u) << box_->Messages[0].Text;
  EXPECT_FALSE(fs::exists(BurnPath()));
}

TEST_F(BurnWindowsTest, ACancelledBurnIsNeverASuccess) {
  // The drive answers every write slowly; Cancel in the status window
  // stops the burn.
  drive_->SetCommandHook([](const burner::TSimCommand& c) {
    if (c.opcode() == 0x2A) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  pictova::test::TModalAnswerer answerer(
      [](QDialog* status) { QTimer::singleShot(50, status, [status] { status->reject(); }); });
  {
    auto form = Form(0, false);
    BurnStagedPhotos(*form, *manager_);
  }
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkError);
  EXPECT_EQ(box_->Messages[0].Text.rfind("The disc write was cancelled", 0), 0u) << box_->Messages[0].Text;
  EXPECT_FALSE(fs::exists(BurnPath()));
}

// Only locked photos chosen: no disc is written, and the message names them.
TEST_F(BurnWindowsTest, OnlyLockedPhotosBurnNothing) {
  for (auto* c : {day_, night_})
    for (auto& photo : c->Photos) photo->IsLocked = true;
  {
    auto form = Form(0, false);
    BurnStagedPhotos(*form, *manager_);
  }
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text,
            "Nothing was burned: there is no photo to put on the disc.\r\nThese photos were left out: they are "
            "locked:\r\nDay 1/blue.png\r\nDay 1/red.png\r\nNight/green.png");
  EXPECT_TRUE(drive_->Sessions().empty());
  const auto commands = drive_->Commands();
  EXPECT_TRUE(
      std::none_of(commands.begin(), commands.end(), [](const burner::TSimCommand& c) { return c.opcode() == 0x2A; }));
  EXPECT_FALSE(fs::exists(BurnPath()));
}

TEST_F(BurnWindowsTest, ASessionNumberThatIsNoNumberStopsBeforeWriting) {
  auto form = Form(0, true);
  form->findChild<QLineEdit*>("teedtImportSession")->setText("one");
  BurnStagedPhotos(*form, *manager_);
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text, "'one' is not a valid integer value");
  EXPECT_TRUE(drive_->Sessions().empty());
  EXPECT_FALSE(fs::exists(BurnPath()));
}

// ---- Archiving onto a removable disk.

// Everything under `root` lies on a removable disk with `free` bytes left.
// ---- Every photo under a name of its own.

// Collections of one album whose names meet, each photo with bytes of its
// own: in a folder tree (archive, disc, export) or a message (e-mail) every
// photo arrives whole, under a name no other photo's equals, letter case
// ignored.
class PhotoNamesTest : public CatalogueFixture {
 protected:
  struct Collection {
    std::string name;
    bool root;  // else below the collection made just before
    std::vector<std::string> files;
  };
  // A new album of these collections, current; the expected bytes of its
  // photos, each once.
  std::multiset<std::string> MakeAlbum(const std::string& album, const std::vector<Collection>& collections) {
    std::multiset<std::string> bytes;
    EXPECT_TRUE(manager_->AlbumEditor->AddAlbum(album, "", ""));
    int made = 0;
    for (const Collection& c : collections) {
      EXPECT_TRUE(manager_->CollectionEditor->AddCollection(c.name, "", c.root));
      std::vector<std::string> files;
      for (const std::string& name : c.files) {
        const fs::path file = Path("p/" + album + "/" + std::to_string(made) + "/" + name);
        fs::create_directories(file.parent_path());
        MakeImage(file.string(), 10 + 3 * made, 12, "xc:red");
        ++made;
        files.push_back(file.string());
        bytes.insert(ReadFile(file));
      }
      manager_->PhotoEditor->AddFiles(files);
      RunLoaders();
    }
    return bytes;
  }
};

// Relative paths of the regular files under `root`, with their bytes.
std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
  return files;
}

TEST_F(PhotoNamesTest, EveryCommandHandsOnEveryPhotoUnderANameOfItsOwn) {
  PICTOVA_REQUIRE_TOOL("unzip");
  PICTOVA_REQUIRE_TOOL("xorriso");
  PICTOVA_REQUIRE_TOOL("isoinfo");
  pictova::test::QtApp();
  pictova::test::MailStandIns mail(Path("mail"));
  OpenTwoCollections({}, "Night", {});
  const struct {
    const char* what;
    std::vector<Collection> collections;
    const char* renamed;  // what a tree's commands list as renamed
  } scenarios[] = {
      {"siblings", {{"Holiday", true, {"IMG_0001.jpg"}}, {"Holiday", true, {"IMG_0001.jpg"}}}, "Holiday/ as Holiday (2)/"},
      // "a/b" is the folder "a_b": nothing meets, nothing is renamed.
      {"slash", {{"a/b", true, {"IMG_0001.jpg"}}, {"a", true, {}}, {"b", false, {"IMG_0001.jpg"}}}, nullptr},
      {"file-case",
       {{"Holiday", true, {"IMG_0001.jpg", "img_0001.JPG"}}},
       "Holiday/img_0001.JPG as Holiday/img_0001 (2).JPG"},
      {"folder-case",
       {{"Holiday", true, {"IMG_0001.jpg"}}, {"HOLIDAY", true, {"IMG_0001.jpg"}}},
       "HOLIDAY/ as HOLIDAY (2)/"},
  };
  // Each command's output as file names (paths for a tree) with bytes.
  struct Command {
    const char* what;
    std::function<std::vector<std::pair<std::string, std::string>>(const std::string& album)> run;
  };
  auto listed = [](const std::map<std::string, std::string>& files) {
    return std::vector<std::pair<std::string, std::string>>(files.begin(), files.end());
  };
  const Command commands[] = {
      {"archive",
       [&](const std::string& album) {
         TArchiveValues values;
         values.ArchiveName = Path("out/" + album + ".zip").string();
         values.Choice = TPhotoChoice::pcSelectedAlbum;
         try {
           ArchivePhotos(*manager_, values);
         } catch (const std::exception& e) {
           ADD_FAILURE() << e.what();
         }
         EXPECT_TRUE(Tool({"/usr/bin/unzip", "-t", values.ArchiveName}).ok());
         const auto names = Tool({"/usr/bin/unzip", "-Z1", values.ArchiveName});
         EXPECT_TRUE(Tool({"/usr/bin/unzip", "-q", values.ArchiveName, "-d", Path("zip-" + album).string()}).ok());
         const auto files = FilesUnder(Path("zip-" + album));
         EXPECT_EQ(std::count(names.out.begin(), names.out.end(), '\n'), static_cast<long>(files.size())) << names.out;
         return listed(files);
       }},
      {"e-mail",
       [&](const std::string&) {
         TEmailValues values;
         values.SendersEmail = "ann@example.org";
         values.Recipients = "bob@example.org";
         values.PreviewMessage = false;
         values.Choice = TPhotoChoice::pcSelectedAlbum;
         EmailPhotos(*manager_, values);
         // The parts as Python's email package reads them, with their bytes.
         const auto parts = pictova::test::Python(R"(
import sys, email, os
from email import policy
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)
for n, part in enumerate(msg.iter_attachments()):
    open(os.path.join(sys.argv[2], str(n)), 'wb').write(part.get_content())
    print(part.get_filename())
)",
                                                  {mail.Message().string(), Path("parts").string()});
         EXPECT_TRUE(parts.ok()) << parts.err;
         std::vector<std::pair<std::string, std::string>> files;
         std::istringstream lines(parts.out);
         int n = 0;
         for (std::string name; std::getline(lines, name); ++n)
           files.emplace_back(name, ReadFile(Path("parts/" + std::to_string(n))));
         return files;
       }},
      {"burn",
       [&](const std::string& album) {
         const std::string image = Path("out/" + album + ".iso").string();
         {
           TBurnPhotosForm form(nullptr, "Burn Photos", manager_->MessageBox(), nullptr,
                                std::make_shared<burner::TSimScsiBus>());
           form.Burner().SetTimings(burner::testing::FastTimings());
           form.findChild<QComboBox*>("tecbPhotosToProcess")->setCurrentIndex(0);  // Selected Album
           form.findChild<QLineEdit*>("teedtDiscImageFile")->setText(QString::fromStdString(image));
           BurnStagedPhotos(form, *manager_);
         }
         const auto joliet = Tool({"/usr/bin/isoinfo", "-J", "-f", "-i", image});
         const auto got = Tool(
             {"/usr/bin/xorriso", "-osirrox", "on", "-indev", image, "-extract", "/", Path("disc-" + album).string()});
         EXPECT_TRUE(got.ok()) << got.err;
         const auto files = FilesUnder(Path("disc-" + album));
         std::size_t joliet_files = 0;
         for (const auto& [name, bytes] : files)
           joliet_files += joliet.out.find("/" + name + ";1\n") != std::string::npos;
         EXPECT_EQ(joliet_files, files.size()) << joliet.out;
         return listed(files);
       }},
      {"export",
       [&](const std::string& album) {
         TExportValues values;
         values.Folder = Path("export-" + album).string();
         values.Choice = TPhotoChoice::pcSelectedAlbum;
         dialogs_.Exports.push_back(values);
         manager_->PhotoEditor->ExportPhotos();
         return listed(FilesUnder(values.Folder));
       }},
  };
  fs::create_directories(Path("out"));
  fs::create_directories(Path("parts"));
  for (const auto& scenario : scenarios) {
    const std::multiset<std::string> expected = MakeAlbum(scenario.what, scenario.collections);
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(scenario.what) + " " + command.what);
      box_->Messages.clear();
      const auto arrived = command.run(scenario.what);
      std::multiset<std::string> bytes;
      std::set<std::string> names;
      std::string shown;
      for (const auto& [name, content] : arrived) {
        bytes.insert(content);
        names.insert(AnsiUpperCase(name));
        shown += name + "\n";
      }
      EXPECT_EQ(arrived.size(), expected.size()) << shown;
      EXPECT_EQ(names.size(), arrived.size()) << "names that meet, letter case aside:\n" << shown;
      EXPECT_TRUE(bytes == expected) << shown;
      std::string listed_renamed;
      for (const auto& message : box_->Messages) {
        EXPECT_NE(message.Kind, platform::TMessageKind::mkError) << message.Text;
        if (message.Text.rfind("These photos and folders had names", 0) == 0) listed_renamed = message.Text;
      }
      // A message's attachments are all in view; a tree's renamed places are listed.
      const bool tree = std::string(command.what) != "e-mail";
      if (tree && scenario.renamed != nullptr) {
        EXPECT_EQ(listed_renamed,
                  std::string("These photos and folders had names that others had taken, so they were renamed:\r\n") +
                      scenario.renamed);
      } else {
        EXPECT_EQ(listed_renamed, "");
      }
    }
  }
}

// Whatever temporary file a command makes in the user's folder (a new or
// rewritten archive, the copies of an export, a disc image file) is noted
// in a live run's lock file under TempPath before it is made, so that the
// next start can remove it after a kill; once the command is done, none is
// left there.
TEST_F(BurnWindowsTest, TemporaryFilesInTheUsersFolderAreNotedBeforeTheyAreMade) {
  const fs::path user = Path("user");
  fs::create_directories(user);
  struct Row {
    const char* what;
    std::function<void()> run;
  };
  auto archive = [&] {
    TArchiveValues values;
    values.ArchiveName = (user / "photos.zip").string();
    values.Choice = TPhotoChoice::pcSelectedAlbum;
    values.ReplaceFiles = true;
    ArchivePhotos(*manager_, values);
  };
  const Row rows[] = {
      {"new archive", archive},
      {"archive added to", archive},
      {"export",
       [&] {
         TExportValues values;
         values.Folder = (user / "export").string();
         values.Choice = TPhotoChoice::pcSelectedAlbum;
         values.OverrideExisting = true;
         dialogs_.Exports.push_back(values);
         manager_->PhotoEditor->ExportPhotos();
       }},
      {"export of an edited photo",
       [&] {
         TAlbumPhoto& photo = *day_->Photos[0];
         photo.Graphic = LoadPhotoImage(*manager_, photo);
         photo.Modified = true;
         TExportValues values;
         values.Folder = (user / "edited").string();
         values.Choice = TPhotoChoice::pcSelectedAlbum;
         dialogs_.Exports.push_back(values);
         manager_->PhotoEditor->ExportPhotos();
         EXPECT_EQ(ReadFile(user / "edited/Day 1/red.png").substr(1, 3), "PNG");
       }},
      {"disc image file",
       [&] {
         auto form = ImageForm(false);
         form->findChild<QLineEdit*>("teedtDiscImageFile")
             ->setText(QString::fromStdString((user / "disc.iso").string()));
         BurnStagedPhotos(*form, *manager_);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> made;
    platform::TTempFileWatch watch([&](const std::string& temp) {
      if (temp.rfind(user.string() + "/", 0) != 0) return;
      made.push_back(temp);
      std::string notes;
      for (const auto& entry : fs::directory_iterator(Path("cache/Temp")))
        if (entry.path().extension() == ".lock") notes += ReadFile(entry.path());
      EXPECT_NE(notes.find(temp + '\0'), std::string::npos) << temp;
    });
    box_->Messages.clear();
    row.run();
    for (const auto& message : box_->Messages) EXPECT_NE(message.Kind, platform::TMessageKind::mkError) << message.Text;
    EXPECT_FALSE(made.empty());
    for (const auto& entry : fs::recursive_directory_iterator(user))
      EXPECT_FALSE(platform::IsTempFileName(entry.path().string())) << entry.path();
  }
  // Every run is over: no lock file is left.
  for (const auto& entry : fs::directory_iterator(Path("cache/Temp")))
    EXPECT_NE(entry.path().extension(), ".lock") << entry.path();
}

class TStandInDrive : public zip::TZaMedia {
 public:
  std::string root;
  std::int64_t free = 0;
  bool IsRemovable(const std::string& path) override { return path.rfind(root, 0) == 0; }
  std::int64_t FreeSpace(const std::string& path) override {
    return path.rfind(root, 0) == 0 ? free : zip::ZaFreeSpace(path);
  }
};

// Answers the modal windows the code under test opens, one after the
// other, each with the next of `answers`; records what else shows up.
class TModalSequence {
 public:
  explicit TModalSequence(std::vector<std::function<void(QDialog*)>> answers) : answers_(std::move(answers)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  std::size_t Answered() const { return next_; }
  std::vector<std::string> Unexpected;

 private:
  void Poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog == last_) return;
    last_ = dialog;
    if (next_ == answers_.size()) {
      Unexpected.push_back(dialog->windowTitle().toStdString());
      dialog->reject();
      return;
    }
    QTimer::singleShot(0, dialog, [answer = answers_[next_++], dialog] { answer(dialog); });
  }

  std::vector<std::function<void(QDialog*)>> answers_;
  std::size_t next_ = 0;
  QPointer<QDialog> last_;
  QTimer timer_;
};

class ArchiveOnDiskTest : public DeliveryWindowsTest {
 protected:
  void SetUp() override {
    DeliveryWindowsTest::SetUp();
    fs::create_directories(Path("drive"));
    drive_.root = Path("drive").string();
    drive_.free = 400;  // less than the photos take
  }
  std::string OnDrive() const { return Path("drive/photos.zip").string(); }
  // Fills the archive dialog with a name on the drive and presses OK.
  std::function<void(QDialog*)> NameTheArchive() {
    return [this](QDialog* form) {
      form->findChild<QLineEdit*>("teedtZipArchiveName")->setText(QString::fromStdString(OnDrive()));
      form->findChild<QPushButton*>("tefxbtnOK")->click();
    };
  }
  // Looks at the disk prompt, then presses `button`.
  std::function<void(QDialog*)> Prompt(QMessageBox::StandardButton button, const std::function<void()>& before = {}) {
    return [this, button, before](QDialog* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      ASSERT_NE(box, nullptr);
      seen_.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
      EXPECT_EQ(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
      EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
      if (before) before();
      box->button(button)->click();
    };
  }

  TStandInDrive drive_;
  zip::TZaScopedMedia media_{drive_};
  std::vector<std::string> seen_;
};

TEST_F(ArchiveOnDiskTest, AFullDiskAsksForABlankOneAndSaysSoWhenThereIsNone) {
  TModalSequence answers({NameTheArchive(), Prompt(QMessageBox::Cancel)});
  ArchivePhotosCommand(nullptr, *manager_);
  EXPECT_EQ(answers.Answered(), 2u);
  EXPECT_TRUE(answers.Unexpected.empty());
  EXPECT_EQ(seen_, (std::vector<std::string>{"Insert floppy|Insert a blank floppy disk"}));
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkError);
  EXPECT_EQ(box_->Messages[0].Text,
            "There is not enough space on the disk for the archive \"" + OnDrive() + "\", so it was not saved.");
  // Nothing half-made stays on the disk, nor anything staged.
  EXPECT_TRUE(fs::is_empty(Path("drive")));
  EXPECT_TRUE(!fs::exists(Path("cache/Temp")) || fs::is_empty(Path("cache/Temp")));
}

TEST_F(ArchiveOnDiskTest, ABlankDiskTakesTheRestOfTheArchive) {
  auto swap = [this] {
    fs::create_directories(Path("first"));
    fs::rename(OnDrive(), Path("first/photos.zip"));
  };
  TModalSequence answers({NameTheArchive(), Prompt(QMessageBox::Ok, swap)});
  drive_.free = 700;
  ArchivePhotosCommand(nullptr, *manager_);
  EXPECT_EQ(answers.Answered(), 2u);
  EXPECT_TRUE(answers.Unexpected.empty()) << answers.Unexpected.front();
  EXPECT_TRUE(box_->Messages.empty()) << box_->Messages[0].Text;
  fs::copy_file(Path("first/photos.zip"), Path("set.z01"));
  fs::copy_file(OnDrive(), Path("set.zip"));
  auto joined = Tool({"zip", "-q", "-s", "0", Path("set.zip").string(), "--out", Path("one.zip").string()});
  ASSERT_TRUE(joined.ok()) << joined.out << joined.err;
  auto tested = Tool({"unzip", "-t", Path("one.zip").string()});
  EXPECT_TRUE(tested.ok()) << tested.out << tested.err;
  EXPECT_NE(tested.out.find("Day 1/red.png"), std::string::npos) << tested.out;
  EXPECT_NE(tested.out.find("Night/green.png"), std::string::npos) << tested.out;
}

TEST_F(ArchiveOnDiskTest, TheDiskPromptIsARealWindowWithItsTextAndButtons) {
  for (const auto button : {QMessageBox::Ok, QMessageBox::Cancel}) {
    seen_.clear();
    TModalSequence answers({Prompt(button)});
    const bool ok =
        ShowDiskPrompt(nullptr, "Insert floppy", "The disk in the drive is full.\r\nInsert a blank floppy disk");
    EXPECT_EQ(ok, button == QMessageBox::Ok);
    EXPECT_EQ(seen_,
              (std::vector<std::string>{"Insert floppy|The disk in the drive is full.\nInsert a blank floppy disk"}));
  }
}

// ---- Slideshow.

QImage Rgb32(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

TEST_F(DeliveryWindowsTest, SlideShowFramesRunFromTheOldPhotoToTheNew) {
  TSlideShowSetup setup;
  setup.Effect = "[ FADE ] - SmoothDiagonal";
  setup.TimeMs = 200;
  setup.IntervalMs = 60000;  // the test drives the changes
  setup.BackgroundRgb = 0x202020;
  TSlideShowForm form(nullptr, *manager_, setup, CollectSlideShowPhotos(*manager_, 1));
  form.setGeometry(0, 0, 160, 120);
  std::vector<QImage> frames;
  transitions::SetManualEffectTicks([&] {
    frames.push_back(Rgb32(form.Image().CurrentFrame().ToImage()));
    transitions::EffectSchedulerTimer();
  });
  form.show();
  for (int k = 0; k < 100 && form.NextIndex() == 0; ++k) QApplication::processEvents();
  ASSERT_EQ(form.NextIndex(), 1);
  const QImage first = Rgb32(form.RenderPhoto(0));
  const QImage second = Rgb32(form.RenderPhoto(1));
  // Fitted and centred: blue 20 x 40 at (70, 40) on 160 x 120, not enlarged.
  EXPECT_EQ(first.pixel(70, 40), qRgb(0, 0, 255));
  EXPECT_EQ(first.pixel(89, 79), qRgb(0, 0, 255));
  EXPECT_EQ(first.pixel(69, 40), qRgb(0x20, 0x20, 0x20));
  EXPECT_EQ(first.pixel(90, 79), qRgb(0x20, 0x20, 0x20));
  EXPECT_EQ(second.pixel(60, 45), qRgb(255, 0, 0));
  EXPECT_EQ(Rgb32(form.Image().CurrentFrame().ToImage()), first);
  // The next photo was decoded while the first was shown: the change no
  // longer needs its file.
  fs::remove(Path("p/red.png"));
  frames.clear();
  form.ShowNext();
  transitions::SetManualEffectTicks({});
  ASSERT_GE(frames.size(), 5u);
  EXPECT_EQ(frames.front(), first);
  EXPECT_EQ(Rgb32(form.Image().CurrentFrame().ToImage()), second);
  bool between = false;
  for (const QImage& f : frames) between = between || (f != first && f != second);
  EXPECT_TRUE(between);
  EXPECT_EQ(form.NextIndex(), 2);
  EXPECT_TRUE(form.Timer().isActive());
  EXPECT_EQ(form.Timer().interval(), 60000);
  // Any key shows the next photo; the show then starts over.
  transitions::SetManualEffectTicks([] { transitions::EffectSchedulerTimer(); });
  QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
  QApplication::sendEvent(&form, &space);
  EXPECT_EQ(form.NextIndex(), 0);
  QKeyEvent escape(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&form, &escape);
  transitions::SetManualEffectTicks({});
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(DeliveryWindowsTest, WithoutRepeatTheShowClosesOneIntervalAfterTheLastPhoto) {
  TSlideShowSetup setup;
  setup.Effect = "[ FADE ] - SmoothDiagonal";
  setup.TimeMs = 50;
  setup.IntervalMs = 30;
  setup.Repeat = false;
  setup.Resolution = 20;  // "20 [Worst]"
  setup.TileCount = 4;
  setup.Rotation = 2;
  TSlideShowForm form(nullptr, *manager_, setup, CollectSlideShowPhotos(*manager_, 1));
  EXPECT_EQ(form.Animation().Resolution(), 10);  // the animation's limit
  EXPECT_EQ(form.Animation().TileCount(), 4);
  EXPECT_EQ(form.Animation().Time(), 50);
  EXPECT_EQ(form.Animation().Effect(), "[ FADE ] - SmoothDiagonal");
  EXPECT_EQ(form.Timer().interval(), 30);
  form.setGeometry(0, 0, 64, 48);
  form.show();
  pictova::test::PumpUntil([&] { return !form.isVisible(); }, std::chrono::milliseconds(5000));
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.NextIndex(), 3);
}

TEST_F(DeliveryWindowsTest, LaunchingAShowRunsItFullScreenToItsEnd) {
  TIniFile ini(Path("show.ini").string());
  TSlideShowSettings settings(ini);
  settings.Time = "0.05";
  settings.DisplayTime = "0.05";
  settings.RepeatSlideShow = false;
  QElapsedTimer clock;
  clock.start();
  LaunchSlideShowCommand(nullptr, *manager_, settings, 1);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(box_->Messages.empty());
  // A hand-edited setting that is no number stops before any window.
  settings.DisplayTime = "1,5";
  LaunchSlideShowCommand(nullptr, *manager_, settings, 1);
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text, "'1,5' is not a valid floating point value");
}

// A show whose photos are all locked opens no window and says why, naming
// the photos, as Burn, Archive and E-mail do.
TEST_F(DeliveryWindowsTest, AShowOfLockedPhotosOnlySaysSoAndOpensNoWindow) {
  TIniFile ini(Path("show.ini").string());
  TSlideShowSettings settings(ini);
  for (auto& photo : night_->Photos) photo->IsLocked = true;
  bool window = false;
  QTimer::singleShot(0, [&] {
    if (QWidget* up = QApplication::activeModalWidget()) {
      window = true;
      up->close();
    }
  });
  LaunchSlideShowCommand(nullptr, *manager_, settings, 0);
  QApplication::processEvents();
  EXPECT_FALSE(window);
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkInformation);
  EXPECT_EQ(box_->Messages[0].Text, std::string(kNoSlideShowText) +
                                        "\r\nThese photos were left out: they are locked:\r\n" +
                                        PhotoPlaceText(*night_->Photos[0]));
}

// ---- Printing.

// The printed area of each page of a PDF rendered at 50 dpi: "left top
// width height" of the pixels that are not white.
std::vector<std::string> PrintedBoxes(const std::string& pdf, const fs::path& folder) {
  const auto r = Tool({"pdftoppm", "-r", "50", pdf, (folder / "page").string()});
  EXPECT_TRUE(r.ok()) << r.err;
  const auto py = pictova::test::Python(R"(
import sys, glob
for name in sorted(glob.glob(sys.argv[1] + '/page*.ppm')):
    data = open(name, 'rb').read()
    parts = data.split(b'\n', 3)
    w, h = map(int, parts[1].split())
    px = parts[3]
    xs, ys = [], []
    for y in range(h):
        row = px[y * w * 3:(y + 1) * w * 3]
        for x in range(w):
            if row[x * 3:x * 3 + 3] != b'\xff\xff\xff':
                xs.append(x); ys.append(y)
    print('%d %d %d %d' % (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) if xs else 'blank')
)",
                                        {folder.string()});
  EXPECT_TRUE(py.ok()) << py.err;
  std::vector<std::string> boxes;
  std::size_t start = 0;
  while (start < py.out.size()) {
    const std::size_t end = py.out.find('\n', start);
    boxes.push_back(py.out.substr(start, end - start));
    start = end + 1;
  }
  return boxes;
}

void ExpectBox(const std::string& got, const std::string& want) {
  std::istringstream g(got), w(want);
  for (int k = 0; k < 4; ++k) {
    int a = -100, b = 0;
    g >> a;
    w >> b;
    EXPECT_NEAR(a, b, 2) << got << " / " << want;
  }
}

// Letter paper, half-inch margins: a 7.5 x 10 inch printable page at
// (0.5, 0.5) inch, 375 x 500 pixels at (25, 25) in the rendering.
void SetUpPdf(QPrinter& printer, const std::string& file) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(file));
  printer.setResolution(300);
  printer.setPageSize(QPageSize(QPageSize::Letter));
  printer.setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
}

TEST_F(DeliveryWindowsTest, EachPhotoPrintsOnItsOwnPageInItsSizeMode) {
  PICTOVA_REQUIRE_TOOL("pdftoppm");
  PICTOVA_REQUIRE_TOOL("pdfinfo");
  night_->Photos[0]->Selected = false;  // red 40 x 30 and blue 20 x 40
  struct Case {
    int mode;
    const char* width;
    const char* height;
    const char* red;
    const char* blue;
  } cases[] = {
      {1, "5", "3", "25 25 375 281", "25 25 250 500"},  // full page, aspect kept
      {5, "5", "3", "25 25 375 500", "25 25 375 500"},  // stretched
      {2, "4", "3", "25 25 200 150", "25 25 200 400"},  // 4 inches wide
      {3, "5", "2", "25 25 133 100", "25 25 50 100"},   // 2 inches high
      {4, "3", "1", "25 25 150 50", "25 25 150 50"},    // 3 x 1 inches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const fs::path folder = Path("mode" + std::to_string(c.mode));
    fs::create_directories(folder);
    const std::string pdf = (folder / "out.pdf").string();
    QPrinter printer(QPrinter::HighResolution);
    SetUpPdf(printer, pdf);
    TPrintValues values;
    values.SizeMode = c.mode;
    values.Width = c.width;
    values.Height = c.height;
    values.Choice = TPhotoChoice::pcSelectedPhotos;
    EXPECT_EQ(PrintPhotosTo(printer, *manager_, values), 2);
    const auto info = Tool({"pdfinfo", pdf});
    EXPECT_NE(info.out.find("Pages:           2\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Pictova! Print Job"), std::string::npos);
    const auto boxes = PrintedBoxes(pdf, folder);
    ASSERT_EQ(boxes.size(), 2u);  // no blank page after the last photo
    // Photos are listed by file name: blue first. Edges may blur by a pixel.
    ExpectBox(boxes[0], c.blue);
    ExpectBox(boxes[1], c.red);
  }
}

TEST_F(DeliveryWindowsTest, NothingPrintableStartsNoJobAndSizesMustBeWholeNumbers) {
  for (auto* c : {day_, night_})
    for (auto& photo : c->Photos) photo->Selected = false;
  const std::string pdf = Path("none.pdf").string();
  QPrinter printer(QPrinter::HighResolution);
  SetUpPdf(printer, pdf);
  TPrintValues values;
  values.Choice = TPhotoChoice::pcSelectedPhotos;
  EXPECT_EQ(PrintPhotosTo(printer, *manager_, values), 0);
  EXPECT_FALSE(fs::exists(pdf));
  values.Width = "4.5";
  EXPECT_THROW(PrintPhotosTo(printer, *manager_, values), EConvertError);
  // A missing file ends the job with what was printed, then reports.
  for (auto& photo : day_->Photos) photo->Selected = true;
  fs::remove(Path("p/red.png"));
  values.Width = "4";
  EXPECT_THROW(PrintPhotosTo(printer, *manager_, values), platform::EInOutError);
  EXPECT_NE(Tool({"pdfinfo", pdf}).out.find("Pages:           1\n"), std::string::npos);
}

// ---- Dialogs.

TEST_F(DeliveryWindowsTest, PrintDialogSizeModeAndBoxes) {
  TPrintForm form(nullptr, "Print Photos", manager_->MessageBox());
  EXPECT_EQ(form.SizeMode(), 1);
  auto* width = form.findChild<QLineEdit*>("teedtWidth");
  auto* height = form.findChild<QLineEdit*>("teedtHeight");
  EXPECT_FALSE(width->isEnabled());
  EXPECT_FALSE(height->isEnabled());
  form.findChild<QRadioButton*>("tefxrbSpecificWidth")->setChecked(true);
  EXPECT_EQ(form.SizeMode(), 2);
  EXPECT_TRUE(width->isEnabled());
  EXPECT_FALSE(height->isEnabled());
  form.findChild<QRadioButton*>("tefxrbSpecificWidthAndHeight")->setChecked(true);
  EXPECT_EQ(form.SizeMode(), 4);
  EXPECT_TRUE(height->isEnabled());
  EXPECT_EQ(form.Values().Choice, TPhotoChoice::pcSelectedPhotos);
  Snapshot(form, "print_form.png");
}

TEST_F(DeliveryWindowsTest, ArchiveDialogRefusesOkWithItsMessages) {
  TArchiveForm form(nullptr, "Archive Photos", manager_->MessageBox());
  form.findChild<QLineEdit*>("teedtZipArchiveName")->setText("photos.tar");
  Snapshot(form, "archive_form.png");
  form.show();
  form.accept();
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text, "Zip Archive Name must be zip filename.");
  // Several messages show one a line, with no raw "\n\r" in the box.
  form.findChild<QLineEdit*>("teedtPassword")->setText("a");
  form.accept();
  ASSERT_EQ(box_->Messages.size(), 2u);
  EXPECT_EQ(box_->Messages[1].Text,
            "Zip Archive Name must be zip filename.\r\nPassword confirmation does not match up.");
  form.findChild<QLineEdit*>("TeEdit1")->setText("a");
  form.findChild<QLineEdit*>("teedtZipArchiveName")->setText("photos.zip");
  form.accept();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  TArchiveValues values = form.Values();
  EXPECT_EQ(values.CompressionMethod, 2);
  EXPECT_EQ(values.Deflation, 1);
  EXPECT_EQ(values.Choice, TPhotoChoice::pcSelectedPhotos);
  // The password boxes keep a long password whole; a confirmation that
  // differs in its last character is refused.
  const QString password = QStringLiteral("Pa55 w0rd-$ecret and more");
  form.findChild<QLineEdit*>("teedtPassword")->setText(password);
  form.findChild<QLineEdit*>("TeEdit1")->setText(password.left(password.size() - 1) + "E");
  values = form.Values();
  EXPECT_EQ(values.Password, password.toStdString());
  EXPECT_EQ(values.ConfirmPassword.size(), password.size());
  EXPECT_EQ(form.GetErrors(), "Password confirmation does not match up.\n\r");
  form.findChild<QLineEdit*>("TeEdit1")->setText(password);
  EXPECT_EQ(form.GetErrors(), "");
}

TEST_F(DeliveryWindowsTest, RecipientsPickedFromTheListJoinTheBox) {
  fs::create_directories(Path("config"));
  WriteFile(Path("config/EmailRecipients.dat"), "a@x.org\nb@x.org\nc@x.org\n");
  TEmailForm form(nullptr, "Email Photos", manager_->MessageBox(), "Ann", "ann@x.org");
  form.findChild<QLineEdit*>("teedtRecipientsEmail")->setText("z@x.org");
  pictova::test::TModalAnswerer answerer([](QDialog* picker) {
    auto* list = picker->findChild<QListWidget*>("telbRecipients");
    list->item(0)->setCheckState(Qt::Checked);
    list->item(2)->setCheckState(Qt::Checked);
    picker->accept();
  });
  form.tefxbtnBrowseRecipientsClick();
  EXPECT_EQ(form.Values().Recipients, "z@x.org;a@x.org;c@x.org");
  EXPECT_EQ(form.Values().SendersName, "Ann");
  EXPECT_TRUE(form.Values().PreviewMessage);
  EXPECT_EQ(form.Values().Choice, TPhotoChoice::pcSelectedPhotosInCollection);
  Snapshot(form, "email_form.png");
}

// The e-mail dialog names every address the mail program would refuse.
TEST_F(DeliveryWindowsTest, EmailDialogNamesEveryAddressThatIsNoPlainAddress) {
  const struct {
    const char* sender;
    const char* recipients;
    bool preview;
    std::string errors;
  } cases[] = {
      {"ann@x.org", "bob@x.org;;carol@x.org;", false, ""},
      {"ann@x.org", "bob@x.org; -oQ/tmp/x ;bob smith", true,
       "The recipient \"-oQ/tmp/x\" is not a plain e-mail address.\n\r"
       "The recipient \"bob smith\" is not a plain e-mail address.\n\r"},
      {"Ann <ann@x.org>", "bob@x.org", false,
       "The sender's address \"Ann <ann@x.org>\" is not a plain e-mail address.\n\r"},
      {"Ann <ann@x.org>", "bob@x.org", true, ""},  // a preview hands no sender on
      {"", " ; ", false, "Sender must contain a value.\n\r"},
      {" ", "", false, "Sender must contain a value.\n\rRecipients must contain a value.\n\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sender) + " / " + c.recipients);
    TEmailForm form(nullptr, "Email Photos", manager_->MessageBox(), "Ann", c.sender);
    form.findChild<QLineEdit*>("teedtRecipientsEmail")->setText(c.recipients);
    form.findChild<QCheckBox*>("tefxcbPreviewMessage")->setChecked(c.preview);
    EXPECT_EQ(form.GetErrors(), c.errors);
  }
}

// A recipient that is refused sends the user back to the e-mail dialog with
// everything typed still there and the refused recipient named: one that
// is no plain address before the dialog closes, one the mail program
// refuses (sendmail: addressee unknown) in the dialog opened again.
TEST_F(DeliveryWindowsTest, ARefusedRecipientKeepsTheEmailDialogWithWhatWasTyped) {
  pictova::test::MailStandIns mail(Path("mail"));
  fs::create_directories(Path("config"));
  int finished = 0, answered = 0;
  std::size_t messages = 0;
  QPointer<QDialog> form;
  const auto text = [&](const char* name) { return form->findChild<QLineEdit*>(name)->text().toStdString(); };
  const auto typed = [&] {
    SCOPED_TRACE("what was typed");
    EXPECT_EQ(text("teedtSendersName"), "Ann");
    EXPECT_EQ(text("teedtSendersEmail"), "ann@x.org");
    EXPECT_EQ(text("teedtSubject"), "Our trip");
    EXPECT_EQ(form->findChild<QPlainTextEdit*>("tememMessage")->toPlainText().toStdString(), "Photos attached.");
    EXPECT_FALSE(form->findChild<QCheckBox*>("tefxcbPreviewMessage")->isChecked());
  };
  const std::function<void()> rounds[] = {
      [&] {
        form->findChild<QLineEdit*>("teedtSendersName")->setText("Ann");
        form->findChild<QLineEdit*>("teedtSendersEmail")->setText("ann@x.org");
        form->findChild<QLineEdit*>("teedtRecipientsEmail")->setText("bob@x.org; not an address");
        form->findChild<QLineEdit*>("teedtSubject")->setText("Our trip");
        form->findChild<QPlainTextEdit*>("tememMessage")->setPlainText("Photos attached.");
        form->findChild<QCheckBox*>("tefxcbPreviewMessage")->setChecked(false);
        form->accept();
        EXPECT_TRUE(form->isVisible());
        ASSERT_FALSE(box_->Messages.empty());
        EXPECT_EQ(box_->Messages.back().Text, "The recipient \"not an address\" is not a plain e-mail address.");
        typed();
        EXPECT_EQ(text("teedtRecipientsEmail"), "bob@x.org; not an address");
        EXPECT_TRUE(mail.Arguments("sendmail").empty());
        form->findChild<QLineEdit*>("teedtRecipientsEmail")->setText("bob@x.org; carol@nowhere.invalid");
        mail.ExitWith("sendmail", 67);
        mail.SayOnError("sendmail", "carol@nowhere.invalid... User unknown\n");
        form->accept();
      },
      [&] {
        EXPECT_FALSE(mail.Arguments("sendmail").empty());
        ASSERT_FALSE(box_->Messages.empty());
        EXPECT_EQ(box_->Messages.back().Text,
                  "Email Error (Unknown recipient)\r\nThe recipient \"carol@nowhere.invalid\" was refused by the "
                  "mail system:\r\ncarol@nowhere.invalid... User unknown");
        typed();
        EXPECT_EQ(text("teedtRecipientsEmail"), "bob@x.org; carol@nowhere.invalid");
        form->findChild<QLineEdit*>("teedtRecipientsEmail")->setText("bob@x.org");
        mail.ExitWith("sendmail", 0);
        messages = box_->Messages.size();
        form->accept();
      },
  };
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || dialog->objectName() != "TEmailForm") return;
    if (form == nullptr) {
      form = dialog;
      QObject::connect(dialog, &QDialog::finished, [&] { ++finished; });
    }
    if (answered != finished) return;
    if (answered >= int(std::size(rounds))) {
      ADD_FAILURE() << "the dialog opened once more";
      dialog->reject();
      return;
    }
    rounds[answered++]();
  });
  poll.start();
  EmailPhotosCommand(nullptr, *manager_, "", "");
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(mail.Arguments("sendmail"), (std::vector<std::string>{"-t", "-oi"}));
  EXPECT_EQ(box_->Messages.size(), messages) << "sent without a word";
}

}  // namespace
}  // namespace pictova::app_test
