// The zipper component and its archive object: opening, adding, naming,
// duplicates, the save cycle and its safety, checked with Python's zipfile
// and Info-ZIP.
#include <fcntl.h>
#include <sys/stat.h>

#include <random>

#include "support/test_support.h"
#include "zip/arc_type.h"
#include "zip/exceptions.h"
#include "zip/zip_archive.h"
#include "zip/zipper.h"
#include "zip_inspect.h"
#include "zipper_fixture.h"

namespace {

using namespace pictova::zip;
using pictova::test::ReadFile;
using pictova::test::Run;
using pictova::test::WriteFile;
using pictova::zip::test::Hex;
using pictova::zip::test::ListZip;
using pictova::zip::test::RandomText;
using pictova::zip::test::ReadEntryHex;
using pictova::zip::test::ZipperFixture;
namespace fs = std::filesystem;

class ZipperTest : public ZipperFixture {
 protected:
  // Counts regular files directly in the scratch folder, not in its subfolders, so any temporary
  // file left beside the archive raises the count above 1.
  std::size_t FilesInScratch() {
    std::size_t n = 0;
    for (auto& e : fs::directory_iterator(dir_.path())) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
};

TEST_F(ZipperTest, NewComponentDefaults) {
  TZaZipper z;
  EXPECT_EQ(z.CompressionMethodToUse(), smBestMethod);
  EXPECT_EQ(z.DeflationOption(), doNormal);
  EXPECT_EQ(z.StoreOptions().Bits(), 5);
  EXPECT_EQ(z.SpanningThreshold(), 0);
  EXPECT_EQ(z.Version(), "3.04");
  // The version is fixed: setting another one is ignored.
  z.SetVersion("9.99");
  EXPECT_EQ(z.Version(), "3.04");
  EXPECT_EQ(z.Archive(), nullptr);
  EXPECT_FALSE(z.Logging());
}

TEST_F(ZipperTest, AddingWithoutAnArchiveRaisesNoArchive) {
  TZaZipper z;
  try {
    z.AddMatchingFiles("a.jpg", 0);
    FAIL();
  } catch (const EZaNoArchive& e) {
    // With no file name the zipper has no archive, so adds and comment changes raise EZaNoArchive
    // (code 27), while SaveArchive just returns.
    EXPECT_STREQ(e.what(), "Archive does not exist - FileName is blank");
    EXPECT_EQ(e.ErrorCode(), 27);
  }
  EXPECT_THROW(z.SetZipfileComment("x"), EZaNoArchive);
  z.SaveArchive();  // nothing to do
}

TEST_F(ZipperTest, MissingBaseDirectoryIsRefusedWhenTheArchiveOpens) {
  TZaZipper z;
  z.SetBaseDirectory(Path("missing").string());
  // The base folder is checked when the archive opens. The archive object is created anyway, and
  // setting a missing base folder directly is refused too.
  EXPECT_THROW(z.SetFileName(Archive()), EZaNoSuchDirectory);
  EXPECT_NE(z.Archive(), nullptr);
  EXPECT_THROW(z.SetBaseDirectory(Path("missing2").string()), EZaNoSuchDirectory);
  z.SetBaseDirectory(Base() + "/");
  // A trailing slash is dropped from the base folder.
  EXPECT_EQ(z.BaseDirectory(), Base());
}

TEST_F(ZipperTest, ANewNameMakesAnEmptyFileAndAnEmptyArchiveIs22Bytes) {
  auto z = Open();
  // Opening a new name creates a zero-byte file right away.
  EXPECT_TRUE(fs::exists(Archive()));
  EXPECT_EQ(fs::file_size(Archive()), 0u);
  z->SaveArchive();
  const std::string bytes = ReadFile(Archive());
  // An empty archive is its end record alone: the signature and 18 zero bytes for counts, sizes,
  // offset and comment length.
  EXPECT_EQ(bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // Freeing the component and opening the file again reads it as empty.
  z = Open();
  EXPECT_EQ(z->Count(), 0);
  auto listing = ListZip(Archive());
  EXPECT_TRUE(listing.ok) << listing.error;
  EXPECT_TRUE(listing.entries.empty());
}

TEST_F(ZipperTest, ExistingEmptyZipIsAnEmptyArchiveAndOtherFilesAreRefused) {
  WriteFile(Archive(), "");
  auto z = Open();
  // An existing zero-byte file opens as an empty archive.
  EXPECT_EQ(z->Count(), 0);
  z.reset();
  WriteFile(Archive(), "this is not a zip file at all");
  try {
    Open();
    FAIL();
  } catch (const EZaUnhandledType& e) {
    EXPECT_STREQ(e.what(), "Unhandled Archive Type");
  }
  // A file starting with "PK" but with no end record is refused just the same, and is left
  // untouched.
  WriteFile(Archive(), "PK but no end record anywhere in here");
  EXPECT_THROW(Open(), EZaUnhandledType);
  EXPECT_EQ(ReadFile(Archive()), "PK but no end record anywhere in here");
  TZaZipper other;
  // A name that does not yet exist is judged by its extension, and .rar is not handled.
  EXPECT_THROW(other.SetFileName(Path("photos.rar").string()), EZaUnhandledType);
}

TEST_F(ZipperTest, PasswordReachesTheArchiveBeforeAndAfterFileName) {
  TZaZipper before;
  before.SetPassword("first");
  before.SetBaseDirectory(Base());
  before.SetFileName(Archive());
  // A password set before the file name reaches the archive once it opens, and later changes are
  // passed on too.
  EXPECT_EQ(dynamic_cast<TZaZipArchive*>(before.Archive())->Password(), "first");
  before.SetPassword("second");
  EXPECT_EQ(dynamic_cast<TZaZipArchive*>(before.Archive())->Password(), "second");
}

TEST_F(ZipperTest, StoredNamesFollowTheStoreOptionsAndNeverKeepDots) {
  Put("photos/a.jpg", "A");
  Put("photos/sub/b.jpg", "B");
  Put("c.jpg", "C");
  fs::create_directories(Path("base/inner"));
  struct Case {
    const char* mask;
    TZaStoreOptions options;
    const char* stored;
  };
  // Backslashes become slashes. soStripPath keeps only the file name. "." and ".." segments are
  // resolved even without soRemoveDots.
  const Case cases[] = {
      {"photos/a.jpg", {soStripDrive, soRemoveDots}, "photos/a.jpg"},
      {"photos\\a.jpg", {soStripDrive, soRemoveDots}, "photos/a.jpg"},
      {"photos/a.jpg", {soStripDrive, soStripPath}, "a.jpg"},
      {"photos/./sub/../a.jpg", {soStripDrive}, "photos/a.jpg"},
      {"inner/../c.jpg", {soStripDrive}, "c.jpg"},
      {"photos/sub/./b.jpg", {soStripDrive, soRemoveDots}, "photos/sub/b.jpg"},
  };
  for (const Case& c : cases) {
    fs::remove(Archive());
    auto z = Open(c.options);
    z->AddMatchingFiles(c.mask, 0);
    ASSERT_EQ(z->Count(), 1) << c.mask;
    EXPECT_EQ(z->Items(0)->StoredName(), c.stored) << c.mask;
  }
  // A mask above the base folder loses its leading dots.
  fs::remove(Archive());
  auto z = std::make_unique<TZaZipper>();
  z->SetBaseDirectory(Path("base/inner").string());
  z->SetFileName(Archive());
  // Relative to base/inner, "../c.jpg" lies above the base folder and is stored as c.jpg.
  z->AddMatchingFiles("../c.jpg", 0);
  z->AddMatchingFiles(Path("base/photos/a.jpg").string(), 0);
  ASSERT_EQ(z->Count(), 2);
  EXPECT_EQ(z->Items(0)->StoredName(), "c.jpg");
  // An absolute path outside the base folder is stored whole, without its root.
  EXPECT_EQ(z->Items(1)->StoredName(), dir_.path().relative_path().string() + "/base/photos/a.jpg");
  z->SaveArchive();
  auto listing = ListZip(Archive());
  ASSERT_TRUE(listing.ok) << listing.error;
  EXPECT_NE(listing.Find("c.jpg"), nullptr);
}

TEST_F(ZipperTest, WildMasksSkipTheArchiveItself) {
  Put("a.txt", "a");
  Put("b.txt", "b");
  auto z = std::make_unique<TZaZipper>();
  z->SetBaseDirectory(Base());
  z->SetFileName(Base() + "/self.zip");
  // "*" matches everything in the base folder but skips self.zip, the archive being written.
  z->AddMatchingFiles("*", 0);
  EXPECT_EQ(z->Count(), 2);
  // An explicit *.zip mask skips it as well, so the count stays at 2.
  z->AddMatchingFiles(Base() + "/*.zip", 0);
  EXPECT_EQ(z->Count(), 2);
  z->SaveArchive();
  EXPECT_TRUE(pictova::test::Run({"unzip", "-t", Base() + "/self.zip"}).ok());
}

TEST_F(ZipperTest, ADuplicateNameReportsCode7AndKeepsTheOldData) {
  Put("a.txt", "old contents");
  auto z = Open();
  z->AddMatchingFiles("a.txt", 0);
  z->SaveArchive();
  z.reset();
  Put("a.txt", "new contents");
  z = Open();
  std::vector<std::tuple<TZaProcessType, TZaErrorClass, std::int32_t>> failures;
  z->SetOnProcessItemFailure([&](TObject* sender, TZaArchiveItem*, TZaProcessType p, TZaErrorClass c, std::int32_t code) {
    EXPECT_EQ(sender, z.get());
    failures.emplace_back(p, c, code);
  });
  // A.TXT matches the saved a.txt without regard to case. The default store options (5) lack 0x20,
  // the bit that adds soReplace in the settings test, so the add fails with code 7, and the old
  // entry and its data remain.
  z->AddMatchingFiles("A.TXT", 0);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], std::make_tuple(ptAdd, ecArchive, 7));
  EXPECT_EQ(z->Count(), 1);
  z->SaveArchive();
  z.reset();
  EXPECT_EQ(Content("a.txt"), Hex("old contents"));
}

TEST_F(ZipperTest, ReplaceCompressesTheEntryAgainInItsPlace) {
  Put("a.txt", "old a");
  Put("b.txt", "old b");
  auto z = Open();
  z->AddMatchingFiles("a.txt", 0);
  z->AddMatchingFiles("b.txt", 0);
  z->SaveArchive();
  z.reset();
  Put("a.txt", "brand new a");
  // With bits 37, which include soReplace, adding an existing name becomes a replace.
  z = Open(TZaStoreOptions::FromBits(37));
  std::vector<TZaProcessType> confirmed;
  z->SetOnConfirmProcessItem([&](TObject*, TZaArchiveItem*, TZaProcessType p, bool& confirm) {
    // The confirmation flag arrives set, so the replace goes ahead unless a handler clears it.
    EXPECT_TRUE(confirm);
    confirmed.push_back(p);
  });
  z->AddMatchingFiles("a.txt", 0);
  EXPECT_EQ(confirmed, std::vector<TZaProcessType>{ptReplace});
  z->SaveArchive();
  z.reset();
  auto listing = ListZip(Archive());
  ASSERT_EQ(listing.entries.size(), 2u);
  // The replaced entry keeps its place as the first entry.
  EXPECT_EQ(listing.entries[0].at("name"), "a.txt");
  EXPECT_EQ(Content("a.txt"), Hex("brand new a"));
  EXPECT_EQ(Content("b.txt"), Hex("old b"));
}

TEST_F(ZipperTest, AddingToAnInfoZipArchiveKeepsOldEntriesAndComment) {
  Put("one.txt", std::string(5000, 'x') + "tail");
  Put("two.bin", RandomText(3000, 9));
  Put("empty.dat", "");
  // Info-ZIP reads the archive comment from standard input, here "Holiday photos\n".
  auto made = pictova::test::Run({"zip", "-q", "-j", "-z", Archive(), Path("base/one.txt").string(),
                                   Path("base/two.bin").string(), Path("base/empty.dat").string()},
                                  "Holiday photos\n");
  ASSERT_TRUE(made.ok()) << made.err;
  auto before = ListZip(Archive());
  ASSERT_TRUE(before.ok) << before.error;
  ASSERT_EQ(before.entries.size(), 3u);
  ASSERT_FALSE(before.comment_hex.empty());
  const std::size_t old_size = fs::file_size(Archive());

  Put("new/photo.jpg", RandomText(2000, 3));
  auto z = Open();
  EXPECT_EQ(z->Count(), 3);
  z->AddMatchingFiles("new/photo.jpg", 0);
  z->SaveArchive();
  z.reset();

  auto after = ListZip(Archive());
  ASSERT_TRUE(after.ok) << after.error;
  ASSERT_EQ(after.entries.size(), 4u);
  EXPECT_EQ(after.comment_hex, before.comment_hex);
  for (const auto& old : before.entries) {
    const auto* now = after.Find(old.at("name"));
    ASSERT_NE(now, nullptr) << old.at("name");
    // Every field of each old entry, its compressed data included, must come through the rewrite
    // unchanged.
    for (const char* key : {"data_hex", "crc", "csize", "usize", "method", "flags", "vmade", "extattr"}) {
      EXPECT_EQ(now->at(key), old.at(key)) << old.at("name") << " " << key;
    }
  }
  EXPECT_EQ(Content("new/photo.jpg"), Hex(RandomText(2000, 3)));
  auto test = pictova::test::Run({"unzip", "-t", Archive()});
  EXPECT_TRUE(test.ok()) << test.out << test.err;
  // The file's size changes, so the new entry was written.
  EXPECT_NE(fs::file_size(Archive()), old_size);
}

TEST_F(ZipperTest, ZeroByteEntriesSurviveLaterSaves) {
  Put("empty.txt", "");
  auto z = Open();
  z->AddMatchingFiles("empty.txt", 0);
  z->SaveArchive();
  z.reset();
  Put("full.txt", "full");
  z = Open();
  z->AddMatchingFiles("full.txt", 0);
  z->SaveArchive();
  z.reset();
  auto listing = ListZip(Archive());
  ASSERT_EQ(listing.entries.size(), 2u);
  // The zero-byte entry from the first save is copied through the second save intact.
  EXPECT_EQ(listing.entries[0].at("usize"), "0");
  EXPECT_EQ(Content("full.txt"), Hex("full"));
  EXPECT_TRUE(pictova::test::Run({"unzip", "-t", Archive()}).ok());
}

TEST_F(ZipperTest, AFailedSaveLosesNothing) {
  Put("a.txt", "first entry");
  auto z = Open();
  z->AddMatchingFiles("a.txt", 0);
  z->SaveArchive();
  z.reset();
  const std::string good = ReadFile(Archive());

  // The file to add disappears before the save.
  Put("gone.txt", "soon gone");
  z = Open();
  z->AddMatchingFiles("gone.txt", 0);
  fs::remove(Path("base/gone.txt"));
  // The vanished file is only found missing at save time; the save raises EFOpenError and the
  // archive on disk is left byte for byte as it was.
  EXPECT_THROW(z->SaveArchive(), EFOpenError);
  EXPECT_EQ(ReadFile(Archive()), good);
  // No temporary file remains beside the archive after the failure.
  EXPECT_EQ(FilesInScratch(), 1u);
  // Once it is back the same archive saves.
  Put("gone.txt", "back again");
  // The pending add survives the failed save, so the same zipper saves once the file is back.
  z->SaveArchive();
  z.reset();
  EXPECT_EQ(Content("a.txt"), Hex("first entry"));
  EXPECT_EQ(Content("gone.txt"), Hex("back again"));

  // A user abort while compressing, stored and deflated.
  const std::string before_abort = ReadFile(Archive());
  for (TZaZipSupportedMethod method : {smStored, smDeflated}) {
    Put("big.txt", std::string(300000, 'q'));
    z = Open();
    z->SetCompressionMethodToUse(method);
    // Aborting once progress reaches 10% stops the compression of the 300000-byte file; either
    // abort exception counts.
    z->SetOnArchiveItemProgress([](TObject*, TZaArchiveItem*, std::uint8_t p, bool& abort) { abort = p >= 10; });
    z->AddMatchingFiles("big.txt", 0);
    try {
      z->SaveArchive();
      FAIL() << "no abort";
    } catch (const EZaUserAbort&) {
    } catch (const EZaAbortProgress&) {
    }
    // Destroying the zipper with a pending change does not save, so the archive stays as it was
    // before the aborted attempts.
    z.reset();  // freeing does not save
    EXPECT_EQ(ReadFile(Archive()), before_abort);
    EXPECT_EQ(FilesInScratch(), 1u);
  }
}

TEST_F(ZipperTest, CorruptCentralDirectoriesAreRefusedBeforeUse) {
  Put("a.txt", std::string(1000, 'a'));
  Put("b.txt", std::string(1000, 'b'));
  auto z = Open();
  z->AddMatchingFiles("*.txt", 0);
  z->SaveArchive();
  z.reset();
  const std::string good = ReadFile(Archive());
  // The end record is the last 22 bytes, as the archive has no comment.
  const std::size_t eocd = good.size() - 22;
  // The central directory offset is the end record's 4-byte little-endian field at +16; its two
  // low bytes suffice for this small archive.
  const std::uint32_t cd_offset = static_cast<std::uint8_t>(good[eocd + 16]) |
                                  (static_cast<std::uint8_t>(good[eocd + 17]) << 8);
  struct Case {
    const char* name;
    std::size_t at;
    std::string bytes;
  };
  // Offsets follow the zip format: in the end record, +10 is the total entry count, +12 the
  // directory size and +16 its offset; in a central header, +28 is the name length and +42 the
  // local header offset.
  const Case cases[] = {
      {"directory offset past the end", eocd + 16, std::string("\xFF\xFF\x00\x00", 4)},
      {"directory size past the end", eocd + 12, std::string("\xFF\x00\x00\x00", 4)},
      {"entry count too high", eocd + 10, std::string("\x09\x00", 2)},
      {"name length past the directory", cd_offset + 28, std::string("\xF0\x00", 2)},
      {"header signature", cd_offset, "XX"},
      {"local offset past the directory", cd_offset + 42, std::string("\x00\x00\x01\x00", 4)},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    WriteFile(Archive(), bad);
    try {
      Open();
      ADD_FAILURE() << c.name << ": opened";
    } catch (const EZaZipInvalid&) {
    }
    // Refusing to open a file never alters it.
    EXPECT_EQ(ReadFile(Archive()), bad) << c.name;
  }
  // An old entry whose local header is not where the directory says: the
  // save stops before writing and the file stays as it was.
  std::string bad = good;
  // The first local header signature is broken. The directory is intact, so the archive opens, and
  // the problem only appears when the old entry is copied during the save.
  bad[0] = 'X';
  WriteFile(Archive(), bad);
  Put("c.txt", "c");
  z = std::make_unique<TZaZipper>();
  z->SetBaseDirectory(Base());
  z->SetFileName(Archive());
  z->AddMatchingFiles("c.txt", 0);
  EXPECT_THROW(z->SaveArchive(), EZaZipInvalid);
  EXPECT_EQ(ReadFile(Archive()), bad);
}

TEST_F(ZipperTest, ALocalHeaderThatDisagreesWithTheDirectoryIsNotCopiedForward) {
  Put("a.txt", RandomText(1000, 5));
  Put("b.txt", RandomText(1000, 6));
  auto z = Open();
  z->SetCompressionMethodToUse(smStored);
  z->AddMatchingFiles("*.txt", 0);
  z->SaveArchive();
  z.reset();
  const std::string good = ReadFile(Archive());
  // A local header is 30 fixed bytes followed by the name, so a.txt at 30 shows the first entry's
  // header starts at offset 0.
  ASSERT_EQ(good.substr(30, 5), "a.txt");  // the first entry's local header is at 0
  // Each change moves where the first entry's data seems to begin, yet
  // leaves it inside the file and before the central directory.
  struct Case {
    const char* name;
    std::size_t at;
    std::string bytes;
  };
  // Local header offsets from the zip format: +26 is the name length and +28 the extra field
  // length; 0x28 is 40 extra bytes.
  const Case cases[] = {
      {"name length one longer", 26, std::string("\x06\x00", 2)},
      {"name length one shorter", 26, std::string("\x04\x00", 2)},
      {"extra field reaching into the next entry", 28, std::string("\x28\x00", 2)},
  };
  Put("c.txt", "c");
  for (const Case& c : cases) {
    std::string bad = good;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    WriteFile(Archive(), bad);
    z = Open();
    z->AddMatchingFiles("c.txt", 0);
    EXPECT_THROW(z->SaveArchive(), EZaZipInvalid) << c.name;
    z.reset();
    EXPECT_EQ(ReadFile(Archive()), bad) << c.name;
    // Each refused save leaves the file unchanged and no temporary file behind.
    EXPECT_EQ(FilesInScratch(), 1u) << c.name;
  }
}

TEST_F(ZipperTest, AnArchiveReachedThroughALinkIsRewrittenWhereItLies) {
  Put("a.txt", "first");
  Put("b.txt", "second");
  fs::create_directories(Path("real"));
  const std::string real = Path("real/photos.zip").string();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, target as written
  };
  const Case cases[] = {
      {"absolute link", {{"out.zip", real}}},
      {"relative link", {{"out.zip", "real/photos.zip"}}},
      {"two links in a row", {{"out.zip", "middle.zip"}, {"middle.zip", "real/photos.zip"}}},
  };
  for (const Case& c : cases) {
    fs::remove(real);
    // Links are made as written, absolute or relative, and a chain of two is followed to the real
    // file.
    for (const auto& [link, target] : c.links) {
      fs::remove(Path(link));
      fs::create_symlink(target, Path(link));
    }
    auto z = Open();  // a new archive, made through the link
    z->AddMatchingFiles("a.txt", 0);
    z->SaveArchive();
    z.reset();
    ::chmod(real.c_str(), 0640);
    z = Open();
    z->AddMatchingFiles("b.txt", 0);
    z->SaveArchive();
    z.reset();
    for (const auto& [link, target] : c.links) {
      // The links themselves stay links with their original targets; only the real file is
      // rewritten.
      EXPECT_TRUE(fs::is_symlink(Path(link))) << c.name << ": " << link;
      EXPECT_EQ(fs::read_symlink(Path(link)).string(), target) << c.name;
    }
    auto listing = ListZip(real);
    ASSERT_TRUE(listing.ok) << c.name << ": " << listing.error;
    EXPECT_EQ(listing.entries.size(), 2u) << c.name;
    EXPECT_EQ(ReadEntryHex(real, "b.txt", ""), Hex("second")) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << c.name;
    // The real folder holds only photos.zip, so no temporary file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("real")), fs::directory_iterator()), 1) << c.name;
    std::size_t plain_files = 0;  // no temporary file left beside the links
    for (auto& e : fs::directory_iterator(dir_.path())) {
      // symlink_status does not follow links, so the links are not counted as plain files.
      plain_files += e.symlink_status().type() == fs::file_type::regular;
    }
    EXPECT_EQ(plain_files, 0u) << c.name;
  }
}

