/*
 * Exercises the platform file helpers against a scratch folder: safe rewrites and copies through a
 * temporary file beside the target, the watches told of those temporary files, reading, sizing,
 * copying, timestamps, private folders, rename without replace and the user folder lookup. Safe
 * writes must keep the mode of the file they replace, follow links to the real file, honour the
 * umask for new files and leave no temporary file behind. UmaskGuard and EnvironmentGuard change
 * process-wide state and restore it on destruction, so a failed check cannot carry a changed umask
 * or environment into later tests.
 */
#include "platform/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/recording_message_box.h"
#include "platform/scripted_directory_dialog.h"
#include "platform/user_folders.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace pf = pictova::platform;
using pictova::test::ReadFile;
using pictova::test::WriteFile;

using FileSystemTest = pictova::test::ScratchTest;

// lstat reports a link's own mode, not its target's. The mask keeps the permission, setuid, setgid
// and sticky bits and drops the file type.
mode_t ModeOf(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST_F(FileSystemTest, SafeWriteReplacesContentKeepsModeAndLeavesNoTemporaryFile) {
  std::string file = Path("settings.ini").string();
  pf::WriteFileSafely(file, "first");
  EXPECT_EQ(ReadFile(file), "first");
  ::chmod(file.c_str(), 0640);
  // The length 15 keeps the embedded NUL and the text after it; a plain C string would stop at the
  // NUL.
  pf::WriteFileSafely(file, std::string("second\0with nul", 15));
  EXPECT_EQ(ReadFile(file), std::string("second\0with nul", 15));
  EXPECT_EQ(ModeOf(file), 0640u);
  int entries = 0;
  // A single entry in the whole scratch folder means no temporary file was left beside
  // settings.ini.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(FileSystemTest, SafeWriteIntoAMissingFolderFailsAndCreatesNothing) {
  EXPECT_THROW(pf::WriteFileSafely(Path("no/such/file").string(), "x"), pf::EInOutError);
  // The failed write must not have made any of the missing folders.
  EXPECT_FALSE(fs::exists(Path("no")));
}

// Sets the process umask for the life of the object.
class UmaskGuard {
 public:
  // umask returns the mask it replaces, which is saved so the destructor can put it back.
  explicit UmaskGuard(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(saved_); }

 private:
  mode_t saved_;
};

TEST_F(FileSystemTest, SafeWriteThroughALinkRewritesTheFileItLeadsTo) {
  fs::create_directories(Path("dotfiles"));
  const std::string real = Path("dotfiles/settings.ini").string();
  WriteFile(real, "old");
  ::chmod(real.c_str(), 0640);
  fs::create_symlink("dotfiles/settings.ini", Path("relative.ini"));
  // absolute.ini leads to relative.ini, whose own target is relative, so writing through
  // absolute.ini takes two hops to reach the real file.
  fs::create_symlink(Path("relative.ini"), Path("absolute.ini"));
  for (const char* name : {"relative.ini", "absolute.ini"}) {
    pf::WriteFileSafely(Path(name).string(), name);
    EXPECT_TRUE(fs::is_symlink(Path(name))) << name;
    EXPECT_EQ(ReadFile(real), name);
    EXPECT_EQ(ModeOf(real), 0640u) << name;
  }
  // Only the real file is in dotfiles, so neither write left a temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("dotfiles")), fs::directory_iterator()), 1);

  // A link to a file not made yet makes it where the link points.
  fs::create_symlink("dotfiles/new.ini", Path("pending.ini"));
  pf::WriteFileSafely(Path("pending.ini").string(), "made");
  EXPECT_TRUE(fs::is_symlink(Path("pending.ini")));
  EXPECT_EQ(ReadFile(Path("dotfiles/new.ini")), "made");

  // Links that lead round in a circle are refused and change nothing.
  fs::create_symlink("loop-b", Path("loop-a"));
  fs::create_symlink("loop-a", Path("loop-b"));
  EXPECT_THROW(pf::WriteFileSafely(Path("loop-a").string(), "x"), pf::EInOutError);
  EXPECT_TRUE(fs::is_symlink(Path("loop-a")));
}

TEST_F(FileSystemTest, NewFilesTakeTheUmask) {
  for (mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
    UmaskGuard guard(mask);
    const std::string name = Path("new" + std::to_string(mask) + ".ini").string();
    pf::WriteFileSafely(name, "x");
    // A new file gets 0666 with the mask's bits cleared: 0644 for 022, 0640 for 027 and 0600 for
    // 077.
    EXPECT_EQ(ModeOf(name), 0666u & ~mask) << std::oct << mask;
    std::string temp;
    // CreateFileBeside returns an open descriptor and sets temp to the new file's name. That file
    // must be in name's folder and take the same mask.
    const int fd = pf::CreateFileBeside(name, temp);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(pf::FolderOf(temp), pf::FolderOf(name));
    EXPECT_EQ(ModeOf(temp), 0666u & ~mask) << std::oct << mask;
    fs::remove(temp);
  }
}

// Each safe rewrite and copy tells the thread's watches of its temporary
// file before the file is there, innermost watch first; a watch that
// throws keeps the file from being made and the old one as it was.
TEST_F(FileSystemTest, TemporaryFilesAreAnnouncedBeforeTheyAreMade) {
  const std::string target = Path("photo.jpg").string();
  WriteFile(target, "old");
  WriteFile(Path("source.jpg"), "new");
  // These are three ways of making a temporary file beside target. The create case closes and
  // removes its file itself.
  const struct {
    const char* what;
    std::function<void()> run;
  } writes[] = {
      {"write", [&] { pf::WriteFileSafely(target, "new"); }},
      {"copy", [&] { pf::CopyFileSafely(Path("source.jpg").string(), target); }},
      {"create", [&] {
         std::string temp;
         ::close(pf::CreateFileBeside(target, temp));
         fs::remove(temp);
       }},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.what);
    std::vector<std::string> heard;
    {
      // outer is made before inner, yet heard must start with inner, so the newest watch is told
      // first.
      pf::TTempFileWatch outer([&](const std::string& temp) { heard.push_back("outer " + temp); });
      pf::TTempFileWatch inner([&](const std::string& temp) {
        // During the announcement the file must not exist yet, must pass IsTempFileName, and its
        // name must begin with target followed by .tmp.
        EXPECT_FALSE(fs::exists(temp)) << temp;
        EXPECT_TRUE(pf::IsTempFileName(temp)) << temp;
        EXPECT_EQ(temp.rfind(target + ".tmp", 0), 0u) << temp;
        heard.push_back("inner " + temp);
      });
      w.run();
    }
    ASSERT_EQ(heard.size(), 2u);
    // substr(6) drops the six-character prefix 'inner ' or 'outer ', so both watches must have
    // heard the same name.
    EXPECT_EQ(heard[0].substr(6), heard[1].substr(6));
    EXPECT_EQ(heard[0].rfind("inner ", 0), 0u);
    // Without a watch nothing is told.
    w.run();
    EXPECT_EQ(heard.size(), 2u);
    // A watch that throws ENOSPC must stop write and copy before the target changes. The create
    // case is not run under it.
    pf::TTempFileWatch refusing([](const std::string& temp) { throw pf::EInOutError(ENOSPC, temp); });
    WriteFile(target, "old");
    if (std::string(w.what) != "create") {
      EXPECT_THROW(w.run(), pf::EInOutError);
      EXPECT_EQ(ReadFile(target), "old");
    }
    // Two entries, photo.jpg and source.jpg, mean no temporary file survived any run, the refused
    // ones included.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
  }
}

