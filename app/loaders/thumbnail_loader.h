#pragma once
// The thumbnail loader: one thread that reads the missing thumbnails of the
// collection shown, so that switching collections never waits for them.
// It reads the collection's rows of the album's photo table in one pass on
// a database session of its own; a few decoder threads of its own decode
// each wanted thumbnail as its row arrives (scrambling a locked photo's)
// and post them to the main thread in small batches; `publish` then runs
// there and puts them into the catalogue.
//
// The threads touch no catalogue object: they work on the copies in the
// requests. Cancel (main thread) stops them at the next row and drops every
// batch not yet published; the destructor cancels and joins.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pictova::imaging {
class TDibGraphic;
}

namespace pictova::app {

class IPhotoData;
class TMainThreadQueue;

struct TThumbnailRequest {
  std::int32_t Id = 0;
  std::string FileName;  // picks the image class
  std::string File;      // Path + FileName: an unstored photo's file must exist
  bool IsStored = false;
  bool IsLocked = false;
};

struct TThumbnailResult {
  std::int32_t Id = 0;
  bool IsLocked = false;  // as requested; scrambled when true
  std::shared_ptr<imaging::TDibGraphic> Thumbnail;
};

class TThumbnailLoader {
 public:
  // `publish` runs on the main thread with each batch, then once with an
  // empty batch and `last` set after the thread ended (not after Cancel),
  // with the text of the error that ended the reading early, if any.
  using TPublish = std::function<void(std::vector<TThumbnailResult>& batch, bool last, const std::string& error)>;

  TThumbnailLoader(IPhotoData& data, TMainThreadQueue& main_thread, std::int32_t album_id, std::int32_t collection_id,
                   std::vector<TThumbnailRequest> requests, std::string album_password, TPublish publish);
  ~TThumbnailLoader();
  TThumbnailLoader(const TThumbnailLoader&) = delete;
  TThumbnailLoader& operator=(const TThumbnailLoader&) = delete;

  // Main thread: stops the thread and waits for it; nothing more is
  // published.
  void Cancel();
  // Main thread: the thread is running or its last batch is not yet
  // published.
  bool Busy() const { return busy_; }

 private:
  void Run(std::int32_t album_id, std::int32_t collection_id, std::vector<TThumbnailRequest> requests,
           std::string album_password);
  void Post(std::vector<TThumbnailResult> batch, bool last, std::string error = {});

  IPhotoData& data_;
  TMainThreadQueue& main_thread_;
  TPublish publish_;
  std::atomic<bool> cancelled_{false};
  // Main thread only: false once cancelled; posted batches check it.
  std::shared_ptr<bool> live_ = std::make_shared<bool>(true);
  bool busy_ = true;
  std::thread thread_;
};

}  // namespace pictova::app
