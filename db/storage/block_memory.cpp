#include "db/storage/block_memory.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <new>

#include "db/core/memory_blocks.h"

namespace pictova::db {

namespace {

constexpr bool kPlainMemory = kAddressSanitizer;

// Pieces are multiples of 16 bytes up to 1 KB (buffer objects and record
// data) and of 256 bytes up to 64 KB (pages and blocks); larger ones come
// from operator new.
constexpr std::size_t kSmallGrain = 16;
constexpr std::size_t kSmallLimit = 1024;
constexpr std::size_t kLargeGrain = 256;
constexpr std::size_t kLargestPiece = kLargestBlockPiece;
constexpr std::size_t kSmallClasses = kSmallLimit / kSmallGrain;
constexpr std::size_t kClassCount = kSmallClasses + (kLargestPiece - kSmallLimit) / kLargeGrain + 1;
// Chunks are aligned to their size, a multiple of the huge-page size, so
// that the kernel may back them with huge pages and a piece finds its
// chunk by its address. A chunk is cut into spans, each serving pieces of
// one size; a span whose pieces are all free again goes back to serve any
// size, so memory one transaction touched serves the next whatever the
// sizes of its records, pages and blocks.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kChunkSize = 2 * kHugePage;
constexpr std::size_t kSpanSize = 256 * 1024;
constexpr std::size_t kSpansPerChunk = kChunkSize / kSpanSize;

struct TFreePiece {
  TFreePiece* Next;
};

struct TSpan {
  TFreePiece* Free = nullptr;   // pieces given back
  std::uint8_t* Next = nullptr;  // never handed out yet, up to End
  std::uint8_t* End = nullptr;
  std::size_t Live = 0;
  std::size_t PieceClass = 0;  // 0 while the span serves no size
  TSpan* Previous = nullptr;   // in its class's list of spans with room,
  TSpan* Following = nullptr;  // or in the list of idle spans
  bool Listed = false;
};

// At the start of each chunk; the first span begins after it.
struct TChunkHeader {
  TSpan Spans[kSpansPerChunk];
};

constexpr std::size_t kHeaderBytes = (sizeof(TChunkHeader) + 63) / 64 * 64;

class TBlockMemory {
 public:
  void* Allocate(std::size_t size) {
    const std::size_t piece = PieceClass(size);
    const std::size_t bytes = PieceSize(piece);
    std::lock_guard guard(mutex_);
    TSpan* span = withRoom_[piece];
    if (span == nullptr) {
      span = TakeIdleSpan();
      span->PieceClass = piece;
      Link(withRoom_[piece], span);
    }
    void* memory;
    if (TFreePiece* free = span->Free) {
      span->Free = free->Next;
      memory = free;
    } else {
      memory = span->Next;
      span->Next += bytes;
    }
    ++span->Live;
    if (span->Free == nullptr && static_cast<std::size_t>(span->End - span->Next) < bytes) {
      Unlink(withRoom_[piece], span);
    }
    return memory;
  }

  void Free(void* memory) noexcept {
    std::lock_guard guard(mutex_);
    FreeLocked(memory);
  }

  void FreeMany(void* const* pieces, std::size_t count) noexcept {
    std::lock_guard guard(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      if (pieces[i] != nullptr) FreeLocked(pieces[i]);
    }
  }

 private:
  void FreeLocked(void* memory) noexcept {
    TSpan* span = SpanOf(memory);
    const std::size_t piece = span->PieceClass;
    auto* free = static_cast<TFreePiece*>(memory);
    free->Next = span->Free;
    span->Free = free;
    if (--span->Live == 0) {
      if (span->Listed) Unlink(withRoom_[piece], span);
      Reset(*span);
      Link(idle_, span);
    } else if (!span->Listed) {
      Link(withRoom_[piece], span);
    }
  }

  static std::size_t PieceClass(std::size_t size) {
    if (size <= kSmallLimit) return size == 0 ? 1 : (size + kSmallGrain - 1) / kSmallGrain;
    return kSmallClasses + (size - kSmallLimit + kLargeGrain - 1) / kLargeGrain;
  }
  static std::size_t PieceSize(std::size_t piece) {
    if (piece <= kSmallClasses) return piece * kSmallGrain;
    return kSmallLimit + (piece - kSmallClasses) * kLargeGrain;
  }

  static TChunkHeader& ChunkOf(const void* memory) {
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    return *reinterpret_cast<TChunkHeader*>(address & ~(std::uintptr_t{kChunkSize} - 1));
  }
  static TSpan* SpanOf(const void* memory) {
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    return &ChunkOf(memory).Spans[(address & (kChunkSize - 1)) / kSpanSize];
  }
  // Back to the whole span, its pieces all free.
  static void Reset(TSpan& span) {
    TChunkHeader& chunk = ChunkOf(&span);
    const auto index = static_cast<std::size_t>(&span - chunk.Spans);
    auto* start = reinterpret_cast<std::uint8_t*>(&chunk) + index * kSpanSize;
    span.Free = nullptr;
    span.Next = index == 0 ? start + kHeaderBytes : start;
    span.PieceClass = 0;
  }

  static void Link(TSpan*& head, TSpan* span) {
    span->Previous = nullptr;
    span->Following = head;
    if (head != nullptr) head->Previous = span;
    head = span;
    span->Listed = true;
  }
  static void Unlink(TSpan*& head, TSpan* span) {
    if (span->Previous != nullptr) {
      span->Previous->Following = span->Following;
    } else {
      head = span->Following;
    }
    if (span->Following != nullptr) span->Following->Previous = span->Previous;
    span->Previous = span->Following = nullptr;
    span->Listed = false;
  }

  TSpan* TakeIdleSpan() {
    if (idle_ == nullptr) NewChunk();
    TSpan* span = idle_;
    Unlink(idle_, span);
    return span;
  }

  void NewChunk() {
    // Mapped with room to align; what lies outside the aligned chunk goes
    // back at once.
    void* mapped = ::mmap(nullptr, 2 * kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (address + kChunkSize - 1) & ~(std::uintptr_t{kChunkSize} - 1);
    if (aligned > address) ::munmap(mapped, aligned - address);
    if (aligned + kChunkSize < address + 2 * kChunkSize) {
      ::munmap(reinterpret_cast<void*>(aligned + kChunkSize), address + 2 * kChunkSize - aligned - kChunkSize);
    }
    auto* start = reinterpret_cast<std::uint8_t*>(aligned);
    ::madvise(start, kChunkSize, MADV_HUGEPAGE);
    auto* chunk = new (start) TChunkHeader;
    // Linked last span first, so that the chunk fills from its start.
    for (std::size_t index = kSpansPerChunk; index-- > 0;) {
      TSpan& span = chunk->Spans[index];
      span.End = start + (index + 1) * kSpanSize;
      Reset(span);
      Link(idle_, &span);
    }
  }

  std::mutex mutex_;
  std::array<TSpan*, kClassCount> withRoom_{};
  TSpan* idle_ = nullptr;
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
  Memory().Free(memory);
}

void FreeBlockMemoryPieces(void* const* pieces, std::size_t count) noexcept {
  if (kPlainMemory) {
    for (std::size_t i = 0; i < count; ++i) ::operator delete(pieces[i]);
    return;
  }
  if (count > 0) Memory().FreeMany(pieces, count);
}

}  // namespace pictova::db
