// Archives on a removable drive (a stand-in drive: media.h): how much room
// is asked for, the prompts for further disks with their own texts, what
// an answer without a new disk or a cancel leaves behind, and that a
// drive's label is never touched. Also what naming an archive leaves when
// nothing is saved, and names that are folders.
#include <sys/statvfs.h>

#include "support/test_support.h"
#include "zip/exceptions.h"
#include "zip/file_utils.h"
#include "zip/media.h"
#include "zip/zipper.h"
#include "zip_inspect.h"
#include "zipper_fixture.h"

namespace {

using namespace pictova::zip;
using pictova::test::ReadFile;

using pictova::test::WriteFile;
using pictova::zip::test::Hex;
using pictova::zip::test::RandomText;
using pictova::zip::test::ReadEntryHex;
namespace fs = std::filesystem;

// Everything under `root` lies on a removable disk with `free` bytes left.
class TStandInDrive : public TZaMedia {
 public:
  std::string root;
  std::int64_t free = 0;
  bool IsRemovable(const std::string& path) override { return path.rfind(root, 0) == 0; }
  std::int64_t FreeSpace(const std::string& path) override {
    return path.rfind(root, 0) == 0 ? free : ZaFreeSpace(path);
  }
};

struct TPrompt {
  TZaDiskRequest request;
  std::string caption;
  std::string text;
};

class RemovableMediaTest : public pictova::zip::test::ZipperFixture {
 protected:
  void SetUp() override {
    ZipperFixture::SetUp();
    fs::create_directories(Path("drive"));
    drive_.root = Path("drive").string();
    drive_.free = 1 << 30;
    for (int i = 0; i < 4; ++i) Put("p" + std::to_string(i) + ".bin", RandomText(30000, 40 + i));
  }
  std::string OnDrive() const { return Path("drive/photos.zip").string(); }
  std::unique_ptr<TZaZipper> OpenOnDrive() {
    auto z = std::make_unique<TZaZipper>();
    z->SetBaseDirectory(Base());
    z->SetDiskPrompt([this](TZaDiskRequest request, const std::string& caption, const std::string& text) {
      prompts_.push_back({request, caption, text});
      return answer_(request);
    });
    z->SetFileName(OnDrive());
    return z;
  }
  // Takes the disk out of the drive: its archive file goes to disks/<n>/.
  void SwapDisk(int n) {
    fs::create_directories(Path("disks/" + std::to_string(n)));
    fs::rename(OnDrive(), Path("disks/" + std::to_string(n) + "/photos.zip"));
  }
  std::size_t FilesOnDrive() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(Path("drive")), fs::directory_iterator()));
  }

  TStandInDrive drive_;
  TZaScopedMedia media_{drive_};
  std::vector<TPrompt> prompts_;
  std::function<bool(TZaDiskRequest)> answer_ = [](TZaDiskRequest) { return false; };
};

TEST_F(RemovableMediaTest, AFullDiskAsksForBlankDisksWithItsOwnTextsAndTheSetJoinsUp) {
  drive_.free = 50000;
  int disks = 0;
  answer_ = [&](TZaDiskRequest) {
    SwapDisk(++disks);
    drive_.free = 50000;
    return true;
  };
  auto z = OpenOnDrive();
  z->AddMatchingFiles("*.bin", 0);
  z->SaveArchive();
  ASSERT_EQ(prompts_.size(), 2u);
  for (const TPrompt& p : prompts_) {
    EXPECT_EQ(p.request, drBlankDisk);
    EXPECT_EQ(p.caption, "Insert floppy");
    EXPECT_EQ(p.text, "Insert a blank floppy disk");
  }
  z.reset();
  // The disks in order, as Info-ZIP names a split archive, join into one.
  fs::create_directories(Path("join"));
  fs::copy_file(Path("disks/1/photos.zip"), Path("join/set.z01"));
  fs::copy_file(Path("disks/2/photos.zip"), Path("join/set.z02"));
  fs::copy_file(OnDrive(), Path("join/set.zip"));
  EXPECT_EQ(ReadFile(Path("join/set.z01")).substr(0, 4), std::string("PK\x07\x08", 4));
  for (const char* part : {"join/set.z01", "join/set.z02", "join/set.zip"})
    EXPECT_LE(fs::file_size(Path(part)), 50000u);
  auto joined = pictova::test::Run(
      {"zip", "-q", "-s", "0", Path("join/set.zip").string(), "--out", Path("join/one.zip").string()});
  ASSERT_TRUE(joined.ok()) << joined.out << joined.err;
  auto tested = pictova::test::Run({"unzip", "-t", Path("join/one.zip").string()});
  EXPECT_TRUE(tested.ok()) << tested.out << tested.err;
  EXPECT_EQ(ReadEntryHex(Path("join/one.zip").string(), "p2.bin", ""), Hex(RandomText(30000, 42)));

  // Opening the set asks for the disk its directory starts on, the last
  // one, which is in the drive.
  prompts_.clear();
  answer_ = [](TZaDiskRequest) { return true; };
  z = OpenOnDrive();
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(prompts_[0].request, drNthDisk);
  EXPECT_EQ(prompts_[0].caption, "Insert floppy");
  EXPECT_EQ(prompts_[0].text, "Insert disk number 3 of the spanned disk set");
  EXPECT_EQ(z->Count(), 4);
  Put("late.bin", "late");
  z->AddMatchingFiles("late.bin", 0);
  EXPECT_THROW(z->SaveArchive(), EZaZipSpanOverwrite);
}