// A temporary name is a non-empty base, then .tmp, then eight lowercase letters or digits ending
// the last path part. Uppercase, seven characters, a further extension or a folder of that form do
// not count.
TEST(TempFileNameTest, KnowsTheNamesOfTemporaryFiles) {
  const struct {
    const char* path;
    bool temp;
  } cases[] = {
      {"/u/photos.zip.tmp0a1b2c3d", true},       {"photos.zip.tmpzzzzzzzz", true},
      {"/u/a.tmp01234567", true},                {"/u/.tmp01234567", false},
      {"/u/photos.zip.tmp0a1b2c3d.zip", false},  {"/u/photos.zip.tmp0a1b2c3", false},
      {"/u/photos.zip.tmp0A1B2C3D", false},      {"/u/photos.zip.TMP0a1b2c3d", false},
      {"/u/x.tmp01234567/photo.jpg", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pf::IsTempFileName(c.path), c.temp) << c.path;
}

// A bare name gives '.', a file in / gives '/', and a trailing slash is dropped, so /x/y/ gives
// /x/y, not /x.
TEST(FolderOfTest, NamesTheFolderThatASafeWriteSyncs) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {{"a/b/c.jpg", "a/b"}, {"/top.iso", "/"}, {"bare.ini", "."}, {"/x/y/", "/x/y"}};
  for (const auto& c : cases) EXPECT_EQ(pf::FolderOf(c.path), c.folder) << c.path;
}

