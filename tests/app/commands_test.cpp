// The main window's commands without windows: the enabling rule of every
// command over a few catalogue states, the arguments each Photo and Lab
// command hands to the image operations, the value prompts, crop and
// resize, and red-eye through the photo editor.

#include "app/commands/command_rules.h"
#include "app/commands/photo_commands.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/editors/red_eye.h"
#include "app/model/album_manager.h"
#include "catalogue_fixture.h"
#include "imaging/dib_graphic.h"
#include "imaging/graphic_registry.h"
#include "recording_dispatcher.h"

namespace pictova::app_test {
namespace {

using pictova::imaging::TDibGraphic;
using pictova::imaging::TImageManager;
using pictova::imaging::TVariant;

// Catalogue states, in the order of the expectation strings below. The
// last two are the selection state with its collection, or its album,
// locked afterwards: a lock set while the rest stays current.
enum TState {
  kNoAlbum,
  kLockedAlbum,
  kEmptyAlbum,
  kSelection,
  kLockedPhoto,
  kLockedCollection,
  kLockedAlbumWithPhotos,
  kStateCount
};

// Per command: "Y" enabled, "N" disabled in each state.
struct TRuleCase {
  const char* action;
  const char* enabled;
};

const TRuleCase kRuleCases[] = {
    {"actFileCreateAlbum", "YYYYYYY"},
    {"actFileAddCollection", "NNYYYYN"},
    {"actFileAddPhotoFromFile", "NNYYYNN"},
    {"actFileAddPhotoFromScanner", "YYYYYYY"},
    {"actFileEditAlbum", "NNYYYYN"},
    {"actFileEditCollection", "NNYYYNN"},
    {"actFileEditPhoto", "NNNYNNN"},
    {"actFileLockAlbum", "NNYYYYN"},
    {"actFileLockCollection", "NNYYYNN"},
    {"actFileLockPhoto", "NNNYNNN"},
    {"actFileUnlockAlbum", "NYNNNNY"},
    {"actFileUnlockCollection", "NNNNNYN"},
    {"actFileUnlockPhoto", "NNNNYNN"},
    {"actFileDeleteAlbum", "NNYYYYN"},
    {"actFileDeleteCollection", "NNYYYNN"},
    {"actFileDeletePhoto", "NNNYNNN"},
    {"actFileSavePhotos", "NNNYNYY"},
    {"actFileSaveAllPhotos", "NNNYYYY"},
    {"actFileBackupPhotos", "NNNYYYY"},
    {"actFilePrint", "NNYYYYN"},
    {"actFilePrintSetup", "YYYYYYY"},
    {"actFileSelectScanner", "YYYYYYY"},
    {"actFileExit", "YYYYYYY"},
    {"actEditSearch", "NNYYYYN"},
    {"actEditSortAlbumsSortBackward", "NNNNYNN"},
    {"actEditSortAlbumsSortForward", "NNNYNYY"},
    {"actEditSortAlbumsByName", "NNNYYYY"},
    {"actEditSortCollectionsSortBackward", "NNNNYNN"},
    {"actEditSortCollectionsSortForward", "NNNYNYY"},
    {"actEditSortCollectionsByName", "NNNYYYY"},
    {"actEditSortPhotosSortBackward", "NNNYNYY"},
    {"actEditSortPhotosSortForward", "NNNYYYY"},
    {"actEditSortPhotosByDate", "NNNYYYY"},
    {"actEditSortPhotosByFilename", "NNNYYYY"},
    {"actEditSortPhotosByFileDate", "NNNYYYY"},
    {"actEditSortPhotosByModifiedDate", "NNNYYYY"},
    {"actEditSortPhotosByName", "NNNYYYY"},
    {"actEditSortPhotosByRating", "NNNYYYY"},
    {"actEditSortPhotosBySize", "NNNYYYY"},
    {"actEditMoveCollectionAsRootCollection", "NNNNNNN"},  // every collection is a root
    {"actEditMoveCollectionAsSubCollection", "NNNYYYY"},
    {"actEditMovePhotos", "NNNYYYY"},
    {"actEditPreferences", "YYYYYYY"},
    {"actViewMouseModeDefault", "YYYYYYY"},
    {"actViewCenterPhoto", "YYYYYYY"},
    {"actViewThumbnailLayoutVertical", "YYYYYYY"},
    {"actViewShowHidePhotoProperites", "YYYYYYY"},
    {"actViewFitToPage", "YYYYYYY"},
    {"actViewZoomIn", "YYYYYYY"},
    {"actViewZoomToSelection", "NNNNNNN"},  // no rubber band in any state
    {"actViewRefreshThumbnails", "NNNYYYY"},
    {"actPhotoUndo", "NNNYYNN"},
    {"actPhotoUndoAll", "NNNYYNN"},
    {"actPhotoCopyToClipboard", "NNNYNNN"},
    {"actPhotoSelectAll", "NNNYYYY"},
    {"actPhotoDeselect", "NNNYYNN"},
    {"actPhotoClearSelections", "NNNYYNN"},
    {"actPhotoCrop", "NNNYYNN"},
    {"actPhotoResize", "NNNYYNN"},
    {"actPhotoRotate90CCW", "NNNYYNN"},
    {"actPhotoShearVertical", "NNNYYNN"},
    {"actLabColorAdjustmentsGamma", "NNNYYNN"},
    {"actLabEffectsWaggle", "NNNYYNN"},
    {"actLabRedEyeReduction", "NNNYYNN"},
    {"actToolsArchivePhotos", "NNNYYNN"},
    {"actToolsBurnPhotosToCDDVD", "NNNYYNN"},
    {"actToolsEmailPhotos", "NNNYYNN"},
    {"actToolsExportPhotos", "NNNYYNN"},
    {"actToolsRenamePhotos", "NNYYYNN"},
    {"actToolsSetWallpaperCenter", "NNNYNNN"},
    {"actToolsSetWallpaperTiled", "NNNYNNN"},
    {"actToolsLaunchSlideshowSelectedAlbum", "NNNYYNN"},
    {"actToolsLaunchSlideshowSelectedCollection", "NNNYYNN"},
    {"actToolsLaunchSlideshowSelectedPhotos", "NNNYYNN"},
    {"actToolsLaunchSlideshowSelectedPhotosInCollection", "NNNYYNN"},
    {"actToolsSlideshowSettings", "YYYYYYY"},
    {"actHelpHelp", "YYYYYYY"},
    {"actHelpAbout", "YYYYYYY"},
    {"actHelpHomepage", "YYYYYYY"},
};

class CommandsTest : public CatalogueFixture {
 protected:
  TPhotoEditor& Editor() { return *manager_->PhotoEditor; }
  TAlbumCollection& Current() { return *manager_->CollectionEditor->CurrentCollection; }
  TAlbumPhoto& Photo(std::size_t i) { return *Current().Photos.at(i); }

