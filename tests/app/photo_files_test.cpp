// File names and places made from catalogue text, the safe replacement of a
// photo file, and renaming by a pattern that would collide.

#include <sys/stat.h>
#include <unistd.h>

#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/files/photo_files.h"
#include "app/start_up_paths.h"
#include "catalogue_fixture.h"
#include "platform/file_system.h"
#include "platform/os_error.h"

namespace pictova::app_test {
namespace {

namespace fs = std::filesystem;
using pictova::test::ReadFile;
using pictova::test::WriteFile;

TEST(PhotoFileNames, ComponentsFromNamesAreSafe) {
  struct Case {
    const char* name;
    const char* safe;
  } cases[] = {{"Day 1", "Day 1"}, {"a/b", "a_b"}, {"..", "__"}, {".", "_"}, {"", "_"},
               {"tab\there", "tab_here"}, {"été", "été"}, {"..x", "..x"}};
  for (const Case& c : cases) EXPECT_EQ(SafeNameComponent(c.name), c.safe) << c.name;
  EXPECT_THROW(SafeNameComponent(std::string(256, 'x')), platform::EInOutError);
  EXPECT_EQ(SafeRelativeFolder("Trip/../../etc/"), "Trip/__/__/etc/");
  EXPECT_EQ(SafeRelativeFolder("/Trip//Day 1/"), "Trip/Day 1/");
  EXPECT_EQ(SafeRelativeFolder(""), "");
}

class PhotoFilesTest : public CatalogueFixture {};

TEST_F(PhotoFilesTest, FoldersStayInsideTheirRoot) {
  fs::create_directories(Path("export"));
  EXPECT_EQ(MakeFolderInside(Path("export").string(), "../../x/"), Path("export").string() + "/__/__/x/");
  EXPECT_TRUE(fs::is_directory(Path("export/__/__/x")));
  EXPECT_FALSE(fs::exists(Path("x")));
  // A link inside the root that leads out is refused.
  fs::create_directories(Path("elsewhere"));
  fs::create_directory_symlink(Path("elsewhere"), Path("export/Trip"));
  try {
    MakeFolderInside(Path("export").string(), "Trip/Day 1/");
    FAIL() << "followed a link out of the root";
  } catch (const platform::EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), EPERM);
  }
  // Nothing was made where the link leads.
  EXPECT_TRUE(fs::is_empty(Path("elsewhere")));
  // A link that stays inside the root is taken; a file on the way is no folder.
  fs::create_directories(Path("export/Kept"));
  fs::create_directory_symlink(Path("export/Kept"), Path("export/Same"));
  EXPECT_EQ(MakeFolderInside(Path("export").string() + "/", "Same/Day 2/"), Path("export").string() + "/Same/Day 2/");
  EXPECT_TRUE(fs::is_directory(Path("export/Kept/Day 2")));
  WriteFile(Path("export/file"), "x");
  EXPECT_THROW(MakeFolderInside(Path("export").string(), "file/Day 3/"), platform::EInOutError);
}

TEST_F(PhotoFilesTest, RenamedNamesFollowThePattern) {
  TRenameValues values;
  values.Pattern = "%C-%N %A";
  EXPECT_EQ(RenamedBaseName(values, "Summer", "Trip", 3), "Trip-3 Summer");
  values.ReplaceSpaces = true;
  values.Case = TRenameCase::rcUpper;
  EXPECT_EQ(RenamedBaseName(values, "Summer", "Trip", 3), "TRIP-3_SUMMER");
  values.Case = TRenameCase::rcLower;
  values.Pattern = "%A/%C";
  EXPECT_EQ(RenamedBaseName(values, "../..", "x", 1), ".._.._x");
}