TEST_F(ZipperTest, EntryFieldsForEachMethodAndPassword) {
  Put("empty.dat", "");
  Put("text.txt", std::string(20000, 't'));
  Put("noise.bin", RandomText(5000, 4));
  Put("three.bin", RandomText(3000, 5));
  struct Case {
    const char* file;
    TZaZipSupportedMethod method;
    TZaZipDeflationOption option;
    const char* password;
    int method_code;
    int flags;  // without bit 11
    int vneeded;
    bool descriptor;
  };
  // Flags use zip bits: 1 is encryption and 8 the data descriptor, making 9 with a password.
  // Deflation levels set bit 1 for maximum (2), bit 2 for fast (4) and both for superfast (6).
  // Version needed is 10 for stored and 20 for deflated entries. Random noise.bin is stored even
  // under best method, yet its maximum-level bit 2 stays set.
  const Case cases[] = {
      {"empty.dat", smBestMethod, doNormal, "", 0, 0, 10, false},
      {"empty.dat", smDeflated, doNormal, "pw", 0, 9, 10, true},
      {"text.txt", smBestMethod, doNormal, "", 8, 0, 20, false},
      {"text.txt", smDeflated, doMaximum, "pw", 8, 9 | 2, 20, true},
      {"text.txt", smDeflated, doSuperFast, "", 8, 6, 20, false},
      {"noise.bin", smBestMethod, doMaximum, "", 0, 2, 10, false},
      {"noise.bin", smStored, doFast, "pw", 0, 9, 10, true},
      {"three.bin", smDeflated, doFast, "", 8, 4, 20, false},
  };
  for (const Case& c : cases) {
    fs::remove(Archive());
    auto z = Open();
    z->SetCompressionMethodToUse(c.method);
    z->SetDeflationOption(c.option);
    if (*c.password) z->SetPassword(c.password);
    z->AddMatchingFiles(c.file, 0);
    z->SaveArchive();
    z.reset();
    auto listing = ListZip(Archive());
    ASSERT_TRUE(listing.ok) << listing.error;
    const auto& e = listing.entries.at(0);
    const std::string what = std::string(c.file) + " " + std::to_string(c.method) + std::to_string(c.option);
    EXPECT_EQ(std::stoi(e.at("method")), c.method_code) << what;
    EXPECT_EQ(std::stoi(e.at("flags")), c.flags) << what;
    EXPECT_EQ(e.at("lflags"), e.at("flags")) << what;
    EXPECT_EQ(std::stoi(e.at("vneeded")), c.vneeded) << what;
    EXPECT_EQ(e.at("vmade"), "20") << what;
    EXPECT_EQ(e.at("lcrc"), e.at("crc")) << what;
    EXPECT_EQ(e.at("lcsize"), e.at("csize")) << what;
    EXPECT_EQ(e.at("lusize"), e.at("usize")) << what;
    const std::string file_content = ReadFile(Path(std::string("base/") + c.file));
    if (file_content.empty()) {
      EXPECT_EQ(e.at("crc"), "0");
      // An encrypted empty file still holds its 12-byte encryption header.
      EXPECT_EQ(e.at("csize"), *c.password ? "12" : "0");
    }
    if (c.descriptor) {
      // CRC, compressed and uncompressed size, no signature.
      auto le = [](std::uint32_t v) {
        return Hex(std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                               static_cast<char>(v >> 24)});
      };
      // The descriptor is three little-endian 32-bit values with no leading signature.
      EXPECT_EQ(e.at("after_hex"), le(static_cast<std::uint32_t>(std::stoul(e.at("crc")))) +
                                       le(static_cast<std::uint32_t>(std::stoul(e.at("csize")))) +
                                       le(static_cast<std::uint32_t>(std::stoul(e.at("usize")))))
          << what;
    }
    EXPECT_EQ(Content(c.file, c.password), Hex(file_content)) << what;
  }
}

