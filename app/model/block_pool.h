#pragma once
// TBlockPool: blocks of one size for objects that come by the hundred
// thousand (a catalogue's photos). They are carved from 2 MiB slabs mapped
// as huge pages where the system has them, so a catalogue of a million
// photos costs a few hundred page faults instead of one per 4 KB, and no
// heap header per object. A freed block is kept for the next object; the
// slabs stay with the process. Thread-safe. Under AddressSanitizer every
// block comes from the heap instead, so its checks stay whole.

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace pictova::app {

class TBlockPool {
 public:
  // Blocks of `block_size` bytes, aligned for any object.
  explicit TBlockPool(std::size_t block_size);
  TBlockPool(const TBlockPool&) = delete;
  TBlockPool& operator=(const TBlockPool&) = delete;

  // Throws std::bad_alloc when no memory can be had.
  void* Allocate();
  void Free(void* block) noexcept;

 private:
  std::mutex mutex_;
  std::size_t size_;
  void* free_ = nullptr;  // freed blocks, linked through their first word
  std::uint8_t* next_ = nullptr;
  std::uint8_t* end_ = nullptr;
};

}  // namespace pictova::app