TEST_F(FileSystemTest, ReadWholeFileTellsMissingFromUnreadable) {
  std::string out = "stale";
  // A missing file returns false and empties out instead of throwing, so no stale content
  // survives.
  EXPECT_FALSE(pf::ReadWholeFile(Path("missing").string(), out, 100));
  EXPECT_TRUE(out.empty());

  WriteFile(Path("f"), "0123456789");
  ASSERT_TRUE(pf::ReadWholeFile(Path("f").string(), out, 10));
  EXPECT_EQ(out, "0123456789");
  // The size limit is inclusive: the ten-byte file reads with a limit of 10 but throws EFBIG with
  // 9.
  try {
    pf::ReadWholeFile(Path("f").string(), out, 9);
    ADD_FAILURE() << "oversized file accepted";
  } catch (const pf::EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), EFBIG);
  }
  // A folder throws, because false is kept for a file that is missing.
  EXPECT_THROW(pf::ReadWholeFile(dir_.path().string(), out, 100), pf::EInOutError);
}

TEST_F(FileSystemTest, ReadOnlyFilesAreMeasuredAndCopied) {
  WriteFile(Path("photo.jpg"), std::string(1234, 'p'));
  ::chmod(Path("photo.jpg").c_str(), 0444);
  EXPECT_EQ(pf::FileSizeInBytes(Path("photo.jpg").string()), 1234u);
  WriteFile(Path("copy.jpg"), std::string(5000, 'o'));
  // copy.jpg starts at 5000 bytes, more than the 1234-byte source, so equal content afterwards
  // shows the destination was cut to the source's length.
  pf::CopyFileContents(Path("photo.jpg").string(), Path("copy.jpg").string());
  EXPECT_EQ(ReadFile(Path("copy.jpg")), std::string(1234, 'p'));
  EXPECT_THROW(pf::FileSizeInBytes(Path("gone.jpg").string()), pf::EInOutError);
  try {
    pf::FileSizeInBytes(Path("").string());  // the scratch folder itself
    ADD_FAILURE() << "a folder has no size";
  } catch (const pf::EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), EISDIR);
  }
  EXPECT_THROW(pf::CopyFileContents(Path("gone.jpg").string(), Path("x").string()), pf::EInOutError);
}

