#include "imaging/pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <utility>

namespace pictova::imaging {

namespace {
constexpr std::size_t kMapThreshold = std::size_t{2} << 20;
}  // namespace

TPixelMemory::TPixelMemory(TPixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), mapped_(std::exchange(other.mapped_, 0)) {}

TPixelMemory& TPixelMemory::operator=(TPixelMemory&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

TPixelMemory TPixelMemory::Allocate(std::size_t bytes) {
  TPixelMemory memory;
  if (bytes >= kMapThreshold) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return memory;
    // Only a hint: without huge pages the block works the same.
    ::madvise(p, bytes, MADV_HUGEPAGE);
    memory.data_ = static_cast<std::uint8_t*>(p);
    memory.mapped_ = bytes;
  } else {
    memory.data_ = static_cast<std::uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
  }
  return memory;
}

void TPixelMemory::Release() {
  if (data_ == nullptr) return;
  if (mapped_ != 0) {
    ::munmap(data_, mapped_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  mapped_ = 0;
}

}  // namespace pictova::imaging
