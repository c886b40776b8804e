#pragma once
// Heap blocks the engine sizes by hand (buffers that grow with records,
// keys and file headers). Blocks come from malloc; release them only with
// FreeMemAndNil or ResizeBuffer. Allocation failure throws std::bad_alloc.

#include <cstdint>
#include <type_traits>

namespace pictova::db {

// Whether the build runs under AddressSanitizer: memory the engine keeps
// for reuse would hide the accesses it checks, so such builds give each
// piece back to the heap.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Sets the block to newSize bytes: a larger size grows it (new bytes are 0;
// a null block is allocated zero-filled); a smaller one shrinks it only when
// allowShrink is true; 0 or less frees it (null, size 0). `size` always ends
// equal to the block's size.
void ResizeBuffer(std::int64_t newSize, void*& buffer, std::int64_t& size, bool allowShrink);

// The same for a typed block and any integer size variable.
template <class T, class S>
void ResizeBuffer(std::int64_t newSize, T*& buffer, S& size, bool allowShrink) {
  static_assert(std::is_integral_v<S>);
  void* untyped = buffer;
  std::int64_t bytes = static_cast<std::int64_t>(size);
  ResizeBuffer(newSize, untyped, bytes, allowShrink);
  buffer = static_cast<T*>(untyped);
  size = static_cast<S>(bytes);
}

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
