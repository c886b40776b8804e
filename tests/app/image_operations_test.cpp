// Image operations on photos through the photo editor: which photos change,
// what the dispatcher is asked, the undo history, red-eye results, saving
// and the modified counts the close question rests on.

#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/loaders/photo_loader.h"
#include "catalogue_fixture.h"
#include "imaging/dib_graphic.h"
#include "imaging/graphic_registry.h"
#include "recording_dispatcher.h"

namespace pictova::app_test {
namespace {

using pictova::imaging::TDibGraphic;
using pictova::imaging::TImageManager;
using pictova::imaging::TVariant;

// Every pixel, row by row, with the size first.
std::vector<std::uint32_t> Pixels(const TDibGraphic& image) {
  std::vector<std::uint32_t> pixels = {std::uint32_t(image.GetWidth()), std::uint32_t(image.GetHeight())};
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) pixels.push_back(image.GetPixel(x, y));
  return pixels;
}

class ImageOperationsTest : public CatalogueFixture {
 protected:
  // Photos from PNG files (lossless, so pixels compare exactly) in the
  // current collection.
  void AddPhotos(const std::vector<std::pair<std::string, std::pair<int, int>>>& files) {
    std::vector<std::string> paths;
    std::filesystem::create_directories(Path("p"));
    for (const auto& [name, size] : files) {
      MakeImage(Path("p/" + name).string(), size.first, size.second);
      paths.push_back(Path("p/" + name).string());
    }
    manager_->PhotoEditor->AddFiles(paths);
    RunLoaders();
  }
  TPhotoEditor& Editor() { return *manager_->PhotoEditor; }
  TAlbumPhoto& Photo(std::size_t i) { return *manager_->CollectionEditor->CurrentCollection->Photos.at(i); }
  void Apply(TImageOperationMethod operation, std::vector<TVariant> args, bool ok = true) {
    dialogs_.Previews.push_back(ok);
    Editor().ApplyImageOperation(args, "command", "Photo", operation, dispatcher_);
  }
  std::vector<std::uint32_t> FilePixels(const std::string& name) {
    auto image = imaging::CreateGraphicForFile(name);
    image->LoadFromFile(Path("p/" + name).string());
    return Pixels(*image);
  }

  RecordingDispatcher dispatcher_;
};

TEST_F(ImageOperationsTest, AnOperationChangesTheSelectedUnlockedPhotosEachWithOneUndoEntry) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  AddPhotos({{"a.png", {40, 20}}, {"b.png", {40, 20}}, {"c.png", {40, 20}}, {"d.png", {40, 20}}});
  Editor().SelectPhoto(0, ssLeft);
  Editor().SelectPhoto(1, ssLeft | ssCtrl);
  Editor().SelectPhoto(2, ssLeft | ssCtrl);
  Photo(2).IsLocked = true;
  view_.Codes.clear();

  Apply(&TImageManager::ApplyRotate, {std::int64_t{270}});
  // The preview on the current photo, then photos a and b.
  ASSERT_EQ(dispatcher_.Calls.size(), 3u);
  for (const auto& call : dispatcher_.Calls) {
    EXPECT_TRUE(call.Operation == &TImageManager::ApplyRotate);
    EXPECT_EQ(call.Args, std::vector<TVariant>{std::int64_t{270}});
  }
  EXPECT_EQ(dialogs_.Captions.back(), "Preview");
  EXPECT_EQ(dialogs_.PreviewWidth, 20);
  EXPECT_EQ(dialogs_.PreviewHeight, 40);
  for (std::size_t i : {0u, 1u}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Photo(i).Modified);
    EXPECT_EQ(Photo(i).History.size(), 1u);
    EXPECT_EQ(Photo(i).Width(), 20);
    EXPECT_EQ(Photo(i).Height, 40);
    EXPECT_EQ(Photo(i).SizeText(), "20x40");
    // The thumbnail is made again from the turned image.
    ASSERT_TRUE(Photo(i).Thumbnail);
    const imaging::TThumbnailSize thumb = CalcThumbnailSize(20, 40);
    EXPECT_EQ(Photo(i).Thumbnail->GetWidth(), thumb.width);
    EXPECT_EQ(Photo(i).Thumbnail->GetHeight(), thumb.height);
    EXPECT_EQ(Photo(i).History[0].Image->GetWidth(), 40);
  }
  for (std::size_t i : {2u, 3u}) {
    EXPECT_FALSE(Photo(i).Modified);
    EXPECT_TRUE(Photo(i).History.empty());
    EXPECT_EQ(Photo(i).Width(), 40);
  }
  EXPECT_EQ(view_.Count(nfProgressTick), 4);
  EXPECT_EQ(view_.Count(nfRefreshStatus), 1);
  EXPECT_EQ(manager_->ProgressTotal, 4);
  // The image keeps the file's class, so a save writes a PNG.
  EXPECT_STREQ(Photo(0).Graphic->ClassName(), Photo(3).Thumbnail->ClassName());

  // A cancelled preview changes nothing.
  Apply(&TImageManager::ApplyNegative, {}, false);
  EXPECT_EQ(Photo(0).History.size(), 1u);
}

