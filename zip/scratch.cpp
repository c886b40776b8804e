#include "zip/scratch.h"

#include <new>

namespace pictova::zip::detail {

namespace {

// A run uses five blocks; room for a few more covers a second kind of run
// (Deflate64 or another window size) on the same thread.
struct ScratchPool {
  struct Slot {
    void* block = nullptr;
    std::size_t bytes = 0;
  };
  Slot slots[8];
  ~ScratchPool() {
    for (Slot& s : slots) ::operator delete(s.block);
  }
};

thread_local ScratchPool pool;

}  // namespace

void* ZaScratchAcquire(std::size_t bytes) {
  for (auto& s : pool.slots) {
    if (s.block != nullptr && s.bytes == bytes) {
      void* block = s.block;
      s.block = nullptr;
      return block;
    }
  }
  return ::operator new(bytes);
}

void ZaScratchRelease(void* block, std::size_t bytes) noexcept {
  for (auto& s : pool.slots) {
    if (s.block == nullptr) {
      s.block = block;
      s.bytes = bytes;
      return;
    }
  }
  ::operator delete(block);
}

}  // namespace pictova::zip::detail
