// The item list and the archive's less travelled paths: renaming, freshening,
// recursive replacing, auto-save, the archive comment, failed or aborted
// loads, items from streams, and the best method at the break-even size.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <random>

#include "support/test_support.h"
#include "zip/archive_list.h"
#include "zip/deflate.h"
#include "zip/exceptions.h"
#include "zip/item_compression.h"
#include "zip/zip_archive.h"
#include "zip/zipper.h"
#include "zip_inspect.h"
#include "zipper_fixture.h"

namespace {

using namespace pictova::zip;
using pictova::test::ReadFile;
using pictova::test::WriteFile;
using pictova::zip::test::Hex;
using pictova::zip::test::ListZip;
using pictova::zip::test::ZipperFixture;
namespace fs = std::filesystem;

// Builds a bare item with a stored name and an action, not yet in any list.
std::unique_ptr<TZaZipItem> Item(const std::string& name, TZaArchiveAction action) {
  auto item = std::make_unique<TZaZipItem>();
  item->SetStoredName(name);
  item->Action = action;
  return item;
}

TEST(ArchiveList, FindsByNameWithoutCaseAndSkipsDeletedItems) {
  // ELF hash of "ABC": ((65 * 16 + 66) * 16 + 67) mod 1021.
  EXPECT_EQ(TZaArchiveList::HashName("abc"), 17763u % 1021u);
  TZaArchiveList list;
  // Add accepts a name that differs from an earlier one only by case, and returns the new index.
  EXPECT_EQ(list.Add(Item("Trips/a.jpg", aaNone)), 0);
  EXPECT_EQ(list.Add(Item("TRIPS/A.JPG", aaDelete)), 1);
  EXPECT_EQ(list.Add(Item("b.jpg", aaAdd)), 2);
  struct Row {
    const char* name;
    int find, find_active;
  };
  // Find matches any item, deleted ones too, and for the two spellings of a.jpg returns index 1.
  // FindActive skips the aaDelete item and returns 0. A name that is absent gives -1 from both.
  const Row rows[] = {{"trips/a.jpg", 1, 0}, {"B.JPG", 2, 2}, {"c.jpg", -1, -1}};
  for (const Row& r : rows) {
    EXPECT_EQ(list.Find(r.name), r.find) << r.name;
    EXPECT_EQ(list.FindActive(r.name), r.find_active) << r.name;
    EXPECT_EQ(list.IsActiveDuplicate(r.name), r.find_active >= 0) << r.name;
  }
  // After the delete, later items move down by one, and lookups follow: b.jpg goes from 2 to 1.
  list.Delete(1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Find("trips/a.jpg"), 0);
  // Rename re-keys the item, so the old name is no longer found.
  list.Rename(0, "Trips/z.jpg");
  EXPECT_EQ(list.Find("trips/a.jpg"), -1);
  EXPECT_EQ(list.Find("TRIPS/Z.JPG"), 0);
  EXPECT_EQ(list.Find("b.jpg"), 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Find("b.jpg"), -1);
}

// Watch hooks the failure and confirmation events of each zipper the fixture opens into two
// vectors, so a test can compare the exact sequence of reports.
class ArchiveCycleTest : public ZipperFixture {
 protected:
  void SetTime(const std::string& rel, std::time_t when) {
    // Access and modification times are both set to `when` whole seconds; flags 0 follows links.
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("base/" + rel).c_str(), times, 0), 0);
  }
  void Watch(TZaZipper& z) override {
    z.SetOnProcessItemFailure(
        [this](TObject*, TZaArchiveItem*, TZaProcessType p, TZaErrorClass c, std::int32_t code) {
          failures_.emplace_back(p, c, code);
        });
    z.SetOnConfirmProcessItem([this](TObject*, TZaArchiveItem*, TZaProcessType p, bool&) { confirmed_.push_back(p); });
  }
  // Builds and saves an archive of the given files. The recorded events are then cleared, so a
  // test's expectations only see its own steps.
  void Make(const std::vector<std::string>& files) {
    auto z = Open();
    for (const std::string& f : files) z->AddMatchingFiles(f, 0);
    z->SaveArchive();
    failures_.clear();
    confirmed_.clear();
  }
  std::vector<std::tuple<TZaProcessType, TZaErrorClass, std::int32_t>> failures_;
  std::vector<TZaProcessType> confirmed_;
};

