/*
 * Tests the photo model: date and size texts, a photo's file facts and undo history, pooled
 * allocation of photos, and the shared and compact string types that keep each photo small. It
 * also covers collection and album totals and the comparers used for sorting. PhotoFileTest sets
 * TZ to UTC for each test and restores it afterwards, so file times read from disk give fixed
 * texts. The Photo helper sets FileDate and FileSize before SetFileName, which lets totals and
 * comparers run without any file on disk.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "app/date_time.h"
#include "app/model/album_manager.h"
#include "app/model/album_photo.h"
#include "app/model/compact_text.h"
#include "app/model/comparers.h"
#include "app/model/shared_text.h"
#include "platform/os_error.h"
#include "platform/recording_message_box.h"
#include "support/test_support.h"

namespace {

using namespace pictova::app;

// FormatFileDateText gives MM/DD/YYYY hh:mm on a 12-hour clock with AM or PM: hour 0 shows as 12
// AM and hour 12 as 12 PM. Seconds are not shown, so 23:59:59 gives 11:59 PM. Values count days
// from 12/30/1899, so 1.75 is the next day at 18:00.
TEST(ModelTexts, FileDates) {
  struct Case {
    TDateTime value;
    const char* text;
  } cases[] = {
      {EncodeDateTime(2024, 3, 7, 21, 5), "03/07/2024 09:05 PM"},
      {EncodeDateTime(2024, 3, 7, 9, 5), "03/07/2024 09:05 AM"},
      {EncodeDateTime(2001, 12, 25, 0, 0), "12/25/2001 12:00 AM"},   // midnight
      {EncodeDateTime(2001, 12, 25, 0, 59), "12/25/2001 12:59 AM"},
      {EncodeDateTime(2001, 12, 25, 12, 0), "12/25/2001 12:00 PM"},  // noon
      {EncodeDateTime(2001, 12, 25, 23, 59, 59), "12/25/2001 11:59 PM"},
      {EncodeDateTime(2000, 2, 29, 13, 30), "02/29/2000 01:30 PM"},  // leap day
      {0, "12/30/1899 12:00 AM"},
      {1.75, "12/31/1899 06:00 PM"},
      {-1.25, "12/29/1899 06:00 AM"},  // before the epoch the fraction still counts from midnight
      {EncodeDateTime(2024, 12, 31, 23, 59, 59, 999) + 0.4 / 86400000.0, "12/31/2024 11:59 PM"},
      {EncodeDateTime(2025, 1, 1) - 0.2 / 86400000.0, "01/01/2025 12:00 AM"},  // rounds to the next midnight
  };
  // A value within half a millisecond of a minute rounds to the millisecond first. So 0.2 ms
  // before 2025-01-01 shows as that midnight, while 0.4 ms past 23:59:59.999 stays on 12/31.
  for (const auto& c : cases) EXPECT_EQ(FormatFileDateText(c.value), c.text) << c.value;
}

TEST(ModelTexts, Sizes) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},           {1, "1"},           {999, "999"},          {1000, "1,000"},
      {1234567, "1,234,567"}, {0.4999, "0"},  {0.5, "1"},             {999.5, "1,000"},
      {1234.567, "1,235"}, {12.345, "12"},    {-1234.5, "-1,235"},   {100000, "100,000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.value), c.text) << c.value;
}

// Encoding a moment and decoding it returns every part down to the millisecond. 1970-01-01 is day
// 25569 counted from the 1899 epoch.
TEST(ModelTexts, DecodeSplitsToTheMillisecond) {
  TDateTimeParts p = DecodeDateTime(EncodeDateTime(1987, 6, 5, 4, 3, 2, 1));
  EXPECT_EQ(p.Year, 1987);
  EXPECT_EQ(p.Month, 6);
  EXPECT_EQ(p.Day, 5);
  EXPECT_EQ(p.Hour, 4);
  EXPECT_EQ(p.Minute, 3);
  EXPECT_EQ(p.Second, 2);
  EXPECT_EQ(p.Millisecond, 1);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1970, 1, 1), 25569.0);
}

// Fixes the time zone to UTC so that a file time set as seconds since 1970 reads as a known local
// date. Afterwards it restores the previous TZ, or removes it if there was none.
class PhotoFileTest : public pictova::test::ScratchTest {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_tz_ = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_tz_)
      ::setenv("TZ", saved_tz_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  std::optional<std::string> saved_tz_;
};

TEST_F(PhotoFileTest, ANewPhotoTakesDateAndSizeFromItsFile) {
  // FileSize is kept in KB rounded to a whole number: 1,234,567 bytes / 1000 = 1234.567, which
  // becomes 1235.
  pictova::test::WriteFile(Path("IMG_0001.JPG"), std::string(1234567, 'x'));
  // UTIME_OMIT leaves the access time as it is; only the modification time is set.
  timespec times[2] = {{0, UTIME_OMIT}, {1709845500, 0}};  // 2024-03-07 21:05:00 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("IMG_0001.JPG").c_str(), times, 0), 0);

  TAlbumPhoto photo;
  photo.Path = dir_.path().string() + "/";
  // With no stored date or size, SetFileName reads both from the file, and Date takes the file
  // date too.
  photo.SetFileName("IMG_0001.JPG");
  EXPECT_EQ(photo.FileName(), "IMG_0001.JPG");
  EXPECT_DOUBLE_EQ(photo.FileSize, 1235);
  EXPECT_EQ(photo.FileSizeText(), "1,235 KB");
  EXPECT_DOUBLE_EQ(photo.FileDate, EncodeDateTime(2024, 3, 7, 21, 5));
  EXPECT_DOUBLE_EQ(photo.Date, photo.FileDate);
  EXPECT_EQ(photo.FileDateText(), "03/07/2024 09:05 PM");

  // An empty file name blanks both texts.
  photo.SetFileName("");
  EXPECT_EQ(photo.FileSizeText(), "");
  EXPECT_EQ(photo.FileDateText(), "");
}

// When FileDate and FileSize are already set, SetFileName reads nothing, so a missing file is no
// error and Date keeps its own value.
TEST_F(PhotoFileTest, KnownDateAndSizeLeaveTheFileAlone) {
  TAlbumPhoto photo;
  photo.Path = dir_.path().string() + "/";
  photo.FileDate = EncodeDateTime(2020, 1, 2, 3, 4);
  photo.Date = EncodeDateTime(2019, 1, 1);
  photo.FileSize = 2500;
  photo.SetFileName("missing.jpg");  // no file: not read
  EXPECT_EQ(photo.FileSizeText(), "2,500 KB");
  EXPECT_EQ(photo.FileDateText(), "01/02/2020 03:04 AM");
  EXPECT_DOUBLE_EQ(photo.Date, EncodeDateTime(2019, 1, 1));
}

// With no stored facts, SetFileName must read the file, and a missing file throws EInOutError.
TEST_F(PhotoFileTest, ANewPhotoWhoseFileIsMissingFails) {
  TAlbumPhoto photo;
  photo.Path = dir_.path().string() + "/";
  EXPECT_THROW(photo.SetFileName("missing.jpg"), pictova::platform::EInOutError);
}

// SetLoadedFileName takes the stored facts as they are. The 0.3 is kept unrounded, and only its
// text rounds down to 0 KB.
TEST_F(PhotoFileTest, ALoadedPhotoNeverTouchesItsFile) {
  TAlbumPhoto photo;
  photo.Path = dir_.path().string() + "/";
  photo.FileDate = EncodeDateTime(2020, 1, 2, 15, 4);
  photo.FileSize = 0.3;  // a stored size that reads as 0 KB
  EXPECT_NO_THROW(photo.SetLoadedFileName("missing.jpg"));
  EXPECT_DOUBLE_EQ(photo.FileSize, 0.3);
  EXPECT_EQ(photo.FileSizeText(), "0 KB");
  EXPECT_EQ(photo.FileDateText(), "01/02/2020 03:04 PM");
}

// SetWidth builds SizeText from Height as it is at that moment. Setting Height afterwards changes
// nothing until SetWidth runs again.
TEST(AlbumPhoto, SizeTextUsesTheHeightSetBefore) {
  TAlbumPhoto photo;
  photo.SetWidth(640);
  EXPECT_EQ(photo.SizeText(), "640x0");
  photo.Height = 480;
  EXPECT_EQ(photo.SizeText(), "640x0");
  photo.SetWidth(640);
  EXPECT_EQ(photo.SizeText(), "640x480");
  EXPECT_EQ(photo.Width(), 640);
}

// The texts are made when asked for, but from what the setters saw: a field
// changed afterwards without its setter leaves them as they were.
TEST(AlbumPhoto, TextsFollowTheirSettersOnly) {
  TAlbumPhoto photo;
  EXPECT_EQ(photo.SizeText(), "");
  EXPECT_EQ(photo.FileSizeText(), "");
  photo.FileDate = 45000.5;
  photo.FileSize = 1234;
  // The texts are taken from FileSize 1234 and FileDate 45000.5 here. The plain assignments of 99
  // and 1 that follow do not reach them.
  photo.SetLoadedFileName("a.jpg");
  photo.FileSize = 99;
  photo.FileDate = 1;
  EXPECT_EQ(photo.FileSizeText(), "1,234 KB");
  EXPECT_EQ(photo.FileDateText(), FormatFileDateText(45000.5));
  // SetFileFacts sets size and date together and remakes both texts.
  photo.SetFileFacts(2500, 45001);
  EXPECT_EQ(photo.FileSizeText(), "2,500 KB");
  EXPECT_EQ(photo.FileDateText(), FormatFileDateText(45001));
  photo.SetLoadedFileName("");
  EXPECT_EQ(photo.FileSizeText(), "");
  EXPECT_EQ(photo.FileDateText(), "");
}

// A catalogue of a million photos keeps a million of these: the empty
// details and the display texts must not cost a string each, nor the
// folder, and the small fields fill each other's gaps.
TEST(AlbumPhoto, StaysSmall) { EXPECT_LE(sizeof(TAlbumPhoto), 280u); }

// Photos come from their pool: a freed one's block serves the next, and
// photos made and freed on several threads at once stay whole.
TEST(AlbumPhoto, ComeFromAPoolThatReusesFreedBlocks) {
  // Every block must be aligned for any type. Ids are checked only after all 20000 exist, so
  // overlapping blocks would show as changed ids.
  std::vector<std::unique_ptr<TAlbumPhoto>> photos;
  for (int i = 0; i < 20000; ++i) {
    photos.push_back(std::make_unique<TAlbumPhoto>());
    photos.back()->Id = i;
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(photos.back().get()) % alignof(std::max_align_t), 0u);
  }
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(photos[static_cast<std::size_t>(i)]->Id, i);
  photos.clear();
  // Four threads each make and free 100 photos fifty times over, so freed blocks are reused while
  // other threads allocate. Each photo's Id and Path must still hold what its own thread wrote.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<std::unique_ptr<TAlbumPhoto>> mine;
      for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 100; ++i) {
          mine.push_back(std::make_unique<TAlbumPhoto>());
          mine.back()->Id = t * 1000 + i;
          mine.back()->Path = "/photos/" + std::to_string(t) + "/";
        }
        for (int i = 0; i < 100; ++i) {
          ASSERT_EQ(mine[static_cast<std::size_t>(i)]->Id, t * 1000 + i);
          ASSERT_EQ(mine[static_cast<std::size_t>(i)]->Path, "/photos/" + std::to_string(t) + "/");
        }
        mine.clear();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// A folder is kept once for every photo that holds it, and copies of it
// may come and go on any thread.
TEST(SharedText, CopiesShareOneTextThatReadsAsAString) {
  // TSharedText is one pointer wide. Copies refer to one string, so str() gives the same address
  // for both. Assigning a new text to one copy leaves the other on the old text.
  TSharedText empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.str(), "");
  EXPECT_EQ(sizeof(TSharedText), sizeof(void*));
  TSharedText folder = std::string("/photos/2024/");
  TSharedText copy = folder;
  EXPECT_EQ(&copy.str(), &folder.str());
  EXPECT_EQ(copy + "a.jpg", "/photos/2024/a.jpg");
  EXPECT_EQ("at " + copy, "at /photos/2024/");
  folder = "/photos/2025/";
  EXPECT_EQ(copy, "/photos/2024/");
  EXPECT_EQ(folder.size(), 13u);
  // Self-assignment keeps the text.
  copy = copy;
  EXPECT_EQ(copy, "/photos/2024/");
  TSharedText moved = std::move(copy);
  EXPECT_EQ(moved, "/photos/2024/");
  moved = std::string();
  EXPECT_TRUE(moved.empty());
  // Four threads copy and drop the shared folder text at the same time. Every copy must read the
  // full text, and the original still holds it after they finish.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&folder] {
      for (int i = 0; i < 10000; ++i) {
        TSharedText held = folder;
        ASSERT_EQ(held, "/photos/2025/");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(folder, "/photos/2025/");
}

// TCompactText is also one pointer wide. Assigning to note after the copy leaves copy as 'sunset'.
// It joins with + on either side and binds to a const std::string&.
TEST(CompactText, ReadsAndCopiesAsAString) {
  TCompactText empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.str(), "");
  EXPECT_EQ(sizeof(TCompactText), sizeof(void*));
  TCompactText note = std::string("sunset");
  TCompactText copy = note;
  note = "dawn";
  EXPECT_EQ(copy, "sunset");
  EXPECT_EQ(note.size(), 4u);
  EXPECT_EQ(" Note: " + note + ".", " Note: dawn.");
  const std::string& read = copy;
  EXPECT_EQ(read, "sunset");
  copy = copy;
  EXPECT_EQ(copy, "sunset");
  copy = std::string();
  EXPECT_TRUE(copy.empty());
  TCompactText moved = std::move(note);
  EXPECT_EQ(moved, "dawn");
}

// DeleteHistoryEntry removes the entry at an index and ignores an index past the end. ClearHistory
// empties the list but does not reset Modified.
TEST(AlbumPhoto, StartsEmptyAndHistoryEntriesGo) {
  TAlbumPhoto photo;
  EXPECT_FALSE(photo.Modified);
  EXPECT_FALSE(photo.IsStored);
  EXPECT_EQ(photo.FileSize, 0);
  EXPECT_EQ(photo.FileDate, 0);
  EXPECT_EQ(photo.Date, 0);
  EXPECT_EQ(photo.Graphic, nullptr);
  EXPECT_TRUE(photo.History.empty());
  photo.History.resize(3);
  photo.DeleteHistoryEntry(1);
  EXPECT_EQ(photo.History.size(), 2u);
  photo.DeleteHistoryEntry(7);  // no such entry
  EXPECT_EQ(photo.History.size(), 2u);
  photo.Modified = true;
  photo.ClearHistory();
  EXPECT_TRUE(photo.History.empty());
  EXPECT_TRUE(photo.Modified);  // left to the caller
}

// Builds a photo for totals and comparers. Size, flags and a file name that needs no file on disk
// are set in the order SetFileName requires.
std::unique_ptr<TAlbumPhoto> Photo(const std::string& file_name, double size, bool modified, bool selected,
                                   bool stored) {
  auto p = std::make_unique<TAlbumPhoto>();
  p->FileDate = 1;  // keep SetFileName away from the disk
  p->FileSize = size;
  p->SetFileName(file_name);
  p->Modified = modified;
  p->Selected = selected;
  p->IsStored = stored;
  return p;
}

// UpdateTotals returns the sum of FileSize over all photos, 100 + 20.5 + 3 + 0.25 = 123.75, and
// stores the modified, selected and stored counts. A new collection starts with CurrentPhotoIndex
// -1, no photo current.
TEST(AlbumCollection, TotalsCountEveryPhotoAndSumEverySize) {
  TAlbumCollection c;
  EXPECT_EQ(c.CurrentPhotoIndex, -1);
  c.Photos.push_back(Photo("a.jpg", 100, true, false, false));
  c.Photos.push_back(Photo("b.jpg", 20.5, false, true, true));
  c.Photos.push_back(Photo("c.jpg", 3, true, true, false));
  c.Photos.push_back(Photo("d.jpg", 0.25, false, false, false));
  EXPECT_DOUBLE_EQ(c.UpdateTotals(), 123.75);
  EXPECT_EQ(c.ModifiedCount, 2);
  EXPECT_EQ(c.SelectedCount, 2);
  EXPECT_EQ(c.StoredCount, 1);
}

// Only the ASCII letters fold, so the '.PNG' ending still matches. The whole name must match, so
// '.JPEG' or a name without its extension does not.
TEST(AlbumCollection, PhotoNameExistsIgnoresAsciiCase) {
  TAlbumCollection c;
  c.Photos.push_back(Photo("IMG_0001.JPG", 1, false, false, false));
  c.Photos.push_back(Photo("\xC3\xA9t\xC3\xA9.png", 1, false, false, false));
  struct Case {
    const char* name;
    bool exists;
  } cases[] = {
      {"IMG_0001.JPG", true}, {"img_0001.jpg", true}, {"Img_0001.Jpg", true}, {"IMG_0001.JPEG", false},
      {"IMG_0001", false},     {"", false},            {"\xC3\xA9t\xC3\xA9.PNG", true},
      {"\xC3\x89T\xC3\x89.png", false},  // non-ASCII letters are not folded
  };
  for (const auto& k : cases) EXPECT_EQ(c.PhotoNameExists(k.name), k.exists) << k.name;
}

// Two albums of two collections, two photos each, give 8 photos, and only album 1's second
// collection holds a modified one. AnyAlbumModified and ModifiedPhotoCount look at the photos,
// while ModifiedCount stays 0 until UpdateTotals runs. Album 1 totals (10 + 5) × 2 = 30, with one
// selected photo and two stored.
TEST(AlbumManager, TotalsOverAlbums) {
  TAlbumManager manager(std::make_unique<pictova::platform::TRecordingMessageBox>());
  EXPECT_FALSE(manager.Closing);
  EXPECT_FALSE(manager.AnyAlbumModified());
  EXPECT_EQ(manager.TotalPhotoCount(), 0);
  for (int a = 0; a < 2; ++a) {
    auto album = std::make_unique<TAlbum>();
    for (int k = 0; k < 2; ++k) {
      auto c = std::make_unique<TAlbumCollection>();
      c->Photos.push_back(Photo("x.jpg", 10, a == 1 && k == 1, k == 0, true));
      c->Photos.push_back(Photo("y.jpg", 5, false, false, false));
      album->Collections.push_back(std::move(c));
    }
    manager.Albums.push_back(std::move(album));
  }
  EXPECT_EQ(manager.TotalPhotoCount(), 8);
  EXPECT_EQ(manager.Albums[0]->PhotoCount(), 4);
  EXPECT_TRUE(manager.AnyAlbumModified());  // from the photos, before any UpdateTotals
  EXPECT_EQ(manager.Albums[0]->ModifiedCount, 0);
  EXPECT_EQ(manager.Albums[0]->ModifiedPhotoCount(), 0);
  EXPECT_EQ(manager.Albums[1]->ModifiedPhotoCount(), 1);
  EXPECT_DOUBLE_EQ(manager.Albums[1]->UpdateTotals(), 30);
  EXPECT_EQ(manager.Albums[1]->ModifiedCount, 1);
  EXPECT_EQ(manager.Albums[1]->SelectedCount, 1);
  EXPECT_EQ(manager.Albums[1]->StoredCount, 2);
  EXPECT_TRUE(manager.AnyAlbumModified());
  manager.MessageBox().Error("reported");
}

// Each comparer is checked in both orders, and the reversed call must give the opposite sign.
// Names and file names compare without regard to case. File names compare as text, so 'img_10'
// sorts before 'IMG_2' because '1' < '2'. Sizes compare with fractions, so 100 is less than 100.5.
TEST(Comparers, Cases) {
  auto photo = [](const char* name, const char* file, double date, double file_date, int rating, double size) {
    auto p = Photo(file, size, false, false, false);
    p->Name = name;
    p->Date = date;
    p->FileDate = file_date;
    p->Rating = rating;
    return p;
  };
  auto a = photo("beach", "IMG_2.jpg", 10, 30, 5, 100);
  auto b = photo("Beach", "img_10.jpg", 20, 20, 1, 50);
  auto c = photo("Alps", "IMG_2.JPG", 10, 10, 3, 100.5);
  using Cmp = int (*)(const TAlbumPhoto&, const TAlbumPhoto&);
  auto by_name = [](const TAlbumPhoto& x, const TAlbumPhoto& y) { return CompareByName(x, y); };
  struct Case {
    const char* name;
    Cmp cmp;
    const TAlbumPhoto& x;
    const TAlbumPhoto& y;
    int sign;
  } cases[] = {
      {"name ignores case", by_name, *a, *b, 0},
      {"name", by_name, *c, *a, -1},
      {"date", CompareByDate, *a, *b, -1},
      {"equal dates", CompareByDate, *a, *c, 0},
      {"file date", CompareByFileDate, *a, *b, 1},
      {"rating", CompareByRating, *b, *c, -1},
      {"size", CompareBySize, *a, *c, -1},
      {"size equal", CompareBySize, *a, *a, 0},
      {"file name ignores case", CompareByFileName, *a, *c, 0},
      {"file name is text, not number", CompareByFileName, *b, *a, -1},  // "IMG_1" < "IMG_2"
      {"last modified stays zero for photos", CompareByLastModified, *a, *b, 0},
  };
  for (const auto& k : cases) {
    int r = k.cmp(k.x, k.y);
    // (r > 0) - (r < 0) maps any result to -1, 0 or 1, so only the sign is checked.
    EXPECT_EQ((r > 0) - (r < 0), k.sign) << k.name;
    int back = k.cmp(k.y, k.x);
    EXPECT_EQ((back > 0) - (back < 0), -k.sign) << k.name << " (reversed)";
  }
  // Collections order by SortIndex as a number, 2 before 10. Albums order by name, where 'Holiday'
  // comes before the longer 'holiday 2'.
  TAlbumCollection first, second;
  first.SortIndex = 2;
  second.SortIndex = 10;
  EXPECT_LT(CompareBySortIndex(first, second), 0);
  TAlbum x, y;
  x.Name = "Holiday";
  y.Name = "holiday 2";
  EXPECT_LT(CompareByName(x, y), 0);
}

}  // namespace