TEST_F(ImageOperationsTest, NothingRunsWithoutAnEditableCurrentPhoto) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  AddPhotos({{"a.png", {16, 16}}, {"b.png", {16, 16}}});
  // No current photo.
  Apply(&TImageManager::ApplyNegative, {});
  // A locked current photo.
  Editor().SelectPhoto(0, ssLeft);
  Photo(0).IsLocked = true;
  Apply(&TImageManager::ApplyNegative, {});
  Photo(0).IsLocked = false;
  // A current photo whose file is gone has no image.
  std::filesystem::remove(Path("p/b.png"));
  Editor().SelectPhoto(1, ssLeft);
  EXPECT_FALSE(Editor().CurrentPhotoEditable());
  Apply(&TImageManager::ApplyNegative, {});
  EXPECT_TRUE(dispatcher_.Calls.empty());
  EXPECT_FALSE(Photo(0).Modified);
  EXPECT_FALSE(Photo(1).Modified);

  // With a current photo the unreadable selected one is named afterwards.
  Editor().SelectPhoto(0, ssLeft);
  Editor().SelectPhoto(1, ssLeft | ssCtrl);
  box_->Messages.clear();
  Apply(&TImageManager::ApplyNegative, {});
  EXPECT_TRUE(Photo(0).Modified);
  EXPECT_FALSE(Photo(1).Modified);
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text, "These photos could not be read and were left unchanged:\r\nDay 1/b.png");
}

TEST_F(ImageOperationsTest, AFailingOperationLeavesItsPhotoAsItWas) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  AddPhotos({{"a.png", {40, 20}}, {"b.png", {10, 10}}});
  Editor().SelectPhoto(0, ssLeft);
  Editor().SelectPhoto(1, ssLeft | ssCtrl);
  const auto before = FilePixels("b.png");
  // Cutting 24 of 40 columns works on a; b is too narrow for it.
  dialogs_.Previews.push_back(true);
  const std::vector<TVariant> args = {std::string("12"), std::string("0"), std::string("12"), std::string("0")};
  EXPECT_ANY_THROW(Editor().ApplyImageOperation(args, "Crop", "Photo", &TImageManager::ApplyCrop, dispatcher_));
  EXPECT_EQ(Photo(0).Width(), 16);
  EXPECT_EQ(Photo(0).History.size(), 1u);
  EXPECT_FALSE(Photo(1).Modified);
  EXPECT_TRUE(Photo(1).History.empty());
  EXPECT_EQ(Pixels(*Photo(1).Graphic), before);
}

