#pragma once
// The ring of 64 KB buffers between the cache thread (producer) and the
// write thread (consumer).
//
// The producer Puts image bytes; they are gathered into whole 64 KB
// buffers, and Finish queues the last one padded with zeros, so every
// buffer the writer takes is 65536 bytes. Put marks the ring primed when it
// finds it full and waits until the writer has drained a quarter of it: full is every entry while the sectors
// before the file data are queued (they come from memory), one short of
// that once file data is read, so a slow read never finds the ring without
// room for the buffer being filled. The consumer Takes buffers in order,
// trading its staging buffer for the oldest queued one, so no buffer is
// copied or allocated once the ring has gone round.
//
// Put and Finish belong to one producer thread, Take to one consumer; the
// rest is safe from any thread. Waits are condition-variable waits: each
// side wakes as soon as the other has made progress, and Abort wakes both.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "burner/burn_image.h"

namespace pictova::burner {

class TBufferRing final : public TBurnOutput {
 public:
  static constexpr std::size_t kBufferBytes = 65536;
  static constexpr std::uint32_t kMinEntries = 32;
  static constexpr std::uint32_t kMaxEntries = 10000;
  // Take's answers besides a byte count.
  static constexpr int kNoMoreData = 0;
  static constexpr int kNothingQueued = -1;

  using TBuffer = std::unique_ptr<std::uint8_t[]>;
  // A buffer of kBufferBytes, contents undefined.
  static TBuffer NewBuffer();

  // `cache_bytes` sets the capacity (cache / 64 KB, 32 to 10,000 entries);
  // `image_sectors` is how much the writer is to be handed in all, of which
  // the first `file_data_start` sectors precede the file data.
  TBufferRing(std::uint64_t cache_bytes, std::uint64_t image_sectors,
              std::uint64_t file_data_start = 0);

  std::uint32_t capacity() const { return capacity_; }

  // --- producer --------------------------------------------------------
  bool Put(const std::uint8_t* data, std::size_t bytes) override;
  std::uint8_t* BufferToFill() override;
  bool PutFilled() override;
  // Queues the gathered tail as one whole zero-padded buffer.
  void Finish();
  // The producer stopped: nothing more will be queued. `failed` records
  // that the image is incomplete.
  void ProducerDone(bool failed);

  // --- consumer --------------------------------------------------------
  // Moves the oldest queued buffer into `staging` (whose own buffer, when
  // it holds one, goes back to the ring) and returns its byte count, or
  // kNoMoreData. Without `wait`, kNothingQueued when no buffer is queued
  // yet; with it, waits for one.
  int Take(TBuffer& staging, bool wait = false);

  // --- shared state ----------------------------------------------------
  // Waits until the ring is primed (or the burn stopped).
  void WaitPrimed();
  void Abort();
  bool aborted() const { return abort_.load(); }
  bool primed() const { return primed_.load(); }
  bool producer_failed() const { return failed_.load(); }
  std::size_t queued() const;
  std::uint64_t sectors_left() const;

 private:
  std::size_t Full() const;  // with mu_ held
  // Takes a buffer to fill once the ring has room for it; false on abort.
  bool NextFillBuffer();
  void QueueFill();

  const std::uint32_t capacity_;
  const std::uint64_t file_data_bytes_;  // bytes put before the file data
  mutable std::mutex mu_;
  std::condition_variable space_;  // the producer waits for room
  std::condition_variable data_;   // the consumer waits for a buffer, others for priming
  std::deque<TBuffer> queue_;
  std::vector<TBuffer> spare_;  // buffers the writer has handed back
  std::uint64_t sectors_left_;
  // While the producer waits for room: the queue length that wakes it.
  static constexpr std::size_t kNotWaiting = 0;
  std::size_t resume_at_ = kNotWaiting;
  bool producer_done_ = false;
  std::atomic<bool> abort_{false};
  std::atomic<bool> primed_{false};
  std::atomic<bool> failed_{false};
  // The producer's own: the buffer being filled, outside the lock.
  TBuffer fill_buffer_;
  std::size_t fill_ = 0;
  std::uint64_t put_bytes_ = 0;
};

}  // namespace pictova::burner
