#pragma once
// Memory freed on a thread and kept for the next requests made there.
//
// TKeptBlocks keeps up to a limit of freed blocks of one size; TRecycled<T>
// is a base whose operator new and delete go through one such list per
// thread for objects of T. Expression tokens (and their value buffers), and
// a statement's clause records and source tables, are made and freed by the
// handful each time a statement is prepared; this spares the heap those
// round trips. Only the memory is kept: every object is constructed and
// destroyed in full. Memory freed on another thread than the one that took
// it joins that thread's list. Under AddressSanitizer each object takes
// fresh memory, so a use after free is still caught.
//
// TKeptCapacity<C> does the same for the memory of emptied containers
// (vectors, strings) that a statement fills and drops each time: a
// container given back is emptied first, so only capacity passes from one
// owner to the next, never an element.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "db/core/memory_blocks.h"

namespace pictova::db {

// Blocks of one size, up to `Limit` of them; meant to live in a
// thread_local. The list is a fixed array, so keeping or taking a block
// never allocates and cannot fail. After the thread's list is destroyed (at
// thread exit), blocks are taken from and given back to the heap.
template <std::size_t Limit>
class TKeptBlocks {
 public:
  TKeptBlocks() = default;
  ~TKeptBlocks() {
    while (count_ > 0) std::free(blocks_[--count_]);
    alive_ = false;
  }
  TKeptBlocks(const TKeptBlocks&) = delete;
  TKeptBlocks& operator=(const TKeptBlocks&) = delete;

  // A kept block, or a new one of `size` bytes (the size every block of
  // this list has).
  void* Take(std::size_t size) {
    if (alive_ && count_ > 0) return blocks_[--count_];
    void* block = std::malloc(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }

  void Give(void* block) noexcept {
    if (block == nullptr) return;
    if (alive_ && count_ < Limit) {
      blocks_[count_++] = block;
      return;
    }
    std::free(block);
  }

 private:
  void* blocks_[Limit];
  std::size_t count_ = 0;
  bool alive_ = true;
};

template <class T, std::size_t Limit = 64>
class TRecycled {
 public:
  static void* operator new(std::size_t size) {
    if (kKeep && size == sizeof(T)) return Pool().Take(size);
    void* object = std::malloc(size);
    if (object == nullptr) throw std::bad_alloc();
    return object;
  }

  static void operator delete(void* object, std::size_t size) noexcept {
    if (kKeep && size == sizeof(T)) {
      Pool().Give(object);
    } else {
      std::free(object);
    }
  }

 private:
  static constexpr bool kKeep = !kAddressSanitizer;

  static TKeptBlocks<Limit>& Pool() {
    thread_local TKeptBlocks<Limit> pool;
    return pool;
  }
};

template <class C, std::size_t Limit = 4, std::size_t MaxBytes = 4096>
class TKeptCapacity {
 public:
  // Hands a kept container's memory to `into` when it holds none of its own.
  static void Take(C& into) noexcept {
    if constexpr (kKeep) {
      if (into.capacity() > C().capacity()) return;
      TSlots& slots = Slots();
      if (!slots.Alive || slots.Count == 0) return;
      into.swap(slots.Items[--slots.Count]);
    }
  }

  // Empties `from`; keeps its memory while there is room and it is small.
  static void Give(C& from) noexcept {
    from.clear();
    if constexpr (kKeep) {
      if (from.capacity() <= C().capacity() || from.capacity() * sizeof(typename C::value_type) > MaxBytes) return;
      TSlots& slots = Slots();
      if (!slots.Alive || slots.Count == Limit) return;
      slots.Items[slots.Count++].swap(from);
    }
  }

 private:
  static constexpr bool kKeep = !kAddressSanitizer;
  struct TSlots {
    ~TSlots() { Alive = false; }
    C Items[Limit];
    std::size_t Count = 0;
    bool Alive = true;
  };
  static TSlots& Slots() {
    thread_local TSlots slots;
    return slots;
  }
};

}  // namespace pictova::db
