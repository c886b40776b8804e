#pragma once
// Memory for table buffers: the buffer objects and their data areas.
//
// A transaction keeps every record, page and block it touched in memory
// until its commit, so a long one grows the heap by tens of megabytes, and
// faulting in each fresh page of it costs more than filling it. These
// calls take memory in chunks of a few megabytes that the kernel may back
// with huge pages, and keep freed pieces by size for the next buffers;
// memory whose pieces are all free again serves any size, so that the
// next transaction reuses what the last one touched. Chunks stay with the
// process. Thread-safe; nothing throws but
// std::bad_alloc. Under AddressSanitizer they are plain operator new and
// delete, so that every buffer keeps its own bounds checks.

#include <cstddef>

namespace pictova::db {

// Pieces above this size are plain heap memory.
inline constexpr std::size_t kLargestBlockPiece = 64 * 1024;

void* AllocateBlockMemory(std::size_t size);
// `size` as it was allocated.
void FreeBlockMemory(void* memory, std::size_t size) noexcept;
// Frees many pieces, each allocated with at most kLargestBlockPiece
// bytes, taking the lock once: a commit gives back a transaction's
// buffers by the thousand. Null pieces are skipped.
void FreeBlockMemoryPieces(void* const* pieces, std::size_t count) noexcept;

template <class T>
struct TBlockAllocator {
  using value_type = T;
  TBlockAllocator() = default;
  template <class U>
  TBlockAllocator(const TBlockAllocator<U>&) {}
  T* allocate(std::size_t count) { return static_cast<T*>(AllocateBlockMemory(count * sizeof(T))); }
  void deallocate(T* memory, std::size_t count) noexcept { FreeBlockMemory(memory, count * sizeof(T)); }
  template <class U>
  bool operator==(const TBlockAllocator<U>&) const {
    return true;
  }
};

}  // namespace pictova::db