TEST_F(ArchiveCycleTest, MovingRenamesAnEntryAndRefusesAnotherItemsName) {
  Put("a.txt", "contents of a");
  Put("b.txt", "contents of b");
  Make({"a.txt", "b.txt"});
  const auto before = ListZip(Archive());
  auto z = Open();
  TZaArchive* archive = z->Archive();
  // The backslash in the new name is stored as a forward slash.
  archive->Move(archive->Items(0), "photos\\Renamed.txt");
  EXPECT_EQ(confirmed_, std::vector<TZaProcessType>{ptMove});
  EXPECT_EQ(archive->Items(0)->StoredName(), "photos/Renamed.txt");
  EXPECT_EQ(archive->Items(0)->Action, aaMove);
  // The new name is found; the old one is free again.
  archive->Move(archive->Items(1), "PHOTOS/RENAMED.TXT");
  // A name already held by another item, in any case, is refused with code 7 in class ecArchive,
  // and the item keeps its name.
  EXPECT_EQ(failures_, (std::vector<std::tuple<TZaProcessType, TZaErrorClass, std::int32_t>>{{ptMove, ecArchive, 7}}));
  EXPECT_EQ(archive->Items(1)->StoredName(), "b.txt");
  // a.txt was freed by the first move, so this rename raises no failure.
  archive->Move(archive->Items(1), "a.txt");
  // Another spelling of the item's own name is no clash.
  archive->Move(archive->Items(0), "photos/renamed.txt");
  EXPECT_EQ(failures_.size(), 1u);
  z->SaveArchive();
  z.reset();
  const auto after = ListZip(Archive());
  ASSERT_TRUE(after.ok) << after.error;
  ASSERT_EQ(after.entries.size(), 2u);
  EXPECT_EQ(after.entries[0].at("name"), "photos/renamed.txt");
  EXPECT_EQ(after.entries[1].at("name"), "a.txt");
  // Renaming copies the compressed data unchanged rather than compressing it again.
  EXPECT_EQ(after.entries[0].at("data_hex"), before.entries[0].at("data_hex"));
  EXPECT_EQ(Content("photos/renamed.txt"), Hex("contents of a"));
  EXPECT_EQ(Content("a.txt"), Hex("contents of b"));
}

TEST_F(ArchiveCycleTest, FresheningTakesOnlyFilesWhoseTimeChanged) {
  Put("a.txt", "first");
  // The second time set below is one hour (3600 s) later than this one.
  SetTime("a.txt", 1600000000);
  Make({"a.txt"});
  const std::string saved = ReadFile(Archive());
  const TZaStoreOptions freshen = TZaStoreOptions{soStripDrive, soRemoveDots, soFreshen};

  auto z = Open(freshen);
  // The file's time equals the entry's, so nothing is confirmed, the archive stays unchanged, and
  // the save writes identical bytes.
  z->AddMatchingFiles("a.txt", 0);
  EXPECT_TRUE(confirmed_.empty());
  EXPECT_FALSE(z->Archive()->IsChanged());
  z->SaveArchive();
  EXPECT_EQ(ReadFile(Archive()), saved);

  Put("a.txt", "second");
  SetTime("a.txt", 1600003600);
  z->AddMatchingFiles("a.txt", 0);
  EXPECT_EQ(confirmed_, std::vector<TZaProcessType>{ptFreshen});
  EXPECT_EQ(z->Archive()->Items(0)->Action, aaFreshen);
  z->SaveArchive();
  EXPECT_EQ(Content("a.txt"), Hex("second"));

  // A disk file that cannot be opened is reported, not raised.
  fs::remove(Path("base/a.txt"));
  z->Archive()->Freshen(0);
  EXPECT_EQ(failures_,
            (std::vector<std::tuple<TZaProcessType, TZaErrorClass, std::int32_t>>{{ptFreshen, ecFileOpenError, 0}}));
  // The failed freshen is reported with code 0, and the item's action drops back to aaNone.
  EXPECT_EQ(z->Archive()->Items(0)->Action, aaNone);
}

