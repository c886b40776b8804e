#pragma once
// TRecycled<T>: a base whose operator new and delete keep the memory of up
// to `Limit` freed objects of T per thread for the next ones made there.
// Expression tokens, and a statement's clause records and source tables,
// are made and freed by the handful each time a statement is prepared;
// this spares the heap those round trips.
// Only the memory is kept: every object is constructed and destroyed in
// full. Memory freed on another thread than the one that took it joins that
// thread's list. Under AddressSanitizer each object takes fresh memory, so
// a use after free is still caught.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "db/core/memory_blocks.h"

namespace pictova::db {

template <class T, std::size_t Limit = 64>
class TRecycled {
 public:
  static void* operator new(std::size_t size) {
    TPool& pool = Pool();
    if (kKeep && size == sizeof(T) && pool.Alive && !pool.Blocks.empty()) {
      void* object = pool.Blocks.back();
      pool.Blocks.pop_back();
      return object;
    }
    void* object = std::malloc(size);
    if (object == nullptr) throw std::bad_alloc();
    return object;
  }

  static void operator delete(void* object, std::size_t size) noexcept {
    if (object == nullptr) return;
    TPool& pool = Pool();
    if (kKeep && size == sizeof(T) && pool.Alive && pool.Blocks.size() < Limit) {
      try {
        pool.Blocks.push_back(object);
        return;
      } catch (const std::bad_alloc&) {
        // Freed below instead.
      }
    }
    std::free(object);
  }

 private:
  static constexpr bool kKeep = !kAddressSanitizer;

  struct TPool {
    std::vector<void*> Blocks;
    bool Alive = true;
    ~TPool() {
      for (void* block : Blocks) std::free(block);
      Blocks.clear();
      Alive = false;
    }
  };

  static TPool& Pool() {
    thread_local TPool pool;
    return pool;
  }
};

}  // namespace pictova::db
