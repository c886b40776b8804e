// The commands that take photos out of the program, after their dialogs:
// archives checked by unzip, 7z and Python's zipfile; mail through stand-in
// sendmail and xdg-email, the message read by Python's email package; disc
// staging; the slideshow's setup and fitting; print sizes.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "app/date_time.h"
#include "app/delivery/convert_text.h"
#include "app/delivery/delivery_commands.h"
#include "app/delivery/staging_folder.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/file_utils.h"
#include "app/files/photo_files.h"
#include "app/model/album_collection.h"
#include "app/model/album_photo.h"
#include "app/settings/ini_file.h"
#include "app/settings/slide_show_settings.h"
#include "app/start_up_paths.h"
#include "app/string_utils.h"
#include "catalogue_fixture.h"
#include "imaging/dib_graphic.h"
#include "platform/file_system.h"
#include "platform/mail_stand_ins.h"
#include "zip/file_utils.h"
#include "zip/media.h"

namespace pictova::app_test {
namespace {

namespace fs = std::filesystem;
using pictova::test::ReadFile;
using Args = std::vector<std::string>;
pictova::test::RunResult Tool(const Args& argv) { return pictova::test::Run(argv); }
using pictova::test::LocalTime;
using pictova::test::LocalTimeText;
using pictova::test::SetModifiedTime;
using pictova::test::WriteFile;

std::string Sha256(const fs::path& file) {
  const auto r = pictova::test::Python(
      "import sys,hashlib;print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())", {file.string()});
  return r.out.substr(0, 64);
}

// An album "Trip" with collections "Day 1" (a.jpg, b.png) and "../Night"
// (a.jpg again, other bytes; handed on as the one folder ".._Night"), every
// photo selected; paths in the scratch folder.
class DeliveryTest : public CatalogueFixture {
 protected:
  void SetUp() override {
    fs::create_directories(Path("p1"));
    fs::create_directories(Path("p2"));
    MakeImage(Path("p1/a.jpg").string(), 40, 30);
    MakeImage(Path("p1/b.png").string(), 20, 10, "gradient:green-yellow");
    MakeImage(Path("p2/a.jpg").string(), 30, 40, "gradient:white-black");
    OpenTwoCollections({Path("p1/a.jpg").string(), Path("p1/b.png").string()}, "../Night", {Path("p2/a.jpg").string()});
  }
};

// ---- Archive.

TEST(ArchiveDialog, ChecksNameAndPassword) {
  struct Case {
    const char* name;
    const char* password;
    const char* confirm;
    const char* errors;
  } cases[] = {
      {"/x/photos.zip", "", "", ""},
      {"/x/photos.ZIP", " pw ", " pw ", ""},
      // Compared whole: blanks at either end and every character count.
      {"/x/photos.zip", " pw ", "pw", "Password confirmation does not match up.\n\r"},
      {"/x/photos.zip", "Pa55 w0rd-$ecret", "Pa55 w0rd-$ecreT", "Password confirmation does not match up.\n\r"},
      {"  ", "", "", "Zip Archive Name must contain a value.\n\rZip Archive Name must be zip filename.\n\r"},
      {"/x/photos.tar", "", "", "Zip Archive Name must be zip filename.\n\r"},
      {"/x.zip/photos", "", "", "Zip Archive Name must be zip filename.\n\r"},
      {"/x/photos.zip", "pw", "pW", "Password confirmation does not match up.\n\r"},
  };
  for (const Case& c : cases) {
    TArchiveValues values;
    values.ArchiveName = c.name;
    values.Password = c.password;
    values.ConfirmPassword = c.confirm;
    EXPECT_EQ(ArchiveErrors(values), c.errors) << c.name;
  }
}

TEST_F(DeliveryTest, ArchivesMirrorTheCollectionTreeWithAndWithoutPassword) {
  PICTOVA_REQUIRE_TOOL("unzip");
  PICTOVA_REQUIRE_TOOL("7z");
  // A locked photo is never archived.
  day_->Photos[1]->IsLocked = true;
  for (const std::string password : {"", "s3cret"}) {
    TArchiveValues values;
    values.ArchiveName = Path("out/" + (password.empty() ? std::string("plain") : "locked") + ".zip").string();
    values.Password = values.ConfirmPassword = password;
    values.Choice = TPhotoChoice::pcSelectedAlbum;
    ArchivePhotos(*manager_, values);
    const std::string zip = values.ArchiveName;
    const auto unzip = Tool({"unzip", "-t", "-P", password.empty() ? "x" : password, zip});
    EXPECT_TRUE(unzip.ok()) << unzip.out << unzip.err;
    const auto seven = Tool({"7z", "t", "-p" + (password.empty() ? std::string("x") : password), zip});
    EXPECT_TRUE(seven.ok()) << seven.out << seven.err;
    const auto py = pictova::test::Python(R"(
import sys, zipfile, hashlib
z = zipfile.ZipFile(sys.argv[1])
pw = sys.argv[2].encode() or None
for i in z.infolist():
    print(i.filename, bool(i.flag_bits & 1), hashlib.sha256(z.read(i, pwd=pw)).hexdigest())
)",
                                          {zip, password});
    ASSERT_TRUE(py.ok()) << py.err;
    const std::string enc = password.empty() ? "False" : "True";
    EXPECT_EQ(py.out, "Day 1/a.jpg " + enc + " " + Sha256(Path("p1/a.jpg")) + "\n" + ".._Night/a.jpg " + enc + " " +
                          Sha256(Path("p2/a.jpg")) + "\n");
  }
  // The staging tree is gone; nothing landed outside it.
  EXPECT_TRUE(!fs::exists(Path("cache/Temp")) || fs::is_empty(Path("cache/Temp")));
  EXPECT_FALSE(fs::exists(Path("cache/Night")));
}

// A drive whose paths begin with `Root` (none while it is empty) stands for
// a removable one, with `Free` bytes free.
class TStandInDrive : public zip::TZaMedia {
 public:
  std::string Root;
  std::int64_t Free = 0;
  bool IsRemovable(const std::string& path) override { return !Root.empty() && path.rfind(Root, 0) == 0; }
  std::int64_t FreeSpace(const std::string& path) override { return IsRemovable(path) ? Free : zip::ZaFreeSpace(path); }
};

// Makes the photo file `file` one the zip writer keeps in a work file while
// it saves: for "spilling" an entry too large to wait in memory for its
// header (81 MB, stored as it is: `values` says so), for "spanning" 256 KB
// that no compression shrinks, more than a work stream keeps in memory (the
// archive lies on the removable drive `drive` stands for, so its save may
// span disks).
void MakeWorkFileSize(const std::string& how, const std::string& file, TArchiveValues& values, TStandInDrive& drive) {
  if (how == "spilling") {
    ASSERT_EQ(::truncate(file.c_str(), off_t{81} << 20), 0);
    values.CompressionMethod = 0;
  } else {
    std::mt19937 draw(256);
    std::string bytes(std::size_t{256} << 10, '\0');
    for (char& byte : bytes) byte = static_cast<char>(draw());
    WriteFile(file, bytes);
    drive.Root = fs::path(values.ArchiveName).parent_path().string();
    drive.Free = std::int64_t{1} << 40;
  }
}

// The child's side of the next tests: archives the whole album into
// $PICTOVA_ARCHIVE_DIR/out/photos.zip with its staging under
// $PICTOVA_ARCHIVE_DIR/cache/Temp/ ("Replace Files" ticked), and stops for
// good where $PICTOVA_ARCHIVE_STOP says: "staging" once the first two
// photos are staged (the third, a stored one, is being written out),
// "saving" at the first bytes of the save, "spilling" or "spanning" at the
// first bytes of a save that keeps a work file (MakeWorkFileSize). It first
// writes its own scratch folder to descriptor 3, then one byte.
TEST_F(DeliveryTest, DISABLED_ArchiveUntilKilled) {
  const char* dir = std::getenv("PICTOVA_ARCHIVE_DIR");
  const char* stop = std::getenv("PICTOVA_ARCHIVE_STOP");
  ASSERT_NE(dir, nullptr);
  ASSERT_NE(stop, nullptr);
  const std::string scratch = Path("").string() + "\n";
  ASSERT_EQ(::write(3, scratch.data(), scratch.size()), ssize_t(scratch.size()));
  TStartUpPaths paths;
  paths.TempPath = std::string(dir) + "/cache/Temp/";
  paths.BurnPath = paths.TempPath + "Burn";
  SetStartUpPaths(paths);
  const auto mark_and_stop = [] {
    ASSERT_EQ(::write(3, "!", 1), 1);
    for (;;) ::pause();
  };
  TArchiveValues values;
  values.ArchiveName = std::string(dir) + "/out/photos.zip";
  values.Choice = TPhotoChoice::pcSelectedAlbum;
  values.ReplaceFiles = true;
  TArchiveProgress progress;
  TStandInDrive drive;
  zip::TZaScopedMedia media(drive);
  if (std::string(stop) == "staging") {
    TAlbumPhoto& stored = *night_->Photos[0];
    stored.IsStored = true;
    store_.Graphics[{stored.AlbumId, stored.Id}] = ReadFile(Path("p2/a.jpg"));
    store_.BeforeExtract = mark_and_stop;
  } else {
    if (std::string(stop) != "saving") MakeWorkFileSize(stop, Path("p1/a.jpg").string(), values, drive);
    progress = [&](int) { mark_and_stop(); };
  }
  ArchivePhotos(*manager_, values, {}, progress);
}

std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Runs DISABLED_ArchiveUntilKilled on the folder `run`, to stop at `stop`,
// and kills it once it writes its mark, "!", to descriptor 3, after its
// scratch folder (removed here). False when it never reached the mark.
bool KillArchiveAt(const std::string& stop, const fs::path& run, std::map<std::string, std::string> environment = {}) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) return false;
  environment["PICTOVA_ARCHIVE_DIR"] = run.string();
  environment["PICTOVA_ARCHIVE_STOP"] = stop;
  const pid_t child = pictova::test::SpawnSelf("DeliveryTest.DISABLED_ArchiveUntilKilled", environment, channel[1]);
  ::close(channel[1]);
  std::string said;
  char ch = 0;
  while (child > 0 && ::read(channel[0], &ch, 1) == 1 && ch != '!') said += ch;
  ::close(channel[0]);
  if (child <= 0) return false;
  ::kill(child, SIGKILL);
  EXPECT_EQ(pictova::test::WaitFor(child), -SIGKILL);
  if (said.size() > 1) fs::remove_all(said.substr(0, said.size() - 1));
  return ch == '!';
}