TEST_F(ArchiveCycleTest, RecursiveReplaceFindsAPathlessNameUnderTheBaseFolder) {
  Put("deep.txt", "top level");
  Make({"deep.txt"});
  fs::remove(Path("base/deep.txt"));
  Put("sub/dir/deep.txt", "found below");
  // With soStripPath and soRecurse, a name without a path is looked for in the folders below the
  // base, and soReplace lets the file found there take over the entry.
  auto z = Open(TZaStoreOptions{soStripDrive, soStripPath, soRemoveDots, soRecurse, soReplace});
  z->AddMatchingFiles("deep.txt", 0);
  ASSERT_EQ(z->Count(), 1);
  EXPECT_EQ(confirmed_, std::vector<TZaProcessType>{ptReplace});
  // DiskFileName becomes the path that was found, not the vanished top-level file.
  EXPECT_EQ(z->Items(0)->DiskFileName, Base() + "/sub/dir/deep.txt");
  z->SaveArchive();
  z.reset();
  EXPECT_EQ(Content("deep.txt"), Hex("found below"));
}

TEST_F(ArchiveCycleTest, APendingItemIsSavedBeforeItIsReplacedAndAutoSaveWritesAtOnce) {
  Put("a.txt", "before");
  // Bits 37 are the default 5 plus 0x20; the settings test shows this set contains soReplace.
  auto z = Open(TZaStoreOptions::FromBits(37));
  z->AddMatchingFiles("a.txt", 0);
  // The add alone writes nothing: the archive file is still empty.
  EXPECT_EQ(fs::file_size(Archive()), 0u);
  Put("a.txt", "after");
  z->AddMatchingFiles("a.txt", 0);
  EXPECT_EQ(confirmed_, (std::vector<TZaProcessType>{ptAdd, ptReplace}));
  // The pending add went to the file first; the replace waits for the save.
  EXPECT_EQ(ListZip(Archive()).entries.size(), 1u);
  EXPECT_EQ(z->Items(0)->Action, aaReplace);
  z->SaveArchive();
  EXPECT_EQ(Content("a.txt"), Hex("after"));

  Put("b.txt", "saved at once");
  // With auto-save, an add writes the archive at once, so nothing is left pending.
  z->SetAutoSave(true);
  EXPECT_TRUE(z->Archive()->AutoSave());
  z->AddMatchingFiles("b.txt", 0);
  EXPECT_FALSE(z->Archive()->IsChanged());
  EXPECT_EQ(Content("b.txt"), Hex("saved at once"));
}

TEST_F(ArchiveCycleTest, TheArchiveCommentIsWrittenAndKept) {
  Put("a.txt", "a");
  auto z = Open();
  z->SetZipfileComment("Holiday 2024");
  // Setting the comment alone marks the archive changed, so even an empty archive is saved with
  // it.
  EXPECT_TRUE(z->Archive()->IsChanged());
  z->SaveArchive();
  z.reset();
  EXPECT_EQ(ListZip(Archive()).comment_hex, Hex("Holiday 2024"));
  z = Open();
  EXPECT_EQ(dynamic_cast<TZaZipArchive*>(z->Archive())->ZipComment(), "Holiday 2024");
  // Rewriting with a new entry keeps the comment that was read back on opening.
  z->AddMatchingFiles("a.txt", 0);
  z->SaveArchive();
  z.reset();
  const auto listing = ListZip(Archive());
  EXPECT_EQ(listing.comment_hex, Hex("Holiday 2024"));
  EXPECT_EQ(listing.entries.size(), 1u);
}

// 40000 random bytes barely compress, so the old archive is much longer than the new one. The
// rewrite must cut off the old tail, leaving the end record as the last 22 bytes, its final two
// bytes being a zero comment length.
TEST_F(ArchiveCycleTest, ALongerOldFileEndsWithTheNewEndRecord) {
  std::mt19937 rng(8);
  std::string noise(40000, ' ');
  for (auto& c : noise) c = static_cast<char>(rng());
  Put("big.bin", noise);
  Make({"big.bin"});
  const auto old_size = fs::file_size(Archive());
  Put("big.bin", "small now");
  auto z = Open(TZaStoreOptions::FromBits(37));
  z->AddMatchingFiles("big.bin", 0);
  z->SaveArchive();
  z.reset();
  const std::string bytes = ReadFile(Archive());
  EXPECT_LT(bytes.size(), old_size);
  EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), std::string("PK\x05\x06", 4));
  EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
  EXPECT_EQ(Content("big.bin"), Hex("small now"));
}

