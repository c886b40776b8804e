#include "burner/buffer_ring.h"

#include <algorithm>
#include <cstring>

namespace pictova::burner {

TBufferRing::TBufferRing(std::uint64_t cache_bytes, std::uint64_t image_sectors,
                         std::uint64_t file_data_start)
    : capacity_(static_cast<std::uint32_t>(
          std::clamp<std::uint64_t>(cache_bytes / kBufferBytes, kMinEntries, kMaxEntries))),
      file_data_bytes_(file_data_start * 2048),
      assembly_(kBufferBytes, 0),
      sectors_left_(image_sectors) {}

void TBufferRing::QueueAssembly() {
  auto buffer = std::make_unique<std::uint8_t[]>(kBufferBytes);
  std::memcpy(buffer.get(), assembly_.data(), kBufferBytes);
  queue_.push_back(std::move(buffer));
  std::fill(assembly_.begin(), assembly_.end(), 0);
  fill_ = 0;
}

std::size_t TBufferRing::Full() const {
  return put_bytes_ < file_data_bytes_ ? capacity_ : capacity_ - 1;
}

bool TBufferRing::Put(const std::uint8_t* data, std::size_t bytes) {
  std::unique_lock lock(mu_);
  while (bytes > 0) {
    if (abort_.load()) return false;
    if (queue_.size() >= Full()) {
      // Full: the writer can start; wait for room.
      primed_.store(true);
      space_.wait(lock, [&] { return abort_.load() || queue_.size() < Full(); });
      continue;
    }
    std::size_t n = std::min(bytes, kBufferBytes - fill_);
    // Stop at the start of the file data, where the ring's limit changes.
    if (put_bytes_ < file_data_bytes_) {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, file_data_bytes_ - put_bytes_));
    }
    std::memcpy(assembly_.data() + fill_, data, n);
    fill_ += n;
    put_bytes_ += n;
    data += n;
    bytes -= n;
    if (fill_ == kBufferBytes) QueueAssembly();
  }
  return !abort_.load();
}

void TBufferRing::Finish() {
  std::lock_guard lock(mu_);
  if (fill_ > 0) QueueAssembly();
}

void TBufferRing::ProducerDone(bool failed) {
  std::lock_guard lock(mu_);
  if (failed) failed_.store(true);
  producer_done_ = true;
  primed_.store(true);
}

int TBufferRing::Take(std::uint8_t* staging) {
  std::lock_guard lock(mu_);
  // A failed producer hands out nothing more: the disc is closed with what
  // was written and the burn reported as failed.
  if (sectors_left_ == 0 || failed_.load() || abort_.load()) return kNoMoreData;
  if (queue_.empty()) return producer_done_ ? kNoMoreData : kNothingQueued;
  std::memcpy(staging, queue_.front().get(), kBufferBytes);
  queue_.pop_front();
  const std::uint64_t sectors = kBufferBytes / 2048;
  sectors_left_ = sectors_left_ > sectors ? sectors_left_ - sectors : 0;
  space_.notify_all();
  return static_cast<int>(kBufferBytes);
}

void TBufferRing::Abort() {
  std::lock_guard lock(mu_);
  abort_.store(true);
  space_.notify_all();
}

std::size_t TBufferRing::queued() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

std::uint64_t TBufferRing::sectors_left() const {
  std::lock_guard lock(mu_);
  return sectors_left_;
}

}  // namespace pictova::burner