// An archive killed while it stages its copies leaves nothing under the
// archive's name; its copies stay until the next start removes them, which
// leaves alone the staging of a run that is still going.
TEST_F(DeliveryTest, AKilledArchiveLeavesNothingUnderItsNameAndItsCopiesGoAtTheNextStart) {
  PICTOVA_REQUIRE_TOOL("unzip");
  const fs::path run = Path("run");
  fs::create_directories(run / "out");
  ASSERT_TRUE(KillArchiveAt("staging", run)) << "the child did not reach the stored photo";

  EXPECT_TRUE(Listing(run / "out").empty()) << *Listing(run / "out").begin();
  const fs::path temp = run / "cache/Temp";
  std::size_t staged = 0;
  for (const auto& entry : fs::recursive_directory_iterator(temp)) staged += entry.is_regular_file() && entry.path().extension() == ".jpg";
  EXPECT_EQ(staged, 1u) << "the first photo's copy";

  TStartUpPaths paths;
  paths.TempPath = temp.string() + "/";
  paths.BurnPath = paths.TempPath + "Burn";
  SetStartUpPaths(paths);
  {
    TStagingFolder live(TempPath(), "Archive");
    WriteFile(live.Path() + "copy.jpg", "bytes");
    const std::string name = fs::path(live.Path()).parent_path().filename().string();
    RemoveStaleStaging();
    EXPECT_EQ(Listing(temp), (std::set<std::string>{name, name + ".lock"}));
    EXPECT_EQ(ReadFile(live.Path() + "copy.jpg"), "bytes");
  }
  EXPECT_TRUE(Listing(temp).empty());

  // A whole run puts the archive in place and nothing beside it.
  TArchiveValues values;
  values.ArchiveName = (run / "out/photos.zip").string();
  values.Choice = TPhotoChoice::pcSelectedAlbum;
  ArchivePhotos(*manager_, values);
  EXPECT_EQ(Listing(run / "out"), std::set<std::string>{"photos.zip"});
  EXPECT_TRUE(Tool({"/usr/bin/unzip", "-t", values.ArchiveName}).ok());
  EXPECT_TRUE(Listing(temp).empty());
}

// An archive killed while it is saved, new or added to, leaves the
// archive's name as it was and no temporary file that reads as an archive;
// the next start removes its temporary files from the archive's folder, and
// leaves those of a run that is still going.
TEST_F(DeliveryTest, AnArchiveKilledWhileSavingLeavesTheFolderAsItWasAfterTheNextStart) {
  PICTOVA_REQUIRE_TOOL("unzip");
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "added to" : "new");
    const fs::path run = Path(existing ? "run-existing" : "run-new");
    fs::create_directories(run / "out");
    WriteFile(run / "out/notes.txt", "the user's");
    if (existing) {
      TArchiveValues values;
      values.ArchiveName = (run / "out/photos.zip").string();
      values.Choice = TPhotoChoice::pcSelectedCollection;
      ArchivePhotos(*manager_, values);
    }
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(run / "out"))
      before[entry.path().filename().string()] = ReadFile(entry.path());

    ASSERT_TRUE(KillArchiveAt("saving", run)) << "the child did not reach the save";

    // What the kill left: the archive's name as it was, nothing that ends
    // in ".zip" beside it.
    std::set<std::string> left = Listing(run / "out");
    for (const auto& [name, bytes] : before) {
      EXPECT_EQ(ReadFile(run / "out" / name), bytes) << name;
      left.erase(name);
    }
    EXPECT_FALSE(left.empty()) << "the save had begun";
    for (const std::string& name : left) EXPECT_NE(fs::path(name).extension(), ".zip") << name;

    TStartUpPaths paths;
    paths.TempPath = (run / "cache/Temp").string() + "/";
    paths.BurnPath = paths.TempPath + "Burn";
    SetStartUpPaths(paths);
    {
      // A run still going keeps its temporary file in the same folder.
      TStagingFolder live(TempPath(), "Archive");
      std::string temp;
      {
        TNoteTempFiles noting(live);
        ::close(platform::CreateFileBeside((run / "out/photos.zip").string(), temp));
      }
      RemoveStaleStaging();
      std::set<std::string> expected = {fs::path(temp).filename().string()};
      for (const auto& [name, bytes] : before) expected.insert(name);
      EXPECT_EQ(Listing(run / "out"), expected);
      EXPECT_EQ(Listing(run / "cache/Temp").size(), 2u) << "the live run's folder and lock file";
    }
    // The live run took its own temporary file with it.
    std::set<std::string> expected;
    for (const auto& [name, bytes] : before) expected.insert(name);
    EXPECT_EQ(Listing(run / "out"), expected);
    EXPECT_TRUE(Listing(run / "cache/Temp").empty());
    if (existing) {
      EXPECT_TRUE(Tool({"/usr/bin/unzip", "-t", (run / "out/photos.zip").string()}).ok());
    }
  }
}

