#include "imaging/pixel_memory.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/mapped_memory.h"

namespace pictova::imaging {

namespace {
constexpr std::size_t kMapThreshold = platform::kHugePageBytes;
constexpr std::size_t kHugePage = platform::kHugePageBytes;
// Blocks above this take the usual way: a pool is for small images.
constexpr std::size_t kMostPoolBlock = kHugePage / 4;
// Pool blocks are aligned as the heap's are.
constexpr std::size_t kPoolAlignment = 16;

std::size_t RoundUp(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

struct TPixelSlab {
  std::uint8_t* base;
  std::size_t size;
  // The pool while it carves from the slab, and every block carved.
  std::atomic<std::size_t> holders{1};

  void Drop() {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    platform::UnmapMemory(base, size);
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
    // Mapped pages come zeroed from the system either way. A block that is
    // about to be written whole is faulted in by one call.
    void* p = platform::MapMemory(bytes);
    if (p == nullptr) return memory;
    if (!zeroed) platform::PopulateMemory(p, bytes);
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
    platform::UnmapMemory(data_, mapped_);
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
  std::lock_guard<std::mutex> lock(mutex_);
  TPixelMemory memory;
  const std::size_t need = RoundUp(bytes, kPoolAlignment);
  if (bytes == 0 || bytes > kMostPoolBlock || need > expected_) return memory;
  if (slab_ == nullptr || slab_->size - used_ < need) {
    DropSlab();
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = RoundUp(std::min(expected_, kHugePage), page);
    // On 4 KB pages: decoders faulting in slabs side by side, each slab as
    // one huge page, made a collection's first thumbnails show a fifth
    // later (measured on two cores), though a huge page serves one image
    // well.
    void* base = platform::MapMemory(size, false);
    if (base == nullptr) return memory;
    // The slab is about to be written whole: faulted in by one call.
    platform::PopulateMemory(base, size);
    slab_ = new (std::nothrow) TPixelSlab{static_cast<std::uint8_t*>(base), size};
    if (slab_ == nullptr) {
      platform::UnmapMemory(base, size);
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
