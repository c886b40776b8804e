/*
 * Supplies the scripted dialog answers that need more than a queue pop, the in-memory data layer
 * the editors write through, and the fixture steps that build an album manager on it. Each fake
 * data object keeps references to the shared FakeStore and to the manager whose message box it
 * reports failures to, and FakeDataFactory hands them out when the manager asks. Any Update fails
 * with an "update failed" error box while FailUpdates is set. OpenWithAlbum must run before
 * anything reads manager_, and RunLoaders drains the calls that loader threads post to the main
 * thread.
 */
#include "catalogue_fixture.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/data/catalogue_statements.h"
#include "app/editors/album_editor.h"
#include "app/editors/collection_editor.h"
#include "app/editors/photo_editor.h"
#include "app/password_hash.h"
#include "app/start_up_paths.h"
#include "imaging/dib_graphic.h"
#include "imaging/formats/register_formats.h"

namespace pictova::app_test {

// Records the caption, then takes scripted answers in order until one verifies against the album's
// stored hash. For example, Passwords {"wrong", "open sesame"} uses up both and returns true; an
// empty queue, or one with only wrong answers, returns false and leaves the queue empty.
bool ScriptedDialogs::EnterPassword(const std::string& caption, const TAlbum& album) {
  Captions.push_back(caption);
  // The prompt keeps asking until the right password or a cancel.
  while (!Passwords.empty()) {
    const std::string typed = Passwords.front();
    Passwords.pop_front();
    if (VerifyCataloguePassword(album.Password, typed)) return true;
  }
  return false;
}

bool ScriptedDialogs::PreviewOperation(const std::string& caption, const pictova::imaging::TDibGraphic& original,
                                       const TPreviewApply& apply) {
  Captions.push_back(caption);
  pictova::imaging::TDibGraphic result;
  // The result starts as a copy of the original, so apply writes into an image of the same size,
  // and the size is recorded before the answer is taken, so a cancelled preview still reports it.
  result.Assign(&original);
  apply(original, result);
  PreviewWidth = result.GetWidth();
  PreviewHeight = result.GetHeight();
  if (Previews.empty()) return false;
  const bool answer = Previews.front();
  Previews.pop_front();
  return answer;
}

namespace {

class FakeAlbumData : public IAlbumData {
 public:
  FakeAlbumData(FakeStore& store, TAlbumManager& manager) : store_(store), manager_(manager) {}
  bool Delete(const TAlbum& album) override {
    store_.AlbumNames.erase(album.Id);
    return true;
  }
  bool Update(const TAlbum& album) override {
    // Shows the error through the manager's message box before returning false, so the editor gets
    // both the failure and a recorded error text.
    if (store_.FailUpdates) {
      manager_.MessageBox().Error("update failed");
      return false;
    }
    ++store_.Updates;
    store_.AlbumNames[album.Id] = album.Name;
    store_.AlbumPasswords[album.Id] = album.Password;
    return true;
  }
  bool Insert(const TAlbum& album, std::int32_t& new_id) override {
    // The new Id is one past the highest key, or 1 on an empty map: keys {1, 2} give 3. Since
    // Delete erases keys, a deleted highest Id can be handed out again.
    new_id = store_.AlbumNames.empty() ? 1 : store_.AlbumNames.rbegin()->first + 1;
    store_.AlbumNames[new_id] = album.Name;
    store_.AlbumPasswords[new_id] = album.Password;
    return true;
  }
  bool LoadAll() override { return true; }

 private:
  FakeStore& store_;
  TAlbumManager& manager_;
};

class FakeCollectionData : public ICollectionData {
 public:
  FakeCollectionData(FakeStore& store, TAlbumManager& manager) : store_(store), manager_(manager) {}
  bool Delete(const TAlbumCollection& c) override {
    store_.CollectionParents.erase(c.Id);
    return true;
  }
  bool Update(const TAlbumCollection& c) override {
    if (store_.FailUpdates) {
      manager_.MessageBox().Error("update failed");
      return false;
    }
    ++store_.Updates;
    // Stores (ParentId, SortIndex), the pair that TreeShape compares against each node's
    // SortIndex.
    store_.CollectionParents[c.Id] = {c.ParentId, c.SortIndex};
    return true;
  }
  bool Insert(const TAlbumCollection& c, std::int32_t& new_id) override {
    new_id = store_.CollectionParents.empty() ? 1 : store_.CollectionParents.rbegin()->first + 1;
    store_.CollectionParents[new_id] = {c.ParentId, c.SortIndex};
    return true;
  }
  bool LoadForAlbums(const std::vector<std::unique_ptr<TAlbum>>&) override { return true; }