// The zip writer's work files (an entry too large to wait in memory for its
// header, the work stream of a save that may span disks) lie in the run's
// staging folder, beside the copies, never in the system's temporary
// folder: after a kill and the next start neither holds anything of the
// run. They are never taken for entries.
TEST_F(DeliveryTest, AnArchiveKilledWithWorkFilesLeavesNothingOfThemAfterTheNextStart) {
  PICTOVA_REQUIRE_TOOL("unzip");
  const auto work_files = [](const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      if (entry.path().filename().string().rfind("VMS", 0) == 0) found.push_back(entry.path().string());
    return found;
  };
  for (const char* stop : {"spilling", "spanning"}) {
    SCOPED_TRACE(stop);
    const fs::path run = Path(std::string("run-") + stop);
    fs::create_directories(run / "out");
    fs::create_directories(run / "tmp");
    ASSERT_TRUE(KillArchiveAt(stop, run, {{"TMPDIR", (run / "tmp").string()}})) << "the child did not reach the save";
    EXPECT_TRUE(Listing(run / "tmp").empty()) << *Listing(run / "tmp").begin();
    // The work file was made, in the run's own folder.
    const fs::path temp = run / "cache/Temp";
    const std::vector<std::string> made = work_files(temp);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(fs::path(made[0]).parent_path().filename(), "Work") << made[0];

    TStartUpPaths paths;
    paths.TempPath = temp.string() + "/";
    paths.BurnPath = paths.TempPath + "Burn";
    SetStartUpPaths(paths);
    RemoveStaleStaging();
    EXPECT_TRUE(Listing(temp).empty()) << *Listing(temp).begin();
    EXPECT_TRUE(Listing(run / "tmp").empty());
  }

  // A whole save through a work file holds the photos and nothing else.
  TArchiveValues values;
  values.ArchiveName = Path("disk/photos.zip").string();
  values.Choice = TPhotoChoice::pcSelectedAlbum;
  TStandInDrive drive;
  zip::TZaScopedMedia media(drive);
  MakeWorkFileSize("spanning", Path("p1/a.jpg").string(), values, drive);
  ArchivePhotos(*manager_, values);
  const auto unzip = Tool({"/usr/bin/unzip", "-t", values.ArchiveName});
  EXPECT_TRUE(unzip.ok()) << unzip.out << unzip.err;
  const auto py = pictova::test::Python("import sys, zipfile\nprint(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))",
                                        {values.ArchiveName});
  ASSERT_TRUE(py.ok()) << py.err;
  EXPECT_EQ(py.out, "['.._Night/a.jpg', 'Day 1/a.jpg', 'Day 1/b.png']\n");
  EXPECT_TRUE(!fs::exists(Path("cache/Temp")) || fs::is_empty(Path("cache/Temp")));
}

// The next start removes only what a dead run noted whole: regular files
// under a temporary file's name. A name the kill cut short, a name of no
// temporary file, a link and what it leads to stay.
TEST_F(DeliveryTest, TheNextStartRemovesOnlyTheWholeNotesOfADeadRun) {
  const fs::path user = Path("user");
  fs::create_directories(user);
  const std::string u = user.string() + "/";
  for (const char* name : {"a.tmp01234567", "keep.jpg", "cut.tmp01234567", "target.jpg"}) WriteFile(user / name, "x");
  fs::create_directory(user / "folder.tmp01234567");
  fs::create_symlink(user / "target.jpg", user / "link.tmp01234567");
  const fs::path temp = Path("cache/Temp");
  fs::create_directories(temp / "Export-1-abc");
  const std::string notes = u + "a.tmp01234567" + '\0' + u + "keep.jpg" + '\0' + u + "folder.tmp01234567" + '\0' + u +
                            "link.tmp01234567" + '\0' + "a.tmp01234567" + '\0' + u + "cut.tmp01234567";
  WriteFile(temp / "Export-1-abc.lock", notes);
  RemoveStaleStaging();
  EXPECT_EQ(Listing(user), (std::set<std::string>{"keep.jpg", "cut.tmp01234567", "target.jpg", "folder.tmp01234567",
                                                  "link.tmp01234567"}));
  EXPECT_FALSE(fs::exists(temp / "Export-1-abc"));
  EXPECT_FALSE(fs::exists(temp / "Export-1-abc.lock"));
}

