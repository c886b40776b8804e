#pragma once
// Heap blocks the engine sizes by hand (buffers that grow with records,
// keys and file headers). Blocks come from malloc; release them only with
// FreeMemAndNil or ResizeBuffer. Allocation failure throws std::bad_alloc.

#include <cstdint>

namespace pictova::db {

// Sets the block to newSize bytes: a larger size grows it (new bytes are 0;
// a null block is allocated zero-filled); a smaller one shrinks it only when
// allowShrink is true; 0 or less frees it (null, size 0). `size` always ends
// equal to the block's size.
void ResizeBuffer(std::int64_t newSize, void*& buffer, std::int64_t& size, bool allowShrink);

// The smallest multiple of step not below value (value itself for step < 1).
std::int64_t RoundUpToMultiple(std::int64_t value, std::int64_t step);

// Frees a block when not null and sets the variable to null.
void FreeMemAndNil(void*& block);

template <class T>
void FreeMemAndNil(T*& block) {
  void* untyped = block;
  FreeMemAndNil(untyped);
  block = nullptr;
}

}  // namespace pictova::db
