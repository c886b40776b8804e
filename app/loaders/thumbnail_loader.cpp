#include "app/loaders/thumbnail_loader.h"

#include <chrono>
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

void TThumbnailLoader::Run(std::int32_t album_id, std::int32_t collection_id, std::vector<TThumbnailRequest> requests,
                           std::string album_password) {
  std::unordered_map<std::int32_t, const TThumbnailRequest*> wanted;
  for (const TThumbnailRequest& request : requests) {
    if (cancelled_) return;
    // An unstored photo whose file is gone stays without a thumbnail.
    if (request.IsStored || platform::IsRegularFile(request.File)) wanted.emplace(request.Id, &request);
  }
  std::vector<TThumbnailResult> batch;
  auto since = std::chrono::steady_clock::now();
  std::string error;
  if (!wanted.empty()) {
    // The thumbnails are kept together: their pixels come from shared
    // slabs instead of a fresh heap block (and its page faults) each.
    imaging::TPixelPool pixels(wanted.size() * ThumbnailBytes());
    const bool read = data_.ReadThumbnails(
        album_id, collection_id, [&](std::int32_t id) { return !cancelled_ && wanted.count(id) != 0; },
        [&](std::int32_t id, const std::vector<std::uint8_t>& bytes) {
          if (cancelled_) return false;
          const TThumbnailRequest& request = *wanted.at(id);
          wanted.erase(id);
          try {
            std::shared_ptr<imaging::TDibGraphic> image(imaging::CreateGraphicForFile(request.FileName));
            imaging::TMemoryStream stream;
            if (!bytes.empty()) stream.WriteBuffer(bytes.data(), bytes.size());
            stream.SetPosition(0);
            image->TakeNextPixelsFrom(&pixels);
            image->LoadFromStream(stream);
            image->TakeNextPixelsFrom(nullptr);
            if (request.IsLocked) ScrambleThumbnail(*image, album_password);
            batch.push_back({id, request.IsLocked, std::move(image)});
          } catch (const std::exception&) {
            // An unreadable thumbnail leaves the card blank, as a missing
            // one does.
          }
          if (batch.size() >= kBatchSize || std::chrono::steady_clock::now() - since >= kBatchAge) {
            Post(std::move(batch), false);
            batch.clear();
            since = std::chrono::steady_clock::now();
          }
          return !wanted.empty();
        },
        error);
    if (read) error.clear();
  }
  if (cancelled_) return;
  if (!batch.empty()) Post(std::move(batch), false);
  Post({}, true, std::move(error));
}

}  // namespace pictova::app