// A staged copy of a photo's own file is the file itself, linked in: no
// bytes are copied or flushed, and removing the staging leaves the file.
TEST_F(DeliveryTest, AStagedFileIsLinkedWithItsTime) {
  TAlbumPhoto& photo = *day_->Photos[0];
  const std::string own = Path("p1/a.jpg").string();
  SetModifiedTime(own, 1262304000);
  {
    TStagingFolder staging(TempPath(), "Archive");
    const std::string target = staging.Path() + "a.jpg";
    ASSERT_TRUE(StagePhotoTo(photo, manager_->PhotoEditor->Data(), target));
    struct stat a {}, b {};
    ASSERT_EQ(::stat(own.c_str(), &a), 0);
    ASSERT_EQ(::stat(target.c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(b.st_mtime, 1262304000);
  }
  EXPECT_TRUE(fs::exists(own));
}

TEST_F(DeliveryTest, ALongPasswordEncryptsWholeAndNothingShorterOpensTheArchive) {
  PICTOVA_REQUIRE_TOOL("unzip");
  // Longer than any old limit, with blanks inside and at the end.
  for (const std::string& password :
       {std::string("Pa55 w0rd-$ecret"), std::string("a passphrase of 40 characters, kept! ")}) {
    SCOPED_TRACE(password);
    TArchiveValues values;
    values.ArchiveName = Path("long" + std::to_string(password.size()) + ".zip").string();
    values.Password = values.ConfirmPassword = password;
    values.Choice = TPhotoChoice::pcSelectedCollection;
    ArchivePhotos(*manager_, values);
    const std::string zip = values.ArchiveName;
    EXPECT_TRUE(Tool({"/usr/bin/unzip", "-t", "-P", password, zip}).ok());
    for (const std::string& shorter : {password.substr(0, 15), password.substr(0, password.size() - 1)})
      EXPECT_FALSE(Tool({"/usr/bin/unzip", "-t", "-P", shorter, zip}).ok()) << shorter;
    const auto py = pictova::test::Python(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
name = z.namelist()[0]
print(len(z.read(name, pwd=sys.argv[2].encode())))
try:
    z.read(name, pwd=sys.argv[2][:15].encode())
    print('opened with 15')
except Exception:
    # One wrong password in 256 passes the header's check byte and fails
    # later (bad data or CRC) rather than as "Bad password".
    print('refused 15')
)",
                                          {zip, password});
    ASSERT_TRUE(py.ok()) << py.err;
    EXPECT_EQ(py.out, std::to_string(fs::file_size(Path("p2/a.jpg"))) + "\nrefused 15\n");
  }
}

TEST_F(DeliveryTest, AddingToAnExistingArchiveKeepsItsEntries) {
  PICTOVA_REQUIRE_TOOL("unzip");
  TArchiveValues values;
  values.ArchiveName = Path("photos.zip").string();
  values.Choice = TPhotoChoice::pcSelectedCollection;  // ../Night is current
  ArchivePhotos(*manager_, values);
  manager_->CollectionEditor->CollectionChanged(nullptr);
  // Edited, unsaved: the archive takes the edited image.
  TAlbumPhoto& b = *day_->Photos[1];
  b.Graphic = LoadPhotoImage(*manager_, b);
  b.Modified = true;
  values.Choice = TPhotoChoice::pcSelectedPhotos;
  values.ReplaceFiles = true;
  day_->Photos[0]->Selected = false;
  night_->Photos[0]->Selected = false;
  ArchivePhotos(*manager_, values);
  const auto list = Tool({"unzip", "-Z1", values.ArchiveName});
  EXPECT_EQ(list.out, ".._Night/a.jpg\nDay 1/b.png\n");
  EXPECT_TRUE(Tool({"unzip", "-t", values.ArchiveName}).ok());
  EXPECT_EQ(Tool({"unzip", "-p", values.ArchiveName, ".._Night/a.jpg"}).out, ReadFile(Path("p2/a.jpg")));
  EXPECT_EQ(Tool({"unzip", "-p", values.ArchiveName, "Day 1/b.png"}).out.substr(1, 3), "PNG");
}

// A photo whose file is gone and that was never stored has no bytes: each
// command that hands photos on leaves it out, names it in one error, and
// writes no empty file; the other photos go as usual.
TEST_F(DeliveryTest, APhotoWithoutBytesIsNamedAndLeftOutNeverWrittenEmpty) {
  PICTOVA_REQUIRE_TOOL("unzip");
  pictova::test::MailStandIns mail(Path("mail"));
  fs::remove(Path("p1/b.png"));
  TAlbumPhoto& gone = *day_->Photos[1];
  ASSERT_FALSE(gone.IsStored);
  const std::string named =
      "These photos were left out: their files are gone and they were never stored in the catalogue:\r\nDay 1/b.png";
  struct Row {
    const char* command;
    std::function<void()> run;
    std::function<void()> check;
  };
  const Row rows[] = {
      {"export",
       [&] {
         TExportValues values;
         values.Folder = Path("export").string();
         values.Choice = TPhotoChoice::pcSelectedAlbum;
         dialogs_.Exports.push_back(values);
         manager_->PhotoEditor->ExportPhotos();
       },
       [&] {
         EXPECT_TRUE(fs::exists(Path("export/Day 1/a.jpg")));
         EXPECT_FALSE(fs::exists(Path("export/Day 1/b.png")));
       }},
      {"archive",
       [&] {
         TArchiveValues values;
         values.ArchiveName = Path("out.zip").string();
         values.Choice = TPhotoChoice::pcSelectedAlbum;
         ArchivePhotos(*manager_, values);
       },
       [&] {
         EXPECT_EQ(Tool({"unzip", "-Z1", Path("out.zip").string()}).out, "Day 1/a.jpg\n.._Night/a.jpg\n");
       }},
      {"e-mail",
       [&] {
         TEmailValues values;
         values.SendersEmail = "ann@example.org";
         values.Recipients = "bob@example.org";
         values.PreviewMessage = false;
         values.Choice = TPhotoChoice::pcSelectedAlbum;
         EXPECT_EQ(EmailPhotos(*manager_, values).Attachments.size(), 2u);
       },
       [&] {
         const auto parsed = pictova::test::ParseMail(mail.Message());
         EXPECT_EQ(parsed.out.find("part:b.png"), std::string::npos) << parsed.out;
       }},
      {"wallpaper",
       [&] {
         manager_->PhotoEditor->CurrentPhoto = &gone;
         manager_->PhotoEditor->SetWallpaper(false);
       },
       [&] { EXPECT_FALSE(fs::exists(Path("data/WallPapers/b.png"))); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    box_->Messages.clear();
    row.run();
    ASSERT_EQ(box_->Messages.size(), 1u);
    EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkError);
    EXPECT_EQ(box_->Messages[0].Text, named);
    row.check();
  }
}

// Photos a lock keeps out of reach are named when a command hands the
// others on; when nothing is left to hand on, nothing is written, sent or
// burned, and the one message says so and names what was left out.
TEST_F(DeliveryTest, OnlyLockedPhotosAreNamedAndNothingIsWrittenSentBurnedOrShown) {
  pictova::test::MailStandIns mail(Path("mail"));
  const std::string zip = Path("out/locked.zip").string();
  std::vector<TAlbumPhoto*> shown;  // by the slideshow
  struct Row {
    const char* command;
    std::function<void(TPhotoChoice)> run;
    const char* nothing;         // the message when nothing is left
    std::function<bool()> made;  // whether the command wrote, sent or staged anything
  };
  const Row rows[] = {
      {"archive",
       [&](TPhotoChoice choice) {
         TArchiveValues values;
         values.ArchiveName = zip;
         values.Choice = choice;
         ArchivePhotos(*manager_, values);
       },
       "No archive was written: there is no photo to put in it.", [&] { return fs::exists(zip); }},
      {"e-mail",
       [&](TPhotoChoice choice) {
         TEmailValues values;
         values.SendersEmail = "ann@example.org";
         values.Recipients = "bob@example.org";
         values.PreviewMessage = false;
         values.Choice = choice;
         const TEmailOutcome outcome = EmailPhotos(*manager_, values);
         EXPECT_EQ(outcome.NothingToSend, outcome.Attachments.empty());
       },
       "No message was sent: there is no photo to attach.", [&] { return mail.Ran("sendmail"); }},
      {"burn",
       [&](TPhotoChoice choice) {
         const bool staged = StageBurnPhotos(*manager_, choice, BurnPath());
         EXPECT_EQ(staged, fs::exists(BurnPath() + "/Day 1")) << "a burn goes on only with photos staged";
       },
       "Nothing was burned: there is no photo to put on the disc.", [&] { return fs::exists(BurnPath() + "/Day 1"); }},
      {"slideshow",
       [&](TPhotoChoice choice) {
         shown = SlideShowPhotosNamingLeftOut(*manager_, choice == TPhotoChoice::pcSelectedPhotos ? 2 : 1);
       },
       kNoSlideShowText, [&] { return !shown.empty(); }},
  };
  const std::string locked_a = "These photos were left out: they are locked:\r\nDay 1/a.jpg";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    // The only selected photo is locked.
    for (auto* c : {day_, night_})
      for (auto& photo : c->Photos) photo->Selected = false;
    day_->Photos[0]->Selected = true;
    day_->Photos[0]->IsLocked = true;
    box_->Messages.clear();
    row.run(TPhotoChoice::pcSelectedPhotos);
    EXPECT_FALSE(row.made());
    ASSERT_EQ(box_->Messages.size(), 1u);
    EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkInformation);
    EXPECT_EQ(box_->Messages[0].Text, row.nothing + std::string("\r\n") + locked_a);
    // Nothing selected at all.
    day_->Photos[0]->Selected = false;
    box_->Messages.clear();
    row.run(TPhotoChoice::pcSelectedPhotos);
    EXPECT_FALSE(row.made());
    ASSERT_EQ(box_->Messages.size(), 1u);
    EXPECT_EQ(box_->Messages[0].Text, row.nothing);
    // The whole album with that photo and the Night collection locked: the
    // rest goes, the photo is named, the collection's photos only by its
    // folder.
    night_->IsLocked = true;
    box_->Messages.clear();
    row.run(TPhotoChoice::pcSelectedAlbum);
    EXPECT_TRUE(row.made());
    ASSERT_GE(box_->Messages.size(), 1u);
    EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkInformation);
    EXPECT_EQ(box_->Messages[0].Text, locked_a + "\r\n" + night_->FolderPath + " (the photos of a locked collection)");
    night_->IsLocked = false;
    day_->Photos[0]->IsLocked = false;
    fs::remove(zip);
    DeleteDirectory(BurnPath());
    shown.clear();
  }
}

