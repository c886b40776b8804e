/*
 * Builds photo rows whose values follow from the Id alone and inserts them from several threads at
 * once, each row through InsertPhotoOnOwnSession. Rows are dealt out in turn: with 10 rows on 3
 * threads, thread 0 takes rows 0, 3, 6 and 9, thread 1 takes 1, 4 and 7, and thread 2 takes 2, 5
 * and 8. A row whose insert throws is recorded by its Id and message in a list that all threads
 * share behind one mutex.
 */
#include "photo_inserts.h"

#include <mutex>
#include <thread>

namespace pictova::db::components_test {

TTestPhoto ConcurrencyPhoto(const std::string& folder, std::int32_t id) {
  TTestPhoto photo;
  photo.Id = id;
  photo.AlbumId = 1;
  // CollectionId cycles through 1 to 5 as the Id rises: Id 7 gives 1 + 7 % 5 = 3.
  photo.CollectionId = 1 + id % 5;
  photo.Name = "P" + std::to_string(id);
  photo.Date = 44000.0 + id;
  photo.FileDate = 44000.5;
  photo.FileName = "P" + std::to_string(id) + ".JPG";
  photo.FileSize = 1000.0 + id;
  photo.Height = 70;
  photo.Path = folder + "/import/";
  photo.SortIndex = id;
  photo.Thumbnail = ThumbnailBytes(id, kConcurrencyThumbnailSize);
  photo.Width = 103;
  return photo;
}

std::vector<std::string> InsertPhotosInThreads(const std::string& folder, std::int32_t first, int rows, int threads) {
  std::mutex lock;
  std::vector<std::string> failures;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // Everything is captured by reference except t, which each thread copies so that it keeps its
    // own first row.
    workers.emplace_back([&, t] {
      for (int row = t; row < rows; row += threads) {
        const std::int32_t id = first + row;
        try {
          InsertPhotoOnOwnSession(folder, ConcurrencyPhoto(folder, id));
        } catch (const std::exception& error) {
          // The failures vector is shared by all workers, so each push_back runs under the lock.
          std::lock_guard guard(lock);
          failures.push_back("Id " + std::to_string(id) + ": " + error.what());
        }
      }
    });
  }
  // Every worker is joined before returning, so nothing still writes to failures or uses the
  // captured locals once they go out of scope.
  for (std::thread& worker : workers) worker.join();
  return failures;
}

}  // namespace pictova::db::components_test