TEST_F(ImageOperationsTest, UndoStepsBackAndUndoAllReturnsToTheLoadedImage) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  AddPhotos({{"a.png", {40, 20}}, {"b.png", {30, 20}}});
  Editor().SelectPhoto(0, ssLeft);
  Editor().SelectPhoto(1, ssLeft | ssCtrl);
  const auto original_a = FilePixels("a.png");
  const auto original_b = FilePixels("b.png");

  Apply(&TImageManager::ApplyRotate, {std::int64_t{90}});
  const auto turned_a = Pixels(*Photo(0).Graphic);
  Apply(&TImageManager::ApplyNegative, {});
  EXPECT_EQ(Photo(0).History.size(), 2u);

  // Undo: the state after the first change, still modified.
  Editor().Undo(false);
  EXPECT_EQ(Pixels(*Photo(0).Graphic), turned_a);
  EXPECT_EQ(Photo(0).History.size(), 1u);
  EXPECT_TRUE(Photo(0).Modified);
  EXPECT_EQ(Photo(0).SizeText(), "20x40");
  // Again: as loaded, unmodified, with the loaded sizes.
  Editor().Undo(false);
  EXPECT_EQ(Pixels(*Photo(0).Graphic), original_a);
  EXPECT_FALSE(Photo(0).Modified);
  EXPECT_EQ(Photo(0).SizeText(), "40x20");
  EXPECT_EQ(Photo(1).Width(), 30);
  // Nothing left to undo.
  Editor().Undo(false);
  EXPECT_EQ(Pixels(*Photo(0).Graphic), original_a);

  // Undo All after three changes: as loaded, history empty, unmodified.
  Apply(&TImageManager::ApplyRotate, {std::int64_t{90}});
  Apply(&TImageManager::ApplyNegative, {});
  Apply(&TImageManager::ApplyFlipVertical, {});
  manager_->ProgressCount = 0;
  view_.Codes.clear();
  Editor().Undo(true);
  for (std::size_t i : {0u, 1u}) {
    EXPECT_TRUE(Photo(i).History.empty());
    EXPECT_FALSE(Photo(i).Modified);
  }
  EXPECT_EQ(Pixels(*Photo(0).Graphic), original_a);
  EXPECT_EQ(Pixels(*Photo(1).Graphic), original_b);
  EXPECT_EQ(view_.Count(nfProgressTick), 2);
  EXPECT_EQ(view_.Count(nfRefreshStatus), 1);
  EXPECT_FALSE(manager_->AnyAlbumModified());

  // Only selected photos are undone.
  Apply(&TImageManager::ApplyNegative, {});
  Photo(1).Selected = false;
  Editor().Undo(true);
  EXPECT_FALSE(Photo(0).Modified);
  EXPECT_TRUE(Photo(1).Modified);
}

TEST_F(ImageOperationsTest, TheCloseQuestionSeesChangesInEveryAlbum) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  AddPhotos({{"a.png", {16, 16}}});
  Editor().SelectPhoto(0, ssLeft);
  Apply(&TImageManager::ApplyNegative, {});
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Other", "", ""));  // becomes current
  EXPECT_TRUE(manager_->AnyAlbumModified());
  EXPECT_EQ(manager_->Albums[0]->ModifiedPhotoCount(), 1);
}

TEST_F(ImageOperationsTest, SavingClosesOnlyWhenEveryPhotoWasSaved) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  AddPhotos({{"a.png", {16, 16}}, {"b.png", {16, 16}}});
  Editor().SelectPhoto(0, ssLeft);
  Editor().SelectPhoto(1, ssLeft | ssCtrl);
  Apply(&TImageManager::ApplyNegative, {});
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Other", "", ""));

  // The current album ("Other") has nothing to save.
  EXPECT_TRUE(Editor().SaveChanges(false));
  EXPECT_TRUE(store_.Saved.empty());

  store_.FailSaves = {"b.png"};
  manager_->Closing = true;
  view_.Codes.clear();
  box_->Messages.clear();
  EXPECT_FALSE(Editor().SaveChanges(true));
  EXPECT_EQ(store_.Saved, std::vector<std::string>{"a.png"});
  EXPECT_FALSE(manager_->Albums[0]->Collections[0]->Photos[0]->Modified);
  EXPECT_TRUE(manager_->Albums[0]->Collections[0]->Photos[1]->Modified);
  EXPECT_EQ(manager_->Albums[0]->Collections[0]->Photos[1]->History.size(), 1u);
  EXPECT_EQ(view_.Count(nfCloseWindow), 0);
  EXPECT_FALSE(manager_->Closing);
  // One message: the photo with the reason it could not be saved.
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text,
            "The changes to these photos could not be saved:\r\nDay 1/b.png: save failed: b.png.");
  EXPECT_EQ(manager_->ProgressTotal, 2);

  store_.FailSaves.clear();
  manager_->Closing = true;
  EXPECT_TRUE(Editor().SaveChanges(true));
  EXPECT_EQ(view_.Count(nfCloseWindow), 1);
  EXPECT_FALSE(manager_->AnyAlbumModified());
}

}  // namespace
}  // namespace pictova::app_test