// With nothing left, photos gone and photos locked are named in one error,
// the list of locked ones after an empty line under its own heading.
TEST_F(DeliveryTest, NothingLeftNamesTheGoneAndTheLockedPhotosInTwoLists) {
  day_->Photos[0]->IsLocked = true;
  fs::remove(Path("p1/b.png"));
  fs::remove(Path("p2/a.jpg"));
  TArchiveValues values;
  values.ArchiveName = Path("out/none.zip").string();
  values.Choice = TPhotoChoice::pcSelectedAlbum;
  ArchivePhotos(*manager_, values);
  EXPECT_FALSE(fs::exists(Path("out/none.zip")));
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkError);
  EXPECT_EQ(box_->Messages[0].Text,
            "No archive was written: there is no photo to put in it.\r\nThese photos were left out: their files are "
            "gone and they were never stored in the catalogue:" +
                NameList({PhotoPlaceText(*day_->Photos[1]), PhotoPlaceText(*night_->Photos[0])}) +
                "\r\n\r\nThese photos were left out: they are locked:\r\nDay 1/a.jpg");
}

// Photos handed on carry their own file's time, not the time they were
// handed on: a copied file keeps its last-modified time, a photo taken from
// the catalogue's stored bytes gets its file date from the catalogue. Zip
// entries and staged disc files show them.
class PhotoTimesTest : public DeliveryTest {
 protected:
  void SetUp() override {
    DeliveryTest::SetUp();
    SetModifiedTime(Path("p1/a.jpg"), LocalTime(2019, 7, 14, 9, 8, 6));
    SetModifiedTime(Path("p2/a.jpg"), LocalTime(2021, 1, 2, 3, 4, 10));
    // b.png is stored: its file's own time no longer counts.
    TAlbumPhoto& stored = *day_->Photos[1];
    store_.Graphics[{stored.AlbumId, stored.Id}] = ReadFile(Path("p1/b.png"));
    stored.IsStored = true;
    stored.SetFileFacts(stored.FileSize, EncodeDateTime(2020, 3, 4, 5, 6, 8));
    SetModifiedTime(Path("p1/b.png"), LocalTime(2022, 2, 2, 2, 2, 2));
  }
  // Each file's time as "YYYY-MM-DD hh:mm:ss", as the tools print it.
  const std::map<std::string, std::string> expected_ = {{"Day 1/a.jpg", "2019-07-14 09:08:06"},
                                                        {"Day 1/b.png", "2020-03-04 05:06:08"},
                                                        {".._Night/a.jpg", "2021-01-02 03:04:10"}};
};

TEST_F(PhotoTimesTest, ArchiveEntriesCarryThePhotosFileTimes) {
  PICTOVA_REQUIRE_TOOL("unzip");
  TArchiveValues values;
  values.ArchiveName = Path("out/times.zip").string();
  values.Choice = TPhotoChoice::pcSelectedAlbum;
  ArchivePhotos(*manager_, values);
  const auto py = pictova::test::Python(R"(
import sys, zipfile
for i in sorted(zipfile.ZipFile(sys.argv[1]).infolist(), key=lambda i: i.filename.encode()):
    print(i.filename + "=" + "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time)
)",
                                        {values.ArchiveName});
  ASSERT_TRUE(py.ok()) << py.err;
  std::string expected;
  for (const auto& [name, time] : expected_) expected += name + "=" + time + "\n";
  EXPECT_EQ(py.out, expected);
  // unzip reads the same times.
  const auto listed = Tool({"unzip", "-l", values.ArchiveName});
  EXPECT_NE(listed.out.find("2019-07-14 09:08"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("2020-03-04 05:06"), std::string::npos) << listed.out;
}

TEST_F(PhotoTimesTest, StagedDiscFilesCarryThePhotosFileTimes) {
  const std::string burn = Path("burn/").string();
  ASSERT_TRUE(StageBurnPhotos(*manager_, TPhotoChoice::pcSelectedAlbum, burn));
  for (const auto& [name, time] : expected_) {
    struct stat st {};
    ASSERT_EQ(::stat((burn + name).c_str(), &st), 0) << name;
    EXPECT_EQ(LocalTimeText(st.st_mtime), time) << name;
  }
}

// Adding photos whose entries are already in the archive, without "Replace
// Files", keeps the old entries and says so.
TEST_F(DeliveryTest, EntriesKeptWithoutReplaceFilesAreNamed) {
  PICTOVA_REQUIRE_TOOL("unzip");
  TArchiveValues values;
  values.ArchiveName = Path("photos.zip").string();
  values.Choice = TPhotoChoice::pcSelectedAlbum;
  ArchivePhotos(*manager_, values);
  EXPECT_TRUE(box_->Messages.empty());
  const std::string first = ReadFile(values.ArchiveName);
  ArchivePhotos(*manager_, values);
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkInformation);
  EXPECT_EQ(box_->Messages[0].Text,
            "These photos are already in the archive and were left as they were (tick \"Replace Files\" to replace "
            "them):\r\n../Night/a.jpg\r\nDay 1/a.jpg\r\nDay 1/b.png");
  EXPECT_EQ(Tool({"unzip", "-Z1", values.ArchiveName}).out, "Day 1/a.jpg\nDay 1/b.png\n.._Night/a.jpg\n");
}