TEST_F(PhotoFilesTest, ReplacingAFileThatCannotBeRecordedPutsTheOldOneBack) {
  WriteFile(Path("photo.jpg"), "old bytes");
  ::chmod(Path("photo.jpg").c_str(), 0640);
  EXPECT_THROW(platform::ReplaceFileThen(Path("photo.jpg").string(), "new bytes",
                                         [] { throw std::runtime_error("row update failed"); }),
               std::runtime_error);
  EXPECT_EQ(ReadFile(Path("photo.jpg")), "old bytes");
  platform::ReplaceFileThen(Path("photo.jpg").string(), "new bytes", [] {});
  EXPECT_EQ(ReadFile(Path("photo.jpg")), "new bytes");
  struct stat st;
  ASSERT_EQ(::stat(Path("photo.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary or kept copy is left
}

TEST_F(PhotoFilesTest, RenamingIntoTakenNamesLeavesEveryFileIntact) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  fs::create_directories(Path("p"));
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) MakeImage(Path(std::string("p/") + name).string(), 16, 16);
  // Trip-2.jpg is taken on disk by a file the catalogue does not know.
  WriteFile(Path("p/Day 1-2.jpg"), "someone else's file");
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator(Path("p"))) before[entry.path().filename()] = ReadFile(entry.path());
  manager_->PhotoEditor->AddFiles({Path("p/a.jpg").string(), Path("p/b.jpg").string(), Path("p/c.jpg").string()});
  RunLoaders();
  box_->Messages.clear();

  TRenameValues values;
  values.Pattern = "%C-%N";
  values.ApplyToFileName = true;
  values.Choice = TPhotoChoice::pcSelectedCollection;
  dialogs_.Renames.push_back(values);
  manager_->PhotoEditor->RenamePhotos();
  TAlbumCollection& day = *manager_->CollectionEditor->CurrentCollection;
  EXPECT_EQ(day.Photos[0]->FileName(), "Day 1-1.jpg");
  EXPECT_EQ(day.Photos[1]->FileName(), "b.jpg");  // its new name was taken
  EXPECT_EQ(day.Photos[2]->FileName(), "Day 1-3.jpg");
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text, "The following filenames already exist in collection: \r\n\r\nDay 1-2.jpg\r\n");
  // Every byte of every file is still there, under its own or its new name.
  EXPECT_EQ(ReadFile(Path("p/Day 1-2.jpg")), before["Day 1-2.jpg"]);
  EXPECT_EQ(ReadFile(Path("p/Day 1-1.jpg")), before["a.jpg"]);
  EXPECT_EQ(ReadFile(Path("p/b.jpg")), before["b.jpg"]);
  EXPECT_EQ(ReadFile(Path("p/Day 1-3.jpg")), before["c.jpg"]);
  // The rows follow the files.
  for (const auto& photo : day.Photos)
    EXPECT_EQ(store_.PhotoRows.at({photo->AlbumId, photo->Id}).FileName, photo->FileName());

  // Within the collection: "Selected Photos In Collection" lists a name
  // another photo has, and that photo keeps its file.
  values.Pattern = "b";
  values.Choice = TPhotoChoice::pcSelectedPhotosInCollection;
  day.Photos[0]->Selected = true;
  dialogs_.Renames.push_back(values);
  box_->Messages.clear();
  manager_->PhotoEditor->RenamePhotos();
  EXPECT_EQ(day.Photos[0]->FileName(), "Day 1-1.jpg");
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text, "The following filenames already exist in collection: \r\n\r\nb.jpg\r\n");

  // A name too long for the catalogue (or a file name for the disk) is not
  // given at all: no photo gets it cut, and the files stay as they were.
  const std::string long_name(252, 'x');  // with the number and ".jpg", 257 bytes
  for (const bool to_file : {false, true}) {
    values.Pattern = to_file ? long_name + "%N" : std::string(300, 'y');
    values.ApplyToName = true;
    values.ApplyToFileName = to_file;
    values.Choice = TPhotoChoice::pcSelectedCollection;
    dialogs_.Renames.push_back(values);
    box_->Messages.clear();
    manager_->PhotoEditor->RenamePhotos();
    EXPECT_EQ(day.Photos[0]->FileName(), "Day 1-1.jpg");
    EXPECT_EQ(day.Photos[2]->Name, store_.PhotoRows.at({day.Photos[2]->AlbumId, day.Photos[2]->Id}).Caption);
    for (const auto& photo : day.Photos) EXPECT_LE(photo->Name.size(), 255u);
    ASSERT_EQ(box_->Messages.size(), 1u);
    EXPECT_EQ(box_->Messages[0].Text,
              "The new names of the following photos are too long to be given whole; they keep their names: "
              "\r\n\r\nb.jpg\r\nDay 1-1.jpg\r\nDay 1-3.jpg\r\n");
  }
  EXPECT_TRUE(fs::exists(Path("p/Day 1-1.jpg")));
}

