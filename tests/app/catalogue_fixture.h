#pragma once
// What the catalogue tests share: a view that counts notifications, dialogs
// that answer from a script, an in-memory data layer (thread-safe where the
// loaders call it), image files made by ImageMagick, and a fixture that
// makes an album manager on them.

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/catalogue_view.h"
#include "app/data/catalogue_data.h"
#include "app/editor_dialogs.h"
#include "app/main_thread.h"
#include "app/model/album_manager.h"
#include "platform/recording_message_box.h"
#include "support/test_support.h"

namespace pictova::app_test {

using namespace pictova::app;

class CountingView : public TCatalogueView {
 public:
  explicit CountingView(TAlbumManager** manager) : manager_(manager) {}
  void Notify(TNotification code) override {
    Codes.push_back(code);
    // As the main window does on a tick.
    if (code == nfProgressTick && *manager_ != nullptr) ++(*manager_)->ProgressCount;
  }
  void SetWaitCursor(bool waiting) override { Waiting = waiting; }
  int Count(TNotification code) const {
    int n = 0;
    for (TNotification c : Codes) n += c == code;
    return n;
  }
  std::vector<TNotification> Codes;
  bool Waiting = false;

 private:
  TAlbumManager** manager_;
};

class ScriptedDialogs : public TEditorDialogs {
 public:
  bool EditAlbum(const std::string& caption, const TAlbum*, bool, TAlbumDialogValues& values) override {
    Captions.push_back(caption);
    if (Albums.empty()) return false;
    auto answer = Albums.front();
    Albums.pop_front();
    if (!answer) return false;
    values = *answer;
    return true;
  }
  bool EditCollection(const std::string& caption, const TAlbumCollection*, TCollectionDialogValues& values) override {
    Captions.push_back(caption);
    if (Collections.empty()) return false;
    values = Collections.front();
    Collections.pop_front();
    return true;
  }
  bool EnterPassword(const std::string& caption, const TAlbum& album) override;
  bool SelectCollection(const std::string& caption, const TCollectionTree&, int& node_index) override {
    Captions.push_back(caption);
    if (Selections.empty()) return false;
    node_index = Selections.front();
    Selections.pop_front();
    return true;
  }
  bool EditPhoto(const std::string& caption, const TAlbumPhoto&, TPhotoDialogValues& values) override {
    Captions.push_back(caption);
    if (Photos.empty()) return false;
    values = Photos.front();
    Photos.pop_front();
    return true;
  }
  bool RenamePhotos(const std::string& caption, TRenameValues& values) override {
    Captions.push_back(caption);
    if (Renames.empty()) return false;
    values = Renames.front();
    Renames.pop_front();
    return true;
  }
  bool ExportPhotos(const std::string& caption, TExportValues& values) override {
    Captions.push_back(caption);
    if (Exports.empty()) return false;
    values = Exports.front();
    Exports.pop_front();
    return true;
  }
  // Runs the operation as the preview dialog does, then answers from
  // Previews (cancel when it is empty).
  bool PreviewOperation(const std::string& caption, const pictova::imaging::TDibGraphic& original,
                        const TPreviewApply& apply) override;
  // The value prompt, crop and resize dialogs answer from their scripts
  // (cancel when empty); the red-eye dialog runs RedEye on the image.
  bool PromptValue(const std::string& title, const std::string& prompt, std::string& value) override {
    Captions.push_back(title);
    Prompts.push_back(prompt + value);
    if (Values.empty()) return false;
    value = Values.front();
    Values.pop_front();
    return true;
  }
  bool CropPhoto(const std::string& caption, std::array<std::string, 4>& edges) override {
    Captions.push_back(caption);
    if (Crops.empty()) return false;
    edges = Crops.front();
    Crops.pop_front();
    return true;
  }
  bool ResizePhoto(const std::string& caption, const TAlbumPhoto&, TResizeValues& values) override {
    Captions.push_back(caption);
    if (Resizes.empty()) return false;
    values = Resizes.front();
    Resizes.pop_front();
    return true;
  }
  bool ReduceRedEye(const std::string& caption, pictova::imaging::TDibGraphic& image) override {
    Captions.push_back(caption);
    if (!RedEye) return false;
    return RedEye(image);
  }
  bool OpenPictures(std::vector<std::string>& files) override {
    if (Pictures.empty()) return false;
    files = Pictures.front();
    Pictures.pop_front();
    return true;
  }
  bool SelectFolder(std::string& folder) override {
    if (Folders.empty()) return false;
    folder = Folders.front();
    Folders.pop_front();
    return true;
  }

