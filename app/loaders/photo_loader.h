#pragma once
// The photo loader threads. A master thread takes a sorted list of files and
// starts one worker thread per file, keeping at most `maximum` + 1 alive,
// and waits for all of them. A worker either reads an image file, makes
// its thumbnail and inserts the photo's row (add mode), or copies a file's
// bytes into its photo's Graphic column (backup mode).
//
// Workers touch no catalogue object: each fills a private result, which
// the master keeps until the main thread takes it (TakeResults). Every
// finished worker posts `on_result` to the main thread, and the master,
// after the last worker, posts `on_end`; those calls take the results and
// publish them into the catalogue.
//
// Ownership: the owner keeps the master alive until Join has returned
// (the destructor joins). IPhotoData must be safe to call from several
// threads for Insert and BackupPhoto (each call uses a session of its own).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/data/catalogue_data.h"
#include "imaging/formats/thumbnail.h"

namespace pictova::imaging {
class TDibGraphic;
}

namespace pictova::app {

class TMainThreadQueue;

enum class TLoaderMode : std::uint8_t { lmAdd = 0, lmBackup = 1 };

inline constexpr int kThumbnailBoxWidth = 103;
inline constexpr int kThumbnailBoxHeight = 70;

// The thumbnail size of a width x height photo, fitted to the box keeping
// its aspect ratio: 103 wide for a picture flatter than 103:70, 70 high
// otherwise, the other side in proportion (rounded half to even), at least
// one pixel.
imaging::TThumbnailSize CalcThumbnailSize(int width, int height, int box_width = kThumbnailBoxWidth,
                                          int box_height = kThumbnailBoxHeight);

struct TLoaderFile {
  std::string Path;
  std::int32_t Id = -1;  // backup mode: the photo's Id
};

// Files in the order the loaders take them: by path, letter case ignored.
void SortLoaderFiles(std::vector<TLoaderFile>& files);

struct TLoaderResult {
  int Index = 0;
  std::int32_t Id = 0;
  std::string File;
  bool Ok = false;
  std::string Error;                                  // when not Ok
  TPhotoRow Row;                                      // add mode: the row inserted (without the thumbnail bytes)
  std::shared_ptr<imaging::TDibGraphic> Thumbnail;    // add mode
};

struct TLoaderTarget {
  std::int32_t AlbumId = 0;
  std::int32_t CollectionId = 0;
};

class TMasterPhotoLoader {
 public:
  // `files` in any order (sorted here); add mode gives worker k the index
  // first_index + k and the Id first_id + k.
  TMasterPhotoLoader(IPhotoData& data, TMainThreadQueue& main_thread, TLoaderMode mode, int maximum,
                     int first_index, std::int32_t first_id, std::vector<TLoaderFile> files, TLoaderTarget target);
  ~TMasterPhotoLoader();
  TMasterPhotoLoader(const TMasterPhotoLoader&) = delete;
  TMasterPhotoLoader& operator=(const TMasterPhotoLoader&) = delete;

  // Starts the master thread; the two calls are posted to the main thread.
  void Start(std::function<void()> on_result, std::function<void()> on_end);
  // Main thread: the results finished since the last call, in finishing order.
  std::vector<TLoaderResult> TakeResults();
  // Waits for the master and every worker to end.
  void Join();

  TLoaderMode Mode() const { return mode_; }
  const TLoaderTarget& Target() const { return target_; }
  const std::vector<TLoaderFile>& Files() const { return files_; }
  // The most workers that were alive at once.
  int PeakWorkers();

 private:
  void Execute();
  void RunWorker(const TLoaderFile& file, int index, std::int32_t id);
  TLoaderResult AddPhoto(const TLoaderFile& file, int index, std::int32_t id);
  TLoaderResult BackupPhoto(const TLoaderFile& file, int index, std::int32_t id);

  IPhotoData& data_;
  TMainThreadQueue& main_thread_;
  const TLoaderMode mode_;
  const int maximum_;
  const int first_index_;
  const std::int32_t first_id_;
  std::vector<TLoaderFile> files_;
  const TLoaderTarget target_;
  std::function<void()> on_result_;
  std::function<void()> on_end_;

  std::thread master_;
  std::mutex lock_;
  std::condition_variable worker_ended_;
  int alive_ = 0;
  int peak_ = 0;
  std::vector<std::thread> workers_;
  std::vector<TLoaderResult> results_;
};

}  // namespace pictova::app
