/*
 * Sizes and frees the engine's hand-managed heap blocks, keeping each caller's size variable equal
 * to its block's size.
 */
#include "db/core/memory_blocks.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace pictova::db {

void ResizeBuffer(std::int64_t newSize, void*& buffer, std::int64_t& size, bool allowShrink) {
  if (newSize <= 0) {
    std::free(buffer);
    buffer = nullptr;
    size = 0;
    return;
  }
  if (buffer == nullptr) {
    // A null block is allocated zero-filled whatever `size` held before, so a stale size never
    // shapes the fill.
    buffer = std::calloc(1, static_cast<std::size_t>(newSize));
    if (buffer == nullptr) throw std::bad_alloc();
    size = newSize;
    return;
  }
  if (newSize == size || (newSize < size && !allowShrink)) return;
  void* resized = std::realloc(buffer, static_cast<std::size_t>(newSize));
  // When realloc fails the old block is still allocated, and `buffer` and `size` keep their old
  // values through the throw.
  if (resized == nullptr) throw std::bad_alloc();
  if (newSize > size) {
    std::memset(static_cast<unsigned char*>(resized) + size, 0, static_cast<std::size_t>(newSize - size));
  }
  buffer = resized;
  size = newSize;
}

std::int64_t RoundUpToMultiple(std::int64_t value, std::int64_t step) {
  if (step < 1) return value;
  const std::int64_t remainder = value % step;
  if (remainder == 0) return value;
  // A negative value leaves a negative remainder: value -7, step 5 gives remainder -2 and -7 -
  // (-2) = -5, while value 7 gives 7 + 3 = 10.
  return remainder > 0 ? value + (step - remainder) : value - remainder;
}

void FreeMemAndNil(void*& block) {
  std::free(block);
  block = nullptr;
}

}  // namespace pictova::db