  std::vector<std::string> Captions;
  std::deque<std::optional<TAlbumDialogValues>> Albums;
  std::deque<TCollectionDialogValues> Collections;
  std::deque<std::string> Passwords;  // typed into the password prompt
  std::deque<int> Selections;
  std::deque<TPhotoDialogValues> Photos;
  std::deque<TRenameValues> Renames;
  std::deque<TExportValues> Exports;
  std::deque<std::vector<std::string>> Pictures;
  std::deque<std::string> Folders;
  std::deque<bool> Previews;
  std::deque<std::string> Values;
  std::vector<std::string> Prompts;  // prompt label followed by the preset
  std::deque<std::array<std::string, 4>> Crops;
  std::deque<TResizeValues> Resizes;
  std::function<bool(pictova::imaging::TDibGraphic&)> RedEye;
  int PreviewWidth = 0, PreviewHeight = 0;  // of the last preview's result
};

// The data layer in memory: rows keyed by Id, failures on request.
class FakeStore {
 public:
  std::mutex Lock;
  std::map<int, std::string> AlbumNames;
  std::map<int, std::string> AlbumPasswords;
  std::map<int, std::pair<int, int>> CollectionParents;  // Id -> (ParentId, SortIndex)
  std::map<std::pair<int, int>, TPhotoRow> PhotoRows;      // (AlbumId, Id)
  std::map<std::pair<int, int>, std::string> Graphics;
  std::set<std::pair<int, int>> StoredRows;
  int Updates = 0;
  std::atomic<int> InsertsRunning{0};
  std::atomic<int> InsertsPeak{0};
  bool FailUpdates = false;
  std::set<std::string> FailSaves;  // file names whose SaveImage fails
  std::vector<std::string> Saved;   // file names saved, in order
  std::function<void(const TPhotoRow&)> BeforeInsert;  // runs on the loader thread
  std::function<void()> BeforeExtract;                  // before a stored image is written out
};

class FakeDataFactory : public TCatalogueDataFactory {
 public:
  explicit FakeDataFactory(FakeStore& store) : store_(store) {}
  std::unique_ptr<IPhotoData> MakePhotoData(TAlbumManager& manager) override;
  std::unique_ptr<ICollectionData> MakeCollectionData(TAlbumManager& manager) override;
  std::unique_ptr<IAlbumData> MakeAlbumData(TAlbumManager& manager) override;
  TCatalogueState CatalogueState(const std::string&) override { return State; }
  TCatalogueState State;  // what CatalogueState answers

 private:
  FakeStore& store_;
};

// Makes image files with ImageMagick's convert.
void MakeImage(const std::string& path, int width, int height, const std::string& pattern = "gradient:red-blue");

class CatalogueFixture : public pictova::test::ScratchTest {
 protected:
  CatalogueFixture();
  ~CatalogueFixture() override;
  // A manager on the fake store, with an album "Trip" and a root
  // collection "Day 1" current.
  void OpenWithAlbum();
  // Runs posted calls until no loader runs.
  void RunLoaders();
  // The texts of the error boxes shown so far, in order.
  std::vector<std::string> ErrorTexts() const;
  // Start-up paths inside the scratch folder (config/, cache/Temp/, data/;
  // cleared again by the destructor), then an album "Trip" whose "Day 1"
  // holds the files `day` and a root collection `night_name` the files
  // `night`, every photo selected; the last collection is current.
  void OpenTwoCollections(const std::vector<std::string>& day, const std::string& night_name,
                          const std::vector<std::string>& night);

  FakeStore store_;
  FakeDataFactory factory_{store_};
  TAlbumManager* raw_manager_ = nullptr;
  CountingView view_{&raw_manager_};
  ScriptedDialogs dialogs_;
  TPendingCalls calls_;
  platform::TRecordingMessageBox* box_ = nullptr;
  std::unique_ptr<TAlbumManager> manager_;
  TAlbumCollection* day_ = nullptr;
  TAlbumCollection* night_ = nullptr;

 private:
  bool scratch_paths_ = false;
};

}  // namespace pictova::app_test
