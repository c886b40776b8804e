// Adding photos from files on the loader threads, over the in-memory data
// layer: placeholders, Ids, SortIndex, thumbnails (checked by ImageMagick),
// progress ticks and refresh notifications, and what a failing file does.

#include "app/loaders/photo_loader.h"

#include <sys/stat.h>

#include <cmath>
#include <thread>

#include "app/data/catalogue_statements.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/files/photo_files.h"
#include "catalogue_fixture.h"
#include "imaging/formats/png_graphic.h"

namespace pictova::app_test {
namespace {

namespace fs = std::filesystem;

TEST(ThumbnailSize, FollowsTheBoxRules) {
  struct Case {
    int width, height, thumb_width, thumb_height;
  } cases[] = {
      {4000, 3000, 93, 70},   // 4:3 is less flat than the box: 70 high, in proportion
      {1500, 1000, 103, 69},  // 3:2 is flatter: 103 wide
      {3000, 4000, 52, 70},   // 52.5 rounds to the even 52
      {1030, 400, 103, 40},  {103, 70, 103, 70}, {70, 103, 48, 70}, {5000, 10, 103, 1}, {10, 10, 70, 70},
  };
  for (const Case& c : cases) {
    const auto size = CalcThumbnailSize(c.width, c.height);
    EXPECT_EQ(size.width, c.thumb_width) << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.thumb_height) << c.width << "x" << c.height;
  }
}

class PhotoLoaderTest : public CatalogueFixture {};

TEST_F(PhotoLoaderTest, TwentyFiveFilesBecomePhotosWithRowsThumbnailsAndTicks) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  fs::create_directories(Path("in"));
  struct Made {
    std::string name;
    int width, height, thumb_width, thumb_height;
  };
  std::vector<Made> made = {{"big-landscape.jpg", 4000, 3000, 93, 70},
                            {"big-portrait.jpg", 3000, 4000, 52, 70},
                            {"flat.jpg", 1030, 400, 103, 40},
                            {"picture.png", 640, 480, 93, 70},
                            {"scan.tif", 300, 600, 35, 70}};
  for (int i = 0; i < 19; ++i) made.push_back({"small-" + std::string(1, char('a' + i)) + ".jpg", 206, 140, 103, 70});
  std::vector<std::string> files;
  for (const Made& m : made) {
    const std::string file = Path("in/" + m.name).string();
    files.push_back(file);
    // The small ones are copies of the first, and flat colour keeps the
    // large ones quick to make.
    if (m.name.rfind("small-", 0) == 0 && m.name != "small-a.jpg") {
      fs::copy_file(Path("in/small-a.jpg"), file);
      continue;
    }
    MakeImage(file, m.width, m.height, m.width > 2000 || m.height > 2000 ? "xc:steelblue" : "gradient:red-blue");
  }
  pictova::test::WriteFile(Path("in/broken.jpg"), "this is no picture");
  files.push_back(Path("in/broken.jpg").string());
  ASSERT_EQ(files.size(), 25u);
  // The loaders take the files sorted, whatever order they were chosen in.
  std::reverse(files.begin(), files.end());

  // Slow inserts show how many loaders run at once.
  store_.BeforeInsert = [](const TPhotoRow&) { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
  dialogs_.Pictures.push_back(files);
  manager_->PhotoEditor->AddPhotosFromFiles();
  EXPECT_TRUE(view_.Waiting);
  EXPECT_EQ(manager_->ProgressTotal, 25);
  TAlbumCollection& day = *manager_->CollectionEditor->CurrentCollection;
  ASSERT_EQ(day.Photos.size(), 25u);  // placeholders at once
  RunLoaders();
  EXPECT_FALSE(view_.Waiting);
  EXPECT_LE(store_.InsertsPeak.load(), 11);
  EXPECT_GE(store_.InsertsPeak.load(), 2);

  // Every file ticked once, the broken one too; then 1027 and 1028.
  EXPECT_EQ(view_.Count(nfProgressTick), 25);
  EXPECT_EQ(manager_->ProgressCount, 25);
  ASSERT_GE(view_.Codes.size(), 2u);
  EXPECT_EQ(view_.Codes[view_.Codes.size() - 2], nfRefreshThumbnails);
  EXPECT_EQ(view_.Codes.back(), nfRefreshStatus);
  // The broken file left no photo and no row, and is named in one message.
  ASSERT_EQ(day.Photos.size(), 24u);
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Kind, platform::TMessageKind::mkError);
  EXPECT_EQ(box_->Messages[0].Text.rfind("The following photos could not be added:\r\nbroken.jpg: ", 0), 0u)
      << box_->Messages[0].Text;