TEST_F(ZipperTest, EncryptionHeadersDifferBetweenSavesAndCarryTheTime) {
  Put("a.txt", "secret photo");
  std::string first;
  for (int round = 0; round < 2; ++round) {
    fs::remove(Archive());
    auto z = Open();
    z->SetPassword("pw");
    z->AddMatchingFiles("a.txt", 0);
    z->SaveArchive();
    z.reset();
    auto listing = ListZip(Archive());
    const std::string data = listing.entries.at(0).at("data_hex");
    // 12 bytes of encryption header plus 12 bytes of stored text, at two hex digits per byte.
    ASSERT_EQ(data.size(), 2u * (12 + 12));
    if (round == 0) {
      first = data;
    } else {
      // The first 10 header bytes differ between the two saves.
      EXPECT_NE(data.substr(0, 20), first.substr(0, 20));
    }
    // Python checks the last header byte against the time's high byte.
    EXPECT_EQ(Content("a.txt", "pw"), Hex("secret photo"));
    bool ok = true;
    // Reading with a wrong password has to fail.
    ReadEntryHex(Archive(), "a.txt", "wrong", &ok);
    EXPECT_FALSE(ok);
  }
}

TEST_F(ZipperTest, StoringReportsItemProgressOncePerPercentage) {
  Put("three.bin", RandomText(3000, 1));
  auto z = Open();
  z->SetCompressionMethodToUse(smStored);
  std::vector<int> seen;
  z->SetOnArchiveItemProgress([&](TObject*, TZaArchiveItem* item, std::uint8_t p, bool&) {
    EXPECT_EQ(item->StoredName(), "three.bin");
    seen.push_back(p);
  });
  z->AddMatchingFiles("three.bin", 0);
  z->SaveArchive();
  // One report for each distinct percentage reached, with no repeats, ending at 100.
  EXPECT_EQ(seen, (std::vector<int>{34, 68, 100}));
}