  // Photos in the model only (no files), for the rules.
  void AddModelPhotos(int count) {
    TAlbumCollection& collection = Current();
    for (int i = 0; i < count; ++i) {
      auto photo = std::make_unique<TAlbumPhoto>();
      photo->Id = 100 + static_cast<int>(collection.Photos.size());
      photo->SortIndex = static_cast<int>(collection.Photos.size());
      photo->Collection = &collection;
      collection.Photos.push_back(std::move(photo));
    }
  }

  // Builds one of the states on a fresh catalogue.
  void Build(TState state) {
    OpenWithAlbum();
    auto& albums = *manager_->AlbumEditor;
    auto& collections = *manager_->CollectionEditor;
    switch (state) {
      case kNoAlbum:
        collections.DeleteCollection();
        albums.DeleteAlbum();
        ASSERT_TRUE(manager_->Albums.empty());
        break;
      case kLockedAlbum:
        albums.CurrentAlbum->IsLocked = true;
        break;
      case kEmptyAlbum:
        break;
      case kSelection:
      case kLockedPhoto:
      case kLockedCollection:
      case kLockedAlbumWithPhotos: {
        ASSERT_TRUE(collections.AddCollection("Day 2", "", true));
        ASSERT_TRUE(albums.AddAlbum("Other", "", ""));
        if (state != kLockedPhoto) {
          // Trip first, Day 1 current; photo 1 of 3 current, selected and
          // changed.
          albums.SelectAlbum(0);
          collections.Tree().Select(collections.Tree().NodeAt(0));
          AddModelPhotos(3);
          Editor().CurrentPhoto = &Photo(1);
          Photo(1).Selected = true;
          Photo(1).Modified = true;
          if (state == kLockedCollection) Current().IsLocked = true;
          if (state == kLockedAlbumWithPhotos) albums.CurrentAlbum->IsLocked = true;
        } else {
          // Trip second, Day 2 current; photo 0 of 3 current, selected
          // and locked, while Other holds a changed photo.
          albums.MoveAlbum(-1);
          albums.SelectAlbum(0);
          ASSERT_TRUE(collections.AddCollection("Day 1", "", true));
          AddModelPhotos(1);
          Photo(0).Modified = true;
          albums.SelectAlbum(1);
          collections.Tree().Select(collections.Tree().NodeAt(1));
          ASSERT_EQ(Current().Name, "Day 2");
          AddModelPhotos(3);
          Editor().CurrentPhoto = &Photo(0);
          Photo(0).Selected = true;
          Photo(0).IsLocked = true;
        }
        break;
      }
      default:
        break;
    }
  }
};

TEST_F(CommandsTest, EveryCommandFollowsItsEnablingRule) {
  // Keep the list in step with the rules: every command with a rule appears.
  for (const TRuleCase& c : kRuleCases) ASSERT_EQ(std::string(c.enabled).size(), std::size_t{kStateCount}) << c.action;
  for (int state = 0; state < kStateCount; ++state) {
    SCOPED_TRACE(state);
    manager_.reset();
    Build(static_cast<TState>(state));
    const TCommandState s = ReadCommandState(*manager_, false);
    for (const TRuleCase& c : kRuleCases)
      EXPECT_EQ(CommandEnabled(c.action, s), c.enabled[state] == 'Y') << c.action;
    // The preview's rubber band enables Zoom To Selection on an open photo.
    EXPECT_EQ(CommandEnabled("actViewZoomToSelection", ReadCommandState(*manager_, true)), state == kSelection);
  }
  EXPECT_FALSE(HasEnablingRule("actFileCreateAlbum"));
  EXPECT_TRUE(HasEnablingRule("actLabBlurSoftly"));
}

TEST_F(CommandsTest, ModifiedCountsComeFromThePhotosOfEveryAlbum) {
  // The other album's changed photo keeps Save All on while the current
  // album has nothing to save, even before any total was recounted.
  Build(kLockedPhoto);
  EXPECT_EQ(manager_->Albums[0]->ModifiedCount, 0);
  const TCommandState s = ReadCommandState(*manager_, false);
  EXPECT_EQ(s.AlbumModified, 0);
  EXPECT_TRUE(s.AnyAlbumModified);
  EXPECT_TRUE(manager_->AnyAlbumModified());
}

class PhotoCommandsTest : public CommandsTest {
 protected:
  void SetUp() override {
    PICTOVA_REQUIRE_TOOL("convert");
    OpenWithAlbum();
    std::filesystem::create_directories(Path("p"));
    std::vector<std::string> paths;
    for (const char* name : {"a.png", "b.png"}) {
      MakeImage(Path(std::string("p/") + name).string(), 24, 16);
      paths.push_back(Path(std::string("p/") + name).string());
    }
    Editor().AddFiles(paths);
    RunLoaders();
    Editor().SelectPhoto(0, ssLeft);
    Editor().SelectPhoto(1, ssLeft | ssCtrl);
    ASSERT_TRUE(Photo(0).Selected && Photo(1).Selected);
    ASSERT_EQ(Editor().CurrentPhoto, &Photo(0));
    ASSERT_TRUE(Editor().CurrentPhotoEditable());
    commands_ = std::make_unique<TPhotoCommands>(*manager_, dispatcher_);
  }
  // Runs the command with its preview accepted; the arguments of the last
  // operation run, or {"none"}.
  std::vector<TVariant> RunCommand(std::string_view action) {
    dispatcher_.Calls.clear();
    dialogs_.Previews.clear();
    dialogs_.Previews.push_back(true);
    EXPECT_TRUE(commands_->Run(action));
    if (dispatcher_.Calls.empty()) return {TVariant(std::string("none"))};
    return dispatcher_.Calls.back().Args;
  }
  std::vector<std::uint32_t> Pixels(const TDibGraphic& image) {
    std::vector<std::uint32_t> pixels = {std::uint32_t(image.GetWidth()), std::uint32_t(image.GetHeight())};
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x) pixels.push_back(image.GetPixel(x, y));
    return pixels;
  }

