// Spanned sets over thresholds and sizes where pieces break awkwardly: every
// set a save writes reads back through the component's own loader, ends no
// piece right after a local header whose entry's data follows and,
// joined by Info-ZIP (zip -s 0), passes unzip -t; a threshold too small
// for the format, or a piece name that cannot be used, ends the save with
// an error before the old archive is touched.
#include <algorithm>
#include <map>

#include "support/test_support.h"
#include "zip/archive_item.h"
#include "zip/crc32.h"
#include "zip/exceptions.h"
#include "zip/zipper.h"
#include "zipper_fixture.h"

namespace {

using namespace pictova::zip;
using pictova::test::ReadFile;
using pictova::test::WriteFile;
using pictova::zip::test::RandomText;
namespace fs = std::filesystem;

enum TOutcome { ocSaved, ocTooSmall, ocInvalidMedia };
// How the image-name request is answered: no handler, a handler that keeps
// the proposed name, one that clears it.
enum TNames { nmNoHandler, nmKeep, nmEmpty };

// A file size that stands for an empty file.
constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);

struct TFile {
  std::string name;
  std::size_t size;  // random bytes; 0: the small zip archive made below; kEmpty
  int copies = 1;    // more than one: "<name>1" ... "<name><copies>"
};

struct TCase {
  const char* what;
  std::vector<TFile> files;  // added, in this order, after the old entry
  // Thresholds tried in turn; none: every threshold at which the first
  // piece would end right after a local header, right before a data
  // descriptor or right before a central header (BoundaryThresholds).
  std::vector<std::int32_t> thresholds;
  TOutcome outcome;
  std::int64_t smallest = 0;  // ocTooSmall: the piece size the refusal asks for
  std::string comment{};
  TNames names = nmNoHandler;
  int least_pieces = 2;
  bool old_entry = true;  // the set begins with the entry of the archive as it was
  std::string password{};
};

std::vector<std::int32_t> Range(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> all;
  for (std::int32_t t = first; t <= last; ++t) all.push_back(t);
  return all;
}

// The entries are stored, so that where the pieces break can be counted by
// hand: the spanning signature (4), the old entry "old.txt" (local header
// 37, data 14), then each file's local header (30 + name) and data; each
// central header is 46 + name, the end record 22 + comment. With "pic.bin"
// of 69,908 bytes the entries end at 70,000 and the set at 70,128.
const std::string kLongName = std::string(236, 'n') + ".bin";
const TCase kCases[] = {
    {.what = "a threshold smaller than any header",
     .files = {{"new.txt", 300}},
     .thresholds = Range(3, 40),
     .outcome = ocTooSmall,
     .smallest = 65536},
    {.what = "a threshold one byte below the format's smallest piece",
     .files = {{"new.txt", 300}},
     .thresholds = {65535},
     .outcome = ocTooSmall,
     .smallest = 65536},
    // The last central header (286) and the end record (65,422) share a piece.
    {.what = "a long name and comment need a larger piece",
     .files = {{kLongName, 100}},
     .thresholds = {65707},
     .outcome = ocTooSmall,
     .smallest = 65708,
     .comment = std::string(65400, 'c')},
    {.what = "a long name and comment on the smallest piece they need",
     .files = {{kLongName, 100}},
     .thresholds = {65708},
     .outcome = ocSaved,
     .comment = std::string(65400, 'c')},
    {.what = "the directory's first header pushed onto the next piece",
     .files = {{"pic.bin", 69908}},
     .thresholds = Range(69980, 70060),
     .outcome = ocSaved},
    // From 70,124 on, the archive fits unspanned (it lacks the signature).
    {.what = "a spanned set ending 22 down to 1 bytes beyond a piece",
     .files = {{"pic.bin", 69908}},
     .thresholds = Range(70106, 70127),
     .outcome = ocSaved,
     .least_pieces = 1},
    // Info-ZIP 3.0 joins no entry that spans three pieces or more, not even
    // in its own sets: these pieces break into no entry more than once.
    {.what = "more than 99 pieces, no name handler",
     .files = {{"p", 60000, 115}},
     .thresholds = {65536},
     .outcome = ocSaved,
     .least_pieces = 100},
    {.what = "more than 99 pieces, each proposed name kept",
     .files = {{"p", 60000, 115}},
     .thresholds = {65536},
     .outcome = ocSaved,
     .names = nmKeep,
     .least_pieces = 100},
    {.what = "a piece name cleared by the handler",
     .files = {{"pic.bin", 69908}},
     .thresholds = {65536},
     .outcome = ocInvalidMedia,
     .names = nmEmpty},
    {.what = "a stored zip archive on the first piece",
     .files = {{"inner.zip", 0}, {"tail.bin", 100000}},
     .thresholds = {65536},
     .outcome = ocSaved},
    // Info-ZIP joins a set wrongly when a piece ends right after a local
    // header and the entry's data (or encryption header) starts the next:
    // a local header never ends a piece.
    {.what = "a 65,462-byte file and a 10-byte file, whose header would end the first piece",
     .files = {{"a.jpg", 65462}, {"b.jpg", 10}},
     .thresholds = {65536},
     .outcome = ocSaved,
     .old_entry = false},
    {.what = "800 small files, a header of which would end a piece",
     .files = {{"photo_", 460, 800}},
     .thresholds = {65776, 65803},
     .outcome = ocSaved,
     .least_pieces = 6,
     .old_entry = false},
    {.what = "records on the first piece's end",
     .files = {{"first.bin", 65500}, {"one", 1}, {"ten.txt", 10}, {"empty.txt", kEmpty}, {"more.bin", 3000}},
     .thresholds = {},
     .outcome = ocSaved},
    {.what = "encrypted records, with data descriptors, on the first piece's end",
     .files = {{"first.bin", 65500}, {"one", 1}, {"empty.txt", kEmpty}, {"more.bin", 3000}},
     .thresholds = {},
     .outcome = ocSaved,
     .password = "secret"},
    {.what = "a stored zip archive on a middle piece",
     .files = {{"filler.bin", 70000}, {"inner.zip", 0}, {"tail.bin", 100000}},
     .thresholds = {65536},
     .outcome = ocSaved,
     .least_pieces = 3},
};

