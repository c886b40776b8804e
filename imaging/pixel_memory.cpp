#include "imaging/pixel_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

namespace pictova::imaging {

namespace {
constexpr std::size_t kMapThreshold = std::size_t{2} << 20;
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14
#endif
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Blocks above this take the usual way: a pool is for small images.
constexpr std::size_t kMostPoolBlock = kHugePage / 4;
// Pool blocks are aligned as the heap's are.
constexpr std::size_t kPoolAlignment = 16;

std::size_t RoundUp(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

// `bytes` of fresh mapped memory; a block of a huge page's size starts on a
// huge page boundary, so that it can be one.
void* MapSlab(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (bytes != kHugePage || reinterpret_cast<std::uintptr_t>(p) % kHugePage == 0) return p;
  // The system placed it off a boundary: map twice as much and keep the
  // aligned middle.
  ::munmap(p, bytes);
  auto* wide = static_cast<std::uint8_t*>(
      ::mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (wide == MAP_FAILED) return nullptr;
  auto* aligned = reinterpret_cast<std::uint8_t*>(RoundUp(reinterpret_cast<std::uintptr_t>(wide), kHugePage));
  if (aligned != wide) ::munmap(wide, static_cast<std::size_t>(aligned - wide));
  ::munmap(aligned + kHugePage, static_cast<std::size_t>(wide + kHugePage - aligned));
  return aligned;
}

}  // namespace

struct TPixelSlab {
  std::uint8_t* base;
  std::size_t size;
  // The pool while it carves from the slab, and every block carved.
  std::atomic<std::size_t> holders{1};

  void Drop() {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    ::munmap(base, size);
    delete this;
  }
};

TPixelMemory::TPixelMemory(TPixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      slab_(std::exchange(other.slab_, nullptr)) {}

TPixelMemory& TPixelMemory::operator=(TPixelMemory&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    slab_ = std::exchange(other.slab_, nullptr);
  }
  return *this;
}

TPixelMemory TPixelMemory::Allocate(std::size_t bytes, bool zeroed) {
  TPixelMemory memory;
  if (bytes >= kMapThreshold) {
    // Mapped pages come zeroed from the system either way.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return memory;
    // Only hints: without huge pages the block works the same. A block that
    // is about to be written whole is faulted in by one call rather than a
    // page fault per page (kernels before 5.14 refuse, and fault as usual).
    ::madvise(p, bytes, MADV_HUGEPAGE);
    if (!zeroed) ::madvise(p, bytes, kPopulateWrite);
    memory.data_ = static_cast<std::uint8_t*>(p);
    memory.mapped_ = bytes;
  } else if (zeroed) {
    memory.data_ = static_cast<std::uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
  } else {
    memory.data_ = static_cast<std::uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
  }
  return memory;
}

void TPixelMemory::Release() {
  if (data_ == nullptr) return;
  if (slab_ != nullptr) {
    std::exchange(slab_, nullptr)->Drop();
  } else if (mapped_ != 0) {
    ::munmap(data_, mapped_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  mapped_ = 0;
}

TPixelPool::TPixelPool(std::size_t expected) : expected_(expected) {}

TPixelPool::~TPixelPool() { DropSlab(); }

void TPixelPool::DropSlab() {
  if (slab_ != nullptr) std::exchange(slab_, nullptr)->Drop();
  used_ = 0;
}

TPixelMemory TPixelPool::Allocate(std::size_t bytes) {
  TPixelMemory memory;
  const std::size_t need = RoundUp(bytes, kPoolAlignment);
  if (bytes == 0 || bytes > kMostPoolBlock || need > expected_) return memory;
  if (slab_ == nullptr || slab_->size - used_ < need) {
    DropSlab();
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = RoundUp(std::min(expected_, kHugePage), page);
    void* base = MapSlab(size);
    if (base == nullptr) return memory;
    // Only hints, as for large images: the slab is about to be written
    // whole, so it is faulted in by one call (a huge page where it can be).
    if (size == kHugePage) ::madvise(base, size, MADV_HUGEPAGE);
    ::madvise(base, size, kPopulateWrite);
    slab_ = new (std::nothrow) TPixelSlab{static_cast<std::uint8_t*>(base), size};
    if (slab_ == nullptr) {
      ::munmap(base, size);
      return memory;
    }
  }
  slab_->holders.fetch_add(1, std::memory_order_relaxed);
  memory.data_ = slab_->base + used_;
  memory.slab_ = slab_;
  used_ += need;
  expected_ -= need;
  return memory;
}

}  // namespace pictova::imaging