TEST_F(RemovableMediaTest, TheSameDiskIsRefusedPlainlyAndACancelLeavesNoHalfArchive) {
  drive_.free = 50000;
  answer_ = [&](TZaDiskRequest) { return prompts_.size() < 2; };  // OK without a new disk, then Cancel
  auto z = OpenOnDrive();
  z->AddMatchingFiles("*.bin", 0);
  EXPECT_THROW(z->SaveArchive(), EZaUserAbort);
  ASSERT_EQ(prompts_.size(), 2u);
  EXPECT_EQ(prompts_[0].text, "Insert a blank floppy disk");
  EXPECT_EQ(prompts_[1].text,
            "The disk in the drive already holds \"" + OnDrive() + "\".\r\nInsert a blank floppy disk");
  z.reset();
  // Neither the first disk's part nor the empty file of the new name stays.
  EXPECT_EQ(FilesOnDrive(), 0u);
}

TEST_F(RemovableMediaTest, WithoutAPromptTheRequestIsCancelled) {
  drive_.free = 50000;
  auto z = std::make_unique<TZaZipper>();
  z->SetBaseDirectory(Base());
  z->SetFileName(OnDrive());
  z->AddMatchingFiles("*.bin", 0);
  EXPECT_THROW(z->SaveArchive(), EZaUserAbort);
  z.reset();
  EXPECT_EQ(FilesOnDrive(), 0u);
}

TEST_F(RemovableMediaTest, AnArchiveAlreadyOnTheDiskIsNeverSpreadOverOthers) {
  auto z = OpenOnDrive();
  z->AddMatchingFiles("p0.bin", 0);
  z->SaveArchive();
  z.reset();
  const std::string before = ReadFile(OnDrive());
  drive_.free = 50000;
  z = OpenOnDrive();
  z->AddMatchingFiles("*.bin", 0);
  try {
    z->SaveArchive();
    FAIL() << "saved";
  } catch (const EZaException& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("There is not enough space on the disk for the archive \"" + OnDrive() + "\": it needs ", 0),
              0u)
        << text;
    EXPECT_NE(text.find(" bytes and 50,000 are free. The archive was left as it was."), std::string::npos) << text;
  }
  EXPECT_TRUE(prompts_.empty());
  z.reset();
  EXPECT_EQ(ReadFile(OnDrive()), before);
  EXPECT_EQ(FilesOnDrive(), 1u);
}

TEST_F(RemovableMediaTest, EveryDiskMustHoldItsRecordsWhole) {
  // A first disk without room for the last central header and the end
  // record (6 + 46 + 22 bytes) is refused before anything is written.
  drive_.free = 60;
  auto z = OpenOnDrive();
  z->AddMatchingFiles("*.bin", 0);
  try {
    z->SaveArchive();
    FAIL() << "saved";
  } catch (const EZaException& e) {
    EXPECT_EQ(std::string(e.what()), "There is not enough space on the disk for the archive \"" + OnDrive() +
                                         "\": its first piece needs 74 bytes and 60 are free. The archive was left "
                                         "as it was.");
  }
  EXPECT_TRUE(prompts_.empty());
  z.reset();
  EXPECT_EQ(FilesOnDrive(), 0u);
  // A further disk with too little room is refused, saying why.
  drive_.free = 50000;
  answer_ = [&](TZaDiskRequest) {
    if (prompts_.size() > 1) return false;
    SwapDisk(1);
    drive_.free = 60;
    return true;
  };
  z = OpenOnDrive();
  z->AddMatchingFiles("*.bin", 0);
  EXPECT_THROW(z->SaveArchive(), EZaUserAbort);
  ASSERT_EQ(prompts_.size(), 2u);
  EXPECT_EQ(prompts_[1].text,
            "The disk in the drive has 60 bytes free; a piece of the archive needs 74.\r\nInsert a blank floppy disk");
}