  std::sort(made.begin(), made.end(), [](const Made& a, const Made& b) { return a.name < b.name; });
  std::set<int> ids;
  std::vector<std::string> identify_args = {"identify", "-format", "%m %wx%h\\n"};
  std::string expected_identify;
  for (std::size_t i = 0; i < day.Photos.size(); ++i) {
    const TAlbumPhoto& photo = *day.Photos[i];
    const Made& m = made[i];
    SCOPED_TRACE(m.name);
    EXPECT_FALSE(photo.Loading);
    EXPECT_EQ(photo.FileName(), m.name);
    EXPECT_EQ(photo.Name, m.name);
    EXPECT_EQ(photo.Path, Path("in").string() + "/");
    EXPECT_EQ(photo.SortIndex, static_cast<int>(i));
    EXPECT_EQ(photo.Rating, 1);
    EXPECT_EQ(photo.Width(), m.width);
    EXPECT_EQ(photo.Height, m.height);
    EXPECT_EQ(photo.FileSize, std::round(fs::file_size(Path("in/" + m.name)) / 1000.0));
    EXPECT_GT(photo.FileDate, 40000);
    EXPECT_EQ(photo.Date, photo.FileDate);
    ASSERT_TRUE(photo.Thumbnail);
    EXPECT_EQ(photo.Thumbnail->GetWidth(), m.thumb_width);
    EXPECT_EQ(photo.Thumbnail->GetHeight(), m.thumb_height);
    ids.insert(photo.Id);
    // The row's thumbnail, as written, is checked by ImageMagick below.
    const TPhotoRow& row = store_.PhotoRows.at({photo.AlbumId, photo.Id});
    EXPECT_EQ(row.SortIndex, photo.SortIndex);
    EXPECT_EQ(row.CollectionId, day.Id);
    const fs::path blob = Path("thumb-" + m.name);
    pictova::test::WriteBytes(blob, row.Thumbnail);
    identify_args.push_back(blob.string());
    const std::string format = m.name.ends_with(".png") ? "PNG" : m.name.ends_with(".tif") ? "TIFF" : "JPEG";
    expected_identify += format + " " + std::to_string(m.thumb_width) + "x" + std::to_string(m.thumb_height) + "\n";
  }
  const auto identify = pictova::test::Run(identify_args);
  ASSERT_TRUE(identify.ok()) << identify.err;
  EXPECT_EQ(identify.out, expected_identify);
  // Ids 1 to 25 were handed out in sorted order; the broken file's is unused.
  EXPECT_EQ(ids.size(), 24u);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(store_.PhotoRows.size(), 24u);
}

TEST_F(PhotoLoaderTest, AddingAgainWhileLoadersRunNeverRepeatsAnId) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  fs::create_directories(Path("a"));
  fs::create_directories(Path("b"));
  std::vector<std::string> first, second;
  for (int i = 0; i < 6; ++i) {
    MakeImage(Path("a/a" + std::to_string(i) + ".jpg").string(), 64, 48);
    MakeImage(Path("b/b" + std::to_string(i) + ".jpg").string(), 64, 48);
    first.push_back(Path("a/a" + std::to_string(i) + ".jpg").string());
    second.push_back(Path("b/b" + std::to_string(i) + ".jpg").string());
  }
  std::atomic<bool> release{false};
  store_.BeforeInsert = [&](const TPhotoRow&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  manager_->PhotoEditor->AddFiles(first);
  // No row is in the table yet; the second add must still take new Ids.
  manager_->PhotoEditor->AddFiles(second);
  release = true;
  RunLoaders();
  const TAlbumCollection& day = *manager_->CollectionEditor->CurrentCollection;
  ASSERT_EQ(day.Photos.size(), 12u);
  std::set<int> ids;
  for (const auto& photo : day.Photos) ids.insert(photo->Id);
  EXPECT_EQ(ids.size(), 12u);
  EXPECT_EQ(store_.PhotoRows.size(), 12u);
  EXPECT_TRUE(box_->Messages.empty());
}

