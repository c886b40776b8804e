#include "db/storage/block_memory.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <new>

namespace pictova::db {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPlainMemory = true;
#else
constexpr bool kPlainMemory = false;
#endif
#else
constexpr bool kPlainMemory = false;
#endif

// Pieces are multiples of 16 bytes up to 1 KB (buffer objects and record
// data) and of 256 bytes up to 64 KB (pages and blocks); larger ones come
// from operator new.
constexpr std::size_t kSmallGrain = 16;
constexpr std::size_t kSmallLimit = 1024;
constexpr std::size_t kLargeGrain = 256;
constexpr std::size_t kLargestPiece = 64 * 1024;
constexpr std::size_t kSmallClasses = kSmallLimit / kSmallGrain;
constexpr std::size_t kClassCount = kSmallClasses + (kLargestPiece - kSmallLimit) / kLargeGrain + 1;
// Chunks are aligned to the huge-page size so that all of one can be a
// huge page.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kChunkSize = 2 * kHugePage;

struct TFreePiece {
  TFreePiece* Next;
};

class TBlockMemory {
 public:
  void* Allocate(std::size_t size) {
    const std::size_t piece = PieceClass(size);
    std::lock_guard guard(mutex_);
    if (TFreePiece* free = free_[piece]) {
      free_[piece] = free->Next;
      return free;
    }
    const std::size_t bytes = PieceSize(piece);
    if (static_cast<std::size_t>(end_ - next_) < bytes) NewChunk();
    void* memory = next_;
    next_ += bytes;
    return memory;
  }

  void Free(void* memory, std::size_t size) noexcept {
    const std::size_t piece = PieceClass(size);
    std::lock_guard guard(mutex_);
    auto* free = static_cast<TFreePiece*>(memory);
    free->Next = free_[piece];
    free_[piece] = free;
  }

 private:
  static std::size_t PieceClass(std::size_t size) {
    if (size <= kSmallLimit) return size == 0 ? 1 : (size + kSmallGrain - 1) / kSmallGrain;
    return kSmallClasses + (size - kSmallLimit + kLargeGrain - 1) / kLargeGrain;
  }
  static std::size_t PieceSize(std::size_t piece) {
    if (piece <= kSmallClasses) return piece * kSmallGrain;
    return kSmallLimit + (piece - kSmallClasses) * kLargeGrain;
  }

  void NewChunk() {
    // Mapped with room to align, then advised to the kernel; what lies
    // outside the aligned chunk is never touched.
    void* mapped = ::mmap(nullptr, kChunkSize + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (address + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    auto* start = reinterpret_cast<std::uint8_t*>(aligned);
    ::madvise(start, kChunkSize, MADV_HUGEPAGE);
    next_ = start;
    end_ = start + kChunkSize;
  }

  std::mutex mutex_;
  std::array<TFreePiece*, kClassCount> free_{};
  std::uint8_t* next_ = nullptr;
  std::uint8_t* end_ = nullptr;
};

TBlockMemory& Memory() {
  // Never destroyed: buffers of static objects may be freed at exit.
  static auto* memory = new TBlockMemory;
  return *memory;
}

}  // namespace

void* AllocateBlockMemory(std::size_t size) {
  if (kPlainMemory || size > kLargestPiece) return ::operator new(size);
  return Memory().Allocate(size);
}

void FreeBlockMemory(void* memory, std::size_t size) noexcept {
  if (memory == nullptr) return;
  if (kPlainMemory || size > kLargestPiece) {
    ::operator delete(memory);
    return;
  }
  Memory().Free(memory, size);
}

}  // namespace pictova::db