TEST_F(FileSystemTest, CopyingAFileOntoItselfIsRefusedAndLosesNothing) {
  WriteFile(Path("photo.jpg"), "photo bytes");
  fs::create_directory(Path("sub"));
  fs::create_hard_link(Path("photo.jpg"), Path("hard.jpg"));
  fs::create_symlink(Path("photo.jpg"), Path("soft.jpg"));
  // These are four names for the same file: its path, a path through sub/.., a hard link and a
  // symlink. The hard link shares no path text with the source, so a check on names alone would
  // miss it. Each must throw EINVAL and leave the photo whole.
  for (const std::string& destination :
       {Path("photo.jpg").string(), Path("sub/../photo.jpg").string(), Path("hard.jpg").string(),
        Path("soft.jpg").string()}) {
    try {
      pf::CopyFileContents(Path("photo.jpg").string(), destination);
      ADD_FAILURE() << "copied onto itself: " << destination;
    } catch (const pf::EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), EINVAL) << destination;
    }
    EXPECT_EQ(ReadFile(Path("photo.jpg")), "photo bytes") << destination;
  }
}

TEST_F(FileSystemTest, ErrorsCarryTheSystemTextAndThePath) {
  try {
    pf::FileModifiedTime(Path("gone.jpg").string());
    FAIL();
  } catch (const pf::EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOENT);
    // what() is the system's text for the code, then a colon, a space and the path.
    EXPECT_EQ(std::string(e.what()), "No such file or directory: " + Path("gone.jpg").string());
  }
}

TEST_F(FileSystemTest, ModifiedTimesAreSetAndReadBack) {
  pf::WriteFileSafely(Path("photo.jpg").string(), "bytes");
  // The half second in tv_nsec checks that sub-second precision survives setting the time and
  // reading it back.
  const timespec when{1563095286, 500000000};
  pf::SetFileModifiedTime(Path("photo.jpg").string(), when);
  const timespec read = pf::FileModifiedTime(Path("photo.jpg").string());
  EXPECT_EQ(read.tv_sec, when.tv_sec);
  EXPECT_EQ(read.tv_nsec, when.tv_nsec);
  EXPECT_THROW(pf::SetFileModifiedTime(Path("gone.jpg").string(), when), pf::EInOutError);
}

TEST_F(FileSystemTest, PrivateFoldersAreMode0700AndNeverALink) {
  std::string folder = Path("cache/Pictova!/Temp/").string();
  pf::MakePrivateFolder(folder);
  EXPECT_EQ(ModeOf(Path("cache/Pictova!/Temp")), 0700u);
  ::chmod(Path("cache/Pictova!/Temp").c_str(), 0755);
  // A second call on a folder loosened to 0755 tightens it to 0700 again. The trailing slash in
  // folder is accepted.
  pf::MakePrivateFolder(folder);
  EXPECT_EQ(ModeOf(Path("cache/Pictova!/Temp")), 0700u);

  fs::create_directory(Path("elsewhere"));
  fs::create_directory_symlink(Path("elsewhere"), Path("cache/link"));
  // A link named as the private folder is refused rather than used.
  EXPECT_THROW(pf::MakePrivateFolder(Path("cache/link").string()), pf::EInOutError);
  EXPECT_EQ(ModeOf(Path("elsewhere")) & 0700, 0700u);

  WriteFile(Path("file"), "");
  // A path below a regular file throws.
  EXPECT_THROW(pf::MakePrivateFolder(Path("file/sub").string()), pf::EInOutError);
}

TEST_F(FileSystemTest, OrdinaryFoldersAreNotOnADisc) {
  EXPECT_FALSE(pf::IsOnOpticalDisc(dir_.path().string()));
  // A missing path gives false instead of throwing.
  EXPECT_FALSE(pf::IsOnOpticalDisc(Path("missing").string()));
}

class EnvironmentGuard {
 public:
  // Saves each variable's presence and value so the destructor can restore it or unset it again.
  explicit EnvironmentGuard(std::vector<std::string> names) : names_(std::move(names)) {
    for (const auto& n : names_) {
      const char* v = std::getenv(n.c_str());
      // The flag keeps an unset variable apart from one set to an empty string.
      saved_.emplace_back(v != nullptr, v != nullptr ? v : "");
    }
  }
  ~EnvironmentGuard() {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (saved_[i].first)
        ::setenv(names_[i].c_str(), saved_[i].second.c_str(), 1);
      else
        ::unsetenv(names_[i].c_str());
    }
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::pair<bool, std::string>> saved_;
};

