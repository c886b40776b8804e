/*
 * Loads or backs up a batch of photo files on threads. The constructor sorts the files by path.
 * Start runs Execute on a master thread, which starts one RunWorker thread per file, keeping the
 * number alive bounded through alive_, lock_ and worker_ended_. Each worker calls AddPhoto or
 * BackupPhoto, appends its result to results_ and posts on_result_; after joining every worker the
 * master posts on_end_. TakeResults hands the gathered results to the main thread, and Join or the
 * destructor must run before the loader is freed.
 */
#include "app/loaders/photo_loader.h"

#include <algorithm>

#include "app/date_time.h"
#include "app/main_thread.h"
#include "app/model/album_photo.h"
#include "app/string_utils.h"
#include "imaging/dib_graphic.h"
#include "imaging/stream.h"
#include "imaging/utils.h"
#include "platform/file_system.h"

namespace pictova::app {

imaging::TThumbnailSize CalcThumbnailSize(int width, int height, int box_width, int box_height) {
  int w = 0, h = 0;
  // Fitted to the box keeping the aspect ratio: a picture flatter than the
  // box fills its width, any other its height (a 4:3 photo is 93 x 70).
  if (static_cast<std::int64_t>(width) * box_height > static_cast<std::int64_t>(height) * box_width) {
    w = box_width;
    h = static_cast<int>(imaging::RoundHalfEven(height * (box_width * 100.0 / width) / 100.0));
  } else {
    h = box_height;
    w = static_cast<int>(imaging::RoundHalfEven(width * (box_height * 100.0 / height) / 100.0));
  }
  // A sliver of a picture still gets one pixel.
  return {std::clamp(w, 1, box_width), std::clamp(h, 1, box_height)};
}

void SortLoaderFiles(std::vector<TLoaderFile>& files) {
  // A stable sort keeps paths that differ only in letter case in the order they were given.
  std::stable_sort(files.begin(), files.end(),
                   [](const TLoaderFile& a, const TLoaderFile& b) { return CompareText(a.Path, b.Path) < 0; });
}

TMasterPhotoLoader::TMasterPhotoLoader(IPhotoData& data, TMainThreadQueue& main_thread, TLoaderMode mode,
                                       int maximum, int first_index, std::int32_t first_id,
                                       std::vector<TLoaderFile> files, TLoaderTarget target)
    : data_(data),
      main_thread_(main_thread),
      mode_(mode),
      maximum_(maximum),
      first_index_(first_index),
      first_id_(first_id),
      files_(std::move(files)),
      target_(target) {
  SortLoaderFiles(files_);
}

TMasterPhotoLoader::~TMasterPhotoLoader() { Join(); }

void TMasterPhotoLoader::Start(std::function<void()> on_result, std::function<void()> on_end) {
  on_result_ = std::move(on_result);
  on_end_ = std::move(on_end);
  // The callbacks are stored before the thread starts, so Execute and the workers see them.
  master_ = std::thread([this] { Execute(); });
}

void TMasterPhotoLoader::Join() {
  // Only the master is joined here; Execute joins the workers before it returns. After one join a
  // second call, such as the destructor's, does nothing.
  if (master_.joinable()) master_.join();
}

int TMasterPhotoLoader::PeakWorkers() {
  std::lock_guard<std::mutex> guard(lock_);
  return peak_;
}

std::vector<TLoaderResult> TMasterPhotoLoader::TakeResults() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<TLoaderResult> taken;
  taken.swap(results_);
  return taken;
}

void TMasterPhotoLoader::Execute() {
  int index = first_index_;
  std::int32_t id = first_id_;
  for (const TLoaderFile& file : files_) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      // Another worker starts while at most `maximum_` are alive.
      worker_ended_.wait(guard, [this] { return alive_ <= maximum_; });
      ++alive_;
      peak_ = std::max(peak_, alive_);
    }
    // Backup mode keeps each file's own Id, while add mode numbers from first_id_; the index
    // counts on in both modes.
    const std::int32_t worker_id = mode_ == TLoaderMode::lmBackup ? file.Id : id;
    // The worker holds a reference into files_, which stays unchanged until every worker is joined
    // below.
    workers_.emplace_back([this, &file, index, worker_id] { RunWorker(file, index, worker_id); });
    ++index;
    ++id;
  }
  for (std::thread& worker : workers_) worker.join();
  // This is posted only after every worker has posted its on_result_, so on_end_ runs last on the
  // main thread.
  main_thread_.Post(on_end_);
}