TEST_F(ArchiveCycleTest, LoadingReportsProgressAndAFailedLoadLeavesAnInvalidArchive) {
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) Put(f, f);
  Make({"a.txt", "b.txt", "c.txt"});
  const std::string saved = ReadFile(Archive());
  {
    std::vector<int> seen;
    TZaZipper z;
    z.SetBaseDirectory(Base());
    z.SetOnArchiveProgress([&](TObject*, std::uint8_t p, bool& abort) {
      EXPECT_FALSE(abort);
      seen.push_back(p);
    });
    z.SetFileName(Archive());
    // With three entries, progress goes 1/3 → 33, 2/3 → 66 and 3/3 → 100, and one more 100 follows
    // at the end.
    EXPECT_EQ(seen, (std::vector<int>{33, 66, 100, 100}));
  }
  TZaZipper z;
  z.SetBaseDirectory(Base());
  int loads = 0;
  z.SetOnLoad([&](TObject*) { ++loads; });
  // Aborting from progress raises EZaUserAbort. OnLoad has still fired once, and the archive
  // object stays in place but invalid: adds raise EZaNoArchive, and a save leaves the file as it
  // was.
  z.SetOnArchiveProgress([](TObject*, std::uint8_t, bool& abort) { abort = true; });
  EXPECT_THROW(z.SetFileName(Archive()), EZaUserAbort);
  EXPECT_EQ(loads, 1);
  ASSERT_NE(z.Archive(), nullptr);
  EXPECT_EQ(z.Archive()->Status(), zsInvalid);
  EXPECT_THROW(z.AddMatchingFiles("a.txt", 0), EZaNoArchive);
  z.SaveArchive();
  EXPECT_EQ(ReadFile(Archive()), saved);

  // Opened directly, a file that is no zip archive at all.
  WriteFile(Path("plain.zip"), "just some text, no archive");
  // The same holds for an archive object built straight on a file without a valid zip layout.
  TZaZipArchive direct(Path("plain.zip").string(), fmOpenRead | fmShareDenyNone);
  EXPECT_THROW(direct.Load(), EZaZipInvalid);
  EXPECT_EQ(direct.Status(), zsInvalid);
  EXPECT_THROW(direct.AddMatchingFiles("a.txt", 0), EZaNoArchive);
  direct.Save();
  EXPECT_EQ(ReadFile(Path("plain.zip")), "just some text, no archive");

  // A spanned set whose further parts are missing.
  WriteFile(Archive(), std::string("PK\x07\x08", 4) + "the first span only");
  TZaZipper spanned;
  spanned.SetBaseDirectory(Base());
  EXPECT_THROW(spanned.SetFileName(Archive()), EZaFileNotFound);
}