std::uint32_t Get16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes.at(at)) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes.at(at + 1))) << 8;
}

std::uint32_t Get32(const std::string& bytes, std::size_t at) { return Get16(bytes, at) | Get16(bytes, at + 2) << 16; }

// The thresholds at which the first piece of a set would end right after a
// local header, right before a data descriptor or right before a central
// header, read from the same entries saved unspanned (the set only adds
// its 4-byte spanning signature in front); only those the format allows.
std::vector<std::int32_t> BoundaryThresholds(const std::string& zip) {
  const std::size_t end = zip.size() - 22;  // no archive comment
  EXPECT_EQ(Get32(zip, end), 0x06054b50u);
  std::vector<std::int32_t> found;
  auto add = [&](std::size_t offset) {
    if (4 + offset >= 65536) found.push_back(static_cast<std::int32_t>(4 + offset));
  };
  std::size_t central = Get32(zip, end + 16);
  for (std::uint32_t i = 0, entries = Get16(zip, end + 10); i < entries; ++i) {
    const std::size_t local = Get32(zip, central + 42);
    const std::size_t data = local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28);
    add(data);
    if ((Get16(zip, central + 8) & 8) != 0) add(data + Get32(zip, central + 20));
    add(central);
    central += 46 + Get16(zip, central + 28) + Get16(zip, central + 30) + Get16(zip, central + 32);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Fails when a piece of the set ends right after the local header of an
// entry whose data then starts the next piece.
void ExpectNoPieceEndsAfterALocalHeader(const TZaZipper& z, const std::vector<std::string>& pieces) {
  for (int i = 0; i < z.Count(); ++i) {
    const auto* item = dynamic_cast<const TZaZipItem*>(z.Items(i));
    ASSERT_NE(item, nullptr);
    if (item->CompressedSize() == 0) continue;
    ASSERT_LT(item->DiskNumberStart(), pieces.size());
    const std::string piece = ReadFile(pieces[item->DiskNumberStart()]);
    const std::size_t local = item->RelativeOffset();
    const std::size_t end = local + 30 + Get16(piece, local + 26) + Get16(piece, local + 28);
    EXPECT_LT(end, piece.size()) << item->StoredName();
  }
}

std::string Grouped(std::int64_t n) {
  std::string digits = std::to_string(n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

class SpanningTest : public pictova::zip::test::ZipperFixture {
 protected:
  void SetUp() override {
    ZipperFixture::SetUp();
    // A small archive of its own, to be stored as an entry of the set.
    fs::create_directories(Path("inner"));
    WriteFile(Path("inner/in1.bin"), RandomText(8000, 1));
    WriteFile(Path("inner/in2.bin"), RandomText(8000, 2));
    {
      TZaZipper z;
      z.SetBaseDirectory(Path("inner").string());
      z.SetFileName(Path("inner/inner.zip").string());
      z.SetCompressionMethodToUse(smStored);
      z.AddMatchingFiles("in*.bin", 0);
      z.SaveArchive();
    }
    inner_ = ReadFile(Path("inner/inner.zip"));
    fs::remove_all(Path("inner"));
    Put("old.txt", "the old entry\n");
    auto z = Opened();
    z->AddMatchingFiles("old.txt", 0);
    z->SaveArchive();
    z.reset();
    old_ = ReadFile(Archive());
  }
  std::unique_ptr<TZaZipper> Opened() {
    auto z = Open();
    z->SetCompressionMethodToUse(smStored);
    return z;
  }
  // Our pieces: the archive's own name first, then "out.z01" on.
  std::string Piece(std::size_t k) const {
    if (k == 0) return Archive();
    return Path((k < 10 ? "out.z0" : "out.z") + std::to_string(k)).string();
  }
  std::vector<std::string> Pieces() const {
    std::vector<std::string> pieces;
    while (fs::exists(Piece(pieces.size()))) pieces.push_back(Piece(pieces.size()));
    return pieces;
  }
  std::size_t FilesBesideTheArchive() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()));
  }
  // The archive as it was before a save: the old entry's, or none.
  void Restart(bool old_entry) {
    for (const std::string& piece : Pieces()) fs::remove(piece);
    fs::remove_all(Path("join"));
    if (old_entry) WriteFile(Archive(), old_);
  }
  // Info-ZIP names a split archive's pieces set.z01, set.z02 ... and the
  // last set.zip; joined, it must pass unzip -t.
  void JoinWithInfoZip(const std::vector<std::string>& pieces, const std::string& password) {
    fs::create_directories(Path("join"));
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const std::size_t n = k + 1;
      fs::copy_file(pieces[k], Path(n == pieces.size() ? "join/set.zip"
                                                       : (n < 10 ? "join/set.z0" : "join/set.z") + std::to_string(n)));
    }
    auto joined = pictova::test::Run(
        {"zip", "-q", "-s", "0", Path("join/set.zip").string(), "--out", Path("join/joined.zip").string()});
    ASSERT_TRUE(joined.ok()) << joined.out << joined.err;
    std::vector<std::string> test = {"unzip", "-t", Path("join/joined.zip").string()};
    if (!password.empty()) test.insert(test.begin() + 1, {"-P", password});
    auto tested = pictova::test::Run(test);
    EXPECT_TRUE(tested.ok()) << tested.out << tested.err;
  }

  std::string inner_;
  std::string old_;
};