void TMasterPhotoLoader::RunWorker(const TLoaderFile& file, int index, std::int32_t id) {
  TLoaderResult result;
  // Any exception becomes a failed result, so one bad file neither ends the thread nor stops the
  // batch.
  try {
    result = mode_ == TLoaderMode::lmAdd ? AddPhoto(file, index, id) : BackupPhoto(file, index, id);
  } catch (const std::exception& e) {
    result.Ok = false;
    result.Error = e.what();
  } catch (...) {
    result.Ok = false;
    result.Error = "Unknown error";
  }
  // These are set after the call, so failed results carry them too.
  result.Index = index;
  result.Id = id;
  result.File = file.Path;
  {
    std::lock_guard<std::mutex> guard(lock_);
    results_.push_back(std::move(result));
    // The slot is freed under the same lock that stores the result, before the master is woken.
    --alive_;
  }
  worker_ended_.notify_all();
  // One call is posted per result, but an earlier call's TakeResults may already have taken this
  // one, so a call can find nothing.
  main_thread_.Post(on_result_);
}

TLoaderResult TMasterPhotoLoader::AddPhoto(const TLoaderFile& file, int index, std::int32_t id) {
  imaging::TThumbnail thumbnail;
  {
    // Eleven loaders at once must still fit in memory: large pictures are
    // loaded one at a time. The pixel cap is the one every photo path has.
    imaging::TLargeImageScope large_pictures_in_turn;
    thumbnail = imaging::LoadThumbnail(file.Path, kThumbnailBoxWidth, kThumbnailBoxHeight,
                                       [](int width, int height, int box_width, int box_height) {
                                         return CalcThumbnailSize(width, height, box_width, box_height);
                                       });
  }

  TLoaderResult result;
  TPhotoRow& row = result.Row;
  const std::size_t slash = file.Path.rfind('/');
  // /pics/a.jpg splits into Path /pics/ and FileName a.jpg, while a bare a.jpg gets Path ./.
  row.Path = slash == std::string::npos ? std::string("./") : file.Path.substr(0, slash + 1);
  row.FileName = slash == std::string::npos ? file.Path : file.Path.substr(slash + 1);
  row.FileDate = DateTimeFromFileTime(platform::FileModifiedTime(file.Path));
  row.Date = row.FileDate;
  row.FileSize = WholeKilobytesOfBytes(static_cast<double>(platform::FileSizeInBytes(file.Path)));
  row.AlbumId = target_.AlbumId;
  row.CollectionId = target_.CollectionId;
  row.Height = thumbnail.source_height;
  row.Width = thumbnail.source_width;
  row.Id = id;
  row.Caption = row.FileName;
  row.Rating = 1;
  row.SortIndex = index;

  imaging::TMemoryStream stream;
  thumbnail.image->SaveToStream(stream);
  // The thumbnail goes into the row passed to Insert in its encoded form.
  row.Thumbnail.assign(stream.Memory(), stream.Memory() + stream.Size());
  // On failure Insert fills Error, and the result stays not Ok and carries no thumbnail.
  if (!data_.Insert(row, result.Error)) return result;
  // The bytes are dropped once inserted; the result keeps the image object instead.
  row.Thumbnail.clear();
  result.Thumbnail = std::shared_ptr<imaging::TDibGraphic>(std::move(thumbnail.image));
  result.Ok = true;
  return result;
}

TLoaderResult TMasterPhotoLoader::BackupPhoto(const TLoaderFile& file, int index, std::int32_t id) {
  TLoaderResult result;
  result.Ok = data_.BackupPhoto(target_.AlbumId, id, file.Path, result.Error);
  return result;
}

}  // namespace pictova::app