TEST_F(ArchiveCycleTest, ItemsFromStreamsTakeTheCurrentTimeAndNoAttributes) {
  auto z = Open();
  auto* zip = dynamic_cast<TZaZipArchive*>(z->Archive());
  ASSERT_NE(zip, nullptr);
  TZaZipItem item;
  item.SetStoredName("from/stream.txt");
  TMemoryStream out;
  try {
    // A null input stream cannot be inserted and raises EZaZipNoInsertion with code 5.
    zip->OnInsertFromStreamHelper(zip, &item, &out, nullptr);
    FAIL() << "inserted from no stream";
  } catch (const EZaZipNoInsertion& e) {
    EXPECT_STREQ(e.what(), "Cannot insert file - no insertion support provided");
    EXPECT_EQ(e.ErrorCode(), 5);
  }
  const std::string text(5000, 'w');
  TMemoryStream in(std::vector<std::uint8_t>(text.begin(), text.end()));
  const std::time_t now = std::time(nullptr);
  // From a real stream, 5000 'w's are deflated (method 8), no attributes are set, and the
  // compressed size is what was written to `out`.
  zip->OnInsertFromStreamHelper(zip, &item, &out, &in);
  EXPECT_EQ(item.UncompressedSize(), 5000u);
  EXPECT_EQ(item.CompressionMethod(), 8);
  EXPECT_EQ(item.ExternalFileAttributes(), 0u);
  EXPECT_EQ(item.CompressedSize(), static_cast<std::uint32_t>(out.Size()));
  struct tm local {};
  ::localtime_r(&now, &local);
  // DOS date bits: years since 1980 from bit 9, month from bit 5, day below; tm_year counts from
  // 1900, hence the 80.
  EXPECT_EQ(item.LastModFileDate(), ((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

// Deflated output exactly as long as its input is kept; only a longer one
// falls back to storing.
TEST_F(ArchiveCycleTest, BestMethodKeepsDeflateAtTheBreakEvenSize) {
  std::mt19937 rng(11);
  std::string found;
  for (int attempt = 0; attempt < 2000 && found.empty(); ++attempt) {
    // Random bytes below 144, with a 3 to 5 byte run copied from four bytes earlier so that
    // deflate has a short match to use. The bound n - 8 keeps the copy inside the data: at is at
    // most n - 9, and the last byte written is at + 8.
    const std::size_t n = 20 + rng() % 200;
    std::string data(n, ' ');
    for (auto& c : data) c = static_cast<char>(rng() % 144);
    const std::size_t at = rng() % (n - 8);
    const std::size_t len = 3 + rng() % 3;
    for (std::size_t k = 0; k < len; ++k) data[at + 4 + k] = data[at + k];
    TZaDeflateHelper h;
    // The helper is given option letters '0' and 'n' before deflating.
    h.SetOptionLetter('0');
    h.SetOptionLetter('n');
    TMemoryStream src(std::vector<std::uint8_t>(data.begin(), data.end())), dst;
    Deflate(&src, &dst, &h);
    // The loop stops at the first input whose deflated output is exactly as long as the input.
    if (dst.Size() == static_cast<std::int64_t>(n)) found = data;
  }
  ASSERT_FALSE(found.empty()) << "no input deflates to its own size";
  Put("even.bin", found);
  auto z = Open();
  z->AddMatchingFiles("even.bin", 0);
  z->SaveArchive();
  z.reset();
  const auto e = ListZip(Archive()).entries.at(0);
  // At the break-even size, best method keeps the deflated data (method 8), with a compressed size
  // equal to the file's.
  EXPECT_EQ(e.at("method"), "8");
  EXPECT_EQ(e.at("csize"), std::to_string(found.size()));
  EXPECT_EQ(Content("even.bin"), Hex(found));
}

TEST_F(ArchiveCycleTest, DosModeStoresTheWholePathWithoutItsRoot) {
  Put("photos/a.jpg", "a");
  auto z = Open();
  z->SetDOSMode(true);
  z->AddMatchingFiles("photos/a.jpg", 0);
  ASSERT_EQ(z->Count(), 1);
  // In DOS mode the stored name is the absolute base path without its leading slash, followed by
  // the relative path.
  EXPECT_EQ(z->Items(0)->StoredName(), Base().substr(1) + "/photos/a.jpg");
  int changes = 0;
  z->SetOnChange([&](TObject*) { ++changes; });
  // Loaded fires OnChange once.
  z->Loaded();
  EXPECT_EQ(changes, 1);
}

}  // namespace

namespace {

TEST_F(ArchiveCycleTest, SettingsByTheCodesOfTheApplicationsLists) {
  Put("text.txt", std::string(3000, 't'));
  struct Row {
    int method_code, deflation_code;
    TZaZipSupportedMethod method;
    TZaZipDeflationOption deflation;
    const char* stored_method;
  };
  // Method codes 0, 1 and 2 map to stored, deflated and best method; deflation codes 1 to 4 map to
  // normal, maximum, fast and superfast, and 0 to doInvalid. 3000 't's shrink under deflate, so
  // best method writes method 8 as well.
  const Row rows[] = {{0, 1, smStored, doNormal, "0"},
                      {1, 2, smDeflated, doMaximum, "8"},
                      {2, 3, smBestMethod, doFast, "8"},
                      {2, 4, smBestMethod, doSuperFast, "8"},
                      {1, 0, smDeflated, doInvalid, "8"}};
  for (const Row& r : rows) {
    fs::remove(Archive());
    auto z = Open();
    z->SetCompressionMethodToUse(r.method_code);
    z->SetDeflationOption(r.deflation_code);
    // The default bits 5 with 0x20 added give 37.
    z->SetStoreOptions(z->StoreOptions() | 0x20);
    EXPECT_EQ(z->CompressionMethodToUse(), r.method);
    EXPECT_EQ(z->DeflationOption(), r.deflation);
    EXPECT_EQ(z->StoreOptions(), 37);
    EXPECT_TRUE(z->StoreOptions().Contains(soReplace));
    z->AddMatchingFiles("text.txt", 0);
    z->SaveArchive();
    z.reset();
    EXPECT_EQ(ListZip(Archive()).entries.at(0).at("method"), r.stored_method) << r.method_code;
  }
  // A code outside the list still writes a sound entry.
  fs::remove(Archive());
  auto z = Open();
  // 9 is outside the list of method codes; the entry still reads back intact.
  z->SetCompressionMethodToUse(9);
  z->AddMatchingFiles("text.txt", 0);
  z->SaveArchive();
  z.reset();
  EXPECT_EQ(Content("text.txt"), Hex(std::string(3000, 't')));
}

}  // namespace

namespace {

// A save-progress handler that stops the rewrite: the write fails as the
// platform's write error, and the archive on disk stays as it was.
TEST_F(ArchiveCycleTest, AbortingTheRewriteKeepsTheOldArchive) {
  Put("a.txt", std::string(20000, 'a'));
  Make({"a.txt"});
  const std::string saved = ReadFile(Archive());
  Put("b.txt", std::string(20000, 'b'));
  auto z = Open();
  std::vector<int> seen;
  z->SetOnArchiveSaveProgress([&](TObject* sender, std::uint8_t p, bool& abort) {
    EXPECT_EQ(sender, z.get());
    EXPECT_FALSE(abort);
    seen.push_back(p);
    // Only the second report sets abort, so exactly two reports are seen before the save fails.
    abort = seen.size() == 2;
  });
  z->AddMatchingFiles("b.txt", 0);
  EXPECT_THROW(z->SaveArchive(), EWriteError);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LE(seen.back(), 100);
  EXPECT_EQ(ReadFile(Archive()), saved);
  std::size_t files = 0;
  // Only the archive is a regular file in the scratch folder, so no temporary file is left behind
  // by the aborted rewrite.
  for (auto& e : fs::directory_iterator(dir_.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);
  // Without the abort the same archive saves.
  z->SetOnArchiveSaveProgress(nullptr);
  z->SaveArchive();
  z.reset();
  EXPECT_EQ(Content("b.txt"), Hex(std::string(20000, 'b')));
}

}  // namespace

namespace {

// Files too large to be read whole go through the file stream, and an
// entry too large to wait in memory waits in a temporary file in the
// archive's temporary folder, gone after the save; the entries are sound
// (unzip checks their CRCs), and so are the smaller ones around them.
TEST_F(ArchiveCycleTest, LargeFilesAndEntriesGoThroughFilesAndStaySound) {
  PICTOVA_REQUIRE_TOOL("unzip");
  fs::create_directories(Path("swap"));
  const std::string noise = pictova::zip::test::RandomText(300000, 21);
  Put("big.bin", noise);
  Put("big.txt", std::string(300000, 't'));
  Put("small.txt", std::string(5000, 's'));
  Put("after.txt", "after the large ones");
  for (TZaZipSupportedMethod method : {smStored, smDeflated, smBestMethod}) {
    SCOPED_TRACE(method);
    fs::remove(Archive());
    auto z = Open();
    // Both 300000-byte files exceed both limits given here, while the 5000-byte and short files
    // stay below them.
    dynamic_cast<TZaZipArchive*>(z->Archive())->SetMemoryLimits(100000, 200000);
    z->SetTempDirectory(Path("swap").string());
    z->SetCompressionMethodToUse(method);
    for (const char* name : {"small.txt", "big.bin", "big.txt", "after.txt"}) z->AddMatchingFiles(name, 0);
    z->SaveArchive();
    z.reset();
    // Any temporary file made in the swap folder is gone after the save.
    EXPECT_TRUE(fs::is_empty(Path("swap")));
    const auto tested = pictova::test::Run({"unzip", "-tq", Archive()});
    EXPECT_TRUE(tested.ok()) << tested.out << tested.err;
    const auto listing = ListZip(Archive());
    ASSERT_TRUE(listing.ok) << listing.error;
    ASSERT_EQ(listing.entries.size(), 4u);
    // Entry 1 is the random big.bin: it is deflated only when deflate is forced, and stored when
    // best method finds no gain. Entry 2, the repetitive big.txt, is stored only under smStored.
    EXPECT_EQ(listing.entries[1].at("method"), method == smDeflated ? "8" : "0");
    EXPECT_EQ(listing.entries[2].at("method"), method == smStored ? "0" : "8");
    EXPECT_EQ(Content("big.bin"), Hex(noise));
    EXPECT_EQ(Content("small.txt"), Hex(std::string(5000, 's')));
    EXPECT_EQ(Content("after.txt"), Hex("after the large ones"));
  }
}

}  // namespace