TEST(UserFolders, FollowTheXdgRules) {
  EnvironmentGuard guard({"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"});
  ::setenv("HOME", "/home/ann", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("XDG_DATA_HOME");
  // With the XDG variables unset, the folders fall back to HOME under .config, .cache and
  // .local/share, each ending in a slash.
  EXPECT_EQ(pf::UserConfigFolder("Pictova!"), "/home/ann/.config/Pictova!/");
  EXPECT_EQ(pf::UserCacheFolder("Pictova!"), "/home/ann/.cache/Pictova!/");
  EXPECT_EQ(pf::UserDataFolder("Pictova!"), "/home/ann/.local/share/Pictova!/");
  ::setenv("XDG_CONFIG_HOME", "/cfg/", 1);
  ::setenv("XDG_CACHE_HOME", "relative/ignored", 1);
  ::setenv("XDG_DATA_HOME", "/srv/share", 1);
  // An absolute setting is used with no doubled slash. The relative XDG_CACHE_HOME is ignored, so
  // the HOME fallback stays.
  EXPECT_EQ(pf::UserConfigFolder("Pictova!"), "/cfg/Pictova!/");
  EXPECT_EQ(pf::UserCacheFolder("Pictova!"), "/home/ann/.cache/Pictova!/");
  EXPECT_EQ(pf::UserDataFolder("Pictova!"), "/srv/share/Pictova!/");
}

TEST(RecordingMessageBox, RecordsEveryMessageAndAnswersFromItsScript) {
  pf::TRecordingMessageBox box(/*default_answer=*/false);
  // Answers are used in turn, and once they run out the constructor's default, false, is returned.
  // Every message, answered or not, is recorded with its kind and text.
  box.Answers = {true};
  box.Error("e");
  EXPECT_TRUE(box.Confirm("first?"));
  EXPECT_FALSE(box.Confirm("second?"));
  box.Information("i");
  std::vector<pf::TRecordedMessage> expected = {{pf::TMessageKind::mkError, "e"},
                                                {pf::TMessageKind::mkConfirmation, "first?"},
                                                {pf::TMessageKind::mkConfirmation, "second?"},
                                                {pf::TMessageKind::mkInformation, "i"}};
  EXPECT_EQ(box.Messages, expected);
}

TEST(ScriptedDirectoryDialog, AnswersInTurnThenCancels) {
  pf::TScriptedDirectoryDialog dialog;
  // A nullopt answer cancels and leaves folder as it was, and with no answers left Execute returns
  // false. Presets records folder as each call found it.
  dialog.Answers = {std::nullopt, "/data/photos"};
  std::string folder = "/app/data";
  EXPECT_FALSE(dialog.Execute(folder));
  EXPECT_EQ(folder, "/app/data");
  EXPECT_TRUE(dialog.Execute(folder));
  EXPECT_EQ(folder, "/data/photos");
  EXPECT_FALSE(dialog.Execute(folder));
  EXPECT_EQ(dialog.Presets, (std::vector<std::string>{"/app/data", "/app/data", "/data/photos"}));
}

TEST_F(FileSystemTest, RenameNeverReplacesAnExistingFile) {
  const std::string a = Path("a.jpg").string(), b = Path("b.jpg").string(), c = Path("c.jpg").string();
  WriteFile(a, "photo a");
  WriteFile(b, "photo b");
  try {
    // An existing target must give EEXIST, with both files keeping their content. To a free name,
    // the file moves.
    pf::RenameNoReplace(a, b);
    FAIL() << "replaced an existing file";
  } catch (const pf::EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), EEXIST);
  }
  EXPECT_EQ(ReadFile(a), "photo a");
  EXPECT_EQ(ReadFile(b), "photo b");
  pf::RenameNoReplace(a, c);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(ReadFile(c), "photo a");
}

}  // namespace