  RecordingDispatcher dispatcher_;
  std::unique_ptr<TPhotoCommands> commands_;
};

using Args = std::vector<TVariant>;
TVariant I(std::int64_t v) { return TVariant(v); }
TVariant R(double v) { return TVariant(v); }
TVariant B(bool v) { return TVariant(v); }
TVariant S(const char* v) { return TVariant(std::string(v)); }

TEST_F(PhotoCommandsTest, CommandsHandTheirArgumentsToTheOperations) {
  EXPECT_EQ(RunCommand("actPhotoRotate90CCW"), (Args{I(270)}));
  EXPECT_TRUE(dispatcher_.Calls.back().Operation == &TImageManager::ApplyRotate);
  EXPECT_EQ(RunCommand("actPhotoRotate90CW"), (Args{I(90)}));
  EXPECT_EQ(RunCommand("actPhotoRotate180"), (Args{I(180)}));
  EXPECT_EQ(RunCommand("actLabColorAdjustmentsBrightnessDecrease"), (Args{I(-3)}));
  EXPECT_EQ(RunCommand("actLabColorAdjustmentsContrastIncrease"), (Args{I(5), B(true)}));
  EXPECT_EQ(RunCommand("actLabColorAdjustmentsContrastDecrease"), (Args{I(5), B(false)}));

  // Value prompts: title, label and preset, then the typed number.
  dialogs_.Values = {"20.5", "-15", "1.0", "30"};
  EXPECT_EQ(RunCommand("actPhotoShearHorizontal"), (Args{B(true), R(20.5)}));
  EXPECT_TRUE(dispatcher_.Calls.back().Operation == &TImageManager::ApplyShear);
  EXPECT_EQ(RunCommand("actPhotoShearVertical"), (Args{B(false), R(-15)}));
  EXPECT_EQ(RunCommand("actLabColorAdjustmentsGamma"), (Args{R(1.0)}));
  EXPECT_TRUE(dispatcher_.Calls.back().Operation == &TImageManager::ApplyGamma);
  EXPECT_EQ(RunCommand("actPhotoRotateArbitrary"), (Args{R(30)}));
  EXPECT_EQ(dialogs_.Prompts, (std::vector<std::string>{"Angle:15", "Angle:15", "Gamma value (0.1 - 7.0):1.0",
                                                        "Angle:15"}));
  // Text that is not a number is reported and nothing runs; Cancel runs
  // nothing either.
  box_->Messages.clear();
  dialogs_.Values = {"1,5"};
  EXPECT_EQ(RunCommand("actLabColorAdjustmentsGamma"), (Args{S("none")}));
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text, "'1,5' is not a valid floating point value");
  EXPECT_EQ(RunCommand("actPhotoRotateArbitrary"), (Args{S("none")}));

