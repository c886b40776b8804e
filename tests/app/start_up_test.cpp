/*
 * Tests where the program keeps its files, how staging folders are deleted, and how the data
 * folder is checked. StartUpTest points the XDG config, cache and data homes into a scratch folder
 * and restores the caller's values afterwards. DeleteDirectoryTest fixes the start-up paths to a
 * scratch temp tree and puts a catalogue file outside it, which every deletion must leave alone.
 * DataFolderTest checks CheckDataPath's result and the single error message, if any, that it
 * shows.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "app/data_folder.h"
#include "app/file_utils.h"
#include "app/start_up_paths.h"
#include "platform/os_error.h"
#include "platform/program_folder.h"
#include "platform/recording_message_box.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pictova::app;
using pictova::platform::TMessageKind;
using pictova::platform::TRecordedMessage;
using pictova::platform::TRecordingMessageBox;

class StartUpTest : public pictova::test::ScratchTest {
 protected:
  void SetUp() override {
    // The value or the absence of each variable is saved, so TearDown can restore the exact prior
    // state, unsetting those that were not set before.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", Path("cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", Path("share").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    ClearStartUpPaths();
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A build tree and an unwritable folder both keep user files under the XDG config home. Only a
// program folder that already holds Pictova!.ini is portable and becomes the writable folder
// itself. The data and temp folders follow XDG in every case.
TEST_F(StartUpTest, UserFilesLiveInTheUsersFoldersUnlessTheInstallIsPortable) {
  fs::create_directories(Path("build/bin"));
  fs::create_directories(Path("portable"));
  pictova::test::WriteFile(Path("portable/Pictova!.ini"), "[General]\n");
  const std::string config = Path("config").string() + "/Pictova!/";
  const struct {
    const char* why;
    std::string program_folder;
    std::string writable;
  } cases[] = {
      {"a build tree, writable but no home for user data", Path("build/bin").string(), config},
      {"a folder that cannot be written", "/nonexistent/pictova/bin/", config},
      {"a program folder that holds a settings file", Path("portable").string() + "/",
       Path("portable").string() + "/"},
  };
  for (const auto& c : cases) {
    TStartUpPaths p = ResolveStartUpPaths(c.program_folder);
    // build/bin is given without a trailing slash, yet AppPath still ends in "/".
    EXPECT_EQ(p.AppPath.back(), '/') << c.why;
    EXPECT_EQ(p.WritablePath, c.writable) << c.why;
    EXPECT_EQ(p.UserDataPath, Path("share").string() + "/Pictova!/") << c.why;
    EXPECT_EQ(p.TempPath, Path("cache").string() + "/Pictova!/Temp/") << c.why;
    EXPECT_EQ(p.BurnPath, p.TempPath + "Burn") << c.why;
  }
}

TEST_F(StartUpTest, PathsAreEmptyUntilSetAndAfterClearing) {
  ClearStartUpPaths();
  EXPECT_EQ(AppPath(), "");
  EXPECT_EQ(TempPath(), "");
  // StartUpPaths resolves from the executable's folder, and it creates TempPath if needed.
  StartUpPaths();
  EXPECT_EQ(AppPath(), pictova::platform::ExecutableFolder());
  EXPECT_EQ(BurnPath(), TempPath() + "Burn");
  // The staging folder is there, private to this user.
  EXPECT_EQ(TempPath(), Path("cache").string() + "/Pictova!/Temp/");
  struct stat st;
  ASSERT_EQ(::stat(TempPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Only the owner may read, write or enter the staging folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ClearStartUpPaths();
  EXPECT_EQ(WritablePath(), "");
  EXPECT_EQ(BurnPath(), "");
}

TEST(StartUpPathsTest, AreThereBeforeAnythingSetsThem) {
  // A fresh process, so that no other test has set or cleared them yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style re-runs the test binary, so the child starts with no paths set or cleared
  // by other tests. _Exit reports the result without running destructors. Exit code 0 means all
  // four paths were available without any call that sets them.
  EXPECT_EXIT(
      {
        bool ok = AppPath() == pictova::platform::ExecutableFolder() && !TempPath().empty() &&
                  BurnPath() == TempPath() + "Burn" && !WritablePath().empty();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

class DeleteDirectoryTest : public pictova::test::ScratchTest {
 protected:
  // TempPath is cache/Temp/ and BurnPath lies inside it. data/Albums.dat sits outside the staging
  // folders as the file that must survive every deletion.
  void SetUp() override {
    std::string temp = Path("cache/Temp").string() + "/";
    SetStartUpPaths(
        {Path("bin").string() + "/", Path("config").string() + "/", temp, temp + "Burn", Path("share").string() + "/"});
    fs::create_directories(Path("cache/Temp/Archive/Holiday/Beach"));
    fs::create_directories(Path("cache/Temp/Burn/Album"));
    fs::create_directories(Path("data"));
    pictova::test::WriteFile(Path("data/Albums.dat"), "catalogue");
    pictova::test::WriteFile(Path("cache/Temp/Archive/Holiday/Beach/IMG_1.JPG"), "photo");
  }
  void TearDown() override { ClearStartUpPaths(); }
};

TEST_F(DeleteDirectoryTest, ALinkPointingOutsideGoesWithTheTreeAndItsTargetSurvives) {
  // Both a folder link and a file link inside the tree point outside it. Deleting the tree must
  // remove the links themselves and leave their targets alone.
  fs::create_directory_symlink(Path("data"), Path("cache/Temp/Archive/Holiday/data-link"));
  fs::create_symlink(Path("data/Albums.dat"), Path("cache/Temp/Archive/albums-link"));
  DeleteDirectory(TempPath() + "Archive");
  // symlink_status makes a leftover dangling link still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("cache/Temp/Archive"))));
  EXPECT_EQ(pictova::test::ReadFile(Path("data/Albums.dat")), "catalogue");
  EXPECT_TRUE(fs::exists(Path("cache/Temp/Burn/Album")));
}

TEST_F(DeleteDirectoryTest, BurnPathAndTempPathMayGo) {
  // BurnPath goes first, while its parent is still there. Deleting the whole TempPath then removes
  // everything below it.
  DeleteDirectory(BurnPath());
  EXPECT_FALSE(fs::exists(Path("cache/Temp/Burn")));
  DeleteDirectory(TempPath());
  EXPECT_FALSE(fs::exists(Path("cache/Temp")));
  EXPECT_NO_THROW(DeleteDirectory(TempPath()));  // gone already: nothing to do
}

// Refused deletions throw EInOutError with EPERM. A missing folder, the root, an empty name or a
// path through a file is silently ignored. A ".." path is refused even though it starts under
// TempPath.
TEST_F(DeleteDirectoryTest, OnlyStagingFoldersGoAndMissingFoldersOrTheRootAreLeftAlone) {
  fs::create_directory(Path("bin"));
  enum Outcome { kRefused, kNothing };
  struct Case {
    std::string folder;
    Outcome outcome;
    const char* why;
  } cases[] = {
      {Path("data").string(), kRefused, "a folder outside the staging folders"},
      {Path("cache").string(), kRefused, "the parent of TempPath"},
      {Path("bin").string() + "/", kRefused, "the program folder"},
      {TempPath() + "../../data", kRefused, "a path climbing out with .."},
      {"/", kNothing, "the root folder"},
      {"//", kNothing, "the root folder, spelled twice"},
      {Path("no/such/folder").string(), kNothing, "a missing folder outside the staging folders"},
      {TempPath() + "Missing", kNothing, "a missing staging folder"},
      {Path("data/Albums.dat/below").string(), kNothing, "a path through a file"},
      {"", kNothing, "an empty name"},
  };
  for (const auto& c : cases) {
    if (c.outcome == kRefused) {
      try {
        DeleteDirectory(c.folder);
        ADD_FAILURE() << "not refused: " << c.why;
      } catch (const pictova::platform::EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), EPERM) << c.why;
      }
    } else {
      EXPECT_NO_THROW(DeleteDirectory(c.folder)) << c.why;
    }
  }
  // None of the cases touched the catalogue, the staged photo or the program folder.
  EXPECT_EQ(pictova::test::ReadFile(Path("data/Albums.dat")), "catalogue");
  EXPECT_TRUE(fs::exists(Path("cache/Temp/Archive/Holiday/Beach/IMG_1.JPG")));
  EXPECT_TRUE(fs::exists(Path("bin")));
}

TEST_F(DeleteDirectoryTest, ReadOnlyFilesAndNestedFoldersGoWithTheFolder) {
  pictova::test::WriteFile(Path("cache/Temp/Archive/Holiday/read-only.jpg"), "r");
  ::chmod(Path("cache/Temp/Archive/Holiday/read-only.jpg").c_str(), 0444);
  ::chmod(Path("cache/Temp/Archive/Holiday/Beach").c_str(), 0555);
  // The trailing "/" on the name is accepted.
  DeleteDirectoryRecursive(TempPath() + "Archive/");
  EXPECT_FALSE(fs::exists(Path("cache/Temp/Archive")));
  EXPECT_TRUE(fs::exists(Path("cache/Temp/Burn/Album")));
}

TEST_F(DeleteDirectoryTest, CopiesAndSizes) {
  std::string photo = Path("cache/Temp/Archive/Holiday/Beach/IMG_1.JPG").string();
  CopyFileByStream(photo, Path("copy.jpg").string());
  EXPECT_EQ(pictova::test::ReadFile(Path("copy.jpg")), "photo");
  ::chmod(photo.c_str(), 0444);
  // The size comes back in bytes as a double, 5 for "photo", and read-only permission does not
  // hinder it.
  EXPECT_EQ(FileSizeOf(photo), 5.0);
  EXPECT_FALSE(IsCDROMDrive(photo));
}

using DataFolderTest = pictova::test::ScratchTest;

// The same new path appears twice: the first run creates it with its parents, and the second finds
// it already there, both with no message.
TEST_F(DataFolderTest, Cases) {
  pictova::test::WriteFile(Path("a-file"), "");
  struct Case {
    std::string data_path;
    bool ok;
    const char* message;  // nullptr: none
  } cases[] = {
      {"", false, kDataPathMissingText},
      {Path("a-file/data").string(), false, kDataPathInvalidText},  // cannot be created
      {Path("a-file").string(), false, kDataPathInvalidText},       // exists, but is no folder
      {"Q:\\Photos\\data", false, kDataPathInvalidText},              // a drive of another system
      {"relative/data", false, kDataPathInvalidText},               // would follow the working folder
      {Path("new/parents/data").string(), true, nullptr},           // made with its parents
      {Path("new/parents/data").string(), true, nullptr},           // already there
  };
  for (const auto& c : cases) {
    TRecordingMessageBox box;
    // Each case gets a fresh recording box, so Messages holds only what this call showed.
    EXPECT_EQ(CheckDataPath(c.data_path, box), c.ok) << c.data_path;
    if (c.message == nullptr) {
      EXPECT_TRUE(box.Messages.empty()) << c.data_path;
    } else {
      EXPECT_EQ(box.Messages, (std::vector<TRecordedMessage>{{TMessageKind::mkError, c.message}})) << c.data_path;
    }
  }
  EXPECT_TRUE(fs::is_directory(Path("new/parents/data")));
  // The invalid drive-style and relative names leave nothing created under the working folder.
  EXPECT_FALSE(fs::exists("Q:\\Photos\\data"));
  EXPECT_FALSE(fs::exists("relative"));
  EXPECT_EQ(std::string(kDataPathMissingText),
            "Data path must be specified for application to function.\r\nClosing down application.");
  EXPECT_EQ(std::string(kDataPathInvalidText), "Data path must be valid.\r\nClosing down application.");
}

}  // namespace