// Archives eight photos of two collections between two markers; run under
// strace by the next test.
class ArchiveStaging : public CatalogueFixture {};

TEST_F(ArchiveStaging, DISABLED_Child) {
  fs::create_directories(Path("p"));
  MakeImage(Path("p/0.jpg").string(), 40, 30);
  std::vector<std::string> day, night;
  for (int i = 0; i < 8; ++i) {
    const std::string name = Path("p/" + std::to_string(i) + ".jpg").string();
    if (i > 0) fs::copy_file(Path("p/0.jpg"), name);
    (i < 4 ? day : night).push_back(name);
  }
  OpenTwoCollections(day, "Night", night);
  TArchiveValues values;
  values.ArchiveName = Path("photos.zip").string();
  values.Choice = TPhotoChoice::pcSelectedAlbum;
  (void)::access("/pictova-archive-begins", F_OK);
  ArchivePhotos(*manager_, values);
  (void)::access("/pictova-archive-ends", F_OK);
  EXPECT_EQ(Tool({"unzip", "-Z1", values.ArchiveName}).out.size(),
            4 * std::string("Day 1/0.jpg\n").size() + 4 * std::string("Night/4.jpg\n").size());
}

TEST(ArchiveLinkChecks, EachPhotoIsLookedAtForLinksOnceWhenStagedAndOnceWhenZipped) {
  PICTOVA_REQUIRE_TOOL("strace");
  pictova::test::ScratchDir dir;
  const std::string log = (dir / "trace").string();
  const auto traced =
      Tool({"strace", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
            "trace=access,readlink,readlinkat,lstat,newfstatat", "-o", log, fs::read_symlink("/proc/self/exe").string(),
            "--gtest_filter=ArchiveStaging.DISABLED_Child", "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(traced.ok()) << traced.out << traced.err;
  ASSERT_NE(traced.out.find("[  PASSED  ] 1 test"), std::string::npos) << traced.out;
  const std::string calls = ReadFile(log);
  const std::size_t begin = calls.find("/pictova-archive-begins"), end = calls.find("/pictova-archive-ends");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  std::istringstream lines(calls.substr(begin, end - begin));
  int readlinks = 0, link_checks = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("readlink", 0) == 0) ++readlinks;
    if (line.rfind("readlink", 0) == 0 || line.rfind("lstat", 0) == 0 ||
        (line.rfind("newfstatat", 0) == 0 && line.find("AT_SYMLINK_NOFOLLOW") != std::string::npos)) {
      ++link_checks;
    }
  }
  // No walk of every folder of a path, per photo or per collection, nor a
  // look at each file again when the staging tree goes: each photo is
  // looked at once when staged and once when zipped, each collection's
  // folder once, the archive and the staging folder a few times a command.
  EXPECT_LE(readlinks, 1) << calls.substr(begin, end - begin);
  EXPECT_LE(link_checks, 2 * 8 + 2 + 6) << calls.substr(begin, end - begin);
}

// ---- E-mail.

TEST(EmailRecipients, PickingAndRemembering) {
  EXPECT_EQ(AppendPickedRecipients("a@x.org", {"b@x.org", "c@x.org"}), "a@x.org;b@x.org;c@x.org");
  EXPECT_EQ(AppendPickedRecipients("", {"b@x.org"}), "b@x.org");
  EXPECT_EQ(AppendPickedRecipients("a@x.org", {}), "a@x.org");
  pictova::test::ScratchDir dir;
  const std::string file = (dir / "EmailRecipients.dat").string();
  RememberRecipients(file, {"a@x.org", "b@x.org"});
  // Known ones (letter case aside), blanks and what could not be sent to
  // are not written: one address a line, never an empty line.
  RememberRecipients(file, {"A@X.ORG", "", "c@x.org", "", "-oQ/tmp@x.org", "d@x.org\nBcc: e@x.org"});
  EXPECT_EQ(ReadFile(file), "a@x.org\nb@x.org\nc@x.org\n");
  // A list an older program wrote with such lines offers only addresses,
  // and keeps only them once it is written again.
  WriteFile(file, "a@x.org\n\n-oQ/tmp@x.org\nd@x.org\r\nBcc: e@x.org\n\n");
  EXPECT_EQ(ReadRecipientList(file), (std::vector<std::string>{"a@x.org", "d@x.org"}));
  RememberRecipients(file, {"f@x.org"});
  EXPECT_EQ(ReadFile(file), "a@x.org\nd@x.org\nf@x.org\n");
}