TEST_F(PhotoLoaderTest, APhotoTheEditorOpensIsAddedToo) {
  // 9000 x 8000 pixels (above 2^26), black and white to keep it small: the
  // loaders and the editor take photos under the same cap.
  OpenWithAlbum();
  pictova::imaging::TPngGraphic picture;
  picture.NewImage(9000, 8000, pictova::imaging::ifBilevel, nullptr, 0, 0);
  picture.Interlaced = false;
  picture.CompressionLevel = 0;
  picture.SaveToFile(Path("scan.png").string());
  manager_->PhotoEditor->AddFiles({Path("scan.png").string()});
  RunLoaders();
  TAlbumCollection& day = *manager_->CollectionEditor->CurrentCollection;
  ASSERT_EQ(day.Photos.size(), 1u) << (box_->Messages.empty() ? "" : box_->Messages[0].Text);
  EXPECT_EQ(day.Photos[0]->Width(), 9000);
  EXPECT_TRUE(box_->Messages.empty());
  manager_->PhotoEditor->ShowCurrentPhoto(0);
  ASSERT_TRUE(day.Photos[0]->Graphic);
  EXPECT_EQ(day.Photos[0]->Graphic->GetHeight(), 8000);
}

TEST_F(PhotoLoaderTest, ClashingNamesAreListedAndBackupMarksOnlyWrittenPhotos) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  fs::create_directories(Path("a"));
  for (const char* name : {"one.jpg", "two.jpg", "three.jpg"}) MakeImage(Path(std::string("a/") + name).string(), 32, 32);
  manager_->PhotoEditor->AddFiles({Path("a/one.jpg").string(), Path("a/two.jpg").string()});
  RunLoaders();
  box_->Messages.clear();
  // The names are listed sorted, whatever order they were chosen in.
  manager_->PhotoEditor->AddFiles(
      {Path("a/two.jpg").string(), Path("a/ONE.jpg").string(), Path("a/three.jpg").string()});
  RunLoaders();
  TAlbumCollection& day = *manager_->CollectionEditor->CurrentCollection;
  EXPECT_EQ(day.Photos.size(), 3u);
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text,
            "The following photo names already exist in collection: \r\nONE.jpg\r\ntwo.jpg\r\n");

  // Backing up: a photo whose file went away is reported and stays unstored.
  fs::remove(Path("a/two.jpg"));
  box_->Messages.clear();
  view_.Codes.clear();
  manager_->PhotoEditor->BackupPhotos();
  for (const auto& photo : day.Photos) EXPECT_FALSE(photo->IsStored);  // not before the rows hold the bytes
  RunLoaders();
  int stored = 0;
  for (const auto& photo : day.Photos) {
    stored += photo->IsStored;
    EXPECT_EQ(photo->IsStored, store_.StoredRows.count({photo->AlbumId, photo->Id}) == 1) << photo->FileName();
    if (photo->IsStored) {
      const std::string bytes = store_.Graphics[{photo->AlbumId, photo->Id}];
      EXPECT_EQ(bytes, pictova::test::ReadFile(Path("a/" + photo->FileName())));
    }
  }
  EXPECT_EQ(stored, 2);
  EXPECT_EQ(view_.Count(nfProgressTick), 2);  // the missing file is not even listed
  EXPECT_TRUE(box_->Messages.empty());
  // Nothing left to back up: a loader with no files still ends with 1027 and 1028.
  view_.Codes.clear();
  fs::remove(Path("a/one.jpg"));
  manager_->PhotoEditor->BackupPhotos();
  RunLoaders();
  EXPECT_EQ(view_.Codes, (std::vector<TNotification>{nfRefreshThumbnails, nfRefreshStatus}));
}

TEST_F(PhotoLoaderTest, ClosingTheCatalogueWaitsForRunningLoaders) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  fs::create_directories(Path("a"));
  std::vector<std::string> files;
  for (int i = 0; i < 15; ++i) {
    MakeImage(Path("a/p" + std::to_string(i) + ".jpg").string(), 64, 48);
    files.push_back(Path("a/p" + std::to_string(i) + ".jpg").string());
  }
  store_.BeforeInsert = [](const TPhotoRow&) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  manager_->PhotoEditor->AddFiles(files);
  manager_.reset();  // no call posted meanwhile has run
  raw_manager_ = nullptr;
  EXPECT_EQ(store_.PhotoRows.size(), 15u);
  EXPECT_EQ(store_.InsertsRunning.load(), 0);
  calls_.RunPending();  // the late calls find nothing to touch
}

}  // namespace
}  // namespace pictova::app_test