  // Crop: the four whole numbers as texts; a box left empty is refused.
  dialogs_.Crops = {{"1", " 2", "3 ", "4"}, {"1", "", "0", "0"}};
  const int width = Photo(0).Width(), height = Photo(0).Height;
  EXPECT_EQ(RunCommand("actPhotoCrop"), (Args{S("1"), S("2"), S("3"), S("4")}));
  EXPECT_EQ(dialogs_.Captions.back(), "Preview");
  EXPECT_EQ(Photo(0).Width(), width - 4);
  EXPECT_EQ(Photo(0).Height, height - 6);
  box_->Messages.clear();
  EXPECT_EQ(RunCommand("actPhotoCrop"), (Args{S("none")}));
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text, "Top must contain a integer value.\n\r");

  // Resize, plain and interpolated (filter and format codes).
  dialogs_.Resizes = {{"12", "8", false, -1, -1}, {"6", "4", true, 4, 5}};
  EXPECT_EQ(RunCommand("actPhotoResize"), (Args{S("12"), S("8"), B(false)}));
  EXPECT_EQ(Photo(1).SizeText(), "12x8");
  EXPECT_EQ(RunCommand("actPhotoResize"), (Args{S("6"), S("4"), B(true), I(4), I(5)}));
  EXPECT_EQ(Photo(1).SizeText(), "6x4");
}

TEST_F(PhotoCommandsTest, EveryOperationRunsAndUndoAllBringsThePhotoBack) {
  const auto original = Pixels(*Photo(0).Graphic);
  std::size_t entries = 0;
  for (const TImageCommand& command : FixedImageCommands()) {
    SCOPED_TRACE(std::string(command.Action));
    RunCommand(command.Action);
    ASSERT_EQ(dispatcher_.Calls.size(), 3u);  // the preview, then both photos
    EXPECT_EQ(Photo(0).History.size(), ++entries);
    EXPECT_EQ(Photo(1).History.size(), entries);
  }
  Editor().Undo(true);
  EXPECT_EQ(Pixels(*Photo(0).Graphic), original);
  EXPECT_FALSE(Photo(0).Modified);
  EXPECT_FALSE(manager_->AnyAlbumModified());
}