TEST_F(ZipperTest, InvalidDeflationOptionWritesStoredDeflateBlocks) {
  Put("seventy.bin", RandomText(70000, 2));
  auto z = Open();
  z->SetCompressionMethodToUse(smDeflated);
  z->SetDeflationOption(doInvalid);
  z->AddMatchingFiles("seventy.bin", 0);
  z->SaveArchive();
  z.reset();
  auto e = ListZip(Archive()).entries.at(0);
  EXPECT_EQ(e.at("method"), "8");
  // 70000 bytes need two stored deflate blocks, as one holds at most 65535 bytes; each block adds
  // 5 bytes of header.
  EXPECT_EQ(e.at("csize"), std::to_string(70000 + 2 * 5));
  // The first block header: byte 00 (not final, stored type), LEN 0xFFFF and NLEN 0x0000, its
  // complement.
  EXPECT_EQ(e.at("data_hex").substr(0, 10), "00ffff0000");
  EXPECT_EQ(Content("seventy.bin"), Hex(RandomText(70000, 2)));
}

TEST_F(ZipperTest, NonAsciiNamesAreUtf8WithBit11InBothHeaders) {
  Put("Été/photo ñ.jpg", "sun");
  auto z = Open();
  z->AddMatchingFiles("Été/photo ñ.jpg", 0);
  EXPECT_EQ(z->Items(0)->StoredName(), "Été/photo ñ.jpg");
  z->SaveArchive();
  z.reset();
  auto e = ListZip(Archive()).entries.at(0);
  EXPECT_EQ(e.at("name"), "Été/photo ñ.jpg");
  // Bit 11 (0x800) marks the name as UTF-8, and the local header carries the same name bytes.
  EXPECT_EQ(std::stoi(e.at("flags")) & 0x800, 0x800);
  EXPECT_EQ(e.at("lname"), Hex("Été/photo ñ.jpg"));
  z = Open();
  // The name reads back unchanged when the archive is opened again.
  EXPECT_EQ(z->Items(0)->StoredName(), "Été/photo ñ.jpg");
}

