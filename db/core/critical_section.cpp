#include "db/core/critical_section.h"

#include <pthread.h>

#include <atomic>
#include <cassert>
#include <cstdint>

namespace pictova::db {

// Entered around every seek-and-read and lock request of a file, mostly by
// one thread with nobody waiting: an uncontended enter or leave is one
// atomic step and no call into the thread library. The lock word is 0 when
// free, 1 when held and 2 when held with a thread possibly asleep on it;
// only a leave that finds 2 wakes anybody. The owner field lets the holding
// thread enter again: no other thread ever finds its own id there.
struct TCriticalSection {
  std::atomic<std::uint32_t> state;
  std::atomic<pthread_t> owner;
  std::uint32_t depth;  // only the holder touches it
  bool initialised;
};

TCriticalSection* OSAllocCriticalSection() { return new TCriticalSection{}; }

void OSInitCriticalSection(TCriticalSection* section) {
  assert(section != nullptr && !section->initialised);
  section->state.store(0, std::memory_order_relaxed);
  section->owner.store(pthread_t{}, std::memory_order_relaxed);
  section->depth = 0;
  section->initialised = true;
}

namespace {

// Kept out of line: the uncontended enter stays small.
[[gnu::noinline]] void WaitForSection(TCriticalSection* section, std::uint32_t seen) {
  if (seen != 2) seen = section->state.exchange(2, std::memory_order_acquire);
  while (seen != 0) {
    section->state.wait(2, std::memory_order_relaxed);
    seen = section->state.exchange(2, std::memory_order_acquire);
  }
}

}  // namespace

void OSEnterCriticalSection(TCriticalSection* section) {
  const pthread_t self = pthread_self();
  if (section->owner.load(std::memory_order_relaxed) == self) {
    ++section->depth;
    return;
  }
  std::uint32_t seen = 0;
  if (!section->state.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
    WaitForSection(section, seen);
  }
  section->owner.store(self, std::memory_order_relaxed);
  section->depth = 1;
}

void OSLeaveCriticalSection(TCriticalSection* section) {
  if (--section->depth > 0) return;
  section->owner.store(pthread_t{}, std::memory_order_relaxed);
  if (section->state.exchange(0, std::memory_order_release) == 2) section->state.notify_one();
}

void OSDeleteCriticalSection(TCriticalSection* section) {
  if (section != nullptr && section->initialised) section->initialised = false;
}

void OSFreeCriticalSection(TCriticalSection*& section) {
  if (section != nullptr) {
    OSDeleteCriticalSection(section);
    delete section;
    section = nullptr;
  }
}

}  // namespace pictova::db
