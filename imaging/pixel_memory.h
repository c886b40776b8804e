#pragma once
// TPixelMemory: the block that holds an image's pixel rows, zero-filled
// unless its user writes every byte itself.
//
// Photos need tens of megabytes that are filled once, row by row. Blocks of
// 2 MiB and more are mapped straight from the system (zero pages, asked for
// as huge pages), which spares thousands of page faults per photo; smaller
// ones come from the heap. Owns its block; movable, not copyable.

#include <cstddef>
#include <cstdint>

namespace pictova::imaging {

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
  std::uint8_t* data_ = nullptr;
  std::size_t mapped_ = 0;  // bytes mapped from the system; 0 for heap blocks
};

}  // namespace pictova::imaging
