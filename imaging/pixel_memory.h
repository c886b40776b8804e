#pragma once
// TPixelMemory: the block that holds an image's pixel rows, zero-filled
// unless its user writes every byte itself.
//
// Photos need tens of megabytes that are filled once, row by row. Blocks of
// 2 MiB and more are mapped straight from the system (zero pages, asked for
// as huge pages), which spares thousands of page faults per photo; smaller
// ones come from the heap, or from a TPixelPool. Owns its block (or its hold
// on a pool's slab); movable, not copyable.
//
// TPixelPool: blocks for many small images made one after another (the
// thumbnails of a collection), carved from shared slabs of up to 2 MiB that
// are mapped and faulted in whole (one call, 4 KB pages): a thumbnail of
// its own costs a few page faults, which dominate decoding it. A slab is unmapped when the pool and every block carved from it are
// gone, so blocks may outlive the pool and be freed on any thread; several
// threads may allocate from one pool at once (images decoded side by
// side). Carved space is never reused: a pool is for images that are kept,
// not for temporaries.

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace pictova::imaging {

struct TPixelSlab;

class TPixelMemory {
 public:
  TPixelMemory() = default;
  ~TPixelMemory() { Release(); }
  TPixelMemory(TPixelMemory&& other) noexcept;
  TPixelMemory& operator=(TPixelMemory&& other) noexcept;
  TPixelMemory(const TPixelMemory&) = delete;
  TPixelMemory& operator=(const TPixelMemory&) = delete;

  // `bytes` bytes, zero when `zeroed` (else of no defined value); an empty
  // object when the memory cannot be had.
  static TPixelMemory Allocate(std::size_t bytes, bool zeroed = true);

  std::uint8_t* Data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }
  void Release();

 private:
  friend class TPixelPool;

  std::uint8_t* data_ = nullptr;
  std::size_t mapped_ = 0;      // bytes mapped from the system; 0 for heap and pool blocks
  TPixelSlab* slab_ = nullptr;  // the pool slab the block was carved from
};

class TPixelPool {
 public:
  // At most `expected` bytes of blocks will be asked for (each counted
  // rounded up to 16): a new slab is no larger than what is still expected.
  explicit TPixelPool(std::size_t expected);
  ~TPixelPool();
  TPixelPool(const TPixelPool&) = delete;
  TPixelPool& operator=(const TPixelPool&) = delete;

  // `bytes` zero bytes from the pool; an empty object when the block is too
  // large for a slab, the expected bytes are used up or no slab can be
  // mapped (the caller then allocates as usual).
  TPixelMemory Allocate(std::size_t bytes);

 private:
  void DropSlab();

  std::mutex mutex_;
  std::size_t expected_;  // bytes of blocks still expected
  TPixelSlab* slab_ = nullptr;
  std::size_t used_ = 0;  // bytes of the current slab carved
};

}  // namespace pictova::imaging