TEST(EmailRecipients, AListThatIsNoFileIsNeitherOfferedNorOverwritten) {
  // A FIFO is never opened (that would wait for a writer); a folder or a
  // file far too large for a list is left as it is.
  pictova::test::ScratchDir dir;
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"folder", [](const std::string& f) { std::filesystem::create_directory(f); }},
      {"huge", [](const std::string& f) { WriteFile(f, std::string((1 << 20) + 1, 'a')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = (dir / (std::string(c.what) + ".dat")).string();
    c.make(file);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    EXPECT_TRUE(ReadRecipientList(file).empty());
    RememberRecipients(file, {"a@x.org"});
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
  }
}

TEST(EmailRecipients, MailErrorTexts) {
  EXPECT_EQ(MailErrorText(1), "User cancelled request");
  EXPECT_EQ(MailErrorText(18), "Text too large.");
  EXPECT_EQ(MailErrorText(7), "Unknown Error Code: 7");
  EXPECT_EQ(MailErrorText(27), "Unknown Error Code: 27");
}

TEST_F(DeliveryTest, MailGoesThroughSendmailWithEveryAttachment) {
  pictova::test::MailStandIns mail(Path("mail"));
  TEmailValues values;
  values.SendersName = "Ann";
  values.SendersEmail = "ann@example.org";
  values.Recipients = "bob@example.org; eve@example.org;";
  values.Subject = "Trip photos";
  values.Message = "Here they are.\nAnn";
  values.PreviewMessage = false;
  values.Choice = TPhotoChoice::pcSelectedAlbum;
  // One photo edited: it goes from a staged copy.
  TAlbumPhoto& b = *day_->Photos[1];
  b.Graphic = LoadPhotoImage(*manager_, b);
  ASSERT_TRUE(b.Graphic);
  b.Modified = true;
  const TEmailOutcome outcome = EmailPhotos(*manager_, values);
  EXPECT_EQ(outcome.Delivery.Code, platform::kMailSuccess);
  EXPECT_TRUE(box_->Messages.empty());
  ASSERT_TRUE(mail.Ran("sendmail"));
  EXPECT_EQ(mail.Arguments("sendmail"), (std::vector<std::string>{"-t", "-oi"}));
  const auto parsed = pictova::test::ParseMail(mail.Message());
  ASSERT_TRUE(parsed.ok()) << parsed.err;
  EXPECT_NE(parsed.out.find("to:bob@example.org\nto:eve@example.org\n"), std::string::npos) << parsed.out;
  EXPECT_NE(parsed.out.find("header:Subject:Trip photos\n"), std::string::npos);
  EXPECT_NE(parsed.out.find("text:Here they are.\\nAnn"), std::string::npos);
  EXPECT_NE(parsed.out.find("part:a.jpg:image/jpeg:" + Sha256(Path("p1/a.jpg"))), std::string::npos) << parsed.out;
  EXPECT_NE(parsed.out.find("part:b.png:image/png:"), std::string::npos);
  // The second a.jpg goes under a name of its own.
  EXPECT_NE(parsed.out.find("part:a (2).jpg:image/jpeg:" + Sha256(Path("p2/a.jpg"))), std::string::npos);
  EXPECT_NE(parsed.out.find("defects:0"), std::string::npos);
  // Own files attached in place and kept; the staged copy is gone.
  ASSERT_EQ(outcome.Attachments.size(), 3u);
  EXPECT_EQ(outcome.Attachments[0], Path("p1/a.jpg").string());
  EXPECT_EQ(outcome.Attachments[1].rfind(Path("cache/Temp/Mail").string(), 0), 0u);
  EXPECT_TRUE(fs::exists(Path("p1/a.jpg")));
  EXPECT_FALSE(fs::exists(outcome.StagingFolder));
  EXPECT_EQ(ReadFile(Path("config/EmailRecipients.dat")), "bob@example.org\neve@example.org\n");
}

TEST_F(DeliveryTest, ARefusedRecipientIsNamedAndNothingIsRemembered) {
  pictova::test::MailStandIns mail(Path("mail"));
  const std::string list = Path("config/EmailRecipients.dat").string();
  const struct {
    const char* recipients;
    const char* shown;  // as the error names it
  } cases[] = {
      {"bob@example.org;-oQ/tmp/x@example.org", "-oQ/tmp/x@example.org"},
      {"bob@example.org\nBcc: eve@example.org", "bob@example.org\\nBcc: eve@example.org"},
      {"bob@example.org; eve@example.org\r\n", nullptr},  // blanks at the ends are trimmed: accepted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recipients);
    fs::remove(list);
    box_->Messages.clear();
    TEmailValues values;
    values.SendersEmail = "ann@example.org";
    values.Recipients = c.recipients;
    values.PreviewMessage = false;
    values.Choice = TPhotoChoice::pcSelectedCollection;
    const TEmailOutcome outcome = EmailPhotos(*manager_, values);
    if (c.shown == nullptr) {
      EXPECT_EQ(outcome.Delivery.Code, platform::kMailSuccess);
      EXPECT_EQ(ReadFile(list), "bob@example.org\neve@example.org\n");
      continue;
    }
    EXPECT_EQ(outcome.Delivery.Code, platform::kMailInvalidRecipients);
    ASSERT_EQ(box_->Messages.size(), 1u);
    EXPECT_EQ(box_->Messages[0].Text, std::string("Email Error (Invalid recipients)\r\nThe recipient \"") + c.shown +
                                          "\" was refused: it is not a plain e-mail address.");
    EXPECT_FALSE(fs::exists(list)) << ReadFile(list);
  }
  // A message sendmail turns down remembers nobody either, and the error
  // names whom it refused with what it said.
  mail.ExitWith("sendmail", 67);
  // Separators, C1 controls and direction overrides are written out, not
  // obeyed; a long line is cut between characters, never inside one.
  const std::string long_line = std::string(599, 'x') + "\xC3\xA9" + std::string(50, 'y');
  const struct {
    std::string said;
    std::string shown;
  } refusals[] = {
      {"carol@example.org... User unknown\n",
       "\r\nThe recipient \"carol@example.org\" was refused by the mail system:\r\ncarol@example.org... User unknown"},
      {"Mail delivery refused\n\n  no route\x1b[0m\n",
       "\r\nThe mail system said:\r\nMail delivery refused\r\nno route\\x1B[0m"},
      {"", ""},
      {"refused\xE2\x80\xA8\xE2\x80\xA9next\xC2\x85line\n",
       "\r\nThe mail system said:\r\nrefused\\u2028\\u2029next\\u0085line"},
      {"user \xE2\x80\xAEgro.elpmaxe@lorac\xE2\x80\xAC unknown\xE2\x81\xA6!\n",
       "\r\nThe mail system said:\r\nuser \\u202Egro.elpmaxe@lorac\\u202C unknown\\u2066!"},
      {long_line + "\n", "\r\nThe mail system said:\r\n" + std::string(599, 'x') + "..."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.said);
    fs::remove(list);
    box_->Messages.clear();
    mail.SayOnError("sendmail", r.said);
    TEmailValues values;
    values.SendersEmail = "ann@example.org";
    values.Recipients = "bob@example.org;carol@example.org";
    values.PreviewMessage = false;
    EXPECT_EQ(EmailPhotos(*manager_, values).Delivery.Code, platform::kMailUnknownRecipient);
    ASSERT_EQ(box_->Messages.size(), 1u);
    EXPECT_EQ(box_->Messages[0].Text, std::string("Email Error (Unknown recipient)") + r.shown);
    EXPECT_EQ(box_->Messages[0].Text.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_FALSE(fs::exists(list));
  }
}

TEST_F(DeliveryTest, PreviewOpensTheComposeWindowAndKeepsStagedCopies) {
  pictova::test::MailStandIns mail(Path("mail"));
  TEmailValues values;
  values.SendersEmail = "ann@example.org";
  values.Recipients = "bob@example.org";
  values.Subject = "S";
  values.Choice = TPhotoChoice::pcSelectedPhotosInCollection;
  night_->Photos[0]->Modified = true;
  night_->Photos[0]->Graphic = LoadPhotoImage(*manager_, *night_->Photos[0]);
  const TEmailOutcome outcome = EmailPhotos(*manager_, values);
  EXPECT_TRUE(outcome.Delivery.ComposeOpened);
  EXPECT_FALSE(mail.Ran("sendmail"));
  ASSERT_EQ(outcome.Attachments.size(), 1u);
  EXPECT_EQ(mail.Arguments("xdg-email"), (std::vector<std::string>{"--utf8", "--subject", "S", "--attach",
                                                                   outcome.Attachments[0], "bob@example.org"}));
  // The client may read the copy later: it stays until the next start or exit.
  EXPECT_TRUE(fs::exists(outcome.Attachments[0]));
  RemoveMailStaging();
  EXPECT_FALSE(fs::exists(outcome.Attachments[0]));
}

TEST_F(DeliveryTest, WithoutSendmailTheComposeWindowOpensAndSaysWhy) {
  pictova::test::MailStandIns mail(Path("mail"), /*sendmail=*/false);
  TEmailValues values;
  values.SendersEmail = "ann@example.org";
  values.Recipients = "bob@example.org";
  values.PreviewMessage = false;
  const TEmailOutcome outcome = EmailPhotos(*manager_, values);
  EXPECT_TRUE(outcome.Delivery.NoSendmail);
  EXPECT_TRUE(mail.Ran("xdg-email"));
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkInformation);
  EXPECT_NE(box_->Messages[0].Text.find("No sendmail"), std::string::npos);
}

TEST_F(DeliveryTest, NoMailClientIsTheNoMailError) {
  pictova::test::MailStandIns mail(Path("mail"), false, false);
  TEmailValues values;
  values.SendersEmail = "ann@example.org";
  values.Recipients = "bob@example.org";
  const TEmailOutcome outcome = EmailPhotos(*manager_, values);
  EXPECT_EQ(outcome.Delivery.Code, platform::kMailUserAbort);
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text, "Email Error (User cancelled request)");
  EXPECT_TRUE(!fs::exists(outcome.StagingFolder));
}