TEST_F(RemovableMediaTest, ARoomyDiskTakesTheWholeArchiveInOneFile) {
  drive_.free = std::int64_t{5} << 30;  // more than 32 bits can count
  auto z = OpenOnDrive();
  z->AddMatchingFiles("*.bin", 0);
  z->SaveArchive();
  EXPECT_TRUE(prompts_.empty());
  z.reset();
  EXPECT_EQ(ReadFile(OnDrive()).substr(0, 4), std::string("PK\x03\x04", 4));
  auto tested = pictova::test::Run({"unzip", "-t", OnDrive()});
  EXPECT_TRUE(tested.ok()) << tested.out << tested.err;
}

TEST(FreeSpace, IsCountedIn64Bits) {
  struct statvfs sv {};
  ASSERT_EQ(::statvfs("/tmp", &sv), 0);
  const auto expected = static_cast<std::int64_t>(sv.f_bavail) * static_cast<std::int64_t>(sv.f_frsize);
  if (expected <= 2147483647) GTEST_SKIP() << "the temporary folder has less than 2 GB free";
  // The figure moves while others write: compare to within a gigabyte.
  EXPECT_GT(ZaFreeSpace("/tmp"), 2147483647);
  EXPECT_NEAR(static_cast<double>(ZaFreeSpace("/tmp")), static_cast<double>(expected), 1e9);
  EXPECT_EQ(ZaFreeSpace("relative"), -1);
}

// The spanning save of the first test, run under strace by the next one.
TEST_F(RemovableMediaTest, DISABLED_SpanningChild) {
  drive_.free = 50000;
  int disks = 0;
  answer_ = [&](TZaDiskRequest) {
    SwapDisk(++disks);
    return true;
  };
  auto z = OpenOnDrive();
  z->AddMatchingFiles("*.bin", 0);
  z->SaveArchive();
  EXPECT_EQ(disks, 2);
}

TEST(RemovableMedia, ADrivesLabelIsNeverChanged) {
  PICTOVA_REQUIRE_TOOL("strace");
  pictova::test::ScratchDir scratch;
  const std::string log = (scratch / "trace").string();
  const auto traced = pictova::test::Run({"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                                          "trace=ioctl", "-o", log, fs::read_symlink("/proc/self/exe").string(),
                                          "--gtest_filter=RemovableMediaTest.DISABLED_SpanningChild",
                                          "--gtest_also_run_disabled_tests"});
  ASSERT_TRUE(traced.ok()) << traced.out << traced.err;
  EXPECT_NE(traced.out.find("[  PASSED  ] 1 test"), std::string::npos) << traced.out;
  const std::string calls = ReadFile(log);
  EXPECT_EQ(calls.find("SETFSLABEL"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("FS_IOC_SETFSLABEL"), std::string::npos);
}

// ---- Naming an archive.

using NamingTest = pictova::zip::test::ZipperFixture;

TEST_F(NamingTest, ANewNameLeavesNoEmptyFileWhenNothingIsSaved) {
  Put("a.bin", "photo");
  {
    auto z = Open();
    EXPECT_TRUE(fs::exists(Archive()));  // the name is taken at once
  }
  EXPECT_FALSE(fs::exists(Archive()));
  {
    // A save that fails (its file went away) leaves nothing either.
    auto z = Open();
    z->AddMatchingFiles("a.bin", 0);
    fs::remove(Path("base/a.bin"));
    EXPECT_THROW(z->SaveArchive(), EFOpenError);
  }
  EXPECT_FALSE(fs::exists(Archive()));
  {
    TZaZipper z;
    z.SetBaseDirectory(Path("missing").string());
    EXPECT_THROW(z.SetFileName(Archive()), EZaNoSuchDirectory);
  }
  EXPECT_FALSE(fs::exists(Archive()));
  // A saved archive stays, also when it is empty.
  Open()->SaveArchive();
  EXPECT_EQ(fs::file_size(Archive()), 22u);
  // A file of the name put there by someone else is left alone.
  fs::remove(Archive());
  {
    auto z = Open();
    fs::remove(Archive());
    WriteFile(Archive(), "");
  }
  EXPECT_TRUE(fs::exists(Archive()));
}

TEST_F(NamingTest, AFolderIsRefusedAsAFolder) {
  for (const char* folder : {"photos.zip", "plain"}) {
    fs::create_directories(Path(folder));
    TZaZipper z;
    z.SetBaseDirectory(Base());
    try {
      z.SetFileName(Path(folder).string());
      FAIL() << folder;
    } catch (const EFOpenError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + Path(folder).string() + "\": Is a directory");
    }
    EXPECT_TRUE(fs::is_directory(Path(folder)));
  }
  TZaZipper z;
  EXPECT_THROW(z.SetFileName(Path("none.zip").string() + "/"), EFOpenError);
}

}  // namespace
