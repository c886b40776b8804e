/*
 * Maps anonymous private read-write memory, and for blocks of kHugePageBytes or more asks for huge
 * pages, first moving a block whose size is a multiple of kHugePageBytes onto a huge-page boundary
 * by over-mapping and trimming. PopulateMemory and UnmapMemory take a block and size as MapMemory
 * gave them.
 */
#include "platform/mapped_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace pictova::platform {

namespace {

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14
#endif

void* Map(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

void* MapMemory(std::size_t bytes, bool hugePages) {
  if (bytes == 0) return nullptr;
  void* p = Map(bytes);
  // Blocks below one huge page, or with huge pages not wanted, are returned as the system placed
  // them and get no advice.
  if (p == nullptr || bytes < kHugePageBytes || !hugePages) return p;
  if (bytes % kHugePageBytes == 0 && reinterpret_cast<std::uintptr_t>(p) % kHugePageBytes != 0) {
    // The system placed it off a boundary: map a huge page more and keep
    // the aligned part.
    ::munmap(p, bytes);
    auto* wide = static_cast<std::uint8_t*>(Map(bytes + kHugePageBytes));
    if (wide == nullptr) return nullptr;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(wide);
    // The lead is the distance to the next boundary, zero when already aligned; with `at` 0.5 MiB
    // past a boundary, 1.5 MiB are trimmed before and 0.5 MiB after, since `after` works out to
    // kHugePageBytes minus the lead.
    auto* aligned = wide + (kHugePageBytes - at % kHugePageBytes) % kHugePageBytes;
    if (aligned != wide) ::munmap(wide, static_cast<std::size_t>(aligned - wide));
    const std::size_t after = static_cast<std::size_t>(wide + bytes + kHugePageBytes - (aligned + bytes));
    if (after != 0) ::munmap(aligned + bytes, after);
    p = aligned;
  }
  ::madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

void UnmapMemory(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) ::munmap(block, bytes);
}

// The result is ignored: a refusal leaves the block to fault in page by page.
void PopulateMemory(void* block, std::size_t bytes) noexcept { ::madvise(block, bytes, kPopulateWrite); }

}  // namespace pictova::platform