TEST_F(PhotoCommandsTest, NothingIsAskedWithoutAnEditablePhoto) {
  // The selection stays (the menu would allow the commands), but the
  // current photo is locked, or gone.
  Photo(0).IsLocked = true;
  dialogs_.Values = {"2"};
  dialogs_.Crops = {{"1", "1", "1", "1"}};
  dialogs_.RedEye = [](TDibGraphic&) { return true; };
  for (const char* action : {"actLabColorAdjustmentsGamma", "actPhotoCrop", "actPhotoResize", "actLabBlurBlur",
                             "actPhotoRotate90CW", "actLabRedEyeReduction"})
    EXPECT_EQ(RunCommand(action), (Args{S("none")})) << action;
  EXPECT_TRUE(dialogs_.Captions.empty() || dialogs_.Captions.back() != "Preview");
  EXPECT_TRUE(dialogs_.Prompts.empty());
  EXPECT_EQ(dialogs_.Values.size(), 1u);
  EXPECT_EQ(dialogs_.Crops.size(), 1u);
  Photo(0).IsLocked = false;
  Editor().CurrentPhoto = nullptr;
  EXPECT_EQ(RunCommand("actLabBlurBlur"), (Args{S("none")}));
  for (std::size_t i : {0u, 1u}) {
    EXPECT_FALSE(Photo(i).Modified);
    EXPECT_TRUE(Photo(i).History.empty());
  }
  EXPECT_FALSE(commands_->Run("actFileExit"));
}

TEST_F(PhotoCommandsTest, RedEyeChangesTheCurrentPhotoAsOneUndoableChange) {
  // A red pupil in the middle of a skin-coloured photo.
  MakeImage(Path("p/eye.png").string(), 40, 30, "xc:rgb(224,172,140)");
  ASSERT_TRUE(pictova::test::Run({"convert", Path("p/eye.png").string(), "-fill", "rgb(190,20,30)", "-draw",
                                  "circle 20,15 26,15", Path("p/eye.png").string()})
                  .ok());
  Editor().AddFiles({Path("p/eye.png").string()});
  RunLoaders();
  Editor().SelectPhoto(2, ssLeft);
  TAlbumPhoto& eye = Photo(2);
  const std::uint32_t pupil = eye.Graphic->GetPixel(20, 15);
  ASSERT_GT(pupil >> 16, 150u);
  const auto thumbnail_before = Pixels(*eye.Thumbnail);
  const auto image_before = Pixels(*eye.Graphic);

  // Cancel changes nothing.
  EXPECT_TRUE(commands_->Run("actLabRedEyeReduction"));
  EXPECT_FALSE(eye.Modified);

  dialogs_.RedEye = [](TDibGraphic& image) {
    RedEyeRecolor(image, {13, 8, 28, 23}, 5);
    return true;
  };
  view_.Codes.clear();
  EXPECT_TRUE(commands_->Run("actLabRedEyeReduction"));
  EXPECT_EQ(dialogs_.Captions.back(), kRedEyeCaption);
  EXPECT_EQ(eye.Graphic->GetPixel(20, 15), RedEyePixel(pupil));
  EXPECT_LT(eye.Graphic->GetPixel(20, 15) >> 16, 40u);
  EXPECT_EQ(eye.Graphic->GetPixel(2, 2), image_before[2 + 2 * 40 + 2]);  // outside the ellipse
  EXPECT_TRUE(eye.Modified);
  EXPECT_EQ(eye.History.size(), 1u);
  EXPECT_STREQ(eye.Graphic->ClassName(), eye.History[0].Image->ClassName());
  // The thumbnail is made again from the new image: the pupil is dark there too.
  EXPECT_NE(Pixels(*eye.Thumbnail), thumbnail_before);
  EXPECT_EQ(ReadCommandState(*manager_, false).AlbumModified, 1);
  EXPECT_GE(view_.Count(nfRefreshThumbnails), 1);
  // Only the current photo changed, though the others are selected.
  EXPECT_FALSE(Photo(0).Modified);
  EXPECT_FALSE(Photo(1).Modified);

  Editor().Undo(false);
  EXPECT_EQ(Pixels(*eye.Graphic), image_before);
  EXPECT_EQ(Pixels(*eye.Thumbnail), thumbnail_before);
  EXPECT_FALSE(eye.Modified);
}

}  // namespace
}  // namespace pictova::app_test