 private:
  FakeStore& store_;
  TAlbumManager& manager_;
};

class FakePhotoData : public IPhotoData {
 public:
  FakePhotoData(FakeStore& store, TAlbumManager& manager) : store_(store), manager_(manager) {}
  bool EnsureTable(const std::string&) override { return true; }
  bool Delete(const TAlbumPhoto& photo) override {
    // Photo calls take the lock because loader threads reach the store as well as the main thread.
    std::lock_guard<std::mutex> guard(store_.Lock);
    store_.PhotoRows.erase({photo.AlbumId, photo.Id});
    return true;
  }
  bool Update(const TAlbumPhoto& photo) override {
    std::lock_guard<std::mutex> guard(store_.Lock);
    if (store_.FailUpdates) {
      manager_.MessageBox().Error("update failed");
      return false;
    }
    ++store_.Updates;
    auto it = store_.PhotoRows.find({photo.AlbumId, photo.Id});
    // A missing row still counts as an update and returns true.
    if (it == store_.PhotoRows.end()) return true;  // no row yet: nothing to change
    it->second.CollectionId = photo.CollectionId;
    it->second.SortIndex = photo.SortIndex;
    it->second.Caption = photo.Name;
    it->second.FileName = photo.FileName();
    it->second.IsLocked = photo.IsLocked;
    return true;
  }
  bool LoadForAlbum(TAlbum&) override { return true; }
  bool LoadBlob(TAlbumPhoto&, const std::string&, const std::string&) override { return false; }
  void CloseThumbnailQuery() override {}
  bool ReadThumbnails(std::int32_t, std::int32_t, const std::function<bool(std::int32_t)>&,
                      const std::function<bool(std::int32_t, const std::vector<std::uint8_t>&)>&,
                      std::string&) override {
    return true;
  }
  bool ExtractGraphic(const TAlbumPhoto& photo, const std::string& target) override {
    // The hook runs before the lock is taken; std::mutex is not recursive, so a hook that locks
    // the store would deadlock if it ran inside.
    if (store_.BeforeExtract) store_.BeforeExtract();
    std::lock_guard<std::mutex> guard(store_.Lock);
    // A key with no stored graphic is created by operator[] and writes an empty file.
    pictova::test::WriteFile(target, store_.Graphics[{photo.AlbumId, photo.Id}]);
    return true;
  }
  bool SaveImage(TAlbumPhoto& photo, const std::string&) override {
    std::lock_guard<std::mutex> guard(store_.Lock);
    if (store_.FailSaves.count(photo.FileName()) != 0) {
      manager_.MessageBox().Error("save failed: " + photo.FileName());
      return false;
    }
    store_.Saved.push_back(photo.FileName());
    photo.ClearHistory();
    return true;
  }
  // Scans every row whose album maps to this table name and answers one past the highest Id, or 1
  // when there is none.
  std::int32_t NextId(const std::string& table) override {
    std::lock_guard<std::mutex> guard(store_.Lock);
    int highest = 0;
    for (const auto& [key, row] : store_.PhotoRows)
      if (PhotoTableName(key.first) == table) highest = std::max(highest, key.second);
    return highest + 1;
  }
  bool Insert(const TPhotoRow& row, std::string& error) override {
    // InsertsRunning is raised before the lock so overlapping inserts are counted; the loop lifts
    // InsertsPeak to the highest count seen, since a failed compare_exchange_weak reloads peak and
    // the loop stops once peak is at least running.
    const int running = ++store_.InsertsRunning;
    int peak = store_.InsertsPeak.load();
    while (running > peak && !store_.InsertsPeak.compare_exchange_weak(peak, running)) {
    }
    // BeforeInsert runs outside the lock, on the loader thread, while this insert still counts as
    // running.
    if (store_.BeforeInsert) store_.BeforeInsert(row);
    std::lock_guard<std::mutex> guard(store_.Lock);
    --store_.InsertsRunning;
    // emplace leaves an existing row untouched, so a repeated (AlbumId, Id) fails with an error
    // text instead of overwriting.
    if (!store_.PhotoRows.emplace(std::make_pair(row.AlbumId, row.Id), row).second) {
      error = "Duplicate Id " + std::to_string(row.Id);
      return false;
    }
    return true;
  }
  bool BackupPhoto(std::int32_t album_id, std::int32_t photo_id, const std::string& file,
                   std::string& error) override {
    std::string bytes;
    // A read failure becomes the error text instead of an exception escaping to the caller.
    try {
      bytes = pictova::test::ReadFile(file);
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
    std::lock_guard<std::mutex> guard(store_.Lock);
    store_.Graphics[{album_id, photo_id}] = bytes;
    // StoredRows remembers which keys were backed up, apart from the graphic bytes themselves.
    store_.StoredRows.insert({album_id, photo_id});
    return true;
  }

 private:
  FakeStore& store_;
  TAlbumManager& manager_;
};

}  // namespace

std::unique_ptr<IPhotoData> FakeDataFactory::MakePhotoData(TAlbumManager& manager) {
  return std::make_unique<FakePhotoData>(store_, manager);
}
std::unique_ptr<ICollectionData> FakeDataFactory::MakeCollectionData(TAlbumManager& manager) {
  return std::make_unique<FakeCollectionData>(store_, manager);
}
std::unique_ptr<IAlbumData> FakeDataFactory::MakeAlbumData(TAlbumManager& manager) {
  return std::make_unique<FakeAlbumData>(store_, manager);
}

void MakeImage(const std::string& path, int width, int height, const std::string& pattern) {
  // Runs convert with -size WxH, the pattern as input and the path as output; an ASSERT inside a
  // helper returns only from the helper, so callers continue after a failed image.
  const auto result = pictova::test::Run(
      {"convert", "-size", std::to_string(width) + "x" + std::to_string(height), pattern, path});
  ASSERT_TRUE(result.ok()) << result.err;
}

CatalogueFixture::CatalogueFixture() { pictova::imaging::RegisterImageFormats(); }

CatalogueFixture::~CatalogueFixture() {
  // The manager is reset before the start-up paths are cleared, and raw_manager_ is nulled
  // afterwards so the counting view never follows a freed pointer.
  manager_.reset();
  raw_manager_ = nullptr;
  // Only OpenTwoCollections sets start-up paths, so only then are they cleared.
  if (scratch_paths_) ClearStartUpPaths();
}

void CatalogueFixture::OpenTwoCollections(const std::vector<std::string>& day, const std::string& night_name,
                                          const std::vector<std::string>& night) {
  TStartUpPaths paths;
  paths.AppPath = Path("app").string() + "/";
  paths.WritablePath = Path("config").string() + "/";
  paths.TempPath = Path("cache/Temp").string() + "/";
  paths.BurnPath = Path("cache/Temp/Burn").string();
  paths.UserDataPath = Path("data").string() + "/";
  SetStartUpPaths(paths);
  scratch_paths_ = true;
  std::filesystem::create_directories(Path("config"));
  OpenWithAlbum();
  manager_->PhotoEditor->AddFiles(day);
  RunLoaders();
  // Taken before AddCollection, which makes the new "Night" collection current.
  day_ = manager_->CollectionEditor->CurrentCollection;
  ASSERT_TRUE(manager_->CollectionEditor->AddCollection(night_name, "", true));
  manager_->PhotoEditor->AddFiles(night);
  RunLoaders();
  night_ = manager_->CollectionEditor->CurrentCollection;
  for (auto* c : {day_, night_})
    for (auto& photo : c->Photos) photo->Selected = true;
}

void CatalogueFixture::OpenWithAlbum() {
  // The manager owns the box; box_ keeps a raw pointer so tests can read its messages.
  auto box = std::make_unique<platform::TRecordingMessageBox>(true);
  box_ = box.get();
  TCatalogueHost host;
  host.DataPath = dir_.path().string() + "/";
  host.View = &view_;
  host.MainThread = &calls_;
  host.Dialogs = &dialogs_;
  host.Data = &factory_;
  manager_ = std::make_unique<TAlbumManager>(std::move(box), host);
  // Lets CountingView reach the manager to bump ProgressCount on each tick.
  raw_manager_ = manager_.get();
  // These ASSERTs return only from this helper, so a test that goes on after a failure meets a
  // partly built manager.
  ASSERT_TRUE(manager_->AlbumEditor->AddAlbum("Trip", "", ""));
  ASSERT_TRUE(manager_->CollectionEditor->AddCollection("Day 1", "", true));
}

std::vector<std::string> CatalogueFixture::ErrorTexts() const {
  std::vector<std::string> errors;
  for (const auto& message : box_->Messages)
    if (message.Kind == platform::TMessageKind::mkError) errors.push_back(message.Text);
  return errors;
}

void CatalogueFixture::RunLoaders() {
  // Waits in 50 ms slices, running posted calls each time, for at most 60 seconds, then fails if
  // any loader is still running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (manager_->PhotoEditor->LoadersRunning() && std::chrono::steady_clock::now() < deadline)
    calls_.WaitAndRun(std::chrono::milliseconds(50));
  ASSERT_FALSE(manager_->PhotoEditor->LoadersRunning()) << "loaders did not end";
}

}  // namespace pictova::app_test