// Each entry carries its file's last-modified time (to the even second),
// whichever method stores it and with a password too, as other readers
// see it.
TEST_F(ZipperTest, EntriesCarryTheirFilesModifiedTimes) {
  Put("old.jpg", std::string(4000, 'o'));
  Put("new.txt", "new");
  // DOS times count in two-second steps.
  pictova::test::SetModifiedTime(Path("base/old.jpg"), pictova::test::LocalTime(2019, 7, 14, 9, 8, 7));
  for (const std::string password : {"", "pw"}) {
    for (TZaZipSupportedMethod method : {smStored, smDeflated}) {
      SCOPED_TRACE(password + std::to_string(static_cast<int>(method)));
      std::filesystem::remove(Archive());
      auto z = Open();
      z->SetCompressionMethodToUse(method);
      if (!password.empty()) z->SetPassword(password);
      z->AddMatchingFiles("old.jpg", 0);
      z->AddMatchingFiles("new.txt", 0);
      z->SaveArchive();
      z.reset();
      struct stat st {};
      ASSERT_EQ(::stat(Path("base/new.txt").c_str(), &st), 0);
      // The file set to 09:08:07 reads 09:08:06, rounded down to an even second; new.txt's time is
      // rounded down the same way.
      const std::string expected =
          "old.jpg 2019-07-14 09:08:06\nnew.txt " + pictova::test::LocalTimeText(st.st_mtime / 2 * 2) + "\n";
      const auto py = pictova::test::Python(R"(
import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    print(i.filename, "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time)
)",
                                            {Archive()});
      ASSERT_TRUE(py.ok()) << py.err;
      EXPECT_EQ(py.out, expected);
    }
  }
}

