/*
 * Hands out blocks of one size. A freed block is reused first; otherwise the next block is cut
 * from the current slab, and a new slab is mapped when less than one block remains. Free pushes
 * the block onto the free list. One mutex serialises both calls. Under AddressSanitizer both calls
 * go straight to the global heap.
 */
#include "app/model/block_pool.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "platform/mapped_memory.h"

namespace pictova::app {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPlainHeap = true;
#else
constexpr bool kPlainHeap = false;
#endif
#else
constexpr bool kPlainHeap = false;
#endif

constexpr std::size_t kAlignment = alignof(std::max_align_t);

}  // namespace

TBlockPool::TBlockPool(std::size_t block_size)
    : size_((std::max(block_size, sizeof(void*)) + kAlignment - 1) / kAlignment * kAlignment) {}

void* TBlockPool::Allocate() {
  if constexpr (kPlainHeap) return ::operator new(size_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (free_ != nullptr) {
    void* block = free_;
    free_ = *static_cast<void**>(block);
    return block;
  }
  // next_ is null until the first slab is mapped.
  if (next_ == nullptr || static_cast<std::size_t>(end_ - next_) < size_) {
    // The rest of a full slab is left: less than one block.
    auto* slab = static_cast<std::uint8_t*>(platform::MapMemory(platform::kHugePageBytes));
    if (slab == nullptr) throw std::bad_alloc();
    next_ = slab;
    end_ = slab + platform::kHugePageBytes;
  }
  void* block = next_;
  next_ += size_;
  return block;
}

void TBlockPool::Free(void* block) noexcept {
  if (block == nullptr) return;
  if constexpr (kPlainHeap) {
    ::operator delete(block);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  *static_cast<void**>(block) = free_;
  free_ = block;
}

}  // namespace pictova::app