// ---- Disc staging.

TEST(BurnDialog, AVolumeLabelTheDiscWouldCutIsRefused) {
  const struct {
    std::string label;
    bool joliet, udf;
    const char* errors;
  } cases[] = {
      {"", true, true, ""},
      {std::string(15, 'A'), true, true, ""},
      {std::string(16, 'A'), true, true, "Volume Label must not be longer than 15 characters.\n\r"},
      {std::string(16, 'A'), true, false, ""},
      {std::string(17, 'A'), true, false, "Volume Label must not be longer than 16 characters.\n\r"},
      {std::string(32, 'A'), false, false, ""},
      {std::string(33, 'A'), false, false, "Volume Label must not be longer than 32 characters.\n\r"},
      // Counted as the descriptors hold them: "é" one unit, a clef two.
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3"
       "\xA9\xC3\xA9",
       true, true, ""},
      {std::string(14, 'A') + "\xF0\x9D\x84\x9E", true, true,
       "Volume Label must not be longer than 15 characters.\n\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(BurnErrors(c.label, c.joliet, c.udf), c.errors) << c.label;
}

TEST_F(DeliveryTest, BurnStagingHoldsOnlyThisChoiceUnderSafeFolders) {
  const std::string burn = BurnPath();
  ASSERT_TRUE(StageBurnPhotos(*manager_, TPhotoChoice::pcSelectedAlbum, burn));
  EXPECT_EQ(ReadFile(burn + "/Day 1/b.png"), ReadFile(Path("p1/b.png")));
  EXPECT_EQ(ReadFile(burn + "/.._Night/a.jpg"), ReadFile(Path("p2/a.jpg")));
  // The second burn stages only its own photos.
  ASSERT_TRUE(StageBurnPhotos(*manager_, TPhotoChoice::pcSelectedCollection, burn));
  EXPECT_FALSE(fs::exists(burn + "/Day 1"));
  EXPECT_TRUE(fs::exists(burn + "/.._Night/a.jpg"));
  manager_->CollectionEditor->CollectionChanged(nullptr);
  EXPECT_FALSE(StageBurnPhotos(*manager_, TPhotoChoice::pcSelectedCollection, burn));
}

// ---- Slideshow.

TEST(SlideShowSetup, SettingsBecomeNumbers) {
  pictova::test::ScratchDir dir;
  TIniFile ini((dir / "s.ini").string());
  TSlideShowSettings settings(ini);
  settings.Time = "0.15";
  settings.DisplayTime = "1.5";
  settings.Resolution = "20 [Worst]";
  settings.Rotation = "Rotate 270";
  settings.TileCount = "4";
  settings.BackgroundColor = "clNavy";
  TSlideShowSetup setup = ReadSlideShowSetup(settings);
  EXPECT_EQ(setup.TimeMs, 150);
  EXPECT_EQ(setup.IntervalMs, 1500);
  EXPECT_EQ(setup.Resolution, 20);
  EXPECT_EQ(setup.Rotation, 3);
  EXPECT_EQ(setup.TileCount, 4);
  EXPECT_EQ(setup.BackgroundRgb, 0x000080u);
  settings.DisplayTime = "1,5";
  EXPECT_THROW(ReadSlideShowSetup(settings), EConvertError);
}

// Hand-edited times: the display time stays within the times list, the
// transition time goes on to the animation (which keeps it within 50 to
// 9000 ms); neither is ever converted beyond int's range.
TEST(SlideShowSetup, TimesOutOfRangeAreKeptWithinIt) {
  pictova::test::ScratchDir dir;
  TIniFile ini((dir / "s.ini").string());
  TSlideShowSettings settings(ini);
  const struct {
    const char* text;
    int display_ms;
    int transition_ms;
  } cases[] = {
      {"1.5", 1500, 1500},     {"15", 15000, 15000},       {"0.15", 150, 150},
      {"1e300", 15000, 15000}, {"-1e300", 150, 0},         {"2147483.648", 15000, 15000},
      {"-5", 150, 0},          {"0", 150, 0},              {"-0", 150, 0},
      {"0.1", 150, 100},       {"0.0009", 150, 0},         {"15.0009", 15000, 15000},
      {"4294967.296", 15000, 15000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    settings.DisplayTime = c.text;
    settings.Time = c.text;
    const TSlideShowSetup setup = ReadSlideShowSetup(settings);
    EXPECT_EQ(setup.IntervalMs, c.display_ms);
    EXPECT_EQ(setup.TimeMs, c.transition_ms);
  }
  // Texts that are no finite number stay conversion errors.
  for (const char* text : {"nan", "inf", "-inf", "1e400", ""}) {
    SCOPED_TRACE(text);
    settings.Time = "0.15";
    settings.DisplayTime = text;
    EXPECT_THROW(ReadSlideShowSetup(settings), EConvertError);
    settings.DisplayTime = "1.5";
    settings.Time = text;
    EXPECT_THROW(ReadSlideShowSetup(settings), EConvertError);
  }
}

TEST(SlideShowSetup, PhotosFitInWholePercentSteps) {
  struct Case {
    int w, h, sw, sh, fw, fh, x, y;
  } cases[] = {
      {4000, 3000, 1024, 768, 1000, 750, 12, 9},
      {300, 200, 1024, 768, 300, 200, 362, 284},  // never enlarged
      {1024, 768, 1024, 768, 1024, 768, 0, 0},
      {1025, 10, 1024, 768, 1014, 9, 5, 379},
  };
  for (const Case& c : cases) {
    const TFitSize fit = FitRect(c.w, c.h, c.sw, c.sh);
    const TFitSize at = CenterRect(fit.Width, fit.Height, c.sw, c.sh);
    EXPECT_EQ(fit.Width, c.fw) << c.w;
    EXPECT_EQ(fit.Height, c.fh) << c.w;
    EXPECT_EQ(at.Width, c.x) << c.w;
    EXPECT_EQ(at.Height, c.y) << c.w;
  }
}

TEST_F(DeliveryTest, SlideShowAndPrintChoicesWalkUnlockedPhotos) {
  night_->Photos[0]->IsLocked = true;
  EXPECT_EQ(CollectSlideShowPhotos(*manager_, 1).size(), 2u);
  EXPECT_EQ(CollectSlideShowPhotos(*manager_, 0).size(), 0u);
  EXPECT_EQ(ChosenPhotos(*manager_, TPhotoChoice::pcSelectedPhotos).size(), 2u);
  TPrintValues values;
  values.Width = "4";
  EXPECT_EQ(ReadPrintSizes(values).WidthInches, 4);
  values.Width = "4.5";
  EXPECT_THROW(ReadPrintSizes(values), EConvertError);
}

}  // namespace
}  // namespace pictova::app_test