TEST_F(SpanningTest, EverySetSavedReadsBackAndEveryRefusalLeavesTheOldArchive) {
  const bool tools = !pictova::test::ToolPath("zip").empty() && !pictova::test::ToolPath("unzip").empty();
  for (const TCase& c : kCases) {
    std::map<std::string, std::string> contents;
    if (c.old_entry) contents["old.txt"] = "the old entry\n";
    std::vector<std::string> added;
    for (const TFile& f : c.files) {
      for (int i = 1; i <= f.copies; ++i) {
        const std::string name = f.copies == 1 ? f.name : f.name + std::to_string(i);
        contents[name] = f.size == 0        ? inner_
                         : f.size == kEmpty ? std::string()
                                            : RandomText(f.size, static_cast<unsigned>(f.size) + i);
        Put(name, contents[name]);
        added.push_back(name);
      }
    }
    auto opened = [&] {
      auto z = Opened();
      if (!c.password.empty()) z->SetPassword(c.password);
      for (const std::string& name : added) z->AddMatchingFiles(name, 0);
      return z;
    };
    std::vector<std::int32_t> thresholds = c.thresholds;
    if (thresholds.empty()) {
      Restart(c.old_entry);
      opened()->SaveArchive();
      thresholds = BoundaryThresholds(ReadFile(Archive()));
      EXPECT_GE(thresholds.size(), c.files.size()) << c.what;
    }
    for (const std::int32_t threshold : thresholds) {
      SCOPED_TRACE(std::string(c.what) + ", threshold " + std::to_string(threshold));
      Restart(c.old_entry);
      auto z = opened();
      z->SetSpanningThreshold(threshold);
      std::vector<int> images;
      if (c.names != nmNoHandler) {
        z->SetOnRequestImage([&](TObject*, std::int32_t n, std::string& name, bool&) {
          images.push_back(n);
          EXPECT_EQ(name, Piece(static_cast<std::size_t>(n)));
          if (c.names == nmEmpty) name.clear();
        });
      }
      if (!c.comment.empty()) z->SetZipfileComment(c.comment);

      if (c.outcome != ocSaved) {
        try {
          z->SaveArchive();
          ADD_FAILURE() << "saved";
        } catch (const EZaException& e) {
          EXPECT_EQ(std::string(e.what()),
                    c.outcome == ocInvalidMedia
                        ? std::string("Invalid Media")
                        : "The spanning threshold of " + Grouped(threshold) +
                              " bytes is too small: each piece of a spanned archive must hold at least " +
                              Grouped(c.smallest) + " bytes. The archive was left as it was.");
        }
        z.reset();
        EXPECT_EQ(ReadFile(Archive()), old_);
        // Neither pieces nor their temporary files stay: only "base" and the archive.
        EXPECT_EQ(FilesBesideTheArchive(), 2u);
        if (c.outcome == ocInvalidMedia) {
          EXPECT_EQ(images, std::vector<int>{1});
        }
        continue;
      }

      z->SaveArchive();
      z.reset();
      const std::vector<std::string> pieces = Pieces();
      ASSERT_GE(static_cast<int>(pieces.size()), c.least_pieces);
      EXPECT_EQ(FilesBesideTheArchive(), 1 + pieces.size());
      for (const std::string& piece : pieces) EXPECT_LE(fs::file_size(piece), static_cast<std::uintmax_t>(threshold));
      if (c.names == nmKeep) {
        ASSERT_EQ(images.size(), pieces.size() - 1);
        for (std::size_t k = 0; k < images.size(); ++k) EXPECT_EQ(images[k], static_cast<int>(k + 1));
      }

      // The own loader finds every entry with its size and CRC-32.
      z = Opened();
      ASSERT_EQ(z->Count(), static_cast<int>(contents.size()));
      if (c.old_entry) {
        EXPECT_EQ(z->Items(0)->StoredName(), "old.txt");
      }
      for (int i = 0; i < z->Count(); ++i) {
        const TZaArchiveItem* item = z->Items(i);
        const std::string name = item->StoredName();
        ASSERT_TRUE(contents.count(name)) << name;
        const std::string& data = contents[name];
        EXPECT_EQ(item->UncompressedSize(), data.size()) << name;
        EXPECT_EQ(item->CRC32(), ZaCrc32(data.data(), data.size())) << name;
      }
      ExpectNoPieceEndsAfterALocalHeader(*z, pieces);
      z.reset();
      if (tools) JoinWithInfoZip(pieces, c.password);
    }
  }
  if (!tools) GTEST_SKIP() << "zip or unzip is not installed: the sets were read by the own loader only";
}

// An entry read from another writer's archive may carry a comment of its
// own: it counts when the save decides whether the set must span.
TEST_F(SpanningTest, AnEntrysCommentCountsTowardsThePieces) {
  fs::remove(Archive());
  const auto made = pictova::test::Python(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    info = zipfile.ZipInfo("c.bin", (2024, 5, 6, 7, 8, 10))
    info.comment = b"k" * 300
    z.writestr(info, bytes(range(256)) * 280)
)PY",
                                          {Archive()});
  ASSERT_TRUE(made.ok()) << made.err;
  // Unspanned, the archive takes 72,175 bytes, 71,875 without the comment:
  // on this threshold it must span.
  auto z = Opened();
  z->SetSpanningThreshold(71875);
  Put("d.txt", "d");
  z->AddMatchingFiles("d.txt", 0);
  z->SaveArchive();
  z.reset();
  const std::vector<std::string> pieces = Pieces();
  ASSERT_EQ(pieces.size(), 2u);
  for (const std::string& piece : pieces) EXPECT_LE(fs::file_size(piece), 71875u);
  z = Opened();
  EXPECT_EQ(z->Count(), 2);
}

}  // namespace
