// Work stream, entry stream, spanning stream, file utilities, names, times, messages.
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "support/test_support.h"
#include "zip/archive.h"
#include "zip/archive_list.h"
#include "zip/component.h"
#include "zip/dos_time.h"
#include "zip/exceptions.h"
#include "zip/file_utils.h"
#include "zip/messages.h"
#include "zip/names.h"
#include "zip/pad_lock.h"
#include "zip/span_stream.h"
#include "zip/spill_stream.h"
#include "zip/virtual_memory_stream.h"
#include "zip/zip_format.h"

namespace {

using namespace pictova::zip;
using pictova::test::ReadFile;
using pictova::test::ScratchTest;
using pictova::test::WriteFile;
namespace fs = std::filesystem;

// Seeding std::mt19937 makes each call with the same seed return the same bytes, so a test can
// regenerate its expected data; only the low 8 bits of each draw are kept.
std::vector<std::uint8_t> Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Counts the direct entries of one folder, files and subfolders alike, without descending; the
// stream tests use it to see whether a swap or spill file exists.
std::size_t CountFiles(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

using WorkStreamTest = ScratchTest;

TEST_F(WorkStreamTest, PagesOutToASwapFileAndDeletesIt) {
  // 1 MiB is 256 pages of 4096 bytes; with the default limit of 102400 bytes, 25 pages fit in
  // memory, so at least 256 - 25 = 231 pages must go to the swap file.
  const auto data = Random(1 << 20, 1);
  std::string swap_name;
  {
    TZaVirtualMemoryStream vms(dir_.path().string());
    EXPECT_EQ(vms.MemoryLimit(), 102400);
    vms.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    EXPECT_GE(vms.PagesSwappedOut(), 231);
    swap_name = vms.SwapFileName();
    EXPECT_EQ(fs::path(swap_name).parent_path(), dir_.path());
    EXPECT_EQ(fs::path(swap_name).filename().string().rfind("VMS", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(swap_name.c_str(), &st), 0);
    // The swap file must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<std::uint8_t> back(data.size());
    vms.SetPosition(0);
    // Asking for 100 bytes past the end returns just the bytes stored, showing Read stops at Size
    // rather than failing.
    EXPECT_EQ(vms.Read(back.data(), static_cast<std::int64_t>(back.size()) + 100), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(back, data);
  }
  // Leaving the scope destroys the stream, which must delete its swap file.
  EXPECT_FALSE(fs::exists(swap_name));
}

TEST_F(WorkStreamTest, LimitsSizesAndOrigins) {
  TZaVirtualMemoryStream vms(dir_.path().string());
  // The two checks show the limit is capped at 256 pages and a smaller value is rounded up to
  // whole pages: 5000 bytes becomes two pages, 8192.
  vms.SetMemoryLimit(10 << 20);
  EXPECT_EQ(vms.MemoryLimit(), 256 * 4096);
  vms.SetMemoryLimit(5000);
  EXPECT_EQ(vms.MemoryLimit(), 8192);
  const auto data = Random(30000, 2);
  vms.WriteBuffer(data.data(), 30000);
  // Shrinking to 10000 then growing to 20000 must not bring back the cut bytes: the regrown tail
  // reads as zeros.
  vms.SetSize(10000);
  EXPECT_EQ(vms.Size(), 10000);
  vms.SetSize(20000);
  std::vector<std::uint8_t> back(20000);
  vms.SetPosition(0);
  vms.ReadBuffer(back.data(), 20000);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 10000, data.begin()));
  EXPECT_TRUE(std::all_of(back.begin() + 10000, back.end(), [](std::uint8_t b) { return b == 0; }));
  try {
    // Only origins 0, 1 and 2 are accepted; any other raises EZaVMSInvalidOrigin with code 201.
    vms.Seek(0, 3);
    FAIL();
  } catch (const EZaVMSInvalidOrigin& e) {
    EXPECT_STREQ(e.what(), "VMS: invalid origin 3, should be 0, 1, 2");
    EXPECT_EQ(e.ErrorCode(), 201);
  }
}

// With room for two pages, writing a third forces one out; reading page 0 just before makes page 1
// the least recently used, so page 1 is swapped and a later read of page 0 swaps nothing more.
TEST_F(WorkStreamTest, EvictsTheLeastRecentlyUsedPage) {
  TZaVirtualMemoryStream vms(dir_.path().string());
  vms.SetMemoryLimit(2 * 4096);
  const auto data = Random(3 * 4096, 5);
  vms.WriteBuffer(data.data(), 2 * 4096);  // pages 0 and 1 in memory
  EXPECT_EQ(vms.PagesSwappedOut(), 0);
  std::uint8_t byte = 0;
  vms.SetPosition(10);
  vms.ReadBuffer(&byte, 1);  // page 0 is now the newer one
  vms.SetPosition(2 * 4096);
  vms.WriteBuffer(data.data() + 2 * 4096, 4096);  // page 1 goes out
  EXPECT_EQ(vms.PagesSwappedOut(), 1);
  vms.SetPosition(20);
  vms.ReadBuffer(&byte, 1);  // still in memory
  EXPECT_EQ(vms.PagesSwappedOut(), 1);
  std::vector<std::uint8_t> back(3 * 4096);
  vms.SetPosition(0);
  // Reading everything back pulls page 1 in from the swap file and must return the original bytes.
  vms.ReadBuffer(back.data(), 3 * 4096);
  EXPECT_EQ(back, data);
}

TEST_F(WorkStreamTest, SwapFileFailuresCarryTheirCodesAndTexts) {
  // A folder where no file can be made: the first page out fails.
  TZaVirtualMemoryStream vms("/proc");
  // A one-page limit means the second page written forces a page out, which is when the swap file
  // is first opened; the message continues with the file's generated name, so only its prefix is
  // compared.
  vms.SetMemoryLimit(4096);
  const auto data = Random(2 * 4096, 6);
  try {
    vms.WriteBuffer(data.data(), 2 * 4096);
    FAIL() << "no swap failure";
  } catch (const EZaVMSErrorOpenSwap& e) {
    EXPECT_EQ(e.ErrorCode(), 202);
    EXPECT_EQ(std::string(e.what()).rfind("VMS: Cannot open swap file /proc/VMS", 0), 0u) << e.what();
  }
  // Rows hold the exceptions as EZaZipException values, so one table checks the code and text of
  // each swap failure built directly, without a stream.
  struct Row {
    EZaZipException error;
    std::int32_t code;
    const char* text;
  };
  const Row rows[] = {
      {EZaVMSSeekFail("S"), 203, "VMS: Failed to seek in swap file S"},
      {EZaVMSReadFail(4096, "S"), 204, "VMS: Failed to read 4096 bytes from swap file S"},
      {EZaVMSWriteFail(4096, "S"), 205, "VMS: Failed to write 4096 bytes to swap file S"},
      {EZaVMSInvalidOrigin(-1), 201, "VMS: invalid origin -1, should be 0, 1, 2"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.error.ErrorCode(), r.code);
    EXPECT_STREQ(r.error.what(), r.text);
  }
}

// An entry's stream keeps its bytes in memory up to its limit, then moves
// them into a private file in the swap folder and goes on there; clearing
// it, or freeing it, deletes the file. Reads, rewrites, resizes and the
// copy out give the same bytes either way.
TEST_F(WorkStreamTest, AnEntryStreamMovesToAFileBeyondItsLimit) {
  const auto data = Random(3000, 4);
  // Runs once with a limit far above the 3000 bytes, where the entry stays in memory, and once
  // with 1000, where it must move to a file.
  for (const std::int64_t limit : {std::int64_t{1} << 20, std::int64_t{1000}}) {
    SCOPED_TRACE(limit);
    const bool spills = limit < static_cast<std::int64_t>(data.size());
    {
      TZaSpillStream entry(dir_.path().string(), limit);
      // Two rounds check that Clear leaves the stream fully reusable: the second round must spill
      // and clean up exactly as the first.
      for (int round = 0; round < 2; ++round) {
        // Writing in two parts, 600 then 2400, makes the second write cross the 1000-byte limit in
        // the spilling case.
        entry.WriteBuffer(data.data(), 600);
        entry.WriteBuffer(data.data() + 600, static_cast<std::int64_t>(data.size()) - 600);
        EXPECT_EQ(entry.Spilled(), spills);
        EXPECT_EQ(CountFiles(dir_.path()), spills ? 1u : 0u);
        EXPECT_EQ(entry.Size(), static_cast<std::int64_t>(data.size()));
        // A rewrite in the middle, read back from the start.
        entry.SetPosition(10);
        const std::uint8_t patch[3] = {1, 2, 3};
        entry.WriteBuffer(patch, 3);
        std::vector<std::uint8_t> expected = data;
        std::copy(patch, patch + 3, expected.begin() + 10);
        std::vector<std::uint8_t> back(expected.size());
        entry.SetPosition(0);
        EXPECT_EQ(entry.Read(back.data(), static_cast<std::int64_t>(back.size()) + 5),
                  static_cast<std::int64_t>(back.size()));
        EXPECT_EQ(back, expected);
        // Copied out whole, whatever the position.
        TMemoryStream copy;
        // The read left the position at the end, yet CopyTo must still copy all 3000 bytes from
        // the start.
        entry.CopyTo(copy);
        EXPECT_EQ(copy.Data(), expected);
        entry.SetSize(100);
        EXPECT_EQ(entry.Size(), 100);
        // Clear must reset size and position to zero, return the entry to memory and delete any
        // spill file.
        entry.Clear();
        EXPECT_EQ(entry.Size(), 0);
        EXPECT_EQ(entry.Position(), 0);
        EXPECT_FALSE(entry.Spilled());
        EXPECT_EQ(CountFiles(dir_.path()), 0u);
      }
      // Leaves the entry holding data, so the destructor rather than Clear must delete the spill
      // file.
      entry.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    }
    EXPECT_EQ(CountFiles(dir_.path()), 0u);
  }
}

TEST(PadLock, CountsNestedLocksAndIgnoresExtraUnlocks) {
  TZaPadLock lock;
  // Unlocking an unlocked lock leaves the count at zero instead of going negative; the third
  // Unlock below after two Locks shows the same.
  lock.Unlock();
  EXPECT_EQ(lock.Count(), 0);
  lock.Lock();
  lock.Lock();
  EXPECT_EQ(lock.Count(), 2);
  lock.Unlock();
  lock.Unlock();
  lock.Unlock();
  EXPECT_EQ(lock.Count(), 0);
}

TEST(Messages, ExceptionFamilies) {
  // Tells whether an exception belongs to the EZaZipException family by a dynamic cast of its
  // address.
  auto is_zip = [](const EZaException& e) { return dynamic_cast<const EZaZipException*>(&e) != nullptr; };
  struct Row {
    EZaException error;
    bool zip_family;
  };
  const Row rows[] = {
      {EZaDuplicateName(), false}, {EZaFileNotFound(), false},      {EZaNoArchive(), false},
      {EZaUserAbort(), false},     {EZaNoSuchDirectory(), false},   {EZaUnhandledType(), false},
      {EZaSpanningNotSupported(), false},
  };
  for (const Row& r : rows) EXPECT_EQ(is_zip(r.error), r.zip_family) << r.error.ErrorCode();
  // Each of these is passed to the lambda as a temporary of its own type, so the cast sees whether
  // that type derives from EZaZipException.
  EXPECT_TRUE(is_zip(EZaZipInvalid()));
  EXPECT_TRUE(is_zip(EZaZipNoExtraction()));
  EXPECT_TRUE(is_zip(EZaZipNoInsertion()));
  EXPECT_TRUE(is_zip(EZaZipSpanOverwrite()));
  EXPECT_TRUE(is_zip(EZaReadError()));
  EXPECT_TRUE(is_zip(EZaVMSSeekFail("S")));
  EXPECT_EQ(EZaSpanningNotSupported().ErrorCode(), 36);
  EXPECT_STREQ(EZaSpanningNotSupported().what(), "Spanning not supported by this Archive type");
  EXPECT_EQ(EZaZipNoExtraction().ErrorCode(), 3);
  EXPECT_EQ(EZaReadError().ErrorCode(), 29);
  // Raised directly: code 0.
  EXPECT_EQ(EZaException("Full Path Required").ErrorCode(), 0);
  // EZaDeflateError wraps the inner cause's text into its own message.
  EXPECT_STREQ(EZaDeflateError("inner").what(), "Archive deflate error. (Internal cause: inner)");
  struct Text {
    std::int32_t code;
    const char* text;
  };
  const Text texts[] = {{11, "Insert floppy"},
                        {12, "Insert the last disk in the spanned disk set"},
                        {14, "Insert disk number %d of the spanned disk set"},
                        {17, "Insert a blank floppy disk"},
                        {34, "Image file name"},
                        {37, "Insert span number %d of the spanned file set"},
                        {38, "Error creating Log File"},
                        {310, " added "},
                        {311, " deleted "},
                        {312, " extracted "},
                        {313, " freshened "},
                        {314, " moved "},
                        {315, " replaced "},
                        {316, " logging "},
                        {513, "Unhandled Entity"},
                        {101, "Stored"},
                        {109, "Deflated"},
                        {112, "Best Method"}};
  // ZaErrorText looks texts up by code; some are format strings with %d and some are padded with
  // spaces, and both come back exactly as stored.
  for (const Text& t : texts) EXPECT_EQ(ZaErrorText(t.code), t.text) << t.code;
}

TEST(Messages, CodesAndTexts) {
  EZaNoArchive no_archive;
  EXPECT_STREQ(no_archive.what(), "Archive does not exist - FileName is blank");
  EXPECT_EQ(no_archive.ErrorCode(), 27);
  EZaVMSWriteFail write_fail(4096, "S");
  EXPECT_STREQ(write_fail.what(), "VMS: Failed to write 4096 bytes to swap file S");
  EXPECT_EQ(write_fail.ErrorCode(), 205);
  // Code 39 has no text, so the lookup yields its fallback argument, empty by default.
  EXPECT_EQ(ZaErrorText(39), "");
  EXPECT_EQ(ZaErrorText(39, "kept"), "kept");
  EXPECT_EQ(ZaErrorText(7), "Cannot insert file - duplicates stored name");
  struct Row {
    std::int32_t code;
    const char* text;
  };
  // Taking codes from the exceptions themselves ties each exception to the text ZaErrorText gives
  // for its code.
  const Row rows[] = {{EZaUserAbort().ErrorCode(), "Process aborted by user"},
                      {EZaNoSuchDirectory().ErrorCode(), "Directory does not exist"},
                      {EZaUnhandledType().ErrorCode(), "Unhandled Archive Type"},
                      {EZaZipInvalid().ErrorCode(), "Invalid file - not a PKZip file"},
                      {EZaZipSpanOverwrite().ErrorCode(), "Cannot update an existing spanned disk set"},
                      {EZaZipNoInsertion().ErrorCode(), "Cannot insert file - no insertion support provided"},
                      {EZaFileNotFound().ErrorCode(), "File not found"}};
  for (const Row& r : rows) EXPECT_EQ(ZaErrorText(r.code), r.text) << r.code;
  // EZaAbortProgress shares the user-abort text.
  EXPECT_STREQ(EZaAbortProgress().what(), "Process aborted by user");
}

TEST(FileUtils, PercentagePatternsAndPaths) {
  // ZaPercentage is part over whole, so 50 of 200 is 25; results clamp at 100, a zero whole gives
  // 0, and 64-bit operands such as 2^40 of 2^41 give 50 without overflow.
  EXPECT_EQ(ZaPercentage(50, 200), 25);
  EXPECT_EQ(ZaPercentage(300, 200), 100);
  EXPECT_EQ(ZaPercentage(7, 0), 0);
  EXPECT_EQ(ZaPercentage(1ll << 40, 1ll << 41), 50);
  struct Match {
    const char* name;
    const char* pattern;
    bool matches;
  };
  // In masks * matches any run and ? one character, with case ignored; "*.*" also matches a name
  // without a dot, and "é" counts as a single character for ?.
  const Match matches[] = {{"AXYBZ", "A*B?", true},  {"AXYB", "A*B?", false},   {"photo.JPG", "*.jpg", true},
                           {"anything", "*", true},   {"noext", "*.*", true},     {"été.jpg", "?t?.jpg", true},
                           {"a.jpeg", "*.jpg", false}, {"abc", "a?c", true},        {"ac", "a?c", false}};
  for (const Match& m : matches) EXPECT_EQ(ZaMatchPattern(m.name, m.pattern), m.matches) << m.name << " " << m.pattern;
  // Drive letters and server/share prefixes are dropped; a plain relative path is left alone.
  EXPECT_EQ(ZaStripDrive("C:/photos/a.jpg"), "photos/a.jpg");
  EXPECT_EQ(ZaStripDrive("//server/share/photos/a.jpg"), "photos/a.jpg");
  EXPECT_EQ(ZaStripDrive("photos/a.jpg"), "photos/a.jpg");
  EXPECT_EQ(ZaStripLeadingDotDots("../../a.jpg"), "a.jpg");
  // ZaPathKind gives 0 for a bare name, 1 for a relative path with a separator (backslash counts),
  // 2 for an absolute path.
  EXPECT_EQ(ZaPathKind("a.jpg"), 0);
  EXPECT_EQ(ZaPathKind("photos\\a.jpg"), 1);
  EXPECT_EQ(ZaPathKind("/photos/a.jpg"), 2);
  // A relative name is resolved against the given base, with "." parts and doubled separators
  // removed.
  EXPECT_EQ(ZaExpandFileName("b/./c//d.jpg", "/a"), "/a/b/c/d.jpg");
  EXPECT_EQ(ZaChangeFileExt("/x/a.zip", ".z01"), "/x/a.z01");
  // Free space is -1 for a relative path and positive for an existing absolute one.
  EXPECT_EQ(ZaFreeSpace("relative"), -1);
  EXPECT_GT(ZaFreeSpace("/tmp"), 0);
  // Wildcards are not expanded here, so "/tm?" is taken literally and does not exist.
  EXPECT_FALSE(ZaDirectoryExists("/tm?"));
}

using FindFilesTest = ScratchTest;

TEST_F(FindFilesTest, FindsFilesByMaskSortedAndRecursively) {
  fs::create_directories(Path("p/sub"));
  // Mixed case and a dot-file test case-folding and hidden-file filtering; sub/d.jpg only appears
  // when searching recursively.
  for (const char* f : {"p/b.JPG", "p/a.jpg", "p/c.png", "p/.hidden.jpg", "p/sub/d.jpg"}) WriteFile(Path(f), "x");
  std::vector<std::string> list;
  const std::string root = dir_.path().string() + "/";
  ZaFindFiles(root + "p/*.jpg", 0, list, false);
  // Matches come back as full paths sorted by name, b.JPG matching *.jpg regardless of case, and
  // .hidden.jpg left out.
  EXPECT_EQ(list, (std::vector<std::string>{root + "p/a.jpg", root + "p/b.JPG"}));
  list.clear();
  // Two masks joined by "; " and searched recursively: a.jpg, b.JPG, sub/d.jpg and c.png make 4.
  ZaFindFiles(root + "p/*.jpg; " + root + "p/*.png", 0, list, true);
  EXPECT_EQ(list.size(), 4u);
  list.clear();
  // Passing faHidden adds .hidden.jpg, giving three.
  ZaFindFiles(root + "p/*.jpg", faHidden, list, false);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(ZaFileAttributes(Path("p/a.jpg")) & (faArchive | faDirectory), faArchive);
  EXPECT_EQ(ZaFileAttributes(Path("p/sub")) & faDirectory, faDirectory);
  // A missing folder raises a plain EZaException, a missing file in an existing folder the more
  // specific EZaFileNotFound.
  EXPECT_THROW(ZaShortPathName(root + "missing/a.jpg"), EZaException);
  EXPECT_THROW(ZaShortPathName(root + "p/missing.jpg"), EZaFileNotFound);
}

using SpanStreamTest = ScratchTest;

TEST_F(SpanStreamTest, RefusesRelativeNamesAndExistingNamesForCreate) {
  try {
    TZaSpanStream s("relative.zip", 0, mkLocal, fmCreate);
    FAIL();
  } catch (const EZaException& e) {
    EXPECT_STREQ(e.what(), "Full Path Required");
  }
  WriteFile(Path("a.zip"), "old");
  // fmCreate refuses a name that already exists, and on a new name makes an empty file at once.
  EXPECT_THROW(TZaSpanStream(Path("a.zip").string(), 0, mkLocal, fmCreate), EFCreateError);
  TZaSpanStream fresh(Path("new.zip").string(), 0, mkLocal, fmCreate);
  EXPECT_TRUE(fs::exists(Path("new.zip")));
  EXPECT_EQ(fs::file_size(Path("new.zip")), 0u);
}

TEST_F(SpanStreamTest, WritesSpansBesideTheArchiveAndPublishesThemOnCommit) {
  WriteFile(Path("a.zip"), "the old archive");
  const auto data = Random(2500, 3);
  {
    // With a 1000-byte span size, 2500 bytes fill a.zip and a.z01 and put 500 into a.z02, so the
    // last span is number 2; until Commit the old a.zip is untouched and no span file is visible.
    TZaSpanStream s(Path("a.zip").string(), 1000, mkLocal, fmOpenWrite);
    s.WriteBuffer(data.data(), 2500);
    EXPECT_EQ(s.SpanNumber(), 2);
    EXPECT_EQ(ReadFile(Path("a.zip")), "the old archive");
    EXPECT_FALSE(fs::exists(Path("a.z01")));
    s.Commit();
  }
  const std::string all = ReadFile(Path("a.zip")) + ReadFile(Path("a.z01")) + ReadFile(Path("a.z02"));
  EXPECT_EQ(fs::file_size(Path("a.zip")), 1000u);
  EXPECT_EQ(fs::file_size(Path("a.z02")), 500u);
  EXPECT_EQ(all, std::string(data.begin(), data.end()));
  // After Commit only the three spans remain, so no temporary files are left behind.
  EXPECT_EQ(CountFiles(dir_.path()), 3u);
}

TEST_F(SpanStreamTest, AnAbandonedOrCancelledWriteLeavesTheOldFiles) {
  WriteFile(Path("a.zip"), "the old archive");
  const auto data = Random(2500, 4);
  {
    // Span size 0 writes one unsplit file; destroying the stream without Commit discards what was
    // written.
    TZaSpanStream s(Path("a.zip").string(), 0, mkLocal, fmOpenWrite);
    s.WriteBuffer(data.data(), 2500);
  }
  EXPECT_EQ(ReadFile(Path("a.zip")), "the old archive");
  EXPECT_EQ(CountFiles(dir_.path()), 1u);
  {
    TZaSpanStream s(Path("a.zip").string(), 1000, mkLocal, fmOpenWrite);
    int asked = 0;
    // At the first span boundary the handler is asked for image 1 named a.z01; setting abort makes
    // the write raise EZaUserAbort, leaving only the old archive.
    s.SetOnMediaRequest([&](TStream*, int image, bool& abort, std::string& name) {
      ++asked;
      EXPECT_EQ(image, 1);
      EXPECT_EQ(name, Path("a.z01").string());
      abort = true;
    });
    EXPECT_THROW(s.WriteBuffer(data.data(), 2500), EZaUserAbort);
    EXPECT_EQ(asked, 1);
  }
  EXPECT_EQ(ReadFile(Path("a.zip")), "the old archive");
  EXPECT_EQ(CountFiles(dir_.path()), 1u);
}

TEST_F(SpanStreamTest, KeepsTheOldFilesPermissions) {
  WriteFile(Path("a.zip"), "old");
  ::chmod(Path("a.zip").c_str(), 0640);
  // Commit must carry the 0640 mode of the file it replaces over to the new one.
  TZaSpanStream s(Path("a.zip").string(), 0, mkLocal, fmOpenWrite);
  s.WriteBuffer("new", 3);
  s.Commit();
  struct stat st {};
  ASSERT_EQ(::stat(Path("a.zip").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadFile(Path("a.zip")), "new");
}

TEST_F(SpanStreamTest, SetSizeEmptiesOrResizesTheFile) {
  TZaSpanStream s(Path("a.zip").string(), 0, mkLocal, fmCreate);
  s.WriteBuffer("0123456789", 10);
  // Shrinking and growing both change Size, and 0 truncates the file on disk.
  s.SetSize(4);
  EXPECT_EQ(s.Size(), 4);
  s.SetSize(4096);
  EXPECT_EQ(s.Size(), 4096);
  s.SetSize(0);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(fs::file_size(Path("a.zip")), 0u);
}

TEST(DosTime, ClampsToTheFormatsRange) {
  // Time 0 lies before the format's first year, so it clamps to the smallest value: day 1, month
  // 1, year offset 0, midnight.
  EXPECT_EQ(ZaDosDateTime(0), 0x00210000u);  // 1980-01-01 00:00:00
  struct tm tm {};
  // tm_year 250 is past the last year the 7-bit year field holds, so every field clamps to its
  // largest: year 127, month 12, day 31, 23:59:58 as 29 two-second steps.
  tm.tm_year = 250;
  tm.tm_mon = 5;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  EXPECT_EQ(ZaDosDateTime(std::mktime(&tm)), (((127u << 9) | (12u << 5) | 31u) << 16) | ((23u << 11) | (59u << 5) | 29u));
  tm = {};
  // tm_year counts from 1900 and the year field from 1980, so 124 gives 44; tm_mon is 0-based, so
  // 1 means month 2; 31 seconds store as 15 in two-second steps.
  tm.tm_year = 124;
  tm.tm_mon = 1;
  tm.tm_mday = 29;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 31;
  tm.tm_isdst = -1;
  EXPECT_EQ(ZaDosDateTime(std::mktime(&tm)), (((44u << 9) | (2u << 5) | 29u) << 16) | ((13u << 11) | (45u << 5) | 15u));
}

TEST(Names, CharacterSetsOfStoredNames) {
  // Pure ASCII needs no flag and valid non-ASCII UTF-8 gets kZaUtf8NameFlag; bytes that are not
  // valid UTF-8 get no flag and are stored as given.
  EXPECT_EQ(ZaNameFlags("photo.jpg"), 0);
  EXPECT_EQ(ZaNameFlags("été.jpg"), kZaUtf8NameFlag);
  EXPECT_EQ(ZaNameFlags("\xE9t\xE9.jpg"), 0);  // not UTF-8: stored as it is
  // Without the flag stored bytes go through a conversion; with it they are returned unchanged as
  // UTF-8.
  EXPECT_EQ(ZaDecodeStoredName("\x82t\x82", 0), "été");
  EXPECT_EQ(ZaDecodeStoredName("été", kZaUtf8NameFlag), "été");
  EXPECT_FALSE(ZaIsValidUtf8("\xC0\xAF"));
  // HashName ignores letter case, so names differing only in case hash alike.
  EXPECT_EQ(TZaArchiveList::HashName("abc"), TZaArchiveList::HashName("ABC"));
}

TEST(Component, FreeNotificationClearsReferences) {
  struct Watcher : TComponent {
    TComponent* seen = nullptr;
    // Records the component it was told is being removed.
    void Notification(TComponent* c, TOperation op) override {
      if (op == opRemove) seen = c;
    }
  };
  Watcher w;
  TComponent* other = new TComponent();
  // Registering w means deleting other calls w.Notification with opRemove and other's address.
  other->FreeNotification(&w);
  delete other;
  // Only the pointer value is compared; other is already deleted.
  EXPECT_EQ(w.seen, other);
  TComponent owner;
  auto* owned = new Watcher();
  (void)new TComponent(&owner);
  TComponent* child = new TComponent(&owner);
  // child now refers to owned; deleting owned must make child drop that reference, and the test
  // only checks that this and the end of scope finish without a crash.
  child->FreeNotification(owned);
  delete owned;
  SUCCEED();
}

// Builds a 22-byte end-of-central-directory record: the signature, 16 zero bytes, then the comment
// length little-endian; the comment itself is not appended.
std::string EndRecord(std::uint16_t comment_length) {
  std::string r("PK\x05\x06", 4);
  r += std::string(16, '\0');
  r += static_cast<char>(comment_length & 0xFF);
  r += static_cast<char>(comment_length >> 8);
  return r;
}

TEST(EndRecord, FoundBehindCommentsAndTrailingBytes) {
  auto find = [](const std::string& bytes) {
    TMemoryStream s(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    // Starting from a nonzero position (3, or 0 for the empty input since 3 % 1 is 0) lets the
    // lambda check that a failed search puts the position back.
    s.SetPosition(3 % (bytes.size() + 1));
    const std::int64_t here = s.Position();
    const std::int64_t pos = ZaFindEndOfCentralDirectory(s);
    if (pos < 0) {
      EXPECT_EQ(s.Position(), here);
    }
    return pos;
  };
  const std::string lead(1000, 'x');
  EXPECT_EQ(find(lead + EndRecord(0)), 1000);
  EXPECT_EQ(find(lead + EndRecord(100) + std::string(100, 'c')), 1000);
  // The record sits 70000 bytes in, behind a 600-byte comment, and is still found since the search
  // covers the whole comment.
  EXPECT_EQ(find(std::string(70000, 'x') + EndRecord(600) + std::string(600, 'c')), 70000);
  // Three stray bytes after a record with no comment are tolerated.
  EXPECT_EQ(find(lead + EndRecord(0) + "abc"), 1000);
  // The last 22 bytes look like a record with a 5-byte comment that is not there.
  EXPECT_EQ(find(lead + EndRecord(5)), -1);
  // 21 bytes are one short of a record, and the empty stream has none.
  EXPECT_EQ(find(EndRecord(0).substr(0, 21)), -1);
  EXPECT_EQ(find(""), -1);
}

TEST(ItemFailure, ExceptionsMapToErrorClassesAndCodes) {
  struct Row {
    std::exception_ptr error;
    TZaErrorClass error_class;
    std::int32_t code;
  };
  // Known exception types map to their classes; EZaFileNotFound keeps its code 25 and EInOutError
  // its code 5, other types give 0, and anything unrecognised is ecOther.
  const Row rows[] = {
      {std::make_exception_ptr(EZaFileNotFound()), ecArchive, 25},
      {std::make_exception_ptr(EInOutError("io", 5)), ecInOutError, 5},
      {std::make_exception_ptr(EReadError("read")), ecFilerError, 0},
      {std::make_exception_ptr(EFOpenError("open")), ecFileOpenError, 0},
      {std::make_exception_ptr(EFCreateError("create")), ecFileCreateError, 0},
      {std::make_exception_ptr(std::runtime_error("other")), ecOther, 0},
  };
  for (const Row& r : rows) {
    TZaErrorClass c;
    std::int32_t code;
    ZaClassifyException(r.error, c, code);
    EXPECT_EQ(c, r.error_class);
    EXPECT_EQ(code, r.code);
  }
}

}  // namespace