TEST_F(ZipperTest, DosDatesAreClampedToTheFormat) {
  Put("old.txt", "old");
  struct timespec times[2] = {{0, 0}, {0, 0}};  // 1970
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("base/old.txt").c_str(), times, 0), 0);
  auto z = Open();
  z->AddMatchingFiles("old.txt", 0);
  z->SaveArchive();
  // The 1970 time lies before the DOS epoch, so it is clamped to 1980-01-01: date 0x21 is month 1
  // (1 << 5) and day 1, with year 0 and time 0.
  EXPECT_EQ(z->Items(0)->LastModFileDate(), 0x21);
  EXPECT_EQ(z->Items(0)->LastModFileTime(), 0);
}

TEST_F(ZipperTest, SizesThatDoNotFitRaiseBeforeWriting) {
  auto z = Open();
  const std::string long_name(70000, 'n');
  // A name of 70000 bytes does not fit the 16-bit name length field.
  EXPECT_THROW(z->Archive()->CreateItem(long_name), EZaException);
  z->SaveArchive();
  const std::string good = ReadFile(Archive());
  // 65,536 entries cannot be counted in the end record.
  Put("e", "");
  auto* archive = dynamic_cast<TZaZipArchive*>(z->Archive());
  // One item more than the end record's 16-bit entry count can hold.
  for (int i = 0; i < 65536; ++i) {
    auto item = archive->CreateItem("e");
    item->SetStoredName("e" + std::to_string(i));
    archive->Add(std::move(item));
  }
  try {
    z->SaveArchive();
    FAIL();
  } catch (const EZaException& e) {
    EXPECT_NE(std::string(e.what()).find("65,535"), std::string::npos) << e.what();
  }
  // The refused save happens before any writing, so the earlier empty archive is unchanged.
  EXPECT_EQ(ReadFile(Archive()), good);
}

