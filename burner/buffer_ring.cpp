/*
 * Implements the ring's exchange between the two threads. The producer copies bytes into its own
 * fill buffer, or fills one in place through BufferToFill and PutFilled, and each whole buffer is
 * queued under mu_ for Take. Buffers cycle through queue_, the consumer's staging buffer and
 * spare_, so new ones are allocated only until the ring has gone round. The producer blocks in
 * NextFillBuffer once the queue reaches Full(), first marking the ring primed, and Take wakes it
 * after draining to resume_at_.
 */
#include "burner/buffer_ring.h"

#include <algorithm>
#include <cstring>

namespace pictova::burner {

// Callers of BufferToFill and PutFilled fill one TBurnOutput whole buffer, so it must be exactly
// one ring buffer.
static_assert(TBufferRing::kBufferBytes == TBurnOutput::kWholeBuffer);

TBufferRing::TBuffer TBufferRing::NewBuffer() { return TBuffer(new std::uint8_t[kBufferBytes]); }

// A 64 MB cache gives 1024 entries, while 1 MB gives 16, which is clamped up to 32; sectors are
// 2048 bytes.
TBufferRing::TBufferRing(std::uint64_t cache_bytes, std::uint64_t image_sectors,
                         std::uint64_t file_data_start)
    : capacity_(static_cast<std::uint32_t>(
          std::clamp<std::uint64_t>(cache_bytes / kBufferBytes, kMinEntries, kMaxEntries))),
      file_data_bytes_(file_data_start * 2048),
      sectors_left_(image_sectors) {}

std::size_t TBufferRing::Full() const {
  return put_bytes_ < file_data_bytes_ ? capacity_ : capacity_ - 1;
}

bool TBufferRing::NextFillBuffer() {
  std::unique_lock lock(mu_);
  if (queue_.size() >= Full() && !abort_.load()) {
    // Full: the writer can start. Wait until it has drained a batch, so the
    // producer wakes once per batch rather than once per buffer.
    primed_.store(true);
    data_.notify_all();
    // With capacity 1024 after the file data, Full is 1023 and the producer resumes at 1023 - 256
    // = 767 queued.
    resume_at_ = Full() - std::min<std::size_t>(Full(), capacity_ / 4);
    space_.wait(lock, [&] { return abort_.load() || queue_.size() <= resume_at_; });
    resume_at_ = kNotWaiting;
  }
  if (abort_.load()) return false;
  // A handed-back buffer is reused first, and only when none is spare is a new one allocated.
  if (!spare_.empty()) {
    fill_buffer_ = std::move(spare_.back());
    spare_.pop_back();
    return true;
  }
  // Allocation happens outside the lock, so Take is not held up by it.
  lock.unlock();
  fill_buffer_ = NewBuffer();
  return true;
}

void TBufferRing::QueueFill() {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(fill_buffer_));
  fill_ = 0;
  data_.notify_all();
}

bool TBufferRing::Put(const std::uint8_t* data, std::size_t bytes) {
  while (bytes > 0) {
    if (!fill_buffer_ && !NextFillBuffer()) return false;
    std::size_t n = std::min(bytes, kBufferBytes - fill_);
    // Stop at the start of the file data, where the ring's limit changes.
    if (put_bytes_ < file_data_bytes_) {
      // If file_data_bytes_ is 100,000, put_bytes_ is 98,000 and 10,000 bytes arrive, the first
      // copy is 2,000 bytes and the loop carries on with the rest.
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, file_data_bytes_ - put_bytes_));
    }
    std::memcpy(fill_buffer_.get() + fill_, data, n);
    fill_ += n;
    put_bytes_ += n;
    data += n;
    bytes -= n;
    if (fill_ == kBufferBytes) QueueFill();
  }
  // The bytes are copied even when an abort arrived meanwhile, but the caller still sees false.
  return !abort_.load();
}

std::uint8_t* TBufferRing::BufferToFill() {
  if (!fill_buffer_ && !NextFillBuffer()) return nullptr;
  return fill_buffer_.get();
}

bool TBufferRing::PutFilled() {
  // This counts a whole buffer no matter what fill_ holds, so the caller must have written all
  // kBufferBytes.
  put_bytes_ += kBufferBytes;
  QueueFill();
  return !abort_.load();
}

void TBufferRing::Finish() {
  if (!fill_buffer_ || fill_ == 0) return;
  // Zero padding keeps every queued buffer whole for the writer.
  std::memset(fill_buffer_.get() + fill_, 0, kBufferBytes - fill_);
  QueueFill();
}

void TBufferRing::ProducerDone(bool failed) {
  std::lock_guard lock(mu_);
  if (failed) failed_.store(true);
  producer_done_ = true;
  // This sets primed even when the ring never filled, so WaitPrimed returns for short images.
  primed_.store(true);
  data_.notify_all();
}

int TBufferRing::Take(TBuffer& staging, bool wait) {
  std::unique_lock lock(mu_);
  // A failed producer hands out nothing more: the disc is closed with what
  // was written and the burn reported as failed.
  auto no_more = [&] { return sectors_left_ == 0 || failed_.load() || abort_.load(); };
  if (wait) {
    data_.wait(lock, [&] { return no_more() || !queue_.empty() || producer_done_; });
  }
  // This is checked before the queue, so buffers still queued after sectors_left_ reaches zero, or
  // after a failure, are never handed out.
  if (no_more()) return kNoMoreData;
  if (queue_.empty()) return producer_done_ ? kNoMoreData : kNothingQueued;
  // The consumer's previous buffer goes to spare_ for NextFillBuffer to reuse.
  if (staging) spare_.push_back(std::move(staging));
  staging = std::move(queue_.front());
  queue_.pop_front();
  const std::uint64_t sectors = kBufferBytes / 2048;
  // 65536 / 2048 = 32 sectors per buffer, and the count stops at zero rather than wrapping.
  sectors_left_ = sectors_left_ > sectors ? sectors_left_ - sectors : 0;
  if (queue_.size() <= resume_at_) space_.notify_all();
  return static_cast<int>(kBufferBytes);
}

void TBufferRing::WaitPrimed() {
  std::unique_lock lock(mu_);
  data_.wait(lock, [&] { return primed_.load() || abort_.load(); });
}

void TBufferRing::Abort() {
  std::lock_guard lock(mu_);
  abort_.store(true);
  space_.notify_all();
  data_.notify_all();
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
