#include "app/loaders/thumbnail_loader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "app/data/catalogue_data.h"
#include "app/editors/photo_editor.h"
#include "app/loaders/photo_loader.h"
#include "app/main_thread.h"
#include "imaging/dib_format.h"
#include "imaging/dib_graphic.h"
#include "imaging/graphic_registry.h"
#include "imaging/stream.h"
#include "platform/file_system.h"

namespace pictova::app {

namespace {

// A batch goes out when it is this full or this old, so the strip fills in
// steadily without a queued call per thumbnail.
constexpr std::size_t kBatchSize = 32;
constexpr auto kBatchAge = std::chrono::milliseconds(40);
// What a decoder's pixel pool may hold beyond its share of the thumbnails.
constexpr std::size_t kSlabShare = std::size_t{2} << 20;

// The pixel bytes of the largest thumbnail the loaders make: true colour,
// the whole box.
std::size_t ThumbnailBytes() {
  return static_cast<std::size_t>(imaging::DibRowStride(kThumbnailBoxWidth, 24)) * kThumbnailBoxHeight;
}

}  // namespace

TThumbnailLoader::TThumbnailLoader(IPhotoData& data, TMainThreadQueue& main_thread, std::int32_t album_id,
                                   std::int32_t collection_id, std::vector<TThumbnailRequest> requests,
                                   std::string album_password, TPublish publish)
    : data_(data), main_thread_(main_thread), publish_(std::move(publish)) {
  thread_ = std::thread(&TThumbnailLoader::Run, this, album_id, collection_id, std::move(requests),
                        std::move(album_password));
}

TThumbnailLoader::~TThumbnailLoader() { Cancel(); }

void TThumbnailLoader::Cancel() {
  *live_ = false;
  busy_ = false;
  cancelled_ = true;
  if (thread_.joinable()) thread_.join();
}

void TThumbnailLoader::Post(std::vector<TThumbnailResult> batch, bool last, std::string error) {
  main_thread_.Post([this, live = live_, batch = std::move(batch), last, error = std::move(error)]() mutable {
    if (!*live) return;
    if (last) busy_ = false;
    publish_(batch, last, error);
  });
}

namespace {

// The rows read, waiting for a decoder; the reader waits while many are.
class TDecodeQueue {
 public:
  struct TJob {
    const TThumbnailRequest* Request;
    std::vector<std::uint8_t> Bytes;
  };

  // False once closed.
  bool Push(TJob job) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return closed_ || jobs_.size() < kMostWaiting; });
    if (closed_) return false;
    jobs_.push_back(std::move(job));
    ready_.notify_one();
    return true;
  }
  // False when closed and empty.
  bool Pop(TJob& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty()) return false;
    job = std::move(jobs_.front());
    jobs_.pop_front();
    room_.notify_one();
    return true;
  }
  // The jobs still queued are decoded; no more come. `drop`: nor those.
  void Close(bool drop) {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    if (drop) jobs_.clear();
    ready_.notify_all();
    room_.notify_all();
  }

 private:
  static constexpr std::size_t kMostWaiting = 64;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<TJob> jobs_;
  bool closed_ = false;
};

// Decoders beside the reading thread: a few, as the machine has cores to
// spare and the collection has thumbnails to share out.
std::size_t DecoderCount(std::size_t thumbnails) {
  const std::size_t spare = std::max(std::thread::hardware_concurrency(), 2u) - 1;
  return std::clamp<std::size_t>(std::min(spare, thumbnails / 16 + 1), 1, 3);
}

}  // namespace

void TThumbnailLoader::Run(std::int32_t album_id, std::int32_t collection_id, std::vector<TThumbnailRequest> requests,
                           std::string album_password) {
  std::unordered_map<std::int32_t, const TThumbnailRequest*> wanted;
  for (const TThumbnailRequest& request : requests) {
    if (cancelled_) return;
    // An unstored photo whose file is gone stays without a thumbnail.
    if (request.IsStored || platform::IsRegularFile(request.File)) wanted.emplace(request.Id, &request);
  }
  std::string error;
  if (!wanted.empty()) {
    // The thumbnails are kept together: their pixels come from shared
    // slabs instead of a fresh heap block (and its page faults) each. Each
    // decoder carves from slabs of its own, so that one faulting in a new
    // slab keeps no other waiting.
    // Decoded thumbnails go out in batches, from whichever decoder fills one.
    std::mutex results;
    std::vector<TThumbnailResult> batch;
    auto since = std::chrono::steady_clock::now();
    TDecodeQueue queue;
    const std::size_t decoder_count = DecoderCount(wanted.size());
    const std::size_t expected = wanted.size() * ThumbnailBytes();
    auto decode = [&] {
      // A fair share, and a slab's worth more: the shares are not even.
      imaging::TPixelPool pixels(std::min(expected, expected / decoder_count + kSlabShare));
      TDecodeQueue::TJob job;
      while (queue.Pop(job)) {
        if (cancelled_) continue;
        const TThumbnailRequest& request = *job.Request;
        std::shared_ptr<imaging::TDibGraphic> image;
        try {
          image = imaging::CreateGraphicForFile(request.FileName);
          imaging::TMemoryStream stream;
          if (!job.Bytes.empty()) stream.WriteBuffer(job.Bytes.data(), job.Bytes.size());
          stream.SetPosition(0);
          image->TakeNextPixelsFrom(&pixels);
          image->LoadFromStream(stream);
          image->TakeNextPixelsFrom(nullptr);
          if (request.IsLocked) ScrambleThumbnail(*image, album_password);
        } catch (const std::exception&) {
          // An unreadable thumbnail leaves the card blank, as a missing
          // one does.
          continue;
        }
        std::lock_guard<std::mutex> lock(results);
        batch.push_back({request.Id, request.IsLocked, std::move(image)});
        if (batch.size() >= kBatchSize || std::chrono::steady_clock::now() - since >= kBatchAge) {
          if (!cancelled_) Post(std::move(batch), false);
          batch.clear();
          since = std::chrono::steady_clock::now();
        }
      }
    };
    std::vector<std::thread> decoders;
    for (std::size_t i = 0; i < decoder_count; ++i) decoders.emplace_back(decode);
    bool read = false;
    try {
      read = data_.ReadThumbnails(
          album_id, collection_id, [&](std::int32_t id) { return !cancelled_ && wanted.count(id) != 0; },
          [&](std::int32_t id, const std::vector<std::uint8_t>& bytes) {
            if (cancelled_) return false;
            const auto found = wanted.find(id);
            const TThumbnailRequest* request = found->second;
            wanted.erase(found);
            return queue.Push({request, bytes}) && !wanted.empty();
          },
          error);
    } catch (...) {
      queue.Close(true);
      for (std::thread& decoder : decoders) decoder.join();
      throw;
    }
    queue.Close(cancelled_);
    for (std::thread& decoder : decoders) decoder.join();
    if (read) error.clear();
    if (cancelled_) return;
    if (!batch.empty()) Post(std::move(batch), false);
  }
  if (cancelled_) return;
  Post({}, true, std::move(error));
}

}  // namespace pictova::app