TEST_F(ZipperTest, LoggingWritesALineForTheArchiveAndEachItem) {
  Put("a.txt", "a");
  auto z = Open();
  z->SetLogFile(Path("log.txt").string());
  EXPECT_TRUE(z->Logging());
  z->AddMatchingFiles("a.txt", 0);
  const std::string log = ReadFile(Path("log.txt"));
  // The log starts with the archive path followed by " logging ", and item lines are joined by
  // CRLF.
  EXPECT_EQ(log.rfind(Archive() + " logging ", 0), 0u) << log;
  EXPECT_NE(log.find("\r\na.txt added "), std::string::npos) << log;
  z->SetLogFile("");
  EXPECT_FALSE(z->Logging());
  // A log file in a folder that does not exist is refused.
  EXPECT_THROW(z->SetLogFile(Path("no/such/folder/log.txt").string()), EZaException);
}

TEST_F(ZipperTest, MetersAndEventsFollowTheArchive) {
  struct Meter : TZaMeterLink {
    std::vector<int> shown;
    int resets = 0;
    void DoProgress(std::uint8_t p) override { shown.push_back(p); }
    void Reset() override { ++resets; }
  };
  Put("a.txt", std::string(10000, 'a'));
  auto* item_meter = new Meter();
  auto z = Open();
  z->SetItemProgressMeter(item_meter);
  int saves = 0, changes = 0, loads = 0;
  z->SetOnSave([&](TObject*) { ++saves; });
  z->SetOnChange([&](TObject*) { ++changes; });
  z->SetOnLoad([&](TObject*) { ++loads; });
  bool asked = false;
  z->SetOnConfirmSave([&](TObject*, bool& confirm) {
    asked = true;
    EXPECT_TRUE(confirm);
  });
  z->AddMatchingFiles("a.txt", 0);
  z->SaveArchive();
  EXPECT_TRUE(asked);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(changes, 2);
  // The meter has been reset at least once and has received progress.
  EXPECT_GE(item_meter->resets, 1);
  EXPECT_FALSE(item_meter->shown.empty());
  delete item_meter;
  // Deleting the meter clears the zipper's pointer to it, so the zipper never reports to a freed
  // meter.
  EXPECT_EQ(z->ItemProgressMeter(), nullptr);
  // Setting the file name again loads the archive and fires OnLoad once.
  z->SetFileName(Archive());
  EXPECT_EQ(loads, 1);
  // Declining the save leaves the file alone.
  Put("b.txt", "b");
  const std::string before = ReadFile(Archive());
  // A handler that clears the flag declines the save.
  z->SetOnConfirmSave([](TObject*, bool& confirm) { confirm = false; });
  z->AddMatchingFiles("b.txt", 0);
  z->SaveArchive();
  EXPECT_EQ(ReadFile(Archive()), before);
}

