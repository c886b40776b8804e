// The album, collection and photo editors over the in-memory data layer:
// the tree order written back, folder paths after moves and renames,
// passwords as hashes, and changes that only stick when their row was
// written.

#include <cstring>
#include <functional>

#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/password_hash.h"
#include "catalogue_fixture.h"
#include "imaging/dib_graphic.h"

namespace pictova::app_test {
namespace {

class CatalogueEditorsTest : public CatalogueFixture {
 protected:
  TCollectionEditor& Collections() { return *manager_->CollectionEditor; }
  // "Name:ParentName" per node in tree order, with SortIndex checked.
  std::vector<std::string> TreeShape() {
    std::vector<std::string> shape;
    int index = 0;
    for (auto* node : Collections().Tree().Nodes()) {
      EXPECT_EQ(node->Collection->SortIndex, index++);
      EXPECT_EQ(store_.CollectionParents[node->Collection->Id].second, node->Collection->SortIndex);
      shape.push_back(node->Collection->Name + ":" + (node->Parent ? node->Parent->Collection->Name : "-"));
    }
    return shape;
  }
};

TEST_F(CatalogueEditorsTest, SubCollectionsKeepTheTreeOrderAndFolderPaths) {
  OpenWithAlbum();
  auto& editor = Collections();
  ASSERT_TRUE(editor.AddCollection("Day 2", "", true));
  editor.Tree().Select(editor.Tree().NodeAt(0));  // Day 1
  ASSERT_TRUE(editor.AddCollection("Morning", "", false));
  editor.Tree().Select(editor.Tree().NodeAt(0));
  ASSERT_TRUE(editor.AddCollection("Evening", "", false));
  EXPECT_EQ(TreeShape(), (std::vector<std::string>{"Day 1:-", "Morning:Day 1", "Evening:Day 1", "Day 2:-"}));
  EXPECT_EQ(editor.CurrentCollection->FolderPath, "Day 1/Evening/");

  // Move Evening under Day 2: the tree, SortIndex and FolderPath follow.
  dialogs_.Selections.push_back(3);
  editor.MoveCollection(TMoveCollectionSender::msAsSubCollection);
  EXPECT_EQ(TreeShape(), (std::vector<std::string>{"Day 1:-", "Morning:Day 1", "Day 2:-", "Evening:Day 2"}));
  EXPECT_EQ(editor.CurrentCollection->FolderPath, "Day 2/Evening/");
  EXPECT_EQ(editor.CurrentCollection->ParentId, editor.Tree().NodeAt(2)->Collection->Id);
  // Not below itself, nor Day 2 below its own Evening: refused with a word.
  box_->Messages.clear();
  dialogs_.Selections.push_back(3);
  editor.MoveCollection(TMoveCollectionSender::msAsSubCollection);
  editor.Tree().Select(editor.Tree().NodeAt(2));
  dialogs_.Selections.push_back(3);
  editor.MoveCollection(TMoveCollectionSender::msAsSubCollection);
  EXPECT_EQ(TreeShape(), (std::vector<std::string>{"Day 1:-", "Morning:Day 1", "Day 2:-", "Evening:Day 2"}));
  ASSERT_EQ(box_->Messages.size(), 2u);
  EXPECT_EQ(box_->Messages[0].Text, kMoveUnderItselfText);
  EXPECT_EQ(box_->Messages[1].Text, kMoveUnderDescendantText);
  EXPECT_EQ(editor.Tree().NodeAt(2)->Collection->ParentId, editor.Tree().NodeAt(0)->Collection->ParentId);
  editor.Tree().Select(editor.Tree().NodeAt(3));

  // Renaming Day 2 renames the folders below it too.
  editor.Tree().Select(editor.Tree().NodeAt(2));
  dialogs_.Collections.push_back({"Day Two", "", true});
  editor.EditCollection();
  EXPECT_EQ(editor.Tree().NodeAt(3)->Collection->FolderPath, "Day Two/Evening/");
  EXPECT_EQ(editor.Tree().NodeAt(2)->Text, "Day Two (0)");

  // Sorting keeps parents before children.
  editor.SortCollections();
  EXPECT_EQ(TreeShape(), (std::vector<std::string>{"Day 1:-", "Morning:Day 1", "Day Two:-", "Evening:Day Two"}));
  editor.Tree().Select(editor.Tree().NodeAt(1));
  editor.MoveCollection(TMoveCollectionSender::msAsRootCollection);
  EXPECT_EQ(TreeShape(), (std::vector<std::string>{"Day 1:-", "Day Two:-", "Evening:Day Two", "Morning:-"}));
  EXPECT_EQ(editor.CurrentCollection->FolderPath, "Morning/");
}

TEST_F(CatalogueEditorsTest, DeletingRefusesWhatStillHoldsSomething) {
  OpenWithAlbum();
  auto& editor = Collections();
  ASSERT_TRUE(editor.AddCollection("Sub", "", false));
  editor.Tree().Select(editor.Tree().NodeAt(0));
  // The refusal comes first, without asking whether to delete.
  editor.DeleteCollection();
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text, "You must first delete your subCollections.");
  box_->Messages.clear();
  manager_->AlbumEditor->DeleteAlbum();
  ASSERT_EQ(box_->Messages.size(), 1u);
  EXPECT_EQ(box_->Messages[0].Text, "Delete Collections first.");
  editor.Tree().Select(editor.Tree().NodeAt(1));
  editor.DeleteCollection();
  EXPECT_EQ(editor.Tree().Count(), 1);
  EXPECT_EQ(editor.CurrentCollection, editor.Tree().NodeAt(0)->Collection);  // the tree picked the parent
  editor.DeleteCollection();
  EXPECT_EQ(editor.CurrentCollection, nullptr);
  manager_->AlbumEditor->DeleteAlbum();
  EXPECT_TRUE(manager_->Albums.empty());
  EXPECT_EQ(manager_->AlbumEditor->CurrentAlbum, nullptr);
}

TEST_F(CatalogueEditorsTest, AlbumPasswordsAreHashesAndUnlockChecksThem) {
  OpenWithAlbum();
  TAlbum& album = *manager_->AlbumEditor->CurrentAlbum;
  EXPECT_TRUE(album.Password.empty());
  // Locking without a password asks for one; the album keeps only its hash.
  dialogs_.Albums.push_back(TAlbumDialogValues{"Trip", "", std::string("open sesame")});
  manager_->AlbumEditor->LockAlbum();
  EXPECT_TRUE(album.IsLocked);
  EXPECT_TRUE(IsPasswordHash(album.Password));
  EXPECT_EQ(store_.AlbumPasswords[album.Id], album.Password);
  EXPECT_TRUE(Collections().Tree().Nodes().empty());  // a locked album shows no tree
  dialogs_.Passwords = {"wrong", "open sesame"};
  manager_->AlbumEditor->UnlockAlbum();
  EXPECT_FALSE(album.IsLocked);
  EXPECT_EQ(Collections().Tree().Count(), 1);
  // Editing without typing a password keeps the hash.
  const std::string hash = album.Password;
  dialogs_.Albums.push_back(TAlbumDialogValues{"Trip 2", "note", std::nullopt});
  manager_->AlbumEditor->EditAlbum(TEditAlbumSender::esAction);
  EXPECT_EQ(album.Password, hash);
  EXPECT_EQ(album.Name, "Trip 2");
  // A failed write changes nothing.
  store_.FailUpdates = true;
  dialogs_.Albums.push_back(TAlbumDialogValues{"Lost", "", std::string("other")});
  manager_->AlbumEditor->EditAlbum(TEditAlbumSender::esAction);
  EXPECT_EQ(album.Name, "Trip 2");
  EXPECT_EQ(album.Password, hash);
}

TEST_F(CatalogueEditorsTest, ClearTextPasswordsOfAnOldCatalogueAreHashedOnOpen) {
  OpenWithAlbum();
  TAlbum& album = *manager_->AlbumEditor->CurrentAlbum;
  album.Password = "plain";
  ASSERT_TRUE(manager_->AlbumEditor->ProtectClearPasswords());
  EXPECT_TRUE(IsPasswordHash(album.Password));
  EXPECT_TRUE(VerifyCataloguePassword(store_.AlbumPasswords[album.Id], "plain"));
}

TEST_F(CatalogueEditorsTest, LocksAndMovesChangePhotosOnlyAfterTheirRows) {
  PICTOVA_REQUIRE_TOOL("convert");
  OpenWithAlbum();
  std::filesystem::create_directories(Path("p"));
  MakeImage(Path("p/a.jpg").string(), 40, 30);
  MakeImage(Path("p/b.jpg").string(), 40, 30);
  manager_->PhotoEditor->AddFiles({Path("p/a.jpg").string(), Path("p/b.jpg").string()});
  RunLoaders();
  auto& photos = Collections().CurrentCollection->Photos;
  TAlbumPhoto& a = *photos[0];
  TAlbumPhoto& b = *photos[1];
  a.Selected = b.Selected = true;
  b.Thumbnail.reset();  // a photo without a thumbnail locks all the same
  const auto plain = std::make_shared<imaging::TDibGraphic>();
  plain->Assign(a.Thumbnail.get());
  dialogs_.Albums.push_back(TAlbumDialogValues{"Trip", "", std::string("pw")});
  manager_->PhotoEditor->LockPhotos();
  EXPECT_TRUE(a.IsLocked);
  EXPECT_TRUE(b.IsLocked);
  EXPECT_TRUE(store_.PhotoRows.at({a.AlbumId, a.Id}).IsLocked);
  // The thumbnail in memory is scrambled with the stored hash as seed.
  const auto scrambled = std::make_shared<imaging::TDibGraphic>();
  scrambled->Assign(plain.get());
  ScrambleThumbnail(*scrambled, manager_->AlbumEditor->CurrentAlbum->Password);
  EXPECT_EQ(std::memcmp(a.Thumbnail->Bits(), scrambled->Bits(), scrambled->ImageSize()), 0);
  // Unlocking with a failing row write leaves the photos locked.
  store_.FailUpdates = true;
  dialogs_.Passwords = {"pw"};
  manager_->PhotoEditor->UnlockPhotos();
  EXPECT_TRUE(a.IsLocked);
  EXPECT_EQ(std::memcmp(a.Thumbnail->Bits(), scrambled->Bits(), scrambled->ImageSize()), 0);
  store_.FailUpdates = false;
  dialogs_.Passwords = {"pw"};
  manager_->PhotoEditor->UnlockPhotos();
  EXPECT_FALSE(a.IsLocked);
  EXPECT_EQ(std::memcmp(a.Thumbnail->Bits(), plain->Bits(), plain->ImageSize()), 0);

  // A move whose row write fails keeps the photo where it was.
  ASSERT_TRUE(Collections().AddCollection("Other", "", true));
  Collections().Tree().Select(Collections().Tree().NodeAt(0));
  a.Selected = true;
  b.Selected = false;
  store_.FailUpdates = true;
  dialogs_.Selections.push_back(1);
  box_->Messages.clear();
  manager_->PhotoEditor->MovePhotos();
  EXPECT_EQ(photos.size(), 2u);
  EXPECT_EQ(a.CollectionId, Collections().CurrentCollection->Id);
  store_.FailUpdates = false;
  dialogs_.Selections.push_back(1);
  manager_->PhotoEditor->MovePhotos();
  EXPECT_EQ(photos.size(), 1u);
  TAlbumCollection& other = *Collections().Tree().NodeAt(1)->Collection;
  ASSERT_EQ(other.Photos.size(), 1u);
  EXPECT_EQ(other.Photos[0]->CollectionId, other.Id);
  EXPECT_EQ(store_.PhotoRows.at({a.AlbumId, a.Id}).CollectionId, other.Id);
  EXPECT_EQ(box_->Messages.back().Text, "Moving photos is complete!");
}

// Every command that writes many rows, or many files, names what it could
// not do once, when it ends: a reason met by several items is given once,
// with the items under it, never one box per item.
TEST_F(CatalogueEditorsTest, ACommandOverManyItemsNamesItsFailuresInOneBox) {
  PICTOVA_REQUIRE_TOOL("convert");
  std::filesystem::create_directories(Path("in"));
  std::vector<std::string> day;
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    day.push_back(Path("in").string() + "/" + name);
    MakeImage(day.back(), 8, 8);
  }
  OpenTwoCollections(day, "Night", {});
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Second", "", ""));
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Third", "", ""));
  manager_->AlbumEditor->SelectAlbum(0);
  Collections().Tree().Select(Collections().Tree().NodeAt(0));
  ASSERT_EQ(Collections().CurrentCollection, day_);
  pictova::test::WriteFile(Path("blocked"), "");  // a file where the export's folder would go
  const struct {
    const char* command;
    std::function<void()> run;
    std::string text;
  } cases[] = {
      {"move photos",
       [&] {
         dialogs_.Selections.push_back(1);
         manager_->PhotoEditor->MovePhotos();
       },
       "update failed. These photos could not be moved:\r\nDay 1/a.png\r\nDay 1/b.png\r\nDay 1/c.png"},
      {"album order",
       [&] {
         std::swap(manager_->Albums[0], manager_->Albums[2]);
         manager_->AlbumEditor->SaveOrder();
       },
       "update failed. The new order of these albums could not be saved:\r\nSecond\r\nThird\r\nTrip"},
      {"collection order", [&] { Collections().SaveOrder(); },
       "update failed. The new order of these collections could not be saved:\r\nDay 1\r\nNight"},
      {"export",
       [&] {
         TExportValues values;
         values.Folder = Path("blocked/out").string();
         dialogs_.Exports.push_back(values);
         manager_->PhotoEditor->ExportPhotos();
       },
       ""},
  };
  store_.FailUpdates = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    box_->Messages.clear();
    c.run();
    const std::vector<std::string> errors = ErrorTexts();
    ASSERT_EQ(errors.size(), 1u) << (errors.empty() ? "" : errors.back());
    if (!c.text.empty()) {
      EXPECT_EQ(errors[0], c.text);
    } else {
      // Every photo is tried, and named once under the one reason.
      EXPECT_EQ(errors[0].find("These photos could not be exported:\r\nDay 1/a.png\r\nDay 1/b.png\r\nDay 1/c.png"),
                errors[0].size() - std::strlen("These photos could not be exported:\r\nDay 1/a.png\r\nDay "
                                               "1/b.png\r\nDay 1/c.png"))
          << errors[0];
    }
  }
  EXPECT_EQ(day_->Photos.size(), 3u);
}

