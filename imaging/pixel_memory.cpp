#include "imaging/pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <utility>

namespace pictova::imaging {

namespace {
constexpr std::size_t kMapThreshold = std::size_t{2} << 20;
#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14
#endif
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
  if (mapped_ != 0) {
    ::munmap(data_, mapped_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  mapped_ = 0;
}

}  // namespace pictova::imaging