TEST_F(ZipperTest, LocalSpanningWritesImageFilesThatJoinIntoOneArchive) {
  for (int i = 0; i < 6; ++i) Put("p" + std::to_string(i) + ".bin", RandomText(40000, 10 + i));
  auto z = Open();
  // Six 40000-byte random files against a 70000-byte limit per part need three image files beyond
  // the first.
  z->SetSpanningThreshold(70000);
  std::vector<int> images;
  z->SetOnRequestImage([&](TObject*, std::int32_t n, std::string& name, bool&) {
    images.push_back(n);
    EXPECT_EQ(name, Path("out.z0" + std::to_string(n)).string());
  });
  z->AddMatchingFiles("*.bin", 0);
  z->SaveArchive();
  EXPECT_EQ(images, (std::vector<int>{1, 2, 3}));
  // The first part starts with the spanning signature.
  EXPECT_EQ(ReadFile(Archive()).substr(0, 4), std::string("PK\x07\x08", 4));
  // Info-ZIP names the parts .z01 .. and the last .zip: copy them so.
  fs::create_directories(Path("join"));
  std::vector<std::string> parts = {Archive(), Path("out.z01").string(), Path("out.z02").string(),
                                    Path("out.z03").string()};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    ASSERT_TRUE(fs::exists(parts[i])) << parts[i];
    EXPECT_LE(fs::file_size(parts[i]), 70000u);
    // The last copied part becomes set.zip and the others set.z01 to set.z03.
    const std::string target = i + 1 == parts.size() ? "set.zip" : "set.z0" + std::to_string(i + 1);
    fs::copy_file(parts[i], Path("join/" + target));
  }
  auto joined = pictova::test::Run({"zip", "-q", "-s", "0", Path("join/set.zip").string(), "--out", Path("join/one.zip").string()});
  ASSERT_TRUE(joined.ok()) << joined.out << joined.err;
  auto test = pictova::test::Run({"unzip", "-t", Path("join/one.zip").string()});
  EXPECT_TRUE(test.ok()) << test.out << test.err;
  EXPECT_EQ(ReadEntryHex(Path("join/one.zip").string(), "p3.bin", ""), Hex(RandomText(40000, 13)));
  // The set opens again, and refuses to be rewritten.
  z = Open();
  EXPECT_EQ(z->Count(), 6);
  Put("late.bin", "late");
  z->AddMatchingFiles("late.bin", 0);
  // Adding to a spanned set is accepted, but saving it raises EZaZipSpanOverwrite.
  EXPECT_THROW(z->SaveArchive(), EZaZipSpanOverwrite);
}

TEST_F(ZipperTest, ASetThatFitsOnItsFirstSpanOpensAgain) {
  // Large enough for the format's smallest piece (64 KB).
  for (int i = 0; i < 3; ++i) Put("f" + std::to_string(i) + ".txt", RandomText(22000, static_cast<unsigned>(i)));
  auto z = Open();
  z->SetPassword("pw");
  z->AddMatchingFiles("*.txt", 0);
  z->SaveArchive();
  z.reset();
  const auto plain_size = static_cast<std::int32_t>(fs::file_size(Archive()));
  fs::remove(Archive());
  // The planned size (descriptors counted at 16 bytes) crosses the
  // threshold; the real one, with the spanning signature, does not.
  z = Open();
  z->SetPassword("pw");
  // 8 bytes over the plain size: the planned size, counting each descriptor at 16 bytes, crosses
  // this limit, yet the real output fits on one part.
  z->SetSpanningThreshold(plain_size + 8);
  z->AddMatchingFiles("*.txt", 0);
  z->SaveArchive();
  z.reset();
  EXPECT_FALSE(fs::exists(Path("out.z01")));
  EXPECT_EQ(ReadFile(Archive()).substr(0, 4), std::string("PK\x07\x08", 4));
  // The single part is still written as a spanned set, and it is classified as one.
  EXPECT_EQ(ZaDetermineArcType(Archive()), atSpannedZip);
  z = Open();
  ASSERT_EQ(z->Count(), 3);
  Put("g.txt", "g");
  z->AddMatchingFiles("g.txt", 0);
  // Unlike a set of several parts, this one-part set can be rewritten.
  z->SaveArchive();
  z.reset();
  EXPECT_EQ(Content("f1.txt", "pw"), Hex(RandomText(22000, 1)));
  EXPECT_EQ(Content("g.txt", "pw"), Hex("g"));
}

TEST_F(ZipperTest, ArchiveKindsByContentAndExtension) {
  struct Case {
    const char* name;
    std::string content;
    TZaArchiveType type;
  };
  const std::string end_record = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  // Files that do not exist are judged by extension, without regard to case. An empty or
  // end-record-only .zip is a zip. A leading spanning signature or "PK00" marks a spanned set. An
  // MZ header followed by an end record is a zip executable; without the record it is unknown, as
  // is text in a .zip.
  const Case cases[] = {
      {"missing.zip", "", atZip},          {"missing.ZIP", "", atZip},
      {"missing.tgz", "", atGzippedTar},   {"missing.cab", "", atCab},
      {"missing.txt", "", atUnknown},      {"empty.zip", "", atZip},
      {"real.zip", end_record, atZip},     {"span.zip", std::string("PK\x07\x08", 4) + "rest", atSpannedZip},
      {"pk00.zip", "PK00" + end_record, atSpannedZip},
      {"sfx.exe", "MZ" + std::string(100, '\0') + end_record, atZipExe},
      {"plain.exe", "MZ" + std::string(100, '\0'), atUnknown},
      {"text.zip", "hello", atUnknown},
  };
  for (const Case& c : cases) {
    if (std::string(c.name).rfind("missing", 0) != 0) WriteFile(Path(c.name), c.content);
    EXPECT_EQ(ZaDetermineArcType(Path(c.name).string()), c.type) << c.name;
  }
}

}  // namespace