// A catalogue that cannot be changed is named once, when it opens, before
// any change meets it.
TEST_F(CatalogueEditorsTest, AReadOnlyCatalogueIsNamedOnceWhenItOpens) {
  factory_.State = {TCatalogueAccess::caReadOnly, "The catalogue is read-only."};
  OpenWithAlbum();
  ASSERT_FALSE(box_->Messages.empty());
  EXPECT_EQ(box_->Messages[0], (platform::TRecordedMessage{platform::TMessageKind::mkError, factory_.State.Text}));
}

// One that cannot be opened is named once, and gets no editors: nothing is
// made or loaded, and the program closes down.
TEST_F(CatalogueEditorsTest, ACatalogueThatCannotBeOpenedIsNamedOnceAndLoadsNothing) {
  factory_.State = {TCatalogueAccess::caUnavailable,
                    "The catalogue cannot be opened now.\r\nClosing down application."};
  auto box = std::make_unique<platform::TRecordingMessageBox>(true);
  box_ = box.get();
  TCatalogueHost host{dir_.path().string() + "/", &view_, &calls_, &dialogs_, &factory_};
  manager_ = std::make_unique<TAlbumManager>(std::move(box), host);
  raw_manager_ = manager_.get();
  EXPECT_EQ(box_->Messages,
            (std::vector<platform::TRecordedMessage>{{platform::TMessageKind::mkError, factory_.State.Text}}));
  EXPECT_TRUE(manager_->Unavailable());
  EXPECT_TRUE(manager_->Albums.empty());
  EXPECT_EQ(manager_->PhotoEditor, nullptr);
  EXPECT_EQ(manager_->CollectionEditor, nullptr);
  EXPECT_EQ(manager_->AlbumEditor, nullptr);
}

}  // namespace
}  // namespace pictova::app_test