TEST_F(PhotoFilesTest, ExportWritesUnderSafeCollectionFolders) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  ASSERT_TRUE(manager_->CollectionEditor->AddCollection("../../out", "", false));
  fs::create_directories(Path("p"));
  MakeImage(Path("p/a.jpg").string(), 16, 16);
  manager_->PhotoEditor->AddFiles({Path("p/a.jpg").string()});
  RunLoaders();
  fs::create_directories(Path("export"));
  WriteFile(Path("export/keep.txt"), "x");
  TExportValues values;
  values.Folder = Path("export").string();
  values.Choice = TPhotoChoice::pcSelectedCollection;
  dialogs_.Exports.push_back(values);
  manager_->PhotoEditor->ExportPhotos();
  const fs::path written = Path("export/Day 1/.._.._out/a.jpg");
  ASSERT_TRUE(fs::exists(written));
  EXPECT_EQ(ReadFile(written), ReadFile(Path("p/a.jpg")));
  // An existing file is kept unless overwriting was asked for.
  WriteFile(written, "older export");
  dialogs_.Exports.push_back(values);
  manager_->PhotoEditor->ExportPhotos();
  EXPECT_EQ(ReadFile(written), "older export");
  values.OverrideExisting = true;
  dialogs_.Exports.push_back(values);
  manager_->PhotoEditor->ExportPhotos();
  EXPECT_EQ(ReadFile(written), ReadFile(Path("p/a.jpg")));
}

}  // namespace
}  // namespace pictova::app_test

namespace pictova::app_test {
namespace {

TEST_F(PhotoFilesTest, TheWallpaperIsACopyHandedToTheDesktop) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  fs::create_directories(Path("p"));
  MakeImage(Path("p/a.jpg").string(), 16, 16);
  manager_->PhotoEditor->AddFiles({Path("p/a.jpg").string()});
  RunLoaders();
  manager_->PhotoEditor->ShowCurrentPhoto(0);
  // The user's folders and a stand-in for the desktop's setting command.
  TStartUpPaths paths;
  paths.UserDataPath = Path("user").string() + "/";
  SetStartUpPaths(paths);
  fs::create_directories(Path("bin"));
  WriteFile(Path("bin/gsettings"), "#!/bin/sh\necho \"$@\" >> '" + Path("calls").string() + "'\n");
  fs::permissions(Path("bin/gsettings"), fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", (Path("bin").string() + ":" + old_path).c_str(), 1);
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  manager_->PhotoEditor->SetWallpaper(true);
  ::setenv("XDG_CURRENT_DESKTOP", "sway", 1);
  ::unsetenv("DESKTOP_SESSION");
  manager_->PhotoEditor->SetWallpaper(false);
  ::setenv("PATH", old_path.c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
  ClearStartUpPaths();
  const fs::path copy = Path("user/WallPapers/a.jpg");
  EXPECT_EQ(ReadFile(copy), ReadFile(Path("p/a.jpg")));
  EXPECT_EQ(ReadFile(Path("calls")),
            "set org.gnome.desktop.background picture-uri 'file://" + copy.string() +
                "'\nset org.gnome.desktop.background picture-options 'wallpaper'\n");
  // No desktop: one clear message, nothing thrown.
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkError);
  EXPECT_NE(box_->Messages[0].Text.find("no supported desktop"), std::string::npos);
}

}  // namespace
}  // namespace pictova::app_test
